// A peer developer's application servers, written from docs/types.md and docs/protocol.md alone,
// against a real session driven by the test kit: what the client sends must be what the
// documents say, and what they show must work as they say.

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/KeyboardTyping.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/tables/TableView.h"
#include "platform/ui/tables/TableViewCell.h"
#include "tests/support/LoopbackSessionFixture.h"
#include "tests/support/SourceTree.h"
#include "widgets/controls/Label.h"
#include "widgets/foundation/Shell.h"
#include "widgets/foundation/Widget.h"
#include "widgets/lists/Tree.h"
#include "widgets/lists/TreeController.h"
#include "widgets/lists/TreeItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace morvix {
namespace {

using platform::Value;

// One row of a type's "Sent by the client" table.
struct DocumentedEvent {
    std::vector<std::string> listen;
    std::string operation;
    std::string name;
    std::set<std::string> attributes;
    bool openAttributes = false; // "..." among them: any name
    bool sentWithoutListen = false;
    std::set<std::string> kinds; // empty: every kind
};

struct DocumentedType {
    std::vector<DocumentedEvent> events;
    std::map<std::string, std::set<std::string>> reports; // "Set by the client": name, kinds
    std::set<std::string> styles;
};

std::string trimmed(std::string text)
{
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string unquoted(const std::string& cell)
{
    std::string text = trimmed(cell);
    if (text.size() >= 2 && text.front() == '`' && text.back() == '`')
        return text.substr(1, text.size() - 2);
    return text;
}

// The cells of a table row, "\|" kept as "|".
std::vector<std::string> cells(const std::string& line)
{
    std::vector<std::string> found;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (line[i] == '|') {
            found.push_back(trimmed(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return found;
}

// "`a`, `b`" -> a, b; "—" -> none.
std::vector<std::string> words(const std::string& cell)
{
    std::vector<std::string> found;
    std::stringstream list(cell);
    for (std::string word; std::getline(list, word, ',');) {
        word = unquoted(word);
        if (!word.empty() && word != "—")
            found.push_back(word);
    }
    return found;
}

// The top-level names of an attributes shape such as {"item": id, "touches": [{"x": number}]}.
void readAttributes(const std::string& shape, DocumentedEvent& event)
{
    int depth = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        char c = shape[i];
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        else if (depth == 1 && shape.compare(i, 3, "...") == 0)
            event.openAttributes = true;
        else if (c == '"') {
            auto end = shape.find('"', i + 1);
            auto after = shape.find_first_not_of(' ', end + 1);
            if (depth == 1 && after != std::string::npos && shape[after] == ':')
                event.attributes.insert(shape.substr(i + 1, end - i - 1));
            i = end;
        }
    }
}

// docs/types.md, read as a peer developer reads it: per type, the events and calls the client
// sends, the properties it sets and the style words.
std::map<std::string, DocumentedType> readTypesDocument()
{
    std::ifstream file(testing::sourceRoot() / "docs" / "types.md");
    std::map<std::string, DocumentedType> types;
    DocumentedType* type = nullptr;
    std::string table;
    std::vector<std::string> header;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("## ")) {
            type = &types[line.substr(3)];
            table.clear();
        } else if (line == "Sent by the client:" || line == "Set by the client:" || line == "Style words:") {
            table = line;
            header.clear();
        } else if (!line.starts_with("|")) {
            if (!line.empty())
                table.clear();
        } else if (type && !table.empty() && header.empty()) {
            header = cells(line);
        } else if (type && !table.empty() && !line.starts_with("|---")) {
            std::map<std::string, std::string> row;
            auto values = cells(line);
            for (std::size_t i = 0; i < header.size() && i < values.size(); ++i)
                row[header[i]] = values[i];
            auto kinds = words(row["Kinds"]);
            if (table == "Style words:") {
                type->styles.insert(unquoted(row["Word"]));
            } else if (table == "Set by the client:") {
                type->reports[unquoted(row["Property"])].insert(kinds.begin(), kinds.end());
            } else {
                DocumentedEvent event { words(row["Listen"]), row["Operation"], unquoted(row["Name"]), {}, false,
                    row["Without a listen"] == "sent", { kinds.begin(), kinds.end() } };
                readAttributes(unquoted(row["Attributes"]), event);
                type->events.push_back(std::move(event));
            }
        }
    }
    return types;
}

// The flag a listen key sets, as the document explains it: "Selection" and "selection" are one.
std::string flagOf(std::string key)
{
    if (!key.empty())
        key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    return key;
}

// The application server: a greeter. The user types a name, may tick "Shout" and presses
// "Greet", or picks a name in the grid; the label greets. Everything it knows of the client's
// wire comes from the document: which key to listen to, which name then arrives, what it carries.
// It checks each operation of each request against the document and notes what it did not
// predict. Its answers run on the server's threads.
class GreeterPeer {
public:
    struct Created {
        std::string type;
        std::string kind; // its style word ("CHECK"), "other" without one
    };

    explicit GreeterPeer(std::map<std::string, DocumentedType> document)
        : m_document(std::move(document))
    {
    }

    // The row of `type` (of that kind) that listening to `key` switches on.
    const DocumentedEvent* event(const std::string& type, const std::string& kind, const std::string& key) const
    {
        auto found = m_document.find(type);
        if (found == m_document.end())
            return nullptr;
        for (const auto& event : found->second.events) {
            bool ofKind = event.kinds.empty() || event.kinds.count(kind);
            for (const auto& listen : event.listen) {
                if (ofKind && flagOf(listen) == flagOf(key))
                    return &event;
            }
        }
        return nullptr;
    }
    bool documentsStyle(const std::string& type, const std::string& word) const
    {
        auto found = m_document.find(type);
        return found != m_document.end() && found->second.styles.count(word);
    }

    // The first answer: the screen, and listens to the keys the document gives. A button's kind
    // is its style word, "other" for none.
    std::string firstAnswer()
    {
        static const char* const kScreen = R"([
            ["create", "w1", "zub.widgets.Display", {}],
            ["create", "s1", "zub.widgets.Shell",
                {"parent": "w1", "style": ["TITLE"], "text": "Greeter", "bounds": [0, 0, 320, 568], "visibility": true}],
            ["create", "l1", "zub.widgets.Label", {"parent": "s1", "text": "Who is there?", "bounds": [10, 50, 300, 30]}],
            ["create", "t1", "morvix.TextInput", {"parent": "s1", "bounds": [10, 90, 300, 30]}],
            ["create", "c1", "zub.widgets.Button",
                {"parent": "s1", "style": ["CHECK"], "text": "Shout", "bounds": [10, 130, 140, 30]}],
            ["create", "b1", "zub.widgets.Button", {"parent": "s1", "text": "Greet", "bounds": [170, 130, 140, 30]}],
            ["create", "g1", "zub.widgets.Grid", {"parent": "s1", "itemCount": 2, "bounds": [0, 180, 320, 300]}],
            ["create", "i1", "zub.widgets.GridItem", {"parent": "g1", "index": 0, "texts": ["Anna"]}],
            ["create", "i2", "zub.widgets.GridItem", {"parent": "g1", "index": 1, "texts": ["Team"], "itemCount": 1}],
            ["create", "i3", "zub.widgets.GridItem", {"parent": "i2", "index": 0, "texts": ["Bob"]}],
            ["listen", "t1", {"modify": true}],
            ["listen", "c1", {"Selection": true}],
            ["listen", "b1", {"Selection": true}],
            ["listen", "g1", {"Selection": true, "Expand": true}]])";
        std::lock_guard lock(m_mutex);
        Value operations = Value::parse(kScreen);
        for (const auto& operation : operations) {
            const std::string& id = operation[1].get_ref<const std::string&>();
            if (operation[0] == "create") {
                Value style = operation[3].value("style", Value::array({ "other" }));
                m_objects[id] = { operation[2].get<std::string>(), style[0].get<std::string>() };
                continue;
            }
            for (const auto& [key, on] : operation[2].items())
                m_listened[id].insert(flagOf(key));
        }
        return Value { { "head", Value::object() }, { "operations", std::move(operations) } }.dump();
    }

