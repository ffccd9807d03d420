// The fitting run of a host that stands for a window: the command line's run until it drives
// the RunController itself.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/fit/FitSummary.h"
#include "core/fit/FitWorkspace.h"
#include "core/io/VariogramReader.h"
#include "shell/MessageSink.h"
#include "shell/ModelTable.h"
#include "shell/RunController.h"

namespace kardel {

// What the run needs from its window: the event pump, messages, the Run button's look, the
// Method list, the progress bar and the Fit Error box.
class FitHost : public MessageSink {
public:
    // Processes all pending window events (a Cancel click re-enters the run's click handler).
    virtual void ProcessMessages() = 0;
    // Called every few objective evaluations between the event-processing points, e.g. to
    // repaint a window whose last event processing is a while ago. It must not change the lag
    // table or the Method list.
    virtual void KeepResponsive() {}
    // The Run button captioned "Run" (false) or "Cancel" (true), repainted at once.
    virtual void SetCancelLook(bool cancel) = 0;
    virtual void SetMethodEnabled(bool enabled) = 0;
    [[nodiscard]] virtual int MethodIndex() const = 0;
    virtual void SetProgressMax(int maximum) = 0;
    virtual void SetProgress(int position) = 0;
    virtual void SetFitErrorText(const std::string& text) = 0;
    [[nodiscard]] virtual int RoundDigits() const { return 5; }
    // Called after every completed start with the workspace (BestX, BestError and the
    // Structures of that start), e.g. to redraw a plot of the best model so far.
    virtual void StartCompleted(const FitWorkspace& /*ws*/) {}
};

// The state a window keeps across clicks: the workspace and the Running flag.
struct FitSession {
    FitWorkspace Workspace;
    std::atomic<bool> Running{false};
    std::int32_t StartsMade = 0;  // starts minimised by the last run (skipped lags excluded)
    std::uint64_t ObjectiveEvaluations = 0;  // objective evaluations of the last run, all threads
};

// The click on Run (or Cancel while a run is iterating): runs the whole fitting run on
// `data` and the ticked rows of `table` (RunMultiStart, the check boxes read afresh at every
// start, the starts minimised in session.Workspace), writing the best result into the table and
// the Fit Error box. Arithmetic errors propagate after the host has been put back to its idle state.
void FitRunClick(FitSession& session, VariogramData& data, ModelTable& table, FitHost& host);

// The check boxes of the structure rows: element row - 1 for rows 1 (Nugget) to 5 (Power),
// which is the structure type of the row.
using TickedRows = StructureTypeSet;
[[nodiscard]] TickedRows ReadTickedRows(const ModelTable& table);

// Writes BestX of `ws` into the table (ranges and the nugget as absolute values, contributions
// multiplied back by maxGamma) through FormatValue.
void WriteBestResult(const FitWorkspace& ws, double maxGamma, int roundDigits, ModelTable& table);

} // namespace kardel
