// The web view on the engine: pages load and are drawn, scripts answer in the page, every
// navigation is put to the delegate and to the view's own rule of what may load, and a page that
// keeps the processor or passes its memory is ended while one busy with the view's scripts is not.

#include "platform/ui/screens/WKView.h"

#include "platform/foundation/MainLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/rendering/Renderer.h"
#include "platform/ui/Window.h"
#include "platform/ui/rendering/UITestHarness.h"
#include "platform/ui/screens/HeadlessDisplay.h"
#include "tests/support/ProcessExit.h"
#include "tests/support/ScriptFolder.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/WebProcesses.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace morvix::platform {
namespace {

using namespace std::chrono_literals;
using testing::ProcessExit;

struct RecordingDelegate : WKNavigationDelegate {
    NavigationPolicy decidePolicy(WKView&, const NavigationAction& action) override
    {
        actions.push_back(action);
        return action.url.starts_with("no:") ? NavigationPolicy::Cancel : NavigationPolicy::Allow;
    }
    void didFinishNavigation(WKView& view) override { finished.push_back(view.currentURL().value_or("")); }
    void didFailNavigation(WKView&, const std::string& error) override { failures.push_back(error); }
    void didRefuseNavigation(WKView&, const std::string& url, const std::string&) override { refused.push_back(url); }
    void didNotice(WKView&, Notice notice, const std::string& text) override
    {
        if (notice == Notice::Error)
            errors.push_back(text);
    }
    std::vector<NavigationAction> actions;
    std::vector<std::string> errors;
    std::vector<std::string> finished;
    std::vector<std::string> failures;
    std::vector<std::string> refused;
};

// The web engine's processes this process started that have not ended.
std::size_t webProcesses()
{
    return testing::webProcessesOf(::getpid()).size();
}

// The processor time `pid` has used, in seconds; 0 once it is gone.
double processorSeconds(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int skipped = 0; skipped < 11; ++skipped)
        fields >> field;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class WKViewTest : public ::testing::Test {
protected:
    void SetUp() override { HeadlessDisplay::setPreference(HeadlessDisplay::Preference::PrivateServer); }

    bool waitUntil(const std::function<bool()>& done) { return MainLoop::main().runUntil(done, 30s); }
    // Runs `script` and waits for its answer, written as "value:<json>", "nothing" or "error".
    std::string evaluate(WKView& view, const std::string& script)
    {
        std::optional<std::string> answer;
        view.evaluateJavaScript(script, [&](ScriptResult result) {
            answer = result.value ? "value:" + result.value->dump() : result.error ? std::string("error") : "nothing";
        });
        EXPECT_TRUE(answer == std::nullopt) << "answers come on a later turn";
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); })) << script;
        return answer.value_or("");
    }

    UITestHarness harness;
};

TEST_F(WKViewTest, DrawsThePageAndAnswersScriptsInIt)
{
    auto view = WKView::create({ 0, 0, 200, 100 });
    harness.window()->addSubview(view);
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setNavigationDelegate(delegate);
    EXPECT_EQ(view->currentURL(), std::nullopt);

    ASSERT_TRUE(view->loadHTMLString("<title>Boxes</title><body style='margin:0;background:#fff'>"
                                     "<div style='position:absolute;left:40px;top:20px;width:60px;height:30px;background:#00f'></div>"));
    ASSERT_TRUE(waitUntil([&] { return !delegate->finished.empty() && WKView::workInFlight() == 0; }));
    EXPECT_TRUE(HeadlessDisplay::isReady());
    EXPECT_EQ(delegate->finished, std::vector<std::string> { "about:blank" });
    EXPECT_EQ(view->loadState(), WKView::LoadState::Finished);
    ASSERT_NE(view->snapshot(), nullptr);
    EXPECT_EQ(view->snapshot()->size(), Size(200, 100)) << "the page at the screen's scale, in the view's points";

    auto picture = Renderer::render(*view, { .scale = 2 });
    ASSERT_NE(picture, nullptr);
    auto inside = picture->pixelAt(2 * 70, 2 * 35);
    EXPECT_EQ(std::make_tuple(inside.red, inside.green, inside.blue), std::make_tuple(0, 0, 255));
    auto outside = picture->pixelAt(2 * 150, 2 * 80);
    EXPECT_EQ(std::make_tuple(outside.red, outside.green, outside.blue), std::make_tuple(255, 255, 255));

    EXPECT_EQ(evaluate(*view, "document.title"), R"(value:"Boxes")");
    EXPECT_EQ(evaluate(*view, "21 * 2"), "value:42");
    EXPECT_EQ(evaluate(*view, "0.5"), "value:0.5");
    EXPECT_EQ(evaluate(*view, "null"), "value:null");
    EXPECT_EQ(evaluate(*view, "({a: [1, 'b', false]})"), R"(value:{"a":[1,"b",false]})");
    EXPECT_EQ(evaluate(*view, "undefined"), "nothing");
    EXPECT_EQ(evaluate(*view, "(function () {})"), "error");
    EXPECT_EQ(evaluate(*view, "throw new Error('x')"), "error");
    EXPECT_EQ(evaluate(*view, "nothing.here"), "error");
    // The bound holds the bytes of the JSON text: an array's positions are no names, and a
    // character of plain text is one byte.
    EXPECT_EQ(evaluate(*view, "Array(400000).fill(1)").size(), std::string("value:").size() + 800001);
    EXPECT_EQ(evaluate(*view, "({s: 'y'.repeat(3 * 1024 * 1024)})").size(), std::string("value:").size() + 3145736);

    // The page follows the view's size; the new size counts as work in flight until a picture
    // of it arrives.
    ASSERT_TRUE(waitUntil([] { return WKView::workInFlight() == 0; }));
    view->setFrame({ 0, 0, 120, 80 });
    view->layoutSubviews();
    EXPECT_GT(WKView::workInFlight(), 0u);
    harness.runUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return view->snapshot()->size() == Size(120, 80) && WKView::workInFlight() == 0; }));
    EXPECT_EQ(evaluate(*view, "innerWidth + 'x' + innerHeight"), R"(value:"120x80")");
}

