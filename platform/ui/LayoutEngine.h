#pragma once
// The layout pass of one view tree: constraints solved into frames.

#include "platform/graphics/Rect.h"
#include "platform/ui/ConstraintSolver.h"
#include "platform/ui/Forward.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvix::platform {

enum class LayoutAttribute;
enum class LayoutRelation;

/// Turns the layout constraints installed in a view tree into frames, keeping one incremental
/// solver per tree so that a pass after a small change only re-solves what changed.
///
/// The system it builds:
///  - each view laid out by constraints (one that does not translate its autoresizing mask and
///    that a constraint mentions) has variables x, y, width and height in its superview's
///    coordinates, transforms ignored; a fixed view that a constraint mentions (the installing
///    view, a sibling that keeps its frame) has variables pinned to its current frame by
///    required constraints that come before all others, so that a resize changes only its pins;
///    every other view has its current frame as constants, or, under a view laid out by
///    constraints, the frame its autoresizing mask gives for the superview's solved size;
///  - an attribute of a view is expressed in the coordinates of the view the constraint is
///    installed on (its own left is 0 there), through the origins of the views in between;
///  - the left, right, top and bottom of a scroll view, in a constraint whose other item is one
///    of its descendants, are the edges of its content area: the content's origin, and the
///    origin plus content-size variables that the pass then sets as its content size (only
///    along the axes so bound; they prefer 0, more weakly than origins); its width, height and
///    centres stay those of its frame;
///  - priority 1000 is required; lower priorities weigh 10^(p/125), so 750 outweighs 250;
///  - intrinsic sizes give width <= intrinsic at the hugging priority and width >= intrinsic at
///    the compression-resistance priority, per axis, before the installed constraints;
///  - views without an intrinsic size prefer width and height 0 at priority 1, and every laid
///    view prefers its current origin more weakly still, so that under-determined layouts come
///    out the same every time;
///  - a required constraint that cannot hold with those before it is dropped and logged, in the
///    order of the system, whatever order the constraints came in: fixed frames win over every
///    constraint, a required intrinsic size over the installed constraints, and an installed
///    constraint over those made after it. Where a pass that changes the solver's system could
///    drop another (a moved frame or a constraint refused against one kept from an earlier pass
///    that comes after it, a required constraint gone while another stays dropped), the system
///    is built again in order, so a pass gives what laying the tree out afresh would;
///  - a constraint with a multiplier or constant that is not finite never reaches the solver:
///    it is dropped and logged once, and a solved frame that is not finite is not applied;
///  - variables that required equalities fix one after another from known values (constants,
///    fixed frames, views found before: a margin, a height, a top below the row above) are found
///    directly, without the solver, when every variable their required constraints join (a
///    required hugging or compression resistance among them) is found so and all of those
///    constraints hold; so is a variable that only preferences of its
///    own mention, where they have one best value (a text's height between its hugging and its
///    compression resistance); preferences are made only for the variables not found; then a
///    variable whose own preferences have one best value (a label's height in a row sized by its
///    content) may be set to it and what required equalities fix from it found in turn (the
///    rows below, a column's height), a set of variables joined by constraints taken out whole
///    when it is the only optimum there: its required constraints hold and what the other
///    constraints pull on each value so set is less than its own preferences resist; the solver
///    holds only the rest, with the found variables it meets pinned, and the frames are the same
///    as with the whole system in it;
///  - pins are removed incrementally when frames move; installed constraints may be folded
///    into the solver's rows (`ConstraintSolver::Tracking::Folding`), so that a column of views
///    each attached to the one before costs the solver a constant amount per view, and a pass
///    that removes a folded one has the solver build its tableau again, once.
///
/// A pass costs what changed since the last one: the views told to `noteChanged` (a frame set
/// from outside the pass, an intrinsic size, a constraint flag), the constraints added, changed
/// or removed, and the views that came into the tree, with every view joined to those by
/// constraints (their set of variables, up to the fixed frames around it) are laid out again,
/// and the solver is brought in line for those only; the frames are the ones a whole pass gives,
/// since the frames of a set so joined depend on nothing outside it. The pass is a whole one for
/// a new tree, a new size of its root, while a constraint of the tree reaches past its
/// installer's direct subviews (a baseline inside a label, an edge of a scroll view's content
/// installed above it: frames and scroll offsets in between then count), and where what changed
/// reaches a large share of the tree or would have the solver drop most of what it holds.
///
/// Results are not rounded to pixels. Main thread only.
class LayoutEngine final {
public:
    LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    /// The weight of a priority in the solver.
    static double weightForPriority(double priority);

