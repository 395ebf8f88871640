/*
 * Drives a ServerBinding through a NotificationsDispatcher on the default notification center,
 * with a manual clock and the main loop, and checks what the FakeTransport is given. Messages
 * built with Notifications are stored, scheduled, or fired at once. While the transport reports
 * busy they wait in the binding's queue: there, adjacent sets on one target fold, repeated events
 * and calls meld, and a byte bound drops whole messages. The fixture's finishRequest ends a
 * request the way the transport does, which makes the binding flush.
 */
#include "core/outgoing/ServerBinding.h"

#include "core/outgoing/Notifications.h"
#include "core/outgoing/NotificationsDispatcher.h"
#include "core/outgoing/ServerMessage.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/ValueSize.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

using namespace morvix;
using namespace std::chrono_literals;
using platform::Value;

namespace {

// Stands in for the protocol transport: keeps the bodies it is asked to send and lets the test
// say when a request is in flight.
class FakeTransport final : public ServerTransport {
public:
    void newSession(const std::string& serverURL) override { calls.push_back("newSession " + serverURL); }
    void sendMessage(ServerMessage message) override
    {
        // A counter of -1 means none was set, so the message keeps its own value. After
        // setRequestCounter runs, every later body carries that value, as the ping test shows with
        // 4 in its head.
        if (counter >= 0)
            message.setRequestCounter(counter);
        bodies.push_back(message.serialize());
        // Recorded for ScheduleFromAnotherThreadFlushesOnTheMainLoop, which needs the send itself
        // to happen on the main thread.
        sentOnMainThread = platform::isMainThread();
        // busy() reports true from now until finishRequest clears it, and the tests expect the
        // binding to hold new messages during that time.
        inFlight = true;
        // std::exchange clears the hook before it runs. A hook that ends the request and causes
        // another sendMessage therefore does not run a second time.
        if (auto hook = std::exchange(whileSending, nullptr))
            hook();
    }
    bool busy() override { return inFlight; }
    void queueFlushed() override { calls.push_back("queueFlushed"); }
    void suspend() override { calls.push_back("suspend"); }
    void resume() override { calls.push_back("resume"); }
    void retry() override { calls.push_back("retry"); }
    void sendShutdown() override
    {
        calls.push_back("sendShutdown");
        // The shutdown head goes back through Notifications, so it reaches sendMessage as an
        // ordinary body, which StopSendsTheShutdownHead checks.
        Notifications::forHead()->shutdown();
    }
    void destroy() override { calls.push_back("destroy"); }
    bool wasActive() override { return true; }
    void setRequestCounter(std::int64_t value) override { counter = value; }

    std::vector<std::string> calls;
    std::vector<std::string> bodies;
    std::function<void()> whileSending; // runs once, inside the next sendMessage
    bool inFlight = false;
    bool sentOnMainThread = false;
    std::int64_t counter = -1;
};

class ServerBindingTest : public ::testing::Test {
protected:
    // The clock, loop and default center are reset before the dispatcher is built on that center.
    // The binding is added before start, and start calls the transport factory, so newSession is
    // already the first recorded call when a test begins.
    void SetUp() override
    {
        platform::Clock::install(clock);
        loop.resetForTesting();
        platform::NotificationCenter::resetDefaultForTesting();
        dispatcher = NotificationsDispatcher::create(platform::NotificationCenter::defaultCenter());
        // Each call of the factory makes a fresh FakeTransport and keeps it in transport. After
        // dispatcher->reset and start, the fixture therefore points at the new one.
        binding = ServerBinding::create({}, [this](const std::weak_ptr<MorvixClient>&) {
            transport = std::make_shared<FakeTransport>();
            return transport;
        }, [] { return std::string("http://127.0.0.1:8080/app"); });
        dispatcher->addBinding(binding);
        dispatcher->start();
    }
    // The dispatcher is released before the binding. The loop and default center are then cleared
    // and the manual clock uninstalled, so no timer or observer carries into the next test.
    void TearDown() override
    {
        dispatcher.reset();
        binding.reset();
        loop.resetForTesting();
        platform::NotificationCenter::resetDefaultForTesting();
        platform::Clock::install(nullptr);
    }

