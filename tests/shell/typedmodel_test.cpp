// Tests of the model table's start state, the cell-text conversion and the fit error of the
// model typed into the table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

#include "core/data/Errors.h"
#include "shell/TypedModel.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr double kNoValue = -1;

using test::CommaLocale;

TEST(TMemoryModelTableTest, StartsInTheWindowsStartState)
{
    const MemoryModelTable table;
    EXPECT_EQ(table.rowCount(), 6);
    EXPECT_EQ(table.cell(kModelColumn, kHeaderRow), "Model");
    EXPECT_EQ(table.cell(kCheckColumn, kHeaderRow), "       ");
    EXPECT_EQ(table.cell(kCcColumn, kHeaderRow), "       Cc");
    EXPECT_EQ(table.cell(kRangeColumn, kHeaderRow), "\r         h");
    EXPECT_EQ(table.cell(kModelColumn, kExponentialRow), "Exponential");
    EXPECT_EQ(table.cell(kModelColumn, kPowerRow), "Power");
    for (int row = kNuggetRow; row <= kPowerRow; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table.isChecked(row), row == kNuggetRow || row == kSphericalRow);
        EXPECT_EQ(table.cell(kCcColumn, row), "");
        if (row != kNuggetRow) {
            EXPECT_EQ(table.cell(kRangeColumn, row), "");
        }
    }
}

TEST(TMemoryModelTableTest, NuggetRangeCellIsTheMergedHeaderAndNeverWritten)
{
    MemoryModelTable table;
    EXPECT_EQ(table.cell(kRangeColumn, kNuggetRow), kMergedHeaderText);
    EXPECT_EQ(table.cell(kRangeColumn, kNuggetRow).size(), 11U);
    table.setCell(kRangeColumn, kNuggetRow, "");
    EXPECT_EQ(table.cell(kRangeColumn, kNuggetRow), kMergedHeaderText);
    table.setCell(kRangeColumn, kSphericalRow, "12.5");
    table.setChecked(kPowerRow, true);
    EXPECT_EQ(table.cell(kRangeColumn, kSphericalRow), "12.5");
    EXPECT_TRUE(table.isChecked(kPowerRow));
}

TEST(CellTextToFloatTest, AcceptsTheConversionForm)
{
    struct Case {
        const char* Text;
        double Expected;
    };
    constexpr Case cases[] = {
        {"0.5", 0.5},     {"  0.5  ", 0.5}, {"+1.5", 1.5},    {"-2", -2},      {"1.", 1},
        {".5", 0.5},      {".", 0},         {"-.", 0},        {"1e", 1},       {"1e+", 1},       {".e", 0},
        {"1E-2", 0.01},   {"2.5e3", 2500},  {"007", 7},       {"0.1", 0.1},    {"1e-400", 0},
        {"125.50000", 125.5}, {"4.9406564584124654e-324", 4.9406564584124654e-324},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(CellTextToFloat(c.Text), c.Expected);
    }
}

TEST(CellTextToFloatTest, RejectsEverythingElseWithTheConversionMessage)
{
    for (const char* text : {"", "   ", "-", "+", "1,5", "1 000", "1.5.3", "e5", "1e5x", "0x10", "inf", "nan",
                             "1,000.5", "- 1", "\t1", "1\t", "1e--2", "abc"}) {
        SCOPED_TRACE(text);
        EXPECT_THAT([&] { (void)CellTextToFloat(text); },
                    ThrowsMessage<ConversionError>(StrEq(std::string("'") + text + "' is not a valid floating point value")));
    }
}

TEST(CellTextToFloatTest, ValuesBeyondTheDoubleRangeOverflow)
{
    EXPECT_THAT([] { (void)CellTextToFloat("1e400"); }, ThrowsMessage<OverflowError>(StrEq(kOverflowText)));
    EXPECT_THAT([] { (void)CellTextToFloat("-2e308"); }, ThrowsMessage<OverflowError>(StrEq(kOverflowText)));
    // Beyond the extended range the conversion itself fails.
    EXPECT_THAT([] { (void)CellTextToFloat("1e5000"); },
                ThrowsMessage<ConversionError>(StrEq("'1e5000' is not a valid floating point value")));
}

