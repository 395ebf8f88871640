// Downloadable patches: installs per version and server, rollback, garbage collection, atomic
// installs that survive being killed, the limits of a server's patches, and the session's
// resource lookup finding patched files.

#include "services/PatchManager.h"

#include "core/base/LogEntry.h"
#include "core/base/OSUtil.h"
#include "core/session/MorvixHTTPClient.h"
#include "core/session/PatchStore.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/MainLoop.h"
#include "platform/net/Url.h"
#include "services/ZipArchive/ZAZipArchive.h"
#include "tests/support/SessionFixture.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morvix;
using namespace morvix::testing;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so archive bytes come back unchanged and can be served as a
// response body or compared as text.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command and collects everything it prints to standard output, read through the pipe
// in chunks of up to 256 bytes.
std::string commandOutput(const std::string& command)
{
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[256];
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, read);
    ::pclose(pipe);
    // Printed output ends in a newline; stripping every trailing one lets a single printed value,
    // such as a hex digest, be used directly as a path component.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

/// A zip archive made by Python, entries given as name and content.
std::string makeArchive(const fs::path& folder, const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Each entry becomes a writestr call with its name and content pasted into single-quoted
    // Python literals, so names and contents must hold no single quote or backslash.
    std::string script = "import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n";
    for (const auto& [entry, content] : entries)
        script += "    z.writestr('" + entry + "', '" + content + "')\n";
    std::ofstream(folder / "make.py") << script;
    fs::path archive = folder / name;
    // The archive stays on disk at folder/name after being read back; the first test later
    // installs root/p1.zip from there as a file URL.
    EXPECT_EQ(std::system(("python3 " + (folder / "make.py").string() + " " + archive.string()).c_str()), 0);
    return readFile(archive);
}

/// A zip archive written by the library's own writer, entries given as name and content.
std::string writeArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Failures to open, write or close are recorded as non-fatal expectations, so the bytes read
    // back may be partial when one fails.
    ZAZipArchive archive(path.string());
    EXPECT_TRUE(archive.open());
    for (const auto& [entry, content] : entries)
        EXPECT_TRUE(archive.writeData(std::vector<std::uint8_t>(content.begin(), content.end()), entry));
    EXPECT_TRUE(archive.close());
    return readFile(path);
}

// Each test gets a fresh temporary root. The data and temporary folders are pointed into it, and
// the bundle identifier and version are fixed, so patches land under
// root/data/com.example.patched/patches/<version> and nothing outside root is touched.
class PatchManagerTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern's own writable
        // buffer is passed.
        std::string pattern = (fs::temp_directory_path() / "morvix-patches-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // The previous value, or its absence, is kept so TearDown can restore or unset the
        // variable exactly.
        const char* previous = std::getenv("XDG_DATA_HOME");
        savedDataHome = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        // Downloads go to a temporary folder of this test's own, so that other test programs
        // running at the same time cannot change what the test counts there.
        const char* previousTemporary = std::getenv("TMPDIR");
        savedTemporary = previousTemporary ? std::optional<std::string>(previousTemporary) : std::nullopt;
        // The folder must exist before TMPDIR names it; on POSIX, fs::temp_directory_path reads
        // TMPDIR, so temporaryDownloads counts only this folder.
        fs::create_directories(root / "tmp");
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        auto bundle = platform::BundleInfo::defaults();
        bundle.info["CFBundleIdentifier"] = "com.example.patched";
        bundle.info["CFBundleShortVersionString"] = "1.0";
        platform::BundleInfo::setMain(bundle);
        OSUtil::resetForTesting(); // the application version is read once per process
        PatchManager::installFactory();
    }
    void TearDown() override
    {
        // The base fixture is torn down first, so the session is gone before the environment it
        // read is restored and its folders are deleted.
        SessionFixture::TearDown();
        // Resets PatchStore's factory to null, so a later test runs without the factory installed
        // in SetUp.
        PatchStore::setFactory(nullptr);
        platform::BundleInfo::resetForTesting();
        if (savedDataHome)
            ::setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        if (savedTemporary)
            ::setenv("TMPDIR", savedTemporary->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // The error_code overload keeps a failed removal from throwing during TearDown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The expected layout of installed patches; the default "1.0" matches both the bundle version
    // set in SetUp and the version passed to PatchManager::create.
    fs::path versionFolder(const std::string& version = "1.0") const { return root / "data" / "com.example.patched" / "patches" / version; }

    // Filled by whichever of the two install callbacks runs: description on success (nullopt when
    // the patch has no patch.json), failure with the message otherwise.
    struct Outcome {
        bool done = false;
        std::optional<std::string> description;
        std::optional<std::string> failure;
    };

    // Starts one install, pumps until a callback has run, and returns a copy of the outcome. The
    // shared_ptr keeps the outcome alive for a callback that arrives after pumpUntil gives up, and
    // the done checks catch a store that calls both blocks or one of them twice.
    Outcome install(PatchStore& store, const std::string& url)
    {
        auto outcome = std::make_shared<Outcome>();
        store.installFromURL(*platform::Url::parse(url),
            [outcome](const std::optional<std::string>& description) {
                EXPECT_FALSE(outcome->done) << "one block, once";
                outcome->description = description;
                outcome->done = true;
            },
            [outcome](const std::string& message) {
                EXPECT_FALSE(outcome->done) << "one block, once";
                outcome->failure = message;
                outcome->done = true;
            });
        EXPECT_TRUE(pumpUntil([&] { return outcome->done; }));
        return *outcome;
    }

    // Counts files named patch-*.zip in the temporary folder, which only this test writes to.
    std::size_t temporaryDownloads() const
    {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
            std::string name = entry.path().filename().string();
            count += name.starts_with("patch-") && name.ends_with(".zip");
        }
        return count;
    }

    fs::path root;
    std::optional<std::string> savedDataHome;
    std::optional<std::string> savedTemporary;
};

