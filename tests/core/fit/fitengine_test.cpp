// Tests of the fitting engine: parameter vector, objective and its numerical derivatives, the
// line search and the quasi-Newton minimiser of one start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "core/data/Errors.h"
#include "core/model/Criteria.h"
#include "core/fit/StartPlan.h"
#include "core/fit/FitWorkspace.h"
#include "core/fit/MinimiserState.h"
#include "core/fit/LineSearch.h"
#include "tests/support/LagFixtures.h"
#include "tests/support/StencilChecks.h"

namespace kardel {
namespace {

using test::FillLags;

constexpr double kH = test::kDifferenceStep;  // the difference step of both stencils
constexpr double kTolerance = 1e-5;

void SetStructures(MinimiserState& ws, std::span<const Structure> structures)
{
    ws.StructureCount = 0;
    for (const Structure& s : structures) ws.Structures[static_cast<std::size_t>(ws.StructureCount++)] = s;
}

void SetStructures(MinimiserState& ws, std::initializer_list<Structure> structures)
{
    SetStructures(ws, std::span<const Structure>(structures.begin(), structures.size()));
}

class FitEngineTest : public ::testing::Test {
protected:
    [[nodiscard]] FitContext Context(Criterion method = Criterion::LeastSquares, std::function<void()> processMessages = {})
    {
        return FitContext{Lags, method, 5, std::move(processMessages), Cancel};
    }

    // Four lags of increasing variogram value and a zero lag, which the criteria leave out.
    void FillFourLags()
    {
        FillLags(Lags, {{0, 0, 50}, {10, 0.2, 10}, {20, 0.5, 11}, {30, 0.9, 12}, {40, 1.0, 13}});
    }

    LagTable Lags;
    CancelFlag Cancel;
    MinimiserState Ws;
};

// --- parameter vector and objective ---------------------------------------------------------

TEST_F(FitEngineTest, InitMinimiserPacksNuggetSphericalAndPowerAsCACAC)
{
    SetStructures(Ws, {{StructureType::Nugget, 99, 0.1}, {StructureType::Spherical, 120, 0.6}, {StructureType::Power, 1.5, 0.02}});
    for (auto& row : Ws.InverseHessian) row.fill(7);
    InitMinimiser(Ws, Context());

    EXPECT_EQ(Ws.ParamCount, 5);
    EXPECT_THAT(std::vector<double>(Ws.X.begin(), Ws.X.begin() + 5), ::testing::ElementsAre(0.1, 120, 0.6, PowerParameterOf(1.5), 0.02));
    EXPECT_EQ(Ws.GradientScale, 10000);
    EXPECT_EQ(Ws.Tolerance, 1e-5);
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 5; ++j) EXPECT_EQ(Ws.InverseHessian[i][j], i == j ? 1 : 0) << i << "," << j;
    // Only the leading block is reset.
    EXPECT_EQ(Ws.InverseHessian[5][5], 7);
    EXPECT_EQ(Ws.InverseHessian[0][5], 7);

    SetStructures(Ws, {{StructureType::Nugget, 0, 0.3}});
    InitMinimiser(Ws, Context());
    EXPECT_EQ(Ws.ParamCount, 1);
    EXPECT_EQ(Ws.X[0], 0.3);
}

TEST_F(FitEngineTest, ToleranceFollowsRoundDigits)
{
    struct Case { int Digits; double Tolerance; };
    constexpr Case kCases[] = {{1, 0.1}, {5, 1e-5}, {8, 1e-8}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Digits);
        const FitContext ctx{Lags, Criterion::LeastSquares, c.Digits, {}, Cancel};
        InitMinimiser(Ws, ctx);
        EXPECT_EQ(Ws.Tolerance, c.Tolerance);
    }
}

TEST_F(FitEngineTest, ObjectiveTakesRangesAndTheNuggetAsAbsoluteValuesAndContributionsWithTheirSign)
{
    FillFourLags();
    SetStructures(Ws, {{StructureType::Nugget, 0, 0.1}, {StructureType::Spherical, 25, 0.6}, {StructureType::Exponential, 30, 0.3}});
    const StructureList before = Ws.Structures;
    const ParameterVector P{-0.15, -22, -0.4, -35, 0.7};

    StructureList expected = Ws.Structures;
    expected[0].c = 0.15;
    expected[1].a = 22;
    expected[1].c = -0.4;
    expected[2].a = 35;
    expected[2].c = 0.7;
    for (const Criterion method : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
        SCOPED_TRACE(static_cast<int>(method));
        const std::uint64_t evaluations = Ws.ObjectiveEvaluations;
        EXPECT_EQ(FitObjective(Ws, Context(method), P), CriterionError(method, expected, 3, Lags));
        EXPECT_EQ(FitObjective(Ws, Context(method), P), FitObjective(Ws, Context(method), P));
        EXPECT_EQ(Ws.ObjectiveEvaluations, evaluations + 3);
    }
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(Ws.Structures[s].a, before[s].a);
        EXPECT_EQ(Ws.Structures[s].c, before[s].c);
    }
}

