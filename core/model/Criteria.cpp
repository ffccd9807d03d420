// The two fit criteria over the lag table: least squares and Cressie's weighted least squares.
#include "core/model/Criteria.h"

#include "core/data/Errors.h"
#include "core/model/VariogramModelInline.h"

namespace kardel {
namespace {

// The nested model of structures of the types Ts..., in that order, at distance h: the sum of
// EvaluateModelInline, formed in the same order, with the types known at compile time.
template <StructureType... Ts>
struct ResolvedModel {
    const StructureList& structures;

    double operator()(double h) const
    {
        double sum = 0;
        const Extended hx = h;
        std::size_t k = 0;
        ((sum = Store(sum + detail::TermOf<Ts>(structures[k++], hx))), ...);
        return sum;
    }
};

// The nested model of any list (unknown type codes add nothing).
struct AnyModel {
    const StructureList& structures;
    std::int32_t count;

    double operator()(double h) const { return detail::EvaluateModelInline(structures, count, h); }
};

// Calls sum(model) with the model of the first `count` structures; for one or two structures of
// known types the types are resolved here, once, instead of at every lag.
template <class Sum>
double WithModel(const StructureList& structures, std::int32_t count, const Sum& sum)
{
    const auto withFirst = [&]<StructureType First>() {
        if (count == 1) return sum(ResolvedModel<First>{structures});
        switch (structures[1].type) {
        case StructureType::Nugget: return sum(ResolvedModel<First, StructureType::Nugget>{structures});
        case StructureType::Spherical: return sum(ResolvedModel<First, StructureType::Spherical>{structures});
        case StructureType::Exponential: return sum(ResolvedModel<First, StructureType::Exponential>{structures});
        case StructureType::Gaussian: return sum(ResolvedModel<First, StructureType::Gaussian>{structures});
        case StructureType::Power: return sum(ResolvedModel<First, StructureType::Power>{structures});
        default: break;  // a type without a loop of its own takes the general one
        }
        return sum(AnyModel{structures, count});
    };
    if (count == 1 || (count == 2 && IsKnown(structures[1].type))) {
        switch (structures[0].type) {
        case StructureType::Nugget: return withFirst.template operator()<StructureType::Nugget>();
        case StructureType::Spherical: return withFirst.template operator()<StructureType::Spherical>();
        case StructureType::Exponential: return withFirst.template operator()<StructureType::Exponential>();
        case StructureType::Gaussian: return withFirst.template operator()<StructureType::Gaussian>();
        case StructureType::Power: return withFirst.template operator()<StructureType::Power>();
        default: break;
        }
    }
    return sum(AnyModel{structures, count});
}

template <class Model>
double LeastSquaresSum(const Model& model, const LagTable& lags)
{
    double sum = 0;
    for (const LagEntry& lag : lags.entries()) {
        // Lags of zero distance carry no information about the model's shape.
        if (lag.distance == 0) continue;
        const double m = model(lag.distance);
        const Extended residual = static_cast<Extended>(lag.gamma) - m;
        sum = Store(sum + residual * residual);
    }
    return sum;
}

template <class Model>
double WeightedLeastSquaresSum(const Model& model, const LagTable& lags)
{
    double sum = 0;
    for (const LagEntry& lag : lags.entries()) {
        if (lag.distance == 0) continue;
        // The model is evaluated before the Gamma test: its errors surface at every lag of
        // non-zero distance, also where the lag itself is then left out.
        const double m = model(lag.distance);
        if (lag.gamma == 0) continue;
        // Relative residual weighted by the number of pairs; a model value of 0 divides by 0.
        const Extended relative = 1 - Divide(lag.gamma, m);
        sum = Store(sum + static_cast<Extended>(lag.pairs) * (relative * relative));
    }
    return sum;
}

} // namespace

double LeastSquaresError(const StructureList& structures, std::int32_t count, const LagTable& lags)
{
    return WithModel(structures, count, [&](const auto& model) { return LeastSquaresSum(model, lags); });
}

double WeightedLeastSquaresError(const StructureList& structures, std::int32_t count, const LagTable& lags)
{
    return WithModel(structures, count, [&](const auto& model) { return WeightedLeastSquaresSum(model, lags); });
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
