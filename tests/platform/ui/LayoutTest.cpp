#include "platform/foundation/MainLoop.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/rendering/UITestHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace morvix::platform;
using A = LayoutAttribute;
using R = LayoutRelation;

namespace {

// A view with a natural size and a baseline, and a record of its layout hooks.
class SizedView final : public View {
public:
    static std::shared_ptr<SizedView> create(Size intrinsic, double baseline = 0)
    {
        auto view = std::shared_ptr<SizedView>(new SizedView);
        view->m_intrinsic = intrinsic;
        view->m_baseline = baseline;
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        return view;
    }
    Size intrinsicContentSize() const override { return m_intrinsic; }
    double baselineOffsetFromBottom() const override { return m_baseline; }
    void layoutSubviews() override { ++layouts; }
    void updateConstraints() override
    {
        updates.push_back(debugName());
        View::updateConstraints();
    }
    void setIntrinsic(Size size)
    {
        m_intrinsic = size;
        invalidateIntrinsicContentSize();
    }
    int layouts = 0;
    static inline std::vector<std::string> updates;

private:
    Size m_intrinsic;
    double m_baseline = 0;
};

std::shared_ptr<View> laidView(const char* name)
{
    auto view = View::create();
    view->setDebugName(name);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    return view;
}

void pin(View& container, const std::shared_ptr<View>& view, A attribute, double constant, double priority = 1000)
{
    bool size = attribute == A::Width || attribute == A::Height;
    auto self = std::static_pointer_cast<View>(container.shared_from_this());
    auto constraint = LayoutConstraint::create(view, attribute, R::Equal, size ? nullptr : self, attribute, 1, constant);
    constraint->setPriority(priority);
    container.addConstraint(constraint);
}

// Pins all four of `view`'s frame to `frame` by required constraints on `container`.
void pinFrame(View& container, const std::shared_ptr<View>& view, const Rect& frame)
{
    pin(container, view, A::Left, frame.x());
    pin(container, view, A::Top, frame.y());
    pin(container, view, A::Width, frame.width());
    pin(container, view, A::Height, frame.height());
}

// A column of `count` rows in `container`, `left` from its left edge, each row below the one
// before and as high as its label's natural height and insets (the label's height between its
// hugging and its compression resistance), the column's height following its last row.
struct ContentColumn {
    std::shared_ptr<View> column;
    std::vector<std::shared_ptr<View>> rows;
    std::vector<std::shared_ptr<SizedView>> labels;
};

ContentColumn addContentColumn(View& container, int count, double left)
{
    ContentColumn result;
    result.column = laidView("column");
    container.addSubview(result.column);
    pin(container, result.column, A::Left, left);
    pin(container, result.column, A::Top, 0);
    pin(container, result.column, A::Width, 100);
    View& column = *result.column;
    for (int i = 0; i < count; ++i) {
        auto row = laidView("row");
        column.addSubview(row);
        auto label = SizedView::create({ 60, 14 + 6 * double(i % 3) });
        label->setDebugName("label");
        row->addSubview(label);
        pin(column, row, A::Left, 0);
        column.addConstraint(LayoutConstraint::create(row, A::Right, R::Equal, result.column, A::Right));
        if (i)
            column.addConstraint(LayoutConstraint::create(row, A::Top, R::Equal, result.rows.back(), A::Bottom));
        else
            pin(column, row, A::Top, 0);
        pin(*row, label, A::Left, 8);
        row->addConstraint(LayoutConstraint::create(label, A::Right, R::Equal, row, A::Right, 1, -8));
        pin(*row, label, A::Top, 4);
        row->addConstraint(LayoutConstraint::create(label, A::Bottom, R::Equal, row, A::Bottom, 1, -4));
        result.rows.push_back(row);
        result.labels.push_back(label);
    }
    column.addConstraint(LayoutConstraint::create(result.column, A::Bottom, R::Equal, result.rows.back(), A::Bottom));
    return result;
}

using Frames = std::vector<std::pair<std::shared_ptr<View>, Rect>>;

// The frames one engine solved against those another solved for the same views, view by view.
void expectSameFrames(const Frames& frames, const Frames& expected, const char* when)
{
    ASSERT_EQ(frames.size(), expected.size()) << when;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Rect& frame = frames[i].second;
        const Rect& want = expected[i].second;
        std::string view = frames[i].first->debugName() + " " + std::to_string(i) + ", " + when;
        EXPECT_NEAR(frame.x(), want.x(), 1e-9) << view;
        EXPECT_NEAR(frame.y(), want.y(), 1e-9) << view;
        EXPECT_NEAR(frame.width(), want.width(), 1e-9) << view;
        EXPECT_NEAR(frame.height(), want.height(), 1e-9) << view;
    }
}

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent = View::create(Rect(0, 0, 320, 480));
        parent->setDebugName("parent");
        harness.window()->addSubview(parent);
    }
    void solve() { MainLoop::main().runUntilIdle(); }

    UITestHarness harness;
    std::shared_ptr<View> parent;
};

} // namespace

