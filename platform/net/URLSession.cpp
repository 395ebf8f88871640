/*
 * Keeps a session's task table and its delegate, and sends every delegate call through the
 * delegate queue, whose width create pins to 1 so that calls never overlap. Factory methods make a
 * task under the session lock with the next identifier and record it in m_tasks. startTask gives
 * the task a URLSessionTransfer and starts it on the network thread. When a transfer finishes,
 * removeTask takes its task out and counts it in m_tasksEnding; taskEnded, called once the
 * completion is queued, lets becomeInvalidIfDone queue sessionDidBecomeInvalid behind it. Blocking
 * questions go through ask, one-way notices through deliver.
 */
#include "platform/net/URLSession.h"

#include "platform/foundation/Format.h"
#include "platform/net/BlockOperation.h"
#include "platform/net/FileInputStream.h"
#include "platform/net/NetworkThread.h"
#include "platform/net/OperationQueue.h"
#include "platform/net/URLSessionResumeData.h"
#include "platform/net/URLSessionTransfer.h"

#include <cstdio>
#include <future>
#include <sys/stat.h>

namespace morvix::platform {

std::shared_ptr<URLSession> URLSession::create(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
    std::shared_ptr<OperationQueue> delegateQueue)
{
    if (!delegateQueue)
        delegateQueue = OperationQueue::create();
    // Set even on a queue the caller passes in, so delegate calls coming from different threads
    // never run at the same time.
    delegateQueue->setMaxConcurrentOperationCount(1);
    return std::shared_ptr<URLSession>(new URLSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
}

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
    std::shared_ptr<OperationQueue> delegateQueue)
    : m_configuration(std::move(configuration))
    , m_delegateQueue(std::move(delegateQueue))
    , m_delegate(std::move(delegate))
{
}

URLSession::~URLSession() = default;

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

template<typename Task>
std::shared_ptr<Task> URLSession::addTask(std::optional<URLRequest> request)
{
    std::lock_guard lock(m_mutex);
    // Once invalidation has begun no task is made, so the table can only shrink and
    // becomeInvalidIfDone can eventually find it empty.
    if (m_invalidating)
        return nullptr;
    // Identifiers start at 1 and only count up, also in replaceWithDownloadTask, so a task's
    // identifier names no other entry and removeTask cannot erase the wrong one.
    auto identifier = m_nextIdentifier++;
    std::shared_ptr<Task> task;
    // Download tasks accept an absent request; the other kinds take the request itself, and every
    // caller in this file passes one.
    if constexpr (std::is_same_v<Task, URLSessionDownloadTask>)
        task = std::make_shared<Task>(identifier, weak_from_this(), std::move(request));
    else
        task = std::make_shared<Task>(identifier, weak_from_this(), std::move(*request));
    m_tasks.emplace(identifier, task);
    return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(URLRequest request)
{
    return addTask<URLSessionDataTask>(std::move(request));
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTaskWithRequestFromFile(URLRequest request, const Url& fileURL)
{
    // Only a file URL whose path decodes is accepted; anything else yields null before a task or
    // identifier is used.
    auto path = fileURL.isFileURL() ? fileURL.decodedPath() : std::nullopt;
    if (!path)
        return nullptr;
    struct stat info {};
    // The path must name an existing regular file, and the probe open shows it is readable now, so
    // an unreadable file fails here and not later on the network thread.
    if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    FILE* probe = std::fopen(path->c_str(), "rb");
    if (!probe)
        return nullptr;
    std::fclose(probe);
    request.setBodyStream(FileInputStream::create(*path));
    (void)request.setValueForHeader(std::to_string(info.st_size), "Content-Length");
    auto task = addTask<URLSessionUploadTask>(std::move(request));
    if (task) {
        std::lock_guard lock(task->m_mutex);
        // Known before the transfer starts; connectionDidSendBodyData only replaces an expected
        // size that is below zero, so this value is kept.
        task->m_bytesExpectedToSend = info.st_size;
    }
    return task;
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTaskWithRequestFromData(URLRequest request, std::string body)
{
    // Taken before the body is moved out, so it is the byte count of the string as given.
    auto size = static_cast<std::int64_t>(body.size());
    request.setBody(std::move(body));
    auto task = addTask<URLSessionUploadTask>(std::move(request));
    if (task) {
        std::lock_guard lock(task->m_mutex);
        task->m_bytesExpectedToSend = size;
    }
    return task;
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTaskWithStreamedRequest(URLRequest request)
{
    auto task = addTask<URLSessionUploadTask>(std::move(request));
    if (task) {
        std::lock_guard lock(task->m_mutex);
        task->m_streamed = true; // its size is unknown until its stream is read
    }
    return task;
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithRequest(URLRequest request)
{
    return addTask<URLSessionDownloadTask>(std::move(request));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithResumeData(const std::string& resumeData)
{
    // Malformed resume data returns null without using an identifier.
    auto decoded = URLSessionResumeData::decode(resumeData);
    if (!decoded)
        return nullptr;
    auto task = addTask<URLSessionDownloadTask>(URLRequest(decoded->url));
    if (task) {
        std::lock_guard lock(task->m_mutex);
        // The transfer is made here, not in startTask, because the resume record must travel on
        // it; startTask keeps a transfer that already exists.
        task->m_transfer = URLSessionTransfer::create(weak_from_this(), task);
        task->m_transfer->setResumeData(std::move(*decoded));
    }
    return task;
}

std::vector<std::shared_ptr<URLSessionTask>> URLSession::allTasks() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<URLSessionTask>> tasks;
    tasks.reserve(m_tasks.size());
    for (const auto& [identifier, task] : m_tasks)
        tasks.push_back(task);
    return tasks;
}

void URLSession::getTasks(TasksCompletion completion)
{
    std::vector<std::shared_ptr<URLSessionDataTask>> dataTasks;
    std::vector<std::shared_ptr<URLSessionUploadTask>> uploadTasks;
    std::vector<std::shared_ptr<URLSessionDownloadTask>> downloadTasks;
    // The snapshot is taken under the lock by allTasks; the tasks are sorted by kind outside it.
    for (const auto& task : allTasks()) {
        switch (task->kind()) {
        case URLSessionTask::Kind::Data:
            dataTasks.push_back(std::static_pointer_cast<URLSessionDataTask>(task));
            break;
        case URLSessionTask::Kind::Upload:
            uploadTasks.push_back(std::static_pointer_cast<URLSessionUploadTask>(task));
            break;
        case URLSessionTask::Kind::Download:
            downloadTasks.push_back(std::static_pointer_cast<URLSessionDownloadTask>(task));
            break;
        }
    }
    // Runs on the delegate queue, so the completion sees the tasks as they were at the call, even
    // if some have completed since.
    m_delegateQueue->addOperation(BlockOperation::create(
        [completion = std::move(completion), dataTasks = std::move(dataTasks), uploadTasks = std::move(uploadTasks),
            downloadTasks = std::move(downloadTasks)]() mutable {
            completion(std::move(dataTasks), std::move(uploadTasks), std::move(downloadTasks));
        }));
}

void URLSession::finishTasksAndInvalidate()
{
    {
        std::lock_guard lock(m_mutex);
        // Only the flag is set; running tasks are left to finish, and each taskEnded calls
        // becomeInvalidIfDone again.
        m_invalidating = true;
    }
    becomeInvalidIfDone();
}

void URLSession::invalidateAndCancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_invalidating = true;
    }
    // Cancelled from a snapshot outside the session lock, since a task that completes takes that
    // lock to remove itself from m_tasks.
    for (const auto& task : allTasks())
        task->cancel();
    becomeInvalidIfDone();
}

bool URLSession::isInvalidating() const
{
    std::lock_guard lock(m_mutex);
    return m_invalidating;
}

void URLSession::becomeInvalidIfDone()
{
    {
        std::lock_guard lock(m_mutex);
        // Becomes invalid only when invalidation was asked for, has not yet happened, the table is
        // empty and no removed task still has a completion to queue. m_invalid makes the queued
        // call happen at most once.
        if (!m_invalidating || m_invalid || !m_tasks.empty() || m_tasksEnding > 0)
            return;
        m_invalid = true;
    }
    // The delegate is dropped only after it has heard of the invalidation, on its queue, behind
    // every call queued before.
    m_delegateQueue->addOperation(BlockOperation::create([self = shared_from_this()] {
        std::shared_ptr<URLSessionDelegate> delegate;
        {
            std::lock_guard lock(self->m_mutex);
            // Moved out under the lock, so from here delegate() is null, and deliver and ask queue
            // nothing more.
            delegate = std::move(self->m_delegate);
        }
        if (delegate)
            delegate->sessionDidBecomeInvalid(*self, std::nullopt);
    }));
}

void URLSession::reportBackgroundEventsFinished()
{
    deliver([](URLSessionDelegate& delegate, URLSession& session) { delegate.sessionDidFinishEventsForBackgroundURLSession(session); });
}

void URLSession::runOnDelegateQueue(std::function<void()> work)
{
    m_delegateQueue->addOperation(BlockOperation::create(std::move(work)));
}

void URLSession::deliver(DelegateCall call)
{
    // Checked before queueing so that a session without a delegate builds no operation. It is
    // checked again when the operation runs, because invalidation may have dropped the delegate in
    // between.
    if (!delegate())
        return;
    // The operation holds the session alive until it has run.
    m_delegateQueue->addOperation(BlockOperation::create([self = shared_from_this(), call = std::move(call)] {
        if (auto delegate = self->delegate())
            call(*delegate, *self);
    }));
}

bool URLSession::ask(const DelegateCall& question)
{
    if (!delegate())
        return false;
    // Shared by the operation and the waiting thread; the value only says whether the question
    // ran, and any result lives in what the question captured.
    auto answered = std::make_shared<std::promise<bool>>();
    auto future = answered->get_future();
    // question is captured by reference, which holds because this thread waits below until the
    // operation has run.
    m_delegateQueue->addOperation(BlockOperation::create([self = shared_from_this(), &question, answered] {
        auto delegate = self->delegate();
        if (!delegate) {
            answered->set_value(false);
            return;
        }
        // A delegate that throws a std::exception counts as not answered, so callers fall back to
        // their default, such as default challenge handling.
        try {
            question(*delegate, *self);
            answered->set_value(true);
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "morvix: a session delegate threw: %s\n", exception.what());
            answered->set_value(false);
        }
    }));
    try {
        // Blocks the calling thread until the delegate queue has run the question.
        return future.get();
    } catch (const std::future_error&) {
        return false; // the queue dropped the call unrun
    }
}

URLRequest URLSession::preparedRequest(URLRequest request) const
{
    // Only a request still at the library's default timeout takes the configuration's value; a
    // timeout the caller set explicitly is kept.
    if (request.timeoutInterval() == URLRequest::kDefaultTimeoutInterval)
        request.setTimeoutInterval(m_configuration.timeoutIntervalForRequest());
    if (!m_configuration.HTTPShouldSetCookies())
        request.setShouldHandleCookies(false);
    for (const auto& [name, value] : m_configuration.HTTPAdditionalHeaders().fields()) {
        // Configured headers only fill gaps: a header the request already sets is kept as it is.
        if (!request.valueForHeader(name))
            (void)request.setValueForHeader(value, name);
    }
    return request;
}

void URLSession::startTask(const std::shared_ptr<URLSessionTask>& task)
{
    std::shared_ptr<URLSessionTransfer> transfer;
    {
        std::lock_guard lock(task->m_mutex);
        // A task made from resume data already carries its transfer; any other task gets one on
        // its first start.
        if (!task->m_transfer)
            task->m_transfer = URLSessionTransfer::create(weak_from_this(), task);
        transfer = task->m_transfer;
    }
    bool streamed = false;
    {
        std::lock_guard lock(task->m_mutex);
        streamed = task->m_streamed;
    }
    // A request that is not streamed already holds its body, so its transfer starts on the network
    // thread at once.
    if (!streamed) {
        NetworkThread::shared().perform([transfer] { transfer->start(nullptr); });
        return;
    }
    // A streamed upload asks its delegate for the body when it starts, on the delegate queue,
    // so that the network thread never waits for it.
    auto call = [transfer, task](URLSessionDelegate& delegate, URLSession& session) {
        auto stream = delegate.taskNeedNewBodyStream(session, task);
        NetworkThread::shared().perform([transfer, stream] { transfer->start(stream); });
    };
    // With no delegate, nobody can supply a stream, so the upload starts without one.
    if (!delegate()) {
        NetworkThread::shared().perform([transfer] { transfer->start(nullptr); });
        return;
    }
    // If invalidation drops the delegate before this runs, the transfer still starts without a
    // stream instead of never starting.
    m_delegateQueue->addOperation(BlockOperation::create([self = shared_from_this(), call, transfer] {
        if (auto delegate = self->delegate())
            return call(*delegate, *self);
        NetworkThread::shared().perform([transfer] { transfer->start(nullptr); });
    }));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::replaceWithDownloadTask(const std::shared_ptr<URLSessionTask>& dataTask)
{
    std::lock_guard lock(m_mutex);
    // The download gets a fresh identifier and takes the data task's place under a single lock, so
    // allTasks never sees both tasks, or neither.
    auto identifier = m_nextIdentifier++;
    auto download = std::make_shared<URLSessionDownloadTask>(identifier, weak_from_this(), dataTask->originalRequest());
    m_tasks.erase(dataTask->taskIdentifier());
    m_tasks.emplace(identifier, download);
    return download;
}

bool URLSession::removeTask(const URLSessionTask& task)
{
    std::lock_guard lock(m_mutex);
    // Erasing by identifier makes a second call for the same task return false, so m_tasksEnding
    // counts each task at most once.
    if (!m_tasks.erase(task.taskIdentifier()))
        return false;
    ++m_tasksEnding;
    return true;
}

void URLSession::taskEnded()
{
    {
        std::lock_guard lock(m_mutex);
        // Kept from going below zero; finish pairs each removeTask that returned true with one
        // taskEnded.
        if (m_tasksEnding > 0)
            --m_tasksEnding;
    }
    becomeInvalidIfDone();
}

std::string URLSession::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // A session without an identifier prints the null form of FormatArg.
    auto identifier = m_configuration.identifier() ? FormatArg(*m_configuration.identifier()) : FormatArg(nullptr);
    return format("<URLSession: %@>{identifier = %@}", std::string(address), identifier);
}

} // namespace morvix::platform
