// The Run and Refine buttons of every kind of fit: a multi-start fit of the ticked structure
// types, its states, messages and progress, and the best model written back into the kind's table.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/data/LagTable.h"
#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/StartPlan.h"
#include "shell/MessageSink.h"
#include "shell/ModelTable.h"
#include "shell/RunObserver.h"
#include "shell/TypedModel.h"

namespace kardel {

inline constexpr char kEnterInputFileText[] = "Please enter Input File Name";
inline constexpr char kSelectVariogramModelsText[] = "Please Select Variogram Model(s)";
inline constexpr char kFinishedText[] = "Finished excutation of KDL";
inline constexpr char kCanceledText[] = "Canceled by User!";
// Refine with a ticked row whose contribution or range is empty or negative.
inline constexpr char kRefineNeedsModelText[] =
    "Refine starts from the model in the table: give every ticked row its contribution and range (or Run first).";
// A run of a table without any start lag: only lags after the first with a distance other than 0
// are starts.
inline constexpr char kNoStartMadeText[] =
    "No start could be made: the fit needs a lag after the first whose distance is not 0.";

// What a kind of fit (one lag table, several directions) gives the run controller; everything
// else about a run is the same for every kind.
//   Data          what a click fits: the lags and the scale of the cells
//   RunData       what the kind's runner takes (the lag table, or Data itself)
//   Model         the model of a start, in normalised units
//   Summary       what a run leaves behind, a FitSummary in it (RunOf)
//   FitErrorTexts the texts of the Fit Error box(es)
//   Plan          one run's start plan, made at the click from the table (and the given start
//                 of a refinement); it gives the observer the best model so far
template <typename Kind>
concept FitKind = requires(ModelTable& table, const typename Kind::Data& data, typename Kind::Summary& summary,
                           const typename Kind::Summary& result, typename Kind::Model& model,
                           const typename Kind::Plan& plan, const FitSummary& soFar, int roundDigits) {
    // The lag table whose lags after the first are the starts.
    { Kind::StartLags(data) } -> std::same_as<const LagTable&>;
    { Kind::RunDataOf(data) } -> std::same_as<const typename Kind::RunData&>;
    // The multi-start search of the kind, unless a window puts the computation elsewhere.
    { Kind::kDefaultRunner } -> std::convertible_to<typename Kind::Summary (*)(
        const typename Kind::RunData&, const StartPlan&, const FitOptions&, FitCallback&)>;
    { Kind::RunOf(summary) } -> std::same_as<FitSummary&>;
    { Kind::RunOf(result) } -> std::same_as<const FitSummary&>;
    // The model the ticked rows describe into `model`, or why they describe none; conversion
    // errors of the cells propagate.
    { Kind::ReadTypedModel(std::as_const(table), data, model) } -> std::same_as<TypedModelGap>;
    // Empties the result cells before a run.
    Kind::ClearResultCells(table, data);
    // The best model of a run that found one into the table, and the Fit Error texts of it.
    Kind::WriteResult(table, result, data, roundDigits);
    { Kind::FitErrorTextsOf(result, data, roundDigits) } -> std::same_as<typename Kind::FitErrorTexts>;
    requires std::constructible_from<typename Kind::Plan, ModelTable&, const typename Kind::Data&,
                                     const typename Kind::Model*>;
    { plan.startPlan() } -> std::same_as<const StartPlan&>;
    { plan.bestSoFar(soFar) } -> std::same_as<typename Kind::Model>;
};

// The Run and Refine buttons over one kind of fit.
//
// A run goes Idle -> Starting -> Iterating (-> Cancelling) -> Finishing -> Idle (RunState); a
// click that makes no run shows its message and stays Idle (or passes through Starting when the
// plan gives no structure). Every hook of the observer and every message run on the thread that
// clicked.
template <FitKind Kind>
class RunControllerOf {
public:
    using Data = typename Kind::Data;
    using Model = typename Kind::Model;
    using Summary = typename Kind::Summary;
    using FitErrorTexts = typename Kind::FitErrorTexts;
    using Observer = RunObserverOf<Model, FitErrorTexts>;
    // What computes a run's starts: Kind::kDefaultRunner unless a window puts the computation
    // elsewhere. It calls the callback's hooks on the thread that clicked, in the order the
    // default runner does, and returns or throws as it does.
    using Runner = std::function<Summary(const typename Kind::RunData& data, const StartPlan& plan,
                                         const FitOptions& options, FitCallback& callback)>;

