// A page of widgets applied by a session, as a user meets it: N labels placed by bounds and N
// composites placed by attachments (chained to their siblings in tens, some moved into another
// composite, some destroyed), sent by a server in one response over loopback, against the same
// operations applied through the script bridge in one turn of a script session, and against the
// same page built through the DOM of the web engine the library ships. N is 200 and 1,600. Each
// side runs until the page is applied and laid out; the session's times are wall-clock, since
// the HTTP side spans the main thread, the network thread and the server, and the engine's are
// what the page itself measured.
//
// Two edits of a page have rows of their own, each at N and 4N: moving N rows that hold a label
// each into another composite in one response, and a page of N composites whose layout animates.

#include "bench/LoopbackServer.h"
#include "bench/RatioReporter.h"
#include "bench/WebEnginePage.h"
#include "core/objects/ObjectRegistry.h"
#include "core/objects/RemoteObject.h"
#include "core/objects/WidgetRegistry.h"
#include "core/outgoing/Notifications.h"
#include "core/outgoing/NotificationsDispatcher.h"
#include "core/protocol/CommandOperator.h"
#include "core/script/JSBinding.h"
#include "core/session/MorvixClient.h"
#include "core/session/MorvixClientDelegate.h"
#include "library/RemoteTypes.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/Value.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

using namespace morvix;
using platform::Value;

namespace {

constexpr auto kPatience = std::chrono::milliseconds(600000);
// The rows of the two edits of a page, each measured at these and at four times as many.
constexpr long kMovedRows = 800;
constexpr long kAnimatedRows = 200;

// The operations of page `number` with `rows` labels and `rows` composites, in a container of
// its own under the shell "shell", so that one destroy removes the page again.
Value pageOperations(long number, long rows)
{
    std::string prefix = "p" + std::to_string(number) + "_";
    auto id = [&](const char* kind, long index) { return prefix + kind + std::to_string(index); };
    Value operations = Value::array();
    operations.push_back(Value::array({ "create", prefix + "page", "zub.widgets.Composite",
        Value { { "parent", "shell" }, { "bounds", Value::array({ 0, 0, 320, 500 }) } } }));
    for (long index = 0; index < rows; ++index) {
        operations.push_back(Value::array({ "create", id("l", index), "zub.widgets.Label",
            Value { { "parent", prefix + "page" }, { "text", "Row " + std::to_string(index) },
                { "bounds", Value::array({ 10, 20 * index, 300, 20 }) } } }));
    }
    for (long index = 0; index < rows; ++index) {
        Value top = index % 10 == 0 ? Value::array({ 0, 20 * index }) : Value::array({ id("c", index - 1), 4 });
        operations.push_back(Value::array({ "create", id("c", index), "zub.widgets.Composite",
            Value { { "parent", prefix + "page" }, { "background", Value::array({ 200, 200, 255 }) },
                { "layoutData", Value { { "left", 10 }, { "right", 10 }, { "top", top }, { "height", 16 } } } } }));
    }
    // The last of each ten, which no sibling refers to, moves into the first of its ten.
    for (long index = 9; index < rows; index += 10) {
        operations.push_back(Value::array({ "set", id("c", index),
            Value { { "layoutData", Value { { "left", 2 }, { "top", 2 }, { "width", 10 }, { "height", 10 } } },
                { "parent", id("c", index - 9) } } }));
    }
    for (long index = 3; index < rows; index += 7)
        operations.push_back(Value::array({ "destroy", id("l", index) }));
    for (long index = 19; index < rows; index += 20)
        operations.push_back(Value::array({ "destroy", id("c", index) }));
    return operations;
}

// A composite of the page's last ten that is neither moved nor destroyed.
std::string lastCreated(long number, long rows)
{
    return "p" + std::to_string(number) + "_c" + std::to_string(rows - 2);
}

// The top attachment of row `index` of a page's rows: the first of each ten at its place, the
// others 4 points below the row before.
Value chainedTop(const std::string& prefix, long index)
{
    if (index % 10 == 0)
        return Value::array({ 0, 20 * index });
    return Value::array({ prefix + std::to_string(index - 1), 4 });
}

// Page `number` of `rows` composites placed by attachments, each holding one label placed by
// attachments, beside an empty composite they move into later (`movedRows`). With `animated`
// the rows hold no labels and their layout animates.
Value rowOperations(long number, long rows, bool animated)
{
    std::string prefix = "p" + std::to_string(number) + "_";
    Value operations = Value::array();
    for (const char* pane : { "page", "other" }) {
        operations.push_back(Value::array({ "create", prefix + pane, "zub.widgets.Composite",
            Value { { "parent", "shell" }, { "bounds", Value::array({ 0, 0, 320, 500 }) } } }));
    }
    for (long index = 0; index < rows; ++index) {
        std::string row = prefix + "r" + std::to_string(index);
        Value properties { { "parent", prefix + "page" }, { "background", Value::array({ 200, 200, 255 }) },
            { "layoutData", Value { { "left", 10 }, { "right", 10 }, { "top", chainedTop(prefix + "r", index) }, { "height", 16 } } } };
        if (animated)
            properties["data"] = Value { { "animated", true } };
        operations.push_back(Value::array({ "create", row, "zub.widgets.Composite", std::move(properties) }));
        if (animated)
            continue;
        operations.push_back(Value::array({ "create", prefix + "t" + std::to_string(index), "zub.widgets.Label",
            Value { { "parent", row }, { "text", "Row " + std::to_string(index) },
                { "layoutData", Value { { "left", 2 }, { "right", 2 }, { "top", 0 }, { "height", 16 } } } } }));
    }
    return operations;
}

// The response that moves every row of `rowOperations` into the other composite.
Value movedRows(long number, long rows)
{
    std::string prefix = "p" + std::to_string(number) + "_";
    Value operations = Value::array();
    for (long index = 0; index < rows; ++index)
        operations.push_back(Value::array({ "set", prefix + "r" + std::to_string(index), Value { { "parent", prefix + "other" } } }));
    return operations;
}

std::string lastRow(long number, long rows)
{
    return "p" + std::to_string(number) + "_r" + std::to_string(rows - 1);
}

// What opens either session: the display, the shell the pages go into, and a label the HTTP
// side fires its events from.
const Value& openingOperations()
{
    static const Value operations = Value::array({
        Value::array({ "create", "w1", "zub.widgets.Display", Value::object() }),
        Value::array({ "create", "shell", "zub.widgets.Shell",
            Value { { "parent", "w1" }, { "bounds", Value::array({ 0, 0, 320, 548 }) }, { "visibility", true } } }),
        Value::array({ "create", "trigger", "zub.widgets.Label", Value { { "parent", "shell" }, { "text", "-" } } }),
    });
    return operations;
}

// The server's side: the session GET opens the session, each POST is answered with the page
// the benchmark put up for it.
class PageServer {
public:
    PageServer()
        : m_server([this](const std::string& method, const std::string&, const std::string& body) { return respond(method, body); })
    {
    }

