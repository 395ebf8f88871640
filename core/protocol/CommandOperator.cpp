#include "core/protocol/CommandOperator.h"

#include "core/base/LogEntry.h"
#include "core/objects/BasicObject.h"
#include "core/objects/ClientContext.h"
#include "core/objects/ObjectRegistry.h"
#include "core/objects/RemoteException.h"
#include "core/objects/RemoteObject.h"
#include "core/objects/WidgetRegistry.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/ThreadPool.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace morvix {

using platform::Value;

namespace {

// An operation array that cannot be applied at all: reported like any failed operation.
class MalformedOperation final : public std::exception {
public:
    explicit MalformedOperation(std::string reason)
        : m_reason(std::move(reason))
    {
    }
    const char* what() const noexcept override { return m_reason.c_str(); }

private:
    std::string m_reason;
};

std::string typeName(const std::exception& exception)
{
    const char* mangled = typeid(exception).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

const Value* propertiesAt(const Value& operation, std::size_t index)
{
    if (index >= operation.size() || !operation[index].is_object())
        return nullptr;
    return &operation[index];
}

const std::string& stringAt(const Value& operation, std::size_t index, std::string_view what)
{
    if (index >= operation.size() || !operation[index].is_string())
        throw MalformedOperation(platform::format("operation %@ has no %@", operation, what));
    return operation[index].get_ref<const std::string&>();
}

// A request counter is an integer from 0 to 2^53, the largest integer that a peer's numbers
// (doubles, in a script) hold exactly; a counter beyond it could never be answered again.
std::optional<long> requestCounterValue(const Value& value)
{
    constexpr std::uint64_t kLargest = std::uint64_t(1) << 53;
    if (value.is_number_unsigned()) {
        auto counter = value.get<std::uint64_t>();
        return counter <= kLargest ? std::optional(static_cast<long>(counter)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        auto counter = value.get<std::int64_t>();
        return counter >= 0 && static_cast<std::uint64_t>(counter) <= kLargest ? std::optional(static_cast<long>(counter))
                                                                               : std::nullopt;
    }
    if (value.is_number_float()) {
        double counter = value.get<double>();
        if (counter >= 0 && counter <= static_cast<double>(kLargest) && counter == std::trunc(counter))
            return static_cast<long>(counter);
    }
    return std::nullopt;
}

// About what `value` holds on the heap, for the queue's bound (rule 6): strings and the storage
// of containers, not the allocator's own overhead. The reader bounds the nesting depth.
std::size_t footprint(const Value& value)
{
    std::size_t bytes = sizeof(Value);
    if (value.is_string())
        return bytes + value.get_ref<const std::string&>().capacity();
    if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member)
            bytes += sizeof(std::string) + member.key().capacity() + footprint(member.value());
        return bytes;
    }
    if (value.is_array()) {
        for (const auto& element : value)
            bytes += footprint(element);
    }
    return bytes;
}

// What a caller that cannot be abandoned hands over.
const std::atomic<bool> kNeverAbandoned = false;

// Runs `function` on the main thread while the caller waits; nothing once the main loop has
// quit (the process is shutting down and nothing can be applied).
template<typename Function>
auto waitForMainThread(Function&& function) -> decltype(function())
{
    try {
        return platform::MainLoop::main().runSync(std::forward<Function>(function));
    } catch (const std::exception&) {
        return decltype(function())();
    }
}

} // namespace

// One place in the hand-off queue: a head key or an operation with the flag of the reader that
// handed it over, a task that waits for what is ahead of it, an owner kept until then, or the
// mark where a response begins.
struct CommandOperator::HandedOver {
    enum class Kind { Head, Operation, Task, Owner, ResponseStart };
    Kind kind = Kind::Task;
    Value value;
    std::string key;
    const std::atomic<bool>* abandoned = nullptr;
    std::function<void()> task;
    std::shared_ptr<const void> owner;
    std::size_t bytes = 0; // of a head key's or operation's value (rule 6)

    static HandedOver marker(Kind kind, std::function<void()> task = {}, std::shared_ptr<const void> owner = {})
    {
        return { kind, {}, {}, nullptr, std::move(task), std::move(owner), 0 };
    }
};

