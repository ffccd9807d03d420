// Tests of the model table's start state, the cell-text conversion and the fit error of the
// model typed into the table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

#include "core/data/Errors.h"
#include "shell/TypedModel.h"

namespace kardel {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr double kNoValue = -1;

// Switches LC_NUMERIC to a locale with a decimal comma for the life of the guard.
class TCommaLocale {
public:
    TCommaLocale() : FPrevious(std::setlocale(LC_NUMERIC, nullptr))
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point == std::string(",")) {
                FActive = true;
                return;
            }
        std::setlocale(LC_NUMERIC, FPrevious.c_str());
    }
    ~TCommaLocale() { std::setlocale(LC_NUMERIC, FPrevious.c_str()); }
    TCommaLocale(const TCommaLocale&) = delete;
    TCommaLocale& operator=(const TCommaLocale&) = delete;
    [[nodiscard]] bool Active() const { return FActive; }

private:
    std::string FPrevious;
    bool FActive = false;
};

TEST(TMemoryModelTableTest, StartsInTheWindowsStartState)
{
    const TMemoryModelTable table;
    EXPECT_EQ(table.RowCount(), 6);
    EXPECT_EQ(table.Cell(ColModel, RowHeader), "Model");
    EXPECT_EQ(table.Cell(ColCheck, RowHeader), "       ");
    EXPECT_EQ(table.Cell(ColCc, RowHeader), "       Cc");
    EXPECT_EQ(table.Cell(ColA, RowHeader), "\r         h");
    EXPECT_EQ(table.Cell(ColModel, RowExponential), "Exponential");
    EXPECT_EQ(table.Cell(ColModel, RowPower), "Power");
    for (int row = RowNugget; row <= RowPower; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table.IsChecked(row), row == RowNugget || row == RowSpherical);
        EXPECT_EQ(table.Cell(ColCc, row), "");
        if (row != RowNugget) {
            EXPECT_EQ(table.Cell(ColA, row), "");
        }
    }
}

TEST(TMemoryModelTableTest, NuggetRangeCellIsTheMergedHeaderAndNeverWritten)
{
    TMemoryModelTable table;
    EXPECT_EQ(table.Cell(ColA, RowNugget), MergedHeaderText);
    EXPECT_EQ(table.Cell(ColA, RowNugget).size(), 11U);
    table.SetCell(ColA, RowNugget, "");
    EXPECT_EQ(table.Cell(ColA, RowNugget), MergedHeaderText);
    table.SetCell(ColA, RowSpherical, "12.5");
    table.SetChecked(RowPower, true);
    EXPECT_EQ(table.Cell(ColA, RowSpherical), "12.5");
    EXPECT_TRUE(table.IsChecked(RowPower));
}

TEST(CellTextToFloatTest, AcceptsTheConversionForm)
{
    struct TCase {
        const char* Text;
        double Expected;
    };
    constexpr TCase cases[] = {
        {"0.5", 0.5},     {"  0.5  ", 0.5}, {"+1.5", 1.5},    {"-2", -2},      {"1.", 1},
        {".5", 0.5},      {".", 0},         {"-.", 0},        {"1e", 1},       {"1e+", 1},       {".e", 0},
        {"1E-2", 0.01},   {"2.5e3", 2500},  {"007", 7},       {"0.1", 0.1},    {"1e-400", 0},
        {"125.50000", 125.5}, {"4.9406564584124654e-324", 4.9406564584124654e-324},
    };
    for (const TCase& c : cases) {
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
                    ThrowsMessage<EConvertError>(StrEq(std::string("'") + text + "' is not a valid floating point value")));
    }
}

TEST(CellTextToFloatTest, ValuesBeyondTheDoubleRangeOverflow)
{
    EXPECT_THAT([] { (void)CellTextToFloat("1e400"); }, ThrowsMessage<EOverflow>(StrEq(SOverflow)));
    EXPECT_THAT([] { (void)CellTextToFloat("-2e308"); }, ThrowsMessage<EOverflow>(StrEq(SOverflow)));
    // Beyond the extended range the conversion itself fails.
    EXPECT_THAT([] { (void)CellTextToFloat("1e5000"); },
                ThrowsMessage<EConvertError>(StrEq("'1e5000' is not a valid floating point value")));
}