    // The answer to one request.
    std::string answer(const std::string& body)
    {
        std::lock_guard lock(m_mutex);
        Value answer = Value::array();
        Value request = Value::parse(body);
        for (const auto& operation : request["operations"]) {
            m_received.push_back(operation);
            check(operation);
            if (operation[0] == "notify")
                react(operation[1], operation[2], operation[3], answer);
        }
        return Value { { "head", Value::object() }, { "operations", std::move(answer) } }.dump();
    }

    // The attributes of the last notify named `name` for `id`; null when none came.
    Value lastNotify(const std::string& id, const std::string& name) const
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_received.rbegin(); it != m_received.rend(); ++it) {
            if ((*it)[0] == "notify" && (*it)[1] == id && (*it)[2] == name)
                return (*it)[3];
        }
        return nullptr;
    }
    // The value of the last "set" of `key` for `id`; null when none came.
    Value lastSet(const std::string& id, const std::string& key) const
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_received.rbegin(); it != m_received.rend(); ++it) {
            if ((*it)[0] == "set" && (*it)[1] == id && (*it)[2].contains(key))
                return (*it)[2][key];
        }
        return nullptr;
    }
    std::vector<std::string> problems() const
    {
        std::lock_guard lock(m_mutex);
        return m_problems;
    }

