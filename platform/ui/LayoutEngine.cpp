#include "platform/ui/LayoutEngine.h"

#include "platform/foundation/MainLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>

namespace morvix::platform {

using Expression = ConstraintSolver::Expression;
using Relation = ConstraintSolver::Relation;

namespace {

// Frames of fixed views come first, so that a required constraint that contradicts one is the
// one dropped.
constexpr int kKindPin = -1;
constexpr int kKindPreference = 0;
constexpr int kKindConstraint = 1;
constexpr double kOriginWeight = 0.5;
constexpr double kContentSizeWeight = 0.25;
constexpr int kMaximumPassRounds = 8;
// Up to this many removals are made one by one; more, and the solver is given what stays again.
constexpr std::size_t kRebuildAfterRemovals = 64;
// Marks the key of a scroll view's content-size variables apart from its frame variables.
constexpr std::uint64_t kContentKey = std::uint64_t(1) << 63;
// A pass over what changed that reaches more views than this share of the tree (and this many
// at least) lays the whole tree out instead, which costs less per view.
constexpr std::size_t kSmallestWholeShare = 4;
constexpr std::size_t kRegionAlwaysAllowed = 2048;

// Main thread only, as every pass.
std::uint64_t s_engines = 0;
std::uint64_t s_changeRounds = 0;
std::uint64_t s_viewsLaidOut = 0;
std::uint64_t s_constraintsRead = 0;
std::uint64_t s_largestPass = 0;
bool s_wholePassesOnly = false;

// Shares of a size change along one axis, for the parts (leading margin, size, trailing margin).
struct AxisShares {
    double margin = 0;
    double size = 0;
};

// The largest constant or coefficient a constraint may bring to the solver: a billion points
// is far beyond any screen, and the solver's elimination stays exact enough below it.
constexpr double kLargestSolverNumber = 1e9;

// The solver's arithmetic with an infinity or NaN in it would poison every variable the
// constraint meets, and numbers near the float range wreck its elimination (rows it keeps lose
// the symbols it looks for), so such a constraint never reaches it.
bool isSolvable(const Expression& expression)
{
    if (!(std::fabs(expression.constant) <= kLargestSolverNumber))
        return false;
    for (const auto& term : expression.terms) {
        if (!(std::fabs(term.coefficient) <= kLargestSolverNumber))
            return false;
    }
    return true;
}

bool isRequiredPriority(double priority)
{
    return priority >= 1000;
}

bool isFinite(const Expression& expression)
{
    if (!std::isfinite(expression.constant))
        return false;
    return std::all_of(expression.terms.begin(), expression.terms.end(),
        [](const ConstraintSolver::Term& term) { return std::isfinite(term.coefficient); });
}

bool isFinite(const Rect& frame)
{
    return std::isfinite(frame.x()) && std::isfinite(frame.y()) && std::isfinite(frame.width()) && std::isfinite(frame.height());
}

// Pins change whenever a fixed frame moves, so they stay tracked for incremental removal; the
// installed constraints may be folded into the rows, so that a chain of attachments costs the
// solver rows of constant length (see ConstraintSolver::Tracking).
ConstraintSolver::Tracking trackingFor(int kind)
{
    return kind == kKindPin ? ConstraintSolver::Tracking::Tracked : ConstraintSolver::Tracking::Folding;
}

AxisShares autoresizingShares(double margin, double size, double trailing, bool flexMargin, bool flexSize, bool flexTrailing)
{
    double flexible = (flexMargin ? margin : 0) + (flexSize ? size : 0) + (flexTrailing ? trailing : 0);
    int count = flexMargin + flexSize + flexTrailing;
    if (count == 0)
        return {};
    if (flexible == 0)
        return { flexMargin ? 1.0 / count : 0, flexSize ? 1.0 / count : 0 };
    return { flexMargin ? margin / flexible : 0, flexSize ? size / flexible : 0 };
}

// Empties an array that a layout pass keeps for the next one and makes room in it for `needed`
// elements. The pages of an array that stays are mapped already, which spares a large page the
// faults of fresh memory on every pass; but one that holds far more than a pass needs (a page
// that shrank) is given back, so that it does not keep megabytes for nothing.
// A pass over what changed keeps what the whole passes made room for.
enum class Shrink { Allowed, Never };
template<typename T>
void prepareBuffer(std::vector<T>& buffer, std::size_t needed, Shrink shrink = Shrink::Allowed)
{
    constexpr std::size_t kAlwaysKeptBytes = 256 * 1024;
    buffer.clear();
    if (shrink == Shrink::Allowed && buffer.capacity() > 4 * needed && buffer.capacity() * sizeof(T) > kAlwaysKeptBytes)
        std::vector<T>().swap(buffer);
    buffer.reserve(needed);
}

} // namespace

// The expressions of one view's frame, in its superview's coordinates.
struct LayoutEngine::Geometry {
    Expression x, y, width, height;
};

// The small helpers of the passes over every wanted entry, defined inline ahead of their uses
// so that those passes do not call out for each entry.
inline bool LayoutEngine::isRequiredConstraint(const std::pair<Key, Wanted>& entry)
{
    return !entry.second.unsolvable && entry.second.constraint.isRequired() && entry.first.kind != kKindPin;
}

inline bool LayoutEngine::isKnown(ConstraintSolver::Variable variable) const
{
    return variable.id < m_direct.size() && m_direct[variable.id].state != Open;
}

// The number a pass over what changed gives the solver's variable (itself in a whole pass).
inline ConstraintSolver::Variable LayoutEngine::local(ConstraintSolver::Variable variable) const
{
    if (m_localIds.empty())
        return variable;
    auto found = std::lower_bound(m_localIds.begin(), m_localIds.end(), variable.id);
    if (found == m_localIds.end() || *found != variable.id)
        return {};
    return { static_cast<std::uint32_t>(found - m_localIds.begin()) + 1 };
}

// The value of the solver's variable, found directly or solved.
inline double LayoutEngine::valueOfVariable(ConstraintSolver::Variable variable) const
{
    ConstraintSolver::Variable number = local(variable);
    if (number.id && number.id < m_direct.size() && m_direct[number.id].state == Found)
        return m_direct[number.id].value;
    return m_solver.value(variable);
}


// The expression's value from the known variables; the last open variable's term in `open`.
inline double LayoutEngine::residual(const Expression& expression, ConstraintSolver::Term* open) const
{
    double sum = expression.constant;
    for (const auto& term : expression.terms) {
        const DirectValue& known = m_direct[term.variable.id];
        if (known.state == Open) {
            if (open)
                *open = term;
            continue;
        }
        sum += term.coefficient * known.value;
    }
    return sum;
}

double LayoutEngine::weightForPriority(double priority)
{
    if (isRequiredPriority(priority))
        return ConstraintSolver::kRequired;
    // Priorities are nearly always whole numbers (1, 250, 750): their weights, computed the same
    // way, are computed once.
    static const auto weights = [] {
        std::array<double, 1000> result {};
        for (std::size_t whole = 0; whole < result.size(); ++whole)
            result[whole] = std::pow(10.0, static_cast<double>(whole) / 125.0);
        return result;
    }();
    if (priority >= 0 && priority == std::floor(priority))
        return weights[static_cast<std::size_t>(priority)];
    return std::pow(10.0, priority / 125.0);
}

void LayoutEngine::markUsed(Variables& variables)
{
    if (variables.pass == m_pass)
        return;
    variables.pass = m_pass;
    ++m_variablesUsed;
}

LayoutEngine::Variables& LayoutEngine::variablesFor(const View& view)
{
    auto [found, added] = m_variables.try_emplace(view.serial());
    Variables& variables = found->second;
    markUsed(variables);
    if (!added)
        return variables;
    // Unnamed: no description the pass writes reads a variable's name (a dropped constraint is
    // described by its views), and a name per variable cost a string for every view laid out.
    // Made in the order x, y, width, height.
    variables.x = m_solver.newVariable();
    variables.y = m_solver.newVariable();
    variables.width = m_solver.newVariable();
    variables.height = m_solver.newVariable();
    return variables;
}

std::vector<std::pair<std::shared_ptr<View>, Rect>> LayoutEngine::solve(View& root)
{
    return solveTree(root, nullptr);
}

std::vector<std::pair<std::shared_ptr<View>, Rect>> LayoutEngine::solveTree(View& root, Region* region)
{
    ++m_pass;
    m_variablesUsed = 0;
    // 1. Gather the installed constraints and the views they mention.
    //
    // The gathering keeps plain pointers: the tree holds its views, the views hold the
    // constraints installed on them, and nothing the pass calls before it returns the frames
    // changes the tree (intrinsic sizes and baselines only answer). Keeping a strong pointer to
    // every constraint and item instead touched the counts of thousands of scattered objects
    // twice, once more when the pass let go of them. A view outside the tree that a constraint
    // names has no such owner here: it is held.
    std::vector<Installed>& installed = m_installed;
    // The views a constraint mentions carry this gathering's mark (main thread only, as every
    // pass), which answers for them without a set of thousands.
    static std::uint64_t gatherings = 0;
    const std::uint64_t gathering = ++gatherings;
    auto isMentioned = [gathering](const View& view) { return view.m_layoutMark == gathering; };
    // The tree first, in the order the constraints are read below (each view before its
    // subviews), so that the gathering knows which items the tree holds; its constraints are
    // counted on the way, so that the gathering has room for them all. Plain pointers, as the
    // gathering's: a strong one per view touched the count of every view of the tree as the pass
    // took it and again as it let go, each in a block of its own away from the view.
    std::vector<View*> order;
    std::vector<std::shared_ptr<View>> outside;
    if (region) {
        installed.clear();
        if (!gatherRegion(root, *region, order, ++gatherings, gathering)) {
            installed.clear();
            return solveTree(root, nullptr);
        }
    } else {
        std::size_t constraintCount = root.constraints().size();
        // Only the tree's own engine tells the views they are known to it: an engine that lays
        // out a tree for a test must not make the tree's own one think them new.
        const std::uint64_t number = root.m_layoutEngine.get() == this ? m_number : root.m_layoutEngineNumber;
        auto walk = [&](auto& self, View& view) -> void {
            for (const auto& subview : view.subviews()) {
                subview->m_layoutGathering = gathering;
                subview->m_layoutIndex = static_cast<std::uint32_t>(order.size());
                if (number == m_number)
                    subview->m_layoutEngineNumber = number;
                constraintCount += subview->constraints().size();
                order.push_back(subview.get());
                self(self, *subview);
            }
        };
        walk(walk, root);
        root.m_layoutGathering = gathering;
        root.m_layoutIndex = static_cast<std::uint32_t>(order.size());
        root.m_layoutEngineNumber = number;
        m_treeSize = order.size() + 1;
        m_reachesPastSubviews = false;
        auto isInTree = [gathering](const View& view) { return view.m_layoutGathering == gathering; };
        prepareBuffer(installed, constraintCount);
        auto gather = [&](View& view) {
            for (const auto& constraint : view.constraints()) {
                // Read without taking references: each would be an atomic operation on a control
                // block somewhere else in memory, for every item of every constraint of the page.
                auto [first, second] = constraint->itemsInstalledOn(view);
                if (!first)
                    continue;
                first->m_layoutMark = gathering;
                if (second)
                    second->m_layoutMark = gathering;
                installed.push_back({ constraint.get(), &view, first, second, constraint->firstAttribute(),
                    constraint->secondAttribute(), constraint->relation(), constraint->multiplier(), constraint->constant(),
                    weightForPriority(constraint->priority()), constraint->serial() });
                if (!m_reachesPastSubviews && reachesPastSubviews(installed.back()))
                    m_reachesPastSubviews = true;
                if (!isInTree(*first))
                    outside.push_back(first->self());
                if (second && !isInTree(*second))
                    outside.push_back(second->self());
            }
        };
        gather(root);
        for (const auto& view : order)
            gather(*view);
    }
    s_constraintsRead += installed.size();

    auto isLaid = [&](const View& view) {
        return &view != &root && !view.translatesAutoresizingMaskIntoConstraints() && isMentioned(view);
    };
    // What the walks over `order` below ask of each view, read in one sweep: each of them reading
    // the views again would bring every view of a large page back from memory once more.
    struct Facts {
        std::uint64_t serial = 0;
        bool laid = false;
        std::uint8_t wantedEarly = 0; // a bit per axis with a required hugging or compression resistance
    };
    std::vector<Facts> facts(order.size());
    std::size_t laidCount = 0;
    std::size_t fixedCount = 1; // fixed views that constraints mention, the root among them
    for (std::size_t index = 0; index < order.size(); ++index) {
        const View& view = *order[index];
        Facts& fact = facts[index];
        fact.serial = view.serial();
        fact.laid = isLaid(view);
        if (!fact.laid) {
            fixedCount += isMentioned(view);
            continue;
        }
        ++laidCount;
        for (int axis = 0; axis < 2; ++axis) {
            auto layoutAxis = static_cast<LayoutAxis>(axis);
            if (isRequiredPriority(view.contentHuggingPriority(layoutAxis))
                || isRequiredPriority(view.contentCompressionResistancePriority(layoutAxis)))
                fact.wantedEarly |= 1 << axis;
        }
    }

    // Where each view stands, by its place in `order` (the root after the others): the variables
    // of a view laid out by constraints or pinned, or else the expressions of its frame, kept
    // aside. Small, so that the pass does not carry a map of whole expressions per view.
    constexpr std::uint32_t kNoExpressions = std::numeric_limits<std::uint32_t>::max();
    struct Placement {
        const Variables* variables = nullptr;
        std::uint32_t expressions = kNoExpressions;
        bool isPlaced() const { return variables || expressions != kNoExpressions; }
    };
    std::vector<Placement> placements(order.size() + 1);
    std::vector<Geometry> fixedGeometries;
    // Every view a constraint reaches is in the tree; a view that is not still gets its place.
    std::unordered_map<const View*, Placement> placementsOutside;
    auto placementOf = [&](const View& view) -> Placement& {
        if (view.m_layoutGathering == gathering)
            return placements[view.m_layoutIndex];
        return placementsOutside[&view];
    };
    // Fixed views that constraints mention get variables pinned to their frames, so that a change
    // of such a frame (a parent resized) changes one pin instead of every constraint that
    // mentions the view.
    std::vector<std::pair<const View*, Rect>> pinned;
    // One expression of a view's frame (0 x, 1 y, 2 width, 3 height), built only when asked.
    auto part = [&](const Placement& placement, int which) -> Expression {
        if (const Variables* variables = placement.variables) {
            const ConstraintSolver::Variable parts[4] = { variables->x, variables->y, variables->width, variables->height };
            return Expression(parts[which]);
        }
        const Geometry& fixed = fixedGeometries[placement.expressions];
        const Expression* parts[4] = { &fixed.x, &fixed.y, &fixed.width, &fixed.height };
        return *parts[which];
    };
    auto geometryOf = [&](auto& self, const View& view) -> const Placement& {
        Placement& placement = placementOf(view);
        if (placement.isPlaced())
            return placement;
        const View* superview = view.superviewPointer();
        if (isLaid(view)) {
            placement.variables = &variablesFor(view);
            return placement;
        }
        // The frame the layout works with: the untransformed rectangle around the centre.
        Rect frame = view.untransformedFrame();
        Geometry result;
        if (superview && isLaid(*superview) && superview->autoresizesSubviews() && view.autoresizingMask()) {
            const Placement& parent = self(self, *superview);
            Size old = superview->bounds().size;
            unsigned mask = view.autoresizingMask();
            AxisShares h = autoresizingShares(frame.x(), frame.width(), old.width - frame.x() - frame.width(),
                mask & AutoresizingFlexibleLeftMargin, mask & AutoresizingFlexibleWidth, mask & AutoresizingFlexibleRightMargin);
            AxisShares v = autoresizingShares(frame.y(), frame.height(), old.height - frame.y() - frame.height(),
                mask & AutoresizingFlexibleTopMargin, mask & AutoresizingFlexibleHeight, mask & AutoresizingFlexibleBottomMargin);
            Expression deltaWidth = part(parent, 2) - Expression(old.width);
            Expression deltaHeight = part(parent, 3) - Expression(old.height);
            result.x = Expression(frame.x()) + deltaWidth * h.margin;
            result.width = Expression(frame.width()) + deltaWidth * h.size;
            result.y = Expression(frame.y()) + deltaHeight * v.margin;
            result.height = Expression(frame.height()) + deltaHeight * v.size;
        } else if (isMentioned(view)) {
            placement.variables = &variablesFor(view);
            pinned.emplace_back(&view, frame);
            return placement;
        } else {
            result.x.constant = frame.x();
            result.y.constant = frame.y();
            result.width.constant = frame.width();
            result.height.constant = frame.height();
        }
        placement.expressions = static_cast<std::uint32_t>(fixedGeometries.size());
        fixedGeometries.push_back(std::move(result));
        return placement;
    };
    auto geometry = [&](const View& view) { return geometryOf(geometryOf, view); };

    // The origin of `view` in the content coordinates of its ancestor `container`.
    auto originOf = [&](auto& self, const View& view, const View& container, bool vertical) -> Expression {
        if (&view == &container)
            return Expression(0.0);
        Expression result = part(geometry(view), vertical ? 1 : 0);
        const View* superview = view.superviewPointer();
        if (superview && superview != &container) {
            result.add(self(self, *superview, container, vertical));
            result.add(Expression(vertical ? -superview->bounds().y() : -superview->bounds().x()));
        }
        return result;
    };
    auto origin = [&](const View& view, const View& container, bool vertical) { return originOf(originOf, view, container, vertical); };

    // The content area of a scroll view: a constraint between one of its descendants and its
    // left, right, top or bottom edge binds that edge of the content area (its origin is the
    // content's origin, its right and bottom the content size's variables), not of its frame;
    // the solved content size is set on the axes bound. Width, height and centres keep meaning
    // the frame.
    struct ContentArea {
        ScrollView* scrollView;
        Variables* variables;
        bool bound[2] = { false, false };
    };
    std::vector<ContentArea> contentAreas;
    auto contentArea = [&](ScrollView& scrollView) -> ContentArea& {
        for (auto& area : contentAreas) {
            if (area.scrollView == &scrollView)
                return area;
        }
        auto found = m_variables.find(scrollView.serial() | kContentKey);
        if (found == m_variables.end()) {
            Variables variables { m_solver.newVariable(), m_solver.newVariable(), m_solver.newVariable(), m_solver.newVariable() };
            found = m_variables.emplace(scrollView.serial() | kContentKey, variables).first;
        }
        markUsed(found->second);
        return contentAreas.emplace_back(ContentArea { &scrollView, &found->second });
    };
    auto contentEdge = [&](View& view, LayoutAttribute attribute, const View* other, const View& container) -> std::optional<Expression> {
        bool trailing = attribute == LayoutAttribute::Right || attribute == LayoutAttribute::Trailing;
        bool vertical = attribute == LayoutAttribute::Top || attribute == LayoutAttribute::Bottom;
        bool leading = attribute == LayoutAttribute::Left || attribute == LayoutAttribute::Leading || attribute == LayoutAttribute::Top;
        if (!other || !(leading || trailing || attribute == LayoutAttribute::Bottom))
            return std::nullopt;
        auto* scrollView = view.asScrollView();
        if (!scrollView || !other->isDescendantOf(view))
            return std::nullopt;
        // The content's origin in the installing view's coordinates.
        Expression result(0.0);
        if (&view != &container) {
            result = origin(view, container, vertical);
            result.add(Expression(vertical ? -view.bounds().y() : -view.bounds().x()));
        }
        if (leading)
            return result;
        ContentArea& area = contentArea(*scrollView);
        area.bound[vertical] = true;
        result.add(Expression(vertical ? area.variables->height : area.variables->width));
        return result;
    };

    // An attribute of a view with variables that is the container or one of its subviews, the
    // most common by far: its terms straight from the variables, the same numbers as `attribute`
    // below builds them with (coefficients 1 and the size's factor, the constant 0). False for a
    // baseline, which reads the view.
    auto attributeOfVariables = [](const Variables& variables, bool isContainer, LayoutAttribute attribute, Expression& result) {
        bool vertical = false;
        double sizeFactor = 0;
        switch (attribute) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading:
            break;
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing:
            sizeFactor = 1;
            break;
        case LayoutAttribute::Top:
            vertical = true;
            break;
        case LayoutAttribute::Bottom:
            vertical = true;
            sizeFactor = 1;
            break;
        case LayoutAttribute::CenterX:
            sizeFactor = 0.5;
            break;
        case LayoutAttribute::CenterY:
            vertical = true;
            sizeFactor = 0.5;
            break;
        case LayoutAttribute::Width:
            result.add(variables.width, 1);
            return true;
        case LayoutAttribute::Height:
            result.add(variables.height, 1);
            return true;
        case LayoutAttribute::Baseline:
        case LayoutAttribute::NotAnAttribute:
            return false;
        }
        if (!isContainer)
            result.add(vertical ? variables.y : variables.x, 1);
        if (sizeFactor != 0)
            result.add(vertical ? variables.height : variables.width, sizeFactor);
        return true;
    };
    auto attribute = [&](View& view, LayoutAttribute attribute, const View& container, const View* other) -> Expression {
        if (auto edge = contentEdge(view, attribute, other, container))
            return *edge;
        const Placement& g = geometry(view);
        bool isContainer = &view == &container;
        if (g.variables && (isContainer || view.superviewPointer() == &container)) {
            Expression result;
            if (attributeOfVariables(*g.variables, isContainer, attribute, result))
                return result;
        }
        auto edge = [&](bool vertical, double sizeFactor) {
            Expression result = origin(view, container, vertical);
            // A leading edge leaves out a finite size: its terms, 0 once multiplied, would only be
            // dropped by normalizing, and a term of 0 added to another leaves it as it is. Only
            // its constant, 0, is still added, which makes a -0 0 as before. The size of a view
            // with variables is one of them, finite: not built for a leading edge.
            if (sizeFactor == 0 && g.variables) {
                result.constant += 0.0;
                return result;
            }
            Expression size = part(g, vertical ? 3 : 2);
            if (sizeFactor == 0 && isFinite(size))
                result.constant += 0.0;
            else
                result.add(size, sizeFactor);
            return result;
        };
        switch (attribute) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading:
            return edge(false, 0);
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing:
            return edge(false, 1);
        case LayoutAttribute::Top:
            return edge(true, 0);
        case LayoutAttribute::Bottom:
            return edge(true, 1);
        case LayoutAttribute::CenterX:
            return edge(false, 0.5);
        case LayoutAttribute::CenterY:
            return edge(true, 0.5);
        case LayoutAttribute::Width:
            return part(g, 2);
        case LayoutAttribute::Height:
            return part(g, 3);
        case LayoutAttribute::Baseline: {
            // Expressed through the height being solved: a view's baseline read from its
            // current bounds would be off by however much the pass changes its height.
            auto baselineView = view.viewForBaselineLayout();
            if (!baselineView || baselineView.get() == &view || !baselineView->isDescendantOf(view)) {
                View::BaselinePlacement placement = view.baselinePlacement();
                return origin(view, container, true) + part(g, 3) * placement.heightFactor + Expression(placement.offset);
            }
            const Placement& b = geometry(*baselineView);
            View::BaselinePlacement placement = baselineView->baselinePlacement();
            return origin(*baselineView, container, true) + part(b, 3) * placement.heightFactor + Expression(placement.offset);
        }
        case LayoutAttribute::NotAnAttribute:
            return Expression(0.0);
        }
        return Expression(0.0);
    };

    // 2. Build the wanted system, in the array kept from the pass before: a large page wants
    // megabytes of it, whose pages a fresh array would fault in again on every pass.
    std::vector<std::pair<Key, Wanted>>& wanted = m_wanted;
    // Room for the installed constraints, the most preferences a laid view brings (two per axis
    // and its origin) and the pins of the fixed views, so that the entries are not moved as they
    // come.
    prepareBuffer(wanted, (region ? 0 : m_entries.size()) + installed.size() + 6 * laidCount + 4 * (fixedCount + outside.size()),
        region ? Shrink::Never : Shrink::Allowed);
    // One past the largest variable id that the wanted entries mention, kept as they come so that
    // the steps sizing their arrays by variable need not walk them for it.
    std::uint32_t variableEnd = 1;
    // Descriptions are only written for entries the solver drops (see step 3).
    auto want = [&](Key key, const Expression& lhs, Relation relation, const Expression& rhs, double weight, const char* label,
                    const LayoutConstraint* source = nullptr) {
        // Made in place: an entry is large, and each move copies its terms.
        Wanted& entry = wanted.emplace_back(key, Wanted { {}, label, source }).second;
        // The difference is written into the entry, which stays empty when it is not solvable.
        Expression& difference = entry.constraint.lhs;
        bool solvable = false;
        if (lhs.isNormalizedUpToOrder() && rhs.isNormalizedUpToOrder()) {
            // Normalizing either side would only sort it, so their difference normalized once
            // merges each variable's two coefficients as normalizing the normalized sides does,
            // in the same order, and the sides have the numbers they would have normalized.
            solvable = isSolvable(lhs) && isSolvable(rhs);
            if (solvable)
                difference = Expression::normalizedDifference(lhs, rhs);
        } else {
            Expression left = lhs.normalized();
            Expression right = rhs.normalized();
            solvable = isSolvable(left) && isSolvable(right);
            if (solvable)
                difference = (left - right).normalized();
        }
        if (!solvable || std::isnan(weight)) {
            // Kept as an empty entry that never reaches the solver: it compares equal from pass
            // to pass (NaN never does), so that it is noted once, not on every pass.
            difference = Expression();
            entry.constraint.weight = 0;
            entry.unsolvable = true;
            return;
        }
        for (const auto& term : difference.terms)
            variableEnd = std::max(variableEnd, term.variable.id + 1);
        entry.constraint.relation = relation;
        entry.constraint.weight = weight;
    };
    // `variable relation value`, as `want` makes it from those two sides (the difference's
    // constant is 0 - value), without building and normalizing them: most of what a pass wants
    // (pins, intrinsic sizes, preferences) is of this form.
    auto wantValue = [&](Key key, ConstraintSolver::Variable variable, Relation relation, double value, double weight,
                         const char* label) {
        if (!(std::fabs(value) <= kLargestSolverNumber) || std::isnan(weight)) {
            wanted.emplace_back(key, Wanted { Difference { {}, Relation::Equal, 0 }, label, nullptr, true });
            return;
        }
        variableEnd = std::max(variableEnd, variable.id + 1);
        Difference& difference = wanted.emplace_back(key, Wanted { {}, label }).second.constraint;
        difference.lhs = Expression(variable);
        difference.lhs.constant -= value;
        difference.relation = relation;
        difference.weight = weight;
    };
    for (const auto& item : installed) {
        Expression lhs = attribute(*item.first, item.firstAttribute, *item.installer, item.second);
        Expression rhs(item.constant);
        if (item.second && item.secondAttribute != LayoutAttribute::NotAnAttribute)
            rhs.add(attribute(*item.second, item.secondAttribute, *item.installer, item.first), item.multiplier);
        Relation relation = item.relation == LayoutRelation::Equal ? Relation::Equal
            : item.relation == LayoutRelation::LessThanOrEqual       ? Relation::LessOrEqual
                                                                     : Relation::GreaterOrEqual;
        want({ kKindConstraint, item.serial, 0 }, lhs, relation, rhs, item.weight, nullptr, item.constraint);
    }

    // The pins come together, so that finding variables directly need not look for them.
    const std::size_t firstPin = wanted.size();
    for (const auto& [view, frame] : pinned) {
        const Variables& variables = variablesFor(*view);
        double values[4] = { frame.x(), frame.y(), frame.width(), frame.height() };
        ConstraintSolver::Variable targets[4] = { variables.x, variables.y, variables.width, variables.height };
        for (int part = 0; part < 4; ++part)
            wantValue({ kKindPin, view->serial(), part }, targets[part], Relation::Equal, values[part], ConstraintSolver::kRequired, "frame");
    }
    const std::size_t endOfPins = wanted.size();

    // An intrinsic size along one axis: the length at most it at the hugging priority, at least
    // it at the compression-resistance priority.
    auto wantIntrinsic = [&](const View& view, ConstraintSolver::Variable length, int axis, double size) {
        auto layoutAxis = static_cast<LayoutAxis>(axis);
        wantValue({ kKindPreference, view.serial(), axis * 2 }, length, Relation::LessOrEqual, size,
            weightForPriority(view.contentHuggingPriority(layoutAxis)), "content hugging");
        wantValue({ kKindPreference, view.serial(), axis * 2 + 1 }, length, Relation::GreaterOrEqual, size,
            weightForPriority(view.contentCompressionResistancePriority(layoutAxis)), "compression resistance");
    };
    // A required hugging or compression resistance (a bar's height, a wrapping text's) is a
    // required constraint like the installed ones, and comes before them: it is wanted before
    // sizes are found directly, so that it takes part there as it does in the whole system, and
    // a conflict leaves the view's group to the solver, which drops the installed constraint.
    // The variables of the view at `index` of `order`, a laid one: taken once from the map.
    auto variablesAt = [&](std::size_t index) -> const Variables& {
        Placement& placement = placements[index];
        if (!placement.variables)
            placement.variables = &variablesFor(*order[index]);
        return *placement.variables;
    };
    std::vector<Size> intrinsicSizes(order.size());
    for (std::size_t index = 0; index < order.size(); ++index) {
        std::uint8_t& wantedEarly = facts[index].wantedEarly;
        if (!wantedEarly)
            continue;
        const View& view = *order[index];
        intrinsicSizes[index] = view.intrinsicContentSize();
        const Variables& variables = variablesAt(index);
        double sizes[2] = { intrinsicSizes[index].width, intrinsicSizes[index].height };
        ConstraintSolver::Variable lengths[2] = { variables.width, variables.height };
        for (int axis = 0; axis < 2; ++axis) {
            if (!(wantedEarly & (1 << axis)))
                continue;
            if (sizes[axis] >= 0)
                wantIntrinsic(view, lengths[axis], axis, sizes[axis]);
            else
                wantedEarly &= ~(1 << axis); // no intrinsic size: nothing to hug
        }
    }

    // A pass over what changed numbers the variables it mentions 1, 2 ... in the order of the
    // solver's ids, so that the steps below size their arrays by it; the order kept, expressions
    // stay normalized and the steps do the same sums as with the solver's ids.
    RegionVariables regionVariables;
    if (region) {
        regionVariables.reserve(order.size() + contentAreas.size() + pinned.size());
        for (std::size_t index = 0; index < order.size(); ++index) {
            if (facts[index].laid)
                regionVariables.emplace_back(facts[index].serial, &variablesAt(index));
        }
        for (const auto& area : contentAreas)
            regionVariables.emplace_back(area.scrollView->serial() | kContentKey, area.variables);
        for (const auto& [view, frame] : pinned)
            regionVariables.emplace_back(view->serial(), &variablesFor(*view));
        m_localIds.clear();
        for (const auto& [serial, variables] : regionVariables) {
            for (auto variable : { variables->x, variables->y, variables->width, variables->height })
                m_localIds.push_back(variable.id);
        }
        for (const auto& [key, wish] : wanted) {
            for (const auto& term : wish.constraint.lhs.terms)
                m_localIds.push_back(term.variable.id);
        }
        std::sort(m_localIds.begin(), m_localIds.end());
        m_localIds.erase(std::unique(m_localIds.begin(), m_localIds.end()), m_localIds.end());
        for (auto& [key, wish] : wanted) {
            for (auto& term : wish.constraint.lhs.terms)
                term.variable = local(term.variable);
        }
        variableEnd = static_cast<std::uint32_t>(m_localIds.size() + 1);
    }

    // Only the other preferences of variables the pass does not find directly: the others cost
    // the same in every solution.
    findDirectly(wanted, firstPin, endOfPins, variableEnd);
    for (std::size_t index = 0; index < order.size(); ++index) {
        const Facts& fact = facts[index];
        if (!fact.laid)
            continue;
        const auto& view = order[index];
        const Variables& solverVariables = variablesAt(index);
        const Variables variables { local(solverVariables.x), local(solverVariables.y), local(solverVariables.width),
            local(solverVariables.height) };
        ConstraintSolver::Variable lengths[2] = { variables.width, variables.height };
        bool open[2] = { !isKnown(lengths[0]) && !(fact.wantedEarly & 1), !isKnown(lengths[1]) && !(fact.wantedEarly & 2) };
        if (open[0] || open[1]) {
            Size intrinsic = fact.wantedEarly ? intrinsicSizes[index] : view->intrinsicContentSize();
            double sizes[2] = { intrinsic.width, intrinsic.height };
            for (int axis = 0; axis < 2; ++axis) {
                if (!open[axis])
                    continue;
                if (sizes[axis] >= 0)
                    wantIntrinsic(*view, lengths[axis], axis, sizes[axis]);
                else
                    wantValue({ kKindPreference, fact.serial, axis * 2 }, lengths[axis], Relation::Equal, 0.0, weightForPriority(1),
                        "size preference");
            }
        }
        if (!isKnown(variables.x))
            wantValue({ kKindPreference, fact.serial, 4 }, variables.x, Relation::Equal, 0.0, kOriginWeight, "origin preference");
        if (!isKnown(variables.y))
            wantValue({ kKindPreference, fact.serial, 5 }, variables.y, Relation::Equal, 0.0, kOriginWeight, "origin preference");
    }
    for (const auto& area : contentAreas) {
        // A content size that the constraints leave open prefers 0, more weakly than the views'
        // origins, so that a view tied only by its trailing edge stays at the content's origin.
        for (int axis = 0; axis < 2; ++axis) {
            auto variable = local(axis ? area.variables->height : area.variables->width);
            if (!isKnown(variable))
                wantValue({ kKindPreference, area.scrollView->serial() | kContentKey, axis }, variable, Relation::Equal, 0.0,
                    kContentSizeWeight, "content size preference");
        }
    }

    // 3. Bring the solver in line.
    keepForSolver(wanted, firstPin, endOfPins, variableEnd, region ? &regionVariables : nullptr);
    if (region) {
        // What the solver is given goes by its own ids again.
        for (const Ordered& listed : m_order) {
            for (auto& term : wanted[listed.index].second.constraint.lhs.terms)
                term.variable.id = m_localIds[term.variable.id - 1];
        }
    }
    bringSolverInLine(wanted, region);

    if (region) {
        forgetDeparted(*region);
    } else {
        // Every constraint that mentions a view went through variablesFor above, so the variables
        // of views this pass did not reach belong to views that left the tree (or lost their
        // constraints).
        releaseUnusedVariables();
    }

    // 4. Read the content sizes and the frames.
    for (const auto& area : contentAreas) {
        Size size = area.scrollView->contentSize();
        if (double width = valueOfVariable(area.variables->width); area.bound[0] && std::isfinite(width))
            size.width = width;
        if (double height = valueOfVariable(area.variables->height); area.bound[1] && std::isfinite(height))
            size.height = height;
        area.scrollView->setContentSize(size);
    }
    std::vector<std::pair<std::shared_ptr<View>, Rect>> frames;
    for (std::size_t index = 0; index < order.size(); ++index) {
        if (!facts[index].laid)
            continue;
        const Variables& variables = variablesAt(index);
        Rect frame(valueOfVariable(variables.x), valueOfVariable(variables.y), valueOfVariable(variables.width),
            valueOfVariable(variables.height));
        if (isFinite(frame))
            frames.emplace_back(order[index]->self(), frame);
    }
    s_viewsLaidOut += laidCount;
    s_largestPass = std::max<std::uint64_t>(s_largestPass, laidCount);
    // Both name constraints and views that may be gone by the next pass.
    wanted.clear();
    installed.clear();
    m_order.clear();
    m_localIds.clear();
    return frames;
}

