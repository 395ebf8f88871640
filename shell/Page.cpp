/*
 * Represents one screen of the application frame as a remote object. Its content widget
 * ("control") sits inside the scroll view of a PageViewController, and its title is stored in that
 * controller. Its icon is loaded asynchronously into an image holder. The controller's appear and
 * disappear reports are passed to the parent when that parent is a MorvixUI. `didConstruct` must
 * run before any property setter, because every setter and getter here reaches the controller.
 * Destruction takes two steps: `destroy` or the controller's removal marks the page, and whichever
 * of the two comes second finishes it through `destroyNow`.
 */
#include "shell/Page.h"

#include "core/objects/ClientContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/controls/ImageView.h"
#include "shell/DisplayRootViewController.h"
#include "shell/MorvixUI.h"
#include "shell/PageViewController.h"
#include "widgets/foundation/ViewPlacement.h"
#include "widgets/foundation/Widget.h"
#include "widgets/images/ImageViewMorvix.h"

#include <algorithm>
#include <utility>

namespace morvix {

using platform::Value;

namespace {

// Gives a non-owning Widget pointer, or null when the object is null or is not a Widget; the
// caller must keep the shared pointer alive while using it.
Widget* asWidget(const std::shared_ptr<RemoteObject>& object)
{
    return object ? dynamic_cast<Widget*>(object.get()) : nullptr;
}

// Tells whether the controller is currently one of its navigation controller's view controllers; a
// controller with no navigation controller counts as off the stack.
bool isOnStack(const PageViewController& controller)
{
    auto navigation = controller.navigationController();
    if (!navigation)
        return false;
    const auto& stack = navigation->viewControllers();
    return std::any_of(stack.begin(), stack.end(), [&](const auto& stacked) { return stacked.get() == &controller; });
}

// Descriptive text that `wire()` attaches to the page's wire table through `about`.
constexpr std::string_view kAbout =
    "One screen of the application frame (`morvix.UI`, its parent): it shows its `control`, a widget, in a view that "
    "starts as large as the screen and is then fitted into the room the bars leave, and the control is fitted with "
    "it: a control given the screen's size (320 x 568 on a phone: the display's bounds and the status bar's 20 "
    "points) fills the page, and reports the page's room as \"Resize\" when it listens. A top-level page is listed in the drawer's page menu and replaces the pages shown; "
    "another is pushed over the page shown, with a back button. [protocol.md](protocol.md#the-application-frame) "
    "gives the room and the coordinates of events on a page.";

} // namespace

// The image holder exists from construction, so `setImage` always has a view to load into. The
// controller is made in `didConstruct` instead, because it needs `shared_from_this`, which is not
// usable inside a constructor.
Page::Page(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_imageHolder(platform::ImageView::create())
{
}

Page::~Page() = default;

void Page::didConstruct()
{
    RemoteClass::didConstruct();
    // Sets an empty title, so that `title()` reads "" until the peer sends one.
    m_viewController = PageViewController::create(std::static_pointer_cast<Page>(shared_from_this()));
    m_viewController->setTitle(std::string());
}

const WireTable& Page::wire()
{
    // Built once per process: the base's wire table, plus the page's text and the controller's
    // full-screen style.
    static const WireTable table = WireTable::extend(BasicObject::wire()).about(kAbout).style(PageViewController::kFullscreenStyle);
    return table;
}

const PropertyTable& Page::properties()
{
    // The title's getter reads the controller. The other four properties are read straight from
    // members, so a `get` returns what was last stored, such as the control's id even when it
    // names no widget.
    static const PropertyTable table = PropertyTable::extend<Page>(BasicObject::properties())
                                           .string("title", &Page::setTitle, &Page::title)
                                           .string("control", &Page::setControl, &Page::m_control)
                                           .array("style", &Page::setStyle, &Page::m_style)
                                           .boolean("topLevel", &Page::setTopLevel, &Page::m_topLevel)
                                           .value("image", &Page::setImage, &Page::m_image);
    return table;
}

const PropertyNames& Page::remoteObjectProperties()
{
    // Lists the base's readable names plus these five; `get` reads only properties that appear in
    // this list.
    static const PropertyNames names = extendPropertyNames(BasicObject::remoteObjectProperties(),
        { "title", "control", "style", "topLevel", "image" });
    return names;
}

std::shared_ptr<MorvixUI> Page::frame() const
{
    // Null when there is no parent or the parent is not a MorvixUI; the controller hooks below
    // then do nothing.
    return std::dynamic_pointer_cast<MorvixUI>(parent());
}

// MARK: Properties

std::string Page::title() const
{
    // The controller holds the only copy of the title.
    return m_viewController->title();
}

void Page::setTitle(std::optional<std::string> title)
{
    // Clearing the title stores "", so a later read gives "" and never none. The change is
    // reported even when the text is the same.
    m_viewController->setTitle(title.value_or(std::string()));
    notifyObjectChange();
}

void Page::setTopLevel(bool topLevel)
{
    // `exchange` returns the old value, so the change is reported only when the flag actually
    // flips: false to true reports, true to true does not.
    if (std::exchange(m_topLevel, topLevel) != topLevel)
        notifyObjectChange();
}

std::shared_ptr<RemoteObject> Page::controlWidget() const
{
    auto client = this->client();
    // Resolved through the session each time it is called; an id that names no object, or an
    // object that is not a Widget, gives null.
    auto object = client && m_control ? client->objectById(*m_control) : nullptr;
    return asWidget(object) ? object : nullptr;
}

void Page::setControl(std::optional<std::string> id)
{
    auto scrollView = m_viewController->scrollView();
    // The page shows its content inside its own scroll view: content whose view holds the page's
    // (the display, an ancestor of a page shown inside a widget) is refused before anything moves.
    auto client = this->client();
    auto candidate = client && id ? client->objectById(*id) : nullptr;
    // The widget that is already shown is not checked again, so setting the same control twice
    // goes straight through.
    if (auto* candidateWidget = asWidget(candidate); candidateWidget && candidateWidget != asWidget(m_controlWidget))
        ViewPlacement::check(candidateWidget->view().get(), scrollView.get(), client.get(), "control", *id, objectId());
    // The id is stored even when it resolves to nothing; the page then shows no control, and the
    // old one is still released below.
    m_control = std::move(id);
    auto widget = controlWidget();
    // The old content goes back to the peer, which owns it: out of the page, destroyable again.
    if (m_controlWidget && m_controlWidget != widget) {
        auto old = asWidget(m_controlWidget)->view();
        if (old && old->superview() == scrollView) {
            old->removeFromSuperview();
            asWidget(m_controlWidget)->didMoveToSuperview(nullptr);
        }
        m_controlWidget->setOmitDestroy(false);
    }
    m_controlWidget = widget;
    // With no widget, the page stays empty.
    if (!widget)
        return;
    // While marked, a destroy of the widget only marks it disposed and leaves it registered with
    // its children in place. `destroyChildControl` clears the mark before the widget is really
    // destroyed.
    widget->setOmitDestroy(true);
    auto view = asWidget(widget)->view();
    if (!view)
        return;
    // Autoresizing makes the view follow the scroll view's size; the view is also unhidden, since
    // the widget may have been hidden before.
    view->setTranslatesAutoresizingMaskIntoConstraints(true);
    view->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    scrollView->addSubview(view);
    view->setHidden(false);
    asWidget(widget)->didMoveToSuperview(scrollView);
}

// Keeps only the string items, in order: ["a", 1, "b"] gives ["a", "b"]. An unset style, or one
// that is not an array, gives an empty list.
std::vector<std::string> Page::style() const
{
    std::vector<std::string> names;
    if (!m_style || !m_style->is_array())
        return names;
    for (const auto& item : *m_style) {
        if (item.is_string())
            names.push_back(item.get<std::string>());
    }
    return names;
}

void Page::setImage(std::optional<Value> image)
{
    // A JSON null is handled like no value, so both clear the icon in the same way.
    if (image && image->is_null())
        image.reset();
    m_image = image;
    if (!image) {
        // Any load still running is cancelled before the icon is cleared.
        ImageViewMorvix::cancelImageRequestOperation(*m_imageHolder);
        showLoadedImage(nullptr);
        return;
    }
    // Drops the previous loaded image before the new load starts; the callback stores the result
    // through `showLoadedImage`.
    m_loadedImage.reset();
    ImageViewMorvix::loadIcon(*this, m_imageHolder, *image, [](BasicObject& self, std::shared_ptr<platform::Image> loaded) {
        static_cast<Page&>(self).showLoadedImage(std::move(loaded));
    });
}

void Page::showLoadedImage(std::shared_ptr<platform::Image> image)
{
    // A null image clears the holder. The change is reported, as `setTitle` reports one.
    m_loadedImage = std::move(image);
    m_imageHolder->setImage(m_loadedImage);
    notifyObjectChange();
}

// MARK: The controller's hooks

void Page::controllerWillAppear(PageViewController& controller)
{
    // Without a MorvixUI parent, the report is dropped; each of the four hooks below follows the
    // same rule.
    if (auto frame = this->frame())
        frame->controllerWillAppear(controller);
}

void Page::controllerDidAppear(PageViewController& controller)
{
    if (auto frame = this->frame())
        frame->controllerDidAppear(controller);
}

void Page::controllerWillDisappear(PageViewController& controller)
{
    if (auto frame = this->frame())
        frame->controllerWillDisappear(controller);
}

void Page::controllerDidDisappear(PageViewController& controller)
{
    if (auto frame = this->frame())
        frame->controllerDidDisappear(controller);
}

// Called when the controller leaves the stack. For an ordinary page, the first event marks the
// page, and the second event, whether a removal or a `destroy`, finishes it. For example, the user
// navigates back, so the flag is set; when the peer later sends destroy, `destroy` sees the flag
// and calls `destroyNow`.
void Page::controllerWasRemoved(PageViewController&)
{
    // A top-level page is switched away from, not navigated back from: only a requested destroy
    // finishes it.
    if (m_topLevel) {
        if (m_destroyRequested)
            destroyNow();
        return;
    }
    if (m_destroyRequested) {
        destroyNow();
        return;
    }
    // The user navigated back: the page waits for the peer's destroy.
    m_destroyRequested = true;
}

// MARK: Destruction

void Page::destroy()
{
    // A second destroy of a disposed page does nothing.
    if (isDisposed())
        return;
    if (m_destroyRequested) {
        destroyNow();
        return;
    }
    m_destroyRequested = true;
    // Read before the page is removed from its frame, because it decides below whether to finish
    // now or to wait for `controllerWasRemoved`.
    bool onStack = isOnStack(*m_viewController);
    if (auto frame = this->frame()) {
        frame->removeObject(*this);
    } else if (onStack) {
        // Shown by "activePage" without being the frame's child: nothing else takes it off the
        // stack, and its controller's leaving finishes the destroy.
        if (auto root = MorvixUI::rootControllerFor(client()))
            root->removeViewController(m_viewController, platform::Animated::Yes);
    }
    // A page that was on the stack finishes when its controller's removal is reported.
    if (!onStack)
        destroyNow();
}

void Page::destroyNow()
{
    if (isDisposed())
        return;
    // The object that destroys the page must outlive this call: the base removes it from the
    // registry, which may hold the last reference.
    auto self = shared_from_this();
    // The controller is torn down first, then the content widget, then the base's tree and
    // registry entry.
    m_viewController->destroy();
    destroyChildControl();
    RemoteClass::destroy();
}

void Page::destroyChildControl()
{
    // The member is cleared before the widget is destroyed, so a second call finds nothing to do.
    // The mark is lifted first so that the destroy really tears the widget down.
    auto widget = std::exchange(m_controlWidget, nullptr);
    if (!widget)
        return;
    widget->setOmitDestroy(false);
    widget->destroy();
}

} // namespace morvix
