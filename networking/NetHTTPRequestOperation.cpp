/*
 * Wraps a URL-connection operation with an HTTP response serializer that turns the finished
 * transfer's body into a response object. The object is produced once per serializer, under the
 * base's lock, and cached. A serialization error then takes precedence over the transfer error.
 * Completion blocks either deliver on the thread that runs them or hop to a shared processing
 * queue first, then submit success or failure to the completion queue (the main queue by default)
 * inside a dispatch group. Pausing rewrites the request with Range and If-Range headers so a later
 * transfer asks only for the missing bytes. Archiving and copying carry the serializer along.
 */
#include "networking/NetHTTPRequestOperation.h"

#include "networking/NetArchiving.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/MainLoop.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/OutputStream.h"

#include <typeinfo>

namespace morvix {

namespace {

// Decoding runs here: several operations may decode at once, away from the network thread
// and the main loop.
const platform::DispatchQueue& processingQueue()
{
    // Never deleted, so the queue stays usable by pool threads during process exit.
    static const auto* queue = new platform::DispatchQueue(platform::globalDispatchQueue());
    return *queue;
}

} // namespace

std::shared_ptr<NetHTTPRequestOperation> NetHTTPRequestOperation::create(platform::URLRequest request)
{
    return std::shared_ptr<NetHTTPRequestOperation>(new NetHTTPRequestOperation(std::move(request)));
}

NetHTTPRequestOperation::NetHTTPRequestOperation(platform::URLRequest request)
    : NetURLConnectionOperation(std::move(request))
    , m_responseSerializer(NetHTTPResponseSerializer::serializer())
{
}

std::shared_ptr<NetURLConnectionOperation> NetHTTPRequestOperation::makeWithRequest(platform::URLRequest request) const
{
    return create(std::move(request));
}

namespace {

// Registered under the base class's archive name; decoding builds a fresh operation from the
// archived request, or yields null when the "request" entry cannot be decoded.
[[maybe_unused]] const bool kArchivable = NetRegisterArchiveClass<NetHTTPRequestOperation>(NetURLConnectionOperation::kArchiveClassName,
    [](platform::KeyedUnarchiver& coder) {
        auto request = coder.decodeObject<NetArchivedURLRequest>("request");
        return request ? NetHTTPRequestOperation::create(request->request()) : nullptr;
    });

} // namespace

void NetHTTPRequestOperation::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    NetURLConnectionOperation::encodeWithCoder(coder);
    if (auto serializer = responseSerializer())
        coder.encodeObject(*serializer, "responseSerializer");
}

void NetHTTPRequestOperation::decodeWithCoder(platform::KeyedUnarchiver& coder)
{
    NetURLConnectionOperation::decodeWithCoder(coder);
    // On a base decoding failure or with no archived serializer, the plain serializer set by the
    // constructor is kept.
    if (coder.error() || !coder.contains("responseSerializer"))
        return;
    if (auto serializer = coder.decodeObject<NetHTTPResponseSerializer>("responseSerializer"))
        setResponseSerializer(std::move(serializer));
}

std::shared_ptr<NetURLConnectionOperation> NetHTTPRequestOperation::copy() const
{
    auto copy = NetURLConnectionOperation::copy();
    // The copy gets its own serializer, so the two operations share neither validation sets nor a
    // cached response object; the setter also clears the copy's cache.
    static_cast<NetHTTPRequestOperation&>(*copy).setResponseSerializer(responseSerializer()->copy());
    return copy;
}

std::shared_ptr<platform::DispatchGroup> NetHTTPRequestOperation::httpCompletionGroup()
{
    // Never destroyed: pool threads may still finish operations while the process exits.
    static const auto* group = new std::shared_ptr<platform::DispatchGroup>(platform::DispatchGroup::create());
    return *group;
}

std::shared_ptr<NetHTTPResponseSerializer> NetHTTPRequestOperation::responseSerializer() const
{
    std::lock_guard guard(lock());
    return m_responseSerializer;
}

void NetHTTPRequestOperation::setResponseSerializer(std::shared_ptr<NetHTTPResponseSerializer> serializer)
{
    std::lock_guard guard(lock());
    // A null argument falls back to a new plain serializer, so the member is never null
    // afterwards. Clearing the cache makes the next responseObject() serialize again with the new
    // serializer.
    m_responseSerializer = serializer ? std::move(serializer) : NetHTTPResponseSerializer::serializer();
    m_responseObject.reset();
    m_responseSerializationError.reset();
}

std::any NetHTTPRequestOperation::responseObject()
{
    std::lock_guard guard(lock());
    // Nothing is produced before the operation finishes or after a transfer error. A failed
    // serialization is not retried either, because error() then reports the stored serialization
    // error.
    if (!m_responseObject.has_value() && isFinished() && !error()) {
        const std::optional<std::string>& data = responseDataWhileLocked();
        std::optional<platform::Error> serializationError;
        // The untyped base response is passed; the data pointer is null when no body was received.
        m_responseObject = m_responseSerializer->responseObjectForResponse(NetURLConnectionOperation::response(),
            data ? &*data : nullptr, &serializationError);
        if (serializationError)
            m_responseSerializationError = std::move(serializationError);
    }
    return m_responseObject;
}