// What changed since the last pass, taken for one.
struct LayoutEngine::Changes {
    std::vector<std::weak_ptr<Responder>> views;
    std::vector<std::weak_ptr<Responder>> moved;
    std::vector<std::weak_ptr<LayoutConstraint>> constraints;
    std::vector<std::uint64_t> removed;
    std::vector<std::uint64_t> departed;
    std::size_t entered = 0;
    bool whole = false;
};

// What a pass over what changed reaches, and the entries of the solver it decides: those of the
// constraints it reads or that were taken out, the pins (the first `second` parts) and
// preferences of its views, and those of the views that left.
struct LayoutEngine::Region {
    explicit Region(Changes& changes) : changes(changes) { }
    Changes& changes;
    std::vector<std::uint64_t> constraints;
    std::vector<std::pair<std::uint64_t, int>> views;
    std::vector<std::shared_ptr<View>> held;
};

LayoutEngine::LayoutEngine()
    : m_number(++s_engines)
    , m_changeRound(++s_changeRounds)
{
}

// A constraint whose item is neither its installer nor a direct subview of it, or that reads a
// baseline inside its item: its terms go through the frames and scroll offsets of the views in
// between, which a pass over what changed does not follow.
bool LayoutEngine::reachesPastSubviews(const Installed& item)
{
    auto near = [&](const View* view) { return !view || view == item.installer || view->superviewPointer() == item.installer; };
    if (!near(item.first) || !near(item.second))
        return true;
    auto baselineElsewhere = [](View* view, LayoutAttribute attribute) {
        return view && attribute == LayoutAttribute::Baseline && view->viewForBaselineLayout().get() != view;
    };
    return baselineElsewhere(item.first, item.firstAttribute) || baselineElsewhere(item.second, item.secondAttribute);
}

