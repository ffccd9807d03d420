// The Directions window's joint run computed away from the GUI thread: the starts run on a
// thread of their own (and its pool) while the GUI thread goes on taking events; what the run
// reports reaches the controller's callback on the GUI thread, in start order.
#pragma once

#include <exception>
#include <optional>
#include <thread>

#include "core/fit/DirectionalFit.h"
#include "core/fit/FitCallback.h"
#include "gui/RunEventBridge.h"

namespace kardel {

// A DirectionalRunner for the window. The data must stay unchanged until the call returns (the
// window holds it for the run); the plan is read once, before the first start. The callback's
// hooks run inside an event loop of the GUI thread that the call keeps until the run ends; a
// raised cancel flag of the callback, passed on by cancel(), stops the run at its next objective
// evaluation.
class DirectionalBackgroundRun {
public:
    DirectionalBackgroundRun();
    ~DirectionalBackgroundRun();  // a run still going is cancelled and its thread joined
    DirectionalBackgroundRun(const DirectionalBackgroundRun&) = delete;
    DirectionalBackgroundRun& operator=(const DirectionalBackgroundRun&) = delete;

    // RunDirectionalMultiStart's contract, with the computation on another thread.
    [[nodiscard]] DirectionalSummary operator()(const DirectionalData& data, const StartPlan& plan,
                                                const FitOptions& options, FitCallback& callback);

    // Passes a raised cancel flag of the running call's callback on to the computation at once.
    void cancel();

private:
    void take(RunEvent& event);

    RunEventQueue queue_;  // the events of the run's thread, taken on the GUI thread

    // GUI thread only.
    FitCallback* callback_ = nullptr;
    RunEventBridge* bridge_ = nullptr;
    std::thread thread_;
    bool finished_ = false;
    std::optional<DirectionalSummary> result_;
    std::exception_ptr failure_;
    std::exception_ptr hookFailure_;
};

} // namespace kardel
