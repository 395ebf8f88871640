/*
 * Tests a collection view laid out by a flow layout over forty items 50 points high, in a view 320
 * by 400. ItemSource serves as both data source and layout delegate: it counts count and size
 * queries and cells made, and logs highlight, unhighlight and select calls. CountingCell records
 * the item it was last served for and how often it was reused. SetUp runs the harness until idle,
 * so each test starts after the first layout pass. The tests cover scrolling and cell reuse,
 * layout preparation, flow rows inside insets, batch updates and their fallbacks, touches,
 * scrolling to an item and pull to refresh.
 */
#include "platform/ui/tables/CollectionView.h"

#include "platform/ui/Window.h"
#include "platform/ui/controls/RefreshControl.h"
#include "platform/ui/rendering/TreeDump.h"
#include "platform/ui/rendering/UITestHarness.h"
#include "platform/ui/tables/CollectionViewCell.h"
#include "platform/ui/tables/CollectionViewFlowLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvix::platform;

namespace {

// A cell that counts how often it was prepared for reuse.
class CountingCell final : public CollectionViewCell {
public:
    // The constructor is private, so this factory is the only way to make a cell; it calls
    // buildSubviews once a shared_ptr owns the cell.
    static std::shared_ptr<CountingCell> create()
    {
        auto cell = std::shared_ptr<CountingCell>(new CountingCell());
        cell->buildSubviews();
        return cell;
    }
    // The base reset still runs first; the count lets the first test check that a cell shown at
    // item 32 came from reuse.
    void prepareForReuse() override
    {
        CollectionViewCell::prepareForReuse();
        ++reuses;
    }
    // A value of -1 means the cell was never served; itemOfCell also returns -1 when there is no
    // cell.
    int item = -1; // the item the cell was last given
    int reuses = 0;

private:
    CountingCell() : CollectionViewCell({}) { }
};

// One section of items whose heights the test sets, counting what the view asks of it.
class ItemSource final : public CollectionViewDataSource, public CollectionViewDelegateFlowLayout {
public:
    // Both the count and the sizes come from this vector, so tests change it before a reload or a
    // batch to keep the two in agreement.
    std::vector<double> heights;
    double width = 320;
    int countQueries = 0;
    int sizeQueries = 0;
    int cellsMade = 0;
    std::vector<std::string> touches;

    int numberOfItems(CollectionView&, int) override
    {
        ++countQueries;
        return static_cast<int>(heights.size());
    }
    std::shared_ptr<View> cellForItem(CollectionView& view, IndexPath path) override
    {
        // The static cast holds only because the "cell" factory registered in SetUp always returns
        // a CountingCell.
        auto cell = std::static_pointer_cast<CountingCell>(view.dequeueReusableCell("cell", path));
        cell->item = path.item;
        return cell;
    }
    std::optional<Size> sizeForItem(CollectionView&, CollectionViewFlowLayout&, IndexPath path) override
    {
        ++sizeQueries;
        // at() throws for an item past the vector, so a size query beyond the count fails the test
        // loudly.
        return Size { width, heights.at(static_cast<std::size_t>(path.item)) };
    }
    // With zero spacing and heights of 50, item i starts at 50 × i, which the scroll checks rely
    // on.
    std::optional<double> minimumLineSpacing(CollectionView&, CollectionViewFlowLayout&, int) override { return 0.0; }
    void didHighlightItem(CollectionView&, IndexPath path) override { touches.push_back("highlight " + std::to_string(path.item)); }
    void didUnhighlightItem(CollectionView&, IndexPath path) override { touches.push_back("unhighlight " + std::to_string(path.item)); }
    void didSelectItem(CollectionView&, IndexPath path) override { touches.push_back("select " + std::to_string(path.item)); }
};

class CollectionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = std::make_shared<ItemSource>();
        // 40 items × 50 points give a content height of 2000, and the 400-point view shows 8 of
        // them.
        source->heights.assign(40, 50);
        view = CollectionView::create({ 0, 0, 320, 400 });
        // The factory runs only when no reusable cell is waiting, so cellsMade counts new cells
        // and excludes reused ones.
        view->registerCell("cell", [this] {
            ++source->cellsMade;
            return CountingCell::create();
        });
        view->setDataSource(source);
        view->setDelegate(source);
        harness.window()->addSubview(view);
        harness.runUntilIdle();
    }

    std::vector<int> visibleItems() const
    {
        std::vector<int> items;
        for (const auto& path : view->indexPathsForVisibleItems())
            items.push_back(path.item);
        return items;
    }
    static std::vector<int> range(int from, int to)
    {
        std::vector<int> items;
        for (int item = from; item < to; ++item)
            items.push_back(item);
        return items;
    }
    int itemOfCell(int item) const
    {
        // dynamic_pointer_cast gives null when the item has no cell, and that maps to -1.
        auto cell = std::dynamic_pointer_cast<CountingCell>(view->cellForItem({ 0, item }));
        return cell ? cell->item : -1;
    }

    UITestHarness harness;
    std::shared_ptr<ItemSource> source;
    std::shared_ptr<CollectionView> view;
};

