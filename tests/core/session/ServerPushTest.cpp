/*
 * Checks the server-push long poll against a scripted loopback server. The fixture's handler
 * answers the session GET with an activation and each POST at once. It holds each long poll on a
 * gate, refuses it, or streams a body that never ends, depending on flags a test flips while
 * running. Tests drive either a full session (startSession) or a push object made by hand on a
 * quiet session (startQuietSession). They observe the recorded requests, the push object's current
 * operation, and a manual clock that makes the reopen delays step-by-step. watchDelivery and
 * pumpUntilDelivered let a test wait until the push object has heard an operation's outcome before
 * it checks anything.
 */
#include "core/session/ServerPush.h"

#include "core/base/LogEntry.h"
#include "core/objects/ObjectRegistry.h"
#include "core/objects/WidgetRegistry.h"
#include "core/outgoing/HeadNotification.h"
#include "core/outgoing/Notifications.h"
#include "core/outgoing/NotificationsDispatcher.h"
#include "core/session/MorvixHTTPClient.h"
#include "networking/NetHTTPRequestOperation.h"
#include "platform/net/DispatchGroup.h"
#include "platform/net/URLError.h"
#include "tests/support/SessionFixture.h"

using namespace morvix;
using namespace morvix::testing;
using namespace std::chrono_literals;

namespace {

// Answer to the session GET. Its one operation sets the push object's active flag, after which
// startSession can wait for the first long poll to arrive.
constexpr const char* kActivate = R"({"head":{},"operations":[["set","zub.client.ServerPush",{"active":true}]]})";
// Sent in answer to every POST while deactivateOnPost is set, turning the push object off from the
// server side.
constexpr const char* kDeactivate = R"({"head":{},"operations":[["set","zub.client.ServerPush",{"active":false}]]})";
// Carries no operations and no counter, so a POST answered with it changes nothing in the session.
constexpr const char* kEmpty = R"({"head":{},"operations":[]})";
// longPolls() counts recorded requests whose query equals this exactly; the handler itself treats
// any GET with a non-empty query as a long poll.
constexpr const char* kLongPollQuery = "servicehandler=org.quendal.vek.serverpush";

/// A server for "<url>/app/": the session GET activates server push; each long poll is held
/// until the test opens its gate (or refused at once while the server is "down"); POSTs are
/// answered at once, with a deactivation when the test asks for one.
class ServerPushTest : public SessionFixture {
protected:
    // The gates are made before the handler is installed because the handler reads them on the
    // server's thread as soon as the server starts.
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Gate n holds the n-th long poll that reaches the holding branch; tests open them by
        // index, most often gates[0].
        for (auto& gate : gates)
            gate = std::make_shared<TestGate>();
        // Branches are tried in order: POSTs, then the session GET, then a refused or endless
        // poll, and only then a held one. So polls refused while the server is down do not use up
        // gates.
        server.handle("*", [this](const RecordedRequest& request, ResponseWriter& writer) {
            if (request.method == "POST") {
                writer.respond(200, deactivateOnPost ? kDeactivate : kEmpty);
                return;
            }
            // Only the session GET has an empty query; every other GET here is a long poll.
            if (request.query.empty()) {
                writer.respond(200, kActivate);
                return;
            }
            if (down) {
                writer.closeConnection(); // no answer at all: the long poll fails
                return;
            }
            if (endless) {
                // A body that never ends: 8 MiB, then nothing more until the server stops.
                writer.writeHead(200, { { "Content-Type", "text/plain" } });
                // 128 writes of 64 KiB make the 8 MiB. The loop ends early as soon as a write
                // returns false, for instance once the client has dropped the connection.
                for (int i = 0; i < 128 && writer.write(std::string(64 * 1024, 'e')); ++i) {
                }
                // Nothing ever opens `never`, so the handler stays here until the server stops.
                writer.waitFor(never);
                return;
            }
            // The atomic post-increment gives each held poll its own index even when handlers run
            // at the same time. The fifth and later polls find no gate and are answered at once.
            auto index = m_held++;
            if (index < gates.size())
                writer.waitFor(*gates[index]);
            // An empty 200 answer ends the poll normally. The tests expect a ping POST and a new
            // long poll after it.
            writer.respond(200, "");
        });
        server.start();
        // The trailing slash matters: requestURL joins the query to this text as it stands.
        delegate->url = server.url("/app/");
    }

    // The push object is released before the fixture's own teardown. The clock is uninstalled so
    // later tests run on the real clock again, and the widget registry is reset so no registration
    // outlives the test.
    void TearDown() override
    {
        push.reset();
        SessionFixture::TearDown();
        platform::Clock::install(nullptr);
        WidgetRegistry::instance().resetForTesting();
    }

