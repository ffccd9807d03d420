// The fitting run of the command line: the starts of the multi-start search minimised on worker
// threads and combined in start order, so that the result is that of the sequential run.
#include "shell/ParallelRun.h"

#include "shell/FitRunSteps.h"

namespace kardel {

ParallelRunStats ParallelFitRun(FitSession& session, VariogramData& data, ModelTable& table, FitHost& host, int jobs)
{
    if (jobs <= 1) {
        FitRunClick(session, data, table, host);
        return {session.StartsMade, session.ObjectiveEvaluations};
    }
    // A Cancel click while a run is in progress only clears the flag.
    if (session.Running) {
        session.Running = false;
        return {};
    }
    if (data.lags.count() == 0) {
        host.showMessage(kEnterInputFileText);
        return {};
    }
    detail::RunOnCore(session, data, table, host, jobs);
    return {session.StartsMade, session.ObjectiveEvaluations};
}

} // namespace kardel