TEST_F(LayoutTest, AttachmentsToTheParentAndToASiblingPlaceViews)
{
    auto a = laidView("a");
    auto b = laidView("b");
    parent->addSubview(a);
    parent->addSubview(b);
    pin(*parent, a, A::Left, 10);
    pin(*parent, a, A::Top, 20);
    pin(*parent, a, A::Width, 100);
    pin(*parent, a, A::Height, 50);
    // "left": sibling puts b to the right of a; "top": sibling puts it below a.
    parent->addConstraint(LayoutConstraint::create(b, A::Left, R::Equal, a, A::Right, 1, 8));
    parent->addConstraint(LayoutConstraint::create(b, A::Top, R::Equal, a, A::Bottom, 1, 5));
    pin(*parent, b, A::Right, -10);
    pin(*parent, b, A::Height, 30);
    EXPECT_EQ(a->frame(), Rect()) << "frames change only in the layout pass";
    solve();
    EXPECT_EQ(a->frame(), Rect(10, 20, 100, 50));
    EXPECT_EQ(b->frame(), Rect(118, 75, 192, 30));
}

// A loop stopped while a pass waits, and run again, still lays the window out, then and later.
TEST_F(LayoutTest, APassWaitingWhenTheLoopQuitsRunsWhenItRunsAgain)
{
    auto view = laidView("view");
    parent->addSubview(view);
    pinFrame(*parent, view, Rect(10, 20, 100, 50));
    MainLoop::main().quit();
    MainLoop::main().postKept(MainLoop::Turn::Next, [] { MainLoop::main().quit(); });
    MainLoop::main().run();
    EXPECT_EQ(view->frame(), Rect(10, 20, 100, 50));
    parent->removeConstraints(parent->constraints());
    pin(*parent, view, A::Left, 30);
    pin(*parent, view, A::Top, 20);
    pin(*parent, view, A::Width, 100);
    pin(*parent, view, A::Height, 50);
    solve();
    EXPECT_EQ(view->frame(), Rect(30, 20, 100, 50));
}

TEST_F(LayoutTest, PercentagesAndCentringUseMultipliersOfTheParentsFarEdge)
{
    auto view = laidView("view");
    parent->addSubview(view);
    // "left": [25, 8] and "right": [25, 0].
    parent->addConstraint(LayoutConstraint::create(view, A::Left, R::Equal, parent, A::Right, 0.25, 8));
    parent->addConstraint(LayoutConstraint::create(view, A::Right, R::Equal, parent, A::Right, 0.75, 0));
    parent->addConstraint(LayoutConstraint::create(view, A::CenterY, R::Equal, parent, A::CenterY, 1, 0));
    pin(*parent, view, A::Height, 40);
    solve();
    EXPECT_EQ(view->frame(), Rect(88, 220, 152, 40));
}

TEST_F(LayoutTest, IntrinsicSizeFillsWhatConstraintsLeaveOpenAndYieldsToRequiredOnes)
{
    auto label = SizedView::create({ 80, 20 });
    label->setDebugName("label");
    parent->addSubview(label);
    pin(*parent, label, A::Left, 0);
    pin(*parent, label, A::Top, 0);
    solve();
    EXPECT_EQ(label->frame(), Rect(0, 0, 80, 20));

    label->setIntrinsic({ 120, 24 });
    solve();
    EXPECT_EQ(label->frame().size, Size(120, 24));

    pin(*parent, label, A::Right, 0);
    solve();
    EXPECT_EQ(label->frame().width(), 320) << "required edges stretch past the hugging priority";
}

TEST_F(LayoutTest, HuggingDecidesWhichOfTwoViewsStretches)
{
    auto loose = SizedView::create({ 50, 20 });
    auto tight = SizedView::create({ 60, 20 });
    loose->setContentHuggingPriority(250, LayoutAxis::Horizontal);
    tight->setContentHuggingPriority(750, LayoutAxis::Horizontal);
    parent->addSubview(loose);
    parent->addSubview(tight);
    pin(*parent, loose, A::Left, 0);
    parent->addConstraint(LayoutConstraint::create(tight, A::Left, R::Equal, loose, A::Right, 1, 0));
    pin(*parent, tight, A::Right, 0);
    solve();
    EXPECT_EQ(tight->frame().width(), 60);
    EXPECT_EQ(loose->frame().width(), 260);
}

TEST_F(LayoutTest, ParentWithoutASizeWrapsItsChildThroughLowPrioritySpans)
{
    auto box = laidView("box");
    auto child = laidView("child");
    parent->addSubview(box);
    box->addSubview(child);
    pin(*parent, box, A::Left, 30);
    pin(*parent, box, A::Top, 40);
    pin(*box, child, A::Width, 100);
    pin(*box, child, A::Height, 60);
    for (auto [childAttribute, relation] : { std::pair { A::Left, R::GreaterThanOrEqual }, std::pair { A::Right, R::LessThanOrEqual },
             std::pair { A::Top, R::GreaterThanOrEqual }, std::pair { A::Bottom, R::LessThanOrEqual } }) {
        auto span = LayoutConstraint::create(child, childAttribute, relation, box, childAttribute, 1, 0);
        span->setPriority(250);
        box->addConstraint(span);
    }
    solve();
    EXPECT_EQ(box->frame(), Rect(30, 40, 100, 60));
    EXPECT_EQ(child->frame(), Rect(0, 0, 100, 60));
}

