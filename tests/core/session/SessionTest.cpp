// End-to-end tests of a session against a scripted server on loopback: the session GET, the
// POST of every message, the request counter, the single repeat, reload and error reporting,
// the server identity, suspend, resume and terminate.

#include "tests/support/SessionFixture.h"

#include "core/base/LogEntry.h"
#include "core/outgoing/Notifications.h"
#include "core/outgoing/NotificationsDispatcher.h"
#include "core/session/ErrorHandler.h"
#include "core/session/MorvixHTTPClient.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"
#include "tests/support/RecordingErrorDelegate.h"
#include "tests/support/SessionNotificationCounter.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace morvix::testing {
namespace {

using platform::Value;

// Has no counter in its head, so a POST answered with it leaves the last announced counter in
// place.
constexpr const char* kEmptyBody = R"({"head":{},"operations":[]})";
// A body whose head moves the session elsewhere: whether it was applied shows in the base URL.
constexpr const char* kRelocatingBody = R"({"head":{"url":"http://elsewhere.invalid/"},"operations":[]})";

// For example, counterBody(3) gives {"head":{"requestCounter":3},"operations":[]}, which makes the
// next POST carry 3.
std::string counterBody(int counter)
{
    return R"({"head":{"requestCounter":)" + std::to_string(counter) + R"(},"operations":[]})";
}

Value bodyOf(const RecordedRequest& request)
{
    return Value::parse(request.body);
}

// Each call makes one POST whose head carries `key` set to true.
void sendHead(const std::string& key)
{
    auto head = Notifications::forHead();
    head->setAttribute(true, key);
    head->send();
}

class SessionTest : public SessionFixture {
protected:
    /// GET answers `getBody`; POST number n (from 1) answers `postStatus(n)` with a body that
    /// announces counter n + 1 unless `postsAnnounce` is false.
    void serve(std::string getBody, std::function<int(int)> postStatus = {}, TestHeaders getHeaders = {})
    {
        // The bodies and postStatus are captured by value, so the handler keeps its own copies on
        // the server's thread.
        server.handle("*", [this, getBody, postStatus, getHeaders](const RecordedRequest& request, ResponseWriter& writer) {
            if (request.method == "GET") {
                // Counts every GET, the session start and any reload; tests watch for m_gets >= 2
                // to see a reload.
                ++m_gets;
                writer.respond(200, getBody, getHeaders);
                return;
            }
            // The pre-increment numbers POSTs from 1 even when handlers run concurrently.
            int number = ++m_posts;
            int status = postStatus ? postStatus(number) : 200;
            // Worked: if the GET announced 1, POST 1 carries 1 and is answered with 2, so POST 2
            // carries 2.
            writer.respond(status, postsAnnounce ? counterBody(number + 1) : std::string(kEmptyBody));
        });
        server.start();
        delegate->url = server.url("/app/");
    }

    void startSession()
    {
        makeClient();
        // The error delegate is set before load so that even a refused session GET is recorded.
        client->setErrorDelegate(errors);
        client->load();
        // Waits only until the session GET has reached the server, not until its answer has been
        // applied.
        ASSERT_TRUE(pumpUntilRequests(1));
    }

    /// Starts a session without an error delegate, sends a message and waits for the built-in
    /// handler's alert.
    bool sendUntilBuiltInAlertShows()
    {
        makeClient();
        client->load();
        if (!pumpUntilRequests(1))
            return false;
        sendHead("event");
        return pumpUntil([&] {
            // The handler and its dialog may both be absent until a failure has been handled, so
            // each is checked before use.
            auto handler = client->errorHandler();
            return handler && handler->errorDialog() && handler->errorDialog()->isVisible();
        });
    }

