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
#include "core/model/Parameters.h"
#include "shell/PlotModel.h"
#include "shell/TypedModel.h"

namespace kardel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// One lag as a test writes it down, with gamma still in raw units; Fill turns it into a normalised
// table entry.
struct RawLag {
    double distance, gamma;
    std::int32_t pairs;
};

// The lag table as a load leaves it: raw Gamma divided by the largest one.
void Fill(VariogramData& data, const std::vector<RawLag>& rows)
{
    // Starting the maximum at -1 lets a first row with gamma 0 become the maximum. With no rows
    // the table stays empty and the maximum keeps its -1.
    data.lags.clear();
    data.maxGammaLag = {};
    data.maxGammaLag.gamma = -1;
    // The strict comparison keeps the first of several equal maxima: in kLags that is the lag at
    // distance 20, not the one at 30.
    for (const RawLag& r : rows)
        if (r.gamma > data.maxGammaLag.gamma) data.maxGammaLag = {r.distance, r.gamma, r.pairs};
    // A second pass is needed because the divisor is the largest gamma of the whole table. With
    // kLags, 0.5 is stored as 0.5 / 2 = 0.25. The call to add hands back the new entry through its
    // pointer argument.
    for (const RawLag& r : rows) {
        LagEntry* e = nullptr;
        data.lags.add(e);
        *e = {r.distance, NormaliseGamma(r.gamma, data.maxGamma()), r.pairs};
    }
}

// Five lags, MaxGamma 2 (lag 3), the first at distance 0.
const std::vector<RawLag> kLags = {{0, 0, 0}, {10, 0.5, 120}, {20, 2, 150}, {30, 2, 160}, {40, 1, 170}};

// Gives a test the five lags of kLags and a table with no ticked row. The table-driven tests also
// call SetUp themselves to go back to this state between their cases.
class PlotModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fill(Data, kLags);
        // Unticks the five structure rows, so that the rows a test ticks are the only ones in the
        // model. Cell texts are left alone; Tick overwrites those that the newly ticked rows use.
        for (int row = kNuggetRow; row <= kPowerRow; ++row) Table.setChecked(row, false);
    }

    void Tick(int row, const std::string& cc, const std::string& a = "")
    {
        // Ticks a row and writes its texts as a user would type them. The nugget has no range, so
        // its a argument is ignored and its range cell keeps the text it has.
        Table.setChecked(row, true);
        Table.setCell(kCcColumn, row, cc);
        if (row != kNuggetRow) Table.setCell(kRangeColumn, row, a);
    }

    // The normalised structure list that the ticked texts describe, written out by hand.
    static Structure MakeStructure(StructureType type, double a, double rawC)
    {
        // The divisor 2 is the MaxGamma of kLags, so this helper fits only tests that keep that
        // table. The range is a distance and is not scaled.
        return {type, a, rawC / 2};
    }

    VariogramData Data;
    MemoryModelTable Table;
};

TEST_F(PlotModelTest, PointsAreTheLagsOfNonZeroDistanceInRawUnits)
{
    // No row is ticked here: the points do not depend on there being a model.
    const PlotModel plot = BuildTablePlotModel(Data, Table);

    // Has to stop the test on failure, since the loop reads kLags[i + 1] and a fifth point would
    // run past its end.
    ASSERT_EQ(plot.Points.size(), 4U);
    for (std::size_t i = 0; i < plot.Points.size(); ++i) {
        SCOPED_TRACE(i);
        // The lag at distance 0 gives no point, so point i comes from row i + 1 of kLags. Lag
        // numbers count from 1 and keep the skipped lag: the first point is lag 2.
        const RawLag& lag = kLags[i + 1];
        EXPECT_EQ(plot.Points[i].LagNumber, static_cast<std::int32_t>(i + 2));
        EXPECT_EQ(plot.Points[i].distance, lag.distance);
        EXPECT_DOUBLE_EQ(plot.Points[i].Value, lag.gamma);
        EXPECT_EQ(plot.Points[i].pairs, lag.pairs);
    }
}