TEST_F(CollectionViewTest, TheLayoutAsksEachSizeOncePerPreparationAndOnlyVisibleItemsHaveReusedCells)
{
    EXPECT_EQ(view->contentSize(), Size(320, 40 * 50));
    // Preparing the layout asked each of the 40 items for its size exactly once.
    EXPECT_EQ(source->sizeQueries, 40);
    EXPECT_EQ(visibleItems(), range(0, 8));
    // Scrolling asks no sizes; cells that leave are handed out again, prepared for reuse.
    for (int step = 1; step <= 32; ++step) {
        // An offset of 50 × step puts item step at the top, so items step to step + 7 show.
        view->setContentOffset({ 0, 50.0 * step });
        ASSERT_EQ(visibleItems(), range(step, step + 8)) << "at item " << step;
    }
    EXPECT_EQ(source->sizeQueries, 40);
    // Eight cells show at once; allowing one more than that means the rest of the 40 items must
    // have reused cells.
    EXPECT_LE(source->cellsMade, 9);
    // At the last step, 32, items 32 to 39 show, and the cell at 32 was last served for item 32.
    EXPECT_EQ(itemOfCell(32), 32);
    EXPECT_GT(std::static_pointer_cast<CountingCell>(view->cellForItem({ 0, 32 }))->reuses, 0);
    EXPECT_EQ(view->cellForItem({ 0, 0 }), nullptr);
    EXPECT_NE(dumpTree(*view).find("\"item 33\""), std::string::npos) << dumpTree(*view);

    // A new width prepares the layout again; so does a reload, which keeps the pools.
    source->width = 100;
    // Width 300 prepares the layout again and asks all 40 sizes a second time: 40 + 40 = 80.
    view->setFrame({ 0, 0, 300, 400 });
    view->layoutIfNeeded();
    EXPECT_EQ(source->sizeQueries, 80);
    // Three items with heights 0, 120 and 0: the reload asks 3 sizes (80 + 3 = 83) and the content
    // is 120 points high.
    source->heights.assign(3, 0);
    source->heights[1] = 120;
    view->setContentOffset({ 0, 0 });
    view->reloadData();
    EXPECT_EQ(source->sizeQueries, 83);
    EXPECT_EQ(view->contentSize().height, 120);
    EXPECT_EQ(visibleItems(), std::vector<int> { 1 }) << "items without height get no cell";
    EXPECT_EQ(view->indexPathForItemAt({ 120, 60 }), (IndexPath { 0, 1 }));
    // A y of 130 lies below the 120-point content, so no item is hit.
    EXPECT_EQ(view->indexPathForItemAt({ 120, 130 }), std::nullopt);
}