// Gathers into `m_installed` every constraint that joins a changed view or constraint to others,
// and on through the views laid out by constraints it reaches, up to the fixed frames around
// them: a set of variables so joined depends on nothing outside it. `order` gets the views
// reached that are laid out by constraints, parents first. False when the pass must be a whole
// one: a constraint reaches past its installer's direct subviews, or the changes reach a large
// share of the tree.
bool LayoutEngine::gatherRegion(View& root, Region& region, std::vector<View*>& order, std::uint64_t queued, std::uint64_t gathering)
{
    std::vector<Installed>& installed = m_installed;
    std::unordered_set<const LayoutConstraint*> seen;
    std::vector<View*> queue;
    const std::size_t largest = std::max(kRegionAlwaysAllowed, m_treeSize / kSmallestWholeShare);
    auto inTree = [&](const View& view) { return &view.topView() == &root; };
    auto isLaidCandidate = [&](const View& view) { return &view != &root && !view.translatesAutoresizingMaskIntoConstraints(); };
    auto enqueue = [&](View& view) {
        if (view.m_layoutGathering == queued)
            return;
        view.m_layoutGathering = queued;
        queue.push_back(&view);
    };
    auto mentionedAnywhere = [](View& view) {
        if (view.m_firstMention)
            return true;
        for (const auto& constraint : view.constraints()) {
            auto [first, second] = constraint->itemsInstalledOn(view);
            if (first == &view || second == &view)
                return true;
        }
        return false;
    };
    bool reaches = false;
    auto take = [&](const LayoutConstraint& constraint, View& installer) {
        if (!seen.insert(&constraint).second)
            return;
        auto [first, second] = constraint.itemsInstalledOn(installer);
        if (!first)
            return;
        first->m_layoutMark = gathering;
        if (second)
            second->m_layoutMark = gathering;
        installed.push_back({ &constraint, &installer, first, second, constraint.firstAttribute(), constraint.secondAttribute(),
            constraint.relation(), constraint.multiplier(), constraint.constant(), weightForPriority(constraint.priority()),
            constraint.serial() });
        region.constraints.push_back(constraint.serial());
        reaches = reaches || reachesPastSubviews(installed.back());
        for (View* item : { first, second }) {
            if (!item)
                continue;
            if (isLaidCandidate(*item))
                enqueue(*item);
            else if (item != &installer && item->autoresizingMask() && isLaidCandidate(installer) && installer.autoresizesSubviews()
                && mentionedAnywhere(installer))
                enqueue(installer); // the item's frame follows the installer's size
        }
        // An edge of a scroll view against its content binds its content size, which every such
        // edge shares.
        if ((first == &installer || second == &installer) && installer.asScrollView())
            enqueue(installer);
    };
    auto takeAbove = [&](View& view) {
        for (LayoutConstraint* constraint = view.m_firstMention; constraint; constraint = constraint->mentionOf(view).next)
            take(*constraint, *constraint->m_installer);
    };
    auto expand = [&](View& view) {
        takeAbove(view);
        for (const auto& constraint : view.constraints()) {
            auto [first, second] = constraint->itemsInstalledOn(view);
            if (first == &view || second == &view)
                take(*constraint, view);
        }
        // A fixed subview that follows this view's size by its autoresizing mask is placed by its
        // variables.
        if (isLaidCandidate(view) && view.autoresizesSubviews()) {
            for (const auto& subview : view.subviews()) {
                if (subview->translatesAutoresizingMaskIntoConstraints() && subview->autoresizingMask())
                    enqueue(*subview);
            }
        }
    };

    Changes& changes = region.changes;
    for (const auto& weak : changes.views) {
        auto view = std::static_pointer_cast<View>(weak.lock());
        if (!view || !inTree(*view))
            continue;
        enqueue(*view);
        region.held.push_back(std::move(view));
    }
    for (const auto& weak : changes.constraints) {
        auto constraint = weak.lock();
        if (constraint && constraint->m_installer && inTree(*constraint->m_installer))
            take(*constraint, *constraint->m_installer);
    }
    // A fixed view that only moved changes the pins of its origin, which only the constraints
    // installed above it read.
    for (const auto& weak : changes.moved) {
        auto view = std::static_pointer_cast<View>(weak.lock());
        if (!view || !inTree(*view) || view->m_layoutGathering == queued)
            continue;
        if (isLaidCandidate(*view)) {
            enqueue(*view);
        } else {
            takeAbove(*view);
            region.views.emplace_back(view->serial(), 2);
        }
        region.held.push_back(std::move(view));
    }
    for (std::size_t index = 0; index < queue.size() && !reaches; ++index) {
        if (queue.size() > largest)
            return false;
        expand(*queue[index]);
    }
    if (reaches) {
        m_reachesPastSubviews = true;
        return false;
    }
    region.constraints.insert(region.constraints.end(), changes.removed.begin(), changes.removed.end());
    for (std::uint64_t serial : changes.departed)
        region.views.emplace_back(serial, 4);

    // Parents before their subviews, so that a frame applied after its parent's is not moved by
    // the parent's autoresizing.
    std::vector<std::pair<std::size_t, View*>> laid;
    for (View* view : queue) {
        region.views.emplace_back(view->serial(), 4);
        if (!isLaidCandidate(*view) || view->m_layoutMark != gathering)
            continue;
        std::size_t depth = 0;
        for (const View* above = view->superviewPointer(); above; above = above->superviewPointer())
            ++depth;
        laid.emplace_back(depth, view);
    }
    std::sort(laid.begin(), laid.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second->serial() < b.second->serial();
    });
    for (const auto& [depth, view] : laid) {
        view->m_layoutGathering = gathering;
        view->m_layoutIndex = static_cast<std::uint32_t>(order.size());
        order.push_back(view);
    }
    return true;
}

