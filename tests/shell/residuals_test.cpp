// Tests of the residuals of a model per lag: their squares add up to the criteria, the zero
// lag and a lag of value 0 are handled as the criteria handle them, and the copied text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/model/Criteria.h"
#include "shell/Residuals.h"
#include "tests/support/LagFixtures.h"

namespace kardel {
namespace {

NestedModel NuggetAndSpherical(double nugget, double c, double a)
{
    NestedModel model;
    model.count = 2;
    model.structures[0] = {StructureType::Nugget, 0, nugget};
    model.structures[1] = {StructureType::Spherical, a, c};
    return model;
}

TEST(ResidualsTest, SquaresAddUpToEachCriterionInTheUnitsOfTheFile)
{
    VariogramData data;
    test::LoadBytes(data, test::FixtureBytes("gaussian-ten.out"));
    const NestedModel model = NuggetAndSpherical(0.1, 0.8, 300);
    const double maxGamma = data.maxGamma();
    for (const Criterion criterion : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
        SCOPED_TRACE(static_cast<int>(criterion));
        const std::vector<ResidualRow> rows = ComputeResiduals(model, data, criterion);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(data.lags.count() - 1));  // the zero lag is left out
        EXPECT_EQ(rows.front().lag, 1);
        double squares = 0;
        double weighted = 0;
        for (const ResidualRow& row : rows) {
            EXPECT_DOUBLE_EQ(row.residual, row.value - row.model);
            squares += row.residual * row.residual;
            if (row.weighted) weighted += *row.weighted * *row.weighted;
            EXPECT_EQ(row.weighted.has_value(), criterion == Criterion::WeightedLeastSquares);
        }
        const double ls = CriterionError(Criterion::LeastSquares, model.structures, model.count, data.lags);
        EXPECT_NEAR(squares / (maxGamma * maxGamma), ls, 1e-12 * std::max(1.0, ls));
        if (criterion == Criterion::WeightedLeastSquares) {
            const double wls = CriterionError(criterion, model.structures, model.count, data.lags);
            EXPECT_NEAR(weighted, wls, 1e-9 * wls);
        }
    }
}

TEST(ResidualsTest, ALagOfValueZeroHasNoWeightedResidualAndTheTextIsTabSeparated)
{
    VariogramData data;
    test::LoadBytes(data, "t\n1 10 0 5\n2 20 2 8\n");
    const std::vector<ResidualRow> rows = ComputeResiduals(NuggetAndSpherical(0, 1, 40), data, Criterion::WeightedLeastSquares);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].weighted.has_value());
    ASSERT_TRUE(rows[1].weighted.has_value());
    EXPECT_EQ(ResidualTableText(rows, Criterion::WeightedLeastSquares, "\t"),
              "lag\tdistance\tvalue\tmodel\tresidual\tweighted\tpairs\n"
              "0\t10\t0\t0.734375\t-0.734375\t\t5\n"
              "1\t20\t2\t1.375\t0.625\t1.28565\t8\n");  // sqrt(8) * 0.625 / 1.375
}

} // namespace
} // namespace kardel