private:
    // A service's id is its type name.
    Created createdAs(const std::string& id) const
    {
        auto found = m_objects.find(id);
        return found != m_objects.end() ? found->second : Created { id, "" };
    }

    void check(const Value& operation)
    {
        const std::string& id = operation[1].get_ref<const std::string&>();
        Created object = createdAs(id);
        const DocumentedType& type = m_document[object.type];
        if (operation[0] == "set") {
            for (const auto& [key, value] : operation[2].items()) {
                auto report = type.reports.find(key);
                if (report == type.reports.end() || !(report->second.empty() || report->second.count(object.kind)))
                    m_problems.push_back("undocumented: " + operation.dump());
            }
            return;
        }
        const auto& name = operation[2].get_ref<const std::string&>();
        for (const auto& event : type.events) {
            bool listened = event.sentWithoutListen;
            for (const auto& key : event.listen)
                listened = listened || m_listened[id].count(flagOf(key));
            bool carried = true;
            for (const auto& [key, value] : operation[3].items())
                carried = carried && (event.openAttributes || event.attributes.count(key));
            if (event.operation == operation[0] && event.name == name && listened && carried
                && (event.kinds.empty() || event.kinds.count(object.kind)))
                return;
        }
        m_problems.push_back("not predicted: " + operation.dump());
    }

    void react(const std::string& id, const std::string& name, const Value& attributes, Value& answer)
    {
        if (id == "t1" && isEvent(id, "modify", name))
            m_name = attributes.value("text", "");
        else if (id == "c1" && isEvent(id, "Selection", name))
            m_shout = attributes.value("selection", false);
        else if (id == "g1" && isEvent(id, "Selection", name))
            m_name = attributes.value("item", "") == "i1" ? "Anna" : m_name;
        else if (!(id == "b1" && isEvent(id, "Selection", name)))
            return;
        std::string greeting = "Hello, " + m_name + "!";
        if (m_shout) {
            for (char& c : greeting)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        answer.push_back(Value::array({ "set", "l1", Value { { "text", greeting } } }));
    }
    bool isEvent(const std::string& id, const std::string& key, const std::string& name) const
    {
        auto object = createdAs(id);
        auto* event = this->event(object.type, object.kind, key);
        return event && event->name == name;
    }

    mutable std::mutex m_mutex; // guards everything below; the server's threads answer
    std::map<std::string, DocumentedType> m_document;
    std::map<std::string, Created> m_objects;
    std::map<std::string, std::set<std::string>> m_listened; // by id, the flags switched on
    std::vector<Value> m_received;
    std::vector<std::string> m_problems;
    std::string m_name;
    bool m_shout = false;
};