// Sets of variables joined by the required constraints that mention them together.
class LayoutEngine::Components {
public:
    explicit Components(std::size_t size) : m_parent(size)
    {
        for (std::uint32_t index = 0; index < size; ++index)
            m_parent[index] = index;
    }
    std::uint32_t find(std::uint32_t index)
    {
        while (m_parent[index] != index) {
            m_parent[index] = m_parent[m_parent[index]];
            index = m_parent[index];
        }
        return index;
    }
    void join(std::uint32_t a, std::uint32_t b) { m_parent[find(a)] = find(b); }

private:
    std::vector<std::uint32_t> m_parent;
};

namespace {

// How far a required constraint may miss, with every variable known, and still count as held
// here; one that misses by more goes to the solver, whose own tolerance is wider, so that it
// decides (and drops) exactly as it would with the whole system.
constexpr double kDirectTolerance = 1e-9;

bool heldWithin(Relation relation, double residual)
{
    switch (relation) {
    case Relation::Equal:
        return std::fabs(residual) <= kDirectTolerance;
    case Relation::LessOrEqual:
        return residual <= kDirectTolerance;
    case Relation::GreaterOrEqual:
        return residual >= -kDirectTolerance;
    }
    return false;
}

} // namespace

// Most views of a page are placed by required equalities that fix each of their variables from
// values already known (a constant, a fixed frame, a sibling placed before): a margin from the
// superview, a height, a top below the row above. Such variables are found here one after
// another, without the solver. A set of variables joined by required constraints is taken out
// only whole, and only when every one of them follows and every required constraint among them
// holds: the solver then could neither move them nor drop any of those constraints, since
// required constraints that share no variable cannot conflict. What fails (a conflict, a pair of
// equations that fix two variables only together) is left to the solver whole, so that its
// frames and the constraints it drops are those of the whole system.
void LayoutEngine::findDirectly(std::vector<std::pair<Key, Wanted>>& wanted, std::size_t firstPin, std::size_t endOfPins,
    std::uint32_t variableEnd)
{
    m_direct.clear();
    if (!m_solvesDirectly)
        return;
    const std::uint32_t size = variableEnd;
    m_direct.assign(size, {});
    for (std::size_t index = firstPin; index < endOfPins; ++index) {
        const auto& [key, wish] = wanted[index];
        const Expression& expression = wish.constraint.lhs;
        assert(key.kind == kKindPin && "the pins of fixed frames are wanted together");
        if (!wish.unsolvable && expression.terms.size() == 1)
            m_direct[expression.terms[0].variable.id] = { -expression.constant / expression.terms[0].coefficient, Pinned };
    }
    Components components(size);
    propagate(wanted, components);

    // A set is taken out when all its variables are found and all its required constraints hold.
    std::vector<bool> failed(size, false);
    for (std::uint32_t id = 1; id < size; ++id) {
        if (m_direct[id].state == Open)
            failed[components.find(id)] = true;
    }
    for (auto& entry : wanted) {
        if (!isRequiredConstraint(entry))
            continue;
        Difference& constraint = entry.second.constraint;
        std::uint32_t member = 0;
        for (const auto& term : constraint.lhs.terms) {
            if (m_direct[term.variable.id].state != Pinned)
                member = term.variable.id;
        }
        if (member && failed[components.find(member)])
            continue;
        if (heldWithin(constraint.relation, residual(constraint.lhs, nullptr)))
            continue;
        if (member)
            failed[components.find(member)] = true;
        else
            entry.second.conflicting = true; // between fixed frames only: the solver drops it
    }
    for (std::uint32_t id = 1; id < size; ++id) {
        if (m_direct[id].state == Found && failed[components.find(id)])
            m_direct[id].state = Open;
    }
}

namespace {

// What the steps below gather in one walk of the wanted entries, each a variable and a value
// (an entry's index, a preference), grouped by variable: those of variable `id` are
// `values[start[id]]` up to `values[start[id + 1]]`, in the order listed. A walk of the entries
// reads tens of thousands of them from memory, a walk of what they list only what matters.
template<typename T>
void groupByVariable(const std::vector<std::pair<std::uint32_t, T>>& listed, std::size_t size, std::vector<std::uint32_t>& start,
    std::vector<T>& values)
{
    start.assign(size + 1, 0);
    for (const auto& item : listed)
        ++start[item.first + 1];
    for (std::size_t id = 0; id < size; ++id)
        start[id + 1] += start[id];
    values.resize(start[size]);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (const auto& [id, value] : listed)
        values[fill[id]++] = value;
}

} // namespace