    void startSession()
    {
        // The fixture's client factory brings the usual bindings, so loading alone opens the first
        // long poll once kActivate is applied.
        makeClient();
        client->load();
        ASSERT_TRUE(pumpUntil([&] { return longPolls() == 1; }));
        // The cast yields null if the registry's push object is of another type; the next
        // assertion catches that.
        push = std::dynamic_pointer_cast<ServerPush>(client->objectRegistry()->serverPushObject());
        ASSERT_TRUE(push);
        // Waiting until the operation is executing means each test starts with a poll already held
        // on gates[0].
        ASSERT_TRUE(pumpUntil([&] { return push->httpOperation() && push->httpOperation()->isExecuting(); }));
    }

    /// A session without bindings, for driving the push object by hand.
    void startQuietSession()
    {
        // An empty list of binding factories: the session loads, but no push object is registered
        // and no long poll opens on its own.
        client = MorvixClient::create(window, {}, MorvixClient::ApplicationFrame::Off);
        client->setDelegate(delegate);
        client->load();
        // The object is made with no parent and is only activated here; no request goes out until
        // a test calls establishLink.
        push = std::static_pointer_cast<ServerPush>(ServerPush::create(std::string(ServerPush::kRemoteType), nullptr, client));
        push->setActive(true);
    }

    std::size_t longPolls() const
    {
        // Refused and cut polls count as well, so this counts attempts that reached the server,
        // not answered polls.
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.query == kLongPollQuery ? 1 : 0;
        return count;
    }

    /// Makes the delivery of `operation`'s outcome observable: the operation drops its
    /// completion block only after its completion group has drained, that is after the push
    /// object has heard of the outcome.
    static void watchDelivery(const std::shared_ptr<NetHTTPRequestOperation>& operation)
    {
        // This must be called before the outcome arrives; otherwise pumpUntilDelivered could see a
        // completion block that was never going to wait on the group.
        operation->setCompletionGroup(platform::DispatchGroup::create());
    }
    bool pumpUntilDelivered(const std::shared_ptr<NetHTTPRequestOperation>& operation)
    {
        // Both conditions are needed: an operation can be finished before its outcome reaches the
        // push object, and the dropped completion block marks that moment.
        return pumpUntil([&] { return operation->isFinished() && !operation->completionBlock(); });
    }

    static bool hasPing(const RecordedRequest& request)
    {
        // A body that does not parse to an object, or has no head, counts as having no ping.
        auto body = platform::Value::parse(request.body, nullptr, false);
        // The default of false covers a head without a ping key.
        return body.is_object() && body["head"].value("ping", false);
    }

    // Shared with the handler, which reads them on the server's thread.
    std::array<std::shared_ptr<TestGate>, 4> gates;
    // Counts only polls that reached the holding branch; a test waits on it to know a poll is
    // parked on its gate.
    std::atomic<std::size_t> m_held { 0 };
    // Flipped during a test: while set, every long poll is refused without an answer.
    std::atomic<bool> down { false };
    // While set, every long poll gets a body that never ends.
    std::atomic<bool> endless { false };
    TestGate never;
    // While set, every POST is answered with kDeactivate.
    std::atomic<bool> deactivateOnPost { false };
    std::shared_ptr<ServerPush> push;
};

} // namespace

TEST_F(ServerPushTest, RequestURLKeepsTheBaseURLTextAndJoinsAnExistingQuery)
{
    startQuietSession();
    client->httpClient()->setBaseURL("http://push.test/app/");
    // With no query in the base URL the service handler follows after `?`; with an existing query
    // it is joined with `&`. No slash is added or removed in either case.
    EXPECT_EQ(push->requestURL(), "http://push.test/app/?servicehandler=org.quendal.vek.serverpush");
    client->httpClient()->setBaseURL("http://push.test/app?user=1");
    EXPECT_EQ(push->requestURL(), "http://push.test/app?user=1&servicehandler=org.quendal.vek.serverpush");

    // A long poll waits as long as the server holds it, so the request carries no timeout, yet it
    // still identifies itself with a User-Agent.
    auto request = push->requestWithURL(*platform::Url::parse(*push->requestURL()));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method(), "GET");
    EXPECT_FALSE(request->hasTimeout());
    EXPECT_TRUE(request->valueForHeader("User-Agent"));
}

TEST_F(ServerPushTest, WithoutASessionOrServerThereIsNoLongPoll)
{
    // With no session at all there is no base URL: requestURL is empty and establishLink opens
    // nothing.
    push = std::static_pointer_cast<ServerPush>(ServerPush::create(std::string(ServerPush::kRemoteType), nullptr, nullptr));
    push->setActive(true);
    push->establishLink();
    EXPECT_EQ(push->requestURL(), std::nullopt);
    EXPECT_EQ(push->httpOperation(), nullptr);

    startQuietSession(); // a session without a server URL yet
    // An empty base URL is handled the same way as no session: no operation is created.
    client->httpClient()->setBaseURL("");
    push->establishLink();
    EXPECT_EQ(push->httpOperation(), nullptr);
}

