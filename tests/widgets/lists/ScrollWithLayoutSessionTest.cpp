// Scrolls asked for in the response that makes the scrolling widget wait for the layout that sizes
// it, so the page looks as when they come in the next response, from either peer.

#include "core/script/JSBinding.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Window.h"
#include "platform/ui/rendering/Renderer.h"
#include "platform/ui/tables/TableView.h"
#include "tests/support/ScriptFolder.h"
#include "tests/widgets/containers/ScrollMenuSessionFixture.h"
#include "widgets/controls/Label.h"
#include "widgets/delegating/DelegatingCollectionView.h"
#include "widgets/lists/CollectionView.h"
#include "widgets/lists/List.h"
#include "widgets/lists/ListController.h"

#include <tuple>
#include <vector>

namespace morvix {
namespace {

// A list of 100 rows and a collection view of 60 items side by side, placed by attachments, each
// 408 high; then the scrolls, as operations of their own.
const std::string kPage = R"(["create","w2","zub.widgets.Composite",{"parent":"w1","bounds":[0,0,320,548]}],
    ["create","l1","zub.widgets.List",{"parent":"w2","items":[ROWS],"layoutData":{"left":0,"right":160,"top":10,"bottom":130}}],
    ["create","c1","morvix.CollectionView",{"parent":"w2","itemHeight":50,"layoutData":{"left":160,"right":0,"top":10,"bottom":130}}],
    ["call","c1","reload",{"items":60}])";
const std::string kScrolls = R"(["set","l1",{"topIndex":95}],["call","c1","reveal",{"index":50}])";

std::string page()
{
    std::string rows;
    for (int row = 0; row < 100; ++row)
        rows += (row ? ",\"Row " : "\"Row ") + std::to_string(row) + "\"";
    std::string text = kPage;
    return text.replace(text.find("ROWS"), 4, rows);
}

class ScrollWithLayoutSessionTest : public testing::ScrollMenuSessionFixture {
protected:
    // The list's and the collection's offsets, and the window's picture.
    std::tuple<double, double, std::vector<std::uint8_t>> look()
    {
        harness.advance(1); // past the scroll animations
        harness.runUntilIdle();
        auto image = platform::Renderer::render(*harness.window(), { .scale = 1, .backdrop = platform::Color::white() });
        return { object<List>("l1")->listController()->tableView()->contentOffset().y,
            object<CollectionView>("c1")->collectionView()->contentOffset().y, image ? image->pngData() : std::vector<std::uint8_t>() };
    }
};

TEST_F(ScrollWithLayoutSessionTest, ScrollsInTheResponseThatMakesTheWidgetsLookAsInTheNextOneFromEitherPeer)
{
    // Row 95 cannot reach the top: the list stops at its last row, with row 90 at the top; item
    // 50 of the collection is centred.
    start(R"([["create","w1","zub.widgets.Display",{}],)" + page() + "," + kScrolls + "]");
    auto together = look();
    EXPECT_EQ(std::get<0>(together), 100 * 44 - 408);
    EXPECT_EQ(std::get<1>(together), 50 * 50 + 25 - 408 / 2);
    ASSERT_FALSE(std::get<2>(together).empty());

    deliver(R"([["destroy","w2"]])");
    deliver("[" + page() + "]");
    deliver("[" + kScrolls + "]");
    EXPECT_TRUE(look() == together) << "scrolled in the next response, the page differs";

    // From the script peer in one turn, which also reads the list's first row at once.
    client.reset();
    harness.runUntilIdle();
    testing::ScriptFolder folder;
    folder.write("node_modules/morvix/index.js", "var morvix = window.morvix; morvix.version = '1.0.0'; morvix.trigger = function () {};"
        " window.document = {createElement: function () { return {}; }, head: {appendChild: function () {}}};"
        " morvix._notify = function () {}; module.exports = morvix;");
    folder.write("index.js", "var client = window.morvix._client; client.create('w1', 'zub.widgets.Display', {});\n"
        "[" + page() + "," + kScrolls + "].forEach(function (o) {\n"
        "  if (o[0] === 'create') client.create(o[1], o[2], o[3]);\n"
        "  else if (o[0] === 'set') client.set(o[1], o[2]);\n"
        "  else client.call(o[1], o[2], o[3]); });\n"
        "client.create('t1', 'zub.widgets.Label', {parent: 'w1', bounds: [0, 600, 10, 10], text: String(client.get('l1', 'topIndex'))});\n");
    delegate->url = folder.url();
    client = MorvixClient::create(harness.window(), { JSBinding::factory() }, MorvixClient::ApplicationFrame::Off);
    client->setDelegate(delegate);
    client->load();
    EXPECT_TRUE(look() == together) << "from the script peer, the page differs";
    EXPECT_EQ(object<Label>("t1")->text(), "90") << "the first row shown once laid out";
}

} // namespace
} // namespace morvix