    std::string url() const { return m_server.url("/app/"); }
    void putUp(const Value& operations)
    {
        std::string page = operations.dump();
        std::lock_guard lock(m_mutex);
        m_page = std::move(page);
    }

private:
    std::string respond(const std::string& method, const std::string& body)
    {
        long counter = 1;
        if (auto found = body.find("\"requestCounter\":"); found != std::string::npos)
            counter = std::atol(body.c_str() + found + 17) + 1;
        std::string operations = openingOperations().dump();
        if (method == "POST") {
            // The page goes once, to the first request after it was put up: a session's other
            // requests must not lay a page of the run before over the one measured.
            std::lock_guard lock(m_mutex);
            operations = std::exchange(m_page, "[]");
        }
        return R"({"head":{"requestCounter":)" + std::to_string(counter) + R"(},"operations":)" + operations + "}";
    }

    std::mutex m_mutex; // guards m_page
    std::string m_page = "[]";
    bench::LoopbackServer m_server;
};

PageServer* g_server = nullptr; // made and stopped by main
bench::WebEnginePage* g_webPage = nullptr; // made and dropped by main

class PageDelegate final : public MorvixClientDelegate {
public:
    explicit PageDelegate(std::string url) : m_url(std::move(url)) { }
    std::string serverURL() override { return m_url; }
    void clientDidBecomeReady(MorvixClient&) override { }

private:
    std::string m_url;
};

bool pumpUntil(const std::function<bool()>& done)
{
    return platform::MainLoop::main().runUntil(done, kPatience);
}

// A script application folder whose main module opens the session; the pages are run into it
// later, one script each.
class ScriptApplication {
public:
    ScriptApplication()
    {
        char pattern[] = "/tmp/morvix-bench-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        write("node_modules/morvix/index.js", "var morvix = window.morvix; morvix.version = '1.0.0'; morvix.trigger = function () {};"
            " window.document = {createElement: function () { return {}; }, head: {appendChild: function () {}}};"
            " morvix._notify = function () {}; module.exports = morvix;");
        write("index.js", "var client = window.morvix._client;\n" + applying(openingOperations()));
    }
    ~ScriptApplication() { std::filesystem::remove_all(m_folder); }
    ScriptApplication(const ScriptApplication&) = delete;
    ScriptApplication& operator=(const ScriptApplication&) = delete;

