// The multi-start fit: the one loop over the start lags, with the starts minimised either on the
// calling thread or on a pool of workers.
#include "core/fit/MultiStart.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/data/Errors.h"
#include "core/fit/FitWorkspace.h"
#include "core/fit/PermissibleFit.h"
#include "core/fit/StartKind.h"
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
    std::uint64_t valuesReused = 0;  // of evaluations: known values taken again
    bool reused = false;
};

// The bits of a start model: starts with equal keys are equal bit for bit, and a start is a pure
// function of its start structures, the lags and the options, so they end equal.
std::string StartKey(const NestedModel& model)
{
    std::string key;
    const std::span<const Structure> used = model.used();
    key.reserve(used.size() * 17);
    for (const Structure& structure : used) {
        key.push_back(static_cast<char>(structure.type));
        for (const double value : {structure.a, structure.c}) detail::AppendKeyBits(key, value);
    }
    return key;
}

// A result taken again for an equal later start: nothing was computed for it.
StartOutcome Reused(StartOutcome outcome)
{
    outcome.evaluations = 0;
    outcome.valuesReused = 0;
    outcome.reused = true;
    return outcome;
}

// Is lag k no start? A lag of zero distance is left out by the criteria and skipped as a start.
// A lag beyond a table that shrank during the run is left to BuildStartModel, which raises the
// list error where the start needs that lag.
bool IsSkippedStart(const LagTable& lags, std::int32_t k)
{
    return k < lags.count() && lags.at(k).distance == 0;
}

// The starts of one lag table, minimised in a workspace with a context of that table.
class TableMinimiser final : public detail::StartMinimiser {
public:
    TableMinimiser(FitWorkspace& ws, const FitContext& ctx) : ws_(ws), ctx_(ctx) {}

    double minimise(const NestedModel& start, const StructureTypeSet& /*types*/, std::int32_t /*k*/,
                    const std::function<void()>& onIterating) override
    {
        ws_.Structures = start.structures;
        ws_.StructureCount = start.count;
        return MinimiseFromStart(ws_, ctx_, onIterating);
    }

private:
    FitWorkspace& ws_;
    const FitContext& ctx_;
};

// The starts of one lag table: lag k gives BuildStartModel's start.
// With a given start (a refinement) its one start is that model.
class TableStarts final : public detail::StartKind {
public:
    TableStarts(const LagTable& lags, const FitOptions& options, const NestedModel* given = nullptr)
        : lags_(lags), options_(options), given_(given)
    {
    }

    [[nodiscard]] const LagTable& startLags() const override { return lags_; }
    [[nodiscard]] NestedModel startModel(const StructureTypeSet& types, std::int32_t k) const override
    {
        return given_ != nullptr ? *given_ : BuildStartModel(types, lags_, k);
    }
    [[nodiscard]] std::string startKey(const NestedModel& start, const StructureTypeSet& /*types*/,
                                       std::int32_t /*k*/) const override
    {
        return StartKey(start);
    }
    [[nodiscard]] std::unique_ptr<detail::StartMinimiser> minimiser(FitWorkspace& ws, const FitContext& context) const override
    {
        if (options_.permissible) return MakePermissibleMinimiser(ws, context, options_, nullptr);
        return std::make_unique<TableMinimiser>(ws, context);
    }
    [[nodiscard]] NestedModel bestModel(const NestedModel& start, const StructureTypeSet& /*types*/, std::int32_t /*k*/,
                                        std::span<const double> x) override
    {
        return UnpackedModel(start, x);
    }

private:
    const LagTable& lags_;
    FitOptions options_;
    const NestedModel* given_;
};

// The starts minimised one after the other on the calling thread.
class InlineStarts {
public:
    InlineStarts(const detail::StartKind& kind, FitWorkspace& ws, const FitOptions& options, FitCallback& callback)
        : ws_(ws), callback_(callback),
          ctx_{kind.startLags(), options.criterion, options.roundDigits, [this] { callback_.processEvents(); },
               callback.cancelFlag(), [this] { callback_.keepAlive(); }, options.maxLineSearchIterations},
          onIterating_([this] { callback_.startIterating(); }), minimiser_(kind.minimiser(ws, ctx_))
    {
    }

