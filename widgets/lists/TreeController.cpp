/*
 * Implements the level controller. setUp wires up the table, the default cell and two notification
 * observers. Items then drive batches through startUpdate, the row-change calls and
 * processingFinished, which closes the batch. All batch state sits behind a recursive mutex,
 * because the table calls numberOfRows back while beginUpdates, insertRows or endUpdates runs
 * inside those locked methods. Rows appended in a batch stay a count in m_appendedRows until
 * endUpdate names them as one run. Scrolling feeds recomputeWindow and sendTopIndex, which turn
 * the first visible row into a "topItemIndex" report on the tree's notification.
 */
#include "widgets/lists/TreeController.h"

#include "core/objects/BasicObject.h"
#include "core/outgoing/Notification.h"
#include "core/outgoing/Notifications.h"
#include "platform/foundation/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/gestures/LongPressGestureRecognizer.h"
#include "widgets/lists/GridTreeCell.h"
#include "widgets/lists/RowTemplateCell.h"
#include "widgets/lists/Template.h"
#include "widgets/lists/Tree.h"
#include "widgets/lists/TreeItem.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvix {

using platform::IndexPath;
using platform::Value;

namespace {

// Reuse identifier for cells made when the tree has no row template; registered in setUp and
// dequeued in cellForRow.
constexpr const char* kDefaultCellIdentifier = "GridTreeCell";
// Fraction of the visible cell count that an adjusted top index must move past before sendTopIndex
// reports it again.
constexpr double kPrefetchThreshold = 0.75;

} // namespace

std::shared_ptr<TreeController> TreeController::create(const std::shared_ptr<TreeItem>& item, const std::shared_ptr<Tree>& tree)
{
    // Built through setUp rather than the constructor, because setUp needs ViewController::self()
    // to give the observers a weak pointer.
    auto controller = std::shared_ptr<TreeController>(new TreeController());
    controller->setUp(item, tree);
    return controller;
}

TreeController::~TreeController() = default;

void TreeController::setUp(const std::shared_ptr<TreeItem>& item, const std::shared_ptr<Tree>& tree)
{
    // Both are stored first: itemHeightChanged and later calls read them through m_tree and
    // m_parentItem.
    m_parentItem = item;
    m_tree = tree;
    auto table = tableView();
    setLinesVisible(false);
    // A tree with no background gives the level a white table.
    table->setBackgroundColor(tree->background().value_or(platform::Color::white()));
    applyTreeStyle(*tree);
    table->registerCell(kDefaultCellIdentifier, [] { return GridTreeCell::create(kDefaultCellIdentifier); });
    itemHeightChanged();
    auto center = platform::NotificationCenter::defaultCenter();
    // The observer blocks capture only this weak pointer, so the notification center never keeps
    // the controller alive; destroy drops the tokens.
    std::weak_ptr<TreeController> weak = std::static_pointer_cast<TreeController>(ViewController::self());
    // Heard on the posting thread, which may be the network thread; the batch belongs to the main
    // thread, so the work is handed there first and the batch lock taken only there.
    m_observers.push_back(center->addObserver(std::string(BasicObject::kProcessingFinished), nullptr, [weak](const platform::Notification&) {
        // runSync finishes before the handler returns, so capturing weak by reference stays valid.
        platform::MainLoop::main().runSync([&weak] {
            if (auto self = weak.lock())
                self->processingFinished();
        });
    }));
    m_observers.push_back(center->addObserver(Notifications::kScrollUp, nullptr, [weak](const platform::Notification&) {
        platform::MainLoop::main().runSync([&weak] {
            if (auto self = weak.lock())
                self->scrollUp();
        });
    }));
}

void TreeController::applyTreeStyle(const Tree& tree)
{
    // Without FULL_SELECTION the table clears its selection when the level reappears.
    setClearsSelectionOnViewWillAppear(!tree.hasStyle(Tree::kFullSelectionStyle));
    tableView()->setScrollEnabled(tree.hScroll() || tree.vScroll());
}

void TreeController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    std::weak_ptr<TreeController> weak = std::static_pointer_cast<TreeController>(ViewController::self());
    // Weak capture so the recognizer, which the controller owns, does not keep the controller
    // alive.
    m_longPress = platform::LongPressGestureRecognizer::create([weak](platform::GestureRecognizer& recognizer) {
        if (auto self = weak.lock())
            self->longPressDetected(recognizer);
    });
    m_longPress->setMinimumPressDuration(kLongPressDuration);
    m_longPress->setCancelsTouchesInView(true);
    view()->addGestureRecognizer(m_longPress);
}

void TreeController::destroy()
{
    m_observers.clear();
}

