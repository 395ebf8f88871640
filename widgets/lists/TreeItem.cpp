/*
 * Keeps one tree row's peer-set properties and the list of its child rows, and drives the
 * TreeController that shows that list as a level. A child enters through setParent, which checks
 * its "index" before joinTree gives the item a controller. addObject and addSubItem then place the
 * child by that index and tell the controller which rows to insert, reload or remove. In a virtual
 * item the list is padded with placeholders up to the declared itemCount, and inserts and removals
 * keep that length. Changes to texts or colours rebuild the cached attributed texts and the title;
 * a child's change reaches its parent as a row reload on a later main-loop turn.
 */
#include "widgets/lists/TreeItem.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/objects/RemoteException.h"
#include "core/objects/TypeConverter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/WireNumber.h"
#include "platform/ui/controls/RefreshControl.h"
#include "widgets/lists/RefreshHandler.h"
#include "widgets/lists/Tree.h"
#include "widgets/lists/TreeController.h"
#include "widgets/text/AttributedStrings.h"

#include <algorithm>
#include <cmath>

namespace morvix {

using platform::IndexPath;
using platform::Value;

namespace {

// The description that wire() attaches to this type's wire table.
constexpr std::string_view kAbout =
    "A row of a `zub.widgets.Grid`, and the parent of the level below it. Without a \"rowTemplate\" its row shows "
    "`texts[0]` as the title (17 points) and `texts[1]` as a detail line below it (12 points), the first of "
    "`images` at the left; further `texts` show only in a row template. `font` draws the title, and the detail "
    "line in the same face (bold, italic) at its own size; with the grid's `markupEnabled` the texts are markup, "
    "drawn in those fonts. `cellForegrounds` and `cellBackgrounds` hold one colour per element of `texts` (the "
    "row's background is that of element 0), `foreground` and `background` stand for the elements without one. "
    "[protocol.md](protocol.md#rows-as-a-grid-draws-them) shows a row.";

} // namespace

// Declared once and added to the wire table by wire(), so the tree can report "expanded" for an
// item.
const ReportDeclaration TreeItem::kExpandedReport {
    .name = "expanded",
    .kind = "boolean",
    .note = "true when the item's level opens, false when it closes (by the user or by the peer's \"expanded\"): "
            "scheduled",
};

const WireTable& TreeItem::wire()
{
    // An item has no view of its own, so none of a control's input events: its base's table is
    // left out, and "listen" takes their keys to no effect.
    static const WireTable table = WireTable::extend(BasicWidget::wire()).about(kAbout).report(kExpandedReport);
    return table;
}

const PropertyTable& TreeItem::properties()
{
    // Built once on first use. "foreground" and "background" read back the row's own colours
    // (rowForeground, rowBackground), not the base's.
    static const PropertyTable table
        = PropertyTable::extend<TreeItem>(Control::properties())
              .number("index", &TreeItem::setIndex, [](const TreeItem& self) { return std::optional<Value>(self.index()); })
              .number("itemCount", &TreeItem::setItemCount, [](const TreeItem& self) { return std::optional<Value>(self.itemCount()); })
              .array("texts", &TreeItem::setTexts, [](const TreeItem& self) { return std::optional<Value>(self.texts()); })
              .array("images", &TreeItem::setImages, [](const TreeItem& self) { return std::optional<Value>(self.images()); })
              .array("cellForegrounds", &TreeItem::setCellForegrounds,
                  [](const TreeItem& self) { return std::optional<Value>(self.cellForegrounds()); })
              .array("cellBackgrounds", &TreeItem::setCellBackgrounds,
                  [](const TreeItem& self) { return std::optional<Value>(self.cellBackgrounds()); })
              .color("foreground", &TreeItem::setForeground, &TreeItem::rowForeground)
              .color("background", &TreeItem::setBackground, &TreeItem::rowBackground)
              .boolean("expanded", &TreeItem::setExpanded, &TreeItem::isExpandedFlag)
              .boolean("linesVisible", &TreeItem::setLinesVisible, &TreeItem::linesVisible)
              .boolean("virtualTreeItem", &TreeItem::setVirtualTreeItem, &TreeItem::isVirtualTreeItem);
    return table;
}

const PropertyNames& TreeItem::remoteObjectProperties()
{
    // These four names are added to Control's list, which holds the base's names.
    static const PropertyNames names = extendPropertyNames(Control::remoteObjectProperties(), { "texts", "images", "index", "itemCount" });
    return names;
}

TreeItem::TreeItem(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
{
}

TreeItem::~TreeItem() = default;

void TreeItem::didConstruct()
{
    RemoteClass::didConstruct();
}

std::shared_ptr<Tree> TreeItem::tree() const
{
    // The walk starts at the parent and passes through any number of TreeItems, so a nested item
    // still finds the Tree at the top.
    for (auto current = parent(); current; current = current->parent()) {
        if (auto tree = std::dynamic_pointer_cast<Tree>(current))
            return tree;
    }
    return nullptr;
}

long TreeItem::boundedCount(const Value& count) const
{
    using platform::WireNumber;
    // The clamped count is what is returned; the raw number is only used to decide whether to log.
    // For a declared count above kMaximumItemCount the result is kMaximumItemCount and one warning
    // is logged.
    auto bounded = WireNumber::clampedCount(count, 0, WireNumber::kMaximumItemCount);
    auto number = platform::numberValue(count);
    if (number && *number > static_cast<double>(WireNumber::kMaximumItemCount)) {
        if (auto client = this->client()) {
            client->log(LogEntry(platform::format("tree item %@ declares %@ rows; keeping the first %@", objectId(), count,
                                     Value(WireNumber::kMaximumItemCount)),
                LogEntry::Type::Warning));
        }
    }
    // A count that yields no clamped number becomes 0 rows.
    return static_cast<long>(bounded.value_or(0));
}

// MARK: Joining a tree

void TreeItem::setParent(std::shared_ptr<RemoteObject> parent)
{
    if (parent == this->parent())
        return;
    // The row is checked before anything changes, so that a bad "index" leaves the parent, the
    // table and the registry as they were.
    std::shared_ptr<TreeItem> list = std::dynamic_pointer_cast<TreeItem>(parent);
    // An item whose parent is the Tree itself lives in the root item's list, so that list is the
    // one checked.
    if (auto asTree = std::dynamic_pointer_cast<Tree>(parent))
        list = asTree->root();
    // An item that is its own list (the root under its tree) has no row to check.
    if (list && list.get() != this) {
        long row = validatedIndex(m_index, false);
        const auto& entries = list->m_subItems;
        long length = static_cast<long>(entries.size());
        // In a virtual list a null entry at the row is a placeholder the child will take, so the
        // bounds test below does not apply to it.
        bool replaces = list->m_virtualTreeItem && row < length && !entries[static_cast<std::size_t>(row)];
        // The row may equal the length, which appends. With 3 entries, index 3 passes and index 4
        // throws.
        if (!replaces && row > length)
            RemoteException::throwIncorrectParameter("index %ld is beyond the %zu rows of %s", row, entries.size(),
                list->objectId().c_str());
    }
    auto tree = std::dynamic_pointer_cast<Tree>(parent);
    if (!tree && parent) {
        if (auto item = std::dynamic_pointer_cast<TreeItem>(parent))
            tree = item->tree();
    }
    // joinTree runs before the base records the parent, so the controller and virtual flag are in
    // place when the base's setParent adds the child to its new parent.
    if (tree)
        joinTree(tree);
    RemoteClass::setParent(parent);
    // Rebuilds texts and title now that tree() can reach the tree, for markup and the tool-tip
    // fallback.
    notifyObjectChange();
}

void TreeItem::joinTree(const std::shared_ptr<Tree>& tree)
{
    // Setting the flag pads the list to the declared count when the tree has the virtual style.
    setVirtualTreeItem(tree->hasStyle(Tree::kVirtualStyle));
    // An item moved to another tree drops its old controller before getting a new one.
    if (m_treeController)
        m_treeController->destroy();
    auto self = std::static_pointer_cast<TreeItem>(shared_from_this());
    m_treeController = TreeController::create(self, tree);
    // The tree's setting is pushed down to every item already below this one.
    setLinesVisible(tree->linesVisible());
    // Every controller below gets a refresh control from the tree's handler, or loses it when
    // there is none.
    updateWithRefreshHandler(tree->namedRefreshHandler());
}

long TreeItem::validatedIndex(const Value& index, bool) const
{
    // An absent index means row 0.
    if (index.is_null())
        return 0;
    if (!platform::isNumber(index))
        RemoteException::throwIncorrectParameter("index of %s is not a number", objectId().c_str());
    // No level has more rows than the largest count it may declare.
    auto value = platform::WireNumber::number(index, 0, static_cast<double>(platform::WireNumber::kMaximumItemCount));
    // Values outside [0, kMaximumItemCount] yield no number, and fractions are rejected: 3.0 gives
    // row 3, 2.5 and -1 throw.
    if (!value || *value != std::floor(*value))
        RemoteException::throwIncorrectParameter("index %s of %s is not a row", index.dump().c_str(), objectId().c_str());
    return static_cast<long>(*value);
}

void TreeItem::destroy()
{
    // The controller is destroyed before the base's destroy, while the item is still whole.
    if (m_treeController) {
        m_treeController->destroy();
        m_treeController.reset();
    }
    // The children are about to go with the item: the rows are let go at once, so that each
    // child leaving finds no row to take out.
    if (!omitDestroy())
        m_subItems.clear();
    RemoteClass::destroy();
}

// MARK: Children

void TreeItem::addObject(std::shared_ptr<RemoteObject> child)
{
    // The base records the child before it gets a row, so the child is a known child when the
    // controller is told.
    RemoteClass::addObject(child);
    if (auto item = std::dynamic_pointer_cast<TreeItem>(child))
        addSubItem(item);
}

void TreeItem::removeObject(const RemoteObject& child)
{
    // The row goes before the base lets go of the child.
    if (auto* item = dynamic_cast<const TreeItem*>(&child))
        removeSubItem(*item);
    RemoteClass::removeObject(child);
}

void TreeItem::addSubItem(const std::shared_ptr<TreeItem>& child)
{
    // Opens the level's batch so the changes below are grouped.
    if (m_treeController)
        m_treeController->startUpdate();
    // The child shares its parent's data.
    child->setData(data());
    long length = static_cast<long>(m_subItems.size());
    // Clamped so the slot is never past the end. For example, in a list of 5, index 7 would become
    // row 5.
    long row = std::min(validatedIndex(child->m_index, false), length);
    auto slot = static_cast<std::size_t>(row);
    // Example: a virtual list of 5 with a placeholder at row 2; a child with index 2 takes that
    // slot, the length stays 5, and only row 2 is reloaded.
    if (m_virtualTreeItem && row < length && !m_subItems[slot]) {
        m_subItems.replace(slot, child);
        if (m_treeController)
            m_treeController->reload({ platform::rowPath(static_cast<int>(row)) });
        return;
    }
    // Inserting shifts the entries from the slot down by one.
    m_subItems.insert(slot, child);
    // With a single entry after the insert (the list was empty), nothing is dropped and the insert
    // below is announced.
    if (m_virtualTreeItem && m_subItems.size() >= 2) {
        // The list keeps its declared length: the last entry goes again, and every row from the
        // insertion down shows something else now.
        m_subItems.resize(m_subItems.size() - 1);
        // Example: length 5, insert at 2 gives 6, trimmed back to 5, and rows 2 to 5 are reloaded.
        if (m_treeController)
            m_treeController->reloadRows(row, static_cast<long>(m_subItems.size()));
        return;
    }
    if (m_treeController)
        m_treeController->insert({ platform::rowPath(static_cast<int>(row)) });
}

void TreeItem::removeSubItem(const TreeItem& child)
{
    // A child that is not in the list changes nothing.
    auto found = m_subItems.rowOf(child);
    if (!found)
        return;
    // The level is told first: it names the row as the list has it.
    if (m_treeController)
        m_treeController->remove({ platform::rowPath(static_cast<int>(*found)) });
    m_subItems.erase(*found);
    if (m_virtualTreeItem) {
        // The level keeps its declared count: a placeholder comes at the end.
        m_subItems.resize(m_subItems.size() + 1);
        if (m_treeController)
            m_treeController->appendRows(1);
    }
}

void TreeItem::updateVirtualItemCount(long count)
{
    // The rows come and go as runs: placeholders are only counted, and the table is told of a
    // run at once, so that a long list costs what a short one does.
    long length = static_cast<long>(m_subItems.size());
    // A negative count means no rows.
    count = std::max(count, 0L);
    if (count == length)
        return;
    // Placeholders added here are empty entries; shrinking drops the last entries, children or
    // not.
    m_subItems.resize(static_cast<std::size_t>(count));
    if (!m_treeController)
        return;
    // Example: length 10 and count 12 appends 2 rows; count 4 removes the 6 rows after row 4.
    if (count > length)
        m_treeController->appendRows(count - length);
    else
        m_treeController->removeLastRows(count, length - count);
}

// MARK: Properties

void TreeItem::setIndex(std::optional<Value> index)
{
    // Only stored. The row is read from it when the item next joins a list through setParent or
    // addSubItem.
    m_index = index.value_or(Value(0));
}

void TreeItem::setItemCount(std::optional<Value> count)
{
    Value value = count.value_or(Value(0));
    // Compared as sent, so resending the same value does not open a batch.
    if (platform::valuesEqual(value, m_itemCount))
        return;
    // The bounded count is kept beside the raw value, which getters return unchanged.
    m_declaredCount = boundedCount(value);
    m_itemCount = std::move(value);
    if (m_treeController)
        m_treeController->startUpdate();
    // Without a parent the item has no level yet; joinTree pads the list when it joins.
    if (m_virtualTreeItem && parent())
        updateVirtualItemCount(declaredCount());
}

void TreeItem::setVirtualTreeItem(bool isVirtual)
{
    m_virtualTreeItem = isVirtual;
    // Turning the flag off leaves the list at its current length.
    if (!isVirtual)
        return;
    // No table is told: the level reads the list when it first shows.
    m_subItems.resize(static_cast<std::size_t>(std::max(declaredCount(), 0L)));
}

Value TreeItem::texts() const
{
    std::lock_guard lock(m_itemMutex);
    // Returned by value, so the caller's copy stays whole while another thread writes.
    return m_texts;
}

void TreeItem::setTexts(std::optional<Value> texts)
{
    Value value = texts.value_or(Value::array());
    {
        std::lock_guard lock(m_itemMutex);
        // An equal array returns early, so no redraw is triggered.
        if (value == m_texts)
            return;
        m_texts = std::move(value);
    }
    // Called after the lock is released; notifyObjectChange reads the texts through texts().
    notifyObjectChange();
}

std::optional<platform::Color> TreeItem::rowForeground() const
{
    std::lock_guard lock(m_itemMutex);
    return m_rowForeground;
}

void TreeItem::setForeground(std::optional<platform::Color> color)
{
    {
        std::lock_guard lock(m_itemMutex);
        if (color == m_rowForeground)
            return;
        // The row keeps its own copy for per-column fallbacks before the base gets the colour.
        m_rowForeground = color;
    }
    RemoteClass::setForeground(color);
    notifyObjectChange();
}

std::optional<platform::Color> TreeItem::rowBackground() const
{
    std::lock_guard lock(m_itemMutex);
    return m_rowBackground;
}

void TreeItem::setBackground(std::optional<platform::Color> color)
{
    {
        std::lock_guard lock(m_itemMutex);
        if (color == m_rowBackground)
            return;
        m_rowBackground = color;
    }
    RemoteClass::setBackground(color);
    notifyObjectChange();
}

void TreeItem::setLinesVisible(bool visible)
{
    // Includes this item, so the whole subtree and each level's controller follow.
    forEachItem([visible](TreeItem& item) {
        item.m_linesVisible = visible;
        if (item.m_treeController)
            item.m_treeController->setLinesVisible(visible);
    });
}

// MARK: Per-column lookups

platform::AttributedString TreeItem::textForColumn(std::size_t column) const
{
    // Reads the cache built by updateAttributedTexts, not the raw texts.
    if (column < m_attributedTexts.size())
        return m_attributedTexts[column];
    return platform::AttributedString("");
}

std::string TreeItem::sentTextForColumn(std::size_t column) const
{
    std::lock_guard lock(m_itemMutex);
    // Anything other than a string at that column reads as empty.
    if (!m_texts.is_array() || column >= m_texts.size() || !m_texts[column].is_string())
        return {};
    return m_texts[column].get<std::string>();
}

namespace {

std::optional<platform::Color> columnColor(const Value& colors, std::size_t column)
{
    // A null element, or one past the end, yields no colour, so the caller falls back to the row's
    // colour.
    if (!colors.is_array() || column >= colors.size() || colors[column].is_null())
        return std::nullopt;
    return TypeConverter::toUIColor(colors[column]);
}

} // namespace

std::optional<platform::Color> TreeItem::foregroundForColumn(std::size_t column) const
{
    // Example: with cellForegrounds [null, red], column 0 uses the row foreground and column 1
    // uses red.
    if (auto color = columnColor(m_cellForegrounds, column))
        return color;
    return rowForeground();
}

std::optional<platform::Color> TreeItem::backgroundForColumn(std::size_t column) const
{
    if (auto color = columnColor(m_cellBackgrounds, column))
        return color;
    return rowBackground();
}

IndexPath TreeItem::currentItemIndexPath(const TreeItem& child) const
{
    // Row 0 is used when the child is not in the list.
    return platform::rowPath(static_cast<int>(m_subItems.rowOf(child).value_or(0)));
}

void TreeItem::selectedWithAttributes(Value attributes)
{
    // Without a tree nothing is sent.
    if (auto tree = this->tree())
        tree->sendTreeItemSelected(Tree::kCellSelectionEvent, *this, std::move(attributes));
}

// MARK: Texts and titles

void TreeItem::updateAttributedTexts()
{
    Value texts = this->texts();
    auto tree = this->tree();
    // Markup is parsed only when the item has reached a tree that enables it.
    bool markup = tree && tree->markupEnabled();
    std::vector<platform::AttributedString> attributed;
    if (texts.is_array()) {
        for (std::size_t column = 0; column < texts.size(); ++column) {
            // A non-string element becomes an empty cell, so columns stay aligned with texts.
            std::string text = texts[column].is_string() ? texts[column].get<std::string>() : "";
            std::optional<platform::AttributedString> made;
            if (markup)
                made = AttributedStrings::attributedStringFromMarkupString(text, font(), foregroundForColumn(column), this);
            // When markup is off or parsing yields nothing, the raw text is shown as it is.
            attributed.push_back(made.value_or(platform::AttributedString(text)));
        }
    }
    m_attributedTexts = std::move(attributed);
}

void TreeItem::updateTitle()
{
    if (!m_treeController)
        return;
    std::string title = textForColumn(0).string();
    // An empty first column falls back to the tree's tool tip.
    if (title.empty()) {
        if (auto tree = this->tree())
            title = tree->toolTip();
    }
    m_treeController->setTitle(title);
}

// MARK: Row redraw

void TreeItem::notifyObjectChange()
{
    // The cache is rebuilt first, because updateTitle reads column 0 from it.
    updateAttributedTexts();
    updateTitle();
    RemoteClass::notifyObjectChange();
}

void TreeItem::childObjectChanged(RemoteObject& child)
{
    // Changes during creation are not forwarded.
    if (creationPhase())
        return;
    auto* item = dynamic_cast<TreeItem*>(&child);
    // Only a child that holds a row in this list is redrawn.
    if (!item || !m_subItems.contains(*item))
        return;
    // Weak pointers keep the posted redraw from holding either item alive.
    std::weak_ptr<TreeItem> weakChild = std::static_pointer_cast<TreeItem>(item->shared_from_this());
    std::weak_ptr<TreeItem> weakParent = std::static_pointer_cast<TreeItem>(shared_from_this());
    platform::MainLoop::main().post([weakChild, weakParent] { update(weakChild, weakParent); });
}

void TreeItem::update(const std::weak_ptr<TreeItem>& weakChild, const std::weak_ptr<TreeItem>& weakParent)
{
    // Either may have gone, or the child left the list, while the redraw waited for its turn.
    auto child = weakChild.lock();
    auto parent = weakParent.lock();
    if (!child || !parent || !parent->m_treeController)
        return;
    if (!parent->m_subItems.contains(*child))
        return;
    auto controller = parent->m_treeController;
    controller->reload({ parent->currentItemIndexPath(*child) });
    auto client = parent->client();
    // Inside a message the batch is left for the end of that message to close; outside one it is
    // closed here.
    if (!client || !client->isProcessingMessage())
        controller->processingFinished();
}

// MARK: Row numbers

long TreeItem::rowIndex() const
{
    auto parent = this->parent();
    std::shared_ptr<TreeItem> list = std::dynamic_pointer_cast<TreeItem>(parent);
    // A child of the Tree itself is looked up in the root's list.
    if (auto tree = std::dynamic_pointer_cast<Tree>(parent))
        list = tree->root();
    if (!list)
        return 0;
    return static_cast<long>(list->m_subItems.rowOf(*this).value_or(0));
}

long TreeItem::rowIndexRecursive() const
{
    auto parent = this->parent();
    if (auto item = std::dynamic_pointer_cast<TreeItem>(parent))
        return rowIndex() + item->rowIndexRecursive() + 1;
    if (auto tree = std::dynamic_pointer_cast<Tree>(parent))
        return (tree->root() && tree->root().get() != this ? tree->root()->rowIndex() : 0) + rowIndex();
    return rowIndex();
}

double TreeItem::itemHeight() const
{
    auto tree = this->tree();
    // Without a tree the minimum height is used.
    return tree ? tree->itemHeight() : Tree::kMinimumItemHeight;
}

bool TreeItem::isUpdating() const
{
    // True as soon as this level's batch is open; otherwise any item below can make it true.
    if (m_treeController && m_treeController->isUpdating())
        return true;
    auto entries = m_subItems.items();
    return std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return entry->isUpdating(); });
}

