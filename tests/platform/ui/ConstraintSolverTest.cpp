/*
 * Tests the constraint solver: required equalities fix values, weighted preferences compete by
 * weight, inequalities bound them, a conflicting required constraint is refused without a trace,
 * and a variable is released only once nothing mentions it. It also checks the expression
 * normalization helpers bit for bit. Random generated systems are cross-checked against
 * kiwisolver, run as a python3 script, by comparing total weighted violation. Removing constraints
 * incrementally, including ones added with folding tracking, must match a fresh solver given the
 * remaining constraints.
 */
#include "platform/ui/ConstraintSolver.h"
#include "platform/ui/LayoutEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace morvix::platform;
using Solver = ConstraintSolver;
using Relation = ConstraintSolver::Relation;

namespace {

// Leaving out the weight makes the constraint required, since it defaults to kRequired.
Solver::Constraint equal(Solver::Expression lhs, Solver::Expression rhs, double weight = Solver::kRequired)
{
    return { lhs, Relation::Equal, rhs, weight };
}

} // namespace

TEST(ConstraintSolverTest, RequiredEqualitiesDetermineTheSolution)
{
    Solver solver;
    auto left = solver.newVariable("left");
    auto width = solver.newVariable("width");
    auto right = solver.newVariable("right");
    // With left fixed at 10 and right at 110, right = left + width leaves width = 100 as the only
    // solution.
    ASSERT_TRUE(solver.add(equal(right, Solver::Expression(left) + width)));
    ASSERT_TRUE(solver.add(equal(left, 10.0)));
    ASSERT_TRUE(solver.add(equal(right, 110.0)));
    EXPECT_DOUBLE_EQ(solver.value(width), 100);
}

TEST(ConstraintSolverTest, StrongerPreferenceWinsAndRemovalRestoresTheWeakerOne)
{
    Solver solver;
    auto x = solver.newVariable();
    // Alone, the priority-250 preference decides x; the priority-750 one added next must outweigh
    // it.
    ASSERT_TRUE(solver.add(equal(x, 10.0, LayoutEngine::weightForPriority(250))));
    EXPECT_DOUBLE_EQ(solver.value(x), 10);
    auto strong = solver.add(equal(x, 40.0, LayoutEngine::weightForPriority(750)));
    ASSERT_TRUE(strong);
    EXPECT_DOUBLE_EQ(solver.value(x), 40);
    solver.remove(strong);
    EXPECT_DOUBLE_EQ(solver.value(x), 10);
}

TEST(ConstraintSolverTest, InequalitiesBoundPreferences)
{
    Solver solver;
    auto x = solver.newVariable();
    // The required bound caps the pull towards 100, so x stops at 30.
    ASSERT_TRUE(solver.add({ x, Relation::LessOrEqual, 30.0, Solver::kRequired }));
    ASSERT_TRUE(solver.add(equal(x, 100.0, 1)));
    EXPECT_DOUBLE_EQ(solver.value(x), 30);
    ASSERT_TRUE(solver.add({ x, Relation::GreaterOrEqual, 20.0, Solver::kRequired }));
    // Now the weight-5 pull to 0 outweighs the weight-1 pull to 100, so x sits at its lower bound.
    // At 20 the cost is 1·80 + 5·20 = 180; at 30 it is 1·70 + 5·30 = 220.
    ASSERT_TRUE(solver.add(equal(x, 0.0, 5)));
    EXPECT_DOUBLE_EQ(solver.value(x), 20);
}

