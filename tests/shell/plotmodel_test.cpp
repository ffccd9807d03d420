// Tests of what the variogram plot shows: points, model curve, sill and the notes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "shell/FormatValue.h"
#include "shell/PlotModel.h"
#include "shell/TypedModel.h"

namespace kardel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct TRawLag {
    double Distance, Gamma;
    std::int32_t Pairs;
};

// The lag table as a load leaves it: raw Gamma divided by the largest one.
void Fill(TVariogramData& data, const std::vector<TRawLag>& rows)
{
    data.Lags.Clear();
    data.MaxGammaLag = {};
    data.MaxGammaLag.Gamma = -1;
    for (const TRawLag& r : rows)
        if (r.Gamma > data.MaxGammaLag.Gamma) data.MaxGammaLag = {r.Distance, r.Gamma, r.Pairs};
    for (const TRawLag& r : rows) {
        TLagEntry* e = nullptr;
        data.Lags.Add(e);
        *e = {r.Distance, NormaliseGamma(r.Gamma, data.MaxGamma()), r.Pairs};
    }
}

// Five lags, MaxGamma 2 (lag 3), the first at distance 0.
const std::vector<TRawLag> kLags = {{0, 0, 0}, {10, 0.5, 120}, {20, 2, 150}, {30, 2, 160}, {40, 1, 170}};

class PlotModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fill(Data, kLags);
        for (int row = RowNugget; row <= RowPower; ++row) Table.SetChecked(row, false);
    }

    void Tick(int row, const std::string& cc, const std::string& a = "")
    {
        Table.SetChecked(row, true);
        Table.SetCell(ColCc, row, cc);
        if (row != RowNugget) Table.SetCell(ColA, row, a);
    }

    // The normalised structure list that the ticked texts describe, written out by hand.
    static TModelStructure Structure(TModelType type, double a, double rawC)
    {
        return {type, a, rawC / 2};
    }

    TVariogramData Data;
    TMemoryModelTable Table;
};

TEST_F(PlotModelTest, PointsAreTheLagsOfNonZeroDistanceInRawUnits)
{
    const TPlotModel plot = BuildTablePlotModel(Data, Table);

    ASSERT_EQ(plot.Points.size(), 4U);
    for (std::size_t i = 0; i < plot.Points.size(); ++i) {
        SCOPED_TRACE(i);
        const TRawLag& lag = kLags[i + 1];
        EXPECT_EQ(plot.Points[i].LagNumber, static_cast<std::int32_t>(i + 2));
        EXPECT_EQ(plot.Points[i].Distance, lag.Distance);
        EXPECT_DOUBLE_EQ(plot.Points[i].Value, lag.Gamma);
        EXPECT_EQ(plot.Points[i].Pairs, lag.Pairs);
    }
}

TEST_F(PlotModelTest, PairClassesGrowWithThePairsAndCoverEveryPoint)
{
    Fill(Data, {{1, 1, 1}, {2, 1, 4}, {3, 1, 9}, {4, 1, 100}, {5, 1, 400}, {6, 1, 400}, {7, 1, -3}});
    const TPlotModel plot = BuildTablePlotModel(Data, Table);

    ASSERT_GE(plot.PairClasses.size(), 2U);
    ASSERT_LE(plot.PairClasses.size(), static_cast<std::size_t>(PlotPairClasses));
    for (const TPlotPoint& p : plot.Points) {
        SCOPED_TRACE(p.LagNumber);
        ASSERT_GE(p.PairClass, 0);
        ASSERT_LT(p.PairClass, static_cast<int>(plot.PairClasses.size()));
        const TPairClass& c = plot.PairClasses[static_cast<std::size_t>(p.PairClass)];
        EXPECT_LE(c.MinPairs, p.Pairs);
        EXPECT_GE(c.MaxPairs, p.Pairs);
        for (const TPlotPoint& q : plot.Points) {
            if (q.Pairs > p.Pairs) {
                EXPECT_GE(q.PairClass, p.PairClass);
            }
        }
    }
    EXPECT_EQ(plot.PairClasses.front().MinPairs, -3);
    EXPECT_EQ(plot.PairClasses.back().MaxPairs, 400);

    Fill(Data, {{1, 1, 50}, {2, 1, 50}});
    EXPECT_EQ(BuildTablePlotModel(Data, Table).PairClasses.size(), 1U);
}

