/*
 * Builds and configures the HTTP operations of one session: JSON GET and POST, long polls,
 * budgeted downloads, multipart file uploads, picture downloads and blocking fetches. Requests
 * share the headers, cookie handling and timeout from `configureRequest`, and most response bodies
 * go through a `CappedOutputStream` sized by the session's maximum response size. Paths are
 * resolved as full URLs, as files under local resource roots, or against the base URL. Local files
 * are read only inside `readableFolders`. The owning `MorvixClient` is held weakly; whenever it is
 * gone, defaults stand in for its settings. The manager exists only once `create` has run
 * `configureManager`.
 */
#include "core/session/MorvixHTTPClient.h"

#include "core/base/LogEntry.h"
#include "core/session/CappedOutputStream.h"
#include "core/session/DownloadOutputStream.h"
#include "core/session/LocalPictureCache.h"
#include "core/session/MorvixClient.h"
#include "core/session/PictureDownload.h"
#include "core/session/UserAgent.h"
#include "networking/NetHTTPRequestOperation.h"
#include "networking/NetHTTPRequestOperationManager.h"
#include "networking/NetHTTPRequestSerializer.h"
#include "networking/NetImageResponseSerializer.h"
#include "networking/NetMultipartFormData.h"
#include "networking/NetNetworkReachabilityManager.h"
#include "networking/NetSecurityPolicy.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/net/FileOutputStream.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/MemoryOutputStream.h"
#include "platform/net/OperationQueue.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLError.h"


#include <algorithm>
#include <cassert>
#include <cctype>
#include <filesystem>
#include <typeinfo>