    std::string url() const { return "file://" + m_folder.string() + "/"; }

    // A script that hands `operations` to the bridge, one call each, as an application's own
    // code would.
    static std::string applying(const Value& operations)
    {
        return "(function (client) { var operations = " + operations.dump() + ";\n"
            "for (var i = 0; i < operations.length; i++) { var o = operations[i];\n"
            "  if (o[0] === 'create') client.create(o[1], o[2], o[3]);\n"
            "  else if (o[0] === 'set') client.set(o[1], o[2]);\n"
            "  else if (o[0] === 'destroy') client.destroy(o[1]); }\n"
            "})(window.morvix._client);\n";
    }

private:
    void write(const std::string& name, const std::string& text)
    {
        auto file = m_folder / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    std::filesystem::path m_folder;
};

// A session on a window of its own, opened and ready for a page. Each page gets a fresh one,
// made and dropped outside the timed part, so that what is timed is the page's own apply and
// layout, not the removal of the last page.
struct PageSession {
    std::shared_ptr<platform::Window> window = platform::Window::create({ 0, 0, 320, 568 });
    std::shared_ptr<PageDelegate> delegate;
    std::shared_ptr<MorvixClient> client;

    PageSession(const std::string& url, BindingFactory binding)
        : delegate(std::make_shared<PageDelegate>(url))
    {
        client = MorvixClient::create(window, { std::move(binding) }, MorvixClient::ApplicationFrame::Off);
        client->setDelegate(delegate);
        client->load();
    }
    ~PageSession()
    {
        client.reset();
        window.reset();
        platform::MainLoop::main().runUntilIdle();
    }
    bool idle() { return !client->notificationsDispatcher()->isProcessing(); }
    bool has(const std::string& id) { return client->objectRegistry()->objectById(id) != nullptr; }
    bool isChildOf(const std::string& id, const std::string& parent)
    {
        auto object = client->objectRegistry()->objectById(id);
        auto current = object ? object->parent() : nullptr;
        return current && current->objectId() == parent;
    }
    // Turns the loop until the session has made its opening objects and has nothing in flight.
    bool open() { return pumpUntil([&] { return has("trigger") && idle(); }) && platform::MainLoop::main().runUntilIdle() >= 0; }

    // Over HTTP: fires the event whose POST the server answers with what it was given to put
    // up, and turns the loop until `done` holds, nothing is in flight, and the passes that the
    // response's last chunk scheduled have run.
    bool answerEvent(const std::function<bool()>& done)
    {
        Notifications::forObject("trigger")->fireEvent("Selection", Value::object());
        if (!pumpUntil([&] { return done() && idle(); }))
            return false;
        platform::MainLoop::main().runUntilIdle();
        return true;
    }
    bool respondWith(const Value& operations, const std::function<bool()>& done)
    {
        g_server->putUp(operations);
        return answerEvent(done);
    }
};

std::unique_ptr<PageSession> openOverHTTP()
{
    auto session = std::make_unique<PageSession>(g_server->url(), MorvixClient::serverBinding());
    return session->open() ? std::move(session) : nullptr;
}

// Runs one page per iteration on a fresh session that `open` makes: `prepare` (session, page
// number, rows) readies it and answers what the peer sends, or nothing when that failed;
// `apply` (session, what is sent, page number, rows) has the session apply it and answers
// whether the page came. Only `apply` is timed. Reports the layout passes run per page.
template<typename Open, typename Prepare, typename Apply>
void measurePages(benchmark::State& state, Open open, Prepare prepare, Apply apply)
{
    std::uint64_t passes = 0;
    long number = 0;
    const long rows = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto session = open();
        ++number;
        auto sent = session ? prepare(*session, number, rows) : std::nullopt;
        auto before = platform::LayoutEngine::passesRunForTesting();
        state.ResumeTiming();
        bool done = sent && apply(*session, *sent, number, rows);
        state.PauseTiming();
        passes += platform::LayoutEngine::passesRunForTesting() - before;
        session.reset();
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError("the page was not applied");
            break;
        }
    }
    state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
}

