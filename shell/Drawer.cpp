/*
 * Makes a peer-created object the application frame's left drawer and holds the widgets shown in
 * it. Creation builds the drawer's view controller and a clipping container view, then registers
 * the new object as the session's drawer. Widget children's views go into that container as they
 * are added and leave it as they are removed. "open" and "close" hand straight to the session. The
 * session is found by casting the client context, and every session step is skipped when the
 * client is not an ApplicationFrameClient.
 */
#include "shell/Drawer.h"

#include "core/objects/ClientContext.h"
#include "core/session/ApplicationFrameClient.h"
#include "platform/ui/ScrollView.h"
#include "shell/DrawerViewController.h"
#include "widgets/foundation/Widget.h"
#include "widgets/text/FontHelper.h"

namespace morvix {

namespace {

// Null when the client context is any other kind of ClientContext; every caller checks for that.
std::shared_ptr<ApplicationFrameClient> frameClientOf(const std::shared_ptr<ClientContext>& client)
{
    return std::dynamic_pointer_cast<ApplicationFrameClient>(client);
}

constexpr std::string_view kAbout =
    "The content of the application frame's left drawer, 280 points wide and as high as the frame below the status "
    "bar (280 x 548 on a phone): its children are widgets whose `parent` is the drawer, placed in the drawer's "
    "coordinates from its top left corner. While it exists the drawer shows them instead of the list of top-level pages "
    "it holds by default. The peer opens and closes it with `open` and `close`. The user opens it with the menu button "
    "at the left of the navigation bar, or with a pan from the left edge of the screen, both offered on a top-level page: "
    "on the script peer whenever the drawer exists; over HTTP, as for the default list, while the frame has two or more "
    "top-level pages, the button only while the bars are drawn (head key `morvix.UI`).";

} // namespace

const WireTable& Drawer::wire()
{
    static const WireTable table = WireTable::extend(BasicObject::wire()).about(kAbout);
    return table;
}

std::shared_ptr<BasicObject> Drawer::create(const std::string& id, const platform::Value* properties, std::shared_ptr<ClientContext> client)
{
    auto drawer = RemoteClass::create(id, properties, std::move(client));
    // Registration happens only after the base create has returned the object, so the session
    // never holds a drawer that is still being built.
    if (auto session = frameClientOf(drawer->client()))
        session->setDrawer(drawer);
    return drawer;
}

Drawer::Drawer(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), client)
{
    registerSelector(&Drawer::open, "open");
    registerSelector(&Drawer::close, "close");
    m_viewController = DrawerViewController::create(frameClientOf(client));
    m_containerView = platform::View::create({});
    m_containerView->setAlpha(1.0);
    m_containerView->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    m_containerView->setClipsToBounds(true);
    m_containerView->setBackgroundColor(FontHelper::backgroundColor());
    // The container fills the controller's view from the start, so that autoresizing keeps it
    // filling the view when the drawer container sizes it.
    auto view = m_viewController->view();
    m_containerView->setFrame(view->bounds());
    view->addSubview(m_containerView);
}

Drawer::~Drawer() = default;

const PropertyTable& Drawer::properties()
{
    return BasicObject::properties();
}

const PropertyNames& Drawer::remoteObjectProperties()
{
    return BasicObject::remoteObjectProperties();
}

void Drawer::open(const platform::Value*)
{
    if (auto session = frameClientOf(client()))
        session->openDrawer();
}

void Drawer::close(const platform::Value*)
{
    if (auto session = frameClientOf(client()))
        session->closeDrawer();
}

void Drawer::addObject(std::shared_ptr<RemoteObject> child)
{
    RemoteClass::addObject(child);
    // A child that is not a Widget, or has no view, gets only the base bookkeeping.
    auto* widget = dynamic_cast<Widget*>(child.get());
    auto view = widget ? widget->view() : nullptr;
    if (!view)
        return;
    m_containerView->addSubview(view);
    view->setHidden(false);
    // Called only after the view is inside the container, so the widget sees its new superview in
    // place.
    widget->didMoveToSuperview(m_containerView);
}

void Drawer::removeObject(const RemoteObject& child)
{
    auto* widget = dynamic_cast<const Widget*>(&child);
    auto view = widget ? widget->view() : nullptr;
    // A view that has already moved under another superview is left where it is.
    if (view && view->superview() == m_containerView)
        view->removeFromSuperview();
    RemoteClass::removeObject(child);
}

void Drawer::destroy()
{
    // Makes a second destroy a no-op.
    if (isDisposed())
        return;
    auto session = frameClientOf(client());
    // Another Drawer created later may have replaced this one as the session's drawer. Destroying
    // this older one then leaves the newer one in place.
    if (session && session->drawer().get() == this)
        session->setDrawer(nullptr);
    RemoteClass::destroy();
}

} // namespace morvix
