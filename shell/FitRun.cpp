// The multi-start fitting run behind the Run button: one minimisation from every lag, the best
// result written back into the model table in the units of the input.
#include "shell/FitRun.h"

#include <cmath>

#include "core/data/Errors.h"
#include "shell/FitRunSteps.h"
#include "shell/FormatValue.h"

namespace kardel {

TTickedRows ReadTickedRows(const TModelTable& table)
{
    TTickedRows ticked{};
    for (int row = RowNugget; row <= RowPower; ++row)
        ticked[static_cast<std::size_t>(row - 1)] = table.IsChecked(row);
    return ticked;
}

std::int32_t BuildStartStructures(const TTickedRows& ticked, const Tlag& lags, std::int32_t k,
                                  TStructureList& structures)
{
    std::int32_t count = 0;
    for (int row = RowNugget; row <= RowPower; ++row) {
        if (!ticked[static_cast<std::size_t>(row - 1)]) continue;
        ++count;
        TModelStructure& structure = structures[static_cast<std::size_t>(count - 1)];
        structure.ModelType = static_cast<std::uint8_t>(row - 1);
        if (row == RowNugget) {
            // The nugget starts from the first lag of non-zero index, whatever the start lag.
            structure.C = lags.GetEntry(1).Gamma;
        } else {
            // The sill of lag k shared out over the structures so far; its distance as the range.
            const TLagEntry entry = lags.GetEntry(k);
            structure.C = Store(Divide(entry.Gamma, count));
            structure.A = entry.Distance;
            if (row == RowPower && std::fabs(entry.Distance) > 2) {
                // An exponent outside [0, 2] makes the power law a constant the minimiser cannot
                // move: start a linear law instead, of the same value at this lag's distance.
                structure.A = 1;
                structure.C = Store(Divide(structure.C, entry.Distance));
            }
        }
    }
    return count;
}

std::int32_t BuildStartStructures(const TModelTable& table, const Tlag& lags, std::int32_t k,
                                  TStructureList& structures)
{
    return BuildStartStructures(ReadTickedRows(table), lags, k, structures);
}

void ClearResultCells(TModelTable& table)
{
    for (int row = RowNugget; row <= RowPower; ++row) {
        table.SetCell(ColCc, row, "");
        if (row != RowNugget) table.SetCell(ColA, row, "");
    }
}

void WriteBestResult(const TFitWorkspace& ws, double maxGamma, int roundDigits, TModelTable& table)
{
    std::size_t p = 0;
    for (std::size_t s = 0; s < static_cast<std::size_t>(ws.StructureCount); ++s) {
        const std::uint8_t type = ws.Structures[s].ModelType;
        const int row = type + 1;
        if (type == mtNugget) {
            table.SetCell(ColCc, row, FormatValue(DenormaliseGamma(std::fabs(ws.BestX[p]), maxGamma), roundDigits));
            p += 1;
        } else {
            table.SetCell(ColA, row, FormatValue(std::fabs(ws.BestX[p]), roundDigits));
            table.SetCell(ColCc, row, FormatValue(DenormaliseGamma(ws.BestX[p + 1], maxGamma), roundDigits));
            p += 2;
        }
    }
}

namespace detail {

void PrepareRun(TFitSession& session, const Tlag& lags, TModelTable& table, TFitHost& host)
{
    session.Workspace.BestError = InitialBestError;
    session.StartsMade = 0;
    session.ObjectiveEvaluations = 0;
    host.SetProgressMax(lags.Count() - 1);
    host.SetProgress(0);
    ClearResultCells(table);
    host.SetMethodEnabled(false);
}

void ReturnToIdle(TFitSession& session, TFitHost& host)
{
    host.SetMethodEnabled(true);
    host.SetCancelLook(false);
    session.Running = false;
}

bool IsSkippedStart(const Tlag& lags, std::int32_t k)
{
    // A lag beyond a table that shrank during the run is left to BuildStartStructures, which
    // raises the list error where the start needs that lag.
    return k < lags.Count() && lags.GetEntry(k).Distance == 0;
}

void FinishRun(TFitSession& session, const TVariogramData& data, TModelTable& table, TFitHost& host,
               int roundDigits, bool anyStartLag)
{
    TFitWorkspace& ws = session.Workspace;
    // Only a start that ended below the initial 1e31 leaves a result worth writing.
    if (ws.BestError < InitialBestError) {
        WriteBestResult(ws, data.MaxGamma(), roundDigits, table);
        host.SetFitErrorText(FormatValue(ws.BestError, roundDigits));
    }
    host.SetMethodEnabled(true);
    host.SetCancelLook(false);
    if (!anyStartLag) {
        // Nobody cancelled: Running was never set because there was nothing to minimise.
        host.ShowMessage(SNoStartMade);
    } else if (session.Running) {
        host.ShowMessage(SFinished);
        session.Running = false;
    } else {
        host.ShowMessage(SCanceled);
    }
}

} // namespace detail

void FitRunClick(TFitSession& session, TVariogramData& data, TModelTable& table, TFitHost& host)
{
    // Re-entered by the Cancel click while a run processes events: only clear the flag.
    if (session.Running) {
        session.Running = false;
        return;
    }
    const Tlag& lags = data.Lags;
    if (lags.Count() == 0) {
        host.ShowMessage(SEnterInputFile);
        return;
    }

    TFitWorkspace& ws = session.Workspace;
    const std::int32_t lastStart = lags.Count() - 1;  // fixed when the run begins
    const int roundDigits = host.RoundDigits();
    const TFitContext ctx{lags, MethodFromIndex(host.MethodIndex()), roundDigits,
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
                host.ShowMessage(SSelectVariogramModels);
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
