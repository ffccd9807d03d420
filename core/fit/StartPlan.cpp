// Start plans and the start values of a start lag.
#include "core/fit/StartPlan.h"

#include <cmath>
#include <utility>

#include "core/data/Errors.h"

namespace kardel {

StartPlan StartPlan::Fixed(StructureTypeSet types)
{
    StartPlan plan;
    plan.fixed_ = types;
    return plan;
}

StartPlan StartPlan::ReadBeforeEachStart(std::function<StructureTypeSet()> read)
{
    StartPlan plan;
    plan.read_ = std::move(read);
    return plan;
}

StartPlan StartPlan::FromModel(const NestedModel& start)
{
    StartPlan plan;
    for (const Structure& structure : start.used()) plan.fixed_[Index(structure.type)] = true;
    plan.given_ = start;
    return plan;
}

StructureTypeSet StartPlan::typesForStart() const
{
    return read_ ? read_() : fixed_;
}

NestedModel BuildStartModel(const StructureTypeSet& types, const LagTable& lags, std::int32_t k)
{
    NestedModel model;
    std::int32_t& count = model.count;
    for (const StructureTypeInfo& info : kStructureTypes) {
        if (!types[Index(info.type)]) continue;
        ++count;
        Structure& structure = model.structures[static_cast<std::size_t>(count - 1)];
        structure.type = info.type;
        if (info.type == StructureType::Nugget) {
            // The nugget starts from the first lag of non-zero index, whatever the start lag.
            structure.c = lags.at(1).gamma;
        } else {
            // The sill of lag k shared out over the structures so far; its distance as the range.
            const LagEntry entry = lags.at(k);
            structure.c = Store(Divide(entry.gamma, count));
            structure.a = entry.distance;
            if (info.type == StructureType::Power && std::fabs(entry.distance) > 2) {
                // An exponent outside [0, 2] makes the power law a constant the minimiser cannot
                // move: start a linear law instead, of the same value at this lag's distance.
                structure.a = 1;
                structure.c = Store(Divide(structure.c, entry.distance));
            }
        }
    }
    return model;
}

} // namespace kardel