TEST(ConstraintSolverTest, ConflictingRequiredConstraintIsRefusedAndLeavesTheSystemIntact)
{
    Solver solver;
    auto x = solver.newVariable();
    auto y = solver.newVariable();
    ASSERT_TRUE(solver.add({ x, Relation::LessOrEqual, 5.0, Solver::kRequired }));
    ASSERT_TRUE(solver.add(equal(y, Solver::Expression(x) + 1.0)));
    ASSERT_TRUE(solver.add(equal(x, 3.0, 1)));
    // x ≤ 5 and x ≥ 10 cannot both hold, so add returns id 0 and the count stays at three.
    EXPECT_EQ(solver.add({ x, Relation::GreaterOrEqual, 10.0, Solver::kRequired }), 0u);
    EXPECT_EQ(solver.constraintCount(), 3u);
    EXPECT_DOUBLE_EQ(solver.value(x), 3);
    EXPECT_DOUBLE_EQ(solver.value(y), 4);
    // The rejected constraint left nothing behind: x can still move within its bound.
    ASSERT_TRUE(solver.add(equal(x, 4.5, 10)));
    EXPECT_DOUBLE_EQ(solver.value(x), 4.5);
}
namespace {

// Whether two expressions hold the same numbers bit for bit (so 0 and -0 differ).
bool identical(const Solver::Expression& a, const Solver::Expression& b)
{
    // memcmp compares bytes, so 0.0 and -0.0 differ. Terms are compared in order, so both
    // expressions must also list their terms in the same order.
    if (a.terms.size() != b.terms.size() || std::memcmp(&a.constant, &b.constant, sizeof(double)) != 0)
        return false;
    for (std::size_t i = 0; i < a.terms.size(); ++i) {
        if (a.terms[i].variable != b.terms[i].variable
            || std::memcmp(&a.terms[i].coefficient, &b.terms[i].coefficient, sizeof(double)) != 0)
            return false;
    }
    return true;
}

} // namespace

TEST(ConstraintSolverTest, NormalizedDifferenceGivesTheNumbersOfTheDifferenceNormalized)
{
    using Expression = Solver::Expression;
    // Ids are given directly and out of order; expression arithmetic needs no solver.
    Solver::Variable a { 3 }, b { 1 }, c { 2 };
    // Out of order, a variable on both sides, a variable twice on one side, terms that cancel,
    // sums whose order shows in their last bit, constants that make -0, and more terms than the
    // small array holds.
    std::vector<std::pair<Expression, Expression>> cases;
    cases.emplace_back(Expression(a), Expression(b));
    // a appears twice on the left and once on the right. The fast path must sum the coefficients
    // in the same order as subtract-then-normalize to match in the last bit.
    cases.emplace_back(Expression(a).add(b, 0.1).add(a, 0.2), Expression(b).add(a, 0.3).add(c, 1e-9));
    // Equal sides cancel to zero coefficients, which normalizing drops.
    cases.emplace_back(Expression(a).add(b, 1), Expression(a).add(b, 1));
    // -0.0 minus 0.0 is -0.0, so the sign of the resulting constant is checked.
    cases.emplace_back(Expression(-0.0).add(c, 1), Expression(0.0));
    cases.emplace_back(Expression(0.1).add(c, 0.7).add(c, 0.1), Expression(0.2).add(c, 0.3).add(c, 0.6));
    Expression many(1.5);
    // Nine terms, ids 9 down to 1 in descending order; the unsigned loop stops before id 0.
    for (std::uint32_t id = 9; id > 0; --id)
        many.add(Solver::Variable { id }, 0.1 * id);
    cases.emplace_back(many, Expression(a).add(b, 0.25));
    for (const auto& [lhs, rhs] : cases)
        EXPECT_TRUE(identical(Expression::normalizedDifference(lhs, rhs), (lhs - rhs).normalized()));
}

TEST(ConstraintSolverTest, AnExpressionIsNormalizedUpToOrderWhenNormalizingOnlySortsIt)
{
    using Expression = Solver::Expression;
    Solver::Variable a { 3 }, b { 1 };
    // An expression qualifies when normalizing would only reorder it: no variable twice and no
    // zero coefficient.
    EXPECT_TRUE(Expression(2.0).isNormalizedUpToOrder());
    EXPECT_TRUE(Expression(a).add(b, 2).isNormalizedUpToOrder());
    EXPECT_FALSE(Expression(a).add(a, 2).isNormalizedUpToOrder()) << "a variable twice";
    EXPECT_FALSE(Expression(a).add(b, 0).isNormalizedUpToOrder()) << "a term normalizing drops";
}

