// Tests of FormatValue, the rule by which numbers become table and Fit Error texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "core/data/Errors.h"
#include "shell/FormatValue.h"

namespace kardel {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// One row of a table-driven test: FormatValue(X, Digits) has to give Expected character for
// character, and Name goes into the failure trace.
struct Case {
    const char* Name;
    double X;
    int Digits;
    const char* Expected;
};

// Checks the rows one by one with EXPECT, so a failing row does not hide the ones after it.
void ExpectTexts(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FormatValue(c.X, c.Digits), c.Expected);
    }
}

TEST(FormatValueTest, RoundsPositiveValuesToRoundDigits)
{
    // Two rows look alike but take different paths: 1e-9 is rounded and keeps its decimals as
    // "0.00000", while a value equal to zero, -0.0 included, gives the bare "0".
    ExpectTexts({
        {"rounds up", 0.123456, 5, "0.12346"},
        {"integer gets its decimals", 2, 5, "2.00000"},
        {"rounds up into the integer digit", 0.999999, 5, "1.00000"},
        {"several integer digits", 12.3456789, 5, "12.34568"},
        {"tiny value rounds to zero", 1e-9, 5, "0.00000"},
        {"exactly zero has no decimals", 0, 5, "0"},
        {"negative zero is zero", -0.0, 5, "0"},
        {"the error marker", 1e20, 5, "Error"},
        {"smallest unit", 0.00001, 5, "0.00001"},
        {"two decimals", 1.23456, 2, "1.23"},
        {"one decimal carrying into a new digit", 9.96, 1, "10.0"},
        {"eight decimals", 1.23456, 8, "1.23456000"},
        {"fit error of the worked example", 0.25, 5, "0.25000"},
    });
}

TEST(FormatValueTest, RoundsTheMagnitudeOfNegativeValuesAndKeepsTheSign)
{
    // The magnitude is rounded first and the sign put back afterwards: -0.999996 becomes 99999.6
    // units of 0.00001, rounds to 100000 and reads "-1.00000". When the rounded magnitude is 0, as
    // for -0.000001, the minus sign is dropped.
    ExpectTexts({
        {"exact negative integer", -1, 5, "-1.00000"},
        {"rounds away from zero", -1.234567, 5, "-1.23457"},
        {"rounds toward zero", -1.234562, 5, "-1.23456"},
        {"just above minus one", -0.999996, 5, "-1.00000"},
        {"smallest negative unit", -0.000012, 5, "-0.00001"},
        {"rounds to zero without a minus sign", -0.000001, 5, "0.00000"},
        {"negative error marker is a number", -1e20, 5, "-100000000000000000000.00000"},
    });
}

TEST(FormatValueTest, ShowsValuesBeyondTheIntegerRoundingInFullFixedNotation)
{
    // 2^63 / 10^5 is about 92233720368547.76: from there on the rounding step cannot form its
    // 64-bit integer, and the exact binary value is rounded instead.
    ExpectTexts({
        {"last value of the integer rounding", 92233720368547.75, 5, "92233720368547.75000"},
        {"first value beyond it", 92233720368548.0, 5, "92233720368548.00000"},
        {"binary fraction, half rounded away from zero", 92233720368548.015625, 5, "92233720368548.01563"},
        {"negative, half rounded away from zero", -92233720368548.015625, 5, "-92233720368548.01563"},
        {"exact binary value of a large integer", 123456789012345678.0, 5, "123456789012345680.00000"},
        {"largest double", std::numeric_limits<double>::max(), 1,
         "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781"
         "7154045895351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586"
         "8508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184"
         "124858368.0"},
    });
    // 1e300 has 301 integer digits; the point and the five decimals of the default rounding add
    // the other 6 characters.
    const std::string big = FormatValue(1e300);
    EXPECT_EQ(big.size(), 301U + 6U);
    // The digits after the leading 1 are those of the nearest double to 1e300, which shows that
    // the text is the exact binary value and not a 1 padded with zeros.
    EXPECT_EQ(big.substr(0, 20), "10000000000000000525");
    EXPECT_EQ(big.substr(big.size() - 6), ".00000");
}

TEST(FormatValueTest, RaisesForValuesThatAreNotNumbers)
{
    EXPECT_THAT([] { (void)FormatValue(std::numeric_limits<double>::infinity()); },
                ThrowsMessage<InvalidOperationError>(StrEq(kInvalidOpText)));
    EXPECT_THAT([] { (void)FormatValue(std::nan("")); }, ThrowsMessage<InvalidOperationError>(StrEq(kInvalidOpText)));
}

TEST(FormatValueTest, WritesAPointUnderACommaLocale)
{
    // With a null name setlocale only queries. The name is copied into a string because the
    // returned storage may be overwritten by the setlocale calls below.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    bool switched = false;
    // Locale names differ between systems, so several spellings are tried. A call that fails
    // returns null and leaves the current locale as it was, so the skip below has nothing to
    // restore.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
    // Both rounding paths are covered: -1.5 goes through the 64-bit integer, 1e15 lies above the
    // limit of about 92233720368547.76 and does not. The texts are compared after the old locale
    // is back, so a failed expectation cannot leave the comma locale set for later tests.
    const std::string negative = FormatValue(-1.5);
    const std::string large = FormatValue(1e15);
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(negative, "-1.50000");
    EXPECT_EQ(large, "1000000000000000.00000");
}

} // namespace
} // namespace kardel