    // Records every error reported to the delegate, plus how often it was asked to close.
    std::shared_ptr<RecordingErrorDelegate> errors = std::make_shared<RecordingErrorDelegate>();
    std::atomic<int> m_gets { 0 };
    std::atomic<int> m_posts { 0 };
    // Read by the handler on the server's thread, so it is atomic.
    std::atomic<bool> postsAnnounce { true };
};

TEST_F(SessionTest, SessionGetGoesToTheServerURLWithoutItsTrailingSlash)
{
    serve(kEmptyBody);
    startSession();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The server URL ends in /app/, but the session GET drops the trailing slash.
    EXPECT_EQ(requests[0].target, "/app");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_TRUE(client->isActive());
}

TEST_F(SessionTest, EveryPostCarriesTheCounterTheServerAnnouncedLast)
{
    serve(counterBody(1));
    startSession();
    sendHead("first");
    ASSERT_TRUE(pumpUntilRequests(2));
    sendHead("second");
    ASSERT_TRUE(pumpUntilRequests(3));

    auto sent = posts();
    ASSERT_EQ(sent.size(), 2u);
    // The GET announced 1 and POST 1's answer announced 2, so each POST carries the counter it had
    // been given just before.
    EXPECT_EQ(bodyOf(sent[0])["head"]["requestCounter"], 1);
    EXPECT_EQ(bodyOf(sent[0])["head"]["first"], true);
    EXPECT_EQ(bodyOf(sent[1])["head"]["requestCounter"], 2);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(sent[0].target, "/app");
    EXPECT_TRUE(errors->errors.empty());
}

TEST_F(SessionTest, WithoutAnnouncedCounterPostsCarryNoneAndNeverFail)
{
    // No counter is ever announced, so posts carry none and there is nothing to check for reuse.
    postsAnnounce = false;
    serve(kEmptyBody);
    startSession();
    for (int i = 0; i < 3; ++i) {
        sendHead("tick");
        ASSERT_TRUE(pumpUntilRequests(2 + static_cast<std::size_t>(i)));
    }
    for (const auto& post : posts())
        EXPECT_FALSE(bodyOf(post)["head"].contains("requestCounter"));
    EXPECT_TRUE(errors->errors.empty());
}

TEST_F(SessionTest, ReusedCounterIsReportedAndTheMessageDropped)
{
    postsAnnounce = false;
    // The GET announces 5 and no answer announces a new one. The first POST uses 5, and the second
    // would reuse it, so it is refused before sending.
    serve(counterBody(5));
    startSession();
    sendHead("first");
    ASSERT_TRUE(pumpUntilRequests(2));
    sendHead("second");
    // Lets the refused message go out if it were going to, before the count is checked.
    platform::MainLoop::main().runUntilIdle();

    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(bodyOf(posts()[0])["head"]["requestCounter"], 5);
    ASSERT_EQ(errors->errors.size(), 1u);
    EXPECT_TRUE(errors->errors[0].is("vek", 500));
    EXPECT_EQ(errors->errors[0].description(), "Invalid State");
    EXPECT_EQ(errors->errors[0].failureReason(), "A request with this RequestCounter was already sent.");
    // Nothing was kept to repeat: the user's "Retry" sends nothing.
    client->retry();
    platform::MainLoop::main().runUntilIdle();
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(SessionTest, FailedPostIsRepeatedOnceWithTheSameBodyAndCounter)
{
    // POST 1 fails and the automatic repeat, POST 2, succeeds; three requests cover the GET and
    // both POSTs.
    serve(counterBody(1), [](int number) { return number == 1 ? 500 : 200; });
    startSession();
    // Made after the session start, so the session GET's notifications are not counted.
    SessionNotificationCounter counter({ ProtocolTransport::kOperationFailed, ProtocolTransport::kOperationSucceeded,
        ProtocolTransport::kProcessingFinished });
    sendHead("event");
    ASSERT_TRUE(pumpUntilRequests(3));

    auto sent = posts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, sent[1].body);
    EXPECT_EQ(bodyOf(sent[1])["head"]["requestCounter"], 1);
    EXPECT_TRUE(errors->errors.empty());
    // Each attempt ends with its own processing-finished, and the failure is announced before the
    // success.
    EXPECT_EQ(counter.order(), (std::vector<std::string> { ProtocolTransport::kOperationFailed, ProtocolTransport::kProcessingFinished,
                                   ProtocolTransport::kOperationSucceeded, ProtocolTransport::kProcessingFinished }));
}

TEST_F(SessionTest, SecondFailureIsReportedAndRetrySendsTheSameRequestAgain)
{
    // POST 1 and its repeat fail, so the error is reported; POST 3, sent by the retry, succeeds.
    serve(counterBody(1), [](int number) { return number <= 2 ? 500 : 200; });
    startSession();
    sendHead("event");
    ASSERT_TRUE(pumpUntil([&] { return !errors->errors.empty(); }));
    EXPECT_EQ(posts().size(), 2u);
    EXPECT_EQ(errors->errors[0].code(), -1011);
    // The failed request is kept for the person's answer, which is no message in process.
    EXPECT_FALSE(client->isProcessingMessage());

    client->retry();
    // retry puts the message back in process at once, even before it is sent.
    EXPECT_TRUE(client->isProcessingMessage());
    // Four requests: the GET, two failed POSTs and the retried one.
    ASSERT_TRUE(pumpUntilRequests(4));
    auto sent = posts();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].body, sent[0].body);
    EXPECT_EQ(errors->errors.size(), 1u);
}

