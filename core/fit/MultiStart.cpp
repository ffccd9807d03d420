// The multi-start fit: the one loop over the start lags, with the starts minimised either on the
// calling thread or on a pool of workers.
#include "core/fit/MultiStart.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/fit/FitWorkspace.h"
#include "core/fit/StartPool.h"

namespace kardel {
namespace {

// A start as the loop records it.
struct StartOutcome {
    double error = 0;
    StartEnd end = StartEnd::Converged;
    ParameterVector parameters{};
    std::int32_t parameterCount = 0;
    std::uint64_t evaluations = 0;
};

// Is lag k no start? A lag of zero distance is left out by the criteria and skipped as a start.
// A lag beyond a table that shrank during the run is left to BuildStartModel, which raises the
// list error where the start needs that lag.
bool IsSkippedStart(const LagTable& lags, std::int32_t k)
{
    return k < lags.count() && lags.at(k).distance == 0;
}

// The starts minimised one after the other on the calling thread.
class InlineStarts {
public:
    InlineStarts(FitWorkspace& ws, const LagTable& lags, const FitOptions& options, FitCallback& callback)
        : ws_(ws), callback_(callback),
          ctx_{lags, options.criterion, options.roundDigits, [this] { callback_.processEvents(); },
               callback.cancelFlag(), [this] { callback_.keepAlive(); }, options.maxLineSearchIterations},
          onIterating_([this] { callback_.startIterating(); })
    {
    }

    StartOutcome run(const NestedModel& model)
    {
        ws_.Structures = model.structures;
        ws_.StructureCount = model.count;
        const std::uint64_t before = ws_.ObjectiveEvaluations;
        StartOutcome outcome;
        outcome.error = MinimiseFromStart(ws_, ctx_, onIterating_);
        outcome.end = ws_.End;
        outcome.parameters = ws_.X;
        outcome.parameterCount = ws_.ParamCount;
        outcome.evaluations = ws_.ObjectiveEvaluations - before;
        return outcome;
    }

private:
    FitWorkspace& ws_;
    FitCallback& callback_;
    FitContext ctx_;
    std::function<void()> onIterating_;
};

void Record(FitSummary& summary, std::int32_t k, const NestedModel& model, const StartOutcome& outcome)
{
    ++summary.startsMade;
    summary.evaluations += outcome.evaluations;
    summary.starts.push_back({k, outcome.end, outcome.error, outcome.evaluations});
    // A cancelled start takes part with the vector it reached; of equal values the earliest wins.
    if (outcome.error < summary.bestError) {
        summary.bestError = outcome.error;
        summary.bestStartLag = k;
        summary.bestParameters = {};
        const auto n = static_cast<std::size_t>(std::clamp(outcome.parameterCount, 0, kMaxParameters));
        std::copy_n(outcome.parameters.begin(), n, summary.bestParameters.begin());
        summary.bestModel = UnpackedModel(model, std::span<const double>(summary.bestParameters.data(), n));
    }
    summary.lastStartModel = model;
}

FitSummary Run(FitWorkspace* sequentialWorkspace, FitSummary before, std::int32_t firstLag, const LagTable& lags,
               const StartPlan& plan, const FitOptions& options, FitCallback& callback)
{
    FitSummary summary = std::move(before);
    const std::int32_t lastStart = lags.count() - 1;  // fixed when the run begins
    if (lastStart < 1) return summary;                // end NoStart
    firstLag = std::max(firstLag, 1);
    summary.starts.reserve(static_cast<std::size_t>(lastStart));
    const CancelFlag& cancel = callback.cancelFlag();
    const bool pooled = options.jobs > 1;

    // The sequential run minimises in the caller's workspace or in one of its own.
    std::unique_ptr<FitWorkspace> ownWorkspace;
    std::optional<InlineStarts> inlineStarts;
    if (!pooled) {
        if (sequentialWorkspace == nullptr) {
            ownWorkspace = std::make_unique<FitWorkspace>();
            ownWorkspace->MaxIterations = options.maxIterations;
            sequentialWorkspace = ownWorkspace.get();
        }
        inlineStarts.emplace(*sequentialWorkspace, lags, options, callback);
    }

    // The pooled run reads the types once and takes its start lags from the table as it is now.
    std::optional<StructureTypeSet> pooledTypes;
    std::vector<std::int32_t> startLags;
    std::unique_ptr<StartPool> pool;
    std::size_t poolIndex = 0;
    if (pooled) {
        pooledTypes = plan.typesForStart();
        for (std::int32_t k = firstLag; k <= lastStart; ++k)
            if (!IsSkippedStart(lags, k)) startLags.push_back(k);
    }

    for (std::int32_t k = firstLag; k <= lastStart; ++k) {
        if (IsSkippedStart(lags, k)) {
            callback.progress(k);
            continue;
        }
        // The sequential run reads the types afresh at every start.
        const NestedModel model = BuildStartModel(pooled ? *pooledTypes : plan.typesForStart(), lags, k);
        if (model.count == 0) {
            summary.end = RunEnd::NoStructure;
            return summary;
        }

        StartOutcome outcome;
        if (!pooled) {
            outcome = inlineStarts->run(model);
        } else {
            if (!pool) {
                callback.startIterating();
                pool = std::make_unique<StartPool>(options.jobs);
                pool->begin(lags, options, *pooledTypes, startLags, callback);
            }
            const PooledStart* result = pool->await(poolIndex++);
            if (result == nullptr) break;  // never began: the run was cancelled before it
            if (result->failure) std::rethrow_exception(result->failure);
            outcome = {result->error, result->end, result->parameters, result->parameterCount, result->evaluations};
        }

        Record(summary, k, model, outcome);
        const auto n = static_cast<std::size_t>(std::clamp(outcome.parameterCount, 0, kMaxParameters));
        const StartResult start{k, outcome.end, outcome.error, &model,
                                std::span<const double>(outcome.parameters.data(), n), outcome.evaluations};
        callback.startFinished(start, summary);
        // After a cancel only the starts that have already begun (a pooled run's) are taken.
        if (cancel.requested() && !pooled) break;
        callback.progress(k);
    }
    summary.end = cancel.requested() ? RunEnd::Cancelled : (summary.startsMade > 0 ? RunEnd::Finished : RunEnd::NoStart);
    return summary;
}

} // namespace

FitSummary RunMultiStart(const LagTable& lags, const StartPlan& plan, const FitOptions& options, FitCallback& callback)
{
    return Run(nullptr, FitSummary{}, 1, lags, plan, options, callback);
}

FitSummary ContinueMultiStart(FitSummary before, std::int32_t firstLag, const LagTable& lags, const StartPlan& plan,
                              const FitOptions& options, FitCallback& callback)
{
    return Run(nullptr, std::move(before), firstLag, lags, plan, options, callback);
}

namespace detail {
FitSummary RunMultiStartIn(FitWorkspace& workspace, const LagTable& lags, const StartPlan& plan,
                           const FitOptions& options, FitCallback& callback)
{
    return Run(&workspace, FitSummary{}, 1, lags, plan, options, callback);
}
} // namespace detail

} // namespace kardel
