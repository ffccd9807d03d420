// Tests of the experimental variogram reader: the number rules, the line rules, the
// normalisation by the largest value, and what a failed load leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/data/Errors.h"
#include "core/io/VariogramReader.h"
#include "shell/LoadCommand.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using kardel::test::RecordingSink;

// The five-line example file: MaxGamma 2.0 from lag 3, normalised 0, 0.25, 1, 1, 0.5.
const std::string kFiveLines = "Semivariogram tail:Zn head:Zn\r\n"
                               "1 0.0 0.0 0\r\n"
                               "2 10.0 0.5 120\r\n"
                               "3 20.0 2.0 150\r\n"
                               "4 30.0 2.0 160\r\n"
                               "5 40.0 1.0 170\r\n";
// Gamma is the raw value divided by 2.0, so 0.5 becomes 0.25. Lags 3 and 4 share the maximum, and
// both are exactly 1.
const std::vector<LagEntry> kFiveLags = {{0, 0, 0}, {10, 0.25, 120}, {20, 1, 150}, {30, 1, 160}, {40, 0.5, 170}};

// A file of `lags` data lines, each with six columns as a variogram program writes them.
std::string ManyLags(int lags)
{
    std::string text = "Semivariogram, many lags\n";
    text.reserve(static_cast<std::size_t>(lags) * 64);
    char line[128];
    for (int i = 1; i <= lags; ++i) {
        // The values can be worked out for lag i: its distance is 2.5 i, its gamma repeats from 0
        // to 0.976 every 977 lags, so more lags do not raise the maximum, and its pairs run from
        // 100 to 149. The two last columns are there to be ignored. A line has 70 characters with
        // its line end, well within the buffer.
        std::snprintf(line, sizeof line, "%6d %11.3f %12.5f %9d %13.5f %13.5f\n", i, 2.5 * i, 0.001 * (i % 977), 100 + i % 50,
                      231.7, 231.6);
        text += line;
    }
    return text;
}

// Equality is exact: the reader rounds correctly, so a literal in a test gives the same double as
// the digits in the file, and the one division is repeatable.
void ExpectLags(const LagTable& lags, const std::vector<LagEntry>& expected)
{
    // The size is asserted first so that at(i) below stays within the table.
    ASSERT_EQ(lags.count(), static_cast<std::int32_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("lag index " + std::to_string(i));
        const LagEntry e = lags.at(static_cast<std::int32_t>(i));
        EXPECT_EQ(e.distance, expected[i].distance);
        EXPECT_EQ(e.gamma, expected[i].gamma);
        EXPECT_EQ(e.pairs, expected[i].pairs);
    }
}

void ExpectFailedLoad(const VariogramData& data, const RecordingSink& sink)
{
    EXPECT_EQ(data.lags.count(), 0);
    EXPECT_EQ(data.maxGamma(), -1.0);
    // The one message, then on a line of its own the detail of the fault.
    EXPECT_THAT(sink.Messages, ElementsAre(StartsWith(std::string(kFileErrorsText) + "\n")));
}

// ---------------------------------------------------------------------------------------------
// Number rules

TEST(ParseIntegerItemTest, AcceptsDecimalAndUnsignedHexFormsWithinThirtyTwoBits)
{
    struct Case { const char* Text; std::int32_t Value; };
    // Hexadecimal digits give the 32 bits as they are, not a magnitude: $FFFFFFFF is -1 and
    // 0X80000000 the lowest integer. Decimal text has to fit the signed range.
    constexpr Case kCases[] = {
        {"0", 0}, {"7", 7}, {"+7", 7}, {"-7", -7}, {"-0", 0}, {"007", 7},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"+2147483647", 2147483647},
        {"00000000000000000000000000000042", 42},
        {"$10", 16}, {"x1f", 31}, {"X1F", 31}, {"0x7FFFFFFF", 2147483647}, {"0X80000000", INT32_MIN},
        {"$FFFFFFFF", -1}, {"$0", 0}, {"0xabcdef", 0xabcdef}, {"$00000001", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Text);
        const std::optional<std::int32_t> v = ParseIntegerItem(c.Text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.Value);
    }
}

