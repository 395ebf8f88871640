#pragma once
// Loads the images the peer names into image views, through a process-wide cache.

#include "platform/foundation/Value.h"
#include "platform/graphics/Size.h"
#include "platform/net/URLRequest.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvix {

class BasicObject;
class ClientContext;
class ImageCache;
class NetHTTPRequestOperation;
class NetImageResponseSerializer;
class PictureDownload;

namespace platform {
class Error;
class HTTPURLResponse;
class Image;
class ImageView;
}

/// Loads an image value [path, width, height, scale?] into a `platform::ImageView`: resolves the
/// path for the session, answers from the shared `ImageCache` or shows a transparent placeholder
/// of the requested size while the image downloads, caches the decoded image and fits it.
/// Every image the peer names goes through `setImageWithProperties`.
///
/// Where each step runs:
///  1. the caller (the main thread): the view's running download is cancelled;
///  2. the global queue: scale, serializer, request, cache lookup, placeholder;
///  3. the session's `PictureDownload`: the download (taking one of the session's download
///     places, its body counted in the session's bytes of downloads in flight and capped at its
///     maximum response size), decoding on the processing queue, completing on the global queue;
///  4. the main queue: every change of the view and every callback.
///
/// Rules:
///  1. A view has at most one load; of two calls on one view only the last one sets an image or
///     reaches a callback, even when both name the same URL. A cancelled load reaches nothing.
///  2. Nothing reaches a view that has gone, nor its callbacks.
///  3. A value of fewer than three items, a first item that is not a text, or a path that
///     resolves to no URL ends in the failure callback with a bad-URL error (-1000).
///  4. Sizes are bounded before anything is allocated: a placeholder beyond the image limits is
///     not made, and a fitted image beyond them ends in the failure callback, with a warning in
///     the session log. A body that does not decode (damaged, in no known format, or declaring
///     more pixels than a picture may have) is warned of once in the session log, naming the
///     picture and why; the load then ends as a load of no image.
///  5. A failed download keeps the placeholder; without a failure callback it is dropped. A
///     download past the session's cap or budget fails so, with a warning in the session log.
///  6. Every picture given to a view or a callback (placeholders too) counts in the session's
///     `PicturePixels` (`platform::SessionBudget`) until its last holder lets it go; a picture
///     shown by many views counts once. One past the limit is not shown: the load fails, with
///     a warning in the session log, and a placeholder past it is left out. With a success
///     callback the view lets go of its placeholder when the callback takes the picture.
///  7. A "file" URL is read only inside the session's readable folders, as the session's HTTP
///     client confines it.
///  8. The download of a view that has gone is cancelled (`PictureDownload::setOwner`): before
///     it starts, when its place comes, or, holding one, when another view's picture looks for
///     a place. It gives back its place, its bytes and its load, with the placeholder.
///
/// The per-view state (the running download and the view's serializer) lives in a side table of
/// this class, guarded by its mutex and dropped once the view has gone, its download cancelled
/// then: the download's handlers hold the load, which holds the state.
///
/// Thread safety: `setImageWithProperties` and `cancelImageRequestOperation` on the main thread;
/// the rest on any thread.
class ImageViewMorvix final {
public:
    using SuccessCallback = std::function<void(const std::optional<platform::URLRequest>& request,
        const std::shared_ptr<const platform::HTTPURLResponse>& response, const std::shared_ptr<platform::Image>& image)>;
    using FailureCallback = std::function<void(const std::optional<platform::URLRequest>& request,
        const std::shared_ptr<const platform::HTTPURLResponse>& response, const platform::Error& error)>;

    ImageViewMorvix() = delete;

    /// Loads `value` for the session `client`. With a success callback the fitted image goes to
    /// it (with no request and no response when it came from the cache) instead of the view.
    static void setImageWithProperties(const std::shared_ptr<platform::ImageView>& view, const platform::Value& value,
        const std::shared_ptr<ClientContext>& client, SuccessCallback success = {}, FailureCallback failure = {});
    /// Loads the icon `value` into `holder` for `object`'s session, as the frame's pages and
    /// actions and the tab and tool items do: `show` receives the image, or null after a
    /// failure, unless `object` has been destroyed by then.
    static void loadIcon(BasicObject& object, const std::shared_ptr<platform::ImageView>& holder, const platform::Value& value,
        std::function<void(BasicObject& object, std::shared_ptr<platform::Image> image)> show);
    /// Cancels the view's running load and forgets it; nothing when there is none.
    static void cancelImageRequestOperation(const platform::ImageView& view);

