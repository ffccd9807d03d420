// The two fit criteria over the lag table: least squares and Cressie's weighted least squares.
#include "core/model/Criteria.h"

#include <bit>
#include <cmath>
#include <type_traits>
#include <optional>
#include <utility>

#include "core/data/Errors.h"
#include "core/model/Parameters.h"
#include "core/model/VariogramModelInline.h"

namespace kardel {
namespace {

// How a running sum (a criterion's over the lags, a model's over its structures) is rounded to a
// 64-bit float after every step: Store, or its rounding alone with the test deferred to the end
// (RoundToDouble). A model value out of range makes the least-squares sum out of range, so there
// its test may be deferred to that of the criterion; the weighted sum divides by the model, and
// an infinite model would vanish from it.
enum class SumRounding : std::uint8_t { Checked, Deferred };

template <SumRounding Rounding>
[[gnu::always_inline]] inline double RoundSum(Extended x)
{
    if constexpr (Rounding == SumRounding::Checked) return Store(x);
    return RoundToDouble(x);
}

// The sum before the first structure and after it, for a list whose first structure is of type
// First: a nugget's term is the same at every lag, so Store(0 + c) is formed once.
template <StructureType First>
[[gnu::always_inline]] inline double LeadingSum(const Structure& first)
{
    if constexpr (First == StructureType::Nugget) return Store(0.0L + detail::TermOf<First>(first, 0));
    return 0;
}

// The nested model of structures of the types First, Rest..., in that order, at distance h: the
// sum of EvaluateModelInline, formed in the same order; `leading` is LeadingSum<First>.
template <SumRounding Rounding, StructureType First, StructureType... Rest>
[[gnu::always_inline]] inline double ResolvedSum(const Structure* structures, double leading, Extended h)
{
    double sum = leading;
    if constexpr (First != StructureType::Nugget) sum = RoundSum<Rounding>(sum + detail::TermOf<First>(structures[0], h));
    std::size_t k = 1;
    ((sum = RoundSum<Rounding>(sum + detail::TermOf<Rest>(structures[k++], h))), ...);
    return sum;
}

// The nested model of structures of the types Ts..., with the types known at compile time.
template <StructureType... Ts>
struct ResolvedModel {
    const Structure* structures;
    double leading;

    explicit ResolvedModel(const Structure* list) : structures(list), leading(Leading<Ts...>(list[0])) {}

    template <StructureType First, StructureType...>
    [[gnu::always_inline]] static double Leading(const Structure& first) { return LeadingSum<First>(first); }

    template <SumRounding Rounding = SumRounding::Checked>
    double at(double h) const { return ResolvedSum<Rounding, Ts...>(structures, leading, h); }
};

// The nested model of any list (unknown type codes add nothing).
struct AnyModel {
    const StructureList& structures;
    std::int32_t count;

