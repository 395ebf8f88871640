// Tool bars and tab folders of many items made one by one in a script session: the bar and the
// switcher are rebuilt once for the changes of a turn, and a rebuild gives its look again only to
// the buttons that changed.

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "tests/support/ScriptSessionFixture.h"
#include "widgets/containers/TabFolder.h"
#include "widgets/containers/TabItem.h"
#include "widgets/containers/ToolBar.h"
#include "widgets/containers/ToolItem.h"

namespace morvix {
namespace {

using platform::Color;

// Each test starts with a 320 by 568 composite "w1" as the parent of the containers the tests
// create.
class BarItemsPerTurnSessionTest : public testing::ScriptSessionFixture {
protected:
    void SetUp() override
    {
        ScriptSessionFixture::SetUp();
        start(R"(client.create("w1", "zub.widgets.Composite", {bounds: [0, 0, 320, 568]});)");
    }
};

TEST_F(BarItemsPerTurnSessionTest, AToolBarIsRebuiltOncePerTurnAndRestylesOnlyTheButtonsThatChanged)
{
    // Item i gets index 300 - i, so later items sit further left: i = 299 gets index 1 and comes
    // first. All 300 creates run in one turn.
    run(R"(client.create("t1", "zub.widgets.ToolBar", {parent: "w1", style: ["FLAT"], bounds: [0, 0, 320, 44],
            background: [0, 0, 255], foreground: [255, 0, 0]});
        for (var i = 0; i < 300; i++)
            client.create("i" + i, "zub.widgets.ToolItem", {parent: "t1", index: 300 - i, text: "Item " + i});)");
    auto bar = std::dynamic_pointer_cast<ToolBar>(object("t1"));
    ASSERT_NE(bar, nullptr);
    // One rebuild for the whole turn, but each of the 300 new buttons gets its look once.
    EXPECT_EQ(bar->rebuildCount(), 1);
    EXPECT_EQ(bar->configurationCount(), 300);
    const auto& left = bar->item()->leftBarButtonItems();
    ASSERT_EQ(left.size(), 300u);
    EXPECT_EQ(left.front()->title(), "Item 299") << "in index order";
    // The bar's red foreground [255, 0, 0] becomes the disabled title colour at half alpha.
    EXPECT_EQ(left.front()->titleColor(platform::ControlState::Disabled), Color::fromRGBA(1, 0, 0, 0.5f));

    // One item changed: one rebuild, one button restyled; its picture still follows its title.
    run(R"(client.set("i5", {text: ""}); client.set("i5", {index: 1000});)");
    // Both sets on i5 fall in one turn, so 300 + 1 = 301 configurations. The index of 1000 puts it
    // past every other item.
    EXPECT_EQ(bar->rebuildCount(), 2);
    EXPECT_EQ(bar->configurationCount(), 301);
    // The same button object stays in the bar's list after the rebuild and moves to its end.
    EXPECT_EQ(left.back().get(), std::dynamic_pointer_cast<ToolItem>(object("i5"))->item().get());
    EXPECT_NE(left.back()->backgroundImage(platform::ControlState::Normal), left.front()->backgroundImage(platform::ControlState::Normal))
        << "an untitled button has no border";

    // The bar's own colour restyles every button, once.
    run(R"(client.set("t1", {foreground: [0, 255, 0]}); client.set("t1", {background: [0, 0, 0]});)");
    // Two colour changes in one turn give one rebuild that restyles all 300 buttons: 301 + 300 =
    // 601.
    EXPECT_EQ(bar->rebuildCount(), 3);
    EXPECT_EQ(bar->configurationCount(), 601);
    // Channels are given here from 0 to 1, so 255 becomes 1.
    EXPECT_EQ(left.front()->titleColor(platform::ControlState::Normal), Color::fromRGBA(0, 1, 0));
}

TEST_F(BarItemsPerTurnSessionTest, ATabFoldersSwitcherIsRebuiltOncePerTurn)
{
    // Destroying "f1" at the end of each pass frees its id and its items' ids for the next style.
    for (const char* style : { "BOTTOM", "TOP" }) {
        SCOPED_TRACE(style);
        run(std::string(R"(client.create("f1", "zub.widgets.TabFolder", {parent: "w1", style: [")") + style
            + R"("], bounds: [0, 0, 320, 400]});
            for (var i = 0; i < 300; i++)
                client.create("t" + i, "zub.widgets.TabItem", {parent: "f1", index: i, text: "Tab " + i});
            client.set("f1", {selection: "t7"});)");
        auto folder = std::dynamic_pointer_cast<TabFolder>(object("f1"));
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->rebuildCount(), 1);
        // A folder has either a tab bar or a segmented control, so the test checks whichever one
        // it has.
        if (folder->tabBar()) {
            ASSERT_EQ(folder->tabBar()->items().size(), 300u);
            EXPECT_EQ(folder->tabBar()->selectedItem(), folder->items()[7]->tabBarItem());
        } else {
            ASSERT_EQ(folder->segmentedControl()->numberOfSegments(), 300);
            EXPECT_EQ(folder->segmentedControl()->selectedSegmentIndex(), 7);
        }
        // Removing two tabs in one turn costs a single rebuild, and the remaining items shift so
        // "t2" is first.
        run(R"(client.destroy("t0"); client.destroy("t1");)");
        EXPECT_EQ(folder->rebuildCount(), 2);
        EXPECT_EQ(folder->items().front()->objectId(), "t2");
        run(R"(client.destroy("f1");)");
    }
}

} // namespace
} // namespace morvix