TEST(ParseIntegerItemTest, RejectsRealsWordsSignedHexAndValuesOutOfRange)
{
    // A sign and a hexadecimal prefix exclude each other, as in -$10. A leading blank is refused
    // as well: an item must come already cut out of its line.
    constexpr const char* kCases[] = {
        "", "+", "-", "1.0", "1e3", "1,5", "12a", "abc", "2147483648", "-2147483649", "99999999999999999999",
        "$", "x", "0x", "$100000000", "0x123456789", "$G", "0xFG", "-$10", "+0x10", "--1", "1-", " 1",
    };
    for (const char* text : kCases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseIntegerItem(text).has_value());
    }
}

TEST(ParseRealItemTest, AcceptsSignDigitsPointAndExponentInEveryCombination)
{
    struct Case { const char* Text; double Value; };
    // Digits may be missing altogether when a point or an exponent is there, so . and e5 are 0. An
    // exponent too large for 32 bits must not overflow a counter: 0e999999999999 is still 0.
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes down to 2^53.
    const Case kCases[] = {
        {"1.5", 1.5}, {"+1.5", 1.5}, {"15e-1", 1.5}, {".15E+1", 1.5}, {"-1.5", -1.5}, {"1.", 1.0},
        {"1.e2", 100.0}, {"-.5", -0.5}, {"+.5e1", 5.0}, {"0", 0.0}, {"42", 42.0}, {"1E308", 1e308},
        {".", 0.0}, {"e5", 0.0}, {".e5", 0.0}, {"+.", 0.0}, {"-e5", 0.0}, {"0e999999999999", 0.0},
        // correctly rounded: halfway between two doubles goes to the even one
        {"9007199254740993", 9007199254740992.0},
        {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        // below the normal range: the subnormal, or 0, quietly
        {"1e-310", 1e-310}, {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"1e-400", 0.0}, {"-1e-400", 0.0}, {"0.0000000000000000000000000000000000000000000000000000001e-300", 0.0},
        {"100000000000000000000000000000000000000e-400", 0.0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Text);
        const std::optional<double> v = ParseRealItem(c.Text);
        ASSERT_TRUE(v.has_value());
        // -0.0 equals 0.0 in this comparison, so the sign of -1e-400 is not tested.
        EXPECT_EQ(*v, c.Value);
    }
}

TEST(ParseRealItemTest, RejectsCommasNamesOtherExponentsAndStrayCharacters)
{
    // An exponent mark needs digits: 1e is refused though e5 is read. Names such as inf and the
    // 0x10 form, which strtod would take, are refused too, as is the D exponent.
    constexpr const char* kCases[] = {
        "", "+", "-", "1,5", "1.2.3", "1e", "1e+", "e", "1.5D0", "1.5d0", "inf", "-inf", "nan", "Infinity",
        "0x10", "$10", "1.5f", "--1", "+-1", "1e5.5", "1e--5", "abc", " 1", "1_000",
    };
    for (const char* text : kCases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseRealItem(text).has_value());
    }
}

TEST(ParseRealItemTest, ValueBeyondTheLargestDoubleRaisesOverflow)
{
    // The limit applies to the rounded value: 1.7976931348623159e308 lies nearer to the next step
    // above the largest double than to that double, so it overflows, while the same digits ending
    // in 157 are read. The digits count with the exponent: 0.001 cannot bring 99999999999999 back
    // into range.
    constexpr const char* kCases[] = {
        "1e400", "-1e309", "1.7976931348623159e308", "1000000000000000000000000000000000000000e300",
        "0.001e99999999999999", "1e2147483648",
    };
    for (const char* text : kCases) {
        SCOPED_TRACE(text);
        EXPECT_THAT([&] { (void)ParseRealItem(text); }, ThrowsMessage<OverflowError>(StrEq(kOverflowText)));
    }
}