    /// The cache set with `setSharedImageCache`, else the default `MemoryImageCache`, which
    /// empties itself on memory warnings. Whichever is in use empties on every session load.
    static std::shared_ptr<ImageCache> sharedImageCache();
    /// Null goes back to the default cache.
    static void setSharedImageCache(std::shared_ptr<ImageCache> cache);

    /// The view's serializer, else the process-wide default one. Each load gives the view a
    /// fresh serializer at the value's scale.
    static std::shared_ptr<NetImageResponseSerializer> imageResponseSerializer(const platform::ImageView& view);
    static void setImageResponseSerializer(const platform::ImageView& view, std::shared_ptr<NetImageResponseSerializer> serializer);

    /// Loads started and not yet ended (image set, callback called, or dropped), process-wide.
    /// A load ends on the main queue after its last change of the view.
    static std::size_t loadsInFlight();

private:
    struct ViewState;
    struct Load;
    using LoadPtr = std::shared_ptr<Load>;

    /// The downloads of the states `stateFor` drops, taken out under the mutex: the caller
    /// declares them before it locks, so that they are cancelled, as they go, once it unlocks.
    using DroppedDownloads = std::vector<std::shared_ptr<PictureDownload>>;

    static std::shared_ptr<ViewState> stateFor(const platform::ImageView& view, bool create, DroppedDownloads& dropped);
    static bool isCurrent(const Load& load);
    /// Runs `change` on the main queue when the view is there and the load still current;
    /// then forgets `finished` when it is still the view's download.
    static void onMainQueue(const LoadPtr& load, std::function<void(platform::ImageView& view)> change,
        const PictureDownload* finished = nullptr);
    static void fail(const LoadPtr& load, const platform::Error& error, const PictureDownload* finished = nullptr,
        std::shared_ptr<const platform::HTTPURLResponse> response = nullptr);

    static void async_setImageWithProperties(const LoadPtr& load);
    static std::optional<double> imageScale(const platform::Value& value);
    static void setupImageResponseSerializerWithScale(const Load& load, std::optional<double> scale);
    static std::optional<platform::URLRequest> createURLRequestWith(const platform::Value& value, const ClientContext* client);
    static platform::URLRequest imageURLRequest(const std::string& url);
    static platform::Size computeTargetSize(const platform::Value& value);
    static double sizeValueFrom(const platform::Value& item);
    static void applyPlaceholder(const LoadPtr& load, platform::Size size);
    static std::shared_ptr<platform::Image> createPlaceholder(platform::Size size);
    static void applyCachedImage(const LoadPtr& load, const std::shared_ptr<platform::Image>& image);
    static void retrieveImageWithRequest(const LoadPtr& load, const std::shared_ptr<ClientContext>& client);
    static void handleSuccess(const LoadPtr& load, const PictureDownload* finished,
        const std::shared_ptr<NetHTTPRequestOperation>& operation, const std::shared_ptr<platform::Image>& image);
    static void handleFailure(const LoadPtr& load, const PictureDownload* finished,
        const std::shared_ptr<NetHTTPRequestOperation>& operation, const platform::Error& error);
    /// `image` held in the session's `PicturePixels`; null when the session has no room for it.
    static std::shared_ptr<platform::Image> holdForViews(const Load& load, const std::shared_ptr<platform::Image>& image);
    /// `fitted` as the load hands it on: held for the session's views; null, with `error` set and
    /// a warning in the session log, when there is no room for it.
    static std::shared_ptr<platform::Image> show(const Load& load, const std::shared_ptr<platform::Image>& fitted,
        std::optional<platform::Error>& error);
    /// The image fitted to the load's target; an error naming the size when it would be beyond
    /// the image limits.
    static std::shared_ptr<platform::Image> fit(const Load& load, const std::shared_ptr<platform::Image>& image,
        std::optional<double> scale, std::optional<platform::Error>& error);
    static void forgetOperation(const Load& load, const PictureDownload* download);
    static std::string urlOf(const Load& load);
    /// Warns in the session log that the load's picture is not shown, and why.
    static void logNotShown(const Load& load, const std::string& reason);
};

} // namespace morvix
