// The window's fitting run over the core's multi-start fit, shared by the sequential run and the
// parallel one of the command line.
#pragma once

#include "shell/FitRun.h"

namespace kardel::detail {

// The whole run after the re-entry and empty-table checks: BestError := 1e31, counters reset,
// progress bar 0 of count - 1, result cells emptied, Method list disabled; RunMultiStart with the
// host as its callback (jobs <= 1: the check boxes read afresh at every start and the starts
// minimised in session.Workspace; otherwise the check boxes read once and the starts spread over
// `jobs` threads); then the best result written (only when a start found one below 1e31), the
// window back to idle and "Finished excutation of KDL", "Canceled by User!" or, for a table
// without a start lag, that no start could be made. Unticking every row ends the run with
// "Please Select Variogram Model(s)" and writes nothing. Arithmetic errors propagate after the
// window is back to idle.
void RunOnCore(FitSession& session, const VariogramData& data, ModelTable& table, FitHost& host, int jobs);

} // namespace kardel::detail