TEST_F(PatchManagerTest, InstallsRollBackAndTheSessionFindsPatchedResourcesFromTheNextLoad)
{
    // p1 carries a description and a resource, p2 has no patch.json, and bad.zip is not an
    // archive; /missing.zip is deliberately left unrouted.
    server.route("/p1.zip", TestResponse().withBody(makeArchive(root, "p1.zip", { { "patch.json", "{\"v\":1}" }, { "res/page.txt", "patched" } })));
    server.route("/p2.zip", TestResponse().withBody(makeArchive(root, "p2.zip", { { "other.txt", "no description" } })));
    server.route("/bad.zip", TestResponse().withBody("this is not a zip archive"));
    server.route("/app", TestResponse().withHeader("Content-Type", "application/json").withBody("[]"));
    server.start();
    std::string serverURL = server.url("/app");
    delegate->url = serverURL;
    makeClient();

    auto store = PatchManager::create(client, "1.0");
    // Installing before activate fails with kNotInitialized.
    EXPECT_EQ(install(*store, server.url("/p1.zip")).failure, std::string(PatchManager::kNotInitialized));

    store->activate(serverURL);
    // Patches of one server live in a folder named by the MD5 hex digest of its URL, computed here
    // with Python's hashlib.
    fs::path base = versionFolder() / commandOutput("python3 -c \"import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())\" '" + serverURL + "'");
    std::size_t downloadsBefore = temporaryDownloads();
    EXPECT_EQ(install(*store, server.url("/p1.zip")).description, std::string("{\"v\":1}"));
    Outcome second = install(*store, server.url("/p2.zip"));
    EXPECT_FALSE(second.failure.has_value());
    EXPECT_EQ(second.description, std::nullopt) << "the newest patch has no patch.json";
    ASSERT_TRUE(fs::is_directory(base));
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 2) << "two installs, two folders";
    EXPECT_TRUE(store->patches().empty()) << "installs count from the next activation";

    EXPECT_EQ(install(*store, server.url("/bad.zip")).failure, std::string(PatchManager::kInstallFailed));
    EXPECT_TRUE(fs::is_empty(base)) << "a failure removes every folder made since the activation";
    Outcome missing = install(*store, server.url("/missing.zip"));
    ASSERT_TRUE(missing.failure.has_value());
    EXPECT_NE(*missing.failure, PatchManager::kInstallFailed);
    EXPECT_EQ(temporaryDownloads(), downloadsBefore) << "downloads are removed, failed or not";

    // A file URL is applied as it is and left where it is.
    fs::path local = root / "p1.zip";
    // A file URL install reads root/p1.zip in place.
    EXPECT_EQ(install(*store, platform::Url::fileURL(local.string()).absoluteString()).description, std::string("{\"v\":1}"));
    EXPECT_TRUE(fs::exists(local));

    // Another server keeps its own patches; another version sweeps everything else away.
    fs::create_directories(versionFolder("0.9") / "old");
    std::ofstream(versionFolder().parent_path() / "stray.txt") << "x";
    auto other = PatchManager::create(client, "1.0");
    other->activate(server.url("/other"));
    EXPECT_TRUE(other->patches().empty());
    EXPECT_FALSE(fs::exists(versionFolder("0.9")));
    EXPECT_FALSE(fs::exists(versionFolder().parent_path() / "stray.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1);

    // The session's own store: the patch installed above leads the resource lookup after a load.
    client->load();
    // Waits for the session's first request, by which point the session has built its own patch
    // store and activated it.
    ASSERT_TRUE(pumpUntilRequests(1));
    ASSERT_NE(client->patchStore(), nullptr);
    ASSERT_EQ(client->patchStore()->patches().size(), 1u);
    // res/page.txt resolves to a file inside the installed patch rather than to the server.
    auto found = client->httpClient()->relativeURLToServer("res/page.txt");
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->isFileURL());
    EXPECT_EQ(readFile(found->path()), "patched");
}