TEST_F(SessionTest, FailureWhileResumingReloadsTheSession)
{
    std::atomic<bool> failing { false };
    serve(counterBody(1), [&](int) { return failing ? 500 : 200; });
    startSession();
    EXPECT_TRUE(client->suspend());
    // Set after suspending, so only the resume ping and its repeat fail.
    failing = true;
    EXPECT_TRUE(client->resume());
    // The ping fails, its repeat fails, and the session starts over with a new GET.
    ASSERT_TRUE(pumpUntil([&] { return m_gets >= 2 && !client->notificationsDispatcher()->isProcessing(); }));
    EXPECT_EQ(posts().size(), 2u);
    EXPECT_EQ(bodyOf(posts()[0])["head"]["ping"], true);
    // The resume failure is not reported to the delegate; the reload stands in for the report.
    EXPECT_TRUE(errors->errors.empty());
}

TEST_F(SessionTest, ResumeSendsAPingWithTheCounter)
{
    serve(counterBody(7));
    startSession();
    // Returns false and sends nothing when not suspended, which is why only one POST follows.
    EXPECT_FALSE(client->resume()); // not suspended
    EXPECT_TRUE(client->suspend());
    EXPECT_TRUE(client->resume());
    ASSERT_TRUE(pumpUntilRequests(2));
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    // Comparing values rather than text makes key order in the body irrelevant.
    EXPECT_TRUE(platform::valuesEqual(bodyOf(sent[0]), Value::parse(R"({"head":{"ping":true,"requestCounter":7},"operations":[]})")))
        << sent[0].body;
}

TEST_F(SessionTest, ResumeRepeatsAFailedRequestInsteadOfPinging)
{
    std::atomic<bool> failing { true };
    serve(counterBody(1), [&](int) { return failing ? 500 : 200; });
    startSession();
    sendHead("event");
    // Two failed POSTs have been sent by the time the error is reported; only then does the server
    // start succeeding.
    ASSERT_TRUE(pumpUntil([&] { return !errors->errors.empty(); }));
    client->suspend();
    failing = false;
    client->resume();
    ASSERT_TRUE(pumpUntilRequests(4));
    auto sent = posts();
    ASSERT_EQ(sent.size(), 3u);
    // The resume repeated the kept request, byte for byte, rather than sending a ping.
    EXPECT_EQ(sent[2].body, sent[0].body);
}

TEST_F(SessionTest, SuspendTwiceSuspendsOnceButAnnouncesTheBackgroundTwice)
{
    serve(kEmptyBody);
    startSession();
    SessionNotificationCounter counter({ MorvixClient::kDidEnterBackgroundNotification });
    EXPECT_TRUE(client->suspend());
    // The second suspend returns false yet still posts the background notification.
    EXPECT_FALSE(client->suspend());
    EXPECT_EQ(counter.count(MorvixClient::kDidEnterBackgroundNotification), 2);
    EXPECT_EQ(errors->closeCount, 2); // once by the first load, once by the first suspend
}

TEST_F(SessionTest, TerminateAnnouncesShutdown)
{
    serve(counterBody(3));
    startSession();
    client->terminate();
    ASSERT_TRUE(pumpUntilRequests(2));
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(bodyOf(sent[0])["head"]["shutdown"], true);
    // The shutdown message carries the counter announced by the session GET.
    EXPECT_EQ(bodyOf(sent[0])["head"]["requestCounter"], 3);
}

