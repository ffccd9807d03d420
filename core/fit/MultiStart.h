// The multi-start fit: one minimisation from every start lag, the best of them kept.
#pragma once

#include "core/data/LagTable.h"
#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/StartPlan.h"

namespace kardel {

// One minimisation from every lag k = 1 .. count - 1 (count taken when the run begins) whose
// distance is not 0, with the start model BuildStartModel(plan's types, lags, k). The best start
// is the one with the lowest objective value; of equal values the earliest. With options.jobs
// above 1 the starts run on a pool of threads and are combined in start order: the summary is
// the sequential run's, digit for digit. A raised cancel flag ends the running starts at their
// next objective evaluation and begins no new one. Throws InvalidFitOptionsError before any
// start for options that no run can take (ValidateFitOptions); throws the arithmetic error of
// the lowest start that raised one (the callback has seen every start before it); the starts
// already running finish first.
// A plan of a given start (StartPlan::FromModel, a refinement) makes that one start instead, as
// start lag 1, on the calling thread whatever options.jobs.
[[nodiscard]] FitSummary RunMultiStart(const LagTable& lags, const StartPlan& plan, const FitOptions& options,
                                       FitCallback& callback);

// The threads that pay for a run of `jobs` jobs on a table of `lagCount` lags fitting `types`:
// 1 where the run is so small that handing its starts to threads costs more than it saves (the
// nugget alone, whose starts are all equal; fewer than kFewestPooledStarts starts; lags x
// structures x starts below kSmallestPooledWork), `jobs` otherwise. Measured in bench_fit
// (BM_SmallTableRun): below these sizes a run on every core took longer than on one thread.
// A start of the permissible fit costs a tenth of a default one or less: its run pays for threads
// from kSmallestPooledPermissibleWork on (BM_PermissibleSampleRun: two structures on 18 lags ran
// faster on one thread than on every core, on 20 and 25 lags slower).
inline constexpr std::int32_t kFewestPooledStarts = 4;
inline constexpr std::int64_t kSmallestPooledWork = 32;
inline constexpr std::int64_t kSmallestPooledPermissibleWork = 700;
[[nodiscard]] int JobsThatPay(std::int32_t lagCount, const StructureTypeSet& types, int jobs, bool permissible = false);

// The same run continued: the starts from lag `firstLag` on, combined after `before`, the summary
// of the starts before that lag (of a run over the same lags and options). A run split at any lag
// this way ends with the summary of the whole run, digit for digit; a run whose types change at
// a lag continues from there with the new plan.
[[nodiscard]] FitSummary ContinueMultiStart(FitSummary before, std::int32_t firstLag, const LagTable& lags,
                                            const StartPlan& plan, const FitOptions& options, FitCallback& callback);

} // namespace kardel
