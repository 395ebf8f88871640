// The command-line client, run as a program against a scripted server.

#include "networking/NetPropertyListReading.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "tests/core/script/JSTestSupport.h"
#include "tests/support/SourceTree.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef MORVIX_RUN_PATH

namespace morvix::testing {
namespace {

struct Run {
    int status = -1;
    std::string output;
};

// `prefix` goes before the program, such as a command that interrupts it.
Run run(const std::string& arguments, const std::string& prefix = "")
{
    Run result;
    // The safety net kills a run that never ends, so that such a fault fails instead of hanging.
    std::string command = "timeout -s KILL 120 " + prefix + std::string(MORVIX_RUN_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, read);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::filesystem::path helloSample()
{
    return testing::sourceRoot() / "examples" / "hello";
}

// A script application in a temporary folder: the hello sample's script library and a main
// module "main.js".
class ScriptApp {
public:
    explicit ScriptApp(const std::string& main)
    {
        std::filesystem::copy(helloSample() / "node_modules", folder.path() / "node_modules", std::filesystem::copy_options::recursive);
        folder.write("package.json", R"({"main": "main.js"})");
        folder.write("main.js", main);
    }
    ScriptFolder folder;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(MorvixRunTest, RunsASessionLogsTrafficAndTerminates)
{
    TestHttpServer server;
    server.handle("*", [](const RecordedRequest& request, ResponseWriter& writer) {
        writer.respond(200, request.method == "GET" ? R"({"head":{"requestCounter":1},"operations":[]})" : R"({"head":{},"operations":[]})");
    });
    server.start();
    auto result = run("--server " + server.url("/app") + " --log-traffic --tree --terminate --idle-ms 100 --seconds 20");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("> GET " + server.url("/app")), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(R"({"head":{"requestCounter":1},"operations":[]})"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("(the object tree is empty)"), std::string::npos) << result.output;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(platform::valuesEqual(platform::Value::parse(requests[1].body), platform::Value::parse(R"({"head":{"requestCounter":1,"shutdown":true},"operations":[]})")))
        << requests[1].body;
}

TEST(MorvixRunTest, ErrorReachingTheHandlerIsPrintedAndEndsWithStatusTwo)
{
    TestHttpServer server;
    server.route("*", TestResponse().withHeader("com.zerivoquastel.morvix.server.id", "stranger").withBody(R"({"head":{},"operations":[]})"));
    server.start();
    auto result = run("--server " + server.url("/") + " --idle-ms 100 --seconds 20");
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("domain=com.zerivoquastel.morvix code=417 title=\"Unauthorized Access\""), std::string::npos)
        << result.output;
}

TEST(MorvixRunTest, ScriptApplicationThatCannotStartEndsWithStatusFour)
{
    struct Case {
        const char* name;
        const char* main;
        const char* packageFile; // nullptr: the default one; "": none
        const char* logged;
    };
    const Case cases[] = {
        { "throws", "throw new Error('broken on purpose');", nullptr, "[error] Could not load main module: main.js:1:16: Error: broken on purpose" },
        { "syntax", "var = ;", nullptr, "[error] Could not load main module: Error: Could not parse main.js:1:5: SyntaxError" },
        // The package file's fault with its line and column, and a folder without one.
        { "package", "", "{\n  \"main\": \"main.js\",,\n}", "[error] Could not load main module: Error: Could not parse "
                                                            "./package.json:2:21: SyntaxError: JSON Parse error: " },
        { "no package", "", "", "[error] Could not load main module: Error: Cannot find module './': the application's "
                                "folder has no package.json naming its main module (such as {\"main\": \"main.js\"}), nor an index.js" },
        { "outside", "", "{\"main\": \"../elsewhere.js\"}", "[error] Could not load main module: Error: Cannot find module './': "
                                                            "the \"main\" of ./package.json, \"../elsewhere.js\", lies outside the "
                                                            "application's folder" },
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        ScriptApp app(failure.main);
        if (failure.packageFile && *failure.packageFile)
            app.folder.write("package.json", failure.packageFile);
        else if (failure.packageFile)
            std::filesystem::remove(app.folder.path() / "package.json");
        auto result = run("--script " + app.folder.path().string() + " --idle-ms 100 --seconds 20");
        EXPECT_EQ(result.status, 4) << result.output;
        EXPECT_TRUE(contains(result.output, failure.logged)) << result.output;
        EXPECT_TRUE(contains(result.output, "morvix-run: the script application could not start")) << result.output;
        // Stack frames that name no place (the boot script's own: "@", "runMain@") are left out.
        EXPECT_FALSE(contains(result.output, "@\n")) << result.output;
    }
}

// --tree alone ends once the session is idle, as --png does; a failed operation is printed
// once, on standard error, where the system log writes it.
TEST(MorvixRunTest, TreeAloneEndsAndAFailedOperationIsPrintedOnce)
{
    ScriptApp app("var client = window.morvix._client;\n"
                  "client.create('w1', 'zub.widgets.Display', {});\n"
                  "client.create('w2', 'zub.widgets.Label', {parent: 'w1', foreground: 'red'});\n");
    auto result = run("--script " + app.folder.path().string() + " --tree 2>/dev/null #");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "w1 zub.widgets.Display -")) << result.output;
    EXPECT_FALSE(contains(result.output, "catching")) << "not on standard output: " << result.output;
    result = run("--script " + app.folder.path().string() + " --tree");
    auto first = result.output.find("catching 'Incorrect Parameter'");
    ASSERT_NE(first, std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("catching", first + 1), std::string::npos) << result.output;
}

TEST(MorvixRunTest, ScriptThatNeverReturnsIsStoppedAfterTheTimeLimitWithWhatItLogged)
{
    ScriptApp app("console.log('about to spin'); while (true) {}");
    auto result = run("--script " + app.folder.path().string() + " --seconds 0.5");
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_TRUE(contains(result.output, "[log] about to spin")) << result.output;
    EXPECT_TRUE(contains(result.output, "morvix-run: the session did not come back after the time limit")) << result.output;
}

TEST(MorvixRunTest, TimeLimitEndingARunWithARequestInFlightIsAFailure)
{
    TestGate never;
    TestHttpServer server;
    server.handle("*", [&](const RecordedRequest&, ResponseWriter& writer) { writer.waitFor(never); });
    server.start();
    auto result = run("--server " + server.url("/app") + " --idle-ms 100 --seconds 0.5");
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_TRUE(contains(result.output, "morvix-run: the time limit ended the run with a request still in flight")) << result.output;
}

TEST(MorvixRunTest, PngAloneWaitsForTheSessionToBeIdleThenWritesThePicture)
{
    ScriptFolder output;
    auto picture = output.path() / "window.png";
    auto result = run("--script " + helloSample().string() + " --log-traffic --png " + picture.string());
    EXPECT_EQ(result.status, 0) << result.output;
    // The program's own bundle identifier, the scheme x-callback answers come back through.
    EXPECT_TRUE(contains(result.output, R"("id":"com.zerivoquastel.morvix.run")")) << result.output;
    std::ifstream file(picture, std::ios::binary);
    std::string signature(8, '\0');
    file.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
}

TEST(MorvixRunTest, UsageErrorsSayWhatTheOptionExpects)
{
    // One line for the fault and one that points at --help, not the whole usage.
    auto result = run("--server http://127.0.0.1:1/ --bogus");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "morvix-run: unknown option --bogus\nmorvix-run --help lists the options\n");
    for (const char* seconds : { "-1", "inf", "nan", "1e300" }) {
        result = run("--server http://127.0.0.1:1/ --seconds " + std::string(seconds));
        EXPECT_EQ(result.status, 1) << seconds;
        EXPECT_TRUE(contains(result.output, "--seconds expects a number of seconds from 0 to 100000000 (decimals allowed), got \"" +
                                                std::string(seconds) + "\""))
            << result.output;
    }
    result = run("--server http://127.0.0.1:1/ --location 47,200");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.output, "--location expects LAT,LON in degrees, the longitude from -180 to 180, got \"200\""))
        << result.output;

    // A value after "=", and the short help; the options before --bogus were taken.
    result = run("--server=http://127.0.0.1:1/ --locale=de_CH --locale fr --bogus");
    EXPECT_EQ(result.output, "morvix-run: unknown option --bogus\nmorvix-run --help lists the options\n");
    result = run("--tree=yes");
    EXPECT_EQ(result.output, "morvix-run: --tree takes no value\nmorvix-run --help lists the options\n");
    result = run("-h");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output.starts_with("usage: morvix-run")) << result.output;

    // A locale is checked as a time zone is; a server URL must name its scheme.
    result = run("--server http://127.0.0.1:1/ --locale xx_NOPE");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.output, "morvix-run: --locale xx_NOPE: not a known locale")) << result.output;
    result = run("--server 127.0.0.1:8080/app");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.output, "--server expects an http:// or https:// URL, got \"127.0.0.1:8080/app\" (with its scheme: "
                                        "http://127.0.0.1:8080/app)"))
        << result.output;
}

