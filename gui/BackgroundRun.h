// The windows' fitting runs computed away from the GUI thread: the starts run on a thread of their
// own (and its pool) while the GUI thread goes on taking events; what the run reports reaches the
// controller's callback on the GUI thread, in start order. One run for every kind of fit; a kind
// gives only what it copies at the click and its call into the core.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/data/LagTable.h"
#include "core/fit/DirectionalFit.h"
#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/MultiStart.h"
#include "core/fit/StartPlan.h"
#include "core/model/StructureType.h"
#include "gui/RunEventBridge.h"

namespace kardel {

// What a kind of fit gives the background run. `Data` and `Summary` are its runner's data and
// result; the kind is made at the click from the data and the options (what it keeps of them is
// what the run works on); fit() makes the run's starts from lag 1 with a plan of fixed types (or
// a given start) on the run's thread, reporting to the callback there; summary() gives the
// run's result once that thread has ended, from the summary fit() returned.
template <class Kind>
concept BackgroundFitKind =
    requires(Kind& kind, const typename Kind::Data& data, const FitOptions& options, const StartPlan& plan,
             FitCallback& callback, FitSummary run) {
        Kind(data, options);
        { kind.fit(plan, callback) } -> std::same_as<FitSummary>;
        { kind.summary(std::move(run)) } -> std::same_as<typename Kind::Summary>;
    };

// A kind whose run can go on from a start lag after a summary of the starts before it
// (fitFrom(before, firstLag, plan, callback)): its runs follow a plan read before every start.
// The run of any other kind reads its plan once, at the click.
template <class Kind>
concept ContinuedFitKind =
    BackgroundFitKind<Kind> && requires(Kind& kind, FitSummary before, std::int32_t firstLag, const StartPlan& plan,
                                        FitCallback& callback) {
        { kind.fitFrom(std::move(before), firstLag, plan, callback) } -> std::same_as<FitSummary>;
    };

// What every kind's background run shares: the event queue, the run's thread, the event loop of
// the GUI thread the call keeps until the run ends, cancel, the end of the run and its errors.
// The run goes in segments, each a thread computing over one set of types. The plan is read on
// the GUI thread at the beginning and, where the kind can continue, again for every start before
// it reaches the callback: when the types have changed since the starts in flight were begun,
// that start and those after it are computed again from there with the new types (as the
// sequential run reads the check boxes before every start). A raised cancel flag of the
// callback, passed on by cancel() or taken after any hook, stops the computation at its next
// objective evaluation.
class BackgroundRunBase {
public:
    BackgroundRunBase(const BackgroundRunBase&) = delete;
    BackgroundRunBase& operator=(const BackgroundRunBase&) = delete;

    // Passes a raised cancel flag of the running call's callback on to the computation at once.
    void cancel();

protected:
    // The run from lag 1, and the run from `firstLag` after `before`; both on the run's thread.
    using Fit = std::function<FitSummary(const StartPlan& plan, FitCallback& callback)>;
    using FitFrom =
        std::function<FitSummary(FitSummary before, std::int32_t firstLag, const StartPlan& plan, FitCallback& callback)>;

    BackgroundRunBase();
    ~BackgroundRunBase();  // a run still going is cancelled and its thread joined

    // The run of `plan` through `fit` (and `fitFrom`, empty for a kind that cannot continue: the
    // plan is read once), the callback's hooks taken on this thread; returns the summary of the
    // starts, or throws the error that ended the computation or a hook.
    [[nodiscard]] FitSummary run(const StartPlan& plan, FitCallback& callback, const Fit& fit, const FitFrom& fitFrom);

private:
    struct Segment;

    void take(RunEvent& event);
    void takeOrStop(RunEvent& event);
    // The first segment (no `before`) fits from lag 1; a later one continues after `before`.
    void beginSegment(std::optional<FitSummary> before, std::int32_t firstLag);
    void endSegment();
    void finish(std::optional<FitSummary> summary, std::exception_ptr failure);
    void cancelSegment();
    [[nodiscard]] bool cancelRequested() const;

    RunEventQueue queue_;  // the events of the segments' threads, taken on the GUI thread

