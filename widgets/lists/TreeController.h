#pragma once
// The table controller that shows one level of a tree.

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/tables/IndexRuns.h"
#include "platform/ui/tables/TableViewController.h"
#include "widgets/lists/TreeMapping.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace morvix {

class Tree;
class TreeItem;

namespace platform {
class GestureRecognizer;
class LongPressGestureRecognizer;
}

/// Shows the children of its parent item as the rows of a one-section table, and is that table's
/// data source and delegate. Owned by the parent item; holds the item and the tree weakly.
///
/// Batches. Items open a batch (`startUpdate`) before they change their children, and name the
/// changed rows through `insert`, `remove` (mapped by `TreeMapping` to the rows before the batch),
/// `reload` (each row at most once per batch), `appendRows` and `removeLastRows`. Rows appended
/// at the end (a count raised, the placeholder a virtual level adds for a row destroyed) are
/// counted only, and named to the table as one run of the last rows when the batch closes; rows
/// taken off the end take those first, then the table's own as one run: so a level whose count
/// goes up and down, and whose rows are destroyed, in one message always names rows the table has
/// on each side of the batch, and a batch costs what the shown rows cost. The table asks nothing
/// per row of the controller. While the batch is open the table is told the number of entries
/// the list had when it opened, except while the controller itself begins or ends the batch,
/// when it is told the number of entries it has now (in a virtual level the declared "itemCount";
/// in another the items made for it, whatever count it declares): so the table's check of the
/// batch catches only the controller's own mistakes. "ProcessingFinished" closes the batch; it
/// may be posted on any thread, and the controller hands the work to the main thread before it
/// takes the batch lock, never waiting for the main thread while it holds the lock.
///
/// Window report (virtual levels): when the first visible row changes while scrolling, the level
/// reports "topItemIndex" = the parent's `rowIndexRecursive` + the first visible row, moved ahead
/// by the visible cells in the direction of scrolling and kept within the level, and sent only
/// once it moved more than 0.75 × the visible cells from the last value sent. The end of a drag
/// without deceleration and the end of a deceleration always send the unadjusted value.
///
/// Main thread only, apart from the notification handler.
class TreeController final : public platform::TableViewController {
public:
    static constexpr double kLongPressDuration = 0.5;

    static std::shared_ptr<TreeController> create(const std::shared_ptr<TreeItem>& item, const std::shared_ptr<Tree>& tree);
    ~TreeController() override;
    const char* className() const override { return "TreeController"; }

    std::shared_ptr<TreeItem> parentItem() const { return m_parentItem.lock(); }
    std::shared_ptr<Tree> tree() const { return m_tree.lock(); }

    /// Scrolling follows the tree's scroll bars; the selection survives the level's return only
    /// with the style "FULL_SELECTION".
    void applyTreeStyle(const Tree& tree);

    // Row changes, called by the items.
    // Rows are the list's rows at the time of the call: after an insertion, before a removal.
    void insert(const std::vector<platform::IndexPath>& paths);
    /// The rows go, one after another, each named before it goes.
    void remove(const std::vector<platform::IndexPath>& paths);
    /// Reloads the rows the table had (each at most once per batch); rows appended in the batch
    /// need none.
    void reload(const std::vector<platform::IndexPath>& paths);
    /// `count` rows were added at the end of the list.
    void appendRows(long count);
    /// The `count` rows from `first` on, the last ones, went, the last first.
    void removeLastRows(long first, long count);
    /// The rows from `first` up to `end` show something else now: those the table shows are
    /// reloaded (each at most once per batch); the others have no cells to redo.
    void reloadRows(long first, long end);
    /// Opens a batch when none is open.
    void startUpdate();
    /// Closes the open batch; nothing when none is open.
    void endUpdate();
    /// Opens the batch and passes on the paths, in order, except those already changed in the
    /// batch when `force` is off.
    std::vector<platform::IndexPath> addToUpdate(const std::vector<platform::IndexPath>& paths, bool force);
    bool isUpdating() const;
    /// Closes the open batch and, the first time, reloads the visible level. Main thread.
    void processingFinished();
    /// Reloads all rows when the level is on top and no batch is open.
    void updateUI();
    bool isValidRow(long row) const;
    std::shared_ptr<TreeItem> itemAt(long row) const;

    void setLinesVisible(bool visible);
    bool linesVisible() const { return m_linesVisible; }
    void itemHeightChanged();
    /// Scrolls the row at the table's top left to the top, animated.
    void scrollUp();
    /// The window report of `scrollViewDidScroll` (virtual levels only).
    void recomputeWindow();
    /// Stops observing notifications.
    void destroy();

    long topIndex() const { return m_topIndex; }
    long lastSentTopIndex() const { return m_lastSentTopIndex; }

    // ViewController
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // TableViewDataSource and delegate
    int numberOfRows(platform::TableView& tableView, int section) override;
    /// No: every row of a level is the tree's item height.
    bool sizesRows(platform::TableView&) override { return false; }
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& tableView, platform::IndexPath indexPath) override;
    void didSelectRow(platform::TableView& tableView, platform::IndexPath indexPath) override;
    void accessoryButtonTapped(platform::TableView& tableView, platform::IndexPath indexPath) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;

protected:
    TreeController() = default;

private:
    void setUp(const std::shared_ptr<TreeItem>& item, const std::shared_ptr<Tree>& tree);
    long entryCount() const;
    /// `reload` of rows named as the table has them.
    void reloadTableRows(const std::vector<platform::IndexPath>& paths);
    void sendTopIndex();
    int updateScrollDirection();
    void longPressDetected(platform::GestureRecognizer& recognizer);

    std::weak_ptr<Tree> m_tree;
    std::weak_ptr<TreeItem> m_parentItem;
    bool m_initialized = false;
    bool m_linesVisible = false;
    long m_topIndex = 0;
    long m_lastSentTopIndex = 0;
    double m_lastContentOffset = 0;
    platform::Size m_oldSize;
    // Guards the open batch, m_updating and m_treeMapping; the table calls back into the
    // controller while it is held, hence recursive.
    mutable std::recursive_mutex m_updateMutex;
    std::map<int, platform::IndexRuns> m_updating; // the rows changed in the batch, by section
    TreeMapping m_treeMapping;
    bool m_transactionStarted = false;
    long m_beforeItemCount = 0;
    long m_appendedRows = 0; // the last rows of the list, appended in the open batch
    bool m_insertedRows = false; // `insert` named rows in the open batch
    bool m_calledByUpdate = false;
    std::shared_ptr<platform::LongPressGestureRecognizer> m_longPress;
    std::vector<platform::ObserverToken> m_observers;
};

} // namespace morvix
