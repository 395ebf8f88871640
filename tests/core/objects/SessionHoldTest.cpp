// A session held by work on another thread ends on the main thread, whoever lets go last.

#include "core/objects/ClientContext.h"

#include "platform/foundation/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace morvix {
namespace {

using namespace std::chrono_literals;

class Session final : public ClientContext {
public:
    explicit Session(std::atomic<int>& ended)
        : m_ended(ended)
    {
    }
    ~Session() override { m_ended = platform::isMainThread() ? 1 : 2; }
    std::shared_ptr<RemoteObject> objectById(const std::string&) override { return nullptr; }
    void removeObjectById(const std::string&) override { }
    void log(const LogEntry&) override { }

private:
    std::atomic<int>& m_ended; // 1: ended on the main thread, 2: elsewhere
};

TEST(SessionHoldTest, TheLastHoldOffTheMainThreadLetsTheSessionEndOnTheMainThread)
{
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    std::atomic<int> ended = 0;
    auto session = std::make_shared<Session>(ended);
    std::weak_ptr<ClientContext> weak = session;
    std::atomic<bool> held = false;
    std::atomic<bool> letGo = false;
    std::thread worker([&] {
        {
            SessionHold hold(weak);
            held = bool(hold);
            while (!letGo)
                std::this_thread::yield();
        } // the session let go of itself meanwhile: this was its last reference
        SessionHold none(weak);
        EXPECT_TRUE(none) << "the reference waits on the main loop";
    });
    while (!held)
        std::this_thread::yield();
    session.reset();
    letGo = true;
    worker.join();
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(loop.runUntil([&] { return ended != 0; }, 5s));
    EXPECT_EQ(ended, 1);

    // On the main thread a hold lets go where it is, and a session already gone gives none.
    auto another = std::make_shared<Session>(ended);
    ended = 0;
    {
        std::weak_ptr<ClientContext> weakAnother = another;
        SessionHold hold(weakAnother);
        another.reset();
    }
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(SessionHold(std::weak_ptr<ClientContext> {}));
}

} // namespace
} // namespace morvix