TEST_F(PatchManagerTest, AnInstallKilledHalfWayLeavesThePreviousPatchesUsable)
{
    makeArchive(root, "small.zip", { { "patch.json", "first" } });
    // 400 stored entries of 256 KiB random data make about 100 MiB, so unpacking lasts long enough
    // to be caught while a staging folder exists.
    std::string script = "import zipfile,os,sys\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                         "    for i in range(400):\n        z.writestr(f'f{i}.bin', os.urandom(256 * 1024))\n";
    std::ofstream(root / "large.py") << script;
    ASSERT_EQ(std::system(("python3 " + (root / "large.py").string() + " " + (root / "large.zip").string()).c_str()), 0);

    // A store without a client is enough for file-URL installs.
    auto first = PatchManager::create({}, "1.0");
    first->activate("http://example.test/app");
    EXPECT_EQ(install(*first, platform::Url::fileURL((root / "small.zip").string()).absoluteString()).description, std::string("first"));

    // The child installs the large archive with no callbacks and leaves with _exit, which skips
    // the parent's exit handlers and static destructors.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto store = PatchManager::create({}, "1.0");
        store->activate("http://example.test/app");
        store->installFromURL(platform::Url::fileURL((root / "large.zip").string()), nullptr, nullptr);
        ::_exit(0);
    }
    fs::path base;
    bool staging = false;
    // Polls until a .staging- entry appears in a server folder; if the child exits before one is
    // seen, the test fails instead of spinning forever.
    while (!staging) {
        for (const auto& version : fs::directory_iterator(versionFolder())) {
            base = version.path();
            for (const auto& entry : fs::directory_iterator(base))
                staging = staging || entry.path().filename().string().starts_with(".staging-");
        }
        int status = 0;
        if (!staging && ::waitpid(child, &status, WNOHANG) == child)
            FAIL() << "the install ended before it could be interrupted";
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // A fresh activation must see only the small patch and remove the leftover staging folder,
    // leaving one entry in base.
    auto fresh = PatchManager::create({}, "1.0");
    fresh->activate("http://example.test/app");
    ASSERT_EQ(fresh->patches().size(), 1u);
    EXPECT_EQ(readFile(fs::path(fresh->patches().front()) / "patch.json"), "first");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(base))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), 1u) << "the staging folder is gone";
}

TEST_F(PatchManagerTest, AServersPatchesStayWithinTheirLimitsNewestFirst)
{
    // Each archive unpacks to about 40000 bytes; huge.zip unpacks to about 150000.
    for (int index = 1; index <= 5; ++index) {
        std::string name = "p" + std::to_string(index) + ".zip";
        server.route("/" + name, TestResponse().withBody(writeArchive(root / name, { { "patch.json", std::to_string(index) }, { "res/a.txt", std::string(40000, 'a') } })));
    }
    server.route("/huge.zip", TestResponse().withBody(writeArchive(root / "huge.zip", { { "patch.json", "huge" }, { "big.txt", std::string(150000, 'b') } })));
    server.start();
    makeClient();
    auto messages = std::make_shared<std::vector<std::string>>(); // logged on the main loop
    client->setLogObserver([messages](const LogEntry& entry) { messages->push_back(entry.message()); });
    auto logged = [&](const std::string& part) {
        // Log entries are delivered on the main loop, so it is drained before searching the
        // collected messages.
        platform::MainLoop::main().runUntilIdle();
        return std::any_of(messages->begin(), messages->end(), [&](const std::string& message) { return message.find(part) != std::string::npos; });
    };
    auto store = PatchManager::create(client, "1.0");
    store->activate(server.url("/app"));
    store->setLimits({ 100000, 100, 3 });
    auto folderBytes = [](const fs::path& folder) {
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            bytes += entry.is_regular_file() ? entry.file_size() : 0;
        return bytes;
    };
    auto descriptions = [&](const fs::path& base) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(base))
            found.push_back(readFile(entry.path() / "patch.json"));
        std::sort(found.begin(), found.end());
        return found;
    };

    // A file URL naming a pipe, a device or a folder is refused without being read.
    ASSERT_EQ(::mkfifo((root / "pipe.zip").c_str(), 0600), 0);
    // A FIFO, a device and a directory are each refused by file type without being read; reading
    // the FIFO or /dev/zero would block or never end.
    for (const fs::path& special : { root / "pipe.zip", fs::path("/dev/zero"), root }) {
        EXPECT_EQ(install(*store, platform::Url::fileURL(special.string()).absoluteString()).failure, std::string(PatchManager::kInstallFailed));
        EXPECT_TRUE(logged("\"" + special.string() + "\" not installed: it is no regular file")) << special;
    }

    // Each install fits alone; the third pushes the oldest out, whether it was active or not.
    for (int index = 1; index <= 3; ++index)
        EXPECT_EQ(install(*store, server.url("/p" + std::to_string(index) + ".zip")).description, std::to_string(index));
    fs::path base = fs::directory_iterator(versionFolder())->path();
    EXPECT_LE(folderBytes(base), 100000u);
    EXPECT_EQ(descriptions(base), (std::vector<std::string> { "2", "3" }));
    EXPECT_TRUE(logged("removed: the patches of this server may hold 3 patches, 100000 bytes"));

    // An archive larger than the limits alone is refused and leaves the active patches alone.
    store->activate(server.url("/app"));
    ASSERT_EQ(store->patches().size(), 2u);
    EXPECT_EQ(install(*store, server.url("/huge.zip")).failure, std::string(PatchManager::kInstallFailed));
    EXPECT_TRUE(logged("not installed: zip file exceeds the unpacking limits"));
    EXPECT_EQ(descriptions(base), (std::vector<std::string> { "2", "3" }));

    // Small ones: no more than three patches are kept.
    store->setLimits({ 1000000, 100, 3 });
    for (int index = 4; index <= 5; ++index)
        EXPECT_EQ(install(*store, server.url("/p" + std::to_string(index) + ".zip")).description, std::to_string(index));
    EXPECT_EQ(descriptions(base), (std::vector<std::string> { "3", "4", "5" }));
}

