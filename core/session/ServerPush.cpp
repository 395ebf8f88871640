/*
 * Keeps one long-poll GET open through the session's HTTP client and, when the server answers it,
 * pings the head notifications. `establishLink` creates and starts the operation. Its completion
 * holds only a weak reference and goes to `longPollSucceeded` or `longPollFailed`, and both ignore
 * an operation that is no longer current. Failures are counted in `m_consecutiveFailures`. From
 * the second failure on, the reopening runs through a main-loop timer, and while its id sits in
 * `m_reopenTimer`, `establishLink` does nothing. `cancel` resets the count, drops the timer and
 * cancels the operation.
 */
#include "core/session/ServerPush.h"

#include "core/base/LogEntry.h"
#include "core/outgoing/HeadNotification.h"
#include "core/outgoing/Notifications.h"
#include "core/session/MorvixClient.h"
#include "core/session/MorvixHTTPClient.h"
#include "networking/NetHTTPRequestOperation.h"
#include "platform/net/URLError.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace morvix {

ServerPush::ServerPush(CreationKey key, std::string objectId, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(objectId), std::move(client))
{
}

ServerPush::~ServerPush()
{
    cancel();
}

const PropertyTable& ServerPush::properties()
{
    static const PropertyTable table = PropertyTable::extend<ServerPush>(BasicObject::properties())
        .boolean("active", &ServerPush::setActive, &ServerPush::isActive);
    return table;
}

void ServerPush::setActive(bool active)
{
    m_active = active;
    if (!active)
        cancel();
}

void ServerPush::destroy()
{
    setActive(false);
    BasicObject::destroy();
}

// The operation and timer id are copied under the lock, then cancelled after the lock is released.
// `m_httpOperation` keeps the cancelled operation, so its late completion is still recognised as
// current and is filtered by `isCancelled`.
void ServerPush::cancel()
{
    std::shared_ptr<NetHTTPRequestOperation> operation;
    platform::MainLoop::TimerId reopening = 0;
    {
        std::lock_guard lock(m_mutex);
        operation = m_httpOperation;
        m_consecutiveFailures = 0;
        // Zeroing the id matters even if the timer has already fired: `reopenAfterDelay` then
        // finds 0 and opens nothing.
        reopening = std::exchange(m_reopenTimer, 0);
    }
    if (reopening)
        platform::MainLoop::main().cancel(reopening);
    if (operation)
        operation->cancel();
}

void ServerPush::establishLink()
{
    std::shared_ptr<NetHTTPRequestOperation> started;
    {
        std::lock_guard lock(m_mutex);
        // A cancelled long poll may still be winding down on the network thread; it no longer
        // counts as open.
        if (m_httpOperation && m_httpOperation->isExecuting() && !m_httpOperation->isCancelled())
            return;
        if (m_reopenTimer)
            return; // a failed long poll is waiting out its delay
        if (!isActive())
            return;
        // Null when there is no HTTP client or usable URL; `m_httpOperation` is then null and
        // nothing starts. Starting happens outside the lock.
        m_httpOperation = createHTTPOperation();
        started = m_httpOperation;
    }
    if (started)
        started->start();
}

std::shared_ptr<MorvixHTTPClient> ServerPush::httpClient() const
{
    auto session = std::dynamic_pointer_cast<MorvixClient>(client());
    return session ? session->httpClient() : nullptr;
}

std::optional<std::string> ServerPush::requestURL() const
{
    auto http = httpClient();
    if (!http)
        return std::nullopt;
    auto url = http->baseURL();
    if (url.empty())
        return std::nullopt; // a session without a server yet
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += kServiceHandler;
    return url;
}

std::optional<platform::URLRequest> ServerPush::requestWithURL(const platform::Url& url) const
{
    auto http = httpClient();
    if (!http)
        return std::nullopt;
    auto request = http->requestWithURL(url);
    request.setMethod("GET");
    // A long poll waits for as long as the server likes.
    request.setTimeoutInterval(MorvixHTTPClient::kInfiniteTimeout);
    return request;
}