// Each required equality left with one open variable fixes it, which may leave others with one.
// Joins the open variables of every required constraint into `components` on the way.
void LayoutEngine::propagate(const std::vector<std::pair<Key, Wanted>>& wanted, Components& components)
{
    std::size_t size = m_direct.size();
    // The required constraints by the open variables they mention, listed in one walk, and the
    // equalities among them with one open variable, ready to fix it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> listed; // variable, entry
    listed.reserve(wanted.size());
    std::vector<std::uint32_t> open(wanted.size(), 0);
    std::vector<std::uint32_t> ready;
    auto isEquality = [&](std::size_t index) { return wanted[index].second.constraint.relation == Relation::Equal; };
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        if (!isRequiredConstraint(wanted[index]))
            continue;
        std::uint32_t first = 0;
        for (const auto& term : wanted[index].second.constraint.lhs.terms) {
            if (m_direct[term.variable.id].state == Pinned)
                continue;
            listed.emplace_back(term.variable.id, static_cast<std::uint32_t>(index));
            ++open[index];
            if (first)
                components.join(first, term.variable.id);
            first = term.variable.id;
        }
        if (open[index] == 1 && isEquality(index))
            ready.push_back(static_cast<std::uint32_t>(index));
    }
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> mentions;
    groupByVariable(listed, size, start, mentions);
    while (!ready.empty()) {
        const Expression& expression = wanted[ready.back()].second.constraint.lhs;
        ready.pop_back();
        ConstraintSolver::Term term { {}, 0 };
        double rest = residual(expression, &term);
        if (!term.variable.id)
            continue; // fixed meanwhile by another equality; checked afterwards
        m_direct[term.variable.id] = { -rest / term.coefficient, Found };
        for (std::uint32_t at = start[term.variable.id]; at < start[term.variable.id + 1]; ++at) {
            if (--open[mentions[at]] == 1 && isEquality(mentions[at]))
                ready.push_back(mentions[at]);
        }
    }
}

// A variable that only preferences of its own mention (a text's height between its hugging and
// its compression resistance, nothing else attached to it) takes their best value whatever the
// rest of the system does; found here when that best value is one point, not a range.
void LayoutEngine::findAlone(const std::vector<std::pair<Key, Wanted>>& wanted)
{
    // One walk lists the preferences that mention an open variable alone, in the order asked, and
    // marks the variables that something else mentions; those of marked variables are left out.
    std::vector<std::uint8_t> shared(m_direct.size(), 0);
    std::vector<std::pair<std::uint32_t, const Difference*>> listed;
    for (const auto& [key, wish] : wanted) {
        const auto& terms = wish.constraint.lhs.terms;
        if (terms.size() == 1 && !wish.constraint.isRequired()) {
            if (!wish.unsolvable && m_direct[terms[0].variable.id].state == Open)
                listed.emplace_back(terms[0].variable.id, &wish.constraint);
            continue;
        }
        for (const auto& term : terms)
            shared[term.variable.id] = 1;
    }
    listed.erase(std::remove_if(listed.begin(), listed.end(), [&](const auto& item) { return shared[item.first]; }), listed.end());
    if (listed.empty())
        return;
    const std::size_t size = m_direct.size();
    std::vector<std::uint32_t> start;
    std::vector<const Difference*> preferences;
    groupByVariable(listed, size, start, preferences);
    for (std::uint32_t id = 0; id < size; ++id) {
        if (start[id + 1] == start[id])
            continue;
        if (auto best = bestOf(preferences.data() + start[id], start[id + 1] - start[id]))
            m_direct[id] = { best->value, Found };
    }
}

// Where the weighted violations of one-variable constraints `c v + k (relation) 0` are least:
// at one of their kinks, where the cost falls to the left and rises to the right. Nothing when
// no kink is so, the least cost spanning a range. With the best value, the slopes of the cost on
// either side of it.
std::optional<LayoutEngine::Best> LayoutEngine::bestOf(const Difference* const* constraints, std::size_t count)
{
    for (std::size_t index = 0; index < count; ++index) {
        const Difference* candidate = constraints[index];
        double point = -candidate->lhs.constant / candidate->lhs.terms[0].coefficient;
        double left = 0;  // the cost's slope just below `point`
        double right = 0; // and just above it
        for (std::size_t other = 0; other < count; ++other) {
            const Difference* constraint = constraints[other];
            double coefficient = constraint->lhs.terms[0].coefficient;
            double target = -constraint->lhs.constant / coefficient;
            if (constraint->relation == Relation::Equal) {
                double slope = constraint->weight * std::fabs(coefficient);
                left += point <= target ? -slope : slope;
                right += point >= target ? slope : -slope;
                continue;
            }
            // weight * max(0, slope * (v - target)) for both inequalities.
            double slope = constraint->weight * (constraint->relation == Relation::LessOrEqual ? coefficient : -coefficient);
            if (slope > 0) {
                left += point > target ? slope : 0;
                right += point >= target ? slope : 0;
            } else {
                left += point <= target ? slope : 0;
                right += point < target ? slope : 0;
            }
        }
        if (left < 0 && right > 0)
            return Best { point, left, right };
    }
    return std::nullopt;
}

namespace {

// A constraint that is not required counts as at its kink (met exactly) within this, plus this
// share of the size of its terms (what rounding may leave of a residual that is 0): no slope
// there, so what it depends on is left to the solver.
constexpr double kKinkTolerance = 1e-7;
constexpr double kKinkShare = 1e-12;
// How much more than what pulls on a value chosen from its own preferences their cost must rise
// on either side of it, relative to the slopes involved.
constexpr double kSlopeMargin = 1e-9;

} // namespace

// Rows sized by their content: a label's height between its hugging and its compression
// resistance fixes its row's height, which places the next row, and so on down a column whose
// height follows its last row. No required equality fixes those heights, so `findDirectly`
// leaves the whole column to the solver, whose rows then each hold a symbol of every label above
// them: quadratic in the rows. Here each open variable whose own preferences (those that mention
// it alone) have one best value is set to it, the stiffest first, and what required equalities
// then fix follows, as in `propagate`. A set of variables joined by any constraint is taken out
// only whole, and only when every one of them is found, every required constraint among them
// holds, and the point is the only optimum of the whole system there: every other constraint that
// depends on a chosen value has a slope (none is met exactly), and what those slopes pull on each
// chosen value, carried back along the equalities that found the others, is less than the rise of
// its own preferences on either side. The cost then rises in every direction from that point, so
// the solver would give the same values. What fails goes to the solver whole, as before.
void LayoutEngine::findFromPreferences(const std::vector<std::pair<Key, Wanted>>& wanted)
{
    const std::size_t size = m_direct.size();
    std::vector<std::uint8_t> candidate(size, 0); // open before this step
    bool any = false;
    for (std::size_t id = 1; id < size; ++id) {
        if (m_direct[id].state == Open) {
            candidate[id] = 1;
            any = true;
        }
    }
    if (!any)
        return;
    auto counts = [](const std::pair<Key, Wanted>& entry) { return !entry.second.unsolvable && entry.first.kind != kKindPin; };

    // One walk of the entries lists those that mention an open variable, the only ones the steps
    // below read, and the preferences of each open variable that mention it alone: without a
    // variable whose own preferences have one best value there is nothing to find here.
    std::vector<std::uint32_t> touching; // in the order of the entries
    std::vector<std::pair<std::uint32_t, const Difference*>> ownListed;
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        const auto& entry = wanted[index];
        if (!counts(entry))
            continue;
        const Difference& constraint = entry.second.constraint;
        const auto& terms = constraint.lhs.terms;
        if (std::none_of(terms.begin(), terms.end(), [&](const ConstraintSolver::Term& term) { return candidate[term.variable.id]; }))
            continue;
        touching.push_back(static_cast<std::uint32_t>(index));
        if (!constraint.isRequired() && terms.size() == 1)
            ownListed.emplace_back(terms[0].variable.id, &constraint);
    }
    // By variable, each one's in the order listed: few, so sorted rather than counted out by id.
    std::stable_sort(ownListed.begin(), ownListed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    struct Seed {
        std::uint32_t id;
        Best best;
        double stiffness;
    };
    std::vector<Seed> seeds;
    std::vector<const Difference*> own;
    for (std::size_t at = 0; at < ownListed.size();) {
        std::uint32_t id = ownListed[at].first;
        own.clear();
        for (; at < ownListed.size() && ownListed[at].first == id; ++at)
            own.push_back(ownListed[at].second);
        if (auto best = bestOf(own.data(), own.size()))
            seeds.push_back({ id, *best, std::min(-best->left, best->right) });
    }
    if (seeds.empty())
        return;

    // The required constraints by the open variables they mention, as in `propagate`, and the
    // sets that any constraint joins among those variables.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> requiredListed; // variable, entry
    std::vector<std::uint32_t> open(wanted.size(), 0);
    std::vector<std::uint32_t> ready; // equalities with one open variable, in the order of the entries
    Components groups(size);
    for (std::uint32_t index : touching) {
        const Difference& constraint = wanted[index].second.constraint;
        const auto& terms = constraint.lhs.terms;
        std::uint32_t first = 0;
        for (const auto& term : terms) {
            if (!candidate[term.variable.id])
                continue;
            if (constraint.isRequired()) {
                requiredListed.emplace_back(term.variable.id, index);
                ++open[index];
            }
            if (first)
                groups.join(first, term.variable.id);
            first = term.variable.id;
        }
        if (constraint.isRequired() && open[index] == 1 && constraint.relation == Relation::Equal)
            ready.push_back(index);
    }
    std::stable_sort(seeds.begin(), seeds.end(), [](const Seed& a, const Seed& b) { return a.stiffness > b.stiffness; });

    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> mentions;
    groupByVariable(requiredListed, size, start, mentions);
    auto isEquality = [&](std::size_t index) { return wanted[index].second.constraint.relation == Relation::Equal; };
    // Each variable found, in order, with the equality that fixed it (or none, for a chosen one).
    constexpr std::uint32_t kChosen = std::numeric_limits<std::uint32_t>::max();
    struct Step {
        std::uint32_t variable;
        std::uint32_t constraint;
    };
    std::vector<Step> steps;
    auto settle = [&](std::uint32_t id, std::uint32_t constraint) {
        steps.push_back({ id, constraint });
        for (std::uint32_t at = start[id]; at < start[id + 1]; ++at) {
            if (--open[mentions[at]] == 1 && isEquality(mentions[at]))
                ready.push_back(mentions[at]);
        }
    };
    auto drain = [&] {
        while (!ready.empty()) {
            std::uint32_t index = ready.back();
            ready.pop_back();
            ConstraintSolver::Term term { {}, 0 };
            double rest = residual(wanted[index].second.constraint.lhs, &term);
            if (!term.variable.id)
                continue; // fixed meanwhile by another equality; checked below
            m_direct[term.variable.id] = { -rest / term.coefficient, Found };
            settle(term.variable.id, index);
        }
    };
    drain();
    std::vector<const Seed*> chosen;
    std::vector<std::uint8_t> isChosen(size, 0);
    for (const Seed& seed : seeds) {
        if (m_direct[seed.id].state != Open)
            continue;
        m_direct[seed.id] = { seed.best.value, Found };
        chosen.push_back(&seed);
        isChosen[seed.id] = 1;
        settle(seed.id, kChosen);
        drain();
    }

    // A set joined among the variables of this step with a variable left open fails.
    std::vector<std::uint8_t> failed(size, 0); // by the root of a set
    for (std::uint32_t id = 1; id < size; ++id) {
        if (candidate[id] && m_direct[id].state == Open)
            failed[groups.find(id)] = 1;
    }
    // Which found variables follow from a chosen value.
    std::vector<std::uint8_t> depends(size, 0);
    for (const Step& step : steps) {
        if (step.constraint == kChosen) {
            depends[step.variable] = 1;
            continue;
        }
        for (const auto& term : wanted[step.constraint].second.constraint.lhs.terms)
            depends[step.variable] = depends[step.variable] || depends[term.variable.id];
    }
    // Required constraints must hold; every other constraint that depends on a chosen value pulls
    // on the variables it mentions with its slope.
    std::vector<double> pull(size, 0.0);
    for (std::uint32_t index : touching) {
        const Difference& constraint = wanted[index].second.constraint;
        const auto& terms = constraint.lhs.terms;
        auto member = std::find_if(terms.begin(), terms.end(), [&](const ConstraintSolver::Term& term) { return candidate[term.variable.id]; });
        std::uint32_t group = groups.find(member->variable.id);
        if (failed[group])
            continue;
        double rest = residual(constraint.lhs, nullptr);
        if (constraint.isRequired()) {
            if (!heldWithin(constraint.relation, rest))
                failed[group] = 1;
            continue;
        }
        if (terms.size() == 1 && isChosen[terms[0].variable.id])
            continue; // its own preference, counted in its slopes
        if (std::none_of(terms.begin(), terms.end(), [&](const ConstraintSolver::Term& term) { return depends[term.variable.id]; }))
            continue; // the same in every solution
        double magnitude = std::fabs(constraint.lhs.constant);
        for (const auto& term : terms)
            magnitude += std::fabs(term.coefficient * m_direct[term.variable.id].value);
        if (std::fabs(rest) <= kKinkTolerance + kKinkShare * magnitude) {
            failed[group] = 1;
            continue;
        }
        double slope = 0; // of the cost, by the residual
        switch (constraint.relation) {
        case Relation::Equal:
            slope = rest > 0 ? constraint.weight : -constraint.weight;
            break;
        case Relation::LessOrEqual:
            slope = rest > 0 ? constraint.weight : 0;
            break;
        case Relation::GreaterOrEqual:
            slope = rest < 0 ? -constraint.weight : 0;
            break;
        }
        for (const auto& term : terms)
            pull[term.variable.id] += slope * term.coefficient;
    }
    // Back along the steps: what pulls on a variable found from an equality pulls on those it was
    // found from.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        double value = pull[step->variable];
        if (step->constraint == kChosen || value == 0 || failed[groups.find(step->variable)])
            continue;
        const auto& terms = wanted[step->constraint].second.constraint.lhs.terms;
        double coefficient = 0;
        for (const auto& term : terms) {
            if (term.variable.id == step->variable)
                coefficient = term.coefficient;
        }
        for (const auto& term : terms) {
            if (term.variable.id != step->variable)
                pull[term.variable.id] -= value * term.coefficient / coefficient;
        }
    }
    for (const Seed* seed : chosen) {
        std::uint32_t id = seed->id;
        const Best& best = seed->best;
        double margin = kSlopeMargin * (std::fabs(best.left) + std::fabs(best.right) + std::fabs(pull[id]));
        if (!(best.left + pull[id] < -margin && best.right + pull[id] > margin))
            failed[groups.find(id)] = 1;
    }
    for (const Step& step : steps) {
        if (failed[groups.find(step.variable)])
            m_direct[step.variable].state = Open;
    }
}