TEST_F(LayoutTest, UnsatisfiableRequiredConstraintIsDroppedAndLoggedNotThrown)
{
    auto view = laidView("view");
    parent->addSubview(view);
    pin(*parent, view, A::Left, 0);
    pin(*parent, view, A::Top, 0);
    pin(*parent, view, A::Width, 100);
    pin(*parent, view, A::Height, 10);
    pin(*parent, view, A::Width, 200); // contradicts the first width
    auto plain = View::create(); // no debug name
    plain->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(plain);
    pinFrame(*parent, plain, Rect(0, 20, 100, 10));
    parent->addConstraint(LayoutConstraint::create(plain, A::Width, R::Equal, view, A::Width, 1, 5)); // contradicts its width
    solve();
    EXPECT_EQ(view->frame().width(), 100) << "the earlier constraint wins";
    EXPECT_EQ(view->frame().height(), 10);
    EXPECT_EQ(plain->frame(), Rect(0, 20, 100, 10));

    // What is logged names the views of each dropped constraint, by debug name or else by class and serial.
    LayoutEngine engine;
    engine.solve(*parent);
    std::string plainName = std::string(plain->className()) + "#" + std::to_string(plain->serial());
    EXPECT_EQ(engine.droppedConstraints(),
        (std::vector<std::string> { "view.width == 200 @1000", plainName + ".width == view.width + 5 @1000" }));
}

TEST_F(LayoutTest, ConstraintChangesApplyOnTheNextPass)
{
    auto view = laidView("view");
    parent->addSubview(view);
    pin(*parent, view, A::Left, 0);
    pin(*parent, view, A::Top, 0);
    pin(*parent, view, A::Height, 10);
    auto width = LayoutConstraint::create(view, A::Width, R::Equal, nullptr, A::NotAnAttribute, 1, 50);
    parent->addConstraint(width);
    solve();
    EXPECT_EQ(view->frame().width(), 50);
    width->setConstant(75);
    EXPECT_EQ(view->frame().width(), 50);
    solve();
    EXPECT_EQ(view->frame().width(), 75);
    width->setActive(false);
    EXPECT_FALSE(width->isActive());
    solve();
    EXPECT_EQ(view->frame().width(), 0) << "without a width the weak zero preference decides";
}

TEST_F(LayoutTest, BaselinesAlignThroughTheBaselineOffset)
{
    auto big = SizedView::create({ 40, 40 }, 8);
    auto small = SizedView::create({ 20, 20 }, 4);
    parent->addSubview(big);
    parent->addSubview(small);
    pin(*parent, big, A::Left, 0);
    pin(*parent, big, A::Top, 100);
    parent->addConstraint(LayoutConstraint::create(small, A::Left, R::Equal, big, A::Right, 1, 0));
    parent->addConstraint(LayoutConstraint::create(small, A::Baseline, R::Equal, big, A::Baseline, 1, 0));
    solve();
    // big's baseline: 100 + 40 - 8 = 132; small's top: 132 - (20 - 4) = 116.
    EXPECT_EQ(small->frame(), Rect(40, 116, 20, 20));
}

TEST_F(LayoutTest, LayoutSubviewsRunsOnSizeChangeAndUpdateConstraintsBottomUp)
{
    auto outer = SizedView::create({ -1, -1 });
    auto inner = SizedView::create({ 10, 10 });
    outer->setDebugName("outer");
    inner->setDebugName("inner");
    parent->addSubview(outer);
    outer->addSubview(inner);
    pin(*parent, outer, A::Left, 0);
    pin(*parent, outer, A::Top, 0);
    auto width = LayoutConstraint::create(outer, A::Width, R::Equal, nullptr, A::NotAnAttribute, 1, 100);
    parent->addConstraint(width);
    pin(*parent, outer, A::Height, 100);
    pin(*outer, inner, A::Left, 0);
    pin(*outer, inner, A::Top, 0);
    solve();
    int before = outer->layouts;
    SizedView::updates.clear();
    outer->setNeedsUpdateConstraints();
    inner->setNeedsUpdateConstraints();
    solve();
    EXPECT_EQ(SizedView::updates, (std::vector<std::string> { "inner", "outer" }));
    EXPECT_EQ(outer->layouts, before) << "nothing changed size";
    width->setConstant(150);
    solve();
    EXPECT_EQ(outer->layouts, before + 1);
}

TEST_F(LayoutTest, AutoresizingSharesTheChangeAmongFlexibleParts)
{
    auto stretch = View::create(Rect(10, 10, 300, 50));
    stretch->setAutoresizingMask(AutoresizingFlexibleWidth);
    auto centred = View::create(Rect(60, 100, 200, 50));
    centred->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin);
    auto pinnedRight = View::create(Rect(270, 200, 40, 40));
    pinnedRight->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleBottomMargin);
    parent->addSubview(stretch);
    parent->addSubview(centred);
    parent->addSubview(pinnedRight);
    parent->setFrame(Rect(0, 0, 400, 480));
    EXPECT_EQ(stretch->frame(), Rect(10, 10, 380, 50));
    EXPECT_EQ(centred->frame(), Rect(100, 100, 200, 50));
    EXPECT_EQ(pinnedRight->frame(), Rect(350, 200, 40, 40));
}

TEST_F(LayoutTest, AutoresizingViewFollowsASuperviewLaidOutByConstraints)
{
    auto box = laidView("box");
    parent->addSubview(box);
    auto fill = View::create(Rect(0, 0, 0, 0));
    fill->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    box->addSubview(fill);
    pin(*parent, box, A::Left, 0);
    pin(*parent, box, A::Top, 0);
    pin(*parent, box, A::Width, 120);
    pin(*parent, box, A::Height, 90);
    solve();
    EXPECT_EQ(fill->frame(), Rect(0, 0, 120, 90));
}

TEST_F(LayoutTest, RemovingAViewRemovesTheConstraintsThatMentionItsSubtree)
{
    auto box = laidView("box");
    auto child = laidView("child");
    auto other = laidView("other");
    parent->addSubview(box);
    parent->addSubview(other);
    box->addSubview(child);
    pin(*box, child, A::Width, 10); // installed inside the subtree: kept
    parent->addConstraint(LayoutConstraint::create(other, A::Left, R::Equal, child, A::Right, 1, 0));
    pin(*parent, box, A::Left, 0);
    ASSERT_EQ(parent->constraints().size(), 2u);
    box->removeFromSuperview();
    EXPECT_TRUE(parent->constraints().empty());
    EXPECT_EQ(box->constraints().size(), 1u);
}