// An https URL of a plain server fails before any certificate is seen: no line blames one.
TEST(MorvixRunTest, SecureURLOfAPlainServerSaysNoCertificateWasSeen)
{
    // A plain server answers whatever arrives, a TLS greeting too, with a plain HTTP error.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::thread server([listener] {
        for (int connection; (connection = ::accept(listener, nullptr, nullptr)) >= 0; ::close(connection)) {
            char greeting[512];
            const std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            if (::read(connection, greeting, sizeof greeting) > 0)
                (void)!::write(connection, answer.data(), answer.size());
        }
    });
    auto result = run("--server https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/app --idle-ms 100 --seconds 20");
    ::shutdown(listener, SHUT_RDWR);
    server.join();
    ::close(listener);
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_FALSE(contains(result.output, "certificate was not trusted")) << result.output;
    EXPECT_TRUE(contains(result.output, "morvix-run: no secure connection could be made, before any certificate was seen")) << result.output;
}

// What was asked is written or reported: a picture that cannot be written fails the run, and an
// interrupt ends a run that has no limit of its own after writing the picture and the tree; a
// second one stops it.
TEST(MorvixRunTest, OutputsAreWrittenOnInterruptAndAFailedPictureFailsTheRun)
{
    ScriptFolder output;
    auto missing = output.path() / "missing";
    auto result = run("--script " + helloSample().string() + " --png " + (missing / "window.png").string());
    EXPECT_EQ(result.status, 6) << result.output;
    EXPECT_TRUE(contains(result.output, "morvix-run: could not write " + (missing / "window.png").string() + ": there is no folder \""
                                            + missing.string() + "\"\n"))
        << result.output;

    auto picture = output.path() / "window.png";
    // The interrupt comes once the script has logged its greeting: sent earlier, it could reach
    // a program still loading its libraries, before it can catch it (seconds, under a sanitizer
    // on a busy machine). It is sent to the safety net's `timeout`, which hands it on twice: to
    // the program and to its process group.
    auto log = output.path() / "run.log";
    result = run("--script " + helloSample().string() + " --tree --idle-ms 600000 --png " + picture.string() + " > " +
            log.string() + " 2>&1 & pid=$!; for i in $(seq 1200); do grep -q 'Hello from the script peer' " + log.string() +
            " && break; sleep 0.1; done; kill -INT $pid; wait $pid; status=$?; cat " + log.string() + "; exit $status #");
    EXPECT_EQ(result.status, 7) << result.output;
    EXPECT_TRUE(contains(result.output, "zub.widgets.Display") || contains(result.output, "(the object tree is empty)"))
        << result.output;
    EXPECT_TRUE(contains(result.output, "morvix-run: interrupted")) << result.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(picture));
    EXPECT_GT(std::filesystem::file_size(picture), 1000u);

    // A script that never returns cannot notice the first interrupt; a second one, a while later,
    // stops the program. It goes to the program itself, whose process id a shell writes down before
    // it becomes the program: `timeout` answers a second signal with KILL.
    ScriptApp spinning("console.log('spinning');\nwhile (true) {}\n");
    log = output.path() / "spin.log";
    auto pidFile = output.path() / "spin.pid";
    result = run("--script " + spinning.folder.path().string() + " --idle-ms 600000 > " + log.string() +
                    " 2>&1 & pid=$!; for i in $(seq 1200); do grep -q spinning " + log.string() +
                    " && break; sleep 0.1; done; kill -INT $pid; for i in $(seq 1200); do grep -q 'has not noticed' " +
                    log.string() + " && break; sleep 0.1; done; kill -INT $(cat " + pidFile.string() +
                    "); wait $pid; status=$?; cat " + log.string() + "; exit $status #",
            "sh -c 'echo $$ > " + pidFile.string() + "; exec \"$0\" \"$@\"' ");
    EXPECT_EQ(result.status, 128 + SIGINT) << result.output;
    EXPECT_TRUE(contains(result.output, "spinning")) << result.output;
    EXPECT_TRUE(contains(result.output, "morvix-run: the session has not noticed the interrupt (a script that does not return?); "
                                        "a second interrupt, a second or more after the first, stops the program\n"))
        << result.output;
    EXPECT_FALSE(contains(result.output, "morvix-run: interrupted")) << result.output;
}