TEST(CellTextToFloatTest, ReadsTheLocalesSeparatorAndAlwaysAPoint)
{
    const TCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(CellTextToFloat("1,5"), 1.5);
    EXPECT_EQ(CellTextToFloat("1.5"), 1.5);
    EXPECT_EQ(CellTextToFloat(","), 0);
    EXPECT_THROW((void)CellTextToFloat("1,5.3"), EConvertError);
    EXPECT_THROW((void)CellTextToFloat("1.000,5"), EConvertError);
}

// The data of the worked example: MaxGamma 2, raw lags (1, 1, 10) and (2, 2, 20), so the
// normalised variogram values are 0.5 and 1.
class TableFitErrorTest : public ::testing::Test {
public:  // the table of incomplete models sets the fixture up from lambdas
    void SetUp() override { Load({{1, 1, 10}, {2, 2, 20}}); }

    // Fills the lag table directly with raw rows, normalised by the largest value as a load
    // would leave them.
    void Load(std::initializer_list<TLagEntry> rows)
    {
        FData.Lags.Clear();
        FData.MaxGammaLag = {};
        for (const TLagEntry& row : rows)
            if (row.Gamma > FData.MaxGammaLag.Gamma) FData.MaxGammaLag = row;
        for (const TLagEntry& row : rows) {
            TLagEntry* entry = nullptr;
            FData.Lags.Add(entry);
            *entry = row;
            entry->Gamma = row.Gamma / FData.MaxGamma();
        }
    }

    void Row(int row, bool ticked, const std::string& cc, const std::string& a = "")
    {
        FTable.SetChecked(row, ticked);
        FTable.SetCell(ColCc, row, cc);
        if (row != RowNugget) FTable.SetCell(ColA, row, a);
    }

    [[nodiscard]] double FitError(TFitMethod method = fmLeastSquares) const
    {
        return ComputeTableFitError(FTable, FData, method);
    }

    TVariogramData FData;
    TMemoryModelTable FTable;
};

TEST_F(TableFitErrorTest, WorkedExampleWithTheNuggetAlone)
{
    // The nugget's range cell reads as the merged header's text, which never converts: it must
    // not be looked at.
    Row(RowNugget, true, "1");
    Row(RowSpherical, false, "");
    EXPECT_EQ(FitErrorText(FitError(fmLeastSquares), 5), "0.25000");
    EXPECT_EQ(FitErrorText(FitError(fmWeightedLeastSquares), 5), "20.00000");
}