// Constraints kept by their maker outlive the view they were installed on, and the views they
// name outlive it too: neither is left pointing at the other. Found again once installed anew,
// a constraint that names one view twice counts once.
TEST_F(LayoutTest, ConstraintsAndItemsOutliveTheViewTheyWereInstalledOn)
{
    auto box = laidView("box");
    auto child = laidView("child");
    auto grandchild = laidView("grandchild");
    parent->addSubview(box);
    box->addSubview(child);
    child->addSubview(grandchild);
    auto square = LayoutConstraint::create(child, A::Width, R::Equal, child, A::Height);
    auto nested = LayoutConstraint::create(grandchild, A::Left, R::Equal, child, A::Left, 1, 4);
    box->addConstraints({ square, nested });
    ASSERT_EQ(box->constraintsMentioning(*child).size(), 2u);
    box->removeFromSuperview();
    box.reset();
    EXPECT_FALSE(square->isActive());
    EXPECT_EQ(nested->installedOn(), nullptr);
    EXPECT_EQ(child->superview(), nullptr);

    parent->addSubview(child);
    parent->addConstraints({ square, nested });
    auto mentioning = parent->constraintsMentioning(*child);
    ASSERT_EQ(mentioning.size(), 2u);
    EXPECT_TRUE(std::count(mentioning.begin(), mentioning.end(), square.get()) == 1);
    EXPECT_TRUE(mentioning[0]->isFirstItem(*child) != mentioning[1]->isFirstItem(*child));
    EXPECT_EQ(parent->constraintsMentioning(*grandchild).size(), 1u);
    EXPECT_TRUE(parent->constraintsMentioning(*parent).empty());
    grandchild->removeFromSuperview();
    EXPECT_FALSE(nested->isActive());
    EXPECT_EQ(parent->constraintsMentioning(*child).size(), 1u);
    child->removeFromSuperview();
    EXPECT_FALSE(parent->hasConstraints());
}

TEST_F(LayoutTest, ViewsThatComeAndGoLeaveNothingBehindInTheSolver)
{
    auto anchor = laidView("anchor");
    parent->addSubview(anchor);
    pin(*parent, anchor, A::Left, 10);
    pin(*parent, anchor, A::Top, 10);
    LayoutEngine engine;
    engine.solve(*parent);
    const ConstraintSolver& solver = engine.solver();
    std::size_t variables = solver.variableCount();
    std::size_t constraints = solver.constraintCount();
    std::size_t cells = solver.tableauSize();
    for (int round = 0; round < 20; ++round) {
        auto passing = laidView("passing");
        parent->addSubview(passing);
        parent->addConstraint(LayoutConstraint::create(passing, A::Left, R::Equal, anchor, A::Right, 1, 8));
        pin(*parent, passing, A::Width, 30 + round);
        auto frames = engine.solve(*parent);
        ASSERT_EQ(frames.size(), 2u);
        // A newcomer may get the ids of an earlier one's variables, never their values.
        EXPECT_EQ(frames[1].second, Rect(18, 0, 30 + round, 0)) << "round " << round;
        passing->removeFromSuperview();
        engine.solve(*parent);
        EXPECT_EQ(solver.variableCount(), variables) << "round " << round;
        EXPECT_EQ(solver.constraintCount(), constraints) << "round " << round;
        EXPECT_EQ(solver.tableauSize(), cells) << "round " << round;
    }
    EXPECT_EQ(engine.solve(*parent).at(0).second, Rect(10, 10, 0, 0));
}

TEST_F(LayoutTest, ConstraintWithAnItemOutsideTheSubtreeIsRefused)
{
    auto inside = laidView("inside");
    auto outside = laidView("outside");
    parent->addSubview(inside);
    harness.window()->addSubview(outside);
    auto constraint = LayoutConstraint::create(inside, A::Left, R::Equal, outside, A::Left, 1, 0);
    EXPECT_FALSE(parent->addConstraint(constraint));
    EXPECT_FALSE(constraint->isActive());
    constraint->setActive(true);
    EXPECT_EQ(constraint->installedOn(), harness.window());
}

TEST_F(LayoutTest, AResizedParentThatContradictsARequiredConstraintKeepsItsSizeAsWhenLaidOutAfresh)
{
    auto wide = laidView("wide");
    auto half = laidView("half");
    parent->addSubview(wide);
    parent->addSubview(half);
    for (const auto& view : { wide, half }) {
        pin(*parent, view, A::Left, 0);
        pin(*parent, view, A::Top, 0);
        pin(*parent, view, A::Height, 10);
    }
    pin(*parent, wide, A::Width, 250);
    parent->addConstraint(LayoutConstraint::create(wide, A::Right, R::LessThanOrEqual, parent, A::Right));
    parent->addConstraint(LayoutConstraint::create(half, A::Width, R::Equal, parent, A::Width, 0.5));
    solve();
    EXPECT_EQ(half->frame().width(), 160);
    parent->setFrame({ 0, 0, 200, 480 }); // now "wide" cannot keep inside
    solve();
    EXPECT_EQ(wide->frame().width(), 250) << "the later constraint is dropped, not the parent's frame";
    EXPECT_EQ(half->frame().width(), 100) << "the parent's real width still counts";
    parent->setFrame({ 0, 0, 300, 480 });
    solve();
    EXPECT_EQ(half->frame().width(), 150);
}

