#include "core/outgoing/ServerBinding.h"

#include "core/outgoing/HeadNotification.h"
#include "core/outgoing/MessageOperation.h"
#include "core/outgoing/Notification.h"
#include "core/outgoing/NotificationImpl.h"
#include "core/outgoing/ServerMessage.h"

#include "core/base/LogEntry.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/ValueSize.h"

#include <algorithm>
#include <optional>
#include <typeinfo>
#include <utility>

namespace morvix {

namespace {

constexpr const char* kProcessingFinished = "com.zerivoquastel.morvix.ProcessingFinished";

bool sameSetTarget(const WireOperation& a, const WireOperation& b)
{
    return a.isSet() && b.isSet() && a.target == b.target;
}

// Whether the queued block `tail` may be melded with the new operations: position by position,
// a set matches a set on the same target, anything else only its equal.
bool isBlockSimilar(std::span<const WireOperation> tail, std::span<const WireOperation> operations)
{
    for (std::size_t i = 0; i < operations.size(); ++i) {
        if (operations[i].isSet() ? !sameSetTarget(tail[i], operations[i]) : !tail[i].isEquivalent(operations[i]))
            return false;
    }
    return true;
}

// Appends `operation` to an already folded queue, folding it into the last operation when both
// are sets on one target (the new values win, the keys of both are kept). Appending one by one
// to a folded queue gives the same result as folding the whole queue again.
void appendFolding(std::vector<WireOperation>& queue, WireOperation operation)
{
    if (queue.empty() || !sameSetTarget(queue.back(), operation))
        return queue.push_back(std::move(operation));
    queue.back().fold(std::move(operation));
}

// Room a queued set is given for the properties of later changes that fold into it.
constexpr std::size_t kSetRoom = 4;

WireOperation wireOperation(const MessageOperation& recorded, const std::string& target)
{
    return WireOperation::fromRecorded(recorded, target, kSetRoom);
}

// Whether a set on `target` folds straight into the queue's last operation, a set on the same
// target: what the merge rules make of such a message, without a map of its own on the way.
bool canFoldIntoLast(const std::vector<WireOperation>& queue, const std::string& target)
{
    return !queue.empty() && queue.back().isSet() && queue.back().target == target;
}

void foldIntoLast(std::vector<WireOperation>& queue, const MessageOperation& recorded)
{
    for (const auto& [key, value] : recorded.properties())
        queue.back().foldProperty(key, value, recorded.floatingPointKeys());
}

// The most that folding the properties of `recorded` into a set can add to its weight.
std::size_t foldedBytes(const MessageOperation& recorded)
{
    std::size_t bytes = 0;
    for (const auto& [key, value] : recorded.properties())
        bytes += platform::ValueSize::ofText(key) + platform::ValueSize::of(value);
    return bytes;
}

std::string describe(WireOperation::Kind kind, const std::string& name, const std::string& target)
{
    if (kind == WireOperation::Kind::Other)
        return "an operation of another shape";
    std::string text = WireOperation::kindName(kind);
    if (kind != WireOperation::Kind::Set)
        text += " \"" + name + "\"";
    return text + " of \"" + target + "\"";
}

// The bytes the operations from `from` to the end of `queue` weigh.
std::size_t tailBytes(const std::vector<WireOperation>& queue, std::size_t from)
{
    std::size_t bytes = 0;
    for (std::size_t i = from; i < queue.size(); ++i)
        bytes += queue[i].bytes;
    return bytes;
}

} // namespace

std::shared_ptr<ServerBinding> ServerBinding::create(std::weak_ptr<MorvixClient> client,
    TransportFactory makeTransport, ServerURLProvider serverURL, Log log)
{
    auto binding = std::shared_ptr<ServerBinding>(
        new ServerBinding(std::move(client), std::move(makeTransport), std::move(serverURL), std::move(log)));
    binding->observeProcessingFinished();
    return binding;
}

ServerBinding::ServerBinding(std::weak_ptr<MorvixClient> client, TransportFactory makeTransport, ServerURLProvider serverURL, Log log)
    : m_client(std::move(client))
    , m_makeTransport(std::move(makeTransport))
    , m_serverURL(std::move(serverURL))
    , m_log(std::move(log))
{
}

ServerBinding::~ServerBinding()
{
    cancelDelayedFlush();
    // The session is going: its transfers end with it.
    if (m_transport)
        m_transport->destroy();
}

void ServerBinding::observeProcessingFinished()
{
    m_processingFinished = platform::NotificationCenter::defaultCenter()->addObserver(kProcessingFinished, nullptr,
        [weak = weak_from_this()](const platform::Notification&) {
            if (auto self = weak.lock())
                self->processingFinished();
        });
}

void ServerBinding::processingFinished()
{
    cancelDelayedFlush();
    flush();
}

std::shared_ptr<ServerTransport> ServerBinding::currentTransport()
{
    std::lock_guard lock(m_mutex);
    return m_transport;
}

void ServerBinding::start()
{
    auto transport = m_makeTransport ? m_makeTransport(m_client) : nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_transport = transport;
    }
    if (transport)
        transport->newSession(m_serverURL ? m_serverURL() : std::string());
}

