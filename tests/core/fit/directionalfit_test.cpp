// Tests of the joint fit over several directions: the common normalisation, the joint layout, the
// start values, the criterion over the directions, the digits of a run on the Major block alone
// and the recovery of known ranges from a synthetic anisotropic data set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "core/data/Errors.h"
#include "core/fit/DirectionalFit.h"
#include "core/fit/DirectionalObjective.h"
#include "core/fit/MinimiserState.h"
#include "core/fit/MultiStart.h"
#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"
#include "tests/support/FitPrinters.h"
#include "tests/support/LagFixtures.h"
#include "tests/support/StencilChecks.h"

namespace kardel {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Turns a list of types into flags indexed by type. The order in the list is therefore lost and a
// type named twice counts once; types not named stay false.
constexpr StructureTypeSet TypesOf(std::initializer_list<StructureType> types)
{
    StructureTypeSet set{};
    for (const StructureType t : types) set[Index(t)] = true;
    return set;
}

// Gives a braced list a definite type, so that auto at the call yields a vector of entries. The
// numbers in a row are distance, gamma and pairs, in that order.
std::vector<LagEntry> Rows(std::initializer_list<LagEntry> rows)
{
    return rows;
}

// Raw tables for the roles, an empty one for an unused role.
DirectionalData DataOf(const std::vector<LagEntry>& major, const std::vector<LagEntry>* minor = nullptr,
                       const std::vector<LagEntry>* vertical = nullptr)
{
    // The spans only refer to the callers' vectors, which must live at least until the constructor
    // below has run. Roles that are not assigned keep an empty span.
    std::array<std::span<const LagEntry>, kRoleCount> raw{};
    raw[Index(Role::Major)] = major;
    if (minor != nullptr) raw[Index(Role::Minor)] = *minor;
    if (vertical != nullptr) raw[Index(Role::Vertical)] = *vertical;
    // Whether a role is used depends on the pointer and not on the table's size. A pointer to an
    // empty vector thus marks its role as used but without lags, which the constructor refuses,
    // while a null pointer leaves the role out.
    return DirectionalData(raw, {true, minor != nullptr, vertical != nullptr});
}

// The raw lags of a file, as the reader gives them before the normalisation.
std::vector<LagEntry> RawLagsOf(std::string_view bytes)
{
    VariogramData data;
    ReadInputBytes(bytes, data);
    std::vector<LagEntry> raw;
    // Iterates by value, so that the gamma can be changed here without touching the loaded table.
    for (LagEntry entry : data.lags.entries()) {
        entry.gamma = DenormaliseGamma(entry.gamma, data.maxGamma());
        raw.push_back(entry);
    }
    return raw;
}

TEST(DirectionalDataTest, EveryUsedTableIsDividedByTheLargestRawGammaOverTheUsedBlocks)
{
    const auto major = Rows({{0, 0, 9}, {10, 2, 10}, {20, 4, 10}});
    const auto minor = Rows({{5, 1, 10}, {10, 8, 10}});
    const auto vertical = Rows({{1, 16, 3}});
    const DirectionalData data = DataOf(major, &minor, &vertical);
    // The largest raw gammas of the blocks are 4, 8 and 16, so all three are divided by 16: 4 / 16
    // = 0.25 for Major, 8 / 16 = 0.5 for Minor and 16 / 16 = 1 for Vertical. Distances and pairs
    // stay as they are.
    EXPECT_EQ(data.maxGamma(), 16);
    EXPECT_EQ(data.roleCount(), 3);
    EXPECT_EQ(data.lags(Role::Major).at(2).gamma, 0.25);
    EXPECT_EQ(data.lags(Role::Minor).at(1).gamma, 0.5);
    EXPECT_EQ(data.lags(Role::Vertical).at(0).gamma, 1);
    EXPECT_EQ(data.lags(Role::Minor).at(1).distance, 10);
    EXPECT_EQ(data.lags(Role::Minor).at(1).pairs, 10);

    // Without the vertical block the largest is the minor's.
    const DirectionalData twoRoles = DataOf(major, &minor);
    // The divisor belongs to the set of used roles and not to a table: the same major and minor
    // tables are now divided by 8 instead of 16.
    EXPECT_EQ(twoRoles.maxGamma(), 8);
    EXPECT_FALSE(twoRoles.uses(Role::Vertical));
    EXPECT_THAT(std::vector<Role>(twoRoles.usedRoles().begin(), twoRoles.usedRoles().end()),
                ::testing::ElementsAre(Role::Major, Role::Minor));
}

TEST(DirectionalDataTest, RefusesAMissingMajorAnEmptyDirectionAndAZeroMaxGamma)
{
    const auto lags = Rows({{10, 1, 10}});
    const std::vector<LagEntry> empty;
    std::array<std::span<const LagEntry>, kRoleCount> raw{lags, lags, {}};
    // The Major span does hold a lag here, so it is the false flag alone that makes the
    // constructor refuse.
    EXPECT_THAT([&] { (void)DirectionalData(raw, {false, true, false}); },
                ThrowsMessage<KardelError>(HasSubstr("Major")));
    // The pointer is not null, so Minor counts as used although it has nothing to fit.
    EXPECT_THAT([&] { (void)DataOf(lags, &empty); }, ThrowsMessage<KardelError>(HasSubstr("Minor direction has no lags")));
    const auto zeros = Rows({{10, 0, 10}, {20, 0, 10}});
    EXPECT_THROW((void)DataOf(zeros, &zeros), InvalidOperationError);  // 0 / 0
}

TEST(DirectionalLayoutTest, NuggetOneEntryPowerOneExponentOtherTypesOneRangePerUsedRole)
{
    const auto lags = Rows({{10, 1, 10}, {20, 2, 10}});
    const DirectionalData one = DataOf(lags);
    const DirectionalData two = DataOf(lags, &lags);
    const DirectionalData three = DataOf(lags, &lags, &lags);
    DirectionalModel model;
    model.append({StructureType::Nugget, {}, 0.1});
    model.append({StructureType::Spherical, {100, 50, 10}, 0.5});
    model.append({StructureType::Power, {1.5, 1.5, 1.5}, 0.2});
    model.append({StructureType::Gaussian, {300, 200, 30}, -0.3});
    EXPECT_EQ(DirectionalParameterCount(model.used(), one), 7);
    EXPECT_EQ(DirectionalParameterCount(model.used(), two), 9);
    EXPECT_EQ(DirectionalParameterCount(model.used(), three), 11);

    // Packing the start and unpacking it again gives the model back, along every role as well.
    const DirectionalProblem problem{three, model};
    ParameterVector x{};
    ASSERT_EQ(PackDirectionalStart(problem, x), 11);
    EXPECT_THAT(std::vector<double>(x.begin(), x.begin() + 11),
                ::testing::ElementsAre(0.1, 100, 50, 10, 0.5, PowerParameterOf(1.5), 0.2, 300, 200, 30, -0.3));
    x[0] = -0.1;  // the nugget's contribution and the ranges enter as absolute values
    x[2] = -50;
    const DirectionalModel back = DirectionalUnpackedModel(model, three, std::span<const double>(x.data(), 11));
    for (std::size_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(back.structures[s].type, model.structures[s].type);
        for (const Role role : kRoles) EXPECT_DOUBLE_EQ(back.structures[s].a[Index(role)], model.structures[s].a[Index(role)]);
        EXPECT_EQ(back.structures[s].c, model.structures[s].c);
    }
    const NestedModel minor = back.along(Role::Minor);
    EXPECT_EQ(minor.structures[1].a, 50);
    EXPECT_DOUBLE_EQ(minor.structures[2].a, 1.5);
    EXPECT_EQ(minor.structures[3].c, -0.3);

    // Too many parameters for the vector: eight structures of four parameters each.
    DirectionalModel large;
    for (int i = 0; i < 8; ++i) large.append({StructureType::Spherical, {1, 1, 1}, 1});
    EXPECT_THROW((void)PackDirectionalStart({three, large}, x), ListIndexError);
}

TEST(DirectionalStartTest, RangesFromLagKOfEachRoleContributionsFromTheMajorTable)
{
    const auto major = Rows({{0, 0, 9}, {10, 2, 10}, {20, 4, 10}, {30, 8, 10}});
    const auto minor = Rows({{0, 0, 9}, {5, 1, 10}, {0, 0, 0}});  // shorter, with an empty lag 2
    const auto vertical = Rows({{0, 0, 9}, {0, 0, 0}, {2, 3, 10}, {4, 6, 10}});
    const DirectionalData data = DataOf(major, &minor, &vertical);
    const StructureTypeSet types =
        TypesOf({StructureType::Nugget, StructureType::Spherical, StructureType::Exponential, StructureType::Power});
    struct Case {
        std::int32_t k;
        double major, minor, vertical;
    };
    // Lag 2 of the minor table is empty: lag 1 gives its range; lag 3 is beyond it: its last lag,
    // which is empty too. Lag 1 of the vertical table is empty: no lag before it, lag 2 gives it.
    const Case cases[] = {{1, 10, 5, 2}, {2, 20, 5, 2}, {3, 30, 5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const DirectionalModel model = BuildDirectionalStartModel(types, data, c.k);
        // The one-direction start on the Major table, with the same start lag, serves as the
        // reference. The other directions may add ranges but must not influence the types or the
        // contributions.
        const NestedModel oneDirection = BuildStartModel(types, data.lags(Role::Major), c.k);
        ASSERT_EQ(model.count, 4);
        for (std::size_t s = 0; s < 4; ++s) {
            EXPECT_EQ(model.structures[s].type, oneDirection.structures[s].type);
            EXPECT_EQ(model.structures[s].c, oneDirection.structures[s].c);
        }
        // A nugget has no range, so its three entries stay 0. The structures stand in a fixed
        // order here: nugget, spherical, exponential, power.
        EXPECT_EQ(model.structures[0].a, (std::array<double, 3>{0, 0, 0}));
        for (const std::size_t s : {1U, 2U}) EXPECT_EQ(model.structures[s].a, (std::array<double, 3>{c.major, c.minor, c.vertical}));
        // The power law keeps the one-direction start's exponent for every role (linear here).
        const double exponent = oneDirection.structures[3].a;
        EXPECT_EQ(model.structures[3].a, (std::array<double, 3>{exponent, exponent, exponent}));
    }
}

TEST(DirectionalErrorTest, EachDirectionsCriterionOnItsOwnTableAndTheirSumInRoleOrder)
{
    const auto major = Rows({{10, 2, 10}, {20, 4, 20}});
    const auto vertical = Rows({{1, 1, 5}, {2, 3, 7}});
    const DirectionalData data = DataOf(major, nullptr, &vertical);
    DirectionalModel model;
    model.append({StructureType::Nugget, {}, 0.1});
    model.append({StructureType::Spherical, {15, 0, 3}, 0.6});
    for (const Criterion criterion : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
        SCOPED_TRACE(static_cast<int>(criterion));
        const DirectionalError error = DirectionalCriterionError(criterion, model, data);
        const NestedModel alongMajor = model.along(Role::Major);
        const NestedModel alongVertical = model.along(Role::Vertical);
        const double majorError = CriterionError(criterion, alongMajor.structures, 2, data.lags(Role::Major));
        const double verticalError = CriterionError(criterion, alongVertical.structures, 2, data.lags(Role::Vertical));
        EXPECT_EQ(error.perRole[Index(Role::Major)], majorError);
        EXPECT_EQ(error.perRole[Index(Role::Minor)], 0);
        EXPECT_EQ(error.perRole[Index(Role::Vertical)], verticalError);
        EXPECT_EQ(error.total, majorError + verticalError);

        // The objective of the packed model is that sum.
        MinimiserState ws;
        const NestedModel layout = model.along(Role::Major);
        DirectionalProblem problem{data, model};
        ParameterVector x{};
        (void)PackDirectionalStart(problem, x);
        EXPECT_EQ(DirectionalFitObjective(problem, criterion, layout.used(), x, ws.Trial), error.total);
    }
}

// Three direction tables, each with a lag of zero distance and one of zero Gamma.
struct ThreeTables {
    // The tables differ in length (7, 5 and 4 lags), so code that used one table's size for
    // another would show. The largest gamma over any of the sets below is the 1.0 of Major, so the
    // normalisation leaves these numbers as written.
    std::vector<LagEntry> major = Rows({{0, 0, 40}, {10, 0.3, 10}, {20, 0.5, 12}, {35, 0, 9}, {50, 0.9, 14},
                                        {70, 1.0, 15}, {90, 0.95, 16}});
    std::vector<LagEntry> minor = Rows({{0, 0, 30}, {5, 0.25, 8}, {10, 0.6, 9}, {0, 0, 0}, {20, 0.8, 11}});
    std::vector<LagEntry> vertical = Rows({{1, 0.2, 5}, {2, 0, 4}, {3, 0.7, 6}, {5, 0.85, 7}});
    // Major alone, with Minor, with Vertical, and all three.
    [[nodiscard]] std::vector<DirectionalData> directionSets() const
    {
        std::vector<DirectionalData> sets;
        sets.push_back(DataOf(major));
        sets.push_back(DataOf(major, &minor));
        sets.push_back(DataOf(major, nullptr, &vertical));
        sets.push_back(DataOf(major, &minor, &vertical));
        return sets;
    }
};

// Stricter than ==, which takes 0.0 and -0.0 for equal. It also accepts two NaNs with the same
// bits, which == would call different.
bool SameBits(double x, double y)
{
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// The four points of a stencil in one pass against each point's own objective, bit for bit: random
// models of one to four structures on one to three directions, with points that differ in one
// entry (a gradient's, also with X's model kept) or in every entry (a line search's). Where one
// point's objective raises, the four raise.
TEST(DirectionalStencilTest, FourPointsInOnePassEqualTheirPointsOneByOneBitForBit)
{
    const ThreeTables tables;
    // A fixed seed makes a failing trial come back on the next run. Each draw advances the one
    // generator, so adding, removing or reordering a draw changes every trial after it.
    std::mt19937 random(20261222);
    const auto uniform = [&random](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    const StructureType types[] = {StructureType::Nugget, StructureType::Spherical, StructureType::Exponential,
                                   StructureType::Gaussian, StructureType::Power};
    // A trial that runs to its end adds one to exactly one of the two counters. With 4 direction
    // sets, 2 criteria and 300 trials they sum to 2400.
    std::int64_t compared = 0;
    std::int64_t raised = 0;
    for (const DirectionalData& data : tables.directionSets()) {
        for (const Criterion criterion : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
            for (int trial = 0; trial < 300; ++trial) {
                DirectionalModel model;
                const int count = 1 + static_cast<int>(random() % 4);
                // A model of 0 divides the weighted sum by zero.
                const bool zeroModel = random() % 4 == 0;
                for (int s = 0; s < count; ++s) {
                    // Contributions may be negative, as the fit does not forbid them for
                    // structures other than the nugget. The ranges start at 0, and only those of
                    // used roles are filled in below.
                    DirectionalStructure structure{types[random() % 5], {}, zeroModel ? 0 : uniform(-0.4, 1.0)};
                    for (const Role role : data.usedRoles())
                        structure.a[Index(role)] = structure.type == StructureType::Power ? uniform(0.1, 2.1) : uniform(2, 120);
                    // The loop above drew an exponent for each used role, but the parameter vector
                    // has room for just one. Major's is copied to the others, so that the packed
                    // point stands for the same model.
                    if (structure.type == StructureType::Power) structure.a.fill(structure.a[0]);
                    model.append(structure);
                }
                const DirectionalProblem problem{data, model};
                ParameterVector x{};
                const auto n = static_cast<std::size_t>(PackDirectionalStart(problem, x));
                // The model along Major supplies the list of structures that the objectives take;
                // the values to evaluate come from the parameter vector.
                const NestedModel layout = model.along(Role::Major);

                // Keeping X's model with and without its terms.
                std::array<DirectionAtX, kRoleCount> atX;
                StructureList scratch{};
                // Half of the trials allow no terms to be kept. Both ways must lead to the same
                // bits, since keeping terms may only save work.
                const std::size_t mostTerms = random() % 2 == 0 ? kMostKeptTerms : 0;
                // What is kept belongs to this x and this criterion, so it is computed anew in
                // each trial, before the points around x are evaluated.
                KeepDirectionsAtX(problem, criterion, layout.used(), x, scratch, atX, mostTerms);

                // Half of the trials use a small step like that of a gradient, the others a wide
                // one, which can carry points across a lag's distance or change a parameter's
                // sign.
                const double step = random() % 2 == 0 ? 1e-4 : uniform(0.01, 0.5);
                const std::size_t entry = random() % n;
                // In the gradient form only the chosen entry moves. In the other form each entry
                // of each point gets a random factor of its own, so the points share no entry with
                // x that could be reused and need not lie on one line.
                const bool lineStencil = random() % 3 == 0;
                std::array<ParameterVector, 4> points{};
                for (std::size_t j = 0; j < 4; ++j) {
                    points[j] = x;
                    // The offsets are -1.5, -0.5, 0.5 and 1.5 steps for j = 0 to 3, so a step of
                    // 0.1 gives -0.15, -0.05, 0.05 and 0.15. They lie symmetrically around x, and
                    // x itself is not among the points.
                    const double offset = (static_cast<double>(j) - 1.5) * step;
                    for (std::size_t i = 0; i < n; ++i)
                        if (lineStencil || i == entry) points[j][i] = x[i] + offset * (lineStencil ? uniform(-1, 1) : 1);
                }
                SCOPED_TRACE(testing::Message() << "roles " << data.roleCount() << ", trial " << trial);
                std::array<double, 4> expected{};
                std::array<bool, 4> raises{};
                bool anyRaises = false;
                // The reference values: each point is evaluated alone with a fresh list. A point
                // that raises a MathError is only noted, and its expected value is not compared
                // later; an exception of another kind would fail the test.
                for (std::size_t j = 0; j < 4; ++j) {
                    StructureList one{};
                    try {
                        expected[j] = DirectionalFitObjective(problem, criterion, layout.used(), points[j], one);
                    } catch (const MathError&) {
                        raises[j] = true;
                        anyRaises = true;
                    }
                }
                // Two of the points (a line search's candidates), and all four after one of them
                // (a point with its slope's stencil), in one pass.
                std::array<StructureList, 5> lists{};
                // Each point of a pass gets a list of its own, because the models of the points
                // exist side by side while the lags are walked.
                const std::array<Structure*, 5> listsOf{lists[0].data(), lists[1].data(), lists[2].data(),
                                                        lists[3].data(), lists[4].data()};
                std::array<double, 2> two{};
                const std::array<const ParameterVector*, 2> twoPoints{&points[1], &points[2]};
                // Only the two middle points are in this pass, so only their errors count. A trial
                // in which just point 0 or point 3 raises still compares the pair.
                if (raises[1] || raises[2]) {
                    EXPECT_THROW(DirectionalObjectivesOf<2>(problem, criterion, layout.used(), twoPoints,
                                                            {listsOf[0], listsOf[1]}, two),
                                 MathError);
                } else {
                    DirectionalObjectivesOf<2>(problem, criterion, layout.used(), twoPoints, {listsOf[0], listsOf[1]}, two);
                    EXPECT_TRUE(SameBits(two[0], expected[1]) && SameBits(two[1], expected[2]));
                }
                std::array<double, 5> five{};
                // Point 3 appears twice, first as the single point and then as the last of the
                // four. Results are therefore shifted by one: five[0] belongs to point 3, five[1]
                // to point 0 and five[4] to point 3 again.
                const std::array<const ParameterVector*, 5> fivePoints{&points[3], &points[0], &points[1], &points[2],
                                                                       &points[3]};
                if (anyRaises) {
                    EXPECT_THROW(DirectionalObjectivesOf<5>(problem, criterion, layout.used(), fivePoints, listsOf, five),
                                 MathError);
                } else {
                    DirectionalObjectivesOf<5>(problem, criterion, layout.used(), fivePoints, listsOf, five);
                    EXPECT_TRUE(SameBits(five[0], expected[3]));
                    for (std::size_t j = 0; j < 4; ++j) EXPECT_TRUE(SameBits(five[j + 1], expected[j])) << j;
                }
                std::array<StructureList, 4> trials{};
                std::array<double, 4> f{};
                const FourPoints four{&points[0], &points[1], &points[2], &points[3]};
                // Points that differ in one entry get what was kept for x. Line points get it in
                // about half of the trials, where it must do no harm although every entry has
                // moved, and an empty span otherwise. The random draw happens only for line
                // points, because && stops early.
                const std::span<const DirectionAtX> kept = lineStencil && random() % 2 == 0 ? std::span<const DirectionAtX>{} : atX;
                if (anyRaises) {
                    ++raised;
                    EXPECT_THROW(DirectionalObjectivesOfFour(problem, criterion, layout.used(), four, trials, f, kept), MathError);
                    // After an error the contents of f are not defined by this test, so the
                    // comparison is skipped.
                    continue;
                }
                ASSERT_NO_THROW(DirectionalObjectivesOfFour(problem, criterion, layout.used(), four, trials, f, kept));
                for (std::size_t j = 0; j < 4; ++j) EXPECT_TRUE(SameBits(f[j], expected[j])) << j << ": " << f[j] << " vs " << expected[j];
                ++compared;
            }
        }
    }
    // Both outcomes were met often.
    EXPECT_GT(compared, 1000);
    // Out of 2400 trials about a quarter have a model of zero, and half of all use the weighted
    // criterion. The limits stay well below what to expect, and guard against draws that would
    // leave one of the outcomes nearly untested.
    EXPECT_GT(raised, 50);
}

// The joint gradient and slope equal the five-point formulas of their points evaluated one by one,
// and count as many evaluations; a point that raises ends the stencil where it would alone.
TEST(DirectionalStencilTest, JointGradientAndSlopeEqualTheirPointsOneByOne)
{
    constexpr double kH = test::kDifferenceStep;
    const ThreeTables tables;
    const std::vector<DirectionalData> sets = tables.directionSets();
    DirectionalModel model;
    model.append({StructureType::Nugget, {}, 0.1});
    model.append({StructureType::Spherical, {40, 15, 3}, 0.5});
    model.append({StructureType::Power, {1.99995, 1.99995, 1.99995}, 0.002});  // its stencil crosses 2
    model.append({StructureType::Exponential, {60, 12, 4}, 0.3});
    CancelFlag cancel;
    for (const DirectionalData& data : sets) {
        for (const Criterion criterion : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
            SCOPED_TRACE(testing::Message() << "roles " << data.roleCount() << ", criterion " << static_cast<int>(criterion));
            const DirectionalProblem problem{data, model};
            FitContext ctx{data.lags(Role::Major), criterion, 5, {}, cancel};
            ctx.Directions = &problem;
            MinimiserState ws;
            const NestedModel start = model.along(Role::Major);
            ws.Structures = start.structures;
            ws.StructureCount = start.count;
            InitMinimiser(ws, ctx);
            for (std::size_t i = 0; i < static_cast<std::size_t>(ws.ParamCount); ++i)
                ws.Direction[i] = 0.01 * (static_cast<double>(i) - 2.5);
            MinimiserState one = ws;
            (void)test::ExpectDerivativesEqualTheirPointsOneByOne(ws, one, ctx, 0.3);
        }
    }

    // The weighted criterion of a nugget of 0 divides by zero: the point that reaches it is the 1st,
    // 2nd, 3rd or 4th of the nugget's stencil, on every direction.
    struct Case {
        double nugget;
        std::uint64_t evaluations;  // counted when the error comes
    };
    for (const Case c : {Case{2 * kH, 1}, Case{kH, 2}, Case{-kH, 3}, Case{-2 * kH, 4}}) {
        for (const DirectionalData& data : sets) {
            SCOPED_TRACE(testing::Message() << "roles " << data.roleCount() << ", nugget " << c.nugget);
            DirectionalModel nugget;
            nugget.append({StructureType::Nugget, {}, c.nugget});
            const DirectionalProblem problem{data, nugget};
            FitContext ctx{data.lags(Role::Major), Criterion::WeightedLeastSquares, 5, {}, cancel};
            ctx.Directions = &problem;
            MinimiserState ws;
            const NestedModel start = nugget.along(Role::Major);
            ws.Structures = start.structures;
            ws.StructureCount = start.count;
            InitMinimiser(ws, ctx);
            EXPECT_THROW(NumericalGradient(ws, ctx), ZeroDivideError);
            EXPECT_EQ(ws.ObjectiveEvaluations, c.evaluations);
        }
    }
}

TEST(DirectionalRunTest, MajorAloneGivesTheDigitsOfTheOneDirectionRun)
{
    struct Case {
        const char* name;
        std::string_view file;
        StructureTypeSet types;
    };
    const Case cases[] = {
        {"gaussian-ten: nugget, spherical, exponential", test::FixtureBytes("gaussian-ten.out"),
         TypesOf({StructureType::Nugget, StructureType::Spherical, StructureType::Exponential})},
        {"gaussian-ten: exponential, power", test::FixtureBytes("gaussian-ten.out"),
         TypesOf({StructureType::Exponential, StructureType::Power})},
        {"exact model: nugget, spherical", test::FixtureBytes("exact-model.out"),
         TypesOf({StructureType::Nugget, StructureType::Spherical})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VariogramData loaded;
        test::LoadBytes(loaded, c.file);
        const std::vector<LagEntry> raw = RawLagsOf(c.file);
        const DirectionalData data = DataOf(raw);
        for (const Criterion criterion : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
            for (const int jobs : {1, 4}) {
                SCOPED_TRACE(testing::Message() << "criterion " << static_cast<int>(criterion) << ", jobs " << jobs);
                const FitOptions options{.criterion = criterion, .jobs = jobs};
                FitCallback oneCallback;
                FitCallback jointCallback;
                const FitSummary one = RunMultiStart(loaded.lags, StartPlan::Fixed(c.types), options, oneCallback);
                const DirectionalSummary joint =
                    RunDirectionalMultiStart(data, StartPlan::Fixed(c.types), options, jointCallback);
                ASSERT_TRUE(one.hasResult());
                EXPECT_EQ(joint.run, one);
                EXPECT_EQ(joint.bestErrors.total, one.bestError);
                EXPECT_EQ(joint.bestErrors.perRole[Index(Role::Major)], one.bestError);
                EXPECT_EQ(joint.bestModel.along(Role::Major), one.bestModel);
            }
        }
    }
}

// A refinement: one start from a given model. On this file the multi-start run of nugget,
// spherical and exponential ends at a negative spherical contribution, and a start from a
// plausible typed model reaches a lower error; the joint fit with Major alone refines to the
// same digits, and neither depends on jobs.
TEST(RefinementTest, OneStartFromTheGivenModelReachesBelowTheRunAndTheJointFitAgrees)
{
    const std::string_view file = test::FixtureBytes("refine-beats-run.out");
    VariogramData loaded;
    test::LoadBytes(loaded, file);
    const StructureTypeSet types = TypesOf({StructureType::Nugget, StructureType::Spherical, StructureType::Exponential});
    NestedModel typed;
    const double maxGamma = loaded.maxGamma();
    for (const Structure s : {Structure{StructureType::Nugget, 0, 0.3}, Structure{StructureType::Spherical, 200, 4},
                              Structure{StructureType::Exponential, 400, 4}})
        typed.structures[static_cast<std::size_t>(typed.count++)] = {s.type, s.a, s.c / maxGamma};
    const double typedError = CriterionError(Criterion::LeastSquares, typed.structures, typed.count, loaded.lags);

    FitCallback callback;
    const FitSummary run = RunMultiStart(loaded.lags, StartPlan::Fixed(types), FitOptions{}, callback);
    const FitSummary refined = RunMultiStart(loaded.lags, StartPlan::FromModel(typed), FitOptions{}, callback);
    EXPECT_TRUE(refined.refinement);
    EXPECT_FALSE(run.refinement);
    EXPECT_EQ(refined.startsMade, 1);
    EXPECT_EQ(refined.bestStartLag, 1);
    EXPECT_LT(refined.bestError, run.bestError);
    EXPECT_LT(refined.bestError, typedError);
    EXPECT_GT(refined.bestModel.structures[1].c, 0);  // the spherical adds to the sill
    EXPECT_EQ(refined.bestModel.count, 3);

    const FitSummary pooled = RunMultiStart(loaded.lags, StartPlan::FromModel(typed), FitOptions{.jobs = 4}, callback);
    EXPECT_EQ(pooled, refined);

    DirectionalModel joint;
    for (const Structure& s : typed.used()) joint.append({s.type, {s.type == StructureType::Nugget ? 0 : s.a, 0, 0}, s.c});
    const DirectionalSummary jointRefined =
        RunDirectionalMultiStart(DataOf(RawLagsOf(file)), StartPlan::FromModel(joint), FitOptions{}, callback);
    EXPECT_EQ(jointRefined.run, refined);
    EXPECT_TRUE(jointRefined.run.refinement);
}

TEST(DirectionalRunTest, PooledJointRunGivesTheSequentialOneAndItsBestErrorsSumToTheBest)
{
    // Three directions of one shape with different ranges.
    std::vector<LagEntry> tables[3];
    const double ranges[3] = {120, 60, 20};
    for (std::size_t r = 0; r < 3; ++r) {
        for (int i = 1; i <= 12; ++i) {
            const double h = 10.0 * i * (r == 2 ? 0.25 : 1.0);
            const double x = std::min(h / ranges[r], 1.0);
            tables[r].push_back({h, 0.2 + 0.8 * (1.5 * x - 0.5 * x * x * x) + 0.01 * std::sin(i + r), 100 + i});
        }
    }
    const DirectionalData data = DataOf(tables[0], &tables[1], &tables[2]);
    const StartPlan plan = StartPlan::Fixed(TypesOf({StructureType::Nugget, StructureType::Spherical}));
    for (const Criterion criterion : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
        SCOPED_TRACE(static_cast<int>(criterion));
        FitCallback sequentialCallback;
        FitCallback pooledCallback;
        const DirectionalSummary sequential =
            RunDirectionalMultiStart(data, plan, {.criterion = criterion, .jobs = 1}, sequentialCallback);
        const DirectionalSummary pooled =
            RunDirectionalMultiStart(data, plan, {.criterion = criterion, .jobs = 5}, pooledCallback);
        EXPECT_EQ(pooled, sequential);
        EXPECT_EQ(sequential.run.end, RunEnd::Finished);
        EXPECT_EQ(sequential.run.startsMade, 11);
        EXPECT_EQ(DirectionalParameterCount(sequential.bestModel.used(), data), 5);
        EXPECT_EQ(sequential.bestErrors.total, sequential.run.bestError);
        EXPECT_EQ(DirectionalCriterionError(criterion, sequential.bestModel, data), sequential.bestErrors);
        // Each direction keeps a range of its own, in the order of the true ranges.
        const auto& a = sequential.bestModel.structures[1].a;
        EXPECT_GT(a[0], a[1]);
        EXPECT_GT(a[1], a[2]);
    }
}

TEST(DirectionalRunTest, AnEmptyLagOfAnotherDirectionGivesNoZeroStartRange)
{
    // Lag 2 of the minor block is empty (distance 0, no pairs), as a variogram program writes a
    // lag without pairs: a start range of 0 there would divide by zero in the exponential.
    const auto major = Rows({{0, 0, 9}, {10, 0.4, 10}, {20, 0.7, 10}, {30, 0.9, 10}, {40, 1, 10}});
    const auto minor = Rows({{0, 0, 9}, {5, 0.5, 10}, {0, 0, 0}, {15, 1, 10}, {20, 1, 10}});
    // At start lag 2 the Minor range comes from lag 1 instead, which is 5, while Major takes its
    // own 20.
    const DirectionalData data = DataOf(major, &minor);
    FitCallback callback;
    const DirectionalSummary summary = RunDirectionalMultiStart(
        data, StartPlan::Fixed(TypesOf({StructureType::Nugget, StructureType::Exponential})), {}, callback);
    EXPECT_EQ(summary.run.end, RunEnd::Finished);
    // The five Major lags give the start lags 1 to 4. The count shows that the start at the empty
    // lag was made and not dropped.
    EXPECT_EQ(summary.run.startsMade, 4);
}

TEST(DirectionalRunTest, CancelBeforeTheRunKeepsTheFirstStartAsItsResult)
{
    const auto lags = Rows({{10, 1, 10}, {20, 2, 10}, {30, 3, 10}});
    const DirectionalData data = DataOf(lags, &lags);
    FitCallback callback;
    // The request is made before the run begins, so the flag is already set when the first start
    // looks at it.
    callback.cancelFlag().request();
    const DirectionalSummary summary =
        RunDirectionalMultiStart(data, StartPlan::Fixed(TypesOf({StructureType::Spherical})), {}, callback);
    // The first start ends at its start values, which take part as a cancelled start does.
    EXPECT_EQ(summary.run.end, RunEnd::Cancelled);
    EXPECT_EQ(summary.run.startsMade, 1);
    ASSERT_EQ(summary.bestModel.count, 1);
    // Both used roles share one table, so both ranges are its distance at lag 1, which is 20.
    // Vertical is unused and stays 0.
    EXPECT_EQ(summary.bestModel.structures[0].a, (std::array<double, 3>{20, 20, 0}));  // lag 1
    EXPECT_EQ(summary.bestErrors.total, summary.run.bestError);
}

TEST(DirectionalRunTest, RecoversTheRangesOfASyntheticAnisotropicDataSet)
{
    // tools/make_anisotropic.py with its defaults: nugget 0.15 + spherical (c 0.85, ranges 300,
    // 150 and 40), 2 % noise at 100 pairs, every value times 2.5; 20 lags of 20, 10 and 3.
    const std::vector<VariogramBlock> blocks = ReadVariogramBlocks(test::FixtureBytes("anisotropic-3d.out"));
    // Fatal, because the next line indexes three blocks. Their order in the file decides the
    // roles: Major, Minor, Vertical.
    ASSERT_EQ(blocks.size(), 3U);
    const DirectionalData data({blocks[0].lags, blocks[1].lags, blocks[2].lags}, {true, true, true});
    const std::array<double, kRoleCount> ranges{300, 150, 40};
    for (const Criterion criterion : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
        SCOPED_TRACE(static_cast<int>(criterion));
        FitCallback callback;
        const DirectionalSummary summary = RunDirectionalMultiStart(
            data, StartPlan::Fixed(TypesOf({StructureType::Nugget, StructureType::Spherical})),
            {.criterion = criterion, .jobs = 4}, callback);
        ASSERT_EQ(summary.run.end, RunEnd::Finished);
        // The nugget stands first in the model, whatever the order in which the types were named.
        const DirectionalStructure& nugget = summary.bestModel.structures[0];
        const DirectionalStructure& spherical = summary.bestModel.structures[1];
        // The tolerance is relative, 3 % of each range: 9 for 300, 4.5 for 150 and 1.2 for 40. The
        // noise in the data keeps the fit from meeting the true values exactly.
        for (const Role role : kRoles) EXPECT_NEAR(spherical.a[Index(role)], ranges[Index(role)], 0.03 * ranges[Index(role)]);
        // Contributions in raw units: 0.15 and 0.85 of the sill 2.5.
        EXPECT_NEAR(DenormaliseGamma(nugget.c, data.maxGamma()), 0.375, 0.05 * 0.375);
        // The fit works on normalised gammas, so the contribution is scaled back first. The
        // expected value is 0.85 * 2.5 = 2.125, allowed to be off by about 0.064; the nugget,
        // being small, gets the wider relative tolerance of 5 %.
        EXPECT_NEAR(DenormaliseGamma(spherical.c, data.maxGamma()), 2.125, 0.03 * 2.125);
    }
}

} // namespace
} // namespace kardel