    /// Runs the whole layout pass for the tree under `root`: `updateConstraints` bottom up on the
    /// views that asked, solve, apply the frames, then `layoutSubviews` top down on the views
    /// whose size changed or that asked; repeated (at most a few times) while those steps dirty
    /// the tree again.
    static void runPass(View& root);
    /// How many passes `runPass` has run in this process, for tests that count them.
    static std::uint64_t passesRunForTesting();

    /// Solves the tree under `root` and returns the frames of the views laid out by constraints.
    /// The variables of views that the tree no longer mentions are released, so the solver holds
    /// only what the current tree needs.
    std::vector<std::pair<std::shared_ptr<View>, Rect>> solve(View& root);

    /// Whether the pass finds directly the variables that required equalities fix one after
    /// another, giving the solver only the rest (the default), or gives it the whole system. Both
    /// give the same frames; the second is for tests that check so.
    enum class Solution { DirectWherePossible, SolverOnly };
    void setSolution(Solution solution) { m_solvesDirectly = solution == Solution::DirectWherePossible; }

    /// Descriptions of the required constraints dropped so far, and of the constraints with
    /// numbers that are not finite, in order.
    const std::vector<std::string>& droppedConstraints() const { return m_dropped; }
    const ConstraintSolver& solver() const { return m_solver; }
    /// The bytes of the arrays the engine keeps between passes for their room, for tests that
    /// check that a tree that shrank does not keep what a large one needed.
    std::size_t bytesKeptForTesting() const;

    /// Has the next pass animate what it changes in `view`'s subtree over `duration` seconds: the
    /// frames it applies there and the `layoutSubviews` it runs there. Requests made while a pass
    /// runs count for its next round.
    void animateSubtree(View& view, double duration);

    /// How many views passes of this process laid out (solved the frames of), and how many
    /// installed constraints they read, for tests that check an edit costs what it touches.
    static std::uint64_t viewsLaidOutForTesting();
    static std::uint64_t constraintsReadForTesting();
    /// Makes every pass of this process a whole one, for tests that compare the two.
    static void setWholePassesOnlyForTesting(bool wholeOnly);
    /// The most views one pass laid out since the last call.
    static std::uint64_t takeLargestPassForTesting();

    // What changed since the last pass, told by the views (main thread). A view changed: a frame
    // set from outside the pass, its intrinsic size, priorities or constraint flag. Views new to
    // this tree are noted with their subtree; views that leave it are forgotten with theirs.
    void noteChanged(View& view);
    void noteMoved(View& view);
    void noteConstraintChanged(const LayoutConstraint& constraint);
    void noteConstraintRemoved(const LayoutConstraint& constraint, View* first, View* second);
    void noteEntering(View& view);
    void noteLeaving(View& view);
    void noteNeedsLayout(View& view);
    void noteNeedsUpdateConstraints(View& view);
    /// A scroll offset moved: it matters only where a constraint reaches past its installer's
    /// direct subviews.
    void noteBoundsOriginChanged();
    std::uint64_t number() const { return m_number; }

    /// True while a pass for this tree is queued on the main loop or running.
    bool passScheduled = false;
    /// Set when the tree changes while a pass runs.
    bool changedDuringPass = false;

private:
    struct Geometry;
    // Orders entries by kind, then serial, then part.
    struct Key {
        Key(int kind, std::uint64_t serial, int part)
            : serial(serial)
            , kind(static_cast<std::int8_t>(kind))
            , part(static_cast<std::int8_t>(part))
        {
        }
        std::uint64_t serial;
        std::int8_t kind;
        std::int8_t part;
        bool operator==(const Key& other) const = default;
        bool operator<(const Key& other) const
        {
            if (kind != other.kind)
                return kind < other.kind;
            if (serial != other.serial)
                return serial < other.serial;
            return part < other.part;
        }
    };
    // A constraint with both sides moved to the left: the form the solver keeps, so that
    // comparing the two is cheap. It carries no right-hand side, which would only ever be empty:
    // a pass wants tens of thousands of these and walks them several times, so their size is
    // what those walks cost.
    struct Difference {
        ConstraintSolver::Expression lhs;
        ConstraintSolver::Relation relation = ConstraintSolver::Relation::Equal;
        double weight = ConstraintSolver::kRequired;
        bool isRequired() const { return weight >= ConstraintSolver::kRequired; }
        bool operator==(const Difference& other) const = default;
        ConstraintSolver::Constraint toSolver() const { return { lhs, relation, {}, weight }; }
    };
    // What a pass wants the solver to hold under one key.
    struct Wanted {
        Wanted() = default;
        Wanted(Difference constraint, const char* label, const LayoutConstraint* source = nullptr, bool unsolvable = false)
            : constraint(std::move(constraint))
            , unsolvable(unsolvable)
            , m_fromSource(source != nullptr)
        {
            if (source)
                m_source = source;
            else
                m_label = label;
        }
        // What a description is written from: the installed constraint, or else a label of the
        // engine's own. One or the other, in one place: an entry is walked often.
        const char* label() const { return m_fromSource ? nullptr : m_label; }
        const LayoutConstraint* source() const { return m_fromSource ? m_source : nullptr; }

