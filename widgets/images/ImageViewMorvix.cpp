/*
 * Loads pictures into image views from values shaped as [path, width, height, scale?]. Each view
 * has a state in a side table, keyed by the view's address, with a generation number. Every new
 * load or cancel raises the generation and takes the running download. The work then runs on the
 * global queue: it builds a serializer, a URL request and a target size, then uses a cache hit or
 * shows a placeholder and downloads. Results are fitted and held against the session's pixel
 * budget. They reach the view through main-queue changes, which run only while the view lives and
 * the load's generation is still current. g_mutex guards all the shared state.
 */
#include "widgets/images/ImageViewMorvix.h"

#include "core/objects/BasicObject.h"
#include "core/objects/ClientContext.h"
#include "core/base/LogEntry.h"
#include "core/session/MorvixClient.h"
#include "core/session/MorvixHTTPClient.h"
#include "core/session/PictureDownload.h"
#include "networking/NetHTTPRequestOperation.h"
#include "networking/NetImageResponseSerializer.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SessionBudget.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/net/DispatchQueue.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/URLError.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/rendering/PicturesInFlight.h"
#include "widgets/images/ImageHelper.h"
#include "widgets/images/MemoryImageCache.h"

#include <any>
#include <atomic>
#include <map>
#include <mutex>
#include <span>
#include <unordered_map>