// A column of views, each attached below the one before, as relative layout data places a page:
// the solver holds a tableau proportional to the column, and after a view in the middle goes
// (taking the attachment below it along) and the parent is resized, the engine places every view
// where a fresh engine does.
TEST_F(LayoutTest, ColumnOfAttachedViewsStaysLinearAndLaysOutAsAfreshAfterAViewGoes)
{
    constexpr int kRows = 120;
    std::vector<std::shared_ptr<View>> rows;
    for (int i = 0; i < kRows; ++i) {
        auto row = laidView("row");
        parent->addSubview(row);
        pin(*parent, row, A::Left, 10);
        parent->addConstraint(LayoutConstraint::create(row, A::Right, R::Equal, parent, A::Right, 1, -10));
        if (i)
            parent->addConstraint(LayoutConstraint::create(row, A::Top, R::Equal, rows.back(), A::Bottom, 1, 2));
        else
            pin(*parent, row, A::Top, 0);
        pin(*parent, row, A::Height, 18);
        rows.push_back(row);
    }
    LayoutEngine engine;
    auto frames = engine.solve(*parent);
    ASSERT_EQ(frames.size(), std::size_t(kRows));
    EXPECT_EQ(frames.back().second, Rect(10, 20 * (kRows - 1), 300, 18));
    // Each row's attachment would otherwise leave a marker in the rows of all the views below.
    EXPECT_LT(engine.solver().tableauSize(), std::size_t(40 * kRows));

    rows[kRows / 2]->removeFromSuperview();
    parent->setFrame({ 0, 0, 200, 480 });
    frames = engine.solve(*parent);
    LayoutEngine fresh;
    auto expected = fresh.solve(*parent);
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Rect& frame = frames[i].second;
        const Rect& want = expected[i].second;
        EXPECT_NEAR(frame.x(), want.x(), 1e-6) << "row " << i;
        EXPECT_NEAR(frame.y(), want.y(), 1e-6) << "row " << i;
        EXPECT_NEAR(frame.width(), want.width(), 1e-6) << "row " << i;
        EXPECT_NEAR(frame.height(), want.height(), 1e-6) << "row " << i;
    }
    EXPECT_EQ(frames.back().second.width(), 180);
    EXPECT_EQ(engine.solver().constraintCount(), fresh.solver().constraintCount());
}

// Rows that hold a child, moved one by one into another container: each move looks at the
// constraints of its own row, not at every constraint the containers hold for all the others.
TEST_F(LayoutTest, MovingRowsWithChildrenVisitsOnlyTheirOwnConstraints)
{
    auto from = View::create(Rect(0, 0, 320, 240));
    auto to = View::create(Rect(0, 240, 320, 240));
    parent->addSubview(from);
    parent->addSubview(to);
    auto moveRows = [&](int count) {
        std::vector<std::shared_ptr<View>> rows;
        for (int i = 0; i < count; ++i) {
            auto row = laidView("row");
            row->addSubview(View::create(Rect(0, 0, 40, 10)));
            from->addSubview(row);
            pin(*from, row, A::Left, 10);
            pin(*from, row, A::Width, 100);
            pin(*from, row, A::Height, 10);
            if (i)
                from->addConstraint(LayoutConstraint::create(row, A::Top, R::Equal, rows.back(), A::Bottom, 1, 2));
            else
                pin(*from, row, A::Top, 0);
            rows.push_back(row);
        }
        solve();
        auto before = View::constraintsVisitedOnLeavingForTesting();
        for (const auto& row : rows)
            to->addSubview(row);
        EXPECT_FALSE(from->hasConstraints());
        return View::constraintsVisitedOnLeavingForTesting() - before;
    };
    // Four attachments each, the one below's attachment to it met from either side once.
    EXPECT_EQ(moveRows(50), 4u * 50);
    EXPECT_EQ(moveRows(400), 4u * 400);
}