    // GUI thread only (a segment's thread is given the two fits when it is made).
    const StartPlan* plan_ = nullptr;
    FitCallback* callback_ = nullptr;
    const Fit* fit_ = nullptr;
    const FitFrom* fitFrom_ = nullptr;
    std::unique_ptr<Segment> segment_;
    int segmentId_ = 0;
    bool restarting_ = false;      // the segment was found stale: the next one begins at its end
    FitSummary combined_;          // the starts passed to the callback so far
    std::int32_t nextLag_ = 1;     // the first lag not yet passed to the callback
    bool finished_ = true;
    std::optional<FitSummary> result_;
    std::exception_ptr failure_;
    std::exception_ptr hookFailure_;  // a hook of the callback threw: the run ends at the segment's end
};

// The background run of one kind of fit: the runner of its controller. Its call has the contract
// of the kind's run in the core (RunMultiStart, RunDirectionalMultiStart), with the computation
// on other threads and the callback's hooks inside an event loop of the GUI thread.
template <BackgroundFitKind Kind>
class BackgroundRunOf : public BackgroundRunBase {
public:
    BackgroundRunOf() = default;

    [[nodiscard]] typename Kind::Summary operator()(const typename Kind::Data& data, const StartPlan& plan,
                                                    const FitOptions& options, FitCallback& callback)
    {
        Kind kind(data, options);
        const Fit fit = [&kind](const StartPlan& segmentPlan, FitCallback& bridge) { return kind.fit(segmentPlan, bridge); };
        FitFrom fitFrom;
        if constexpr (ContinuedFitKind<Kind>) {
            fitFrom = [&kind](FitSummary before, std::int32_t firstLag, const StartPlan& segmentPlan, FitCallback& bridge) {
                return kind.fitFrom(std::move(before), firstLag, segmentPlan, bridge);
            };
        }
        FitSummary starts = run(plan, callback, fit, fitFrom);
        return kind.summary(std::move(starts));
    }
};

// The fit of one lag table: the run works on its own copy of the lags and of the options taken at
// the click, so that nothing the window does meanwhile reaches the workers; it follows the ticks
// before every start.
class TableRunKind {
public:
    using Data = LagTable;
    using Summary = FitSummary;

    TableRunKind(const LagTable& lags, const FitOptions& options);

    [[nodiscard]] FitSummary fit(const StartPlan& plan, FitCallback& callback) const
    {
        return RunMultiStart(lags_, plan, options_, callback);
    }
    [[nodiscard]] FitSummary fitFrom(FitSummary before, std::int32_t firstLag, const StartPlan& plan,
                                     FitCallback& callback) const
    {
        return ContinueMultiStart(std::move(before), firstLag, lags_, plan, options_, callback);
    }
    [[nodiscard]] static FitSummary summary(FitSummary run) { return run; }

private:
    LagTable lags_;
    FitOptions options_;
};

// The joint fit of several directions: the data must stay unchanged until the call returns (the
// window holds it for the run); the options are copied at the click and the plan read once.
class JointRunKind {
public:
    using Data = DirectionalData;
    using Summary = DirectionalSummary;

    JointRunKind(const DirectionalData& data, const FitOptions& options) : data_(data), options_(options) {}

    // Keeps the joint model and errors of the run; its summary of the starts goes on to summary().
    [[nodiscard]] FitSummary fit(const StartPlan& plan, FitCallback& callback)
    {
        joint_ = RunDirectionalMultiStart(data_, plan, options_, callback);
        return std::exchange(joint_.run, FitSummary{});
    }
    [[nodiscard]] DirectionalSummary summary(FitSummary run)
    {
        joint_.run = std::move(run);
        return std::move(joint_);
    }

private:
    const DirectionalData& data_;
    FitOptions options_;
    DirectionalSummary joint_;
};

// The main window's runner (a MultiStartRunner) and the Directions window's (a DirectionalRunner).
using BackgroundRun = BackgroundRunOf<TableRunKind>;
using DirectionalBackgroundRun = BackgroundRunOf<JointRunKind>;

} // namespace kardel