TEST_F(PlotModelTest, CurveIsTheModelTimesMaxGammaFromZeroToBeyondTheLastLag)
{
    Tick(RowNugget, "0.2");
    Tick(RowSpherical, "1.8", "25");
    const TPlotModel plot = BuildTablePlotModel(Data, Table);

    ASSERT_TRUE(plot.HasCurve()) << plot.Note;
    EXPECT_TRUE(plot.Note.empty());
    EXPECT_EQ(plot.Curve.front().Distance, 0);
    EXPECT_DOUBLE_EQ(plot.Curve.back().Distance, 44);
    EXPECT_GT(plot.Curve.size(), static_cast<std::size_t>(PlotCurveIntervals));
    EXPECT_TRUE(std::is_sorted(plot.Curve.begin(), plot.Curve.end(),
                               [](const TCurveSample& a, const TCurveSample& b) { return a.Distance <= b.Distance; }));

    TStructureList list{};
    list[0] = Structure(mtNugget, 0, 0.2);
    list[1] = Structure(mtSpherical, 25, 1.8);
    for (const TCurveSample& s : plot.Curve) {
        SCOPED_TRACE(s.Distance);
        EXPECT_DOUBLE_EQ(s.Value, EvaluateModel(list, 2, s.Distance) * Data.MaxGamma());
    }

    // the range is a sample, where the spherical reaches the sill of 0.2 + 1.8
    const auto atRange = std::find_if(plot.Curve.begin(), plot.Curve.end(),
                                      [](const TCurveSample& s) { return s.Distance == 25; });
    ASSERT_NE(atRange, plot.Curve.end());
    EXPECT_DOUBLE_EQ(atRange->Value, 2);
    EXPECT_LT(std::prev(atRange)->Value, 2);
    EXPECT_TRUE(plot.HasSill);
    EXPECT_DOUBLE_EQ(plot.Sill, 2);
}

TEST_F(PlotModelTest, RangeOffTheUniformGridIsStillASample)
{
    Tick(RowSpherical, "2", "13.3337");
    const TPlotModel plot = BuildTablePlotModel(Data, Table);

    EXPECT_TRUE(std::any_of(plot.Curve.begin(), plot.Curve.end(),
                            [](const TCurveSample& s) { return s.Distance == 13.3337; }));
}

TEST_F(PlotModelTest, PowerModelHasACurveButNoSill)
{
    Tick(RowPower, "0.1", "1.5");
    const TPlotModel plot = BuildTablePlotModel(Data, Table);

    ASSERT_TRUE(plot.HasCurve()) << plot.Note;
    EXPECT_FALSE(plot.HasSill);
    EXPECT_DOUBLE_EQ(plot.Curve.back().Value, 0.1 * std::pow(44.0, 1.5));
    EXPECT_GE(plot.YMax, plot.Curve.back().Value);
}

TEST_F(PlotModelTest, SillAddsTheNonPowerContributions)
{
    Tick(RowNugget, "0.1");
    Tick(RowExponential, "0.5", "10");
    Tick(RowGaussian, "0.7", "20");
    Tick(RowPower, "0.01", "1");
    const TPlotModel plot = BuildTablePlotModel(Data, Table);

    ASSERT_TRUE(plot.HasSill);
    EXPECT_DOUBLE_EQ(plot.Sill, 1.3);
}

struct TIncompleteCase {
    const char* Name;
    bool NoData;
    std::vector<std::array<std::string, 3>> Ticked;  // row, Cc text, a text
    std::string Note;
};

