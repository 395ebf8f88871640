/*
 * Holds the "draw" lists of one drawing context that name pictures from the network, and runs
 * every list through the runner in the order it came. `add` sorts each list's "drawImage" paths
 * into network fetches, files and missing ones; network fetches are shared by URL across lists and
 * counted by `lists`. A list runs once all its fetches are done or its deadline passes, driven by
 * `pictureArrived` and the deadline timer through `advance`. While a list runs, `picture` answers
 * its lookups from `m_running`, and `run` gives back every picture's pixels when it ends.
 */
#include "widgets/containers/GCDrawQueue.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/session/MorvixHTTPClient.h"
#include "core/session/PictureDownload.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/SessionBudget.h"
#include "platform/foundation/SystemLog.h"
#include "platform/graphics/Image.h"
#include "platform/net/URLRequest.h"
#include "platform/net/Url.h"
#include "widgets/images/ImageCache.h"
#include "widgets/images/ImageViewMorvix.h"

#include <exception>

namespace morvix {

using platform::Value;

namespace {

std::int64_t pixelsOf(const platform::Image& image)
{
    // Multiplied in 64 bits so a large picture's pixel count cannot overflow an int.
    return std::int64_t(image.pixelWidth()) * image.pixelHeight();
}

// The same request shape is used to look up and to store, so a picture fetched here is found again
// by image views and by later lists.
platform::URLRequest cacheKey(const std::string& url)
{
    return platform::URLRequest(platform::Url::parse(url));
}

} // namespace

// The queue must live in a shared_ptr: `add`, `flush` and `advance` call `shared_from_this`, and
// downloads hold a weak reference to it.
std::shared_ptr<GCDrawQueue> GCDrawQueue::create(std::string objectId, Runner runner)
{
    return std::shared_ptr<GCDrawQueue>(new GCDrawQueue(std::move(objectId), std::move(runner)));
}

GCDrawQueue::GCDrawQueue(std::string objectId, Runner runner)
    : m_objectId(std::move(objectId))
    , m_runner(std::move(runner))
{
}

GCDrawQueue::~GCDrawQueue() = default; // dropping a fetch's download cancels it

void GCDrawQueue::add(const Value& operations, const std::shared_ptr<ClientContext>& session)
{
    // The runner may drop the drawing context's hold on this queue; this keeps it alive until the
    // call returns.
    auto self = shared_from_this();
    m_session = session;
    List list;
    // The deadline counts from the list's arrival, not from when it reaches the front.
    list.deadline = platform::Clock::current()->now() + MorvixHTTPClient::kPictureDeadline;
    if (session)
        findPictures(list, operations, session);
    // The direct path: nothing waits ahead and every picture is cached or absent, so the list runs
    // now and its failure throws to the caller.
    if (m_waiting.empty() && isReady(list))
        return run(list, operations, Failures::Propagate);
    // Too many lists waiting: the oldest runs now with the pictures it has, which bounds the
    // queue's memory.
    if (m_waiting.size() >= kMaximumWaitingLists)
        runOldest();
    list.operations = operations;
    m_waiting.push_back(std::move(list));
    advance();
}

void GCDrawQueue::flush()
{
    auto self = shared_from_this();
    m_deadline.stop();
    // Each list runs with its unfinished fetches given up, so their pictures draw as missing.
    while (!m_waiting.empty())
        runOldest();
}

std::shared_ptr<platform::Image> GCDrawQueue::picture(const std::string& path)
{
    // Only a list being run asks for pictures; outside a run there are none.
    if (!m_running)
        return nullptr;
    auto found = m_running->pictures.find(path);
    if (found == m_running->pictures.end())
        return nullptr;
    const auto& picture = found->second;
    // A network picture is null when its fetch failed, was given up or passed the pixel bounds.
    if (picture.source == List::Source::Network) {
        auto fetch = m_fetches.find(picture.url);
        return fetch != m_fetches.end() ? fetch->second.image : nullptr;
    }
    if (picture.source != List::Source::File)
        return nullptr;
    // A file is decoded once per list, and held while the list runs. It is read by the URL it
    // resolved to when the list came: resolved now, a file gone meanwhile or another server
    // URL could lead to the network, which a list that runs must never wait for.
    auto [memo, added] = m_localPictures.try_emplace(path);
    auto session = m_session.lock();
    // A second lookup of the same path returns the memo, null included, so a file that did not
    // decode is tried once per list.
    if (!added || !session)
        return memo->second;
    auto image = session->imageFromPath(picture.url);
    if (!image)
        reportMissingFile(path);
    memo->second = hold(image, path);
    return memo->second;
}

void GCDrawQueue::findPictures(List& list, const Value& operations, const std::shared_ptr<ClientContext>& session)
{
    if (!operations.is_array())
        return;
    for (const auto& operation : operations) {
        // Malformed elements are skipped here; the runner throws on them when the list runs.
        if (!operation.is_array() || operation.size() < 2 || operation[0] != "drawImage" || !operation[1].is_string())
            continue;
        const auto& path = operation[1].get_ref<const std::string&>();
        // Only the first mention of a path is resolved; later ones share its entry.
        if (list.pictures.contains(path))
            continue;
        auto url = session->relativeURLToServer(path);
        if (url && url->isHTTP())
            addNetworkPicture(list, path, url->absoluteString(), session);
        else if (url && url->isFileURL())
            list.pictures.emplace(path, List::Picture { List::Source::File, url->absoluteString() });
        else
            list.pictures.emplace(path, List::Picture {});
    }
}

void GCDrawQueue::addNetworkPicture(List& list, const std::string& path, const std::string& url,
    const std::shared_ptr<ClientContext>& session)
{
    auto http = session->httpClient();
    // Creates the entry as missing; it stays so on each early return below.
    auto& picture = list.pictures[path];
    if (!http)
        return; // no session to fetch it with: missing
    if (list.networkPictures >= kMaximumPicturesPerList) {
        warn(platform::format("GC %@ draws the picture \"%@\" as missing: one list fetches at most %@ pictures", m_objectId,
            path, static_cast<long long>(kMaximumPicturesPerList)));
        return;
    }
    ++list.networkPictures;
    picture = { List::Source::Network, url };
    // Lists naming the same URL share one fetch; `lists` counts them so `release` knows when the
    // last one lets go.
    auto [found, added] = m_fetches.try_emplace(url);
    auto& fetch = found->second;
    ++fetch.lists;
    if (!added)
        return;
    if (auto cached = ImageViewMorvix::sharedImageCache()->cachedImageForRequest(cacheKey(url))) {
        // Image views cache pictures at the scale their value asked for; a drawing context
        // draws one pixel to the point, as it decodes them itself.
        fetch.done = true;
        // A cache hit finishes the fetch at once, so a list of cached pictures is ready
        // immediately.
        fetch.image = hold(cached->scale() == 1 ? cached : cached->withScale(1, cached->orientation()), url);
        return;
    }
    auto parsed = platform::Url::parse(url);
    // The callback holds the queue weakly: a queue that is gone ignores the picture.
    fetch.download = http->newImageDownload(*parsed, session, [weak = weak_from_this(), url](std::shared_ptr<platform::Image> image) {
        if (auto self = weak.lock())
            self->pictureArrived(url, std::move(image));
    });
    fetch.download->start();
}

std::unordered_map<std::string, GCDrawQueue::Fetch>::iterator GCDrawQueue::fetchOf(const List::Picture& picture)
{
    // File and missing pictures have no fetch; they never keep a list waiting.
    return picture.source == List::Source::Network ? m_fetches.find(picture.url) : m_fetches.end();
}

bool GCDrawQueue::isReady(const List& list)
{
    for (const auto& [path, picture] : list.pictures) {
        auto fetch = fetchOf(picture);
        if (fetch != m_fetches.end() && !fetch->second.done)
            return false;
    }
    return true;
}

void GCDrawQueue::runOldest()
{
    List list = std::move(m_waiting.front());
    m_waiting.pop_front();
    for (const auto& [path, picture] : list.pictures) {
        auto fetch = fetchOf(picture);
        if (fetch == m_fetches.end() || fetch->second.done)
            continue;
        // A fetch is shared by URL, so marking it done here also makes later lists that share it
        // draw it as missing rather than wait.
        fetch->second.done = true; // given up: drawn as missing
        fetch->second.download.reset();
    }
    run(list, list.operations, Failures::Log);
}

void GCDrawQueue::run(List& list, const Value& operations, Failures failures)
{
    // The list's pictures are let go however the run ends.
    struct Release {
        GCDrawQueue& queue;
        List& list;
        ~Release()
        {
            queue.m_running = nullptr;
            for (const auto& [path, image] : queue.m_localPictures) {
                if (image)
                    queue.letGo(*image);
            }
            queue.m_localPictures.clear();
            queue.release(list);
        }
    } release { *this, list };
    m_running = &list;
    // The warning cap of `warn` is per list.
    m_warnings = 0;
    if (failures == Failures::Propagate)
        return m_runner(operations);
    // A list that waited has no caller to throw to, so its failure is logged; exceptions of other
    // types still pass through.
    try {
        m_runner(operations);
    } catch (const platform::Exception& exception) {
        logFailure(exception.name(), exception.reason());
    } catch (const std::exception& exception) {
        logFailure("std::exception", exception.what());
    }
}

void GCDrawQueue::release(const List& list)
{
    for (const auto& [path, picture] : list.pictures) {
        auto fetch = fetchOf(picture);
        // Only the last list that shares a fetch frees its pixels and erases it.
        if (fetch == m_fetches.end() || --fetch->second.lists > 0)
            continue;
        if (fetch->second.image)
            letGo(*fetch->second.image);
        m_fetches.erase(fetch);
    }
}

void GCDrawQueue::pictureArrived(const std::string& url, std::shared_ptr<platform::Image> image)
{
    auto found = m_fetches.find(url);
    // A fetch given up by `runOldest`, or released, ignores a picture that arrives late.
    if (found == m_fetches.end() || found->second.done)
        return;
    auto& fetch = found->second;
    fetch.done = true;
    fetch.download.reset();
    // Cached unheld for image views; only the copy this queue draws counts against the bounds.
    if (image)
        ImageViewMorvix::sharedImageCache()->cacheImage(image, cacheKey(url));
    fetch.image = hold(std::move(image), url);
    advance();
}

void GCDrawQueue::advance()
{
    auto self = shared_from_this();
    auto now = platform::Clock::current()->now();
    // Only the front is checked: a ready list behind one that waits stays, keeping lists in their
    // order.
    while (!m_waiting.empty() && (isReady(m_waiting.front()) || m_waiting.front().deadline <= now))
        runOldest();
    m_deadline.stop();
    if (!m_waiting.empty())
        m_deadline.start(m_waiting.front().deadline - now, platform::Repeat::No, [this] { advance(); });
}

std::shared_ptr<platform::Image> GCDrawQueue::hold(const std::shared_ptr<platform::Image>& image, const std::string& name)
{
    if (!image)
        return nullptr;
    auto pixels = pixelsOf(*image);
    // First bound: pictures this queue holds at once; second, below: the session's bitmap pixels.
    if (m_heldPixels + pixels > kMaximumHeldPixels) {
        warn(platform::format("GC %@ draws the picture \"%@\" as missing: its pictures would hold more than %@ pixels",
            m_objectId, name, static_cast<long long>(kMaximumHeldPixels)));
        return nullptr;
    }
    auto session = m_session.lock();
    auto budget = session ? session->sessionBudget() : nullptr;
    // Without a session or budget the image is drawn uncounted by the session.
    auto held = budget ? budget->hold(image, platform::SessionBudget::Resource::BitmapPixels, static_cast<std::uint64_t>(pixels)) : image;
    if (!held) {
        warn(platform::format("GC %@ draws the picture \"%@\" as missing: it would take the session's bitmaps past %@ pixels",
            m_objectId, name, static_cast<long long>(budget->limit(platform::SessionBudget::Resource::BitmapPixels))));
        return nullptr;
    }
    // Counted only on success, so each non-null image from `hold` is matched by one `letGo`.
    m_heldPixels += pixels;
    return held;
}

void GCDrawQueue::letGo(const platform::Image& image)
{
    m_heldPixels -= pixelsOf(image);
}

void GCDrawQueue::warn(std::string message)
{
    // A list of thousands of pictures past the bounds is worth a few lines, not thousands.
    if (m_warnings >= kMaximumWarnings)
        return;
    ++m_warnings;
    if (auto session = m_session.lock())
        session->log(LogEntry(std::move(message), LogEntry::Type::Warning));
}

void GCDrawQueue::reportMissingFile(const std::string& path)
{
    // The session remembers a file that does not decode, and every list that names it draws it
    // as missing: one line says so, not one per list.
    if (m_missingFiles.size() >= kMaximumReportedFiles || !m_missingFiles.insert(path).second)
        return;
    if (auto session = m_session.lock())
        session->log(LogEntry(platform::format("GC %@ draws the picture \"%@\" as missing: the file cannot be read or does not decode",
                                  m_objectId, path),
            LogEntry::Type::Warning));
}

void GCDrawQueue::logFailure(const std::string& name, const std::string& reason) const
{
    // As the operation dispatcher reports what a call threw.
    std::string line = platform::format("catching '%@' reason '%@'", name, reason);
    // Written to the system log, and to the session when it still exists, as an error.
    platform::systemLog(line);
    if (auto session = m_session.lock())
        session->log(LogEntry(std::move(line), LogEntry::Type::Error));
}

} // namespace morvix
