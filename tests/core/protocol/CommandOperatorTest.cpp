#include "core/protocol/CommandOperator.h"

#include "tests/support/SessionFixture.h"

#include "core/base/LogEntry.h"
#include "core/objects/BasicObject.h"
#include "core/objects/ClientContext.h"
#include "core/objects/ObjectRegistry.h"
#include "core/objects/RemoteClass.h"
#include "core/objects/ServiceObject.h"
#include "core/objects/WidgetRegistry.h"
#include "core/outgoing/Notifications.h"
#include "core/protocol/ProtocolReader.h"
#include "core/session/ProtocolTransport.h"
#include "networking/NetNetworkActivityIndicatorManager.h"
#include "networking/NetURLConnectionOperation.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/net/NetworkThread.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLConnectionDelegate.h"
#include "platform/net/URLRequest.h"
#include "platform/net/Url.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace morvix;
using platform::Value;
using namespace std::chrono_literals;

namespace {

// The session as the operator and the objects see it, over a real object registry.
class FakeSession final : public ClientContext,
                          public CommandOperator::Session,
                          public std::enable_shared_from_this<FakeSession> {
public:
    std::shared_ptr<RemoteObject> objectById(const std::string& id) override { return registry->objectById(id); }
    void removeObjectById(const std::string& id) override { registry->removeObjectById(id); }
    void log(const LogEntry& entry) override
    {
        sessionLog.push_back(entry.message());
        sessionTypes.push_back(entry.type());
    }

    std::shared_ptr<ClientContext> clientContext() override { return shared_from_this(); }
    std::shared_ptr<ObjectRegistry> objectRegistry() override { return registry; }
    // Head keys reach the session on the main thread, like operations.
    void changeBaseURL(const std::string& url) override { head("url " + url); }
    void receivedRequestCounter(long counter) override { head("counter " + std::to_string(counter)); }
    void setMorvixUIActive(bool active) override { head(active ? "ui on" : "ui off"); }
    void head(std::string change) { heads.push_back(change + (platform::isMainThread() ? "" : " off main")); }

    std::shared_ptr<ObjectRegistry> registry = ObjectRegistry::create();
    std::vector<std::string> sessionLog;
    std::vector<LogEntry::Type> sessionTypes;
    std::vector<std::string> logged; // the system log, see the fixture
    std::vector<std::string> heads;
};

std::vector<std::string>* g_events = nullptr;
std::function<void(const std::string&)> g_hook;

void record(std::string event)
{
    if (g_hook)
        g_hook(event);
    if (g_events)
        g_events->push_back(std::move(event));
}

class Widget : public RemoteClass<Widget> {
public:
    static constexpr std::string_view kRemoteType = "test.Widget";

    Widget(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
        : RemoteClass(key, std::move(id), std::move(client))
    {
        registerSelector(&Widget::go, "go");
        registerSelector(&Widget::fail, "fail");
    }

    static const PropertyTable& properties()
    {
        static const PropertyTable table = PropertyTable::extend<Widget>(BasicObject::properties())
                                               .string("text", &Widget::setText, &Widget::text)
                                               .dictionary("data", &Widget::setData)
                                               .number("alpha", &Widget::setAlpha);
        return table;
    }
    static const PropertyNames& remoteObjectProperties()
    {
        static const PropertyNames names = extendPropertyNames(BasicObject::remoteObjectProperties(), { "text" });
        return names;
    }

    void setText(std::optional<std::string> text)
    {
        record(objectId() + " text " + text.value_or("-") + (platform::isMainThread() ? "" : " off main"));
        m_text = std::move(text);
    }
    std::optional<std::string> text() const { return m_text; }
    void setData(std::optional<Value>) { record(objectId() + " data"); }
    void setAlpha(std::optional<Value>) { record(objectId() + " alpha"); }
    void setParent(std::shared_ptr<RemoteObject> parent) override
    {
        record(objectId() + " parent");
        BasicObject::setParent(std::move(parent));
    }
    void registered() override { record(objectId() + " registered"); }

    std::optional<Value> go(const Value* properties) { return properties ? (*properties)["x"] : Value("none"); }
    std::optional<Value> fail(const Value*) { return Value::array().at(3); }

private:
    std::optional<std::string> m_text;
};

class Service : public RemoteClass<Service>, public ServiceObject {
public:
    static constexpr std::string_view kRemoteType = "test.Service";

    Service(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
        : RemoteClass(key, std::move(id), std::move(client))
    {
        registerSelector(&Service::ping, "ping");
    }
    void synchronize() override { }
    void registered() override { record(objectId() + " registered"); }
    std::optional<Value> ping(const Value*) { return Value("pong"); }
};

class CommandOperatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop.resetForTesting();
        WidgetRegistry::instance().addHandler<Widget>();
        WidgetRegistry::instance().addHandler<Service>();
        g_events = &events;
        // Failed operations go to the system log; the operator applies everything on the main
        // thread, but a malformed array is reported on the caller's.
        platform::setSystemLogSink([weak = std::weak_ptr(session)](const std::string& line) {
            static std::mutex mutex;
            std::lock_guard lock(mutex);
            if (auto session = weak.lock())
                session->logged.push_back(line);
        });
    }
    void TearDown() override
    {
        g_events = nullptr;
        g_hook = nullptr;
        platform::setSystemLogSink({});
        if (session)
            session->registry->reset();
        WidgetRegistry::instance().resetForTesting();
        loop.resetForTesting();
    }

