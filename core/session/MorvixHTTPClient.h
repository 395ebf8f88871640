#pragma once
// The session's gateway to the HTTP layer.

#include "core/session/PictureDownload.h"
#include "platform/foundation/ConfinedFile.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/SessionBudget.h"
#include "platform/net/DispatchQueue.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"
#include "platform/net/Url.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvix::platform {
class HTTPURLResponse;
class Image;
class Operation;
class OutputStream;
}

namespace morvix {

class CappedOutputStream;
class ClientContext;
class DownloadOutputStream;
class LocalPictureCache;
class MorvixClient;
class NetHTTPRequestOperation;
class NetHTTPRequestOperationManager;
class NetImageResponseSerializer;
class NetSecurityPolicy;

/// Knows the server URL and builds every request of the session with the same headers,
/// time-out and cookie handling; makes (but does not start) the HTTP operations of the protocol
/// transport and of the services that download files; resolves resource paths against the
/// server or against folders of the application; watches reachability; wipes cookies.
///
/// Every request carries "User-Agent" and "Accept-Language" (`UserAgent`), "Accept-Encoding:
/// gzip, deflate" (the HTTP layer decodes such bodies), cookies, and the session's time-out: an
/// idle time-out of `requestTimeout` seconds (90 unless the delegate says otherwise), or none
/// with `useInfiniteRequestTimeout`.
///
/// Certificates: with `useSSLStrict` (the default) every operation accepts only a trusted chain
/// issued for the host it connects to; without it, any certificate is accepted.
///
/// The session's GET and POSTs go to the base URL without a trailing slash; relative resources
/// resolve against the base URL as it is. The session makes a new client on every load.
///
/// The peer is not trusted with the machine's files: a file it names is read only when it is a
/// regular file inside `readableFolders` (after its escapes are undone and its links resolved)
/// and no larger than the place allows.
///
/// The client is the session's one door to the network: every transfer the session makes (its
/// GET and POSTs, the server push long poll, pictures, the downloads and requests a peer starts,
/// patches, print jobs, a script's modules) is made by one of its functions, each of which caps
/// the body and counts what it holds in the session's budget (see "The door" below).
///
/// Thread safety: made and configured on the main thread. The base URL is guarded, so
/// operations may be made on any thread; their callbacks run on the main loop.
class MorvixHTTPClient final : public std::enable_shared_from_this<MorvixHTTPClient> {
public:
    using SuccessBlock = std::function<void(const platform::URLRequest&, const std::shared_ptr<const platform::HTTPURLResponse>&)>;
    using FailureBlock = std::function<void(const platform::URLRequest&, const std::shared_ptr<const platform::HTTPURLResponse>&,
        const platform::Error&)>;
    /// (bytes read so far, bytes expected or -1).
    using FileProgressBlock = std::function<void(std::int64_t, std::int64_t)>;

    static constexpr const char* kReachabilityDidChangeNotification = "com.zerivoquastel.morvix.notifications.ReachabilityDidChange";
    static constexpr const char* kReachabilityDidChangeKey = "com.zerivoquastel.morvix.notifications.ReachabilityDidChangeKey";
    /// The time-out of a session with `useInfiniteRequestTimeout`: the largest single-precision
    /// value, which the HTTP layer takes as "none".
    static constexpr double kInfiniteTimeout = 3.4028234663852886e38;
    static constexpr double kDefaultTimeout = 90;
    /// The most a file download a peer starts may bring (256 MiB), unless the place asks for
    /// less.
    static constexpr std::uint64_t kMaximumDownloadSize = platform::ConfinedFile::kDefaultMaximumSize;

    /// A client for `baseURL` (may be empty: a session without a server yet). The session is
    /// held weakly; without one the defaults apply. Main thread.
    static std::shared_ptr<MorvixHTTPClient> create(std::string baseURL, std::weak_ptr<MorvixClient> client);
    ~MorvixHTTPClient();
    MorvixHTTPClient(const MorvixHTTPClient&) = delete;
    MorvixHTTPClient& operator=(const MorvixHTTPClient&) = delete;