class PeerDeveloperTest : public testing::LoopbackSessionFixture {
protected:
    PeerDeveloperTest()
    {
        auto greeter = [this](const testing::RecordedRequest& request, testing::ResponseWriter& writer) {
            writer.respond(200, request.method == "GET" ? peer.firstAnswer() : peer.answer(request.body));
        };
        server.handle("/greeter", greeter);
        server.handle("/greeter/", greeter);
    }

    void tap(const std::string& id)
    {
        auto view = object<Widget>(id)->view();
        harness.touches().tapView(*view, view->bounds().center());
    }
    void tapRow(int row)
    {
        auto table = object<Tree>("g1")->root()->treeController()->tableView();
        harness.touches().tapView(*table, { 100, table->rectForRow(platform::rowPath(row)).midY() });
    }
    // Turns the loop until `done` holds and the session has nothing in flight.
    bool settleWhen(const std::function<bool()>& done)
    {
        return waitUntil([&] { return done() && !client->notificationsDispatcher()->isProcessing(); });
    }
    std::string label() { return object<Label>("l1")->text().value_or(""); }

    GreeterPeer peer { readTypesDocument() };
};

TEST_F(PeerDeveloperTest, AServerWrittenFromTheDocumentGetsWhatItPredicts)
{
    const auto* modify = peer.event("morvix.TextInput", "", "modify");
    ASSERT_NE(modify, nullptr) << "docs/types.md is not found, or names no \"modify\" for the text input";
    ASSERT_NO_FATAL_FAILURE(createClient());
    delegate->url = server.url("/greeter/");
    client->load();
    ASSERT_TRUE(settleWhen([&] { return object<Shell>("s1") != nullptr; }));
    harness.advance(1); // the display's first report, and the shell's opening
    ASSERT_TRUE(settleWhen([&] { return !peer.lastSet("w1", "bounds").is_null(); }));
    // What the display reports first, and the style word that shows a shell's title.
    EXPECT_EQ(peer.lastSet("w1", "bounds"), Value::parse("[0, 0, 320, 568]"));
    EXPECT_EQ(peer.lastSet("w1", "colorDepth"), 24);
    EXPECT_TRUE(peer.documentsStyle("zub.widgets.Shell", "TITLE"));
    EXPECT_NE(object<Shell>("s1")->titleLabel()->superview(), nullptr);

    // Typing: the input's "modify" names the event and its text.
    tap("t1");
    platform::KeyboardTyping::type("Ann");
    ASSERT_TRUE(settleWhen([&] { return peer.lastNotify("t1", modify->name) == Value { { "text", "Ann" } }; }));

    // Ticking the check box, then pressing the button: the peer's greeting shows.
    const auto* check = peer.event("zub.widgets.Button", "CHECK", "Selection");
    ASSERT_NE(check, nullptr);
    tap("c1");
    ASSERT_TRUE(settleWhen([&] { return peer.lastNotify("c1", check->name) == Value { { "selection", true } }; }));
    EXPECT_EQ(peer.lastSet("c1", "selection"), true);
    tap("b1");
    ASSERT_TRUE(settleWhen([&] { return label() == "HELLO, ANN!"; }));

    // A grid: a leaf picks a name, a branch opens its level.
    tapRow(0);
    ASSERT_TRUE(settleWhen([&] { return label() == "HELLO, ANNA!"; }));
    const auto* expand = peer.event("zub.widgets.Grid", "", "Expand");
    ASSERT_NE(expand, nullptr);
    tapRow(1);
    harness.advance(1);
    ASSERT_TRUE(settleWhen([&] { return peer.lastNotify("g1", expand->name) == Value { { "item", "i2" } }; }));
    harness.advance(0.3);
    ASSERT_TRUE(settleWhen([&] { return peer.lastSet("i2", "expanded") == true; }));

    // Every operation of every request was one the document predicts, with what it carries.
    EXPECT_EQ(peer.problems(), std::vector<std::string> {});
}