    explicit RunControllerOf(MessageSink& messages, Observer* observer = nullptr)
        : messages_(messages), observer_(observer), state_(observer)
    {
    }

    // The runner of every later click; an empty one restores the kind's default.
    void setRunner(Runner runner) { runner_ = std::move(runner); }

    // The Run button. Idle: a fit from every start lag of `data` over the types ticked in
    // `table` (the kind's Plan says when the ticks are read); the best model is written into the
    // table and its Fit Error texts follow; a message closes the run ("Finished excutation of
    // KDL", "Canceled by User!", or the one of a run without structures or starts). Iterating:
    // requests a cancel. Any other state: nothing. A click that makes no run leaves no summary of
    // an earlier one. `data` must stay unchanged until the call returns. An arithmetic error
    // propagates after the state is back to Idle, with the result cells left empty. `extra` (the
    // command line's progress and its interrupt) receives the core's callbacks as well; a cancel
    // it raises cancels the run.
    void click(ModelTable& table, const Data& data, const FitOptions& options, FitCallback* extra = nullptr)
    {
        if (!takesClick()) return;
        if (Kind::StartLags(data).count() == 0) return showNoRun(kEnterInputFileText);
        run(table, data, options, extra, nullptr);
    }

    // The Refine button: as click, with one start from the model the ticked rows describe (typed
    // or fitted values) instead of one from every lag; the summary says it was a refinement.
    // A table without a complete model shows kRefineNeedsModelText (no rows ticked: the message
    // of Run) and runs nothing. Conversion errors of the cells propagate before anything changes.
    void refine(ModelTable& table, const Data& data, const FitOptions& options, FitCallback* extra = nullptr)
    {
        if (!takesClick()) return;
        if (Kind::StartLags(data).count() == 0) return showNoRun(kEnterInputFileText);
        Model given;
        const TypedModelGap gap = Kind::ReadTypedModel(std::as_const(table), data, given);
        if (gap != TypedModelGap::None)
            return showNoRun(gap == TypedModelGap::NoStructure ? kSelectVariogramModelsText : kRefineNeedsModelText);
        run(table, data, options, extra, &given);
    }

    // Ends the run in progress at the next iteration of its start (the Cancel click, closing the
    // window, Ctrl-C); no new start begins. Nothing when idle.
    void cancel()
    {
        if (active_ != nullptr) active_->requestCancel();
    }
    // Ends the run in progress as cancel() does and drops its result: the table, the Fit Error
    // texts and the observer's best model stay as they are (the data the run fitted has been
    // replaced). Nothing when idle.
    void abandon()
    {
        if (active_ == nullptr) return;
        abandoned_ = true;
        active_->requestCancel();
    }

    // Where the run stands; the Run button's look and the locked controls follow it.
    [[nodiscard]] RunState state() const { return state_.get(); }
    // Whether the run goes on as the user started it: from the first iteration of a start until
    // a cancel is requested; a run that ended by itself stays running while its closing message
    // ("Finished excutation of KDL") is shown and stops when the message returns. False when
    // idle, while the first start is set up, once a cancel is requested, and at a run that made
    // no start.
    [[nodiscard]] bool running() const
    {
        return state_.get() == RunState::Iterating ||
               (state_.get() == RunState::Finishing && Kind::RunOf(summary_).end == RunEnd::Finished);
    }
    // The summary of the last run; during a run, of the starts made so far.
    [[nodiscard]] const Summary& lastSummary() const { return summary_; }
    // Of that summary, what every kind has: the counts, the end and the best error of the run.
    [[nodiscard]] const FitSummary& lastRun() const { return Kind::RunOf(summary_); }
    // The texts the last run wrote into the Fit Error box(es); empty when it wrote none.
    [[nodiscard]] const FitErrorTexts& fitErrorText() const { return fitErrorText_; }

private:
    class Callback;

    // Whether a click starts something: only when idle. A click while a start iterates is the
    // Cancel click (it arrives from the run's own event processing).
    bool takesClick()
    {
        if (state_.get() == RunState::Idle) return true;
        if (state_.get() == RunState::Iterating) cancel();
        return false;
    }
    // A click that makes no run: its message, and no summary or Fit Error texts of an earlier run.
    void showNoRun(const char* text)
    {
        summary_ = Summary{};
        fitErrorText_ = FitErrorTexts{};
        messages_.showMessage(text);
    }
    void run(ModelTable& table, const Data& data, const FitOptions& options, FitCallback* extra, const Model* given);

