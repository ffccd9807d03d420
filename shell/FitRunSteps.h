// Steps shared by the sequential fitting run and the parallel one of the command line.
#pragma once

#include "shell/FitRun.h"

namespace kardel::detail {

// Steps 3 to 6 of a run: BestError := 1e31, counters reset, progress bar 0 of Count - 1, result
// cells emptied, Method list disabled.
void PrepareRun(FitSession& session, const LagTable& lags, ModelTable& table, FitHost& host);

// The window's idle state: Method list enabled, Run button captioned "Run", Running false.
void ReturnToIdle(FitSession& session, FitHost& host);

// Is lag k no start? A lag of zero distance is left out by the criteria and skipped as a start.
[[nodiscard]] bool IsSkippedStart(const LagTable& lags, std::int32_t k);

// Steps 8 to 10: writes the best result (only when a start found one below 1e31), brings the
// window back to idle and shows "Finished excutation of KDL" or "Canceled by User!", or, when the
// table held no start lag (`anyStartLag` false), that no start could be made.
void FinishRun(FitSession& session, const VariogramData& data, ModelTable& table, FitHost& host,
               int roundDigits, bool anyStartLag);

} // namespace kardel::detail
