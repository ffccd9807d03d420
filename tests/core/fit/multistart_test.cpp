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
using testing::FillLags;
using testing::TFakeHost;

TEST(BuildStartStructuresTest, NuggetStartsFromLagOneTheOthersFromLagKSharedByPosition)
{
    Tlag lags;
    FillLags(lags, {{0, 0, 9}, {50, 0.3, 10}, {100, 0.8, 20}});
    struct TExpected { std::uint8_t Type; double A, C; };
    struct TCase { const char* Name; TTickedRows Ticked; std::vector<TExpected> Structures; };
    const TCase cases[] = {
        {"nugget, spherical, Gaussian", {true, true, false, true, false},
         {{mtNugget, 0, 0.3}, {mtSpherical, 100, 0.4}, {mtGaussian, 100, 0.8 / 3}}},
        {"spherical, Gaussian", {false, true, false, true, false}, {{mtSpherical, 100, 0.8}, {mtGaussian, 100, 0.4}}},
        {"nugget alone", {true, false, false, false, false}, {{mtNugget, 0, 0.3}}},
        {"all five", {true, true, true, true, true},
         {{mtNugget, 0, 0.3}, {mtSpherical, 100, 0.4}, {mtExponential, 100, 0.8 / 3}, {mtGaussian, 100, 0.2},
          {mtPower, 1, 0.0016}}},
        {"none", {false, false, false, false, false}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStructureList structures{};
        ASSERT_EQ(BuildStartStructures(c.Ticked, lags, 2, structures), static_cast<std::int32_t>(c.Structures.size()));
        for (std::size_t i = 0; i < c.Structures.size(); ++i) {
            EXPECT_EQ(structures[i].ModelType, c.Structures[i].Type);
            EXPECT_EQ(structures[i].A, c.Structures[i].A);
            EXPECT_DOUBLE_EQ(structures[i].C, c.Structures[i].C);
        }
    }
    TStructureList structures{};
    EXPECT_THAT([&] { (void)BuildStartStructures(TTickedRows{false, true}, lags, 5, structures); },
                ThrowsMessage<EListError>(StrEq("List index out of bounds (5)")));
}

TEST(BuildStartStructuresTest, PowerStartsLinearWhereTheDistanceIsOutsideTheExponentBounds)
{
    // Inside [0, 2] the distance is the start exponent; elsewhere the exponent 1 and the
    // coefficient that keeps the start value at that distance (power after the nugget: m = 2).
    struct TCase { const char* Name; double Distance, A, C; };
    const TCase cases[] = {
        {"inside", 1.5, 1.5, 0.4},
        {"at the bound 2", 2, 2, 0.4},
        {"just above 2", 2.5, 1, 0.16},
        {"hundreds", 400, 1, 0.001},
        {"below -2", -4, 1, -0.1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Tlag lags;
        FillLags(lags, {{0, 0, 9}, {c.Distance, 0.8, 10}});
        TStructureList structures{};
        ASSERT_EQ(BuildStartStructures(TTickedRows{true, false, false, false, true}, lags, 1, structures), 2);
        EXPECT_EQ(structures[1].ModelType, mtPower);
        EXPECT_EQ(structures[1].A, c.A);
        EXPECT_DOUBLE_EQ(structures[1].C, c.C);
        // The linear start has the power's start value 0.4 at the lag's distance.
        if (std::fabs(c.Distance) > 2) {
            EXPECT_DOUBLE_EQ(EvaluateModel(structures, 2, c.Distance) - structures[0].C, 0.4);
        }
    }
}

TEST(FitRunDigitsTest, KnownRunsKeepEveryDigitOfTheirBestErrorAndEvaluationCount)
{
    // Reference values from a separate line-by-line transcription of the method, which agrees
    // with the engine on every start's vector and evaluation count. Any change of evaluation
    // order, rounding, direction scaling or stopping rule moves these digits.
    struct TCase {
        const char* Name;
        std::string_view File;
        std::vector<int> Ticked;
        int Method;
        double BestError;
        std::uint64_t Evaluations;
    };
    const TCase cases[] = {
        {"nugget + spherical, LS", testing::FixtureBytes("gaussian-ten.out"), {RowNugget, RowSpherical}, 0, 0x1.09906d0b69ec5p-6, 20881},
        {"nugget + spherical + exponential, LS", testing::FixtureBytes("gaussian-ten.out"), {RowNugget, RowSpherical, RowExponential}, 0,
         0x1.ae4941c869c7bp-15, 67536},
        {"nugget + Gaussian, WLS", testing::FixtureBytes("gaussian-ten.out"), {RowNugget, RowGaussian}, 1, 0x1.2702f27d53d7dp-1, 25185},
        // Every start ends by the direction-length test on the unscaled direction.
        {"exact model, nugget + spherical, WLS", testing::FixtureBytes("exact-model.out"), {RowNugget, RowSpherical}, 1,
         0x1.04ee38544a8p-85, 9067},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFitSession session;
        TVariogramData data;
        testing::LoadBytes(data, c.File);
        TMemoryModelTable table;
        for (int row = RowNugget; row <= RowPower; ++row) table.SetChecked(row, false);
        for (const int row : c.Ticked) table.SetChecked(row, true);
        TFakeHost host;
        host.Method = c.Method;
        FitRunClick(session, data, table, host);
        EXPECT_EQ(session.Workspace.BestError, c.BestError);
        EXPECT_EQ(session.ObjectiveEvaluations, c.Evaluations);
    }
}

} // namespace
} // namespace kardel
