// What a finished fitting run says about itself: how the starts ended, how often the best was
// found, how good the best model is, and the warnings on that model. Information only: nothing
// here changes the fit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/data/LagTable.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"

namespace kardel {

// How many starts ended each way.
struct StartEndCounts {
    std::int32_t converged = 0;
    std::int32_t directionVanished = 0;
    std::int32_t updateBrokeDown = 0;
    std::int32_t iterationLimit = 0;
    std::int32_t cancelled = 0;
};

// The best model against the data, over the lags of non-zero distance, in the units of the file.
struct BestModelQuality {
    double rmse = 0;                       // root mean square of Gamma - model, raw units
    std::optional<double> rSquared;        // 1 - SSres / SStot; none when the Gamma values are all equal
    Criterion otherCriterion = Criterion::WeightedLeastSquares;  // the criterion not fitted
    std::optional<double> otherError;      // its value (least squares in squared raw units); none
                                           // when it cannot be computed (a model of 0 at a lag)
};

struct RunReport {
    std::int32_t startsMade = 0;
    std::int32_t startsAtBest = 0;             // final error within the tolerance of the best
    std::vector<std::int32_t> bestStartLags;   // their start lags, in start order
    double bestError = 0;
    double medianError = 0;
    double worstError = 0;
    StartEndCounts ends;
    std::uint64_t evaluations = 0;
    double seconds = 0;                        // measured by the caller
    std::optional<BestModelQuality> quality;   // set when the run found a model
    bool refinement = false;                   // one start from a given model
};

// Whether a start's final error counts as reaching the best: |error - best| <= tolerance *
// max(1, |best|), tolerance 10^-roundDigits, the convergence tolerance of the fit (relative for
// large errors, absolute near 0, where an exact model's errors differ only by rounding).
[[nodiscard]] bool ReachesBest(double error, double best, int roundDigits);

// The report of `summary`, a run on `lags` (normalised by `maxGamma`) with `options`.
[[nodiscard]] RunReport MakeRunReport(const FitSummary& summary, const LagTable& lags, double maxGamma,
                                      const FitOptions& options, double seconds);

enum class FitWarningKind : std::uint8_t {
    NegativeContribution,   // a structure's contribution (power: coefficient) below 0
    NonPositiveSill,        // the contributions of the bounded structures sum to 0 or less
    RangeBeyondData,        // a range beyond three times the largest lag distance
    RangeBelowFirstLag,     // a range shorter than the first lag of non-zero distance
    PowerExponentAtBound,   // a power exponent at 0 or 2 (within the tolerance) or beyond
    BestFoundOnce,          // only one start reached the best
    NoStartConverged,       // every start that ended on its own ended otherwise than converged
    MinorLongerThanMajor,   // anisotropic: a range longer than that of the direction before it in role order
    ContributionAtZero,     // permissible fit: a contribution at its bound 0 (the data do not support the structure)
    RangeAtBound,           // permissible fit: a range at its upper bound
};

struct FitWarning {
    FitWarningKind kind;
    std::int32_t structure = -1;   // index in the best model; -1 for the model as a whole
    StructureType type = StructureType::Nugget;
    double value = 0;              // the contribution, sill, range or exponent concerned
    bool modelRises = true;        // NegativeContribution: the model is non-decreasing over the lags
    StartEndCounts ends{};         // NoStartConverged: how the starts ended
    // MinorLongerThanMajor: value is the longer range, shorterRange the one it exceeds, and the
    // GSLIB names of the two ("a_hmin" and "a_hmax", or "a_vert" and "a_hmin").
    double shorterRange = 0;
    const char* longerName = "";
    const char* shorterName = "";
};

// The warnings on the best model of `summary`, in the order of the kinds above, structure by
// structure. None for a run that found no model.
[[nodiscard]] std::vector<FitWarning> FindFitWarnings(const FitSummary& summary, const RunReport& report,
                                                      const LagTable& lags, int roundDigits);

// The bounds of the permissible fit that the best model of `summary` touches, structure by
// structure: a contribution of 10^-roundDigits or less (normalised units), a range within a
// relative 10^-roundDigits of `rangeBound` (raw distance). (A power exponent at 0 or 2 is among
// FindFitWarnings' warnings.) None for a run that found no model.
[[nodiscard]] std::vector<FitWarning> FindBoundsTouched(const FitSummary& summary, double rangeBound, int roundDigits);

// Whether `model` never decreases from distance 0 to the largest lag distance (checked at every
// lag distance and on an even grid between).
[[nodiscard]] bool ModelRisesOverLags(const NestedModel& model, const LagTable& lags);

} // namespace kardel
