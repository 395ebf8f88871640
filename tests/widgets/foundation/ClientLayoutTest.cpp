/*
 * Tests ClientLayout, which turns a widget's data of named attachments into layout constraints
 * installed on its superview or, for absolute data, sets the frame at once. The fixture registers
 * each TestWidget by id in a TestClient, so string attachments such as "top": "a" resolve to that
 * widget's view. lay() picks the absolute or relative kind through isAbsoluteData before laying
 * out. Frames are read only after solve() runs the pending passes, while installed constraints,
 * spans and hugging priorities can be read straight away.
 */
#include "widgets/foundation/ClientLayout.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/objects/RemoteClass.h"
#include "platform/ui/Animator.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/rendering/TreeDump.h"
#include "platform/ui/rendering/UITestHarness.h"
#include "widgets/delegating/DelegatingLabel.h"
#include "widgets/delegating/DelegatingScrollView.h"
#include "widgets/delegating/DelegatingView.h"
#include "widgets/foundation/Widget.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace morvix;
using morvix::platform::Rect;
using morvix::platform::Size;
using morvix::platform::Value;
using morvix::platform::View;

namespace {

// A remote object with a view, as the layouts see a widget.
class TestWidget final : public RemoteClass<TestWidget>, public Widget {
public:
    // The type name under which this test object is registered as a remote class.
    static constexpr std::string_view kRemoteType = "test.Widget";
    using RemoteClass::RemoteClass;
    // This class has no properties of its own, so both tables come from BasicObject.
    static const PropertyTable& properties() { return BasicObject::properties(); }
    static const PropertyNames& remoteObjectProperties() { return BasicObject::remoteObjectProperties(); }

    // Layouts reach the widget's view through this, which is why widget() sets m_view before
    // registering the object.
    std::shared_ptr<View> view() const override { return m_view; }
    // Left empty because the fixture adds the views to their superviews itself.
    void didMoveToSuperview(const std::shared_ptr<View>&) override { }
    std::shared_ptr<View> m_view;
};

class TestClient final : public ClientContext {
public:
    // Resolves string attachments by id; an id missing from the registry gives nullptr, and the
    // layout then treats the attachment as absent.
    std::shared_ptr<RemoteObject> objectById(const std::string& id) override
    {
        auto entry = registry.find(id);
        return entry == registry.end() ? nullptr : entry->second;
    }
    void removeObjectById(const std::string& id) override { registry.erase(id); }
    // Log entries are dropped.
    void log(const LogEntry&) override { }

    std::map<std::string, std::shared_ptr<RemoteObject>> registry;
};

// Answers a natural size, as a widget with content does.
class SizedDelegate final : public ViewDelegate, public ViewDelegate::IntrinsicSize {
public:
    // Gives a fixed natural size, so data without a width or height still yields a size.
    explicit SizedDelegate(Size size) : m_size(size) { }
    Size intrinsicContentSize() override { return m_size; }

private:
    Size m_size;
};

class ClientLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent is 320 by 480, so the fractional attachments below are worked out from 320.
        parent = platform::View::create(Rect(0, 0, 320, 480));
        parent->setDebugName("parent");
        harness.window()->addSubview(parent);
    }

    // A registered widget `id` whose view (a new DelegatingView by default) is in `superview`.
    std::shared_ptr<View> widget(const std::string& id, std::shared_ptr<View> view = nullptr,
        std::shared_ptr<View> superview = nullptr)
    {
        if (!view)
            view = DelegatingView::create();
        // The object is created with the shared client and stored in its registry, so layouts that
        // name this id find the view through TestWidget::view.
        auto object = std::static_pointer_cast<TestWidget>(TestWidget::create(id, nullptr, client));
        object->m_view = view;
        client->registry[id] = object;
        // dumpTree prints this debug name, which is why the expected constraint strings use the
        // ids.
        view->setDebugName(id);
        (superview ? superview : parent)->addSubview(view);
        return view;
    }

    std::shared_ptr<ClientLayout> lay(const std::shared_ptr<View>& view, const Value& data, bool animated = false)
    {
        // Absolute data gets the absolute layout, and all other data gets the relative one.
        auto layout = ClientLayout::newLayoutWithView(view, data, ClientLayout::isAbsoluteData(data), client);
        layout->setAnimated(animated);
        layout->layout();
        // Kept here so each layout lives as long as the test, and later steps can update or
        // dispose of it.
        layouts.push_back(layout);
        return layout;
    }

    // Runs the pending layout passes, and the constraint solve with them.
    void solve() { harness.runUntilIdle(); }

    platform::UITestHarness harness;
    std::shared_ptr<TestClient> client = std::make_shared<TestClient>();
    std::shared_ptr<View> parent;
    std::vector<std::shared_ptr<ClientLayout>> layouts;
};