TEST_F(SessionTest, ServerSendingAnUnexpectedIdentityIsRefusedBeforeItsBodyIsApplied)
{
    // The server names an identity the session does not expect, and its body would relocate the
    // session.
    serve(kRelocatingBody, {}, { { "com.zerivoquastel.morvix.server.id", "other" } });
    makeClient();
    client->setErrorDelegate(errors);
    client->load();
    ASSERT_TRUE(pumpUntil([&] { return !errors->errors.empty(); }));
    // Lets any late application of the refused body happen before the base URL is checked.
    platform::MainLoop::main().runUntilIdle();
    EXPECT_TRUE(errors->errors[0].is("com.zerivoquastel.morvix", 417));
    EXPECT_EQ(errors->errors[0].description(), "Unauthorized Access");
    EXPECT_EQ(errors->errors[0].failureReason(), "You are not allowed to connect to the server.");
    EXPECT_EQ(client->httpClient()->baseURL(), server.url("/app/")) << "the refused server's head was applied";
    // Blocked: nothing goes out, not even the shutdown, and "Retry" reports the same again.
    client->retry();
    // While blocked, retry reports the same refusal again instead of sending anything.
    ASSERT_TRUE(pumpUntil([&] { return errors->errors.size() == 2; }));
    EXPECT_TRUE(posts().empty());
    EXPECT_FALSE(client->notificationsDispatcher()->isProcessing()) << "blocked, waiting for a restart";
}

TEST_F(SessionTest, IdentityHeaderNameIsMatchedWithoutRegardToCase)
{
    // The header name arrives in upper case and is still matched; its value equals the required
    // one.
    serve(counterBody(1), {}, { { "COM.ZERIVOQUASTEL.MORVIX.SERVER.ID", "abc" } });
    delegate->serverId = "abc";
    startSession();
    EXPECT_TRUE(errors->errors.empty());
    EXPECT_FALSE(client->notificationsDispatcher()->isProcessing());
}

TEST_F(SessionTest, RepeatedSessionGetIsCheckedForIdentityToo)
{
    // The first GET fails; its repeat comes from a server without the required identity.
    // The failed answer's body is not applied either.
    std::atomic<int> gets { 0 };
    server.handle("*", [&](const RecordedRequest&, ResponseWriter& writer) {
        // The first GET fails with a relocating body; the repeat succeeds but carries no identity
        // header.
        if (++gets == 1)
            writer.respond(500, kRelocatingBody);
        else
            writer.respond(200, kEmptyBody);
    });
    server.start();
    delegate->url = server.url("/");
    delegate->serverId = "expected";
    makeClient();
    client->setErrorDelegate(errors);
    client->load();
    ASSERT_TRUE(pumpUntil([&] { return !errors->errors.empty(); }));
    platform::MainLoop::main().runUntilIdle();
    // Exactly two GETs: the failure is repeated once, and then the missing identity stops further
    // tries.
    EXPECT_EQ(gets.load(), 2);
    EXPECT_TRUE(errors->errors[0].is("com.zerivoquastel.morvix", 417));
    // Neither the failed answer's relocating head nor the refused answer moved the base URL.
    EXPECT_EQ(client->httpClient()->baseURL(), server.url("/"));
}

TEST_F(SessionTest, MessageAnsweredWithACutBodyOrAnHTMLPageIsReported)
{
    server.handle("*", [this](const RecordedRequest& request, ResponseWriter& writer) {
        if (request.method == "GET") {
            writer.respond(200, counterBody(1));
            return;
        }
        // POSTs 1 and 2 get a cut body: the head promises 200 bytes and fewer arrive. So both the
        // message and its automatic repeat fail.
        if (++m_posts <= 2) {
            // The head promises more than the server sends before it hangs up.
            writer.writeHead(200, { { "Content-Type", "application/json" }, { "Content-Length", "200" } });
            writer.write(R"({"head":{},"operations":[["set")");
            writer.closeConnection();
            return;
        }
        // The third POST, sent by the user's retry, gets a sign-in page instead of JSON.
        writer.respond(200, "<html><body>Please sign in to the network</body></html>", { { "Content-Type", "text/html" } });
    });
    server.start();
    delegate->url = server.url("/app/");
    startSession();
    sendHead("event");
    ASSERT_TRUE(pumpUntil([&] { return !errors->errors.empty(); }));
    EXPECT_EQ(m_posts.load(), 2); // repeated once
    EXPECT_EQ(errors->errors[0].domain(), "com.zerivoquastel.morvix");
    EXPECT_EQ(errors->errors[0].description(), "Insufficient data was returned.");

    // The user's "Retry" gets a sign-in page: a failure of its own, reported at once.
    client->retry();
    ASSERT_TRUE(pumpUntil([&] { return errors->errors.size() == 2; }));
    EXPECT_EQ(m_posts.load(), 3);
    // The same code that the size limit test reports for an unparsable response.
    EXPECT_TRUE(errors->errors[1].is("com.zerivoquastel.morvix", 3));
    EXPECT_EQ(errors->errors[1].description(), "Server Response");
    EXPECT_EQ(errors->errors[1].failureReason(), "Response could not be parsed.");
    EXPECT_FALSE(client->notificationsDispatcher()->isProcessing()); // kept for a retry, not in process
}