// docs/protocol.md, read as a peer developer reads it: its examples and the words around them.
class ProtocolDocument {
public:
    ProtocolDocument()
    {
        std::ifstream file(testing::sourceRoot() / "docs" / "protocol.md");
        std::stringstream text;
        text << file.rdbuf();
        m_text = text.str();
    }

    /// The JSON of the code block that follows the first line holding `marker`: a message, an
    /// operation, or operations written one after another with commas between them (as a list).
    /// Null when there is none.
    Value jsonAfter(std::string_view marker) const
    {
        auto open = m_text.find("```", find(marker));
        auto start = open == std::string::npos ? open : m_text.find('\n', open);
        auto close = start == std::string::npos ? start : m_text.find("```", start);
        if (close == std::string::npos)
            return nullptr;
        std::string block = m_text.substr(start + 1, close - start - 1);
        Value value = Value::parse(block, nullptr, false);
        return value.is_discarded() ? Value::parse("[" + block + "]", nullptr, false) : value;
    }
    /// The path of the first URL written as code after `marker` ("`https://example.com/app/`"
    /// gives "/app/").
    std::string pathAfter(std::string_view marker) const
    {
        auto open = m_text.find('`', find(marker));
        auto close = open == std::string::npos ? open : m_text.find('`', open + 1);
        std::string url = close == std::string::npos ? "" : m_text.substr(open + 1, close - open - 1);
        auto host = url.find("://");
        auto path = host == std::string::npos ? host : url.find('/', host + 3);
        return path == std::string::npos ? "" : url.substr(path);
    }

private:
    std::size_t find(std::string_view marker) const
    {
        auto at = m_text.find(marker);
        return at == std::string::npos ? m_text.size() : at;
    }

    std::string m_text;
};

// The document's small first response with its lazily filled tree after it.
Value firstResponseWithTree(const ProtocolDocument& document)
{
    Value first = document.jsonAfter("A small first response");
    for (const auto& operation : document.jsonAfter("With the style `VIRTUAL`"))
        first["operations"].push_back(operation);
    return first;
}

// The operations of a message the document shows.
Value operationsOf(const Value& message)
{
    return message.is_object() ? message.value("operations", Value::array()) : Value::array();
}

// A server written from docs/protocol.md: its first answer is the document's small first response
// with the lazily filled tree, its answer to the first POST the document's picture moved by a head
// "url". It fills the tree's rows as the document says: the items of the rows from the reported
// "topItemIndex" on. Its answers run on the server's threads.
class ProtocolPeerTest : public testing::LoopbackSessionFixture {
protected:
    ProtocolPeerTest()
    {
        m_firstAnswer = firstResponseWithTree(document).dump();
        auto session = [this](const testing::RecordedRequest& request, testing::ResponseWriter& writer) {
            writer.respond(200, request.method == "GET" ? m_firstAnswer : answer(request.body));
        };
        sessionPath = document.pathAfter("A session opened on");
        picturePath = document.pathAfter("fetches the picture from");
        server.handle(sessionPath, session);
        server.handle(sessionPath.substr(0, sessionPath.size() - 1), session);
        server.handle(document.pathAfter("posts from then on to"), session);
        std::ifstream picture(testing::sourceRoot() / "examples" / "gallery" / "images" / "checker.png", std::ios::binary);
        std::stringstream bytes;
        bytes << picture.rdbuf();
        server.route(picturePath, testing::TestResponse().withHeader("Content-Type", "image/png").withBody(bytes.str()));
    }

