#pragma once
// The binding that connects a session to an application server.

#include "core/outgoing/Binding.h"
#include "core/outgoing/ServerTransport.h"
#include "core/outgoing/WireOperation.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvix {

class LogEntry;
class MessageOperation;

/// Turns every outgoing message into wire arrays, keeps them in one queue together with the
/// head attributes, merges what can be merged, and flushes the queue as one `ServerMessage`
/// through its transport: one message at a time, never while the transport is busy. Starts,
/// suspends, resumes, retries and stops the transport for the session.
///
/// Merging. Each handed-on message's arrays N are merged into the queue Q:
///  1. When N is not longer than Q and the last |N| arrays T of Q match N position by position
///     (a "set" matches a "set" on the same target; a "notify" or "call" matches only an equal
///     one, maps compared without regard to key order and numbers by value), T is taken out of
///     the queue and N becomes T and N melded: each set of T is kept before the set of N, an
///     older notify or call is dropped.
///  2. N is appended, and adjacent sets on one target fold into one (later values win).
/// So an event fired again while a request is in flight goes out once, and a burst of property
/// changes costs one set per object; sets on A, B, A stay three.
///
/// Bound. What waits for the next request (the queue's operations, `WireOperation::bytes`
/// each) holds at most `queueLimit` bytes, `kMaximumQueuedBytes` unless set: a server that is
/// slow to answer cannot make the session hold without end what its objects report meanwhile.
/// A message whose operations would take the queue past it is dropped whole, as it arrives;
/// nothing already queued is lost. A message is weighed before it merges (a set that would fold
/// into the last one counts every property it records), so a full queue takes nothing. The
/// first message dropped logs an error naming it, and the flush that sends the queue logs how
/// many were dropped while it was full.
///
/// Answers. A message that answers a call of the peer (`Notification::answer`: a request's
/// end, a script's result) is taken whenever less than the bound waits, whatever its own size:
/// each answer is bounded where it is made (a body by its cap and the session's bytes of
/// downloads, a result by its own bound), so that what passes those bounds is never lost here.
/// While the bound is reached, the failure of each answer goes in its place, saying why (the
/// answer's size and the bound), past the bound: a failure is small, and the peer hears of
/// every call it made.
///
/// Flushing. `sendMessage` flushes at once; `scheduleMessage` flushes 0.3 s after the last
/// schedule (always on the main loop, whatever thread schedules); "ProcessingFinished" cancels
/// a pending delayed flush and flushes. A flush while the transport is busy does nothing; an
/// empty flush tells the transport `queueFlushed`. Without a transport (after `reset`, before
/// `start`) a flush discards the queued content.
///
/// Thread safety: any thread. The queue, the head and the transport are guarded by the binding's
/// lock, which is never held while the binding calls out (the transport, the main loop): a
/// transport may reach the session, and so the dispatcher's lock, while another thread holding
/// that lock hands a message to the binding. Messages are taken in as snapshots.
///
/// Flushing rules:
///  1. One thread at a time hands messages to the transport; a flush asked for meanwhile (from
///     any thread, or from inside the transport's `sendMessage`) is not lost: the flushing
///     thread looks at the queue again before it returns.
///  2. So messages leave in queue order, and one at a time: the transport is asked `busy`
///     before each message.
class ServerBinding final : public Binding, public std::enable_shared_from_this<ServerBinding> {
public:
    using TransportFactory = std::function<std::shared_ptr<ServerTransport>(const std::weak_ptr<MorvixClient>&)>;
    using ServerURLProvider = std::function<std::string()>;
    /// Takes the binding's entries for the session log; any thread.
    using Log = std::function<void(const LogEntry&)>;

    static constexpr auto kFlushDelay = std::chrono::milliseconds(300);
    /// What may wait for the next request: 16 MiB.
    static constexpr std::size_t kMaximumQueuedBytes = std::size_t(16) << 20;

    /// `makeTransport` gives each `start` a fresh transport; `serverURL` gives the session's
    /// server URL at that moment; `log` takes the errors of the bound (the system log when
    /// empty).
    static std::shared_ptr<ServerBinding> create(std::weak_ptr<MorvixClient> client,
        TransportFactory makeTransport, ServerURLProvider serverURL, Log log = {});
    ~ServerBinding() override;
    ServerBinding(const ServerBinding&) = delete;
    ServerBinding& operator=(const ServerBinding&) = delete;

    void start() override;
    void suspend() override;
    void resume() override;
    void retry() override;
    /// Asks the transport to announce "shutdown".
    void stop() override;

    void sendMessage(const std::shared_ptr<Message>& message) override;
    void scheduleMessage(const std::shared_ptr<Message>& message) override;
    void storeMessage(const std::shared_ptr<Message>& message) override;