TEST_F(ClientLayoutTest, AttachmentsPlaceViewsAtHandComputedFrames)
{
    auto a = widget("a");
    // [25, 8] is a fraction plus an offset: 0.25 * 320 + 8 = 88.
    lay(a, { { "left", { 25, 8 } }, { "top", 10 }, { "width", 100 }, { "height", 20 } });
    auto b = widget("b");
    // right [25, 0] puts the right edge at 0.75 * 320 = 240, so x = 240 - 50 = 190; top "a" starts
    // at a's bottom, 10 + 20 = 30.
    lay(b, { { "right", { 25, 0 } }, { "top", "a" }, { "width", 50 }, { "height", 10 } });
    auto c = widget("c");
    // Ending 5 above a's top at 10 puts the bottom at 5, so with height 4 the view starts at y =
    // 1; the width is cut to a whole 120.
    lay(c, { { "bottom", { "a", 5 } }, { "left", { 0.5, 10 } }, { "width", 120.7 }, { "height", 4 } });
    auto d = widget("d");
    // The centre sits at 160, and half of 40 less gives x = 140.
    lay(d, { { "centerX", 0 }, { "width", 40 }, { "height", 40 } });
    auto e = widget("e");
    auto sized = std::make_shared<SizedDelegate>(Size { 30, 15 }); // the view holds it weakly
    std::static_pointer_cast<DelegatingView>(e)->setDelegate(sized);
    // Empty data still installs left and top at 0, and the width and height come from the
    // delegate's natural size.
    lay(e, Value::object());
    auto f = widget("f");
    // "nobody" is not registered, so both edges fall back to the parent's own, and a null height
    // becomes 0.
    lay(f, { { "top", "nobody" }, { "left", { "nobody", 7 } }, { "width", 10 }, { "height", Value() } });
    solve();

    EXPECT_EQ(a->frame(), Rect(88, 10, 100, 20)) << "25 % of 320, plus 8";
    EXPECT_EQ(b->frame(), Rect(190, 30, 50, 10)) << "right edge at 75 % of 320, below a";
    EXPECT_EQ(c->frame(), Rect(10, 1, 120, 4)) << "bottom 5 above a's top; [0.5, 10] is offset 10; width 120.7 is 120";
    EXPECT_EQ(d->frame(), Rect(140, 0, 40, 40)) << "centred, top defaults to 0";
    EXPECT_EQ(e->frame(), Rect(0, 0, 30, 15)) << "{} is left 0, top 0 at the natural size";
    EXPECT_EQ(f->frame(), Rect(7, 0, 10, 0)) << "an unknown id falls back to the parent's own edges";

    // The constraints installed on the parent, in creation order per view (left, top, width,
    // height, right, bottom, centerX, ...).
    std::string dump = platform::dumpTree(*parent);
    std::string constraints;
    // Splits the dump into lines and keeps, from "= " onward, each line whose first '=' comes
    // before any '.'.
    for (std::size_t start = 0, end; start < dump.size(); start = end + 1) {
        end = dump.find('\n', start);
        std::string line = dump.substr(start, end - start);
        if (line.find("= ") != std::string::npos && line.find("=") < line.find("."))
            constraints += line.substr(line.find("= ")) + "\n";
    }
    // e gets no width or height constraint because its size is natural, and c's left is written
    // with only its offset of 10.
    EXPECT_EQ(constraints,
        "= a.left == 0.25 * parent.right + 8 @1000\n"
        "= a.top == parent.top + 10 @1000\n"
        "= a.width == 100 @1000\n"
        "= a.height == 20 @1000\n"
        "= b.top == a.bottom @1000\n"
        "= b.width == 50 @1000\n"
        "= b.height == 10 @1000\n"
        "= b.right == 0.75 * parent.right @1000\n"
        "= c.left == parent.left + 10 @1000\n"
        "= c.width == 120 @1000\n"
        "= c.height == 4 @1000\n"
        "= c.bottom == a.top - 5 @1000\n"
        "= d.top == parent.top @1000\n"
        "= d.width == 40 @1000\n"
        "= d.height == 40 @1000\n"
        "= d.centerX == parent.centerX @1000\n"
        "= e.left == parent.left @1000\n"
        "= e.top == parent.top @1000\n"
        "= f.left == parent.left + 7 @1000\n"
        "= f.top == parent.top @1000\n"
        "= f.width == 10 @1000\n"
        "= f.height == 0 @1000\n");
    // layouts[0] is a's layout, and a's parent has a frame but no constraints holding it.
    EXPECT_TRUE(layouts[0]->horizontalSpanConstraints().empty()) << "a parent held by no constraints has its own size";
}

