/*
 * Tests how a DelegatingView and its label, button and slider variants pass size changes, natural
 * size, touches and the baseline view to a ViewDelegate. Each delegate below opts into callbacks
 * by inheriting the matching nested ViewDelegate interfaces, and the tests check that only those
 * interfaces are called. A view holds its delegate weakly, so each test keeps the delegate in a
 * local shared_ptr for as long as it expects forwarding. Layout and touches run through the
 * UITestHarness, whose runUntilIdle drains pending layout before the results are read.
 */
#include "widgets/delegating/DelegatingView.h"

#include "platform/ui/Window.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/rendering/UITestHarness.h"
#include "widgets/delegating/DelegatingButton.h"
#include "widgets/delegating/DelegatingLabel.h"
#include "widgets/delegating/DelegatingSlider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvix;
using morvix::platform::Point;
using morvix::platform::Rect;
using morvix::platform::Size;
using morvix::platform::TouchSet;
using morvix::platform::View;

namespace {

// Hears size changes.
class SizeListener final : public ViewDelegate, public ViewDelegate::SizeChanged {
public:
    // Records every reported size in order, so tests can check both which sizes were reported and
    // how many times.
    void sizeChanged(Size size) override { sizes.push_back(size); }
    std::vector<Size> sizes;
};

// Implements only the natural size, so it never hears of size changes.
class SizeOnly final : public ViewDelegate, public ViewDelegate::IntrinsicSize {
public:
    // A fixed answer the tests compare against, showing that the delegate's natural size is used
    // instead of the view's own.
    Size intrinsicContentSize() override { return { 7, 9 }; }
};

// Answers every touch operation with `handles`, recording the calls.
class TouchHandler final : public ViewDelegate, public ViewDelegate::TouchStarted, public ViewDelegate::TouchMoved,
                           public ViewDelegate::TouchEnded, public ViewDelegate::BaselineView {
public:
    // When handles is true the view keeps the touches; when it is false they also travel on to the
    // enclosing view.
    explicit TouchHandler(bool handles) : handles(handles) { }
    bool touchStarted(const TouchSet&) override { return record("started"); }
    bool touchMoved(const TouchSet&) override { return record("moved"); }
    bool touchEnded(const TouchSet&) override { return record("ended"); }
    // Null until a test sets baselineView, so a test's view comes back only from a view that
    // forwards this call.
    std::shared_ptr<View> viewForBaselineLayout() override { return baselineView; }

    // All three touch callbacks share this, so each logs its name and answers with the current
    // `handles`, which a test may change between gestures.
    bool record(const char* what)
    {
        calls.push_back(what);
        return handles;
    }
    bool handles;
    std::vector<std::string> calls;
    std::shared_ptr<View> baselineView;
};

class DelegatingViewTest : public ::testing::Test {
protected:
    // Supplies the window, the touch simulator and the idle loop that the tests drive.
    platform::UITestHarness harness;
};

TEST_F(DelegatingViewTest, SizeChangedIsReportedOncePerSizeAndOnlyToADelegateThatImplementsIt)
{
    // view reports to a listener, while silent has a delegate that only gives a natural size, so
    // the two cases can be compared side by side.
    auto view = DelegatingView::create();
    auto listener = std::make_shared<SizeListener>();
    view->setDelegate(listener);
    auto silent = DelegatingView::create();
    auto sizeOnly = std::make_shared<SizeOnly>();
    silent->setDelegate(sizeOnly);
    harness.window()->addSubview(view);
    harness.window()->addSubview(silent);

    view->setFrame(Rect(0, 0, 100, 50));
    silent->setFrame(Rect(0, 0, 100, 50));
    // Size changes are delivered during the layout pass, so nothing is recorded until the harness
    // runs idle.
    harness.runUntilIdle();
    ASSERT_EQ(listener->sizes, std::vector<Size>({ { 100, 50 } }));
    EXPECT_EQ(view->oldSize(), Size(100, 50));
    EXPECT_EQ(silent->oldSize(), Size()) << "a delegate without sizeChanged never moves oldSize";
    EXPECT_EQ(silent->intrinsicContentSize(), Size(7, 9));

    // A relayout at the same size and then a pure move both keep 100 by 50, so the listener still
    // holds one entry.
    view->setNeedsLayout();
    harness.runUntilIdle();
    view->setFrame(Rect(30, 40, 100, 50));
    harness.runUntilIdle();
    EXPECT_EQ(listener->sizes.size(), 1u) << "same size again, or a move, is not reported";

    // A change of half a point in width counts as a new size.
    view->setFrame(Rect(30, 40, 100.5, 50));
    harness.runUntilIdle();
    EXPECT_EQ(listener->sizes.back(), Size(100.5, 50));
    EXPECT_EQ(listener->sizes.size(), 2u);

    // A delegate set after a layout is asked afresh whether it listens.
    auto later = std::make_shared<SizeListener>();
    // Both swaps happen before the next pass, so that pass decides by the delegate in place then:
    // later hears 60 by 50, and listener hears nothing of view's 70 by 50 because sizeOnly has
    // replaced it.
    silent->setDelegate(later);
    silent->setFrame(Rect(0, 0, 60, 50));
    view->setDelegate(sizeOnly);
    view->setFrame(Rect(0, 0, 70, 50));
    harness.runUntilIdle();
    EXPECT_EQ(later->sizes, std::vector<Size>({ { 60, 50 } }));
    EXPECT_EQ(listener->sizes.size(), 2u) << "a delegate replaced hears nothing more";
    view->setDelegate(listener);

    // This drops the only strong reference, which empties the view's weak delegate. oldSize stays
    // at the last size reported, 100.5 by 50, and not 70 by 50 or 10 by 10.
    listener.reset();
    view->setFrame(Rect(0, 0, 10, 10));
    harness.runUntilIdle();
    EXPECT_EQ(view->oldSize(), Size(100.5, 50)) << "a view that outlives its delegate forwards nothing";
}

TEST_F(DelegatingViewTest, HandledTouchesStayWithTheViewAndCancellationsArriveAsTouchEnded)
{
    // The inner label covers 10 to 60 on each axis, so a touch at 20,20 hits it first, and outer
    // sees only what the label passes on.
    auto outer = DelegatingView::create(Rect(0, 0, 200, 200));
    auto outerHandler = std::make_shared<TouchHandler>(true);
    outer->setDelegate(outerHandler);
    auto inner = DelegatingLabel::create(Rect(10, 10, 50, 50));
    // Enabled so that the tap is delivered to the label.
    inner->setUserInteractionEnabled(true);
    auto innerHandler = std::make_shared<TouchHandler>(true);
    inner->setDelegate(innerHandler);
    outer->addSubview(inner);
    harness.window()->addSubview(outer);

    harness.touches().tap(Point { 20, 20 });
    EXPECT_EQ(innerHandler->calls, std::vector<std::string>({ "started", "ended" }));
    EXPECT_TRUE(outerHandler->calls.empty()) << "a true answer keeps the touches from the enclosing view";

    innerHandler->handles = false;
    innerHandler->calls.clear();
    // Down, move and cancel are driven one at a time so the cancellation can be seen arriving as
    // touchEnded.
    auto finger = harness.touches().down(Point { 20, 20 });
    harness.touches().move(finger, Point { 25, 25 });
    harness.touches().cancel(finger);
    EXPECT_EQ(innerHandler->calls, std::vector<std::string>({ "started", "moved", "ended" }));
    EXPECT_EQ(outerHandler->calls, std::vector<std::string>({ "started", "moved", "ended" }))
        << "unhandled touches travel on, the cancellation as touchEnded";
}

TEST_F(DelegatingViewTest, ControlsNeverForwardTouchesOrTheBaselineView)
{
    auto outer = DelegatingView::create(Rect(0, 0, 200, 200));
    auto outerHandler = std::make_shared<TouchHandler>(true);
    outer->setDelegate(outerHandler);
    // The delegate answers true to every touch and has a baseline view, so any forwarding from the
    // button would show up in its calls or answer.
    auto button = DelegatingButton::create(platform::ButtonType::Custom, Rect(10, 10, 80, 40));
    auto buttonHandler = std::make_shared<TouchHandler>(true);
    buttonHandler->baselineView = View::create();
    button->setDelegate(buttonHandler);
    outer->addSubview(button);
    harness.window()->addSubview(outer);

    int taps = 0;
    // Counts taps that arrive through the control's own touch-up-inside action.
    button->addAction([&](platform::Control&, const platform::Event*) { ++taps; }, platform::ControlEventTouchUpInside);
    harness.touches().tap(Point { 20, 20 });
    EXPECT_TRUE(buttonHandler->calls.empty());
    EXPECT_EQ(taps, 1) << "the platform button handles its touches alone";
    // The button answers with itself, not with the delegate's baseline view.
    EXPECT_EQ(button->viewForBaselineLayout(), button);

    // The same delegate set on a label is consulted, so the label returns the delegate's baseline
    // view.
    auto label = DelegatingLabel::create();
    label->setDelegate(buttonHandler);
    EXPECT_EQ(label->viewForBaselineLayout(), buttonHandler->baselineView);
}

TEST_F(DelegatingViewTest, ButtonNaturalSizeAddsTitleAndImageInsetsAndSliderAsksSizeThatFits)
{
    // A plain platform button with the same title gives the natural size that the insets are added
    // to.
    auto plain = platform::Button::create();
    plain->setTitle("Press me");
    auto button = DelegatingButton::create();
    button->setTitle("Press me");
    button->setTitleEdgeInsets({ 2, 4, 2, 4 });
    Size natural = plain->intrinsicContentSize();
    // Insets of 2, 4, 2, 4 add 4 + 4 = 8 to the width and 2 + 2 = 4 to the height.
    EXPECT_EQ(button->intrinsicContentSize(), Size(natural.width + 8, natural.height + 4));
    // The image insets add to the title insets: 3 more width and 1 more height, giving +11 and +5
    // in total.
    button->setImageEdgeInsets({ 1, 0, 0, 3 });
    EXPECT_EQ(button->intrinsicContentSize(), Size(natural.width + 11, natural.height + 5));

    auto sizeOnly = std::make_shared<SizeOnly>();
    button->setDelegate(sizeOnly);
    EXPECT_EQ(button->intrinsicContentSize(), Size(7, 9)) << "the delegate's answer comes first";

    auto slider = DelegatingSlider::create(Rect(0, 0, 150, 10));
    auto platformSlider = platform::Slider::create(Rect(0, 0, 150, 10));
    // The slider's natural size is what a platform slider with the same frame returns from
    // sizeThatFits when given its own natural size.
    EXPECT_EQ(slider->intrinsicContentSize(), platformSlider->sizeThatFits(platformSlider->intrinsicContentSize()));
}

} // namespace