TEST(NormaliseGammaTest, DividesAndMultipliesByMaxGammaWithTheArithmeticErrors)
{
    EXPECT_EQ(NormaliseGamma(0.5, 2.0), 0.25);
    EXPECT_EQ(DenormaliseGamma(0.25, 2.0), 0.5);
    // -1 is the largest value of a table with no lags, and dividing by it is plain arithmetic, not
    // an error.
    EXPECT_EQ(NormaliseGamma(-3.0, -1.0), 3.0);
    // The dividend decides between the two errors of a zero divisor: 1 / 0 is a division by zero,
    // 0 / 0 an invalid operation.
    EXPECT_THAT([] { (void)NormaliseGamma(1.0, 0.0); }, ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
    EXPECT_THAT([] { (void)NormaliseGamma(0.0, 0.0); }, ThrowsMessage<InvalidOperationError>(StrEq(kInvalidOpText)));
    EXPECT_THAT([] { (void)NormaliseGamma(1e300, 1e-300); }, ThrowsMessage<OverflowError>(StrEq(kOverflowText)));
    EXPECT_THAT([] { (void)DenormaliseGamma(1e300, 1e10); }, ThrowsMessage<OverflowError>(StrEq(kOverflowText)));
    EXPECT_EQ(DenormaliseGamma(1e-300, 1e-300), 0.0);  // underflow is quiet
}

// ---------------------------------------------------------------------------------------------
// Whole files from memory, one test per file. Every case first loads another file, so each also
// shows that a load replaces everything before it.

struct ReaderCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores, and must
    // differ from case to case.
    std::string Name;
    std::string Bytes;
    bool Loaded;
    std::vector<LagEntry> lags;   // normalised Gamma; empty for a failed load
    double MaxGamma;               // -1 for an empty or failed load
    double MaxGammaDistance = 0;   // Distance of maxGammaLag, to show which lag it came from
};

