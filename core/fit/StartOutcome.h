// How one start of a multi-start run ended, as the run records it, whether it was minimised on the
// calling thread or by a worker.
#pragma once

#include <cstdint>

#include "core/fit/FitCallback.h"
#include "core/model/Parameters.h"

namespace kardel {

struct StartOutcome {
    double error = 0;  // the objective value where the start ended
    StartEnd end = StartEnd::Converged;
    ParameterVector parameters{};  // the vector it reached, entries 0 .. parameterCount - 1
    std::int32_t parameterCount = 0;
    std::uint64_t evaluations = 0;
    std::uint64_t valuesReused = 0;  // of evaluations: known values taken again
    bool reused = false;             // taken again from an equal earlier start: nothing computed
};

} // namespace kardel