    template <SumRounding = SumRounding::Checked>
    double at(double h) const { return detail::EvaluateModelInline(structures, count, h); }
};

template <StructureType... Ts>
struct TypeList {};

// Calls resolved(TypeList<Ts...>{}) with Ts the types of the first `count` structures where they
// are one or two of known types, so that they are resolved here, once, instead of at every lag;
// general() for every other list.
template <class Resolved, class General>
auto WithTypes(const Structure* structures, std::int32_t count, const Resolved& resolved, const General& general)
    -> decltype(general())
{
    const auto withFirst = [&]<StructureType First>() {
        if (count == 1) return resolved(TypeList<First>{});
        switch (structures[1].type) {
        case StructureType::Nugget: return resolved(TypeList<First, StructureType::Nugget>{});
        case StructureType::Spherical: return resolved(TypeList<First, StructureType::Spherical>{});
        case StructureType::Exponential: return resolved(TypeList<First, StructureType::Exponential>{});
        case StructureType::Gaussian: return resolved(TypeList<First, StructureType::Gaussian>{});
        case StructureType::Power: return resolved(TypeList<First, StructureType::Power>{});
        default: break;  // a type without a loop of its own takes the general one
        }
        return general();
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
    return general();
}

// Calls sum(model) with the model of the first `count` structures, its types resolved once where
// WithTypes resolves them.
template <class Sum>
double WithModel(const StructureList& structures, std::int32_t count, const Sum& sum)
{
    return WithTypes(
        structures.data(), count,
        [&]<StructureType... Ts>(TypeList<Ts...>) { return sum(ResolvedModel<Ts...>(structures.data())); },
        [&] { return sum(AnyModel{structures, count}); });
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

template <SumRounding Rounding, class Model>
[[gnu::always_inline]] inline double LeastSquaresSum(const Model& model, const LagTable& lags)
{
    double sum = 0;
    for (const LagEntry& lag : lags.entries()) {
        // Lags of zero distance carry no information about the model's shape.
        if (lag.distance == 0) continue;
        sum = RoundSum<Rounding>(sum + LeastSquaresShare(lag, model.template at<Rounding>(lag.distance)));
    }
    return sum;
}

template <SumRounding Rounding, class Model>
[[gnu::always_inline]] inline double WeightedLeastSquaresSum(const Model& model, const LagTable& lags)
{
    double sum = 0;
    for (const LagEntry& lag : lags.entries()) {
        if (lag.distance == 0) continue;
        const double m = model.at(lag.distance);
        if (!CountsInWeightedSum(lag)) continue;
        sum = RoundSum<Rounding>(sum + WeightedShare(lag, m));
    }
    return sum;
}

// sum(Deferred) where it completes with a finite sum, which is then what sum(Checked) gives;
// otherwise sum(Checked), which raises the error of the first lag that has one.
template <class Sum>
[[gnu::always_inline]] inline double WithDeferredTest(const Sum& sum)
{
    try {
        const double deferred = sum(std::integral_constant<SumRounding, SumRounding::Deferred>{});
        if (std::isfinite(deferred)) return deferred;
    } catch (const MathError&) {
        // formed again below, with every step tested
    }
    return sum(std::integral_constant<SumRounding, SumRounding::Checked>{});
}

// The criterion of Method over a model whose types are resolved (or any model): where the
// criterion picks its sum, for the criteria of a structure list and of a packed parameter vector.
// Its two loops are inlined into the caller: a packed vector's parameters go from the unpacking
// into the loop in registers, without a call between them.
template <Criterion Method, class Model>
[[gnu::always_inline]] inline double CriterionOfModel(const Model& model, const LagTable& lags)
{
    if constexpr (Method == Criterion::LeastSquares)
        return WithDeferredTest([&](auto rounding) { return LeastSquaresSum<rounding.value>(model, lags); });
    else
        return WithDeferredTest([&](auto rounding) { return WeightedLeastSquaresSum<rounding.value>(model, lags); });
}

// CriterionOfModel in a function of its own, for the lists whose model is resolved at every call.
template <Criterion Method, class Model>
[[gnu::noinline]] double CriterionOfModelOutOfLine(const Model& model, const LagTable& lags)
{
    return CriterionOfModel<Method>(model, lags);
}

// --- the criterion of a packed parameter vector ----------------------------------------------

// CriterionError of Method over the structures of the types Ts... that the layout unpacks from x
// (UnpackParameters, with each structure's parameter count known here).
template <Criterion Method, StructureType... Ts>
double PackedCriterionOf(const Structure* layout, const ParameterVector& x, const LagTable& lags)
{
    std::array<Structure, sizeof...(Ts)> model{};
    std::size_t j = 0;
    std::size_t s = 0;
    static_assert(kMaxParameters >= 4, "two structures read four entries at most");
    ((model[s] = UnpackedStructure<ParameterCountOf(Ts)>(layout[s], x[j], x[j + 1]), j += ParameterCountOf(Ts), ++s), ...);
    return CriterionOfModel<Method>(ResolvedModel<Ts...>(model.data()), lags);
}

// --- four models in one pass ------------------------------------------------------------------

// What the four models of a stencil share in one structure.
enum class Shared : std::uint8_t {
    Term,   // the whole structure: its term is formed once per lag
    Shape,  // its type and a: the shape is formed once and multiplied by each contribution
    None,   // nothing: four terms
};

bool SameBits(double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); }

template <std::size_t N>
Shared SharedPart(const ModelSet<N>& models, std::size_t k)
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
    return sameA && first.type != StructureType::Nugget && detail::HasShape(first) ? Shared::Shape : Shared::None;
}

// The N models of structures of the types Ts..., in that order, at distance h: each the sum
// of ResolvedModel.
template <std::size_t N, SumRounding Rounding, StructureType... Ts>
struct ResolvedModels {
    const ModelSet<N>& models;
    std::array<double, N> leading;