class CommandOperator::HandOff {
public:
    std::mutex mutex; // guards every member below but the main thread's
    std::deque<HandedOver> entries;
    std::size_t waitingValues = 0; // head keys and operations among `entries` (rule 6)
    std::size_t waitingBytes = 0; // what their values hold (rule 6)
    std::size_t batches = 0; // open batches, which hold back the turn of what they queue
    bool scheduled = false; // a turn of the main loop will take the next entry
    bool applying = false; // the main thread is applying an entry it took
    std::vector<std::function<void()>> roomWaiters; // rule 6

    bool hasRoom() const { return waitingValues < kMaximumHandedOver && waitingBytes < kMaximumHandedOverBytes; }
    bool isDownToHalf() const
    {
        return waitingValues <= kMaximumHandedOver / 2 && waitingBytes <= kMaximumHandedOverBytes / 2;
    }
    // Takes the owners and response marks at the front, without a turn of their own: the owners
    // into `released`, to be destroyed outside the lock. True when an owner, a batch's end, was
    // among them.
    bool takeMarks(std::vector<std::shared_ptr<const void>>& released, bool& responseBegan)
    {
        bool batchEnded = false;
        while (!entries.empty()) {
            auto& front = entries.front();
            if (front.kind == HandedOver::Kind::Owner) {
                released.push_back(std::move(front.owner));
                batchEnded = true;
            } else if (front.kind == HandedOver::Kind::ResponseStart) {
                responseBegan = true;
            } else {
                break;
            }
            entries.pop_front();
        }
        return batchEnded;
    }

    // Main thread only, unguarded: the pacing of rule 8. When a batch end may next let the
    // passes run, unless it is a response's first; from when the passes that may run now are
    // timed (none while none is timed); whether the idle task that times them is queued;
    // whether this operator holds the idle tasks of its work (its idle group).
    std::chrono::steady_clock::time_point passesDueAt;
    bool firstBatchEnd = true;
    std::optional<std::chrono::steady_clock::time_point> passesFrom;
    bool timingPosted = false;
    bool holdingIdleTasks = false;

    // Main thread only: the values applied since the last hand-over to the pool, freed there,
    // and what they hold (rule 6's measure).
    std::vector<Value> applied;
    std::size_t appliedBytes = 0;
    // What the batches handed to the pool and not yet freed hold: the pool is shared (it decodes
    // pictures too), and while it is busy they would wait there without end.
    std::shared_ptr<std::atomic<std::size_t>> disposing = std::make_shared<std::atomic<std::size_t>>(0);
    // Freeing the values the reader parsed costs about a twentieth of applying them, and on the
    // main thread that free contends with the reader for its allocator; nothing on the main
    // thread points into them once applied, so the pool frees them, a batch at a time. A batch
    // that would take what waits to be freed past the bound of what waits to be applied is
    // freed here and now instead, so the values a response has done with never pile up.
    void disposeOf(Value&& value, std::size_t bytes)
    {
        if (value.is_primitive())
            return;
        applied.push_back(std::move(value));
        appliedBytes += bytes;
        if (applied.size() >= kDisposedTogether || appliedBytes >= kDisposedBytesTogether)
            disposeOfApplied();
    }
    void disposeOfApplied()
    {
        if (applied.empty())
            return;
        auto bytes = std::exchange(appliedBytes, 0);
        if (disposing->load(std::memory_order_acquire) + bytes > kMaximumHandedOverBytes) {
            applied.clear();
            return;
        }
        disposing->fetch_add(bytes, std::memory_order_acq_rel);
        auto values = std::make_shared<std::vector<Value>>(std::move(applied));
        platform::ThreadPool::global().async([values, bytes, disposing = disposing] {
            values->clear();
            disposing->fetch_sub(bytes, std::memory_order_acq_rel);
        });
        applied.clear();
    }
    static constexpr std::size_t kDisposedTogether = 256;
    static constexpr std::size_t kDisposedBytesTogether = std::size_t(1) << 20;
};