TEST_F(ClientLayoutTest, HuggingIsLowOnlyForTwoAttachmentsOnAnAxisWithOneNotANumber)
{
    auto a = widget("a");
    // a is here only as the target of "left": "a".
    lay(a, { { "left", 0 }, { "width", 10 } });
    auto between = widget("between");
    // Horizontally there are two attachments and one of them is the string "a", so hugging is low
    // at 250; vertically there is only top.
    lay(between, { { "left", "a" }, { "right", 10 }, { "top", Value::array({ 50, 0 }) } });
    auto numbers = widget("numbers");
    // Horizontally both attachments are numbers; vertically there are three (top, bottom and
    // centerY), even though bottom is a string.
    lay(numbers, { { "left", 10 }, { "right", 10 }, { "top", 0 }, { "bottom", "a" }, { "centerY", 0 } });
    EXPECT_EQ(between->contentHuggingPriority(platform::LayoutAxis::Horizontal), 250);
    EXPECT_EQ(between->contentHuggingPriority(platform::LayoutAxis::Vertical), 750) << "one attachment only";
    EXPECT_EQ(numbers->contentHuggingPriority(platform::LayoutAxis::Horizontal), 750) << "both are numbers";
    EXPECT_EQ(numbers->contentHuggingPriority(platform::LayoutAxis::Vertical), 750) << "three attachments";
}

TEST_F(ClientLayoutTest, ParentWithoutASizeGrowsAroundItsChildrenThroughSpans)
{
    auto box = widget("box");
    // box has offsets but no width or height, so its size must come from its children.
    auto boxLayout = lay(box, { { "left", 10 }, { "top", 10 } });
    auto x = widget("x", nullptr, box);
    // Each child of box gets two span constraints per axis, at priority 250 as the dump check
    // shows.
    auto xLayout = lay(x, { { "left", 5 }, { "top", 5 }, { "width", 50 }, { "height", 20 } });
    auto y = widget("y", nullptr, box);
    lay(y, { { "left", "x" }, { "top", 5 }, { "width", 30 }, { "height", 40 } });
    solve();
    // x spans 5 to 55, and y, which starts at x's right edge, spans 55 to 85; the heights reach 5
    // + 20 = 25 and 5 + 40 = 45, so box is 85 by 45.
    EXPECT_EQ(box->frame(), Rect(10, 10, 85, 45));
    EXPECT_EQ(y->frame(), Rect(55, 5, 30, 40));
    EXPECT_NE(platform::dumpTree(*box).find("= x.right <= box.right @250"), std::string::npos) << platform::dumpTree(*box);
    ASSERT_EQ(xLayout->horizontalSpanConstraints().size(), 2u);
    ASSERT_EQ(xLayout->verticalSpanConstraints().size(), 2u);

    // A width and a height for the box make it explicit: the spans go on the next update.
    layouts.push_back(ClientLayout::newRelativeLayoutWithView(box,
        { { "left", 10 }, { "top", 10 }, { "width", 60 }, { "height", 60 } }, client));
    // The old box layout is disposed and the new one, which has a size, is laid out in its place.
    boxLayout->dispose();
    layouts.back()->layout();
    // Checks box again now that its size is explicit, and drops x's spans.
    xLayout->updateConstraints();
    solve();
    EXPECT_TRUE(xLayout->horizontalSpanConstraints().empty());
    EXPECT_TRUE(xLayout->verticalSpanConstraints().empty());
    EXPECT_EQ(box->frame(), Rect(10, 10, 60, 60));
}