// The page as the response of the POST that an event on the page sends.
void BM_PageOverHTTP(benchmark::State& state)
{
    auto prepare = [](PageSession&, long number, long rows) {
        g_server->putUp(pageOperations(number, rows));
        return std::optional<int>(0);
    };
    measurePages(state, openOverHTTP, prepare, [](PageSession& session, int, long number, long rows) {
        return session.answerEvent([&] { return session.has(lastCreated(number, rows)); });
    });
}

// The same page run into a script session in one call of its application's code.
void BM_PageFromAScript(benchmark::State& state)
{
    ScriptApplication application;
    auto open = [&application] {
        auto session = std::make_unique<PageSession>(application.url(), JSBinding::factory());
        return session->open() ? std::move(session) : nullptr;
    };
    auto prepare = [](PageSession&, long number, long rows) {
        return std::optional<std::string>(ScriptApplication::applying(pageOperations(number, rows)));
    };
    measurePages(state, open, prepare, [](PageSession& session, const std::string& script, long number, long rows) {
        auto binding = std::dynamic_pointer_cast<JSBinding>(session.client->bindings().at(0));
        binding->execute(script);
        platform::MainLoop::main().runUntilIdle();
        return session.has(lastCreated(number, rows));
    });
}

// Applies `operations` one by one on the main thread, as the hand-off applies each. A function
// of its own, never inlined, so that a profiler can collect inside it alone
// (valgrind --tool=callgrind --toggle-collect='*applyOperations*').
[[gnu::noinline]] void applyOperations(CommandOperator& commandOperator, const Value& operations)
{
    for (const auto& operation : operations)
        commandOperator.processOperation(operation);
}

// The page's operations applied by the session's command operator, without the layout pass
// that follows (it runs untimed, as the session ends): the apply path alone.
void BM_PageApplied(benchmark::State& state)
{
    auto prepare = [](PageSession&, long number, long rows) { return std::optional<Value>(pageOperations(number, rows)); };
    measurePages(state, openOverHTTP, prepare, [](PageSession& session, const Value& operations, long number, long rows) {
        applyOperations(*session.client->commandOperator(), operations);
        return session.has(lastCreated(number, rows));
    });
    state.counters["operations"] = static_cast<double>(pageOperations(0, state.range(0)).size());
}

// The same page built through the engine's DOM: what the page measured inside it.
void BM_PageInTheWebEngine(benchmark::State& state)
{
    auto& page = *g_webPage;
    if (!page.open()) {
        state.SkipWithError("the web engine did not show the page");
        return;
    }
    for (auto _ : state) {
        auto milliseconds = page.build(state.range(0));
        if (!milliseconds) {
            state.SkipWithError("the page's script did not answer");
            break;
        }
        state.SetIterationTime(*milliseconds / 1000);
    }
}

// The response that moves the rows, answered. A function of its own, never inlined, so that a
// profiler can collect inside it alone (--toggle-collect='*answerMoves*').
[[gnu::noinline]] bool answerMoves(PageSession& session, long number, long rows)
{
    std::string other = "p" + std::to_string(number) + "_other";
    return session.answerEvent([&] { return session.isChildOf(lastRow(number, rows), other); });
}