TEST_F(FitEngineTest, OneWorkspaceFollowsEveryChangeOfTheLayoutAndTheCriterion)
{
    // The objective's choice of loop is kept between calls: each layout, in any order, must get
    // the criterion of its own model.
    FillFourLags();
    const std::vector<std::vector<Structure>> layouts = {
        {{StructureType::Nugget, 0, 0.1}, {StructureType::Spherical, 25, 0.6}},
        {{StructureType::Nugget, 0, 0.1}, {StructureType::Exponential, 25, 0.6}},
        {{StructureType::Spherical, 25, 0.6}, {StructureType::Exponential, 30, 0.3}},
        {{StructureType::Nugget, 0, 0.1}},
        {{StructureType::Nugget, 0, 0.1}, {StructureType::Spherical, 25, 0.6}, {StructureType::Gaussian, 30, 0.3}},
        {{StructureType::Nugget, 0, 0.1}, {StructureType::Spherical, 25, 0.6}},
    };
    for (const Criterion method : {Criterion::LeastSquares, Criterion::WeightedLeastSquares, Criterion::LeastSquares}) {
        for (const std::vector<Structure>& layout : layouts) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(method) << " " << layout.size() << " "
                                            << static_cast<int>(layout.back().type));
            SetStructures(Ws, layout);
            InitMinimiser(Ws, Context(method));
            EXPECT_EQ(FitObjective(Ws, Context(method), Ws.X),
                      CriterionError(method, Ws.Structures, Ws.StructureCount, Lags));
        }
    }
}

TEST_F(FitEngineTest, GradientMatchesTheSlopeOfTheCriterionAndRecordsItsChange)
{
    // Nugget alone under least squares: f(c) = sum (g - c)^2, f'(c) = -2 sum (g - c).
    FillFourLags();
    SetStructures(Ws, {{StructureType::Nugget, 0, 0.3}});
    InitMinimiser(Ws, Context());
    Ws.Gradient[0] = 5;
    NumericalGradient(Ws, Context());
    const double slope = -2 * ((0.2 - 0.3) + (0.5 - 0.3) + (0.9 - 0.3) + (1.0 - 0.3));
    EXPECT_NEAR(Ws.Gradient[0], slope, 1e-9);
    EXPECT_EQ(Ws.GradientChange[0], Store(static_cast<Extended>(Ws.Gradient[0]) - 5));
    EXPECT_EQ(Ws.ObjectiveEvaluations, 4U);
    EXPECT_EQ(Ws.X[0], 0.3);

    // The slope along Direction is scaled by its length: phi'(t) = d f'(c + t d).
    Ws.Direction[0] = 2;
    const double t = 0.05;
    const double along = -2 * 2 * ((0.2 - 0.4) + (0.5 - 0.4) + (0.9 - 0.4) + (1.0 - 0.4));
    EXPECT_NEAR(DirectionalDerivative(Ws, Context(), t), along, 1e-9);
    EXPECT_EQ(Ws.ObjectiveEvaluations, 8U);
}

TEST_F(FitEngineTest, APowerStructureStartedBeyondExponentTwoStillHasAGradientOnEveryEntry)
{
    // Beyond 2 the power law would be a constant with a gradient of exactly 0: the exponent is
    // held inside (0, 2), where the search can move it.
    FillFourLags();
    SetStructures(Ws, {{StructureType::Nugget, 0, 0.3}, {StructureType::Power, 2.5, 0.01}});
    InitMinimiser(Ws, Context());
    NumericalGradient(Ws, Context());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(Ws.Gradient[i], 0) << i;
    EXPECT_EQ(Ws.ObjectiveEvaluations, 12U);
}

TEST_F(FitEngineTest, GradientWithoutParametersEvaluatesNothing)
{
    FillFourLags();
    Ws.StructureCount = 0;
    InitMinimiser(Ws, Context());
    NumericalGradient(Ws, Context());
    EXPECT_EQ(Ws.ParamCount, 0);
    EXPECT_EQ(Ws.ObjectiveEvaluations, 0U);
}

// --- line search ----------------------------------------------------------------------------

// A line function of its own for LineSearchAlong, recording where it is evaluated.
struct RecordedLine {
    std::function<double(double)> Value;
    std::function<double(double)> Slope;
    std::vector<double> ValuesAt;
    std::vector<double> SlopesAt;

    double Search(std::int32_t maxIterations, double initialStep = 0.25)
    {
        return LineSearchAlong(
            [this](double t) { ValuesAt.push_back(t); return Value(t); },
            [this](double t) { SlopesAt.push_back(t); return Slope(t); }, initialStep, kTolerance, maxIterations, kH);
    }
};

// phi(t) = (t - m)^4: smooth, not quadratic, minimum at m.
RecordedLine Quartic(double m)
{
    return {[m](double t) { return std::pow(t - m, 4); }, [m](double t) { return 4 * std::pow(t - m, 3); }, {}, {}};
}