TEST_F(PlotModelTest, PairClassesGrowWithThePairsAndCoverEveryPoint)
{
    // The counts are uneven on purpose: a wide spread from 1 to 400, a repeated 400 and a negative
    // -3, which needs a class like the others.
    Fill(Data, {{1, 1, 1}, {2, 1, 4}, {3, 1, 9}, {4, 1, 100}, {5, 1, 400}, {6, 1, 400}, {7, 1, -3}});
    const PlotModel plot = BuildTablePlotModel(Data, Table);

    ASSERT_GE(plot.PairClasses.size(), 2U);
    ASSERT_LE(plot.PairClasses.size(), static_cast<std::size_t>(kPlotPairClasses));
    for (const PlotPoint& p : plot.Points) {
        SCOPED_TRACE(p.LagNumber);
        // These two checks stop the test before PairClass is used as an index.
        ASSERT_GE(p.PairClass, 0);
        ASSERT_LT(p.PairClass, static_cast<int>(plot.PairClasses.size()));
        const PairCountClass& c = plot.PairClasses[static_cast<std::size_t>(p.PairClass)];
        EXPECT_LE(c.MinPairs, p.pairs);
        EXPECT_GE(c.MaxPairs, p.pairs);
        // Classes follow the order of the counts: a point with more pairs may share the class of
        // one with fewer but may not fall into a lower one.
        for (const PlotPoint& q : plot.Points) {
            if (q.pairs > p.pairs) {
                EXPECT_GE(q.PairClass, p.PairClass);
            }
        }
    }
    // The classes run from few to many pairs, so the first starts at the smallest count and the
    // last ends at the largest.
    EXPECT_EQ(plot.PairClasses.front().MinPairs, -3);
    EXPECT_EQ(plot.PairClasses.back().MaxPairs, 400);

    // Two points with the same count have nothing to tell them apart and share a single class.
    Fill(Data, {{1, 1, 50}, {2, 1, 50}});
    EXPECT_EQ(BuildTablePlotModel(Data, Table).PairClasses.size(), 1U);
}

TEST_F(PlotModelTest, CurveIsTheModelTimesMaxGammaFromZeroToBeyondTheLastLag)
{
    Tick(kNuggetRow, "0.2");
    Tick(kSphericalRow, "1.8", "25");
    const PlotModel plot = BuildTablePlotModel(Data, Table);

    ASSERT_TRUE(plot.HasCurve()) << plot.Note;
    EXPECT_TRUE(plot.Note.empty());
    EXPECT_EQ(plot.Curve.front().distance, 0);
    // The curve runs a tenth beyond the last lag: 1.1 * 40 = 44.
    EXPECT_DOUBLE_EQ(plot.Curve.back().distance, 44);
    // That many intervals already need one sample more than their number; the range of the
    // spherical structure is a sample as well.
    EXPECT_GT(plot.Curve.size(), static_cast<std::size_t>(kPlotCurveIntervals));
    // Comparing with <= makes two equal neighbours count as out of order, so the distances must
    // rise strictly. A range that falls on a grid position may therefore not appear twice.
    EXPECT_TRUE(std::is_sorted(plot.Curve.begin(), plot.Curve.end(),
                               [](const CurveSample& a, const CurveSample& b) { return a.distance <= b.distance; }));

    // The expected curve is built apart from the table texts: raw contributions 0.2 and 1.8 become
    // 0.1 and 0.9, the model is evaluated in normalised units and the result is multiplied by
    // MaxGamma again.
    StructureList list{};
    list[0] = MakeStructure(StructureType::Nugget, 0, 0.2);
    list[1] = MakeStructure(StructureType::Spherical, 25, 1.8);
    for (const CurveSample& s : plot.Curve) {
        SCOPED_TRACE(s.distance);
        EXPECT_DOUBLE_EQ(s.Value, EvaluateModel(list, 2, s.distance) * Data.maxGamma());
    }

    // the range is a sample, where the spherical reaches the sill of 0.2 + 1.8
    const auto atRange = std::find_if(plot.Curve.begin(), plot.Curve.end(),
                                      [](const CurveSample& s) { return s.distance == 25; });
    // Must hold before atRange is dereferenced. The sample before it exists, because the curve
    // starts at distance 0 and the range is 25.
    ASSERT_NE(atRange, plot.Curve.end());
    EXPECT_DOUBLE_EQ(atRange->Value, 2);
    // Just short of the range the spherical is still rising, so the sill is reached at the range
    // itself and not earlier.
    EXPECT_LT(std::prev(atRange)->Value, 2);
    EXPECT_TRUE(plot.HasSill);
    EXPECT_DOUBLE_EQ(plot.Sill, 2);
}