    std::string baseURL() const;
    /// From now on the session's POSTs and the cookie removal use `url`.
    void setBaseURL(std::string url);

    /// Adds the session's headers, cookie handling and time-out to `request`.
    void configureRequest(platform::URLRequest& request) const;
    platform::URLRequest requestWithURL(const platform::Url& url) const;
    /// The URL without its last "/" when its path is not empty and its text ends with one.
    static platform::Url removeTrailingSlash(const platform::Url& url);
    /// The negation of the session's `useSSLStrict`.
    bool allowsInvalidSSLCertificate() const;
    /// A new policy as the session's settings ask: no pinning; strict checks the chain and the
    /// host name, lax accepts anything.
    std::shared_ptr<NetSecurityPolicy> newSecurityPolicy() const;

    // The door: every transfer the session makes is made by the functions below, and by no
    // other code of the session (a test of the project finds every place a transfer is made).
    // Each writes its body through a cap (`CappedOutputStream`): the byte past it ends the
    // transfer and fails its operation with a POSIX EFBIG error naming the cap. What a transfer
    // holds of the peer's bytes is counted in the session's budget (`platform::SessionBudget`):
    // a download a peer started takes one of the session's download places and counts its body
    // in the bytes of downloads in flight; a picture likewise (`newPictureDownload`); the
    // session's own exchanges hand their body to the reader as it arrives, which holds what the
    // command operator's hand-over bound allows; the server push long poll keeps nothing of its
    // body.

    // Operations of the protocol; not started. `output` receives the response body, at most
    // `maximumResponseSize` bytes of it (without one, the operation keeps it in memory).
    std::shared_ptr<NetHTTPRequestOperation> newGetJsonOperation(SuccessBlock success, FailureBlock failure,
        std::shared_ptr<platform::OutputStream> output) const;
    std::shared_ptr<NetHTTPRequestOperation> newPostJsonOperation(const std::string& json, SuccessBlock success, FailureBlock failure,
        std::shared_ptr<platform::OutputStream> output) const;
    /// A copy of `operation` (same request, same security policy) with new callbacks, its body
    /// going to `output` (capped as above), when it is exactly an HTTP request operation; any
    /// other operation is returned as it is.
    std::shared_ptr<platform::Operation> newOperationFromOperation(const std::shared_ptr<platform::Operation>& operation,
        SuccessBlock success, FailureBlock failure, std::shared_ptr<platform::OutputStream> output) const;

    /// (the finished operation, its error: nothing when it succeeded).
    using OperationBlock = std::function<void(const std::shared_ptr<NetHTTPRequestOperation>&, const std::optional<platform::Error>&)>;
    /// The server push long poll for `request`, with the HTTP layer's default security policy;
    /// not started. Its body is dropped as it arrives, and may not pass
    /// `maximumResponseSize`. `done` runs on the main loop.
    std::shared_ptr<NetHTTPRequestOperation> newLongPollOperation(platform::URLRequest request, OperationBlock done) const;

