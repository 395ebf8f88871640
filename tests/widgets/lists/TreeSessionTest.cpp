// Trees made by a script application in a real session, driven by the touch driver.

#include "widgets/lists/Tree.h"

#include "core/base/LogEntry.h"
#include "core/outgoing/Notifications.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/WireNumber.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/rendering/Renderer.h"
#include "platform/ui/tables/TableView.h"
#include "tests/support/ScriptSessionFixture.h"
#include "widgets/containers/Menu.h"
#include "widgets/foundation/Display.h"
#include "widgets/images/ImageViewMorvix.h"
#include "widgets/lists/GridTreeCell.h"
#include "widgets/lists/RowTemplateCell.h"
#include "widgets/lists/Template.h"
#include "widgets/lists/TextCell.h"
#include "widgets/lists/TreeController.h"
#include "widgets/lists/TreeItem.h"
#include "widgets/lists/TreeMapping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

namespace morvix {
namespace {

using platform::IndexPath;
using platform::rowPath;
using platform::Value;

// A composite w1 holding the tree w3 (320 x 440) with the given create properties.
std::string treeScript(const std::string& properties, const std::string& rest = "")
{
    // The properties' braces are dropped so that their keys join the placement's.
    return "client.create('w1', 'zub.widgets.Composite', {bounds: [0, 0, 320, 568]});\n"
           "client.create('w3', 'zub.widgets.Grid', {parent: 'w1', bounds: [0, 0, 320, 440], "
        + properties.substr(1, properties.size() - 2) + "});\n" + rest;
}

// Leaf w4 and branch w5 on the first level; w5 holds w6 and the branch w7, which holds w8.
const char* kSmallTree = R"(
    client.create('w4', 'zub.widgets.GridItem', {parent: 'w3', index: 0, texts: ['Leaf', 'leaf detail']});
    client.create('w5', 'zub.widgets.GridItem', {parent: 'w3', index: 1, texts: ['Branch'], itemCount: 2});
    client.create('w6', 'zub.widgets.GridItem', {parent: 'w5', index: 0, texts: ['Child']});
    client.create('w7', 'zub.widgets.GridItem', {parent: 'w5', index: 1, texts: ['Inner'], itemCount: 1});
    client.create('w8', 'zub.widgets.GridItem', {parent: 'w7', index: 0, texts: ['Deep']});)";

// Helpers fetch objects by id from the running script session; a level is the table of one item's
// TreeController, so the root item's table is the first level.
class TreeSessionTest : public testing::ScriptSessionFixture {
protected:
    // The cast gives null when w3 is gone or is not a Tree, so checks fail instead of touching
    // another type.
    std::shared_ptr<Tree> tree() { return std::dynamic_pointer_cast<Tree>(object("w3")); }
    std::shared_ptr<TreeItem> item(const std::string& id) { return std::dynamic_pointer_cast<TreeItem>(object(id)); }
    std::shared_ptr<platform::TableView> level(const std::shared_ptr<TreeItem>& parent)
    {
        return parent->treeController()->tableView();
    }
    std::shared_ptr<platform::TableView> rootLevel() { return level(tree()->root()); }
    std::shared_ptr<platform::TableView> topLevel()
    {
        // The navigation controller's top controller is the level on screen; when it is not a
        // TreeController there is no table and null comes back.
        auto top = std::dynamic_pointer_cast<TreeController>(tree()->navigationController()->topViewController());
        return top ? top->tableView() : nullptr;
    }
    void tapRow(const std::shared_ptr<platform::TableView>& table, int row)
    {
        // Taps at x 100 in the middle of the row, in the table's coordinates, then runs the loop
        // until idle so the messages the tap causes are already recorded.
        harness.touches().tapView(*table, { 100, table->rectForRow(rowPath(row)).midY() });
        harness.runUntilIdle();
    }
    std::string titleOf(const std::shared_ptr<platform::TableView>& table, int row)
    {
        auto cell = table->cellForRow(rowPath(row));
        // A missing cell gives "<no cell>", so a comparison fails with a readable value rather
        // than dereferencing null.
        return cell ? cell->textLabel()->text() : "<no cell>";
    }
    std::vector<std::string> stackTitles()
    {
        std::vector<std::string> titles;
        // Titles of the navigation stack from the bottom up: the root level first, the open level
        // last.
        for (const auto& controller : tree()->navigationController()->viewControllers())
            titles.push_back(controller->title());
        return titles;
    }
};

TEST_F(TreeSessionTest, TapsSelectLeavesOpenBranchesAndBackNavigationCollapses)
{
    // The toolTip 'Top' titles the root level, so the bar shows and the stack's first title is
    // "Top".
    start(treeScript("{itemCount: 2, toolTip: 'Top'}", kSmallTree));
    auto table = rootLevel();
    ASSERT_EQ(table->numberOfRows(0), 2);
    EXPECT_EQ(titleOf(table, 0), "Leaf");
    // w5 declares itemCount 2, so its row shows a disclosure indicator rather than a detail
    // button.
    EXPECT_EQ(std::dynamic_pointer_cast<GridTreeCell>(table->cellForRow(rowPath(1)))->accessoryType(),
        platform::TableViewCellAccessory::DisclosureIndicator);
    EXPECT_FALSE(tree()->navigationController()->isNavigationBarHidden()) << "the root level has a title";
    // Reading the messages empties them, so each later comparison sees only what the next step
    // caused.
    messages();

    // A leaf without "Selection" listened: the change rides with the next flush.
    tapRow(table, 0);
    // Without a "Selection" listener the tap produces only a "schedule" message holding the set,
    // no notify.
    EXPECT_EQ(messages(), std::vector { message("schedule", { R"(["set","w3",{"selection":["w4"],"focusItem":"w4"}])" }) });
    run("client.listen('w3', 'Selection', true); client.listen('w3', 'Expand', true); client.listen('w3', 'Collapse', true);");
    messages();
    tapRow(table, 0);
    // With the listener the same tap sends at once: one "send" with the set and the notify naming
    // the item.
    EXPECT_EQ(messages(), std::vector { message("send", { R"(["set","w3",{"selection":["w4"],"focusItem":"w4"}])",
                                                         R"(["notify","w3","Selection",{"item":"w4"}])" }) });

    // A branch opens its level.
    tapRow(table, 1);
    harness.advance(1);
    // Opening a branch schedules w5's expanded flag and sends the Expand notify, two messages in
    // that order.
    EXPECT_EQ(messages(), (std::vector { message("schedule", { R"(["set","w5",{"expanded":true}])" }),
                              message("send", { R"(["notify","w3","Expand",{"item":"w5"}])" }) }));
    EXPECT_EQ(stackTitles(), (std::vector<std::string> { "Top", "Branch" }));
    EXPECT_EQ(titleOf(topLevel(), 0), "Child");
    // Row 1 of the Branch level is w7, itself a branch, so the tap pushes a third level.
    tapRow(topLevel(), 1);
    harness.advance(1);
    EXPECT_EQ(tree()->controllers().size(), 3u);
    messages();

    // Back to the root at once: one "Collapse", for the level directly above the root.
    tree()->navigationController()->popToRootViewController(platform::Animated::No);
    harness.runUntilIdle();
    EXPECT_EQ(messages(), (std::vector { message("schedule", { R"(["set","w5",{"expanded":false}])" }),
                              message("send", { R"(["notify","w3","Collapse",{"item":"w5"}])" }) }));
    EXPECT_EQ(tree()->controllers().size(), 1u);
    EXPECT_FALSE(item("w5")->isExpandedFlag());
}

TEST_F(TreeSessionTest, PeerExpansionOpensAncestorsFirstAndCollapseClosesTheItemsOwnLevel)
{
    start(treeScript("{itemCount: 2}", kSmallTree));
    run("client.listen('w3', 'Expand', true); client.listen('w3', 'Collapse', true);");
    messages();
    // The peer expands only w7; its ancestor w5 must open first, so both appear in the stack and
    // in the messages.
    run("client.set('w7', {expanded: true});");
    harness.runUntilIdle();
    // The root has no toolTip here, so its title is the empty string.
    EXPECT_EQ(stackTitles(), (std::vector<std::string> { "", "Branch", "Inner" }));
    // Ancestor first: w5's schedule and Expand, then w7's, each as a schedule-then-send pair.
    EXPECT_EQ(messages(), (std::vector { message("schedule", { R"(["set","w5",{"expanded":true}])" }),
                              message("send", { R"(["notify","w3","Expand",{"item":"w5"}])" }),
                              message("schedule", { R"(["set","w7",{"expanded":true}])" }),
                              message("send", { R"(["notify","w3","Expand",{"item":"w7"}])" }) }));
    EXPECT_EQ(tree()->controllers().size(), 3u) << "the levels the peer opened are mirrored";

    // Collapsing w5 closes w5's own level (and the one above it); the did-show reports nothing more.
    run("client.set('w5', {expanded: false});");
    harness.runUntilIdle();
    EXPECT_EQ(stackTitles(), (std::vector<std::string> { "" }));
    EXPECT_FALSE(tree()->isExpanded(*item("w5")));
    EXPECT_EQ(messages(), (std::vector { message("schedule", { R"(["set","w5",{"expanded":false}])" }),
                              message("send", { R"(["notify","w3","Collapse",{"item":"w5"}])" }) }));

    // A user's back tap after the peer's expansion reports the right item.
    run("client.set('w5', {expanded: true});");
    harness.runUntilIdle();
    messages();
    tree()->navigationController()->popViewController(platform::Animated::No);
    harness.runUntilIdle();
    EXPECT_EQ(messages(), (std::vector { message("schedule", { R"(["set","w5",{"expanded":false}])" }),
                              message("send", { R"(["notify","w3","Collapse",{"item":"w5"}])" }) }));
}

TEST_F(TreeSessionTest, AccessoriesFollowAltSelectionAndAlwaysReport)
{
    // "altSelection":"branch" gives detail buttons to branches only, so the leaf w4 has no
    // accessory and w5 has one.
    start(treeScript("{itemCount: 2, data: {altSelection: 'branch'}}", kSmallTree));
    auto table = rootLevel();
    auto leaf = std::dynamic_pointer_cast<GridTreeCell>(table->cellForRow(rowPath(0)));
    auto branch = std::dynamic_pointer_cast<GridTreeCell>(table->cellForRow(rowPath(1)));
    EXPECT_EQ(leaf->accessoryType(), platform::TableViewCellAccessory::None);
    ASSERT_EQ(branch->accessoryType(), platform::TableViewCellAccessory::DetailDisclosureButton);
    messages();
    // No listener was added, yet the accessory sends the set and the Selection notify with altKey
    // at once.
    harness.touches().tapView(*branch->accessoryButton(), { 5, 5 });
    harness.runUntilIdle();
    EXPECT_EQ(messages(), std::vector { message("send", { R"(["set","w3",{"selection":["w5"],"focusItem":"w5"}])",
                                                         R"(["notify","w3","Selection",{"item":"w5","altKey":true}])" }) });
    EXPECT_EQ(stackTitles().size(), 1u) << "the accessory opens nothing";
}

TEST_F(TreeSessionTest, PropertiesReachTheLevels)
{
    // The create asks for 20; both the tree and its root level read 44, the minimum.
    start(treeScript("{itemCount: 2, itemHeight: 20}", kSmallTree));
    EXPECT_EQ(tree()->itemHeight(), 44);
    EXPECT_EQ(rootLevel()->rowHeight(), 44);
    run("client.set('w3', {itemHeight: 60});");
    EXPECT_EQ(rootLevel()->rowHeight(), 60);
    // The new height reaches w5's level too, though that level is not open.
    EXPECT_EQ(level(item("w5"))->rowHeight(), 60);
    EXPECT_FALSE(rootLevel()->isScrollEnabled()) << "no scroll bar, no scrolling";

    run("client.create('b1', 'zub.widgets.ScrollBar', {parent: 'w3', style: ['VERTICAL']});");
    EXPECT_TRUE(rootLevel()->isScrollEnabled());

    // Disabling w3 stops selection in the root level only; w5's level still allows it.
    run("client.set('w3', {enabled: false});");
    EXPECT_FALSE(rootLevel()->allowsSelection());
    EXPECT_TRUE(level(item("w5"))->allowsSelection());

    // Only the first colour, blue [0,0,255], is checked; it covers the cell and both its labels.
    run("client.set('w5', {cellBackgrounds: [[0, 0, 255], [255, 0, 0]], texts: ['Branch!']});");
    harness.runUntilIdle();
    auto cell = rootLevel()->cellForRow(rowPath(1));
    auto blue = platform::Color::fromRGBA(0, 0, 1);
    EXPECT_EQ(cell->backgroundColor(), blue);
    EXPECT_EQ(cell->textLabel()->backgroundColor(), blue);
    EXPECT_EQ(cell->detailTextLabel()->backgroundColor(), blue);
    EXPECT_EQ(cell->textLabel()->text(), "Branch!");

    // With appearance 'list' the bar stays hidden even when the root has the title 'Shown'.
    run("client.set('w3', {appearance: 'list', toolTip: 'Shown'});");
    run("client.set('w3', {appearance: 'list'});");
    EXPECT_TRUE(tree()->navigationController()->isNavigationBarHidden());
    run("client.set('w5', {expanded: true});");
    harness.runUntilIdle();
    // w5's level is titled "Branch", so opening it shows the bar.
    EXPECT_FALSE(tree()->navigationController()->isNavigationBarHidden()) << "a level with a title shows the bar";

    // ScrollUp brings every level to its first row.
    run("client.set('w3', {itemHeight: 300});");
    rootLevel()->setContentOffset({ 0, 200 });
    platform::NotificationCenter::defaultCenter()->post(Notifications::kScrollUp);
    harness.runUntilIdle();
    EXPECT_EQ(rootLevel()->contentOffset().y, 0);
}

TEST_F(TreeSessionTest, VirtualLevelsShowPlaceholdersAndReportTheirWindow)
{
    // VIRTUAL with 100 rows: rows exist before items are made; r2 fills row 2 and declares 30 rows
    // of its own.
    start(treeScript("{style: ['VIRTUAL'], itemCount: 100}", R"(
        client.create('r2', 'zub.widgets.GridItem', {parent: 'w3', index: 2, texts: ['Row 2'], itemCount: 30});
        client.listen('w3', 'SetData', true);)"));
    auto table = rootLevel();
    ASSERT_EQ(table->numberOfRows(0), 100);
    // 440 / 44 = 10 rows fit in the table.
    EXPECT_EQ(table->visibleCells().size(), 10u);
    // Row 0 has no item: the placeholder shows no text, can't be highlighted and has no accessory.
    auto placeholder = std::dynamic_pointer_cast<GridTreeCell>(table->cellForRow(rowPath(0)));
    EXPECT_EQ(placeholder->textLabel()->text(), "");
    EXPECT_EQ(placeholder->selectionStyle(), platform::TableViewCellSelectionStyle::None);
    EXPECT_EQ(placeholder->accessoryType(), platform::TableViewCellAccessory::None);
    EXPECT_EQ(titleOf(table, 2), "Row 2");
    messages();

    // Downwards one row at a time: 11 at the first row, then nothing until 19.
    std::vector<long> reported;
    // Gathers every topItemIndex the tree sets, across all messages since the last read, into
    // reported.
    auto collect = [&] {
        for (const auto& entry : messages()) {
            for (const auto& operation : entry[1]) {
                if (operation[0] == "set" && operation[2].contains("topItemIndex"))
                    reported.push_back(operation[2]["topItemIndex"].get<long>());
            }
        }
    };
    for (int row = 1; row <= 10; ++row) {
        table->setContentOffset({ 0, 44.0 * row });
        collect();
    }
    // Ten one-row steps down send only two reports, 11 at the first step and 19 later; the steps
    // between send nothing.
    EXPECT_EQ(reported, (std::vector<long> { 11, 19 }));
    reported.clear();
    for (int row = 9; row >= 0; --row) {
        table->setContentOffset({ 0, 44.0 * row });
        collect();
    }
    // Scrolling back up to row 0 must report something, and no report may go below row 0.
    for (long value : reported)
        EXPECT_GE(value, 0);
    EXPECT_FALSE(reported.empty());

    // A sub-level of r2 reports r2's number plus its first visible row.
    run("client.set('r2', {expanded: true});");
    harness.runUntilIdle();
    messages();
    auto sub = level(item("r2"));
    ASSERT_EQ(sub->numberOfRows(0), 30);
    // A second identical offset changes nothing; the explicit end-of-deceleration call makes the
    // sub-level report for r2.
    sub->setContentOffset({ 0, 44.0 * 4 });
    collect();
    ASSERT_FALSE(reported.empty());
    sub->setContentOffset({ 0, 44.0 * 4 });
    auto controller = item("r2")->treeController();
    controller->scrollViewDidEndDecelerating(*sub);
    // The sub-level's first visible row is 4 and r2 sits at row 2 of the root, so the number sent
    // is 2 + 4 = 6.
    EXPECT_EQ(controller->lastSentTopIndex(), 2 + 4);

    // Counts: more appends, fewer drops the last rows whatever they hold, a destroyed row leaves
    // a placeholder at the end.
    run("client.set('w3', {itemCount: 110});");
    EXPECT_EQ(table->numberOfRows(0), 110);
    run("client.set('w3', {itemCount: 95});");
    EXPECT_EQ(table->numberOfRows(0), 95);
    // Destroying r2 keeps the row count at 95: the rows below move up and an empty slot, nullptr
    // in the list, is left at the end.
    run("client.destroy('r2');");
    EXPECT_EQ(table->numberOfRows(0), 95);
    EXPECT_EQ(tree()->root()->subItems().size(), 95u);
    EXPECT_EQ(tree()->root()->subItems().back(), nullptr);
    // A fallback count of 0 means every change above reached the table as a valid batch.
    EXPECT_EQ(table->fallbackCount(), 0);
}

TEST_F(TreeSessionTest, RowsRemovedAndAddedTheDocumentedWayAreValidBatches)
{
    // Rows 0 to 3 of a VIRTUAL level hold r0 to r3; the second grid p3 is not VIRTUAL, with one
    // item p0.
    start(treeScript("{style: ['VIRTUAL'], itemCount: 100}", R"(
        for (var i = 0; i < 4; ++i) client.create('r' + i, 'zub.widgets.GridItem', {parent: 'w3', index: i, texts: ['Row ' + i]});
        client.create('p3', 'zub.widgets.Grid', {parent: 'w1', bounds: [0, 440, 320, 128]});
        client.create('p0', 'zub.widgets.GridItem', {parent: 'p3', index: 0, texts: ['Plain'], itemCount: 1});)"));
    auto table = rootLevel();
    auto plain = level(std::dynamic_pointer_cast<Tree>(object("p3"))->root());
    ::testing::internal::CaptureStderr();

    // A row removed (its item destroyed, the count lowered) in one message, with a row below it
    // filled: that one is reloaded where the table had it.
    auto first = table->appliedBatches().size();
    // One run deletes r1, fills index 5 and lowers the count to 99, so the batch deletes row 1 and
    // reloads index 5 as row 6, where the table had it before the deletion.
    run("client.destroy('r1'); client.create('r5', 'zub.widgets.GridItem', {parent: 'w3', index: 5, texts: ['Row 5']});"
        "client.set('w3', {itemCount: 99});");
    ASSERT_GT(table->appliedBatches().size(), first);
    EXPECT_EQ(table->appliedBatches()[first].deletes, std::vector { rowPath(1) });
    EXPECT_EQ(table->appliedBatches()[first].reloads, std::vector { rowPath(6) });
    // r2 has moved up from row 2 to row 1.
    EXPECT_EQ(titleOf(table, 1), "Row 2");

    // Rows appended, one filled and destroyed again, another removed, the count lowered: the
    // new rows are named once, as the last ones.
    first = table->appliedBatches().size();
    // From 99 rows: r100 fills the appended row and is destroyed again, r2 (now row 1) goes, and
    // the count ends at 100.
    run(R"(client.set('w3', {itemCount: 101});
        client.create('r100', 'zub.widgets.GridItem', {parent: 'w3', index: 100, texts: ['Last']});
        client.destroy('r100'); client.destroy('r2'); client.set('w3', {itemCount: 100});)");
    ASSERT_GT(table->appliedBatches().size(), first);
    EXPECT_EQ(table->appliedBatches()[first].deletes, std::vector { rowPath(1) });
    // Read as section 0, starting at row 98, two rows: 99 − 1 deleted + 2 inserted = 100 rows, the
    // new ones last.
    EXPECT_EQ(table->appliedBatches()[first].insertedRanges, (std::vector<platform::IndexRange> { { 0, 98, 2 } }));
    EXPECT_EQ(table->numberOfRows(0), 100);
    EXPECT_EQ(titleOf(table, 1), "Row 3");

    // Without "VIRTUAL" the count only tells a branch from a leaf: the level holds what is made.
    run("client.create('p1', 'zub.widgets.GridItem', {parent: 'p3', index: 1, texts: ['Second']});");
    // Destroying p0 moves p1 up to row 0; p0's itemCount of 1 only marked it a branch and made no
    // row.
    run("client.destroy('p0');");
    EXPECT_EQ(titleOf(plain, 0), "Second");

    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(table->fallbackCount() + plain->fallbackCount(), 0);
    // Neither table fell back and no "invalid update" was written, so every batch matched the
    // counts.
    EXPECT_EQ(errors.find("invalid update"), std::string::npos) << errors;
}

TEST_F(TreeSessionTest, ItemsLeaveInStepsOfTheirLevelsAndAGridClearedVisitsEachOnce)
{
    // 2,000 rows on the first level; the first row holds 2,000 rows of its own.
    start(treeScript("{}", R"(
        for (var i = 0; i < 2000; i++) client.create('r' + i, 'zub.widgets.GridItem', {parent: 'w3', index: i, texts: ['Row ' + i]});
        for (var i = 0; i < 2000; i++) client.create('c' + i, 'zub.widgets.GridItem', {parent: 'r0', index: i, texts: ['Child ' + i]});)"));
    // Sums the steps the sub-item lists and object removal count, so the costs below can be
    // bounded.
    auto steps = [] { return SubItemList::stepsForTesting() + BasicObject::removalStepsForTesting(); };

    // Rows destroyed one by one, those after them moving up: each finds its row in a few steps
    // per level of the balanced list (a list that shifted the rows behind each passed millions).
    auto before = steps();
    // Rows r1 to r999 go one by one; fewer than 999 × 60 steps is under 60 per destroy.
    run("for (var i = 1; i < 1000; i++) client.destroy('r' + i);");
    EXPECT_LT(steps() - before, 999u * 60);
    // 2,000 − 999 = 1,001 rows remain; r1000 is now row 1 and r1500 row 1500 − 999 = 501.
    EXPECT_EQ(rootLevel()->numberOfRows(0), 1001);
    EXPECT_EQ(titleOf(rootLevel(), 1), "Row 1000");
    EXPECT_EQ(item("r1500")->rowIndex(), 501);

    // An item destroyed with its rows, then the grid with the rest: each item is compared once
    // where its parent holds it, and no row is searched.
    before = steps();
    // Destroying r0 takes its 2,000 children too, and row 0 now shows Row 1000.
    run("client.destroy('r0');");
    EXPECT_EQ(item("c0"), nullptr);
    EXPECT_EQ(titleOf(rootLevel(), 0), "Row 1000");
    run("client.destroy('w3');");
    // About 3,000 items go here (r0's 2,000 children, the 1,000 rows left, r0), fewer than two
    // steps each on average.
    EXPECT_LT(steps() - before, 2u * 3000);
    EXPECT_EQ(object("w3"), nullptr);
    EXPECT_EQ(object("r1999"), nullptr);
}

TEST_F(TreeSessionTest, BadIndexFailsBeforeTheItemJoins)
{
    start(treeScript("{itemCount: 2}", kSmallTree));
    // Index 7 is past the level's two rows, -1 is negative and 1.5 is not whole; none of the three
    // joins.
    run("client.create('x1', 'zub.widgets.GridItem', {parent: 'w3', index: 7, texts: ['Far']});"
        "client.create('x2', 'zub.widgets.GridItem', {parent: 'w3', index: -1});"
        "client.create('x3', 'zub.widgets.GridItem', {parent: 'w3', index: 1.5});");
    EXPECT_EQ(tree()->root()->subItems().size(), 2u);
    EXPECT_EQ(tree()->objects().size(), 3u) << "the root and the two items";
    EXPECT_EQ(rootLevel()->numberOfRows(0), 2);
}

TEST_F(TreeSessionTest, LongPressOpensTheMenuOnceAndSelectsTheRowsPassed)
{
    start(treeScript("{itemCount: 2}", std::string(kSmallTree) + "client.listen('w3', 'MenuDetect', true);"));
    auto table = rootLevel();
    auto& touches = harness.touches();
    messages();
    // The finger goes down at y 22, the middle of row 0, and stays 0.6 s before moving.
    auto finger = touches.down(touches.windowPoint(*table, { 100, 22 }));
    touches.advance(0.6);
    touches.move(finger, touches.windowPoint(*table, { 100, 40 }));
    // y 66 lies in row 1 (44 to 88), the row of the branch w5.
    touches.move(finger, touches.windowPoint(*table, { 100, 66 }));
    touches.up(finger);
    harness.runUntilIdle();
    harness.advance(1);
    int menus = 0;
    Value lastSelection;
    for (const auto& entry : messages()) {
        for (const auto& operation : entry[1]) {
            // Counts MenuDetect notifies and keeps the last selection set, so only the latest one
            // matters.
            if (operation[0] == "notify" && operation[2] == "MenuDetect")
                ++menus;
            if (operation[0] == "set" && operation[2].contains("selection"))
                lastSelection = operation[2]["selection"];
        }
    }
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(lastSelection, Value::parse(R"(["w5"])")) << "the last row passed";
    // w5 is a branch, yet the press and drag over it open no level.
    EXPECT_EQ(tree()->controllers().size(), 1u) << "the press opened no level";
}

// In the application frame the display's view is the placeholder page under the one shown: a
// long press on a tree in the page shown reports its point, and opens the tree's menu there, in
// that page's coordinates, as every other event does.
TEST_F(TreeSessionTest, LongPressInTheApplicationFrameReportsAndOpensTheMenuInThePageShown)
{
    // The tree sits 100 points down in a composite shown as page p1 in the application frame.
    startWithDisplay(R"(
        client.create('sh', 'zub.widgets.Shell', {parent: 'w1', bounds: [0, 0, 320, 568], visibility: true});
        client.create('c1', 'zub.widgets.Composite', {parent: 'sh', bounds: [0, 0, 320, 440]});
        client.create('w3', 'zub.widgets.Grid', {parent: 'c1', bounds: [0, 100, 320, 300], itemCount: 2, menu: 'm1'});
        client.create('w4', 'zub.widgets.GridItem', {parent: 'w3', index: 0, texts: ['Leaf']});
        client.create('w5', 'zub.widgets.GridItem', {parent: 'w3', index: 1, texts: ['Other']});
        client.create('m1', 'zub.widgets.Menu', {parent: 'w1'});
        client.create('i0', 'zub.widgets.MenuItem', {parent: 'm1', style: ['PUSH'], text: 'Open'});
        client.create('ui', 'morvix.UI', {shell: 'sh', activePage: 'p1'});
        client.create('p1', 'morvix.Page', {title: 'First', topLevel: true, control: 'c1', parent: 'ui'});
        client.listen('w3', 'MenuDetect', true);)",
        MorvixClient::ApplicationFrame::On);
    harness.advance(1);
    harness.runUntilIdle();
    auto display = std::dynamic_pointer_cast<Display>(object("w1"));
    auto table = rootLevel();
    ASSERT_TRUE(display && table && table->window());
    auto page = display->coordinateView();
    // The display's own view must differ from the page's view, or the test could not tell the two
    // frames apart.
    ASSERT_NE(page, display->view());
    auto& touches = harness.touches();
    auto pressed = touches.windowPoint(*table, { 100, 22 });
    // The pressed window point in the page's coordinates; this is the point MenuDetect and the
    // sheet must use.
    auto expected = page->convertPointFrom(pressed, nullptr);
    ASSERT_NE(display->view()->convertPointFrom(pressed, nullptr), expected) << "the two views must tell the points apart";
    messages();
    touches.longPress(pressed, 1.0);
    harness.runUntilIdle();
    Value detected;
    for (const auto& entry : messages()) {
        for (const auto& operation : entry[1]) {
            if (operation[0] == "notify" && operation[2] == "MenuDetect")
                detected = operation[3];
        }
    }
    // The reported x and y are the page coordinates truncated toward zero.
    EXPECT_EQ(detected, (Value { { "x", std::trunc(expected.x) }, { "y", std::trunc(expected.y) } }));
    auto sheet = std::dynamic_pointer_cast<Menu>(object("m1"))->actionSheet();
    ASSERT_TRUE(sheet);
    // The sheet is shown in the page view at the pressed point, to within 1e-3.
    EXPECT_EQ(sheet->shownInView(), page);
    EXPECT_NEAR(sheet->shownFromRect().x(), expected.x, 1e-3);
    EXPECT_NEAR(sheet->shownFromRect().y(), expected.y, 1e-3);
}

TEST(TreeMappingTest, RemovalsMapToTheRowsBeforeTheBatch)
{
    // removeAtIndex takes a row in the current order and returns where that row was before the
    // batch: removing 3 gives row 3, the next 3 was row 4, and 1 is still row 1.
    TreeMapping mapping;
    EXPECT_EQ(mapping.removeAtIndex(3), rowPath(3));
    EXPECT_EQ(mapping.removeAtIndex(3), rowPath(4));
    EXPECT_EQ(mapping.removeAtIndex(1), rowPath(1));
    // With old rows 1, 3 and 4 gone, current rows 0 to 3 were rows 0, 2, 5 and 6, so 3 maps to 6;
    // reset restores one-to-one.
    EXPECT_EQ(mapping.indexPathFor(3), rowPath(6));
    mapping.reset();
    EXPECT_EQ(mapping.indexPathFor(3), rowPath(3));
}

TEST_F(TreeSessionTest, ChangesOfOneMessageFormOneBatchClosedOnTheMainThread)
{
    // 20 VIRTUAL rows with no items yet, so filling a row is a reload, not an insert.
    start(treeScript("{style: ['VIRTUAL'], itemCount: 20}"));
    auto table = rootLevel();
    auto before = table->appliedBatches().size();
    // Three changes in one run; r1's text change joins the same batch as its creation.
    run(R"(client.create('r1', 'zub.widgets.GridItem', {parent: 'w3', index: 1, texts: ['one']});
           client.create('r3', 'zub.widgets.GridItem', {parent: 'w3', index: 3, texts: ['three']});
           client.set('r1', {texts: ['one!']});)");
    // The message's own batch; each deferred row redraw after it is a batch of its own, since
    // the script binding is never in the middle of a message then.
    ASSERT_GT(table->appliedBatches().size(), before);
    const auto& batch = table->appliedBatches()[before];
    // Rows 1 and 3 are reloaded once each, in order, and nothing is inserted.
    EXPECT_EQ(batch.reloads, (std::vector<IndexPath> { rowPath(1), rowPath(3) }));
    EXPECT_TRUE(batch.inserts.empty());
    EXPECT_EQ(titleOf(table, 1), "one!");

    // Within one batch a row is reloaded once; inserts and deletes always pass.
    auto controller = tree()->root()->treeController();
    // Row 5 asked twice in one open batch is reloaded once, and 6 is added once.
    controller->startUpdate();
    controller->reload({ rowPath(5) });
    controller->reload({ rowPath(5), rowPath(6) });
    controller->processingFinished();
    EXPECT_EQ(table->appliedBatches().back().reloads, (std::vector<IndexPath> { rowPath(5), rowPath(6) }));

    // "ProcessingFinished" from another thread closes the open batch on the main thread.
    controller->startUpdate();
    // The flag lets the main loop below stop as soon as the other thread has posted.
    std::atomic<bool> posted = false;
    std::thread poster([&] {
        platform::NotificationCenter::defaultCenter()->post(std::string(BasicObject::kProcessingFinished));
        posted = true;
    });
    // The main loop runs for at most 10 seconds until the post is done, so the batch can close on
    // this thread.
    ASSERT_TRUE(platform::MainLoop::main().runUntil([&] { return posted.load(); }, std::chrono::seconds(10)));
    poster.join();
    EXPECT_FALSE(controller->isUpdating());
    // The last endUpdates ran on the test's own thread, the one running the main loop.
    EXPECT_EQ(table->endUpdatesThreads().back(), std::this_thread::get_id());

    // A batch the counts do not support falls back to one row per entry.
    controller->startUpdate();
    // An insert with no change in the count doesn't fit the 20 rows, so the table falls back and
    // keeps 20.
    controller->insert({ rowPath(0) });
    controller->processingFinished();
    EXPECT_EQ(table->numberOfRows(0), 20);
    EXPECT_GE(table->fallbackCount(), 1);
}

TEST_F(TreeSessionTest, RowTemplatesPlaceBindAndReportTheirCells)
{
    // A 20 × 10 red-orange PNG written into the script folder as bar.png, for the image entries
    // below.
    platform::ImageContext canvas({ 20, 10 }, platform::Opaque::No, 1);
    canvas.context().setFillColor(platform::Color::fromRGBA(0.9f, 0.2f, 0.1f));
    canvas.context().fillRect({ 0, 0, 20, 10 });
    auto png = canvas.image()->pngData();
    folder.write("bar.png", std::string(png.begin(), png.end()));
    // Seven entries: the button type is skipped, and the entry with bindingIndex -3 and odd left,
    // right and top values is kept among the six.
    start(treeScript(R"({style: ['VIRTUAL'], itemCount: 3, rowTemplate: [
            {type: 'text', bindingIndex: 0, left: 10, top: 0, height: 20, width: -5, right: [50, 0]},
            {type: 'text', bindingIndex: 1, left: [50, 0], top: 0, height: 44, right: [25, 8]},
            {type: 'text', bindingIndex: 2, left: 0, top: 0, height: 44, right: 8, selectable: true},
            {type: 'image', bindingIndex: 0, left: 0, top: 0, right: 0, bottom: 0, scaleMode: 'FIT'},
            {type: 'image', bindingIndex: 1, left: 0, top: 0, right: 0, bottom: 0},
            {type: 'text', left: [], right: 'x', top: [1], bindingIndex: -3, text: 'static'},
            {type: 'button'}]})",
        R"(client.create('r0', 'zub.widgets.GridItem', {parent: 'w3', index: 0, texts: ['a\nb', 'one', 'tap'],
               images: [['bar.png', 20, 10], ['bar.png', 20, 10]]});
           client.listen('w3', 'Selection', true);)"));
    auto table = rootLevel();
    auto cell = std::dynamic_pointer_cast<RowTemplateCell>(table->cellForRow(rowPath(0)));
    ASSERT_TRUE(cell);
    ASSERT_EQ(tree()->rowCellTemplate()->cells().size(), 6u) << "the unknown type is skipped";
    EXPECT_EQ(cell->reuseIdentifier(), tree()->rowCellTemplate()->reuseIdentifier());
    // Waits up to 10 seconds until the second binding's image view, tag 20002, has its image
    // loaded.
    ASSERT_TRUE(platform::MainLoop::main().runUntil([&] {
        auto views = cell->viewsBoundTo(1);
        auto image = views.size() == 2 ? std::dynamic_pointer_cast<platform::ImageView>(views[1]->viewWithTag(20002)) : nullptr;
        return image && image->image();
    }, std::chrono::seconds(10)));
    harness.runUntilIdle();
    auto first = cell->viewsBoundTo(0);
    auto second = cell->viewsBoundTo(1);
    auto third = cell->viewsBoundTo(2);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    ASSERT_EQ(third.size(), 1u);
    // In a 320-wide row, right [50, 0] is 160, so from left 10 the width is 150; the width of -5
    // is not used.
    EXPECT_EQ(first[0]->frame(), (platform::Rect { 10, 0, 150, 20 })) << "left 10, right at half the row, no width";
    // left [50, 0] is 160 and right [25, 8] is 320 × 0.75 − 8 = 232, so the width is 72.
    EXPECT_EQ(second[0]->frame(), (platform::Rect { 160, 0, 232 - 160, 44 })) << "right at three quarters less 8";
    // A plain right of 8 is an inset from the right edge: 320 − 8 = 312.
    EXPECT_EQ(third[0]->frame(), (platform::Rect { 0, 0, 312, 44 })) << "right 8 is an inset";
    // One newline without "wrap": two lines, clipped.
    auto label = std::dynamic_pointer_cast<platform::Label>(first[0]->viewWithTag(TextCell::kTag));
    EXPECT_EQ(label->numberOfLines(), 2);
    EXPECT_EQ(label->lineBreakMode(), platform::LineBreakMode::Clip);
    // "FIT" fills the container; no mode takes the image's own size, centred.
    EXPECT_EQ(first[1]->viewWithTag(20002)->frame(), first[1]->bounds());
    // A 20 × 10 image centred in 320 × 44: x (320 − 20) / 2 = 150, y (44 − 10) / 2 = 17.
    EXPECT_EQ(second[1]->viewWithTag(20002)->frame(), (platform::Rect { 150, 17, 20, 10 }));

    // A selectable cell without a name reports the item and the detail only.
    messages();
    // The third text entry is selectable with no name; tapping it reports the item and
    // "detail":"cell" only.
    harness.touches().tapView(*third[0], { 100, 20 });
    harness.runUntilIdle();
    EXPECT_EQ(messages(), std::vector { message("send", { R"(["set","w3",{"selection":["r0"],"focusItem":"r0"}])",
                                                         R"(["notify","w3","Selection",{"item":"r0","detail":"cell"}])" }) });

    // A new template never reuses a row built for the old one.
    run("client.set('w3', {rowTemplate: [{type: 'text', bindingIndex: 0, left: 0, top: 0, right: 0, bottom: 0}]});");
    // reloadData makes the table ask for row 0 again under the new template.
    table->reloadData();
    auto rebuilt = std::dynamic_pointer_cast<RowTemplateCell>(table->cellForRow(rowPath(0)));
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, cell);
    // The new template binds only index 0, so nothing in the new cell is bound to 1.
    EXPECT_EQ(rebuilt->viewsBoundTo(1).size(), 0u);
}