    // The first answer announced a request counter: as the document says, every answer from
    // then on announces one too.
    std::string answer(const std::string& body)
    {
        std::lock_guard lock(m_mutex);
        Value request = Value::parse(body);
        Value answer = Value { { "head", Value::object() }, { "operations", Value::array() } };
        if (request.value("head", Value::object()).value("zub_initialize", false))
            answer = document.jsonAfter("that gets this answer:");
        answer["head"]["requestCounter"] = ++m_counter;
        Value& operations = answer["operations"];
        for (const auto& operation : request["operations"]) {
            if (operation[0] == "notify" && operation[1] == "g" && operation[2] == "SetData")
                ++setData;
            if (operation[0] != "set" || operation[1] != "g" || !operation[2].contains("topItemIndex"))
                continue;
            topItemIndex = operation[2]["topItemIndex"].get<int>();
            for (int row = topItemIndex; row < std::min(topItemIndex + 15, 100); ++row) {
                operations.push_back(Value::array({ "create", "r" + std::to_string(row), "zub.widgets.GridItem",
                    Value { { "parent", "g" }, { "index", row }, { "texts", Value::array({ "Row " + std::to_string(row) }) } } }));
            }
        }
        return answer.dump();
    }
    bool settleWhen(const std::function<bool()>& done)
    {
        return waitUntil([&] { return done() && !client->notificationsDispatcher()->isProcessing(); });
    }
    bool requested(const std::string& path) const
    {
        auto requests = server.requests();
        return std::any_of(requests.begin(), requests.end(), [&](const auto& request) { return request.path == path; });
    }
    int filledTop()
    {
        std::lock_guard lock(m_mutex);
        return setData > 0 ? topItemIndex : 0;
    }

    ProtocolDocument document;
    std::string sessionPath;
    std::string picturePath;

private:
    std::string m_firstAnswer;
    std::mutex m_mutex; // guards what the answers note
    int topItemIndex = 0;
    int setData = 0;
    std::int64_t m_counter = 1;
};

TEST_F(ProtocolPeerTest, TheDocumentsTreeScrollsAndItsPictureFollowsTheSessionURL)
{
    ASSERT_FALSE(sessionPath.empty()) << "docs/protocol.md names no session URL for its picture";
    ASSERT_NO_FATAL_FAILURE(createClient());
    delegate->url = server.url(sessionPath);
    client->load();
    ASSERT_TRUE(settleWhen([&] { return object<Tree>("g") != nullptr; }));
    harness.advance(1); // the display's first report, answered with the picture

    // The picture, relative, is fetched where the document says: after the session moved.
    ASSERT_TRUE(settleWhen([&] { return object<Label>("w5") != nullptr && requested(picturePath); }));
    ASSERT_TRUE(waitUntil([&] {
        auto image = object<Label>("w5")->imageView()->image();
        return image && image->pixelAt(0, 0).alpha == 255;
    }));

    // A drag up the grid: its bar lets it scroll, the client reports the first row shown and the
    // rows the server then creates show in place.
    auto table = object<Tree>("g")->root()->treeController()->tableView();
    auto from = table->convertPointTo({ 160, 400 }, nullptr);
    harness.touches().drag(from, { from.x, from.y - 300 }, 0.3);
    harness.advance(1);
    ASSERT_TRUE(settleWhen([&] { return filledTop() > 0; }));
    int top = filledTop();
    ASSERT_TRUE(settleWhen([&] {
        auto cell = table->cellForRow(platform::rowPath(top));
        return cell && cell->textLabel()->text() == "Row " + std::to_string(top);
    }));
}