TEST(ConstraintSolverTest, VariableIsReleasedOnlyOnceNoConstraintMentionsIt)
{
    Solver solver;
    auto x = solver.newVariable("x");
    auto y = solver.newVariable("y");
    auto tie = solver.add(equal(y, Solver::Expression(x) + 5.0));
    ASSERT_TRUE(solver.add(equal(x, 10.0)));
    // y is still mentioned by the tie, so the release has no effect and y keeps its value 15.
    solver.releaseVariable(y);
    EXPECT_EQ(solver.variableCount(), 2u) << "still mentioned";
    EXPECT_DOUBLE_EQ(solver.value(y), 15);
    solver.remove(tie);
    // Once the tie is gone, nothing mentions y and the release takes effect. x stays, held by x ==
    // 10.
    solver.releaseVariable(y);
    EXPECT_EQ(solver.variableCount(), 1u);
    // A new variable starts at 0 with its own name, even if it takes y's freed id.
    auto z = solver.newVariable("z");
    EXPECT_EQ(solver.name(z), "z");
    EXPECT_DOUBLE_EQ(solver.value(z), 0);
    // z = 2x gives 20 and leaves x at 10.
    ASSERT_TRUE(solver.add(equal(z, Solver::Expression(x) * 2)));
    EXPECT_DOUBLE_EQ(solver.value(z), 20);
    EXPECT_DOUBLE_EQ(solver.value(x), 10);
    auto named = solver.newVariable("named");
    solver.releaseVariable(named);
    auto unnamed = solver.newVariable();
    EXPECT_EQ(unnamed, named) << "the released id, handed out again";
    EXPECT_EQ(solver.name(unnamed), "") << "without the name it had";
}

// ---- Cross-check against kiwisolver, an independent implementation of the same algorithm ----

namespace {

const char* pythonWithKiwi()
{
    // The static lambda runs once and caches the first interpreter that can import kiwisolver, or
    // nullptr. A zero status from std::system means the import succeeded.
    static const char* found = [] {
        for (const char* python : { "/usr/bin/python3", "python3" }) {
            std::string command = std::string(python) + " -c 'import kiwisolver' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0)
                return python;
        }
        return static_cast<const char*>(nullptr);
    }();
    return found;
}

// Constraints refer to variables by ids 1 to `variables`.
struct GeneratedSystem {
    int variables = 0;
    std::vector<Solver::Constraint> constraints;
};

// Random layout-like systems: chains of spans with required and weighted equalities and
// inequalities, each variable also weakly pulled towards a distinct value so the optimum is
// usually unique. Every system stays feasible: required constraints hold at a known point.
GeneratedSystem generate(unsigned seed)
{
    // Seeded, so a given seed always yields the same system; two tests rely on this.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coin(0, 9);
    std::uniform_real_distribution<double> value(0, 400);
    const double priorities[] = { 1, 50, 250, 500, 750, 999 };
    GeneratedSystem system;
    system.variables = 12;
    std::vector<double> feasible;
    for (int i = 0; i < system.variables; ++i)
        feasible.push_back(std::round(value(random)));
    // Index i maps to id i + 1, the id the tests read back for the i-th variable they create.
    auto var = [](int i) { return Solver::Variable { static_cast<std::uint32_t>(i + 1) }; };
    for (int i = 0; i < 30; ++i) {
        int a = static_cast<int>(random() % system.variables);
        int b = static_cast<int>(random() % system.variables);
        // Pairs with a == b are skipped, so fewer than 30 span constraints may be made.
        if (a == b)
            continue;
        Solver::Expression lhs = Solver::Expression(var(a)) - Solver::Expression(var(b));
        double difference = feasible[a] - feasible[b];
        // Coin values 0–2 of 0–9, so about three in ten spans are required.
        bool required = coin(random) < 3;
        int kind = coin(random) % 3;
        double weight = required ? Solver::kRequired : LayoutEngine::weightForPriority(priorities[random() % 6]);
        // A required target is the span's value at the feasible point, which keeps the required
        // equalities satisfiable. A weighted target is a random integer in [-200, 200).
        double target = required ? difference : std::round(value(random) - 200);
        Relation relation = kind == 0 ? Relation::Equal : kind == 1 ? Relation::LessOrEqual : Relation::GreaterOrEqual;
        // Five units of slack keep required inequalities true at the feasible point. For example,
        // spans 120 − 80 = 40 gives ≤ 45 or ≥ 35.
        if (required && relation == Relation::LessOrEqual)
            target = difference + 5;
        if (required && relation == Relation::GreaterOrEqual)
            target = difference - 5;
        system.constraints.push_back({ lhs, relation, target, weight });
    }
    for (int i = 0; i < system.variables; ++i)
        system.constraints.push_back({ var(i), Relation::Equal, std::round(value(random)), 0.01 * (i + 1) });
    return system;
}

std::string pythonExpression(const Solver::Expression& expression)
{
    // Seventeen digits let the doubles round-trip. A term with id 3 and coefficient -1 after
    // constant 0 prints as "0 + (-1) * v[2]".
    std::ostringstream out;
    out.precision(17);
    out << expression.constant;
    for (const auto& term : expression.terms)
        out << " + (" << term.coefficient << ") * v[" << term.variable.id - 1 << "]";
    return out.str();
}

// Solves the system with kiwisolver; returns the variable values.
std::vector<double> solveWithKiwi(const GeneratedSystem& system)
{
    // mkstemp fills in the X's and creates the file. It is closed at once and reopened by name for
    // writing.
    char path[] = "/tmp/morvix-kiwi-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    {
        // The inner block closes the stream, flushing the script before python reads it.
        std::ofstream script(path);
        script.precision(17);
        script << "import kiwisolver as k\n";
        script << "s = k.Solver()\n";
        script << "v = [k.Variable('v%d' % i) for i in range(" << system.variables << ")]\n";
        for (const auto& c : system.constraints) {
            const char* op = c.relation == Relation::Equal ? "==" : c.relation == Relation::LessOrEqual ? "<=" : ">=";
            // Required constraints use kiwisolver's 'required' strength; others pass their weight
            // as the strength number.
            std::string strength = c.isRequired() ? "'required'" : std::to_string(c.weight);
            script << "s.addConstraint(((" << pythonExpression(c.lhs) << ") " << op << " (" << pythonExpression(c.rhs) << ")) | "
                   << strength << ")\n";
        }
        script << "s.updateVariables()\n";
        // Values print space-separated and are read back with fscanf until a number fails to
        // parse.
        script << "print(' '.join(repr(x.value()) for x in v))\n";
    }
    std::string command = std::string(pythonWithKiwi()) + " " + path;
    std::vector<double> values;
    // If popen fails, no values are read, so the caller's size assertion fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        double number;
        while (std::fscanf(pipe, "%lf", &number) == 1)
            values.push_back(number);
        pclose(pipe);
    }
    std::remove(path);
    return values;
}