// MARK: Walks

template<typename Function>
void TreeItem::forEachItem(Function&& function)
{
    // Pre-order: the item itself first, then each child's subtree in row order.
    function(*this);
    // A copy: the function may change the list.
    for (const auto& entry : m_subItems.items())
        entry->forEachItem(function);
}

void TreeItem::itemHeightChanged()
{
    forEachItem([](TreeItem& item) {
        if (item.m_treeController)
            item.m_treeController->itemHeightChanged();
    });
}

void TreeItem::backgroundColorChanged()
{
    auto tree = this->tree();
    // Without a tree, or when the tree has no background, each level is painted white.
    auto color = tree ? tree->background() : std::nullopt;
    forEachItem([color](TreeItem& item) {
        if (item.m_treeController)
            item.m_treeController->view()->setBackgroundColor(color.value_or(platform::Color::white()));
    });
}

void TreeItem::updateWithRefreshHandler(const std::shared_ptr<RefreshHandler>& handler)
{
    forEachItem([&handler](TreeItem& item) {
        if (item.m_treeController)
            item.m_treeController->setRefreshControl(handler ? handler->createRefreshControl() : nullptr);
    });
}

void TreeItem::refreshHandlerUpdatingDone()
{
    forEachItem([](TreeItem& item) {
        // Only controllers that have a refresh control are ended.
        if (item.m_treeController && item.m_treeController->refreshControl())
            item.m_treeController->refreshControl()->endRefreshing();
    });
}