TEST_F(WKViewTest, PutsNavigationsToTheDelegateAndLoadsOnlyWhatItMay)
{
    testing::ScriptFolder folder;
    auto inside = folder.write("page.html", "<title>inside</title><a id='l' href='no:thing'>x</a>"
                                            "<a id='w' href='https://example.org/new' target='_blank'>y</a>");
    testing::ScriptFolder other;
    auto outside = other.write("secret.html", "secret");

    auto view = WKView::create({ 0, 0, 100, 100 });
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setNavigationDelegate(delegate);
    EXPECT_FALSE(view->loadRequest("file://" + inside.string())) << "no folder is readable yet";
    EXPECT_FALSE(view->loadRequest("ftp://example.org/"));
    EXPECT_FALSE(view->loadHTMLString("<p>x</p>", "file://" + outside.string()));
    EXPECT_EQ(delegate->refused.size(), 3u);
    EXPECT_TRUE(view->loads().empty());

    view->setReadableFolders({ folder.path().string() });
    EXPECT_FALSE(view->loadRequest("file://" + outside.string())) << "outside the readable folders";
    ASSERT_TRUE(view->loadRequest("file://" + inside.string()));
    ASSERT_TRUE(waitUntil([&] { return delegate->finished.size() == 1; }));
    EXPECT_EQ(view->currentURL(), "file://" + inside.string());
    ASSERT_FALSE(delegate->actions.empty());
    EXPECT_EQ(delegate->actions.back().type, NavigationAction::Type::Other);

    // A link the delegate cancels, and one that opens a window, change nothing.
    delegate->actions.clear();
    evaluate(*view, "document.getElementById('l').click()");
    evaluate(*view, "document.getElementById('w').click()");
    evaluate(*view, "window.open('https://example.org/opened')");
    ASSERT_TRUE(waitUntil([&] { return delegate->actions.size() >= 3; }));
    EXPECT_EQ(delegate->actions[0].url, "no:thing");
    EXPECT_EQ(delegate->actions[0].type, NavigationAction::Type::LinkActivated);
    EXPECT_TRUE(delegate->actions[0].hasTargetFrame);
    EXPECT_EQ(delegate->actions[1].url, "https://example.org/new");
    EXPECT_FALSE(delegate->actions[1].hasTargetFrame);
    EXPECT_EQ(delegate->actions[2].url, "https://example.org/opened");
    EXPECT_FALSE(delegate->actions[2].hasTargetFrame);
    EXPECT_EQ(evaluate(*view, "document.title"), R"(value:"inside")");
    EXPECT_EQ(delegate->finished.size(), 1u);

    // A page's own navigation to a file outside the folders is refused too.
    delegate->refused.clear();
    evaluate(*view, "location.href = 'file://" + outside.string() + "'");
    ASSERT_TRUE(waitUntil([&] { return !delegate->refused.empty(); }));
    EXPECT_EQ(delegate->refused, std::vector<std::string> { "file://" + outside.string() });
    EXPECT_EQ(evaluate(*view, "document.title"), R"(value:"inside")");
    EXPECT_TRUE(waitUntil([] { return WKView::workInFlight() == 0; })) << "no load is left pending";
}