        Difference constraint;
        // A constraint with a number that is not finite: dropped, and never given to the solver.
        bool unsolvable = false;
        // A required constraint between fixed frames that does not hold: the solver drops it.
        bool conflicting = false;

    private:
        bool m_fromSource = false;
        union {
            const char* m_label = nullptr;
            const LayoutConstraint* m_source;
        };
    };
    // What the solver was given under one key. The constraint itself stays with the solver; only
    // one it does not hold (dropped, or unsolvable) is kept here, to be compared with the next
    // pass's. Kept for every view a constraint mentions, so it is small.
    struct Entry {
        ConstraintSolver::ConstraintId id = 0; // 0 when dropped or unsolvable
        const char* label = nullptr;
        // The installed constraint of the same serial; described only in a pass that wants the
        // entry, while the constraint is installed and alive.
        const LayoutConstraint* source = nullptr;
        std::unique_ptr<Difference> refused;
        bool unsolvable = false;
        bool required = false;
    };
    // An installed constraint as the gathering of a pass reads it: its items and its numbers,
    // taken once, since read again after the gathering the constraints of a page of thousands of
    // views would each come back from memory. Plain pointers, valid during the pass only.
    struct Installed {
        const LayoutConstraint* constraint;
        View* installer;
        View* first;
        View* second;
        LayoutAttribute firstAttribute;
        LayoutAttribute secondAttribute;
        LayoutRelation relation;
        double multiplier;
        double constant;
        double weight;
        std::uint64_t serial;
    };
    // An entry of the wanted system that the solver is to hold, by its key and its place there:
    // put in order instead of the entries themselves, which are large.
    struct Ordered {
        Key key;
        std::uint32_t index;
    };
    struct Variables {
        ConstraintSolver::Variable x, y, width, height;
        std::uint64_t pass = 0; // the last pass that used them
    };
    // The variables of a view or content area a pass over what changed reaches, by their key.
    using RegionVariables = std::vector<std::pair<std::uint64_t, const Variables*>>;

    // The subtrees a round animates, by the address of their root. The roots are held for the
    // round, so that no view made in it takes the address of one destroyed meanwhile.
    struct AnimatedSubtrees {
        std::vector<std::shared_ptr<View>> roots;
        std::unordered_map<const View*, double> durations;
    };
    AnimatedSubtrees takeAnimatedSubtrees();
    // A pass over what changed: the views whose frames it solves are those joined to the changes.
    struct Changes;
    struct Region;
    std::vector<std::pair<std::shared_ptr<View>, Rect>> solveTree(View& root, Region* region);
        Changes takeChanges();
    bool wantsWholePass(const Changes& changes) const;
    void updateConstraintsOfChanges(View& root);
    void layoutChangedViews(View& root, const std::unordered_map<const View*, double>& animated);
    bool anyChangeWaiting() const;
    static std::vector<std::pair<std::size_t, std::shared_ptr<View>>> viewsStillMarked(View& root,
        std::vector<std::weak_ptr<Responder>>&& listed, bool (*marked)(const View&));
    void forgetDeparted(const Region& region);
    bool bringSolverInLine(std::vector<std::pair<Key, Wanted>>& wanted, const Region* region);
    bool bringRegionInLine(std::vector<std::pair<Key, Wanted>>& wanted, const Region& region);
    std::vector<std::size_t> entriesOf(const Region& region) const;
    void settleRefusals(const std::vector<std::size_t>& refused, bool again);
    ConstraintSolver::Variable local(ConstraintSolver::Variable variable) const;
    double valueOfVariable(ConstraintSolver::Variable variable) const;
    static void applyFrames(const std::vector<std::pair<std::shared_ptr<View>, Rect>>& frames,
        const std::unordered_map<const View*, double>& animated);
    Variables& variablesFor(const View& view);
    void markUsed(Variables& variables);
    class Components;
    // The pins of fixed frames are `wanted[firstPin]` up to `wanted[endOfPins]`; `variableEnd` is
    // one past the largest variable id that `wanted` mentions.
    void findDirectly(std::vector<std::pair<Key, Wanted>>& wanted, std::size_t firstPin, std::size_t endOfPins,
        std::uint32_t variableEnd);
    void propagate(const std::vector<std::pair<Key, Wanted>>& wanted, Components& components);
    void findAlone(const std::vector<std::pair<Key, Wanted>>& wanted);
    void findFromPreferences(const std::vector<std::pair<Key, Wanted>>& wanted);
    struct Best {
        double value = 0;
        double left = 0;  // the cost's slope just below the value (negative)
        double right = 0; // and just above it (positive)
    };
    static std::optional<Best> bestOf(const Difference* const* constraints, std::size_t count);
    void keepForSolver(std::vector<std::pair<Key, Wanted>>& wanted, std::size_t firstPin, std::size_t endOfPins,
        std::uint32_t variableEnd, const RegionVariables* regionVariables);
    void sortFrom(std::size_t from);
    void giveAgainInOrder();
    static bool isRefused(const Entry& entry);
    static bool isRequiredConstraint(const std::pair<Key, Wanted>& entry);
    bool isKnown(ConstraintSolver::Variable variable) const;
    double residual(const ConstraintSolver::Expression& expression, ConstraintSolver::Term* open) const;
    static bool reachesPastSubviews(const Installed& item);
    bool gatherRegion(View& root, Region& region, std::vector<View*>& order, std::uint64_t queued, std::uint64_t gathering);
    void releaseUnusedVariables();
    bool holds(const Entry& entry, const Difference& constraint) const;
    std::optional<Difference> constraintOf(const Entry& entry) const;
    void give(const Key& key, Entry& entry, const Difference& constraint);
    static std::string describe(const Entry& entry);
    void noteDropped(const Entry& entry);