long TreeController::entryCount() const
{
    auto item = m_parentItem.lock();
    // A level whose parent item is gone reports no entries, so the table shows no rows.
    return item ? static_cast<long>(item->subItems().size()) : 0;
}

// MARK: Batches

void TreeController::startUpdate()
{
    // The flag makes nested openings no-ops; the first one records the count the table keeps
    // seeing until the batch closes.
    std::lock_guard lock(m_updateMutex);
    if (m_transactionStarted)
        return;
    m_transactionStarted = true;
    m_beforeItemCount = entryCount();
    // While this is set, numberOfRows answers with the current count instead of m_beforeItemCount.
    m_calledByUpdate = true;
    tableView()->beginUpdates();
    m_calledByUpdate = false;
}

void TreeController::endUpdate()
{
    std::lock_guard lock(m_updateMutex);
    if (!m_transactionStarted)
        return;
    auto table = tableView();
    // The rows appended in the batch are the last ones now, whatever came and went before them.
    m_insertedRows = false;
    // Example: 12 entries with 4 appended gives the run of rows 8 to 11, inserted before
    // endUpdates checks the counts.
    if (long appended = std::exchange(m_appendedRows, 0); appended > 0) {
        long count = entryCount();
        table->insertRowRange({ 0, static_cast<int>(count - appended), static_cast<int>(appended) },
            platform::TableViewRowAnimation::Middle);
    }
    m_calledByUpdate = true;
    table->endUpdates();
    m_calledByUpdate = false;
    m_transactionStarted = false;
}

bool TreeController::isUpdating() const
{
    std::lock_guard lock(m_updateMutex);
    return m_transactionStarted;
}

std::vector<IndexPath> TreeController::addToUpdate(const std::vector<IndexPath>& paths, bool force)
{
    std::lock_guard lock(m_updateMutex);
    // Opens a batch if none is open, so calling addToUpdate alone is enough to start one.
    startUpdate();
    std::vector<IndexPath> passed;
    for (const auto& path : paths) {
        auto& changed = m_updating[path.section];
        // m_updating records each row once per section. Without force, a row already touched in
        // the batch is dropped, which keeps reloads to one per row.
        if (!force && changed.contains(path.item))
            continue;
        changed.add(path.item);
        passed.push_back(path);
    }
    return passed;
}

void TreeController::insert(const std::vector<IndexPath>& paths)
{
    std::lock_guard lock(m_updateMutex);
    // Once set, reload stops translating rows through the mapping for the rest of the batch.
    m_insertedRows = m_insertedRows || !paths.empty();
    tableView()->insertRows(addToUpdate(paths, true), platform::TableViewRowAnimation::Middle);
}

void TreeController::remove(const std::vector<IndexPath>& paths)
{
    std::lock_guard lock(m_updateMutex);
    startUpdate();
    // A row appended in this batch goes without a word: the table never had it.
    long entries = entryCount();
    std::vector<IndexPath> announced;
    for (const auto& path : paths) {
        // The list still holds the row when this is called. Example: 10 entries with 3 appended.
        // Row 8 is appended, so the appended count drops to 2 and entries drops to 9. Row 2 is
        // then below 9 − 2 and is announced.
        if (path.item >= entries - m_appendedRows)
            --m_appendedRows;
        else
            announced.push_back(path);
        // Each named row goes before the next one is named, so the boundary moves down by one per
        // path.
        --entries;
    }
    // Removals are turned into the row numbers the table had before the batch.
    auto mapped = m_treeMapping.removeAtIndexPaths(announced);
    tableView()->deleteRows(addToUpdate(mapped, true), platform::TableViewRowAnimation::Middle);
}

void TreeController::reload(const std::vector<IndexPath>& paths)
{
    std::lock_guard lock(m_updateMutex);
    startUpdate();
    // The rows appended in this batch are new to the table, which asks for them anyway; the
    // others are named as the table had them, as far as the removals tell (rows inserted in
    // the batch are not counted by the mapping, so it is left alone then).
    long firstAppended = entryCount() - m_appendedRows;
    std::vector<IndexPath> named;
    for (const auto& path : paths) {
        if (path.item < firstAppended)
            named.push_back(m_insertedRows ? path : m_treeMapping.indexPathFor(path.item));
    }
    reloadTableRows(named);
}

void TreeController::reloadTableRows(const std::vector<IndexPath>& paths)
{
    // Without force, rows already deleted or reloaded in this batch are skipped, and an empty
    // result calls nothing on the table.
    auto passed = addToUpdate(paths, false);
    if (!passed.empty())
        tableView()->reloadRows(passed, platform::TableViewRowAnimation::None);
}

void TreeController::appendRows(long count)
{
    std::lock_guard lock(m_updateMutex);
    startUpdate();
    if (count > 0)
        m_appendedRows += count;
}