TEST_F(WKViewTest, DestroyedViewEndsItsPendingWork)
{
    std::optional<std::string> answered;
    {
        auto view = WKView::create({ 0, 0, 50, 50 });
        ASSERT_TRUE(view->loadHTMLString("<p>x</p>"));
        view->evaluateJavaScript("1", [&](ScriptResult result) { answered = result.error.value_or("a value"); });
        EXPECT_GT(WKView::workInFlight(), 0u);
    }
    EXPECT_EQ(WKView::workInFlight(), 0u);
    EXPECT_EQ(answered, std::nullopt) << "answers come on a later turn";
    ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(answered, "the web view went away");
    harness.runUntilIdle();
}

TEST_F(WKViewTest, WithoutItsExtensionRunsNoScriptAndShowsNoFile)
{
    // Where the extension is missing nothing would measure a result in the page's process: the
    // engine's own evaluation would hand the whole of it to this one first.
    struct Restore {
        ~Restore() { WKView::setExtensionForTesting(WKView::ExtensionForTesting::Located); }
    } restore;
    WKView::setExtensionForTesting(WKView::ExtensionForTesting::Missing);
    testing::ScriptFolder folder;
    auto page = folder.write("page.html", "<p>x</p>");
    auto view = WKView::create({ 0, 0, 50, 50 });
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setNavigationDelegate(delegate);
    view->setReadableFolders({ folder.path().string() });
    EXPECT_FALSE(view->loadRequest("file://" + page.string()));
    EXPECT_EQ(evaluate(*view, "6 * 7"), "error");
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_NE(delegate->errors[0].find("extension is missing"), std::string::npos) << delegate->errors[0];
}

TEST_F(WKViewTest, ViewsRunBoundedProcessesOfTheirOwnThatEndWithThem)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    std::vector<std::shared_ptr<WKView>> views;
    for (std::size_t i = 0; i <= WKView::kMaximumLiveEngines; ++i) {
        views.push_back(WKView::create({ 0, 0, 40, 30 }));
        views.back()->setNavigationDelegate(delegate);
        views.back()->loadHTMLString("<p>" + std::to_string(i) + "</p>");
    }
    ASSERT_TRUE(waitUntil([&] {
        return delegate->finished.size() == WKView::kMaximumLiveEngines && WKView::workInFlight() == 0
            && std::all_of(views.begin(), views.end() - 1, [](const auto& view) { return view->webProcessIdentifier().has_value(); });
    }));
    EXPECT_EQ(WKView::liveEngines(), WKView::kMaximumLiveEngines);
    EXPECT_FALSE(views.back()->hasEngine()) << "one more is a stand-in";
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_NE(delegate->errors[0].find("web views run already"), std::string::npos) << delegate->errors[0];
    EXPECT_EQ(evaluate(*views.back(), "1"), "error");
    EXPECT_EQ(webProcesses(), WKView::kMaximumLiveEngines) << "a process for each page";
    std::set<int> identifiers;
    for (auto it = views.begin(); it != views.end() - 1; ++it)
        identifiers.insert(*(*it)->webProcessIdentifier());
    EXPECT_EQ(identifiers.size(), WKView::kMaximumLiveEngines);

    // A view destroyed ends its process at once, and its place goes to the stand-in that loads
    // again.
    ProcessExit first(*views.front()->webProcessIdentifier());
    views.erase(views.begin());
    EXPECT_EQ(WKView::liveEngines(), WKView::kMaximumLiveEngines - 1);
    EXPECT_TRUE(waitUntil([&] { return first.ended(); }));
    views.back()->loadHTMLString("<p>again</p>");
    EXPECT_TRUE(views.back()->hasEngine());
    EXPECT_TRUE(waitUntil([&] { return delegate->finished.size() == WKView::kMaximumLiveEngines + 1; }));

    // A page that never yields ends with its view, as every other one.
    evaluate(*views[0], "setTimeout(function () { for (;;) { } }, 0); 1");
    views.clear();
    EXPECT_EQ(WKView::liveEngines(), 0u);
    EXPECT_TRUE(waitUntil([] { return webProcesses() == 0; }));
}

TEST_F(WKViewTest, AFolderSwappedForALinkIsNotFollowed)
{
    testing::ScriptFolder folder;
    testing::ScriptFolder elsewhere;
    folder.write("lib/script.js", "window.inside = (window.inside || 0) + 1;");
    elsewhere.write("script.js", "window.outside = (window.outside || 0) + 1;");
    const int kLoads = 1000;
    auto page = folder.write("page.html", "<script>var loads = 0; function next() { var script = document.createElement('script'); "
        "script.src = 'lib/script.js?' + loads; script.onload = script.onerror = function () { script.remove(); if (++loads < "
        + std::to_string(kLoads) + ") next(); }; document.head.appendChild(script); } next();</script>");
    auto library = folder.path() / "lib";
    auto link = folder.path() / "link";
    std::filesystem::create_symlink(elsewhere.path(), link);

    auto view = WKView::create({ 0, 0, 50, 50 });
    view->setReadableFolders({ folder.path().string() });
    ASSERT_TRUE(view->loadRequest("file://" + page.string()));
    // The folder the page loads its script from and a link to another folder change places
    // again and again while the page loads it, the moment of a check and the open after it.
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, library.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    bool done = false;
    for (int asked = 0; asked < 10 * kLoads && !done; ++asked)
        done = evaluate(*view, "loads") == "value:" + std::to_string(kLoads);
    stop = true;
    swapper.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(evaluate(*view, "window.outside"), "nothing") << "a script outside the folder ran";
    EXPECT_NE(evaluate(*view, "window.inside"), "nothing");
}