namespace morvix {

using platform::Image;
using platform::Size;
using platform::Value;

namespace {

// Counts a load from its start until the last copy of its state is released; the main-queue
// task that makes the load's last change holds a copy, so the count drops only after it.
using LoadCount = platform::PicturesInFlight::Load;

std::mutex g_mutex; // guards the side table, every ViewState's fields and the shared caches

// custom wins over fallback whenever it is set. observedCenter and memoryWarning tie fallback's
// emptying to one notification centre at a time.
struct SharedCaches {
    std::shared_ptr<ImageCache> custom;
    std::shared_ptr<MemoryImageCache> fallback;
    std::weak_ptr<platform::NotificationCenter> observedCenter;
    platform::ObserverToken memoryWarning;
};

// Never destroyed: a pool thread may finish a load while the process exits.
SharedCaches& sharedCaches()
{
    static auto* caches = new SharedCaches;
    return *caches;
}

// Empties the cache on the main thread, at once when already there and queued otherwise. The weak
// pointer lets a cache released in the meantime be skipped.
void emptyOnMainQueue(const std::weak_ptr<MemoryImageCache>& weakCache)
{
    auto empty = [weakCache] {
        if (auto cache = weakCache.lock())
            cache->removeAllObjects();
    };
    if (platform::MainLoop::main().isMainThread())
        return empty();
    platform::mainDispatchQueue()(empty);
}

// Keeps the default cache registered for memory warnings with the current default centre
// (tests replace the centre). Needs g_mutex.
void observeMemoryWarningsLocked(SharedCaches& caches)
{
    auto center = platform::NotificationCenter::defaultCenter();
    // The same live centre means the registration stands. An expired centre locks to null, so a
    // new default centre is always registered again.
    if (caches.observedCenter.lock() == center)
        return;
    caches.observedCenter = center;
    // The observer holds the fallback weakly, so registering never keeps that cache alive.
    caches.memoryWarning = center->addObserver(platform::Application::kMemoryWarningNotification, nullptr,
        [weak = std::weak_ptr<MemoryImageCache>(caches.fallback)](const platform::Notification&) { emptyOnMainQueue(weak); });
}

void installLoadHookOnce()
{
    static std::once_flag once;
    // call_once registers the hook once, however many threads reach here first. Each client load
    // then empties whichever cache is shared at that moment.
    std::call_once(once, [] {
        MorvixClient::addLoadHook([] { ImageViewMorvix::sharedImageCache()->removeAllObjects(); });
    });
}

// A bad-URL error that carries a readable reason. It is used for values and paths that yield no
// request.
platform::Error badURLError(const std::string& reason)
{
    platform::Error error = platform::makeURLError(platform::kURLErrorBadURL);
    error.setFailureReason(reason);
    return error;
}

std::string describeSize(Size size)
{
    char text[96];
    // %g drops trailing zeros: 320 by 240.5 reads "320 x 240.5 points".
    std::snprintf(text, sizeof text, "%g x %g points", size.width, size.height);
    return text;
}

} // namespace

// generation rises with each load or cancel, so older loads see that they are stale. download is
// the running one, and serializer is what this view's loads decode with.
struct ImageViewMorvix::ViewState {
    std::weak_ptr<platform::ImageView> view;
    // Guarded by g_mutex.
    std::uint64_t generation = 0;
    std::shared_ptr<PictureDownload> download;
    std::shared_ptr<NetImageResponseSerializer> serializer;
};

// One load's inputs and results, shared by its queued tasks and download handlers. generation is
// the state's value when this load began.
struct ImageViewMorvix::Load {
    std::shared_ptr<ViewState> state;
    std::uint64_t generation = 0;
    Value value;
    std::weak_ptr<ClientContext> client;
    SuccessCallback success;
    FailureCallback failure;
    LoadCount count;
    // Set on the global queue before the download starts, read-only afterwards.
    std::optional<double> scale;
    // Points from items 1 and 2, each at least 0.
    Size targetSize;
    std::optional<platform::URLRequest> request;
    // Kept so that handleSuccess can tell whether the view still shows it.
    std::shared_ptr<Image> placeholder;
};

namespace {

using ViewTable = std::unordered_map<const platform::ImageView*, std::shared_ptr<void>>;

// Never destroyed, as the shared caches.
ViewTable& viewTable()
{
    static auto* table = new ViewTable;
    return *table;
}

// Size of the view table after the last sweep. If a sweep leaves 10 entries, the next sweep comes
// at 2 × 10 + 64 = 84.
std::size_t g_sizeAfterSweep = 0;

} // namespace

std::shared_ptr<ImageViewMorvix::ViewState> ImageViewMorvix::stateFor(const platform::ImageView& view, bool create,
    DroppedDownloads& dropped)
{
    // Needs g_mutex. A state dropped gives up its download, which would otherwise hold the
    // state through its handlers' load, unreachable, for as long as it neither ends nor is
    // cancelled: a picture that waits for a place, or one the server never sends.
    auto drop = [&dropped](const std::shared_ptr<void>& entry) {
        auto state = std::static_pointer_cast<ViewState>(entry);
        // Moved into `dropped`, which each caller declares before taking g_mutex, so the downloads
        // are released only after the lock is let go.
        if (state->download)
            dropped.push_back(std::move(state->download));
    };
    auto& table = viewTable();
    auto found = table.find(&view);
    if (found != table.end()) {
        auto state = std::static_pointer_cast<ViewState>(found->second);
        // A view made where a gone one lived must not inherit its state.
        if (state->view.lock().get() == &view)
            return state;
        drop(found->second);
        table.erase(found);
    }
    // Lookups without create stop here, after removing a stale entry if one was found.
    if (!create)
        return nullptr;
    // Drop the state of views that have gone, now and then, so the table stays as large as
    // the number of live image views.
    if (table.size() >= 2 * g_sizeAfterSweep + 64) {
        // The sweep removes every entry whose view has expired, moving its download into
        // `dropped`.
        std::erase_if(table, [&drop](const auto& entry) {
            if (!std::static_pointer_cast<ViewState>(entry.second)->view.expired())
                return false;
            drop(entry.second);
            return true;
        });
        g_sizeAfterSweep = table.size();
    }
    auto state = std::make_shared<ViewState>();
    // shared_from_this needs the view to be owned by a shared_ptr already. The state keeps only a
    // weak reference to it.
    state->view = std::static_pointer_cast<platform::ImageView>(const_cast<platform::ImageView&>(view).shared_from_this());
    table.emplace(&view, state);
    return state;
}

// A load is current while no later load or cancel has raised its view's generation.
bool ImageViewMorvix::isCurrent(const Load& load)
{
    std::lock_guard lock(g_mutex);
    return load.state->generation == load.generation;
}

void ImageViewMorvix::onMainQueue(const LoadPtr& load, std::function<void(platform::ImageView& view)> change,
    const PictureDownload* finished)
{
    // Runs on the main queue. A change for a view that has gone, or for a replaced load, is
    // skipped.
    platform::mainDispatchQueue()([load, change = std::move(change), finished] {
        auto view = load->state->view.lock();
        if (view && isCurrent(*load))
            change(*view);
        // Forgotten even when the view has gone: the view's state holds the download, whose
        // handlers hold this load.
        if (finished)
            forgetOperation(*load, finished);
    });
}

// Failures also go through the main queue, so the failure callback of a stale load never runs. The
// view itself is left untouched.
void ImageViewMorvix::fail(const LoadPtr& load, const platform::Error& error, const PictureDownload* finished,
    std::shared_ptr<const platform::HTTPURLResponse> response)
{
    onMainQueue(load, [load, error, response](platform::ImageView&) {
        if (load->failure)
            load->failure(load->request, response, error);
    }, finished);
}

void ImageViewMorvix::setImageWithProperties(const std::shared_ptr<platform::ImageView>& view, const Value& value,
    const std::shared_ptr<ClientContext>& client, SuccessCallback success, FailureCallback failure)
{
    if (!view)
        return;
    auto load = std::make_shared<Load>();
    std::shared_ptr<PictureDownload> running;
    DroppedDownloads dropped;
    {
        // Under one lock, this takes the view's state, claims the next generation and takes the
        // running download, which is cancelled outside the lock.
        std::lock_guard lock(g_mutex);
        load->state = stateFor(*view, true, dropped);
        load->generation = ++load->state->generation;
        running = std::move(load->state->download);
    }
    // It is cancelled after the generation rise, so its handlers already find their load stale.
    if (running)
        running->cancel();
    load->value = value;
    load->client = client;
    load->success = std::move(success);
    load->failure = std::move(failure);
    // ["a.png", 40, 40] passes. ["a.png", 40] or [3, 40, 40] fails at once with a bad-URL error.
    if (!value.is_array() || value.size() < 3 || !value[0].is_string())
        return fail(load, badURLError("an image value is [path, width, height, scale?] with a text path"));
    // Serializer, request and cache lookup all run off the main thread.
    platform::globalDispatchQueue()([load] { async_setImageWithProperties(load); });
}

void ImageViewMorvix::loadIcon(BasicObject& object, const std::shared_ptr<platform::ImageView>& holder, const Value& value,
    std::function<void(BasicObject&, std::shared_ptr<platform::Image>)> show)
{
    // The picture is shown only while the asking object is alive and not disposed. A failed load
    // shows null.
    auto finish = [weak = object.weak_from_this(), show = std::move(show)](std::shared_ptr<platform::Image> image) {
        auto self = weak.lock();
        if (self && !self->isDisposed())
            show(*self, std::move(image));
    };
    // With callbacks given, the loaded picture goes to show rather than into holder. holder still
    // shows the placeholder while the load runs.
    setImageWithProperties(holder, value, object.client(),
        [finish](const auto&, const auto&, const std::shared_ptr<platform::Image>& loaded) { finish(loaded); },
        [finish](const auto&, const auto&, const platform::Error&) { finish(nullptr); });
}

void ImageViewMorvix::cancelImageRequestOperation(const platform::ImageView& view)
{
    std::shared_ptr<PictureDownload> running;
    DroppedDownloads dropped;
    {
        std::lock_guard lock(g_mutex);
        auto state = stateFor(view, false, dropped);
        if (!state)
            return;
        // Raising the generation makes the running load, and any main-queue change it has queued,
        // stale.
        ++state->generation;
        running = std::move(state->download);
    }
    if (running)
        running->cancel();
}

std::shared_ptr<ImageCache> ImageViewMorvix::sharedImageCache()
{
    installLoadHookOnce();
    std::lock_guard lock(g_mutex);
    auto& caches = sharedCaches();
    // A cache set through setSharedImageCache wins. Otherwise the in-memory fallback is made on
    // first use and kept registered for memory warnings.
    if (caches.custom)
        return caches.custom;
    if (!caches.fallback)
        caches.fallback = MemoryImageCache::create();
    observeMemoryWarningsLocked(caches);
    return caches.fallback;
}

void ImageViewMorvix::setSharedImageCache(std::shared_ptr<ImageCache> cache)
{
    installLoadHookOnce();
    std::lock_guard lock(g_mutex);
    sharedCaches().custom = std::move(cache);
}

std::shared_ptr<NetImageResponseSerializer> ImageViewMorvix::imageResponseSerializer(const platform::ImageView& view)
{
    DroppedDownloads dropped;
    {
        std::lock_guard lock(g_mutex);
        auto state = stateFor(view, false, dropped);
        if (state && state->serializer)
            return state->serializer;
    }
    // Views without their own serializer share one default, made once and never destroyed.
    static const auto* fallback = new std::shared_ptr<NetImageResponseSerializer>(NetImageResponseSerializer::serializer());
    return *fallback;
}

void ImageViewMorvix::setImageResponseSerializer(const platform::ImageView& view, std::shared_ptr<NetImageResponseSerializer> serializer)
{
    DroppedDownloads dropped;
    std::lock_guard lock(g_mutex);
    stateFor(view, true, dropped)->serializer = std::move(serializer);
}

std::size_t ImageViewMorvix::loadsInFlight()
{
    // Counts each load from its start until the last copy of its state is released.
    return platform::PicturesInFlight::count();
}

void ImageViewMorvix::async_setImageWithProperties(const LoadPtr& load)
{
    // A load replaced before this task ran does nothing, not even fail.
    if (!isCurrent(*load))
        return;
    load->scale = imageScale(load->value);
    setupImageResponseSerializerWithScale(*load, load->scale);
    SessionHold client(load->client);
    load->request = createURLRequestWith(load->value, client.get().get());
    load->targetSize = computeTargetSize(load->value);
    // No request fails the load. A cache hit skips both network and placeholder. A miss shows a
    // placeholder and then downloads.
    if (!load->request)
        fail(load, badURLError("the image path \"" + load->value[0].get<std::string>() + "\" resolves to no URL"));
    else if (auto cached = sharedImageCache()->cachedImageForRequest(*load->request))
        applyCachedImage(load, cached);
    else {
        applyPlaceholder(load, load->targetSize);
        retrieveImageWithRequest(load, client.get());
    }
}

std::optional<double> ImageViewMorvix::imageScale(const Value& value)
{
    // With no fourth item there is no scale, and the serializer falls back to 1.0.
    if (value.size() < 4)
        return std::nullopt;
    double scale = value[3].is_number() || value[3].is_boolean() ? sizeValueFrom(value[3]) : 0;
    // [p, 10, 10, 2] gives 2. Scale values of 0.5, -3, true or a string all become 1.0.
    return scale <= 1.0 ? 1.0 : scale;
}

void ImageViewMorvix::setupImageResponseSerializerWithScale(const Load& load, std::optional<double> scale)
{
    auto serializer = NetImageResponseSerializer::serializer();
    serializer->setImageScale(scale.value_or(1.0));
    std::lock_guard lock(g_mutex);
    // Only a current load may install its serializer on the view's state.
    if (load.state->generation == load.generation)
        load.state->serializer = std::move(serializer);
}

std::optional<platform::URLRequest> ImageViewMorvix::createURLRequestWith(const Value& value, const ClientContext* client)
{
    // Without a client, or with a path that is not text, there is no request; the caller reports
    // it as a bad URL.
    if (!client || !value[0].is_string())
        return std::nullopt;
    // The path is resolved against the session's server.
    auto url = client->relativeURLToServer(value[0].get<std::string>());
    if (!url)
        return std::nullopt;
    return imageURLRequest(url->absoluteString());
}

platform::URLRequest ImageViewMorvix::imageURLRequest(const std::string& url)
{
    platform::URLRequest request(platform::Url::parse(url));
    (void)request.headers().add("Accept", "image/*");
    return request;
}

Size ImageViewMorvix::computeTargetSize(const Value& value)
{
    return { sizeValueFrom(value[1]), sizeValueFrom(value[2]) };
}

double ImageViewMorvix::sizeValueFrom(const Value& item)
{
    // true counts as 1 and false as 0. -5, a string or null count as 0.
    if (item.is_boolean())
        return item.get<bool>() ? 1 : 0;
    if (!item.is_number())
        return 0;
    double number = item.get<double>();
    return number > 0 ? number : 0; // negative sizes count as 0
}

void ImageViewMorvix::applyPlaceholder(const LoadPtr& load, Size size)
{
    // A placeholder takes pixels as a picture does; one the session has no room for is left out.
    auto placeholder = size.width > 0 && size.height > 0 ? createPlaceholder(size) : nullptr;
    load->placeholder = placeholder ? holdForViews(*load, placeholder) : nullptr;
    onMainQueue(load, [placeholder = load->placeholder](platform::ImageView& view) { view.setImage(placeholder); });
}

std::shared_ptr<Image> ImageViewMorvix::createPlaceholder(Size size)
{
    // Placeholders are transparent and never drawn into, so the views that wait for pictures of
    // one size share one.
    static std::mutex mutex; // guards the table
    static auto* table = new std::map<std::pair<int, int>, std::weak_ptr<Image>>; // never destroyed, as the caches
    static std::size_t sizeAfterSweep = 0;
    if (!ImageHelper::fitsPixelLimits(size))
        return nullptr;
    // Keyed by the truncated integer points, so 40.7 x 30 shares the entry for 40 x 30.
    std::pair<int, int> key { static_cast<int>(size.width), static_cast<int>(size.height) };
    {
        std::lock_guard lock(mutex);
        // A live placeholder of that size is returned. An expired entry falls through and is made
        // again.
        if (auto found = table->find(key); found != table->end()) {
            if (auto placeholder = found->second.lock())
                return placeholder;
        }
    }
    // Made outside the lock; of two made at once, the first kept is shared.
    auto placeholder = ImageHelper::createPlaceholder(size);
    if (!placeholder)
        return nullptr;
    std::lock_guard lock(mutex);
    // Checked again under the lock, since another thread may have stored one in the meantime.
    auto& entry = (*table)[key];
    if (auto kept = entry.lock())
        return kept;
    entry = placeholder;
    // Same sweep rule as the view table: expired entries go once the map reaches twice its last
    // swept size plus 64.
    if (table->size() >= 2 * sizeAfterSweep + 64) {
        std::erase_if(*table, [](const auto& kept) { return kept.second.expired(); });
        sizeAfterSweep = table->size();
    }
    return placeholder;
}

std::shared_ptr<Image> ImageViewMorvix::fit(const Load& load, const std::shared_ptr<Image>& image,
    std::optional<double> scale, std::optional<platform::Error>& error)
{
    if (!image)
        return nullptr;
    // Only a resized image must fit the pixel limits, measured at screen scale. 2000 x 2000 points
    // at scale 3 is checked as 6000 x 6000.
    Size fitted = ImageHelper::projectedSize(*image, load.targetSize, scale);
    double screenScale = platform::Screen::main().scale();
    if (fitted != image->size() && !ImageHelper::fitsPixelLimits({ fitted.width * screenScale, fitted.height * screenScale })) {
        std::string reason = "the image fitted to " + describeSize(fitted) + " is larger than an image may be";
        logNotShown(load, reason);
        error = platform::makeURLError(platform::kURLErrorCannotDecodeContentData, urlOf(load));
        error->setFailureReason(std::move(reason));
        return nullptr;
    }
    return ImageHelper::projectImage(image, load.targetSize, scale);
}

std::shared_ptr<Image> ImageViewMorvix::holdForViews(const Load& load, const std::shared_ptr<Image>& image)
{
    SessionHold client(load.client);
    if (!client || !image)
        return image;
    // The product is taken in 64 bits: 40000 x 40000 gives 1.6e9 without overflow.
    auto pixels = std::uint64_t(image->pixelWidth()) * std::uint64_t(image->pixelHeight());
    return client->sessionBudget()->hold(image, platform::SessionBudget::Resource::PicturePixels, pixels);
}

std::shared_ptr<Image> ImageViewMorvix::show(const Load& load, const std::shared_ptr<Image>& fitted, std::optional<platform::Error>& error)
{
    if (!fitted)
        return nullptr;
    // Without a client, holdForViews returns the image itself. With a client, null means the
    // budget refused it.
    if (auto held = holdForViews(load, fitted))
        return held;
    SessionHold client(load.client);
    if (!client)
        return nullptr;
    std::string reason = "the session's views would hold more than "
        + std::to_string(client->sessionBudget()->limit(platform::SessionBudget::Resource::PicturePixels)) + " pixels of pictures";
    logNotShown(load, reason);
    error = platform::makeURLError(platform::kURLErrorCannotDecodeContentData, urlOf(load));
    error->setFailureReason(std::move(reason));
    return nullptr;
}

std::string ImageViewMorvix::urlOf(const Load& load)
{
    // Empty when there is no request or the request has no URL.
    return load.request && load.request->url() ? load.request->url()->absoluteString() : std::string();
}

void ImageViewMorvix::logNotShown(const Load& load, const std::string& reason)
{
    SessionHold client(load.client);
    if (client)
        client->log(LogEntry("the picture \"" + urlOf(load) + "\" is not shown: " + reason, LogEntry::Type::Warning));
}

void ImageViewMorvix::applyCachedImage(const LoadPtr& load, const std::shared_ptr<Image>& image)
{
    std::optional<platform::Error> error;
    auto fitted = show(*load, fit(*load, image, load->scale, error), error);
    // A cached image too large to fit or to hold fails the load, with no placeholder shown.
    if (error)
        return fail(load, *error);
    onMainQueue(load, [load, fitted](platform::ImageView& view) {
        // With a success callback, only the callback gets the picture. It gets no request or
        // response, since none was sent.
        if (load->success)
            load->success(std::nullopt, nullptr, fitted);
        else
            view.setImage(fitted);
    });
}

void ImageViewMorvix::retrieveImageWithRequest(const LoadPtr& load, const std::shared_ptr<ClientContext>& client)
{
    auto http = client ? client->httpClient() : nullptr;
    if (!http)
        return fail(load, badURLError("the session has no HTTP client to load the image with"));
    std::shared_ptr<NetImageResponseSerializer> serializer;
    {
        std::lock_guard lock(g_mutex);
        // A load replaced since the cache lookup creates no download.
        if (load->state->generation != load->generation)
            return;
        serializer = load->state->serializer;
    }
    // The handlers hold the load, whose view is held weakly; the view's state holds the
    // download, which holds its handlers, until the load's last change has run. They know the
    // download by its address, set before it starts.
    auto self = std::make_shared<const PictureDownload*>(nullptr);
    auto download = http->newPictureDownload(*load->request, std::move(serializer), client, platform::globalDispatchQueue(),
        [load, self](const std::shared_ptr<NetHTTPRequestOperation>& finished, std::shared_ptr<Image> image) {
            handleSuccess(load, *self, finished, image);
        },
        [load, self](const std::shared_ptr<NetHTTPRequestOperation>& finished, const platform::Error& error) {
            handleFailure(load, *self, finished, error);
        });
    *self = download.get();
    // A view that goes gives back its download's place and what its load holds (its
    // placeholder's pixels) by the time another picture looks for a place at the latest.
    download->setOwner(load->state->view);
    {
        std::lock_guard lock(g_mutex);
        // Checked again: a cancel between the two locks leaves this download released without ever
        // starting.
        if (load->state->generation != load->generation)
            return;
        // Stored before start, so a cancel from here on finds the download and cancels it.
        load->state->download = download;
    }
    download->start();
}

void ImageViewMorvix::handleSuccess(const LoadPtr& load, const PictureDownload* finished,
    const std::shared_ptr<NetHTTPRequestOperation>& operation, const std::shared_ptr<Image>& image)
{
    // The decoded image is cached before any fitting, even when the view has moved on.
    if (image)
        sharedImageCache()->cacheImage(image, *load->request);
    if (!isCurrent(*load))
        return;
    // A null image means decoding failed, and the body's bytes give the reason logged. The load
    // still goes on to success with a null picture; without a callback, the placeholder stays.
    if (!image) {
        auto body = operation->responseData();
        auto bytes = body ? std::span(reinterpret_cast<const std::uint8_t*>(body->data()), body->size()) : std::span<const std::uint8_t>();
        logNotShown(*load, platform::ImageDecoder::refusalReason(bytes));
    }
    std::optional<platform::Error> error;
    // Fits with the decoded image's own scale, whereas a cache hit uses the value's scale.
    auto fitted = show(*load, fit(*load, image, image ? std::optional(image->scale()) : std::nullopt, error), error);
    auto response = operation->response();
    // finished is passed so that the state forgets this download even on failure.
    if (error)
        return fail(load, *error, finished, response);
    onMainQueue(load, [load, fitted, response](platform::ImageView& view) {
        if (!load->success) {
            if (fitted)
                view.setImage(fitted);
            return;
        }
        // The callback takes the picture: the view lets go of its placeholder.
        if (load->placeholder && view.image() == load->placeholder)
            view.setImage(nullptr);
        load->success(load->request, response, fitted);
    }, finished);
}

void ImageViewMorvix::handleFailure(const LoadPtr& load, const PictureDownload* finished,
    const std::shared_ptr<NetHTTPRequestOperation>& operation, const platform::Error& error)
{
    // A failure of a replaced or cancelled load reports nothing.
    if (!isCurrent(*load))
        return;
    fail(load, error, finished, operation ? operation->response() : nullptr);
}

void ImageViewMorvix::forgetOperation(const Load& load, const PictureDownload* download)
{
    std::shared_ptr<PictureDownload> forgotten;
    std::lock_guard lock(g_mutex);
    // Only this same download is dropped, so a newer load's download stays. forgotten outlives the
    // lock, so the download is released after g_mutex is let go.
    if (load.state->download.get() == download)
        forgotten = std::move(load.state->download);
}

} // namespace morvix
