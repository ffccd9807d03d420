// What a fitting run leaves behind: the best model, the counts and how each start ended.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fit/FitCallback.h"
#include "core/model/NestedModel.h"
#include "core/model/Parameters.h"

namespace kardel {

inline constexpr double kInitialBestError = 1e31;

enum class RunEnd : std::uint8_t {
    Finished,     // every start lag was tried
    Cancelled,    // the cancel flag ended the run
    NoStart,      // the table has no lag after the first of non-zero distance
    NoStructure,  // the start plan gave no structure type
};

struct StartRecord {
    std::int32_t lag = 0;
    StartEnd end = StartEnd::Converged;
    double error = 0;
    std::uint64_t evaluations = 0;  // 0 for a reused start
    bool reused = false;            // its start equals an earlier start's bit for bit: that result, not computed again

    friend bool operator==(const StartRecord&, const StartRecord&) = default;
};

struct FitSummary {
    RunEnd end = RunEnd::NoStart;
    double bestError = kInitialBestError;  // below kInitialBestError: some start found a model
    std::int32_t bestStartLag = 0;
    ParameterVector bestParameters{};      // entries beyond the best start's parameter count are 0
    NestedModel bestModel;                 // bestParameters in the layout of the start that found them
    std::int32_t startsMade = 0;           // starts combined, the reused ones among them
    std::int32_t startsReused = 0;         // starts that took the result of an equal earlier start
    std::uint64_t evaluations = 0;         // objective evaluations of the starts computed (none for a reused start)
    std::uint64_t evaluationValuesReused = 0;  // of evaluations: a value known at that point taken again, no pass over the lags
    std::vector<StartRecord> starts;       // how each start ended, in start order
    bool refinement = false;               // one start from a given model (StartPlan::FromModel)

    [[nodiscard]] std::int32_t startsComputed() const { return startsMade - startsReused; }
    [[nodiscard]] bool hasResult() const { return bestError < kInitialBestError; }

    // Every field equal: two runs that end alike, start by start (a pooled run and the sequential one).
    friend bool operator==(const FitSummary&, const FitSummary&) = default;
};

} // namespace kardel