TEST(CellTextToFloatTest, ReadsTheLocalesSeparatorAndAlwaysAPoint)
{
    const CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(CellTextToFloat("1,5"), 1.5);
    EXPECT_EQ(CellTextToFloat("1.5"), 1.5);
    EXPECT_EQ(CellTextToFloat(","), 0);
    EXPECT_THROW((void)CellTextToFloat("1,5.3"), ConversionError);
    EXPECT_THROW((void)CellTextToFloat("1.000,5"), ConversionError);
}

// The data of the worked example: MaxGamma 2, raw lags (1, 1, 10) and (2, 2, 20), so the
// normalised variogram values are 0.5 and 1.
class TableFitErrorTest : public ::testing::Test {
public:  // the table of incomplete models sets the fixture up from lambdas
    void SetUp() override { Load({{1, 1, 10}, {2, 2, 20}}); }

    // Fills the lag table directly with raw rows, normalised by the largest value as a load
    // would leave them.
    void Load(std::initializer_list<LagEntry> rows)
    {
        FData.lags.clear();
        FData.maxGammaLag = {};
        for (const LagEntry& row : rows)
            if (row.gamma > FData.maxGammaLag.gamma) FData.maxGammaLag = row;
        for (const LagEntry& row : rows) {
            LagEntry* entry = nullptr;
            FData.lags.add(entry);
            *entry = row;
            entry->gamma = row.gamma / FData.maxGamma();
        }
    }

    void Row(int row, bool ticked, const std::string& cc, const std::string& a = "")
    {
        FTable.setChecked(row, ticked);
        FTable.setCell(kCcColumn, row, cc);
        if (row != kNuggetRow) FTable.setCell(kRangeColumn, row, a);
    }

    [[nodiscard]] double FitError(Criterion method = Criterion::LeastSquares) const
    {
        return ComputeTableFitError(FTable, FData, method);
    }

    VariogramData FData;
    MemoryModelTable FTable;
};

TEST_F(TableFitErrorTest, WorkedExampleWithTheNuggetAlone)
{
    // The nugget's range cell reads as the merged header's text, which never converts: it must
    // not be looked at.
    Row(kNuggetRow, true, "1");
    Row(kSphericalRow, false, "");
    EXPECT_EQ(FitErrorText(FitError(Criterion::LeastSquares), 5), "0.25000");
    EXPECT_EQ(FitErrorText(FitError(Criterion::WeightedLeastSquares), 5), "20.00000");
}

