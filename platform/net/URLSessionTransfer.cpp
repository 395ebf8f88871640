/*
 * Drives one task's URLConnection and turns its callbacks into delegate calls. start builds the
 * request from the session configuration, adds a Range for resume data, and creates the
 * connection. The connection then calls back for redirects, challenges, the response, body
 * progress, data, caching and the end. Challenges, redirects and a data task's response
 * disposition wait on the delegate through URLSession::ask; the rest are queued with deliver.
 * Downloads write into a file that finish hands to the delegate and then deletes, unless
 * cancelProducingResumeData kept it.
 */
#include "platform/net/URLSessionTransfer.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/net/AuthenticationChallenge.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/NetworkThread.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace morvix::platform {

namespace {

// A download's temporary file, deleted when the last holder lets go: after the delegate's call
// returns, or when its call is dropped unrun.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) { }
    // Errors from unlink are ignored, so a file the delegate has already moved away costs nothing.
    ~TemporaryFile() { ::unlink(m_path.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string failingURLOf(const std::optional<URLRequest>& request)
{
    // Empty when there is no request or the request has no URL, so an error can still be built.
    return request && request->url() ? request->url()->absoluteString() : std::string();
}

int statusOf(const std::shared_ptr<const URLResponse>& response)
{
    auto http = std::dynamic_pointer_cast<const HTTPURLResponse>(response);
    // A response that is not HTTP counts as 200, so only an HTTP answer can take the 206 resume
    // path.
    return http ? http->statusCode() : 200;
}

constexpr const char* kDownloadPrefix = "URLSessionDownload-";

// Where downloads keep their files: the caches folder, or the temporary folder without one.
std::filesystem::path downloadFolder()
{
    std::filesystem::path folder = BundleInfo::main().cachesPath;
    // An empty caches path falls back to the system temporary directory; ownPartialFile checks
    // against this same folder, so the two always agree.
    if (folder.empty())
        folder = std::filesystem::temp_directory_path();
    return folder;
}

// A new empty file in the download folder; nothing when none can be made.
std::optional<std::string> makeTemporaryFile(int& descriptor)
{
    std::filesystem::path folder = downloadFolder();
    std::error_code error;
    // The error is ignored: if the folder still does not exist, mkostemp fails below and the
    // caller gets no file.
    std::filesystem::create_directories(folder, error);
    std::string pattern = (folder / (std::string(kDownloadPrefix) + "XXXXXX")).string();
    // mkostemp fills in the six X's in place and creates the file exclusively, with close-on-exec
    // set; afterwards pattern holds the real path.
    descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    return pattern;
}

// The partial file that resume data names, with its links resolved, when it is one of the
// files downloads make: a regular file directly in the download folder whose name carries
// their prefix, and no other name for the same file. Resume data comes from outside, and
// resuming truncates, appends to or deletes the file, so nothing else may be taken for one.
std::optional<std::string> ownPartialFile(const std::string& path)
{
    std::error_code error;
    auto folder = std::filesystem::canonical(downloadFolder(), error);
    // If the folder itself cannot be resolved, no file can be shown to lie in it.
    if (error)
        return std::nullopt;
    auto resolved = std::filesystem::canonical(path, error);
    // Both sides are compared after resolving, so a path through a symlink or ".." is judged by
    // where it really lands.
    if (error || resolved.parent_path() != folder || !resolved.filename().string().starts_with(kDownloadPrefix))
        return std::nullopt;
    struct stat info {};
    // A file with more than one link has another name that truncating or appending would also
    // change, so it is refused, as is anything that is not a regular file.
    if (::lstat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)
        return std::nullopt;
    return resolved.string();
}

} // namespace

std::shared_ptr<URLSessionTransfer> URLSessionTransfer::create(std::weak_ptr<URLSession> session, std::shared_ptr<URLSessionTask> task)
{
    return std::make_shared<URLSessionTransfer>(std::move(session), std::move(task));
}

URLSessionTransfer::URLSessionTransfer(std::weak_ptr<URLSession> session, std::shared_ptr<URLSessionTask> task)
    : m_session(std::move(session))
    , m_task(std::move(task))
{
}

bool URLSessionTransfer::isDownload() const
{
    return m_task && m_task->kind() == URLSessionTask::Kind::Download;
}

void URLSessionTransfer::start(std::shared_ptr<InputStream> bodyStream)
{
    // A second start, or a start after the end, does nothing. After a 206 mismatch m_connection
    // has been moved away, so the restart can go ahead.
    if (m_ended || m_connection)
        return;
    auto session = this->session();
    if (!session) {
        // With the session gone, the task finishes as cancelled and finish reports to nobody.
        finish(makeURLError(kURLErrorCancelled, failingURLOf(m_task->originalRequest())));
        return;
    }
    auto request = session->preparedRequest(m_task->originalRequest().value_or(URLRequest()));
    if (bodyStream)
        request.setBodyStream(std::move(bodyStream));
    if (m_resume) {
        auto partialFile = ownPartialFile(m_resume->partialFilePath);
        struct stat info {};
        // The partial file must still hold at least the bytes the resume data claims:
        // bytesReceived 1000 with a 1200-byte file qualifies, and on a 206 openDownloadFile cuts
        // off the extra 200.
        bool partialFileIsWhole = partialFile && ::stat(partialFile->c_str(), &info) == 0 && info.st_size >= m_resume->bytesReceived;
        if (partialFileIsWhole && m_resume->bytesReceived > 0) {
            // The resolved path replaces the one from the resume data, so later opens and unlinks
            // use the file that was checked.
            m_resume->partialFilePath = *partialFile;
            (void)request.setValueForHeader("bytes=" + std::to_string(m_resume->bytesReceived) + "-", "Range");
            // With bytesReceived 1000 the request asks for "bytes=1000-". If-Range uses the ETag,
            // or else Last-Modified, so a changed resource should come back whole and not as a
            // mismatched tail.
            if (auto validator = m_resume->entityTag ? m_resume->entityTag : m_resume->lastModified)
                (void)request.setValueForHeader(*validator, "If-Range");
        } else {
            // Nothing to continue: start again. A file of our own goes; any other file named
            // there is not ours to touch.
            if (partialFile)
                ::unlink(partialFile->c_str());
            // With m_resume cleared, the response is handled as a fresh download.
            m_resume.reset();
        }
    }
    {
        std::lock_guard lock(m_task->m_mutex);
        m_task->m_currentRequest = request;
        // A pause asked for before the connection existed, or a task still suspended, pauses the
        // connection before it starts.
        m_paused = m_paused || m_task->m_state == URLSessionTaskState::Suspended;
    }
    bool secure = request.url() && request.url()->scheme() == "https";
    m_connection = URLConnection::create(std::move(request), shared_from_this());
    // The delegate decides trust for this session (a pinned certificate, say), and a pooled
    // connection whose trust someone else decided would carry the request without asking it.
    if (secure && session->delegate())
        m_connection->setConnectionReuse(ConnectionReuse::Forbidden);
    if (m_paused)
        m_connection->pause();
    m_connection->start();
}

void URLSessionTransfer::pause()
{
    // Remembered so that start can apply it to a connection made later.
    m_paused = true;
    if (m_connection)
        m_connection->pause();
}

void URLSessionTransfer::unpause()
{
    m_paused = false;
    if (m_connection)
        m_connection->unpause();
}

void URLSessionTransfer::cancel()
{
    // Once finish has run there is nothing to cancel and no second completion.
    if (m_ended)
        return;
    if (m_connection)
        m_connection->cancel();
    auto request = m_task->currentRequest();
    finish(makeURLError(kURLErrorCancelled, failingURLOf(request)));
}

void URLSessionTransfer::cancelProducingResumeData(std::function<void(std::optional<std::string>)> completion)
{
    std::optional<std::string> resumeData;
    auto url = m_task ? m_task->originalRequest() : std::nullopt;
    // Resume data is made only for a download that has opened its file, written at least one byte
    // and has a URL in its original request; otherwise the completion gets nothing.
    if (!m_ended && isDownload() && m_file >= 0 && m_written > 0 && url && url->url()) {
        auto http = std::dynamic_pointer_cast<const HTTPURLResponse>(m_response);
        URLSessionResumeData data { *url->url(), m_filePath, m_written, std::nullopt, std::nullopt };
        if (http) {
            data.entityTag = http->valueForHeader("ETag");
            data.lastModified = http->valueForHeader("Last-Modified");
        }
        resumeData = data.encode();
        // Stops finish from deleting the partial file that the resume data names.
        m_keepFile = true;
    }
    // Queued on the delegate queue before cancel queues the task's completion.
    if (auto session = this->session())
        session->runOnDelegateQueue([completion = std::move(completion), resumeData = std::move(resumeData)] { completion(resumeData); });
    cancel();
}

void URLSessionTransfer::connectionWillSendRequestForAuthenticationChallenge(URLConnection&, const AuthenticationChallenge& challenge)
{
    URLSessionChallengeAnswer answer;
    // Server trust goes to the session-level handler and every other challenge to the task-level
    // one.
    bool serverTrust = challenge.protectionSpace().authenticationMethod == AuthenticationMethodServerTrust;
    auto task = m_task;
    auto session = this->session();
    // Blocks this thread until the delegate has answered; answer is written through the reference
    // capture while this frame waits.
    bool answered = session && session->ask([&](URLSessionDelegate& delegate, URLSession& asked) {
        answer = serverTrust ? delegate.sessionDidReceiveChallenge(asked, challenge) : delegate.taskDidReceiveChallenge(asked, task, challenge);
    });
    auto& sender = challenge.sender();
    // No delegate, a dropped call or a delegate that threw all lead to default handling.
    if (!answered) {
        sender.performDefaultHandling(challenge);
        return;
    }
    switch (answer.disposition) {
    case URLSessionAuthChallengeDisposition::UseCredential:
        // UseCredential without a credential continues unauthenticated instead of failing.
        if (answer.credential)
            sender.useCredential(*answer.credential, challenge);
        else
            sender.continueWithoutCredential(challenge);
        return;
    case URLSessionAuthChallengeDisposition::PerformDefaultHandling:
        sender.performDefaultHandling(challenge);
        return;
    case URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge:
        sender.cancelAuthenticationChallenge(challenge);
        return;
    case URLSessionAuthChallengeDisposition::RejectProtectionSpace:
        // There is no other protection space to offer: a rejected trust is refused, a rejected
        // password space goes on without a credential.
        if (serverTrust)
            sender.cancelAuthenticationChallenge(challenge);
        else
            sender.continueWithoutCredential(challenge);
        return;
    }
}

std::optional<URLRequest> URLSessionTransfer::connectionWillSendRequest(URLConnection&, URLRequest request,
    const std::shared_ptr<const URLResponse>& redirectResponse)
{
    std::optional<std::optional<URLRequest>> answer;
    auto task = m_task;
    // Only redirects are put to the delegate; the first send passes through unchanged.
    if (auto session = this->session(); session && redirectResponse) {
        session->ask([&](URLSessionDelegate& delegate, URLSession& asked) {
            answer = delegate.taskWillPerformHTTPRedirection(asked, task, redirectResponse, request);
        });
    }
    // An empty outer optional means the delegate was not asked or did not answer, so the redirect
    // is followed. An empty inner value means the delegate refused it, and null goes back to the
    // connection.
    std::optional<URLRequest> next = answer ? std::move(*answer) : std::optional<URLRequest>(std::move(request));
    if (next) {
        std::lock_guard lock(m_task->m_mutex);
        // currentRequest follows the request actually sent, so cancellation errors name the
        // redirected URL.
        m_task->m_currentRequest = next;
    }
    return next;
}

void URLSessionTransfer::connectionDidSendBodyData(URLConnection&, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
    std::int64_t totalBytesExpectedToWrite)
{
    std::int64_t expected;
    {
        std::lock_guard lock(m_task->m_mutex);
        m_task->m_bytesSent = totalBytesWritten;
        // An expected size already set by the upload factories is kept, and a streamed upload
        // stays unknown even if the connection reports a size.
        if (m_task->m_bytesExpectedToSend < 0 && totalBytesExpectedToWrite >= 0 && !m_task->m_streamed)
            m_task->m_bytesExpectedToSend = totalBytesExpectedToWrite;
        expected = m_task->m_bytesExpectedToSend;
    }
    if (auto session = this->session()) {
        session->deliver([task = m_task, bytesWritten, totalBytesWritten, expected](URLSessionDelegate& delegate, URLSession& session) {
            delegate.taskDidSendBodyData(session, task, bytesWritten, totalBytesWritten, expected);
        });
    }
}

void URLSessionTransfer::connectionDidReceiveResponse(URLConnection& connection, const std::shared_ptr<const URLResponse>& response)
{
    // Also kept on the transfer, so that cancelProducingResumeData can read its ETag and
    // Last-Modified.
    m_response = response;
    {
        std::lock_guard lock(m_task->m_mutex);
        m_task->m_response = response;
        m_task->m_bytesExpectedToReceive = response->expectedContentLength();
    }
    auto session = this->session();
    if (!session)
        return;
    // A 206 for a resumed download is accepted only when contentRangeStartsAt(bytesReceived)
    // holds; otherwise the partial file is deleted and the transfer restarts without a range.
    if (isDownload() && m_resume && statusOf(response) == 206) {
        auto http = std::dynamic_pointer_cast<const HTTPURLResponse>(response);
        if (!http || !http->contentRangeStartsAt(m_resume->bytesReceived)) {
            // A part that does not continue the bytes held would be appended to them all the
            // same: the whole body is fetched again instead, into a file of its own.
            connection.cancel();
            ::unlink(m_resume->partialFilePath.c_str()); // the session's own, checked at the start
            m_resume.reset();
            // Moved aside, not released, because this callback is still running on it; start needs
            // m_connection to be empty before it will go ahead.
            m_replacedConnection = std::move(m_connection); // it is still calling us
            // A new transfer cannot start inside a callback of this one.
            NetworkThread::shared().perform([self = shared_from_this()] { self->start(nullptr); });
            return;
        }
    }
    // A download never asks the delegate about the response; it only needs a file to write into.
    if (isDownload()) {
        if (!openDownloadFile(response))
            failWith(makeURLError(kURLErrorCannotWriteToFile, failingURLOf(m_task->currentRequest())));
        return;
    }
    auto disposition = URLSessionResponseDisposition::Allow;
    auto task = std::static_pointer_cast<URLSessionDataTask>(m_task);
    // No answer, or an empty one, counts as Allow.
    session->ask([&](URLSessionDelegate& delegate, URLSession& asked) {
        disposition = delegate.dataTaskDidReceiveResponse(asked, task, response).value_or(URLSessionResponseDisposition::Allow);
    });
    switch (disposition) {
    case URLSessionResponseDisposition::Allow:
        return;
    case URLSessionResponseDisposition::Cancel:
        connection.cancel();
        finish(makeURLError(kURLErrorCancelled, failingURLOf(m_task->currentRequest())));
        return;
    case URLSessionResponseDisposition::BecomeDownload:
        // The same transfer and connection carry on under a new download task, so no bytes are
        // fetched twice.
        becomeDownload(*session);
        if (!openDownloadFile(response))
            failWith(makeURLError(kURLErrorCannotWriteToFile, failingURLOf(m_task->currentRequest())));
        return;
    }
}

void URLSessionTransfer::becomeDownload(URLSession& session)
{
    auto dataTask = std::static_pointer_cast<URLSessionDataTask>(m_task);
    auto download = session.replaceWithDownloadTask(dataTask);
    {
        // scoped_lock takes both task locks together without deadlock while the state is copied
        // across.
        std::scoped_lock lock(dataTask->m_mutex, download->m_mutex);
        download->m_state = dataTask->m_state;
        download->m_started = true;
        download->m_currentRequest = dataTask->m_currentRequest;
        download->m_response = dataTask->m_response;
        download->m_bytesSent = dataTask->m_bytesSent;
        download->m_bytesExpectedToSend = dataTask->m_bytesExpectedToSend;
        download->m_bytesExpectedToReceive = dataTask->m_bytesExpectedToReceive;
        // The download task now owns this transfer, and the data task loses its reference below.
        download->m_transfer = shared_from_this();
        // The data task ends here, without an error and without a completion of its own.
        dataTask->m_state = URLSessionTaskState::Completed;
        dataTask->m_transfer.reset();
    }
    m_task = download;
    // Queued before any download progress, which is queued only after this switch.
    session.deliver([dataTask, download](URLSessionDelegate& delegate, URLSession& session) {
        delegate.dataTaskDidBecomeDownloadTask(session, dataTask, download);
    });
}

bool URLSessionTransfer::openDownloadFile(const std::shared_ptr<const URLResponse>& response)
{
    auto length = response->expectedContentLength();
    std::int64_t offset = 0;
    if (m_resume && statusOf(response) == 206) {
        // The file was checked when the task started; it must still be that regular file.
        m_file = ::open(m_resume->partialFilePath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat info {};
        bool regular = m_file >= 0 && ::fstat(m_file, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
        // Truncating to bytesReceived drops anything past what the resume data counted: a
        // 1200-byte file with bytesReceived 1000 is cut to 1000, and writing goes on at offset
        // 1000.
        if (regular && ::ftruncate(m_file, m_resume->bytesReceived) == 0 && ::lseek(m_file, 0, SEEK_END) == m_resume->bytesReceived) {
            m_filePath = m_resume->partialFilePath;
            offset = m_resume->bytesReceived;
        } else {
            closeFile();
            return false;
        }
    } else {
        // A resumed task answered with a whole body discards the old partial file and writes into
        // a new one.
        if (m_resume)
            ::unlink(m_resume->partialFilePath.c_str()); // the server sends the whole body again
        auto path = makeTemporaryFile(m_file);
        if (!path)
            return false;
        m_filePath = *path;
    }
    m_written = offset;
    // The expected total includes bytes already held: offset 1000 plus a Content-Length of 500
    // gives 1500, and an unknown length gives -1.
    m_expectedToWrite = length >= 0 ? offset + length : -1;
    // Only a resumed task tells the delegate its starting offset, which is 0 after a restart.
    if (m_resume) {
        auto download = std::static_pointer_cast<URLSessionDownloadTask>(m_task);
        if (auto session = this->session()) {
            session->deliver([download, offset, expected = m_expectedToWrite](URLSessionDelegate& delegate, URLSession& session) {
                delegate.downloadTaskDidResume(session, download, offset, expected);
            });
        }
    }
    return true;
}

void URLSessionTransfer::connectionDidReceiveData(URLConnection&, std::string_view data)
{
    {
        std::lock_guard lock(m_task->m_mutex);
        m_task->m_bytesReceived += static_cast<std::int64_t>(data.size());
    }
    auto session = this->session();
    // Each chunk is copied into a string because the delegate call runs later on its queue.
    if (!isDownload()) {
        if (session) {
            session->deliver([task = std::static_pointer_cast<URLSessionDataTask>(m_task), bytes = std::string(data)](
                                 URLSessionDelegate& delegate, URLSession& session) { delegate.dataTaskDidReceiveData(session, task, bytes); });
        }
        return;
    }
    std::size_t done = 0;
    // Loops until the whole chunk is written, retrying interrupted writes and continuing after
    // short ones.
    while (done < data.size()) {
        auto count = ::write(m_file, data.data() + done, data.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            auto error = makeURLError(kURLErrorCannotWriteToFile, failingURLOf(m_task->currentRequest()));
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            error.setFailureReason(std::strerror(count < 0 ? errno : ENOSPC));
            failWith(std::move(error));
            return;
        }
        done += static_cast<std::size_t>(count);
    }
    // Counted only once the whole chunk is written, so m_written matches the file's length when
    // resume data is made.
    m_written += static_cast<std::int64_t>(data.size());
    if (session) {
        session->deliver([task = std::static_pointer_cast<URLSessionDownloadTask>(m_task), size = static_cast<std::int64_t>(data.size()),
                             written = m_written, expected = m_expectedToWrite](URLSessionDelegate& delegate, URLSession& session) {
            delegate.downloadTaskDidWriteData(session, task, size, written, expected);
        });
    }
}

std::optional<CachedURLResponse> URLSessionTransfer::connectionWillCacheResponse(URLConnection&, CachedURLResponse proposed)
{
    // Downloads cache the connection's proposal without telling the delegate.
    if (isDownload())
        return proposed;
    if (auto session = this->session()) {
        session->deliver([task = std::static_pointer_cast<URLSessionDataTask>(m_task), proposed](URLSessionDelegate& delegate, URLSession& session) {
            (void)delegate.dataTaskWillCacheResponse(session, task, proposed);
        });
    }
    // The delegate's answer arrives later on its queue and is not used; the proposed response is
    // returned as it is.
    return proposed;
}

void URLSessionTransfer::connectionDidFinishLoading(URLConnection&)
{
    finish(std::nullopt);
}

void URLSessionTransfer::connectionDidFailWithError(URLConnection&, const Error& error)
{
    finish(error);
}

void URLSessionTransfer::failWith(Error error)
{
    // The connection is stopped first, then finish reports the error and releases it.
    if (m_connection)
        m_connection->cancel();
    finish(std::move(error));
}

void URLSessionTransfer::closeFile()
{
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
}

void URLSessionTransfer::finish(std::optional<Error> error)
{
    // Only the first end is reported, whether it comes from cancel, a failure or the connection
    // finishing.
    if (m_ended)
        return;
    m_ended = true;
    // Keeps this transfer alive while the task's reference to it is dropped below.
    auto self = shared_from_this(); // the task's reference goes below
    // Decided before closeFile resets the descriptor: a download counts as finished only with an
    // open file and no error.
    bool downloaded = isDownload() && m_file >= 0 && !error;
    closeFile();
    auto task = std::move(m_task);
    {
        std::lock_guard lock(task->m_mutex);
        task->m_state = URLSessionTaskState::Completed;
        task->m_error = error;
        task->m_transfer.reset();
    }
    m_connection.reset();
    std::shared_ptr<TemporaryFile> file;
    if (!m_filePath.empty() && !m_keepFile)
        file = std::make_shared<TemporaryFile>(m_filePath);
    auto session = this->session();
    if (!session)
        return;
    // Out of the session's tasks before the delegate hears of it, which may ask for them.
    bool removed = session->removeTask(*task);
    // The call holds the only reference to the file, so that it goes when the call is done
    // with it (or dropped unrun), never later on this thread.
    session->deliver([task, error, file = std::move(file), downloaded](URLSessionDelegate& delegate, URLSession& session) mutable {
        // Only a successful download hands its file to the delegate, which may move it before it
        // is deleted.
        if (downloaded) {
            auto download = std::static_pointer_cast<URLSessionDownloadTask>(task);
            delegate.downloadTaskDidFinishDownloading(session, download, Url::fileURL(file->path()));
        }
        file.reset(); // deleted now that the delegate has had its chance to move it
        delegate.taskDidCompleteWithError(session, task, error);
    });
    // Called after the completion is queued, so a pending invalidation is queued behind it.
    if (removed)
        session->taskEnded();
}

} // namespace morvix::platform
