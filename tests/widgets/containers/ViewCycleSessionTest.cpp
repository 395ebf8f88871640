// Widgets that show another widget's view where the peer says (a tab item's control, a
// collection view cell's widget) refuse one whose view would hold the place it goes to: the view
// tree keeps no cycle, whatever the order the peer names things in; and the display stays on the
// screen. A script session.

#include "core/base/LogEntry.h"
#include "platform/ui/View.h"
#include "tests/support/ScriptSessionFixture.h"
#include "widgets/containers/TabItem.h"
#include "widgets/delegating/DelegatingCollectionView.h"
#include "widgets/lists/CollectionView.h"
#include "widgets/lists/CollectionViewListCell.h"

#include <gtest/gtest.h>

namespace morvix {
namespace {

class ViewCycleSessionTest : public testing::ScriptSessionFixture {
protected:
    void SetUp() override
    {
        ScriptSessionFixture::SetUp();
        // Cells ask for a widget with "createitem"; the answer is the one `window.cellWidget`
        // names (or, for a function, gives), followed by `window.afterAnswer`.
        startWithDisplay(R"(
            window.cellWidget = 'w2';
            window.afterAnswer = function () {};
            window.morvix._notify = function (id, event) {
                if (event === 'createitem') {
                    var named = window.cellWidget;
                    client.call(id, 'addItem', {widget: typeof named === 'function' ? named() : named});
                    window.afterAnswer();
                }
            };
            client.create('w2', 'zub.widgets.Composite', {parent: 'w1', bounds: [0, 0, 320, 500]});
            client.create('v1', 'zub.widgets.Canvas', {parent: 'w2', bounds: [0, 0, 100, 100]});)");
        client->setLogObserver([this](const LogEntry& entry) { log.push_back(entry.message()); }, MorvixClient::LogDelivery::AnyThread);
    }
    // The number of log lines that refused a value, and of those that warned, cleared.
    std::pair<std::size_t, std::size_t> refusalsAndWarnings()
    {
        std::pair<std::size_t, std::size_t> counts;
        for (const auto& line : log) {
            counts.first += line.starts_with("catching 'Incorrect Parameter'");
            counts.second += line.find("holds the view") != std::string::npos;
        }
        log.clear();
        return counts;
    }
    std::shared_ptr<platform::View> viewOf(const std::string& id) { return widget(id)->view(); }

    std::vector<std::string> log;
};

TEST_F(ViewCycleSessionTest, ControlsAndCellWidgetsThatWouldHoldTheirPlaceAreRefused)
{
    // A tab item outside a folder shows its page where its own view is: in the canvas, which
    // the canvas, its composite and the display would each hold. A widget beside them may go.
    run(R"(client.create('t1', 'zub.widgets.TabItem', {parent: 'v1', text: 'Page'});
        client.set('t1', {control: 'v1'}); client.set('t1', {control: 'w2'}); client.set('t1', {control: 'w1'});
        client.create('x1', 'zub.widgets.Composite', {parent: 'w2', bounds: [0, 200, 50, 50]});
        client.set('t1', {control: 'x1'});)");
    EXPECT_EQ(refusalsAndWarnings(), std::make_pair(std::size_t(3), std::size_t(0)));
    EXPECT_EQ(std::dynamic_pointer_cast<TabItem>(object("t1"))->control(), "x1");
    EXPECT_TRUE(viewOf("x1")->isDescendantOf(*viewOf("v1")));
    EXPECT_EQ(viewOf("v1")->superview(), viewOf("w2"));
    // A frame takes its shell off the screen, but never the display.
    auto display = viewOf("w1")->superview();
    run("client.create('ui', 'morvix.UI', {shell: 'w1'});");
    EXPECT_EQ(viewOf("w1")->superview(), display);

    // A collection view's cells refuse the collection's composite; then a widget that the peer
    // moves the collection into right after naming it for the first cell (a warning; the next
    // cell's answer is refused at once). The cells stay empty.
    run(R"(client.create('c1', 'morvix.CollectionView', {parent: 'w2', bounds: [0, 100, 320, 100], itemHeight: 50});
        client.call('c1', 'reload', {items: 2});)");
    run(R"(client.create('k1', 'zub.widgets.Composite', {parent: 'w2', bounds: [0, 300, 320, 200]});
        window.cellWidget = 'k1';
        window.afterAnswer = function () { client.set('c1', {parent: 'k1', bounds: [0, 0, 320, 100]}); };
        client.call('c1', 'reload', {items: 3});)");
    harness.runUntilIdle();
    EXPECT_EQ(refusalsAndWarnings(), std::make_pair(std::size_t(3), std::size_t(1)));
    EXPECT_EQ(viewOf("c1")->superview(), viewOf("k1"));
    auto cells = std::dynamic_pointer_cast<CollectionView>(object("c1"))->collectionView()->visibleCells();
    ASSERT_EQ(cells.size(), 2u);
    for (const auto& cell : cells)
        EXPECT_EQ(std::dynamic_pointer_cast<CollectionViewListCell>(cell)->widget(), nullptr);

    // A cell keeps its widget while it waits for reuse, out of the view: a view moved into that
    // widget meanwhile does not get the cell back.
    run(R"(var made = 0;
        window.afterAnswer = function () {};
        window.cellWidget = function () { var id = 'm' + (++made); client.create(id, 'zub.widgets.Composite', {parent: 'w2'}); return id; };
        client.create('c2', 'morvix.CollectionView', {parent: 'w2', bounds: [0, 200, 320, 100], itemHeight: 50});
        client.call('c2', 'reload', {items: 2});)");
    harness.runUntilIdle();
    run("client.call('c2', 'reload', {items: 0}); client.set('c2', {parent: 'm1'}); client.call('c2', 'reload', {items: 2});");
    harness.runUntilIdle();
    EXPECT_EQ(refusalsAndWarnings(), std::make_pair(std::size_t(0), std::size_t(1)));
    EXPECT_FALSE(viewOf("m1")->isDescendantOf(*viewOf("c2")));
}

} // namespace
} // namespace morvix
