// The two fit criteria over the lag table: least squares and Cressie's weighted least squares.
#include "core/model/Criteria.h"

#include "core/data/Errors.h"
#include "core/model/VariogramModelInline.h"

namespace kardel {

double LeastSquaresError(const StructureList& structures, std::int32_t count, const LagTable& lags)
{
    double sum = 0;
    for (const LagEntry& lag : lags.entries()) {
        // Lags of zero distance carry no information about the model's shape.
        if (lag.distance == 0) continue;
        const double m = detail::EvaluateModelInline(structures, count, lag.distance);
        const Extended residual = static_cast<Extended>(lag.gamma) - m;
        sum = Store(sum + residual * residual);
    }
    return sum;
}

double WeightedLeastSquaresError(const StructureList& structures, std::int32_t count, const LagTable& lags)
{
    double sum = 0;
    for (const LagEntry& lag : lags.entries()) {
        if (lag.distance == 0) continue;
        // The model is evaluated before the Gamma test: its errors surface at every lag of
        // non-zero distance, also where the lag itself is then left out.
        const double m = detail::EvaluateModelInline(structures, count, lag.distance);
        if (lag.gamma == 0) continue;
        // Relative residual weighted by the number of pairs; a model value of 0 divides by 0.
        const Extended relative = 1 - Divide(lag.gamma, m);
        sum = Store(sum + static_cast<Extended>(lag.pairs) * (relative * relative));
    }
    return sum;
}

double CriterionError(Criterion method, const StructureList& structures, std::int32_t count, const LagTable& lags)
{
    switch (method) {
    case Criterion::LeastSquares:
        return LeastSquaresError(structures, count, lags);
    case Criterion::WeightedLeastSquares:
        break;
    }
    return WeightedLeastSquaresError(structures, count, lags);
}

} // namespace kardel