TEST_F(ServerPushTest, RetryDelayDoublesFromOneSecondUpToAMinute)
{
    // Worked values: the first attempt waits 0 s, and attempt n waits 2^(n-2) s. So attempt 7
    // waits 32 s, and attempt 8 would wait 64 s but is capped at 60 s. Any later attempt also
    // stays at 60 s.
    EXPECT_EQ(ServerPush::retryDelay(1), 0s);
    EXPECT_EQ(ServerPush::retryDelay(2), 1s);
    EXPECT_EQ(ServerPush::retryDelay(3), 2s);
    EXPECT_EQ(ServerPush::retryDelay(7), 32s);
    EXPECT_EQ(ServerPush::retryDelay(8), 60s);
    EXPECT_EQ(ServerPush::retryDelay(1000), 60s);
}

TEST_F(ServerPushTest, LongPollIsHeldUntilAnsweredThenPingedAndReopened)
{
    startSession();
    // startSession waited for exactly one long poll, so the last recorded request is that poll.
    auto first = server.requests().back();
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.target, "/app/?servicehandler=org.quendal.vek.serverpush");
    EXPECT_TRUE(first.header("User-Agent"));

    // Another exchange ends with an empty flush: the open long poll is left alone.
    auto opened = push->httpOperation();
    // This makes one POST; pumpUntilRequests(3) then covers the session GET, the held poll and
    // this POST.
    Notifications::forHead()->setAttribute(true, "other").send();
    ASSERT_TRUE(pumpUntilRequests(3));
    EXPECT_EQ(longPolls(), 1u);
    EXPECT_EQ(push->httpOperation(), opened);
    EXPECT_FALSE(hasPing(posts().back()));

    // Answering the first poll makes the client send a ping POST and open a second poll. So the
    // second POST must be the ping.
    gates[0]->open();
    ASSERT_TRUE(pumpUntil([&] { return longPolls() == 2; }));
    auto sent = posts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(hasPing(sent[1]));
}

TEST_F(ServerPushTest, SuspendStopsTheLongPollForGoodAndResumeReopensIt)
{
    startSession();
    auto opened = push->httpOperation();
    // Set before suspending, so that pumpUntilDelivered waits for the cancellation to reach the
    // push object.
    watchDelivery(opened);
    client->suspend();
    ASSERT_TRUE(pumpUntilDelivered(opened));
    // Runs any remaining work so that a reopen, had one been scheduled, would already show in the
    // checks below.
    platform::MainLoop::main().runUntilIdle();

    ASSERT_TRUE(opened->error());
    EXPECT_TRUE(opened->error()->is(platform::URLErrorDomain, platform::kURLErrorCancelled));
    EXPECT_EQ(push->httpOperation(), opened); // not replaced: nothing reopened it
    EXPECT_FALSE(push->isWaitingToReopen());
    EXPECT_EQ(longPolls(), 1u);

    // Resume sends a ping and opens a fresh poll, without any reopen delay from the cancelled one.
    client->resume();
    ASSERT_TRUE(pumpUntil([&] { return longPolls() == 2; }));
    ASSERT_FALSE(posts().empty());
    EXPECT_TRUE(hasPing(posts().back()));
}

TEST_F(ServerPushTest, DeactivationByTheServerCancelsTheLongPollWithoutAPing)
{
    startSession();
    auto opened = push->httpOperation();
    // As above, set before the POST so that the cancellation's delivery can be awaited.
    watchDelivery(opened);
    deactivateOnPost = true;
    Notifications::forHead()->setAttribute(true, "other").send();
    ASSERT_TRUE(pumpUntilDelivered(opened));
    // Three requests in all: the session GET, the held poll and the POST that brought the
    // deactivation.
    ASSERT_TRUE(pumpUntilRequests(3));

    EXPECT_FALSE(push->isActive());
    EXPECT_TRUE(opened->isCancelled());
    EXPECT_EQ(push->httpOperation(), opened);
    EXPECT_EQ(longPolls(), 1u);
    // A poll cancelled by deactivation is followed by no ping.
    for (const auto& post : posts())
        EXPECT_FALSE(hasPing(post));
}