TEST_F(SessionTest, ResponseLargerThanTheSessionLimitIsCancelledAndReportedAsUnparsable)
{
    // Small on the wire, large once inflated: the limit counts what the reader would get.
    std::string inflated = R"({"head":{"note":")" + std::string(300000, 'a') + R"("},"operations":[]})";
    std::string packed = gzip(inflated);
    // The server's thread may still be sending when the test ends: it keeps its own copy.
    server.handle("*", [this, packed](const RecordedRequest& request, ResponseWriter& writer) {
        if (request.method == "GET") {
            writer.respond(200, counterBody(1));
            return;
        }
        ++m_posts;
        writer.respond(200, packed, { { "Content-Type", "application/json" }, { "Content-Encoding", "gzip" } });
    });
    server.start();
    delegate->url = server.url("/app/");
    makeClient();
    // The default cap is 256 MiB.
    EXPECT_EQ(client->maximumResponseSize(), std::size_t(256) * 1024 * 1024);
    constexpr std::size_t kLimit = 64 * 1024;
    ASSERT_LT(packed.size(), kLimit);
    // Set before load, so it also applies to the session GET, which is small enough to pass.
    client->setMaximumResponseSize(kLimit);
    client->setErrorDelegate(errors);
    client->load();
    ASSERT_TRUE(pumpUntilRequests(1));
    EXPECT_TRUE(errors->errors.empty()); // the session GET is well within it

    sendHead("event");
    ASSERT_TRUE(pumpUntil([&] { return !errors->errors.empty(); }));
    // The oversized answer is cut on the first POST and again on its repeat before the error is
    // reported.
    EXPECT_EQ(m_posts.load(), 2);
    EXPECT_TRUE(errors->errors[0].is("com.zerivoquastel.morvix", 3));
    EXPECT_EQ(errors->errors[0].description(), "Server Response");
    // The reason names the limit in bytes: 64 × 1024 = 65536.
    EXPECT_EQ(errors->errors[0].failureReason(), "Response could not be parsed: it is larger than 65536 bytes.");
}

