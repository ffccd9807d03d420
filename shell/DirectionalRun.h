// The Run button of the Directions window: the joint multi-start fit of the ticked structure
// types to the used directions, its states, messages and progress, and the best model written
// back into the structure table.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/fit/DirectionalFit.h"
#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/StartPlan.h"
#include "shell/DirectionsTable.h"
#include "shell/MessageSink.h"
#include "shell/ModelTable.h"
#include "shell/RunController.h"
#include "shell/RunObserver.h"

namespace kardel {

// What the Directions window shows of a run beside its table: the best anisotropic model so far
// and the Fit Error boxes' texts.
using DirectionalRunObserver = RunObserverOf<DirectionalModel, DirectionalFitErrorTexts>;

// What computes a joint run for the controller: RunDirectionalMultiStart unless a window puts the
// computation elsewhere; the callback's hooks on the calling thread, as RunDirectionalMultiStart calls them.
using DirectionalRunner = std::function<DirectionalSummary(const DirectionalData& data, const StartPlan& plan,
                                                           const FitOptions& options, FitCallback& callback)>;

class DirectionalRunController {
public:
    explicit DirectionalRunController(MessageSink& messages, DirectionalRunObserver* observer = nullptr);

    // The runner of every later click; an empty one restores RunDirectionalMultiStart.
    void setRunner(DirectionalRunner runner) { runner_ = std::move(runner); }

    // Run. Idle: a joint fit from every start lag of the Major table over the types ticked in
    // `table` at the click; the best model is written into the table and the Fit Error texts
    // follow; a message closes the run ("Finished excutation of KDL", "Canceled by User!", or
    // the one of a run without structures or starts). Iterating: requests a cancel. Any other
    // state: nothing. `data` must stay unchanged until the call returns. An arithmetic error
    // propagates after the state is back to Idle, the result cells left empty.
    void click(ModelTable& table, const DirectionalData& data, const FitOptions& options);
    // Refine: as click, with one start from the anisotropic model the ticked rows describe (as
    // RunController::refine does for one table).
    void refine(ModelTable& table, const DirectionalData& data, const FitOptions& options);

    // Ends the run in progress at the next iteration of its start; nothing when idle.
    void cancel();
    // Ends the run in progress as cancel() does and drops its result: the table and the Fit Error
    // texts stay as they are (the data the run fitted has been replaced). Nothing when idle.
    void abandon();

    [[nodiscard]] RunState state() const { return state_.get(); }
    [[nodiscard]] bool running() const { return state_.get() == RunState::Iterating; }
    // The summary of the last run.
    [[nodiscard]] const DirectionalSummary& lastSummary() const { return summary_; }

private:
    class Callback;
    void run(ModelTable& table, const DirectionalData& data, const FitOptions& options,
             const std::optional<DirectionalModel>& given);

    MessageSink& messages_;
    DirectionalRunObserver* observer_;
    ObservedRunState<DirectionalRunObserver> state_;
    DirectionalSummary summary_;
    Callback* active_ = nullptr;
    bool abandoned_ = false;  // the run in progress writes no result
    DirectionalRunner runner_;
};

} // namespace kardel