std::vector<ReaderCase> ReaderCases()
{
    const std::string longZeros(32, '0');
    const std::string longRealZero = "0." + std::string(62, '0');          // 64 characters
    const std::string fullLengthReal = "1.5" + std::string(61, '0');       // 64 characters, not cut
    return {
        // Reading that succeeds
        {"FiveLineExampleWithCrLf", kFiveLines, true, kFiveLags, 2.0, 20},
        {"FiveLineExampleWithLf", "T\n1 0.0 0.0 0\n2 10.0 0.5 120\n3 20.0 2.0 150\n4 30.0 2.0 160\n5 40.0 1.0 170\n", true,
         kFiveLags, 2.0, 20},
        {"BlankLinesBetweenDataLinesAreSkipped", "T\n\n1 0.0 0.0 0\r\n   \n\t\n2 10.0 0.5 120\n\r\n\n3 20.0 2.0 150\n"
         "4 30.0 2.0 160\n\n5 40.0 1.0 170\n", true, kFiveLags, 2.0, 20},
        {"TrailingBlankTextAddsNoLag", kFiveLines + "\r\n\n   \t\n  \n\n\t", true, kFiveLags, 2.0, 20},
        {"TrailingBlanksWithoutLineEndAddNoLag", kFiveLines + "    ", true, kFiveLags, 2.0, 20},
        {"CtrlZAfterTheLastLineEndEndsTheFile", kFiveLines + "\x1a" + "6 50.0 9.0 10\n", true, kFiveLags, 2.0, 20},
        {"CtrlZInsideALineEndsTheFileAndTheMissingNumbersReadZero", "T\n1 10 2 5\n2 20 4\x1a 7\n3 30 8 9\n", true,
         {{10, 0.5, 5}, {20, 1, 0}}, 4.0, 20},
        {"LastLineWithoutLineEndIsRead", "T\n1 10 2 5\n2 20 4 7", true, {{10, 0.5, 5}, {20, 1, 7}}, 4.0, 20},
        {"ColumnsAfterTheFourthAreIgnored", "T\n    1    10.000  1.00000    50   3.21000   3.30000\n"
         "    2    20.000  2.00000    60   3.10000  tail?\n", true, {{10, 0.5, 50}, {20, 1, 60}}, 2.0, 20},
        {"ThreeNumbersTakeThePairsFromTheNextLineWhichIsLost", "T\n1 10 1\n2 20 2 60 9\n3 30 4 70\n", true,
         {{10, 0.25, 2}, {30, 1, 70}}, 4.0, 30},
        {"ThreeNumbersAtTheEndOfTheFileGivePairsZero", "T\n1 10 2 5\n2 20 4\n\n  \n", true,
         {{10, 0.5, 5}, {20, 1, 0}}, 4.0, 20},
        {"OneNumberAtTheEndOfTheFileGivesAZeroLag", "T\n1 10 2 5\n7", true, {{10, 1, 5}, {0, 0, 0}}, 2.0, 10},
        {"TitleLineIsSkippedWhateverItHolds", "1 2 3 4 5\n1 10 2 5\n", true, {{10, 1, 5}}, 2.0, 10},
        {"ControlCharactersSeparateItems", "T\n1\t10\x01 2\x0b\x1f" "5\f\n", true, {{10, 1, 5}}, 2.0, 10},
        {"RealFormsAllReadOnePointFive", "T\n1 1.5 1 1\n2 +1.5 1 2\n3 15e-1 1 3\n4 .15E+1 2 4\n5 1.5e0 2 5\n6 -1.5 1 6\n",
         true, {{1.5, 0.5, 1}, {1.5, 0.5, 2}, {1.5, 0.5, 3}, {1.5, 1, 4}, {1.5, 1, 5}, {-1.5, 0.5, 6}}, 2.0, 1.5},
        {"LonePointAndBareExponentReadZero", "T\n1 . e5 3\n2 1 4 5\n", true, {{0, 0, 3}, {1, 1, 5}}, 4.0, 1},
        {"HexadecimalIntegers", "T\n$1 1 1 $10\n0x2 2 2 0x1F\nX3 3 3 X7FFFFFFF\n$FFFFFFFF 4 4 x4\n", true,
         {{1, 0.25, 16}, {2, 0.5, 31}, {3, 0.75, 2147483647}, {4, 1, 4}}, 4.0, 4},
        {"IntegerBoundsAndSigns", "T\n-2147483648 1 1 -0\n-2 2 2 2147483647\n+1 3 2 +5\n", true,
         {{1, 0.5, 0}, {2, 1, 2147483647}, {3, 1, 5}}, 2.0, 2},
        {"IntegerItemLongerThan32CharactersIsCut", "T\n" + longZeros + "7 2.5 3 9\n", true, {{7, 1, 3}}, 2.5, 7},
        {"RealItemLongerThan64CharactersIsCut", "T\n1 " + longRealZero + "25 4 9\n2 " + fullLengthReal + " 12.5 6\n",
         true, {{0, 1, 4}, {1.5, 0.5, 6}}, 25.0, 0},
        {"HugeDistanceAndTinyValueAreStored", "T\n1 1.7976931348623157e308 1e-400 1\n2 1e-310 2 2\n", true,
         {{std::numeric_limits<double>::max(), 0, 1}, {1e-310, 1, 2}}, 2.0, 1e-310},
        {"NegativeValuesDoNotBecomeTheMaximum", "T\n1 10 -0.5 1\n2 20 2 2\n", true, {{10, -0.25, 1}, {20, 1, 2}}, 2.0, 20},
        {"MalformedTextAfterTheFourthNumberIsSkipped", "T\n1 10 2 5 1,5 nan e\n2 20 4 6 ***\n", true,
         {{10, 0.5, 5}, {20, 1, 6}}, 4.0, 20},

        // Reading that fails: the table is left empty and MaxGamma at -1
        {"CommaAsDecimalSeparatorFails", "T\n1 1,5 1 1\n", false, {}, -1.0},
        {"CrOnlyFileIsOneTitleLineAndFails", "T\r1 10 2 5\r2 20 4 7\r", false, {}, -1.0},
        {"TitleLineOnlyFails", "Semivariogram, no lags", false, {}, -1.0},
        {"TitleLineAndBlankLinesOnlyFail", "T\n \n\t\r\n\n", false, {}, -1.0},
        {"EmptyFileFails", "", false, {}, -1.0},
        {"NegativePairsFail", "T\n1 10 1 5\n2 20 2 -5\n", false, {}, -1.0},
        {"PairsMinus1AsHexadecimalFail", "T\n1 10 1 $FFFFFFFF\n", false, {}, -1.0},
        {"AllValuesBelowZeroFail", "T\n1 10 -1.09 5\n2 20 -0.5 6\n", false, {}, -1.0},
        {"AllValuesBelowMinusOneFail", "T\n1 10 -3 5\n2 20 -2 6\n", false, {}, -1.0},
        {"AllValuesZeroOrBelowFail", "T\n1 10 -1 5\n2 20 0 6\n", false, {}, -1.0},
        {"MalformedLagNumberFails", "T\n1 10 1 5\n*** 20 2 6\n", false, {}, -1.0},
        {"LagNumberWrittenAsRealFails", "T\n1.0 10 1 5\n", false, {}, -1.0},
        {"PairsWrittenAsRealFails", "T\n1 10 1 5.0\n", false, {}, -1.0},
        {"WordLineAfterTheDataFails", kFiveLines + "Lag Distance Gamma Pairs\r\n6 50.0 1.0 10\r\n", false, {}, -1.0},
        {"WordInPlaceOfTheVariogramValueFails", "T\n1 10 high 5\n", false, {}, -1.0},
        {"MalformedLastLineDropsTheEarlierLagsToo", "T\n1 10 2 5\n2 20 3 6\n3 30 x 7\n", false, {}, -1.0},
        {"AllVariogramValuesZeroFailsInTheNormalisation", "T\n1 0 0 0\n2 10 0 5\n3 20 0 9\n", false, {}, -1.0},
        {"NormalisationOverflowFails", "T\n1 0 1e-300 1\n2 0 -1e300 1\n", false, {}, -1.0},
        {"ValueBeyondADoubleFails", "T\n1 10 1e400 5\n", false, {}, -1.0},
        {"NegativeDistanceBeyondADoubleFails", "T\n1 -1e309 1 5\n", false, {}, -1.0},
        {"PairsBeyondThirtyTwoBitsFail", "T\n1 10 1 2147483648\n", false, {}, -1.0},
        {"PairsBelowThirtyTwoBitsFail", "T\n1 10 1 -2147483649\n", false, {}, -1.0},
        {"IntegerCutAt32CharactersOutOfRangeFails", "T\n1" + longZeros + " 10 1 5\n", false, {}, -1.0},
        {"SignedHexFails", "T\n1 10 1 -$10\n", false, {}, -1.0},
        {"NineHexDigitsFail", "T\n1 10 1 $100000000\n", false, {}, -1.0},
        {"InfinityNameFails", "T\n1 10 inf 5\n", false, {}, -1.0},
        {"NotANumberNameFails", "T\n1 10 NaN 5\n", false, {}, -1.0},
        {"FortranDExponentFails", "T\n1 1.5D0 1 5\n", false, {}, -1.0},
        {"SignAloneFails", "T\n1 10 + 5\n", false, {}, -1.0},
        {"ExponentWithoutDigitsFails", "T\n1 10 1e+ 5\n", false, {}, -1.0},
        {"EightBitCharacterInANumberFails", "T\n1 10\xb5 1 5\n", false, {}, -1.0},
        {"CtrlZCannotRescueAMalformedNumberBeforeIt", "T\n1 10 1,5\x1a 5\n", false, {}, -1.0},
    };
}

class ReaderFileTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderFileTest, LoadsTheFileOrFailsLeavingNoLags)
{
    const ReaderCase& c = GetParam();
    VariogramData data;
    RecordingSink earlier;
    // Without the two lags loaded here, a failed load that kept old lags would look the same as
    // one that cleared them.
    ASSERT_TRUE(LoadInputBytes("Earlier file\n1 5.0 3.0 7\n2 6.0 3.5 8\n", data, earlier));
    ASSERT_EQ(data.lags.count(), 2);

    RecordingSink sink;
    EXPECT_EQ(LoadInputBytes(c.Bytes, data, sink), c.Loaded);
    if (!c.Loaded) {
        ExpectFailedLoad(data, sink);
        return;
    }
    EXPECT_THAT(sink.Messages, ElementsAre(StrEq(kFileLoadedText)));
    ExpectLags(data.lags, c.lags);
    EXPECT_EQ(data.maxGamma(), c.MaxGamma);
    // With no lags there is no lag the maximum could come from, so its distance is left open.
    if (!c.lags.empty()) {
        EXPECT_EQ(data.maxGammaLag.distance, c.MaxGammaDistance);
    }
}

// Each case becomes a test of its own, with the case name at the end of the test name, so one can
// be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Files, ReaderFileTest, ::testing::ValuesIn(ReaderCases()),
                         [](const ::testing::TestParamInfo<ReaderCase>& p) { return p.param.Name; });

