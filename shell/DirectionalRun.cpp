// The Run button of the Directions window over the core's joint fit.
#include "shell/DirectionalRun.h"

#include "core/model/Parameters.h"

namespace kardel {

// The core's callback of one joint run: passes the core's calls on to the observer and turns the
// first iteration of a start into the Iterating state.
class DirectionalRunController::Callback final : public FitCallback {
public:
    // `given`: a refinement's start, the layout of its result.
    Callback(DirectionalRunController& owner, const DirectionalData& data, const StructureTypeSet& types,
             const DirectionalModel* given)
        : owner_(owner), data_(data), types_(types), given_(given)
    {
    }

    void processEvents() override
    {
        if (owner_.observer_ != nullptr) owner_.observer_->processEvents();
    }
    void keepAlive() override
    {
        if (owner_.observer_ != nullptr) owner_.observer_->keepAlive();
    }
    void startIterating() override
    {
        owner_.state_.startIterating();
    }
    void startFinished(const StartResult& /*start*/, const FitSummary& soFar) override
    {
        owner_.summary_.run = soFar;
        if (owner_.observer_ == nullptr || owner_.abandoned_) return;
        DirectionalModel best;
        if (soFar.hasResult()) {
            // The best parameters, read in the layout of the start that found them.
            best = DirectionalUnpackedModel(
                given_ != nullptr ? *given_ : BuildDirectionalStartModel(types_, data_, soFar.bestStartLag), data_,
                std::span<const double>(soFar.bestParameters));
        }
        owner_.observer_->bestSoFar(best, soFar.bestError);
    }
    void progress(std::int32_t lag) override
    {
        if (owner_.observer_ != nullptr) owner_.observer_->progressChanged(lag);
    }

    void requestCancel()
    {
        cancelFlag().request();
        owner_.state_.cancelRequested();
    }

private:
    DirectionalRunController& owner_;
    const DirectionalData& data_;
    StructureTypeSet types_;
    const DirectionalModel* given_;
};

DirectionalRunController::DirectionalRunController(MessageSink& messages, DirectionalRunObserver* observer)
    : messages_(messages), observer_(observer), state_(observer)
{
}

void DirectionalRunController::cancel()
{
    if (active_ != nullptr) active_->requestCancel();
}

void DirectionalRunController::abandon()
{
    if (active_ == nullptr) return;
    abandoned_ = true;
    active_->requestCancel();
}

void DirectionalRunController::click(ModelTable& table, const DirectionalData& data, const FitOptions& options)
{
    run(table, data, options, std::nullopt);
}

void DirectionalRunController::refine(ModelTable& table, const DirectionalData& data, const FitOptions& options)
{
    if (state_.get() != RunState::Idle) {
        if (state_.get() == RunState::Iterating) cancel();
        return;
    }
    if (data.lags(Role::Major).count() == 0) {
        messages_.showMessage(kEnterInputFileText);
        return;
    }
    const DirectionalTypedModel typed = ReadDirectionalTableModel(table, data);
    if (typed.gap != TypedModelGap::None) {
        messages_.showMessage(typed.gap == TypedModelGap::NoStructure ? kSelectVariogramModelsText : kRefineNeedsModelText);
        return;
    }
    run(table, data, options, typed.model);
}

void DirectionalRunController::run(ModelTable& table, const DirectionalData& data, const FitOptions& options,
                                   const std::optional<DirectionalModel>& given)
{
    if (state_.get() != RunState::Idle) {
        if (state_.get() == RunState::Iterating) cancel();
        return;
    }
    const LagTable& major = data.lags(Role::Major);
    if (major.count() == 0) {
        messages_.showMessage(kEnterInputFileText);
        return;
    }

    summary_ = DirectionalSummary{};
    if (observer_ != nullptr) {
        observer_->progressRangeChanged(given ? 1 : major.count() - 1);  // a refinement is one start
        observer_->progressChanged(0);
    }
    // The ticks at the click make every start: the run computes away from the table.
    const StructureTypeSet types = ReadTickedTypes(table);
    ClearDirectionalResultCells(table, data);
    state_.set(RunState::Starting);

    Callback callback(*this, data, types, given ? &*given : nullptr);
    active_ = &callback;
    abandoned_ = false;
    const StartPlan plan = given ? StartPlan::FromModel(*given) : StartPlan::Fixed(types);
    try {
        summary_ = runner_ ? runner_(data, plan, options, callback) : RunDirectionalMultiStart(data, plan, options, callback);
    } catch (...) {
        active_ = nullptr;
        state_.set(RunState::Idle);
        throw;
    }
    active_ = nullptr;

    if (summary_.run.end == RunEnd::NoStructure) {
        messages_.showMessage(kSelectVariogramModelsText);
        state_.set(RunState::Idle);
        return;
    }
    if (summary_.run.hasResult() && !abandoned_) {
        WriteDirectionalModel(table, summary_.bestModel, data, options.roundDigits);
        if (observer_ != nullptr)
            observer_->fitErrorTextChanged(DirectionalRunFitErrorTexts(summary_, data, options.roundDigits));
    }
    state_.set(RunState::Finishing);
    switch (summary_.run.end) {
    case RunEnd::NoStart: messages_.showMessage(kNoStartMadeText); break;
    case RunEnd::Finished: messages_.showMessage(kFinishedText); break;
    case RunEnd::Cancelled:
    case RunEnd::NoStructure: messages_.showMessage(kCanceledText); break;
    }
    state_.set(RunState::Idle);
}

} // namespace kardel