TEST_F(PatchManagerTest, ArchiveDownloadsTakeTheSessionsDownloadPlacesAndBytes)
{
    // Each held archive arrives in part, then waits for the gate.
    std::string archive = makeArchive(root, "held.zip", { { "patch.json", "held" } });
    auto gate = std::make_shared<TestGate>();
    // Sends the header and the first 100 bytes, then holds the rest until the gate opens, so each
    // download stays in progress with exactly 100 bytes counted.
    server.handle("/held.zip", [archive, gate](const RecordedRequest&, ResponseWriter& writer) {
        writer.writeHead(200, { { "Content-Type", "application/zip" } });
        writer.write(archive.substr(0, 100));
        writer.waitFor(*gate);
        writer.write(archive.substr(100));
    });
    server.route("/large.zip", TestResponse().withBody(std::string(5000, 'z')));
    server.start();
    makeClient();
    using Resource = platform::SessionBudget::Resource;
    auto budget = client->sessionBudget();
    auto store = PatchManager::create(client, "1.0");
    store->activate(server.url("/app"));
    auto outcomes = std::make_shared<std::vector<std::string>>();
    // Issues all installs at once without pumping, so they compete for the session's download
    // places.
    auto installAll = [&](const std::string& path, int count) {
        for (int i = 0; i < count; ++i) {
            store->installFromURL(*platform::Url::parse(server.url(path)),
                [outcomes](const std::optional<std::string>& description) { outcomes->push_back(description.value_or("none")); },
                [outcomes](const std::string& message) { outcomes->push_back("failed: " + message); });
        }
    };

    // Eight installs at once: six download, two wait for a place; the bytes arrived count.
    installAll("/held.zip", 8);
    // The first kMaximumDownloads installs take a place and the rest wait; with eight installs,
    // two are left waiting.
    EXPECT_EQ(budget->inUse(Resource::Downloads), platform::SessionBudget::kMaximumDownloads);
    EXPECT_EQ(budget->waitingDownloads(), 2u);
    // Six downloads holding 100 bytes each give 600 bytes in use.
    ASSERT_TRUE(pumpUntil([&] { return budget->inUse(Resource::DownloadBytes) == 6 * 100; }));
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return outcomes->size() == 8; }));
    EXPECT_EQ(*outcomes, std::vector<std::string>(8, "held"));
    // Released places go to the waiting installs without the peak ever exceeding the maximum, and
    // every byte is returned once all eight finish.
    EXPECT_EQ(budget->peak(Resource::Downloads), platform::SessionBudget::kMaximumDownloads);
    EXPECT_EQ(budget->inUse(Resource::DownloadBytes), 0u);

    // An archive that would take the session's downloads past their bytes fails, naming them.
    budget->setLimit(Resource::DownloadBytes, 1000);
    // large.zip is 5000 bytes, over the 1000-byte limit, so the install fails, its place is
    // released and no temporary download remains.
    installAll("/large.zip", 1);
    ASSERT_TRUE(pumpUntil([&] { return outcomes->size() == 9; }));
    EXPECT_NE(outcomes->back().find("more than the 1000 bytes allowed"), std::string::npos) << outcomes->back();
    EXPECT_EQ(budget->inUse(Resource::Downloads), 0u);
    EXPECT_EQ(temporaryDownloads(), 0u);
}

} // namespace
