// The window's fitting run computed away from the GUI thread: the starts run on a pool behind a
// thread of their own while the GUI thread goes on taking events; what the run reports reaches
// the controller's callback on the GUI thread, in start order.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include "core/data/LagTable.h"
#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/StartPlan.h"
#include "core/model/StructureType.h"
#include "gui/RunEventBridge.h"

namespace kardel {

// A MultiStartRunner for the window. The run works on its own copy of the lag table and of the
// options taken at the click; the GUI thread never waits for a start. The plan is read on the GUI
// thread, once at the beginning and again for every start before it reaches the callback: when
// the types have changed since the starts in flight were begun, that start and those after it
// are computed again from there with the new types (the sequential run reads the check boxes
// before every start). The callback's hooks run inside an event loop of the GUI thread that the
// call keeps until the run ends; a raised cancel flag of the callback, passed on by cancel(),
// stops every worker at its next objective evaluation.
class BackgroundRun {
public:
    BackgroundRun();
    ~BackgroundRun();  // a run still going is cancelled and its thread joined
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    // RunMultiStart's contract, with the computation on other threads.
    [[nodiscard]] FitSummary operator()(const LagTable& lags, const StartPlan& plan, const FitOptions& options,
                                        FitCallback& callback);

    // Passes a raised cancel flag of the running call's callback on to the workers at once.
    void cancel();

private:
    struct Segment;

    void take(RunEvent& event);
    void takeOrStop(RunEvent& event);
    void beginSegment(FitSummary before, std::int32_t firstLag);
    void endSegment();
    void finish(std::optional<FitSummary> summary, std::exception_ptr failure);
    [[nodiscard]] bool cancelRequested() const;

    RunEventQueue queue_;  // the events of the segments' threads, taken on the GUI thread

    // GUI thread only.
    LagTable lags_;
    FitOptions options_;
    const StartPlan* plan_ = nullptr;
    FitCallback* callback_ = nullptr;
    std::unique_ptr<Segment> segment_;
    int segmentId_ = 0;
    bool restarting_ = false;      // the segment was found stale: the next one begins at its end
    FitSummary combined_;          // the starts passed to the callback so far
    std::int32_t nextLag_ = 1;     // the first lag not yet passed to the callback
    bool finished_ = false;
    std::optional<FitSummary> result_;
    std::exception_ptr failure_;
    std::exception_ptr hookFailure_;  // a hook of the callback threw: the run ends at the segment's end
};

} // namespace kardel