    explicit ResolvedModels(const ModelSet<N>& set) : models(set)
    {
        for (std::size_t j = 0; j < leading.size(); ++j) leading[j] = ResolvedModel<Ts...>::template Leading<Ts...>(models[j][0]);
    }

    std::array<double, N> operator()(Extended h) const
    {
        std::array<double, N> m{};
        for (std::size_t j = 0; j < m.size(); ++j) m[j] = ResolvedSum<Rounding, Ts...>(models[j], leading[j], h);
        return m;
    }
};

// The N models of any lists of `n` structures: a structure that they share is evaluated once.
template <std::size_t N, SumRounding Rounding>
struct AnyModels {
    const ModelSet<N>& models;
    std::size_t n;
    std::array<Shared, kMaxStructures> shared{};

    AnyModels(const ModelSet<N>& set, std::size_t structures) : models(set), n(structures)
    {
        for (std::size_t k = 0; k < n; ++k) shared[k] = SharedPart(models, k);
    }

    std::array<double, N> operator()(Extended h) const
    {
        std::array<double, N> m{};
        for (std::size_t k = 0; k < n; ++k) {
            switch (shared[k]) {
            case Shared::Term: {
                Extended term = 0;
                if (detail::StructureTerm(models[0][k], h, term))
                    for (double& value : m) value = RoundSum<Rounding>(value + term);
                break;
            }
            case Shared::Shape: {
                const Extended shape = detail::ShapeOfStructure(models[0][k], h);
                for (std::size_t j = 0; j < m.size(); ++j)
                    m[j] = RoundSum<Rounding>(m[j] + static_cast<Extended>(models[j][k].c) * shape);
                break;
            }
            case Shared::None:
                for (std::size_t j = 0; j < m.size(); ++j) {
                    Extended term = 0;
                    if (detail::StructureTerm(models[j][k], h, term)) m[j] = RoundSum<Rounding>(m[j] + term);
                }
                break;
            }
        }
        return m;
    }
};

// Calls share(lag, m) for every lag of non-zero distance, m[j] being the value of model j there.
template <class Models, class Share>
[[gnu::flatten]] void ModelsPass(const Models& models, const LagTable& lags, const Share& share)
{
    for (const LagEntry& lag : lags.entries()) {
        if (lag.distance == 0) continue;
        share(lag, models(static_cast<Extended>(lag.distance)));
    }
}

// The structures clamped to the list's size, as EvaluateModelInline clamps them.
std::size_t UsedStructures(std::int32_t count)
{
    return count < 0 ? 0 : static_cast<std::size_t>(count < kMaxStructures ? count : kMaxStructures);
}

bool SameStructure(const Structure& x, const Structure& y)
{
    return x.type == y.type && SameBits(x.a, y.a) && SameBits(x.c, y.c);
}

// The structure in which the four models differ from base's model, models.size() when they
// differ in none, std::nullopt when they differ in more than one.
std::optional<std::size_t> VaryingStructure(const ModelTerms& base, const FourModels& models, std::size_t n)
{
    std::optional<std::size_t> varying = n;
    for (std::size_t k = 0; k < n; ++k) {
        bool same = true;
        for (const Structure* model : models) same = same && SameStructure(model[k], base.model[k]);
        if (same) continue;
        if (*varying != n) return std::nullopt;
        varying = k;
    }
    return varying;
}

// ModelsPass for four models that differ from base's model in structure s alone (s = n: in
// none): the sum before s and the terms after it come from base.
template <SumRounding Rounding, class Share>
[[gnu::flatten]] void FourModelsFromBase(const ModelTerms& base, const FourModels& models, std::size_t n, std::size_t s,
                        const LagTable& lags, const Share& share)
{
    // Where the four keep base's a in s, its shape serves them all.
    bool sameShape = s < n && detail::HasShape(base.model[s]);
    for (const Structure* model : models) sameShape = sameShape && model[s].type == base.model[s].type && SameBits(model[s].a, base.model[s].a);
    std::size_t lag = 0;
    for (const LagEntry& entry : lags.entries()) {
        if (entry.distance == 0) continue;
        const Extended* terms = base.terms.data() + lag * n;
        std::array<double, 4> m{};
        m.fill(base.partialSums[lag * (n + 1) + s]);
        if (s < n) {
            if (sameShape) {
                const Extended shape = base.shapes[lag * n + s];
                for (std::size_t j = 0; j < m.size(); ++j)
                    m[j] = RoundSum<Rounding>(m[j] + static_cast<Extended>(models[j][s].c) * shape);
            } else {
                const Extended h = entry.distance;
                for (std::size_t j = 0; j < m.size(); ++j) {
                    Extended term = 0;
                    if (detail::StructureTerm(models[j][s], h, term)) m[j] = RoundSum<Rounding>(m[j] + term);
                }
            }
            for (std::size_t k = s + 1; k < n; ++k) {
                if (!base.known[k]) continue;
                for (double& value : m) value = RoundSum<Rounding>(value + terms[k]);
            }
        }
        share(entry, m);
        ++lag;
    }
}

// Calls share(lag, m) for every lag of non-zero distance, m[j] being the value there of model j
// of the N, each formed as EvaluateModelInline forms it.
template <SumRounding Rounding, std::size_t N, class Share>
void EvaluateModels(const ModelSet<N>& models, std::int32_t count, const LagTable& lags, const Share& share)
{
    // Stencil points share their types: where the first model's types resolve, so do the others'.
    bool sameTypes = true;
    const std::size_t n = UsedStructures(count);
    for (std::size_t k = 0; k < n; ++k)
        for (const Structure* model : models) sameTypes = sameTypes && model[k].type == models[0][k].type;
    const auto general = [&] {
        ModelsPass(AnyModels<N, Rounding>(models, n), lags, share);
        return 0.0;
    };
    if (!sameTypes) {
        general();
        return;
    }
    (void)WithTypes(
        models[0], count,
        [&]<StructureType... Ts>(TypeList<Ts...>) {
            ModelsPass(ResolvedModels<N, Rounding, Ts...>(models), lags, share);
            return 0.0;
        },
        general);
}

template <SumRounding Rounding, class Share>
void EvaluateFourModels(const FourModels& models, std::int32_t count, const LagTable& lags, const ModelTerms* base,
                const Share& share)
{
    if (base != nullptr && base->formedFor(count, lags)) {
        const std::size_t n = UsedStructures(count);
        if (const std::optional<std::size_t> varying = VaryingStructure(*base, models, n)) {
            FourModelsFromBase<Rounding>(*base, models, n, *varying, lags, share);
            return;
        }
    }
    EvaluateModels<Rounding>(models, count, lags, share);
}

// The criteria of N models in one pass over the lags, with N sums each in the order of its own
// criterion; the sums' tests are deferred to the end (see RoundToDouble), and so are those of the
// least-squares models'. evaluate(share, rounding) calls share(lag, m) at every lag.
template <std::size_t N, class Evaluate>
void CriterionErrorsInOnePass(Criterion method, std::array<double, N>& errors, const Evaluate& evaluate)
{
    std::array<double, N> sums{};
    if (method == Criterion::LeastSquares) {
        evaluate(
            [&sums](const LagEntry& lag, const std::array<double, N>& m) {
                for (std::size_t j = 0; j < sums.size(); ++j) sums[j] = RoundToDouble(sums[j] + LeastSquaresShare(lag, m[j]));
            },
            std::integral_constant<SumRounding, SumRounding::Deferred>{});
    } else {
        evaluate(
            [&sums](const LagEntry& lag, const std::array<double, N>& m) {
                if (!CountsInWeightedSum(lag)) return;
                for (std::size_t j = 0; j < sums.size(); ++j) sums[j] = RoundToDouble(sums[j] + WeightedShare(lag, m[j]));
            },
            std::integral_constant<SumRounding, SumRounding::Checked>{});
    }
    // The caller forms the N again where one of them raises.
    for (const double sum : sums) (void)Store(sum);
    errors = sums;
}

} // namespace

void ModelTerms::form(const Structure* structures, std::int32_t count, const LagTable& table)
{
    // Until the last lag is formed the terms are no one's (an error leaves them so).
    clear();
    const std::size_t n = UsedStructures(count);
    model.assign(structures, structures + n);
    known.resize(n);
    for (std::size_t k = 0; k < n; ++k) known[k] = IsKnown(model[k].type);
    const auto lagsAtMost = static_cast<std::size_t>(table.count());
    terms.resize(lagsAtMost * n);
    shapes.resize(lagsAtMost * n);
    partialSums.resize(lagsAtMost * (n + 1));
    std::size_t lag = 0;
    for (const LagEntry& entry : table.entries()) {
        if (entry.distance == 0) continue;
        const Extended h = entry.distance;
        double sum = 0;
        for (std::size_t k = 0; k < n; ++k) {
            partialSums[lag * (n + 1) + k] = sum;
            const Structure& structure = model[k];
            Extended term = 0;
            if (detail::HasShape(structure)) {
                // The term as TermOf forms it: the contribution times the shape.
                const Extended shape = detail::ShapeOfStructure(structure, h);
                shapes[lag * n + k] = shape;
                term = static_cast<Extended>(structure.c) * shape;
            } else if (!detail::StructureTerm(structure, h, term)) {
                continue;
            }
            terms[lag * n + k] = term;
            sum = Store(sum + term);
        }
        partialSums[lag * (n + 1) + n] = sum;
        ++lag;
    }
    lags = &table;
    lagCount = table.count();
}

void ModelTerms::clear()
{
    lags = nullptr;
    lagCount = -1;
}

bool ModelTerms::formedFor(std::int32_t count, const LagTable& table) const
{
    return lags == &table && lagCount == table.count() && model.size() == UsedStructures(count);
}

double LeastSquaresError(const StructureList& structures, std::int32_t count, const LagTable& lags)
{
    return WithModel(structures, count,
                     [&](const auto& model) { return CriterionOfModelOutOfLine<Criterion::LeastSquares>(model, lags); });
}

double WeightedLeastSquaresError(const StructureList& structures, std::int32_t count, const LagTable& lags)
{
    return WithModel(structures, count,
                     [&](const auto& model) { return CriterionOfModelOutOfLine<Criterion::WeightedLeastSquares>(model, lags); });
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

PackedCriterion PackedCriterionFor(Criterion method, std::span<const Structure> layout)
{
    const auto count = static_cast<std::int32_t>(layout.size());
    if (count < 1 || count > 2) return nullptr;
    const auto pick = [&]<Criterion Method>() {
        return WithTypes(
            layout.data(), count,
            [&]<StructureType... Ts>(TypeList<Ts...>) -> PackedCriterion { return &PackedCriterionOf<Method, Ts...>; },
            []() -> PackedCriterion { return nullptr; });
    };
    if (method == Criterion::LeastSquares) return pick.template operator()<Criterion::LeastSquares>();
    return pick.template operator()<Criterion::WeightedLeastSquares>();
}

void CriterionErrorsOfFour(Criterion method, const FourModels& models, std::int32_t count, const LagTable& lags,
                           std::array<double, 4>& errors, const ModelTerms* base)
{
    CriterionErrorsInOnePass(method, errors,
                             [&](const auto& share, auto rounding) {
                                 EvaluateFourModels<rounding.value>(models, count, lags, base, share);
                             });
}

template <std::size_t N>
void CriterionErrorsOf(Criterion method, const ModelSet<N>& models, std::int32_t count, const LagTable& lags,
                       std::array<double, N>& errors)
{
    CriterionErrorsInOnePass(method, errors, [&](const auto& share, auto rounding) {
        EvaluateModels<rounding.value>(models, count, lags, share);
    });
}

template void CriterionErrorsOf<2>(Criterion, const ModelSet<2>&, std::int32_t, const LagTable&, std::array<double, 2>&);
template void CriterionErrorsOf<5>(Criterion, const ModelSet<5>&, std::int32_t, const LagTable&, std::array<double, 5>&);

} // namespace kardel