// MARK: Expansion from the peer

void TreeItem::setExpanded(bool expanded)
{
    bool old = m_expanded;
    // The flag is stored before the early returns, so a second set to the same value does nothing.
    m_expanded = expanded;
    if (old == expanded)
        return;
    auto tree = this->tree();
    if (!tree)
        return;
    if (expanded) {
        // A level the tree already shows open is not pushed again.
        if (tree->isExpanded(*this))
            return;
        if (auto parentItem = std::dynamic_pointer_cast<TreeItem>(parent()))
            parentItem->setExpanded(true);
        delayedPush();
        return;
    }
    // Closing pops only a level the tree shows open.
    if (tree->isExpanded(*this))
        delayedPop();
}

void TreeItem::delayedPush()
{
    std::weak_ptr<TreeItem> weak = std::static_pointer_cast<TreeItem>(shared_from_this());
    // Captured when scheduled: if the item is being created or a batch is open, the push is posted
    // again instead of run, and the check is made anew on that later turn.
    bool waits = creationPhase() || isUpdating();
    platform::MainLoop::main().postAfter(platform::Duration(0), [weak, waits] {
        auto self = weak.lock();
        // An item destroyed before its turn is skipped.
        if (!self)
            return;
        if (waits) {
            self->delayedPush();
            return;
        }
        if (auto tree = self->tree())
            tree->pushItem(self);
    });
}

void TreeItem::delayedPop()
{
    std::weak_ptr<TreeItem> weak = std::static_pointer_cast<TreeItem>(shared_from_this());
    // Same waiting rule as delayedPush, for closing the level.
    bool waits = creationPhase() || isUpdating();
    platform::MainLoop::main().postAfter(platform::Duration(0), [weak, waits] {
        auto self = weak.lock();
        if (!self)
            return;
        if (waits) {
            self->delayedPop();
            return;
        }
        if (auto tree = self->tree())
            tree->popItem(self);
    });
}

} // namespace morvix
