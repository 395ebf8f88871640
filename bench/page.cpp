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
// Every page's texts are its own on both sides, so that no side measures a text it measured for
// the page before.
//
// Edits of a built page of rows (each ten chained below the first, each holding a label) at 200
// and 12,800 rows, on both sides: one label's new text, one row inserted at the top, that row
// removed again; over HTTP each is a response timed from the event that asks for it until it is
// applied and laid out, in the engine what the page measured of the edit and the layout it
// forces. The four (both sides, both sizes) are taken one after another in one loop, medians of
// seven.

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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
            Value { { "parent", prefix + "page" }, { "text", "Row " + std::to_string(number) + "." + std::to_string(index) },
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
            Value { { "parent", row }, { "text", "Row " + std::to_string(number) + "." + std::to_string(index) },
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
        : m_server([this](const std::string& method, const std::string& path, const std::string& body) { return respond(method, path, body); })
    {
    }

    // Each session of its own path gets the pages put up for that path.
    std::string url(const std::string& path = "/app/") const { return m_server.url(path); }
    void putUp(const Value& operations, const std::string& path = "/app/")
    {
        std::string page = operations.dump();
        std::lock_guard lock(m_mutex);
        m_pages[session(path)] = std::move(page);
    }

private:
    // The session a path names: the session asks for its URL without the closing slash.
    static std::string session(const std::string& path)
    {
        std::string name = path.substr(0, path.find('?'));
        while (name.size() > 1 && name.back() == '/')
            name.pop_back();
        return name;
    }
    std::string respond(const std::string& method, const std::string& path, const std::string& body)
    {
        long counter = 1;
        if (auto found = body.find("\"requestCounter\":"); found != std::string::npos)
            counter = std::atol(body.c_str() + found + 17) + 1;
        std::string operations = openingOperations().dump();
        if (method == "POST") {
            // The page goes once, to the first request after it was put up: a session's other
            // requests must not lay a page of the run before over the one measured.
            std::lock_guard lock(m_mutex);
            operations = std::exchange(m_pages[session(path)], "[]");
            if (operations.empty())
                operations = "[]";
        }
        return R"({"head":{"requestCounter":)" + std::to_string(counter) + R"(},"operations":)" + operations + "}";
    }

    std::mutex m_mutex; // guards m_pages
    std::map<std::string, std::string> m_pages;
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
    std::string path = "/app/"; // on the page server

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
        g_server->putUp(operations, path);
        return answerEvent(done);
    }
};

