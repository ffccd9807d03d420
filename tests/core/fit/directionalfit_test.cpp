// Tests of the joint fit over several directions: the common normalisation, the joint layout, the
// start values, the criterion over the directions, the digits of a run on the Major block alone
// and the recovery of known ranges from a synthetic anisotropic data set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/data/Errors.h"
#include "core/fit/DirectionalFit.h"
#include "core/fit/DirectionalObjective.h"
#include "core/fit/FitWorkspace.h"
#include "core/fit/MultiStart.h"
#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"
#include "tests/support/LagFixtures.h"

namespace kardel {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr StructureTypeSet TypesOf(std::initializer_list<StructureType> types)
{
    StructureTypeSet set{};
    for (const StructureType t : types) set[Index(t)] = true;
    return set;
}

std::vector<LagEntry> Rows(std::initializer_list<LagEntry> rows)
{
    return rows;
}

// Raw tables for the roles, an empty one for an unused role.
DirectionalData DataOf(const std::vector<LagEntry>& major, const std::vector<LagEntry>* minor = nullptr,
                       const std::vector<LagEntry>* vertical = nullptr)
{
    std::array<std::span<const LagEntry>, kRoleCount> raw{};
    raw[Index(Role::Major)] = major;
    if (minor != nullptr) raw[Index(Role::Minor)] = *minor;
    if (vertical != nullptr) raw[Index(Role::Vertical)] = *vertical;
    return DirectionalData(raw, {true, minor != nullptr, vertical != nullptr});
}

// The raw lags of a file, as the reader gives them before the normalisation.
std::vector<LagEntry> RawLagsOf(std::string_view bytes)
{
    VariogramData data;
    ReadInputBytes(bytes, data);
    std::vector<LagEntry> raw;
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
    EXPECT_EQ(data.maxGamma(), 16);
    EXPECT_EQ(data.roleCount(), 3);
    EXPECT_EQ(data.lags(Role::Major).at(2).gamma, 0.25);
    EXPECT_EQ(data.lags(Role::Minor).at(1).gamma, 0.5);
    EXPECT_EQ(data.lags(Role::Vertical).at(0).gamma, 1);
    EXPECT_EQ(data.lags(Role::Minor).at(1).distance, 10);
    EXPECT_EQ(data.lags(Role::Minor).at(1).pairs, 10);

    // Without the vertical block the largest is the minor's.
    const DirectionalData twoRoles = DataOf(major, &minor);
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
    EXPECT_THAT([&] { (void)DirectionalData(raw, {false, true, false}); },
                ThrowsMessage<KardelError>(HasSubstr("Major")));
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
                ::testing::ElementsAre(0.1, 100, 50, 10, 0.5, 1.5, 0.2, 300, 200, 30, -0.3));
    x[0] = -0.1;  // the nugget's contribution and the ranges enter as absolute values
    x[2] = -50;
    const DirectionalModel back = DirectionalUnpackedModel(model, three, std::span<const double>(x.data(), 11));
    for (std::size_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(back.structures[s].type, model.structures[s].type);
        EXPECT_EQ(back.structures[s].a, model.structures[s].a);
        EXPECT_EQ(back.structures[s].c, model.structures[s].c);
    }
    const NestedModel minor = back.along(Role::Minor);
    EXPECT_EQ(minor.structures[1].a, 50);
    EXPECT_EQ(minor.structures[2].a, 1.5);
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
        const NestedModel oneDirection = BuildStartModel(types, data.lags(Role::Major), c.k);
        ASSERT_EQ(model.count, 4);
        for (std::size_t s = 0; s < 4; ++s) {
            EXPECT_EQ(model.structures[s].type, oneDirection.structures[s].type);
            EXPECT_EQ(model.structures[s].c, oneDirection.structures[s].c);
        }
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
        FitWorkspace ws;
        const NestedModel layout = model.along(Role::Major);
        DirectionalProblem problem{data, model};
        ParameterVector x{};
        (void)PackDirectionalStart(problem, x);
        EXPECT_EQ(DirectionalFitObjective(problem, criterion, layout.used(), x, ws.Trial), error.total);
    }
}