TEST_F(FitEngineTest, LineSearchOnAnUphillDirectionReturnsZeroAfterFiveEvaluations)
{
    FillFourLags();
    SetStructures(Ws, {{StructureType::Nugget, 0, 0.9}});  // above the mean 0.65: moving up goes uphill
    InitMinimiser(Ws, Context());
    Ws.Direction[0] = 1;
    EXPECT_EQ(LineSearch(Ws, Context(), 0.25), 0);
    EXPECT_EQ(Ws.ObjectiveEvaluations, 5U);
}

TEST_F(FitEngineTest, BracketRunsFromTheLastNonPositiveSlopeToTheFirstPositiveOne)
{
    struct Case { const char* Name; double Minimum; std::vector<double> Steps; double a, B; };
    const Case cases[] = {
        {"positive at 0.25", 0.1, {0, 0.25}, 0, 0.25},
        {"positive first at 1", 0.7, {0, 0.25, 0.5, 1}, 0.5, 1},
        // A slope of exactly 0 at a step tried does not end the bracketing.
        {"zero slope at 0.25", 0.25, {0, 0.25, 0.5}, 0.25, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RecordedLine line = Quartic(c.Minimum);
        (void)line.Search(1);
        // The bracketing evaluates the steps tried; the first interpolation then evaluates the
        // two candidates of the cubic through the bracket ends.
        ASSERT_EQ(line.ValuesAt.size(), c.Steps.size() + 2);
        EXPECT_EQ(std::vector<double>(line.ValuesAt.begin(), line.ValuesAt.end() - 2), c.Steps);
        CubicStationaryPoints expected;
        ASSERT_TRUE(CubicCandidates(c.a, line.Value(c.a), line.Slope(c.a), c.B, line.Value(c.B), line.Slope(c.B), expected));
        EXPECT_EQ(line.ValuesAt[c.Steps.size()], expected.T1);
        EXPECT_EQ(line.ValuesAt[c.Steps.size() + 1], expected.T2);
    }
}

TEST_F(FitEngineTest, LineSearchEndsWhereTheSlopeIsWithinTolerance)
{
    RecordedLine line = Quartic(0.7);
    const double step = line.Search(1000);
    EXPECT_LE(std::fabs(line.Slope(step)), kTolerance);
    EXPECT_NEAR(step, 0.7, 0.02);
    // A slope of exactly 0 at 0 goes on to the bracketing as well.
    RecordedLine flatStart = Quartic(0.7);
    flatStart.Slope = [](double t) { return t == 0 ? 0.0 : 4 * std::pow(t - 0.7, 3); };
    EXPECT_GT(flatStart.Search(1000), 0);
}

TEST_F(FitEngineTest, EqualCandidateValuesChooseTheFirstCandidate)
{
    // A constant value with slopes -1 at 0 and 2 at 0.25: the candidates are +-0.25/sqrt(3).
    RecordedLine line{[](double) { return 1.0; },
                       [](double t) { return t == 0 ? -1.0 : t == 0.25 ? 2.0 : 0.0; }, {}, {}};
    CubicStationaryPoints candidates;
    ASSERT_TRUE(CubicCandidates(0, 1, -1, 0.25, 1, 2, candidates));
    ASSERT_GT(candidates.T1, 0);
    ASSERT_LT(candidates.T2, 0);
    EXPECT_EQ(line.Search(1000), candidates.T1);
}

TEST_F(FitEngineTest, BrokenDownInterpolationReturnsZero)
{
    // An exact quadratic has no cubic term: den = Ga + Gb + 2z is exactly 0.
    RecordedLine quadratic{[](double t) { return (t - 0.125) * (t - 0.125); },
                            [](double t) { return 2 * (t - 0.125); }, {}, {}};
    EXPECT_EQ(quadratic.Search(1000), 0);
    EXPECT_EQ(quadratic.ValuesAt.size(), 2U);  // no candidate was evaluated

    // No interpolation iteration at all also gives 0.
    RecordedLine quartic = Quartic(0.7);
    EXPECT_EQ(quartic.Search(0), 0);
}

TEST(CubicCandidatesTest, StationaryPointsOrBreakdown)
{
    struct Case { const char* Name; double a, Fa, Ga, B, Fb, Gb; bool Ok; double T1, T2; };
    const double r = 1 / std::sqrt(3.0);
    const Case cases[] = {
        // t^3 - t on [0, 1]: stationary points +-1/sqrt(3).
        {"cubic", 0, 0, -1, 1, 0, 2, true, r, -r},
        {"negative w squared", 0, 0, 2, 1, 4.0 / 3, 2, false, 0, 0},
        {"zero den", 0, 0.015625, -0.25, 0.25, 0.015625, 0.25, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CubicStationaryPoints out{-7, -7};
        ASSERT_EQ(CubicCandidates(c.a, c.Fa, c.Ga, c.B, c.Fb, c.Gb, out), c.Ok);
        if (c.Ok) {
            EXPECT_NEAR(out.T1, c.T1, 1e-15);
            EXPECT_NEAR(out.T2, c.T2, 1e-15);
        } else {
            EXPECT_EQ(out.T1, -7);
        }
    }
}

TEST_F(FitEngineTest, FlatLineStopsBracketingAtTheLastStepTheStencilCanResolve)
{
    RecordedLine flat{[](double) { return 0.5; }, [](double) { return 0.0; }, {}, {}};
    const double step = flat.Search(1000);
    EXPECT_GT(step, 0.25);
    EXPECT_NE(step + kH, step);
    EXPECT_EQ(2 * step + kH, 2 * step);
    EXPECT_EQ(flat.ValuesAt.back(), step);

    // The same on the objective: a zero direction leaves the line search with a finite step.
    FillFourLags();
    SetStructures(Ws, {{StructureType::Nugget, 0, 0.3}});
    InitMinimiser(Ws, Context());
    Ws.Direction[0] = 0;
    EXPECT_GT(LineSearch(Ws, Context(), 0.25), 0);
}

// --- minimiser ------------------------------------------------------------------------------

class MinimiserTest : public FitEngineTest {
protected:
    void SetUp() override
    {
        VariogramData data;
        test::LoadBytes(data, test::FixtureBytes("gaussian-ten.out"));
        for (std::int32_t i = 0; i < data.lags.count(); ++i) {
            LagEntry* entry = nullptr;
            Lags.add(entry);
            *entry = data.lags.at(i);
        }
        SetStructures(Ws, {{StructureType::Nugget, 0, Lags.at(1).gamma},
                           {StructureType::Spherical, Lags.at(3).distance, Lags.at(3).gamma / 2}});
    }
};

TEST_F(MinimiserTest, FirstIterationSearchesAlongTheNegativeGradient)
{
    for (const Criterion method : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
        SCOPED_TRACE(static_cast<int>(method));
        Cancel.reset();
        int calls = 0;
        ParameterVector gradient{};
        ParameterVector direction{};
        const FitContext ctx = Context(method, [&] {
            if (++calls == 1) gradient = Ws.Gradient;
            if (calls == 2) {
                direction = Ws.Direction;
                Cancel.request();
            }
        });
        (void)MinimiseFromStart(Ws, ctx, {});
        ASSERT_EQ(calls, 2);
        double length = 0;
        double gradientLength = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            length += direction[i] * direction[i];
            gradientLength += gradient[i] * gradient[i];
        }
        if (method == Criterion::LeastSquares) {
            for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(direction[i], -gradient[i]);
        } else {
            // Weighted least squares searches along the unit direction.
            EXPECT_NEAR(std::sqrt(length), 1, 1e-15);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(direction[i], -gradient[i] / std::sqrt(gradientLength), 1e-15);
        }
    }
}

TEST_F(MinimiserTest, DirectionTakesTheColumnsOfTheInverseHessianAndTheUpdateItsRows)
{
    // The DFP update keeps the matrix symmetric up to rounding, so only a matrix made
    // asymmetric on purpose tells columns from rows: H[0][1] = 0.5, H[1][0] = 0.
    ParameterMatrix H{};
    for (std::size_t i = 0; i < 3; ++i) H[i][i] = 1;
    H[0][1] = 0.5;
    int calls = 0;
    ParameterVector g{};
    ParameterVector direction{};
    ParameterVector y{};
    ParameterMatrix updateB{};
    const FitContext ctx = Context(Criterion::LeastSquares, [&] {
        if (++calls == 1) {
            g = Ws.Gradient;
            Ws.InverseHessian = H;
        } else {
            direction = Ws.Direction;
            y = Ws.GradientChange;
            updateB = Ws.UpdateB;
            Cancel.request();
        }
    });
    (void)MinimiseFromStart(Ws, ctx, {});
    ASSERT_EQ(calls, 2);

    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(direction[i], -(H[0][i] * g[0] + H[1][i] * g[1] + H[2][i] * g[2]));
    }
    ParameterVector HY{};
    for (std::size_t i = 0; i < 3; ++i) HY[i] = H[i][0] * y[0] + H[i][1] * y[1] + H[i][2] * y[2];
    const double yHy = HY[0] * y[0] + HY[1] * y[1] + HY[2] * y[2];
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            SCOPED_TRACE(::testing::Message() << i << "," << j);
            const double expected = -HY[i] * HY[j] / yHy;
            EXPECT_NEAR(updateB[i][j], expected, 1e-12 * std::fabs(expected));
        }
}