// Lists in `m_order`, in the order of their keys, the entries of `wanted` the solver must hold:
// what mentions a variable that is not known, and a required constraint between fixed frames that
// does not hold, with the known variables those mention pinned. Preferences that mention only
// known variables cost the same in every solution and go; those that also mention open ones
// leave the solver the same optimum with the known ones pinned. The entries stay where they are:
// only their keys and places are put in order, as a stable sort of the entries would order them.
void LayoutEngine::keepForSolver(std::vector<std::pair<Key, Wanted>>& wanted, std::size_t firstPin, std::size_t endOfPins,
    std::uint32_t variableEnd, const RegionVariables* regionVariables)
{
    std::vector<Ordered>& order = m_order;
    prepareBuffer(order, wanted.size(), regionVariables ? Shrink::Never : Shrink::Allowed);
    // Each range of `wanted` holds one kind of entry, most often already in the order of their
    // keys: listed range by range, each is sorted only when it is not.
    auto list = [&](std::size_t begin, std::size_t end, const auto& keeps) {
        std::size_t from = order.size();
        for (std::size_t index = begin; index < end; ++index) {
            if (keeps(wanted[index].second))
                order.push_back({ wanted[index].first, static_cast<std::uint32_t>(index) });
        }
        sortFrom(from);
    };
    const std::size_t asked = wanted.size();
    if (!m_solvesDirectly) {
        auto every = [](const Wanted&) { return true; };
        list(firstPin, endOfPins, every);
        list(endOfPins, asked, every);
        list(0, firstPin, every);
        return;
    }
    // The preferences made since may mention variables that no constraint does.
    if (variableEnd > m_direct.size())
        m_direct.resize(variableEnd);
    findAlone(wanted);
    findFromPreferences(wanted);
    std::vector<bool> pin(m_direct.size(), false);
    auto keeps = [&](const Wanted& wish) {
        const auto& terms = wish.constraint.lhs.terms;
        bool open = std::any_of(terms.begin(), terms.end(), [&](const ConstraintSolver::Term& term) { return !isKnown(term.variable); });
        // An unsolvable entry never reaches the solver, but is compared from pass to pass.
        if (!open && !wish.conflicting && !wish.unsolvable)
            return false;
        if (!wish.unsolvable) {
            for (const auto& term : terms)
                pin[term.variable.id] = pin[term.variable.id] || isKnown(term.variable);
        }
        return true;
    };
    // The preferences and the installed constraints first, which show the pins they need.
    list(endOfPins, asked, keeps);
    list(0, firstPin, keeps);
    const std::size_t firstPinListed = order.size();
    list(firstPin, endOfPins, [&](const Wanted& wish) {
        const auto& terms = wish.constraint.lhs.terms;
        return wish.unsolvable || (terms.size() == 1 && pin[terms[0].variable.id]);
    });
    // The variables found that an entry kept pins, by their views' keys: most passes have none,
    // and then the walk of every view's variables is spared.
    auto isPinnedFound = [&](std::uint32_t id) { return id < m_direct.size() && m_direct[id].state == Found && pin[id]; };
    bool anyPinnedFound = false;
    for (std::uint32_t id = 1; id < m_direct.size() && !anyPinnedFound; ++id)
        anyPinnedFound = isPinnedFound(id);
    auto pinFound = [&](std::uint64_t serial, const Variables& variables) {
        const ConstraintSolver::Variable parts[4] = { local(variables.x), local(variables.y), local(variables.width),
            local(variables.height) };
        for (int part = 0; part < 4; ++part) {
            std::uint32_t id = parts[part].id;
            if (!isPinnedFound(id))
                continue;
            Key key { kKindPin, serial, part };
            order.push_back({ key, static_cast<std::uint32_t>(wanted.size()) });
            Difference& difference = wanted.emplace_back(key, Wanted { {}, "frame" }).second.constraint;
            difference.lhs = (Expression(parts[part]) - Expression(m_direct[id].value)).normalized();
        }
    };
    if (anyPinnedFound && regionVariables) {
        for (const auto& [serial, variables] : *regionVariables)
            pinFound(serial, *variables);
    } else if (anyPinnedFound) {
        for (const auto& [serial, variables] : m_variables) {
            if (variables.pass == m_pass)
                pinFound(serial, variables);
        }
    }
    sortFrom(firstPinListed);
    // The pins, of the first kind, go first.
    std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(firstPinListed), order.end());
}

// Sorts `m_order` from `from` on by key, entries of one key in the order asked; most often
// they are in order already.
void LayoutEngine::sortFrom(std::size_t from)
{
    auto before = [](const Ordered& a, const Ordered& b) {
        if (a.key == b.key)
            return a.index < b.index;
        return a.key < b.key;
    };
    auto begin = m_order.begin() + static_cast<std::ptrdiff_t>(from);
    if (!std::is_sorted(begin, m_order.end(), before))
        std::sort(begin, m_order.end(), before);
}

// Removes what went or changed, then adds what is new, each in the order of the keys; a key
// wanted twice counts once, as asked first. Which of two conflicting required constraints holds
// follows their keys, as in a system built afresh, not the order they came in: where the two can
// differ (a constraint refused against one kept from an earlier pass with a later key; a required
// constraint gone while another stays refused, which may hold now) the solver is given
// everything again in order.
bool LayoutEngine::bringSolverInLine(std::vector<std::pair<Key, Wanted>>& wanted, const Region* region)
{
    // The first of each key, as asked first.
    std::vector<Ordered>& order = m_order;
    order.erase(std::unique(order.begin(), order.end(), [](const Ordered& a, const Ordered& b) { return a.key == b.key; }),
        order.end());
    if (region)
        return bringRegionInLine(wanted, *region);
    std::vector<bool> kept(m_entries.size());
    std::vector<ConstraintSolver::ConstraintId> removed;
    bool requiredRemoved = false;
    bool refusalKept = false;
    auto next = order.begin();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        auto& [key, entry] = m_entries[i];
        while (next != order.end() && next->key < key)
            ++next;
        if (next != order.end() && next->key == key && holds(entry, wanted[next->index].second.constraint)) {
            entry.source = wanted[next->index].second.source();
            kept[i] = true;
            refusalKept = refusalKept || isRefused(entry);
        } else if (entry.id) {
            removed.push_back(entry.id);
            requiredRemoved = requiredRemoved || entry.required;
        }
    }
    // Each removal re-optimises the tableau, and one that frees a row of a chain pivots through
    // every row that shares its symbols, so many removals one by one cost their number times the
    // system (moving a few thousand rows of a page took seconds). Building the system again from
    // what stays costs what the pass costs anyway, whatever share of it goes: a hundred removals
    // from a column of 2,000 rows sized by their content (18,000 constraints, when the solver
    // held such a column; `findFromPreferences` now finds it) took 22 s one by one and 2.5 s
    // rebuilt, while a rebuilt page of unattached rows costs at most its first pass.
    if (removed.size() > kRebuildAfterRemovals || (refusalKept && requiredRemoved)) {
        m_solver.clear();
        // Given again below, in order, refused constraints too; what never reaches the solver
        // (unsolvable) stays as it is, so that it is not reported again.
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (!m_entries[i].second.unsolvable)
                kept[i] = false;
        }
    } else {
        for (auto id : removed)
            m_solver.remove(id);
    }
    std::vector<std::pair<Key, Entry>> entries;
    entries.reserve(order.size());
    bool pinRefused = false;
    std::vector<std::size_t> refused; // refused in this pass and not yet noted, in order
    std::optional<Key> lastKeptRequired;
    std::size_t old = 0;
    for (const Ordered& listed : order) {
        const Key& key = listed.key;
        Wanted& wish = wanted[listed.index].second;
        while (old < m_entries.size() && m_entries[old].first < key)
            ++old;
        Entry* previous = old < m_entries.size() && m_entries[old].first == key ? &m_entries[old].second : nullptr;
        if (previous && kept[old]) {
            if (previous->id && previous->required)
                lastKeptRequired = key;
            entries.emplace_back(std::move(m_entries[old]));
            continue;
        }
        // Refused before and given again unchanged: dropped once, noted once.
        bool refusedBefore = previous && isRefused(*previous) && *previous->refused == wish.constraint;
        Entry& entry = entries.emplace_back(key, Entry { 0, wish.label(), wish.source(), nullptr, wish.unsolvable }).second;
        if (wish.unsolvable) {
            entry.refused = std::make_unique<Difference>(std::move(wish.constraint));
            noteDropped(entry);
            continue;
        }
        give(key, entry, wish.constraint);
        if (entry.id)
            continue;
        if (key.kind == kKindPin)
            pinRefused = true;
        else if (!refusedBefore)
            refused.push_back(entries.size() - 1);
    }
    m_entries = std::move(entries);
    // A moved frame that contradicts required constraints added earlier must win over them, as
    // it does when the system is built from scratch, and so must a constraint refused against
    // one with a later key: build it again in order.
    bool outOfOrder = !refused.empty() && lastKeptRequired && m_entries[refused.front()].first < *lastKeptRequired;
    settleRefusals(refused, pinRefused || outOfOrder);
    return true;
}

// Notes the entries at `refused` (refused in this pass and not noted before) as dropped; with
// `again`, first gives the solver everything again in order, and notes what that refuses anew.
void LayoutEngine::settleRefusals(const std::vector<std::size_t>& refused, bool again)
{
    if (!again) {
        for (auto index : refused)
            noteDropped(m_entries[index].second);
        return;
    }
    std::vector<bool> noted(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        noted[i] = isRefused(m_entries[i].second);
    for (auto index : refused)
        noted[index] = false;
    giveAgainInOrder();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (isRefused(m_entries[i].second) && !noted[i])
            noteDropped(m_entries[i].second);
    }
}