// The main-loop task that takes the next entry. A quit keeps it; a turn dropped unrun all the
// same (a test resetting the loop) empties the queue, so that no transfer stays held for room
// that never comes and no entry stays behind pointing at a flag.
class CommandOperator::HandOffTurn {
public:
    HandOffTurn(std::weak_ptr<CommandOperator> commandOperator, NextTurn kind)
        : m_commandOperator(std::move(commandOperator))
        , m_kind(kind)
    {
    }
    HandOffTurn(const HandOffTurn&) = delete;
    HandOffTurn& operator=(const HandOffTurn&) = delete;
    ~HandOffTurn()
    {
        if (m_ran)
            return;
        if (auto commandOperator = m_commandOperator.lock())
            commandOperator->dropHandedOver();
    }
    void run()
    {
        m_ran = true;
        if (auto commandOperator = m_commandOperator.lock())
            commandOperator->applyHandedOver(m_kind);
    }

private:
    std::weak_ptr<CommandOperator> m_commandOperator;
    NextTurn m_kind;
    bool m_ran = false;
};

namespace {

void callAll(std::vector<std::function<void()>>& waiters)
{
    for (auto& ready : waiters)
        ready();
    waiters.clear();
}

} // namespace

std::shared_ptr<CommandOperator> CommandOperator::create(std::weak_ptr<Session> session)
{
    return std::shared_ptr<CommandOperator>(new CommandOperator(std::move(session)));
}

CommandOperator::CommandOperator(std::weak_ptr<Session> session)
    : m_handOff(std::make_unique<HandOff>())
    , m_session(std::move(session))
{
}

// A transfer held for room must not stay held for an operator that is gone: its stream then
// reads on without one.
CommandOperator::~CommandOperator()
{
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(m_handOff->mutex);
        waiters.swap(m_handOff->roomWaiters);
    }
    callAll(waiters);
    if (platform::MainLoop::main().isMainThread() && m_handOff->holdingIdleTasks)
        platform::MainLoop::main().holdIdleTasksUntil(this, {});
}

void CommandOperator::log(std::string_view name, std::string_view reason)
{
    std::string line = platform::format("catching '%@' reason '%@'", name, reason);
    platform::systemLog(line);
    auto session = m_session.lock();
    if (auto client = session ? session->clientContext() : nullptr)
        client->log(LogEntry(std::move(line), LogEntry::Type::Error));
}

// Runs `function` on the main thread and logs whatever it throws (rule 3). The guard and the
// abandoned flag are tested inside the main-thread task (rule 5), so nothing has to cross the
// hand-off and a reload that runs while the task waits in the queue still stops it.
template<typename Function>
auto CommandOperator::guarded(const std::atomic<bool>& abandoned, Function&& function) -> decltype(function())
{
    using Result = decltype(function());
    auto task = [this, &abandoned, &function]() -> Result {
        if (abandoned.load(std::memory_order_acquire))
            return Result();
        try {
            return function();
        } catch (const platform::Exception& exception) {
            log(exception.name(), exception.reason());
        } catch (const std::exception& exception) {
            log(typeName(exception), exception.what());
        }
        return Result();
    };
    try {
        return platform::MainLoop::main().runSync(task);
    } catch (const std::exception&) {
        // The main loop has quit: the process is shutting down and nothing can be applied.
        return Result();
    }
}

// The calls without a flag return what the main thread's application returned, so off the
// main thread they wait for it rather than queue.
std::optional<std::string> CommandOperator::processHead(const Value& value, const std::string& key)
{
    if (key == "error" || platform::MainLoop::main().isMainThread())
        return processHead(value, key, kNeverAbandoned);
    return waitForMainThread([&] { return processHead(value, key, kNeverAbandoned); });
}

std::optional<Value> CommandOperator::processOperation(const Value& operation)
{
    if (platform::MainLoop::main().isMainThread())
        return processOperation(operation, kNeverAbandoned);
    return waitForMainThread([&] { return processOperation(operation, kNeverAbandoned); });
}

std::optional<std::string> CommandOperator::processHead(const Value& value, const std::string& key,
    const std::atomic<bool>& abandoned)
{
    // Read here, on the reader's thread: an error ends the reading of the body at once.
    if (key == "error")
        return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
    if (!platform::MainLoop::main().isMainThread()) {
        handOver({ HandedOver::Kind::Head, value, key, &abandoned, {}, {}, 0 });
        return std::nullopt;
    }
    return applyHeadNow(value, key, abandoned);
}