    std::optional<Value> apply(const char* operation) { return op->processOperation(Value::parse(operation)); }
    // Pumps the loop until everything a reader off the main thread handed to `commandOperator`
    // has been applied or skipped.
    void waitUntilApplied(CommandOperator& commandOperator)
    {
        bool applied = false;
        commandOperator.afterHandedOver([&] { applied = true; });
        ASSERT_TRUE(loop.runUntil([&] { return applied; }, 10s));
    }

    platform::MainLoop& loop = platform::MainLoop::main();
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::shared_ptr<CommandOperator> op = CommandOperator::create(session);
    std::vector<std::string> events;
};

} // namespace

TEST_F(CommandOperatorTest, CreateAppliesDataFirstAndParentLastThenRegisters)
{
    apply(R"(["create","w1","test.Widget"])");
    apply(R"(["create","w2","test.Widget",{"parent":"w1","text":"hi","data":{},"unknown":1}])");
    EXPECT_EQ(events, (std::vector<std::string> { "w1 registered", "w2 data", "w2 text hi", "w2 parent", "w2 registered" }));
    auto parent = std::dynamic_pointer_cast<BasicObject>(session->registry->objectById("w1"));
    ASSERT_EQ(parent->objects().size(), 1u);
    EXPECT_EQ(parent->objects()[0], session->registry->objectById("w2"));
    EXPECT_TRUE(session->logged.empty());
    EXPECT_TRUE(session->sessionLog.empty());
}

TEST_F(CommandOperatorTest, SecondCreateOfAnExistingIdChangesNothing)
{
    apply(R"(["create","w1","test.Widget",{"text":"a"}])");
    auto first = session->registry->objectById("w1");
    apply(R"(["create","w1","test.Widget",{"text":"b"}])");
    EXPECT_EQ(session->registry->objectById("w1"), first);
    EXPECT_EQ(events, (std::vector<std::string> { "w1 text a", "w1 registered" }));
}

TEST_F(CommandOperatorTest, UnknownTypesIdsAndOperationsAreIgnoredAndEachUnknownTypeIsNotedOnce)
{
    apply(R"(["create","w1","zub.widgets.NoSuchThing",{"text":"a"}])");
    apply(R"(["create","w2","zub.widgets.NoSuchThing"])");
    apply(R"(["create","w3","other.Unknown"])");
    apply(R"(["set","w9",{"text":"a"}])");
    apply(R"(["create","w1","test.Widget"])");
    apply(R"(["frobnicate","w1",{"text":"a"}])");
    EXPECT_EQ(session->registry->count(), 1u);
    EXPECT_EQ(events, (std::vector<std::string> { "w1 registered" }));
    EXPECT_TRUE(session->logged.empty());
    EXPECT_EQ(session->sessionLog, (std::vector<std::string> {
                                       "create of unknown type 'zub.widgets.NoSuchThing' skipped: no class is registered for it",
                                       "create of unknown type 'other.Unknown' skipped: no class is registered for it",
                                   }));
    EXPECT_EQ(session->sessionTypes, (std::vector<LogEntry::Type> { LogEntry::Type::Debug, LogEntry::Type::Debug }));
}

TEST_F(CommandOperatorTest, TypeNameUsedAsIdCreatesTheObjectOnDemand)
{
    EXPECT_EQ(apply(R"(["call","test.Service","ping"])"), Value("pong"));
    EXPECT_TRUE(session->registry->objectById("test.Service"));
    // The create itself then finds the object and has no effect: its properties are not applied.
    apply(R"(["create","test.Widget","test.Widget",{"text":"ignored"}])");
    EXPECT_EQ(events, (std::vector<std::string> { "test.Service registered", "test.Widget registered" }));
}

TEST_F(CommandOperatorTest, SetFailureKeepsEarlierKeysAndLogsTheException)
{
    apply(R"(["create","w1","test.Widget"])");
    apply(R"(["set","w1",{"text":"a","alpha":"not a number","data":{}}])");
    // "data" goes first, then "text"; "alpha" fails and nothing after it is applied.
    EXPECT_EQ(events, (std::vector<std::string> { "w1 registered", "w1 data", "w1 text a" }));
    ASSERT_EQ(session->logged.size(), 1u);
    EXPECT_TRUE(session->logged[0].starts_with("catching 'Incorrect Parameter' reason 'Property 'alpha' of widget 'w1'"))
        << session->logged[0];
    // The session log gets the same line, as an error.
    EXPECT_EQ(session->sessionLog, session->logged);
    EXPECT_EQ(session->sessionTypes, (std::vector<LogEntry::Type> { LogEntry::Type::Error }));
}

TEST_F(CommandOperatorTest, CreationWhoseSetFailsIsNotRegistered)
{
    apply(R"(["create","w1","test.Widget",{"alpha":"bad"}])");
    EXPECT_FALSE(session->registry->objectById("w1"));
    EXPECT_EQ(session->logged.size(), 1u);
    apply(R"(["create","w2","test.Widget"])");
    EXPECT_TRUE(session->registry->objectById("w2"));
}