TEST_F(SessionTest, ServerCannotSwitchAnHttpSessionToLocalFiles)
{
    serve(R"({"head":{"requestCounter":1,"url":"file:///etc/"},"operations":[]})");
    makeClient();
    std::vector<LogEntry> log;
    client->setLogObserver([&](const LogEntry& entry) { log.push_back(entry); });
    client->setErrorDelegate(errors);
    client->load();
    ASSERT_TRUE(pumpUntilRequests(1));
    platform::MainLoop::main().runUntilIdle();
    EXPECT_EQ(client->httpClient()->baseURL(), server.url("/app/"));
    // Exactly one entry was logged during load, and it names the refused URL.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].type(), LogEntry::Type::Error);
    EXPECT_NE(log[0].message().find("file:///etc/"), std::string::npos) << log[0].message();

    // The next message still goes to the server.
    sendHead("event");
    ASSERT_TRUE(pumpUntilRequests(2));
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_TRUE(errors->errors.empty());
}

TEST_F(SessionTest, HTTPClientMayBeAskedForFromAnyThreadWhileLoadsReplaceIt)
{
    // No server runs; each load only has to replace the HTTP client, not reach anyone.
    delegate->url = "http://127.0.0.1/app/";
    client = MorvixClient::create(window, {}, MorvixClient::ApplicationFrame::Off);
    client->setDelegate(delegate);
    std::atomic<bool> stop = false;
    std::atomic<int> seen = 0;
    std::thread asker([&] {
        // Reads the client concurrently while load replaces it, counting only reads that see a
        // base URL.
        while (!stop) {
            if (auto http = client->httpClient(); http && !http->baseURL().empty())
                ++seen;
        }
    });
    for (int i = 0; i < 50; ++i)
        client->load();
    // The asker may not have run at all yet on a busy machine: it is let go only once it has
    // read the client of one of the loads.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The wait is capped at 10 s, so a reader that never runs cannot hang the test.
    while (seen.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    asker.join();
    EXPECT_GT(seen.load(), 0);
}

TEST_F(SessionTest, ReloadIgnoresTheCancelledRequestOfTheOldSession)
{
    // The handler keeps what it uses: the old session's request is cancelled, so its handler
    // may still be waiting on the gate, or just woken, when the test ends.
    auto gate = std::make_shared<TestGate>();
    // Kept in a shared_ptr so the handler, which may outlive this test's locals, still holds it.
    auto gets = std::make_shared<std::atomic<int>>(0);
    server.handle("*", [gate, gets](const RecordedRequest&, ResponseWriter& writer) {
        // The first GET belongs to the first session; it sends half a body and then waits on the
        // gate.
        if (++*gets == 1) {
            // Half a message, then the rest only once the test lets it go.
            writer.writeHead(200, { { "Content-Type", "application/json" } });
            writer.write(R"({"head":{"requestCounter":9},"operations":[)");
            writer.waitFor(*gate);
            writer.write("]}");
            return;
        }
        writer.respond(200, counterBody(1));
    });
    server.start();
    delegate->url = server.url("/");
    makeClient();
    client->setErrorDelegate(errors);
    SessionNotificationCounter counter({ ProtocolTransport::kOperationFailed, ProtocolTransport::kProcessingFinished });
    client->load();
    // Waits until the first GET is in the handler before reloading, so the second load cancels a
    // request that is still in flight.
    ASSERT_TRUE(pumpUntil([&] { return *gets >= 1; }));
    client->load();
    ASSERT_TRUE(pumpUntilRequests(2));
    // The old body ends only after the new session's GET was answered; it must be neither applied
    // nor reported.
    gate->open();
    platform::MainLoop::main().runUntilIdle();

    // Only the new session's response was announced, and its counter holds.
    EXPECT_EQ(counter.count(ProtocolTransport::kOperationFailed), 0);
    // Only the new session's GET finished processing.
    EXPECT_EQ(counter.count(ProtocolTransport::kProcessingFinished), 1);
    EXPECT_TRUE(errors->errors.empty());
    sendHead("event");
    ASSERT_TRUE(pumpUntilRequests(3));
    // The counter is 1 from the new session, not 9 from the cancelled one.
    EXPECT_EQ(bodyOf(posts().at(0))["head"]["requestCounter"], 1);
}

TEST_F(SessionTest, BuiltInHandlerRestartStartsANewSession)
{
    // Every POST fails, so the first message and its repeat fail and the built-in alert shows.
    serve(counterBody(1), [](int) { return 500; });
    ASSERT_TRUE(sendUntilBuiltInAlertShows());
    auto alert = client->errorHandler()->errorDialog();
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string> { "Restart", "Retry" }));
    EXPECT_TRUE(platform::Application::shared().pressAlertButton("Restart"));
    ASSERT_TRUE(pumpUntil([&] { return m_gets >= 2 && !client->notificationsDispatcher()->isProcessing(); }));
    EXPECT_FALSE(alert->isVisible());
    // Restart reloads the session but does not resend the failed message.
    EXPECT_EQ(posts().size(), 2u);
}

TEST_F(SessionTest, BuiltInHandlerRetrySendsTheSameRequest)
{
    // POSTs 1 and 2 fail and show the alert; POST 3, sent by pressing Retry, succeeds.
    serve(counterBody(1), [](int number) { return number <= 2 ? 500 : 200; });
    ASSERT_TRUE(sendUntilBuiltInAlertShows());
    // Waiting for the person is not processing a message: an idle wait ends at once.
    ASSERT_TRUE(pumpUntil([&] { return !client->isProcessingMessage(); }));
    EXPECT_TRUE(client->errorHandler()->errorDialog()->isVisible());
    EXPECT_TRUE(platform::Application::shared().pressAlertButton("Retry"));
    ASSERT_TRUE(pumpUntilRequests(4));
    auto sent = posts();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].body, sent[0].body);
    // A single GET: Retry does not reload the session.
    EXPECT_EQ(m_gets.load(), 1);
}

TEST_F(SessionTest, ReadySignalOnFirstOrientationNotificationOnly)
{
    // Unset so the ready signal is not suppressed by test mode.
    unsetenv("TESTMODE");
    makeClient();
    auto center = platform::NotificationCenter::defaultCenter();
    EXPECT_EQ(delegate->readyCount, 0);
    // Two orientation notifications give one ready signal.
    center->post(MorvixClient::kOrientationNotification);
    center->post(MorvixClient::kOrientationNotification);
    EXPECT_EQ(delegate->readyCount, 1);
    EXPECT_TRUE(client->isFrameworkStarted());
    // The device's own notification follows on the next turn and changes nothing.
    platform::MainLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->readyCount, 1);
}

