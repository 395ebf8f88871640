/*
 * Loads remote images into a button's image or background image for a given control state, with
 * one pending HTTP request operation per kind and state slot. Each load cancels that slot's
 * previous operation and serves a cache hit at once. Otherwise it shows the placeholder and queues
 * an operation on a shared queue, whose completion applies the result only if that operation is
 * still the one stored in the slot. Per-button slots and serializer overrides live in a
 * process-wide state table, and the image cache defaults to the one used for image views. Loads
 * must start on the main thread.
 */
#include "networking/ButtonNetworking.h"

#include "networking/ImageViewNetworking.h"
#include "networking/NetHTTPRequestOperation.h"
#include "networking/NetImageCache.h"
#include "networking/NetImageResponseSerializer.h"
#include "networking/NetViewStateTable.h"
#include "platform/foundation/MainLoop.h"
#include "platform/graphics/Image.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/OperationQueue.h"
#include "platform/ui/controls/Button.h"

#include <array>
#include <mutex>

namespace morvix {

namespace {

// Number of slots per kind. stateSlot returns 0 to 3, so each button's operations array holds 8
// entries.
constexpr std::size_t kStateSlots = 4;

// Per-button record kept in the state table: the in-flight operation for each kind and state slot,
// plus an optional serializer that overrides the shared default.
struct ButtonState {
    // Image slots first, then background-image slots; each in the order of `stateSlot`.
    std::array<std::shared_ptr<NetHTTPRequestOperation>, 2 * kStateSlots> operations;
    // Null means imageResponseSerializer falls back to the shared image serializer, so storing
    // null again restores that default.
    std::shared_ptr<NetHTTPResponseSerializer> serializer;
};

// Allocated once on first use and never freed. with() runs a lambda on the entry for one button
// and returns the lambda's result.
NetViewStateTable<ButtonState>& states()
{
    static auto* table = new NetViewStateTable<ButtonState>;
    return *table;
}

std::mutex s_cacheMutex; // guards cacheSlot()
// Never destroyed: other threads may still ask while the process exits.
std::shared_ptr<NetImageCache>& cacheSlot()
{
    static auto* slot = new std::shared_ptr<NetImageCache>;
    return *slot;
}

// Highlighted, disabled and selected have slots of their own; every other state (normal, and
// combinations such as highlighted and disabled together) shares the normal one.
std::size_t stateSlot(platform::ControlState state)
{
    // Raw values 1, 2 and 4 map to slots 1 to 3. Any other value, such as 0 or the combined value
    // 3, lands in slot 0, so a load for a combined state cancels a pending normal-state load and
    // vice versa.
    switch (static_cast<unsigned>(state)) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    default:
        return 0;
    }
}

} // namespace

std::size_t ButtonNetworking::slot(Kind kind, platform::ControlState state)
{
    // Example: background image with state value 4 gives 4 + 3 = 7, the last entry; image with
    // state 0 gives entry 0.
    return (kind == Kind::Image ? 0 : kStateSlots) + stateSlot(state);
}

void ButtonNetworking::setImageForState(platform::Button& button, platform::ControlState state, const platform::Url& url,
    std::shared_ptr<platform::Image> placeholder)
{
    load(Kind::Image, button, state, NetImageRequestForURL(url), std::move(placeholder), nullptr, nullptr);
}

void ButtonNetworking::setImageForState(platform::Button& button, platform::ControlState state, platform::URLRequest request,
    std::shared_ptr<platform::Image> placeholder, SuccessBlock success, FailureBlock failure)
{
    load(Kind::Image, button, state, std::move(request), std::move(placeholder), std::move(success), std::move(failure));
}

void ButtonNetworking::setBackgroundImageForState(platform::Button& button, platform::ControlState state, const platform::Url& url,
    std::shared_ptr<platform::Image> placeholder)
{
    load(Kind::BackgroundImage, button, state, NetImageRequestForURL(url), std::move(placeholder), nullptr, nullptr);
}

void ButtonNetworking::setBackgroundImageForState(platform::Button& button, platform::ControlState state, platform::URLRequest request,
    std::shared_ptr<platform::Image> placeholder, SuccessBlock success, FailureBlock failure)
{
    load(Kind::BackgroundImage, button, state, std::move(request), std::move(placeholder), std::move(success), std::move(failure));
}