    StartOutcome run(const NestedModel& model, const StructureTypeSet& types, std::int32_t k)
    {
        const std::uint64_t before = ws_.ObjectiveEvaluations;
        const std::uint64_t reusedBefore = ws_.ObjectiveValuesReused;
        StartOutcome outcome;
        outcome.error = minimiser_->minimise(model, types, k, onIterating_);
        outcome.end = ws_.End;
        outcome.parameters = ws_.X;
        outcome.parameterCount = ws_.ParamCount;
        outcome.evaluations = ws_.ObjectiveEvaluations - before;
        outcome.valuesReused = ws_.ObjectiveValuesReused - reusedBefore;
        return outcome;
    }

private:
    FitWorkspace& ws_;
    FitCallback& callback_;
    FitContext ctx_;
    std::function<void()> onIterating_;
    std::unique_ptr<detail::StartMinimiser> minimiser_;
};

void Record(FitSummary& summary, detail::StartKind& kind, const StructureTypeSet& types, std::int32_t k,
            const NestedModel& model, const StartOutcome& outcome)
{
    ++summary.startsMade;
    if (outcome.reused) ++summary.startsReused;
    summary.evaluations += outcome.evaluations;
    summary.evaluationValuesReused += outcome.valuesReused;
    summary.starts.push_back({k, outcome.end, outcome.error, outcome.evaluations, outcome.reused});
    // A cancelled start takes part with the vector it reached; of equal values the earliest wins.
    if (outcome.error < summary.bestError) {
        summary.bestError = outcome.error;
        summary.bestStartLag = k;
        summary.bestParameters = {};
        const auto n = static_cast<std::size_t>(std::clamp(outcome.parameterCount, 0, kMaxParameters));
        std::copy_n(outcome.parameters.begin(), n, summary.bestParameters.begin());
        summary.bestModel = kind.bestModel(model, types, k, std::span<const double>(summary.bestParameters.data(), n));
    }
}

} // namespace

namespace detail {

FitSummary RunStarts(StartKind& kind, FitWorkspace* sequentialWorkspace, FitSummary before, std::int32_t firstLag,
                     const StartPlan& plan, const FitOptions& options, FitCallback& callback)
{
    ValidateFitOptions(options);
    const LagTable& lags = kind.startLags();
    FitSummary summary = std::move(before);
    summary.refinement = plan.givenStart() != nullptr;
    // A given start is the one start, made as lag 1.
    const bool given = plan.givenStart() != nullptr;
    const std::int32_t lastStart = given ? std::min(lags.count() - 1, 1) : lags.count() - 1;  // fixed when the run begins
    if (lastStart < 1) return summary;                // end NoStart
    firstLag = std::max(firstLag, 1);
    summary.starts.reserve(static_cast<std::size_t>(lastStart));
    const CancelFlag& cancel = callback.cancelFlag();
    // The pooled run reads the types once; a run too small for threads may stay on this one.
    std::optional<StructureTypeSet> pooledTypes;
    bool pooled = options.jobs > 1 && !given;
    if (pooled) {
        pooledTypes = plan.typesForStart();
        pooled = !options.onlyJobsThatPay || JobsThatPay(lags.count(), *pooledTypes, options.jobs, options.permissible) > 1;
    }

    // The sequential run minimises in the caller's workspace or in one of its own.
    std::unique_ptr<FitWorkspace> ownWorkspace;
    std::optional<InlineStarts> inlineStarts;
    if (!pooled) {
        if (sequentialWorkspace == nullptr) {
            ownWorkspace = std::make_unique<FitWorkspace>();
            ownWorkspace->MaxIterations = options.maxIterations;
            sequentialWorkspace = ownWorkspace.get();
        }
        inlineStarts.emplace(kind, *sequentialWorkspace, options, callback);
    }

    // The pooled run takes its start lags from the table as it is now.
    // With reuse, the pool minimises each distinct start once: poolSlot[i] is the pool's entry
    // for the i-th start, the entry of its first occurrence.
    std::vector<std::int32_t> startLags;
    std::vector<std::size_t> poolSlot;
    std::unique_ptr<StartPool> pool;
    std::size_t poolIndex = 0;
    std::unordered_map<std::string, std::size_t> firstOfKey;
    if (pooled) {
        for (std::int32_t k = firstLag; k <= lastStart; ++k) {
            if (IsSkippedStart(lags, k)) continue;
            if (options.reuseIdenticalStarts) {
                std::optional<std::string> key;
                try {
                    key = kind.startKey(kind.startModel(*pooledTypes, k), *pooledTypes, k);
                } catch (const KardelError&) {
                    // The worker raises it again, in start order.
                }
                if (key) {
                    const auto [found, inserted] = firstOfKey.try_emplace(std::move(*key), startLags.size());
                    if (!inserted) {
                        poolSlot.push_back(found->second);
                        continue;
                    }
                }
            }
            poolSlot.push_back(startLags.size());
            startLags.push_back(k);
        }
    }
    // The sequential run keeps the result of every distinct start made so far.
    std::vector<StartOutcome> distinctOutcomes;

    for (std::int32_t k = firstLag; k <= lastStart; ++k) {
        if (!given && IsSkippedStart(lags, k)) {
            callback.progress(k);
            continue;
        }
        // The sequential run reads the types afresh at every start.
        const StructureTypeSet types = pooled ? *pooledTypes : plan.typesForStart();
        const NestedModel model = kind.startModel(types, k);
        if (model.count == 0) {
            summary.end = RunEnd::NoStructure;
            return summary;
        }

        StartOutcome outcome;
        if (!pooled) {
            std::optional<std::string> key;
            if (options.reuseIdenticalStarts) key = kind.startKey(model, types, k);
            const auto earlier = key ? firstOfKey.find(*key) : firstOfKey.end();
            // A cancelled start's result is no result of its start values: it is never reused.
            if (earlier != firstOfKey.end() && distinctOutcomes[earlier->second].end != StartEnd::Cancelled) {
                outcome = Reused(distinctOutcomes[earlier->second]);
            } else {
                outcome = inlineStarts->run(model, types, k);
                if (key && earlier == firstOfKey.end()) {
                    firstOfKey.emplace(std::move(*key), distinctOutcomes.size());
                    distinctOutcomes.push_back(outcome);
                }
            }
        } else {
            if (!pool) {
                callback.startIterating();
                pool = std::make_unique<StartPool>(options.jobs, options.threads);
                pool->begin(kind, options, *pooledTypes, startLags, callback);
            }
            const std::size_t slot = poolSlot[poolIndex++];
            const bool reused = startLags[slot] != k;  // the entry belongs to an earlier start
            const PooledStart* result = pool->await(slot);
            if (result == nullptr) break;  // never began: the run was cancelled before it
            if (result->failure) std::rethrow_exception(result->failure);
            // A cancelled start's result is no result of its start values: this start never began.
            if (reused && result->end == StartEnd::Cancelled) break;
            outcome = {result->error,          result->end,         result->parameters,
                       result->parameterCount, result->evaluations, result->valuesReused};
            if (reused) outcome = Reused(outcome);
        }

        Record(summary, kind, types, k, model, outcome);
        const auto n = static_cast<std::size_t>(std::clamp(outcome.parameterCount, 0, kMaxParameters));
        const StartResult start{k, outcome.end, outcome.error, &model,
                                std::span<const double>(outcome.parameters.data(), n), outcome.evaluations,
                                outcome.reused};
        callback.startFinished(start, summary);
        // After a cancel only the starts that have already begun (a pooled run's) are taken.
        if (cancel.requested() && !pooled) break;
        callback.progress(k);
    }
    summary.end = cancel.requested() ? RunEnd::Cancelled : (summary.startsMade > 0 ? RunEnd::Finished : RunEnd::NoStart);
    return summary;
}

} // namespace detail