TEST_F(SessionTest, DeviceGivesTheReadySignalToAnApplicationThatPostsNoOrientation)
{
    unsetenv("TESTMODE");
    makeClient(); // sets the delegate after creating the session, as applications do
    EXPECT_EQ(delegate->readyCount, 0);
    platform::MainLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->readyCount, 1);
    EXPECT_TRUE(client->isFrameworkStarted());
}

TEST_F(SessionTest, NoReadySignalInTestMode)
{
    // `  +007` parses as true (see the parsing test below), so test mode is on and no ready signal
    // comes. It is unset afterwards so later tests are not affected.
    setenv("TESTMODE", "  +007", 1);
    makeClient();
    platform::NotificationCenter::defaultCenter()->post(MorvixClient::kOrientationNotification);
    unsetenv("TESTMODE");
    EXPECT_EQ(delegate->readyCount, 0);
}

TEST(MorvixClientTest, TestModeParsesLikeThePlatformBoolean)
{
    // The cases show the rule: text starting with Y, y, T or t, or a nonzero integer after
    // optional spaces and a sign, is true. Empty, null, zero and any other text are false.
    for (const char* yes : { "YES", "y", "true", "T", "1", " 2", "-3", "+0009", "00001" })
        EXPECT_TRUE(MorvixClient::parseBoolean(yes)) << yes;
    for (const char* no : std::initializer_list<const char*> { "", "NO", "false", "0", "000", " ", "x1", nullptr })
        EXPECT_FALSE(MorvixClient::parseBoolean(no)) << (no ? no : "(null)");
}

TEST_F(SessionTest, TooOldSystemGetsNoSession)
{
    std::vector<std::string> lines;
    // The system log is captured so the single refusal line can be checked; the previous sink is
    // restored afterwards.
    auto previous = platform::setSystemLogSink([&](const std::string& line) { lines.push_back(line); });
    auto device = platform::DeviceInfo::current();
    // This system version is refused: create returns null and logs the too-old message once.
    device.systemVersion = "7.0.6";
    platform::DeviceInfo::setCurrent(device);
    EXPECT_FALSE(MorvixClient::create(window));
    platform::DeviceInfo::resetForTesting();
    platform::setSystemLogSink(previous);
    EXPECT_EQ(lines, std::vector<std::string> { MorvixClient::kTooOldMessage });
    // With the device info reset, creating a session works again.
    EXPECT_TRUE(MorvixClient::create(window));
}

TEST_F(SessionTest, DelegateSettingsFallBackToTheirDefaults)
{
    makeClient();
    EXPECT_TRUE(client->useSSLStrict());
    EXPECT_EQ(client->requestTimeout(), 90);
    EXPECT_FALSE(client->useInfiniteRequestTimeout());
    EXPECT_FALSE(client->requiredServerId());
    EXPECT_FALSE(client->defaultAutoCapitalization());
    EXPECT_FALSE(client->enableDeveloperConsole());
    EXPECT_FALSE(client->localResourceRoots());
    // enableDeveloperConsole follows the delegate's reload flag unless developerConsole is
    // explicitly set to false.
    delegate->reload = true;
    EXPECT_TRUE(client->enableDeveloperConsole());
    delegate->developerConsole = false;
    EXPECT_FALSE(client->enableDeveloperConsole());
    delegate->roots = std::vector<std::string> {};
    EXPECT_FALSE(client->localResourceRoots()); // an empty list counts as none
}

TEST_F(SessionTest, LaunchWithoutPushMessageKeepsNone)
{
    makeClient();
    // Options without the remote notification key leave no push message; with the key, its value
    // is kept as JSON text, and null clears it again.
    client->didFinishLaunchingWithOptions(Value::object());
    EXPECT_FALSE(client->launchPushMessage());
    client->didFinishLaunchingWithOptions(Value::parse(R"({"UIApplicationLaunchOptionsRemoteNotificationKey":{"a":1}})"));
    EXPECT_EQ(client->launchPushMessage(), R"({"a":1})");
    client->didFinishLaunchingWithOptions(nullptr);
    EXPECT_FALSE(client->launchPushMessage());
    // openURL returns true for this URL and source application.
    EXPECT_TRUE(client->openURL("x-callback-url://anything", "app", nullptr));
}