std::shared_ptr<NetHTTPRequestOperation> ServerPush::createHTTPOperation()
{
    auto http = httpClient();
    auto text = requestURL();
    auto url = text ? platform::Url::parse(*text) : std::nullopt;
    auto request = url ? requestWithURL(*url) : std::nullopt;
    if (!http || !request)
        return nullptr;
    // The operation keeps the HTTP layer's default security policy on purpose.
    auto weak = std::weak_ptr<BasicObject>(weak_from_this());
    return http->newLongPollOperation(std::move(*request),
        [weak](const std::shared_ptr<NetHTTPRequestOperation>& operation, const std::optional<platform::Error>& error) {
            auto self = std::static_pointer_cast<ServerPush>(weak.lock());
            if (self && error)
                self->longPollFailed(*operation, *error);
            else if (self)
                self->longPollSucceeded(*operation);
        });
}

std::shared_ptr<NetHTTPRequestOperation> ServerPush::httpOperation() const
{
    std::lock_guard lock(m_mutex);
    return m_httpOperation;
}

bool ServerPush::isWaitingToReopen() const
{
    std::lock_guard lock(m_mutex);
    return m_reopenTimer != 0;
}

// Worked values: 0 or 1 failures give zero, 2 gives 1 s, 3 gives 2 s and 4 gives 4 s. At 8
// failures the delay doubles up to 64 s and is clamped to 60 s. Doubling stops once the cap is
// reached, so a huge count cannot overflow.
platform::Duration ServerPush::retryDelay(int failures)
{
    if (failures <= 1)
        return platform::Duration::zero();
    platform::Duration delay = kFirstRetryDelay;
    for (int step = 2; step < failures && delay < kMaximumRetryDelay; ++step)
        delay *= 2;
    return std::min<platform::Duration>(delay, kMaximumRetryDelay);
}

bool ServerPush::isCurrent(const NetHTTPRequestOperation& operation)
{
    std::lock_guard lock(m_mutex);
    return m_httpOperation.get() == &operation;
}

void ServerPush::longPollSucceeded(const NetHTTPRequestOperation& operation)
{
    // A completion from an operation that has since been replaced is dropped.
    if (!isCurrent(operation))
        return;
    {
        std::lock_guard lock(m_mutex);
        m_consecutiveFailures = 0;
    }
    if (isActive())
        sendUIRequest();
}

void ServerPush::longPollFailed(const NetHTTPRequestOperation& operation, const platform::Error& error)
{
    // A cancelled long poll was stopped on purpose (suspend, deactivation, destruction):
    // reopening it would undo that.
    if (operation.isCancelled() || error.is(platform::URLErrorDomain, platform::kURLErrorCancelled))
        return;
    if (!isCurrent(operation) || !isActive())
        return;
    // `m_loggedCap` turns true on the first cut, so the warning appears once per object.
    if (error.is(platform::POSIXErrorDomain, EFBIG) && !m_loggedCap.exchange(true))
        log("the server push long poll is cut: " + error.description() + "; it is opened again, as after any failure");
    {
        std::lock_guard lock(m_mutex);
        // The timer is posted while the lock is held, so a concurrent `cancel` either sees the id
        // and cancels it, or runs before the id is set.
        auto delay = retryDelay(++m_consecutiveFailures);
        if (delay > platform::Duration::zero()) {
            auto weak = std::weak_ptr<BasicObject>(weak_from_this());
            m_reopenTimer = platform::MainLoop::main().postAfter(delay, [weak] {
                if (auto self = std::static_pointer_cast<ServerPush>(weak.lock()))
                    self->reopenAfterDelay();
            });
            return;
        }
    }
    // Reached on the first failure (zero delay): the link is reopened at once, after the lock
    // scope has ended.
    establishLink();
}

// Calls `establishLink` while holding `m_mutex`, which that method locks again; this relies on
// `m_mutex` being recursive.
void ServerPush::reopenAfterDelay()
{
    // Held across the reopening, so that a `cancel` on another thread comes either before it
    // (and this does nothing) or after it (and cancels the new long poll).
    std::lock_guard lock(m_mutex);
    // A zero id means `cancel` cleared the reopening after the timer fired.
    if (!m_reopenTimer)
        return;
    m_reopenTimer = 0;
    establishLink();
}

void ServerPush::log(const std::string& text) const
{
    auto session = client();
    auto entry = LogEntry::entryWithWarning(text);
    if (session && entry)
        session->log(*entry);
}

void ServerPush::sendUIRequest()
{
    // The answer to this ping carries the server's changes; the long poll itself has no body to
    // read.
    Notifications::forHead()->ping();
}

} // namespace morvix
