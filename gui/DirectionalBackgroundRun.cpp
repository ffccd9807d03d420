// The Directions window's joint run on a thread of its own.
#include "gui/DirectionalBackgroundRun.h"

#include <utility>

#include "core/fit/FitSummary.h"

namespace kardel {

// Runs the joint fit on a worker thread while the calling GUI thread stays in an event loop. The
// bridge given to the computation puts its reports into queue_, and take handles them on the GUI
// thread, calling the hooks until the Done event ends the loop. Cancel requests go the other way,
// from the callback's flag to the bridge's. bridge_ points at a local of operator(), so it is
// cleared before that call returns.
DirectionalBackgroundRun::DirectionalBackgroundRun()
    : queue_([this](RunEvent& event) { take(event); }, [this] { return finished_ || callback_ == nullptr; })
{
}

DirectionalBackgroundRun::~DirectionalBackgroundRun()
{
    if (bridge_ != nullptr) bridge_->cancelFlag().request();
    queue_.wakeWaiting();
    if (thread_.joinable()) thread_.join();
}

void DirectionalBackgroundRun::cancel()
{
    // Only a flag that is already raised is passed on, so the caller raises it first.
    if (bridge_ == nullptr || callback_ == nullptr || !callback_->cancelFlag().requested()) return;
    bridge_->cancelFlag().request();
    queue_.wakeWaiting();
}

DirectionalSummary DirectionalBackgroundRun::operator()(const DirectionalData& data, const StartPlan& plan,
                                                        const FitOptions& options, FitCallback& callback)
{
    callback_ = &callback;
    finished_ = false;
    result_.reset();
    failure_ = nullptr;
    hookFailure_ = nullptr;
    queue_.clear();
    RunEventBridge bridge(queue_, callback.cancelFlag());
    bridge_ = &bridge;
    // A refinement keeps its given start; a run fits the types read now from every lag.
    const StartPlan fixed = plan.givenStart() != nullptr ? plan : StartPlan::Fixed(plan.typesForStart());
    try {
        thread_ = std::thread([&data, fixed, options, &bridge] {
            RunEvent done;
            try {
                done.directional = RunDirectionalMultiStart(data, fixed, options, bridge);
            } catch (...) {
                done.failure = std::current_exception();
            }
            bridge.finish(std::move(done));
        });
    } catch (...) {
        bridge_ = nullptr;
        callback_ = nullptr;
        throw;
    }

    queue_.runUntilFinished([&] {
        // The application quits: the run is cancelled.
        callback.cancelFlag().request();
        bridge.cancelFlag().request();
        queue_.wakeWaiting();
    });
    if (thread_.joinable()) thread_.join();
    bridge_ = nullptr;
    callback_ = nullptr;
    if (hookFailure_) std::rethrow_exception(std::exchange(hookFailure_, nullptr));
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::move(*result_);
}

void DirectionalBackgroundRun::take(RunEvent& event)
{
    // Done is handled before the hookFailure_ test, or the loop would never end after a failed
    // hook.
    if (event.kind == RunEvent::Kind::Done) {
        result_ = std::move(event.directional);
        failure_ = event.failure;
        finished_ = true;
        queue_.quitLoop();
        return;
    }
    if (hookFailure_) return;  // the run is stopping: nothing more reaches the window
    try {
        switch (event.kind) {
        case RunEvent::Kind::Iterating: callback_->startIterating(); break;
        case RunEvent::Kind::StartFinished:
            callback_->startFinished(event.start(), event.soFar);
            if (event.withProgress) callback_->progress(event.lag);
            break;
        case RunEvent::Kind::Progress: callback_->progress(event.lag); break;
        case RunEvent::Kind::Done: break;
        }
    } catch (...) {
        // A hook failed: the computation stops and the run ends with that error.
        hookFailure_ = std::current_exception();
        if (bridge_ != nullptr) bridge_->cancelFlag().request();
        queue_.wakeWaiting();
    }
    // A cancel raised by a hook (the Cancel click came through the event loop) goes on at once.
    if (callback_->cancelFlag().requested() && bridge_ != nullptr) bridge_->cancelFlag().request();
}

} // namespace kardel
