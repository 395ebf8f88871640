/*
 * Tests a URLSession's download, resume and data-to-download paths, its task resume/suspend
 * notifications, and the file-move helper, against a local TestHttpServer. Each fixture test gets
 * a fresh session whose delegate records every callback as a string, and the test drives the main
 * loop until the wanted string appears or ten seconds pass. The "/parts" route sends four bytes,
 * then blocks on a shared gate before sending the other eight. This lets a test catch a transfer
 * midway, cancel or suspend it, and then open the gate to let it finish.
 */
#include "platform/net/URLSession.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/FileMove.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/URLError.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace morvix::platform;
using namespace morvix::testing;
using namespace std::chrono_literals;

namespace {

// Reads the whole file as bytes; a file that can't be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Records what a session tells its delegate, and answers its questions as a test sets.
class RecordingDelegate final : public URLSessionDelegate {
public:
    // Returns a copy taken under the lock, so a test can scan it while session threads keep adding
    // events.
    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Matches whole strings only, so "complete 2" does not match "complete 2 -999"; waiting on the
    // former demands a completion without error.
    bool has(const std::string& event) const
    {
        auto all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }
    std::int64_t written() const { return m_written.load(); }
    std::optional<Error> completionError() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

    // Handed back unchanged for every response; left empty unless a test sets it.
    std::optional<URLSessionResponseDisposition> disposition;
    std::string downloadedBytes;
    std::string downloadedPath;

    void sessionDidBecomeInvalid(URLSession&, const std::optional<Error>&) override { add("invalid"); }
    std::optional<URLSessionResponseDisposition> dataTaskDidReceiveResponse(URLSession&, const std::shared_ptr<URLSessionDataTask>&,
        const std::shared_ptr<const URLResponse>&) override
    {
        add("response");
        return disposition;
    }
    void dataTaskDidBecomeDownloadTask(URLSession&, const std::shared_ptr<URLSessionDataTask>& data,
        const std::shared_ptr<URLSessionDownloadTask>& download) override
    {
        add("became download " + std::to_string(data->taskIdentifier()) + "->" + std::to_string(download->taskIdentifier()));
    }
    void downloadTaskDidResume(URLSession&, const std::shared_ptr<URLSessionDownloadTask>&, std::int64_t offset, std::int64_t expected) override
    {
        add("resume at " + std::to_string(offset) + " of " + std::to_string(expected));
    }
    void downloadTaskDidWriteData(URLSession&, const std::shared_ptr<URLSessionDownloadTask>&, std::int64_t, std::int64_t total,
        std::int64_t) override
    {
        // Keeps the running total, not the chunk size, so tests can poll for exactly 4 once the
        // first chunk of "/parts" has landed.
        m_written = total;
    }
    void downloadTaskDidFinishDownloading(URLSession&, const std::shared_ptr<URLSessionDownloadTask>& task, const Url& location) override
    {
        // The file is read here, inside the callback, because the resume test expects it to be
        // gone once the delegate returns.
        downloadedPath = *location.decodedPath();
        downloadedBytes = readFile(downloadedPath);
        add("finished " + std::to_string(task->taskIdentifier()));
    }
    void taskDidCompleteWithError(URLSession&, const std::shared_ptr<URLSessionTask>& task, const std::optional<Error>& error) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_error = error;
        }
        // Produces e.g. "complete 3" on success or "complete 3 -999" when the task ends with that
        // error code.
        add("complete " + std::to_string(task->taskIdentifier()) + (error ? " " + std::to_string(error->code()) : ""));
    }

private:
    void add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    mutable std::mutex m_mutex; // guards m_events and m_error
    std::vector<std::string> m_events;
    std::optional<Error> m_error;
    // Atomic because session threads write it while loop predicates read it without taking the
    // mutex.
    std::atomic<std::int64_t> m_written { 0 };
};

class URLSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop.resetForTesting();
        // The process id keeps runs in separate processes from sharing, and then deleting, one
        // folder.
        folder = std::filesystem::temp_directory_path() / ("morvix-session-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        auto info = BundleInfo::defaults();
        info.cachesPath = folder.string();
        // The caches path points into the test folder, so the resume test can check that no
        // temporary or partial file is left there.
        BundleInfo::setMain(info);
        // Twelve bytes; the first four, then the rest once the gate opens. A range is honoured
        // unless `ignoreRanges` is set.
        server.handle("/parts", [this](const RecordedRequest& request, ResponseWriter& writer) {
            const std::string body = "AAAABBBBCCCC";
            if (auto range = request.header("Range"); range && !ignoreRanges) {
                // For "bytes=4-", skipping the six-character prefix leaves "4-", and stoul stops
                // at the dash, giving 4; the reply is "BBBBCCCC" with "bytes 4-11/12".
                auto offset = std::stoul(range->substr(std::string("bytes=").size()));
                writer.respond(206, body.substr(offset), { { "Content-Range", "bytes " + std::to_string(offset) + "-11/12" } });
                return;
            }
            // The ETag is what a resumed request is expected to send back as If-Range.
            writer.writeHead(200, { { "Content-Length", "12" }, { "ETag", "\"p1\"" } });
            writer.write("AAAA");
            // Hold the gate for the wait: a test may put a new one in place while a cancelled
            // transfer's handler still waits on the old.
            writer.waitFor(*currentGate());
            writer.write("BBBBCCCC");
        });
        server.route("/small", TestResponse().withBody("small body"));
        server.start();
        session = URLSession::create(URLSessionConfiguration::defaultSessionConfiguration(), delegate);
    }
    void TearDown() override
    {
        // Opened first so a handler still parked on the gate can return before the session is torn
        // down and the server stops.
        currentGate()->open();
        session->invalidateAndCancel();
        // The result is not checked; teardown goes on after ten seconds either way.
        loop.runUntil([&] { return delegate->has("invalid"); }, 10s);
        server.stop();
        BundleInfo::resetForTesting();
        std::filesystem::remove_all(folder);
        loop.resetForTesting();
    }
    bool waitFor(const std::string& event) { return loop.runUntil([&] { return delegate->has(event); }, 10s); }
    // Hands out a shared copy, so a handler keeps waiting on the gate it took even after
    // replaceGate swaps in a new one.
    std::shared_ptr<TestGate> currentGate()
    {
        std::lock_guard lock(gateMutex);
        return gate;
    }
    void replaceGate()
    {
        std::lock_guard lock(gateMutex);
        gate = std::make_shared<TestGate>();
    }

    MainLoop& loop = MainLoop::main();
    TestHttpServer server;
    std::mutex gateMutex; // guards `gate`, which the server's threads read
    std::shared_ptr<TestGate> gate = std::make_shared<TestGate>();
    std::atomic<bool> ignoreRanges { false };
    std::filesystem::path folder;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<URLSession> session;
};

TEST_F(URLSessionTest, ResumeDataContinuesWithARangeAndA200StartsTheFileAgain)
{
    // The first pass has the server honour the Range header (206); the second has it ignore Range
    // and send the full body with 200.
    for (bool honoured : { true, false }) {
        SCOPED_TRACE(honoured ? "206" : "200");
        ignoreRanges = !honoured;
        auto first = session->downloadTaskWithRequest(URLRequest(Url::parse(server.url("/parts"))));
        first->resume();
        // A total of four means the first chunk arrived and the server is now held at the gate.
        ASSERT_TRUE(loop.runUntil([&] { return delegate->written() == 4; }, 10s));
        std::optional<std::string> resumeData;
        std::atomic<bool> produced { false };
        // The callback may run on another thread, hence the atomic flag; resumeData is only read
        // after the completion event has been seen.
        first->cancelByProducingResumeData([&](std::optional<std::string> data) {
            resumeData = std::move(data);
            produced = true;
        });
        ASSERT_TRUE(waitFor("complete " + std::to_string(first->taskIdentifier()) + " -999"));
        ASSERT_TRUE(produced && resumeData);
        EXPECT_FALSE(delegate->has("finished " + std::to_string(first->taskIdentifier())));
        // Releases the cancelled transfer's handler, which is still waiting, and lets later
        // "/parts" requests in this pass run to the end.
        gate->open();

        auto second = session->downloadTaskWithResumeData(*resumeData);
        ASSERT_TRUE(second);
        second->resume();
        ASSERT_TRUE(waitFor("complete " + std::to_string(second->taskIdentifier())));
        // Both passes send the same Range and If-Range; only the server's answer differs. A 200
        // makes the task start over at offset 0, yet the final bytes still match.
        auto last = server.requests().back();
        EXPECT_EQ(last.header("Range"), "bytes=4-");
        EXPECT_EQ(last.header("If-Range"), "\"p1\"");
        EXPECT_EQ(delegate->downloadedBytes, "AAAABBBBCCCC");
        EXPECT_TRUE(delegate->has(honoured ? "resume at 4 of 12" : "resume at 0 of 12"));
        // The temporary file goes once the delegate has had it, and so does the partial one.
        EXPECT_FALSE(std::filesystem::exists(delegate->downloadedPath));
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        // A fresh gate makes the next pass's first request stop after four bytes again.
        replaceGate();
    }
    // Data that is not resume data yields no task.
    EXPECT_FALSE(session->downloadTaskWithResumeData("not resume data"));
}

