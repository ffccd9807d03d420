// The fitting run of the command line: the independent starts spread over worker threads.
#pragma once

#include <cstdint>

#include "shell/FitRun.h"

namespace kardel {

// Totals of a run, for the command line's report.
struct ParallelRunStats {
    std::int32_t StartsMade = 0;             // starts minimised (skipped lags excluded)
    std::uint64_t ObjectiveEvaluations = 0;  // objective evaluations over all workspaces
};

// The fitting run of FitRunClick with the starts minimised on `jobs` threads, each with its own
// workspace. The ticked rows and the lag table are read once and must not change during the
// run; only the calling thread touches the host, the table and session.Workspace. Every text
// written and BestError are those of FitRunClick, digit for digit. Clearing session.Running
// (a console signal handler, or the host's ProcessMessages) ends every start at its next
// iteration and begins no new one; the starts that ran are then combined in start order.
// jobs <= 1 runs FitRunClick itself. An error of a start propagates, after the host has been
// put back to idle, as the error of the lowest start that raised one. The totals are also left
// in session.StartsMade and session.ObjectiveEvaluations.
ParallelRunStats ParallelFitRun(FitSession& session, VariogramData& data, ModelTable& table, FitHost& host,
                                 int jobs);

} // namespace kardel