// A page of every kind of placement (fixed frames, margins from the parent, attachments to
// siblings, a view centred by a percentage, one that hugs its content between an inequality and
// a preference, a text at its natural size, a parent that grows around its children, a
// conflicting constraint, a required compression resistance that an attachment contradicts)
// comes out the same whether the pass solves what it can directly or gives the solver
// everything, before and after the page changes (a view in the middle of the column goes, which
// leaves those below it to the solver; a constraint comes, goes and comes again, which decides
// which of two conflicting ones holds); directly, the solver is first left with a small part of
// it.
TEST_F(LayoutTest, DirectSolutionGivesTheFramesOfTheWholeSolver)
{
    auto fixed = View::create(Rect(5, 5, 60, 30));
    parent->addSubview(fixed);
    std::vector<std::shared_ptr<View>> rows;
    for (int i = 0; i < 30; ++i) {
        auto row = laidView("row");
        parent->addSubview(row);
        pin(*parent, row, A::Left, 10 + i % 3);
        parent->addConstraint(LayoutConstraint::create(row, A::Right, R::Equal, parent, A::Right, 1, -10));
        parent->addConstraint(i ? LayoutConstraint::create(row, A::Top, R::Equal, rows.back(), A::Bottom, 1, 3)
                                : LayoutConstraint::create(row, A::Top, R::Equal, fixed, A::Bottom, 1, 4));
        pin(*parent, row, A::Height, 12.5);
        rows.push_back(row);
    }
    pin(*parent, rows[7], A::Width, 299); // redundant, and it holds
    pin(*parent, rows[9], A::Width, 100); // conflicts: dropped, as by the whole solver
    auto centred = laidView("centred");
    parent->addSubview(centred);
    parent->addConstraint(LayoutConstraint::create(centred, A::CenterX, R::Equal, parent, A::Right, 0.33f, 0));
    parent->addConstraint(LayoutConstraint::create(centred, A::Top, R::Equal, fixed, A::Top, 1, 5));
    pin(*parent, centred, A::Width, 41);
    pin(*parent, centred, A::Height, 17);
    auto hugging = SizedView::create({ 70, 20 });
    hugging->setDebugName("hugging");
    parent->addSubview(hugging);
    parent->addConstraint(LayoutConstraint::create(hugging, A::Left, R::GreaterThanOrEqual, centred, A::Right, 1, 6));
    parent->addConstraint(LayoutConstraint::create(hugging, A::Right, R::LessThanOrEqual, parent, A::Right, 1, -200));
    parent->addConstraint(LayoutConstraint::create(hugging, A::Baseline, R::Equal, centred, A::Bottom));
    auto text = SizedView::create({ 33, 14 }); // its natural size, with nothing else on its size
    text->setDebugName("text");
    parent->addSubview(text);
    pin(*parent, text, A::Left, 10);
    parent->addConstraint(LayoutConstraint::create(text, A::Top, R::Equal, fixed, A::Bottom, 1, 300));
    auto box = laidView("box");
    parent->addSubview(box);
    pin(*parent, box, A::Left, 20);
    pin(*parent, box, A::Top, 400);
    auto inner = laidView("inner");
    box->addSubview(inner);
    pinFrame(*box, inner, Rect(4, 3, 50, 20));
    for (auto [edge, relation] : { std::pair { A::Left, R::GreaterThanOrEqual }, { A::Right, R::LessThanOrEqual },
             { A::Top, R::GreaterThanOrEqual }, { A::Bottom, R::LessThanOrEqual } }) {
        auto span = LayoutConstraint::create(inner, edge, relation, box, edge);
        span->setPriority(250);
        box->addConstraint(span);
    }

    // Its compression resistance comes before the installed constraints: the width goes.
    auto squeezed = SizedView::create({ 80, 20 });
    squeezed->setDebugName("squeezed");
    squeezed->setContentCompressionResistancePriority(1000, LayoutAxis::Horizontal);
    parent->addSubview(squeezed);
    pinFrame(*parent, squeezed, Rect(10, 360, 50, 20));
    // Of two conflicting widths, the one made first holds, whichever is installed first.
    auto edited = laidView("edited");
    parent->addSubview(edited);
    auto wide = LayoutConstraint::create(edited, A::Width, R::Equal, nullptr, A::NotAnAttribute, 1, 120);
    auto narrow = LayoutConstraint::create(edited, A::Width, R::Equal, nullptr, A::NotAnAttribute, 1, 60);
    parent->addConstraint(narrow);
    pin(*parent, edited, A::Left, 100);
    pin(*parent, edited, A::Top, 380);
    pin(*parent, edited, A::Height, 10);

    LayoutEngine direct;
    LayoutEngine whole;
    whole.setSolution(LayoutEngine::Solution::SolverOnly);
    Frames frames;
    auto compare = [&](const char* when) {
        auto expected = whole.solve(*parent);
        frames = direct.solve(*parent);
        expectSameFrames(frames, expected, when);
        // The same constraints dropped (the whole solver may drop one again when it builds its
        // system anew for a moved frame).
        auto distinct = [](std::vector<std::string> list) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            return list;
        };
        EXPECT_EQ(distinct(direct.droppedConstraints()), distinct(whole.droppedConstraints())) << when;
    };
    auto widthOfEdited = [&] {
        auto found = std::find_if(frames.begin(), frames.end(), [&](const auto& entry) { return entry.first == edited; });
        return found == frames.end() ? -1 : found->second.width();
    };
    compare("first");
    EXPECT_LT(direct.solver().constraintCount() * 4, whole.solver().constraintCount());
    solve();
    EXPECT_EQ(rows[9]->frame().width(), 300);
    EXPECT_EQ(box->frame().size, Size(54, 23)) << "grown around its child";
    EXPECT_EQ(text->frame(), Rect(10, 335, 33, 14));
    EXPECT_EQ(squeezed->frame(), Rect(10, 360, 80, 20));
    parent->setFrame({ 0, 0, 300, 480 });
    rows[12]->removeFromSuperview();
    fixed->setFrame({ 5, 8, 60, 30 });
    compare("after changes");

    parent->addConstraint(wide);
    compare("the earlier of two conflicting widths comes");
    EXPECT_EQ(widthOfEdited(), 120);
    parent->removeConstraint(wide);
    compare("it goes");
    EXPECT_EQ(widthOfEdited(), 60);
    parent->addConstraint(wide);
    compare("it comes again");
    EXPECT_EQ(widthOfEdited(), 120);
}