double costOf(const GeneratedSystem& system, const std::vector<double>& values)
{
    Solver scratch;
    for (int i = 0; i < system.variables; ++i)
        scratch.newVariable();
    double total = 0;
    for (const auto& c : system.constraints) {
        // Evaluates an expression at the given values, indexing by id − 1.
        auto evaluate = [&](const Solver::Expression& e) {
            double sum = e.constant;
            for (const auto& term : e.terms)
                sum += term.coefficient * values[term.variable.id - 1];
            return sum;
        };
        double difference = evaluate(c.lhs) - evaluate(c.rhs);
        // An equality's violation is |lhs − rhs|. For ≤ it is the excess above zero, for ≥ the
        // shortfall. A difference of 3 violates ≤ by 3 and ≥ by 0.
        double violation = c.relation == Relation::Equal ? std::fabs(difference)
            : c.relation == Relation::LessOrEqual        ? std::max(0.0, difference)
                                                         : std::max(0.0, -difference);
        // Required constraints must hold to 1e-6 and add nothing to the cost.
        if (c.isRequired())
            EXPECT_LT(violation, 1e-6) << "a required constraint is violated";
        else
            total += violation * c.weight;
    }
    return total;
}

} // namespace

TEST(ConstraintSolverTest, AgreesWithKiwisolverOnGeneratedSystems)
{
    if (!pythonWithKiwi())
        GTEST_SKIP() << "python3-kiwisolver is not installed";
    for (unsigned seed = 1; seed <= 12; ++seed) {
        GeneratedSystem system = generate(seed);
        Solver solver;
        for (int i = 0; i < system.variables; ++i)
            solver.newVariable();
        for (const auto& constraint : system.constraints)
            ASSERT_TRUE(solver.add(constraint)) << "seed " << seed;
        std::vector<double> ours;
        for (int i = 0; i < system.variables; ++i)
            ours.push_back(solver.value(Solver::Variable { static_cast<std::uint32_t>(i + 1) }));
        std::vector<double> theirs = solveWithKiwi(system);
        ASSERT_EQ(theirs.size(), ours.size()) << "seed " << seed;
        // Both must reach the same optimum; where it is unique the values agree too.
        double ourCost = costOf(system, ours);
        double theirCost = costOf(system, theirs);
        // The tolerance is relative to the cost, floored at an absolute 1e-6.
        EXPECT_NEAR(ourCost, theirCost, 1e-6 * std::max(1.0, theirCost)) << "seed " << seed;
        for (std::size_t i = 0; i < ours.size(); ++i)
            EXPECT_NEAR(ours[i], theirs[i], 1e-6) << "seed " << seed << " variable " << i;
    }
}