TEST_F(WKViewTest, APageIsEndedCloseToItsMemoryLimit)
{
    auto view = WKView::create({ 0, 0, 50, 50 });
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setNavigationDelegate(delegate);
    ASSERT_TRUE(view->loadHTMLString("<p>x</p>"));
    ASSERT_TRUE(waitUntil([&] { return !delegate->finished.empty() && view->webProcessIdentifier(); }));
    // 100 MiB at a time, written and kept, up to twice the limit, with the page's main thread
    // never free (where the engine would look at its memory only after the script).
    EXPECT_EQ(evaluate(*view, "var kept = []; for (var i = 0; i < 20; i++) { var block = new Uint8Array(100 << 20); block.fill(1); "
                              "kept.push(block); for (var t = Date.now(); Date.now() - t < 100;) { } } kept.length"),
        "error") << "the script ran to its end";
    EXPECT_FALSE(view->hasEngine());
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_NE(delegate->errors[0].find("held more than 1024 MiB"), std::string::npos) << delegate->errors[0];
}

// Threads of a page's own that never end leave its main thread free to answer: it is the
// processor its process keeps, ask after ask, that ends it. A page whose main thread is busy with
// the view's own scripts, answering each in turn, is not silent however long they take.
TEST_F(WKViewTest, APageKeepingTheProcessorIsEndedAndOneBusyWithTheViewsScriptsIsNot)
{
    testing::TestHttpServer server;
    std::vector<std::shared_ptr<testing::TestGate>> gates;
    for (unsigned gate = 0; gate <= WKView::kUnansweredAsksLimit; ++gate)
        gates.push_back(std::make_shared<testing::TestGate>());
    server.route("/page", testing::TestResponse().withHeader("Content-Type", "text/html").withBody("<p>busy</p>"));
    server.handle("/gate", [&](const testing::RecordedRequest& request, testing::ResponseWriter& writer) {
        writer.waitFor(*gates.at(std::stoul(request.query)));
        writer.respond(200, "open");
    });
    server.start();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto busy = WKView::create({ 0, 0, 50, 50 });
    busy->setNavigationDelegate(delegate);
    ASSERT_TRUE(busy->loadRequest(server.url("/page")));
    auto looping = WKView::create({ 0, 0, 50, 50 });
    looping->setNavigationDelegate(delegate);
    ASSERT_TRUE(looping->loadHTMLString("<script>var code = URL.createObjectURL(new Blob(['for (;;) { }'])); "
                                        "new Worker(code); new Worker(code);</script>"));
    ASSERT_TRUE(waitUntil([&] {
        return busy->loadState() == WKView::LoadState::Finished && looping->loadState() == WKView::LoadState::Finished
            && busy->webProcessIdentifier() && looping->webProcessIdentifier();
    }));
    int pid = *looping->webProcessIdentifier();
    ProcessExit loopingExit(pid);

    // Each script holds the busy page's main thread until its gate opens; all are sent before
    // the next ask, which waits behind them.
    std::size_t answered = 0;
    for (unsigned gate = 0; gate < gates.size(); ++gate) {
        busy->evaluateJavaScript("var request = new XMLHttpRequest(); request.open('GET', '/gate?" + std::to_string(gate)
                + "', false); request.send(); request.responseText",
            [&](ScriptResult result) { answered += result.value == Value("open"); });
    }
    double interval = std::chrono::duration<double>(WKView::kWatchInterval).count();
    for (unsigned ask = 0; ask < gates.size(); ++ask) {
        double used = processorSeconds(pid);
        ASSERT_TRUE(waitUntil([&] { return !looping->hasEngine() || (!looping->awaitsAnswer() && processorSeconds(pid) > used + interval); }));
        harness.advance(interval);
        gates[ask]->open();
        ASSERT_TRUE(waitUntil([&] { return answered == ask + 1; }));
    }
    EXPECT_TRUE(busy->hasEngine());
    EXPECT_FALSE(looping->hasEngine());
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_NE(delegate->errors[0].find("kept more than 90 % of a processor"), std::string::npos) << delegate->errors[0];
    EXPECT_TRUE(waitUntil([&] { return loopingExit.ended(); }));
}

} // namespace
} // namespace morvix::platform
