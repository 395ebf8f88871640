// Every "send" of a "morvix.HttpRequest" ends, for a peer over HTTP, in a real session against a
// loopback server: a body larger than the queue's bound of what waits for the next request goes
// out whole, and bodies that finish behind each other while a request is in flight go out while
// the queue has room, the next ones as "error" naming their size and the bound.

#include "services/MorvixHttpRequest.h"

#include "core/outgoing/Notifications.h"
#include "core/outgoing/ServerBinding.h"
#include "core/protocol/CommandOperator.h"
#include "platform/foundation/SessionBudget.h"
#include "tests/support/LoopbackSessionFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

namespace morvix {
namespace {

using platform::SessionBudget;
using platform::Value;
using testing::RecordedRequest;
using testing::ResponseWriter;

constexpr std::size_t kMiB = std::size_t(1) << 20;

class PeerAnswerSessionTest : public testing::LoopbackSessionFixture {
protected:
    PeerAnswerSessionTest()
        : LoopbackSessionFixture(Options().withServerBindingKept())
    {
    }
    void SetUp() override
    {
        server.route("/large", testing::TestResponse().withHeader("Content-Type", "text/plain").withBody(std::string(20 * kMiB, 'l')));
        server.route("/medium", testing::TestResponse().withHeader("Content-Type", "text/plain").withBody(std::string(10 * kMiB, 'm')));
        // The session's POSTs are read here, so that a test waits on what the peer heard without
        // parsing every body again; while the gate is shut they wait for it.
        auto session = [this](const RecordedRequest& request, ResponseWriter& writer) {
            if (request.method == "GET") {
                writer.respond(200, answer(R"([["create","w1","zub.widgets.Display",{}]])"));
                return;
            }
            note(Value::parse(request.body, nullptr, false));
            if (holdPosts) {
                ++heldPosts;
                writer.waitFor(gate);
            }
            writer.respond(200, kEmptyAnswer);
        };
        server.handle("/peer", session);
        server.handle("/peer/", session);
        LoopbackSessionFixture::SetUp();
        delegate->url = server.url("/peer/");
        ASSERT_NO_FATAL_FAILURE(createClient());
        client->load();
        ASSERT_TRUE(waitUntil([&] { return object("w1") != nullptr; }));
        harness.advance(0.3); // the display's first report
        ASSERT_TRUE(waitUntil([&] { return !posts().empty() && !client->notificationsDispatcher()->isProcessing(); }));
        budget = client->sessionBudget();
    }
    void TearDown() override
    {
        gate.open();
        LoopbackSessionFixture::TearDown();
    }

    // Notes the end state of each request the body reports: "finished <length>", or "error"
    // followed by its message.
    void note(const Value& body)
    {
        if (!body.is_object() || !body.contains("operations"))
            return;
        std::lock_guard lock(m_mutex);
        for (const auto& operation : body["operations"]) {
            if (operation.size() < 4 || operation[0] != "notify" || operation[2] != "StateChange")
                continue;
            const auto& state = operation[3];
            std::string text = state["state"].get<std::string>();
            if (state.contains("response"))
                text += " " + std::to_string(state["response"].get_ref<const std::string&>().size());
            if (state.contains("message"))
                text += " " + state["message"].get<std::string>();
            m_ends[operation[1].get<std::string>()] = text;
        }
    }
    std::string end(const std::string& id)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_ends.find(id);
        return found == m_ends.end() ? std::string() : found->second;
    }
    bool ended(const std::string& id)
    {
        auto state = end(id);
        return state.starts_with("finished") || state.starts_with("error");
    }
    void send(const std::string& id, const std::string& url)
    {
        auto operations = Value::array({ Value::array({ "create", id, "morvix.HttpRequest", Value::object() }),
            Value::array({ "listen", id, { { "StateChange", true } } }), Value::array({ "call", id, "send", { { "url", url } } }) });
        for (const auto& operation : operations)
            client->commandOperator()->processOperation(operation);
    }

    std::atomic<bool> holdPosts = false;
    std::atomic<int> heldPosts = 0;
    testing::TestGate gate;
    std::shared_ptr<SessionBudget> budget;

private:
    std::mutex m_mutex; // guards m_ends
    std::map<std::string, std::string> m_ends;
};

TEST_F(PeerAnswerSessionTest, EveryRequestEndsForAnHttpPeerWhateverItsBodysSize)
{
    // A body past the queue's bound, with nothing else waiting, goes out whole.
    send("large", "/large");
    ASSERT_TRUE(waitUntil([&] { return ended("large"); }));
    EXPECT_EQ(end("large"), "finished " + std::to_string(20 * kMiB));

    // While a request is in flight, three bodies of 10 MiB finish: the queue takes answers while
    // less than its bound waits, so two go out whole, and the third as an error that names its
    // size and the bound.
    holdPosts = true;
    Notifications::forObject("w1")->fireSelection();
    ASSERT_TRUE(waitUntil([&] { return heldPosts == 1; }));
    for (const char* id : { "m1", "m2", "m3" })
        send(id, "/medium");
    ASSERT_TRUE(waitUntil([&] { return budget->inUse(SessionBudget::Resource::Downloads) == 0; }));
    EXPECT_GT(static_cast<ServerBinding&>(*binding).queuedBytes(), ServerBinding::kMaximumQueuedBytes);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return ended("m1") && ended("m2") && ended("m3"); }));
    int finished = 0;
    for (const char* id : { "m1", "m2", "m3" }) {
        auto state = end(id);
        if (state == "finished " + std::to_string(10 * kMiB)) {
            ++finished;
            continue;
        }
        EXPECT_TRUE(state.starts_with("error the answer of ")) << state;
        EXPECT_NE(state.find(" bytes does not fit the queue for the server"), std::string::npos) << state;
        EXPECT_NE(state.find("at most " + std::to_string(ServerBinding::kMaximumQueuedBytes)), std::string::npos) << state;
    }
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(budget->inUse(SessionBudget::Resource::DownloadBytes), 0u);
}

} // namespace
} // namespace morvix
