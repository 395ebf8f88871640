#include "core/session/PictureDownload.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/session/CappedOutputStream.h"
#include "core/session/DownloadOutputStream.h"
#include "networking/NetHTTPRequestOperation.h"
#include "platform/graphics/Image.h"
#include "platform/net/NetworkThread.h"
#include "platform/net/URLRequest.h"
#include "platform/net/Url.h"

#include <algorithm>
#include <any>
#include <utility>
#include <vector>

namespace morvix {

using platform::SessionBudget;

namespace {

std::weak_ptr<SessionBudget> budgetOf(const std::shared_ptr<ClientContext>& session)
{
    return session ? session->sessionBudget() : nullptr;
}

// The downloads with an owner that hold a download place, in every session of the process: no
// more than the places of the sessions alive, so looking through them all costs little.
struct PlacedDownloads {
    std::mutex mutex; // guards downloads
    std::vector<std::weak_ptr<PictureDownload>> downloads;
};

// Never destroyed: a pool thread may end a download while the process exits.
PlacedDownloads& placedDownloads()
{
    static auto* placed = new PlacedDownloads;
    return *placed;
}

// Forgets `download` (and the downloads that went) among the placed ones. Compares without
// locking: the last copy of a download must not go under the lock, as its destructor forgets it.
void forgetPlaced(const std::weak_ptr<PictureDownload>& download)
{
    auto& placed = placedDownloads();
    std::lock_guard lock(placed.mutex);
    std::erase_if(placed.downloads, [&download](const auto& weak) {
        return weak.expired() || (!weak.owner_before(download) && !download.owner_before(weak));
    });
}

} // namespace

PictureDownload::PictureDownload(const std::shared_ptr<ClientContext>& session, platform::DispatchQueue completionQueue, Success success,
    Failure failure)
    : m_session(session)
    , m_budget(budgetOf(session))
    , m_completionQueue(completionQueue ? std::move(completionQueue) : platform::mainDispatchQueue())
    , m_success(std::move(success))
    , m_failure(std::move(failure))
{
}

PictureDownload::~PictureDownload()
{
    cancel();
}

void PictureDownload::prepare(std::shared_ptr<NetHTTPRequestOperation> operation, Streams streams, bool local)
{
    m_operation = std::move(operation);
    m_needsPlace = !local;
    m_streams = std::move(streams);
    m_operation->setCompletionQueue(m_completionQueue);
    // The handlers hold the download weakly: its owner keeps it, and dropping it cancels it.
    std::weak_ptr<PictureDownload> weak = weak_from_this();
    m_operation->setCompletionBlockWithSuccess(
        [weak](const std::shared_ptr<NetHTTPRequestOperation>& finished, const std::any& object) {
            auto* image = std::any_cast<std::shared_ptr<platform::Image>>(&object);
            if (auto self = weak.lock())
                self->finish(finished, image ? *image : nullptr, std::nullopt);
        },
        [weak](const std::shared_ptr<NetHTTPRequestOperation>& finished, const platform::Error& error) {
            if (auto self = weak.lock())
                self->finish(finished, nullptr, error);
        });
}

void PictureDownload::refuse(platform::Error error)
{
    m_refusal = std::move(error);
}

void PictureDownload::setOwner(std::weak_ptr<const void> owner)
{
    m_owner = std::move(owner);
    m_owned = true;
}

bool PictureDownload::hasLostItsOwner() const
{
    return m_owned && m_owner.expired();
}

void PictureDownload::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started || m_ended)
            return;
        m_started = true;
    }
    if (hasLostItsOwner())
        return cancel();
    if (m_refusal) {
        m_completionQueue([self = shared_from_this()] { self->finish(nullptr, nullptr, self->m_refusal); });
        return;
    }
    auto budget = m_budget.lock();
    if (!m_needsPlace || !budget)
        return begin(SessionBudget::Share());
    cancelDownloadsOfGoneOwners();
    auto wait = budget->whenDownloadPlaceFree([weak = weak_from_this()](SessionBudget::Share place) {
        if (auto self = weak.lock())
            self->begin(std::move(place));
    });
    std::lock_guard lock(m_mutex);
    // Kept only while it still waits: the place may have come already, or a cancel.
    if (!m_ended && !m_place.isBound())
        m_wait = std::move(wait);
}