namespace morvix {

using platform::URLRequest;
using platform::Url;

namespace {

std::shared_ptr<const platform::HTTPURLResponse> httpResponse(NetHTTPRequestOperation& operation)
{
    return operation.response();
}

// Hands the outcome of `operation` to the session's blocks, with the request and response.
void installCompletion(NetHTTPRequestOperation& operation, MorvixHTTPClient::SuccessBlock success, MorvixHTTPClient::FailureBlock failure)
{
    // The parsed response object is ignored: both blocks get the request and the HTTP response,
    // and an empty block is skipped instead of called.
    operation.setCompletionBlockWithSuccess(
        [success = std::move(success)](const std::shared_ptr<NetHTTPRequestOperation>& done, const std::any&) {
            if (success)
                success(done->request(), httpResponse(*done));
        },
        [failure = std::move(failure)](const std::shared_ptr<NetHTTPRequestOperation>& done, const platform::Error& error) {
            if (failure)
                failure(done->request(), httpResponse(*done), error);
        });
}

// The body of a transfer whose answer is not read (the server push long poll, an upload's
// answer): each chunk is dropped as it arrives, so that such a body holds nothing however long
// it runs; the cap in front of it ends it.
class DroppedBody final : public platform::OutputStream {
public:
    // Returning the full length while open counts each chunk as written, so the cap upstream still
    // sees every byte; once closed it returns -1 and the write fails.
    long write(const char*, std::size_t length) override { return isOpen() ? static_cast<long>(length) : -1; }
};

} // namespace

// `m_manager` is set only by `configureManager`, which needs the object fully built.
// `cancelAllOperations`, the reachability getters and uploads dereference it unchecked, so a
// client must come from here.
std::shared_ptr<MorvixHTTPClient> MorvixHTTPClient::create(std::string baseURL, std::weak_ptr<MorvixClient> client)
{
    auto httpClient = std::shared_ptr<MorvixHTTPClient>(new MorvixHTTPClient(std::move(baseURL), std::move(client)));
    httpClient->configureManager();
    return httpClient;
}

// The application folder is derived once from the starting base URL; a later `setBaseURL` leaves
// it as it is.
MorvixHTTPClient::MorvixHTTPClient(std::string baseURL, std::weak_ptr<MorvixClient> client)
    : m_client(std::move(client))
    , m_baseURL(std::move(baseURL))
    , m_applicationFolder(applicationFolder(m_baseURL))
    , m_localPictures(std::make_unique<LocalPictureCache>())
{
}

MorvixHTTPClient::~MorvixHTTPClient() = default;

void MorvixHTTPClient::configureManager()
{
    // The manager takes the base URL as it parses at this moment, which may be empty when the text
    // is not a URL.
    m_manager = NetHTTPRequestOperationManager::create(baseURLValue());
    m_manager->setSecurityPolicy(newSecurityPolicy());
    auto reachability = m_manager->reachabilityManager();
    if (!reachability)
        return;
    // Monitoring starts only when the manager offers a reachability manager; otherwise no change
    // notification is ever posted.
    reachability->setReachabilityStatusChangeBlock([](NetNetworkReachabilityStatus status) {
        // The status is copied into a task on the main loop, so observers get the notification
        // there, with the status stored as a long under `kReachabilityDidChangeKey`.
        platform::MainLoop::main().post([status] {
            platform::Value info = platform::Value::object();
            info[kReachabilityDidChangeKey] = static_cast<long>(status);
            platform::NotificationCenter::defaultCenter()->post(kReachabilityDidChangeNotification, nullptr, std::move(info));
        });
    });
    reachability->startMonitoring();
}

std::string MorvixHTTPClient::baseURL() const
{
    // `m_mutex` guards the base URL text; readers get a copy, so it can change under them without
    // harm to what they hold.
    std::lock_guard lock(m_mutex);
    return m_baseURL;
}

void MorvixHTTPClient::setBaseURL(std::string url)
{
    std::lock_guard lock(m_mutex);
    m_baseURL = std::move(url);
}

std::optional<Url> MorvixHTTPClient::baseURLValue() const
{
    return Url::parse(baseURL());
}

std::optional<Url> MorvixHTTPClient::sessionURL() const
{
    auto url = baseURLValue();
    if (!url)
        return std::nullopt;
    return removeTrailingSlash(*url);
}

void MorvixHTTPClient::configureRequest(URLRequest& request) const
{
    request.setValueForHeader(UserAgent::value(), "User-Agent");
    request.setValueForHeader(UserAgent::locale(), "Accept-Language");
    request.setValueForHeader("gzip, deflate", "Accept-Encoding");
    // Each request asks for cache policy 0, pipelining and cookie handling, whatever the caller
    // later builds on it.
    request.setCachePolicy(0);
    request.setShouldUsePipelining(true);
    request.setShouldHandleCookies(true);
    auto client = m_client.lock();
    // Timeout choice: infinite when the client asks for it, else the client's `requestTimeout`,
    // else `kDefaultTimeout` once the client is gone.
    if (client && client->useInfiniteRequestTimeout())
        request.setTimeoutInterval(kInfiniteTimeout);
    else
        request.setTimeoutInterval(client ? static_cast<double>(client->requestTimeout()) : kDefaultTimeout);
}

URLRequest MorvixHTTPClient::requestWithURL(const Url& url) const
{
    URLRequest request(url);
    configureRequest(request);
    return request;
}

Url MorvixHTTPClient::removeTrailingSlash(const Url& url)
{
    const auto& text = url.absoluteString();
    if (url.path().empty() || !text.ends_with('/'))
        return url;
    // If the shortened text fails to parse, the original URL is returned rather than nothing.
    return Url::parse(std::string_view(text).substr(0, text.size() - 1)).value_or(url);
}

bool MorvixHTTPClient::allowsInvalidSSLCertificate() const
{
    auto client = m_client.lock();
    // With no client the answer is false, so a session whose client is gone checks certificates
    // strictly.
    return client && !client->useSSLStrict();
}

std::shared_ptr<NetSecurityPolicy> MorvixHTTPClient::newSecurityPolicy() const
{
    // The policy is built fresh on each call, so it reflects the client's SSL setting at the time
    // the operation is made.
    auto policy = NetSecurityPolicy::create();
    policy->setSSLPinningMode(NetSSLPinningMode::None);
    bool lax = allowsInvalidSSLCertificate();
    policy->setAllowInvalidCertificates(lax);
    // Strict sessions check the host name too: a trusted chain issued for another host is no
    // proof of talking to this server.
    policy->setValidatesDomainName(!lax);
    return policy;
}

URLRequest MorvixHTTPClient::jsonRequest(const char* method) const
{
    // JSON calls all target the session URL itself; the method and Accept header are the only
    // differences between them.
    URLRequest request(sessionURL());
    configureRequest(request);
    request.setMethod(method);
    request.setValueForHeader("application/json", "Accept");
    return request;
}

std::shared_ptr<NetHTTPRequestOperation> MorvixHTTPClient::makeOperation(URLRequest request, std::shared_ptr<CappedOutputStream> body,
    Policy policy) const
{
    auto operation = NetHTTPRequestOperation::create(std::move(request));
    // `Policy::Default` leaves whatever policy the operation already has; only `Policy::Session`
    // installs one from the current SSL setting.
    if (policy == Policy::Session)
        operation->setSecurityPolicy(newSecurityPolicy());
    operation->setOutputStream(std::move(body));
    return operation;
}

std::shared_ptr<CappedOutputStream> MorvixHTTPClient::cappedResponse(std::shared_ptr<platform::OutputStream> output) const
{
    // Without a stream of the caller's, the body is kept in memory, still capped at the session's
    // maximum response size.
    return CappedOutputStream::create(output ? std::move(output) : platform::MemoryOutputStream::create(), maximumResponseSize());
}

std::shared_ptr<CappedOutputStream> MorvixHTTPClient::droppedResponse() const
{
    // The cap still counts bytes, so even a body that is thrown away ends once it passes the
    // maximum response size.
    return CappedOutputStream::create(std::make_shared<DroppedBody>(), maximumResponseSize());
}

std::shared_ptr<NetHTTPRequestOperation> MorvixHTTPClient::newGetJsonOperation(SuccessBlock success, FailureBlock failure,
    std::shared_ptr<platform::OutputStream> output) const
{
    auto operation = makeOperation(jsonRequest("GET"), cappedResponse(std::move(output)), Policy::Session);
    installCompletion(*operation, std::move(success), std::move(failure));
    return operation;
}

std::shared_ptr<NetHTTPRequestOperation> MorvixHTTPClient::newPostJsonOperation(const std::string& json, SuccessBlock success,
    FailureBlock failure, std::shared_ptr<platform::OutputStream> output) const
{
    auto request = jsonRequest("POST");
    // The JSON text is sent as the body verbatim; the charset is declared as UTF-8 but the text is
    // not checked.
    request.setValueForHeader("application/json; charset=utf-8", "Content-Type");
    request.setBody(json);
    auto operation = makeOperation(std::move(request), cappedResponse(std::move(output)), Policy::Session);
    installCompletion(*operation, std::move(success), std::move(failure));
    return operation;
}

std::shared_ptr<platform::Operation> MorvixHTTPClient::newOperationFromOperation(const std::shared_ptr<platform::Operation>& operation,
    SuccessBlock success, FailureBlock failure, std::shared_ptr<platform::OutputStream> output) const
{
    // Only an operation of exactly this class is copied; a subclass or any other operation comes
    // back unchanged, and the blocks and output passed in are then not used.
    auto* http = dynamic_cast<NetHTTPRequestOperation*>(operation.get());
    if (!http || typeid(*http) != typeid(NetHTTPRequestOperation))
        return operation;
    // The copy reuses the original's request but writes to a new capped body, since a body stream
    // cannot serve two transfers.
    auto copy = makeOperation(http->request(), cappedResponse(std::move(output)), Policy::Default);
    // The copy keeps the original's policy, so a repeat is checked exactly as the first try.
    copy->setSecurityPolicy(http->securityPolicy());
    installCompletion(*copy, std::move(success), std::move(failure));
    return copy;
}

std::shared_ptr<NetHTTPRequestOperation> MorvixHTTPClient::newLongPollOperation(URLRequest request, OperationBlock done) const
{
    // The long poll gets no session policy and no response body: its caller only learns that it
    // ended.
    auto operation = makeOperation(std::move(request), droppedResponse(), Policy::Default);
    operation->setCompletionBlockWithSuccess(
        [done](const std::shared_ptr<NetHTTPRequestOperation>& finished, const std::any&) {
            // Success reaches `done` as an empty error, failure as the error, so one block handles
            // both endings.
            if (done)
                done(finished, std::nullopt);
        },
        [done](const std::shared_ptr<NetHTTPRequestOperation>& finished, const platform::Error& error) {
            if (done)
                done(finished, error);
        });
    return operation;
}

MorvixHTTPClient::Download MorvixHTTPClient::download(URLRequest request, platform::SessionBudget::Share place,
    std::shared_ptr<platform::OutputStream> file, std::uint64_t maximumSize, SuccessBlock success, FailureBlock failure) const
{
    auto client = m_client.lock();
    const auto& budget = client ? client->sessionBudget() : nullptr;
    // A debug-build check that `place` was taken from this session's Downloads resource; with no
    // budget any place passes.
    assert((!budget || place.isOf(*budget, platform::SessionBudget::Resource::Downloads)) && "a download needs a place of its session");
    Download download;
    download.place = std::move(place);
    // Bytes received are counted against the session's DownloadBytes share; with no budget an
    // empty share is used.
    auto share = budget ? budget->share(platform::SessionBudget::Resource::DownloadBytes) : platform::SessionBudget::Share();
    download.body = DownloadOutputStream::create(std::move(share), std::move(file));
    std::uint64_t limit = file ? maximumSize : std::min<std::uint64_t>(maximumSize, maximumResponseSize());
    // The download is capped and given a fresh session policy like the JSON operations, but the
    // caller receives it unstarted together with its place and counting body.
    download.operation = makeOperation(std::move(request), CappedOutputStream::create(download.body, limit), Policy::Session);
    installCompletion(*download.operation, std::move(success), std::move(failure));
    return download;
}

MorvixHTTPClient::Download MorvixHTTPClient::newDownloadOperation(URLRequest request, platform::SessionBudget::Share place,
    std::uint64_t maximumSize, SuccessBlock success, FailureBlock failure) const
{
    // No file is passed, so the body is kept in memory by `DownloadOutputStream`.
    return download(std::move(request), std::move(place), nullptr, maximumSize, std::move(success), std::move(failure));
}

MorvixHTTPClient::Download MorvixHTTPClient::newFileDownloadOperation(const Url& source, const std::string& destinationPath,
    platform::SessionBudget::Share place, std::uint64_t maximumSize, SuccessBlock success, FailureBlock failure) const
{
    // The destination is opened in truncate mode, so whatever the file held is not kept alongside
    // the new bytes.
    auto file = platform::FileOutputStream::create(destinationPath, platform::FileMode::Truncate);
    return download(requestWithURL(source), std::move(place), std::move(file), maximumSize, std::move(success), std::move(failure));
}

std::shared_ptr<NetHTTPRequestOperation> MorvixHTTPClient::newFileUploadOperation(const Url& fileURL, const std::string& targetPath,
    SuccessBlock success, FailureBlock failure, FileProgressBlock progress) const
{
    // Failure is reported later on the main loop, with no response, and the method returns null;
    // callers must check the returned operation.
    auto refuse = [&](URLRequest request, platform::Error error) -> std::shared_ptr<NetHTTPRequestOperation> {
        // An upload that cannot be built sends nothing, not an empty POST.
        platform::MainLoop::main().post([failure = std::move(failure), request = std::move(request), error = std::move(error)] {
            if (failure)
                failure(request, nullptr, error);
        });
        return nullptr;
    };
    // The target may be a full URL, a file under a local root, or a path resolved against the base
    // URL, in that order.
    auto target = relativeURLToServer(targetPath);
    if (!target)
        return refuse(URLRequest(), platform::makeURLError(platform::kURLErrorBadURL, targetPath));
    std::optional<platform::Error> appendError;
    std::optional<platform::Error> error;
    // The form carries a single part named "file"; the builder's error and the serializer's error
    // are kept apart.
    auto request = m_manager->requestSerializer()->multipartFormRequestWithMethod("POST", target->absoluteString(), std::nullopt,
        [&](NetMultipartFormData& form) { form.appendPartWithFileURL(fileURL, "file", &appendError); }, &error);
    if (appendError || error || !request)
        return refuse(URLRequest(*target), appendError.value_or(error.value_or(platform::makeURLError(platform::kURLErrorBadURL, targetPath))));
    // Headers and timeout are applied after the serializer so the multipart request matches the
    // other requests of the session.
    configureRequest(*request);
    // This operation comes from the manager rather than `makeOperation`, so it keeps the manager's
    // security policy instead of a fresh one.
    auto operation = m_manager->HTTPRequestOperationWithRequest(std::move(*request), nullptr, nullptr);
    operation->setOutputStream(droppedResponse());
    installCompletion(*operation, std::move(success), std::move(failure));
    if (progress) {
        // The per-chunk byte count is dropped; the block gets bytes sent so far and bytes
        // expected.
        operation->setUploadProgressBlock([progress = std::move(progress)](std::int64_t, std::int64_t total, std::int64_t expected) {
            progress(total, expected);
        });
    }
    // Unlike the other builders here, the upload is queued before it is returned, so the caller
    // must not start it again.
    m_manager->operationQueue()->addOperation(operation);
    return operation;
}

platform::URLConnection::SynchronousResult MorvixHTTPClient::fetchSynchronously(const URLRequest& request,
    platform::URLConnection::SynchronousLimits limits)
{
    // The body cap is the caller's limit or `kMaximumDownloadSize` when none is set, never above
    // it, e.g. a 2 GB request becomes `kMaximumDownloadSize` when that is smaller.
    limits.maximumBodySize = std::min(limits.maximumBodySize.value_or(kMaximumDownloadSize), kMaximumDownloadSize);
    return platform::URLConnection::sendSynchronousRequest(request, limits);
}

std::optional<Url> MorvixHTTPClient::relativeURLToServer(const std::string& text) const
{
    // Text with a scheme is taken as it stands; "img/a.png" is first sought under the local roots,
    // then resolved against the base URL.
    if (auto url = Url::parse(text); url && !url->scheme().empty())
        return url;
    if (auto local = localLookup(text))
        return local;
    return resolveToBaseURL(text);
}

std::optional<Url> MorvixHTTPClient::localLookup(const std::string& path) const
{
    auto client = m_client.lock();
    auto roots = client ? client->localResourceRoots() : std::nullopt;
    if (!roots)
        return std::nullopt;
    // Relative roots are taken from the application bundle's resource path.
    return lookup(path, platform::BundleInfo::main().resourcePath, *roots);
}

std::optional<Url> MorvixHTTPClient::lookup(const std::string& path, const std::string& appRoot, const std::vector<std::string>& roots)
{
    namespace fs = std::filesystem;
    for (const auto& root : roots) {
        // Roots are tried in order and the first one holding an existing file wins.
        fs::path folder = fs::path(root).is_absolute() ? fs::path(root) : fs::path(appRoot) / root;
        std::error_code error;
        // A root that does not exist or cannot be resolved makes `canonical` fail and is skipped,
        // not treated as empty.
        auto base = fs::canonical(fs::absolute(folder, error), error);
        if (error)
            continue;
        // Symbolic links are resolved before the check: a path that leaves its root, by "..",
        // by being absolute or through a link, finds nothing there.
        auto candidate = fs::weakly_canonical(base / path, error);
        if (error || !platform::ConfinedFile::isInside(candidate, base))
            continue;
        // A candidate that is inside the root but missing lets the search go on to the next root.
        if (fs::exists(candidate, error))
            return Url::fileURL(candidate.string());
    }
    return std::nullopt;
}

std::optional<Url> MorvixHTTPClient::resolveToBaseURL(const std::string& text) const
{
    auto base = baseURLValue();
    if (!base)
        return std::nullopt;
    return Url::resolve(*base, text);
}

std::optional<std::string> MorvixHTTPClient::applicationFolder(const std::string& serverURL)
{
    auto server = Url::parse(serverURL);
    // Only a `file:` base URL has an application folder; network bases give nullopt.
    if (!server || !server->isFileURL())
        return std::nullopt;
    auto folder = Url::resolve(*server, ".");
    return folder ? platform::ConfinedFile::decodeReference(folder->absoluteString()) : std::nullopt;
}

std::vector<std::string> MorvixHTTPClient::readableFolders() const
{
    std::vector<std::string> folders;
    std::string resources = platform::BundleInfo::main().resourcePath;
    // Order: the application folder, then each local root with relative ones placed under the
    // resources, then the resource path itself when known.
    if (m_applicationFolder)
        folders.push_back(*m_applicationFolder);
    if (auto client = m_client.lock()) {
        for (const auto& root : client->localResourceRoots().value_or(std::vector<std::string>())) {
            bool absolute = std::filesystem::path(root).is_absolute();
            folders.push_back(absolute ? root : (std::filesystem::path(resources) / root).string());
        }
    }
    if (!resources.empty())
        folders.push_back(std::move(resources));
    return folders;
}

platform::ConfinedFile::Result MorvixHTTPClient::locateLocalFile(const Url& url, std::uint64_t maximumSize) const
{
    // Locating checks where the file is without reading it; `readLocalFile` below reads the bytes
    // under the same folders and limit.
    auto result = platform::ConfinedFile::locate(url.absoluteString(), readableFolders(), maximumSize);
    logRefusal(result);
    return result;
}

platform::ConfinedFile::Result MorvixHTTPClient::readLocalFile(const Url& url, std::uint64_t maximumSize) const
{
    auto result = platform::ConfinedFile::read(url.absoluteString(), readableFolders(), maximumSize);
    logRefusal(result);
    return result;
}

void MorvixHTTPClient::logRefusal(const platform::ConfinedFile::Result& result) const
{
    auto client = m_client.lock();
    // Nothing is logged for a success or when the client is gone; the entry is built only if the
    // logger accepts it.
    if (result || !client)
        return;
    if (auto entry = LogEntry::entryWithWarning("refused a local file: " + result.reason))
        client->log(*entry);
}

std::uint64_t MorvixHTTPClient::maximumResponseSize() const
{
    auto client = m_client.lock();
    // With the client gone, `MorvixClient::kDefaultMaximumResponseSize` applies.
    return client ? client->maximumResponseSize() : MorvixClient::kDefaultMaximumResponseSize;
}

// Blocks the calling thread: a remote picture is fetched synchronously, up to `kPictureDeadline`.
std::shared_ptr<platform::Image> MorvixHTTPClient::imageFromPath(const std::string& path) const
{
    auto url = relativeURLToServer(path);
    if (!url)
        return nullptr;
    // Local files are read only inside the readable folders, and no larger than a response
    // the session takes.
    if (url->isFileURL()) {
        // The smaller of the session's response cap and `ConfinedFile`'s default limit applies,
        // and the cache is asked for the resolved path, not the URL.
        auto file = locateLocalFile(*url, std::min(maximumResponseSize(), platform::ConfinedFile::kDefaultMaximumSize));
        return file ? m_localPictures->picture(file.path) : nullptr;
    }
    platform::URLConnection::SynchronousLimits limits;
    // `fetchSynchronously` lowers this further to `kMaximumDownloadSize` when that is smaller.
    limits.maximumBodySize = maximumResponseSize();
    limits.deadline = kPictureDeadline;
    auto result = fetchSynchronously(requestWithURL(*url), limits);
    // An error or an empty body gives no image rather than a decode attempt.
    if (result.error || result.data.empty())
        return nullptr;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(result.data.data());
    return platform::Image::decode(std::span(bytes, result.data.size()));
}

std::shared_ptr<PictureDownload> MorvixHTTPClient::newPictureDownload(URLRequest request, std::shared_ptr<NetImageResponseSerializer> serializer,
    const std::shared_ptr<ClientContext>& session, platform::DispatchQueue completionQueue, PictureDownload::Success success,
    PictureDownload::Failure failure) const
{
    // The download object exists before any check so that a refusal can be delivered through it
    // like any other failure.
    auto download = std::shared_ptr<PictureDownload>(new PictureDownload(session, std::move(completionQueue), std::move(success),
        std::move(failure)));
    std::uint64_t limit = maximumResponseSize();
    bool local = request.url() && request.url()->isFileURL();
    if (local) {
        // The file checked is the file read: its resolved path, links and all undone.
        auto file = locateLocalFile(*request.url(), std::min(limit, kMaximumDownloadSize));
        if (!file) {
            auto error = platform::makeURLError(platform::kURLErrorFileDoesNotExist, request.url()->absoluteString());
            error.setFailureReason(file.reason);
            // A file outside the readable folders or too large is reported as a missing file, with
            // the locator's reason attached.
            download->refuse(std::move(error));
            return download;
        }
        // The request is pointed at the resolved path, so the bytes read are those of the file
        // that passed the check.
        request.setURL(Url::fileURL(file.path));
    }
    // Bytes are counted against the budget of the `session` passed in, not the owning client's.
    auto budget = session ? session->sessionBudget() : nullptr;
    PictureDownload::Streams streams;
    streams.counted = DownloadOutputStream::createForOperation(
        budget ? budget->share(platform::SessionBudget::Resource::DownloadBytes) : platform::SessionBudget::Share());
    streams.capped = CappedOutputStream::create(streams.counted, limit);
    auto operation = makeOperation(std::move(request), streams.capped, Policy::Session);
    operation->setResponseSerializer(std::move(serializer));
    // The download is prepared but not started; it is told whether its source is local.
    download->prepare(std::move(operation), std::move(streams), local);
    return download;
}

std::shared_ptr<PictureDownload> MorvixHTTPClient::newImageDownload(const Url& url, const std::shared_ptr<ClientContext>& session,
    ImageBlock done) const
{
    auto request = requestWithURL(url);
    request.setValueForHeader("image/*", "Accept");
    // A picture is known by its signature, as `imageFromPath` knows it; it is decoded once, as
    // it arrived, since the decoder's bitmaps are ready to draw.
    auto serializer = NetImageResponseSerializer::serializer();
    // No content type is required, the scale is 1 and decoded images are not inflated.
    serializer->setAcceptableContentTypes(std::nullopt);
    serializer->setImageScale(1);
    serializer->setAutomaticallyInflatesResponseImage(false);
    // Completion runs on the main dispatch queue; any failure, including a refusal, reaches `done`
    // as a null image.
    return newPictureDownload(std::move(request), std::move(serializer), session, platform::mainDispatchQueue(),
        [done](const std::shared_ptr<NetHTTPRequestOperation>&, std::shared_ptr<platform::Image> image) { done(std::move(image)); },
        [done](const std::shared_ptr<NetHTTPRequestOperation>&, const platform::Error&) { done(nullptr); });
}

void MorvixHTTPClient::deleteCookies() const
{
    auto url = sessionURL();
    // A session URL without a host, such as a file URL, has no cookies to remove.
    if (!url || url->host().empty())
        return;
    // A request reads the store when its connection starts, after this call.
    platform::CookieStore::shared().removeCookiesFor(*url);
}

void MorvixHTTPClient::cancelAllOperations()
{
    m_manager->operationQueue()->cancelAllOperations();
}

void MorvixHTTPClient::reset()
{
    // Cancels the queued operations, then removes the session's cookies, then clears the cache.
    cancelAllOperations();
    deleteCookies();
    clearCache();
}

std::int32_t MorvixHTTPClient::reachabilityStatus() const
{
    long status = internalNetworkReachabilityStatus();
    // Values outside -1 to 2 are reported as -1, e.g. 5 gives -1, as does a manager with no
    // reachability manager.
    return status >= -1 && status <= 2 ? static_cast<std::int32_t>(status) : -1;
}

long MorvixHTTPClient::internalNetworkReachabilityStatus() const
{
    auto reachability = m_manager->reachabilityManager();
    return reachability ? static_cast<long>(reachability->networkReachabilityStatus()) : -1;
}

} // namespace morvix