TEST_F(CommandOperatorTest, MalformedOperationsAreLoggedAndTheNextOneIsApplied)
{
    apply(R"(["create","w1","test.Widget"])");
    for (const char* bad : { R"(["destroy"])", R"([1,"w1"])", R"(["set",2,{}])", R"(["call","w1"])",
             R"(["get","w1",5])", R"("set")", R"([])", R"(["create","w2"])" })
        EXPECT_EQ(apply(bad), std::nullopt) << bad;
    EXPECT_EQ(session->logged.size(), 8u);
    for (const auto& line : session->logged)
        EXPECT_TRUE(line.starts_with("catching 'Incorrect Parameter' reason 'operation ")) << line;
    EXPECT_EQ(session->sessionLog, session->logged);
    apply(R"(["set","w1",{"text":"after"}])");
    EXPECT_EQ(events.back(), "w1 text after");
}

TEST_F(CommandOperatorTest, OtherExceptionsOfAnObjectAreLoggedInTheSameFormat)
{
    apply(R"(["create","w1","test.Widget"])");
    EXPECT_EQ(apply(R"(["call","w1","fail"])"), std::nullopt);
    ASSERT_EQ(session->logged.size(), 1u);
    EXPECT_TRUE(session->logged[0].starts_with("catching 'nlohmann::")) << session->logged[0];
    EXPECT_NE(session->logged[0].find("' reason '"), std::string::npos);
}

TEST_F(CommandOperatorTest, ArgumentsArePickedByOperationName)
{
    apply(R"(["create","w1","test.Widget",{"text":"t"}])");
    EXPECT_EQ(apply(R"(["get","w1","text"])"), Value("t"));
    EXPECT_EQ(apply(R"(["call","w1","go",{"x":5}])"), Value(5));
    EXPECT_EQ(apply(R"(["call","w1","go",[1]])"), Value("none")); // not an object: absent
    EXPECT_EQ(apply(R"(["call","w1","unregistered",{}])"), std::nullopt);
    apply(R"(["set","w1","text"])");
    apply(R"(["set","w1",{"text":"u"},"extra"])");
    EXPECT_EQ(events.back(), "w1 text u");
    apply(R"(["destroy","w1"])");
    EXPECT_FALSE(session->registry->objectById("w1"));
}

TEST_F(CommandOperatorTest, HeadKeysChangeTheSessionOnlyWithTheirOwnKinds)
{
    EXPECT_EQ(op->processHead(7, "requestCounter"), std::nullopt);
    op->processHead(0, "requestCounter");
    op->processHead(9007199254740992.0, "requestCounter"); // 2^53
    op->processHead(12.0, "requestCounter");
    // Not an integer from 0 to 2^53: refused and logged, never clamped.
    for (const Value& bad : { Value("7"), Value(7.9), Value(1e300), Value(-1), Value(std::uint64_t(1) << 63),
             Value(9007199254740993), Value(std::numeric_limits<double>::infinity()), Value(true), Value(nullptr) })
        op->processHead(bad, "requestCounter");
    op->processHead("/app", "url");
    op->processHead(3, "url");
    op->processHead(true, "morvix.UI");
    op->processHead(0, "morvix.UI");
    op->processHead("on", "morvix.UI");
    op->processHead(1, "other");
    EXPECT_EQ(session->heads, (std::vector<std::string> { "counter 7", "counter 0", "counter 9007199254740992", "counter 12",
                                  "url /app", "ui on", "ui off" }));
    ASSERT_EQ(session->logged.size(), 11u);
    EXPECT_EQ(session->logged[0], "catching 'Incorrect Parameter' reason 'head key 'requestCounter' expects an integer from 0 "
                                  "to 2^53 but got '7''");
    EXPECT_EQ(session->logged[9], "catching 'Incorrect Parameter' reason 'head key 'url' expects a string but got '3''");
    EXPECT_EQ(op->processHead("Session expired", "error"), "Session expired");
    EXPECT_EQ(op->processHead(406, "error"), std::nullopt);
}

TEST_F(CommandOperatorTest, GoneSessionAppliesNothing)
{
    session.reset();
    EXPECT_EQ(op->processOperation(Value::parse(R"(["create","w1","test.Widget"])")), std::nullopt);
    EXPECT_EQ(op->processHead(1, "requestCounter"), std::nullopt);
    EXPECT_TRUE(events.empty());
}

TEST_F(CommandOperatorTest, ReaderOnAnotherThreadAppliesEverythingOnTheMainThreadInOrder)
{
    auto reader = ProtocolReader::create(op);
    const std::string body = R"({"head":{"requestCounter":2},"operations":[["create","w1","test.Widget",{"text":"a"}],)"
                             R"(["set","w1",{"text":"b"}],["set","w1",{"alpha":"x"}],["set","w1",{"text":"c"}]]})";
    std::atomic<bool> done = false;
    std::thread networking([&] {
        for (char c : body)
            reader->write(std::string_view(&c, 1));
        done = true;
        loop.post([] { }); // wakes the loop to see it
    });
    ASSERT_TRUE(loop.runUntil([&] { return done.load(); }, 10s));
    networking.join();
    waitUntilApplied(*op);
    EXPECT_EQ(session->heads, (std::vector<std::string> { "counter 2" }));
    EXPECT_EQ(events, (std::vector<std::string> { "w1 text a", "w1 registered", "w1 text b", "w1 text c" }));
    EXPECT_EQ(session->logged.size(), 1u);
    EXPECT_FALSE(reader->error());
}