    /// A download a peer started: its operation (not started), the stream that counts its body
    /// in the session's bytes of downloads in flight, and its download place.
    struct Download {
        std::shared_ptr<NetHTTPRequestOperation> operation;
        std::shared_ptr<DownloadOutputStream> body;
        platform::SessionBudget::Share place;
    };
    /// A download of `request` whose body is kept in memory (`DownloadOutputStream::takeBody`),
    /// at most `maximumSize` bytes of it (never more than `maximumResponseSize`). `place` is the
    /// download place the caller waited for (`SessionBudget::whenDownloadPlaceFree` of this
    /// session's budget); the download holds it until the caller lets it go. Without a session
    /// nothing is counted.
    Download newDownloadOperation(platform::URLRequest request, platform::SessionBudget::Share place, std::uint64_t maximumSize,
        SuccessBlock success, FailureBlock failure) const;
    /// The same, for `source` configured as every request, into the file `destinationPath`
    /// (overwritten), at most `maximumSize` bytes. The file's bytes stay counted until the
    /// caller takes the body's share (`DownloadOutputStream::takeShare`) and lets it go.
    Download newFileDownloadOperation(const platform::Url& source, const std::string& destinationPath, platform::SessionBudget::Share place,
        std::uint64_t maximumSize, SuccessBlock success, FailureBlock failure) const;
    /// Uploads the file `fileURL` names to `targetPath` (resolved as `relativeURLToServer`): a
    /// multipart POST from the manager's request serializer with one part "file" (the file's
    /// name and MIME type, streamed from the file), configured as every session request, made
    /// by the manager (its security policy) and added to its queue, so it starts by itself; its
    /// answer is capped as every response and kept nowhere.
    /// `progress` gets (bytes written, bytes expected). When the file cannot be appended (not a
    /// file URL, missing, unreadable) or the target resolves to no URL, nothing is sent:
    /// `failure` is called on the main loop with the error and the result is null.
    std::shared_ptr<NetHTTPRequestOperation> newFileUploadOperation(const platform::Url& fileURL, const std::string& targetPath,
        SuccessBlock success, FailureBlock failure, FileProgressBlock progress) const;
    /// Fetches `request` on the calling thread, which must not be the network thread nor wait
    /// for it: the session's one synchronous transfer (a script's module, `imageFromPath`). At
    /// most `limits.maximumBodySize` bytes of body are taken, never more than
    /// kMaximumDownloadSize; the caller holds the body only for its call.
    static platform::URLConnection::SynchronousResult fetchSynchronously(const platform::URLRequest& request,
        platform::URLConnection::SynchronousLimits limits);

    // Resources.
    /// A URL with a scheme as it is; else a file under the session's local resource roots;
    /// else `text` resolved against the base URL. Nothing when `text` is no URL reference.
    std::optional<platform::Url> relativeURLToServer(const std::string& text) const;
    /// The first existing file `path` names under the session's local resource roots.
    std::optional<platform::Url> localLookup(const std::string& path) const;
    /// The first existing file `path` names under `roots`: an absolute root as it is, a
    /// relative one under `appRoot`.
    static std::optional<platform::Url> lookup(const std::string& path, const std::string& appRoot, const std::vector<std::string>& roots);
    std::optional<platform::Url> resolveToBaseURL(const std::string& text) const;
    /// The application's folder on this machine: the folder of a "file" server URL ("file:///a/"
    /// and "file:///a/app.json" give "/a/"); nothing for any other URL.
    static std::optional<std::string> applicationFolder(const std::string& serverURL);
    /// The folders whose files a peer may have read: the application's folder (of the base URL
    /// the client was made with, the session's server URL, which the application gives; where
    /// the peer moves the base URL later does not count), the session's local resource roots
    /// (relative ones under the resource folder, as `localLookup` finds them) and the bundle's
    /// resource folder. Any thread.
    std::vector<std::string> readableFolders() const;
    /// The file `url` names (a "file" URL), when it is a regular file inside `readableFolders`
    /// of at most `maximumSize` bytes; not opened. A refusal is logged to the session.
    platform::ConfinedFile::Result locateLocalFile(const platform::Url& url, std::uint64_t maximumSize) const;
    /// `locateLocalFile`, then the file's bytes.
    platform::ConfinedFile::Result readLocalFile(const platform::Url& url, std::uint64_t maximumSize) const;
    /// The largest response body the session takes (its `maximumResponseSize`; the default
    /// without a session).
    std::uint64_t maximumResponseSize() const;
    /// Fetches and decodes the image at `path` (resolved as `relativeURLToServer`; a file only
    /// inside `readableFolders` and of at most `maximumResponseSize` bytes; a "file" URL never
    /// reaches the network). A file's picture comes from the session's `LocalPictureCache`,
    /// decoded once while the file stays as it is. Blocks the calling thread, which must not be
    /// the network thread, for at most `kPictureDeadline` however the server trickles; a body
    /// larger than `maximumResponseSize` is not taken. Null on any failure.
    std::shared_ptr<platform::Image> imageFromPath(const std::string& path) const;
    /// The pictures decoded from the session's files by `imageFromPath`.
    const LocalPictureCache& localPictures() const { return *m_localPictures; }
    /// A download of the picture `request` asks for, for `session` (its download places, its
    /// bytes of downloads in flight and its log: see `PictureDownload`), decoded by `serializer`
    /// on the processing queue; not started. At most `maximumResponseSize` bytes of body are
    /// taken. A "file" URL is read only when it names a regular file inside `readableFolders`
    /// of at most that size (after its escapes are undone and its links resolved); otherwise
    /// the refusal is logged and the download fails when started, reading nothing. The
    /// handlers run on `completionQueue`, the main queue when empty.
    std::shared_ptr<PictureDownload> newPictureDownload(platform::URLRequest request, std::shared_ptr<NetImageResponseSerializer> serializer,
        const std::shared_ptr<ClientContext>& session, platform::DispatchQueue completionQueue, PictureDownload::Success success,
        PictureDownload::Failure failure) const;
    /// Receives a fetched picture, or null when it could not be had.
    using ImageBlock = std::function<void(std::shared_ptr<platform::Image>)>;
    /// A download of the picture at `url` (an http or https URL) as a drawing context draws it:
    /// `newPictureDownload` of a GET configured as every request of the session and asking for
    /// "image/*", decoded at scale 1 by its signature whatever its content type; not started.
    /// `done` runs on the main loop with the picture, or with null after any failure (not after
    /// a cancel).
    std::shared_ptr<PictureDownload> newImageDownload(const platform::Url& url, const std::shared_ptr<ClientContext>& session,
        ImageBlock done) const;
    /// The longest a picture a drawing context names may take to arrive: past it, the picture
    /// is drawn as missing.
    static constexpr std::chrono::milliseconds kPictureDeadline { 3000 };

