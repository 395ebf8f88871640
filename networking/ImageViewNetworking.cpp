/*
 * Loads a remote image into an image view, keeping at most one pending HTTP request operation per
 * view in a process-wide state table. Each call cancels the previous operation and returns a
 * cached image at once if there is one. Otherwise it shows the placeholder, queues a new operation
 * and records it for the view. Completions hold the view weakly and go through handleSuccess or
 * handleFailure, which act only if the view's current request still has the same URL, while
 * successful images are always cached. The shared cache and serializer can be replaced; their
 * defaults are created on first use.
 */
#include "networking/ImageViewNetworking.h"

#include "networking/NetHTTPRequestOperation.h"
#include "networking/NetImageCache.h"
#include "networking/NetImageResponseSerializer.h"
#include "networking/NetViewStateTable.h"
#include "platform/foundation/MainLoop.h"
#include "platform/graphics/Image.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/OperationQueue.h"
#include "platform/ui/controls/ImageView.h"

#include <mutex>

namespace morvix {

namespace {

// Per-view record: the single pending operation and an optional serializer override; a null
// serializer means the shared default.
struct ViewState {
    std::shared_ptr<NetHTTPRequestOperation> operation;
    std::shared_ptr<NetHTTPResponseSerializer> serializer;
};

NetViewStateTable<ViewState>& states()
{
    static auto* table = new NetViewStateTable<ViewState>;
    return *table;
}

std::mutex s_cacheMutex; // guards cacheSlot()
// Never destroyed: other threads may still ask while the process exits.
std::shared_ptr<NetImageCache>& cacheSlot()
{
    static auto* slot = new std::shared_ptr<NetImageCache>;
    return *slot;
}

// Requests without a URL never match, not even each other, so takeIfCurrent rejects any result
// where either side lacks a URL.
bool sameURL(const platform::URLRequest& first, const platform::URLRequest& second)
{
    if (!first.url() || !second.url())
        return false;
    return first.url()->absoluteString() == second.url()->absoluteString();
}

} // namespace

platform::URLRequest NetImageRequestForURL(const platform::Url& url)
{
    // Builds a request for url whose Accept header asks for any image type; both files use it for
    // their URL-only overloads.
    platform::URLRequest request(url);
    (void)request.headers().add("Accept", "image/*");
    return request;
}

void ImageViewNetworking::setImageWithURL(platform::ImageView& view, const platform::Url& url, std::shared_ptr<platform::Image> placeholder)
{
    setImageWithURLRequest(view, NetImageRequestForURL(url), std::move(placeholder), nullptr, nullptr);
}

void ImageViewNetworking::setImageWithURLRequest(platform::ImageView& view, platform::URLRequest request,
    std::shared_ptr<platform::Image> placeholder, SuccessBlock success, FailureBlock failure)
{
    platform::assertOnMainThread();
    // Clears and cancels the previous operation, so its completion finds no current operation and
    // leaves the view alone.
    cancelImageRequestOperation(view);
    // Unlike the button path, a cache hit gives the success block the real request, with a null
    // response, and does not show the placeholder.
    if (auto cached = sharedImageCache()->cachedImageForRequest(request)) {
        if (success)
            success(request, nullptr, cached);
        else
            view.setImage(cached);
        return;
    }
    if (placeholder)
        view.setImage(std::move(placeholder));

    auto operation = NetHTTPRequestOperation::create(request);
    operation->setResponseSerializer(imageResponseSerializer(view));
    // The blocks keep the view only weakly; if it is gone, neither the handlers nor caching run.
    std::weak_ptr<platform::ImageView> weakView = std::static_pointer_cast<platform::ImageView>(view.shared_from_this());
    operation->setCompletionBlockWithSuccess(
        [weakView, request, success](const std::shared_ptr<NetHTTPRequestOperation>& finished, const std::any& object) {
            auto view = weakView.lock();
            if (!view)
                return;
            auto image = std::any_cast<std::shared_ptr<platform::Image>>(&object);
            handleSuccess(*view, finished, request, image ? *image : nullptr, success);
        },
        [weakView, request, failure](const std::shared_ptr<NetHTTPRequestOperation>& finished, const platform::Error& error) {
            if (auto view = weakView.lock())
                handleFailure(*view, finished, request, error, failure);
        });
    // Recorded before enqueueing, so no completion can run before the view names this operation.
    states().with(view, [&](ViewState& state) { state.operation = operation; });
    sharedImageRequestOperationQueue()->addOperation(operation);
}

bool ImageViewNetworking::takeIfCurrent(platform::ImageView& view, const std::shared_ptr<NetHTTPRequestOperation>& operation,
    const platform::URLRequest& request)
{
    // "Current" means the stored operation's request has the same absolute URL as this result's
    // request, not that it is the same operation. A superseded load of the same URL still applies
    // its result, but only the stored operation itself is cleared.
    return states().with(view, [&](ViewState& state) {
        if (!state.operation || !sameURL(request, state.operation->request()))
            return false;
        if (state.operation == operation)
            state.operation = nullptr;
        return true;
    });
}

void ImageViewNetworking::handleSuccess(platform::ImageView& view, const std::shared_ptr<NetHTTPRequestOperation>& operation,
    const platform::URLRequest& request, const std::shared_ptr<platform::Image>& image, const SuccessBlock& success)
{
    if (takeIfCurrent(view, operation, request)) {
        if (success)
            success(request, operation->response(), image);
        else if (image)
            view.setImage(image);
    }
    // Runs even when the result was not current, so a later request for the same image can hit the
    // cache.
    sharedImageCache()->cacheImage(image, request);
}

void ImageViewNetworking::handleFailure(platform::ImageView& view, const std::shared_ptr<NetHTTPRequestOperation>& operation,
    const platform::URLRequest& request, const platform::Error& error, const FailureBlock& failure)
{
    // Unlike the button path, the failure block receives the request and the operation's response
    // as well as the error.
    if (takeIfCurrent(view, operation, request) && failure)
        failure(request, operation->response(), error);
}

void ImageViewNetworking::cancelImageRequestOperation(platform::ImageView& view)
{
    auto running = states().with(view, [](ViewState& state) { return std::exchange(state.operation, nullptr); });
    if (running)
        running->cancel();
}

std::shared_ptr<NetHTTPResponseSerializer> ImageViewNetworking::imageResponseSerializer(const platform::ImageView& view)
{
    static const auto* shared = new std::shared_ptr<NetHTTPResponseSerializer>(NetImageResponseSerializer::serializer());
    auto own = states().with(view, [](ViewState& state) { return state.serializer; });
    return own ? own : *shared;
}

void ImageViewNetworking::setImageResponseSerializer(const platform::ImageView& view, std::shared_ptr<NetHTTPResponseSerializer> serializer)
{
    states().with(view, [&](ViewState& state) { state.serializer = std::move(serializer); });
}

std::shared_ptr<NetImageCache> ImageViewNetworking::sharedImageCache()
{
    {
        std::lock_guard lock(s_cacheMutex);
        if (cacheSlot())
            return cacheSlot();
    }
    // Used only while no cache is set: an in-memory cache created on the first such call. Setting
    // null later returns to it.
    static const auto* fallback = new std::shared_ptr<NetImageCache>(NetMemoryImageCache::create());
    return *fallback;
}

void ImageViewNetworking::setSharedImageCache(std::shared_ptr<NetImageCache> cache)
{
    std::lock_guard lock(s_cacheMutex);
    cacheSlot() = std::move(cache);
}

std::shared_ptr<NetHTTPRequestOperation> ImageViewNetworking::imageRequestOperation(const platform::ImageView& view)
{
    return states().with(view, [](ViewState& state) { return state.operation; });
}

std::shared_ptr<platform::OperationQueue> ImageViewNetworking::sharedImageRequestOperationQueue()
{
    // Created on first use and never freed; image view loads run here, apart from button loads.
    static const auto* queue = new std::shared_ptr<platform::OperationQueue>(platform::OperationQueue::create());
    return *queue;
}

} // namespace morvix
