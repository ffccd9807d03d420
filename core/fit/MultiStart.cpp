// The multi-start fit: the one loop over the start lags, with the starts minimised either on the
// calling thread or on a pool of workers.
#include "core/fit/MultiStart.h"

#include <algorithm>
#include <exception>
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

    StartOutcome minimise(const detail::Start& start, const std::function<void()>& onIterating) override
    {
        return ws_.minimise(ctx_, start.model, onIterating);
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
    [[nodiscard]] detail::Start start(const StructureTypeSet& types, std::int32_t k) const override
    {
        return {given_ != nullptr ? *given_ : BuildStartModel(types, lags_, k), {}};
    }
    [[nodiscard]] std::string key(const detail::Start& start) const override { return StartKey(start.model); }
    [[nodiscard]] std::unique_ptr<detail::StartMinimiser> minimiser(FitWorkspace& ws, const FitContext& context) const override
    {
        if (options_.permissible) return MakePermissibleMinimiser(ws, context, options_, nullptr);
        return std::make_unique<TableMinimiser>(ws, context);
    }
    [[nodiscard]] NestedModel bestModel(const detail::Start& start, std::span<const double> x) override
    {
        return UnpackedModel(start.model, x);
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
                     FitCallback& callback, bool given)
        : kind_(kind), plan_(plan), reuse_(options.reuseIdenticalStarts), given_(given), callback_(callback),
          ownWorkspace_(ws == nullptr ? std::make_unique<FitWorkspace>(options.maxIterations) : nullptr),
          ws_(ws != nullptr ? *ws : *ownWorkspace_),
          ctx_{kind.startLags(), options.criterion, options.roundDigits, [this] { callback_.processEvents(); },
               callback.cancelFlag(), [this] { callback_.keepAlive(); }, options.maxLineSearchIterations},
          onIterating_([this] { callback_.startIterating(); }), minimiser_(kind.minimiser(ws_, ctx_))
    {
    }

    // Is lag k a start? A given start is made even at a lag of zero distance.
    [[nodiscard]] bool isStart(std::int32_t k) const { return given_ || !IsSkippedStart(kind_.startLags(), k); }

    // Start k, built once with the types of the moment it is first asked for; it lives until
    // another start is.
    const detail::Start& start(std::int32_t k)
    {
        if (!built_ || builtLag_ != k) {
            built_ = false;
            start_ = kind_.start(plan_.typesForStart(), k);
            built_ = true;
            builtLag_ = k;
        }
        return start_;
    }

    // The outcome of start k; never empty.
    std::optional<StartOutcome> outcome(std::int32_t k)
    {
        const detail::Start& start = this->start(k);
        std::optional<std::string> key;
        if (reuse_) key = kind_.key(start);
        const auto earlier = key ? firstOfKey_.find(*key) : firstOfKey_.end();
        // A cancelled start's result is no result of its start values: it is never reused.
        if (earlier != firstOfKey_.end() && distinct_[earlier->second].end != StartEnd::Cancelled)
            return Reused(distinct_[earlier->second]);
        StartOutcome outcome = minimiser_->minimise(start, onIterating_);
        if (key && earlier == firstOfKey_.end()) {
            firstOfKey_.emplace(std::move(*key), distinct_.size());
            distinct_.push_back(outcome);
        }
        return outcome;
    }

private:
    const detail::StartKind& kind_;
    const StartPlan& plan_;
    bool reuse_;
    bool given_;
    FitCallback& callback_;
    std::unique_ptr<FitWorkspace> ownWorkspace_;
    FitWorkspace& ws_;
    FitContext ctx_;
    std::function<void()> onIterating_;
    std::unique_ptr<detail::StartMinimiser> minimiser_;
    detail::Start start_;
    bool built_ = false;
    std::int32_t builtLag_ = 0;
    // The result of every distinct start made so far, found by its key.
    std::unordered_map<std::string, std::size_t> firstOfKey_;
    std::vector<StartOutcome> distinct_;
};

// The starts minimised on a pool of workers, with the types read once and the starts built from
// the table as it is when the run begins. With reuse, the pool minimises each distinct start
// once. The pool begins with the first start asked for.
class PooledStarts {
public:
    // After a cancel the starts that have already begun are taken.
    static constexpr bool kTakesBegunStartsAfterCancel = true;

