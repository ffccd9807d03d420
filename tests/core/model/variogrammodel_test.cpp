// Tests of the nested variogram model and its power function.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/data/Errors.h"
#include "core/model/VariogramModel.h"

namespace kardel {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Absolute margin for EXPECT_NEAR, used where an expected value carries rounding of its own. Tests
// about exact sills, exact products or the stored sum compare with EXPECT_EQ instead.
constexpr double kTol = 1e-12;

// Fills the list from slot 0 in the order given and leaves the remaining slots value-initialised.
// The number of items is not kept, so each caller passes its own count to EvaluateModel. There
// must be no more items than StructureList has slots.
StructureList Structures(std::initializer_list<Structure> items)
{
    StructureList list{};
    std::size_t i = 0;
    for (const Structure& s : items) list[i++] = s;
    return list;
}

// The order shows where two rules could apply: 0 to the power 0 gives 1 because the exponent is
// looked at before the base. A negative base works with an integral exponent since squaring needs
// no logarithm: -2 * -2 * -2 = -8.
TEST(RaiseToPowerTest, FollowsItsFourRulesInOrder)
{
    struct Case {
        const char* Name;
        Extended Base, Exponent, Expected;
    };
    const Case cases[] = {
        {"zero exponent on zero base", 0, 0, 1},
        {"zero exponent on negative base", -3, 0, 1},
        {"zero base, positive fractional exponent", 0, 0.5L, 0},
        {"zero base, positive integral exponent", 0, 3, 0},
        {"integral exponent by squaring", 3, 5, 243},
        {"negative base, odd exponent", -2, 3, -8},
        {"negative integral exponent", 2, -3, 0.125L},
        {"largest integral exponent of the squaring rule", 1, 2147483647.0L, 1},
        {"fractional exponent by the logarithm", 4, 1.5L, std::exp(1.5L * std::log(4.0L))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The comparison is exact, so the fractional case expects the same exp(1.5 ln 4)
        // expression rather than a literal 8, which could differ in the last bits.
        EXPECT_EQ(RaiseToPower(c.Base, c.Exponent), c.Expected);
    }
}

TEST(RaiseToPowerTest, SquaringIsExactProducts)
{
    // (h/a)^3 by squaring is x * (x * x) in extended, not exp(3 ln x).
    const Extended x = 0.1L;
    EXPECT_EQ(RaiseToPower(x, 3), x * (x * x));
    EXPECT_EQ(RaiseToPower(x, 2), x * x);
}

// A zero base with a negative exponent is a division by zero whether the exponent is integral or
// not, while a negative base fails once the logarithm is needed. So -1 to the power 4294967296
// raises, although the exponent is even.
TEST(RaiseToPowerTest, RaisesForUndefinedOrOverflowingPowers)
{
    EXPECT_THAT([] { (void)RaiseToPower(-4, 0.5L); }, ThrowsMessage<InvalidOperationError>(StrEq(kInvalidOpText)));
    EXPECT_THAT([] { (void)RaiseToPower(0, -2); }, ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
    EXPECT_THAT([] { (void)RaiseToPower(0, -0.5L); }, ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
    // An integral exponent beyond 2147483647 goes through the logarithm.
    EXPECT_THAT([] { (void)RaiseToPower(-1, 4294967296.0L); }, ThrowsMessage<InvalidOperationError>(StrEq(kInvalidOpText)));
    // The result would be 1e30000, beyond even an 80-bit extended, whose limit is near 1.2e4932.
    EXPECT_THAT([] { (void)RaiseToPower(1e300L, 100); }, ThrowsMessage<OverflowError>(StrEq(kOverflowText)));
}

TEST(EvaluateModelTest, GivesTheKnownValuesOfEachStructure)
{
    struct Case {
        const char* Name;
        StructureType Type;
        // For the spherical, exponential and gaussian types a is the range, for the power type it
        // is the exponent, and c scales the structure. H is the distance at which the model is
        // evaluated.
        double a, c, H, Expected;
    };
    // The exponential is 1 - exp(-3h/a), so at h = a it has reached about 0.9502 of its sill.
    const double e3 = 1 - std::exp(-3.0);
    // The gaussian squares h/a: at h = 5 and a = 10 the exponent is -3 * 0.25 = -0.75.
    const double g = 1 - std::exp(-0.75);
    // Worked values: the spherical at h/a = 0.5 gives 1.5 * 0.5 - 0.5 * 0.125 = 0.6875, and the
    // power 1.5 at 4 gives 8. With a range of 0 the spherical is at its sill even at h = 0.
    const Case cases[] = {
        {"nugget at h = 0", StructureType::Nugget, 0, 0.3, 0, 0.3},
        {"nugget ignores its A", StructureType::Nugget, -7, 0.3, 12, 0.3},
        {"spherical inside the range", StructureType::Spherical, 10, 1, 5, 0.6875},
        {"spherical at the range", StructureType::Spherical, 10, 1, 10, 1},
        {"spherical beyond the range", StructureType::Spherical, 10, 1, 15, 1},
        {"spherical at h = 0", StructureType::Spherical, 10, 1, 0, 0},
        {"spherical of range 0 at h = 0", StructureType::Spherical, 0, 0.4, 0, 0.4},
        {"spherical of range 0 at h = 3", StructureType::Spherical, 0, 0.4, 3, 0.4},
        {"exponential at its practical range", StructureType::Exponential, 10, 1, 10, e3},
        {"exponential far beyond the range underflows to its sill", StructureType::Exponential, 1, 0.7, 1e6, 0.7},
        {"gaussian at half its range", StructureType::Gaussian, 10, 1, 5, g},
        {"power 1.5 at 4", StructureType::Power, 1.5, 1, 4, 8},
        {"power 0 at h = 0", StructureType::Power, 0, 1, 0, 1},
        {"power 1 at h = 0", StructureType::Power, 1, 1, 0, 0},
        {"power at the inclusive bound 2", StructureType::Power, 2, 1, 3, 9},
        {"power 2.5 is the tiny constant", StructureType::Power, 2.5, 1, 4, 1e-23},
        {"power 2.5 ignores its coefficient", StructureType::Power, 2.5, 50, 0, 1e-23},
        {"power below the bounds is the tiny constant", StructureType::Power, -0.1, 3, 2, 1e-23},
        {"unknown code adds nothing", static_cast<StructureType>(5), 1, 1, 1, 0},
        {"code 255 adds nothing", static_cast<StructureType>(255), 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const StructureList list = Structures({{c.Type, c.a, c.c}});
        EXPECT_NEAR(EvaluateModel(list, 1, c.H), c.Expected, kTol);
    }
}

TEST(EvaluateModelTest, SphericalReachesItsSillExactly)
{
    const StructureList list = Structures({{StructureType::Spherical, 10, 0.37}});
    EXPECT_EQ(EvaluateModel(list, 1, 10), 0.37);
    // Far beyond the range the cubic must not be evaluated: at h/a = 1e8 it would be about -5e23
    // instead of 1.
    EXPECT_EQ(EvaluateModel(list, 1, 1e9), 0.37);
}

TEST(EvaluateModelTest, NestedStructuresAddUpToTheCount)
{
    // With a count of 2 the sum is 0.1 + 0.9 * 0.6875 = 0.71875. The 100 in the third slot would
    // show at once if the count were ignored.
    StructureList list = Structures({{StructureType::Nugget, 0, 0.1}, {StructureType::Spherical, 10, 0.9}, {StructureType::Nugget, 0, 100}});
    EXPECT_NEAR(EvaluateModel(list, 2, 5), 0.71875, kTol);
    // The third structure lies behind the count; 0 or less structures give 0.
    EXPECT_EQ(EvaluateModel(list, 0, 5), 0);
    EXPECT_EQ(EvaluateModel(list, -3, 5), 0);
    // An unknown code between known ones leaves the sum as it is.
    list[1].type = static_cast<StructureType>(9);
    // Now all three slots count, but the middle one adds nothing: 0.1 + 0 + 100.
    EXPECT_NEAR(EvaluateModel(list, 3, 5), 100.1, kTol);
}

TEST(NestedModelTest, ModelsAreEqualByTheStructuresInUseAlone)
{
    NestedModel a;
    a.append({StructureType::Nugget, 0, 0.2});
    a.append({StructureType::Spherical, 100, 0.8});
    NestedModel b = a;
    b.structures[2] = {StructureType::Gaussian, 5, 1};  // beyond the structures in use
    EXPECT_EQ(a, b);
    b.count = 3;
    EXPECT_NE(a, b);
    b = a;
    b.structures[1].a = 100.00000000000001;
    EXPECT_NE(a, b);
    b = a;
    b.structures[1].type = StructureType::Exponential;
    EXPECT_NE(a, b);
}

TEST(EvaluateModelTest, StoresTheSumAsADoubleAfterEveryStructure)
{
    // 1 + 1e-17 rounds back to 1 when stored; in extended it would survive until the third
    // structure took it away again, and the result would not be exactly 0.
    const StructureList list = Structures({{StructureType::Nugget, 0, 1}, {StructureType::Nugget, 0, 1e-17}, {StructureType::Nugget, 0, -1}});
    // Equality is needed here, as the leftover of about 1e-17 would pass within kTol.
    EXPECT_EQ(EvaluateModel(list, 3, 1), 0);
}

// ThrowsMessage checks both the exception type and its exact text. Unlike the spherical, the
// exponential and gaussian have no special case for a range of 0, so the division itself decides
// the error.
TEST(EvaluateModelTest, RaisesTheArithmeticErrorsOfItsFormulas)
{
    const StructureList exponential = Structures({{StructureType::Exponential, 0, 1}});
    const StructureList gaussian = Structures({{StructureType::Gaussian, 0, 1}});
    const StructureList fractionalPower = Structures({{StructureType::Power, 0.5, 1}});
    const StructureList huge = Structures({{StructureType::Nugget, 0, 1.7e308}, {StructureType::Nugget, 0, 1.7e308}});
    EXPECT_THAT([&] { (void)EvaluateModel(exponential, 1, 1); }, ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
    // At h = 0 the quotient is 0 / 0, an invalid operation, not a division by zero.
    EXPECT_THAT([&] { (void)EvaluateModel(exponential, 1, 0); }, ThrowsMessage<InvalidOperationError>(StrEq(kInvalidOpText)));
    EXPECT_THAT([&] { (void)EvaluateModel(gaussian, 1, 2); }, ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
    EXPECT_THAT([&] { (void)EvaluateModel(gaussian, 1, 0); }, ThrowsMessage<InvalidOperationError>(StrEq(kInvalidOpText)));
    // A negative distance reaches the power function as a negative base, and the exponent 0.5
    // needs its logarithm.
    EXPECT_THAT([&] { (void)EvaluateModel(fractionalPower, 1, -1); }, ThrowsMessage<InvalidOperationError>(StrEq(kInvalidOpText)));
    // Each term fits a double, but their sum of 3.4e308 exceeds the limit of about 1.8e308 when it
    // is stored after the second structure.
    EXPECT_THAT([&] { (void)EvaluateModel(huge, 2, 1); }, ThrowsMessage<OverflowError>(StrEq(kOverflowText)));
}

} // namespace
} // namespace kardel