void TreeController::removeLastRows(long first, long count)
{
    std::lock_guard lock(m_updateMutex);
    startUpdate();
    if (count < 1)
        return;
    // Rows appended in this batch go first: the table never had them.
    long unannounced = std::min(count, m_appendedRows);
    m_appendedRows -= unannounced;
    count -= unannounced;
    if (count < 1)
        return;
    auto mapped = m_treeMapping.removeRange(first, count);
    // Marking the deleted run keeps a later reload in the same batch from naming those rows.
    m_updating[0].add(mapped.first, mapped.count);
    tableView()->deleteRowRange(mapped, platform::TableViewRowAnimation::Middle);
}

void TreeController::reloadRows(long first, long end)
{
    std::lock_guard lock(m_updateMutex);
    std::vector<IndexPath> shown;
    for (const auto& path : tableView()->indexPathsForVisibleRows()) {
        // Only rows with cells on screen are reloaded; the table asks for the others when they
        // scroll in.
        if (path.section == 0 && path.item >= first && path.item < end)
            shown.push_back(path);
    }
    if (!shown.empty())
        reloadTableRows(shown);
}

void TreeController::processingFinished()
{
    std::lock_guard lock(m_updateMutex);
    if (m_transactionStarted) {
        // The mapping and change record are cleared before endUpdate, so the next batch starts
        // from the table's current rows.
        m_treeMapping.reset();
        m_updating.clear();
        endUpdate();
    }
    // The first finished message also reloads the whole level once; later ones only close batches.
    if (m_initialized)
        return;
    m_initialized = true;
    updateUI();
}

void TreeController::updateUI()
{
    auto navigation = navigationController();
    // Reloading is skipped for levels under the top one, and while a batch is open, where
    // reloadData would bypass the batch's row counts.
    if (!navigation || navigation->topViewController().get() != this || isUpdating())
        return;
    tableView()->reloadData();
}

int TreeController::numberOfRows(platform::TableView&, int)
{
    std::lock_guard lock(m_updateMutex);
    // With no batch open, the table sees the live count.
    if (!m_transactionStarted)
        return static_cast<int>(entryCount());
    if (!m_calledByUpdate)
        return static_cast<int>(m_beforeItemCount);
    // The entries the level holds now: in a virtual level as many as the declared count, in
    // another the items made for it, whatever count it declares.
    return static_cast<int>(entryCount());
}

// MARK: Rows

bool TreeController::isValidRow(long row) const
{
    auto item = m_parentItem.lock();
    if (!item || row < 0)
        return false;
    const auto& entries = item->subItems();
    // A null slot counts as no row, so itemAt gives nullptr and the cells receive a null item.
    return row < static_cast<long>(entries.size()) && entries[row] != nullptr;
}

std::shared_ptr<TreeItem> TreeController::itemAt(long row) const
{
    if (!isValidRow(row))
        return nullptr;
    return m_parentItem.lock()->subItems()[row];
}