    // Housekeeping.
    /// Removes the cookies stored for the base URL (without its trailing slash). Takes effect
    /// before any request started afterwards.
    void deleteCookies() const;
    /// The HTTP layer keeps no response cache, so there is nothing to clear.
    void clearCache() const { }
    /// Cancels the operations of the manager's queue; those started with `start` (the
    /// transport's) go on.
    void cancelAllOperations();
    /// `cancelAllOperations`, `deleteCookies`, `clearCache`, in that order.
    void reset();

    /// -1 unknown, 0 not reachable, 1 via WWAN, 2 via WiFi; any other status gives -1.
    std::int32_t reachabilityStatus() const;
    long internalNetworkReachabilityStatus() const;

    /// The manager made for the base URL given at construction: its queue, request serializer,
    /// security policy and reachability manager serve the client.
    const std::shared_ptr<NetHTTPRequestOperationManager>& manager() const { return m_manager; }

private:
    MorvixHTTPClient(std::string baseURL, std::weak_ptr<MorvixClient> client);
    void configureManager();
    std::optional<platform::Url> baseURLValue() const;
    std::optional<platform::Url> sessionURL() const;
    platform::URLRequest jsonRequest(const char* method) const;
    enum class Policy { Session, Default };
    /// The one maker of the session's transfers: an operation for `request` whose body goes
    /// through `body`, with the session's security policy or the HTTP layer's default one.
    std::shared_ptr<NetHTTPRequestOperation> makeOperation(platform::URLRequest request, std::shared_ptr<CappedOutputStream> body,
        Policy policy) const;
    /// `output` capped at `maximumResponseSize`; memory when null.
    std::shared_ptr<CappedOutputStream> cappedResponse(std::shared_ptr<platform::OutputStream> output) const;
    /// A body capped at `maximumResponseSize` of which nothing is kept.
    std::shared_ptr<CappedOutputStream> droppedResponse() const;
    Download download(platform::URLRequest request, platform::SessionBudget::Share place, std::shared_ptr<platform::OutputStream> file,
        std::uint64_t maximumSize, SuccessBlock success, FailureBlock failure) const;
    void logRefusal(const platform::ConfinedFile::Result& result) const;

    std::weak_ptr<MorvixClient> m_client;
    mutable std::mutex m_mutex; // guards m_baseURL
    std::string m_baseURL;
    const std::optional<std::string> m_applicationFolder; // of the base URL given at construction
    std::shared_ptr<NetHTTPRequestOperationManager> m_manager;
    std::unique_ptr<LocalPictureCache> m_localPictures;
};

} // namespace morvix