TEST_F(MinimiserTest, CancelBeforeTheFirstIterationKeepsTheStartValues)
{
    int iteratingCalls = 0;
    std::uint64_t evaluationsAtIterating = 0;
    const FitContext ctx = Context(Criterion::LeastSquares, [&] { Cancel.request(); });
    const double F = MinimiseFromStart(Ws, ctx, [&] {
        ++iteratingCalls;
        evaluationsAtIterating = Ws.ObjectiveEvaluations;
    });
    // onIterating comes once the start values have their value, before their gradient (4 * 3
    // evaluations), so that a cancel during a long start-up is taken too.
    EXPECT_EQ(iteratingCalls, 1);
    EXPECT_EQ(evaluationsAtIterating, 1U);
    EXPECT_EQ(Ws.ObjectiveEvaluations, 13U);
    const ParameterVector start{Ws.Structures[0].c, Ws.Structures[1].a, Ws.Structures[1].c};
    EXPECT_EQ(Ws.X, start);
    EXPECT_EQ(F, FitObjective(Ws, ctx, start));
}

TEST_F(MinimiserTest, StartEndingAtMaxIterationsLeavesWhatACancelWould)
{
    // Bounded: ends at the test that follows the fourth event processing.
    Ws.MaxIterations = 3;
    int boundedCalls = 0;
    const double boundedF = MinimiseFromStart(Ws, Context(Criterion::LeastSquares, [&] { ++boundedCalls; }), {});
    const ParameterVector boundedX = Ws.X;
    const std::uint64_t boundedEvaluations = Ws.ObjectiveEvaluations;
    ASSERT_FALSE(Cancel.requested());
    EXPECT_EQ(boundedCalls, 4);

    // The same start cancelled at that event processing.
    MinimiserState other;
    other.StructureCount = Ws.StructureCount;
    other.Structures = Ws.Structures;
    int calls = 0;
    const FitContext ctx{Lags, Criterion::LeastSquares, 5, [&] { if (++calls == 4) Cancel.request(); }, Cancel};
    const double cancelledF = MinimiseFromStart(other, ctx, {});
    EXPECT_EQ(boundedF, cancelledF);
    EXPECT_EQ(boundedX, other.X);
    EXPECT_EQ(boundedEvaluations, other.ObjectiveEvaluations);
}