std::shared_ptr<platform::TableViewCell> TreeController::cellForRow(platform::TableView& table, IndexPath indexPath)
{
    auto item = itemAt(indexPath.item);
    auto tree = m_tree.lock();
    // A tree with a row template uses template cells; otherwise the default grid cell also gets
    // the tree.
    if (auto rowTemplate = tree ? tree->rowCellTemplate() : nullptr) {
        auto cell = std::dynamic_pointer_cast<RowTemplateCell>(table.dequeueReusableCell(rowTemplate->reuseIdentifier()));
        if (!cell)
            cell = RowTemplateCell::create(rowTemplate, rowTemplate->reuseIdentifier());
        cell->updateWith(item);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<GridTreeCell>(table.dequeueReusableCell(kDefaultCellIdentifier));
    if (!cell)
        cell = GridTreeCell::create(kDefaultCellIdentifier);
    cell->updateWith(item, tree);
    return cell;
}

void TreeController::didSelectRow(platform::TableView&, IndexPath indexPath)
{
    auto item = itemAt(indexPath.item);
    auto tree = m_tree.lock();
    // The parent item may have expired, in which case the tree gets a null parent.
    if (item && tree)
        tree->itemClicked(item, m_parentItem.lock());
}

void TreeController::accessoryButtonTapped(platform::TableView&, IndexPath indexPath)
{
    auto item = itemAt(indexPath.item);
    auto tree = m_tree.lock();
    if (item && tree)
        tree->altItemClicked(item, m_parentItem.lock());
}

void TreeController::setLinesVisible(bool visible)
{
    m_linesVisible = visible;
    tableView()->setSeparatorStyle(visible ? platform::TableViewSeparatorStyle::SingleLine : platform::TableViewSeparatorStyle::None);
}

void TreeController::itemHeightChanged()
{
    if (auto tree = m_tree.lock())
        tableView()->setRowHeight(tree->itemHeight());
}

void TreeController::scrollUp()
{
    auto table = tableView();
    // Does nothing when no row lies at the table's top-left point.
    if (auto path = table->indexPathForRowAt({ 0, 0 }))
        table->scrollToRow(*path, platform::TableViewScrollPosition::Top, platform::Animated::Yes);
}

// MARK: Appearance and layout

void TreeController::viewDidAppear(bool animated)
{
    TableViewController::viewDidAppear(animated);
    updateUI();
}

void TreeController::viewDidLayoutSubviews()
{
    TableViewController::viewDidLayoutSubviews();
    auto size = view()->frame().size;
    // The frame size detects a change, but the tree is told the bounds size, and only when the
    // size actually changed.
    if (size == m_oldSize)
        return;
    if (auto tree = m_tree.lock())
        tree->sizeChanged(view()->bounds().size);
    m_oldSize = size;
}

// MARK: Window report

void TreeController::scrollViewDidScroll(platform::ScrollView&)
{
    recomputeWindow();
}

void TreeController::recomputeWindow()
{
    auto item = m_parentItem.lock();
    // Only virtual levels with a loaded view report a window.
    if (!item || !item->isVirtualTreeItem() || !isViewLoaded())
        return;
    auto visible = tableView()->indexPathsForVisibleRows();
    if (visible.empty())
        return;
    long first = visible.front().item;
    // The report goes out only when the first visible row changes.
    if (first == m_topIndex)
        return;
    m_topIndex = first;
    sendTopIndex();
}

void TreeController::scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate)
{
    if (!willDecelerate)
        scrollViewDidEndDecelerating(scrollView);
}

void TreeController::scrollViewDidEndDecelerating(platform::ScrollView&)
{
    // Syncing the last offset first makes updateScrollDirection return 0, so the report is
    // unadjusted and skips the threshold.
    m_lastContentOffset = tableView()->contentOffset().y;
    updateUI();
    sendTopIndex();
}

int TreeController::updateScrollDirection()
{
    double offset = tableView()->contentOffset().y;
    // 1 means the offset decreased (toward the top), 2 means it increased, and 0 means it did not
    // move. Each call also records the new offset.
    int direction = offset < m_lastContentOffset ? 1 : offset > m_lastContentOffset ? 2 : 0;
    m_lastContentOffset = offset;
    return direction;
}

void TreeController::sendTopIndex()
{
    auto item = m_parentItem.lock();
    auto tree = m_tree.lock();
    if (!item || !tree)
        return;
    int direction = updateScrollDirection();
    long parentRow = item->rowIndexRecursive();
    long value = parentRow + m_topIndex;
    long cells = static_cast<long>(tableView()->visibleCells().size());
    // Example: parent row 20, top index 5, 10 visible cells and 100 entries, scrolling down. The
    // value becomes min(119, 35) = 35. If 30 was sent last, a change of 5 is not above 7.5, so
    // nothing is sent.
    if (direction == 1)
        value = std::max(parentRow, value - cells);
    else if (direction == 2)
        value = std::min(parentRow + entryCount() - 1, value + cells);
    // A value with no direction always goes out; a moving one only past the threshold.
    if (direction != 0 && !(std::fabs(static_cast<double>(m_lastSentTopIndex - value)) > kPrefetchThreshold * static_cast<double>(cells)))
        return;
    m_lastSentTopIndex = value;
    auto message = tree->notificationForObject();
    if (!message)
        return;
    message->report(Tree::kTopItemIndexReport, value);
    // The report rides on a SetData event when the peer listens for it; otherwise it waits in the
    // scheduled notification.
    if (tree->setDataListener())
        message->fire(Tree::kSetDataEvent, Value::object());
    else
        message->schedule();
}

// MARK: Long press

void TreeController::longPressDetected(platform::GestureRecognizer& recognizer)
{
    auto tree = m_tree.lock();
    // Long presses matter only when the tree has a context menu or a menu-detect listener.
    if (!tree || (!tree->hasContextMenu() && !tree->menuDetectListener()))
        return;
    auto table = tableView();
    auto path = table->indexPathForRowAt(recognizer.locationIn(table.get()));
    if (path) {
        if (auto item = itemAt(path->item))
            tree->scheduleSelection(*item);
    }
    if (recognizer.state() != platform::GestureState::Began)
        return;
    // In the page shown, as every other event of the session reports its point.
    auto display = tree->displayView();
    tree->longMouseDownDetected(recognizer.locationOfTouch(0, display.get()));
}

} // namespace morvix