void ServerBinding::suspend()
{
    if (auto transport = currentTransport())
        transport->suspend();
}

void ServerBinding::resume()
{
    if (auto transport = currentTransport())
        transport->resume();
}

void ServerBinding::retry()
{
    if (auto transport = currentTransport())
        transport->retry();
}

void ServerBinding::stop()
{
    if (auto transport = currentTransport())
        transport->sendShutdown();
}

void ServerBinding::storeMessage(const std::shared_ptr<Message>& message)
{
    resolve(message);
}

void ServerBinding::scheduleMessage(const std::shared_ptr<Message>& message)
{
    resolve(message);
    scheduleDelayedFlush();
}

void ServerBinding::sendMessage(const std::shared_ptr<Message>& message)
{
    resolve(message);
    flush();
}

void ServerBinding::reset()
{
    cancelDelayedFlush();
    std::shared_ptr<ServerTransport> transport;
    {
        std::lock_guard lock(m_mutex);
        m_operations.clear();
        m_queuedBytes = 0;
        m_dropped = 0;
        m_headAttributes = platform::Value::object();
        transport = std::move(m_transport);
        m_transport = nullptr;
    }
    if (transport)
        transport->destroy();
}

bool ServerBinding::isActive()
{
    auto transport = currentTransport();
    return transport && transport->wasActive();
}

bool ServerBinding::isProcessing()
{
    // A failed request kept for the person's "Retry" holds the queue (the transport stays
    // busy) but is not being processed: the session is idle until they answer.
    auto transport = currentTransport();
    return transport && transport->hasRequestInFlight();
}

void ServerBinding::receivedRequestCounter(std::int64_t counter)
{
    if (auto transport = currentTransport())
        transport->setRequestCounter(counter);
}

bool ServerBinding::isEmpty()
{
    std::lock_guard lock(m_mutex);
    return m_operations.empty() && m_headAttributes.empty();
}

std::vector<platform::Value> ServerBinding::queuedOperations()
{
    std::lock_guard lock(m_mutex);
    std::vector<platform::Value> arrays;
    arrays.reserve(m_operations.size());
    for (const auto& operation : m_operations)
        arrays.push_back(operation.toArray());
    return arrays;
}

platform::Value ServerBinding::queuedHead()
{
    std::lock_guard lock(m_mutex);
    return m_headAttributes;
}

std::size_t ServerBinding::queuedBytes()
{
    std::lock_guard lock(m_mutex);
    return m_queuedBytes;
}

std::size_t ServerBinding::queueLimit()
{
    std::lock_guard lock(m_mutex);
    return m_queueLimit;
}

void ServerBinding::setQueueLimit(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_queueLimit = bytes;
}

bool ServerBinding::transportUnlessFlushing(std::shared_ptr<ServerTransport>& transport)
{
    std::lock_guard lock(m_mutex);
    if (m_flushing) {
        m_flushAgain = true; // the flushing thread looks again before it returns
        return false;
    }
    transport = m_transport;
    return true;
}

void ServerBinding::flush()
{
    // A message handed on while a request is in flight finds the transport busy: that flush
    // does nothing (the next "ProcessingFinished" flushes again), so it is found out before the
    // flush is marked, which would take the lock once more to clear it.
    std::shared_ptr<ServerTransport> transport;
    if (!transportUnlessFlushing(transport) || (transport && transport->busy()))
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_flushing) {
            m_flushAgain = true;
            return;
        }
        m_flushing = true;
        transport = m_transport;
    }
    // Cleared however this ends, so that a transport that throws does not stop every later
    // flush.
    auto done = [this, &transport] {
        std::lock_guard lock(m_mutex);
        if (std::exchange(m_flushAgain, false)) {
            transport = m_transport;
            return false;
        }
        m_flushing = false;
        return true;
    };
    try {
        do
            sendQueue(transport);
        while (!done());
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_flushing = m_flushAgain = false;
        throw;
    }
}