TEST_F(CommandOperatorTest, AbandonedReaderStopsBeforeTheNextOperation)
{
    auto reader = ProtocolReader::create(op);
    // Abandon on the main thread while the reading thread waits for its first operation.
    g_hook = [&](const std::string& event) {
        if (event == "w1 text a")
            reader->abandon();
    };
    std::atomic<bool> done = false;
    std::thread networking([&] {
        reader->write(R"({"operations":[["create","w1","test.Widget",{"text":"a"}],)");
        reader->write(R"(["set","w1",{"text":"b"}]]})");
        done = true;
        loop.post([] { }); // wakes the loop to see it
    });
    ASSERT_TRUE(loop.runUntil([&] { return done.load(); }, 10s));
    networking.join();
    waitUntilApplied(*op);
    EXPECT_EQ(events, (std::vector<std::string> { "w1 text a", "w1 registered" }));
}

// A reader far ahead of the main thread loses nothing: a body of more operations than the queue
// holds, read as one batch, is applied whole and in order, what each operation posts to the main
// loop running before the next one.
TEST_F(CommandOperatorTest, ReaderFarAheadOfTheMainThreadLosesNothing)
{
    auto reader = ProtocolReader::create(op);
    constexpr std::size_t kCount = CommandOperator::kMaximumHandedOver * 2 + 3;
    std::string body = R"({"operations":[["create","w1","test.Widget",{"text":"0"}])";
    for (std::size_t index = 1; index < kCount; ++index)
        body += R"(,["set","w1",{"text":")" + std::to_string(index) + R"("}])";
    body += "]}";
    std::size_t posted = 0;
    g_hook = [&](const std::string& event) {
        if (event.starts_with("w1 text "))
            loop.post([&, event] { events.push_back("posted by " + event); ++posted; });
    };
    std::atomic<bool> done = false;
    std::thread networking([&] {
        op->beginHandOffBatch();
        reader->write(body);
        op->endHandOffBatch(reader);
        done = true;
        loop.post([] { });
    });
    ASSERT_TRUE(loop.runUntil([&] { return done.load(); }, 20s));
    networking.join();
    waitUntilApplied(*op);
    loop.runUntilIdle();
    ASSERT_EQ(posted, kCount);
    std::vector<std::string> expected;
    for (std::size_t index = 0; index < kCount; ++index) {
        expected.push_back("w1 text " + std::to_string(index));
        if (index == 0)
            expected.push_back("w1 registered");
        expected.push_back("posted by w1 text " + std::to_string(index));
    }
    EXPECT_EQ(events, expected);
}

// An operator that counts what a reader hands it.
class CountingOperator final : public CommandOperator {
public:
    explicit CountingOperator(std::weak_ptr<Session> session) : CommandOperator(std::move(session)) { }

    std::optional<Value> processOperation(const Value& operation, const std::atomic<bool>& abandoned) override
    {
        ++handedOver;
        return CommandOperator::processOperation(operation, abandoned);
    }

    std::atomic<int> handedOver = 0;
};