TEST(ConstraintSolverTest, IncrementalRemovalMatchesSolvingFromScratch)
{
    GeneratedSystem system = generate(99);
    Solver incremental;
    for (int i = 0; i < system.variables; ++i)
        incremental.newVariable();
    std::vector<Solver::ConstraintId> ids;
    for (const auto& constraint : system.constraints)
        ids.push_back(incremental.add(constraint));
    // Remove every third weighted constraint, then compare with a fresh solve of the rest.
    Solver fresh;
    for (int i = 0; i < system.variables; ++i)
        fresh.newVariable();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Only weighted constraints are removed, so the remaining system stays feasible.
        // Everything not removed from one solver is added to the other.
        if (i % 3 == 0 && !system.constraints[i].isRequired())
            incremental.remove(ids[i]);
        else
            ASSERT_TRUE(fresh.add(system.constraints[i]));
    }
    // Only costs are compared, because a non-unique optimum could give different values.
    EXPECT_NEAR(incremental.cost(), fresh.cost(), 1e-6 * std::max(1.0, fresh.cost()));
}

// A column of views, each placed below the one before, as relative layout data places them: the
// tableau stays proportional to the chain when its links may fold, and removing links (folded or
// not) gives what solving the rest from scratch gives.
TEST(ConstraintSolverTest, ChainOfAttachmentsStaysLinearAndRemovalMatchesSolvingFromScratch)
{
    constexpr int kViews = 300;
    struct Link {
        Solver::Constraint constraint;
        Solver::Tracking tracking;
    };
    std::vector<Link> links;
    // View i uses ids 2i + 1 for its top and 2i + 2 for its height.
    auto y = [](int i) { return Solver::Variable { static_cast<std::uint32_t>(2 * i + 1) }; };
    auto height = [](int i) { return Solver::Variable { static_cast<std::uint32_t>(2 * i + 2) }; };
    // Link indices: 0 is the pin. For view i ≥ 1, index 3i − 2 is its origin preference, 3i − 1 is
    // the height of view i − 1, and 3i is its attachment.
    links.push_back({ equal(y(0), 0.0), Solver::Tracking::Tracked }); // the parent's pin
    for (int i = 1; i < kViews; ++i) {
        links.push_back({ equal(y(i), 0.0, 0.5), Solver::Tracking::Folding }); // the origin preference
        links.push_back({ equal(height(i - 1), 18.0), Solver::Tracking::Folding });
        // Each step adds 18 + 2, so view 299's top is 20 · 299 = 5980.
        links.push_back({ equal(y(i), Solver::Expression(y(i - 1)) + height(i - 1) + 2.0), Solver::Tracking::Folding });
    }
    auto build = [&](Solver& solver, auto keep) {
        for (int i = 0; i < 2 * kViews; ++i)
            solver.newVariable();
        std::vector<Solver::ConstraintId> ids;
        for (std::size_t i = 0; i < links.size(); ++i)
            ids.push_back(keep(i) ? solver.add(links[i].constraint, links[i].tracking) : 0);
        return ids;
    };
    Solver folding;
    auto ids = build(folding, [](std::size_t) { return true; });
    // The required chain overrides the weight-0.5 origin preferences.
    EXPECT_DOUBLE_EQ(folding.value(y(kViews - 1)), 20.0 * (kViews - 1));
    // Unfolded, the last rows would hold a marker of every link above them: n^2 / 2 in all.
    EXPECT_LT(folding.tableauSize(), 100u * kViews);

    // Cut the chain above views 101 and 202 and drop the height of view 250, which frees view
    // 251: each loose part (of an odd number of views, so that its best place is unique) settles
    // where its origin preferences pull it, as in a solver that never saw those links.
    auto removed = [](std::size_t i) { return i == 3 * 101 || i == 3 * 202 || i == 3 * 250 + 2; };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (removed(i))
            folding.remove(ids[i]);
    }
    Solver fresh;
    build(fresh, [&](std::size_t i) { return !removed(i); });
    for (int i = 0; i < kViews; ++i) {
        EXPECT_NEAR(folding.value(y(i)), fresh.value(y(i)), 1e-6) << "view " << i;
        EXPECT_NEAR(folding.value(height(i)), fresh.value(height(i)), 1e-6) << "view " << i;
    }
    // The chain has 1 + 3 · 299 = 898 links, three of them removed.
    EXPECT_EQ(folding.constraintCount(), links.size() - 3);
    EXPECT_NEAR(folding.cost(), fresh.cost(), 1e-6);
}