// A workspace tells its callers how a start ended through the outcome: the end, the vector and
// the evaluations of the minimiser's own run from the same start; its count goes on over starts.
TEST_F(MinimiserTest, AWorkspaceMinimisesAStartAsTheMinimiserDoes)
{
    NestedModel start;
    for (const Structure& s : Ws.Layout()) start.append(s);
    for (const std::int32_t maxIterations : {3, FitWorkspace::kDefaultMaxIterations}) {
        SCOPED_TRACE(maxIterations);
        MinimiserState state;
        state.Load(start.used());
        state.MaxIterations = maxIterations;
        const double F = MinimiseFromStart(state, Context(), {});

        FitWorkspace workspace(maxIterations);
        EXPECT_EQ(workspace.maxIterations(), maxIterations);
        int iterating = 0;
        const StartOutcome outcome = workspace.minimise(Context(), start, [&] { ++iterating; });
        EXPECT_EQ(iterating, 1);
        EXPECT_EQ(outcome.error, F);
        EXPECT_EQ(outcome.end, state.End);
        EXPECT_EQ(outcome.parameterCount, state.ParamCount);
        EXPECT_EQ(outcome.parameters, state.X);
        EXPECT_EQ(outcome.evaluations, state.ObjectiveEvaluations);
        EXPECT_EQ(outcome.valuesReused, state.ObjectiveValuesReused);
        EXPECT_EQ(workspace.evaluations(), outcome.evaluations);
        if (maxIterations == 3) {
            EXPECT_EQ(outcome.end, StartEnd::IterationLimit);
        }

        const StartOutcome again = workspace.minimise(Context(), start, {});
        EXPECT_EQ(again.error, outcome.error);
        EXPECT_EQ(again.evaluations, outcome.evaluations);
        EXPECT_EQ(workspace.evaluations(), 2 * outcome.evaluations);
    }
}

TEST_F(FitEngineTest, SmallChangesWithALongDirectionKeepTheOlderReferenceValue)
{
    // A start that creeps: several iterations change F by less than Tolerance while the
    // direction is still long. The test measures every later change from the value before them.
    VariogramData data;
    test::LoadBytes(data, "Six lags\n"
                             "   1     20.910    0.44060     69\n"
                             "   2     58.874    0.68103    338\n"
                             "   3     54.181    0.58682    137\n"
                             "   4    102.294    0.92955    402\n"
                             "   5    138.771    0.99375    342\n"
                             "   6    113.019    0.96593    445\n");
    const NestedModel start = BuildStartModel(StructureTypeSet{true, true, true, false, false}, data.lags, 5);
    Ws.Structures = start.structures;
    Ws.StructureCount = start.count;
    const auto length = [this] {
        double s2 = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(Ws.ParamCount); ++i) s2 += Ws.Direction[i] * Ws.Direction[i];
        return std::sqrt(s2);
    };
    // F after the start-up and after every iteration, and the length of each iteration's direction.
    std::vector<double> values;
    std::vector<double> lengths;
    const FitContext ctx{data.lags, Criterion::LeastSquares, 5,
                          [&] {
                              if (!values.empty()) lengths.push_back(length());
                              values.push_back(FitObjective(Ws, FitContext{data.lags, Criterion::LeastSquares, 5, {}, Cancel}, Ws.X));
                          },
                          Cancel};
    values.push_back(MinimiseFromStart(Ws, ctx, {}));
    lengths.push_back(length());
    ASSERT_EQ(values.size(), lengths.size() + 1);

    // Replays the convergence test: the start must end at the first iteration whose change
    // from the reference and whose direction are both below Tolerance, and only there.
    double reference = values[0];
    std::size_t convergedAt = 0;
    int keptReference = 0;
    for (std::size_t i = 1; i < values.size() && convergedAt == 0; ++i) {
        if (std::fabs((values[i] - reference) / reference) >= kTolerance) {
            reference = values[i];
        } else if (lengths[i - 1] < kTolerance) {
            convergedAt = i;
        } else {
            ++keptReference;
        }
    }
    EXPECT_EQ(convergedAt, values.size() - 1);
    EXPECT_GT(keptReference, 0);
}