TEST_F(SessionTest, SessionCanRunOnAnotherBindingWithAFolderURL)
{
    // Every method is a no-op except start, which counts calls; isActive reports whether start has
    // run.
    struct LocalBinding final : Binding {
        int starts = 0;
        void start() override { ++starts; }
        void suspend() override { }
        void resume() override { }
        void retry() override { }
        void stop() override { }
        void sendMessage(const std::shared_ptr<Message>&) override { }
        void scheduleMessage(const std::shared_ptr<Message>&) override { }
        void storeMessage(const std::shared_ptr<Message>&) override { }
        void reset() override { }
        bool isActive() override { return starts > 0; }
        bool isProcessing() override { return false; }
        void receivedRequestCounter(std::int64_t) override { }
        bool supportsCustomDrawer() override { return true; }
    };
    auto binding = std::make_shared<LocalBinding>();
    delegate->url = "file:///tmp/app/";
    // The factory receives a weak reference to the client and returns the binding, which replaces
    // the usual HTTP binding.
    client = MorvixClient::create(window, { [&](std::weak_ptr<MorvixClient>) { return binding; } }, MorvixClient::ApplicationFrame::Off);
    client->setDelegate(delegate);
    client->load();
    EXPECT_EQ(binding->starts, 1);
    EXPECT_TRUE(client->isActive());
    // The folder URL becomes the base URL unchanged, and relative URLs resolve against it.
    EXPECT_EQ(client->httpClient()->baseURL(), "file:///tmp/app/");
    EXPECT_EQ(client->relativeURLToServer("img/a.png")->absoluteString(), "file:///tmp/app/img/a.png");
}

TEST_F(SessionTest, TimeInSessionCountsFromTheLastLoadOnTheProcessClock)
{
    auto clock = std::make_shared<platform::ManualClock>();
    platform::Clock::install(clock);
    client = MorvixClient::create(window, {}, MorvixClient::ApplicationFrame::Off);
    client->load();
    // timeInSession counts from the most recent load: 2.5 s after the first load, then 1.0 s after
    // the second.
    clock->advance(std::chrono::milliseconds(2500));
    EXPECT_DOUBLE_EQ(client->timeInSession(), 2.5);
    client->load();
    clock->advance(std::chrono::seconds(1));
    EXPECT_DOUBLE_EQ(client->timeInSession(), 1.0);
    // Uninstalled so later tests use the real clock.
    platform::Clock::install(nullptr);
}

TEST_F(SessionTest, RootViewFillsTheWindow)
{
    makeClient();
    ASSERT_TRUE(client->view());
    EXPECT_EQ(client->view()->superview(), window);
    EXPECT_TRUE(window->isKeyWindow());
}

// Destroying a session ends its transfer: a body still streaming stops being read, rather than
// going on to its end on the network thread that every transfer of the process shares.
TEST_F(SessionTest, DestroyingTheSessionCancelsItsTransfer)
{
    std::atomic<bool> streaming = false;
    std::atomic<bool> ended = false;
    server.handle("*", [&](const RecordedRequest&, ResponseWriter& writer) {
        TestHeaders headers { { "Content-Type", "application/json" }, { "Transfer-Encoding", "chunked" } };
        // A chunked body gives the client no length, so only the connection's end stops it;
        // streaming is set once the first chunk is out.
        if (writer.writeHead(200, headers) && writer.writeChunk(R"({"head":{},"operations":[["set","nobody",{}])")) {
            streaming = true;
            std::string more;
            for (int index = 0; index < 100; ++index)
                more += R"(,["set","nobody",{"text":"filler"}])";
            // A chunk of 100 filler operations goes out every 5 ms until the server stops or a
            // write fails, which happens once the client drops the connection.
            while (!writer.isStopping() && writer.writeChunk(more))
                writer.delay(std::chrono::milliseconds(5));
        }
        ended = true;
    });
    server.start();
    delegate->url = server.url("/app/");
    makeClient();
    client->load();
    ASSERT_TRUE(pumpUntil([&] { return streaming.load(); }));
    // Releasing the client destroys the session; ended shows the handler left its loop because its
    // writes failed.
    client.reset();
    EXPECT_TRUE(pumpUntil([&] { return ended.load(); }));
}

} // namespace
} // namespace morvix::testing