TEST_F(ClientLayoutTest, ContentOfAScrollViewSpansUnlessTheScrollViewSizesIt)
{
    auto scroll = DelegatingScrollView::create(Rect(0, 0, 200, 200));
    parent->addSubview(scroll);
    // content has no layout of its own, and child is given only a size inside it.
    auto content = widget("content", nullptr, scroll);
    auto child = widget("child", nullptr, content);
    auto childLayout = lay(child, { { "width", 10 }, { "height", 10 } });
    // The scroll view holds no constraints, which alone would count as an explicit size.
    EXPECT_EQ(childLayout->horizontalSpanConstraints().size(), 2u);
    EXPECT_EQ(childLayout->verticalSpanConstraints().size(), 2u);

    // A fixed width of 200 for content, installed on the scroll view, makes only that axis
    // explicit, so the vertical spans stay.
    scroll->addConstraint(platform::LayoutConstraint::create(content, platform::LayoutAttribute::Width,
        platform::LayoutRelation::Equal, nullptr, platform::LayoutAttribute::NotAnAttribute, 1, 200));
    // Checks the spans again against the newly added constraint.
    childLayout->updateConstraints();
    EXPECT_TRUE(childLayout->horizontalSpanConstraints().empty());
    EXPECT_EQ(childLayout->verticalSpanConstraints().size(), 2u);
}

TEST_F(ClientLayoutTest, BaselineAttachmentAlignsTwoLabels)
{
    auto big = DelegatingLabel::create();
    big->setText("Big");
    big->setFont(platform::Font::system(30));
    auto small = DelegatingLabel::create();
    small->setText("small");
    small->setFont(platform::Font::system(12));
    // The layout pass reads a label's baseline offset from its bounds as they are before the
    // solve, so the labels start at their natural sizes.
    big->sizeToFit();
    small->sizeToFit();
    lay(widget("big", big), { { "left", 0 }, { "top", 40 } });
    // small attaches its left to big's right and its baseline to big's baseline, with no top of
    // its own.
    lay(widget("small", small), { { "left", "big" }, { "baseline", "big" } });
    solve();
    // big's larger font makes it taller, so matching baselines push small below big's top of 40,
    // as checked below.
    ASSERT_GT(big->frame().height(), small->frame().height());
    // Each baseline is measured up from the label's bottom edge.
    double bigBaseline = big->frame().maxY() - big->baselineOffsetFromBottom();
    EXPECT_DOUBLE_EQ(small->frame().maxY() - small->baselineOffsetFromBottom(), bigBaseline);
    EXPECT_GT(small->frame().y(), 40);
    EXPECT_EQ(small->frame().x(), big->frame().maxX());
}