    // Ends the request in flight the way the transport does.
    void finishRequest()
    {
        // inFlight is cleared before the post because the flush that the post triggers sends only
        // when busy() is false.
        transport->inFlight = false;
        platform::NotificationCenter::defaultCenter()->post("com.zerivoquastel.morvix.ProcessingFinished");
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainLoop& loop = platform::MainLoop::main();
    std::shared_ptr<NotificationsDispatcher> dispatcher;
    std::shared_ptr<ServerBinding> binding;
    std::shared_ptr<FakeTransport> transport;
};

// Parses each JSON text into a Value, so that expected operations can be compared with
// queuedOperations.
std::vector<Value> parse(std::initializer_list<const char*> texts)
{
    std::vector<Value> values;
    for (const char* text : texts)
        values.push_back(Value::parse(text));
    return values;
}

} // namespace

// The start in SetUp already opened the session. receivedRequestCounter adds no recorded call; it
// only sets the counter to 9.
TEST_F(ServerBindingTest, StartOpensASessionAndLifeCycleCallsReachTheTransport)
{
    binding->suspend();
    binding->resume();
    binding->retry();
    binding->receivedRequestCounter(9);
    EXPECT_EQ(transport->calls, (std::vector<std::string> { "newSession http://127.0.0.1:8080/app", "suspend", "resume", "retry" }));
    EXPECT_EQ(transport->counter, 9);
    EXPECT_TRUE(binding->isActive());
    EXPECT_FALSE(binding->isProcessing());
    EXPECT_FALSE(binding->supportsCustomDrawer());
}

TEST_F(ServerBindingTest, StopSendsTheShutdownHead)
{
    // Stopping yields one body whose head holds only shutdown, with an empty operations array.
    dispatcher->stop();
    ASSERT_EQ(transport->bodies.size(), 1u);
    EXPECT_EQ(transport->bodies[0], R"({"head":{"shutdown":true},"operations":[]})");
}

TEST_F(ServerBindingTest, StoredChangesOfOneKeyFoldIntoTheLaterValue)
{
    Notifications::forObject("t1")->attributeChanged("a", "text").store();
    Notifications::forObject("t1")->attributeChanged("ab", "text").store();
    // Storing alone sends nothing, so the flush is what sends. The two sets of text on t1 are
    // adjacent and fold, and the later "ab" wins.
    binding->flush();
    ASSERT_EQ(transport->bodies.size(), 1u);
    EXPECT_EQ(transport->bodies[0], R"({"operations":[["set","t1",{"text":"ab"}]]})");
    EXPECT_TRUE(binding->isEmpty());
}

TEST_F(ServerBindingTest, ANumberRecordedFloatingPointKeepsItsFractionAndTheMarkStaysWithTheRecordedValue)
{
    // Marked values keep ".0" at any size and sign of zero, also when their set folds with
    // others; the rest of the set, a nested value and a later plain value of the key do not.
    Notifications::forObject("d")->floatingPointChanged(-60, "offset").floatingPointChanged(-0.0, "zero").store();
    Notifications::forObject("d")->attributeChanged(2.0, "width").floatingPointChanged(1e20, "huge").store();
    Notifications::forObject("d")->attributeChanged(Value::parse(R"({"offset":3.0})"), "nested").store();
    Notifications::forObject("e")->attributeChanged(2.0, "offset").store();
    binding->flush();
    ASSERT_EQ(transport->bodies.size(), 1u);
    // Worked through: marked -60 prints -60.0, and marked -0.0 keeps its sign. Width, stored as
    // 2.0 without the mark, prints 2, even though it shares a set with the marked huge value,
    // which prints every digit plus .0. The nested 3.0 prints 3, and e's offset prints 2.
    EXPECT_EQ(transport->bodies[0], R"({"operations":[["set","d",{"offset":-60.0,"zero":-0.0,"width":2,)"
                                    R"("huge":100000000000000000000.0,"nested":{"offset":3}}],["set","e",{"offset":2}]]})");

    // Once the first request ends, a marked 1.5 and then a plain 4.0 on the same key fold to the
    // later value, and the mark goes with the 1.5.
    finishRequest();
    Notifications::forObject("d")->floatingPointChanged(1.5, "offset").store();
    Notifications::forObject("d")->attributeChanged(4.0, "offset").store();
    binding->flush();
    ASSERT_EQ(transport->bodies.size(), 2u);
    EXPECT_EQ(transport->bodies[1], R"({"operations":[["set","d",{"offset":4}]]})");

    // A later session's object under the same id records its own values.
    dispatcher->reset();
    dispatcher->start();
    Notifications::forObject("d")->attributeChanged(-60.0, "offset").store();
    binding->flush();
    ASSERT_EQ(transport->bodies.size(), 1u);
    EXPECT_EQ(transport->bodies[0], R"({"operations":[["set","d",{"offset":-60}]]})");
}

TEST_F(ServerBindingTest, AnEventRepeatedWhileARequestIsInFlightGoesOutOnce)
{
    // With a request in flight, each fireSelection is queued instead of sent, and identical ones
    // meld into a single notify.
    transport->inFlight = true;
    for (int i = 0; i < 3; ++i)
        Notifications::forObject("b1")->fireSelection();
    EXPECT_TRUE(transport->bodies.empty());
    finishRequest();
    ASSERT_EQ(transport->bodies.size(), 1u);
    EXPECT_EQ(transport->bodies[0], R"({"operations":[["notify","b1","Selection",{}]]})");
}

TEST_F(ServerBindingTest, RepeatedBlocksMeldTheirSetsAndKeepOneEvent)
{
    transport->inFlight = true;
    // Each line is one block of a set followed by a notify. The second block folds its set into
    // the first, with selection 2 replacing 1 and focus added, and its matching notify is dropped.
    Notifications::forObject("s1")->attributeChanged(1, "selection").fireSelection();
    Notifications::forObject("s1")->attributeChanged(2, "selection").attributeChanged(true, "focus").fireSelection();
    EXPECT_EQ(binding->queuedOperations(),
        parse({ R"(["set","s1",{"selection":2,"focus":true}])", R"(["notify","s1","Selection",{}])" }));
}

TEST_F(ServerBindingTest, EqualityIgnoresKeyOrderAndNumberKind)
{
    transport->inFlight = true;
    // x is 1 against 1.0 and y is 2.0 against 2, with the keys in swapped order. The two Move
    // events still compare equal, so only one is queued.
    Notifications::forObject("c1")->fireEvent("Move", Value::parse(R"({"x":1,"y":2.0})"));
    Notifications::forObject("c1")->fireEvent("Move", Value::parse(R"({"y":2,"x":1.0})"));
    EXPECT_EQ(binding->queuedOperations().size(), 1u);
}

TEST_F(ServerBindingTest, EventsWithDifferentAttributesAreBothKeptInOrder)
{
    transport->inFlight = true;
    // The x values differ, so the second Move is not equal to the first and both stay in firing
    // order.
    Notifications::forObject("c1")->fireEvent("Move", Value { { "x", 1 } });
    Notifications::forObject("c1")->fireEvent("Move", Value { { "x", 2 } });
    EXPECT_EQ(binding->queuedOperations(),
        parse({ R"(["notify","c1","Move",{"x":1}])", R"(["notify","c1","Move",{"x":2}])" }));
}

TEST_F(ServerBindingTest, OnlyAdjacentSetsOnOneTargetFold)
{
    // A's first set is cut off from its later ones by B's set. Only the last two A sets are
    // adjacent, and they fold into {y:2,x:3}.
    Notifications::forObject("A")->attributeChanged(1, "x").store();
    Notifications::forObject("B")->attributeChanged(1, "x").store();
    Notifications::forObject("A")->attributeChanged(2, "y").store();
    Notifications::forObject("A")->attributeChanged(3, "x").store();
    EXPECT_EQ(binding->queuedOperations(),
        parse({ R"(["set","A",{"x":1}])", R"(["set","B",{"x":1}])", R"(["set","A",{"y":2,"x":3}])" }));
}

TEST_F(ServerBindingTest, MergeRulesOnAPlainQueue)
{
    auto wire = [](std::initializer_list<const char*> texts) {
        std::vector<WireOperation> operations;
        for (auto& array : parse(texts))
            operations.push_back(WireOperation::fromArray(std::move(array)));
        return operations;
    };
    auto arrays = [](const std::vector<WireOperation>& operations) {
        std::vector<Value> result;
        for (const auto& operation : operations)
            result.push_back(operation.toArray());
        return result;
    };
    // A longer block than the queue is appended, then folded where it joins.
    std::vector<WireOperation> queue = wire({ R"(["set","A",{"x":1}])" });
    // resolveInto works on a plain vector. The queue ends in A's set and the block begins with
    // one, so these two fold and the call is appended after them.
    ServerBinding::resolveInto(wire({ R"(["set","A",{"y":2}])", R"(["call","A","go",{}])" }), queue);
    EXPECT_EQ(arrays(queue), parse({ R"(["set","A",{"x":1,"y":2}])", R"(["call","A","go",{}])" }));
    // A call matching the tail is melded away; a different call is not.
    ServerBinding::resolveInto(wire({ R"(["call","A","go",{}])" }), queue);
    EXPECT_EQ(queue.size(), 2u);
    ServerBinding::resolveInto(wire({ R"(["call","A","stop",{}])" }), queue);
    EXPECT_EQ(queue.size(), 3u);
    // An empty block changes nothing; an array of another shape is only ever equal to itself.
    ServerBinding::resolveInto({}, queue);
    EXPECT_EQ(queue.size(), 3u);
    // These four-element arrays do not fold like sets: of the three given across both blocks, two
    // remain, so the queue grows from 3 to 5.
    ServerBinding::resolveInto(wire({ R"(["set","A",{"x":1},"extra"])", R"(["set","A",{"x":1},"extra"])" }), queue);
    ServerBinding::resolveInto(wire({ R"(["set","A",{"x":1},"extra"])" }), queue);
    EXPECT_EQ(arrays(queue).back(), Value::parse(R"(["set","A",{"x":1},"extra"])"));
    EXPECT_EQ(queue.size(), 5u);
}

TEST_F(ServerBindingTest, TheQueuesWeightFollowsEveryMergeAndTheBoundDropsWholeMessagesOnly)
{
    // The weight is kept as messages merge, not measured again: after each kind of merge it
    // is what the queued arrays weigh.
    auto weighed = [&] {
        // Measures every queued array afresh with ValueSize, to check the binding's running
        // queuedBytes against it.
        std::size_t bytes = 0;
        for (const auto& operation : binding->queuedOperations())
            bytes += platform::ValueSize::of(operation);
        return bytes;
    };
    transport->inFlight = true;
    Notifications::forObject("s1")->attributeChanged("short", "text").store();
    Notifications::forObject("s1")->attributeChanged(std::string(100, 'x'), "text").attributeChanged(1, "n").store();
    Notifications::forObject("s1")->attributeChanged("s", "text").fireSelection();
    Notifications::forObject("s1")->attributeChanged(Value::array({ 1, 2, 3 }), "list").fireSelection();
    Notifications::forObject("s2")->fireEvent("Move", Value { { "x", 1 } });
    Notifications::forObject("s2")->fireEvent("Move", Value { { "x", 1 } });
    Notifications::forObject("s2")->attributeChanged(2, "y").store();
    // Trace: s1's sets fold into one, and the two selection blocks meld, leaving a set and a
    // notify. The second identical Move is dropped, and s2's set follows, which makes 4.
    EXPECT_EQ(binding->queuedOperations().size(), 4u);
    EXPECT_EQ(binding->queuedBytes(), weighed());

    // Past the bound a message goes whole, even one that would fold; what waits stays.
    auto queued = binding->queuedOperations();
    // This leaves only 40 bytes of room above what is already queued.
    binding->setQueueLimit(binding->queuedBytes() + 40);
    // This message is dropped whole, even though its set would fold into s2's tail set. The s3
    // block after it is dropped too, and the queue stays as it was.
    Notifications::forObject("s2")->attributeChanged(std::string(10, 'y'), "y").attributeChanged(3, "z").store();
    Notifications::forObject("s3")->attributeChanged(1, "a").fireSelection();
    EXPECT_EQ(binding->queuedOperations(), queued);
    // A set this small fits. It folds into s2's tail set, replacing y 2 with 3, and the running
    // weight still matches a fresh measure after the fold.
    Notifications::forObject("s2")->attributeChanged(3, "y").store();
    EXPECT_EQ(binding->queuedBytes(), weighed());
    EXPECT_EQ(binding->queuedOperations().back(), Value::parse(R"(["set","s2",{"y":3}])"));
    // Sending the queue empties it, and its weight goes back to 0.
    finishRequest();
    EXPECT_EQ(binding->queuedBytes(), 0u);
    ASSERT_EQ(transport->bodies.size(), 1u);
}

TEST_F(ServerBindingTest, AnswersAreTakenWhileTheQueueHasRoomAndTheirFailuresGoOnceItIsFull)
{
    // A script's result may have 16 MiB of text, as many bytes as the queue's bound.
    constexpr EventDeclaration kResult { .name = "evaluationSucceeded", .operation = EventDeclaration::Operation::Call };
    constexpr EventDeclaration kNoResult { .name = "evaluationFailed", .operation = EventDeclaration::Operation::Call };
    constexpr EventDeclaration kState { .name = "StateChange" };
    // Builds an answer whose result array holds one string of the given number of bytes.
    auto result = [](std::size_t bytes) { return Value { { "result", Value::array({ std::string(bytes, 'r') }) } }; };
    transport->inFlight = true;
    Notifications::forObject("d")->attributeChanged(320, "width").store();
    // The queue had room, so this result is taken even though it is as large as the bound alone.
    // That pushes the weight past the bound.
    Notifications::forObject("b1")->answer(kResult, result(ServerBinding::kMaximumQueuedBytes), kNoResult);
    EXPECT_GT(binding->queuedBytes(), ServerBinding::kMaximumQueuedBytes);

    // Behind it the queue is full: a second result goes as its call's failure, saying why when
    // the failure has a place for that; an ordinary message is dropped.
    Notifications::forObject("b2")->answer(kResult, result(ServerBinding::kMaximumQueuedBytes - 100), kNoResult);
    // This failure value names "message" as its field, so the error state that goes out carries
    // text naming the answer and the bound.
    Notifications::forObject("r1")->answer(kState, Value { { "state", "finished" }, { "response", "x" } }, kState,
        Value { { "state", "error" } }, "message");
    // An ordinary set on a full queue is dropped, which is why only four operations reach the
    // body.
    Notifications::forObject("d")->attributeChanged(568, "height").store();
    finishRequest();
    ASSERT_EQ(transport->bodies.size(), 1u);
    auto sent = Value::parse(transport->bodies[0])["operations"];
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], Value::parse(R"(["set","d",{"width":320}])"));
    EXPECT_EQ(sent[1][3]["result"][0].get_ref<const std::string&>().size(), ServerBinding::kMaximumQueuedBytes);
    EXPECT_EQ(sent[2], Value::parse(R"(["call","b2","evaluationFailed",{}])"));
    EXPECT_EQ(sent[3][3]["state"], "error");
    EXPECT_NE(sent[3][3]["message"].get<std::string>().find("the answer of "), std::string::npos) << sent[3];
    EXPECT_NE(sent[3][3]["message"].get<std::string>().find("at most 16777216"), std::string::npos) << sent[3];

    // With room again, the result just under the bound goes whole.
    Notifications::forObject("b2")->answer(kResult, result(ServerBinding::kMaximumQueuedBytes - 100), kNoResult);
    finishRequest();
    ASSERT_EQ(transport->bodies.size(), 2u);
    EXPECT_EQ(Value::parse(transport->bodies[1])["operations"][0][2], "evaluationSucceeded");
}