std::optional<std::string> CommandOperator::applyHeadNow(const Value& value, const std::string& key,
    const std::atomic<bool>& abandoned)
{
    auto session = m_session.lock();
    if (!session)
        return std::nullopt;
    guarded(abandoned, [&] { applyHead(*session, value, key); });
    return std::nullopt;
}

void CommandOperator::applyHead(Session& session, const Value& value, const std::string& key)
{
    if (key == "url") {
        if (!value.is_string())
            RemoteException::throwIncorrectParameter("head key '%@' expects a string but got '%@'", key, value);
        session.changeBaseURL(value.get_ref<const std::string&>());
    } else if (key == "requestCounter") {
        auto counter = requestCounterValue(value);
        if (!counter)
            RemoteException::throwIncorrectParameter("head key '%@' expects an integer from 0 to 2^53 but got '%@'", key,
                value);
        session.receivedRequestCounter(*counter);
    } else if (key == "morvix.UI") {
        if (!platform::isNumber(value))
            RemoteException::throwIncorrectParameter("head key '%@' expects a number but got '%@'", key, value);
        session.setMorvixUIActive(platform::numberValue(value).value_or(0) != 0);
    }
}

std::optional<Value> CommandOperator::processOperation(const Value& operation, const std::atomic<bool>& abandoned)
{
    if (!platform::MainLoop::main().isMainThread()) {
        handOver({ HandedOver::Kind::Operation, operation, {}, &abandoned, {}, {}, 0 });
        return std::nullopt;
    }
    return applyOperationNow(operation, abandoned);
}

std::optional<Value> CommandOperator::applyOperationNow(const Value& operation, const std::atomic<bool>& abandoned)
{
    try {
        return apply(operation, abandoned);
    } catch (const MalformedOperation& exception) {
        log(RemoteException::kIncorrectParameter, exception.what());
    }
    return std::nullopt;
}

// Queued at once, whatever the queue holds: the reader's stream keeps the bounds by holding its
// transfer before the next chunk (rule 6). The flag is read under the queue's lock, so nothing
// of a reader lands behind the owner it handed over after being abandoned (rule 5).
void CommandOperator::handOver(HandedOver entry)
{
    auto& handOff = *m_handOff;
    entry.bytes = footprint(entry.value); // outside the lock: the main thread waits for it
    bool schedule = false;
    {
        std::lock_guard lock(handOff.mutex);
        if (entry.abandoned->load(std::memory_order_acquire))
            return;
        handOff.waitingBytes += entry.bytes;
        handOff.entries.push_back(std::move(entry));
        ++handOff.waitingValues;
        schedule = handOff.batches == 0 && !std::exchange(handOff.scheduled, true);
    }
    if (schedule)
        scheduleHandOff();
}

void CommandOperator::beginHandOffBatch()
{
    std::lock_guard lock(m_handOff->mutex);
    ++m_handOff->batches;
}

void CommandOperator::endHandOffBatch(std::shared_ptr<const void> owner)
{
    auto& handOff = *m_handOff;
    bool schedule = false;
    {
        std::lock_guard lock(handOff.mutex);
        assert(handOff.batches > 0 && "a hand-off batch ended that did not begin");
        if (handOff.batches > 0)
            --handOff.batches;
        if (handOff.entries.empty() && !handOff.applying)
            return; // the owner is released outside the lock, with the caller's argument
        handOff.entries.push_back(HandedOver::marker(HandedOver::Kind::Owner, {}, std::move(owner)));
        schedule = handOff.batches == 0 && !std::exchange(handOff.scheduled, true);
    }
    if (schedule)
        scheduleHandOff();
}

// Taken on the way by the next turn, without one of its own: it only matters to what follows.
void CommandOperator::beginResponse()
{
    std::lock_guard lock(m_handOff->mutex);
    m_handOff->entries.push_back(HandedOver::marker(HandedOver::Kind::ResponseStart));
}

bool CommandOperator::hasRoomForHandOver() const
{
    std::lock_guard lock(m_handOff->mutex);
    return m_handOff->hasRoom();
}