TEST_F(FitEngineTest, ZeroLineSearchStepEndsTheStartInTheSameIteration)
{
    // A nugget 1.5 steps above 0 with the data at 1.4 steps: the gradient stencil crosses the
    // kink of |c| at 0 and gives a direction that points uphill.
    FillLags(Lags, {{0, 0, 1}});
    for (int lag = 1; lag <= 10; ++lag) FillLags(Lags, {{static_cast<double>(lag), 1.4 * kH, 1}});
    SetStructures(Ws, {{StructureType::Nugget, 0, 1.5 * kH}});
    int calls = 0;
    const FitContext ctx = Context(Criterion::LeastSquares, [&] { ++calls; });
    const double F = MinimiseFromStart(Ws, ctx, {});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Ws.End, StartEnd::UpdateBrokeDown);
    // Start-up 1 + 4; line search 5 (downhill test only); step 1; the same gradient again 4.
    EXPECT_EQ(Ws.ObjectiveEvaluations, 15U);
    const ParameterVector start{Ws.Structures[0].c};
    EXPECT_EQ(Ws.X, start);
    EXPECT_EQ(F, FitObjective(Ws, ctx, start));
}

TEST_F(FitEngineTest, VanishingDirectionEndsTheStartWithoutAnError)
{
    // A structure of a type outside the table adds nothing: on variogram values of 0 the
    // criterion is constant and the gradient exactly 0.
    FillLags(Lags, {{0, 0, 50}, {10, 0, 10}, {20, 0, 11}, {30, 0, 12}, {40, 0, 13}});
    for (const Criterion method : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
        SCOPED_TRACE(static_cast<int>(method));
        MinimiserState ws;
        SetStructures(ws, {{static_cast<StructureType>(9), 10, 0.2}});
        int calls = 0;
        const FitContext ctx = Context(method, [&] { ++calls; });
        double F = 0;
        ASSERT_NO_THROW(F = MinimiseFromStart(ws, ctx, {}));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ws.X[0], 10);
        EXPECT_EQ(ws.X[1], 0.2);
        // Weighted least squares ends before it would scale the zero direction; least squares
        // searches the flat line until the steps outgrow the stencil.
        if (method == Criterion::WeightedLeastSquares) {
            EXPECT_EQ(ws.ObjectiveEvaluations, 1U + 8U);
        } else {
            EXPECT_GT(ws.ObjectiveEvaluations, 100U);
        }
        EXPECT_EQ(F, FitObjective(ws, ctx, ws.X));
    }
}

TEST_F(FitEngineTest, ExactFitFromTheStartEndsWithoutAnError)
{
    // Every lag at 0.5 and a nugget of 0.5: F = 0 and with it the reference of the relative change.
    FillLags(Lags, {{0, 0, 5}, {10, 0.5, 10}, {20, 0.5, 20}, {30, 0.5, 30}});
    for (const Criterion method : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
        SCOPED_TRACE(static_cast<int>(method));
        MinimiserState ws;
        SetStructures(ws, {{StructureType::Nugget, 0, 0.5}});
        double F = -1;
        ASSERT_NO_THROW(F = MinimiseFromStart(ws, Context(method), {}));
        EXPECT_GE(F, 0);
        EXPECT_LT(F, 1e-12);
    }
}

TEST(RelativeChangeTest, ZeroReferenceCountsAsNoChangeOnlyForAZeroValue)
{
    struct Case { double F, Fref; bool Reaches; };
    constexpr Case kCases[] = {
        {0, 0, false}, {1e-300, 0, true}, {-1, 0, true}, {1, 1, false},
        {0.999995, 1, false}, {1.00002, 1, true}, {-2, -1, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.F << " from " << c.Fref);
        EXPECT_EQ(RelativeChangeReaches(c.F, c.Fref, kTolerance), c.Reaches);
    }
}

