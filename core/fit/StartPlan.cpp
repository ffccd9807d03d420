// Start plans and the start values of a start lag.
#include "core/fit/StartPlan.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "core/data/Errors.h"
#include "core/model/VariogramModel.h"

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

namespace {

// A lag that a start may read: it has pairs and a distance other than 0.
bool HasPairs(const LagEntry& entry)
{
    return entry.pairs != 0 && entry.distance != 0;
}

// The lag whose values stand for lag k in a start. An empty lag (no pairs: gamv writes an empty
// class as distance 0, value 0) would start a contribution at exactly 0, where the symmetric
// difference of |x| is 0 and the search never moves it: the nearest earlier lag with pairs
// stands for it, or the first later one; k itself where no lag has pairs.
LagEntry StartEntry(const LagTable& lags, std::int32_t k)
{
    const LagEntry entry = lags.at(k);
    if (entry.pairs != 0) return entry;
    for (std::int32_t i = k - 1; i >= 0; --i)
        if (const LagEntry e = lags.at(i); HasPairs(e)) return e;
    for (std::int32_t i = k + 1; i < lags.count(); ++i)
        if (const LagEntry e = lags.at(i); HasPairs(e)) return e;
    return entry;
}

inline constexpr double kLowestStartExponent = 0.5;
inline constexpr double kHighestStartExponent = 1.5;

// A lag of a power law's log-log chord: pairs, a distance and a value above 0.
bool OnTheLogLogChord(const LagEntry& entry)
{
    return HasPairs(entry) && entry.gamma > 0;
}

// The start exponent of a power law through `entry`: the slope of ln gamma over ln distance
// from the first lag on the chord to this one (from this one to the last, where it is the
// first), held inside [0.5, 1.5], where the search can move it either way; 1 where there is no
// such chord. (Held closer to 0 or 2, a few weighted fits on public data sets ran off to a model of
// huge values whose criterion is the sum of the pairs.)
double StartExponent(const LagTable& lags, const LagEntry& entry)
{
    if (!OnTheLogLogChord(entry)) return 1;
    const std::span<const LagEntry> all = lags.entries();
    const auto first = std::find_if(all.begin(), all.end(), OnTheLogLogChord);
    if (first == all.end()) return 1;
    LagEntry other = *first;
    if (std::fabs(other.distance) == std::fabs(entry.distance)) {
        const auto last = std::find_if(all.rbegin(), all.rend(), OnTheLogLogChord);
        other = *last;
        if (std::fabs(other.distance) == std::fabs(entry.distance)) return 1;
    }
    const Extended slope = Divide(Ln(entry.gamma) - Ln(other.gamma),
                                  Ln(std::fabs(entry.distance)) - Ln(std::fabs(other.distance)));
    return Store(std::clamp<Extended>(slope, kLowestStartExponent, kHighestStartExponent));
}

} // namespace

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
            structure.c = StartEntry(lags, 1).gamma;
        } else {
            // The sill of lag k shared out over the structures so far; its distance as the range.
            const LagEntry entry = StartEntry(lags, k);
            structure.c = Store(Divide(entry.gamma, count));
            structure.a = entry.distance;
            if (info.type == StructureType::Power) {
                // A power law of the data's log-log slope, of that same value at this distance.
                structure.a = StartExponent(lags, entry);
                if (entry.distance != 0)
                    structure.c = Store(Divide(structure.c, RaiseToPower(std::fabs(entry.distance), structure.a)));
            }
        }
    }
    return model;
}

} // namespace kardel