std::optional<platform::Error> NetHTTPRequestOperation::responseSerializationError() const
{
    std::lock_guard guard(lock());
    return m_responseSerializationError;
}

std::optional<platform::Error> NetHTTPRequestOperation::error() const
{
    // A serialization error hides any transfer error.
    if (auto serializationError = responseSerializationError())
        return serializationError;
    return NetURLConnectionOperation::error();
}

std::shared_ptr<const platform::HTTPURLResponse> NetHTTPRequestOperation::response() const
{
    // Null when the response is not an HTTP one.
    return std::dynamic_pointer_cast<const platform::HTTPURLResponse>(NetURLConnectionOperation::response());
}

void NetHTTPRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure)
{
    // The block needs no strong hold on the operation: the network thread keeps a running
    // operation alive and the base keeps a finished one alive until its completion has run. A
    // weak hold lets an operation that is dropped without ever being started go away.
    std::weak_ptr<NetHTTPRequestOperation> weak = std::static_pointer_cast<NetHTTPRequestOperation>(strongSelf());
    setCompletionBlock([weak, success = std::move(success), failure = std::move(failure)] {
        auto self = weak.lock();
        if (!self)
            return;
        // A plain serializer with a small body is cheap enough to run on the thread that runs the
        // completion block; anything else is serialized on the processing queue.
        if (self->validatesInPlace())
            return self->deliver(success, failure);
        auto group = self->completionGroup();
        // Entering before the hop keeps a waiter on the group from seeing it empty while
        // serialization is still queued; the matching leave follows deliver().
        if (group)
            group->enter();
        processingQueue()([self, success, failure, group] {
            self->deliver(success, failure);
            if (group)
                group->leave();
        });
    });
}

bool NetHTTPRequestOperation::validatesInPlace() const
{
    std::lock_guard guard(lock());
    // An exact type match only: any subclass may parse, so it is never treated as cheap.
    if (!m_responseSerializer || typeid(*m_responseSerializer) != typeid(NetHTTPResponseSerializer))
        return false;
    const auto& data = responseDataWhileLocked();
    // For example, no body at all, or one of at most kInPlaceValidationLimit bytes, validates in
    // place.
    return !data || data->size() <= kInPlaceValidationLimit;
}

void NetHTTPRequestOperation::deliver(const SuccessBlock& success, const FailureBlock& failure)
{
    platform::DispatchQueue queue = completionQueue();
    if (!queue)
        queue = platform::mainDispatchQueue();
    auto group = completionGroup();
    if (!group)
        group = httpCompletionGroup();
    // Already on the main loop with no queue of the caller's: the block runs here, in this turn.
    const bool here = !completionQueue() && platform::isMainThread();
    // Even a block run synchronously is bracketed by enter and leave, so waiters on the group
    // still count it.
    auto submit = [&](std::function<void()> block) {
        if (!here)
            return group->async(queue, std::move(block));
        group->enter();
        block();
        group->leave();
    };
    auto self = std::static_pointer_cast<NetHTTPRequestOperation>(strongSelf());
    auto deliverFailure = [&](platform::Error error) {
        if (failure)
            submit([self, failure, error = std::move(error)] { failure(self, error); });
    };
    // The transfer error is checked first; responseObject() would not serialize in that case
    // anyway.
    if (auto transferError = error())
        return deliverFailure(std::move(*transferError));
    std::any object = responseObject();
    // This second error() call sees a serialization error that responseObject() has just stored.
    if (auto serializationError = error())
        return deliverFailure(std::move(*serializationError));
    if (success)
        submit([self, success, object = std::move(object)] { success(self, object); });
}

void NetHTTPRequestOperation::pause()
{
    std::lock_guard guard(lock());
    // The stream of a running transfer belongs to the network thread until the transfer has
    // stopped there; `didPauseTransfer` rewrites the request then.
    if (isTransferAttached())
        return NetURLConnectionOperation::pause();
    // With no transfer attached, the byte count already in the output stream is final, so the
    // request can be rewritten at once.
    NetURLConnectionOperation::pause();
    askForTheRestAfter(bytesInOutputStream());
}

void NetHTTPRequestOperation::didPauseTransfer(std::int64_t bytesInStream)
{
    askForTheRestAfter(bytesInStream);
}

// For example, 1500 bytes already written gives "Range: bytes=1500-". If-Range carries the earlier
// response's ETag, so under HTTP rules a server whose resource has changed sends the whole body
// instead of a range.
void NetHTTPRequestOperation::askForTheRestAfter(std::int64_t bytesInStream)
{
    auto offset = static_cast<unsigned long long>(bytesInStream);
    platform::URLRequest rewritten = request();
    if (auto httpResponse = response()) {
        if (auto tag = httpResponse->valueForHeader("ETag"))
            rewritten.setValueForHeader(*tag, "If-Range");
    }
    rewritten.setValueForHeader(platform::format("bytes=%llu-", offset), "Range");
    setRequest(std::move(rewritten));
}

} // namespace morvix
