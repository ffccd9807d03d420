// Tests of the structure-type table and the one layout of the parameter vector.
#include <cmath>
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>

#include "core/data/Errors.h"
#include "core/model/Parameters.h"
#include "core/model/StructureType.h"

namespace kardel {
namespace {

TEST(StructureTypeTest, NamesCodesAndParameterCountsFollowTheTable)
{
    struct Case { StructureType type; const char* name; int parameters; bool range; bool sill; int code; };
    const Case cases[] = {
        {StructureType::Nugget, "Nugget", 1, false, true, 0},
        {StructureType::Spherical, "Spherical", 2, true, true, 1},
        {StructureType::Exponential, "Exponential", 2, true, true, 2},
        {StructureType::Gaussian, "Gaussian", 2, true, true, 3},
        {StructureType::Power, "Power", 2, false, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StructureTypeInfo& info = Info(c.type);
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.parameterCount, c.parameters);
        EXPECT_EQ(info.hasRange, c.range);
        EXPECT_EQ(info.hasSill, c.sill);
        EXPECT_EQ(info.gslibCode, c.code);
        // Names are found whatever their case.
        std::string lower(c.name);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(StructureTypeNamed(lower), c.type);
        EXPECT_EQ(StructureTypeNamed(c.name), c.type);
    }
    EXPECT_FALSE(StructureTypeNamed("").has_value());
    EXPECT_FALSE(StructureTypeNamed("spherica").has_value());
    EXPECT_FALSE(StructureTypeNamed("sphericals").has_value());
    // A code outside the table is a two-parameter type, as every type but the nugget.
    EXPECT_FALSE(IsKnown(static_cast<StructureType>(kStructureTypes.size())));
    EXPECT_EQ(ParameterCountOf(static_cast<StructureType>(kStructureTypes.size())), 2);
}

TEST(ParametersTest, PackAndUnpackAreInverseWithAbsoluteRangesAndNugget)
{
    NestedModel model;
    model.append({StructureType::Nugget, 7, 0.25});
    model.append({StructureType::Spherical, 100, 0.5});
    model.append({StructureType::Power, 1.5, -0.1});
    ParameterVector x{};
    ASSERT_EQ(PackParameters(model, x), 5);
    EXPECT_EQ(x[0], 0.25);
    EXPECT_EQ(x[1], 100);
    EXPECT_EQ(x[2], 0.5);
    EXPECT_DOUBLE_EQ(x[3], std::log(1.5 / 0.5));  // the power exponent through its logistic map
    EXPECT_EQ(x[4], -0.1);

    // The minimiser may move any entry below 0: the nugget and the ranges come back as |x|, the
    // other contributions keep their sign; the nugget keeps the layout's a; the power exponent
    // stays inside (0, 2) whatever its parameter.
    const ParameterVector moved{-0.3, -120, -0.6, PowerParameterOf(1.25), 0.2};
    const NestedModel fitted = UnpackedModel(model, moved);
    ASSERT_EQ(fitted.count, 3);
    EXPECT_EQ(fitted.structures[0].type, StructureType::Nugget);
    EXPECT_EQ(fitted.structures[0].a, 7);
    EXPECT_EQ(fitted.structures[0].c, 0.3);
    EXPECT_EQ(fitted.structures[1].a, 120);
    EXPECT_EQ(fitted.structures[1].c, -0.6);
    EXPECT_EQ(fitted.structures[2].type, StructureType::Power);
    EXPECT_DOUBLE_EQ(fitted.structures[2].a, 1.25);
    EXPECT_EQ(fitted.structures[2].c, 0.2);

    // A shorter vector reads as 0 beyond its end.
    const std::array<double, 2> shortVector{0.4, 50};
    const NestedModel partial = UnpackedModel(model, shortVector);
    EXPECT_EQ(partial.structures[1].a, 50);
    EXPECT_EQ(partial.structures[1].c, 0);
    EXPECT_EQ(partial.structures[2].a, 1);  // parameter 0: exponent 1
}

TEST(ParametersTest, PowerExponentStaysInsideItsOpenIntervalForEveryParameter)
{
    for (const double t : {-700.0, -40.0, -3.0, 0.0, 0.5, 3.0, 40.0, 700.0}) {
        SCOPED_TRACE(t);
        const double a = PowerExponentOf(t);
        EXPECT_GE(a, 0);
        EXPECT_LE(a, 2);
        if (std::fabs(t) <= 3) {
            EXPECT_NEAR(PowerParameterOf(a), t, 1e-12);
        }
    }
    EXPECT_EQ(PowerExponentOf(0), 1);
    // Exponents on or beyond the bounds are held just inside them.
    EXPECT_GT(PowerExponentOf(PowerParameterOf(2.5)), 1.999);
    EXPECT_LT(PowerExponentOf(PowerParameterOf(2.5)), 2);
    EXPECT_GT(PowerExponentOf(PowerParameterOf(-1)), 0);
}

TEST(ParametersTest, ModelsBeyondTheVectorOrTheListThrowTheListError)
{
    NestedModel model;
    for (int i = 0; i < 11; ++i) model.append({StructureType::Spherical, 10, 0.1});
    ParameterVector x{};
    EXPECT_THROW((void)PackParameters(model, x), ListIndexError);

    NestedModel full;
    for (int i = 0; i < kMaxStructures; ++i) full.append({});
    EXPECT_THROW(full.append({}), ListIndexError);
    EXPECT_EQ(full.used().size(), static_cast<std::size_t>(kMaxStructures));
}

} // namespace
} // namespace kardel