TEST_F(ServerPushTest, DestroyAndDestructionCancelTheLongPoll)
{
    startQuietSession();
    push->establishLink();
    auto opened = push->httpOperation();
    ASSERT_TRUE(opened);
    // destroy both deactivates the push object and cancels its open poll.
    push->destroy();
    EXPECT_FALSE(push->isActive());
    EXPECT_TRUE(opened->isCancelled());

    // After a destroy the object can be activated again, and establishLink then makes a new
    // operation.
    push->setActive(true);
    push->establishLink();
    auto reopened = push->httpOperation();
    ASSERT_NE(reopened, opened);
    // Dropping the test's reference to the push object cancels the operation it still held.
    push.reset();
    EXPECT_TRUE(reopened->isCancelled());
}

TEST_F(ServerPushTest, ServerGoingAwayBacksOffAndComingBackEndsTheSeries)
{
    // With the manual clock installed before the session, reopen delays pass only through
    // loop.advanceBy in the steps below.
    auto clock = std::make_shared<platform::ManualClock>();
    platform::Clock::install(clock);
    auto& loop = platform::MainLoop::main();
    down = true;
    startQuietSession();
    auto replaced = [&](const std::shared_ptr<NetHTTPRequestOperation>& operation) {
        return pumpUntil([&] { return push->httpOperation() != operation; });
    };

    // Traced with retryDelay: the first failure waits 0 s, the second 1 s and the third 2 s. So
    // 999 ms are not enough and 1 ms more reopens; then 1999 ms are not enough and 1 ms more
    // reopens, this time with the server back.
    push->establishLink();
    auto first = push->httpOperation();
    ASSERT_TRUE(replaced(first)); // the first failure reopens at once
    auto second = push->httpOperation();
    ASSERT_TRUE(pumpUntil([&] { return push->isWaitingToReopen(); }));
    // A reopen timer that is already running is kept, not restarted or skipped.
    push->establishLink(); // an empty flush meanwhile does not cut the delay short
    loop.advanceBy(999ms);
    EXPECT_EQ(push->httpOperation(), second);
    loop.advanceBy(1ms);
    auto third = push->httpOperation();
    EXPECT_NE(third, second);

    ASSERT_TRUE(pumpUntil([&] { return push->isWaitingToReopen(); }));
    loop.advanceBy(1999ms);
    EXPECT_EQ(push->httpOperation(), third);
    down = false; // the server comes back
    loop.advanceBy(1ms);
    auto held = push->httpOperation();
    ASSERT_NE(held, third);
    // Refused polls never increment m_held, so the value 1 means this poll is the one parked on
    // gates[0].
    ASSERT_TRUE(pumpUntil([&] { return m_held == 1; }));

    int pings = 0;
    // Counts messages sent through the notification center; an answered poll must lead to exactly
    // one ping.
    auto token = platform::NotificationCenter::defaultCenter()->addObserver(Message::kSendNotification, nullptr,
        [&](const platform::Notification&) { ++pings; });
    watchDelivery(held);
    gates[0]->open();
    ASSERT_TRUE(pumpUntilDelivered(held));
    EXPECT_EQ(pings, 1);

    // After an answer, a failure is again reopened at once.
    down = true;
    // The answer reset the series. This failure reopens at once, with attempt 1 and a delay of 0,
    // and only the failure after it waits again.
    push->establishLink();
    auto failing = push->httpOperation();
    ASSERT_TRUE(replaced(failing));
    ASSERT_TRUE(pumpUntil([&] { return push->isWaitingToReopen(); }));
}

TEST_F(ServerPushTest, AnEndlessLongPollIsCutAtTheSessionsCapLoggedOnceAndOpenedAgain)
{
    auto clock = std::make_shared<platform::ManualClock>();
    platform::Clock::install(clock);
    endless = true;
    startQuietSession();
    // 1 MiB is far below the 8 MiB the endless handler sends, so every poll is cut once 1 MiB has
    // been read.
    client->setMaximumResponseSize(1 << 20);
    std::atomic<int> cuts { 0 };
    // The observer may run on any thread, which is why the count is atomic.
    client->setLogObserver([&](const LogEntry& entry) { cuts += entry.message().find("long poll is cut") != std::string::npos; },
        MorvixClient::LogDelivery::AnyThread);

    push->establishLink();
    auto first = push->httpOperation();
    ASSERT_TRUE(pumpUntil([&] { return push->httpOperation() != first; })); // a failure reopens at once
    ASSERT_TRUE(first->error());
    // The cut operation fails with EFBIG in the POSIX domain, not with a network error.
    EXPECT_TRUE(first->error()->is(platform::POSIXErrorDomain, EFBIG)) << first->error()->description();
    // The second poll is cut too, now as attempt 2 with a 1 s delay. The manual clock never moves,
    // so it stays waiting.
    ASSERT_TRUE(pumpUntil([&] { return push->isWaitingToReopen(); })); // the second cut waits out its delay
    // Two cuts have happened, yet only one log entry names them.
    EXPECT_EQ(cuts, 1);
}
