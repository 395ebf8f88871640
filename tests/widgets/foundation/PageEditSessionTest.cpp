// Edits of a page a server built, over loopback: one label's new text and a response that
// clears the page row by row lay out a number of views that does not grow with the page, and
// leave every view where a whole layout pass puts it.

#include "core/outgoing/Notifications.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/LoopbackSessionFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace morvix {
namespace {

using platform::LayoutEngine;
using platform::Value;

class PageEditSessionTest : public testing::LoopbackSessionFixture {
protected:
    // Answers the next POST with `operations`, has the session send one, and waits until the
    // answer is applied and laid out.
    void deliver(const Value& operations)
    {
        answerNextPost(operations.dump(), [] {
            auto head = Notifications::forHead();
            head->setAttribute(true, "event");
            head->send();
        });
        harness.runUntilIdle();
    }
    // The views laid out and the constraints read by the passes after `operations`.
    std::pair<std::uint64_t, std::uint64_t> costOf(const Value& operations)
    {
        auto views = LayoutEngine::viewsLaidOutForTesting();
        auto constraints = LayoutEngine::constraintsReadForTesting();
        deliver(operations);
        return { LayoutEngine::viewsLaidOutForTesting() - views, LayoutEngine::constraintsReadForTesting() - constraints };
    }
    // Every view laid out by constraints where a whole pass puts it.
    void expectFramesOfAWholePass(const char* when)
    {
        LayoutEngine fresh;
        for (const auto& [view, frame] : fresh.solve(*harness.window())) {
            EXPECT_NEAR(view->frame().y(), frame.y(), 1e-9) << view->debugName() << ", " << when;
            EXPECT_NEAR(view->frame().width(), frame.width(), 1e-9) << view->debugName() << ", " << when;
            EXPECT_NEAR(view->frame().x(), frame.x(), 1e-9) << view->debugName() << ", " << when;
            EXPECT_NEAR(view->frame().height(), frame.height(), 1e-9) << view->debugName() << ", " << when;
        }
    }

    // A page of `rows` composites placed by attachments, each ten chained below the first, each
    // holding a label placed by attachments.
    static Value page(const std::string& prefix, int rows)
    {
        Value operations = Value::array();
        operations.push_back(Value::array({ "create", prefix, "zub.widgets.Composite",
            Value { { "parent", "shell" }, { "bounds", Value::array({ 0, 0, 320, 500 }) } } }));
        for (int index = 0; index < rows; ++index) {
            Value top = index % 10 ? Value::array({ prefix + "r" + std::to_string(index - 1), 4 }) : Value::array({ 0, 20 * index });
            operations.push_back(Value::array({ "create", prefix + "r" + std::to_string(index), "zub.widgets.Composite",
                Value { { "parent", prefix }, { "layoutData", Value { { "left", 10 }, { "right", 10 }, { "top", top }, { "height", 16 } } } } }));
            operations.push_back(Value::array({ "create", prefix + "t" + std::to_string(index), "zub.widgets.Label",
                Value { { "parent", prefix + "r" + std::to_string(index) }, { "text", "Row " + std::to_string(index) },
                    { "layoutData", Value { { "left", 2 }, { "right", 2 }, { "top", 0 }, { "height", 16 } } } } }));
        }
        return operations;
    }
};

TEST_F(PageEditSessionTest, EditsLayOutWhatTheyTouchWhateverThePagesSize)
{
    setFirstAnswer(answerWithDisplay(
        R"(["create","shell","zub.widgets.Shell",{"parent":"w1","bounds":[0,0,320,548],"visibility":true}])"));
    start();
    std::pair<std::uint64_t, std::uint64_t> newText[2];
    std::pair<std::uint64_t, std::uint64_t> cleared[2];
    std::uint64_t largestWhileClearing[2] = {};
    const int sizes[2] = { 100, 1000 };
    for (int which = 0; which < 2; ++which) {
        int rows = sizes[which];
        std::string prefix = "p" + std::to_string(rows) + "_";
        deliver(page(prefix, rows));
        newText[which] = costOf(Value::array({ Value::array({ "set", prefix + "t" + std::to_string(rows / 2 + 5),
            Value { { "text", "A new text, longer than the one before" } } }) }));
        expectFramesOfAWholePass("after a new text");
        // The server takes the page apart row by row: what goes is laid out no more.
        Value destroys = Value::array();
        for (int index = 0; index < rows; ++index)
            destroys.push_back(Value::array({ "destroy", prefix + "r" + std::to_string(index) }));
        LayoutEngine::takeLargestPassForTesting();
        cleared[which] = costOf(destroys);
        largestWhileClearing[which] = LayoutEngine::takeLargestPassForTesting();
        expectFramesOfAWholePass("after the page was cleared");
    }
    EXPECT_EQ(newText[0], newText[1]) << "the label's ten rows, whatever the page";
    EXPECT_LE(newText[1].first, 40u);
    // Each pass of the clearing lays out what the rows taken so far leave behind: the rest of a
    // ten, never the rows the response has yet to take away (a whole pass at its first batch end
    // laid out some 2,000 views); all of them together follow the rows taken.
    EXPECT_LE(largestWhileClearing[1], 40u) << "never a pass over the rows the response takes away";
    EXPECT_LE(cleared[1].first, 2u * 1000);
}

// Labels sized by their texts, each placed on its own: new texts for some of them in one
// response cost what those labels cost, on a page of 200 as on one of 2,000.
TEST_F(PageEditSessionTest, NewTextsForSelfSizingLabelsCostTheLabelsThatChanged)
{
    setFirstAnswer(answerWithDisplay(
        R"(["create","shell","zub.widgets.Shell",{"parent":"w1","bounds":[0,0,320,548],"visibility":true}])"));
    start();
    std::pair<std::uint64_t, std::uint64_t> costs[2];
    const int sizes[2] = { 200, 2000 };
    constexpr int kChanged = 50;
    for (int which = 0; which < 2; ++which) {
        std::string prefix = "s" + std::to_string(sizes[which]) + "_";
        Value operations = Value::array();
        operations.push_back(Value::array({ "create", prefix, "zub.widgets.Composite",
            Value { { "parent", "shell" }, { "bounds", Value::array({ 0, 0, 320, 500 }) } } }));
        for (int index = 0; index < sizes[which]; ++index) {
            operations.push_back(Value::array({ "create", prefix + std::to_string(index), "zub.widgets.Label",
                Value { { "parent", prefix }, { "text", "Label " + std::to_string(index) },
                    { "layoutData", Value { { "left", 10 }, { "top", 20 * index } } } } }));
        }
        deliver(operations);
        Value texts = Value::array();
        for (int index = 0; index < kChanged; ++index) {
            texts.push_back(Value::array({ "set", prefix + std::to_string(index * 3),
                Value { { "text", "A longer text for label " + std::to_string(index) } } }));
        }
        costs[which] = costOf(texts);
        expectFramesOfAWholePass("after the new texts");
    }
    EXPECT_EQ(costs[0], costs[1]);
    EXPECT_LE(costs[1].first, 3u * kChanged) << "each label changed, with its text";
}

} // namespace
} // namespace morvix