// A column of rows sized by their content: no required equality fixes a label's height, so the
// solver would hold the whole column, each of its rows a symbol of every label above, and the
// first pass would cost the square of the rows. Each label's height is its own preferences' only
// best value, which places everything below; so the solver does work that grows at most with the
// rows (here none), and the frames are those of the whole solver, also where a label's weak
// compression resistance gives way to what pulls on it (that column stays with the solver).
TEST_F(LayoutTest, ColumnOfRowsSizedByTheirContentCostsTheSolverLinearWork)
{
    auto work = [&](int count) {
        auto container = View::create(Rect(0, 0, 320, 480));
        ContentColumn column = addContentColumn(*container, count, 10);
        LayoutEngine engine;
        auto frames = engine.solve(*container);
        EXPECT_EQ(frames.size(), std::size_t(2 * count + 1));
        double y = 0;
        for (const auto& [view, frame] : frames) {
            if (view->debugName() != "row")
                continue;
            EXPECT_EQ(frame.y(), y);
            y += frame.height();
        }
        EXPECT_EQ(frames.front().second, Rect(10, 0, 100, y)) << "the column follows its rows";
        EXPECT_EQ(frames.back().second, Rect(8, 4, 84, 14 + 6 * double((count - 1) % 3)));
        return engine.solver().cellsWrittenForTesting();
    };
    auto small = work(100);
    auto large = work(400);
    EXPECT_LE(large, 5 * small);
    EXPECT_LE(large, 40u * 400);

    ContentColumn firm = addContentColumn(*parent, 20, 0);
    ContentColumn weak = addContentColumn(*parent, 20, 150);
    weak.labels[3]->setContentCompressionResistancePriority(100, LayoutAxis::Vertical);
    LayoutEngine direct;
    LayoutEngine whole;
    whole.setSolution(LayoutEngine::Solution::SolverOnly);
    Frames frames;
    auto compare = [&](const char* when) {
        auto expected = whole.solve(*parent);
        frames = direct.solve(*parent);
        expectSameFrames(frames, expected, when);
        EXPECT_EQ(direct.droppedConstraints(), whole.droppedConstraints()) << when;
    };
    compare("first");
    auto weakLabel = std::find_if(frames.begin(), frames.end(), [&](const auto& entry) { return entry.first == weak.labels[3]; });
    ASSERT_NE(weakLabel, frames.end());
    EXPECT_LT(weakLabel->second.height(), 14) << "pulled below its natural height by the rows below";
    EXPECT_LT(direct.solver().constraintCount() * 3, whole.solver().constraintCount()) << "only the weak column";
    firm.labels[5]->setIntrinsic({ 60, 31 });
    weak.rows[10]->removeFromSuperview();
    compare("after changes");
}

// An engine keeps its largest arrays from pass to pass for their room: nothing a pass leaves in
// them reaches the next, and a tree that shrank gets back what a large one needed.
TEST_F(LayoutTest, AnEngineThatLaidOutALargeTreeLaysOutWhatRemainsAsAFreshOne)
{
    auto container = View::create(Rect(0, 0, 320, 480));
    ContentColumn column = addContentColumn(*container, 2000, 10);
    LayoutEngine engine;
    auto large = engine.solve(*container);
    ASSERT_EQ(large.size(), 4001u);
    std::size_t kept = engine.bytesKeptForTesting();
    EXPECT_GT(kept, 1000000u) << "the arrays of a large tree";
    expectSameFrames(engine.solve(*container), large, "again, unchanged");
    EXPECT_EQ(engine.bytesKeptForTesting(), kept) << "kept, not made again";

    for (std::size_t i = 10; i < column.rows.size(); ++i)
        column.rows[i]->removeFromSuperview();
    column.column->addConstraint(LayoutConstraint::create(column.column, A::Bottom, R::Equal, column.rows[9], A::Bottom));
    auto small = engine.solve(*container);
    LayoutEngine fresh;
    expectSameFrames(small, fresh.solve(*container), "shrunk, against a fresh engine");
    EXPECT_EQ(small.size(), 21u);
    ASSERT_EQ(small[19].first, column.rows[9]);
    EXPECT_EQ(small.front().second.height(), small[19].second.y() + small[19].second.height()) << "the column ends at its last row";
    EXPECT_EQ(engine.droppedConstraints(), fresh.droppedConstraints());
    EXPECT_LT(engine.bytesKeptForTesting(), kept / 10);
}

namespace {

// A page of a fixed size whose rows are placed by attachments, each ten of them chained below
// the first, each row holding a label at its natural size.
struct AttachedPage {
    std::shared_ptr<View> page;
    std::vector<std::shared_ptr<View>> rows;
    std::vector<std::shared_ptr<LayoutConstraint>> tops;
    std::vector<std::shared_ptr<SizedView>> labels;
};

std::shared_ptr<LayoutConstraint> attachRow(AttachedPage& page, const std::shared_ptr<View>& row, int index,
    const std::shared_ptr<View>& above)
{
    auto top = above ? LayoutConstraint::create(row, A::Top, R::Equal, above, A::Bottom, 1, 4)
                     : LayoutConstraint::create(row, A::Top, R::Equal, page.page, A::Top, 1, 20 * index);
    page.page->addConstraint(top);
    return top;
}

std::shared_ptr<View> addRow(AttachedPage& page, int index, const std::shared_ptr<View>& above)
{
    auto row = laidView("row");
    page.page->addSubview(row);
    pin(*page.page, row, A::Left, 10);
    page.page->addConstraint(LayoutConstraint::create(row, A::Right, R::Equal, page.page, A::Right, 1, -10));
    pin(*page.page, row, A::Height, 16);
    page.tops.push_back(attachRow(page, row, index, above));
    auto label = SizedView::create({ 40 + double(index % 7), 14 });
    label->setDebugName("label");
    row->addSubview(label);
    pin(*row, label, A::Left, 2);
    pin(*row, label, A::Top, 1);
    page.labels.push_back(label);
    return row;
}

AttachedPage addAttachedPage(View& container, int count)
{
    AttachedPage result;
    result.page = View::create(Rect(0, 0, 320, 20 * count));
    container.addSubview(result.page);
    for (int i = 0; i < count; ++i)
        result.rows.push_back(addRow(result, i, i % 10 ? result.rows.back() : nullptr));
    return result;
}

// The frames of the views laid out under `root` against those a whole pass gives them afresh.
void expectFramesOfAWholePass(View& root, const char* when)
{
    LayoutEngine fresh;
    for (const auto& [view, frame] : fresh.solve(root)) {
        std::string name = view->debugName() + "#" + std::to_string(view->serial()) + ", " + when;
        EXPECT_NEAR(view->frame().x(), frame.x(), 1e-9) << name;
        EXPECT_NEAR(view->frame().y(), frame.y(), 1e-9) << name;
        EXPECT_NEAR(view->frame().width(), frame.width(), 1e-9) << name;
        EXPECT_NEAR(view->frame().height(), frame.height(), 1e-9) << name;
    }
}

} // namespace