// ---------------------------------------------------------------------------------------------
// The error behind a failed load, and the state before any load

TEST(ReadInputBytesTest, RaisesTheErrorOfTheFailureAndLeavesNoLags)
{
    struct Case { const char* Name; std::string Bytes; const char* Message; };
    // The zeros differ by their first value: 0 / 0 is invalid, but with -1 on lag 1 the largest
    // value is still 0 and -1 / 0 is a division by zero. In the last case the index is counted
    // from 0, so 100001 belongs to lag 100002.
    const Case kCases[] = {
        {"overflow", "T\n1 10 1e400 5\n", kOverflowText},
        {"all zero: 0 / 0", "T\n1 0 0 0\n2 10 0 5\n", kInvalidOpText},
        {"largest value 0: -1 / 0", "T\n1 10 -1 5\n2 0 0 0\n", kDivByZeroText},
        {"malformed", "T\n1 1,5 1 1\n", "Malformed number in the variogram file: '1,5'"},
        {"lag number", "T\n1.0 10 1 1\n", "Malformed number in the variogram file: '1.0'"},
        {"table full", ManyLags(LagTable::kCapacity + 1), "List index out of bounds (100001)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        VariogramData data;
        EXPECT_THAT([&] { ReadInputBytes(c.Bytes, data); }, ThrowsMessage<KardelError>(StrEq(c.Message)));
        EXPECT_EQ(data.lags.count(), 0);
        EXPECT_EQ(data.maxGamma(), -1.0);
    }
}

// What the user reads under the one error message: where the fault stands and what was found.
TEST(LoadInputBytesTest, AFailedLoadNamesTheLineColumnAndWhatWasFound)
{
    struct Case { const char* Name; std::string Bytes; std::string Detail; };
    const Case kCases[] = {
        {"comma", "T\n1 10 1 5\n2 1,5 1 1\n", "Line 3, column 3: Malformed number in the variogram file: '1,5'"},
        {"malformed lag number of a long table", "T\n999 10 1 5\n*** 20 2 6\n",
         "Line 3, column 1: Malformed number in the variogram file: '***'"},
        {"beyond a double", "T\n\n  1 10 1e400 5\n",
         "Line 3, column 8: The value '1e400' is not finite as a 64-bit float (Floating point overflow)"},
        {"negative pairs", "T\n1 10 1 5\n2 20 2 -7 0.3\n", "Line 3, column 8: The number of pairs is negative: -7"},
        {"empty", "", kEmptyFileText},
        {"title only", "Semivariogram tail:Zn head:Zn\n\n", kNoLagLineText},
        {"all zero", "T\n1 0 0 0\n2 10 0 5\n", "Line 2: Every variogram value is 0 (Invalid floating point operation)"},
        {"all below 0: the line of the largest", "T\n1 10 -3 5\n2 20 -1.09 6\n3 30 -2 7\n",
         "Line 3: Every variogram value is below 0"},
        {"NUL byte", std::string("T\n1 10 1\0 5\n", 13), "Line 2, column 7: The variogram file is not 8-bit text (UTF-16 or binary)"},
        {"byte-order mark", "\xff\xfeT\n", kNotEightBitText},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        VariogramData data;
        RecordingSink sink;
        EXPECT_FALSE(LoadInputBytes(c.Bytes, data, sink));
        EXPECT_THAT(sink.Messages, ElementsAre(std::string(kFileErrorsText) + "\n" + c.Detail));
    }
}

// For the data, 0 stands for no load yet, -1 for a load that left no lags.
TEST(ReadInputBytesTest, MaxGammaIsZeroBeforeAnyLoad)
{
    const VariogramData data;
    EXPECT_EQ(data.maxGamma(), 0.0);
    EXPECT_EQ(data.lags.count(), 0);
}

TEST(ReadInputBytesTest, TableHoldsExactly100001Lags)
{
    RecordingSink sink;
    VariogramData data;
    // Trailing blank text must not turn a full file into an overfull one.
    EXPECT_TRUE(LoadInputBytes(ManyLags(LagTable::kCapacity) + "\n\n   \n", data, sink));
    EXPECT_EQ(data.lags.count(), 100001);
    const LagEntry last = data.lags.at(100000);
    EXPECT_EQ(last.distance, 250002.5);
    EXPECT_EQ(last.pairs, 100 + 100001 % 50);
    EXPECT_EQ(data.maxGamma(), 0.976);

    RecordingSink full;
    // One lag too many refuses the whole file; the full table loaded above is dropped, not kept or
    // cut short.
    EXPECT_FALSE(LoadInputBytes(ManyLags(LagTable::kCapacity + 1), data, full));
    ExpectFailedLoad(data, full);
}

class InputSizeBoundTest : public kardel::test::TempDirTest {};

// Reading stops at a bound of its own: an endless stream or a huge file is refused with the one
// message instead of being read into memory without end.
TEST_F(InputSizeBoundTest, FilesAndStreamsBeyondTheBoundAreRefused)
{
    struct Case {
        const char* Name;
        std::string Path;
        std::uintmax_t SparseSize;  // 0: the path exists already
        bool Loads;
    };
    const std::string atBound = (FDir / "at-bound.out").string();
    const std::string beyond = (FDir / "beyond.out").string();
    const Case cases[] = {
        // Zero bytes up to its last line, one lag: a long title line, which a load skips.
        {"a file at the bound", atBound, kMaxInputFileBytes, true},
        {"a file one byte beyond", beyond, kMaxInputFileBytes + 1, false},
        {"an endless stream", "/dev/zero", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.SparseSize > 0) {
            std::ofstream(c.Path, std::ios::binary).close();
            std::filesystem::resize_file(c.Path, c.SparseSize);
            const std::string lastLines = "\n1 10 1 5\n";
            std::fstream file(c.Path, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(static_cast<std::streamoff>(c.SparseSize - lastLines.size()));
            file << lastLines;
        }
        RecordingSink sink;
        VariogramData data;
        EXPECT_EQ(LoadInputFile(c.Path, data, sink), c.Loads);
        if (c.Loads) {
            EXPECT_THAT(sink.Messages, ElementsAre(StrEq(kFileLoadedText)));
        } else {
            ExpectFailedLoad(data, sink);
        }
        if (c.SparseSize > 0) std::filesystem::remove(c.Path);
    }
}

TEST(ReadInputBytesTest, NumbersReadWithAPointUnderACommaLocale)
{
    // setlocale with a null pointer asks without changing. The name is copied, because a later
    // call may overwrite the text it points to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
        // A locale that is not installed returns null and changes nothing, so skipping below
        // leaves the locale as it was.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            comma = name;
            break;
        }
    }
    if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    VariogramData data;
    RecordingSink sink;
    const bool loaded = LoadInputBytes("T\n1 1.5 0.25 3\n2 2.5 0.5 4\n", data, sink);
    VariogramData commaData;
    RecordingSink commaSink;
    // Text with commas has to fail even here, where the C library's own functions would read 1,5
    // as a number.
    const bool commaLoaded = LoadInputBytes("T\n1 1,5 0,25 3\n", commaData, commaSink);
    // The locale belongs to the whole process, so it is put back before the checks; their outcome
    // cannot then leave it changed for later tests.
    std::setlocale(LC_NUMERIC, previous.c_str());

    EXPECT_TRUE(loaded) << comma;
    ExpectLags(data.lags, {{1.5, 0.5, 3}, {2.5, 1, 4}});
    EXPECT_FALSE(commaLoaded);
    ExpectFailedLoad(commaData, commaSink);
}

