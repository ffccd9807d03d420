// The two fit criteria: least squares and Cressie's weighted least squares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/data/Errors.h"
#include "core/data/LagTable.h"
#include "core/model/Parameters.h"
#include "core/model/VariogramModel.h"

namespace kardel {

// The criterion chosen in the Method list.
enum class Criterion : std::uint8_t { LeastSquares, WeightedLeastSquares };

inline constexpr char kLeastSquaresText[] = "Least Square";
inline constexpr char kWeightedLeastSquaresText[] = "Weight Lest Square";

// One row per criterion: everything that depends on the criterion reads it, the sums and the one
// switch between them are in Criteria.cpp.
struct CriterionInfo {
    Criterion criterion;
    std::string_view name;  // the Method list item and the plot title
    std::string_view key;   // kardel-fit --method
    bool unitDirection;     // the line search runs along the unit direction
};

inline constexpr std::array<CriterionInfo, 2> kCriteria{{
    {Criterion::LeastSquares, kLeastSquaresText, "ls", false},
    {Criterion::WeightedLeastSquares, kWeightedLeastSquaresText, "wls", true},
}};

[[nodiscard]] constexpr const CriterionInfo& Info(Criterion criterion)
{
    return kCriteria[static_cast<std::size_t>(criterion)];
}

// The criterion whose key is `key` ("ls", "wls"), case as given.
[[nodiscard]] constexpr std::optional<Criterion> CriterionWithKey(std::string_view key)
{
    for (const CriterionInfo& info : kCriteria)
        if (info.key == key) return info.criterion;
    return std::nullopt;
}

// Item 0 of the Method list is least squares, every other item weighted least squares.
[[nodiscard]] constexpr Criterion CriterionFromIndex(int itemIndex)
{
    return itemIndex == 0 ? Criterion::LeastSquares : Criterion::WeightedLeastSquares;
}

// Sum over lags of non-zero distance of (Gamma - model)^2, in squared normalised units.
[[nodiscard]] double LeastSquaresError(const StructureList& structures, std::int32_t count, const LagTable& lags);

// Sum over lags of non-zero distance and non-zero Gamma of Pairs * (1 - Gamma / model)^2.
// Raises ZeroDivideError where the model is 0 at such a lag.
[[nodiscard]] double WeightedLeastSquaresError(const StructureList& structures, std::int32_t count, const LagTable& lags);

// The criterion of `method`: the one dispatch over the criteria.
[[nodiscard]] double CriterionError(Criterion method, const StructureList& structures, std::int32_t count, const LagTable& lags);

// CriterionError(method, trial, n, lags) of the n structures that `layout` unpacks from the
// parameter vector x (UnpackParameters into trial), bit for bit, for a layout of one or two
// structures whose types the criteria resolve: the types are resolved once, by the choice of the
// function, and x is unpacked straight into its loop. PackedCriterionFor gives nullptr for any
// other layout.
using PackedCriterion = double (*)(const Structure* layout, const ParameterVector& x, const LagTable& lags);
[[nodiscard]] PackedCriterion PackedCriterionFor(Criterion method, std::span<const Structure> layout);

// N nested models of the same number of structures, evaluated together.
template <std::size_t N>
using ModelSet = std::array<const Structure*, N>;
// The points of a difference stencil.
using FourModels = ModelSet<4>;

// The terms of one nested model at every lag of non-zero distance, kept so that the criteria of
// models that differ from it in a single structure take the terms of the other structures from
// here instead of forming them again (the points of a gradient's stencils).
struct ModelTerms {
    // Forms the terms of the first `count` structures of `model` at the lags of `lags`; raises the
    // model's errors, leaving the terms empty.
    void form(const Structure* model, std::int32_t count, const LagTable& lags);
    void clear();
    [[nodiscard]] bool formedFor(std::int32_t count, const LagTable& lags) const;

    std::vector<Structure> model;          // the model whose terms these are
    std::vector<bool> known;               // structure k has a type of the table (else it adds nothing)
    std::vector<Extended> terms;           // [lag * structures + k]: term of structure k
    std::vector<Extended> shapes;          // [lag * structures + k]: its shape, where its term is c * shape
    std::vector<double> partialSums;       // [lag * (structures + 1) + k]: the model's sum before structure k
    const LagTable* lags = nullptr;
    std::int32_t lagCount = -1;
};

// errors[j] := CriterionError(method, *models[j], count, lags) for j = 0 .. 3, bit for bit, formed
// in one pass over the lags with four independent sums, each in the order of its own criterion.
// A structure equal in the four models is evaluated once per lag; one whose parameter a alone is
// equal has its shape evaluated once and multiplied by each contribution. With `base` formed for
// these lags and a model from which the four differ in one structure at most, the other
// structures' terms are taken from it. Raises a MathError where one of the four criteria raises,
// though not necessarily the one that the first of them raises: a caller that needs that error
// computes the four one after the other again.
void CriterionErrorsOfFour(Criterion method, const FourModels& models, std::int32_t count, const LagTable& lags,
                           std::array<double, 4>& errors, const ModelTerms* base = nullptr);

// errors[j] := CriterionError(method, *models[j], count, lags) for every j, bit for bit, formed in
// one pass over the lags with N independent sums (N = 2: a line search's two candidates; 5: a
// point and its slope's stencil). Raises a MathError where one of them raises, though not
// necessarily the one that the first of them raises.
template <std::size_t N>
void CriterionErrorsOf(Criterion method, const ModelSet<N>& models, std::int32_t count, const LagTable& lags,
                       std::array<double, N>& errors);
extern template void CriterionErrorsOf<2>(Criterion, const ModelSet<2>&, std::int32_t, const LagTable&,
                                          std::array<double, 2>&);
extern template void CriterionErrorsOf<5>(Criterion, const ModelSet<5>&, std::int32_t, const LagTable&,
                                          std::array<double, 5>&);

namespace detail {
[[nodiscard]] constexpr bool CriteriaRowsFollowTheEnum()
{
    for (std::size_t i = 0; i < kCriteria.size(); ++i)
        if (static_cast<std::size_t>(kCriteria[i].criterion) != i) return false;
    return true;
}
} // namespace detail
static_assert(detail::CriteriaRowsFollowTheEnum(), "row i of kCriteria must describe criterion i");

} // namespace kardel
