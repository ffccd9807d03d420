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

    StartOutcome minimise(const NestedModel& start, const StructureTypeSet& /*types*/, std::int32_t /*k*/,
                          const std::function<void()>& onIterating) override
    {
        return MinimiseFromStart(ws_, ctx_, start, onIterating);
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

// The starts minimised one after the other on the calling thread, in the caller's workspace or in
// one of their own, the types read afresh at every start. With reuse, a start equal to an earlier
// one takes its result.
class SequentialStarts {
public:
    // After a cancel no further start is taken.
    static constexpr bool kTakesBegunStartsAfterCancel = false;

    SequentialStarts(const detail::StartKind& kind, FitWorkspace* ws, const StartPlan& plan, const FitOptions& options,
                     FitCallback& callback)
        : kind_(kind), plan_(plan), reuse_(options.reuseIdenticalStarts), callback_(callback),
          ownWorkspace_(ws == nullptr ? OwnWorkspace(options) : nullptr), ws_(ws != nullptr ? *ws : *ownWorkspace_),
          ctx_{kind.startLags(), options.criterion, options.roundDigits, [this] { callback_.processEvents(); },
               callback.cancelFlag(), [this] { callback_.keepAlive(); }, options.maxLineSearchIterations},
          onIterating_([this] { callback_.startIterating(); }), minimiser_(kind.minimiser(ws_, ctx_))
    {
    }

    [[nodiscard]] StructureTypeSet typesForStart() const { return plan_.typesForStart(); }

    // The outcome of start k, whose model is `model`; never empty.
    std::optional<StartOutcome> outcome(const NestedModel& model, const StructureTypeSet& types, std::int32_t k)
    {
        std::optional<std::string> key;
        if (reuse_) key = kind_.startKey(model, types, k);
        const auto earlier = key ? firstOfKey_.find(*key) : firstOfKey_.end();
        // A cancelled start's result is no result of its start values: it is never reused.
        if (earlier != firstOfKey_.end() && distinct_[earlier->second].end != StartEnd::Cancelled)
            return Reused(distinct_[earlier->second]);
        StartOutcome outcome = minimiser_->minimise(model, types, k, onIterating_);
        if (key && earlier == firstOfKey_.end()) {
            firstOfKey_.emplace(std::move(*key), distinct_.size());
            distinct_.push_back(outcome);
        }
        return outcome;
    }

private:
    static std::unique_ptr<FitWorkspace> OwnWorkspace(const FitOptions& options)
    {
        auto ws = std::make_unique<FitWorkspace>();
        ws->MaxIterations = options.maxIterations;
        return ws;
    }

    const detail::StartKind& kind_;
    const StartPlan& plan_;
    bool reuse_;
    FitCallback& callback_;
    std::unique_ptr<FitWorkspace> ownWorkspace_;
    FitWorkspace& ws_;
    FitContext ctx_;
    std::function<void()> onIterating_;
    std::unique_ptr<detail::StartMinimiser> minimiser_;
    // The result of every distinct start made so far, found by its key.
    std::unordered_map<std::string, std::size_t> firstOfKey_;
    std::vector<StartOutcome> distinct_;
};

// The starts minimised on a pool of workers, with the types read once and the start lags taken
// from the table as it is when the run begins. With reuse, the pool minimises each distinct start
// once. The pool begins with the first start asked for.
class PooledStarts {
public:
    // After a cancel the starts that have already begun are taken.
    static constexpr bool kTakesBegunStartsAfterCancel = true;

    PooledStarts(const detail::StartKind& kind, const StructureTypeSet& types, std::int32_t firstLag,
                 std::int32_t lastStart, const FitOptions& options, FitCallback& callback)
        : kind_(kind), types_(types), options_(options), callback_(callback)
    {
        const LagTable& lags = kind.startLags();
        std::unordered_map<std::string, std::size_t> firstOfKey;
        for (std::int32_t k = firstLag; k <= lastStart; ++k) {
            if (IsSkippedStart(lags, k)) continue;
            if (options.reuseIdenticalStarts) {
                std::optional<std::string> key;
                try {
                    key = kind.startKey(kind.startModel(types, k), types, k);
                } catch (const KardelError&) {
                    // The worker raises it again, in start order.
                }
                if (key) {
                    const auto [found, inserted] = firstOfKey.try_emplace(std::move(*key), startLags_.size());
                    if (!inserted) {
                        poolSlot_.push_back(found->second);
                        continue;
                    }
                }
            }
            poolSlot_.push_back(startLags_.size());
            startLags_.push_back(k);
        }
    }

    [[nodiscard]] const StructureTypeSet& typesForStart() const { return types_; }

    // The outcome of start k, the next start in order; empty where it never began (a cancel
    // stopped the pool before it).
    std::optional<StartOutcome> outcome(const NestedModel& /*model*/, const StructureTypeSet& /*types*/, std::int32_t k)
    {
        if (!pool_) {
            callback_.startIterating();
            pool_ = std::make_unique<StartPool>(options_.jobs, options_.threads);
            pool_->begin(kind_, options_, types_, startLags_, callback_);
        }
        const std::size_t slot = poolSlot_[next_++];
        const bool reused = startLags_[slot] != k;  // the entry belongs to an earlier start
        const StartOutcome* result = pool_->await(slot);
        if (result == nullptr) return std::nullopt;
        if (!reused) return *result;
        // A cancelled start's result is no result of its start values: this start never began.
        if (result->end == StartEnd::Cancelled) return std::nullopt;
        return Reused(*result);
    }

private:
    const detail::StartKind& kind_;
    StructureTypeSet types_;
    const FitOptions& options_;
    FitCallback& callback_;
    // poolSlot_[i] is the pool's entry for the i-th start, the entry of its first occurrence.
    std::vector<std::int32_t> startLags_;
    std::vector<std::size_t> poolSlot_;
    std::size_t next_ = 0;
    std::unique_ptr<StartPool> pool_;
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

// The one loop over the start lags: takes the outcomes of `starts` in start order and records them.
// A given start is made even at a lag of zero distance.
template <class Starts>
FitSummary TakeStarts(Starts& starts, detail::StartKind& kind, FitSummary summary, std::int32_t firstLag,
                      std::int32_t lastStart, bool given, FitCallback& callback)
{
    const LagTable& lags = kind.startLags();
    const CancelFlag& cancel = callback.cancelFlag();
    for (std::int32_t k = firstLag; k <= lastStart; ++k) {
        if (!given && IsSkippedStart(lags, k)) {
            callback.progress(k);
            continue;
        }
        const StructureTypeSet types = starts.typesForStart();
        const NestedModel model = kind.startModel(types, k);
        if (model.count == 0) {
            summary.end = RunEnd::NoStructure;
            return summary;
        }
        const std::optional<StartOutcome> outcome = starts.outcome(model, types, k);
        if (!outcome) break;

        Record(summary, kind, types, k, model, *outcome);
        const auto n = static_cast<std::size_t>(std::clamp(outcome->parameterCount, 0, kMaxParameters));
        const StartResult start{k, outcome->end, outcome->error, &model,
                                std::span<const double>(outcome->parameters.data(), n), outcome->evaluations,
                                outcome->reused};
        callback.startFinished(start, summary);
        if (cancel.requested() && !Starts::kTakesBegunStartsAfterCancel) break;
        callback.progress(k);
    }
    summary.end = cancel.requested() ? RunEnd::Cancelled : (summary.startsMade > 0 ? RunEnd::Finished : RunEnd::NoStart);
    return summary;
}

} // namespace

namespace detail {

FitSummary RunStarts(StartKind& kind, FitWorkspace* sequentialWorkspace, FitSummary before, std::int32_t firstLag,
                     const StartPlan& plan, const FitOptions& options, FitCallback& callback)
{
    ValidateFitOptions(options);
    const LagTable& lags = kind.startLags();
    before.refinement = plan.givenStart() != nullptr;
    // A given start is the one start, made as lag 1.
    const bool given = plan.givenStart() != nullptr;
    const std::int32_t lastStart = given ? std::min(lags.count() - 1, 1) : lags.count() - 1;  // fixed when the run begins
    if (lastStart < 1) return before;                                                         // end NoStart
    firstLag = std::max(firstLag, 1);
    before.starts.reserve(static_cast<std::size_t>(lastStart));
    // The pooled run reads the types once; a run too small for threads stays on this one.
    if (options.jobs > 1 && !given) {
        const StructureTypeSet types = plan.typesForStart();
        if (!options.onlyJobsThatPay || JobsThatPay(lags.count(), types, options.jobs, options.permissible) > 1) {
            PooledStarts starts(kind, types, firstLag, lastStart, options, callback);
            return TakeStarts(starts, kind, std::move(before), firstLag, lastStart, false, callback);
        }
    }
    SequentialStarts starts(kind, sequentialWorkspace, plan, options, callback);
    return TakeStarts(starts, kind, std::move(before), firstLag, lastStart, given, callback);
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