// The places in `m_entries` of the entries a pass over what changed decides, in order.
std::vector<std::size_t> LayoutEngine::entriesOf(const Region& region) const
{
    std::vector<std::size_t> places;
    auto byKey = [](const std::pair<Key, Entry>& entry, const Key& key) { return entry.first < key; };
    auto addRange = [&](int kind, std::uint64_t serial, int lastPart) {
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), Key { kind, serial, -128 }, byKey);
        for (; it != m_entries.end() && it->first.kind == kind && it->first.serial == serial && it->first.part <= lastPart; ++it)
            places.push_back(static_cast<std::size_t>(it - m_entries.begin()));
    };
    for (std::uint64_t serial : region.constraints)
        addRange(kKindConstraint, serial, 127);
    for (const auto& [serial, pins] : region.views) {
        addRange(kKindPin, serial, pins - 1);
        addRange(kKindPreference, serial, 127);
        addRange(kKindPreference, serial | kContentKey, 127);
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

// `bringSolverInLine` for a pass over what changed: the entries it decides are compared with
// what it wants and changed where they differ; an entry of another key it wants (the pin of a
// fixed view beside it, which other sets may share) is kept where it holds and added where it is
// missing. False, with nothing changed, when so many of its entries go that the solver is best
// built again: the whole pass does that.
bool LayoutEngine::bringRegionInLine(std::vector<std::pair<Key, Wanted>>& wanted, const Region& region)
{
    const std::vector<Ordered>& order = m_order;
    if (m_entries.empty() && order.empty())
        return true;
    std::vector<std::size_t> decided = entriesOf(region);
    std::vector<bool> wantedKept(order.size());
    std::vector<std::size_t> dropped; // places in m_entries, in order
    std::vector<ConstraintSolver::ConstraintId> removed;
    bool requiredRemoved = false;
    bool refusalKept = false;
    std::optional<Key> lastKeptRequired;
    auto keepRequired = [&](const Entry& entry, const Key& key) {
        if (entry.id && entry.required && (!lastKeptRequired || *lastKeptRequired < key))
            lastKeptRequired = key;
    };
    std::size_t next = 0;
    for (std::size_t place : decided) {
        auto& [key, entry] = m_entries[place];
        while (next < order.size() && order[next].key < key)
            ++next;
        if (next < order.size() && order[next].key == key && holds(entry, wanted[order[next].index].second.constraint)) {
            entry.source = wanted[order[next].index].second.source();
            wantedKept[next] = true;
            refusalKept = refusalKept || isRefused(entry);
            keepRequired(entry, key);
            continue;
        }
        dropped.push_back(place);
        if (entry.id) {
            removed.push_back(entry.id);
            requiredRemoved = requiredRemoved || entry.required;
        }
    }
    if ((removed.size() > kRebuildAfterRemovals && removed.size() * 2 > m_entries.size()) || (refusalKept && requiredRemoved))
        return false;
    auto byKey = [](const std::pair<Key, Entry>& entry, const Key& key) { return entry.first < key; };
    auto isDecided = [&](std::size_t place) { return std::binary_search(decided.begin(), decided.end(), place); };
    std::vector<std::pair<Key, Entry>> added;
    std::vector<std::size_t> refusedAdded; // in `added`
    bool pinRefused = false;
    for (std::size_t index = 0; index < order.size(); ++index) {
        if (wantedKept[index])
            continue;
        const Key& key = order[index].key;
        Wanted& wish = wanted[order[index].index].second;
        Entry* previous = nullptr;
        auto found = std::lower_bound(m_entries.begin(), m_entries.end(), key, byKey);
        if (found != m_entries.end() && found->first == key) {
            std::size_t place = static_cast<std::size_t>(found - m_entries.begin());
            previous = &found->second;
            if (!isDecided(place)) {
                if (holds(found->second, wish.constraint)) {
                    keepRequired(found->second, key);
                    continue;
                }
                dropped.insert(std::upper_bound(dropped.begin(), dropped.end(), place), place);
                if (found->second.id)
                    removed.push_back(found->second.id);
            }
        }
        bool refusedBefore = previous && isRefused(*previous) && *previous->refused == wish.constraint;
        added.emplace_back(key, Entry { 0, wish.label(), wish.source(), nullptr, wish.unsolvable });
        if (wish.unsolvable)
            added.back().second.refused = std::make_unique<Difference>(std::move(wish.constraint));
        else if (!refusedBefore)
            refusedAdded.push_back(added.size() - 1); // until given
    }
    for (auto id : removed)
        m_solver.remove(id);
    std::vector<std::size_t> refusedNow;
    for (std::size_t index = 0; index < added.size(); ++index) {
        auto& [key, entry] = added[index];
        if (entry.unsolvable) {
            noteDropped(entry);
            continue;
        }
        const Wanted* wish = nullptr;
        auto listed = std::lower_bound(order.begin(), order.end(), key, [](const Ordered& a, const Key& b) { return a.key < b; });
        wish = &wanted[listed->index].second;
        give(key, entry, wish->constraint);
        if (entry.id)
            continue;
        if (key.kind == kKindPin)
            pinRefused = true;
        else if (std::binary_search(refusedAdded.begin(), refusedAdded.end(), index))
            refusedNow.push_back(index);
    }
    bool outOfOrder = !refusedNow.empty() && lastKeptRequired && added[refusedNow.front()].first < *lastKeptRequired;
    // The entries as they stand: what stays, and what came, in the order of their keys.
    std::vector<Key> refusedKeys;
    for (auto index : refusedNow)
        refusedKeys.push_back(added[index].first);
    if (!dropped.empty() || !added.empty()) {
        std::vector<std::pair<Key, Entry>> entries;
        entries.reserve(m_entries.size() - dropped.size() + added.size());
        auto drop = dropped.begin();
        auto come = added.begin();
        for (std::size_t place = 0; place < m_entries.size(); ++place) {
            if (drop != dropped.end() && *drop == place) {
                ++drop;
                continue;
            }
            for (; come != added.end() && come->first < m_entries[place].first; ++come)
                entries.push_back(std::move(*come));
            entries.push_back(std::move(m_entries[place]));
        }
        for (; come != added.end(); ++come)
            entries.push_back(std::move(*come));
        m_entries = std::move(entries);
    }
    std::vector<std::size_t> refusedPlaces;
    for (const Key& key : refusedKeys)
        refusedPlaces.push_back(static_cast<std::size_t>(std::lower_bound(m_entries.begin(), m_entries.end(), key, byKey) - m_entries.begin()));
    settleRefusals(refusedPlaces, pinRefused || outOfOrder);
    return true;
}

// Builds the solver's system again from the entries, in the order of their keys.
void LayoutEngine::giveAgainInOrder()
{
    // Copied out first: clearing the solver drops the constraints it holds.
    std::vector<std::optional<Difference>> constraints;
    constraints.reserve(m_entries.size());
    for (const auto& [key, entry] : m_entries)
        constraints.push_back(entry.unsolvable ? std::nullopt : constraintOf(entry));
    m_solver.clear();
    auto constraint = constraints.begin();
    for (auto& [key, entry] : m_entries) {
        const auto& next = *constraint++;
        if (entry.unsolvable)
            continue;
        if (!next) {
            entry.id = 0; // lost by the solver: given again by the next pass
            continue;
        }
        give(key, entry, *next);
    }
}

bool LayoutEngine::isRefused(const Entry& entry)
{
    return !entry.id && entry.refused && !entry.unsolvable;
}

void LayoutEngine::releaseUnusedVariables()
{
    // Most passes use every variable kept: the walk of the map, whose nodes lie all over memory,
    // is then spared.
    if (m_variablesUsed == m_variables.size())
        return;
    for (auto it = m_variables.begin(); it != m_variables.end();) {
        const Variables& variables = it->second;
        if (variables.pass == m_pass) {
            ++it;
            continue;
        }
        for (auto variable : { variables.x, variables.y, variables.width, variables.height })
            m_solver.releaseVariable(variable);
        it = m_variables.erase(it);
    }
}

bool LayoutEngine::holds(const Entry& entry, const Difference& constraint) const
{
    if (entry.id)
        return m_solver.holds(entry.id, constraint.lhs, constraint.relation, constraint.weight);
    return entry.refused && *entry.refused == constraint;
}

std::optional<LayoutEngine::Difference> LayoutEngine::constraintOf(const Entry& entry) const
{
    if (entry.id) {
        auto held = m_solver.constraint(entry.id);
        if (!held)
            return std::nullopt;
        return Difference { std::move(held->lhs), held->relation, held->weight };
    }
    if (entry.refused)
        return *entry.refused;
    return std::nullopt;
}

// Adds the constraint to the solver under the entry; keeps it in the entry when the solver
// refuses it.
void LayoutEngine::give(const Key& key, Entry& entry, const Difference& constraint)
{
    entry.id = m_solver.add(constraint.toSolver(), trackingFor(key.kind));
    entry.required = constraint.isRequired();
    if (entry.id)
        entry.refused.reset();
    else if (!entry.refused)
        entry.refused = std::make_unique<Difference>(constraint);
}

std::string LayoutEngine::describe(const Entry& entry)
{
    if (entry.source) {
        return entry.source->describe([](const View* view) {
            if (!view)
                return std::string("nil");
            return view->debugName().empty() ? std::string(view->className()) + "#" + std::to_string(view->serial()) : view->debugName();
        });
    }
    return entry.label ? entry.label : "";
}

void LayoutEngine::noteDropped(const Entry& entry)
{
    std::string description = describe(entry);
    std::fprintf(stderr, "layout: unable to satisfy constraint %s; dropping it\n", description.c_str());
    m_dropped.push_back(std::move(description));
}

namespace {
std::uint64_t s_passesRun = 0; // main thread only
} // namespace

std::uint64_t LayoutEngine::passesRunForTesting()
{
    return s_passesRun;
}

std::uint64_t LayoutEngine::viewsLaidOutForTesting()
{
    return s_viewsLaidOut;
}

std::uint64_t LayoutEngine::constraintsReadForTesting()
{
    return s_constraintsRead;
}

std::uint64_t LayoutEngine::takeLargestPassForTesting()
{
    return std::exchange(s_largestPass, 0);
}

void LayoutEngine::setWholePassesOnlyForTesting(bool wholeOnly)
{
    s_wholePassesOnly = wholeOnly;
}

void LayoutEngine::noteChanged(View& view)
{
    if (m_wholePassWanted || view.m_layoutChangeRound == m_changeRound)
        return;
    // The root's frame is the tree's size: a new one is laid out whole.
    if (!view.superviewPointer()) {
        m_wholePassWanted = true;
        return;
    }
    view.m_layoutChangeRound = m_changeRound;
    m_changedViews.push_back(view.weak_from_this());
}

void LayoutEngine::noteMoved(View& view)
{
    if (m_wholePassWanted || view.m_layoutChangeRound == m_changeRound)
        return;
    if (!view.superviewPointer()) {
        m_wholePassWanted = true;
        return;
    }
    m_movedViews.push_back(view.weak_from_this());
}

void LayoutEngine::noteConstraintChanged(const LayoutConstraint& constraint)
{
    if (!m_wholePassWanted)
        m_changedConstraints.push_back(std::const_pointer_cast<LayoutConstraint>(constraint.shared_from_this()));
}

void LayoutEngine::noteConstraintRemoved(const LayoutConstraint& constraint, View* first, View* second)
{
    if (m_wholePassWanted)
        return;
    // What stays of its items is laid out again; the solver may hold it.
    for (View* item : { first, second }) {
        if (item && !item->translatesAutoresizingMaskIntoConstraints())
            noteChanged(*item);
    }
    if (!m_entries.empty())
        m_removedConstraints.push_back(constraint.serial());
}

// A view new to this tree: its subtree is laid out as changed, and what it waits for is listed.
void LayoutEngine::noteEntering(View& view)
{
    auto walk = [&](auto& self, View& entering) -> void {
        entering.m_layoutEngineNumber = m_number;
        ++m_treeSize;
        ++m_entered;
        // The engine of a tree this one was the root of knows nothing of what happens here.
        if (entering.m_layoutEngine)
            entering.m_layoutEngine->m_wholePassWanted = true;
        noteChanged(entering);
        if (entering.m_needsLayout)
            noteNeedsLayout(entering);
        if (entering.m_needsUpdateConstraints)
            noteNeedsUpdateConstraints(entering);
        for (const auto& subview : entering.subviews())
            self(self, *subview);
    };
    walk(walk, view);
}

// A view leaving this tree: what the engine keeps for its subtree is let go at the next pass.
void LayoutEngine::noteLeaving(View& view)
{
    bool keepsAny = !m_variables.empty();
    bool solverHolds = !m_entries.empty();
    auto walk = [&](auto& self, View& leaving) -> void {
        if (leaving.m_layoutEngineNumber == m_number && m_treeSize)
            --m_treeSize;
        leaving.m_layoutEngineNumber = 0;
        if (keepsAny && (m_variables.count(leaving.serial()) || m_variables.count(leaving.serial() | kContentKey)))
            m_departedViews.push_back(leaving.serial());
        if (solverHolds) {
            for (const auto& constraint : leaving.constraints())
                m_removedConstraints.push_back(constraint->serial());
        }
        for (const auto& subview : leaving.subviews())
            self(self, *subview);
    };
    walk(walk, view);
}

void LayoutEngine::noteNeedsLayout(View& view)
{
    // A whole pass walks the tree for them.
    if (!m_wholePassWanted)
        m_needsLayoutViews.push_back(view.weak_from_this());
}

void LayoutEngine::noteNeedsUpdateConstraints(View& view)
{
    m_needsUpdateViews.push_back(view.weak_from_this());
}

void LayoutEngine::noteBoundsOriginChanged()
{
    if (m_reachesPastSubviews)
        m_wholePassWanted = true;
}

LayoutEngine::Changes LayoutEngine::takeChanges()
{
    Changes changes;
    changes.views = std::exchange(m_changedViews, {});
    changes.moved = std::exchange(m_movedViews, {});
    changes.constraints = std::exchange(m_changedConstraints, {});
    changes.removed = std::exchange(m_removedConstraints, {});
    changes.departed = std::exchange(m_departedViews, {});
    changes.entered = std::exchange(m_entered, 0);
    changes.whole = std::exchange(m_wholePassWanted, false);
    m_changeRound = ++s_changeRounds;
    return changes;
}

// A tree that is mostly new (a page just built) is laid out whole, which costs less per view.
// Otherwise a pass over what changed that reaches too much of the tree turns into a whole one as
// it gathers (`gatherRegion`): what changed may have left the tree, and is not counted here.
bool LayoutEngine::wantsWholePass(const Changes& changes) const
{
    return changes.whole || s_wholePassesOnly || m_reachesPastSubviews || m_pass == 0 || changes.entered * 2 >= m_treeSize;
}

bool LayoutEngine::anyChangeWaiting() const
{
    return m_wholePassWanted || !m_changedViews.empty() || !m_movedViews.empty() || !m_changedConstraints.empty()
        || !m_removedConstraints.empty() || !m_departedViews.empty() || !m_needsLayoutViews.empty() || !m_needsUpdateViews.empty();
}

// The views of `listed` still in the tree under `root` whose flag `marked` holds, each once,
// with their depth.
std::vector<std::pair<std::size_t, std::shared_ptr<View>>> LayoutEngine::viewsStillMarked(View& root,
    std::vector<std::weak_ptr<Responder>>&& listed, bool (*marked)(const View&))
{
    std::vector<std::pair<std::size_t, std::shared_ptr<View>>> views;
    for (const auto& weak : listed) {
        auto view = std::static_pointer_cast<View>(weak.lock());
        if (!view || !marked(*view))
            continue;
        std::size_t depth = 0;
        const View* top = view.get();
        for (; top->superviewPointer(); top = top->superviewPointer())
            ++depth;
        if (top == &root)
            views.emplace_back(depth, std::move(view));
    }
    std::sort(views.begin(), views.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second->serial() < b.second->serial();
    });
    views.erase(std::unique(views.begin(), views.end(), [](const auto& a, const auto& b) { return a.second == b.second; }), views.end());
    return views;
}