TEST_F(URLSessionTest, BecomingADownloadContinuesTheSameTransferIntoAFile)
{
    // Opened up front so the one transfer runs straight through after it turns into a download.
    gate->open();
    delegate->disposition = URLSessionResponseDisposition::BecomeDownload;
    auto task = session->dataTaskWithRequest(URLRequest(Url::parse(server.url("/parts"))));
    task->resume();
    // The data task is 1 and the download task it becomes is 2; completion is reported for 2 only.
    ASSERT_TRUE(waitFor("complete 2"));
    EXPECT_EQ(delegate->events(), (std::vector<std::string> { "response", "became download 1->2", "finished 2", "complete 2" }));
    EXPECT_EQ(delegate->downloadedBytes, "AAAABBBBCCCC");
    EXPECT_EQ(task->state(), URLSessionTaskState::Completed);
    // One request in all: the download carries on the existing transfer instead of fetching again.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(session->allTasks().empty());
}

TEST_F(URLSessionTest, ResumeAndSuspendPostOnTheCallingThreadOnlyWhenTheStateChanges)
{
    std::vector<std::pair<std::string, std::thread::id>> posts;
    auto center = NotificationCenter::defaultCenter();
    // Checks that the notification's object holds the same task as its sender, and keeps only the
    // name's last dot-separated part, e.g. "resume".
    auto record = [&](const Notification& notification) {
        auto task = std::any_cast<std::shared_ptr<URLSessionTask>>(&notification.object);
        ASSERT_TRUE(task && task->get() == notification.sender);
        posts.emplace_back(notification.name.substr(notification.name.rfind('.') + 1), std::this_thread::get_id());
    };
    auto resumed = center->addObserver(URLSessionTask::kResumeNotification, nullptr, record);
    auto suspended = center->addObserver(URLSessionTask::kSuspendNotification, nullptr, record);

    auto task = session->downloadTaskWithRequest(URLRequest(Url::parse(server.url("/parts"))));
    EXPECT_EQ(task->state(), URLSessionTaskState::Suspended);
    std::thread::id worker;
    // Run on another thread to show the post happens on the calling thread, and only for the call
    // that changes the state.
    std::thread([&] {
        worker = std::this_thread::get_id();
        task->suspend(); // already suspended: nothing
        task->resume();
        task->resume(); // already running: nothing
    }).join();
    ASSERT_TRUE(loop.runUntil([&] { return delegate->written() == 4; }, 10s));
    // The second suspend changes nothing, so only one "suspend" post is expected.
    task->suspend();
    task->suspend();
    gate->open();
    task->resume();
    ASSERT_TRUE(waitFor("complete 1"));
    EXPECT_EQ(delegate->downloadedBytes, "AAAABBBBCCCC");
    task->resume(); // a completed task still posts

    // Expected order: resume from the worker, suspend, resume, then the resume on the completed
    // task.
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0], std::make_pair(std::string("resume"), worker));
    EXPECT_EQ(posts[1].first, "suspend");
    EXPECT_EQ(posts[2].first, "resume");
    EXPECT_EQ(posts[3].first, "resume");

    auto cancelled = session->dataTaskWithRequest(URLRequest(Url::parse(server.url("/small"))));
    // Cancelling a task that was never resumed still completes it, with -999 in the URL error
    // domain.
    cancelled->cancel();
    ASSERT_TRUE(waitFor("complete 2 -999"));
    EXPECT_EQ(cancelled->state(), URLSessionTaskState::Completed);
    EXPECT_EQ(cancelled->error()->domain(), URLErrorDomain);
}

TEST(FileMoveTest, RefusesAnExistingDestinationAndCopiesAcrossFileSystems)
{
    auto folder = std::filesystem::temp_directory_path() / ("morvix-move-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto write = [](const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
    write(folder / "a", "first");
    write(folder / "b", "second");
    // An existing destination is refused, and both files keep their contents.
    auto refused = moveFile((folder / "a").string(), (folder / "b").string());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), kFileWriteFileExistsError);
    EXPECT_EQ(readFile((folder / "b").string()), "second");
    EXPECT_EQ(readFile((folder / "a").string()), "first");
    EXPECT_EQ(moveFile((folder / "missing").string(), (folder / "c").string())->code(), kFileNoSuchFileError);
    // An empty result means success: "a" is renamed to "c".
    EXPECT_FALSE(moveFile((folder / "a").string(), (folder / "c").string()));
    EXPECT_EQ(readFile((folder / "c").string()), "first");
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));

    // Another file system, where one is at hand: the bytes are copied and the source goes.
    struct stat here {}, there {};
    // Runs only when /dev/shm exists and sits on a different device from the temp folder, so a
    // plain rename would fail and the bytes must be copied.
    if (::stat(folder.c_str(), &here) == 0 && ::stat("/dev/shm", &there) == 0 && here.st_dev != there.st_dev) {
        auto source = std::filesystem::path("/dev/shm") / ("morvix-move-" + std::to_string(::getpid()));
        write(source, "across");
        EXPECT_FALSE(moveFile(source.string(), (folder / "d").string()));
        EXPECT_EQ(readFile((folder / "d").string()), "across");
        EXPECT_FALSE(std::filesystem::exists(source));
    }
    std::filesystem::remove_all(folder);
}

} // namespace
