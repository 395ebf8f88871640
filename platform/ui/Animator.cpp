/*
 * Animates view properties on the main thread. A block (animate, animateSpring, animateKeyframes,
 * or begin through commit) pushes a context, and while it is innermost each change reported
 * through recordChange becomes a pending record timed from its settings. Closing the block moves
 * the records into tracks keyed by view serial and property and owned by the block's group, taking
 * a track over from any earlier group, then posts a timer that finishes the group at the block's
 * end. presentationValue reads a track for the value shown at a given time. Transactions wait for
 * the latest end of the blocks closed inside them, and a generation counter disarms already posted
 * timers after a reset.
 */
#include "platform/ui/Animator.h"

#include "platform/ui/TimeInterval.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <functional>
#include <unordered_set>

namespace morvix::platform {

namespace {

Duration seconds(double value)
{
    return durationFromSeconds(value);
}

} // namespace

// One block's shared state: its callbacks, the pairs it animated and how many of its records still
// sit in tracks. Records and pending timers hold it by shared pointer, so it outlives its removal
// from m_groups.
struct Animator::Group {
    Completion completion;
    DidStop didStop;
    std::string name;
    // Stays true unless one of the block's tracks is released by a takeover or a removal;
    // completion and didStop both receive it.
    bool finished = true;
    // Set by finishGroup so the callbacks run at most once per group.
    bool done = false;
    MainLoop::TimerId timer = 0;
    // Copy of m_generation at opening; a timer for this group does nothing once resetForTesting
    // has advanced the counter.
    std::uint64_t generation = 0;
    std::uint64_t id = 0; // of the block that made it, never reused
    // The pairs the block animated; another block may have taken some over since.
    std::vector<TrackKey> keys;
    // The block's records still held in tracks; when releases bring it to zero, the block ends
    // early.
    std::size_t runningRecords = 0;
};

// One change of one property of one view, from `from` to `to` over the span starting at `start`;
// delaySeconds and durationSeconds hold the same timing in seconds, relative to the block's
// opening.
struct Animator::Record {
    std::uint64_t sequence = 0; // the order records were made in, for `activeAnimations`
    std::weak_ptr<View> view; // empty for a view that was still being constructed
    std::uint64_t viewSerial = 0; // never reused, unlike the view's address
    AnimatableProperty property;
    AnimationValue from;
    AnimationValue to;
    TimePoint start;
    Duration duration {};
    double delaySeconds = 0;
    double durationSeconds = 0;
    unsigned options = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool spring = false;
    double damping = 1;
    double velocity = 0;
    std::shared_ptr<Group> group;
};

// Settings of an open block plus the changes recorded under it; contexts stack so blocks can nest,
// and each change goes to the innermost one.
struct Animator::Context {
    double duration = 0.2;
    double delay = 0;
    unsigned options = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool spring = false;
    double damping = 1;
    double velocity = 0;
    bool keyframes = false;
    // Fractions of the block's duration taken by the current keyframe; the defaults of 0 and 1
    // cover the whole block.
    double segmentStart = 0;
    double segmentDuration = 1;
    TimePoint opened;
    std::shared_ptr<Group> group;
    std::vector<Record> pending;
    std::unordered_set<TrackKey, TrackKeyHash> touched; // the pairs of the pending records
};

std::size_t Animator::TrackKeyHash::operator()(const TrackKey& key) const
{
    // Multiplying the serial by eight spreads one view's properties over consecutive values before
    // hashing.
    return std::hash<std::uint64_t>()(key.viewSerial * 8 + static_cast<std::uint64_t>(key.property));
}

Animator& Animator::shared()
{
    static Animator animator;
    return animator;
}

// Negative duration or delay is clamped to zero. Callers set what they need through the returned
// reference before closeContext runs the block.
Animator::Context& Animator::openContext(double duration, double delay, unsigned options)
{
    Context context;
    context.duration = std::max(0.0, duration);
    context.delay = std::max(0.0, delay);
    context.options = options;
    context.curve = AnimationOption::curveOf(options);
    context.opened = Clock::current()->now();
    context.group = std::make_shared<Group>();
    context.group->generation = m_generation;
    // Pre-increment gives ids from 1 upward, and resetForTesting never rewinds m_lastBlock, so an
    // id is never repeated.
    context.group->id = ++m_lastBlock;
    m_contexts.push_back(std::move(context));
    return m_contexts.back();
}

// The block runs while its context is on top so recordChange sees it; the context is popped only
// afterwards.
void Animator::closeContext(const Block& animations)
{
    if (animations)
        animations();
    Context context = std::move(m_contexts.back());
    m_contexts.pop_back();
    // The end is measured from when the block opened, so time spent running it counts: opened at
    // 10.0 s with a 0.1 s delay and 0.3 s duration, a block that took 0.05 s to run gets a timer
    // 0.35 s away.
    TimePoint now = context.opened;
    TimePoint end = now + seconds(context.delay + context.duration);
    auto& group = context.group;
    for (auto& record : context.pending) {
        TrackKey key { record.viewSerial, record.property };
        // operator[] creates an empty, groupless track for a pair seen for the first time.
        Track& track = m_tracks[key];
        // A new animation of a property takes over from the one already running.
        if (track.group != group) {
            // The earlier group loses these records and is marked unfinished; if that was its last
            // track, it completes on the next turn.
            if (track.group)
                releaseTrack(track);
            track.group = group;
            // Later records for the same pair in this block find the track already theirs, so the
            // key is stored once while the records accumulate, as keyframes need.
            group->keys.push_back(key);
        }
        // Sequence numbers are handed out at closing, so records order by when their blocks closed
        // and, within a block, by when the changes were recorded.
        record.sequence = m_nextSequence++;
        track.records.push_back(std::move(record));
        ++group->runningRecords;
        ++m_runningRecords;
    }
    // A track is searched by start: keyframes added out of order are put in order once here.
    for (const auto& key : group->keys) {
        auto& records = m_tracks.find(key)->second.records;
        auto byStart = [](const Record& a, const Record& b) { return a.start < b.start; };
        if (!std::is_sorted(records.begin(), records.end(), byStart))
            std::stable_sort(records.begin(), records.end(), byStart);
    }
    if (context.pending.empty()) {
        // Nothing to wait for: the block completes on the next turn, whatever its duration.
        scheduleGroup(group, Duration::zero());
        return;
    }
    // Only a block with records is registered, which is what lets removeBlock find it by id.
    m_groups[group->id] = group;
    // The innermost open transaction is made to wait for the latest end among the blocks closed
    // inside it.
    if (!m_transactions.empty()) {
        m_transactions.back().end = std::max(m_transactions.back().end, end);
        m_transactions.back().any = true;
    }
    scheduleGroup(group, end - Clock::current()->now());
}

// A negative wait, meaning the end has already passed, becomes an immediate post. The lambda keeps
// the group alive until it fires and skips the finish if resetForTesting ran after the group
// opened.
void Animator::scheduleGroup(const std::shared_ptr<Group>& group, Duration after)
{
    if (after < Duration::zero())
        after = Duration::zero();
    group->timer = MainLoop::main().postAfter(after, [this, group] {
        if (group->generation == m_generation)
            finishGroup(group);
    });
}

// Drops only the tracks the group still owns, because pairs taken over belong to later blocks. It
// then runs completion and didStop, both told whether any track was taken away.
void Animator::finishGroup(const std::shared_ptr<Group>& group)
{
    if (group->done)
        return;
    group->done = true;
    for (const auto& key : group->keys) {
        auto found = m_tracks.find(key);
        if (found == m_tracks.end() || found->second.group != group)
            continue;
        // The total must come down with the erased records so activeAnimations reserves the right
        // size.
        m_runningRecords -= found->second.records.size();
        m_tracks.erase(found);
    }
    group->runningRecords = 0;
    m_groups.erase(group->id);
    if (group->completion)
        group->completion(group->finished);
    if (group->didStop)
        group->didStop(group->name, group->finished);
}

// Empties the track and detaches it from its group, leaving track.group null after the move; the
// caller then installs a new group or erases the track. A group that loses its last records this
// way and has not finished is unregistered, and its end timer is replaced by one on the next turn.
void Animator::releaseTrack(Track& track)
{
    auto group = std::move(track.group);
    group->finished = false;
    group->runningRecords -= track.records.size();
    m_runningRecords -= track.records.size();
    track.records.clear();
    if (group->runningRecords == 0 && !group->done) {
        m_groups.erase(group->id);
        MainLoop::main().cancel(group->timer);
        scheduleGroup(group, Duration::zero());
    }
}

void Animator::animate(double duration, double delay, unsigned options, const Block& animations, Completion completion)
{
    assertOnMainThread();
    Context& context = openContext(duration, delay, options);
    context.group->completion = std::move(completion);
    closeContext(animations);
}

void Animator::animateSpring(double duration, double delay, double dampingRatio, double initialVelocity, unsigned options,
    const Block& animations, Completion completion)
{
    assertOnMainThread();
    Context& context = openContext(duration, delay, options);
    // Spring settings are copied into each record by recordChange, and presentationValue then uses
    // them instead of the curve.
    context.spring = true;
    context.damping = dampingRatio;
    context.velocity = initialVelocity;
    context.group->completion = std::move(completion);
    closeContext(animations);
}

std::uint64_t Animator::animateKeyframes(double duration, double delay, unsigned options, const Block& animations, Completion completion)
{
    assertOnMainThread();
    Context& context = openContext(duration, delay, options);
    context.keyframes = true;
    context.group->completion = std::move(completion);
    // The id is read before closing because closeContext consumes the context; it is the value
    // removeAnimations(view, block) and removeBlock accept.
    std::uint64_t block = context.group->id;
    closeContext(animations);
    return block;
}

// Outside a keyframes block, the changes run at once under whatever block encloses them. Inside
// one, the start is clamped to [0, 1] and the duration to what remains: start 0.7 with duration
// 0.5 becomes 0.3, so in a 2 s block with no delay the change runs from 1.4 s to 2.0 s.
void Animator::addKeyframe(double relativeStart, double relativeDuration, const Block& animations)
{
    assertOnMainThread();
    if (m_contexts.empty() || !m_contexts.back().keyframes) {
        if (animations)
            animations();
        return;
    }
    Context& context = m_contexts.back();
    double savedStart = context.segmentStart;
    double savedDuration = context.segmentDuration;
    context.segmentStart = std::clamp(relativeStart, 0.0, 1.0);
    context.segmentDuration = std::clamp(relativeDuration, 0.0, 1.0 - context.segmentStart);
    if (animations)
        animations();
    // Restoring the previous segment lets keyframe calls nest; the context is reached again
    // through back() rather than through the earlier reference.
    m_contexts.back().segmentStart = savedStart;
    m_contexts.back().segmentDuration = savedDuration;
}

// recordChange ignores changes while the counter is above zero; a counter rather than a flag lets
// calls nest.
void Animator::performWithoutAnimation(const Block& actions)
{
    ++m_disabled;
    if (actions)
        actions();
    --m_disabled;
}

// Opens a context with 0.2 s and no delay, which the setters below adjust until commit.
void Animator::begin(std::string name)
{
    assertOnMainThread();
    Context& context = openContext(0.2, 0, 0);
    context.group->name = std::move(name);
}

// Each setter acts on the innermost context and does nothing when none is open.
void Animator::setDuration(double seconds)
{
    if (!m_contexts.empty())
        m_contexts.back().duration = std::max(0.0, seconds);
}

void Animator::setDelay(double seconds)
{
    if (!m_contexts.empty())
        m_contexts.back().delay = std::max(0.0, seconds);
}

void Animator::setCurve(AnimationCurve curve)
{
    if (!m_contexts.empty()) {
        m_contexts.back().curve = curve;
        // The curve is also written into the four-bit field at bit 16 of the options, so the
        // options reported for records agree with it.
        m_contexts.back().options = (m_contexts.back().options & ~(0xFu << 16)) | (static_cast<unsigned>(curve) << 16);
    }
}

void Animator::setBeginsFromCurrentState(bool begins)
{
    if (!m_contexts.empty()) {
        unsigned& options = m_contexts.back().options;
        options = begins ? options | AnimationOption::BeginFromCurrentState : options & ~AnimationOption::BeginFromCurrentState;
    }
}

void Animator::setDidStop(DidStop didStop)
{
    if (!m_contexts.empty())
        m_contexts.back().group->didStop = std::move(didStop);
}

// Changes recorded before a setter ran carry stale timing, so commit rewrites every pending record
// with the final delay, duration, options and curve, then closes the block without running one.
// Segment and spring settings stay as recorded.
void Animator::commit()
{
    assertOnMainThread();
    // Debug builds stop on a commit without begin; otherwise it is ignored.
    assert(!m_contexts.empty() && "commit without begin");
    if (m_contexts.empty())
        return;
    // The settings are final now: give the pending records their timing.
    Context& context = m_contexts.back();
    for (auto& record : context.pending) {
        record.delaySeconds = context.delay;
        record.durationSeconds = context.duration;
        record.start = context.opened + seconds(context.delay);
        record.duration = seconds(context.duration);
        record.options = context.options;
        record.curve = context.curve;
    }
    closeContext({});
}

bool Animator::isAnimating() const
{
    return !m_contexts.empty() && m_disabled == 0;
}

void Animator::beginTransaction()
{
    m_transactions.push_back({ {}, Clock::current()->now(), false });
}

void Animator::setTransactionCompletion(std::function<void()> completion)
{
    if (!m_transactions.empty())
        m_transactions.back().completion = std::move(completion);
}

// A nested transaction passes its end outward only if it saw an animation. Its completion waits
// for that end, or runs on the next turn when nothing animated or the end has passed, and is
// dropped after resetForTesting.
void Animator::commitTransaction()
{
    if (m_transactions.empty())
        return;
    Transaction transaction = std::move(m_transactions.back());
    m_transactions.pop_back();
    if (!m_transactions.empty() && transaction.any) {
        m_transactions.back().end = std::max(m_transactions.back().end, transaction.end);
        m_transactions.back().any = true;
    }
    if (!transaction.completion)
        return;
    Duration after = transaction.end - Clock::current()->now();
    auto generation = m_generation;
    MainLoop::main().postAfter(transaction.any && after > Duration::zero() ? after : Duration::zero(),
        [this, generation, completion = std::move(transaction.completion)] {
            if (generation == m_generation)
                completion();
        });
}

// Extends the innermost transaction's wait to `end`, the same way a closing block does; with no
// open transaction it does nothing.
void Animator::noteAnimationEnd(TimePoint end)
{
    if (m_transactions.empty())
        return;
    m_transactions.back().end = std::max(m_transactions.back().end, end);
    m_transactions.back().any = true;
}

// Scales the current keyframe segment by the block's duration to time the change, then holds the
// record in the pending list until the block closes.
void Animator::recordChange(View& view, AnimatableProperty property, const AnimationValue& model, const AnimationValue& to)
{
    if (!isAnimating())
        return;
    Context& context = m_contexts.back();
    // Insertion fails for a pair already changed in this block. The first change reads
    // presentationValue before closeContext's takeover, so an already animating property starts
    // from what is on screen.
    bool touched = !context.touched.insert({ view.serial(), property }).second;
    Record record;
    // A view set up in its constructor inside a block has no owner yet to refer to weakly.
    if (auto owner = view.weak_from_this().lock())
        record.view = std::static_pointer_cast<View>(owner);
    record.viewSerial = view.serial();
    record.property = property;
    // Within one block (keyframes) a later change starts where the earlier one ended.
    record.from = touched ? model : presentationValue(view, property, Clock::current()->now(), model);
    record.to = to;
    record.delaySeconds = context.delay + context.segmentStart * context.duration;
    record.durationSeconds = context.segmentDuration * context.duration;
    record.start = context.opened + seconds(record.delaySeconds);
    record.duration = seconds(record.durationSeconds);
    record.options = context.options;
    record.curve = context.curve;
    record.spring = context.spring;
    record.damping = context.damping;
    record.velocity = context.velocity;
    record.group = context.group;
    context.pending.push_back(std::move(record));
}

// Checks the view's five animatable properties and releases each track whose group matches, so
// that group completes with false; the track is erased after the release.
template<typename Predicate>
void Animator::removeTracks(const View& view, Predicate matches)
{
    for (auto property : { AnimatableProperty::Alpha, AnimatableProperty::Center, AnimatableProperty::Bounds,
             AnimatableProperty::Transform, AnimatableProperty::BackgroundColor }) {
        auto found = m_tracks.find({ view.serial(), property });
        if (found == m_tracks.end() || !matches(*found->second.group))
            continue;
        releaseTrack(found->second);
        m_tracks.erase(found);
    }
}

void Animator::removeAnimations(const View& view)
{
    removeTracks(view, [](const Group&) { return true; });
}

void Animator::removeAnimations(const View& view, std::uint64_t block)
{
    removeTracks(view, [block](const Group& group) { return group.id == block; });
}

// Unknown ids are ignored, including those of blocks that already finished or recorded nothing.
// Only the tracks the block still owns are released.
void Animator::removeBlock(std::uint64_t block)
{
    auto found = m_groups.find(block);
    auto group = found == m_groups.end() ? nullptr : found->second.lock();
    if (!group)
        return;
    // Copied: releasing the last track ends the block, which forgets its pairs.
    auto keys = group->keys;
    for (const auto& key : keys) {
        auto track = m_tracks.find(key);
        if (track == m_tracks.end() || track->second.group != group)
            continue;
        releaseTrack(track->second);
        m_tracks.erase(track);
    }
}

// Tracks are sorted by start, so upper_bound finds the first record starting after `time`, and the
// one before it is current. Example: a record starting at 1.0 s and lasting 0.5 s, read at 1.2 s,
// gives linear 0.4, which the curve or spring maps to a fraction between from and to.
AnimationValue Animator::presentationValue(const View& view, AnimatableProperty property, TimePoint time, const AnimationValue& model) const
{
    auto found = m_tracks.find({ view.serial(), property });
    if (found == m_tracks.end() || found->second.records.empty())
        return model;
    const auto& records = found->second.records;
    // The last record begun by `time` shows; before the first one begins, its start value.
    auto next = std::upper_bound(records.begin(), records.end(), time, [this](TimePoint at, const Record& record) {
        // Counts each comparison the search makes; resetForTesting zeros the count.
        ++m_examinedRecords;
        return at < record.start;
    });
    if (next == records.begin())
        return records.front().from;
    const Record* current = &*std::prev(next);
    // A zero-length change jumps straight to its end value.
    if (current->duration <= Duration::zero())
        return current->to;
    double elapsed = std::chrono::duration<double>(time - current->start).count();
    double linear = elapsed / current->durationSeconds;
    // Between keyframes and after the last one ends, the most recent record's end value holds.
    if (linear >= 1)
        return current->to;
    double progress = current->spring ? springProgress(current->damping, current->velocity, linear) : curveProgress(current->curve, linear);
    return interpolate(current->from, current->to, progress);
}

// Gathers every record from every track and sorts them by sequence so they list in commit order.
// Each entry carries the view weakly and the name of its block.
std::vector<ViewAnimationInfo> Animator::activeAnimations() const
{
    std::vector<const Record*> records;
    records.reserve(m_runningRecords);
    for (const auto& [key, track] : m_tracks) {
        for (const auto& record : track.records)
            records.push_back(&record);
    }
    std::sort(records.begin(), records.end(), [](const Record* a, const Record* b) { return a->sequence < b->sequence; });
    std::vector<ViewAnimationInfo> list;
    list.reserve(records.size());
    for (const auto* record : records) {
        list.push_back({ record->view, record->property, record->from, record->to, record->delaySeconds, record->durationSeconds,
            record->options, record->group->name });
    }
    return list;
}

// Advancing the generation makes every group timer and transaction completion already posted do
// nothing when it fires; block ids and sequence numbers keep counting.
void Animator::resetForTesting()
{
    ++m_generation;
    m_contexts.clear();
    m_tracks.clear();
    m_groups.clear();
    m_runningRecords = 0;
    m_examinedRecords = 0;
    m_transactions.clear();
    m_disabled = 0;
}

} // namespace morvix::platform
