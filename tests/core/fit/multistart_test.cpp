// Tests of the fitting engine as the run drives it: the start values and the digits of known runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/data/Errors.h"
#include "core/model/VariogramModel.h"
#include "shell/FitRun.h"
#include "tests/support/LagFixtures.h"

namespace kardel {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using test::FillLags;
using test::FakeFitHost;

TEST(BuildStartStructuresTest, NuggetStartsFromLagOneTheOthersFromLagKSharedByPosition)
{
    LagTable lags;
    FillLags(lags, {{0, 0, 9}, {50, 0.3, 10}, {100, 0.8, 20}});
    struct ExpectedStructure { StructureType Type; double a, c; };
    struct Case { const char* Name; TickedRows Ticked; std::vector<ExpectedStructure> Structures; };
    const Case cases[] = {
        {"nugget, spherical, Gaussian", {true, true, false, true, false},
         {{StructureType::Nugget, 0, 0.3}, {StructureType::Spherical, 100, 0.4}, {StructureType::Gaussian, 100, 0.8 / 3}}},
        {"spherical, Gaussian", {false, true, false, true, false}, {{StructureType::Spherical, 100, 0.8}, {StructureType::Gaussian, 100, 0.4}}},
        {"nugget alone", {true, false, false, false, false}, {{StructureType::Nugget, 0, 0.3}}},
        {"all five", {true, true, true, true, true},
         {{StructureType::Nugget, 0, 0.3}, {StructureType::Spherical, 100, 0.4}, {StructureType::Exponential, 100, 0.8 / 3}, {StructureType::Gaussian, 100, 0.2},
          {StructureType::Power, 1, 0.0016}}},
        {"none", {false, false, false, false, false}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StructureList structures{};
        ASSERT_EQ(BuildStartStructures(c.Ticked, lags, 2, structures), static_cast<std::int32_t>(c.Structures.size()));
        for (std::size_t i = 0; i < c.Structures.size(); ++i) {
            EXPECT_EQ(structures[i].type, c.Structures[i].Type);
            EXPECT_EQ(structures[i].a, c.Structures[i].a);
            EXPECT_DOUBLE_EQ(structures[i].c, c.Structures[i].c);
        }
    }
    StructureList structures{};
    EXPECT_THAT([&] { (void)BuildStartStructures(TickedRows{false, true}, lags, 5, structures); },
                ThrowsMessage<ListIndexError>(StrEq("List index out of bounds (5)")));
}

TEST(BuildStartStructuresTest, PowerStartsLinearWhereTheDistanceIsOutsideTheExponentBounds)
{
    // Inside [0, 2] the distance is the start exponent; elsewhere the exponent 1 and the
    // coefficient that keeps the start value at that distance (power after the nugget: m = 2).
    struct Case { const char* Name; double distance, a, c; };
    const Case cases[] = {
        {"inside", 1.5, 1.5, 0.4},
        {"at the bound 2", 2, 2, 0.4},
        {"just above 2", 2.5, 1, 0.16},
        {"hundreds", 400, 1, 0.001},
        {"below -2", -4, 1, -0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LagTable lags;
        FillLags(lags, {{0, 0, 9}, {c.distance, 0.8, 10}});
        StructureList structures{};
        ASSERT_EQ(BuildStartStructures(TickedRows{true, false, false, false, true}, lags, 1, structures), 2);
        EXPECT_EQ(structures[1].type, StructureType::Power);
        EXPECT_EQ(structures[1].a, c.a);
        EXPECT_DOUBLE_EQ(structures[1].c, c.c);
        // The linear start has the power's start value 0.4 at the lag's distance.
        if (std::fabs(c.distance) > 2) {
            EXPECT_DOUBLE_EQ(EvaluateModel(structures, 2, c.distance) - structures[0].c, 0.4);
        }
    }
}

TEST(FitRunDigitsTest, KnownRunsKeepEveryDigitOfTheirBestErrorAndEvaluationCount)
{
    // Reference values from a separate line-by-line transcription of the method, which agrees
    // with the engine on every start's vector and evaluation count. Any change of evaluation
    // order, rounding, direction scaling or stopping rule moves these digits.
    struct Case {
        const char* Name;
        std::string_view File;
        std::vector<int> Ticked;
        int Method;
        double BestError;
        std::uint64_t Evaluations;
    };
    const Case cases[] = {
        {"nugget + spherical, LS", test::FixtureBytes("gaussian-ten.out"), {kNuggetRow, kSphericalRow}, 0, 0x1.09906d0b69ec5p-6, 20881},
        {"nugget + spherical + exponential, LS", test::FixtureBytes("gaussian-ten.out"), {kNuggetRow, kSphericalRow, kExponentialRow}, 0,
         0x1.ae4941c869c7bp-15, 67536},
        {"nugget + Gaussian, WLS", test::FixtureBytes("gaussian-ten.out"), {kNuggetRow, kGaussianRow}, 1, 0x1.2702f27d53d7dp-1, 25185},
        // Every start ends by the direction-length test on the unscaled direction.
        {"exact model, nugget + spherical, WLS", test::FixtureBytes("exact-model.out"), {kNuggetRow, kSphericalRow}, 1,
         0x1.04ee38544a8p-85, 9067},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FitSession session;
        VariogramData data;
        test::LoadBytes(data, c.File);
        MemoryModelTable table;
        for (int row = kNuggetRow; row <= kPowerRow; ++row) table.setChecked(row, false);
        for (const int row : c.Ticked) table.setChecked(row, true);
        FakeFitHost host;
        host.Method = c.Method;
        FitRunClick(session, data, table, host);
        EXPECT_EQ(session.Workspace.BestError, c.BestError);
        EXPECT_EQ(session.ObjectiveEvaluations, c.Evaluations);
    }
}

} // namespace
} // namespace kardel