// Passes after an edit lay out the views the edit reaches through constraints, up to the fixed
// frames around them, and read only their constraints: a label's new natural size, a row put
// at the top of its ten, a row taken out cost the same on a page of 200 rows and on one of
// 2,000; and every pass gives the frames a whole pass gives afresh, through edits of every kind,
// those the solver holds (a column whose weak label gives way) among them.
TEST_F(LayoutTest, AnEditLaysOutWhatItReachesWithTheFramesOfAWholePass)
{
    struct Cost {
        std::uint64_t views = 0;
        std::uint64_t constraints = 0;
        bool operator==(const Cost&) const = default;
    };
    auto costOf = [&](const std::function<void()>& edit) {
        solve();
        auto views = LayoutEngine::viewsLaidOutForTesting();
        auto constraints = LayoutEngine::constraintsReadForTesting();
        edit();
        solve();
        return Cost { LayoutEngine::viewsLaidOutForTesting() - views, LayoutEngine::constraintsReadForTesting() - constraints };
    };
    auto edits = [&](int count) {
        auto host = View::create(Rect(0, 0, 320, 480));
        parent->addSubview(host);
        AttachedPage page = addAttachedPage(*host, count);
        std::vector<Cost> costs;
        costs.push_back(costOf([&] { page.labels[count / 2 + 3]->setIntrinsic({ 90, 15 }); }));
        costs.push_back(costOf([&] {
            auto first = page.rows[0];
            page.page->removeConstraint(page.tops[0]);
            auto row = addRow(page, 0, nullptr);
            page.tops[0] = attachRow(page, first, 1, row);
        }));
        costs.push_back(costOf([&] {
            page.rows[5]->removeFromSuperview();
            page.tops[6] = attachRow(page, page.rows[6], 6, page.rows[4]);
        }));
        expectFramesOfAWholePass(*harness.window(), "after the edits");
        host->removeFromSuperview();
        return costs;
    };
    auto small = edits(200);
    auto large = edits(2000);
    for (std::size_t i = 0; i < small.size(); ++i) {
        EXPECT_EQ(small[i], large[i]) << "edit " << i;
        EXPECT_LE(large[i].views, 24u) << "edit " << i << ": the rows of its ten, and their labels";
        EXPECT_LE(large[i].constraints, 80u) << "edit " << i;
    }

    AttachedPage page = addAttachedPage(*parent, 30);
    ContentColumn weak = addContentColumn(*parent, 12, 150);
    weak.labels[3]->setContentCompressionResistancePriority(100, LayoutAxis::Vertical);
    auto fixed = View::create(Rect(5, 5, 60, 30));
    parent->addSubview(fixed);
    auto beside = laidView("beside");
    parent->addSubview(beside);
    parent->addConstraint(LayoutConstraint::create(beside, A::Left, R::Equal, fixed, A::Right, 1, 4));
    parent->addConstraint(LayoutConstraint::create(beside, A::Top, R::Equal, fixed, A::Top));
    pin(*parent, beside, A::Height, 10);
    auto width = LayoutConstraint::create(beside, A::Width, R::Equal, nullptr, A::NotAnAttribute, 1, 50);
    parent->addConstraint(width);
    solve();
    expectFramesOfAWholePass(*harness.window(), "built");
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "a weak label grows", [&] { weak.labels[3]->setIntrinsic({ 60, 40 }); } },
        { "a firm label grows", [&] { weak.labels[7]->setIntrinsic({ 60, 25 }); } },
        { "a row of the column goes", [&] { weak.rows[9]->removeFromSuperview(); } },
        { "a fixed frame moves", [&] { fixed->setFrame({ 15, 9, 80, 30 }); } },
        { "a constant changes", [&] { width->setConstant(70); } },
        { "a priority changes", [&] { width->setPriority(500); } },
        { "a conflicting width comes", [&] { pin(*parent, beside, A::Width, 30); } },
        { "the required width comes back", [&] { width->setPriority(1000); } },
        { "a label's hugging gives way", [&] { page.labels[12]->setContentHuggingPriority(1, LayoutAxis::Horizontal); } },
        { "a row moves into the column's row", [&] {
             weak.rows[2]->addSubview(page.rows[25]);
             pinFrame(*weak.rows[2], page.rows[25], Rect(1, 1, 20, 5));
         } },
        { "a label is placed by its frame", [&] { page.labels[3]->setTranslatesAutoresizingMaskIntoConstraints(true); } },
        { "the page grows", [&] { page.page->setFrame({ 0, 0, 300, 700 }); } },
    };
    for (const auto& [when, step] : steps) {
        step();
        solve();
        expectFramesOfAWholePass(*harness.window(), when);
    }
}