TEST_F(PlotModelTest, EveryQuestionMarkCaseGivesNoCurveAndSaysWhy)
{
    const std::vector<TIncompleteCase> cases = {
        {"no data loaded", true, {{"2", "1", "10"}}, SPlotNoData},
        {"no row ticked", false, {}, SPlotNoStructure},
        {"empty Cc", false, {{"1", "0.1", ""}, {"2", "", "10"}}, "Spherical: Cc is empty"},
        {"empty a", false, {{"2", "1", ""}}, "Spherical: a is empty"},
        {"negative nugget", false, {{"1", "-0.1", ""}, {"2", "1", "10"}}, "Nugget: negative contribution"},
        {"negative a", false, {{"2", "1", "-5"}}, "Spherical: negative a"},
        {"empty row below a complete one", false, {{"2", "1", "10"}, {"5", "", ""}}, "Power: Cc is empty"},
    };
    for (const TIncompleteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        if (c.NoData) Fill(Data, {});
        for (const auto& [row, cc, a] : c.Ticked) Tick(std::stoi(row), cc, a);

        const TPlotModel plot = BuildTablePlotModel(Data, Table);
        EXPECT_FALSE(plot.HasCurve());
        EXPECT_FALSE(plot.HasSill);
        EXPECT_EQ(plot.Note, c.Note);
        // the Fit Error box shows "?" for the same table
        EXPECT_EQ(ComputeTableFitError(Table, Data, fmLeastSquares), -1);
    }
}