// ---------------------------------------------------------------------------------------------
// Real files

class LoadInputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process number keep apart tests that run at the same time in
        // several processes.
        FDir = std::filesystem::temp_directory_path() /
               ("kardel-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    // Returns the path to pass to a load. The stream is closed when the function ends, so the
    // bytes are in the file before the caller opens it.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path path = FDir / name;
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        return path.string();
    }

    std::filesystem::path FDir;
};

TEST_F(LoadInputFileTest, ReadsTheFileAsBytesAndReportsSuccess)
{
    VariogramData data;
    RecordingSink sink;
    EXPECT_TRUE(LoadInputFile(Write("five.out", kFiveLines + "\n\n"), data, sink));
    EXPECT_THAT(sink.Messages, ElementsAre(StrEq(kFileLoadedText)));
    ExpectLags(data.lags, kFiveLags);
    EXPECT_EQ(data.maxGamma(), 2.0);
}

TEST_F(LoadInputFileTest, FileThatCannotBeReadFailsAndDropsTheEarlierLoad)
{
    const std::string good = Write("five.out", kFiveLines);
    const std::string bad = Write("bad.out", "T\n1 10 1 5\n2 20 x 6\n");
    const std::string missing = (FDir / "missing.out").string();
    const std::string directory = FDir.string();
    // On Linux a directory can be opened for reading and fails at the first read, so it takes
    // another way to failure than the missing file.
    for (const std::string& name : {missing, directory, std::string(), bad}) {
        SCOPED_TRACE(name);
        VariogramData data;
        RecordingSink earlier;
        // The data are filled afresh for each name, so each failure has lags to drop.
        ASSERT_TRUE(LoadInputFile(good, data, earlier));
        RecordingSink sink;
        EXPECT_FALSE(LoadInputFile(name, data, sink));
        ExpectFailedLoad(data, sink);
    }
}