TEST_F(ClientLayoutTest, AbsoluteFrameIsAnimatedExceptInAScrollViewWhereTheOffsetShiftsIt)
{
    auto plain = widget("plain");
    lay(plain, { { "left", 10 }, { "top", 20 }, { "width", 30 }, { "height", 40 } }, true);
    EXPECT_EQ(plain->frame(), Rect(10, 20, 30, 40)) << "the model is final at once";
    // Every running animation belongs to plain and lasts 0.4 seconds.
    auto running = platform::Animator::shared().activeAnimations();
    ASSERT_FALSE(running.empty());
    for (const auto& animation : running) {
        EXPECT_EQ(animation.view.lock(), plain);
        EXPECT_EQ(animation.duration, 0.4);
    }

    auto scroll = DelegatingScrollView::create(Rect(0, 0, 200, 200));
    scroll->setContentSize({ 200, 1000 });
    parent->addSubview(scroll);
    // The scroll view is scrolled down by 50 before the layout.
    scroll->setContentOffset({ 0, 50 });
    // Moving the clock past 0.4 seconds finishes plain's animation, so the empty check below
    // concerns only the view inside the scroll view.
    harness.advance(0.5);
    auto inside = widget("inside", nullptr, scroll);
    lay(inside, { { "left", 10 }, { "top", 20 }, { "width", 30 }, { "height", 40 } }, true);
    // The content offset is added to the top: 20 + 50 = 70.
    EXPECT_EQ(inside->frame(), Rect(10, 70, 30, 40));
    EXPECT_TRUE(platform::Animator::shared().activeAnimations().empty());
    // The view stays frame-based and is not animated.
    EXPECT_TRUE(inside->translatesAutoresizingMaskIntoConstraints());
}

TEST_F(ClientLayoutTest, AnimatedRelativeLayoutSetsFinalFramesAtOnceAndAnimatesThemForPointFourSeconds)
{
    auto view = widget("view");
    lay(view, { { "left", 20 }, { "top", 30 }, { "width", 100 }, { "height", 50 } }, true);
    EXPECT_EQ(view->frame(), Rect(20, 30, 100, 50));
    auto running = platform::Animator::shared().activeAnimations();
    ASSERT_FALSE(running.empty());
    EXPECT_EQ(running.front().duration, 0.4);
    // The view is shown starting from its previous frame, which is empty for a new view.
    EXPECT_EQ(view->presentationFrame(harness.clock().now()), Rect()) << "shown from where it was";
    // After exactly 0.4 seconds no animation is left running.
    harness.advance(0.4);
    EXPECT_TRUE(platform::Animator::shared().activeAnimations().empty());
    EXPECT_EQ(view->presentationFrame(harness.clock().now()), Rect(20, 30, 100, 50));
}

// The animated attachments of a burst (a response's rows) share the window's next pass, which
// sets their final frames and animates them; what another container lays out meanwhile is not.
TEST_F(ClientLayoutTest, AnimatedAttachmentsOfABurstShareOnePassThatAnimatesThemForPointFourSeconds)
{
    auto other = platform::View::create(Rect(0, 0, 320, 100));
    harness.window()->addSubview(other);
    // The pass counter is read before the burst so that the check below counts only the passes the
    // burst causes.
    auto passes = platform::LayoutEngine::passesRunForTesting();
    // Builds data whose top is [0, top]; for row 3 that is [0, 30], which puts the row at y 30.
    auto attached = [](double top) { return Value { { "left", 20 }, { "top", Value::array({ 0, top }) }, { "width", 100 }, { "height", 5 } }; };
    std::vector<std::shared_ptr<View>> rows;
    for (int row = 0; row < 40; ++row) {
        rows.push_back(widget("row" + std::to_string(row)));
        // Forty animated layouts, one after another.
        lay(rows.back(), attached(10 * row), true);
    }
    // plain sits in another container and is laid out without animation during the burst.
    auto plain = widget("plain", nullptr, other);
    lay(plain, attached(6));
    solve();
    // Forty-one layouts settle in at most two passes.
    EXPECT_LE(platform::LayoutEngine::passesRunForTesting() - passes, 2u) << "not one pass of the window per layout";
    EXPECT_EQ(rows[3]->frame(), Rect(20, 30, 100, 5));
    EXPECT_EQ(plain->frame(), Rect(20, 6, 100, 5));
    auto running = platform::Animator::shared().activeAnimations();
    ASSERT_FALSE(running.empty());
    for (const auto& animation : running) {
        EXPECT_EQ(animation.duration, 0.4);
        // None of the running animations belongs to plain.
        EXPECT_NE(animation.view.lock(), plain);
    }
    EXPECT_EQ(rows[3]->presentationFrame(harness.clock().now()), Rect()) << "shown from where it was";
    harness.advance(0.4);
    EXPECT_TRUE(platform::Animator::shared().activeAnimations().empty());
    EXPECT_EQ(rows[3]->presentationFrame(harness.clock().now()), Rect(20, 30, 100, 5));
}