TEST_F(PlotModelTest, TextThatDoesNotConvertGivesItsMessageAsNote)
{
    struct TCase {
        const char* Name;
        std::vector<std::array<std::string, 3>> Ticked;
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {"comma in Cc", {{"2", "1,5", "10"}}, "'1,5' is not a valid floating point value"},
        {"spaces in a", {{"2", "1", "  "}}, "'  ' is not a valid floating point value"},
        // rows are read top down: the upper row's error wins over the lower empty cell
        {"before an empty lower row", {{"1", "abc", ""}, {"2", "", ""}}, "'abc' is not a valid floating point value"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        for (const auto& [row, cc, a] : c.Ticked) Tick(std::stoi(row), cc, a);
        const TPlotModel plot = BuildTablePlotModel(Data, Table);
        EXPECT_FALSE(plot.HasCurve());
        EXPECT_THAT(plot.Note, StartsWith("No model curve: "));
        EXPECT_THAT(plot.Note, HasSubstr(c.Message));
        EXPECT_EQ(plot.Points.size(), 4U);  // the points are drawn all the same
    }
}

TEST_F(PlotModelTest, ModelThatRaisesWhenEvaluatedGivesANote)
{
    Tick(RowExponential, "1", "0");  // 0 / 0 at distance 0
    const TPlotModel plot = BuildTablePlotModel(Data, Table);

    EXPECT_FALSE(plot.HasCurve());
    EXPECT_FALSE(plot.HasSill);
    EXPECT_EQ(plot.Note, std::string("No model curve: ") + SInvalidOp);
}

TEST_F(PlotModelTest, NuggetACellIsNeverRead)
{
    Tick(RowNugget, "0.5");
    // the nugget's a cell reads as the merged header's text, which is no number
    const TPlotModel plot = BuildTablePlotModel(Data, Table);

    ASSERT_TRUE(plot.HasCurve()) << plot.Note;
    EXPECT_DOUBLE_EQ(plot.Curve[1].Value, 0.5);
}

TEST_F(PlotModelTest, LegendNamesTheTickedRowsWithTheirTexts)
{
    Tick(RowNugget, "0.1");
    Tick(RowSpherical, "0.9", "");
    Tick(RowPower, "1e-2", "1.5");
    const TPlotModel plot = BuildTablePlotModel(Data, Table);

    EXPECT_EQ(plot.StructureLabels,
              (std::vector<std::string>{"Nugget: Cc 0.1", "Spherical: Cc 0.9, a (empty)", "Power: Cc 1e-2, a 1.5"}));
}

TEST_F(PlotModelTest, AxesStartAtZeroAndHoldEverythingDrawn)
{
    Tick(RowSpherical, "2.5", "25");
    TPlotModel plot = BuildTablePlotModel(Data, Table);
    EXPECT_EQ(plot.XMin, 0);
    EXPECT_EQ(plot.YMin, 0);
    EXPECT_DOUBLE_EQ(plot.XMax, 44);
    EXPECT_GT(plot.YMax, 2.5);

    // a negative contribution takes the axis below 0
    Tick(RowSpherical, "-1", "25");
    plot = BuildTablePlotModel(Data, Table);
    EXPECT_LT(plot.YMin, -1);
    EXPECT_EQ(plot.XMin, 0);
}

TEST_F(PlotModelTest, ValueAxisFollowsPointsAndCurveAndPlacesTheSill)
{
    struct TCase {
        const char* Name;
        std::vector<std::array<std::string, 3>> Ticked;
        TSillPlace Place;
        double LowestValue;  // the lowest point or curve value, raw
    };
    // points from 0.5 to 2; the curves are drawn up to distance 44
    const std::vector<TCase> cases = {
        {"sill among the points", {{"1", "0.2", ""}, {"2", "1.8", "25"}}, TSillPlace::Inside, 0},
        {"negative sill of a long range", {{"3", "-577.5", "100000"}}, TSillPlace::Below, -577.5 * (1 - std::exp(-3 * 44 / 100000.0))},
        {"sill far above", {{"4", "100", "100000"}}, TSillPlace::Above, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        for (const auto& [row, cc, a] : c.Ticked) Tick(std::stoi(row), cc, a);
        const TPlotModel plot = BuildTablePlotModel(Data, Table);
        ASSERT_TRUE(plot.HasCurve()) << plot.Note;
        ASSERT_TRUE(plot.HasSill);
        EXPECT_EQ(plot.SillPlace, c.Place);

        double lo = 0, hi = 2;
        for (const TCurveSample& s : plot.Curve) {
            lo = std::min(lo, s.Value);
            hi = std::max(hi, s.Value);
        }
        EXPECT_NEAR(lo, c.LowestValue, 1e-9);
        EXPECT_LE(plot.YMin, lo);
        EXPECT_GE(plot.YMax, hi);
        // no more than a tick interval beyond what is drawn at either end
        EXPECT_GT(plot.YMin, lo - 2 * plot.YStep);
        EXPECT_LT(plot.YMax, hi + 2 * plot.YStep);
        EXPECT_EQ(plot.SillPlace == TSillPlace::Inside, plot.Sill >= plot.YMin && plot.Sill <= plot.YMax);
    }
}

TEST_F(PlotModelTest, LegendLabelNamesTheModelOnceWithItsStructures)
{
    Tick(RowNugget, "0.2");
    Tick(RowSpherical, "1.8", "25");
    Tick(RowPower, "1e-2", "");
    EXPECT_EQ(ModelLegendLabel(BuildTablePlotModel(Data, Table)),
              "Model\nNugget: Cc 0.2\nSpherical: Cc 1.8\n  a 25\nPower: Cc 1e-2\n  a (empty)");
}

TEST_F(PlotModelTest, LargeUnitsGiveAFewTicksOnBothAxes)
{
    // a zinc variogram: distances to 1500 m, values to about 1.5e5
    std::vector<TRawLag> lags = {{0, 0, 155}};
    for (int i = 1; i <= 15; ++i) lags.push_back({100.0 * i, 20000 + 130000 * (1 - std::exp(-3 * 100.0 * i / 900)), 300});
    Fill(Data, lags);
    Tick(RowNugget, "20000");
    Tick(RowExponential, "130000", "900");
    const TPlotModel plot = BuildTablePlotModel(Data, Table);

    EXPECT_DOUBLE_EQ(plot.XMax, 1650);
    EXPECT_EQ(plot.XStep, 500);
    EXPECT_EQ(plot.YMin, 0);
    EXPECT_EQ(plot.YMax, 200000);
    EXPECT_EQ(plot.YStep, 50000);
}

TEST_F(PlotModelTest, StructureListPlotShowsTheRunsValues)
{
    TStructureList list{};
    list[0] = {mtNugget, 0, 0.1};
    list[1] = {mtSpherical, 25.123456, 0.9};
    const TPlotModel plot = BuildStructurePlotModel(Data, list, 2, DefaultRoundDigits);

    ASSERT_TRUE(plot.HasCurve()) << plot.Note;
    EXPECT_EQ(plot.StructureLabels,
              (std::vector<std::string>{"Nugget: Cc " + FormatValue(0.2), "Spherical: Cc " + FormatValue(1.8) + ", a " +
                                                                             FormatValue(25.123456)}));
    EXPECT_DOUBLE_EQ(plot.Sill, 2);
    for (const TCurveSample& s : plot.Curve) EXPECT_DOUBLE_EQ(s.Value, EvaluateModel(list, 2, s.Distance) * 2);

    EXPECT_EQ(BuildStructurePlotModel(Data, list, 0, DefaultRoundDigits).Note, SPlotNoStructure);
    Fill(Data, {});
    EXPECT_EQ(BuildStructurePlotModel(Data, list, 2, DefaultRoundDigits).Note, SPlotNoData);
}

TEST(PlotParametersTest, ParameterVectorIsReadLikeTheObjectiveReadsIt)
{
    TStructureList types{};
    types[0].ModelType = mtNugget;
    types[1].ModelType = mtSpherical;
    types[2].ModelType = mtPower;
    const std::vector<double> x = {-0.1, -30, -0.5, -1.5, 0.2};
    const TStructureList s = StructuresFromParameters(types, 3, x);

    EXPECT_EQ(s[0].C, 0.1);
    EXPECT_EQ(s[1].A, 30);
    EXPECT_EQ(s[1].C, -0.5);
    EXPECT_EQ(s[2].A, 1.5);
    EXPECT_EQ(s[2].C, 0.2);
    EXPECT_EQ(s[2].ModelType, mtPower);
}

TEST(PlotTitleTest, TitleNamesTheCriterionAndTheFitError)
{
    EXPECT_EQ(PlotTitle(fmLeastSquares, "0.25000"), "Least Square: Fit Error 0.25000");
    EXPECT_EQ(PlotTitle(fmWeightedLeastSquares, "?"), "Weight Lest Square: Fit Error ?");
    EXPECT_EQ(PlotTitle(fmLeastSquares, ""), "Least Square");
}

TEST(PlotTicksTest, TickStepIsOneTwoOrFiveTimesAPowerOfTen)
{
    struct TCase {
        double Span, Step;
    };
    constexpr TCase kCases[] = {{10, 2}, {44, 10}, {1, 0.2}, {3, 0.5}, {7.5, 2}, {2.5e-7, 5e-8}, {0, 1}, {-4, 1}};
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Span);
        EXPECT_DOUBLE_EQ(NiceTickStep(c.Span), c.Step);
    }
}

