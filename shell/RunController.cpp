// The Run button's behaviour over the core's multi-start fit.
#include "shell/RunController.h"

#include "core/fit/MultiStart.h"
#include "core/fit/StartPlan.h"
#include "core/model/Parameters.h"
#include "shell/FormatValue.h"
#include "shell/TypedModel.h"

namespace kardel {

// The core's callback of one run: passes the core's calls on to the observer and the extra
// callback, and turns the first iteration of a start into the Iterating state.
class RunController::Callback final : public FitCallback {
public:
    Callback(RunController& owner, FitCallback* extra) : owner_(owner), extra_(extra) {}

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
        owner_.summary_ = soFar;
        if (owner_.observer_ != nullptr)
            owner_.observer_->bestSoFar(soFar.bestModel, soFar.bestError);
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

    RunController& owner_;
    FitCallback* extra_;
};

RunController::RunController(MessageSink& messages, RunObserver* observer)
    : messages_(messages), observer_(observer), state_(observer)
{
}

bool RunController::running() const
{
    return state_.get() == RunState::Iterating || (state_.get() == RunState::Finishing && summary_.end == RunEnd::Finished);
}

void RunController::showMessage(const char* text) { messages_.showMessage(text); }

void RunController::cancel()
{
    if (active_ != nullptr) active_->requestCancel();
}

void RunController::click(ModelTable& table, const VariogramData& data, const FitOptions& options, FitCallback* extra)
{
    run(table, data, options, extra, std::nullopt);
}

void RunController::refine(ModelTable& table, const VariogramData& data, const FitOptions& options, FitCallback* extra)
{
    if (state_.get() != RunState::Idle) {
        if (state_.get() == RunState::Iterating) cancel();
        return;
    }
    if (data.lags.count() == 0) {
        summary_ = FitSummary{};
        fitErrorText_.clear();
        showMessage(kEnterInputFileText);
        return;
    }
    const TypedModel typed = ReadTableModel(table, data);
    if (typed.Gap != TypedModelGap::None) {
        summary_ = FitSummary{};
        fitErrorText_.clear();
        showMessage(typed.Gap == TypedModelGap::NoStructure ? kSelectVariogramModelsText : kRefineNeedsModelText);
        return;
    }
    NestedModel start;
    start.structures = typed.Structures;
    start.count = typed.Count;
    run(table, data, options, extra, start);
}

void RunController::run(ModelTable& table, const VariogramData& data, const FitOptions& options, FitCallback* extra,
                        const std::optional<NestedModel>& given)
{
    // Re-entered from the run's event processing: a Cancel click while a start iterates.
    if (state_.get() != RunState::Idle) {
        if (state_.get() == RunState::Iterating) cancel();
        return;
    }
    // A click that makes no run leaves no summary of an earlier one behind.
    summary_ = FitSummary{};
    fitErrorText_.clear();
    const LagTable& lags = data.lags;
    if (lags.count() == 0) {
        showMessage(kEnterInputFileText);
        return;
    }

    if (observer_ != nullptr) {
        observer_->progressRangeChanged(given ? 1 : lags.count() - 1);  // a refinement is one start
        observer_->progressChanged(0);
    }
    ClearResultCells(table);
    state_.set(RunState::Starting);

    Callback callback(*this, extra);
    active_ = &callback;
    // The check boxes are read afresh before every start; a refinement's one start is its model.
    const StartPlan plan = given ? StartPlan::FromModel(*given)
                                 : StartPlan::ReadBeforeEachStart([&table] { return ReadTickedTypes(table); });
    try {
        summary_ = runner_ ? runner_(lags, plan, options, callback) : RunMultiStart(lags, plan, options, callback);
    } catch (...) {
        // The run ends at the error; the window goes back to idle before it is reported.
        active_ = nullptr;
        state_.set(RunState::Idle);
        throw;
    }
    active_ = nullptr;

    if (summary_.end == RunEnd::NoStructure) {
        showMessage(kSelectVariogramModelsText);
        state_.set(RunState::Idle);
        return;
    }
    // Only a start that ended below the initial best error leaves a result worth writing; it is
    // read in the layout of the start that found it, whatever the ticks were at the later starts.
    if (summary_.hasResult()) {
        WriteModel(table, summary_.bestModel, data.maxGamma(), options.roundDigits);
        fitErrorText_ = FormatValue(summary_.bestError, options.roundDigits);
        if (observer_ != nullptr) observer_->fitErrorTextChanged(fitErrorText_);
    }
    state_.set(RunState::Finishing);
    switch (summary_.end) {
    case RunEnd::NoStart: showMessage(kNoStartMadeText); break;
    case RunEnd::Finished: showMessage(kFinishedText); break;
    case RunEnd::Cancelled:
    case RunEnd::NoStructure: showMessage(kCanceledText); break;
    }
    state_.set(RunState::Idle);
}

} // namespace kardel