// The queue is bounded by what its values hold as well as by their count: a writer that asks for
// room before each chunk, as the session's stream does, is held long before a thousand large
// values are queued, goes on once the main thread has made room, and loses nothing.
TEST_F(CommandOperatorTest, AWriterAheadWithLargeValuesIsHeldByWhatTheyHold)
{
    auto counting = std::make_shared<CountingOperator>(session);
    auto reader = ProtocolReader::create(counting, ProtocolReader::BodyCopy::Discard);
    constexpr int kCount = 100;
    constexpr std::size_t kChunk = 64 * 1024;
    const std::string text(256 * 1024, 'x');
    std::string body = R"({"operations":[["create","w1","test.Widget",{"text":"0"}])";
    for (int index = 1; index < kCount; ++index)
        body += R"(,["set","w1",{"text":")" + text + R"("}])";
    body += "]}";
    std::atomic<int> handedOverWhenHeld = -1;
    // The main thread, busy with the first operation, holds still until the writer is held or
    // has handed over everything.
    g_hook = [&](const std::string& event) {
        if (event != "w1 text 0")
            return;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (handedOverWhenHeld < 0 && counting->handedOver < kCount && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    };
    std::atomic<bool> done = false;
    std::thread networking([&] {
        for (std::size_t offset = 0; offset < body.size(); offset += kChunk) {
            if (!counting->hasRoomForHandOver()) {
                if (handedOverWhenHeld < 0)
                    handedOverWhenHeld = counting->handedOver.load();
                auto room = std::make_shared<std::atomic<bool>>(false);
                counting->callWhenRoom([room] { *room = true; });
                // Bounded, so that a lost wake-up fails the test instead of hanging its thread.
                auto deadline = std::chrono::steady_clock::now() + 20s;
                while (!*room && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
            }
            counting->beginHandOffBatch();
            reader->write(std::string_view(body).substr(offset, kChunk));
            counting->endHandOffBatch(reader);
        }
        done = true;
        loop.post([] { });
    });
    ASSERT_TRUE(loop.runUntil([&] { return done.load(); }, 20s));
    networking.join();
    waitUntilApplied(*counting);
    ASSERT_GE(handedOverWhenHeld, 0) << "the writer was never held";
    // One chunk past the bound at most, and that chunk ends one value at most.
    EXPECT_LE(handedOverWhenHeld, int(CommandOperator::kMaximumHandedOverBytes / text.size()) + 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "w1 text " + text), kCount - 1);
}

// The values applied are freed on the shared pool; while something else keeps every worker of
// that pool busy, what waits to be freed stays within the queue's byte bound instead of growing
// with the body, and nothing is lost.
TEST_F(CommandOperatorTest, WhatWaitsToBeFreedStaysBoundedWhileTheSharedPoolIsBusy)
{
    // More blockers than workers: the free tasks queue behind them until the pool is released,
    // when the test ends however it ends. The blockers share their gate, which outlives them.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    struct PoolHold {
        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
        PoolHold()
        {
            for (int blocker = 0; blocker < 64; ++blocker) {
                platform::ThreadPool::global().async([gate = gate] {
                    std::unique_lock lock(gate->mutex);
                    gate->opened.wait(lock, [&] { return gate->open; });
                });
            }
        }
        ~PoolHold()
        {
            {
                std::lock_guard lock(gate->mutex);
                gate->open = true;
            }
            gate->opened.notify_all();
        }
    } poolHold;
    auto reader = ProtocolReader::create(op, ProtocolReader::BodyCopy::Discard);
    constexpr int kCount = 160;
    const std::string text(256 * 1024, 'x');
    std::size_t mostWaiting = 0;
    g_hook = [&](const std::string&) { mostWaiting = std::max(mostWaiting, op->disposingBytesForTesting()); };
    for (int index = 0; index < kCount; ++index) {
        std::string body = R"({"operations":[["create","w)" + std::to_string(index) + R"(","test.Widget",{"text":")" + text + R"("}]]})";
        std::thread networking([&] {
            op->beginHandOffBatch();
            reader->write(body);
            op->endHandOffBatch(reader);
        });
        networking.join();
        waitUntilApplied(*op);
        reader = ProtocolReader::create(op, ProtocolReader::BodyCopy::Discard);
    }
    mostWaiting = std::max(mostWaiting, op->disposingBytesForTesting());
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [&](const std::string& event) { return event.ends_with(" text " + text); }), kCount);
    EXPECT_LE(mostWaiting, CommandOperator::kMaximumHandedOverBytes + (std::size_t(1) << 20) + 2 * text.size());
    EXPECT_GT(mostWaiting, 0u);
}

// A request's end runs after what its body's last operation posted, even when the finish of its
// transfer lands in the very turn that applies that operation.
TEST_F(CommandOperatorTest, WhatRunsAfterTheHandOverComesAfterWhatItsLastOperationPosted)
{
    auto reader = ProtocolReader::create(op);
    g_hook = [&](const std::string& event) {
        if (event == "w1 registered")
            loop.post([&] { events.push_back("posted by w1"); });
    };
    // Both the batch's turn and the finish are queued before the loop turns once.
    std::thread networking([&] {
        op->beginHandOffBatch();
        reader->write(R"({"operations":[["create","w1","test.Widget",{"text":"a"}]]})");
        op->endHandOffBatch(reader);
        loop.post([&] { op->afterHandedOver([&] { events.push_back("ended"); }); });
    });
    networking.join();
    ASSERT_TRUE(loop.runUntil([&] { return std::find(events.begin(), events.end(), "ended") != events.end(); }, 10s));
    loop.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string> { "w1 text a", "w1 registered", "posted by w1", "ended" }));
}