// `updateConstraints` on the views that asked for it, the deepest first.
void LayoutEngine::updateConstraintsOfChanges(View& root)
{
    auto views = viewsStillMarked(root, std::exchange(m_needsUpdateViews, {}), [](const View& view) { return view.m_needsUpdateConstraints; });
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if (it->second->m_needsUpdateConstraints)
            it->second->updateConstraints();
    }
}

// `layoutSubviews` on the views that asked for it, parents first, and on those that asks of these
// mark below them, as the walk of a whole pass reaches them; others marked meanwhile wait for the
// next round.
void LayoutEngine::layoutChangedViews(View& root, const std::unordered_map<const View*, double>& animated)
{
    bool (*marked)(const View&) = [](const View& view) { return view.m_needsLayout; };
    auto views = viewsStillMarked(root, std::exchange(m_needsLayoutViews, {}), marked);
    std::unordered_set<const View*> laidOut;
    auto below = [&](const View& view) {
        for (const View* above = view.superviewPointer(); above; above = above->superviewPointer()) {
            if (laidOut.count(above))
                return true;
        }
        return false;
    };
    auto durationFor = [&](const View& view) -> std::optional<double> {
        for (const View* at = &view; at; at = at->superviewPointer()) {
            if (auto found = animated.find(at); found != animated.end())
                return found->second;
        }
        return std::nullopt;
    };
    std::vector<std::weak_ptr<Responder>> later;
    while (!views.empty()) {
        for (const auto& entry : views) {
            const auto& view = entry.second;
            if (!view->m_needsLayout)
                continue;
            laidOut.insert(view.get());
            auto layout = [&view] {
                view->m_needsLayout = false;
                auto controller = view->viewController();
                if (controller)
                    controller->viewWillLayoutSubviews();
                view->layoutSubviews();
                if (controller)
                    controller->viewDidLayoutSubviews();
            };
            if (auto duration = animated.empty() ? std::nullopt : durationFor(*view))
                Animator::shared().animate(*duration, layout);
            else
                layout();
        }
        std::vector<std::weak_ptr<Responder>> asked = std::exchange(m_needsLayoutViews, {});
        std::vector<std::weak_ptr<Responder>> now;
        for (auto& weak : asked) {
            auto view = std::static_pointer_cast<View>(weak.lock());
            // Each view once a round, as the walk of a whole pass reaches it once.
            if (view && below(*view) && !laidOut.count(view.get()))
                now.push_back(std::move(weak));
            else if (view)
                later.push_back(std::move(weak));
        }
        views = viewsStillMarked(root, std::move(now), marked);
    }
    for (auto& weak : later)
        m_needsLayoutViews.push_back(std::move(weak));
}

// Lets go of the variables of the views that left the tree, which no entry of the solver
// mentions any more (the region decided theirs); one that came back was used by this pass.
void LayoutEngine::forgetDeparted(const Region& region)
{
    for (std::uint64_t serial : region.changes.departed) {
        for (std::uint64_t key : { serial, serial | kContentKey }) {
            auto found = m_variables.find(key);
            if (found == m_variables.end() || found->second.pass == m_pass)
                continue;
            const Variables& variables = found->second;
            for (auto variable : { variables.x, variables.y, variables.width, variables.height })
                m_solver.releaseVariable(variable);
            m_variables.erase(found);
        }
    }
}

std::size_t LayoutEngine::bytesKeptForTesting() const
{
    return m_wanted.capacity() * sizeof(m_wanted[0]) + m_installed.capacity() * sizeof(m_installed[0])
        + m_order.capacity() * sizeof(m_order[0]);
}

void LayoutEngine::animateSubtree(View& view, double duration)
{
    m_animatedSubtrees.emplace_back(std::static_pointer_cast<View>(view.shared_from_this()), duration);
}

LayoutEngine::AnimatedSubtrees LayoutEngine::takeAnimatedSubtrees()
{
    AnimatedSubtrees subtrees;
    for (const auto& [weak, duration] : std::exchange(m_animatedSubtrees, {})) {
        if (auto view = weak.lock()) {
            subtrees.durations.emplace(view.get(), duration);
            subtrees.roots.push_back(std::move(view));
        }
    }
    return subtrees;
}

// Applies the solved frames in tree order; those of views in an animated subtree inside one
// animation per duration, so that a burst of animated layouts animates as each would alone.
void LayoutEngine::applyFrames(const std::vector<std::pair<std::shared_ptr<View>, Rect>>& frames,
    const std::unordered_map<const View*, double>& animated)
{
    if (animated.empty()) {
        for (const auto& [view, frame] : frames)
            view->applyLayoutFrame(frame);
        return;
    }
    auto durationFor = [&](const View& view) -> std::optional<double> {
        if (auto found = animated.find(&view); found != animated.end())
            return found->second;
        for (auto ancestor = view.superview(); ancestor; ancestor = ancestor->superview()) {
            if (auto found = animated.find(ancestor.get()); found != animated.end())
                return found->second;
        }
        return std::nullopt;
    };
    std::map<double, std::vector<const std::pair<std::shared_ptr<View>, Rect>*>> byDuration;
    for (const auto& entry : frames) {
        if (auto duration = durationFor(*entry.first))
            byDuration[*duration].push_back(&entry);
        else
            entry.first->applyLayoutFrame(entry.second);
    }
    for (const auto& group : byDuration) {
        const auto& entries = group.second;
        Animator::shared().animate(group.first, [&entries] {
            for (const auto* entry : entries)
                entry->first->applyLayoutFrame(entry->second);
        });
    }
}

void LayoutEngine::runPass(View& root)
{
    assertOnMainThread();
    ++s_passesRun;
    if (!root.m_layoutEngine)
        root.m_layoutEngine = std::make_unique<LayoutEngine>();
    LayoutEngine& engine = *root.m_layoutEngine;
    // While the pass runs, changes only mark the tree; they are handled by another round here.
    engine.passScheduled = true;
    for (int round = 0; round < kMaximumPassRounds; ++round) {
        // Update constraints bottom up: in a whole pass on every view marked, found by walking
        // the tree; otherwise on those listed as they were marked.
        bool whole = engine.m_wholePassWanted || s_wholePassesOnly || engine.m_pass == 0 || engine.m_reachesPastSubviews;
        if (whole) {
            engine.m_needsUpdateViews.clear();
            // The walks call themselves directly, not through a std::function, once per view.
            auto update = [](auto& self, View& view) -> void {
                auto subviews = view.subviews();
                for (const auto& subview : subviews)
                    self(self, *subview);
                if (view.needsUpdateConstraints())
                    view.updateConstraints();
            };
            // Only a view marked for it updates its constraints: with none marked, no tree is
            // walked (and no list of subviews copied) for them.
            if (View::anyMarkedForConstraints())
                update(update, root);
        } else {
            engine.updateConstraintsOfChanges(root);
        }

        Changes changes = engine.takeChanges();
        whole = engine.wantsWholePass(changes);
        auto subtrees = engine.takeAnimatedSubtrees();
        const auto& animated = subtrees.durations;
        std::vector<std::pair<std::shared_ptr<View>, Rect>> frames;
        if (whole) {
            frames = engine.solveTree(root, nullptr);
        } else {
            Region region(changes);
            frames = engine.solveTree(root, &region);
        }
        applyFrames(frames, animated);

        // Lay out top down, the animated subtrees inside their animations.
        engine.changedDuringPass = false;
        if (!whole) {
            engine.layoutChangedViews(root, animated);
            if (!engine.changedDuringPass && !engine.anyChangeWaiting())
                break;
            continue;
        }
        engine.m_needsLayoutViews.clear();
        auto layoutOf = [&](auto& self, View& view) -> void {
            if (view.m_needsLayout) {
                view.m_needsLayout = false;
                // The controller whose root view this is hears of the layout around it.
                auto controller = view.viewController();
                if (controller)
                    controller->viewWillLayoutSubviews();
                view.layoutSubviews();
                if (controller)
                    controller->viewDidLayoutSubviews();
            }
            auto subviews = view.subviews();
            for (const auto& subview : subviews) {
                auto found = animated.find(subview.get());
                if (found == animated.end())
                    self(self, *subview);
                else
                    Animator::shared().animate(found->second, [&] { self(self, *subview); });
            }
        };
        auto layout = [&](View& view) { layoutOf(layoutOf, view); };
        if (auto found = animated.find(&root); found != animated.end())
            Animator::shared().animate(found->second, [&] { layout(root); });
        else
            layout(root);

        auto dirty = [](auto& self, const View& view) -> bool {
            if (view.m_needsLayout || view.m_needsUpdateConstraints)
                return true;
            for (const auto& subview : view.subviews()) {
                if (self(self, *subview))
                    return true;
            }
            return false;
        };
        if (!engine.changedDuringPass && !dirty(dirty, root))
            break;
    }
    engine.passScheduled = false;
}

} // namespace morvix::platform