// A server with the application frame, written from the document's first response with a page:
// its bars are drawn over HTTP, the page's control reports the room the document gives, and a tap
// lands where the server's own layout says, in the coordinates the document names.
class FramePeerTest : public testing::LoopbackSessionFixture {
protected:
    FramePeerTest()
        : LoopbackSessionFixture(Options().withApplicationFrame())
    {
    }
    bool settleWhen(const std::function<bool()>& done)
    {
        return waitUntil([&] { return done() && !client->notificationsDispatcher()->isProcessing(); });
    }
    // The operation of the POSTs so far that is `name` for `id`; null when none came.
    Value sent(const std::string& id, const std::string& name) const
    {
        for (const auto& body : posts()) {
            for (const auto& operation : body["operations"]) {
                if (operation[0] == "notify" && operation[1] == id && operation[2] == name)
                    return operation;
            }
        }
        return nullptr;
    }

    ProtocolDocument document;
};

TEST_F(FramePeerTest, BarsAreDrawnAndATapLandsInThePagesCoordinates)
{
    Value first = document.jsonAfter("A first response with one page:");
    ASSERT_TRUE(first.is_object()) << "docs/protocol.md shows no first response with a page";
    setFirstAnswer(first.dump());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(settleWhen([&] { return !sent("c1", "Resize").is_null(); }));

    auto root = std::dynamic_pointer_cast<platform::NavigationController>(client->rootController());
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->isNavigationBarHidden());
    EXPECT_EQ(sent("c1", "Resize"), document.jsonAfter("the first POST:"));

    // The server's own layout: the label's box in the page's control, from the document's answer.
    Value box;
    for (const auto& operation : operationsOf(first)) {
        if (operation[0] == "create" && operation[1] == "l1")
            box = operation[3]["bounds"];
    }
    ASSERT_TRUE(box.is_array());
    harness.touches().tapView(*object<Widget>("l1")->view(), { 10, 10 });
    ASSERT_TRUE(settleWhen([&] { return !sent("l1", "MouseDown").is_null(); }));
    Value mouseDown = sent("l1", "MouseDown")[3];
    double x = mouseDown["x"].get<double>(), y = mouseDown["y"].get<double>();
    EXPECT_TRUE(x >= box[0].get<double>() && x < box[0].get<double>() + box[2].get<double>() && y >= box[1].get<double>()
        && y < box[1].get<double>() + box[3].get<double>())
        << mouseDown.dump() << " misses " << box.dump();
    Value documented = document.jsonAfter("below the label's top left corner sends")[3];
    EXPECT_EQ(mouseDown["x"], documented["x"]);
    EXPECT_EQ(mouseDown["y"], documented["y"]);
}

// A mail server written from docs/protocol.md: its list of 100 conversations is the document's
// lazily filled grid, with every row filled; server push is on. News comes the way the document
// says: the long poll is answered (with a body a first design would use, which the document says is
// not applied), and the answer to the ping that follows inserts the new mail at the top, in the
// document's order of operations. Its answers run on the server's threads.
class PushPeerTest : public testing::LoopbackSessionFixture {
protected:
    PushPeerTest()
    {
        Value first = firstResponseWithTree(document);
        for (int row = 2; row < 100; ++row) {
            first["operations"].push_back(Value::array({ "create", "m" + std::to_string(row), "zub.widgets.GridItem",
                Value { { "parent", "g" }, { "index", row }, { "texts", Value::array({ "Mail " + std::to_string(row) }) } } }));
        }
        first["operations"].push_back(Value::parse(R"(["set", "zub.client.ServerPush", {"active": true}])"));
        first["head"].erase("requestCounter"); // this server announces no counter
        insertion = document.jsonAfter("answer and in this order:");
        auto mail = [this, first = first.dump()](const testing::RecordedRequest& request, testing::ResponseWriter& writer) {
            if (request.method == "POST") {
                bool ping = Value::parse(request.body).value("head", Value::object()).value("ping", false);
                Value answer = { { "head", Value::object() }, { "operations", ping ? insertion : Value::array() } };
                writer.respond(200, answer.dump());
            } else if (request.query.empty()) {
                writer.respond(200, first);
            } else if (m_longPolls++ == 0 && writer.waitFor(news)) {
                writer.respond(200, kNewsInTheLongPoll);
            } else {
                writer.waitFor(never);
            }
        };
        server.handle("/mail", mail);
        server.handle("/mail/", mail);
    }
    bool settleWhen(const std::function<bool()>& done)
    {
        return waitUntil([&] { return done() && !client->notificationsDispatcher()->isProcessing(); });
    }
    std::string textOfRow(const std::shared_ptr<platform::TableView>& table, int row)
    {
        auto cell = table->cellForRow(platform::rowPath(row));
        return cell ? cell->textLabel()->text() : "<no cell>";
    }

