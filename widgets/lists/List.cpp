/*
 * Implements the "zub.widgets.List" widget on top of a navigation controller that hosts a
 * `ListController` table. The wire and property tables declare the events, reports and accessors,
 * and the setters translate wire values into table operations. `didConstruct` wires the controller
 * to the list and starts the table scroll-locked; a vertical `ScrollBar` child later unlocks it.
 * The controller reads `items` through `itemCount` and `itemAt`, and reports taps and long presses
 * back through `rowTapped`, `accessoryTapped` and `rowLongPressed`. Each of those fills the list's
 * message with the same three reports and then fires or schedules it.
 */
#include "widgets/lists/List.h"

#include "core/outgoing/Notification.h"
#include "core/outgoing/Notifications.h"
#include "platform/foundation/MainLoop.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/tables/TableView.h"
#include "widgets/containers/ScrollBar.h"
#include "widgets/lists/ItemHeight.h"
#include "widgets/lists/ListController.h"
#include "widgets/text/FontHelper.h"

#include <algorithm>
#include <cmath>

namespace morvix {

using platform::rowPath;
using platform::Value;

namespace {

// The row a wire index names: a number truncated toward zero; nothing for anything else.
std::optional<long> rowNumber(const Value& index)
{
    // Anything that is not a number, such as a string or null, gives no row.
    auto number = platform::numberValue(index);
    // NaN and the infinities are rejected here, because `std::clamp` and the cast cannot place
    // them.
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    // Clamping before the cast keeps the conversion inside `long`. For example, 3.9 gives 3, -0.5
    // truncates to 0 and so names row 0, -7 clamps to -1, which `isRow` rejects, and 1e12 becomes
    // 2147483647, which is past any row.
    return static_cast<long>(std::trunc(std::clamp(*number, -1.0, 2147483647.0)));
}

// A plain tap, sent only while "Selection" is listened.
constexpr EventDeclaration kSelectionEvent {
    .listen = "Selection",
    .name = "Selection",
    .note = "after the three properties, when the user taps a row; the row is in \"selection\", not in the event",
};
// It has the same listen and name as the plain tap; only the "altKey" attribute tells the
// detail-button tap apart.
constexpr EventDeclaration kAccessorySelectionEvent {
    .listen = "Selection",
    .name = "Selection",
    .attributes = R"({"altKey": true})",
    .note = "after the three properties, when the user taps a row's detail button (\"data\" {\"altSelection\": \"all\"}); "
            "nothing at all is sent for it while \"Selection\" is not listened",
};
// This is the fallback for a plain tap, used only when "Selection" has no listener.
constexpr EventDeclaration kDefaultSelectionEvent {
    .listen = "DefaultSelection",
    .name = "DefaultSelection",
    .note = "after the three properties, when the user taps a row and \"Selection\" is not listened",
};
// `recordSelection` fills this report and the next two together with the tapped row.
constexpr ReportDeclaration kSelectionReport {
    .name = "selection",
    .kind = "[row]",
    .note = "the row the user tapped or long-pressed, counted from 0, as an array of one: with the event, else "
            "scheduled (the peer sets the selection with \"selectionIndices\")",
};
constexpr ReportDeclaration kFocusIndexReport {
    .name = "focusIndex",
    .kind = "number",
    .note = "the row of \"selection\", with it at the same times",
};
constexpr ReportDeclaration kTopIndexReport {
    .name = "topIndex",
    .kind = "number",
    .note = "the row of \"selection\", with it at the same times",
};

// Whether the rows shown may change with the next layout pass: a scroll waits for it, or the
// table or a view around it (which sizes it) needs layout.
bool waitsForLayout(const platform::TableView& table)
{
    // A pending scroll or the table's own layout can both still move the visible rows.
    if (table.hasPendingScroll() || table.needsLayout())
        return true;
    // Each ancestor is checked, since a layout pass on any of them can resize the table.
    for (auto view = table.superview(); view; view = view->superview()) {
        if (view->needsLayout())
            return true;
    }
    return false;
}

constexpr std::string_view kAbout =
    "A list of the texts of `items`, one row each. It scrolls from its first vertical `zub.widgets.ScrollBar` child on "
    "(a horizontal one changes nothing, and destroying the bar does not stop it): before one a drag scrolls nothing.";

} // namespace

// The table is built once, on the first call, by extending `Control`'s table with this widget's
// events and reports.
const WireTable& List::wire()
{
    static const WireTable table = WireTable::extend(Control::wire())
                                       .about(kAbout)
                                       .event(kSelectionEvent)
                                       .event(kAccessorySelectionEvent)
                                       .event(kDefaultSelectionEvent)
                                       .report(kSelectionReport)
                                       .report(kFocusIndexReport)
                                       .report(kTopIndexReport);
    return table;
}

const PropertyTable& List::properties()
{
    // "topIndex" and "focusIndex" both read back `firstVisibleRow`, so a focus index set to the
    // middle reads back as the top visible row. "menu" has no getter, and "enabled" reads the
    // table's selection flag.
    static const PropertyTable table
        = PropertyTable::extend<List>(Control::properties())
              .array("items", &List::setItems, [](const List& self) { return std::optional<Value>(self.items()); })
              .array("selectionIndices", &List::setSelectionIndices,
                  [](const List& self) { return std::optional<Value>(self.selectionIndices()); })
              .number("topIndex", &List::setTopIndex, &List::firstVisibleRow)
              .number("focusIndex", &List::setFocusIndex, &List::firstVisibleRow)
              .number("itemHeight", &List::setItemHeight, [](const List& self) { return std::optional<Value>(self.itemHeight()); })
              .string("toolTip", &List::setToolTip, [](const List& self) { return std::optional<std::string>(self.toolTip()); })
              .color("background", &List::setBackground, &List::tableBackground)
              .color("foreground", &List::setForeground,
                  [](const List& self) { return std::optional<platform::Color>(self.listForeground()); })
              .font("font", &List::setFont, [](const List& self) { return std::optional<TypeConverter::NativeFont>(self.listFont()); })
              .boolean("enabled", &List::setEnabled, &List::allowsSelection)
              .boolean("markupEnabled", &List::setMarkupEnabled, &List::markupEnabled)
              .string("menu", &List::setContextMenu)
              .boolean("menuDetectListener", &List::setMenuDetectFlag, &Control::menuDetectListener);
    return table;
}

const PropertyNames& List::remoteObjectProperties()
{
    // These are `Control`'s names plus the seven list properties.
    static const PropertyNames names
        = extendPropertyNames(Control::remoteObjectProperties(), { "items", "enabled", "toolTip", "selectionIndices", "markupEnabled", "topIndex", "focusIndex" });
    return names;
}

// The constructor only creates the two controllers; the wiring that needs a shared pointer to the
// list waits for `didConstruct`.
List::List(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_navigationController(platform::NavigationController::create())
    , m_listController(ListController::create())
{
}

List::~List() = default;

void List::didConstruct()
{
    RemoteClass::didConstruct();
    // `shared_from_this` can only be used once construction is over, which is why the wiring
    // happens here.
    auto self = std::static_pointer_cast<List>(shared_from_this());
    m_navigationController->setDelegate(std::weak_ptr<platform::NavigationControllerDelegate>(self));
    m_navigationController->setNavigationBarHidden(true);
    m_listController->setList(self);
    // The list controller becomes the only view controller on the stack, so its table fills the
    // widget's view.
    m_navigationController->pushViewController(m_listController, platform::Animated::No);
    auto table = m_listController->tableView();
    // The table starts locked: no scrolling, no indicators, no bounce. Only `unlockScrolling`
    // undoes this.
    table->setScrollEnabled(false);
    table->setShowsHorizontalScrollIndicator(false);
    table->setShowsVerticalScrollIndicator(false);
    table->setBounces(false);
    std::weak_ptr<List> weak = self;
    // The observer listens for `kScrollUp` from any sender, and its token lives until `destroy`.
    m_scrollUpObserver = platform::NotificationCenter::defaultCenter()->addObserver(Notifications::kScrollUp, nullptr,
        [weak](const platform::Notification&) {
            // Capturing `weak` by reference is only sound because `runSync` runs the block before
            // it returns.
            platform::MainLoop::main().runSync([&weak] {
                // The list may already be gone, or its controller cleared, when the notification
                // arrives.
                if (auto list = weak.lock(); list && list->m_listController)
                    list->m_listController->scrollUp();
            });
        });
    // Passing nothing through the setters stores the resolved default colour and font and gives
    // the bar its title colour.
    setForeground(std::nullopt);
    setFont(std::nullopt);
    // Rows start at `m_itemHeight`'s initial value, `kMinimumItemHeight`, until "itemHeight" is
    // set.
    m_listController->setRowHeight(m_itemHeight);
}

std::shared_ptr<platform::View> List::view() const
{
    return m_navigationController ? m_navigationController->view() : nullptr;
}

void List::addObject(std::shared_ptr<RemoteObject> child)
{
    // The base is called first; after that, only a `ScrollBar` that is not horizontal has any
    // effect.
    RemoteClass::addObject(child);
    auto bar = std::dynamic_pointer_cast<ScrollBar>(child);
    if (bar && !bar->horizontal())
        unlockScrolling();
}

void List::unlockScrolling()
{
    // Nothing in this file sets the flag back, so unlocking happens only once; more bars just
    // repeat the same settings.
    m_scrollUnlocked = true;
    auto table = m_listController->tableView();
    table->setScrollEnabled(true);
    table->setShowsVerticalScrollIndicator(true);
    table->setBounces(true);
    // This lets a list shorter than its view still be dragged and bounce.
    table->setAlwaysBounceVertical(true);
}

void List::destroy()
{
    // The scroll-up observer is released before the base's teardown.
    m_scrollUpObserver.reset();
    RemoteClass::destroy();
}

// MARK: Rows

void List::setItems(std::optional<Value> items)
{
    // An absent or non-array value becomes an empty list. The reload makes the controller read the
    // row count and the cells again.
    m_items = items && items->is_array() ? std::move(*items) : Value::array();
    m_listController->tableView()->reloadData();
}

std::string List::itemAt(long row) const
{
    // Rows out of range and elements that are not strings both give "". For example, with items
    // ["a", 5], row 1 and row 2 both give "".
    if (row < 0 || row >= itemCount() || !m_items[row].is_string())
        return {};
    return m_items[row].get<std::string>();
}

bool List::isRow(const Value& index) const
{
    auto row = rowNumber(index);
    return row && *row >= 0 && *row < itemCount();
}

Value List::selectionIndices() const
{
    // The table holds at most one selected row, so the result has zero or one element.
    auto selected = m_listController->tableView()->indexPathForSelectedRow();
    return selected ? Value::array({ selected->item }) : Value::array();
}

void List::setSelectionIndices(std::optional<Value> indices)
{
    auto table = m_listController->tableView();
    // An absent, non-array or empty value all clear the selection.
    if (!indices || !indices->is_array() || indices->empty()) {
        if (auto selected = table->indexPathForSelectedRow())
            table->deselectRow(*selected, platform::Animated::Yes);
        return;
    }
    // Only the first number counts: the list has one selected row.
    const Value& first = indices->front();
    // Only the first element is checked. With three rows, [9, 0] is ignored entirely, even though
    // 0 would be valid.
    if (!isRow(first))
        return;
    // The row is selected and scrolled to the middle of the table.
    table->selectRow(rowPath(static_cast<int>(*rowNumber(first))), platform::Animated::Yes, platform::TableViewScrollPosition::Middle);
}

std::optional<Value> List::firstVisibleRow() const
{
    auto table = m_listController->tableView();
    // Read after the layout that the changes made so far wait for: it sizes the table and runs
    // the scroll asked for with them. A pass lays out the whole window, so only then.
    if (table->window() && waitsForLayout(*table))
        table->layoutIfNeeded();
    // The first of the visible paths is reported, taken after any layout pass above.
    auto visible = table->indexPathsForVisibleRows();
    if (visible.empty())
        return std::nullopt;
    return Value(visible.front().item);
}

void List::setTopIndex(std::optional<Value> index)
{
    // An absent or out-of-range index is ignored without any notice.
    if (!index || !isRow(*index))
        return;
    // "topIndex" scrolls the row to the top, while "focusIndex" below centres it.
    m_listController->tableView()->scrollToRow(rowPath(static_cast<int>(*rowNumber(*index))), platform::TableViewScrollPosition::Top,
        platform::Animated::Yes);
}

void List::setFocusIndex(std::optional<Value> index)
{
    if (!index || !isRow(*index))
        return;
    m_listController->tableView()->scrollToRow(rowPath(static_cast<int>(*rowNumber(*index))), platform::TableViewScrollPosition::Middle,
        platform::Animated::Yes);
}

void List::setItemHeight(std::optional<Value> height)
{
    // `ItemHeight::bounded` clamps the request to the minimum and maximum heights. When the
    // clamped value is unchanged, the row height is not set again.
    double stored = ItemHeight::bounded(height, *this, "list");
    if (stored == m_itemHeight)
        return;
    m_itemHeight = stored;
    m_listController->setRowHeight(stored);
}

// MARK: Appearance

std::string List::toolTip() const
{
    // The title is stored as a string, so no title and an empty title both read back as "".
    return m_listController->title();
}

void List::setToolTip(std::optional<std::string> toolTip)
{
    // Unlike the tree's, the bar hides only for the empty string: no title at all shows it.
    m_navigationController->setNavigationBarHidden(toolTip && toolTip->empty());
    // An absent tooltip is stored as "", so `toolTip()` cannot tell it apart from an explicit
    // empty string, even though the bar stays visible for the absent one.
    m_listController->setTitle(toolTip.value_or(std::string()));
}

std::optional<platform::Color> List::tableBackground() const
{
    return m_listController->tableView()->backgroundColor();
}

void List::setBackground(std::optional<platform::Color> color)
{
    // The base records the colour first. Removing the background view lets the table's colour
    // show, and the bar takes the same tint.
    RemoteClass::setBackground(color);
    auto table = m_listController->tableView();
    table->setBackgroundView(nullptr);
    table->setBackgroundColor(color);
    m_navigationController->navigationBar()->setBarTintColor(color);
}

void List::setForeground(std::optional<platform::Color> color)
{
    // After this call the stored foreground is never empty, since nothing is replaced by the label
    // colour.
    auto resolved = color.value_or(FontHelper::labelColor());
    RemoteClass::setForeground(resolved);
    m_navigationController->navigationBar()->setTitleColor(resolved);
    // The reload re-runs `configure` on every cell, which is where the new colour reaches the
    // labels.
    m_listController->tableView()->reloadData();
}

platform::Color List::listForeground() const
{
    // The fallback covers reads made before any colour was stored.
    return foreground().value_or(FontHelper::labelColor());
}

void List::setFont(std::optional<TypeConverter::NativeFont> font)
{
    // As with the foreground, nothing is stored as `FontHelper::listFont()`.
    RemoteClass::setFont(font ? std::move(font) : std::optional<TypeConverter::NativeFont>(FontHelper::listFont()));
}

platform::Font List::listFont() const
{
    return font().value_or(FontHelper::listFont());
}

void List::setEnabled(bool enabled)
{
    // Nothing is stored on the list itself: the table's `allowsSelection` is both the setting and
    // the value read back.
    m_listController->tableView()->setAllowsSelection(enabled);
}

bool List::allowsSelection() const
{
    return m_listController->tableView()->allowsSelection();
}

void List::setData(std::optional<Value> data)
{
    RemoteClass::setData(data);
    auto table = m_listController->tableView();
    // The data can change "altSelection", which `configure` reads to choose each row's accessory.
    // Visible rows are reloaded explicitly unless the view is hidden.
    table->reloadData();
    if (auto view = this->view(); view && !view->isHidden())
        table->reloadRows(table->indexPathsForVisibleRows(), platform::TableViewRowAnimation::None);
}

bool List::showsDetailButtons() const
{
    // This is true only when the data's "altSelection" is "all".
    return dataForKey("altSelection", "all");
}

// MARK: Events

void List::setContextMenu(std::optional<std::string> menu)
{
    // The flag is compared before and after the change, so only a flip in whether a long press
    // means something reloads the rows. For example, replacing one menu with another does not.
    bool wanted = wantsLongPress();
    setMenu(std::move(menu));
    if (wantsLongPress() != wanted)
        reconfigureVisibleRows();
}

void List::setMenuDetectFlag(bool listen)
{
    bool wanted = wantsLongPress();
    setMenuDetectListener(listen);
    if (wantsLongPress() != wanted)
        reconfigureVisibleRows();
}

void List::reconfigureVisibleRows()
{
    // The rows on screen were handed out before; they gain or lose their long press now rather
    // than when they are next reused.
    auto table = m_listController->tableView();
    // The reload runs `configure` again on these cells, which removes old gesture recognisers and
    // adds new ones.
    table->reloadRows(table->indexPathsForVisibleRows(), platform::TableViewRowAnimation::None);
}

void List::recordSelection(Notification& message, long row) const
{
    // All three reports carry the tapped row itself, not a scroll position.
    message.report(kFocusIndexReport, row);
    message.report(kTopIndexReport, row);
    message.report(kSelectionReport, Value::array({ row }));
}

void List::rowTapped(long row)
{
    // Without a message builder for this object, nothing is recorded or sent.
    auto message = notificationForObject();
    if (!message)
        return;
    recordSelection(*message, row);
    // The order is: "Selection" if listened, else "DefaultSelection", else the changes wait for
    // the next message.
    if (m_selectionListener)
        message->fire(kSelectionEvent);
    else if (m_defaultSelectionListener)
        message->fire(kDefaultSelectionEvent);
    else
        message->schedule();
}

void List::accessoryTapped(long row)
{
    // The row is always selected on screen, even when nothing will be reported.
    m_listController->tableView()->selectRow(rowPath(static_cast<int>(row)), platform::Animated::Yes,
        platform::TableViewScrollPosition::Middle);
    // Unlike a plain tap, nothing is recorded or scheduled while "Selection" is not listened.
    if (!m_selectionListener)
        return;
    auto message = notificationForObject();
    if (!message)
        return;
    recordSelection(*message, row);
    // The "altKey" attribute is what distinguishes this from a plain tap's "Selection".
    Value attributes = Value::object();
    attributes["altKey"] = true;
    message->fire(kAccessorySelectionEvent, std::move(attributes));
}

void List::rowLongPressed(long row, bool began, platform::Point point)
{
    // This runs at each change of the press, and each change schedules the same three reports
    // again.
    if (auto message = notificationForObject()) {
        recordSelection(*message, row);
        message->schedule();
    }
    // Only the start of the press passes its point on to the context-menu path.
    if (began)
        longMouseDownDetected(point);
}

} // namespace morvix
