/*
 * Runs shared operations under a concurrency limit, starting each one through a dispatch queue
 * once it is ready or cancelled. Adding an operation records an Entry and registers key observers
 * on it and its dependencies. Each change they report schedules a pass on the global dispatch
 * queue. Each pass drops finished entries, then walks the rest in order of addition and starts as
 * many as the limit allows. The mutex guards the entries, name and limit; starting and observer
 * removal happen after it is released.
 */
#include "platform/net/OperationQueue.h"

#include "platform/foundation/Format.h"
#include "platform/net/Operation.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace morvix::platform {

// observer and dependencyObservers hold the ids to remove once the operation finishes. started
// marks an entry handed to the start queue; it counts against the limit until its operation
// reports finished.
struct OperationQueue::Entry {
    std::shared_ptr<Operation> operation;
    Operation::ObserverId observer = 0;
    std::vector<std::pair<std::weak_ptr<Operation>, Operation::ObserverId>> dependencyObservers;
    bool started = false;
};

std::shared_ptr<OperationQueue> OperationQueue::create()
{
    return std::shared_ptr<OperationQueue>(new OperationQueue(globalDispatchQueue(), kDefaultMaxConcurrentOperationCount));
}

std::shared_ptr<OperationQueue> OperationQueue::mainQueue()
{
    // Held in a pointer that is never freed, so the main queue is never destroyed; its limit of 1
    // starts one operation at a time on the main dispatch queue.
    static const auto* queue = [] {
        auto main = std::shared_ptr<OperationQueue>(new OperationQueue(mainDispatchQueue(), 1));
        main->setName("main");
        return new std::shared_ptr<OperationQueue>(std::move(main));
    }();
    return *queue;
}

OperationQueue::OperationQueue(DispatchQueue startQueue, int maxConcurrentOperationCount)
    : m_startQueue(std::move(startQueue))
    , m_maxConcurrentOperationCount(maxConcurrentOperationCount)
{
}

OperationQueue::~OperationQueue()
{
    for (const auto& entry : m_entries)
        removeObservers(entry);
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    // A null or already finished operation is ignored, and adding one already queued does nothing;
    // the pass after the lock may start it at once.
    if (!operation || operation->isFinished())
        return;
    {
        std::lock_guard lock(m_mutex);
        auto present = std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.operation == operation; });
        if (present)
            return;
        Entry entry;
        entry.operation = std::move(operation);
        observe(entry);
        m_entries.push_back(std::move(entry));
    }
    startReadyOperations();
}

void OperationQueue::observe(Entry& entry)
{
    // Observers run inside the operation's announcements, possibly under its lock: they only
    // schedule a pass on another thread (rule 2).
    std::weak_ptr<OperationQueue> weak = weak_from_this();
    // Only the Did side of isFinished and isReady matters: either can free a place or make this
    // entry startable. The weak pointer lets the queue be destroyed while its operations live on.
    entry.observer = entry.operation->addKeyObserver([weak](Operation&, const std::string& key, KeyChange change) {
        if (change != KeyChange::Did || (key != "isFinished" && key != "isReady"))
            return;
        if (auto self = weak.lock())
            self->schedulePass();
    });
    for (const auto& dependency : entry.operation->dependencies()) {
        // Each dependency's finishing triggers a pass, since it may make this operation ready.
        auto id = dependency->addKeyObserver([weak](Operation&, const std::string& key, KeyChange change) {
            if (change != KeyChange::Did || key != "isFinished")
                return;
            if (auto self = weak.lock())
                self->schedulePass();
        });
        entry.dependencyObservers.emplace_back(dependency, id);
    }
}

void OperationQueue::schedulePass()
{
    // The pass runs later on the global dispatch queue, never inside the announcement, so the
    // queue's lock is never taken under the operation's.
    globalDispatchQueue()([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->startReadyOperations();
    });
}

void OperationQueue::startReadyOperations()
{
    std::vector<Entry> finished;
    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard lock(m_mutex);
        // The stable partition keeps unfinished entries in their order at the front, so operations
        // start in the order they were added; finished ones lose their observers once the lock is
        // released.
        auto firstFinished = std::stable_partition(m_entries.begin(), m_entries.end(),
            [](const Entry& entry) { return !entry.operation->isFinished(); });
        std::move(firstFinished, m_entries.end(), std::back_inserter(finished));
        m_entries.erase(firstFinished, m_entries.end());

        // Example: with a limit of 2, entries A (started), B (ready) and C (ready) give running =
        // 1, so B starts and C waits for a later pass.
        auto running = static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& entry) { return entry.started; }));
        auto limit = concurrencyLimit();
        for (auto& entry : m_entries) {
            if (running >= limit)
                break;
            // A cancelled operation starts even when not ready, so that it can finish and leave
            // the queue.
            if (entry.started || !(entry.operation->isCancelled() || entry.operation->isReady()))
                continue;
            entry.started = true;
            ++running;
            toStart.push_back(entry.operation);
        }
    }
    for (const auto& entry : finished)
        removeObservers(entry);
    for (auto& operation : toStart) {
        // start runs on the start queue outside the lock, since it may announce changes that reach
        // this queue's observers.
        m_startQueue([operation = std::move(operation)] { operation->start(); });
    }
}

std::size_t OperationQueue::concurrencyLimit() const
{
    // A negative count means the default limit; 0 starts nothing until the count is raised.
    if (m_maxConcurrentOperationCount < 0)
        return kDefaultConcurrencyLimit;
    return static_cast<std::size_t>(m_maxConcurrentOperationCount);
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<Operation>> result;
    for (const auto& entry : m_entries) {
        if (!entry.operation->isFinished())
            result.push_back(entry.operation);
    }
    return result;
}

std::size_t OperationQueue::operationCount() const
{
    return operations().size();
}

void OperationQueue::cancelAllOperations()
{
    // The waiting operations first: a running one that finishes on its cancel frees its place at
    // once, and the queue must not start a waiting one that is about to be cancelled.
    auto all = operations();
    for (const auto& operation : all) {
        if (!operation->isExecuting())
            operation->cancel();
    }
    for (const auto& operation : all)
        operation->cancel();
    startReadyOperations();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_maxConcurrentOperationCount;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(m_mutex);
        m_maxConcurrentOperationCount = count;
    }
    // A raised limit takes effect at once through this pass.
    startReadyOperations();
}

std::string OperationQueue::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void OperationQueue::setName(std::string name)
{
    std::lock_guard lock(m_mutex);
    m_name = std::move(name);
}

std::string OperationQueue::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return format("<OperationQueue: %@>{name = '%@'}", std::string(address), name());
}

void OperationQueue::removeObservers(const Entry& entry)
{
    entry.operation->removeKeyObserver(entry.observer);
    for (const auto& [dependency, id] : entry.dependencyObservers) {
        // A dependency that no longer exists is skipped.
        if (auto locked = dependency.lock())
            locked->removeKeyObserver(id);
    }
}

} // namespace morvix::platform