    static constexpr const char* kNewsInTheLongPoll
        = R"({"head": {}, "operations": [["create", "lp", "zub.widgets.GridItem", {"parent": "g", "index": 0, "texts": ["In the long poll"]}],
              ["set", "w3", {"text": "In the long poll"}]]})";
    ProtocolDocument document;
    Value insertion;
    testing::TestGate news;
    testing::TestGate never;
    std::atomic<int> m_longPolls { 0 };
};

TEST_F(PushPeerTest, NewsComesInThePingsAnswerAndATopInsertKeepsEveryRow)
{
    ASSERT_TRUE(insertion.is_array() && insertion.size() == 2) << "docs/protocol.md shows no insertion at the top";
    ASSERT_NO_FATAL_FAILURE(createClient());
    delegate->url = server.url("/mail/");
    client->load();
    ASSERT_TRUE(settleWhen([&] { return object<TreeItem>("m99") != nullptr; }));
    harness.advance(1); // the display's first report, after which the long poll opens
    ASSERT_TRUE(settleWhen([&] { return m_longPolls == 1; }));
    EXPECT_FALSE(client->isProcessingMessage()) << "the open long poll is no request in flight";

    // The user reads further down the list.
    auto table = object<Tree>("g")->root()->treeController()->tableView();
    table->setContentOffset({ 0, 20 * 44 });
    harness.runUntilIdle();
    auto offset = table->contentOffset();
    EXPECT_EQ(textOfRow(table, 20), "Mail 20");
    auto before = posts().size();

    news.open();
    ASSERT_TRUE(settleWhen([&] { return object<TreeItem>("g100") != nullptr; }));
    auto sent = posts();
    ASSERT_GT(sent.size(), before);
    EXPECT_TRUE(std::any_of(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(),
        [](const Value& body) { return body.value("head", Value::object()).value("ping", false); }));
    EXPECT_EQ(object<TreeItem>("lp"), nullptr) << "the long poll's body is not applied";
    EXPECT_EQ(object<Label>("w3")->text().value_or(""), "Hello");

    // One row more, the new one first; every old row one further down, the last one too, and the
    // user's place in the list kept: the rows shown moved down by one.
    EXPECT_EQ(table->numberOfRows(0), 101);
    EXPECT_EQ(table->contentOffset(), offset);
    EXPECT_EQ(textOfRow(table, 21), "Mail 20");
    EXPECT_EQ(textOfRow(table, 20), "Mail 19");
    table->setContentOffset({ 0, 0 });
    harness.runUntilIdle();
    EXPECT_EQ(textOfRow(table, 0), "New mail");
    EXPECT_EQ(textOfRow(table, 1), "Fruit");
    table->scrollToRow(platform::rowPath(100), platform::TableViewScrollPosition::Bottom, platform::Animated::No);
    harness.runUntilIdle();
    EXPECT_EQ(textOfRow(table, 100), "Mail 99");
}

} // namespace
} // namespace morvix
