// What waits for the next request while the server is slow to answer, in a real session against
// a loopback server whose answers to POSTs wait for the test: repeating timers queue one "Run"
// each, and a queue at its bound drops what comes, with an error, losing nothing it holds.

#include "services/Timer.h"

#include "core/base/LogEntry.h"
#include "core/outgoing/Notifications.h"
#include "core/outgoing/ServerBinding.h"
#include "tests/support/LoopbackSessionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace morvix {
namespace {

using platform::Value;
using testing::RecordedRequest;
using testing::ResponseWriter;

constexpr int kTimers = 10000;

class OutgoingQueueSessionTest : public testing::LoopbackSessionFixture {
protected:
    OutgoingQueueSessionTest()
        : LoopbackSessionFixture(Options().withServerBindingKept())
    {
    }
    void SetUp() override
    {
        // The session's GET makes the display and the timers; every POST waits for the gate.
        std::string operations = R"([["create","w1","zub.widgets.Display",{}])";
        for (int i = 0; i < kTimers; ++i) {
            std::string id = "t" + std::to_string(i);
            operations += R"(,["create",")" + id + R"(","morvix.Timer",{"delay":1,"repeat":true}],["call",")" + id + R"(","start",{}])";
        }
        firstAnswer = answer(operations + "]");
        for (const char* path : { "/slow", "/slow/" }) {
            server.handle(path, [this](const RecordedRequest& request, ResponseWriter& writer) {
                if (request.method == "POST")
                    writer.waitFor(gate);
                writer.respond(200, request.method == "GET" ? firstAnswer : kEmptyAnswer);
            });
        }
        LoopbackSessionFixture::SetUp();
        delegate->url = server.url("/slow/");
    }
    void TearDown() override
    {
        gate.open();
        LoopbackSessionFixture::TearDown();
    }

    ServerBinding& serverBinding() { return static_cast<ServerBinding&>(*binding); }
    // How many "Run"s of each timer wait in the queue.
    std::map<std::string, int> queuedRuns()
    {
        std::map<std::string, int> runs;
        for (const auto& operation : serverBinding().queuedOperations()) {
            if (operation[0] == "notify" && operation[2] == "Run")
                ++runs[operation[1].get<std::string>()];
        }
        return runs;
    }
    std::vector<std::string> errors()
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }

    testing::TestGate gate;
    std::string firstAnswer;

    void collectErrors()
    {
        client->setLogObserver([this](const LogEntry& entry) {
            if (entry.type() != LogEntry::Type::Error)
                return;
            std::lock_guard lock(m_mutex);
            m_errors.push_back(entry.message());
        }, MorvixClient::LogDelivery::AnyThread);
    }

private:
    std::mutex m_mutex; // guards m_errors
    std::vector<std::string> m_errors;
};

TEST_F(OutgoingQueueSessionTest, FastTimersAgainstASilentServerQueueOneRunEachAndAFullQueueDropsWhatComes)
{
    ASSERT_NO_FATAL_FAILURE(createClient());
    collectErrors();
    client->load();
    // The store's "synchronize" leaves at once, and its POST stays unanswered.
    ASSERT_TRUE(waitUntil([&] {
        auto last = object<Timer>("t" + std::to_string(kTimers - 1));
        return last && last->isRunning() && posts().size() == 1;
    }));

    // Every timer (its 1 ms delay made the shortest, 10 ms) expires 5 times while the request
    // is in flight, and each keeps one "Run" waiting, never more.
    for (int step = 0; step < 5; ++step)
        harness.advance(0.01);
    auto oneEach = [&] {
        auto runs = queuedRuns();
        return runs.size() == std::size_t(kTimers) && std::all_of(runs.begin(), runs.end(), [](const auto& each) { return each.second == 1; });
    };
    EXPECT_TRUE(oneEach());
    harness.advance(0.05);
    EXPECT_TRUE(oneEach());
    EXPECT_LT(serverBinding().queuedBytes(), std::size_t(kTimers) * 100) << "some 80 bytes a \"Run\"";

    // A queue at its bound drops a widget's event whole, with one error naming it; nothing it
    // holds goes.
    const std::size_t waiting = serverBinding().queuedBytes();
    serverBinding().setQueueLimit(waiting);
    Notifications::forObject("w1")->fireSelection();
    Notifications::forObject("w1")->attributeChanged(Value::array({ 1, 2 }), "selection").schedule();
    EXPECT_EQ(serverBinding().queuedBytes(), waiting);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("notify \"Selection\" of \"w1\" is dropped"), std::string::npos) << errors()[0];

    // The server answers: the next request carries every "Run" that waited, and the drops are
    // counted in the log.
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return posts().size() >= 2; }));
    auto body = posts().at(1);
    int sent = 0;
    for (const auto& operation : body["operations"])
        sent += operation[0] == "notify" && operation[2] == "Run";
    EXPECT_EQ(sent, kTimers);
    // (A connection report of the host's own may have been dropped besides.)
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_NE(errors()[1].find(" outgoing messages were dropped while the queue for the server was full"), std::string::npos) << errors()[1];
}

} // namespace
} // namespace morvix
