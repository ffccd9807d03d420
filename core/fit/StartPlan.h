// Which structure types each start of a run fits, and the start values of a start lag.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/data/LagTable.h"
#include "core/model/NestedModel.h"
#include "core/model/StructureType.h"

namespace kardel {

struct DirectionalModel;

class StartPlan {
public:
    // The same types for every start.
    [[nodiscard]] static StartPlan Fixed(StructureTypeSet types);
    // `read` is called before every start on the calling thread (the window's check boxes, which
    // may change during a run). A pooled run calls it once, before its first start.
    [[nodiscard]] static StartPlan ReadBeforeEachStart(std::function<StructureTypeSet()> read);

    // A refinement: one start, from `start` (normalised contributions) instead of from every
    // lag; its types are the model's. The run makes this one start as start lag 1 (whatever the
    // distance of lag 1) and keeps what the minimiser reaches from it.
    [[nodiscard]] static StartPlan FromModel(const NestedModel& start);
    // The joint fit's refinement from an anisotropic model (defined with the joint fit).
    [[nodiscard]] static StartPlan FromModel(const DirectionalModel& start);

    [[nodiscard]] StructureTypeSet typesForStart() const;
    // The one given start, or nullptr for a plan of every start lag.
    [[nodiscard]] const NestedModel* givenStart() const { return given_ ? &*given_ : nullptr; }
    // The given anisotropic start, or nullptr; a joint plan's givenStart() is it along Major.
    [[nodiscard]] const DirectionalModel* givenDirectionalStart() const { return givenDirectional_.get(); }

private:
    StructureTypeSet fixed_{};
    std::function<StructureTypeSet()> read_;
    std::optional<NestedModel> given_;
    std::shared_ptr<const DirectionalModel> givenDirectional_;
};

// The start model of lag k: the ticked types in table order. The nugget starts from the gamma of
// lag 1, whatever the start lag; every other type from the gamma of lag k divided by its 1-based
// position in the model and the distance of lag k as its range. A lag without pairs is read as
// the nearest earlier lag with pairs (and a distance other than 0), or the first later one. A
// power law starts with the exponent of the data's log-log slope from the first lag to lag k
// (held inside [0.5, 1.5]) and the coefficient that gives it that start value at lag k's
// distance. Throws ListIndexError for a lag outside the table.
[[nodiscard]] NestedModel BuildStartModel(const StructureTypeSet& types, const LagTable& lags, std::int32_t k);

} // namespace kardel