TEST_F(TreeSessionTest, PicturesOfDefaultTemplateAndVirtualLevels)
{
    // A 16 × 16 blue circle written as dot.png for the rows' images.
    platform::ImageContext canvas({ 16, 16 }, platform::Opaque::No, 1);
    canvas.context().setFillColor(platform::Color::fromRGBA(0.1f, 0.5f, 0.9f));
    canvas.context().addEllipse({ 0, 0, 16, 16 });
    canvas.context().fillPath();
    auto png = canvas.image()->pngData();
    folder.write("dot.png", std::string(png.begin(), png.end()));
    // w3 shows default rows with images, a detail line, a branch with a detail button and a
    // coloured row; w4 is a VIRTUAL template grid with two filled rows.
    start(R"(
        client.create('w1', 'zub.widgets.Composite', {bounds: [0, 0, 320, 568]});
        client.create('w3', 'zub.widgets.Grid', {parent: 'w1', bounds: [0, 0, 320, 180], itemCount: 3, linesVisible: true,
            data: {altSelection: 'branch'}});
        client.create('a', 'zub.widgets.GridItem', {parent: 'w3', index: 0, texts: ['Leaf', 'with a detail'], images: [['dot.png', 16, 16]]});
        client.create('b', 'zub.widgets.GridItem', {parent: 'w3', index: 1, texts: ['Branch', 'detail button'], itemCount: 1,
            images: [['dot.png', 16, 16]]});
        client.create('b1', 'zub.widgets.GridItem', {parent: 'b', index: 0, texts: ['Child']});
        client.create('c', 'zub.widgets.GridItem', {parent: 'w3', index: 2, texts: ['Plain'], cellBackgrounds: [[255, 240, 200]]});
        client.create('w4', 'zub.widgets.Grid', {parent: 'w1', bounds: [0, 190, 320, 180], style: ['VIRTUAL'], itemCount: 8,
            linesVisible: true, rowTemplate: [{type: 'text', bindingIndex: 0, left: 12, top: 0, bottom: 0, right: 12,
            verticalAlignment: 'CENTER'}, {type: 'image', bindingIndex: 0, right: 12, top: 0, bottom: 0, width: 20}]});
        client.create('v0', 'zub.widgets.GridItem', {parent: 'w4', index: 0, texts: ['Filled 0'], images: [['dot.png', 16, 16]]});
        client.create('v2', 'zub.widgets.GridItem', {parent: 'w4', index: 2, texts: ['Filled 2'], background: [230, 240, 255]});)");
    harness.advance(0.5);
    // A row's image view shows a placeholder first, which lays nothing out; only the loaded
    // image places the image view. A row reloaded meanwhile (its items' changes arrive on later
    // turns) starts a load of its own, so the picture waits until the loop is idle with no load
    // left.
    auto settled = [&] {
        // Settled once row 0 shows its loaded image and no image load is left in flight.
        auto cell = rootLevel()->cellForRow(rowPath(0));
        return cell && cell->imageView()->image() && ImageViewMorvix::loadsInFlight() == 0;
    };
    // Idling can start new loads for rows reloaded meanwhile, so the wait repeats until settled
    // holds after the loop is idle.
    do {
        ASSERT_TRUE(platform::MainLoop::main().runUntil(settled, std::chrono::seconds(10)));
        harness.runUntilIdle();
    } while (!settled());
    auto cell = rootLevel()->cellForRow(rowPath(0));
    EXPECT_EQ(cell->imageView()->frame().width(), 16);
    // The loaded image is placed, 16 wide, and the text starts to its right.
    EXPECT_GT(cell->textLabel()->frame().x(), cell->imageView()->frame().maxX());
    auto picture = platform::Renderer::render(*harness.window(), { .scale = 1, .backdrop = platform::Color::white() });
    ASSERT_TRUE(picture);
    // x is the image's centre, y 22 the middle of the first 44-point row.
    auto dot = picture->pixelAt(static_cast<int>(cell->imageView()->frame().midX()), 22);
    EXPECT_GT(dot.blue, 200) << "the row's image is drawn";
    // y 2 × 44 + 40 = 128 lies inside the third row (88 to 132), whose background is
    // [255,240,200].
    auto plain = picture->pixelAt(300, 2 * 44 + 40);
    EXPECT_EQ(plain.red, 255);
    EXPECT_EQ(plain.blue, 200) << "the third row's background";
    const char* chosen = std::getenv("MORVIX_RENDER_DIR");
    auto directory = chosen ? std::filesystem::path(chosen) : std::filesystem::path(::testing::TempDir()) / "morvix-look";
    std::filesystem::create_directories(directory);
    EXPECT_TRUE(picture->writePNG((directory / "trees.png").string()));
}