TEST_F(PlotModelTest, RangeOffTheUniformGridIsStillASample)
{
    // The comparison below is exact, so it holds when the range read from the text is itself put
    // among the samples; a grid position merely close to it would not do.
    Tick(kSphericalRow, "2", "13.3337");
    const PlotModel plot = BuildTablePlotModel(Data, Table);

    EXPECT_TRUE(std::any_of(plot.Curve.begin(), plot.Curve.end(),
                            [](const CurveSample& s) { return s.distance == 13.3337; }));
}

TEST_F(PlotModelTest, PowerModelHasACurveButNoSill)
{
    Tick(kPowerRow, "0.1", "1.5");
    const PlotModel plot = BuildTablePlotModel(Data, Table);

    ASSERT_TRUE(plot.HasCurve()) << plot.Note;
    EXPECT_FALSE(plot.HasSill);
    // A power structure grows without limit, so there is no sill to draw. At distance 44 it
    // reaches 0.1 * 44^1.5, about 29.2, far above the highest point at 2, and the value axis has
    // to follow the curve.
    EXPECT_DOUBLE_EQ(plot.Curve.back().Value, 0.1 * std::pow(44.0, 1.5));
    EXPECT_GE(plot.YMax, plot.Curve.back().Value);
}

TEST_F(PlotModelTest, SillAddsTheNonPowerContributions)
{
    Tick(kNuggetRow, "0.1");
    Tick(kExponentialRow, "0.5", "10");
    Tick(kGaussianRow, "0.7", "20");
    Tick(kPowerRow, "0.01", "1");
    const PlotModel plot = BuildTablePlotModel(Data, Table);

    ASSERT_TRUE(plot.HasSill);
    // 0.1 + 0.5 + 0.7 = 1.3; the 0.01 of the power structure is a slope factor and is left out of
    // the sum.
    EXPECT_DOUBLE_EQ(plot.Sill, 1.3);
}

struct IncompleteCase {
    const char* Name;
    bool NoData;
    // The row is kept as text so that the three values fit one array; the loop converts it with
    // std::stoi. Row 1 is the nugget, 2 the spherical and 5 the power structure.
    std::vector<std::array<std::string, 3>> Ticked;  // row, Cc text, a text
    std::string Note;
};