// A quit of the main loop while a body is applied keeps the rest of it, and what waits for it
// (a request's end), for when the loop runs again.
TEST_F(CommandOperatorTest, AQuitKeepsWhatAReaderQueuedForTheLoopsNextRun)
{
    auto reader = ProtocolReader::create(op);
    std::string body = R"({"operations":[["create","w1","test.Widget",{"text":"0"}])";
    for (int index = 1; index < 10; ++index)
        body += R"(,["set","w1",{"text":")" + std::to_string(index) + R"("}])";
    body += "]}";
    g_hook = [&](const std::string& event) {
        if (event == "w1 text 3")
            loop.quit();
    };
    bool ended = false;
    std::thread networking([&] {
        op->beginHandOffBatch();
        reader->write(body);
        op->endHandOffBatch(reader);
        op->afterHandedOver([&] { ended = true; });
    });
    loop.run();
    networking.join();
    EXPECT_EQ(events.back(), "w1 text 3");
    EXPECT_FALSE(ended);
    op->afterHandedOver([&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(events.back(), "w1 text 9");
    EXPECT_TRUE(ended);
}

// An operator that tells when the reader has handed it a head key or an operation, before
// the hand-off to the main thread.
class HandOffSignallingOperator final : public CommandOperator {
public:
    explicit HandOffSignallingOperator(std::weak_ptr<Session> session) : CommandOperator(std::move(session)) { }

    std::optional<std::string> processHead(const Value& value, const std::string& key,
        const std::atomic<bool>& abandoned) override
    {
        signal();
        return CommandOperator::processHead(value, key, abandoned);
    }
    std::optional<Value> processOperation(const Value& operation, const std::atomic<bool>& abandoned) override
    {
        signal();
        return CommandOperator::processOperation(operation, abandoned);
    }

    std::atomic<int> handedOver = 0;

private:
    void signal()
    {
        ++handedOver;
        handedOver.notify_all();
    }
};

TEST_F(CommandOperatorTest, AbandonedReaderAppliesNothingThatWasAlreadyWaitingForTheMainThread)
{
    // The first operation posts a task that waits until the reading thread has handed the next
    // head key or operation over (it then waits in the queue, behind that task), and only then
    // abandons the reader.
    for (const char* rest : { R"("head":{"requestCounter":9}})", R"("operations":[["set","w1",{"text":"b"}]]})" }) {
        events.clear();
        session->heads.clear();
        session->registry->reset();
        auto signalling = std::make_shared<HandOffSignallingOperator>(session);
        auto reader = ProtocolReader::create(signalling);
        g_hook = [&](const std::string& event) {
            if (event != "w1 text a")
                return;
            loop.post([&] {
                signalling->handedOver.wait(1);
                reader->abandon();
            });
        };
        std::atomic<bool> done = false;
        std::thread networking([&] {
            reader->write(std::string(R"({"operations":[["create","w1","test.Widget",{"text":"a"}]],)") + rest);
            done = true;
            loop.post([] { }); // wakes the loop to see it
        });
        ASSERT_TRUE(loop.runUntil([&] { return done.load(); }, 10s));
        networking.join();
        waitUntilApplied(*signalling);
        EXPECT_EQ(signalling->handedOver, 2);
        EXPECT_EQ(events, (std::vector<std::string> { "w1 text a", "w1 registered" })) << rest;
        EXPECT_TRUE(session->heads.empty()) << rest;
    }
}

namespace morvix::testing {
namespace {

// Sessions over loopback whose objects are test widgets, which record what is applied to them.
class CommandOperatorSessionTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        WidgetRegistry::instance().addHandler<Widget>();
        g_events = &applied;
    }
    void TearDown() override
    {
        client.reset();
        platform::MainLoop::main().runUntilIdle();
        g_events = nullptr;
        g_hook = nullptr;
        WidgetRegistry::instance().resetForTesting();
        SessionFixture::TearDown();
    }
    // Has the session send a message, as an event would.
    static void sendEvent()
    {
        auto head = Notifications::forHead();
        head->setAttribute(true, "event");
        head->send();
    }

    std::vector<std::string> applied;
};

// A reload that runs while the old session's body waits for the main thread: the new session
// gets nothing of the old body, and its request counter starts again at 1.
TEST_F(CommandOperatorSessionTest, ReloadDropsWhatTheOldBodyHadQueuedForTheMainThread)
{
    // The first object of the old body reloads the session from the main loop, behind which the
    // old body's next head key or operation is then queued.
    g_hook = [&](const std::string& event) {
        if (event == "reloader text reload")
            platform::MainLoop::main().post([&] { client->load(); });
    };
    const std::string oldBodies[] = {
        R"({"operations":[["create","reloader","test.Widget",{"text":"reload"}]],"head":{"requestCounter":9}})",
        R"({"operations":[["create","reloader","test.Widget",{"text":"reload"}],["create","stale","test.Widget",{"text":"old"}]]})",
    };
    const std::string* oldBody = nullptr;
    std::atomic<int> gets = 0;
    server.handle("*", [&](const RecordedRequest& request, ResponseWriter& writer) {
        if (request.method != "GET")
            return (void)writer.respond(200, R"({"head":{},"operations":[]})");
        writer.respond(200, ++gets % 2 == 1 ? *oldBody : std::string(R"({"head":{"requestCounter":1},"operations":[]})"));
    });
    server.start();
    delegate->url = server.url("/");
    for (const auto& body : oldBodies) {
        oldBody = &body;
        applied.clear();
        std::size_t postsBefore = posts().size();
        int getsBefore = gets;
        makeClient();
        client->load();
        ASSERT_TRUE(pumpUntil([&] { return gets == getsBefore + 2 && !client->notificationsDispatcher()->isProcessing(); }));
        platform::MainLoop::main().runUntilIdle();
        sendEvent();
        ASSERT_TRUE(pumpUntil([&] { return posts().size() == postsBefore + 1 && !client->notificationsDispatcher()->isProcessing(); }));
        EXPECT_EQ(applied, (std::vector<std::string> { "reloader text reload", "reloader registered" })) << body;
        EXPECT_FALSE(client->objectRegistry()->objectById("stale")) << body;
        EXPECT_EQ(Value::parse(posts().back().body)["head"]["requestCounter"], 1) << body;
        client.reset();
        platform::MainLoop::main().runUntilIdle();
    }
}

// A request ends only once everything its body queued for the main thread has been applied,
// each operation's own posts running before the next operation, and all of them before the
// request's success is announced.
TEST_F(CommandOperatorSessionTest, ARequestEndsOnceWhatItsBodyQueuedHasBeenApplied)
{
    g_hook = [&](const std::string& event) {
        if (event.ends_with(" registered"))
            platform::MainLoop::main().post([this, event] { applied.push_back("posted by " + event); });
    };
    server.handle("*", [&](const RecordedRequest&, ResponseWriter& writer) {
        writer.respond(200, R"({"head":{"requestCounter":1},"operations":[["create","a","test.Widget",{"text":"a"}],)"
                            R"(["create","b","test.Widget",{"text":"b"}]]})");
    });
    server.start();
    delegate->url = server.url("/");
    auto token = platform::NotificationCenter::defaultCenter()->addObserver(ProtocolTransport::kOperationSucceeded, nullptr,
        [&](const platform::Notification&) { applied.push_back("succeeded"); });
    makeClient();
    client->load();
    ASSERT_TRUE(pumpUntil([&] { return applied.size() >= 7; }));
    EXPECT_EQ(applied, (std::vector<std::string> { "a text a", "a registered", "posted by a registered", "b text b",
                           "b registered", "posted by b registered", "succeeded" }));
}

// A delegate that notes on the network thread, where nothing waits for the main thread, that its
// transfer has ended.
class EndWatchingDelegate final : public platform::URLConnectionDelegate {
public:
    void connectionDidFinishLoading(platform::URLConnection&) override { end(true); }
    void connectionDidFailWithError(platform::URLConnection&, const platform::Error&) override { end(false); }

    std::atomic<bool> ended = false;
    std::atomic<bool> succeeded = false;

private:
    void end(bool success)
    {
        succeeded = success;
        ended = true;
    }
};

std::string setsOf(const std::string& id, int count, int requestCounter)
{
    std::string body = R"({"head":{"requestCounter":)" + std::to_string(requestCounter) + R"(},"operations":[["create",")"
        + id + R"(","test.Widget",{"text":"0"}])";
    for (int index = 1; index < count; ++index)
        body += R"(,["set",")" + id + R"(",{"text":")" + std::to_string(index) + R"("}])";
    return body + "]}";
}