TEST_F(ClientLayoutTest, LayingOutAgainNeverStacksAndDisposalRemovesEverything)
{
    auto box = widget("box");
    // box has no size, so view's layout adds spans to it.
    lay(box, { { "left", 0 }, { "top", 0 } });
    auto view = widget("view", nullptr, box);
    // Four attachments plus two spans on each axis give the 8 constraints installed on box.
    auto layout = lay(view, { { "left", 5 }, { "top", Value::array({ 0, 5 }) }, { "width", 10 }, { "height", 10 } });
    std::size_t installed = box->constraints().size();
    EXPECT_EQ(installed, 8u) << "four attachments, four spans";
    // Laying out twice more replaces the constraints instead of adding to them.
    layout->layout();
    layout->layout();
    EXPECT_EQ(box->constraints().size(), installed);
    // Disposal clears the constraints from box and from the layout, and leaves the view flagged
    // for a constraint update.
    layout->dispose();
    EXPECT_TRUE(box->constraints().empty());
    EXPECT_TRUE(layout->constraints().empty());
    EXPECT_TRUE(view->needsUpdateConstraints());
}

TEST_F(ClientLayoutTest, UninstallableAndContradictoryAttachmentsAreDroppedAndTheLayoutGoesOn)
{
    // Added to the window itself, outside parent.
    auto elsewhere = widget("elsewhere", nullptr, harness.window());
    auto self = widget("self");
    auto view = widget("view");
    // A reference outside the parent's subtree counts as absent, so "left" defaults to 0.
    auto layout = lay(view, { { "left", "elsewhere" }, { "top", 5 }, { "width", 10 }, { "height", 10 } });
    // A view attached to itself; that constraint is dropped.
    lay(self, { { "left", "self" }, { "top", 0 }, { "width", 50 }, { "height", 10 } });
    solve();
    EXPECT_EQ(view->frame(), Rect(0, 5, 10, 10));
    // The four constraints are left (to the parent, at 0), top, width and height, and none of them
    // points at elsewhere.
    EXPECT_EQ(layout->constraints().size(), 4u);
    for (const auto& constraint : layout->constraints())
        EXPECT_NE(constraint->secondItem(), elsewhere);
    EXPECT_EQ(self->frame().height(), 10) << "the solve went on";
}

TEST(ClientLayoutDataTest, OnlyFourNumbersNamedLeftTopWidthHeightAreAbsolute)
{
    // A boolean top still passes alongside the numbers.
    EXPECT_TRUE(ClientLayout::isAbsoluteData({ { "left", 0 }, { "top", true }, { "width", 1.5 }, { "height", 2 } }));
    // A string height fails, and so do an extra key, a missing key and an empty object.
    EXPECT_FALSE(ClientLayout::isAbsoluteData({ { "left", 0 }, { "top", 0 }, { "width", 1 }, { "height", "2" } }));
    EXPECT_FALSE(ClientLayout::isAbsoluteData({ { "left", 0 }, { "top", 0 }, { "width", 1 }, { "height", 2 }, { "right", 0 } }));
    EXPECT_FALSE(ClientLayout::isAbsoluteData({ { "left", 0 }, { "top", 0 }, { "width", 1 }, { "right", 2 } }));
    EXPECT_FALSE(ClientLayout::isAbsoluteData(Value::object()));
}

} // namespace
