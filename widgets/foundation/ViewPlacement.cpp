/*
 * Decides whether a widget may place a view. The session's root view is refused. A view is also
 * refused when the host would end up inside it. check turns a refusal into an incorrect-parameter
 * error, and takeOut detaches any view except the root.
 */
#include "widgets/foundation/ViewPlacement.h"

#include "core/objects/ClientContext.h"
#include "core/objects/RemoteCast.h"
#include "core/objects/RemoteException.h"
#include "core/objects/RemoteObject.h"
#include "platform/ui/View.h"
#include "widgets/foundation/Widget.h"

namespace morvix {

bool ViewPlacement::isRootView(const platform::View& view, const ClientContext* client)
{
    if (!client)
        return false;
    if (client->rootView().get() == &view)
        return true;
    // The root object's view also counts as the root view, when that object is a Widget.
    auto root = client->rootObject();
    const Widget* widget = remoteCast<Widget>(root.get());
    return widget && widget->view().get() == &view;
}

bool ViewPlacement::isRefused(const platform::View* view, const platform::View* host, const ClientContext* client)
{
    if (!view)
        return false;
    if (isRootView(*view, client))
        return true;
    // A host inside the view would make the view its own ancestor.
    return host && host->isDescendantOf(*view);
}

void ViewPlacement::check(const platform::View* view, const platform::View* host, const ClientContext* client,
    std::string_view key, const std::string& value, const std::string& ownerId)
{
    if (!isRefused(view, host, client))
        return;
    RemoteException::throwIncorrectParameter("%@ '%@' of widget '%@' would put a view inside itself or move the session's root view",
        key, value, ownerId);
}

void ViewPlacement::takeOut(const std::shared_ptr<platform::View>& view, const ClientContext* client)
{
    // The root view stays attached.
    if (view && !isRootView(*view, client))
        view->removeFromSuperview();
}

} // namespace morvix
