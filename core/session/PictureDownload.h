#pragma once
// One picture a session loads for its views or drawing contexts, under the session's budget.

#include "platform/foundation/Error.h"
#include "platform/foundation/SessionBudget.h"
#include "platform/net/DispatchQueue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace morvix {

class CappedOutputStream;
class ClientContext;
class DownloadOutputStream;
class NetHTTPRequestOperation;

namespace platform {
class Image;
}

/// The one way a session's pictures arrive, made by `MorvixHTTPClient::newPictureDownload`:
/// the pictures of image views, buttons, labels, items, pages, actions and cells, and those a
/// drawing context draws.
///
/// Rules:
///  1. A picture over HTTP waits for one of the session's download places
///     (`platform::SessionBudget`, `Downloads`) and holds it until its body is decoded and
///     handed on. A file of the application takes no place: it was found inside the session's
///     readable folders when the download was made, or the download fails at `start` without
///     reading anything.
///  2. The body counts in the session's bytes of downloads in flight (`DownloadBytes`) until it
///     is decoded, and takes at most the session's maximum response size. The write that passes
///     either ends the transfer: the download fails, with a warning in the session log naming
///     the picture.
///  3. The body is decoded by the serializer given, on the processing queue; `success` or
///     `failure` then runs once on the completion queue. Neither runs after `cancel`, nor after
///     the download has gone.
///  4. A download made for an owner (`setOwner`, the view that shows the picture) whose owner
///     has gone is cancelled: at `start`, when its place comes, and, once it holds a place, when
///     another download starts to look for one. So views that went cannot keep the session's
///     places from the pictures that are shown or drawn.
///
/// Dropping the download cancels it. Any thread; the callbacks are never called while the
/// download's lock is held.
class PictureDownload final : public std::enable_shared_from_this<PictureDownload> {
public:
    /// The finished operation and the decoded picture (null when the body made none).
    using Success = std::function<void(const std::shared_ptr<NetHTTPRequestOperation>& operation, std::shared_ptr<platform::Image> image)>;
    /// The operation is null when nothing was requested.
    using Failure = std::function<void(const std::shared_ptr<NetHTTPRequestOperation>& operation, const platform::Error& error)>;

    ~PictureDownload();
    PictureDownload(const PictureDownload&) = delete;
    PictureDownload& operator=(const PictureDownload&) = delete;

    /// Makes the download one for `owner` (rule 4); before `start`, on the thread that made it.
    void setOwner(std::weak_ptr<const void> owner);
    /// Starts the transfer, at once or when a place is free; nothing after the first call or
    /// after `cancel`.
    void start();
    /// Withdraws the wait for a place or cancels the transfer, and gives back what the download
    /// holds of the session: its place, its body's bytes (once the network thread has let go of
    /// the transfer), and its callbacks with what they hold; nothing when it has ended.
    void cancel();
    /// Whether it waits for a download place.
    bool isWaiting() const;

private:
    friend class MorvixHTTPClient;
    struct Streams {
        std::shared_ptr<CappedOutputStream> capped;
        std::shared_ptr<DownloadOutputStream> counted;
    };

    PictureDownload(const std::shared_ptr<ClientContext>& session, platform::DispatchQueue completionQueue, Success success,
        Failure failure);
    /// Installs the operation's handlers; the download needs a place unless `local`.
    void prepare(std::shared_ptr<NetHTTPRequestOperation> operation, Streams streams, bool local);
    /// Makes `start` fail with `error`, requesting nothing.
    void refuse(platform::Error error);
    void begin(platform::SessionBudget::Share place);
    bool hasLostItsOwner() const;
    /// Cancels the downloads of the process that hold a place for an owner that has gone.
    static void cancelDownloadsOfGoneOwners();
    void finish(const std::shared_ptr<NetHTTPRequestOperation>& operation, std::shared_ptr<platform::Image> image,
        std::optional<platform::Error> error);
    void warnIfPastTheBudget(const Streams& streams, const platform::Error& error) const;

    const std::weak_ptr<ClientContext> m_session;
    const std::weak_ptr<platform::SessionBudget> m_budget;
    const platform::DispatchQueue m_completionQueue;
    Success m_success;
    Failure m_failure;
    // Set before the download is handed out, read-only afterwards.
    std::shared_ptr<NetHTTPRequestOperation> m_operation;
    bool m_needsPlace = false;
    std::optional<platform::Error> m_refusal;
    // Set before `start`, read-only afterwards.
    std::weak_ptr<const void> m_owner;
    bool m_owned = false;
    mutable std::mutex m_mutex; // guards everything below
    bool m_started = false;
    bool m_begun = false; // the operation was started
    bool m_ended = false; // cancelled or finished
    platform::SessionBudget::Wait m_wait;
    platform::SessionBudget::Share m_place;
    Streams m_streams;
};

} // namespace morvix
