/*
 * MorvixUI is the remote object behind the application frame. It keeps its page and action
 * children, drives the session's display root controller (pushing pages, swapping top-level pages,
 * handing the sorted actions to the bars), keeps the top-level menu's rows in step, and fires
 * ShowPage and ShowPreviousPage to the peer. The peer's property writes arrive through the setters
 * in the property table. Children arrive through addObject and removeObject, which pass pages to
 * addPage or removePage and refresh the bars for actions. The page controllers report back through
 * the controller callbacks. A mutex guards the two colours, and the other state is touched without
 * it.
 */
#include "shell/MorvixUI.h"

#include "core/base/LogEntry.h"
#include "core/outgoing/Notification.h"
#include "core/session/ApplicationFrame.h"
#include "core/session/MorvixClient.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "shell/Action.h"
#include "shell/ApplicationFrameRoot.h"
#include "shell/DisplayRootViewController.h"
#include "shell/Page.h"
#include "shell/PageViewController.h"
#include "widgets/foundation/ViewPlacement.h"
#include "widgets/foundation/Widget.h"
#include "widgets/images/ImageViewMorvix.h"

#include <algorithm>
#include <utility>

namespace morvix {

using platform::Animated;
using platform::Color;
using platform::Value;

namespace {

// Fired by sendActivePage, which switchToTopLevelPage and pageSelected call.
constexpr EventDeclaration kShowPageEvent {
    .listen = "ShowPage",
    .name = "ShowPage",
    .attributes = R"({"pageId": id})",
    .sentWithoutListen = true,
    .note = "when the frame switches to a top-level page: the user picked it in the page menu (sent twice then) or the "
            "peer set \"activePage\" to it; listening changes nothing",
};
// Fired by sendShowPreviousPage once controllerDidDisappear finds that the user backed out of the
// active pushed page.
constexpr EventDeclaration kShowPreviousPageEvent {
    .listen = "ShowPreviousPage",
    .name = "ShowPreviousPage",
    .sentWithoutListen = true,
    .note = "when the user went back from the active page, which is not a top-level one; listening changes nothing. "
            "The page left stays, off the screen, with its \"control\", and \"activePage\" naming it again shows "
            "nothing: destroy it (its \"control\" goes with it, and its id is free again) and set \"activePage\" "
            "to the page now shown, as examples/gallery does; a page kept is never shown again",
};

// Children the frames looked at; main thread only.
std::uint64_t g_childrenVisited = 0;

constexpr std::string_view kAbout =
    "The application frame: the parent of the pages (`morvix.Page`) and of the actions (`morvix.Action`, "
    "`morvix.SearchAction`). It shows the active page under a navigation bar (the page's title, a back button over a "
    "pushed page, the menu button of the drawer on a top-level page, the actions of \"HIGH\" priority) and over a "
    "toolbar (the other actions). Over HTTP the bars are drawn only once a response head has carried `\"morvix.UI\": "
    "true`: a server sends it in the head of the answer that creates this object (without it the pages show without "
    "bars, and the drawer has no button). A session on the script peer draws them without it. "
    "[protocol.md](protocol.md#the-application-frame) gives the room a page has under the bars and the coordinates "
    "events report on a page.";

} // namespace

// Built once, on the first call, as a function-local static: BasicObject's table extended with the
// about text and the two events.
const WireTable& MorvixUI::wire()
{
    static const WireTable table =
        WireTable::extend(BasicObject::wire()).about(kAbout).event(kShowPageEvent).event(kShowPreviousPageEvent);
    return table;
}

MorvixUI::MorvixUI(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
{
}

MorvixUI::~MorvixUI() = default;

Color MorvixUI::defaultBackground()
{
    // 240/255 ≈ 0.94 on each channel, fully opaque: a light grey.
    return Color::fromRGBA(240 / 255.0f, 240 / 255.0f, 240 / 255.0f, 1);
}

void MorvixUI::didConstruct()
{
    // The menu registration uses shared_from_this, so it runs here rather than in the constructor,
    // where no shared_ptr owns the object yet.
    RemoteClass::didConstruct();
    if (auto menu = topLevelMenuFor(client()))
        menu->setMorvixUI(std::static_pointer_cast<MorvixUI>(shared_from_this()));
    // Through the setter, so that the bars take it at once; the toolbar's flag is only stored.
    setBackground(defaultBackground());
    m_toolbarVisible = true;
}

const PropertyTable& MorvixUI::properties()
{
    // activePage and shell go through their setters, so a write from the peer runs the page lookup
    // and view placement below rather than only storing the id.
    static const PropertyTable table = PropertyTable::extend<MorvixUI>(BasicObject::properties())
                                           .string("activePage", &MorvixUI::setActivePage, &MorvixUI::m_activePage)
                                           .string("shell", &MorvixUI::setShell, &MorvixUI::m_shell)
                                           .color("foreground", &MorvixUI::setForeground, &MorvixUI::foreground)
                                           .color("background", &MorvixUI::setBackground, &MorvixUI::background)
                                           .boolean("toolbarVisible", &MorvixUI::setToolbarVisible, &MorvixUI::m_toolbarVisible)
                                           .flag("showPageListener", &MorvixUI::m_showPageListener)
                                           .flag("showPreviousPageListener", &MorvixUI::m_showPreviousPageListener);
    return table;
}

const PropertyNames& MorvixUI::remoteObjectProperties()
{
    // The five properties sent to the peer; the two listener flags are not among them.
    static const PropertyNames names = extendPropertyNames(BasicObject::remoteObjectProperties(),
        { "activePage", "shell", "foreground", "background", "toolbarVisible" });
    return names;
}

// MARK: The session's frame

namespace {

std::shared_ptr<ApplicationFrameController> frameControllerOf(const std::shared_ptr<ClientContext>& client)
{
    // The cast yields null when the client is null or not a MorvixClient, so every lookup built on
    // this returns null then.
    auto* session = dynamic_cast<MorvixClient*>(client.get());
    return session ? session->applicationFrameController() : nullptr;
}

} // namespace

std::shared_ptr<DisplayRootViewController> MorvixUI::rootControllerFor(const std::shared_ptr<ClientContext>& client)
{
    // The root controller exists only when the frame controller is an ApplicationFrameRoot.
    auto frame = std::dynamic_pointer_cast<ApplicationFrameRoot>(frameControllerOf(client));
    return frame ? frame->displayRootViewController() : nullptr;
}

std::shared_ptr<TopLevelMenu> MorvixUI::topLevelMenuFor(const std::shared_ptr<ClientContext>& client)
{
    auto frame = frameControllerOf(client);
    return frame ? frame->topLevelMenu() : nullptr;
}

std::shared_ptr<DisplayRootViewController> MorvixUI::rootController() const
{
    return rootControllerFor(client());
}

bool MorvixUI::isRootControllerBusy() const
{
    auto root = rootController();
    // Callers skip updateMorvixUI while this holds.
    return root && root->isBusy();
}

std::shared_ptr<Page> MorvixUI::pageById(const std::string& id) const
{
    auto client = this->client();
    // Null when the client is gone, or when the id names an object that is not a Page.
    return client ? std::dynamic_pointer_cast<Page>(client->objectById(id)) : nullptr;
}

// MARK: Children

void MorvixUI::addObject(std::shared_ptr<RemoteObject> child)
{
    // The base records the child first; this code then routes it by kind.
    RemoteClass::addObject(child);
    if (auto page = std::dynamic_pointer_cast<Page>(child)) {
        m_pages.insert(page.get());
        // addPage refreshes the bars itself, so the action branch below is not reached for pages.
        return addPage(page);
    }
    if (auto action = std::dynamic_pointer_cast<Action>(child)) {
        m_actions.push_back(std::move(action));
        if (!isRootControllerBusy())
            updateMorvixUI();
    }
}

void MorvixUI::removeObject(const RemoteObject& child)
{
    // A page leaves twice (at its destroy's first step, then in the base destroy): once counts.
    // The action is let go of only after the base's removal, in case this list held its last
    // reference.
    std::shared_ptr<Action> action;
    auto* page = dynamic_cast<const Page*>(&child);
    // The set's erase count makes the second removal of the same page report false, so removePage
    // runs once.
    bool wasChild = page && m_pages.erase(page) != 0;
    auto listed = std::find_if(m_actions.begin(), m_actions.end(), [&](const auto& entry) {
        ++g_childrenVisited;
        return entry.get() == &child;
    });
    if (listed != m_actions.end()) {
        action = std::move(*listed);
        m_actions.erase(listed);
        wasChild = true;
    }
    RemoteClass::removeObject(child);
    if (!wasChild)
        return;
    // A page leaves through removePage, which also refreshes the bars; only actions fall through
    // to the update below.
    if (page)
        return removePage(*page);
    if (!isRootControllerBusy())
        updateMorvixUI();
}

void MorvixUI::childObjectChanged(RemoteObject& child)
{
    if (auto* page = dynamic_cast<Page*>(&child)) {
        // The menu lists the pages that are top-level now, so that no row names one that is not.
        auto menu = topLevelMenuFor(client());
        if (!menu)
            return;
        if (page->isTopLevel())
            menu->addPage(std::static_pointer_cast<Page>(page->shared_from_this()));
        else
            menu->removePage(*page);
        return;
    }
    // A changed action may have changed its visibility or priority, so the bars are rebuilt.
    if (dynamic_cast<Action*>(&child))
        updateMorvixUI();
}

void MorvixUI::addPage(const std::shared_ptr<Page>& page)
{
    // Acts only when activePage already names this page, so a page created after the peer set
    // activePage is shown when it arrives.
    showActivePage(*page);
    if (page->isTopLevel()) {
        if (auto menu = topLevelMenuFor(client()))
            menu->addPage(page);
    }
    updateMorvixUI();
}

void MorvixUI::removePage(const Page& page)
{
    // Takes the page's controller off the navigation stack, animated.
    if (auto root = rootController())
        root->removeViewController(page.viewController(), Animated::Yes);
    if (page.isTopLevel()) {
        if (auto menu = topLevelMenuFor(client()))
            menu->removePage(page);
    }
    updateMorvixUI();
}

// MARK: Pages on the stack

void MorvixUI::setActivePage(std::optional<std::string> id)
{
    m_activePage = std::move(id);
    // An unset id, or one naming no Page, shows nothing.
    auto page = m_activePage ? pageById(*m_activePage) : nullptr;
    if (!page) {
        // A non-empty id naming no page yet sets a flag for processingFinished; if a page with
        // that id is added before then, addPage shows it instead.
        m_activePageToCheck = m_activePage && !m_activePage->empty();
        return;
    }
    if (page->isTopLevel())
        return switchToTopLevelPage(*page);
    // A pushed page the user backed out of stays hidden, as the ShowPreviousPage note describes.
    if (!page->viewController()->wasRemoved())
        showActivePage(*page);
}

bool MorvixUI::processingFinished()
{
    RemoteClass::processingFinished();
    // The exchange clears the flag on every pass. A warning is logged only when the flag was set,
    // an id is still present and it still names no page. The result is true on every path.
    if (!std::exchange(m_activePageToCheck, false) || !m_activePage || pageById(*m_activePage))
        return true;
    if (auto client = this->client())
        client->log(LogEntry(platform::format("property 'activePage' of widget '%@' names '%@', which is no page: nothing shown",
                                 objectId(), *m_activePage),
            LogEntry::Type::Warning));
    return true;
}

void MorvixUI::switchToTopLevelPage(Page& page)
{
    // Clears the removed mark so a top-level page that was left before can be shown again.
    page.viewController()->setWasRemoved(false);
    showActivePage(page);
    sendActivePage(page.objectId());
}

void MorvixUI::showActivePage(Page& page)
{
    if (m_activePage != page.objectId())
        return;
    if (page.isTopLevel())
        return showTopLevelPage(page);
    if (auto root = rootController())
        root->pushViewController(page.viewController(), Animated::Yes);
}

bool MorvixUI::changingTopLevelPage(const Page& page) const
{
    auto root = rootController();
    // An empty stack or a missing root counts as not changing, so showTopLevelPage pushes instead.
    if (!root || root->viewControllers().empty())
        return false;
    const auto& stack = root->viewControllers();
    return std::find(stack.begin(), stack.end(), page.viewController()) == stack.end();
}

void MorvixUI::showTopLevelPage(Page& page)
{
    auto root = rootController();
    if (!root)
        return;
    if (changingTopLevelPage(page)) {
        // Keeps only the stack's first controller and puts the page after it, without animation: a
        // stack [A, P1, Q] becomes [A, P2] when switching to P2.
        root->setViewControllers({ root->viewControllers().front(), page.viewController() }, Animated::No);
        return;
    }
    // The stack is empty or already holds this page's controller, so the page is pushed, animated.
    root->pushViewController(page.viewController(), Animated::Yes);
}

void MorvixUI::pageSelected(const Page& page)
{
    std::string id = page.objectId();
    // For a top-level page, setActivePage already fires ShowPage through switchToTopLevelPage, so
    // picking it in the menu sends the event twice.
    setActivePage(id);
    sendActivePage(id);
}

void MorvixUI::sendActivePage(const std::string& pageId)
{
    // Without a notification object nothing is sent.
    if (auto notification = notificationForObject())
        notification->fire(kShowPageEvent, Value { { "pageId", pageId } });
}

void MorvixUI::sendShowPreviousPage()
{
    if (auto notification = notificationForObject())
        notification->fire(kShowPreviousPageEvent, Value::object());
}

// MARK: The controllers' reports

void MorvixUI::controllerWillAppear(PageViewController&) { }

void MorvixUI::controllerDidAppear(PageViewController&)
{
    updateMorvixUI();
}

void MorvixUI::controllerWillDisappear(PageViewController&) { }

void MorvixUI::controllerDidDisappear(PageViewController& controller)
{
    if (shouldSendEventForShowPreviousPage(controller))
        sendShowPreviousPage();
}

bool MorvixUI::shouldSendEventForShowPreviousPage(const PageViewController& controller) const
{
    auto page = std::dynamic_pointer_cast<Page>(controller.page());
    if (!page || page->destroyRequested())
        return false;
    auto root = rootController();
    // With a root whose stack holds a single controller, there is nothing to go back to; a missing
    // root does not block the event.
    if ((root && root->viewControllers().size() == 1) || page->isTopLevel())
        return false;
    // Only the active page, and only after its controller was marked removed, counts as going
    // back.
    return m_activePage == page->objectId() && controller.wasRemoved();
}

// MARK: Bars

std::vector<std::shared_ptr<Action>> MorvixUI::sortedActions() const
{
    // Hidden actions are skipped. Visible ones are split by priority, each group keeping m_actions
    // order, then joined high, low, others: [o1, h1, l1, h2] becomes [h1, h2, l1, o1].
    std::vector<std::shared_ptr<Action>> high, low, others;
    for (const auto& action : m_actions) {
        ++g_childrenVisited;
        if (!action->visibility())
            continue;
        if (action->hasHighPlacementPriority())
            high.push_back(action);
        else if (action->hasLowPlacementPriority())
            low.push_back(action);
        else
            others.push_back(action);
    }
    high.insert(high.end(), low.begin(), low.end());
    high.insert(high.end(), others.begin(), others.end());
    return high;
}

std::uint64_t MorvixUI::childrenVisitedForTesting()
{
    // The counter is shared by every frame and is incremented on each pass over a child in the
    // loops here.
    return g_childrenVisited;
}

void MorvixUI::updateActionsColor()
{
    auto color = foreground();
    // A copy: an action may leave while it takes the colour.
    auto actions = m_actions;
    for (const auto& action : actions) {
        ++g_childrenVisited;
        action->setForeground(color);
    }
}

void MorvixUI::updateMorvixUI()
{
    // The actions take the colour even when there is no root controller.
    updateActionsColor();
    auto root = rootController();
    if (!root)
        return;
    auto sorted = sortedActions();
    // The root takes its own list type, built from the sorted vector.
    root->setActions(DisplayRootViewController::ActionList(sorted.begin(), sorted.end()));
    root->update();
}

std::optional<Color> MorvixUI::foreground() const
{
    // m_mutex guards both colours; the bars are updated outside it.
    std::lock_guard lock(m_mutex);
    return m_foreground;
}

void MorvixUI::setForeground(std::optional<Color> color)
{
    {
        std::lock_guard lock(m_mutex);
        m_foreground = color;
    }
    if (auto root = rootController()) {
        // nullopt is passed through to the bars as well, which is how destroy clears them.
        root->navigationBar()->setTitleColor(color);
        root->navigationBar()->setTintColor(color);
        root->toolbar()->setTintColor(color);
    }
    updateActionsColor();
}

std::optional<Color> MorvixUI::background() const
{
    std::lock_guard lock(m_mutex);
    return m_background;
}

void MorvixUI::setBackground(std::optional<Color> color)
{
    {
        std::lock_guard lock(m_mutex);
        m_background = color;
    }
    if (auto root = rootController()) {
        root->navigationBar()->setBarTintColor(color);
        root->toolbar()->setBarTintColor(color);
    }
    // The status bar follows the background as well, including nullopt.
    if (auto client = this->client())
        client->setStatusBarBackgroundColor(color);
}

void MorvixUI::setToolbarVisible(bool visible)
{
    m_toolbarVisible = visible;
    auto root = rootController();
    if (!root)
        return;
    // The navigation bar follows the flag alone.
    root->setNavigationBarHidden(!visible, Animated::Yes);
    bool empty = root->toolbar()->items().empty();
    // The toolbar shows only when visible is true and it has items: with visible true and no items
    // it stays hidden.
    root->setToolbarHidden(!visible || empty, Animated::Yes);
}

void MorvixUI::setShell(std::optional<std::string> id)
{
    m_shell = std::move(id);
    auto client = this->client();
    auto object = client && m_shell ? client->objectById(*m_shell) : nullptr;
    // Null when the id is unset, names no object, or names a non-Widget; takeOut then receives a
    // null view.
    auto* widget = object ? dynamic_cast<Widget*>(object.get()) : nullptr;
    // The session's root view stays in the window whatever the peer names.
    ViewPlacement::takeOut(widget ? widget->view() : nullptr, client.get());
}

// MARK: Destruction

void MorvixUI::destroy()
{
    // A second destroy returns here and does nothing.
    if (isDisposed())
        return;
    // Resets the bars' and the status bar's colours before the frame leaves.
    setForeground(std::nullopt);
    setBackground(std::nullopt);
    // A newer frame that registered itself with the menu keeps it.
    if (auto menu = topLevelMenuFor(client()); menu && menu->morvixUI().get() == this)
        menu->setMorvixUI({});
    RemoteClass::destroy();
}

} // namespace morvix