void PictureDownload::begin(SessionBudget::Share place)
{
    // The place of a download whose owner went goes on to the next download that waits.
    if (hasLostItsOwner())
        return cancel();
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return; // the place goes back as it goes
        m_wait.reset();
        if (place.isBound() && m_owned) {
            // Under the download's lock, so that a cancel finds it listed once it holds the place.
            auto& placed = placedDownloads();
            std::lock_guard listLock(placed.mutex);
            placed.downloads.push_back(weak_from_this());
        }
        m_place = std::move(place);
        m_begun = true;
    }
    m_operation->start();
}

void PictureDownload::cancelDownloadsOfGoneOwners()
{
    // Copied, and locked outside the list's lock: a download that goes forgets itself there.
    std::vector<std::weak_ptr<PictureDownload>> downloads;
    {
        auto& placed = placedDownloads();
        std::lock_guard lock(placed.mutex);
        downloads = placed.downloads;
    }
    for (const auto& weak : downloads) {
        auto download = weak.lock();
        if (download && download->hasLostItsOwner())
            download->cancel();
    }
}

void PictureDownload::cancel()
{
    SessionBudget::Wait wait;
    SessionBudget::Share place;
    Streams streams;
    Success success;
    Failure failure;
    bool begun = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        m_ended = true;
        begun = m_begun;
        wait = std::move(m_wait);
        place = std::move(m_place);
        streams = std::move(m_streams);
        success = std::move(m_success);
        failure = std::move(m_failure);
    }
    if (place.isBound())
        forgetPlaced(weak_from_this());
    if (m_operation)
        m_operation->cancel();
    if (!streams.counted)
        return;
    // The share taken goes back as it goes. No transfer began: nothing writes the body. Else
    // the network thread writes it until the cancellation handed to it above has run there; its
    // tasks run in order, so the share is taken right after.
    if (!begun) {
        streams.counted->takeShare();
        return;
    }
    platform::NetworkThread::shared().perform([counted = std::move(streams.counted)] { counted->takeShare(); });
}

bool PictureDownload::isWaiting() const
{
    std::lock_guard lock(m_mutex);
    return m_wait != nullptr;
}

void PictureDownload::finish(const std::shared_ptr<NetHTTPRequestOperation>& operation, std::shared_ptr<platform::Image> image,
    std::optional<platform::Error> error)
{
    // What the download held goes back once its picture has been handed on.
    SessionBudget::Share place;
    SessionBudget::Share bytes;
    Streams streams;
    Success success;
    Failure failure;
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        m_ended = true;
        place = std::move(m_place);
        streams = std::move(m_streams);
        success = std::move(m_success);
        failure = std::move(m_failure);
    }
    if (place.isBound())
        forgetPlaced(weak_from_this());
    // The transfer has ended, so its body's share is the owner's now.
    if (streams.counted)
        bytes = streams.counted->takeShare();
    if (!error) {
        if (success)
            success(operation, std::move(image));
        return;
    }
    warnIfPastTheBudget(streams, *error);
    if (failure)
        failure(operation, *error);
}

void PictureDownload::warnIfPastTheBudget(const Streams& streams, const platform::Error& error) const
{
    bool pastTheCap = streams.capped && streams.capped->exceededLimit();
    bool pastTheBudget = streams.counted && streams.counted->exceededBudget();
    SessionHold session(m_session);
    if (!session || !(pastTheCap || pastTheBudget))
        return;
    auto request = m_operation->request();
    std::string url = request.url() ? request.url()->absoluteString() : std::string();
    session->log(LogEntry("the picture \"" + url + "\" is not shown: " + error.description(), LogEntry::Type::Warning));
}

} // namespace morvix