// A script error is logged with the frames of its stack, places relative to the application's
// folder; on a module's first line the columns are the module's own, as the headline's are.
TEST(MorvixRunTest, ScriptErrorIsLoggedWithItsFramesInTheModulesColumns)
{
    ScriptApp app("function fail() { return null.x; }\nfail();\n");
    auto result = run("--script " + app.folder.path().string() + " --idle-ms 100 --seconds 20");
    EXPECT_EQ(result.status, 4) << result.output;
    EXPECT_TRUE(contains(result.output, "[error] Could not load main module: main.js:1:30: TypeError: null is not an object "
                                        "(evaluating 'null.x')\n    fail@main.js:1:30\n    @main.js:2:5\n"))
        << result.output;
    EXPECT_FALSE(contains(result.output, "file://")) << result.output;
    EXPECT_FALSE(contains(result.output, "[log]")) << result.output;
}

// --log-file makes the documents folder, and the folders above it, its owner's alone, as the
// client store does; --log-traffic shows a picture's body as its type and size, not its bytes.
TEST(MorvixRunTest, LogFileFoldersArePrivateAndTrafficShowsAPictureByTypeAndSize)
{
    auto bytes = platform::Image::createTransparent(8, 8)->pngData();
    const std::string picture(bytes.begin(), bytes.end());
    TestHttpServer server;
    server.route("/app/dot.png", TestResponse().withHeader("Content-Type", "image/png").withBody(picture));
    server.handle("*", [](const RecordedRequest& request, ResponseWriter& writer) {
        writer.respond(200, request.method == "POST" ? R"({"head":{},"operations":[]})" : R"({"head":{},"operations":[)"
            R"(["create","w1","zub.widgets.Display",{}],)"
            R"(["create","w2","zub.widgets.Shell",{"parent":"w1","bounds":[0,0,320,548],"visibility":true}],)"
            R"(["create","w3","zub.widgets.Label",{"parent":"w2","bounds":[10,50,8,8],"image":["dot.png",8,8]}]]})",
            { { "Content-Type", "application/json" } });
    });
    server.start();
    ScriptFolder home;
    auto data = home.path() / "data";
    auto result = run("--server " + server.url("/app/") + " --log-file --log-traffic --idle-ms 300 --seconds 20",
        "env HOME=" + home.path().string() + " XDG_DATA_HOME=" + data.string() + " ");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "< 200 " + server.url("/app/dot.png") + "\n(image/png, " + std::to_string(picture.size()) + " bytes)\n"))
        << result.output;
    EXPECT_FALSE(contains(result.output, "\x89PNG")) << result.output;

    auto support = data / "com.zerivoquastel.morvix.run";
    std::vector<std::filesystem::path> folders { data, support, support / "Documents" };
    for (const auto& entry : std::filesystem::directory_iterator(support / "Documents"))
        folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 4u);
    for (const auto& folder : folders) {
        auto mode = std::filesystem::status(folder).permissions() & std::filesystem::perms::all;
        EXPECT_EQ(mode, std::filesystem::perms::owner_all) << folder;
    }
    bool logged = false;
    for (const auto& entry : std::filesystem::directory_iterator(folders.back()))
        logged = logged || entry.path().filename().string().starts_with("session_");
    EXPECT_TRUE(logged) << folders.back();
}