std::size_t CommandOperator::disposingBytesForTesting() const
{
    return m_handOff->appliedBytes + m_handOff->disposing->load(std::memory_order_acquire);
}

std::size_t CommandOperator::handedOverWaitingForTesting() const
{
    std::lock_guard lock(m_handOff->mutex);
    return m_handOff->waitingValues;
}

void CommandOperator::callWhenRoom(std::function<void()> ready)
{
    {
        std::lock_guard lock(m_handOff->mutex);
        if (!m_handOff->hasRoom()) {
            m_handOff->roomWaiters.push_back(std::move(ready));
            return;
        }
    }
    ready();
}

void CommandOperator::readerAbandoned()
{
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(m_handOff->mutex);
        waiters.swap(m_handOff->roomWaiters);
    }
    callAll(waiters);
}

void CommandOperator::afterHandedOver(std::function<void()> task)
{
    auto& handOff = *m_handOff;
    bool schedule = false;
    {
        std::lock_guard lock(handOff.mutex);
        handOff.entries.push_back(HandedOver::marker(HandedOver::Kind::Task, std::move(task)));
        schedule = !std::exchange(handOff.scheduled, true);
    }
    if (schedule)
        scheduleHandOff();
}

void CommandOperator::scheduleHandOff(NextTurn when)
{
    auto self = weak_from_this();
    assert(!self.expired() && "a command operator hands over only when owned by a shared pointer");
    auto turn = std::make_shared<HandOffTurn>(std::move(self), when);
    // What a body queued, and its request's end, wait for the loop to run again after a quit
    // rather than being lost (rule 7).
    using Turn = platform::MainLoop::Turn;
    platform::MainLoop::main().postKept(when == NextTurn::AfterPasses ? Turn::Idle : Turn::Next, [turn] { turn->run(); });
}

// One entry per turn, then a new turn for the next, behind whatever the entry posted (rule 8).
// Owners and response marks at the front are taken on the way, without a turn of their own; an
// owner marks the end of a batch, where the passes may run (pacePasses). A turn that waited for
// the passes first notes what they took.
void CommandOperator::applyHandedOver(NextTurn thisTurn)
{
    auto& handOff = *m_handOff;
    // The passes that this work schedules are this operator's to pace, and nobody else's.
    platform::MainLoop::IdleGroup group(platform::MainLoop::main(), this);
    std::vector<std::shared_ptr<const void>> released; // destroyed last, outside the lock
    std::vector<std::function<void()>> waiters;
    HandedOver entry;
    bool took = false;
    bool responseBegan = false;
    if (thisTurn == NextTurn::AfterPasses)
        notePassesRan();
    {
        std::lock_guard lock(handOff.mutex);
        handOff.takeMarks(released, responseBegan);
        took = !handOff.entries.empty();
        handOff.scheduled = took;
        if (took) {
            entry = std::move(handOff.entries.front());
            handOff.entries.pop_front();
            if (entry.kind == HandedOver::Kind::Head || entry.kind == HandedOver::Kind::Operation) {
                --handOff.waitingValues;
                handOff.waitingBytes -= entry.bytes;
            }
            if (handOff.isDownToHalf())
                waiters.swap(handOff.roomWaiters);
            handOff.applying = true;
        }
    }
    if (std::exchange(responseBegan, false))
        resetPacing();
    if (!took)
        return;
    callAll(waiters);
    bool more = false;
    bool batchEnded = false;
    auto finish = [&] {
        {
            std::lock_guard lock(handOff.mutex);
            handOff.applying = false;
            batchEnded = handOff.takeMarks(released, responseBegan);
            more = !handOff.entries.empty();
            handOff.scheduled = more;
        }
        // The batch that ended is the one before a response mark taken with it.
        auto when = batchEnded ? pacePasses(more) : NextTurn::Now;
        if (responseBegan)
            resetPacing();
        if (more)
            scheduleHandOff(when);
    };
    try {
        apply(entry);
    } catch (...) {
        // A task that throws ends alone, as any main-loop task; the queue goes on.
        finish();
        throw;
    }
    handOff.disposeOf(std::move(entry.value), entry.bytes);
    finish();
    if (!more)
        handOff.disposeOfApplied();
}