void ServerBinding::sendQueue(const std::shared_ptr<ServerTransport>& transport)
{
    if (transport && transport->busy())
        return; // the next "ProcessingFinished" flushes again
    std::optional<ServerMessage> message;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_transport != transport) {
            m_flushAgain = true; // started or reset meanwhile: ask the new transport
            return;
        }
        if (!m_operations.empty() || !m_headAttributes.empty()) {
            m_lastQueueLength = m_operations.size();
            m_queuedBytes = 0;
            dropped = std::exchange(m_dropped, 0);
            message.emplace(std::exchange(m_headAttributes, platform::Value::object()), std::exchange(m_operations, {}));
        }
    }
    if (dropped)
        log(std::to_string(dropped) + " outgoing message" + (dropped == 1 ? " was" : "s were")
            + " dropped while the queue for the server was full");
    // Without a transport (after a reset, before the next start) the content is dropped.
    if (!transport)
        return;
    if (!message)
        return transport->queueFlushed();
    transport->sendMessage(std::move(*message));
}

void ServerBinding::resolve(const std::shared_ptr<Message>& message)
{
    // The usual message is the standard builder's; its exact type is cheaper to test than a cast.
    const bool standard = typeid(*message) == typeid(NotificationImpl);
    if (auto* head = standard ? nullptr : dynamic_cast<HeadNotification*>(message.get())) {
        std::lock_guard lock(m_mutex);
        for (const auto& [key, value] : head->getAttributes().items())
            m_headAttributes[key] = value;
        return;
    }
    auto* notification = standard ? static_cast<NotificationImpl*>(message.get()) : dynamic_cast<Notification*>(message.get());
    if (!notification)
        return;
    const auto recorded = notification->getMessageOperations();
    const std::string& target = notification->getTarget();
    if (recorded.empty())
        return;
    const bool answers = std::any_of(recorded.begin(), recorded.end(), [](const MessageOperation& each) { return each.failure() != nullptr; });
    auto dropped = recorded.size() == 1 && !answers ? resolveOne(recorded[0], target) : resolveMany(recorded, target, answers);
    if (dropped)
        logDropped(*dropped);
}

std::optional<ServerBinding::Dropped> ServerBinding::resolveOne(const MessageOperation& recorded, const std::string& target)
{
    // The usual message, merged under one lock and without a list of its own. A set that
    // follows a set on its target folds straight into it, without a copy of its map.
    std::lock_guard lock(m_mutex);
    if (recorded.isSet() && canFoldIntoLast(m_operations, target)) {
        if (!hasRoomFor(foldedBytes(recorded)))
            return drop(describe(WireOperation::Kind::Set, {}, target));
        std::size_t before = m_operations.back().bytes;
        foldIntoLast(m_operations, recorded);
        m_queuedBytes = m_queuedBytes - before + m_operations.back().bytes;
        return std::nullopt;
    }
    auto operation = wireOperation(recorded, target);
    if (!hasRoomFor(operation.bytes))
        return drop(describe(operation.kind, operation.name, target));
    reserveQueue(1);
    // Merging one operation changes at most the last two of the queue.
    std::size_t from = m_operations.size() > 1 ? m_operations.size() - 2 : 0;
    std::size_t before = tailBytes(m_operations, from);
    resolveOneInto(std::move(operation), m_operations);
    m_queuedBytes = m_queuedBytes - before + tailBytes(m_operations, from);
    return std::nullopt;
}

std::optional<ServerBinding::Dropped> ServerBinding::resolveMany(std::span<const MessageOperation> recorded, const std::string& target,
    bool answers)
{
    std::vector<WireOperation> operations;
    operations.reserve(recorded.size());
    std::size_t bytes = 0;
    for (const auto& each : recorded) {
        operations.push_back(wireOperation(each, target));
        bytes += operations.back().bytes;
    }
    std::lock_guard lock(m_mutex);
    if (answers ? m_queuedBytes < m_queueLimit : hasRoomFor(bytes)) {
        enqueue(std::move(operations));
        return std::nullopt;
    }
    if (!answers)
        return drop(describe(operations.front().kind, operations.front().name, target));
    // The failures go past the bound: each is small, and answers a call the peer made.
    std::string reason = "the answer of " + std::to_string(bytes) + " bytes does not fit the queue for the server ("
        + std::to_string(m_queuedBytes) + " bytes wait for the next request, at most " + std::to_string(m_queueLimit) + ")";
    std::vector<WireOperation> failures;
    const WireOperation* first = nullptr;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        if (!recorded[i].failure())
            continue;
        failures.push_back(wireOperation(recorded[i].failureOperation(reason), target));
        first = first ? first : &operations[i];
    }
    auto dropped = drop(describe(first->kind, first->name, target) + " (its call's failure goes in its place)");
    enqueue(std::move(failures));
    return dropped;
}