TEST_F(PlotModelTest, EveryQuestionMarkCaseGivesNoCurveAndSaysWhy)
{
    // One incomplete or negative entry is enough to suppress the whole curve, even when another
    // ticked row is complete, and the note names the row at fault.
    const std::vector<IncompleteCase> cases = {
        {"no data loaded", true, {{"2", "1", "10"}}, kPlotNoDataText},
        {"no row ticked", false, {}, kPlotNoStructureText},
        {"empty Cc", false, {{"1", "0.1", ""}, {"2", "", "10"}}, "Spherical: Cc is empty"},
        {"empty a", false, {{"2", "1", ""}}, "Spherical: a is empty"},
        {"negative nugget", false, {{"1", "-0.1", ""}, {"2", "1", "10"}}, "Nugget: negative contribution"},
        {"negative a", false, {{"2", "1", "-5"}}, "Spherical: negative a"},
        {"empty row below a complete one", false, {{"2", "1", "10"}, {"5", "", ""}}, "Power: Cc is empty"},
    };
    for (const IncompleteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Tests of one fixture object share Data and Table across the cases, so the ticks and lags
        // of the previous case have to be undone first.
        SetUp();
        if (c.NoData) Fill(Data, {});
        for (const auto& [row, cc, a] : c.Ticked) Tick(std::stoi(row), cc, a);

        const PlotModel plot = BuildTablePlotModel(Data, Table);
        EXPECT_FALSE(plot.HasCurve());
        EXPECT_FALSE(plot.HasSill);
        EXPECT_EQ(plot.Note, c.Note);
        // the Fit Error box shows "?" for the same table
        EXPECT_EQ(ComputeTableFitError(Table, Data, Criterion::LeastSquares), -1);
    }
}