// Each peer has a client store of its own (the demo must not be handed the gallery's), kept
// across runs; --documents names another folder.
TEST(MorvixRunTest, EachPeerKeepsItsOwnDocumentsUnlessToldOtherwise)
{
    ScriptFolder home;
    auto data = home.path() / "data";
    std::string environment = "env HOME=" + home.path().string() + " XDG_DATA_HOME=" + data.string() + " ";
    // Says what the store held, then leaves the application's name in it.
    auto remembering = [](const std::string& name) {
        return "var client = window.morvix._client;\n"
               "console.log('found ' + client.call('morvix.ClientStore', 'get', {key: 'who'}));\n"
               "client.call('morvix.ClientStore', 'add', {key: 'who', value: '" + name + "'});\n";
    };
    ScriptApp first(remembering("first"));
    ScriptApp second(remembering("second"));
    auto runApp = [&](const ScriptApp& app, const std::string& options = "") {
        return run("--script " + app.folder.path().string() + " --idle-ms 100 --seconds 20" + options, environment);
    };
    auto result = runApp(first);
    EXPECT_TRUE(contains(result.output, "[log] found undefined")) << result.output;
    result = runApp(first);
    EXPECT_TRUE(contains(result.output, "[log] found first")) << result.output;
    result = runApp(second);
    EXPECT_TRUE(contains(result.output, "[log] found undefined")) << result.output;

    // One folder per peer, named after it, under the program's own support folder.
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(data / "com.zerivoquastel.morvix.run" / "Documents")) {
        folders.push_back(entry.path().filename().string());
        EXPECT_TRUE(std::filesystem::is_regular_file(entry.path() / "morvix.ClientStore")) << entry.path();
    }
    std::sort(folders.begin(), folders.end());
    ASSERT_EQ(folders.size(), 2u);
    for (const ScriptApp* app : { &first, &second }) {
        std::string name = app->folder.path().filename().string() + "-";
        EXPECT_EQ(std::count_if(folders.begin(), folders.end(), [&](const std::string& folder) { return folder.rfind(name, 0) == 0; }), 1)
            << name;
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Documents"));

    // --documents: the folder named, made when missing.
    auto chosen = home.path() / "chosen" / "docs";
    result = runApp(second, " --documents " + chosen.string());
    EXPECT_TRUE(contains(result.output, "[log] found undefined")) << result.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(chosen / "morvix.ClientStore"));
    result = runApp(first, " --documents " + chosen.string());
    EXPECT_TRUE(contains(result.output, "[log] found second")) << result.output;

    result = run("--help");
    EXPECT_TRUE(contains(result.output, "--documents DIR")) << result.output;
    EXPECT_TRUE(contains(result.output, "one folder per peer")) << result.output;
}


