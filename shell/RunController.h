// The Run button's behaviour: a multi-start fit of the ticked structure types, its states,
// messages, progress and the result written into the model table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/io/VariogramReader.h"
#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/StartPlan.h"
#include "core/model/NestedModel.h"
#include "shell/MessageSink.h"
#include "shell/ModelTable.h"
#include "shell/RunObserver.h"

namespace kardel {

inline constexpr char kEnterInputFileText[] = "Please enter Input File Name";
inline constexpr char kSelectVariogramModelsText[] = "Please Select Variogram Model(s)";
inline constexpr char kFinishedText[] = "Finished excutation of KDL";
inline constexpr char kCanceledText[] = "Canceled by User!";
// A run of a table without any start lag: only lags after the first with a distance other than 0
// are starts.
// Refine with a ticked row whose contribution or range is empty or negative.
inline constexpr char kRefineNeedsModelText[] =
    "Refine starts from the model in the table: give every ticked row its contribution and range (or Run first).";
inline constexpr char kNoStartMadeText[] =
    "No start could be made: the fit needs a lag after the first whose distance is not 0.";

// What the main window shows of a run beside its table: the best model of one table and the
// Fit Error box's text.
using RunObserver = RunObserverOf<NestedModel, std::string>;

// What computes a run's starts for the controller: RunMultiStart unless a window puts the
// computation elsewhere. It calls the callback's hooks on the thread that clicked, in the order
// RunMultiStart does, and returns or throws as RunMultiStart does.
using MultiStartRunner =
    std::function<FitSummary(const LagTable& lags, const StartPlan& plan, const FitOptions& options, FitCallback& callback)>;

class RunController {
public:
    explicit RunController(MessageSink& messages, RunObserver* observer = nullptr);

    // The runner of every later click; an empty one restores RunMultiStart.
    void setRunner(MultiStartRunner runner) { runner_ = std::move(runner); }

    // The Run button. Idle: a fit from every start lag of `data` over the types ticked in
    // `table`, read afresh before every start; the best model is written into the table and its
    // criterion value into the Fit Error text; a message closes the run. Iterating: requests a
    // cancel. In any other state: nothing. An arithmetic error propagates after the state is back
    // to Idle, with the result cells left empty. `extra` (the command line's progress and its
    // interrupt) receives the core's callbacks as well; a cancel it raises cancels the run.
    void click(ModelTable& table, const VariogramData& data, const FitOptions& options, FitCallback* extra = nullptr);

    // The Refine button: as click, with one start from the model the ticked rows describe (typed
    // or fitted values) instead of one from every lag; the summary says it was a refinement.
    // A table without a complete model shows kRefineNeedsModelText (no rows ticked: the message
    // of Run) and runs nothing. Conversion errors of the cells propagate before anything changes.
    void refine(ModelTable& table, const VariogramData& data, const FitOptions& options, FitCallback* extra = nullptr);

    // Ends the run in progress at the next iteration of its start (closing the window, Ctrl-C);
    // no new start begins. Nothing when idle.
    void cancel();

    [[nodiscard]] RunState state() const { return state_.get(); }
    // Iterating without a cancel, or Finishing after a run that was not cancelled (while its
    // closing message is shown).
    [[nodiscard]] bool running() const;
    // The summary of the last run; during a run, of the starts made so far.
    [[nodiscard]] const FitSummary& lastSummary() const { return summary_; }
    // The text the last run wrote into the Fit Error box; empty when it wrote none.
    [[nodiscard]] const std::string& fitErrorText() const { return fitErrorText_; }

private:
    class Callback;
    void run(ModelTable& table, const VariogramData& data, const FitOptions& options, FitCallback* extra,
             const std::optional<NestedModel>& given);
    void showMessage(const char* text);

    MessageSink& messages_;
    RunObserver* observer_;
    ObservedRunState<RunObserver> state_;
    FitSummary summary_;
    std::string fitErrorText_;
    Callback* active_ = nullptr;  // the callback of the run in progress
    MultiStartRunner runner_;
};

} // namespace kardel