TEST_F(TableFitErrorTest, IncompleteModelsGiveNoValue)
{
    struct TCase {
        const char* Name;
        std::function<void(TableFitErrorTest&)> Setup;
    };
    const TCase cases[] = {
        {"no data loaded", [](TableFitErrorTest& t) { t.FData.Lags.Clear(); t.Row(RowNugget, true, "1"); }},
        {"no row ticked", [](TableFitErrorTest& t) { t.Row(RowNugget, false, "1"); t.Row(RowSpherical, false, "1", "2"); }},
        {"empty nugget Cc", [](TableFitErrorTest& t) { t.Row(RowNugget, true, ""); t.Row(RowSpherical, true, "1", "2"); }},
        {"empty spherical Cc", [](TableFitErrorTest& t) { t.Row(RowNugget, false, ""); t.Row(RowSpherical, true, "", "2"); }},
        {"empty spherical a", [](TableFitErrorTest& t) { t.Row(RowNugget, false, ""); t.Row(RowSpherical, true, "1", ""); }},
        {"negative nugget", [](TableFitErrorTest& t) { t.Row(RowNugget, true, "-0.1"); t.Row(RowSpherical, true, "1", "2"); }},
        {"negative spherical range", [](TableFitErrorTest& t) { t.Row(RowNugget, false, ""); t.Row(RowSpherical, true, "1", "-5"); }},
        {"negative power exponent", [](TableFitErrorTest& t) { t.Row(RowSpherical, false, ""); t.Row(RowPower, true, "1", "-0.5"); t.Row(RowNugget, true, "0"); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FTable = TMemoryModelTable();
        SetUp();
        c.Setup(*this);
        EXPECT_EQ(FitError(fmLeastSquares), kNoValue);
        EXPECT_EQ(FitError(fmWeightedLeastSquares), kNoValue);
        EXPECT_EQ(FitErrorText(FitError(), 5), "?");
    }
}

TEST_F(TableFitErrorTest, OnlyTheNuggetsSignIsTested)
{
    // A negative spherical contribution and a range of exactly 0 are accepted.
    Row(RowNugget, true, "0");
    Row(RowSpherical, true, "-0.3", "10");
    EXPECT_NE(FitError(), kNoValue);
    Row(RowSpherical, true, "0.3", "0");
    // A spherical of range 0 is its sill everywhere: 0.15 at both lags.
    EXPECT_DOUBLE_EQ(FitError(), (0.5 - 0.15) * (0.5 - 0.15) + (1 - 0.15) * (1 - 0.15));
}

TEST_F(TableFitErrorTest, UnTickedRowsPlayNoPart)
{
    Row(RowNugget, true, "1");
    Row(RowSpherical, false, "");
    Row(RowExponential, false, "garbage", "");
    EXPECT_EQ(FitErrorText(FitError(), 5), "0.25000");
}

TEST_F(TableFitErrorTest, ConversionErrorsComeFromTheUpperRowsFirst)
{
    // The nugget's bad text raises although the spherical row below is incomplete.
    Row(RowNugget, true, "1,5");
    Row(RowSpherical, true, "", "");
    EXPECT_THAT([&] { (void)FitError(); }, ThrowsMessage<EConvertError>(StrEq("'1,5' is not a valid floating point value")));
    // Within a row the Cc text is converted before the a text.
    Row(RowNugget, false, "");
    Row(RowSpherical, true, "-", "x");
    EXPECT_THAT([&] { (void)FitError(); }, ThrowsMessage<EConvertError>(StrEq("'-' is not a valid floating point value")));
    // A text of spaces is not empty: it goes to the conversion and fails there.
    Row(RowSpherical, true, "0.5", "   ");
    EXPECT_THAT([&] { (void)FitError(); }, ThrowsMessage<EConvertError>(StrEq("'   ' is not a valid floating point value")));
}

TEST_F(TableFitErrorTest, ArithmeticErrorsOfTheCriteriaPropagate)
{
    Row(RowNugget, false, "");
    Row(RowSpherical, false, "");
    Row(RowExponential, true, "1", "0");
    EXPECT_THAT([&] { (void)FitError(); }, ThrowsMessage<EZeroDivide>(StrEq(SDivByZero)));

    // Weighted least squares of a model that is 0 at a lag.
    Row(RowExponential, false, "");
    Row(RowNugget, true, "0");
    EXPECT_EQ(FitError(fmLeastSquares), 0.25 + 1);
    EXPECT_THAT([&] { (void)FitError(fmWeightedLeastSquares); }, ThrowsMessage<EZeroDivide>(StrEq(SDivByZero)));

    // With a MaxGamma of 0 a contribution of 0 normalises as 0 / 0.
    FData.MaxGammaLag = {};
    EXPECT_THAT([&] { (void)FitError(); }, ThrowsMessage<EInvalidOp>(StrEq(SInvalidOp)));
}

TEST_F(TableFitErrorTest, PerfectFitShowsZero)
{
    Load({{1, 2, 10}, {2, 2, 20}});
    Row(RowNugget, true, "2");
    Row(RowSpherical, false, "");
    EXPECT_EQ(FitError(), 0);
    EXPECT_EQ(FitErrorText(FitError(), 5), "0");
}

TEST_F(TableFitErrorTest, PointIsAcceptedUnderACommaLocale)
{
    const TCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
    // What a fitting run writes back ("0.50000") and what the user types ("0,5") both convert.
    Row(RowNugget, true, "0.50000");
    Row(RowSpherical, true, "0,5", "1,5");
    const double pointAndComma = FitError();
    Row(RowSpherical, true, "0.5", "1.5");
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