TEST_F(CollectionViewTest, TheFlowFillsRowsInsideTheInsetsAndAnInstalledLayoutIsPreparedAtOnce)
{
    // With the delegate cleared, the layout's own size, spacings and insets apply instead of
    // ItemSource's answers.
    view->setDelegate(std::weak_ptr<CollectionViewDelegate>());
    view->setLayout({ { 100, 40 }, 5, 10, { 10, 15, 10, 15 } });
    // 290 points of row: two items of 100 with 10 between fit, a third does not.
    EXPECT_EQ(view->frameForItem({ 0, 1 }), Rect(125, 10, 100, 40));
    // A row is 290 points wide: 100 + 10 + 100 = 210 fits, but a third item would need 320. Item 2
    // starts a second row at 10 + 40 + 5 = 55.
    EXPECT_EQ(view->frameForItem({ 0, 2 }), Rect(15, 55, 100, 40));
    EXPECT_EQ(view->contentSize(), Size(320, 10 + 20 * 40 + 19 * 5 + 10));
    // One 320-by-30 item per row: item 13 lies at 13 × 30 = 390, still inside the 400-point
    // bounds, while item 14 at 420 has no cell.
    auto layout = CollectionViewFlowLayout::create({ { 320, 30 }, 0, 0, {} });
    view->setCollectionViewLayout(layout, Animated::Yes);
    EXPECT_EQ(view->collectionViewLayout(), layout);
    EXPECT_EQ(layout->preparationCount(), 1);
    EXPECT_EQ(view->contentSize().height, 40 * 30);
    EXPECT_EQ(view->cellForItem({ 0, 13 })->frame(), Rect(0, 390, 320, 30));
    EXPECT_EQ(view->cellForItem({ 0, 14 }), nullptr);
}

TEST_F(CollectionViewTest, BatchesApplyAgainstTheItemsBeforeAndAfterAndFallBackWhenTheyDoNotFit)
{
    source->heights.assign(6, 50);
    view->reloadData();
    auto cellOf1 = view->cellForItem({ 0, 1 });
    int counts = source->countQueries;
    int sizes = source->sizeQueries;
    bool completed = false;

    // Item 2 goes, one comes in first, item 4 is reloaded and item 5 moves to the second place.
    source->heights.assign(6, 50);
    view->performBatchUpdates([&] {
        view->moveItem({ 0, 5 }, { 0, 1 });
        view->reloadItems({ { 0, 4 } });
        view->deleteItems({ { 0, 2 } });
        view->insertItems({ { 0, 0 } });
        // A layout pass inside the batch must not ask the count; the count is asked once, when the
        // batch ends.
        view->setNeedsLayout();
        view->layoutIfNeeded();
    }, [&](bool finished) { completed = finished; });
    EXPECT_FALSE(completed) << "the completion waits for a later turn";
    harness.runUntilIdle();
    EXPECT_TRUE(completed);
    ASSERT_EQ(view->appliedBatches().size(), 1u);
    EXPECT_EQ(source->countQueries, counts + 1) << "the count is asked once, at the end";
    // Preparing the final layout of 6 items asks each size once.
    EXPECT_EQ(source->sizeQueries, sizes + 6);
    // Old items 0, 1, 3 fill the new places 2, 3, 4 around the insert and the move, keeping
    // their cells; the moved item keeps its cell; the inserted and the reloaded item (old 4, now
    // 5) are asked for.
    EXPECT_EQ(view->cellForItem({ 0, 3 }), cellOf1);
    // The moved cell kept the item it was first served for (5) and was not asked again.
    EXPECT_EQ(itemOfCell(1), 5);
    EXPECT_EQ(itemOfCell(4), 3);
    // The reloaded old item 4 now sits at 5 and was served anew for that place.
    EXPECT_EQ(itemOfCell(5), 5);
    EXPECT_EQ(itemOfCell(0), 0);

    EXPECT_EQ(view->fallbackCount(), 0);

    // Counts that disagree, an item past the old count, or one named twice: a full reload.
    int reloads = view->fullReloadCount();
    // The vector still holds 6 items, but 6 − 1 = 5 does not match, so the view reloads in full.
    view->deleteItems({ { 0, 5 } });
    EXPECT_EQ(view->fallbackCount(), 1);
    // Item 6 is past the old count of 6.
    view->reloadItems({ { 0, 6 } });
    EXPECT_EQ(view->fallbackCount(), 2);
    source->heights.resize(4);
    // Even though 6 − 2 = 4 matches the new count, the same item is named twice.
    view->deleteItems({ { 0, 1 }, { 0, 1 } });
    EXPECT_EQ(view->fallbackCount(), 3);
    EXPECT_EQ(view->fullReloadCount(), reloads + 3);
    EXPECT_EQ(view->numberOfItems(0), 4);
    // Fallbacks are not recorded as applied batches.
    EXPECT_EQ(view->appliedBatches().size(), 1u);
    // A move of an item onto the place an insert takes does not fit either.
    source->heights.resize(5);
    // Five items make 4 + 1 add up; only the clash between the move's target and the insert
    // refuses the batch.
    view->performBatchUpdates([&] {
        view->insertItems({ { 0, 2 } });
        view->moveItem({ 0, 0 }, { 0, 2 });
    });
    EXPECT_EQ(view->fallbackCount(), 4);
}

