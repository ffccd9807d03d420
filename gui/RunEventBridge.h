// The bridge between a fitting run computed on a thread of its own and the GUI thread: the core's
// callback on the run's thread turns every call into an event, a queue carries the events to
// the GUI thread's event loop, and there they are taken one by one in the order of the calls.
#pragma once

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

#include "core/fit/FitCallback.h"
#include "core/fit/FitSummary.h"
#include "core/model/NestedModel.h"
#include "core/model/Parameters.h"

class QEventLoop;

namespace kardel {

// What the run's thread reports, in the order of the core's calls.
struct RunEvent {
    enum class Kind : std::uint8_t { Iterating, StartFinished, Progress, Done };
    Kind kind = Kind::Progress;
    int segment = 0;  // the stretch of the run that reported it (the bridge's number)
    std::int32_t lag = 0;
    bool withProgress = false;  // StartFinished: the progress of its lag came right after it
    // StartFinished: the start and the summary with it.
    StartEnd end = StartEnd::Converged;
    double error = 0;
    NestedModel startModel;
    ParameterVector parameters{};
    std::size_t parameterCount = 0;
    std::uint64_t evaluations = 0;
    bool reused = false;
    FitSummary soFar;  // Done: the summary of the computation, when it ended without error
    std::exception_ptr failure;  // Done: the error that ended the computation

    // The start of a StartFinished event as the core reported it; points into the event.
    [[nodiscard]] StartResult start() const;
};

// The queue from the run's thread to the GUI thread. post() may be called on any thread; every
// other call belongs to the GUI thread but waitForRoom(), which belongs to the run's thread.
class RunEventQueue {
public:
    // `take` receives the events on the GUI thread, one by one; taking stops while `finished`
    // returns true.
    RunEventQueue(std::function<void(RunEvent&)> take, std::function<bool()> finished);
    RunEventQueue(const RunEventQueue&) = delete;
    RunEventQueue& operator=(const RunEventQueue&) = delete;

    // Appends an event and wakes the GUI thread's taking, unless a wake is posted already.
    void post(RunEvent event);
    // The run's thread waits while the GUI thread has many events still to take, until `cancel`
    // is raised: bounds the copies of the summary held in the queue on tables of many lags.
    void waitForRoom(const CancelFlag& cancel);
    // Wakes a run's thread waiting for room, after its cancel flag was raised.
    void wakeWaiting();

    // Before a run: no events, no wake posted.
    void clear();
    // Runs an event loop of the GUI thread until `finished`. When the loop is ended from outside
    // (the application quits), `endedFromOutside` is called once and the events are taken without
    // the event loop until `finished`.
    void runUntilFinished(const std::function<void()>& endedFromOutside);
    // Ends the event loop of runUntilFinished (from `take`, once the run has finished).
    void quitLoop();

private:
    void drain();

    std::function<void(RunEvent&)> take_;
    std::function<bool()> finished_;
    QObject wakeReceiver_;  // lives on the GUI thread: posted calls to drain() go through it

    // Shared with the run's thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<RunEvent> events_;
    bool wakePosted_ = false;

    // GUI thread only.
    QEventLoop* loop_ = nullptr;
    bool draining_ = false;
};

// The core's callback on the run's thread: every call becomes an event of the queue, tagged
// with the bridge's segment number. A start and the progress of its lag become one event, so
// that the window never shows one without the other. A raised cancel flag of the run
// (`runCancel`, the window's callback) is taken into the bridge's own flag at every
// processEvents and keepAlive.
class RunEventBridge final : public FitCallback {
public:
    RunEventBridge(RunEventQueue& queue, const CancelFlag& runCancel, int segment = 0);

    void processEvents() override;
    void keepAlive() override;
    void startIterating() override;
    void startFinished(const StartResult& start, const FitSummary& soFar) override;
    void progress(std::int32_t lag) override;

    // The last event of the computation: the start held back for its progress, then Done with
    // `done`'s summary or failure (its kind and segment are set here).
    void finish(RunEvent done);

private:
    void takeCancel();
    void flush();  // posts the start held back for its progress, if any
    [[nodiscard]] RunEvent event(RunEvent::Kind kind) const;

    RunEventQueue& queue_;
    const CancelFlag& runCancel_;
    int segment_;
    std::optional<RunEvent> pending_;
};

} // namespace kardel
