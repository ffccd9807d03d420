// The Directions window's joint run computed away from the GUI thread: the starts run on a
// thread of their own (and its pool) while the GUI thread goes on taking events; what the run
// reports reaches the controller's callback on the GUI thread, in start order.
#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "core/fit/DirectionalFit.h"
#include "core/fit/FitCallback.h"

class QEventLoop;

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
    struct Event;
    class Bridge;

    void post(Event event);
    void drain();

    QObject wakeReceiver_;  // lives on the GUI thread: posted calls to drain() go through it
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;
    bool wakePosted_ = false;

    // GUI thread only.
    FitCallback* callback_ = nullptr;
    Bridge* bridge_ = nullptr;
    QEventLoop* loop_ = nullptr;
    std::thread thread_;
    bool draining_ = false;
    bool finished_ = false;
    std::optional<DirectionalSummary> result_;
    std::exception_ptr failure_;
    std::exception_ptr hookFailure_;
};

} // namespace kardel