// Rows that hold a label each, all moved into another composite by one response: the moves
// and the layout after them are timed, not the page they start from.
void BM_MoveRowsWithChildren(benchmark::State& state)
{
    auto prepare = [](PageSession& session, long number, long rows) -> std::optional<int> {
        if (!session.respondWith(rowOperations(number, rows, false), [&] { return session.has(lastRow(number, rows)); }))
            return std::nullopt;
        g_server->putUp(movedRows(number, rows));
        return 0;
    };
    measurePages(state, openOverHTTP, prepare,
        [](PageSession& session, int, long number, long rows) { return answerMoves(session, number, rows); });
}

// A page of rows whose layout animates, in one response.
void BM_AnimatedPage(benchmark::State& state)
{
    auto prepare = [](PageSession&, long number, long rows) {
        g_server->putUp(rowOperations(number, rows, true));
        return std::optional<int>(0);
    };
    measurePages(state, openOverHTTP, prepare, [](PageSession& session, int, long number, long rows) {
        return session.answerEvent([&] { return session.has(lastRow(number, rows)); });
    });
}

BENCHMARK(BM_PageOverHTTP)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageFromAScript)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageApplied)->Arg(1600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageInTheWebEngine)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MoveRowsWithChildren)->Arg(kMovedRows)->Arg(4 * kMovedRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnimatedPage)->Arg(kAnimatedRows)->Arg(4 * kAnimatedRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void printRatio(const bench::RatioReporter& reporter, const char* label, const std::string& over, const std::string& under,
    const char* note)
{
    auto top = reporter.time(over);
    auto bottom = reporter.time(under);
    if (top && bottom)
        std::printf("%s: %.2fx  (%s)\n", label, *top / *bottom, note);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    platform::MainLoop::main().bindToCurrentThread();
    registerRemoteTypes();
    auto server = std::make_unique<PageServer>();
    g_server = server.get();
    auto webPage = std::make_unique<bench::WebEnginePage>();
    g_webPage = webPage.get();
    bench::RatioReporter reporter(bench::RatioReporter::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const char* http = "page over HTTP / page from a script";
    printRatio(reporter, http, "BM_PageOverHTTP/200", "BM_PageFromAScript/200", "200 rows; goal: at most 1.5x");
    printRatio(reporter, http, "BM_PageOverHTTP/1600", "BM_PageFromAScript/1600", "1,600 rows; goal: at most 1.5x");
    if (auto applied = reporter.time("BM_PageApplied/1600"); applied && reporter.time("BM_PageOverHTTP/1600")) {
        double operations = static_cast<double>(pageOperations(0, 1600).size());
        std::printf("applying the page / page over HTTP: %.2fx  (1,600 rows, %.1f us per operation)\n",
            *applied / *reporter.time("BM_PageOverHTTP/1600"), *applied * 1000 / operations);
    }
    const char* engine = "page over HTTP / web engine DOM";
    printRatio(reporter, engine, "BM_PageOverHTTP/200", "BM_PageInTheWebEngine/200", "200 rows");
    printRatio(reporter, engine, "BM_PageOverHTTP/1600", "BM_PageInTheWebEngine/1600", "1,600 rows; goal: at most 1.0x");
    printRatio(reporter, "1,600 rows / 200 rows", "BM_PageOverHTTP/1600", "BM_PageOverHTTP/200",
        "over HTTP; goal: at most 10x, linear is 8x");
    printRatio(reporter, "1,600 rows / 200 rows", "BM_PageFromAScript/1600", "BM_PageFromAScript/200", "from a script");
    printRatio(reporter, "1,600 rows / 200 rows", "BM_PageInTheWebEngine/1600", "BM_PageInTheWebEngine/200", "web engine DOM");
    auto fourTimes = [&](const char* name, long rows, const char* note) {
        std::string base = std::string(name) + "/";
        printRatio(reporter, "4x the rows", base + std::to_string(4 * rows), base + std::to_string(rows), note);
    };
    fourTimes("BM_MoveRowsWithChildren", kMovedRows, "rows with children moved; goal: at most 5x, linear is 4x");
    fourTimes("BM_AnimatedPage", kAnimatedRows, "animated page; goal: at most 5x, linear is 4x");
    webPage.reset();
    platform::MainLoop::main().runUntilIdle();
    server.reset();
    WidgetRegistry::instance().resetForTesting();
    curl_global_cleanup();
    return 0;
}