TEST_F(CollectionViewTest, TouchesHighlightAndSelectItemsAndAPullBeginsARefresh)
{
    auto& touches = harness.touches();
    // y 75 falls in item 1, which spans 50 to 100.
    auto finger = touches.down({ 100, 75 });
    auto cell = std::dynamic_pointer_cast<CollectionViewCell>(view->cellForItem({ 0, 1 }));
    EXPECT_TRUE(cell->isHighlighted());
    EXPECT_EQ(source->touches, std::vector<std::string> { "highlight 1" });
    touches.up(finger);
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_EQ(source->touches, (std::vector<std::string> { "highlight 1", "unhighlight 1", "select 1" }));
    // A cancelled touch selects nothing.
    source->touches.clear();
    finger = touches.down({ 100, 75 });
    touches.cancel(finger);
    EXPECT_EQ(source->touches, (std::vector<std::string> { "highlight 1", "unhighlight 1" }));

    // In a window a scroll waits for the view's layout.
    view->scrollToItem({ 0, 20 }, CollectionViewScrollPosition::CenteredVertically | CollectionViewScrollPosition::CenteredHorizontally,
        Animated::No);
    EXPECT_TRUE(view->hasPendingScroll());
    view->layoutIfNeeded();
    // Item 20 is centred at 20 × 50 + 25 = 1025; subtracting half the 400-point height gives 825.
    EXPECT_EQ(view->contentOffset(), Point(0, 20 * 50 + 25 - 200));
    view->scrollToItem({ 0, 39 }, CollectionViewScrollPosition::CenteredVertically, Animated::No);
    view->layoutIfNeeded();
    // Item 39's centre gives 1775, which is past the largest offset, 2000 − 400 = 1600.
    EXPECT_EQ(view->contentOffset(), Point(0, 2000 - 400)) << "clamped to the content";
    // Item 40 does not exist, so the offset stays at 1600.
    view->scrollToItem({ 0, 40 }, CollectionViewScrollPosition::Top, Animated::No);
    view->layoutIfNeeded();
    EXPECT_EQ(view->contentOffset(), Point(0, 2000 - 400));

    auto control = RefreshControl::create();
    int pulls = 0;
    control->addAction([&](Control&, const Event*) { ++pulls; }, ControlEventValueChanged);
    // Inserted at index 0, the control sits behind the cells; the last check confirms it stays
    // first.
    view->insertSubview(control, 0);
    view->setAlwaysBounceVertical(true);
    view->setContentOffset({ 0, 0 });
    // A 40-point drag is too short to trigger a refresh.
    touches.drag({ 160, 20 }, { 160, 60 }, 0.2, 4);
    EXPECT_EQ(pulls, 0) << "a short pull does nothing";
    finger = touches.down({ 160, 20 });
    for (double y = 40; y <= 300; y += 20)
        touches.move(finger, { 160, y });
    touches.up(finger);
    EXPECT_EQ(pulls, 1);
    EXPECT_TRUE(control->isRefreshing());
    // While refreshing, the control sits just above the content, across the full width.
    EXPECT_EQ(control->frame(), Rect(0, -RefreshControl::kHeight, 320, RefreshControl::kHeight));
    EXPECT_EQ(view->subviews().front(), control);
}

} // namespace