// Two runs at once on one documents folder: each adds 40 keys, one per turn, once the other has
// started, and waits until its "get" finds every key of the other; the store keeps all of them.
TEST(MorvixRunTest, TwoRunsSharingADocumentsFolderKeepEveryChange)
{
    auto adding = [](const std::string& me, const std::string& other) {
        return "var morvix = require('morvix');\n"
               "var client = window.morvix._client;\n"
               "function get(key) { return client.call('morvix.ClientStore', 'get', {key: key}); }\n"
               "function add(key) { client.call('morvix.ClientStore', 'add', {key: key, value: 1}); }\n"
               "add('" + me + "-started');\n"
               "var added = 0;\n"
               "var timer = morvix.create('morvix.Timer', {delay: 10, repeat: true});\n"
               "timer.on('Run', function () {\n"
               "    if (get('" + other + "-started') === undefined) return;\n"
               "    if (added < 40) { add('" + me + "' + added); added += 1; return; }\n"
               "    for (var i = 0; i < 40; i++) { if (get('" + other + "' + i) === undefined) return; }\n"
               "    console.log('" + me + " sees every key of " + other + "');\n"
               "    timer.call('cancel');\n"
               "});\n"
               "timer.call('start');\n";
    };
    ScriptApp first(adding("a", "b"));
    ScriptApp second(adding("b", "a"));
    ScriptFolder output;
    auto documents = output.path() / "shared";
    auto logA = (output.path() / "a.log").string();
    auto logB = (output.path() / "b.log").string();
    auto options = " --documents " + documents.string() + " --seconds 100";
    // Both are interrupted once both have seen the other's keys; the loop is a safety net.
    auto result = run("--script " + first.folder.path().string() + options + " > " + logA + " 2>&1 & a=$!; " + std::string(MORVIX_RUN_PATH)
        + " --script " + second.folder.path().string() + options + " > " + logB + " 2>&1 & b=$!; for i in $(seq 900); do grep -q 'sees every' "
        + logA + " && grep -q 'sees every' " + logB + " && break; sleep 0.1; done; kill -INT $a $b; wait $a; sa=$?; wait $b; sb=$?; cat " + logA
        + " " + logB + "; echo status $sa $sb #");
    EXPECT_TRUE(contains(result.output, "[log] a sees every key of b")) << result.output;
    EXPECT_TRUE(contains(result.output, "[log] b sees every key of a")) << result.output;
    EXPECT_TRUE(contains(result.output, "status 7 7")) << result.output;

    std::ifstream file(documents / "morvix.ClientStore", std::ios::binary);
    std::string bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    auto stored = NetPropertyListWithData(bytes, 0, nullptr, nullptr);
    ASSERT_TRUE(stored && stored->is_object()) << bytes;
    std::string missing;
    for (int i = -1; i < 40; ++i) {
        for (std::string key : { "a", "b" }) {
            key += i < 0 ? "-started" : std::to_string(i);
            missing += stored->contains(key) ? "" : key + " ";
        }
    }
    EXPECT_EQ(missing, "") << bytes;
    EXPECT_EQ(stored->size(), 82u);
}

