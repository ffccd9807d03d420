// The events of a run on a thread of its own, carried to the GUI thread.
#include "gui/RunEventBridge.h"

#include <QEventLoop>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>

namespace kardel {

namespace {
// Starts reported ahead of the GUI thread before the run's thread waits for it to catch up.
constexpr std::size_t kMaxQueuedEvents = 64;
} // namespace

StartResult RunEvent::start() const
{
    return StartResult{lag,         end, error, &startModel, std::span<const double>(parameters.data(), parameterCount),
                       evaluations, reused};
}

// --- the queue --------------------------------------------------------------------------------

RunEventQueue::RunEventQueue(std::function<void(RunEvent&)> take, std::function<bool()> finished)
    : take_(std::move(take)), finished_(std::move(finished))
{
}

void RunEventQueue::post(RunEvent event)
{
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        wake = !std::exchange(wakePosted_, true);
    }
    changed_.notify_all();
    if (wake) QMetaObject::invokeMethod(&wakeReceiver_, [this] { drain(); }, Qt::QueuedConnection);
}

void RunEventQueue::waitForRoom(const CancelFlag& cancel)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return events_.size() < kMaxQueuedEvents || cancel.requested(); });
}

void RunEventQueue::wakeWaiting() { changed_.notify_all(); }

void RunEventQueue::clear()
{
    const std::lock_guard lock(mutex_);
    events_.clear();
    wakePosted_ = false;
}

void RunEventQueue::runUntilFinished(const std::function<void()>& endedFromOutside)
{
    QEventLoop loop;
    loop_ = &loop;
    while (!finished_()) {
        loop.exec();
        if (finished_()) break;
        // The loop was ended from outside (the application quits): the run's end is awaited
        // here, without the event loop.
        endedFromOutside();
        while (!finished_()) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !events_.empty(); });
            }
            drain();
        }
    }
    loop_ = nullptr;
}

void RunEventQueue::quitLoop()
{
    if (loop_ != nullptr) loop_->quit();
}

void RunEventQueue::drain()
{
    if (draining_) return;  // a hook below processed events: the outer call goes on
    draining_ = true;
    // What has come, for a slice of time at most, then back to the event loop: a thread that
    // reports as fast as its events are taken never keeps the GUI thread from its other events.
    constexpr auto kSlice = std::chrono::milliseconds(20);
    const auto sliceEnd = std::chrono::steady_clock::now() + kSlice;
    while (!finished_()) {
        RunEvent event;
        {
            const std::lock_guard lock(mutex_);
            if (events_.empty()) {
                wakePosted_ = false;
                break;
            }
            if (std::chrono::steady_clock::now() >= sliceEnd) {
                // The rest at the next turn; the wake stays posted.
                QMetaObject::invokeMethod(&wakeReceiver_, [this] { drain(); }, Qt::QueuedConnection);
                break;
            }
            event = std::move(events_.front());
            events_.pop_front();
        }
        changed_.notify_all();
        take_(event);
    }
    draining_ = false;
}

// --- the bridge -------------------------------------------------------------------------------

RunEventBridge::RunEventBridge(RunEventQueue& queue, const CancelFlag& runCancel, int segment)
    : queue_(queue), runCancel_(runCancel), segment_(segment)
{
}

void RunEventBridge::takeCancel()
{
    if (runCancel_.requested()) cancelFlag().request();
}

// The pooled run wakes at least every 50 ms: a cancel of the run is taken here as well.
void RunEventBridge::processEvents() { takeCancel(); }

void RunEventBridge::keepAlive() { takeCancel(); }

void RunEventBridge::startIterating()
{
    flush();
    queue_.post(event(RunEvent::Kind::Iterating));
}

void RunEventBridge::startFinished(const StartResult& start, const FitSummary& soFar)
{
    flush();
    queue_.waitForRoom(cancelFlag());
    RunEvent e = event(RunEvent::Kind::StartFinished);
    e.lag = start.lag;
    e.end = start.end;
    e.error = start.error;
    if (start.startModel != nullptr) e.startModel = *start.startModel;
    e.parameterCount = std::min(start.parameters.size(), e.parameters.size());
    std::copy_n(start.parameters.begin(), e.parameterCount, e.parameters.begin());
    e.evaluations = start.evaluations;
    e.reused = start.reused;
    e.soFar = soFar;
    pending_ = std::move(e);
}

void RunEventBridge::progress(std::int32_t lag)
{
    // A start and the progress of its lag reach the GUI thread as one event.
    if (pending_ && pending_->lag == lag) {
        pending_->withProgress = true;
        flush();
        return;
    }
    flush();
    RunEvent e = event(RunEvent::Kind::Progress);
    e.lag = lag;
    queue_.post(std::move(e));
}

void RunEventBridge::finish(RunEvent done)
{
    flush();
    done.kind = RunEvent::Kind::Done;
    done.segment = segment_;
    queue_.post(std::move(done));
}

void RunEventBridge::flush()
{
    if (!pending_) return;
    queue_.post(std::move(*pending_));
    pending_.reset();
}

RunEvent RunEventBridge::event(RunEvent::Kind kind) const
{
    RunEvent e;
    e.kind = kind;
    e.segment = segment_;
    return e;
}

} // namespace kardel
