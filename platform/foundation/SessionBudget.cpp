/*
 * Counts, per session, how much of each resource its objects hold, in atomic counters checked
 * against atomic limits, so taking and giving back need no lock. A `Share` takes from the counter
 * when it grows and gives back when it shrinks, moves or is destroyed. When `give` frees room for
 * a resource that has waits, a task posted on the main loop runs `startWaiting`, which hands
 * places to the queued waits in order. `holdObject` counts an object with many holders once, and
 * `endSession` removes the recorded files. Waits, held objects and files each have their own
 * mutex.
 */
#include "platform/foundation/SessionBudget.h"

#include "platform/foundation/MainLoop.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

namespace morvix::platform {

namespace {

// The enumerators run from 0 in declaration order, so the result indexes the per-resource arrays
// directly.
std::size_t indexOf(SessionBudget::Resource resource)
{
    return static_cast<std::size_t>(resource);
}

} // namespace

// MARK: Share

SessionBudget::Share::Share(std::shared_ptr<SessionBudget> budget, Resource resource, std::uint64_t amount)
    : m_budget(std::move(budget))
    , m_resource(resource)
    , m_amount(amount)
{
}

// Zeroing the source's amount means its destructor gives nothing back; its moved-from budget
// pointer leaves it unbound.
SessionBudget::Share::Share(Share&& other) noexcept
    : m_budget(std::move(other.m_budget))
    , m_resource(other.m_resource)
    , m_amount(std::exchange(other.m_amount, 0))
{
}

SessionBudget::Share& SessionBudget::Share::operator=(Share&& other) noexcept
{
    if (this == &other)
        return *this;
    // What this share held goes back to its own budget before it takes over the other's amount.
    release();
    m_budget = std::move(other.m_budget);
    m_resource = other.m_resource;
    m_amount = std::exchange(other.m_amount, 0);
    return *this;
}

SessionBudget::Share::~Share()
{
    release();
}

std::uint64_t SessionBudget::Share::limit() const
{
    return m_budget ? m_budget->limit(m_resource) : std::numeric_limits<std::uint64_t>::max();
}

bool SessionBudget::Share::grow(std::uint64_t more)
{
    // An unbound share belongs to no session, so it only counts and can never be refused.
    if (!m_budget) {
        m_amount += more;
        return true;
    }
    // On refusal `m_amount` stays as it was, so the share and the session's sum still agree.
    if (!m_budget->take(m_resource, more))
        return false;
    m_amount += more;
    return true;
}

bool SessionBudget::Share::resize(std::uint64_t amount)
{
    // Holding 4 and resizing to 10 takes 6 more; holding 10 and resizing to 4 gives 6 back and
    // cannot fail.
    if (amount >= m_amount)
        return grow(amount - m_amount);
    if (m_budget)
        m_budget->give(m_resource, m_amount - amount);
    m_amount = amount;
    return true;
}

void SessionBudget::Share::release()
{
    (void)resize(0);
}

// MARK: Budget

std::shared_ptr<SessionBudget> SessionBudget::create()
{
    return std::shared_ptr<SessionBudget>(new SessionBudget());
}

SessionBudget::SessionBudget()
{
    for (std::size_t index = 0; index < kResourceCount; ++index)
        m_limit[index] = defaultLimit(static_cast<Resource>(index));
    // Each wait queue is first swept once it reaches 64 entries.
    m_pruneAt.fill(64);
}

SessionBudget::~SessionBudget()
{
    // Removes any files still recorded, so a budget that goes away leaves none behind.
    endSession();
}

std::uint64_t SessionBudget::defaultLimit(Resource resource)
{
    // In the order of the resources.
    static constexpr std::array<std::uint64_t, kResourceCount> kLimits { kMaximumDownloads, kMaximumDownloadBytes, kMaximumBitmapPixels,
        kMaximumSavedStates, kMaximumPicturePixels, kMaximumAnimationRecords, kMaximumMovies };
    return kLimits[indexOf(resource)];
}

std::uint64_t SessionBudget::limit(Resource resource) const
{
    return m_limit[indexOf(resource)].load();
}

void SessionBudget::setLimit(Resource resource, std::uint64_t limit)
{
    m_limit[indexOf(resource)] = limit;
}

std::uint64_t SessionBudget::inUse(Resource resource) const
{
    return m_inUse[indexOf(resource)].load();
}

std::uint64_t SessionBudget::peak(Resource resource) const
{
    return m_peak[indexOf(resource)].load();
}

SessionBudget::Share SessionBudget::share(Resource resource)
{
    return Share(shared_from_this(), resource, 0);
}

bool SessionBudget::take(Resource resource, std::uint64_t amount)
{
    std::size_t index = indexOf(resource);
    std::uint64_t limit = m_limit[index].load();
    std::uint64_t current = m_inUse[index].load();
    do {
        // Written this way to avoid overflow: with limit 6, current 5 and amount 1, 5 > 5 is false
        // and the count becomes 6; the next take sees 6 > 5 and fails. A failed exchange reloads
        // `current` and checks again.
        if (amount > limit || current > limit - amount)
            return false;
    } while (!m_inUse[index].compare_exchange_weak(current, current + amount));
    std::uint64_t now = current + amount;
    std::uint64_t peak = m_peak[index].load();
    // Raises the peak only while `now` still exceeds it; another thread's higher peak ends the
    // loop.
    while (now > peak && !m_peak[index].compare_exchange_weak(peak, now)) {
    }
    return true;
}

void SessionBudget::give(Resource resource, std::uint64_t amount)
{
    m_inUse[indexOf(resource)].fetch_sub(amount);
    // The counter drops first, so the posted task finds the freed room when it calls `take`.
    if (amount == 0 || waiting(resource) == 0)
        return;
    // Started on a later turn, never inside the code that ended the download or movie before.
    MainLoop::main().post([weak = weak_from_this(), resource] {
        if (auto self = weak.lock())
            self->startWaiting(resource);
    });
}

SessionBudget::Wait SessionBudget::whenPlaceFree(Resource resource, std::function<void(Share place)> start)
{
    {
        std::lock_guard lock(m_waitMutex);
        auto& waiters = m_waiters[indexOf(resource)];
        // Withdrawn waits at the front are dropped, so they do not make a free place look taken.
        while (!waiters.empty() && waiters.front().expired())
            waiters.pop_front();
        // A new wait queues behind existing ones even when a place is free, so earlier waits keep
        // their turn.
        if (!waiters.empty() || !take(resource, 1)) {
            // Not made with make_shared: a withdrawn wait's function goes at once, while the
            // queue still holds its weak entry.
            std::shared_ptr<Waiter> waiter(new Waiter { std::move(start) });
            waiters.push_back(waiter);
            // Withdrawn waits are swept out as the queue doubles, so that a peer that sends and
            // aborts over and over does not grow it.
            auto& pruneAt = m_pruneAt[indexOf(resource)];
            if (waiters.size() >= pruneAt) {
                std::erase_if(waiters, [](const std::weak_ptr<Waiter>& entry) { return entry.expired(); });
                // The next sweep comes at twice the live entries, but never below 64, so sweeping
                // costs amortised constant time per wait.
                pruneAt = std::max<std::size_t>(64, 2 * waiters.size());
            }
            return waiter;
        }
    }
    // Called outside the lock, so `start` may call back into this budget.
    start(Share(shared_from_this(), resource, 1));
    return nullptr;
}

std::size_t SessionBudget::waiting(Resource resource) const
{
    std::lock_guard lock(m_waitMutex);
    return m_waiters[indexOf(resource)].size();
}

void SessionBudget::startWaiting(Resource resource)
{
    for (;;) {
        std::shared_ptr<Waiter> next;
        {
            std::lock_guard lock(m_waitMutex);
            auto& waiters = m_waiters[indexOf(resource)];
            while (!waiters.empty() && !(next = waiters.front().lock()))
                waiters.pop_front();
            // A place is taken only when a live waiter exists, so nothing is taken that no one
            // will hold.
            if (!next || !take(resource, 1))
                return;
            waiters.pop_front();
        }
        auto start = std::move(next->start);
        // Only the local `start` now keeps the function, so it is dropped once its call returns.
        next.reset();
        start(Share(shared_from_this(), resource, 1));
    }
}

std::shared_ptr<void> SessionBudget::holdObject(std::shared_ptr<const void> object, Resource resource, std::uint64_t amount)
{
    if (!object)
        return nullptr;
    std::shared_ptr<Held> held;
    std::lock_guard lock(m_heldMutex);
    auto key = std::make_pair(object.get(), resource);
    // A live entry keeps its object, so no other object can have come to live at its address.
    if (auto found = m_held.find(key); found != m_held.end() && (held = found->second.lock()))
        return held;
    Share share(shared_from_this(), resource, 0);
    if (!share.grow(amount))
        return nullptr;
    // The held share goes back to the budget when the last copy of the returned pointer is
    // released.
    held = std::make_shared<Held>(Held { std::move(object), std::move(share) });
    m_held[key] = held;
    // Entries whose holds have gone are swept out as the table doubles.
    if (m_held.size() >= m_heldPruneAt) {
        std::erase_if(m_held, [](const auto& entry) { return entry.second.expired(); });
        m_heldPruneAt = std::max<std::size_t>(64, 2 * m_held.size());
    }
    return held;
}

void SessionBudget::holdFile(std::string path)
{
    std::lock_guard lock(m_fileMutex);
    m_files.insert(std::move(path));
}

void SessionBudget::releaseFile(const std::string& path)
{
    std::lock_guard lock(m_fileMutex);
    m_files.erase(path);
}

void SessionBudget::endSession()
{
    std::set<std::string> files;
    {
        std::lock_guard lock(m_fileMutex);
        files.swap(m_files);
    }
    // Removal errors are ignored; the swap has emptied the set, so a second call removes nothing.
    for (const auto& path : files) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

} // namespace morvix::platform
