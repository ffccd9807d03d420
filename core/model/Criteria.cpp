// The two fit criteria over the lag table: least squares and Cressie's weighted least squares.
#include "core/model/Criteria.h"

#include <bit>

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

// A lag's share of the least-squares sum, m being the model there.
Extended LeastSquaresShare(const LagEntry& lag, double m)
{
    const Extended residual = static_cast<Extended>(lag.gamma) - m;
    return residual * residual;
}

// The weighted sum leaves out the lags of zero Gamma, after their model has been evaluated: its
// errors surface at every lag of non-zero distance, also where the lag itself is then left out.
bool CountsInWeightedSum(const LagEntry& lag) { return lag.gamma != 0; }

// A lag's share of the weighted sum: the relative residual weighted by the number of pairs; a
// model value of 0 divides by 0.
Extended WeightedShare(const LagEntry& lag, double m)
{
    const Extended relative = 1 - Divide(lag.gamma, m);
    return static_cast<Extended>(lag.pairs) * (relative * relative);
}

template <class Model>
double LeastSquaresSum(const Model& model, const LagTable& lags)
{
    double sum = 0;
    for (const LagEntry& lag : lags.entries()) {
        // Lags of zero distance carry no information about the model's shape.
        if (lag.distance == 0) continue;
        sum = Store(sum + LeastSquaresShare(lag, model(lag.distance)));
    }
    return sum;
}

template <class Model>
double WeightedLeastSquaresSum(const Model& model, const LagTable& lags)
{
    double sum = 0;
    for (const LagEntry& lag : lags.entries()) {
        if (lag.distance == 0) continue;
        const double m = model(lag.distance);
        if (!CountsInWeightedSum(lag)) continue;
        sum = Store(sum + WeightedShare(lag, m));
    }
    return sum;
}

// --- four models in one pass ------------------------------------------------------------------

// What the four models of a stencil share in one structure.
enum class Shared : std::uint8_t {
    Term,   // the whole structure: its term is formed once per lag
    Shape,  // its type and a: the shape is formed once and multiplied by each contribution
    None,   // nothing: four terms
};

// The shape of a known type whose term is c * shape (not the power outside its exponents).
Extended ShapeOfType(StructureType type, Extended a, Extended h)
{
    switch (type) {
    case StructureType::Spherical: return detail::ShapeOf<StructureType::Spherical>(a, h);
    case StructureType::Exponential: return detail::ShapeOf<StructureType::Exponential>(a, h);
    case StructureType::Gaussian: return detail::ShapeOf<StructureType::Gaussian>(a, h);
    case StructureType::Power: return detail::ShapeOf<StructureType::Power>(a, h);
    default: break;
    }
    return detail::ShapeOf<StructureType::Nugget>(a, h);
}

bool SameBits(double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); }

Shared SharedPart(const FourModels& models, std::size_t k)
{
    const Structure& first = models[0][k];
    bool sameType = true;
    bool sameA = true;
    bool sameC = true;
    for (std::size_t j = 1; j < models.size(); ++j) {
        const Structure& other = models[j][k];
        sameType = sameType && other.type == first.type;
        sameA = sameA && SameBits(other.a, first.a);
        sameC = sameC && SameBits(other.c, first.c);
    }
    if (!sameType) return Shared::None;
    if (sameA && sameC) return Shared::Term;
    // The nugget's term is its contribution: nothing to share.
    const bool hasShape = first.type == StructureType::Spherical || first.type == StructureType::Exponential ||
                          first.type == StructureType::Gaussian ||
                          (first.type == StructureType::Power && !detail::IsOutsidePowerRange(first.a));
    return sameA && hasShape ? Shared::Shape : Shared::None;
}

// Calls share(lag, m) for every lag of non-zero distance, m[j] being the value of model j there,
// each summed over the structures in their order as EvaluateModelInline sums them.
template <class Share>
void FourModelsPass(const FourModels& models, std::int32_t count, const LagTable& lags, const Share& share)
{
    const std::size_t n = count < 0 ? 0 : static_cast<std::size_t>(count < kMaxStructures ? count : kMaxStructures);
    std::array<Shared, kMaxStructures> shared{};
    for (std::size_t k = 0; k < n; ++k) shared[k] = SharedPart(models, k);
    for (const LagEntry& lag : lags.entries()) {
        if (lag.distance == 0) continue;
        const Extended h = lag.distance;
        std::array<double, 4> m{};
        for (std::size_t k = 0; k < n; ++k) {
            switch (shared[k]) {
            case Shared::Term: {
                Extended term = 0;
                if (detail::StructureTerm(models[0][k], h, term))
                    for (double& value : m) value = Store(value + term);
                break;
            }
            case Shared::Shape: {
                const Extended shape = ShapeOfType(models[0][k].type, models[0][k].a, h);
                for (std::size_t j = 0; j < m.size(); ++j)
                    m[j] = Store(m[j] + static_cast<Extended>(models[j][k].c) * shape);
                break;
            }
            case Shared::None:
                for (std::size_t j = 0; j < m.size(); ++j) {
                    Extended term = 0;
                    if (detail::StructureTerm(models[j][k], h, term)) m[j] = Store(m[j] + term);
                }
                break;
            }
        }
        share(lag, m);
    }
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

void CriterionErrorsOfFour(Criterion method, const FourModels& models, std::int32_t count, const LagTable& lags,
                           std::array<double, 4>& errors)
{
    std::array<double, 4> sums{};
    if (method == Criterion::LeastSquares) {
        FourModelsPass(models, count, lags, [&sums](const LagEntry& lag, const std::array<double, 4>& m) {
            for (std::size_t j = 0; j < sums.size(); ++j) sums[j] = Store(sums[j] + LeastSquaresShare(lag, m[j]));
        });
    } else {
        FourModelsPass(models, count, lags, [&sums](const LagEntry& lag, const std::array<double, 4>& m) {
            if (!CountsInWeightedSum(lag)) return;
            for (std::size_t j = 0; j < sums.size(); ++j) sums[j] = Store(sums[j] + WeightedShare(lag, m[j]));
        });
    }
    errors = sums;
}

} // namespace kardel