    PooledStarts(const detail::StartKind& kind, const StructureTypeSet& types, std::int32_t firstLag,
                 std::int32_t lastStart, const FitOptions& options, FitCallback& callback)
        : kind_(kind), options_(options), callback_(callback), firstLag_(firstLag)
    {
        const LagTable& lags = kind.startLags();
        const auto lagCount = static_cast<std::size_t>(std::max(lastStart - firstLag + 1, 0));
        order_.reserve(lagCount);
        starts_.reserve(lagCount);
        std::unordered_map<std::string, std::size_t> firstOfKey;
        for (std::int32_t k = firstLag; k <= lastStart; ++k) {
            if (IsSkippedStart(lags, k)) {
                order_.push_back(kNoStart);
                continue;
            }
            detail::Start start;
            try {
                start = kind.start(types, k);
            } catch (const KardelError&) {
                // Raised again when the run comes to this start; no start after it begins.
                failure_ = std::current_exception();
                order_.push_back(kFailed);
                break;
            }
            if (options.reuseIdenticalStarts) {
                const auto [found, inserted] = firstOfKey.try_emplace(kind.key(start), starts_.size());
                if (!inserted) {
                    order_.push_back(found->second);
                    continue;
                }
            }
            order_.push_back(starts_.size());
            firstLags_.push_back(k);
            starts_.emplace_back(start);
        }
    }

    // Is lag k a start? The lags of zero distance when the run began are none.
    [[nodiscard]] bool isStart(std::int32_t k) const { return slotOf(k) != kNoStart; }

    // Start k, as built when the run began; valid until the next call. Throws the error its
    // build raised.
    const detail::Start& start(std::int32_t k)
    {
        const std::size_t slot = slotOf(k);
        if (slot == kFailed) std::rethrow_exception(failure_);
        starts_[slot].restoreInto(current_);
        return current_;
    }

    // The outcome of start k; empty where it never began (a cancel stopped the pool before it).
    std::optional<StartOutcome> outcome(std::int32_t k)
    {
        if (!pool_) {
            callback_.startIterating();
            pool_ = std::make_unique<StartPool>(options_.jobs, options_.threads);
            pool_->begin(kind_, options_, starts_, callback_);
        }
        const std::size_t slot = slotOf(k);
        const bool reused = firstLags_[slot] != k;  // the start is equal to an earlier one
        const StartOutcome* result = pool_->await(slot);
        if (result == nullptr) return std::nullopt;
        if (!reused) return *result;
        // A cancelled start's result is no result of its start values: this start never began.
        if (result->end == StartEnd::Cancelled) return std::nullopt;
        return Reused(*result);
    }

private:
    static constexpr std::size_t kNoStart = static_cast<std::size_t>(-1);
    static constexpr std::size_t kFailed = kNoStart - 1;

    // The pool's entry for lag k: the entry of its first equal start; kNoStart, kFailed.
    [[nodiscard]] std::size_t slotOf(std::int32_t k) const
    {
        const auto i = static_cast<std::size_t>(k - firstLag_);
        return k >= firstLag_ && i < order_.size() ? order_[i] : kNoStart;
    }

    const detail::StartKind& kind_;
    const FitOptions& options_;
    FitCallback& callback_;
    std::int32_t firstLag_;
    // order_[k - firstLag]: the pool's entry for lag k; starts_ the distinct starts in the order
    // of their first lags firstLags_.
    std::vector<std::size_t> order_;
    std::vector<detail::StoredStart> starts_;
    std::vector<std::int32_t> firstLags_;
    detail::Start current_;  // the start the loop takes now
    std::exception_ptr failure_;
    std::unique_ptr<StartPool> pool_;
};

void Record(FitSummary& summary, detail::StartKind& kind, std::int32_t k, const detail::Start& start,
            const StartOutcome& outcome)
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
        summary.bestModel = kind.bestModel(start, std::span<const double>(summary.bestParameters.data(), n));
    }
}

// The one loop over the start lags: takes the outcomes of `starts` in start order and records them.
template <class Starts>
FitSummary TakeStarts(Starts& starts, detail::StartKind& kind, FitSummary summary, std::int32_t firstLag,
                      std::int32_t lastStart, FitCallback& callback)
{
    const CancelFlag& cancel = callback.cancelFlag();
    for (std::int32_t k = firstLag; k <= lastStart; ++k) {
        if (!starts.isStart(k)) {
            callback.progress(k);
            continue;
        }
        const detail::Start& start = starts.start(k);
        if (start.model.count == 0) {
            summary.end = RunEnd::NoStructure;
            return summary;
        }
        const std::optional<StartOutcome> outcome = starts.outcome(k);
        if (!outcome) break;

        Record(summary, kind, k, start, *outcome);
        const auto n = static_cast<std::size_t>(std::clamp(outcome->parameterCount, 0, kMaxParameters));
        const StartResult result{k, outcome->end, outcome->error, &start.model,
                                 std::span<const double>(outcome->parameters.data(), n), outcome->evaluations,
                                 outcome->reused};
        callback.startFinished(result, summary);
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
            return TakeStarts(starts, kind, std::move(before), firstLag, lastStart, callback);
        }
    }
    SequentialStarts starts(kind, sequentialWorkspace, plan, options, callback, given);
    return TakeStarts(starts, kind, std::move(before), firstLag, lastStart, callback);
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