TEST_F(PlotModelTest, TextThatDoesNotConvertGivesItsMessageAsNote)
{
    struct Case {
        const char* Name;
        std::vector<std::array<std::string, 3>> Ticked;
        std::string Message;
    };
    // The text in the message is quoted as typed, which keeps a cell of two spaces visible. Such a
    // cell is a conversion error, unlike an empty one, which has a note of its own.
    const std::vector<Case> cases = {
        {"comma in Cc", {{"2", "1,5", "10"}}, "'1,5' is not a valid floating point value"},
        {"spaces in a", {{"2", "1", "  "}}, "'  ' is not a valid floating point value"},
        // rows are read top down: the upper row's error wins over the lower empty cell
        {"before an empty lower row", {{"1", "abc", ""}, {"2", "", ""}}, "'abc' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        for (const auto& [row, cc, a] : c.Ticked) Tick(std::stoi(row), cc, a);
        const PlotModel plot = BuildTablePlotModel(Data, Table);
        EXPECT_FALSE(plot.HasCurve());
        // Only the beginning and the quoted message are checked, which leaves the rest of the note
        // free to change.
        EXPECT_THAT(plot.Note, StartsWith("No model curve: "));
        EXPECT_THAT(plot.Note, HasSubstr(c.Message));
        EXPECT_EQ(plot.Points.size(), 4U);  // the points are drawn all the same
    }
}

TEST_F(PlotModelTest, ModelThatRaisesWhenEvaluatedGivesANote)
{
    // The texts convert without error, so the failure comes later, when the curve is evaluated.
    // The error must be turned into a note here and not leave BuildTablePlotModel as an exception.
    Tick(kExponentialRow, "1", "0");  // 0 / 0 at distance 0
    const PlotModel plot = BuildTablePlotModel(Data, Table);

    EXPECT_FALSE(plot.HasCurve());
    EXPECT_FALSE(plot.HasSill);
    EXPECT_EQ(plot.Note, std::string("No model curve: ") + kInvalidOpText);
}

TEST_F(PlotModelTest, NuggetACellIsNeverRead)
{
    Tick(kNuggetRow, "0.5");
    // the nugget's a cell reads as the merged header's text, which is no number
    const PlotModel plot = BuildTablePlotModel(Data, Table);

    ASSERT_TRUE(plot.HasCurve()) << plot.Note;
    // Sample 1 is the first one beyond distance 0. The raw 0.5 is normalised to 0.25 and
    // multiplied by MaxGamma 2 again.
    EXPECT_DOUBLE_EQ(plot.Curve[1].Value, 0.5);
}

TEST_F(PlotModelTest, LegendNamesTheTickedRowsWithTheirTexts)
{
    Tick(kNuggetRow, "0.1");
    Tick(kSphericalRow, "0.9", "");
    Tick(kPowerRow, "1e-2", "1.5");
    const PlotModel plot = BuildTablePlotModel(Data, Table);

    // Labels repeat the cell texts as typed, so "1e-2" is not reformatted, and an empty cell shows
    // as "(empty)". They are filled in although the missing range of the spherical row allows no
    // curve.
    EXPECT_EQ(plot.StructureLabels,
              (std::vector<std::string>{"Nugget: Cc 0.1", "Spherical: Cc 0.9, a (empty)", "Power: Cc 1e-2, a 1.5"}));
}

TEST_F(PlotModelTest, AxesStartAtZeroAndHoldEverythingDrawn)
{
    Tick(kSphericalRow, "2.5", "25");
    PlotModel plot = BuildTablePlotModel(Data, Table);
    EXPECT_EQ(plot.XMin, 0);
    EXPECT_EQ(plot.YMin, 0);
    EXPECT_DOUBLE_EQ(plot.XMax, 44);
    // The highest point lies at 2, so the axis has to take the curve, which reaches 2.5, into
    // account.
    EXPECT_GT(plot.YMax, 2.5);

    // a negative contribution takes the axis below 0
    Tick(kSphericalRow, "-1", "25");
    // The new text replaces the 2.5 in the same row. The curve now falls to -1 at distance 25, and
    // the strict comparison asks for some room below it.
    plot = BuildTablePlotModel(Data, Table);
    EXPECT_LT(plot.YMin, -1);
    EXPECT_EQ(plot.XMin, 0);
}

TEST_F(PlotModelTest, ValueAxisFollowsPointsAndCurveAndPlacesTheSill)
{
    struct Case {
        const char* Name;
        std::vector<std::array<std::string, 3>> Ticked;
        // Tells whether the sill lies on the value axis or beyond one of its ends.
        SillPlacement Place;
        // For the negative case the exponential has covered very little of its range at distance
        // 44: 3 * 44 / 100000 = 0.00132, so the curve falls to about -0.76 while the sill is at
        // -577.5. An axis stretched to that sill would flatten the points into a line.
        double LowestValue;  // the lowest point or curve value, raw
    };
    // points from 0.5 to 2; the curves are drawn up to distance 44
    const std::vector<Case> cases = {
        {"sill among the points", {{"1", "0.2", ""}, {"2", "1.8", "25"}}, SillPlacement::Inside, 0},
        {"negative sill of a long range", {{"3", "-577.5", "100000"}}, SillPlacement::Below, -577.5 * (1 - std::exp(-3 * 44 / 100000.0))},
        {"sill far above", {{"4", "100", "100000"}}, SillPlacement::Above, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        for (const auto& [row, cc, a] : c.Ticked) Tick(std::stoi(row), cc, a);
        const PlotModel plot = BuildTablePlotModel(Data, Table);
        ASSERT_TRUE(plot.HasCurve()) << plot.Note;
        ASSERT_TRUE(plot.HasSill);
        EXPECT_EQ(plot.SillPlace, c.Place);

        // Starts from 0, which the axis includes, and 2, the highest point; the loop then widens
        // the interval by the curve values.
        double lo = 0, hi = 2;
        for (const CurveSample& s : plot.Curve) {
            lo = std::min(lo, s.Value);
            hi = std::max(hi, s.Value);
        }
        EXPECT_NEAR(lo, c.LowestValue, 1e-9);
        EXPECT_LE(plot.YMin, lo);
        EXPECT_GE(plot.YMax, hi);
        // no more than a tick interval beyond what is drawn at either end
        EXPECT_GT(plot.YMin, lo - 2 * plot.YStep);
        EXPECT_LT(plot.YMax, hi + 2 * plot.YStep);
        // Compares two truth values: the sill is called Inside exactly when it lies between the
        // two ends of the axis, the ends included.
        EXPECT_EQ(plot.SillPlace == SillPlacement::Inside, plot.Sill >= plot.YMin && plot.Sill <= plot.YMax);
    }
}

TEST_F(PlotModelTest, LegendLabelNamesTheModelOnceWithItsStructures)
{
    Tick(kNuggetRow, "0.2");
    Tick(kSphericalRow, "1.8", "25");
    Tick(kPowerRow, "1e-2", "");
    // The legend puts the range on an indented line of its own, while StructureLabels keeps it on
    // the line of the contribution. The nugget has no range line.
    EXPECT_EQ(ModelLegendLabel(BuildTablePlotModel(Data, Table)),
              "Model\nNugget: Cc 0.2\nSpherical: Cc 1.8\n  a 25\nPower: Cc 1e-2\n  a (empty)");
}

TEST_F(PlotModelTest, LargeUnitsGiveAFewTicksOnBothAxes)
{
    // a zinc variogram: distances to 1500 m, values to about 1.5e5
    std::vector<RawLag> lags = {{0, 0, 155}};
    // The values follow the same nugget and exponential structure that is ticked below, so the
    // curve runs through the points; the last one, at 1500, is about 149100.
    for (int i = 1; i <= 15; ++i) lags.push_back({100.0 * i, 20000 + 130000 * (1 - std::exp(-3 * 100.0 * i / 900)), 300});
    Fill(Data, lags);
    Tick(kNuggetRow, "20000");
    Tick(kExponentialRow, "130000", "900");
    const PlotModel plot = BuildTablePlotModel(Data, Table);

    // The distance axis ends at 1.1 * 1500 = 1650 and is not extended to a whole tick, so its last
    // tick is at 1500.
    EXPECT_DOUBLE_EQ(plot.XMax, 1650);
    EXPECT_EQ(plot.XStep, 500);
    EXPECT_EQ(plot.YMin, 0);
    // The value axis, by contrast, ends on a tick: with the sill at 150000 it goes up to 200000,
    // four steps of 50000.
    EXPECT_EQ(plot.YMax, 200000);
    EXPECT_EQ(plot.YStep, 50000);
}

TEST_F(PlotModelTest, StructureListPlotShowsTheRunsValues)
{
    // The contributions are given normalised, as a run holds them. With MaxGamma 2 the labels show
    // them as 0.2 and 1.8 in raw units.
    StructureList list{};
    list[0] = {StructureType::Nugget, 0, 0.1};
    list[1] = {StructureType::Spherical, 25.123456, 0.9};
    const PlotModel plot = BuildStructurePlotModel(Data, list, 2, kDefaultRoundDigits);

    ASSERT_TRUE(plot.HasCurve()) << plot.Note;
    EXPECT_EQ(plot.StructureLabels,
              (std::vector<std::string>{"Nugget: Cc " + FormatValue(0.2), "Spherical: Cc " + FormatValue(1.8) + ", a " +
                                                                             FormatValue(25.123456)}));
    EXPECT_DOUBLE_EQ(plot.Sill, 2);
    // The curve uses the full range 25.123456 although its label shows the rounded 25.12346.
    for (const CurveSample& s : plot.Curve) EXPECT_DOUBLE_EQ(s.Value, EvaluateModel(list, 2, s.distance) * 2);

    // A count of 0 means no structures, whatever the list holds. Once the lags are gone, the same
    // list with a count of 2 gives the note about missing data instead.
    EXPECT_EQ(BuildStructurePlotModel(Data, list, 0, kDefaultRoundDigits).Note, kPlotNoStructureText);
    Fill(Data, {});
    EXPECT_EQ(BuildStructurePlotModel(Data, list, 2, kDefaultRoundDigits).Note, kPlotNoDataText);
}

TEST(PlotParametersTest, ParameterVectorIsReadLikeTheObjectiveReadsIt)
{
    NestedModel types;
    types.append({StructureType::Nugget, 0, 0});
    types.append({StructureType::Spherical, 0, 0});
    types.append({StructureType::Power, 0, 0});
    const std::vector<double> x = {-0.1, -30, -0.5, PowerParameterOf(1.5), 0.2};
    const StructureList s = UnpackedModel(types, x).structures;

    EXPECT_EQ(s[0].c, 0.1);
    EXPECT_EQ(s[1].a, 30);
    EXPECT_EQ(s[1].c, -0.5);
    EXPECT_DOUBLE_EQ(s[2].a, 1.5);
    EXPECT_EQ(s[2].c, 0.2);
    EXPECT_EQ(s[2].type, StructureType::Power);
}

TEST(PlotTitleTest, TitleNamesTheCriterionAndTheFitError)
{
    EXPECT_EQ(PlotTitle(Criterion::LeastSquares, "0.25000"), "Least Square: Fit Error 0.25000");
    EXPECT_EQ(PlotTitle(Criterion::WeightedLeastSquares, "?"), "Weight Lest Square: Fit Error ?");
    // With an empty error text the colon and the words after it are dropped too.
    EXPECT_EQ(PlotTitle(Criterion::LeastSquares, ""), "Least Square");
}

TEST(PlotTicksTest, TickStepIsOneTwoOrFiveTimesAPowerOfTen)
{
    struct Case {
        double Span, Step;
    };
    // The steps give few intervals: 10 / 2 = 5, and 3 / 0.5 = 6. A span of 0 or below has no scale
    // to go by and gets the step 1.
    constexpr Case kCases[] = {{10, 2}, {44, 10}, {1, 0.2}, {3, 0.5}, {7.5, 2}, {2.5e-7, 5e-8}, {0, 1}, {-4, 1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Span);
        EXPECT_DOUBLE_EQ(NiceTickStep(c.Span), c.Step);
    }
}

TEST(PlotTicksTest, NiceAxisEndsOnWholeTicksWithAFewIntervals)
{
    struct Case {
        double Lo, Hi, Min, Max, Step;
    };
    // The ends move outward to whole ticks: -63.6 to 2.1 with step 10 becomes -70 to 10. An
    // interval of no width is widened by 1, so 5 to 5 becomes 5 to 6. In the last row the span of
    // 2e308 exceeds the largest double, yet ends and step must stay finite.
    constexpr Case kCases[] = {
        {0, 2.1, 0, 2.5, 0.5},     {0, 157500, 0, 200000, 50000}, {-63.6, 2.1, -70, 10, 10},
        {0, 1, 0, 1, 0.2},         {0, 0, 0, 1, 0.2},              {5, 5, 5, 6, 0.2},
        {0, 1.2e-9, 0, 1.2e-9, 2e-10}, {-1e308, 1e308, -1e308, 1e308, 5e307},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.Lo << " .. " << c.Hi);
        const NiceAxisRange axis = NiceAxis(c.Lo, c.Hi);
        EXPECT_DOUBLE_EQ(axis.Step, c.Step);
        EXPECT_DOUBLE_EQ(axis.Min, c.Min);
        EXPECT_DOUBLE_EQ(axis.Max, c.Max);
        // Each end is divided by the step before subtracting. For the row of -1e308 to 1e308, Max
        // - Min would overflow to infinity; this way it is 2 - (-2) = 4.
        const double intervals = (axis.Max / axis.Step) - (axis.Min / axis.Step);
        EXPECT_GE(intervals, 2);
        EXPECT_LE(intervals, 10);
    }
    // any span from 1e-12 to 1e12: a handful of intervals, never thousands
    for (double span = 1e-12; span < 1e12; span *= 1.37) {
        SCOPED_TRACE(span);
        const NiceAxisRange axis = NiceAxis(0, span);
        const double intervals = axis.Max / axis.Step;
        EXPECT_GE(intervals, 3);
        EXPECT_LE(intervals, 8);
    }
}

} // namespace
} // namespace kardel