// How much darker than white the picture is over the view's frame.
long inkOver(const platform::Image& picture, const platform::View& view)
{
    // The view's bounds in window coordinates; the picture is rendered at scale 1, so points and
    // pixels match.
    auto frame = view.convertRectTo(view.bounds(), nullptr);
    long ink = 0;
    for (int y = static_cast<int>(frame.minY()); y < static_cast<int>(frame.maxY()); ++y) {
        for (int x = static_cast<int>(frame.minX()); x < static_cast<int>(frame.maxX()); ++x) {
            auto pixel = picture.pixelAt(x, y);
            // 765 minus the channel sum: white adds 0 and black adds 765 for the pixel.
            ink += 3 * 255 - pixel.red - pixel.green - pixel.blue;
        }
    }
    return ink;
}

// An unread row drawn bold, by the item's font or by markup, in default and template rows.
TEST_F(TreeSessionTest, RowsDrawTheItemsFontAndTheMarkupsBold)
{
    // The default row's own face, so the item's font below differs from it only by the flag the
    // checks read as bold.
    auto face = GridTreeCell::create("probe")->textLabel()->font();
    std::string bold = platform::format("[['%@'], %@, true, false]", face.familyName(), face.pointSize());
    start("client.create('w1', 'zub.widgets.Composite', {bounds: [0, 0, 320, 568]});\n"
          "client.create('g1', 'zub.widgets.Grid', {parent: 'w1', bounds: [0, 0, 320, 88]});\n"
          "client.create('a', 'zub.widgets.GridItem', {parent: 'g1', index: 0, texts: ['Unread mail', 'Ada']});\n"
          "client.create('b', 'zub.widgets.GridItem', {parent: 'g1', index: 1, texts: ['Unread mail', 'Ada'], font: "
        + bold + "});\n" + R"(
        client.create('g2', 'zub.widgets.Grid', {parent: 'w1', bounds: [0, 100, 320, 88], markupEnabled: true});
        client.create('c', 'zub.widgets.GridItem', {parent: 'g2', index: 0, texts: ['Unread mail']});
        client.create('d', 'zub.widgets.GridItem', {parent: 'g2', index: 1, texts: ['<b>Unread mail</b>']});
        client.create('g3', 'zub.widgets.Grid', {parent: 'w1', bounds: [0, 200, 320, 88], markupEnabled: true,
            rowTemplate: [{type: 'text', bindingIndex: 0, left: 12, top: 0, bottom: 0, right: 12}]});
        client.create('e', 'zub.widgets.GridItem', {parent: 'g3', index: 0, texts: ['Unread mail']});
        client.create('f', 'zub.widgets.GridItem', {parent: 'g3', index: 1, texts: ['<b>Unread mail</b>']});)");
    harness.advance(0.5);
    harness.runUntilIdle();
    auto picture = platform::Renderer::render(*harness.window(), { .scale = 1, .backdrop = platform::Color::white() });
    ASSERT_TRUE(picture);
    // A row's ink over its cell, or 0 when the row has no cell.
    auto row = [&](const char* grid, int index) {
        auto table = level(std::dynamic_pointer_cast<Tree>(object(grid))->root());
        auto cell = table->cellForRow(rowPath(index));
        return cell ? inkOver(*picture, *cell) : 0;
    };
    auto boldCell = level(std::dynamic_pointer_cast<Tree>(object("g1"))->root())->cellForRow(rowPath(1));
    EXPECT_TRUE(boldCell->textLabel()->font().isBold());
    // The item's bold face reaches the detail line, which keeps the detail font size.
    EXPECT_TRUE(boldCell->detailTextLabel()->font().isBold()) << "the item's face draws the detail line too";
    EXPECT_EQ(boldCell->detailTextLabel()->font().pointSize(), platform::TableViewCell::kDetailFontSize);
    // Bold must draw more than 10% more ink than the plain row above it.
    EXPECT_GT(row("g1", 1), row("g1", 0) * 11 / 10) << "a bold font";
    EXPECT_GT(row("g2", 1), row("g2", 0) * 11 / 10) << "markup bold in a default row";
    EXPECT_GT(row("g3", 1), row("g3", 0) * 11 / 10) << "markup bold in a template row";
    EXPECT_GT(row("g2", 0), 0) << "the rows are drawn";
}

