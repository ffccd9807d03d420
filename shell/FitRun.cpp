// The multi-start fitting run behind the Run button: one minimisation from every lag, the best
// result written back into the model table in the units of the input.
#include "shell/FitRun.h"

#include <cmath>

#include "core/data/Errors.h"
#include "shell/FitRunSteps.h"
#include "shell/FormatValue.h"

namespace kardel {

TickedRows ReadTickedRows(const ModelTable& table)
{
    TickedRows ticked{};
    for (int row = kNuggetRow; row <= kPowerRow; ++row)
        ticked[static_cast<std::size_t>(row - 1)] = table.isChecked(row);
    return ticked;
}

std::int32_t BuildStartStructures(const TickedRows& ticked, const LagTable& lags, std::int32_t k,
                                  StructureList& structures)
{
    std::int32_t count = 0;
    for (int row = kNuggetRow; row <= kPowerRow; ++row) {
        if (!ticked[static_cast<std::size_t>(row - 1)]) continue;
        ++count;
        Structure& structure = structures[static_cast<std::size_t>(count - 1)];
        structure.type = static_cast<StructureType>(row - 1);
        if (row == kNuggetRow) {
            // The nugget starts from the first lag of non-zero index, whatever the start lag.
            structure.c = lags.at(1).gamma;
        } else {
            // The sill of lag k shared out over the structures so far; its distance as the range.
            const LagEntry entry = lags.at(k);
            structure.c = Store(Divide(entry.gamma, count));
            structure.a = entry.distance;
            if (row == kPowerRow && std::fabs(entry.distance) > 2) {
                // An exponent outside [0, 2] makes the power law a constant the minimiser cannot
                // move: start a linear law instead, of the same value at this lag's distance.
                structure.a = 1;
                structure.c = Store(Divide(structure.c, entry.distance));
            }
        }
    }
    return count;
}

std::int32_t BuildStartStructures(const ModelTable& table, const LagTable& lags, std::int32_t k,
                                  StructureList& structures)
{
    return BuildStartStructures(ReadTickedRows(table), lags, k, structures);
}

void ClearResultCells(ModelTable& table)
{
    for (int row = kNuggetRow; row <= kPowerRow; ++row) {
        table.setCell(kCcColumn, row, "");
        if (row != kNuggetRow) table.setCell(kRangeColumn, row, "");
    }
}

void WriteBestResult(const FitWorkspace& ws, double maxGamma, int roundDigits, ModelTable& table)
{
    std::size_t p = 0;
    for (std::size_t s = 0; s < static_cast<std::size_t>(ws.StructureCount); ++s) {
        const StructureType type = ws.Structures[s].type;
        const int row = static_cast<std::uint8_t>(type) + 1;
        if (type == StructureType::Nugget) {
            table.setCell(kCcColumn, row, FormatValue(DenormaliseGamma(std::fabs(ws.BestX[p]), maxGamma), roundDigits));
            p += 1;
        } else {
            table.setCell(kRangeColumn, row, FormatValue(std::fabs(ws.BestX[p]), roundDigits));
            table.setCell(kCcColumn, row, FormatValue(DenormaliseGamma(ws.BestX[p + 1], maxGamma), roundDigits));
            p += 2;
        }
    }
}

namespace detail {

void PrepareRun(FitSession& session, const LagTable& lags, ModelTable& table, FitHost& host)
{
    session.Workspace.BestError = kInitialBestError;
    session.StartsMade = 0;
    session.ObjectiveEvaluations = 0;
    host.SetProgressMax(lags.count() - 1);
    host.SetProgress(0);
    ClearResultCells(table);
    host.SetMethodEnabled(false);
}

void ReturnToIdle(FitSession& session, FitHost& host)
{
    host.SetMethodEnabled(true);
    host.SetCancelLook(false);
    session.Running = false;
}

bool IsSkippedStart(const LagTable& lags, std::int32_t k)
{
    // A lag beyond a table that shrank during the run is left to BuildStartStructures, which
    // raises the list error where the start needs that lag.
    return k < lags.count() && lags.at(k).distance == 0;
}

void FinishRun(FitSession& session, const VariogramData& data, ModelTable& table, FitHost& host,
               int roundDigits, bool anyStartLag)
{
    FitWorkspace& ws = session.Workspace;
    // Only a start that ended below the initial 1e31 leaves a result worth writing.
    if (ws.BestError < kInitialBestError) {
        WriteBestResult(ws, data.maxGamma(), roundDigits, table);
        host.SetFitErrorText(FormatValue(ws.BestError, roundDigits));
    }
    host.SetMethodEnabled(true);
    host.SetCancelLook(false);
    if (!anyStartLag) {
        // Nobody cancelled: Running was never set because there was nothing to minimise.
        host.ShowMessage(kNoStartMadeText);
    } else if (session.Running) {
        host.ShowMessage(kFinishedText);
        session.Running = false;
    } else {
        host.ShowMessage(kCanceledText);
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
    const LagTable& lags = data.lags;
    if (lags.count() == 0) {
        host.ShowMessage(kEnterInputFileText);
        return;
    }

    FitWorkspace& ws = session.Workspace;
    const std::int32_t lastStart = lags.count() - 1;  // fixed when the run begins
    const int roundDigits = host.RoundDigits();
    const FitContext ctx{lags, CriterionFromIndex(host.MethodIndex()), roundDigits,
                          [&host] { host.ProcessMessages(); }, session.Running, [&host] { host.KeepResponsive(); }};
    const std::function<void()> onIterating = [&] {
        host.SetCancelLook(true);
        session.Running = true;
    };
    const std::uint64_t evaluationsBefore = ws.ObjectiveEvaluations;
    detail::PrepareRun(session, lags, table, host);

    try {
        for (std::int32_t k = 1; k <= lastStart; ++k) {
            if (detail::IsSkippedStart(lags, k)) {
                host.SetProgress(k);
                continue;
            }
            // The check boxes are read afresh at every start.
            ws.StructureCount = BuildStartStructures(table, lags, k, ws.Structures);
            if (ws.StructureCount == 0) {
                host.ShowMessage(kSelectVariogramModelsText);
                detail::ReturnToIdle(session, host);
                session.ObjectiveEvaluations = ws.ObjectiveEvaluations - evaluationsBefore;
                return;
            }
            const double F = MinimiseFromStart(ws, ctx, onIterating);
            ++session.StartsMade;
            // A cancelled start takes part with the vector it reached.
            if (F < ws.BestError) {
                ws.BestError = F;
                ws.BestX = ws.X;
            }
            session.ObjectiveEvaluations = ws.ObjectiveEvaluations - evaluationsBefore;
            host.StartCompleted(ws);
            if (!session.Running) break;
            host.SetProgress(k);
        }
    } catch (...) {
        // The run ends at the error; the window goes back to idle before it is reported.
        session.ObjectiveEvaluations = ws.ObjectiveEvaluations - evaluationsBefore;
        detail::ReturnToIdle(session, host);
        throw;
    }
    // Running is set before the first start iterates, so a cancel always follows a start.
    detail::FinishRun(session, data, table, host, roundDigits, session.StartsMade > 0);
}

} // namespace kardel