TEST_F(TableFitErrorTest, IncompleteModelsGiveNoValue)
{
    struct Case {
        const char* Name;
        std::function<void(TableFitErrorTest&)> Setup;
    };
    const Case cases[] = {
        {"no data loaded", [](TableFitErrorTest& t) { t.FData.lags.clear(); t.Row(kNuggetRow, true, "1"); }},
        {"no row ticked", [](TableFitErrorTest& t) { t.Row(kNuggetRow, false, "1"); t.Row(kSphericalRow, false, "1", "2"); }},
        {"empty nugget Cc", [](TableFitErrorTest& t) { t.Row(kNuggetRow, true, ""); t.Row(kSphericalRow, true, "1", "2"); }},
        {"empty spherical Cc", [](TableFitErrorTest& t) { t.Row(kNuggetRow, false, ""); t.Row(kSphericalRow, true, "", "2"); }},
        {"empty spherical a", [](TableFitErrorTest& t) { t.Row(kNuggetRow, false, ""); t.Row(kSphericalRow, true, "1", ""); }},
        {"negative nugget", [](TableFitErrorTest& t) { t.Row(kNuggetRow, true, "-0.1"); t.Row(kSphericalRow, true, "1", "2"); }},
        {"negative spherical range", [](TableFitErrorTest& t) { t.Row(kNuggetRow, false, ""); t.Row(kSphericalRow, true, "1", "-5"); }},
        {"negative power exponent", [](TableFitErrorTest& t) { t.Row(kSphericalRow, false, ""); t.Row(kPowerRow, true, "1", "-0.5"); t.Row(kNuggetRow, true, "0"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FTable = MemoryModelTable();
        SetUp();
        c.Setup(*this);
        EXPECT_EQ(FitError(Criterion::LeastSquares), kNoValue);
        EXPECT_EQ(FitError(Criterion::WeightedLeastSquares), kNoValue);
        EXPECT_EQ(FitErrorText(FitError(), 5), "?");
    }
}

TEST_F(TableFitErrorTest, OnlyTheNuggetsSignIsTested)
{
    // A negative spherical contribution and a range of exactly 0 are accepted.
    Row(kNuggetRow, true, "0");
    Row(kSphericalRow, true, "-0.3", "10");
    EXPECT_NE(FitError(), kNoValue);
    Row(kSphericalRow, true, "0.3", "0");
    // A spherical of range 0 is its sill everywhere: 0.15 at both lags.
    EXPECT_DOUBLE_EQ(FitError(), (0.5 - 0.15) * (0.5 - 0.15) + (1 - 0.15) * (1 - 0.15));
}

TEST_F(TableFitErrorTest, UnTickedRowsPlayNoPart)
{
    Row(kNuggetRow, true, "1");
    Row(kSphericalRow, false, "");
    Row(kExponentialRow, false, "garbage", "");
    EXPECT_EQ(FitErrorText(FitError(), 5), "0.25000");
}

TEST_F(TableFitErrorTest, ConversionErrorsComeFromTheUpperRowsFirst)
{
    // The nugget's bad text raises although the spherical row below is incomplete.
    Row(kNuggetRow, true, "1,5");
    Row(kSphericalRow, true, "", "");
    EXPECT_THAT([&] { (void)FitError(); }, ThrowsMessage<ConversionError>(StrEq("'1,5' is not a valid floating point value")));
    // Within a row the Cc text is converted before the a text.
    Row(kNuggetRow, false, "");
    Row(kSphericalRow, true, "-", "x");
    EXPECT_THAT([&] { (void)FitError(); }, ThrowsMessage<ConversionError>(StrEq("'-' is not a valid floating point value")));
    // A text of spaces is not empty: it goes to the conversion and fails there.
    Row(kSphericalRow, true, "0.5", "   ");
    EXPECT_THAT([&] { (void)FitError(); }, ThrowsMessage<ConversionError>(StrEq("'   ' is not a valid floating point value")));
}

TEST_F(TableFitErrorTest, ArithmeticErrorsOfTheCriteriaPropagate)
{
    Row(kNuggetRow, false, "");
    Row(kSphericalRow, false, "");
    Row(kExponentialRow, true, "1", "0");
    EXPECT_THAT([&] { (void)FitError(); }, ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));

    // Weighted least squares of a model that is 0 at a lag.
    Row(kExponentialRow, false, "");
    Row(kNuggetRow, true, "0");
    EXPECT_EQ(FitError(Criterion::LeastSquares), 0.25 + 1);
    EXPECT_THAT([&] { (void)FitError(Criterion::WeightedLeastSquares); }, ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));

    // With a MaxGamma of 0 a contribution of 0 normalises as 0 / 0.
    FData.maxGammaLag = {};
    EXPECT_THAT([&] { (void)FitError(); }, ThrowsMessage<InvalidOperationError>(StrEq(kInvalidOpText)));
}

TEST_F(TableFitErrorTest, PerfectFitShowsZero)
{
    Load({{1, 2, 10}, {2, 2, 20}});
    Row(kNuggetRow, true, "2");
    Row(kSphericalRow, false, "");
    EXPECT_EQ(FitError(), 0);
    EXPECT_EQ(FitErrorText(FitError(), 5), "0");
}

TEST_F(TableFitErrorTest, PointIsAcceptedUnderACommaLocale)
{
    const CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
    // What a fitting run writes back ("0.50000") and what the user types ("0,5") both convert.
    Row(kNuggetRow, true, "0.50000");
    Row(kSphericalRow, true, "0,5", "1,5");
    const double pointAndComma = FitError();
    Row(kSphericalRow, true, "0.5", "1.5");
    EXPECT_EQ(FitError(), pointAndComma);
    EXPECT_NE(pointAndComma, kNoValue);
}

TEST(FitErrorTextTest, ShowsAQuestionMarkForExactlyMinusOne)
{
    EXPECT_EQ(FitErrorText(-1, 5), "?");
    EXPECT_EQ(FitErrorText(-1.0000001, 5), "-1.00000");
    EXPECT_EQ(FitErrorText(0, 5), "0");
    EXPECT_EQ(FitErrorText(20, 5), "20.00000");
}

} // namespace
} // namespace kardel