TEST_F(TreeSessionTest, DeclaredCountsAreClampedAndRowsNotYetMadeCostNothing)
{
    start(treeScript("{style: ['VIRTUAL'], itemCount: 20}", R"(
        client.create('r2', 'zub.widgets.GridItem', {parent: 'w3', index: 2, texts: ['Row 2']});)"));
    std::mutex mutex;
    std::vector<std::string> warnings;
    // Log entries may come from any thread, so the list is guarded by the mutex.
    client->setLogObserver([&](const LogEntry& entry) {
        std::lock_guard lock(mutex);
        warnings.push_back(entry.message());
    }, MorvixClient::LogDelivery::AnyThread);
    auto logged = [&](const std::string& text) {
        std::lock_guard lock(mutex);
        return std::any_of(warnings.begin(), warnings.end(), [&](const auto& entry) { return entry.find(text) != std::string::npos; });
    };
    constexpr auto kLimit = platform::WireNumber::kMaximumItemCount;
    auto table = rootLevel();

    // A count far past the limit is clamped and logged; the new rows reach the table as one run,
    // and only the row the peer filled holds an item.
    run("client.set('w3', {itemCount: 2147483647});");
    EXPECT_TRUE(logged("declares 2147483647 rows"));
    EXPECT_EQ(table->numberOfRows(0), kLimit);
    EXPECT_EQ(tree()->root()->subItems().size(), static_cast<std::size_t>(kLimit));
    EXPECT_EQ(tree()->root()->subItems().itemCount(), 1u);
    // Rows 20 up to kLimit arrive as one inserted range, not one entry per row.
    EXPECT_EQ(table->appliedBatches().back().insertedRanges,
        (std::vector<platform::IndexRange> { { 0, 20, static_cast<int>(kLimit) - 20 } }));
    EXPECT_EQ(table->fallbackCount(), 0);
    // Scrolling to the last row shows ten cells; the last row has no item and shows empty text.
    table->scrollToRow(rowPath(static_cast<int>(kLimit) - 1), platform::TableViewScrollPosition::Bottom, platform::Animated::No);
    table->layoutIfNeeded(); // the scroll waits for the table's layout
    EXPECT_EQ(table->visibleCells().size(), 10u);
    EXPECT_EQ(titleOf(table, static_cast<int>(kLimit) - 1), "");

    // A child pushed in above the others changes every row below it: only the shown rows are
    // named in the batch.
    table->setContentOffset({ 0, 0 });
    auto before = table->appliedBatches().size();
    // n2 at index 2 pushes r2 and every row below it down by one.
    run("client.create('n2', 'zub.widgets.GridItem', {parent: 'w3', index: 2, texts: ['New 2']});");
    ASSERT_GT(table->appliedBatches().size(), before);
    for (auto batch = table->appliedBatches().begin() + static_cast<long>(before); batch != table->appliedBatches().end(); ++batch)
        EXPECT_LE(batch->reloads.size(), 11u);
    EXPECT_EQ(titleOf(table, 2), "New 2");
    EXPECT_EQ(titleOf(table, 3), "Row 2");
    EXPECT_EQ(tree()->root()->subItems().size(), static_cast<std::size_t>(kLimit));

    // Booleans are numbers: an item counting true children is a branch, an index of true is row 1.
    run("client.set('n2', {itemCount: true, texts: ['New 2!']});"
        "client.create('n1', 'zub.widgets.GridItem', {parent: 'w3', index: true, texts: ['One']});");
    EXPECT_EQ(item("n2")->declaredCount(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<GridTreeCell>(table->cellForRow(rowPath(2)))->accessoryType(),
        platform::TableViewCellAccessory::DisclosureIndicator);
    EXPECT_EQ(titleOf(table, 1), "One");

    // Cutting the count drops the rows past it as one run, items and all.
    run("client.set('w3', {itemCount: 3});");
    EXPECT_EQ(table->numberOfRows(0), 3);
    EXPECT_EQ(tree()->root()->subItems().itemCount(), 2u) << "n1 and n2 stay, r2 went with row 3";
    EXPECT_EQ(table->appliedBatches().back().deletedRanges,
        (std::vector<platform::IndexRange> { { 0, 3, static_cast<int>(kLimit) - 3 } }));
    EXPECT_EQ(table->fallbackCount(), 0);

    // Row heights: a boolean is the smallest height, a huge one is clamped and logged.
    run("client.set('w3', {itemHeight: true});");
    EXPECT_EQ(table->rowHeight(), Tree::kMinimumItemHeight);
    run("client.set('w3', {itemHeight: 1e300});");
    EXPECT_EQ(table->rowHeight(), Tree::kMaximumItemHeight);
    EXPECT_TRUE(logged("item height"));
}

} // namespace
} // namespace morvix