// A body far ahead of a slow main thread holds back its own transfer only: another transfer
// started while the body waits for the main thread is served and ends meanwhile, and the body
// is still applied whole and in order.
TEST_F(CommandOperatorSessionTest, ABodyAheadOfTheMainThreadHoldsBackOnlyItsOwnTransfer)
{
    constexpr int kCount = 6000;
    const std::string body = setsOf("w1", kCount, 1);
    server.handle("*", [&](const RecordedRequest& request, ResponseWriter& writer) {
        writer.respond(200, request.path == "/small" ? std::string("small") : body);
    });
    server.start();
    delegate->url = server.url("/");
    auto other = std::make_shared<EndWatchingDelegate>();
    bool otherEndedWhileTheBodyWaited = false;
    // The main thread takes as long with one operation as the other transfer takes, so that the
    // queue fills up behind it meanwhile.
    g_hook = [&](const std::string& event) {
        if (event != "w1 text 10")
            return;
        auto connection = platform::URLConnection::create(platform::URLRequest(platform::Url::parse(server.url("/small"))), other);
        platform::NetworkThread::shared().perform([connection] { connection->start(); });
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!other->ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        otherEndedWhileTheBodyWaited = other->succeeded;
    };
    makeClient();
    client->load();
    ASSERT_TRUE(pumpUntilRequests(1));
    EXPECT_TRUE(otherEndedWhileTheBodyWaited);
    int next = 0;
    for (const auto& event : applied) {
        if (event.starts_with("w1 text ")) {
            ASSERT_EQ(event, "w1 text " + std::to_string(next++));
        }
    }
    EXPECT_EQ(next, kCount);
}

// The end of a short body that lands while the application has stopped its main loop is not
// lost: when the loop runs again the request ends, the session sends its next message, and the
// network activity count is back at zero.
TEST_F(CommandOperatorSessionTest, AQuitDuringAShortBodyLosesNeitherTheRequestsEndNorItsActivity)
{
    auto activity = NetNetworkActivityIndicatorManager::create();
    server.handle("*", [&](const RecordedRequest& request, ResponseWriter& writer) {
        if (request.method == "POST")
            return (void)writer.respond(200, R"({"head":{},"operations":[]})");
        writer.respond(200, setsOf("w1", 3, 1));
    });
    server.start();
    delegate->url = server.url("/");
    auto& loop = platform::MainLoop::main();
    auto center = platform::NotificationCenter::defaultCenter();
    std::shared_ptr<NetURLConnectionOperation> transfer;
    auto started = center->addObserver(NetworkingOperationDidStartNotification, nullptr, [&](const platform::Notification& started) {
        if (!transfer)
            transfer = std::any_cast<std::shared_ptr<NetURLConnectionOperation>>(started.object);
    });
    int finished = 0;
    auto ended = center->addObserver(ProtocolTransport::kProcessingFinished, nullptr, [&](const platform::Notification&) {
        ++finished;
        loop.quit();
    });
    g_hook = [&](const std::string& event) {
        if (event == "w1 text 0")
            loop.quit();
    };
    // Runs the loop as an application does, with a safety net.
    auto runTheLoop = [&] {
        auto safety = loop.postAfter(10s, [&] { loop.quit(); });
        loop.run();
        loop.cancel(safety);
    };
    makeClient();
    client->load();
    runTheLoop();
    ASSERT_TRUE(transfer);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!transfer->isFinished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    (void)transfer->request(); // taken under the operation's lock: its finish has posted what it posts
    EXPECT_EQ(applied.back(), "w1 registered");
    runTheLoop();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(applied.back(), "w1 text 2");
    sendEvent();
    runTheLoop();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(activity->activityCount(), 0);
}