    MessageSink& messages_;
    Observer* observer_;
    ObservedRunState<Observer> state_;
    Summary summary_;
    FitErrorTexts fitErrorText_;
    Callback* active_ = nullptr;  // the callback of the run in progress
    bool abandoned_ = false;      // the run in progress writes no result
    Runner runner_;
};

// The core's callback of one run: passes the core's calls on to the observer and the extra
// callback, and turns the first iteration of a start into the Iterating state.
template <FitKind Kind>
class RunControllerOf<Kind>::Callback final : public FitCallback {
public:
    Callback(RunControllerOf& owner, const typename Kind::Plan& plan, FitCallback* extra)
        : owner_(owner), plan_(plan), extra_(extra)
    {
    }

    void processEvents() override
    {
        if (owner_.observer_ != nullptr) owner_.observer_->processEvents();
        if (extra_ != nullptr) {
            extra_->processEvents();
            takeExtraCancel();
        }
    }
    void keepAlive() override
    {
        if (owner_.observer_ != nullptr) owner_.observer_->keepAlive();
        if (extra_ != nullptr) {
            extra_->keepAlive();
            takeExtraCancel();
        }
    }
    void startIterating() override
    {
        owner_.state_.startIterating();
        if (extra_ != nullptr) extra_->startIterating();
    }
    void startFinished(const StartResult& start, const FitSummary& soFar) override
    {
        Kind::RunOf(owner_.summary_) = soFar;
        if (owner_.observer_ != nullptr && !owner_.abandoned_)
            owner_.observer_->bestSoFar(plan_.bestSoFar(soFar), soFar.bestError);
        if (extra_ != nullptr) extra_->startFinished(start, soFar);
    }
    void progress(std::int32_t lag) override
    {
        if (owner_.observer_ != nullptr) owner_.observer_->progressChanged(lag);
        if (extra_ != nullptr) extra_->progress(lag);
    }

    void requestCancel()
    {
        cancelFlag().request();
        owner_.state_.cancelRequested();
    }

private:
    void takeExtraCancel()
    {
        if (extra_->cancelFlag().requested() && !cancelFlag().requested()) requestCancel();
    }

    RunControllerOf& owner_;
    const typename Kind::Plan& plan_;
    FitCallback* extra_;
};

template <FitKind Kind>
void RunControllerOf<Kind>::run(ModelTable& table, const Data& data, const FitOptions& options, FitCallback* extra,
                                const Model* given)
{
    summary_ = Summary{};
    fitErrorText_ = FitErrorTexts{};
    if (observer_ != nullptr) {
        observer_->progressRangeChanged(given != nullptr ? 1 : Kind::StartLags(data).count() - 1);  // a refinement is one start
        observer_->progressChanged(0);
    }
    Kind::ClearResultCells(table, data);
    const typename Kind::Plan plan(table, data, given);
    state_.set(RunState::Starting);

    Callback callback(*this, plan, extra);
    active_ = &callback;
    abandoned_ = false;
    try {
        summary_ = runner_ ? runner_(Kind::RunDataOf(data), plan.startPlan(), options, callback)
                           : Kind::kDefaultRunner(Kind::RunDataOf(data), plan.startPlan(), options, callback);
    } catch (...) {
        // The run ends at the error; the window goes back to idle before it is reported.
        active_ = nullptr;
        state_.set(RunState::Idle);
        throw;
    }
    active_ = nullptr;

    const FitSummary& ended = Kind::RunOf(summary_);
    if (ended.end == RunEnd::NoStructure) {
        messages_.showMessage(kSelectVariogramModelsText);
        state_.set(RunState::Idle);
        return;
    }
    // Only a start that ended below the initial best error leaves a result worth writing; it is
    // read in the layout of the start that found it, whatever the ticks were at the later starts.
    if (ended.hasResult() && !abandoned_) {
        Kind::WriteResult(table, summary_, data, options.roundDigits);
        fitErrorText_ = Kind::FitErrorTextsOf(summary_, data, options.roundDigits);
        if (observer_ != nullptr) observer_->fitErrorTextChanged(fitErrorText_);
    }
    state_.set(RunState::Finishing);
    switch (ended.end) {
    case RunEnd::NoStart: messages_.showMessage(kNoStartMadeText); break;
    case RunEnd::Finished: messages_.showMessage(kFinishedText); break;
    case RunEnd::Cancelled:
    case RunEnd::NoStructure: messages_.showMessage(kCanceledText); break;
    }
    state_.set(RunState::Idle);
}

} // namespace kardel