void ServerBinding::enqueue(std::vector<WireOperation> operations)
{
    reserveQueue(operations.size());
    // Merging changes the queue only from the block the new operations may meld with, and the
    // operation before it, which they may fold into.
    std::size_t reach = operations.size() + 1;
    std::size_t from = m_operations.size() > reach ? m_operations.size() - reach : 0;
    std::size_t before = tailBytes(m_operations, from);
    resolveInto(std::move(operations), m_operations);
    m_queuedBytes = m_queuedBytes - before + tailBytes(m_operations, from);
}

bool ServerBinding::hasRoomFor(std::size_t bytes) const
{
    return bytes <= m_queueLimit && m_queuedBytes <= m_queueLimit - bytes;
}

ServerBinding::Dropped ServerBinding::drop(std::string first)
{
    // One error for a stretch of drops: a timer or a widget that goes on reporting must not
    // fill the log instead.
    Dropped dropped { m_dropped == 0 ? std::move(first) : std::string(), m_queuedBytes, m_queueLimit };
    ++m_dropped;
    return dropped;
}

void ServerBinding::logDropped(const Dropped& dropped)
{
    if (dropped.operation.empty())
        return;
    log("the queue for the server is full (" + std::to_string(dropped.waiting) + " bytes wait for the next request, at most "
        + std::to_string(dropped.limit) + "): the message with " + dropped.operation
        + " is dropped, and so is every message until the next request leaves");
}

void ServerBinding::log(std::string text)
{
    if (!m_log) {
        platform::systemLog("error: " + text);
        return;
    }
    m_log(LogEntry(std::move(text), LogEntry::Type::Error));
}

void ServerBinding::reserveQueue(std::size_t arriving)
{
    if (m_operations.capacity() == 0)
        m_operations.reserve(std::max(m_lastQueueLength, arriving));
}

void ServerBinding::resolveOneInto(WireOperation operation, std::vector<WireOperation>& queue)
{
    const bool similar = !queue.empty()
        && (operation.isSet() ? sameSetTarget(queue.back(), operation) : queue.back().isEquivalent(operation));
    if (!similar)
        return appendFolding(queue, std::move(operation));
    // The older set goes before the new one on the same target; an older equal notify or call
    // is dropped.
    WireOperation older = std::move(queue.back());
    queue.pop_back();
    if (operation.isSet())
        appendFolding(queue, std::move(older));
    appendFolding(queue, std::move(operation));
}

void ServerBinding::resolveInto(std::vector<WireOperation> operations, std::vector<WireOperation>& queue)
{
    // The queue is kept folded, so folding only where new operations join it gives the same
    // queue as folding it all again.
    if (operations.size() > queue.size() || !isBlockSimilar(std::span(queue).last(operations.size()), operations)) {
        for (auto& operation : operations)
            appendFolding(queue, std::move(operation));
        return;
    }
    // Meld the matching tail with the new block: each set of the tail goes before the new set
    // on the same target, an older notify or call equal to the new one is dropped.
    if (operations.size() == 1) // the usual case, without a copy of the tail
        return resolveOneInto(std::move(operations[0]), queue);
    std::size_t start = queue.size() - operations.size();
    std::vector<WireOperation> tail(std::make_move_iterator(queue.begin() + start), std::make_move_iterator(queue.end()));
    queue.resize(start);
    for (std::size_t i = 0; i < operations.size(); ++i) {
        if (operations[i].isSet())
            appendFolding(queue, std::move(tail[i]));
        appendFolding(queue, std::move(operations[i]));
    }
}

void ServerBinding::cancelDelayedFlush()
{
    std::lock_guard lock(m_timerMutex);
    if (m_delayedFlush)
        platform::MainLoop::main().cancel(m_delayedFlush);
    m_delayedFlush = 0;
}

void ServerBinding::scheduleDelayedFlush()
{
    // Always on the main loop: a thread that schedules may have no loop of its own turning, and
    // a cancel from another thread must reach the pending flush.
    std::lock_guard lock(m_timerMutex);
    if (m_delayedFlush)
        platform::MainLoop::main().cancel(m_delayedFlush);
    auto generation = ++m_delayedFlushGeneration;
    m_delayedFlush = platform::MainLoop::main().postAfter(kFlushDelay, [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            // A schedule racing with this call has armed a newer flush, which stays pending.
            std::lock_guard lock(self->m_timerMutex);
            if (self->m_delayedFlushGeneration == generation)
                self->m_delayedFlush = 0;
        }
        self->flush();
    });
}

} // namespace morvix