TEST(SampleFilesTest, EverySampleLoadsWithItsZeroLagAndNormalisedValues)
{
    struct Case { const char* File; std::int32_t lags; std::int32_t DataCount; };
    constexpr Case kCases[] = {
        {"gaussian-20.out", 20, 310}, {"spherical-18.out", 18, 420}, {"nested-25.out", 25, 560},
        {"lags-200.out", 200, 1800}, {"lags-2000.out", 2000, 12000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.File);
        VariogramData data;
        RecordingSink sink;
        ASSERT_TRUE(LoadInputFile(std::string(KARDEL_SOURCE_DIR) + "/examples/" + c.File, data, sink));
        ASSERT_EQ(data.lags.count(), c.lags);
        const LagEntry zero = data.lags.at(0);
        EXPECT_EQ(zero.distance, 0.0);
        EXPECT_EQ(zero.gamma, 0.0);
        EXPECT_EQ(zero.pairs, c.DataCount);
        EXPECT_GT(data.maxGamma(), 0.0);
        int atMaximum = 0;
        // Starting from 0 makes the check below refuse a negative first distance as well as a
        // later step back.
        double previousDistance = 0;
        for (const LagEntry& e : data.lags.entries()) {
            EXPECT_GE(e.gamma, 0.0);
            EXPECT_LE(e.gamma, 1.0);
            EXPECT_GE(e.distance, previousDistance);
            EXPECT_GT(e.pairs, 0);
            previousDistance = e.distance;
            // A value divided by itself is exactly 1, so equality without a tolerance finds the
            // lag of the maximum.
            if (e.gamma == 1.0) ++atMaximum;
        }
        // At least one, not exactly one, since lags may share the maximum.
        EXPECT_GE(atMaximum, 1);
    }
}

} // namespace
} // namespace kardel
