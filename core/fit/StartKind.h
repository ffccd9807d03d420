// What a start of a multi-start run is: the one loop over the start lags and its pool of workers
// know a start only through this, so that the fit of one lag table and the joint fit over several
// directions share them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/data/LagTable.h"
#include "core/fit/DirectionalFit.h"
#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/StartOutcome.h"
#include "core/fit/StartPlan.h"
#include "core/model/NestedModel.h"
#include "core/model/StructureType.h"

namespace kardel {

class FitWorkspace;
struct FitContext;

namespace detail {

// One start of a run as its kind builds it, once: what its key, its minimisation and the best
// model read.
struct Start {
    NestedModel model;  // as the summary and the callback see it (the joint fit: along Major)
    // The joint fit's start over every used direction; null for the fit of one table.
    std::shared_ptr<const DirectionalModel> joint;
};

// A built start as a pooled run keeps it until a worker and the run's loop take it: its
// structures in use only (a Start holds room for every structure a model may have), so that a run
// over thousands of start lags keeps kilobytes, not megabytes. Restoring it gives the start as it
// was built.
class StoredStart {
public:
    explicit StoredStart(const Start& start)
        : structures_(start.model.used().begin(), start.model.used().end()), joint_(start.joint)
    {
    }

    void restoreInto(Start& start) const
    {
        start.model = NestedModel{};
        std::ranges::copy(structures_, start.model.structures.begin());
        start.model.count = static_cast<std::int32_t>(structures_.size());
        start.joint = joint_;
    }

private:
    std::vector<Structure> structures_;
    std::shared_ptr<const DirectionalModel> joint_;
};

// One thread's minimiser of starts: it minimises in one workspace with one context, and may keep
// state of its own for the start it minimises.
class StartMinimiser {
public:
    StartMinimiser() = default;
    StartMinimiser(const StartMinimiser&) = delete;
    StartMinimiser& operator=(const StartMinimiser&) = delete;
    virtual ~StartMinimiser() = default;

    // Minimises `start` (StartKind::start) in the workspace and tells how it ended: its value,
    // its end, the vector it reached and the evaluations it took. Arithmetic errors propagate.
    virtual StartOutcome minimise(const Start& start, const std::function<void()>& onIterating) = 0;
};

class StartKind {
public:
    StartKind() = default;
    StartKind(const StartKind&) = delete;
    StartKind& operator=(const StartKind&) = delete;
    virtual ~StartKind() = default;

    // The table whose lags 1 .. count - 1 are the start lags (a lag of zero distance is no start);
    // the context of every minimisation names it as its lags.
    [[nodiscard]] virtual const LagTable& startLags() const = 0;

    // Start k of `types`: its model as the summary and the callback see it (its types,
    // contributions and ranges; the joint fit: the ranges along the major direction) and what the
    // kind's minimisers need beside it. Throws ListIndexError for a lag outside the table.
    [[nodiscard]] virtual Start start(const StructureTypeSet& types, std::int32_t k) const = 0;

    // The bits of `start`: starts of equal keys are equal bit for bit, and so end equal.
    [[nodiscard]] virtual std::string key(const Start& start) const = 0;

    // A minimiser for one thread, minimising in `ws` with `context` (whose lags are startLags()).
    // Both outlive it. Called on the thread that then uses it.
    [[nodiscard]] virtual std::unique_ptr<StartMinimiser> minimiser(FitWorkspace& ws, const FitContext& context) const = 0;

    // `start` has become the best of the run with the vector x: its model, as start().model is
    // (the joint fit also keeps its model over every direction). Called on the calling thread.
    [[nodiscard]] virtual NestedModel bestModel(const Start& start, std::span<const double> x) = 0;
};

// Appends the eight bytes of `value` to a start key.
inline void AppendKeyBits(std::string& key, double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int byte = 0; byte < 8; ++byte) key.push_back(static_cast<char>((bits >> (8 * byte)) & 0xffU));
}

// The multi-start run over the starts of `kind`, continued from `before` at lag `firstLag`; a
// sequential run (options.jobs <= 1) minimises in `sequentialWorkspace` when it is given.
// RunMultiStart is this loop over the starts of one lag table.
[[nodiscard]] FitSummary RunStarts(StartKind& kind, FitWorkspace* sequentialWorkspace, FitSummary before,
                                   std::int32_t firstLag, const StartPlan& plan, const FitOptions& options,
                                   FitCallback& callback);

// RunMultiStart with the starts of a sequential run (jobs <= 1) minimised in `workspace`, whose
// evaluations a caller may show while the run goes on; its maxIterations() bounds every start.
[[nodiscard]] FitSummary RunMultiStartIn(FitWorkspace& workspace, const LagTable& lags, const StartPlan& plan,
                                         const FitOptions& options, FitCallback& callback);

} // namespace detail
} // namespace kardel