// Rule 8's pacing. The passes after a batch cost about as much as the views of the window, not
// as its operations: run after every batch of a long response (a chunk of 16 KB or so), they
// would cost the views times the chunks, and on a slow network, where the main thread keeps up
// and the queue runs empty after every chunk, they would take most of the time. So a batch end
// lets them run only once the time since they last ran is four times what they took, and at
// least `kApplyingBetweenPasses`: the passes stay a fifth of the time at most, and a long
// response still shows its first widgets at once and the next ones a few times a second. Before
// then, a batch end with more queued goes on with the next entry, and one that leaves the queue
// empty holds the idle tasks its own work posted (the passes of its window, the task that times
// them) until the passes are due; other windows' passes and other sessions' turns go on. What they take is timed by
// an idle task posted behind them (or by the turn that waits for them). This paces work by what
// it costs on this machine; it is no timer, so it reads the steady clock itself.
CommandOperator::NextTurn CommandOperator::pacePasses(bool more)
{
    auto& handOff = *m_handOff;
    auto now = std::chrono::steady_clock::now();
    bool due = std::exchange(handOff.firstBatchEnd, false) || now >= handOff.passesDueAt;
    if (!due && more)
        return NextTurn::Now;
    handOff.passesFrom = due ? now : handOff.passesDueAt;
    if (due && more)
        return NextTurn::AfterPasses;
    if (!due) {
        handOff.holdingIdleTasks = true;
        platform::MainLoop::main().holdIdleTasksUntil(this, handOff.passesDueAt);
    }
    if (!std::exchange(handOff.timingPosted, true)) {
        platform::MainLoop::main().postKept(platform::MainLoop::Turn::Idle, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->m_handOff->timingPosted = false;
                self->notePassesRan();
            }
        });
    }
    return NextTurn::Now;
}

void CommandOperator::notePassesRan()
{
    auto& handOff = *m_handOff;
    if (!handOff.passesFrom)
        return;
    auto now = std::chrono::steady_clock::now();
    auto took = std::max<std::chrono::steady_clock::duration>(now - *handOff.passesFrom, {});
    handOff.passesDueAt = now + std::max<std::chrono::steady_clock::duration>(kApplyingBetweenPasses, 4 * took);
    handOff.passesFrom.reset();
    handOff.holdingIdleTasks = false; // the hold has ended, or the passes would not have run
}

// A new response shows its first widgets at its first batch end, whatever the last one left.
void CommandOperator::resetPacing()
{
    m_handOff->firstBatchEnd = true;
    releaseIdleHold();
}

// The passes held may run now: they are timed from now, not from the end of the hold.
void CommandOperator::releaseIdleHold()
{
    auto& handOff = *m_handOff;
    if (!std::exchange(handOff.holdingIdleTasks, false))
        return;
    platform::MainLoop::main().holdIdleTasksUntil(this, {});
    auto now = std::chrono::steady_clock::now();
    if (handOff.passesFrom && *handOff.passesFrom > now)
        handOff.passesFrom = now;
}

void CommandOperator::apply(HandedOver& entry)
{
    switch (entry.kind) {
    case HandedOver::Kind::Head:
        if (!entry.abandoned->load(std::memory_order_acquire))
            (void)applyHeadNow(entry.value, entry.key, *entry.abandoned);
        return;
    case HandedOver::Kind::Operation:
        if (!entry.abandoned->load(std::memory_order_acquire))
            (void)applyOperationNow(entry.value, *entry.abandoned);
        return;
    case HandedOver::Kind::Task:
        // The end of a response: what it left is laid out now (rule 8).
        releaseIdleHold();
        entry.task();
        return;
    case HandedOver::Kind::Owner:
    case HandedOver::Kind::ResponseStart:
        return;
    }
}

// The main loop dropped a turn of the queue unrun: nothing queued is applied any more, and no
// transfer stays held for room.
void CommandOperator::dropHandedOver()
{
    auto& handOff = *m_handOff;
    std::deque<HandedOver> dropped; // destroyed outside the lock
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(handOff.mutex);
        dropped.swap(handOff.entries);
        waiters.swap(handOff.roomWaiters);
        handOff.waitingValues = 0;
        handOff.waitingBytes = 0;
        handOff.scheduled = false;
    }
    callAll(waiters);
}