TEST(PlotTicksTest, NiceAxisEndsOnWholeTicksWithAFewIntervals)
{
    struct TCase {
        double Lo, Hi, Min, Max, Step;
    };
    constexpr TCase kCases[] = {
        {0, 2.1, 0, 2.5, 0.5},     {0, 157500, 0, 200000, 50000}, {-63.6, 2.1, -70, 10, 10},
        {0, 1, 0, 1, 0.2},         {0, 0, 0, 1, 0.2},              {5, 5, 5, 6, 0.2},
        {0, 1.2e-9, 0, 1.2e-9, 2e-10}, {-1e308, 1e308, -1e308, 1e308, 5e307},
    };
    for (const TCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.Lo << " .. " << c.Hi);
        const TNiceAxis axis = NiceAxis(c.Lo, c.Hi);
        EXPECT_DOUBLE_EQ(axis.Step, c.Step);
        EXPECT_DOUBLE_EQ(axis.Min, c.Min);
        EXPECT_DOUBLE_EQ(axis.Max, c.Max);
        const double intervals = (axis.Max / axis.Step) - (axis.Min / axis.Step);
        EXPECT_GE(intervals, 2);
        EXPECT_LE(intervals, 10);
    }
    // any span from 1e-12 to 1e12: a handful of intervals, never thousands
    for (double span = 1e-12; span < 1e12; span *= 1.37) {
        SCOPED_TRACE(span);
        const TNiceAxis axis = NiceAxis(0, span);
        const double intervals = axis.Max / axis.Step;
        EXPECT_GE(intervals, 3);
        EXPECT_LE(intervals, 8);
    }
}

} // namespace
} // namespace kardel