int JobsThatPay(std::int32_t lagCount, const StructureTypeSet& types, int jobs, bool permissible)
{
    if (jobs <= 1) return 1;
    std::int64_t structures = 0;
    for (const bool ticked : types) structures += ticked ? 1 : 0;
    if (structures == 1 && types[Index(StructureType::Nugget)]) return 1;  // every start is the same
    const std::int64_t starts = lagCount - 1;
    if (starts < kFewestPooledStarts) return 1;
    const std::int64_t work = static_cast<std::int64_t>(lagCount) * structures * starts;
    if (work < (permissible ? kSmallestPooledPermissibleWork : kSmallestPooledWork)) return 1;
    return jobs;
}

FitSummary RunMultiStart(const LagTable& lags, const StartPlan& plan, const FitOptions& options, FitCallback& callback)
{
    TableStarts starts(lags, options, plan.givenStart());
    return detail::RunStarts(starts, nullptr, FitSummary{}, 1, plan, options, callback);
}

FitSummary ContinueMultiStart(FitSummary before, std::int32_t firstLag, const LagTable& lags, const StartPlan& plan,
                              const FitOptions& options, FitCallback& callback)
{
    TableStarts starts(lags, options, plan.givenStart());
    return detail::RunStarts(starts, nullptr, std::move(before), firstLag, plan, options, callback);
}

namespace detail {
FitSummary RunMultiStartIn(FitWorkspace& workspace, const LagTable& lags, const StartPlan& plan,
                           const FitOptions& options, FitCallback& callback)
{
    TableStarts starts(lags, options, plan.givenStart());
    return RunStarts(starts, &workspace, FitSummary{}, 1, plan, options, callback);
}
} // namespace detail

} // namespace kardel