std::optional<Value> CommandOperator::apply(const Value& operation, const std::atomic<bool>& abandoned)
{
    if (!operation.is_array())
        throw MalformedOperation(platform::format("operation %@ is not an array", operation));
    const std::string& name = stringAt(operation, 0, "name");
    const std::string& id = stringAt(operation, 1, "id");
    // A create whose id is a type name finds the object the lookup makes on demand; only one
    // that finds an object made before is a second create.
    bool isCreate = name == "create";
    bool madeBefore = isCreate && isRegistered(id);
    auto object = objectById(id, abandoned);
    if (!object) {
        if (isCreate)
            createObject(stringAt(operation, 2, "type name"), propertiesAt(operation, 3), id, abandoned);
        return std::nullopt;
    }
    if (isCreate) {
        // A second create of an id changes nothing, but a peer that means a new object must
        // hear of it: it would otherwise drive the old one unaware.
        if (madeBefore)
            warnOfIdInUse(operation, *object);
        return std::nullopt;
    }
    const std::string* method = &name;
    const Value* properties = nullptr;
    if (name == "call") {
        method = &stringAt(operation, 2, "call name");
        properties = propertiesAt(operation, 3);
    } else if (name == "get") {
        method = &stringAt(operation, 2, "property name");
    } else {
        static const std::string kNoMethod;
        method = &kNoMethod;
        properties = propertiesAt(operation, 2);
    }
    return guarded(abandoned, [&] { return object->dispatchType(name, *method, properties); });
}

std::shared_ptr<RemoteObject> CommandOperator::objectById(const std::string& id)
{
    return objectById(id, kNeverAbandoned);
}

bool CommandOperator::isRegistered(const std::string& id) const
{
    auto session = m_session.lock();
    auto registry = session ? session->objectRegistry() : nullptr;
    return registry && registry->objectById(id);
}

std::shared_ptr<RemoteObject> CommandOperator::objectById(const std::string& id, const std::atomic<bool>& abandoned)
{
    auto session = m_session.lock();
    auto registry = session ? session->objectRegistry() : nullptr;
    if (!registry)
        return nullptr;
    if (auto object = registry->objectById(id))
        return object;
    if (!WidgetRegistry::instance().getHandler(id))
        return nullptr;
    createObject(id, nullptr, id, abandoned);
    return registry->objectById(id);
}

void CommandOperator::createObject(const std::string& type, const Value* properties, const std::string& id,
    const std::atomic<bool>& abandoned)
{
    auto handler = WidgetRegistry::instance().getHandler(type);
    if (!handler)
        return noteUnknownType(type);
    guarded(abandoned, [&] {
        auto session = m_session.lock();
        if (!session)
            return;
        auto registry = session->objectRegistry();
        auto object = handler->create(id, properties, session->clientContext());
        if (!object || !registry)
            return;
        object->dispatchType("set", {}, properties);
        registry->addObject(object);
    });
}

void CommandOperator::warnOfIdInUse(const Value& operation, const RemoteObject& object)
{
    std::string type = operation.size() > 2 && operation[2].is_string() ? operation[2].get<std::string>() : "?";
    std::string existing = "remote object";
    try {
        existing = std::string(object.remoteType());
    } catch (const RemoteException&) {
    }
    auto session = m_session.lock();
    if (auto client = session ? session->clientContext() : nullptr)
        client->log(LogEntry(platform::format("create of '%@' as '%@' ignored: the id is in use by a '%@' (destroy it first "
                                              "to make it anew)",
                                 object.objectId(), type, existing),
            LogEntry::Type::Warning));
}

void CommandOperator::noteUnknownType(const std::string& type)
{
    {
        // A peer choosing endless type names must not make the set grow without end.
        std::lock_guard lock(m_unknownTypesMutex);
        if (m_unknownTypes.size() >= kMaximumNotedTypes || !m_unknownTypes.insert(type).second)
            return;
    }
    auto session = m_session.lock();
    if (auto client = session ? session->clientContext() : nullptr)
        client->log(LogEntry(platform::format("create of unknown type '%@' skipped: no class is registered for it", type),
            LogEntry::Type::Debug));
}

} // namespace morvix