    /// Cancels a pending delayed flush, empties the queue and the head, destroys and drops the
    /// transport.
    void reset() override;
    /// The transport's `wasActive`; false without a transport.
    bool isActive() override;
    /// The transport's `hasRequestInFlight`: false without a transport and while a failed
    /// request only waits for the person's "Retry" or "Restart".
    bool isProcessing() override;
    void receivedRequestCounter(std::int64_t counter) override;
    /// Always false.
    bool supportsCustomDrawer() override { return false; }

    /// Sends the queue and the head as one message, unless the transport is busy. When another
    /// thread is flushing, leaves the queue to it (flushing rule 1) and returns at once.
    void flush();
    /// True when both the queue and the head are empty.
    bool isEmpty();

    /// What is waiting to be sent (copies, for inspection).
    std::vector<platform::Value> queuedOperations();
    platform::Value queuedHead();
    /// What the queue's operations weigh now.
    std::size_t queuedBytes();
    /// The bound of what waits; another one counts from the next message on.
    std::size_t queueLimit();
    void setQueueLimit(std::size_t bytes);

    /// The merge rules on a plain queue; `resolve` applies them to the binding's own queue.
    static void resolveInto(std::vector<WireOperation> operations, std::vector<WireOperation>& queue);
    /// `resolveInto` for one operation.
    static void resolveOneInto(WireOperation operation, std::vector<WireOperation>& queue);

private:
    /// A message the bound dropped; what to log about it, made outside the lock.
    struct Dropped {
        std::string operation; // the first one dropped since the last request, or empty
        std::size_t waiting = 0;
        std::size_t limit = 0;
    };

    ServerBinding(std::weak_ptr<MorvixClient> client, TransportFactory makeTransport, ServerURLProvider serverURL, Log log);
    void observeProcessingFinished();
    void processingFinished();
    void resolve(const std::shared_ptr<Message>& message);
    /// Gives an empty queue room for the last queue's length. Under the lock.
    void reserveQueue(std::size_t arriving);
    /// Whether `bytes` more fit under the bound. Under the lock.
    bool hasRoomFor(std::size_t bytes) const;
    /// Counts a message the bound dropped, `first` naming its first operation. Under the lock.
    Dropped drop(std::string first);
    /// Merge a message of one operation, or of several, into the queue unless the bound drops
    /// it; a message with `answers` while less than the bound waits, else the failures of its
    /// answers in its place.
    std::optional<Dropped> resolveOne(const MessageOperation& recorded, const std::string& target);
    std::optional<Dropped> resolveMany(std::span<const MessageOperation> recorded, const std::string& target, bool answers);
    /// Merges `operations` into the queue and counts what that changed. Under the lock.
    void enqueue(std::vector<WireOperation> operations);
    void logDropped(const Dropped& dropped);
    void log(std::string text);
    /// Takes the transport unless another flush is under way (which is then asked to look
    /// again). Under no lock.
    bool transportUnlessFlushing(std::shared_ptr<ServerTransport>& transport);
    /// Hands the queue to `transport`, the one the flush found, unless it is busy.
    void sendQueue(const std::shared_ptr<ServerTransport>& transport);
    void cancelDelayedFlush();
    void scheduleDelayedFlush();
    std::shared_ptr<ServerTransport> currentTransport();

    std::weak_ptr<MorvixClient> m_client;
    TransportFactory m_makeTransport;
    ServerURLProvider m_serverURL;
    Log m_log;

    // guards m_operations, m_headAttributes, m_transport, m_flushing, m_flushAgain,
    // m_lastQueueLength, m_queuedBytes, m_queueLimit and m_dropped
    std::mutex m_mutex;
    std::vector<WireOperation> m_operations;
    std::size_t m_queuedBytes = 0; // the sum of m_operations' bytes
    std::size_t m_queueLimit = kMaximumQueuedBytes;
    std::size_t m_dropped = 0; // messages dropped since the last request
    platform::Value m_headAttributes = platform::Value::object();
    std::shared_ptr<ServerTransport> m_transport;
    bool m_flushing = false; // a thread is handing the queue to the transport
    bool m_flushAgain = false; // a flush was asked for while one was running
    // The length of the last queue sent: the next queue is given room for as many at its first
    // operation, so that a burst like the last one does not move the queue as it grows.
    std::size_t m_lastQueueLength = 0;

    std::mutex m_timerMutex; // guards m_delayedFlush and m_delayedFlushGeneration
    platform::MainLoop::TimerId m_delayedFlush = 0;
    std::uint64_t m_delayedFlushGeneration = 0;

    platform::ObserverToken m_processingFinished;
};

} // namespace morvix