TEST_F(ServerBindingTest, ScheduledFlushComesAThirdOfASecondAfterTheLastSchedule)
{
    // Trace: the first schedule is at 0 ms and the second, at 200 ms, restarts the wait. At 499 ms
    // nothing has gone out; at 500 ms, 300 ms after the last schedule, both sets go out folded and
    // no timer remains.
    Notifications::forObject("d")->attributeChanged(320, "width").schedule();
    loop.advanceBy(200ms);
    Notifications::forObject("d")->attributeChanged(568, "height").schedule();
    loop.advanceBy(299ms);
    EXPECT_TRUE(transport->bodies.empty());
    loop.advanceBy(1ms);
    ASSERT_EQ(transport->bodies.size(), 1u);
    EXPECT_EQ(transport->bodies[0], R"({"operations":[["set","d",{"width":320,"height":568}]]})");
    EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

TEST_F(ServerBindingTest, ScheduleFromAnotherThreadFlushesOnTheMainLoop)
{
    // The message is scheduled on a worker thread that is joined at once. The flush still fires
    // from the main loop's timer, which sentOnMainThread confirms.
    std::thread([] { Notifications::forHead()->zubInitialize().schedule(); }).join();
    loop.advanceBy(300ms);
    ASSERT_EQ(transport->bodies.size(), 1u);
    EXPECT_EQ(transport->bodies[0], R"({"head":{"zub_initialize":true},"operations":[]})");
    EXPECT_TRUE(transport->sentOnMainThread);
}

TEST_F(ServerBindingTest, ProcessingFinishedFlushesAndCancelsThePendingFlush)
{
    Notifications::forObject("d")->attributeChanged(1, "x").schedule();
    // The end of the request flushes at once and removes the scheduled timer, so a further second
    // on the clock sends nothing more.
    finishRequest();
    EXPECT_EQ(transport->bodies.size(), 1u);
    EXPECT_EQ(loop.pendingTimerCount(), 0u);
    loop.advanceBy(1s);
    EXPECT_EQ(transport->bodies.size(), 1u);
}

TEST_F(ServerBindingTest, NothingIsSentWhileBusyAndAnEmptyFlushReportsIt)
{
    transport->inFlight = true;
    // The ping waits because a request is in flight. The counter set to 4 before the request ends
    // shows up in the head of the body that follows.
    Notifications::forHead()->ping();
    EXPECT_TRUE(transport->bodies.empty());
    transport->counter = 4;
    finishRequest();
    ASSERT_EQ(transport->bodies.size(), 1u);
    EXPECT_EQ(transport->bodies[0], R"({"head":{"ping":true,"requestCounter":4},"operations":[]})");
    // A second end of request finds the queue empty: it sends no body and calls queueFlushed
    // instead.
    finishRequest();
    EXPECT_EQ(transport->bodies.size(), 1u);
    EXPECT_EQ(transport->calls.back(), "queueFlushed");
}

TEST_F(ServerBindingTest, HeadAttributesAndOperationsTravelTogether)
{
    Notifications::forHead()->setAttribute(1, "custom").store();
    Notifications::forHead()->setAttribute(2, "custom").store();
    // Head attributes are only stored. The event, fired with nothing in flight, goes out at once
    // and takes the head along, with the later custom value 2.
    Notifications::forObject("w")->fireEvent("Help");
    ASSERT_EQ(transport->bodies.size(), 1u);
    EXPECT_EQ(transport->bodies[0], R"({"head":{"custom":2},"operations":[["notify","w","Help",{}]]})");
}

TEST_F(ServerBindingTest, AMessageChangedAfterItWasHandedOnDoesNotChangeTheQueue)
{
    auto message = Notifications::forObject("w");
    message->attributeChanged("a", "text").store();
    // This change is made after the store, so the queue still holds "a" until the message is
    // handed on again.
    message->attributeChanged("b", "text");
    EXPECT_EQ(binding->queuedOperations(), parse({ R"(["set","w",{"text":"a"}])" }));
    message->store(); // handed on again: queued again, and folded
    EXPECT_EQ(binding->queuedOperations(), parse({ R"(["set","w",{"text":"b"}])" }));
}

TEST_F(ServerBindingTest, EveryOperationOfAMessageGoesOutAsRecordedEachTimeItIsHandedOn)
{
    auto message = Notifications::forObject("w");
    // Both x values fold within the message, so x holds 2 and stays in its first position, ahead
    // of text.
    message->attributeChanged(1, "x").attributeChanged("a", "text").attributeChanged(2, "x");
    message->fireEvent("Scrolled", Value::array({ 1, 2 })); // attributes that are no map are sent as given
    message->call("measure", Value { { "size", 12 } }); // in flight: the whole message is queued again
    // This set is queued after the call, so it cannot fold into w's earlier set.
    Notifications::forObject("w")->attributeChanged(true, "visible").store();
    finishRequest();
    EXPECT_EQ(transport->bodies, (std::vector<std::string> {
                                     R"({"operations":[["set","w",{"x":2,"text":"a"}],["notify","w","Scrolled",[1,2]]]})",
                                     R"({"operations":[["set","w",{"x":2,"text":"a"}],["notify","w","Scrolled",[1,2]],)"
                                     R"(["call","w","measure",{"size":12}],["set","w",{"visible":true}]]})",
                                 }));
}

TEST_F(ServerBindingTest, TheTransportSendsWithoutTheBindingsLockAndAFlushAskedMeanwhileIsNotLost)
{
    // A transport may reach the session while it sends (a reload takes the dispatcher's lock),
    // and a thread posting a message holds the dispatcher's lock while it reaches the binding:
    // the binding must not hold its own lock across the send. Here the transport waits for such
    // a thread, then the request ends at once and asks for the next flush from inside the send.
    std::future<void> poster;
    // posterFinished stays false if the poster is still blocked after 10 s. That is how a binding
    // lock held across the send shows up.
    bool posterFinished = false;
    // The hook runs inside the first sendMessage. The poster stores x 2 during the send, then the
    // request ends, asking for the next flush from inside the send.
    transport->whileSending = [&] {
        poster = std::async(std::launch::async, [] { Notifications::forObject("w")->attributeChanged(2, "x").store(); });
        posterFinished = poster.wait_for(10s) == std::future_status::ready; // a safety net against the deadlock
        finishRequest();
    };
    Notifications::forObject("w")->attributeChanged(1, "x").store();
    binding->flush();
    poster.wait();
    EXPECT_TRUE(posterFinished);
    // Two bodies: the first carries x 1, and the second carries the poster's x 2, queued during
    // the send and sent by the flush asked meanwhile.
    EXPECT_EQ(transport->bodies,
        (std::vector<std::string> { R"({"operations":[["set","w",{"x":1}]]})", R"({"operations":[["set","w",{"x":2}]]})" }));
}

TEST_F(ServerBindingTest, ResetDropsEverythingAndAFlushWithoutTransportDiscards)
{
    Notifications::forObject("w")->attributeChanged(1, "x").schedule();
    auto old = transport;
    // Reset destroys the old transport, empties the queue, cancels the scheduled flush and leaves
    // the binding inactive.
    dispatcher->reset();
    EXPECT_EQ(old->calls.back(), "destroy");
    EXPECT_TRUE(binding->isEmpty());
    EXPECT_EQ(loop.pendingTimerCount(), 0u);
    EXPECT_FALSE(binding->isActive());
    EXPECT_FALSE(binding->isProcessing());

    Notifications::forObject("w")->fireSelection(); // no transport: dropped, no crash
    EXPECT_TRUE(binding->isEmpty());
    // Starting again calls the factory, so transport now points at a new FakeTransport.
    dispatcher->start();
    EXPECT_NE(transport, old);
    // The set scheduled before the reset is gone, so the flush sends nothing to either transport.
    binding->flush();
    EXPECT_TRUE(transport->bodies.empty());
    EXPECT_TRUE(old->bodies.empty());
}

TEST_F(ServerBindingTest, DestroyingTheBindingCancelsItsPendingFlush)
{
    Notifications::forObject("w")->attributeChanged(1, "x").schedule();
    EXPECT_EQ(loop.pendingTimerCount(), 1u);
    // With the binding released, its scheduled timer is removed from the loop, and advancing the
    // clock sends nothing.
    dispatcher.reset();
    binding.reset();
    EXPECT_EQ(loop.pendingTimerCount(), 0u);
    loop.advanceBy(1s);
    EXPECT_TRUE(transport->bodies.empty());
}