std::unique_ptr<PageSession> openOverHTTP(const std::string& path = "/app/")
{
    auto session = std::make_unique<PageSession>(g_server->url(path), MorvixClient::serverBinding());
    session->path = path;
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
    measurePages(state, [] { return openOverHTTP(); }, prepare, [](PageSession& session, int, long number, long rows) {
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
    measurePages(state, [] { return openOverHTTP(); }, prepare, [](PageSession& session, const Value& operations, long number, long rows) {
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
    measurePages(state, [] { return openOverHTTP(); }, prepare,
        [](PageSession& session, int, long number, long rows) { return answerMoves(session, number, rows); });
}

// A page of rows whose layout animates, in one response.
void BM_AnimatedPage(benchmark::State& state)
{
    auto prepare = [](PageSession&, long number, long rows) {
        g_server->putUp(rowOperations(number, rows, true));
        return std::optional<int>(0);
    };
    measurePages(state, [] { return openOverHTTP(); }, prepare, [](PageSession& session, int, long number, long rows) {
        return session.answerEvent([&] { return session.has(lastRow(number, rows)); });
    });
}

// ---- Edits of a built page, on both sides ----

// The page of rows the edits work on, at each size, over HTTP and in the web engine.
constexpr long kEditRows[2] = { 200, 12800 };
constexpr const char* kEditKinds[3] = { "text", "insert", "remove" };
constexpr int kEditRepetitions = 7;

// The median time in milliseconds of each edit, by side (0 over HTTP, 1 the engine), kind and
// size; negative where it was not measured.
struct EditTimes {
    double milliseconds[2][3][2] = {};
};

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Value rowLayout(const Value& top)
{
    return Value { { "left", 10 }, { "right", 10 }, { "top", top }, { "height", 16 } };
}

// One edit over HTTP of the page `number`: a label of the middle gets a new text; a row goes in
// at the top of the first ten (the first row attached below it); that row goes again.
bool editOverHTTP(PageSession& session, long number, long rows, const std::string& kind, int count)
{
    std::string prefix = "p" + std::to_string(number) + "_";
    std::string inserted = prefix + "n";
    Value operations = Value::array();
    if (kind == "text") {
        operations.push_back(Value::array({ "set", prefix + "t" + std::to_string(rows / 2 + count % 10),
            Value { { "text", "A new text " + std::to_string(count) } } }));
        return session.respondWith(operations, [] { return true; });
    }
    if (kind == "insert") {
        operations.push_back(Value::array({ "create", inserted, "zub.widgets.Composite",
            Value { { "parent", prefix + "page" }, { "background", Value::array({ 200, 200, 255 }) }, { "layoutData", rowLayout(Value::array({ 0, 0 })) } } }));
        operations.push_back(Value::array({ "create", inserted + "t", "zub.widgets.Label",
            Value { { "parent", inserted }, { "text", "Inserted " + std::to_string(count) },
                { "layoutData", Value { { "left", 2 }, { "right", 2 }, { "top", 0 }, { "height", 16 } } } } }));
        operations.push_back(Value::array({ "set", prefix + "r0", Value { { "layoutData", rowLayout(Value::array({ inserted, 4 })) } } }));
        return session.respondWith(operations, [&] { return session.has(inserted + "t"); });
    }
    operations.push_back(Value::array({ "destroy", inserted }));
    operations.push_back(Value::array({ "set", prefix + "r0", Value { { "layoutData", rowLayout(Value::array({ 0, 0 })) } } }));
    return session.respondWith(operations, [&] { return !session.has(inserted); });
}

// Each edit on both sides and at both sizes, the four taken one after another in one loop, so
// that a slow spell of the machine moves no side or size alone; medians of the repetitions.
const EditTimes& editTimes()
{
    static const EditTimes times = [] {
        EditTimes result;
        for (auto& side : result.milliseconds)
            for (auto& kind : side)
                for (auto& size : kind)
                    size = -1;
        std::unique_ptr<PageSession> sessions[2];
        std::unique_ptr<bench::WebEnginePage> pages[2];
        const long numbers[2] = { 100001, 100002 };
        for (int size = 0; size < 2; ++size) {
            sessions[size] = openOverHTTP("/edits" + std::to_string(size) + "/");
            if (!sessions[size])
                return result;
            long rows = kEditRows[size];
            if (!sessions[size]->respondWith(rowOperations(numbers[size], rows, false), [&] { return sessions[size]->has(lastRow(numbers[size], rows)); }))
                return result;
            pages[size] = std::make_unique<bench::WebEnginePage>();
            if (!pages[size]->open() || !pages[size]->buildRows(rows))
                pages[size].reset();
        }
        std::vector<double> samples[2][3][2];
        int count = 0;
        for (int repetition = 0; repetition < kEditRepetitions; ++repetition) {
            for (int kind = 0; kind < 3; ++kind) {
                for (int size = 0; size < 2; ++size) {
                    auto start = std::chrono::steady_clock::now();
                    if (!editOverHTTP(*sessions[size], numbers[size], kEditRows[size], kEditKinds[kind], ++count))
                        return result;
                    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
                    samples[0][kind][size].push_back(took.count());
                }
                for (int size = 0; size < 2; ++size) {
                    if (!pages[size])
                        continue;
                    if (auto took = pages[size]->edit(kEditKinds[kind]))
                        samples[1][kind][size].push_back(*took);
                }
            }
        }
        for (int side = 0; side < 2; ++side)
            for (int kind = 0; kind < 3; ++kind)
                for (int size = 0; size < 2; ++size)
                    result.milliseconds[side][kind][size] = median(samples[side][kind][size]);
        for (auto& session : sessions)
            session.reset();
        for (auto& page : pages)
            page.reset();
        platform::MainLoop::main().runUntilIdle();
        return result;
    }();
    return times;
}

// The median time of edit `state.range(0)` (text, insert, remove) on a page of
// `kEditRows[state.range(1)]` rows, over HTTP or in the engine.
void reportEdit(benchmark::State& state, int side)
{
    double milliseconds = editTimes().milliseconds[side][state.range(0)][state.range(1)];
    if (milliseconds < 0) {
        state.SkipWithError("the edit was not measured");
        for (auto _ : state) { }
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(milliseconds / 1000);
}

void BM_EditOverHTTP(benchmark::State& state)
{
    reportEdit(state, 0);
}

void BM_EditInTheWebEngine(benchmark::State& state)
{
    reportEdit(state, 1);
}

BENCHMARK(BM_PageOverHTTP)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageFromAScript)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageApplied)->Arg(1600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageInTheWebEngine)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MoveRowsWithChildren)->Arg(kMovedRows)->Arg(4 * kMovedRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnimatedPage)->Arg(kAnimatedRows)->Arg(4 * kAnimatedRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditOverHTTP)->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditInTheWebEngine)->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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
    const char* editNames[3] = { "one label's new text", "one row inserted at the top", "one row removed" };
    for (int kind = 0; kind < 3; ++kind) {
        std::string at = "/" + std::to_string(kind) + "/";
        std::string note = std::string(editNames[kind]) + ", over HTTP; goal: at most 2x";
        printRatio(reporter, "edit at 12,800 rows / edit at 200 rows", "BM_EditOverHTTP" + at + "1", "BM_EditOverHTTP" + at + "0",
            note.c_str());
        note = std::string(editNames[kind]) + ", web engine DOM";
        printRatio(reporter, "edit at 12,800 rows / edit at 200 rows", "BM_EditInTheWebEngine" + at + "1",
            "BM_EditInTheWebEngine" + at + "0", note.c_str());
        note = std::string(editNames[kind]) + ", 12,800 rows; goal: at most 1.0x";
        printRatio(reporter, "edit over HTTP / web engine DOM", "BM_EditOverHTTP" + at + "1", "BM_EditInTheWebEngine" + at + "1",
            note.c_str());
    }
    webPage.reset();
    platform::MainLoop::main().runUntilIdle();
    server.reset();
    WidgetRegistry::instance().resetForTesting();
    curl_global_cleanup();
    return 0;
}
