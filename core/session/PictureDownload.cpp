#include "core/session/PictureDownload.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/session/CappedOutputStream.h"
#include "core/session/DownloadOutputStream.h"
#include "networking/NetHTTPRequestOperation.h"
#include "platform/graphics/Image.h"
#include "platform/net/URLRequest.h"
#include "platform/net/Url.h"

#include <any>
#include <utility>

namespace morvix {

using platform::SessionBudget;

namespace {

std::weak_ptr<SessionBudget> budgetOf(const std::shared_ptr<ClientContext>& session)
{
    return session ? session->sessionBudget() : nullptr;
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

void PictureDownload::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started || m_ended)
            return;
        m_started = true;
    }
    if (m_refusal) {
        m_completionQueue([self = shared_from_this()] { self->finish(nullptr, nullptr, self->m_refusal); });
        return;
    }
    auto budget = m_budget.lock();
    if (!m_needsPlace || !budget)
        return begin(SessionBudget::Share());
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
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return; // the place goes back as it goes
        m_wait.reset();
        m_place = std::move(place);
    }
    m_operation->start();
}

void PictureDownload::cancel()
{
    SessionBudget::Wait wait;
    SessionBudget::Share place;
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        m_ended = true;
        wait = std::move(m_wait);
        place = std::move(m_place);
    }
    if (m_operation)
        m_operation->cancel();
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
