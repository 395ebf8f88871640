/*
 * Shows a remote tree as a stack of table levels in a navigation controller: one TreeController
 * per opened item, starting with the root item that create makes. Remote children that are
 * TreeItems go into the root's rows, and scroll bars turn scrolling on. Most properties are stored
 * here and forwarded to the root, which carries them to its levels. m_controllers mirrors the
 * navigation stack: expanding or pushing appends to it, while popItem and didShowViewController
 * trim it, and the level trimmed is reported as collapsed. A tap becomes a Selection or Expand
 * notification, with the "selection" and "focusItem" reports recorded before the event.
 */
#include "widgets/lists/Tree.h"

#include "core/objects/ClientContext.h"
#include "core/outgoing/Notification.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/tables/TableView.h"
#include "widgets/containers/ScrollBar.h"
#include "widgets/lists/ItemHeight.h"
#include "widgets/lists/RefreshHandler.h"
#include "widgets/lists/Template.h"
#include "widgets/lists/TreeController.h"
#include "widgets/lists/TreeItem.h"
#include "widgets/text/AttributedStrings.h"

#include <algorithm>

namespace morvix {

using platform::Value;

namespace {

// Fired by itemClicked for an item whose declared count is below 1. The accessory variant below
// has the same name, carries altKey and is sent even when nothing listens.
constexpr EventDeclaration kSelectionEvent {
    .listen = "Selection",
    .name = "Selection",
    .attributes = R"({"item": id})",
    .note = "after \"selection\" and \"focusItem\", when the user taps an item whose \"itemCount\" is below 1 (one "
            "with children opens their level instead)",
};
constexpr EventDeclaration kAccessorySelectionEvent {
    .name = "Selection",
    .attributes = R"({"item": id, "altKey": true})",
    .sentWithoutListen = true,
    .note = "after \"selection\" and \"focusItem\", when the user taps an item's detail button",
};
constexpr EventDeclaration kExpandEvent {
    .listen = "Expand",
    .name = "Expand",
    .attributes = R"({"item": id})",
    .note = "when an item's level opens, by a tap or by the peer's \"expanded\"; the item's \"expanded\" is scheduled",
};
constexpr EventDeclaration kCollapseEvent {
    .listen = "Collapse",
    .name = "Collapse",
    .attributes = R"({"item": id})",
    .note = "when an item's level closes, by going back or by the peer's \"expanded\"; the item's \"expanded\" is "
            "scheduled",
};
constexpr ReportDeclaration kSelectionReport {
    .name = "selection",
    .kind = "[id]",
    .note = "the item the user tapped or long-pressed (while \"menu\" is set or \"MenuDetect\" listened): with "
            "\"Selection\", else scheduled",
};
constexpr ReportDeclaration kFocusItemReport {
    .name = "focusItem",
    .kind = "id",
    .note = "the item of \"selection\", with it at the same times",
};

} // namespace

// makeRoot reads this style to make the root a virtual item.
const StyleDeclaration Tree::kVirtualStyle {
    .word = "VIRTUAL",
    .effect = "every level shows \"itemCount\" rows at once, placeholders until the peer creates their items; the "
              "client reports the visible rows as \"topItemIndex\" (only once the grid scrolls: from its first "
              "\"zub.widgets.ScrollBar\" child on)",
};

constexpr std::string_view kAbout =
    "A tree shown one level at a time; its children are its items (`zub.widgets.GridItem`) and its scroll bars, not "
    "widgets with views. It scrolls from its first `zub.widgets.ScrollBar` child on (of either direction; every level, "
    "and destroying the bar does not stop it): before one a drag scrolls nothing, and a `VIRTUAL` grid never sets "
    "`topItemIndex` nor sends `SetData`, so the rows past its first screen are never asked for. "
    "[protocol.md](protocol.md#a-tree-filled-as-it-is-shown) shows one filled as it is shown. Rows are 44 points high; "
    "`itemHeight` sets the height of every row of every level (less than 44 counts as 44).";

const StyleDeclaration Tree::kFullSelectionStyle {
    .word = "FULL_SELECTION",
    .effect = "a level keeps its selected row when it comes back on screen",
};

const EventDeclaration Tree::kCellSelectionEvent {
    .listen = "Selection",
    .name = "Selection",
    .attributes = R"({"item": id, "detail": "cell", "text": string})",
    .note = "after \"selection\" and \"focusItem\", when the user taps a selectable cell of a \"rowTemplate\", with "
            "the cell's name",
};

const EventDeclaration Tree::kSetDataEvent {
    .listen = "SetData",
    .name = "SetData",
    .note = "after \"topItemIndex\", when the visible rows of a \"VIRTUAL\" level have moved far enough",
};

const ReportDeclaration Tree::kTopItemIndexReport {
    .name = "topItemIndex",
    .kind = "number",
    .note = "the first row the user scrolled to on a \"VIRTUAL\" level (on a deeper level, added to the row of its "
            "item): with \"SetData\", else scheduled",
};

const WireTable& Tree::wire()
{
    // Built once, on the first call, as a function-local static that extends the base table with
    // this tree's styles, events and reports.
    static const WireTable table = WireTable::extend(AbstractComposite::wire())
                                       .about(kAbout)
                                       .style(kVirtualStyle)
                                       .style(kFullSelectionStyle)
                                       .event(kSelectionEvent)
                                       .event(kAccessorySelectionEvent)
                                       .event(kCellSelectionEvent)
                                       .event(kExpandEvent)
                                       .event(kCollapseEvent)
                                       .event(kSetDataEvent)
                                       .report(kSelectionReport)
                                       .report(kFocusItemReport)
                                       .report(kTopItemIndexReport);
    return table;
}

const PropertyTable& Tree::properties()
{
    // Each entry pairs a setter with a getter. The getters that return an optional let
    // "rowTemplate" report nothing while it is null, and the flag entries bind a listen state
    // straight to its member.
    static const PropertyTable table
        = PropertyTable::extend<Tree>(AbstractComposite::properties())
              .number("itemCount", &Tree::setItemCount, &Tree::itemCount)
              .number("itemHeight", &Tree::setItemHeight, [](const Tree& self) { return std::optional<Value>(self.itemHeight()); })
              .boolean("linesVisible", &Tree::setLinesVisible, &Tree::linesVisible)
              .string("toolTip", &Tree::setToolTip, [](const Tree& self) { return std::optional<std::string>(self.toolTip()); })
              .string("appearance", &Tree::setAppearance, [](const Tree& self) { return std::optional<std::string>(self.appearance()); })
              .array("rowTemplate", &Tree::setRowTemplate, [](const Tree& self) {
                  return self.m_rowTemplate.is_null() ? std::nullopt : std::optional<Value>(self.m_rowTemplate);
              })
              .boolean("markupEnabled", &Tree::setMarkupEnabled, &Tree::markupEnabled)
              .color("background", &Tree::setBackground, &Tree::barTint)
              .boolean("enabled", &Tree::setEnabled, &Tree::isEnabled)
              .number("topIndex", &Tree::setTopIndex, [](const Tree& self) { return std::optional<Value>(self.topIndex()); })
              .array("columns", &Tree::setColumns, [](const Tree& self) { return std::optional<Value>(self.columns()); })
              .flag("expandListener", &Tree::m_expandListener)
              .flag("collapseListener", &Tree::m_collapseListener)
              .flag("setDataListener", &Tree::m_setDataListener);
    return table;
}

const PropertyNames& Tree::remoteObjectProperties()
{
    // Adds the four names to the base class's list.
    static const PropertyNames names
        = extendPropertyNames(AbstractComposite::remoteObjectProperties(), { "toolTip", "itemCount", "columns", "markupEnabled" });
    return names;
}

// Only the navigation controller is made here. Its delegate needs shared_from_this, which a
// constructor cannot use, so didConstruct sets it.
Tree::Tree(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_navigationController(platform::NavigationController::create())
{
}

Tree::~Tree() = default;

std::shared_ptr<BasicObject> Tree::create(const std::string& id, const Value* properties, std::shared_ptr<ClientContext> client)
{
    auto tree = construct<Tree>(id, client);
    // The first pass meets no root: whatever forwards to it does nothing yet. The create
    // operation applies the same properties again once the root is there.
    tree->setWithProperties(properties);
    tree->makeRoot();
    return tree;
}

void Tree::didConstruct()
{
    RemoteClass::didConstruct();
    auto self = std::static_pointer_cast<Tree>(shared_from_this());
    // Held weakly, so that the navigation controller, which the tree owns, does not keep the tree
    // alive.
    m_navigationController->setDelegate(std::weak_ptr<platform::NavigationControllerDelegate>(self));
    m_navigationController->setNavigationBarHidden(true);
    // With no colour, the view turns white and the bar tint is cleared.
    setBackground(std::nullopt);
}

void Tree::makeRoot()
{
    auto client = this->client();
    // The root's id is the tree's id followed by ".root", and its parent is the tree.
    auto root = std::static_pointer_cast<TreeItem>(TreeItem::create(objectId() + ".root", nullptr, client));
    root->setParent(shared_from_this());
    m_root = root;
    m_currentParentItem = root;
    // The root's level becomes the bottom of both the navigation stack and m_controllers, pushed
    // without animation. A root without a controller leaves both empty.
    if (auto controller = root->treeController()) {
        m_controllers.push_back(controller);
        m_navigationController->pushViewController(controller, platform::Animated::No);
    }
    root->setVirtualTreeItem(hasStyle(kVirtualStyle));
}

std::shared_ptr<platform::View> Tree::view() const
{
    return m_navigationController ? m_navigationController->view() : nullptr;
}

std::shared_ptr<TreeController> Tree::currentLevel() const
{
    // Null once the current parent item is gone, because only a weak reference to it is kept.
    auto item = m_currentParentItem.lock();
    return item ? item->treeController() : nullptr;
}

// MARK: Children

void Tree::addObject(std::shared_ptr<RemoteObject> child)
{
    // The base registers the child first. A TreeItem then gets the tree's data before it joins the
    // root's rows, and the root is never added to its own rows.
    RemoteClass::addObject(child);
    if (auto item = std::dynamic_pointer_cast<TreeItem>(child)) {
        // Into the root's rows only: the tree's own children hold the item, and a second list
        // holding it would cost every removal a search of that list.
        if (m_root && item != m_root) {
            item->setData(data());
            m_root->addSubItem(item);
        }
        return;
    }
    if (auto bar = std::dynamic_pointer_cast<ScrollBar>(child)) {
        (bar->horizontal() ? m_hScroll : m_vScroll) = true;
        if (auto level = currentLevel())
            level->tableView()->setScrollEnabled(m_hScroll || m_vScroll);
    }
}

void Tree::removeObject(const RemoteObject& child)
{
    // Removing the root clears m_root, so that every setter that forwards to it does nothing from
    // then on.
    if (auto* item = dynamic_cast<const TreeItem*>(&child)) {
        if (item == m_root.get())
            m_root.reset();
        else if (m_root)
            m_root->removeSubItem(*item);
    }
    RemoteClass::removeObject(child);
}

void Tree::childObjectChanged(RemoteObject& child)
{
    // Changes in the root itself are not forwarded to it.
    if (m_root && &child != m_root.get())
        m_root->childObjectChanged(child);
}

void Tree::destroy()
{
    // The root goes first, with every level's table: the items that the base's destroy takes
    // out after it then leave no rows to account for.
    if (auto root = m_root)
        root->destroy();
    m_root.reset();
    m_template.reset();
    m_rowTemplate = nullptr;
    // An empty m_controllers leaves didShowViewController nothing to report as collapsed.
    m_controllers.clear();
    RemoteClass::destroy();
}

// MARK: Properties

Value Tree::itemCount() const
{
    // 0 while there is no root.
    return m_root ? m_root->itemCount() : Value(0);
}

void Tree::setItemCount(std::optional<Value> count)
{
    if (m_root)
        m_root->setItemCount(std::move(count));
}

void Tree::setItemHeight(std::optional<Value> height)
{
    // An unchanged stored height returns early, so the root is not told that its rows changed.
    double stored = ItemHeight::bounded(height, *this, "tree");
    if (stored == m_itemHeight)
        return;
    m_itemHeight = stored;
    if (m_root)
        m_root->itemHeightChanged();
}

void Tree::setLinesVisible(bool visible)
{
    m_linesVisible = visible;
    if (m_root)
        m_root->setLinesVisible(visible);
}

std::string Tree::toolTip() const
{
    // Read under the same mutex that setToolTip and setAppearance write under.
    std::lock_guard lock(m_treeMutex);
    return m_toolTip;
}

void Tree::setToolTip(std::optional<std::string> toolTip)
{
    std::string title;
    {
        std::lock_guard lock(m_treeMutex);
        // Stored as sent. Only the title shown has its markup stripped, and a markup string that
        // parses to nothing gives an empty title.
        m_toolTip = toolTip.value_or("");
        title = m_toolTip;
    }
    if (m_markupEnabled)
        title = AttributedStrings::stringFromMarkupString(title).value_or("");
    // Only the root's level gets the title. An empty title hides the navigation bar: with toolTip
    // "" no bar is shown.
    if (m_root && m_root->treeController())
        m_root->treeController()->setTitle(title);
    m_navigationController->setNavigationBarHidden(title.empty());
}

std::string Tree::appearance() const
{
    std::lock_guard lock(m_treeMutex);
    return m_appearance;
}

void Tree::setAppearance(std::optional<std::string> appearance)
{
    std::string value = appearance.value_or("");
    {
        std::lock_guard lock(m_treeMutex);
        m_appearance = value;
    }
    // Only "table" and "list" hide the bar; any other value leaves it as it was.
    if (value == "table" || value == "list")
        m_navigationController->setNavigationBarHidden(true);
}

void Tree::setRowTemplate(std::optional<Value> rowTemplate)
{
    // The description is kept even when null, so the getter can tell "not set" apart from a value.
    m_rowTemplate = rowTemplate.value_or(Value());
    if (!rowTemplate || rowTemplate->is_null()) {
        m_template.reset();
        return;
    }
    // Built with the markupEnabled in force at this moment.
    m_template = Template::create(*rowTemplate, m_markupEnabled, client());
}

std::optional<platform::Color> Tree::barTint() const
{
    // Serves as the getter of "background", because setBackground stores the colour as the bar
    // tint.
    return m_navigationController->navigationBar()->barTintColor();
}

void Tree::setBackground(std::optional<platform::Color> color)
{
    RemoteClass::setBackground(color);
    m_navigationController->navigationBar()->setBarTintColor(color);
    if (auto view = this->view())
        view->setBackgroundColor(color.value_or(platform::Color::white()));
    if (m_root)
        m_root->backgroundColorChanged();
}

void Tree::setEnabled(bool enabled)
{
    RemoteClass::setEnabled(enabled);
    // Only the root's table is enabled or disabled here.
    if (m_root && m_root->treeController())
        m_root->treeController()->tableView()->setAllowsSelection(enabled);
}

void Tree::setData(std::optional<Value> data)
{
    RemoteClass::setData(data);
    if (!m_root)
        return;
    m_root->setData(data);
    auto view = this->view();
    // Visible rows are reloaded only while the tree's view exists and is not hidden; rows off
    // screen are left alone.
    if (auto level = currentLevel(); level && view && !view->isHidden()) {
        auto table = level->tableView();
        table->reloadRows(table->indexPathsForVisibleRows(), platform::TableViewRowAnimation::None);
    }
    // "data" replaces the whole dictionary: without the key no handler is named any more, so
    // that levels made from now on get no refresh control. Those already there keep theirs.
    if (!data || !data->is_object() || !data->contains("refreshHandler")) {
        m_refreshHandler.clear();
        return;
    }
    const Value& named = (*data)["refreshHandler"];
    // A name that is not a string becomes empty, and an empty name returns before the root is
    // updated.
    m_refreshHandler = named.is_string() ? named.get<std::string>() : "";
    if (m_refreshHandler.empty())
        return;
    updateWithRefreshHandler(namedRefreshHandler());
}

std::shared_ptr<RefreshHandler> Tree::namedRefreshHandler() const
{
    auto client = this->client();
    // Null without a client, without a name, or when the named object is not a RefreshHandler.
    if (!client || m_refreshHandler.empty())
        return nullptr;
    return std::dynamic_pointer_cast<RefreshHandler>(client->objectById(m_refreshHandler));
}

// MARK: Navigation

void Tree::itemClicked(const std::shared_ptr<TreeItem>& item, const std::shared_ptr<TreeItem>&)
{
    // An item declaring fewer than one child is selected. With itemCount 0 a Selection is sent,
    // while with itemCount 3 the item's level opens.
    if (item->declaredCount() < 1) {
        Value attributes = Value::object();
        attributes["item"] = item->objectId();
        sendTreeItemSelected(kSelectionEvent, *item, std::move(attributes));
        return;
    }
    expandTreeItem(item);
}

void Tree::altItemClicked(const std::shared_ptr<TreeItem>& item, const std::shared_ptr<TreeItem>&)
{
    // Fires whether or not "Selection" is listened for, because the accessory event is declared to
    // be sent without a listen.
    auto message = notificationForObject();
    if (!message)
        return;
    recordSelection(*message, *item);
    Value attributes = Value::object();
    attributes["item"] = item->objectId();
    attributes["altKey"] = true;
    message->fire(kAccessorySelectionEvent, std::move(attributes));
}

void Tree::expandTreeItem(const std::shared_ptr<TreeItem>& item)
{
    // Unlike pushItem, this does not check whether the item's level is already on the stack. It
    // also makes the item the current parent, so currentLevel follows it.
    auto controller = item->treeController();
    if (!controller)
        return;
    m_currentParentItem = item;
    m_controllers.push_back(controller);
    m_navigationController->pushViewController(controller, platform::Animated::Yes);
    sendExpandedTreeItem(item);
}

void Tree::pushItem(const std::shared_ptr<TreeItem>& item)
{
    auto controller = item->treeController();
    // Does nothing when the item's level is already on the stack. It pushes without animation and
    // leaves the current parent unchanged.
    if (!controller || isExpanded(*item))
        return;
    // `controllers` mirrors the stack, so that a later back navigation finds this level.
    m_controllers.push_back(controller);
    m_navigationController->pushViewController(controller, platform::Animated::No);
    sendExpandedTreeItem(item);
}

void Tree::popItem(const std::shared_ptr<TreeItem>& item)
{
    auto controller = item->treeController();
    const auto& stack = m_navigationController->viewControllers();
    auto found = std::find(stack.begin(), stack.end(), controller);
    // The level must be on the stack and not at its bottom, so the root's level is never popped.
    // With a stack of root, A and B, popping A returns to root, trims A and B from m_controllers
    // and reports only A as collapsed.
    if (!controller || found == stack.end() || found == stack.begin())
        return;
    // The level below the item's own stays on top, so that the item's level really closes.
    // `controllers` is trimmed first, so that the did-show after the pop reports nothing more.
    auto below = *(found - 1);
    auto mirrored = std::find(m_controllers.begin(), m_controllers.end(), controller);
    m_controllers.erase(mirrored, m_controllers.end());
    m_navigationController->popToViewController(below, platform::Animated::No);
    sendCollapsedTreeItem(item);
}

bool Tree::isExpanded(const TreeItem& item) const
{
    auto controller = item.treeController();
    const auto& stack = m_navigationController->viewControllers();
    // An item counts as expanded exactly when its level is anywhere on the navigation stack.
    return controller && std::find(stack.begin(), stack.end(), controller) != stack.end();
}

bool Tree::isUpdating() const
{
    return m_root && m_root->isUpdating();
}

void Tree::recordSelection(Notification& message, const TreeItem& item) const
{
    // "selection" is an array holding one id; "focusItem" is the same id on its own.
    message.report(kSelectionReport, Value::array({ item.objectId() }));
    message.report(kFocusItemReport, item.objectId());
}

void Tree::sendTreeItemSelected(const EventDeclaration& event, const TreeItem& item, Value attributes)
{
    auto message = notificationForObject();
    if (!message)
        return;
    recordSelection(*message, item);
    // With a listener the event carries the reports now; without one, the reports wait in the
    // scheduled message.
    if (m_selectionListener)
        message->fire(event, std::move(attributes));
    else
        message->schedule();
}

void Tree::scheduleSelection(const TreeItem& item)
{
    // Records the same reports but never fires an event.
    auto message = notificationForObject();
    if (!message)
        return;
    recordSelection(*message, item);
    message->schedule();
}

void Tree::sendExpandedTreeItem(const std::shared_ptr<TreeItem>& item)
{
    // The item's own "expanded" is always reported and scheduled. The tree's Expand event goes out
    // only while it is listened for.
    item->setExpanded(true);
    if (auto message = item->notificationForObject()) {
        message->report(TreeItem::kExpandedReport, true);
        message->schedule();
    }
    if (!m_expandListener)
        return;
    if (auto message = notificationForObject()) {
        Value attributes = Value::object();
        attributes["item"] = item->objectId();
        message->fire(kExpandEvent, std::move(attributes));
    }
}

void Tree::sendCollapsedTreeItem(const std::shared_ptr<TreeItem>& item)
{
    // Mirrors sendExpandedTreeItem: the item's "expanded" becomes false, and Collapse is fired
    // only while it is listened for.
    item->setExpanded(false);
    if (auto message = item->notificationForObject()) {
        message->report(TreeItem::kExpandedReport, false);
        message->schedule();
    }
    if (!m_collapseListener)
        return;
    if (auto message = notificationForObject()) {
        Value attributes = Value::object();
        attributes["item"] = item->objectId();
        message->fire(kCollapseEvent, std::move(attributes));
    }
}

void Tree::longMouseDownDetected(platform::Point point)
{
    RemoteClass::longMouseDownDetected(point);
}

void Tree::willShowViewController(platform::NavigationController& navigation, platform::ViewController& controller, bool)
{
    // The bar is hidden for any level whose title is empty.
    navigation.setNavigationBarHidden(controller.title().empty(), platform::Animated::No);
}

void Tree::didShowViewController(platform::NavigationController& navigation, platform::ViewController&, bool)
{
    // The lowest level that is no longer on the stack closed; only it is reported.
    const auto& stack = navigation.viewControllers();
    // After a back navigation from a stack of root, A and B to root and A, B is the first level of
    // m_controllers that is missing. B is erased and its parent item is reported collapsed. After
    // popItem has trimmed the list, nothing is missing and nothing is reported.
    auto closed = std::find_if(m_controllers.begin(), m_controllers.end(), [&](const std::shared_ptr<TreeController>& level) {
        return std::find(stack.begin(), stack.end(), level) == stack.end();
    });
    if (closed != m_controllers.end()) {
        auto item = (*closed)->parentItem();
        m_controllers.erase(closed, m_controllers.end());
        if (item)
            sendCollapsedTreeItem(item);
    }
    // The level now on top is asked to recompute its window of rows.
    if (!m_controllers.empty())
        m_controllers.back()->recomputeWindow();
}

// MARK: Refresh

void Tree::updateWithRefreshHandler(const std::shared_ptr<RefreshHandler>& handler)
{
    // Forwarded to the root, which passes the handler on to its levels.
    if (m_root)
        m_root->updateWithRefreshHandler(handler);
}

void Tree::refreshHandlerUpdatingDone()
{
    if (m_root)
        m_root->refreshHandlerUpdatingDone();
}

} // namespace morvix