void ButtonNetworking::load(Kind kind, platform::Button& button, platform::ControlState state, platform::URLRequest request,
    std::shared_ptr<platform::Image> placeholder, SuccessBlock success, FailureBlock failure)
{
    // Every step below touches the button directly, so the call must come from the main thread.
    platform::assertOnMainThread();
    // Clears and cancels whatever this slot is running first, so a late result from the older
    // request fails takeIfCurrent and cannot overwrite the new one.
    cancel(kind, button, state);
    // A cache hit finishes right away: no placeholder, no operation, and the slot stays empty.
    // With a success block the button is left untouched and the block gets null request and
    // response, so it must set the image itself.
    if (auto cached = sharedImageCache()->cachedImageForRequest(request)) {
        if (success)
            success(nullptr, nullptr, cached);
        else
            apply(kind, button, state, std::move(cached));
        return;
    }
    // The placeholder shows only while a network load is pending; a null placeholder leaves the
    // current image as it is.
    if (placeholder)
        apply(kind, button, state, std::move(placeholder));

    auto operation = NetHTTPRequestOperation::create(request);
    operation->setResponseSerializer(imageResponseSerializer(button));
    // The completion blocks hold only a weak reference, so a pending operation does not keep the
    // button alive. shared_from_this requires the button to be owned by a shared_ptr already.
    std::weak_ptr<platform::Button> weakButton = std::static_pointer_cast<platform::Button>(button.shared_from_this());
    operation->setCompletionBlockWithSuccess(
        [kind, state, weakButton, request, success](const std::shared_ptr<NetHTTPRequestOperation>& finished, const std::any& object) {
            // If the button is gone, the block returns before caching, so the downloaded image is
            // dropped.
            auto button = weakButton.lock();
            if (!button)
                return;
            // A serializer result that is not an image shared_ptr becomes a null image.
            auto found = std::any_cast<std::shared_ptr<platform::Image>>(&object);
            auto image = found ? *found : nullptr;
            // Only the operation still stored in the slot may touch the button; a superseded or
            // cancelled one goes straight to caching.
            if (takeIfCurrent(kind, *button, state, finished)) {
                if (success)
                    success(&request, finished->response(), image);
                else if (image)
                    apply(kind, *button, state, image);
            }
            // Runs even when the result was superseded, so a later load of the same request can
            // hit the cache. The image may be null here.
            sharedImageCache()->cacheImage(image, request);
        },
        [kind, state, weakButton, failure](const std::shared_ptr<NetHTTPRequestOperation>& finished, const platform::Error& error) {
            auto button = weakButton.lock();
            // The failure block receives only the error, and only when this operation is still
            // current.
            if (button && takeIfCurrent(kind, *button, state, finished) && failure)
                failure(error);
        });
    // Stored before enqueueing, so no completion can run before the slot names this operation.
    states().with(button, [&](ButtonState& own) { own.operations[slot(kind, state)] = operation; });
    sharedImageRequestOperationQueue()->addOperation(operation);
}

void ButtonNetworking::apply(Kind kind, platform::Button& button, platform::ControlState state, std::shared_ptr<platform::Image> image)
{
    if (kind == Kind::Image)
        button.setImage(std::move(image), state);
    else
        button.setBackgroundImage(std::move(image), state);
}

bool ButtonNetworking::takeIfCurrent(Kind kind, const platform::Button& button, platform::ControlState state,
    const std::shared_ptr<NetHTTPRequestOperation>& operation)
{
    // Matches by operation identity, not URL. On a match the slot is cleared, so the result is
    // consumed once and a later cancel leaves the finished operation alone.
    return states().with(button, [&](ButtonState& own) {
        auto& stored = own.operations[slot(kind, state)];
        if (stored != operation)
            return false;
        stored = nullptr;
        return true;
    });
}

void ButtonNetworking::cancel(Kind kind, platform::Button& button, platform::ControlState state)
{
    // The slot is emptied inside the table access and the operation is cancelled after it returns.
    // An empty slot makes this a no-op.
    auto running = states().with(button, [&](ButtonState& own) { return std::exchange(own.operations[slot(kind, state)], nullptr); });
    if (running)
        running->cancel();
}

void ButtonNetworking::cancelImageRequestOperationForState(platform::Button& button, platform::ControlState state)
{
    cancel(Kind::Image, button, state);
}

void ButtonNetworking::cancelBackgroundImageRequestOperationForState(platform::Button& button, platform::ControlState state)
{
    cancel(Kind::BackgroundImage, button, state);
}

std::shared_ptr<NetHTTPRequestOperation> ButtonNetworking::operationInSlot(Kind kind, const platform::Button& button,
    platform::ControlState state)
{
    // Null when nothing is pending, including after a cache hit or once a completion has taken the
    // slot.
    return states().with(button, [&](ButtonState& own) { return own.operations[slot(kind, state)]; });
}

std::shared_ptr<NetHTTPRequestOperation> ButtonNetworking::imageRequestOperationForState(const platform::Button& button,
    platform::ControlState state)
{
    return operationInSlot(Kind::Image, button, state);
}

std::shared_ptr<NetHTTPRequestOperation> ButtonNetworking::backgroundImageRequestOperationForState(const platform::Button& button,
    platform::ControlState state)
{
    return operationInSlot(Kind::BackgroundImage, button, state);
}

std::shared_ptr<NetHTTPResponseSerializer> ButtonNetworking::imageResponseSerializer(const platform::Button& button)
{
    // Built once and shared by every button that has no serializer of its own.
    static const auto* shared = new std::shared_ptr<NetHTTPResponseSerializer>(NetImageResponseSerializer::serializer());
    auto own = states().with(button, [](ButtonState& state) { return state.serializer; });
    return own ? own : *shared;
}

void ButtonNetworking::setImageResponseSerializer(const platform::Button& button, std::shared_ptr<NetHTTPResponseSerializer> serializer)
{
    states().with(button, [&](ButtonState& state) { state.serializer = std::move(serializer); });
}

std::shared_ptr<NetImageCache> ButtonNetworking::sharedImageCache()
{
    {
        std::lock_guard lock(s_cacheMutex);
        // Returns the button-specific cache if one was set. Otherwise it returns the image view
        // cache, so by default buttons and image views share cached images. The lock is released
        // before that call, which takes its own mutex.
        if (cacheSlot())
            return cacheSlot();
    }
    return ImageViewNetworking::sharedImageCache();
}

void ButtonNetworking::setSharedImageCache(std::shared_ptr<NetImageCache> cache)
{
    std::lock_guard lock(s_cacheMutex);
    cacheSlot() = std::move(cache);
}

std::shared_ptr<platform::OperationQueue> ButtonNetworking::sharedImageRequestOperationQueue()
{
    // One queue for all button loads, separate from the image view queue. It is created on first
    // use and never freed.
    static const auto* queue = new std::shared_ptr<platform::OperationQueue>(platform::OperationQueue::create());
    return *queue;
}

} // namespace morvix