TEST(InverseHessianUpdateTest, SatisfiesTheSecantConditionAndStopsWhenItBreaksDown)
{
    MinimiserState ws;
    ws.ParamCount = 2;
    ws.InverseHessian[0] = {2, 0.5};
    ws.InverseHessian[1] = {0.5, 1};
    ws.Direction = {0.6, -0.8};
    ws.GradientChange = {0.3, -0.1};
    const double alpha = 0.7;
    ASSERT_TRUE(UpdateInverseHessian(ws, alpha));
    // DFP: the new matrix maps the gradient change onto the step alpha * Direction.
    for (std::size_t i = 0; i < 2; ++i) {
        const double mapped = ws.InverseHessian[i][0] * ws.GradientChange[0] + ws.InverseHessian[i][1] * ws.GradientChange[1];
        EXPECT_NEAR(mapped, alpha * ws.Direction[i], 1e-15);
    }
    EXPECT_NEAR(ws.InverseHessian[0][1], ws.InverseHessian[1][0], 1e-15);

    // A gradient change orthogonal to the step (dy = 0 while yHy != 0) ends the start.
    const ParameterMatrix before = ws.InverseHessian;
    ws.Direction = {1, 0};
    ws.GradientChange = {0, 0.4};
    EXPECT_FALSE(UpdateInverseHessian(ws, alpha));
    EXPECT_EQ(ws.InverseHessian, before);
    // No gradient change at all: yHy = 0.
    ws.GradientChange = {0, 0};
    EXPECT_FALSE(UpdateInverseHessian(ws, alpha));
    EXPECT_EQ(ws.InverseHessian, before);
}

TEST_F(FitEngineTest, CriterionErrorsReachTheCaller)
{
    // Weighted least squares at a model value of 0 divides by zero.
    FillFourLags();
    SetStructures(Ws, {{StructureType::Spherical, 25, 0}});
    EXPECT_THAT([&] { (void)MinimiseFromStart(Ws, Context(Criterion::WeightedLeastSquares), {}); },
                ::testing::ThrowsMessage<ZeroDivideError>(::testing::StrEq(kDivByZeroText)));
}

// The four points of each stencil are evaluated together, and so are a line search's two
// candidates and a point with its slope's stencil; the gradient, the slope along the direction,
// the values and the count of evaluations are those of the points evaluated one after the other.
TEST_F(FitEngineTest, StencilsEqualTheirPointsEvaluatedOneByOne)
{
    FillLags(Lags, {{0, 0, 50}, {10, 0.2, 10}, {20, 0.5, 11}, {30, 0.9, 12}, {45, 1.0, 13}, {60, 0, 9}, {80, 1.1, 14}});
    const std::vector<std::vector<Structure>> models = {
        {{StructureType::Nugget, 0, 0.1}, {StructureType::Spherical, 35, 0.8}},
        {{StructureType::Nugget, 0, 0.1}, {StructureType::Spherical, 35, 0.5}, {StructureType::Exponential, 50, 0.3}},
        {{StructureType::Gaussian, 40, 0.6}, {StructureType::Power, 1.2, 0.01}, {StructureType::Nugget, 0, 0.05},
         {StructureType::Spherical, 70, 0.2}},
        {{StructureType::Power, 2.00005, 0.3}, {StructureType::Exponential, 20, 0.7}},  // a = 2 + h/2: the stencil crosses 2
    };
    for (const Criterion method : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
        for (const std::vector<Structure>& model : models) {
            MinimiserState ws;
            ws.StructureCount = 0;
            for (const Structure& structure : model) ws.Structures[static_cast<std::size_t>(ws.StructureCount++)] = structure;
            const FitContext ctx = Context(method);
            InitMinimiser(ws, ctx);
            for (std::size_t i = 0; i < static_cast<std::size_t>(ws.ParamCount); ++i)
                ws.Direction[i] = 0.01 * (static_cast<double>(i) - 2.5);
            MinimiserState one = ws;
            const double t = 0.3;
            const double slope = test::ExpectDerivativesEqualTheirPointsOneByOne(ws, one, ctx, t);

            const std::array<double, 2> candidates = LineObjectivesOfTwo(ws, ctx, 0.3, 0.7);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(candidates[0]), std::bit_cast<std::uint64_t>(LineObjective(one, ctx, 0.3)));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(candidates[1]), std::bit_cast<std::uint64_t>(LineObjective(one, ctx, 0.7)));
            const std::array<double, 2> valueAndSlope = LineValueAndSlope(ws, ctx, t);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(valueAndSlope[0]), std::bit_cast<std::uint64_t>(LineObjective(one, ctx, t)));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(valueAndSlope[1]), std::bit_cast<std::uint64_t>(slope));
            one.ObjectiveEvaluations += 4;  // the slope's stencil, formed above
            EXPECT_EQ(ws.ObjectiveEvaluations, one.ObjectiveEvaluations);
        }
    }
}