// A server flooding the session with operations does not keep an interrupt from being heard: the
// run ends in order, with the tree it was asked for, while the flood goes on.
TEST(MorvixRunTest, AnInterruptIsHeardWhileAFloodOfOperationsApplies)
{
    ScriptFolder output;
    auto flooding = output.path() / "flooding";
    TestHttpServer server;
    server.handle("*", [&](const RecordedRequest& request, ResponseWriter& writer) {
        if (request.method != "GET")
            return (void)writer.respond(200, R"({"head":{},"operations":[]})");
        std::string page = R"({"head":{"requestCounter":1},"operations":[["create","w1","zub.widgets.Display",{}],)"
                           R"(["create","w2","zub.widgets.Shell",{"parent":"w1","bounds":[0,0,320,548],"visibility":true}])";
        for (int index = 0; index < 1000; ++index) {
            page += R"(,["create","l)" + std::to_string(index) + R"(","zub.widgets.Label",{"parent":"w2","bounds":[0,)" +
                std::to_string(20 * index) + ",300,20]}]";
        }
        if (!writer.writeHead(200, { { "Content-Type", "application/json" }, { "Transfer-Encoding", "chunked" } }) || !writer.writeChunk(page))
            return;
        std::ofstream(flooding) << "on";
        // Text changes for every label, for as long as the client reads.
        for (long round = 0; !writer.isStopping(); ++round) {
            std::string sets;
            for (int index = 0; index < 1000; ++index)
                sets += R"(,["set","l)" + std::to_string(index) + R"(",{"text":")" + std::to_string(round) + R"("}])";
            if (!writer.writeChunk(sets))
                return;
        }
    });
    server.start();
    auto log = output.path() / "flood.log";
    auto result = run("--server " + server.url("/app") + " --tree --idle-ms 600000 > " + log.string() +
        " 2>&1 & pid=$!; for i in $(seq 1200); do [ -e " + flooding.string() + " ] && break; sleep 0.1; done; sleep 1; "
        "kill -TERM $pid; wait $pid; status=$?; cat " + log.string() + "; exit $status #");
    EXPECT_EQ(result.status, 7) << result.output;
    // How much of the page applied before the signal depends on the build's speed; the tree
    // lists what did.
    EXPECT_TRUE(contains(result.output, "l0 zub.widgets.Label w2")) << result.output;
    EXPECT_TRUE(contains(result.output, "morvix-run: interrupted")) << result.output;
    server.stop();
}

} // namespace
} // namespace morvix::testing

#endif
