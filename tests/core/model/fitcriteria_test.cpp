// Tests of the least-squares and weighted least-squares criteria over the lag table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "core/data/Errors.h"
#include "core/model/Criteria.h"
#include "core/model/Parameters.h"
#include "core/model/VariogramModel.h"

namespace kardel {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr double kTol = 1e-12;

void Fill(LagTable& lags, const std::vector<LagEntry>& rows)
{
    lags.clear();
    for (const LagEntry& row : rows) {
        LagEntry* entry = nullptr;
        lags.add(entry);
        *entry = row;
    }
}

StructureList Nugget(double c)
{
    StructureList list{};
    list[0] = {StructureType::Nugget, 0, c};
    return list;
}

class FitCriteriaTest : public ::testing::Test {
protected:
    LagTable FLags;
};

TEST_F(FitCriteriaTest, WorkedExampleSkipsTheLagOfZeroDistance)
{
    Fill(FLags, {{0, 0.1, 5}, {1, 0.5, 10}, {2, 1.0, 20}});
    const StructureList nugget = Nugget(0.5);
    EXPECT_NEAR(LeastSquaresError(nugget, 1, FLags), 0.25, kTol);
    EXPECT_NEAR(WeightedLeastSquaresError(nugget, 1, FLags), 20, kTol);
    EXPECT_EQ(CriterionError(Criterion::LeastSquares, nugget, 1, FLags), LeastSquaresError(nugget, 1, FLags));
    EXPECT_EQ(CriterionError(Criterion::WeightedLeastSquares, nugget, 1, FLags), WeightedLeastSquaresError(nugget, 1, FLags));
}

TEST_F(FitCriteriaTest, ZeroGammaCountsInLeastSquaresOnly)
{
    Fill(FLags, {{0, 0.1, 5}, {1, 0, 10}, {2, 1.0, 20}});
    const StructureList nugget = Nugget(0.5);
    EXPECT_NEAR(LeastSquaresError(nugget, 1, FLags), 0.5, kTol);
    EXPECT_NEAR(WeightedLeastSquaresError(nugget, 1, FLags), 20, kTol);
}

TEST_F(FitCriteriaTest, NegativeDistanceIsNotLeftOut)
{
    Fill(FLags, {{-1, 0.25, 4}});
    const StructureList nugget = Nugget(0.5);
    EXPECT_NEAR(LeastSquaresError(nugget, 1, FLags), 0.0625, kTol);
    EXPECT_NEAR(WeightedLeastSquaresError(nugget, 1, FLags), 1, kTol);
}

TEST_F(FitCriteriaTest, ZeroPairsStillEvaluateTheModel)
{
    // The lag adds nothing, but the model is evaluated at it and its error surfaces.
    Fill(FLags, {{1, 0.5, 0}});
    EXPECT_EQ(WeightedLeastSquaresError(Nugget(0.3), 1, FLags), 0);
    StructureList exponential{};
    exponential[0] = {StructureType::Exponential, 0, 1};
    EXPECT_THAT([&] { (void)WeightedLeastSquaresError(exponential, 1, FLags); },
                ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
}

TEST_F(FitCriteriaTest, WeightedModelErrorsSurfaceAtLagsOfZeroGamma)
{
    Fill(FLags, {{1, 0, 3}});
    StructureList exponential{};
    exponential[0] = {StructureType::Exponential, 0, 1};
    EXPECT_THAT([&] { (void)WeightedLeastSquaresError(exponential, 1, FLags); },
                ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
    // A lag of zero distance is left out before the model is evaluated.
    Fill(FLags, {{0, 0.4, 3}});
    EXPECT_EQ(WeightedLeastSquaresError(exponential, 1, FLags), 0);
    EXPECT_EQ(LeastSquaresError(exponential, 1, FLags), 0);
}

TEST_F(FitCriteriaTest, AllZeroContributions)
{
    Fill(FLags, {{0, 0.9, 1}, {1, 0.5, 10}, {2, 0.25, 20}});
    const StructureList zero = Nugget(0);
    EXPECT_NEAR(LeastSquaresError(zero, 1, FLags), 0.25 + 0.0625, kTol);
    EXPECT_THAT([&] { (void)WeightedLeastSquaresError(zero, 1, FLags); },
                ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
}

TEST_F(FitCriteriaTest, EmptyTableGivesZero)
{
    const StructureList zero = Nugget(0);
    EXPECT_EQ(LeastSquaresError(zero, 1, FLags), 0);
    EXPECT_EQ(WeightedLeastSquaresError(zero, 1, FLags), 0);
}

TEST_F(FitCriteriaTest, SumIsStoredAsADoubleAfterEveryLag)
{
    // Squared residuals 2.25, 1e-18 and 2^-52 (half a unit in the last place of 2.25). Stored
    // after every lag, the 1e-18 is lost and 2.25 + 2^-52 is a tie that rounds back to 2.25;
    // summed in extended, the 1e-18 would tip the result up to 2.25 + 2^-51.
    const double halfUlpRoot = std::ldexp(1.0, -26);
    Fill(FLags, {{1, 1.5, 1}, {2, 1e-9, 1}, {3, halfUlpRoot, 1}});
    EXPECT_EQ(LeastSquaresError(Nugget(0), 1, FLags), 2.25);
}

TEST_F(FitCriteriaTest, SumsOverANestedModelInLagOrder)
{
    Fill(FLags, {{2, 0.3, 7}, {5, 0.6, 9}, {12, 0.95, 11}});
    StructureList list{};
    list[0] = {StructureType::Nugget, 0, 0.1};
    list[1] = {StructureType::Spherical, 10, 0.8};
    double ls = 0, wls = 0;
    for (const LagEntry& lag : FLags.entries()) {
        const double m = EvaluateModel(list, 2, lag.distance);
        ls += (lag.gamma - m) * (lag.gamma - m);
        wls += lag.pairs * (1 - lag.gamma / m) * (1 - lag.gamma / m);
    }
    EXPECT_NEAR(LeastSquaresError(list, 2, FLags), ls, kTol);
    EXPECT_NEAR(WeightedLeastSquaresError(list, 2, FLags), wls, kTol);
}

TEST(FitMethodTest, ItemZeroIsLeastSquaresAndEveryOtherWeighted)
{
    EXPECT_EQ(CriterionFromIndex(0), Criterion::LeastSquares);
    EXPECT_EQ(CriterionFromIndex(1), Criterion::WeightedLeastSquares);
    EXPECT_EQ(CriterionFromIndex(-1), Criterion::WeightedLeastSquares);
}

TEST(CriteriaTableTest, NamesKeysAndTheDirectionRuleFollowTheTable)
{
    EXPECT_EQ(Info(Criterion::LeastSquares).name, "Least Square");
    EXPECT_EQ(Info(Criterion::WeightedLeastSquares).name, "Weight Lest Square");
    EXPECT_FALSE(Info(Criterion::LeastSquares).unitDirection);
    EXPECT_TRUE(Info(Criterion::WeightedLeastSquares).unitDirection);
    EXPECT_EQ(CriterionWithKey("ls"), Criterion::LeastSquares);
    EXPECT_EQ(CriterionWithKey("wls"), Criterion::WeightedLeastSquares);
    EXPECT_FALSE(CriterionWithKey("LS").has_value());
    EXPECT_FALSE(CriterionWithKey("").has_value());
}

} // namespace
} // namespace kardel

namespace kardel {
namespace {

// The criteria resolve the types of one or two structures once per evaluation: their sums must
// be those of the model evaluated lag by lag through EvaluateModel, bit for bit, for every pair
// of types (ranges inside and outside the lags, power exponents inside and outside [0, 2]).
TEST(FitCriteriaResolvedTypesTest, SumsEqualTheLagByLagModelBitForBit)
{
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    LagTable lags;
    LagEntry* entry = nullptr;
    for (int i = 0; i < 40; ++i) {
        lags.add(entry);
        *entry = {i == 0 ? 0 : 300 * unit(random), unit(random), 1 + static_cast<std::int32_t>(100 * unit(random))};
    }
    int compared = 0;
    const int types = static_cast<int>(kStructureTypes.size());
    for (int round = 0; round < 400; ++round) {
        // Lists of one to four structures: every combination of the first three types, and a
        // fourth structure beyond the resolved ones.
        for (int code = 0; code < types * (types + 1) * (types + 1) * 2; ++code) {
            {
                StructureList structures{};
                const auto draw = [&](StructureType type) {
                    const double a = type == StructureType::Power ? 3 * unit(random) - 0.5 : 400 * unit(random);
                    return Structure{type, a, 2 * unit(random) - 0.5};
                };
                const auto typeAt = [&](int i) { return kStructureTypes[static_cast<std::size_t>(i)].type; };
                const int second = code / types % (types + 1) - 1;
                const int third = code / (types * (types + 1)) % (types + 1) - 1;
                const bool fourth = code >= types * (types + 1) * (types + 1);
                structures[0] = draw(typeAt(code % types));
                std::int32_t count = 1;
                if (second >= 0) structures[count++] = draw(typeAt(second));
                if (second >= 0 && third >= 0) structures[count++] = draw(typeAt(third));
                if (fourth) structures[count++] = draw(StructureType::Spherical);

                double leastSquares = 0;
                double weighted = 0;
                bool weightedDivides = true;
                for (const LagEntry& lag : lags.entries()) {
                    if (lag.distance == 0) continue;
                    const double m = EvaluateModel(structures, count, lag.distance);
                    const Extended residual = static_cast<Extended>(lag.gamma) - m;
                    leastSquares = Store(leastSquares + residual * residual);
                    if (m == 0) weightedDivides = false;
                    if (!weightedDivides) continue;
                    const Extended relative = 1 - Divide(lag.gamma, m);
                    weighted = Store(weighted + static_cast<Extended>(lag.pairs) * (relative * relative));
                }
                ASSERT_EQ(std::bit_cast<std::uint64_t>(LeastSquaresError(structures, count, lags)),
                          std::bit_cast<std::uint64_t>(leastSquares));
                if (weightedDivides) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(WeightedLeastSquaresError(structures, count, lags)),
                              std::bit_cast<std::uint64_t>(weighted));
                }
                // The same layouts as packed parameter vectors, some entries negative: the
                // criterion straight from the vector is that of the unpacked model.
                const std::span<const Structure> layout(structures.data(), static_cast<std::size_t>(count));
                ParameterVector x{};
                const auto n = static_cast<std::size_t>(PackParameters(layout, x));
                for (std::size_t i = 0; i < n; ++i)
                    if (unit(random) < 0.3) x[i] = -x[i];
                StructureList trial{};
                UnpackParameters(layout, x, trial.data());
                for (const Criterion method : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
                    const PackedCriterion packed = PackedCriterionFor(method, layout);
                    ASSERT_EQ(packed != nullptr, count <= 2);
                    if (packed == nullptr) continue;
                    try {
                        const double expected = CriterionError(method, trial, count, lags);
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(packed(layout.data(), x, lags)),
                                  std::bit_cast<std::uint64_t>(expected));
                    } catch (const MathError&) {
                        EXPECT_THROW((void)packed(layout.data(), x, lags), MathError);
                    }
                }
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 400 * types * (types + 1) * (types + 1) * 2);
}

// The four models of a stencil in one pass give each model's own criterion bit for bit: points
// that differ in one structure's a or c (a gradient's, with and without the terms of a base model),
// in every parameter (a line's), not at all, or in two structures. So do two of them (a line
// search's candidates) and the base with the four (a point and its slope's stencil).
TEST(FitCriteriaFourModelsTest, EachSumEqualsItsOwnCriterionBitForBit)
{
    std::mt19937_64 random(20261223);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    LagTable lags;
    LagEntry* entry = nullptr;
    for (int i = 0; i < 30; ++i) {
        lags.add(entry);
        // A lag of zero distance and one of zero Gamma among them.
        *entry = {i == 0 ? 0 : 300 * unit(random), i == 3 ? 0 : unit(random), 1 + static_cast<std::int32_t>(100 * unit(random))};
    }
    const auto draw = [&](StructureType type) {
        const double a = type == StructureType::Power ? 3 * unit(random) - 0.5 : 400 * unit(random);
        return Structure{type, a, 2 * unit(random) - 0.5};
    };
    enum class Points { OneA, OneC, Line, Equal, TwoStructures };
    int compared = 0;
    int raised = 0;
    for (int round = 0; round < 3000; ++round) {
        const auto count = static_cast<std::int32_t>(1 + round % 4);
        StructureList base{};
        for (std::int32_t k = 0; k < count; ++k)
            base[static_cast<std::size_t>(k)] = draw(kStructureTypes[static_cast<std::size_t>(unit(random) * 4.999)].type);
        // Now and then every contribution 0: the weighted criterion divides by a model value of 0.
        if (round % 7 == 0)
            for (std::int32_t k = 0; k < count; ++k) base[static_cast<std::size_t>(k)].c = 0;
        const auto points = static_cast<Points>(round / 4 % 5);
        const auto varying = static_cast<std::size_t>(unit(random) * (count - 0.001));
        std::array<StructureList, 4> models{base, base, base, base};
        for (std::size_t j = 0; j < models.size(); ++j) {
            const double offset = (static_cast<double>(j) - 1.5) * 1e-3;
            switch (points) {
            case Points::OneA: models[j][varying].a += offset; break;
            case Points::OneC: models[j][varying].c += offset; break;
            case Points::Line:
                for (std::int32_t k = 0; k < count; ++k) {
                    models[j][static_cast<std::size_t>(k)].a += offset;
                    models[j][static_cast<std::size_t>(k)].c -= offset;
                }
                break;
            case Points::Equal: break;
            case Points::TwoStructures:
                models[j][varying].c += offset;
                models[j][(varying + 1) % static_cast<std::size_t>(count)].a += offset;
                break;
            }
        }
        const FourModels four{models[0].data(), models[1].data(), models[2].data(), models[3].data()};
        ModelTerms terms;
        bool formed = true;
        try {
            terms.form(base.data(), count, lags);
        } catch (const MathError&) {
            formed = false;
        }
        for (const Criterion method : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
            std::array<double, 4> single{};
            bool singleRaises = false;
            bool firstTwoRaise = false;
            for (std::size_t j = 0; j < models.size(); ++j) {
                try {
                    single[j] = CriterionError(method, models[j], count, lags);
                } catch (const MathError&) {
                    singleRaises = true;
                    firstTwoRaise = firstTwoRaise || j < 2;
                }
            }
            std::array<double, 2> two{};
            if (firstTwoRaise) {
                EXPECT_THROW(CriterionErrorsOf<2>(method, {models[0].data(), models[1].data()}, count, lags, two), MathError);
            } else {
                CriterionErrorsOf<2>(method, {models[0].data(), models[1].data()}, count, lags, two);
                for (std::size_t j = 0; j < two.size(); ++j)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(two[j]), std::bit_cast<std::uint64_t>(single[j])) << "round " << round;
            }
            bool baseRaises = false;
            double baseError = 0;
            try {
                baseError = CriterionError(method, base, count, lags);
            } catch (const MathError&) {
                baseRaises = true;
            }
            const ModelSet<5> five{base.data(), models[0].data(), models[1].data(), models[2].data(), models[3].data()};
            std::array<double, 5> fiveErrors{};
            if (baseRaises || singleRaises) {
                EXPECT_THROW(CriterionErrorsOf<5>(method, five, count, lags, fiveErrors), MathError);
            } else {
                CriterionErrorsOf<5>(method, five, count, lags, fiveErrors);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(fiveErrors[0]), std::bit_cast<std::uint64_t>(baseError)) << "round " << round;
                for (std::size_t j = 0; j < single.size(); ++j)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(fiveErrors[j + 1]), std::bit_cast<std::uint64_t>(single[j]))
                        << "round " << round;
            }
            const ModelTerms* formedTerms = formed ? &terms : nullptr;
            for (const ModelTerms* withBase : {static_cast<const ModelTerms*>(nullptr), formedTerms}) {
                std::array<double, 4> together{};
                if (singleRaises) {
                    EXPECT_THROW(CriterionErrorsOfFour(method, four, count, lags, together, withBase), MathError);
                    ++raised;
                    continue;
                }
                CriterionErrorsOfFour(method, four, count, lags, together, withBase);
                for (std::size_t j = 0; j < models.size(); ++j)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(together[j]), std::bit_cast<std::uint64_t>(single[j]))
                        << "round " << round << " model " << j;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 10000);
    EXPECT_GT(raised, 0);
}

// The sum's range is tested once at its end; where it fails, the error is still the one of the
// first lag that has one: here the sum overflows at the first lag, the model divides by zero at
// the second.
TEST_F(FitCriteriaTest, AnOverflowingSumRaisesBeforeALaterLagsError)
{
    Fill(FLags, {{1, 1e300, 1}, {-1, 0.5, 1}});
    StructureList structures{};
    structures[0] = {StructureType::Spherical, 0, 0.5};
    EXPECT_THAT([&] { (void)LeastSquaresError(structures, 1, FLags); }, ThrowsMessage<OverflowError>(StrEq(kOverflowText)));
    // Alone, the second lag divides by zero.
    Fill(FLags, {{-1, 0.5, 1}});
    EXPECT_THAT([&] { (void)LeastSquaresError(structures, 1, FLags); }, ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
}

// The least-squares sum tests the model's range with its own, at its end: a model value that
// overflows still raises its own error, before a later lag's, alone and in one pass with others.
TEST_F(FitCriteriaTest, AnOverflowingModelRaisesItsErrorBeforeALaterLagsError)
{
    Fill(FLags, {{1, 0.5, 1}, {-1, 0.5, 1}});
    StructureList structures{};
    structures[0] = {StructureType::Nugget, 0, 1e308};
    structures[1] = {StructureType::Spherical, 0, 1e308};  // beyond its range of 0 at h = 1: c
    EXPECT_THAT([&] { (void)LeastSquaresError(structures, 2, FLags); }, ThrowsMessage<OverflowError>(StrEq(kOverflowText)));
    std::array<double, 2> two{};
    EXPECT_THROW(CriterionErrorsOf<2>(Criterion::LeastSquares, {structures.data(), structures.data()}, 2, FLags, two),
                 MathError);
    // A model of +inf or NaN would otherwise leave the weighted sum finite: there it is tested at once.
    EXPECT_THAT([&] { (void)WeightedLeastSquaresError(structures, 2, FLags); },
                ThrowsMessage<OverflowError>(StrEq(kOverflowText)));
}

} // namespace
} // namespace kardel
