// The joint fit of one nested model to the experimental variograms of several directions:
// geometric anisotropy, every structure with its own range along each principal direction and
// one contribution for all of them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/data/LagTable.h"
#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/StartPlan.h"
#include "core/model/Criteria.h"
#include "core/model/NestedModel.h"
#include "core/model/Parameters.h"

namespace kardel {

// The principal directions of an anisotropic model, in the order of their ranges.
enum class Role : std::uint8_t { Major, Minor, Vertical };
inline constexpr int kRoleCount = 3;
inline constexpr std::array<Role, kRoleCount> kRoles{Role::Major, Role::Minor, Role::Vertical};
[[nodiscard]] constexpr std::size_t Index(Role role) { return static_cast<std::size_t>(role); }
// "Major", "Minor", "Vertical".
[[nodiscard]] std::string_view RoleName(Role role);

// One structure of an anisotropic model. A power structure has one exponent for every role.
struct DirectionalStructure {
    StructureType type = StructureType::Nugget;
    std::array<double, kRoleCount> a{};  // range along each role; unused roles and the nugget: 0
    double c = 0;                        // contribution in normalised units (common MaxGamma)

    friend bool operator==(const DirectionalStructure&, const DirectionalStructure&) = default;
};

struct DirectionalModel {
    std::array<DirectionalStructure, kMaxStructures> structures{};
    std::int32_t count = 0;

    [[nodiscard]] std::span<const DirectionalStructure> used() const;
    void append(const DirectionalStructure& s);  // throws ListIndexError(kMaxStructures) when full
    // The isotropic model seen along `role`: every structure with its range in that role.
    [[nodiscard]] NestedModel along(Role role) const;

    // As NestedModel's: the structures in use, nothing beyond them.
    friend bool operator==(const DirectionalModel& x, const DirectionalModel& y)
    {
        return std::ranges::equal(x.used(), y.used());
    }
};

// The lag tables of the used roles, every Gamma divided by one common MaxGamma: the largest raw
// Gamma over the used blocks. Major is always used.
class DirectionalData {
public:
    // rawLags[r]: the raw lags of the block of role r; `used[r]` false leaves the role out.
    // Throws KardelError when Major is not used or a used Minor or Vertical block has no lags
    // (Major without lags is allowed: a run of it makes no start); the division errors when
    // MaxGamma is 0; ListIndexError for a block of more lags than a lag table holds.
    DirectionalData(const std::array<std::span<const LagEntry>, kRoleCount>& rawLags,
                    const std::array<bool, kRoleCount>& used);
    ~DirectionalData();
    DirectionalData(DirectionalData&&) noexcept;
    DirectionalData& operator=(DirectionalData&&) noexcept;

    [[nodiscard]] bool uses(Role role) const;
    [[nodiscard]] std::int32_t roleCount() const;  // used roles
    [[nodiscard]] std::span<const Role> usedRoles() const;  // the used roles, in role order
    [[nodiscard]] const LagTable& lags(Role role) const;  // normalised; KardelError for an unused role
    [[nodiscard]] double maxGamma() const;  // the common MaxGamma, raw units

private:
    struct Tables;
    std::unique_ptr<Tables> tables_;
};

// The joint parameter layout: structure by structure, the nugget gives its contribution, a
// power structure its exponent and then its contribution, every other structure one range per
// used role (in role order) and then its contribution. With Major alone this is the layout of
// the one-direction fit.
[[nodiscard]] std::int32_t DirectionalParameterCount(std::span<const DirectionalStructure> layout,
                                                     const DirectionalData& data);

// The model of `layout` (its types, the nugget's a) with the parameters of x in the joint layout:
// the nugget's contribution and every range as absolute values (the power exponent through
// PowerExponentOf), the other contributions with their sign; the ranges of unused roles 0.
// Entries beyond x read as 0.
[[nodiscard]] DirectionalModel DirectionalUnpackedModel(const DirectionalModel& layout, const DirectionalData& data,
                                                        std::span<const double> x);

// The criterion of the model over the used directions: each direction's own error, and their
// sum in role order (with Major alone, the Major error bit for bit).
struct DirectionalError {
    double total = 0;
    std::array<double, kRoleCount> perRole{};  // 0 for an unused role

    friend bool operator==(const DirectionalError&, const DirectionalError&) = default;
};
[[nodiscard]] DirectionalError DirectionalCriterionError(Criterion criterion, const DirectionalModel& model,
                                                         const DirectionalData& data);

// The start model of lag k of the Major block: the ticked types in table order; for each used
// role the distance of lag k of that role's table (its last lag where the table is shorter) as
// the range in that role; the contributions from the Major table as the one-direction start does
// (BuildStartModel, whose Major ranges and power exponent are kept: one exponent for every role).
// Where that lag of a Minor or Vertical table has distance 0 (an empty lag), the nearest earlier
// lag of non-zero distance gives the range, or the first later one; a range of 0 would make the
// exponential and Gaussian structures divide by zero. Throws ListIndexError for a lag beyond the
// Major table.
[[nodiscard]] DirectionalModel BuildDirectionalStartModel(const StructureTypeSet& types, const DirectionalData& data,
                                                          std::int32_t k);

struct DirectionalSummary {
    FitSummary run;               // counts, ends, best error and parameters (joint layout)
    DirectionalModel bestModel;   // the best parameters in the layout of the start that found them
    DirectionalError bestErrors;  // DirectionalCriterionError of bestModel

    friend bool operator==(const DirectionalSummary&, const DirectionalSummary&) = default;
};

// The multi-start search over the joint parameter vector, one start per lag k = 1 .. count - 1
// of the Major table, with the same minimiser, line search, tolerances, iteration bound, pooled
// starts (jobs) and cancel as RunMultiStart, and the same check of the options (throws
// InvalidFitOptionsError). With Major alone it gives RunMultiStart's digits.
// A plan of a given start (StartPlan::FromModel) makes that one start; an isotropic given model
// starts with its ranges along every used role.
[[nodiscard]] DirectionalSummary RunDirectionalMultiStart(const DirectionalData& data, const StartPlan& plan,
                                                          const FitOptions& options, FitCallback& callback);

} // namespace kardel
