/*
 * Ends each context's budget when the context is destroyed, and lets a SessionHold let go of its
 * session on the main thread.
 */
#include "core/objects/ClientContext.h"

#include "platform/foundation/MainLoop.h"
#include "platform/graphics/Image.h"
#include "platform/net/DispatchQueue.h"
#include "platform/net/Url.h"

namespace morvix {

ClientContext::~ClientContext()
{
    m_sessionBudget->endSession();
}

std::optional<platform::Url> ClientContext::relativeURLToServer(const std::string&) const
{
    return std::nullopt;
}

std::shared_ptr<platform::Image> ClientContext::imageFromPath(const std::string&) const
{
    return nullptr;
}

SessionHold::SessionHold(const std::weak_ptr<ClientContext>& session)
    : m_session(session.lock())
{
}

SessionHold::~SessionHold()
{
    // The reference moves into an empty task, so the main loop drops it, and a last release
    // destroys the session there.
    if (m_session && !platform::isMainThread())
        platform::mainDispatchQueue()([session = std::move(m_session)] { });
}

} // namespace morvix