// What a run leaves for the comparison of two runs.
void ExpectSameRun(const FitSummary& a, const FitSummary& b)
{
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.bestError, b.bestError);
    EXPECT_EQ(a.bestStartLag, b.bestStartLag);
    EXPECT_EQ(a.bestParameters, b.bestParameters);
    EXPECT_EQ(a.startsMade, b.startsMade);
    EXPECT_EQ(a.startsReused, b.startsReused);
    EXPECT_EQ(a.evaluations, b.evaluations);
    ASSERT_EQ(a.starts.size(), b.starts.size());
    for (std::size_t i = 0; i < a.starts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.starts[i].lag, b.starts[i].lag);
        EXPECT_EQ(a.starts[i].end, b.starts[i].end);
        EXPECT_EQ(a.starts[i].error, b.starts[i].error);
        EXPECT_EQ(a.starts[i].evaluations, b.starts[i].evaluations);
        EXPECT_EQ(a.starts[i].reused, b.starts[i].reused);
    }
    ASSERT_EQ(a.bestModel.count, b.bestModel.count);
    for (std::size_t s = 0; s < static_cast<std::size_t>(a.bestModel.count); ++s) {
        EXPECT_EQ(a.bestModel.structures[s].type, b.bestModel.structures[s].type);
        EXPECT_EQ(a.bestModel.structures[s].a, b.bestModel.structures[s].a);
        EXPECT_EQ(a.bestModel.structures[s].c, b.bestModel.structures[s].c);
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
                ExpectSameRun(joint.run, one);
                EXPECT_EQ(joint.bestErrors.total, one.bestError);
                EXPECT_EQ(joint.bestErrors.perRole[Index(Role::Major)], one.bestError);
                const NestedModel alongMajor = joint.bestModel.along(Role::Major);
                for (std::size_t s = 0; s < static_cast<std::size_t>(one.bestModel.count); ++s) {
                    EXPECT_EQ(alongMajor.structures[s].a, one.bestModel.structures[s].a);
                    EXPECT_EQ(alongMajor.structures[s].c, one.bestModel.structures[s].c);
                }
            }
        }
    }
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
        ExpectSameRun(pooled.run, sequential.run);
        EXPECT_EQ(sequential.run.end, RunEnd::Finished);
        EXPECT_EQ(sequential.run.startsMade, 11);
        EXPECT_EQ(DirectionalParameterCount(sequential.bestModel.used(), data), 5);
        EXPECT_EQ(sequential.bestErrors.total, sequential.run.bestError);
        const DirectionalError again = DirectionalCriterionError(criterion, sequential.bestModel, data);
        EXPECT_EQ(again.total, sequential.run.bestError);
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
    const DirectionalData data = DataOf(major, &minor);
    FitCallback callback;
    const DirectionalSummary summary = RunDirectionalMultiStart(
        data, StartPlan::Fixed(TypesOf({StructureType::Nugget, StructureType::Exponential})), {}, callback);
    EXPECT_EQ(summary.run.end, RunEnd::Finished);
    EXPECT_EQ(summary.run.startsMade, 4);
}

TEST(DirectionalRunTest, CancelBeforeTheRunKeepsTheFirstStartAsItsResult)
{
    const auto lags = Rows({{10, 1, 10}, {20, 2, 10}, {30, 3, 10}});
    const DirectionalData data = DataOf(lags, &lags);
    FitCallback callback;
    callback.cancelFlag().request();
    const DirectionalSummary summary =
        RunDirectionalMultiStart(data, StartPlan::Fixed(TypesOf({StructureType::Spherical})), {}, callback);
    // The first start ends at its start values, which take part as a cancelled start does.
    EXPECT_EQ(summary.run.end, RunEnd::Cancelled);
    EXPECT_EQ(summary.run.startsMade, 1);
    ASSERT_EQ(summary.bestModel.count, 1);
    EXPECT_EQ(summary.bestModel.structures[0].a, (std::array<double, 3>{20, 20, 0}));  // lag 1
    EXPECT_EQ(summary.bestErrors.total, summary.run.bestError);
}

TEST(DirectionalRunTest, RecoversTheRangesOfASyntheticAnisotropicDataSet)
{
    // tools/make_anisotropic.py with its defaults: nugget 0.15 + spherical (c 0.85, ranges 300,
    // 150 and 40), 2 % noise at 100 pairs, every value times 2.5; 20 lags of 20, 10 and 3.
    const std::vector<VariogramBlock> blocks = ReadVariogramBlocks(test::FixtureBytes("anisotropic-3d.out"));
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
        const DirectionalStructure& nugget = summary.bestModel.structures[0];
        const DirectionalStructure& spherical = summary.bestModel.structures[1];
        for (const Role role : kRoles) EXPECT_NEAR(spherical.a[Index(role)], ranges[Index(role)], 0.03 * ranges[Index(role)]);
        // Contributions in raw units: 0.15 and 0.85 of the sill 2.5.
        EXPECT_NEAR(DenormaliseGamma(nugget.c, data.maxGamma()), 0.375, 0.05 * 0.375);
        EXPECT_NEAR(DenormaliseGamma(spherical.c, data.maxGamma()), 2.125, 0.03 * 2.125);
    }
}

} // namespace
} // namespace kardel