// A page streamed in slowly, each piece sent only once the last one has been applied (a main
// thread that keeps up with the network), is laid out a few times while it arrives rather than
// once per piece, and its first piece is laid out at once.
TEST_F(CommandOperatorSessionTest, ASlowlyStreamedPageRunsABoundedNumberOfLayoutPasses)
{
    constexpr int kPieces = 60;
    auto gates = std::make_shared<std::deque<TestGate>>(kPieces);
    server.handle("*", [gates](const RecordedRequest&, ResponseWriter& writer) {
        writer.writeHead(200, { { "Content-Type", "application/json" }, { "Transfer-Encoding", "chunked" } });
        writer.writeChunk(R"({"head":{"requestCounter":1},"operations":[["create","w1","test.Widget",{"text":"0"}])");
        for (int piece = 1; piece < kPieces; ++piece) {
            if (!writer.waitFor((*gates)[std::size_t(piece - 1)]))
                return;
            writer.writeChunk(R"(,["set","w1",{"text":")" + std::to_string(piece) + R"("}])");
        }
        writer.writeChunk("]}");
        writer.endChunks();
    });
    server.start();
    delegate->url = server.url("/");
    std::uint64_t passesBefore = platform::LayoutEngine::passesRunForTesting();
    std::uint64_t passesByTheFifthPiece = 0;
    g_hook = [&](const std::string& event) {
        if (!event.starts_with("w1 text "))
            return;
        window->setNeedsLayout();
        int piece = std::stoi(event.substr(8));
        if (piece == 5)
            passesByTheFifthPiece = platform::LayoutEngine::passesRunForTesting() - passesBefore;
        if (piece < kPieces - 1)
            (*gates)[std::size_t(piece)].open();
    };
    auto began = std::chrono::steady_clock::now();
    makeClient();
    client->load();
    ASSERT_TRUE(pumpUntilRequests(1));
    platform::MainLoop::main().runUntilIdle();
    auto passes = platform::LayoutEngine::passesRunForTesting() - passesBefore;
    EXPECT_GE(passesByTheFifthPiece, 1u) << "the first pieces were laid out at once";
    // The passes may run every 250 ms (the operator's pace): a machine so slow that the pieces
    // took longer than a third of them at that pace allows as many passes as the time did.
    auto paced = std::uint64_t((std::chrono::steady_clock::now() - began) / 250ms) + 2;
    EXPECT_LE(passes, std::max(std::uint64_t(kPieces / 3), paced)) << "one pass per piece";
}

// A view whose layout costs the main thread some time, as a large window's does.
class CostlyView final : public platform::View {
public:
    CostlyView() : View({ 0, 0, 10, 10 }) { }
    void layoutSubviews() override
    {
        auto until = std::chrono::steady_clock::now() + 150ms;
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
};

// Every long response shows its first widgets at its first batch end, however recently and
// however slowly the one before it was laid out: the answer to the next message is laid out
// before its last operation is applied, as the session's first response is.
TEST_F(CommandOperatorSessionTest, EveryLongResponseIsLaidOutAtItsFirstBatchEnd)
{
    auto costly = std::make_shared<CostlyView>();
    window->addSubview(costly);
    constexpr int kCount = 3000;
    server.handle("*", [](const RecordedRequest& request, ResponseWriter& writer) {
        writer.respond(200, request.method == "POST" ? setsOf("second", kCount, 2) : setsOf("first", kCount, 1));
    });
    server.start();
    delegate->url = server.url("/");
    // The passes run when each response's first and last operations are applied. The first one
    // waits until the body has filled most of the queue (a batch, one chunk, holds some 450 of
    // these operations), so that entries wait behind the first batch.
    constexpr std::size_t kPastTheFirstBatch = CommandOperator::kMaximumHandedOver * 3 / 4;
    std::map<std::string, std::uint64_t> atFirst;
    std::map<std::string, std::uint64_t> atLast;
    g_hook = [&](const std::string& event) {
        auto space = event.find(" text ");
        if (space == std::string::npos)
            return;
        costly->setNeedsLayout();
        std::string id = event.substr(0, space);
        std::string text = event.substr(space + 6);
        if (text == "0") {
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (client->commandOperator()->handedOverWaitingForTesting() < kPastTheFirstBatch && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            atFirst[id] = platform::LayoutEngine::passesRunForTesting();
        } else if (text == std::to_string(kCount - 1)) {
            atLast[id] = platform::LayoutEngine::passesRunForTesting();
        }
    };
    makeClient();
    client->load();
    ASSERT_TRUE(pumpUntil([&] { return atLast.count("first") && !client->notificationsDispatcher()->isProcessing(); }));
    sendEvent();
    ASSERT_TRUE(pumpUntil([&] { return atLast.count("second") && !client->notificationsDispatcher()->isProcessing(); }));
    EXPECT_GT(atLast["first"], atFirst["first"]);
    EXPECT_GT(atLast["second"], atFirst["second"]) << "the second response waited for its end to be laid out";
}

} // namespace
} // namespace morvix::testing