    ConstraintSolver m_solver;
    std::unordered_map<std::uint64_t, Variables> m_variables;
    // How many entries of `m_variables` the current pass has used.
    std::size_t m_variablesUsed = 0;
    std::vector<std::pair<Key, Entry>> m_entries; // sorted by key
    std::vector<std::string> m_dropped;
    std::uint64_t m_pass = 0;
    // What this pass knows of each variable without the solver, by variable id: the frame of a
    // fixed view, or a value found directly.
    enum State : std::uint8_t { Open, Pinned, Found };
    struct DirectValue {
        double value = 0;
        State state = Open;
    };
    std::vector<DirectValue> m_direct;
    // What a pass wants the solver to hold, kept empty between passes for its room.
    std::vector<std::pair<Key, Wanted>> m_wanted;
    // The entries of `m_wanted` the solver is to hold, in the order of their keys.
    std::vector<Ordered> m_order;
    // The constraints a pass gathers, kept empty between passes for its room, as `m_wanted`.
    std::vector<Installed> m_installed;
    bool m_solvesDirectly = true;
    std::vector<std::pair<std::weak_ptr<View>, double>> m_animatedSubtrees;

    // In a pass over what changed, the solver's ids of the variables it mentions, in order: the
    // steps that find variables directly index by variable, and number them 1, 2 ... so that
    // they size their arrays by the pass, not by every variable of the tree. Empty otherwise.
    std::vector<std::uint32_t> m_localIds;

    // What changed since the last pass (see `noteChanged`).
    const std::uint64_t m_number; // unique to this engine in the process
    std::uint64_t m_changeRound;
    std::vector<std::weak_ptr<Responder>> m_changedViews;
    std::vector<std::weak_ptr<Responder>> m_movedViews; // only their origin changed
    std::vector<std::weak_ptr<LayoutConstraint>> m_changedConstraints;
    // Serials of constraints taken out, and of views that left the tree, whose entries or
    // variables the engine may still keep.
    std::vector<std::uint64_t> m_removedConstraints;
    std::vector<std::uint64_t> m_departedViews;
    std::vector<std::weak_ptr<Responder>> m_needsLayoutViews;
    std::vector<std::weak_ptr<Responder>> m_needsUpdateViews;
    bool m_wholePassWanted = true;
    // Whether a constraint of the tree reaches past its installer's direct subviews, as of the
    // last whole pass or found since: scroll offsets then matter, and passes are whole.
    bool m_reachesPastSubviews = false;
    // The views of the tree, as the last whole pass counted them and changes since, and those
    // that came into it since the last pass.
    std::size_t m_treeSize = 0;
    std::size_t m_entered = 0;
};

} // namespace morvix::platform
