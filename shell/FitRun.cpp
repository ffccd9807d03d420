// The multi-start fitting run behind the Run button: one minimisation from every lag, the best
// result written back into the model table in the units of the input.
#include "shell/FitRun.h"

#include <algorithm>
#include <cmath>

#include "core/data/Errors.h"
#include "core/fit/MultiStart.h"
#include "core/model/Parameters.h"
#include "shell/FitRunSteps.h"
#include "shell/FormatValue.h"

namespace kardel {

TickedRows ReadTickedRows(const ModelTable& table) { return ReadTickedTypes(table); }

void WriteBestResult(const FitWorkspace& ws, double maxGamma, int roundDigits, ModelTable& table)
{
    NestedModel layout;
    layout.structures = ws.Structures;
    layout.count = ws.StructureCount;
    WriteModel(table, UnpackedModel(layout, ws.BestX), maxGamma, roundDigits);
}

namespace detail {
namespace {

// The host as the core's callback. A Cancel click (or Ctrl-C, or closing the window) clears
// session.Running inside one of the host's hooks; once a start has begun to iterate, that
// becomes the core's one-way cancel request.
class HostCallback final : public FitCallback {
public:
    HostCallback(FitSession& session, FitHost& host, bool pooled) : session_(session), host_(host), pooled_(pooled) {}

    void processEvents() override
    {
        host_.ProcessMessages();
        noteCancel();
    }
    void keepAlive() override
    {
        host_.KeepResponsive();
        noteCancel();
    }
    void startIterating() override
    {
        host_.SetCancelLook(true);
        session_.Running = true;
        armed_ = true;
    }
    void startFinished(const StartResult& start, const FitSummary& soFar) override
    {
        FitWorkspace& ws = session_.Workspace;
        ws.BestError = soFar.bestError;
        ws.BestX = soFar.bestParameters;
        if (pooled_) {
            // The sequential run minimised in the workspace itself; the pooled one shows the
            // start just combined there.
            std::copy(start.parameters.begin(), start.parameters.end(), ws.X.begin());
            ws.ParamCount = static_cast<std::int32_t>(start.parameters.size());
            ws.Structures = start.startModel->structures;
            ws.StructureCount = start.startModel->count;
            ws.ObjectiveEvaluations += start.evaluations;
        }
        session_.StartsMade = soFar.startsMade;
        session_.ObjectiveEvaluations = soFar.evaluations;
        host_.StartCompleted(ws);
        noteCancel();
    }
    void progress(std::int32_t lag) override { host_.SetProgress(lag); }

private:
    void noteCancel()
    {
        if (armed_ && !session_.Running) cancelFlag().request();
    }

    FitSession& session_;
    FitHost& host_;
    bool pooled_;
    bool armed_ = false;
};

void ReturnToIdle(FitSession& session, FitHost& host)
{
    host.SetMethodEnabled(true);
    host.SetCancelLook(false);
    session.Running = false;
}

} // namespace

void RunOnCore(FitSession& session, const VariogramData& data, ModelTable& table, FitHost& host, int jobs)
{
    const LagTable& lags = data.lags;
    FitWorkspace& ws = session.Workspace;
    const bool pooled = jobs > 1;
    const int roundDigits = host.RoundDigits();
    FitOptions options;
    options.criterion = CriterionFromIndex(host.MethodIndex());
    options.roundDigits = roundDigits;
    options.maxIterations = ws.MaxIterations;
    options.jobs = pooled ? jobs : 1;
    const std::uint64_t evaluationsBefore = ws.ObjectiveEvaluations;

    ws.BestError = kInitialBestError;
    session.StartsMade = 0;
    session.ObjectiveEvaluations = 0;
    host.SetProgressMax(lags.count() - 1);
    host.SetProgress(0);
    ClearResultCells(table);
    host.SetMethodEnabled(false);

    HostCallback callback(session, host, pooled);
    FitSummary summary;
    try {
        if (pooled) {
            // The check boxes and the lag table are read once for the whole run.
            summary = RunMultiStart(lags, StartPlan::Fixed(ReadTickedRows(table)), options, callback);
        } else {
            // The check boxes are read afresh at every start.
            summary = RunMultiStartIn(ws, lags, StartPlan::ReadBeforeEachStart([&table] { return ReadTickedRows(table); }),
                                      options, callback);
        }
    } catch (...) {
        // The run ends at the error; the window goes back to idle before it is reported.
        if (!pooled) session.ObjectiveEvaluations = ws.ObjectiveEvaluations - evaluationsBefore;
        ReturnToIdle(session, host);
        throw;
    }
    if (!pooled) session.ObjectiveEvaluations = ws.ObjectiveEvaluations - evaluationsBefore;
    if (summary.end == RunEnd::NoStructure) {
        host.showMessage(kSelectVariogramModelsText);
        ReturnToIdle(session, host);
        return;
    }

    // Only a start that ended below the initial 1e31 leaves a result worth writing.
    if (summary.hasResult()) {
        WriteBestResult(ws, data.maxGamma(), roundDigits, table);
        host.SetFitErrorText(FormatValue(ws.BestError, roundDigits));
    }
    host.SetMethodEnabled(true);
    host.SetCancelLook(false);
    switch (summary.end) {
    case RunEnd::NoStart:
        // Nobody cancelled: Running was never set because there was nothing to minimise.
        host.showMessage(kNoStartMadeText);
        break;
    case RunEnd::Finished:
        host.showMessage(kFinishedText);
        session.Running = false;
        break;
    case RunEnd::Cancelled:
    case RunEnd::NoStructure:
        session.Running = false;
        host.showMessage(kCanceledText);
        break;
    }
}

} // namespace detail

void FitRunClick(FitSession& session, VariogramData& data, ModelTable& table, FitHost& host)
{
    // Re-entered by the Cancel click while a run processes events: only clear the flag.
    if (session.Running) {
        session.Running = false;
        return;
    }
    if (data.lags.count() == 0) {
        host.showMessage(kEnterInputFileText);
        return;
    }
    detail::RunOnCore(session, data, table, host, 1);
}

} // namespace kardel
