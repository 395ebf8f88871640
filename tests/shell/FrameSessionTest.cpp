// A script session with the application frame on: the display shows in the root controller's
// placeholder page, which also keeps the focused text field; pages come and go on its stack.

#include "shell/Action.h"
#include "shell/ApplicationFrameRoot.h"
#include "shell/DisplayRootViewController.h"
#include "shell/MorvixUI.h"
#include "shell/Page.h"
#include "shell/PageViewController.h"
#include "shell/drawer/DWDrawerController.h"

#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/TextField.h"
#include "tests/support/ScriptSessionFixture.h"
#include "widgets/foundation/Display.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace morvix {
namespace {

class FrameSessionTest : public testing::ScriptSessionFixture { };

TEST_F(FrameSessionTest, TheDisplayShowsInThePlaceholderPageAndTheRootControllerKeepsTheFocus)
{
    startWithDisplay("", MorvixClient::ApplicationFrame::On);
    ASSERT_NE(client, nullptr);

    auto frame = std::dynamic_pointer_cast<ApplicationFrameRoot>(client->applicationFrameController());
    ASSERT_TRUE(frame);
    auto root = frame->displayRootViewController();
    EXPECT_EQ(harness.window()->rootViewController(), frame->drawerController());
    EXPECT_EQ(frame->drawerController()->centerViewController(), root);
    EXPECT_EQ(client->view(), root->view());
    auto display = std::dynamic_pointer_cast<Display>(object("w1"));
    ASSERT_TRUE(display);
    EXPECT_EQ(display->view(), frame->placeholder()->view());

    client->setMorvixUIActive(true);
    EXPECT_TRUE(root->morvixUIActive());

    // The display hands the focused field to the root controller, and its dismissal to it.
    auto field = platform::TextField::create({ 10, 10, 100, 30 });
    display->view()->addSubview(field);
    display->setActiveTextField(field);
    EXPECT_EQ(root->activeTextField(), field);
    ASSERT_TRUE(field->becomeFirstResponder());
    harness.runUntilIdle();
    sent();
    display->dismissFocus();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(root->activeTextField());
    EXPECT_FALSE(display->activeTextField());
    harness.advance(0.3);
    harness.runUntilIdle();
    auto operations = sent();
    auto report = platform::Value::parse(R"(["set","w1",{"focusControl":"w1","activeControl":"w1"}])");
    EXPECT_NE(std::find(operations.begin(), operations.end(), report), operations.end());

    // A new load keeps the frame and returns it to the placeholder.
    root->pushViewController(PageViewController::create(), platform::Animated::No);
    client->load();
    harness.runUntilIdle();
    EXPECT_EQ(client->applicationFrameController(), frame);
    EXPECT_EQ(root->topViewController(), frame->placeholder());
}

TEST_F(FrameSessionTest, PagesShownAndDestroyedInTurnRedrawTheBarsFromTheActionsAlone)
{
    startWithDisplay(R"(
        client.create('ui', 'morvix.UI', {});
        client.create('a1', 'morvix.Action', {title: 'One', placementPriority: 'HIGH', parent: 'ui'});
        client.create('a2', 'morvix.Action', {title: 'Two', parent: 'ui'});
        for (var i = 0; i < 400; i++) client.create('p' + i, 'morvix.Page', {title: 'Page ' + i, parent: 'ui'});)",
        MorvixClient::ApplicationFrame::On);
    client->setMorvixUIActive(true);
    auto root = std::dynamic_pointer_cast<ApplicationFrameRoot>(client->applicationFrameController())->displayRootViewController();
    auto high = std::dynamic_pointer_cast<Action>(object("a1"))->barButtonItem();
    messages();

    // Each page pushed over the placeholder with the actions in its bars, then taken off again by
    // its destroy: the frame looks at its two actions, never at the pages it holds.
    auto visited = MorvixUI::childrenVisitedForTesting();
    for (int index = 0; index < 400; ++index) {
        std::string id = "p" + std::to_string(index);
        auto page = std::dynamic_pointer_cast<Page>(object(id));
        run("client.set('ui', {activePage: '" + id + "'});");
        harness.advance(1);
        ASSERT_EQ(root->topViewController(), page->viewController());
        ASSERT_EQ(page->viewController()->navigationItem()->rightBarButtonItems(), std::vector { high });
        run("client.destroy('" + id + "');");
        harness.advance(1);
        ASSERT_EQ(root->viewControllers().size(), 1u);
    }
    EXPECT_LT(MorvixUI::childrenVisitedForTesting() - visited, 400u * 20);
    EXPECT_EQ(object("p399"), nullptr);
    // The frame tells the peer nothing of pages it pushed and destroyed itself.
    for (const auto& message : messages()) {
        for (const auto& operation : message[1])
            EXPECT_NE(operation[1], "ui") << operation.dump();
    }
}

} // namespace
} // namespace morvix