// Where one of the points evaluated together raises, the error and the count are those of the
// points evaluated one after the other: along X + t * Direction with X = 1 and Direction = -1 the
// weighted criterion of a nugget divides by zero at t = 1; with Direction = 1e300 the point of
// t = 1e10 is out of range.
TEST_F(FitEngineTest, APointOfALineSearchThatRaisesEndsWhereItWouldAlone)
{
    FillFourLags();
    struct Case {
        const char* name;
        double direction;
        std::function<void(MinimiserState&, const FitContext&)> evaluate;
        std::uint64_t evaluations;  // counted when the error comes
        bool overflow;              // OverflowError, else ZeroDivideError
    };
    const std::vector<Case> cases = {
        {"second candidate", -1, [](MinimiserState& ws, const FitContext& ctx) { (void)LineObjectivesOfTwo(ws, ctx, 0.5, 1); }, 2, false},
        {"first candidate", -1, [](MinimiserState& ws, const FitContext& ctx) { (void)LineObjectivesOfTwo(ws, ctx, 1, 0.5); }, 1, false},
        {"the value", -1, [](MinimiserState& ws, const FitContext& ctx) { (void)LineValueAndSlope(ws, ctx, 1); }, 1, false},
        {"the slope's second point", -1,
         [](MinimiserState& ws, const FitContext& ctx) { (void)LineValueAndSlope(ws, ctx, Store(1.0L + kH)); }, 3, false},
        {"second candidate's point", 1e300,
         [](MinimiserState& ws, const FitContext& ctx) { (void)LineObjectivesOfTwo(ws, ctx, 0.5, 1e10); }, 1, true},
        {"the value's point", 1e300, [](MinimiserState& ws, const FitContext& ctx) { (void)LineValueAndSlope(ws, ctx, 1e10); }, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MinimiserState ws;
        SetStructures(ws, {{StructureType::Nugget, 0, 1}});
        const FitContext ctx = Context(Criterion::WeightedLeastSquares);
        InitMinimiser(ws, ctx);
        ws.Direction[0] = c.direction;
        if (c.overflow) {
            EXPECT_THROW(c.evaluate(ws, ctx), OverflowError);
        } else {
            EXPECT_THROW(c.evaluate(ws, ctx), ZeroDivideError);
        }
        EXPECT_EQ(ws.ObjectiveEvaluations, c.evaluations);
    }
}

// While a start runs, a point evaluated again takes its known value, counted as an evaluation and
// as a reused one; a change of the lag table in between (a load during a run that takes events)
// makes it be formed again from the new table.
TEST_F(FitEngineTest, AKnownValueIsTakenAgainOnlyForTheSameLagTable)
{
    FillFourLags();
    SetStructures(Ws, {{StructureType::Nugget, 0, 0.1}, {StructureType::Spherical, 35, 0.8}});
    const FitContext ctx = Context();
    InitMinimiser(Ws, ctx);
    Ws.RemembersObjectives = true;
    const double first = FitObjective(Ws, ctx, Ws.X);
    EXPECT_EQ(FitObjective(Ws, ctx, Ws.X), first);
    EXPECT_EQ(Ws.ObjectiveValuesReused, 1U);

    Lags.setAt(2, {20, 0.6, 11});
    MinimiserState fresh = Ws;
    fresh.RemembersObjectives = false;
    const double changed = FitObjective(Ws, ctx, Ws.X);
    EXPECT_NE(changed, first);
    EXPECT_EQ(changed, FitObjective(fresh, ctx, Ws.X));
    EXPECT_EQ(Ws.ObjectiveValuesReused, 1U);
    EXPECT_EQ(Ws.ObjectiveEvaluations, 3U);

    // A whole start takes known values (the line search's value at 0 is X's), and forgets them.
    SetStructures(Ws, {{StructureType::Nugget, 0, 0.1}, {StructureType::Spherical, 35, 0.8}});
    Ws.ObjectiveValuesReused = 0;
    (void)MinimiseFromStart(Ws, ctx, {});
    EXPECT_GT(Ws.ObjectiveValuesReused, 0U);
    EXPECT_FALSE(Ws.RemembersObjectives);
    EXPECT_EQ(Ws.KnownObjectivesFilled, 0U);
}

// Where a point of a stencil raises, the error and the count are those of the points evaluated one
// after the other: the weighted criterion of a nugget of 0 divides by zero.
TEST_F(FitEngineTest, AStencilPointThatRaisesEndsTheStencilWhereItWouldAlone)
{
    FillFourLags();
    struct Case {
        double nugget;
        std::uint64_t evaluations;  // counted when the error comes
    };
    for (const Case c : {Case{2 * kH, 1}, Case{kH, 2}, Case{-kH, 3}, Case{-2 * kH, 4}}) {
        SCOPED_TRACE(c.nugget);
        MinimiserState ws;
        SetStructures(ws, {{StructureType::Nugget, 0, c.nugget}});
        const FitContext ctx = Context(Criterion::WeightedLeastSquares);
        InitMinimiser(ws, ctx);
        EXPECT_THROW(NumericalGradient(ws, ctx), ZeroDivideError);
        EXPECT_EQ(ws.ObjectiveEvaluations, c.evaluations);
    }
}

} // namespace
} // namespace kardel
