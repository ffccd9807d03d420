// The Directions window's joint run on a thread of its own.
#include "gui/DirectionalBackgroundRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>

#include "core/fit/FitSummary.h"
#include "core/model/Parameters.h"

namespace kardel {

namespace {
// Starts reported ahead of the GUI thread before the run's thread waits for it to catch up.
constexpr std::size_t kMaxQueuedEvents = 64;
} // namespace

// What the run's thread reports, in the order of the core's calls.
struct DirectionalBackgroundRun::Event {
    enum class Kind : std::uint8_t { Iterating, StartFinished, Progress, Done };
    Kind kind = Kind::Progress;
    std::int32_t lag = 0;
    // StartFinished: the start and the summary with it.
    StartEnd end = StartEnd::Converged;
    double error = 0;
    NestedModel startModel;
    ParameterVector parameters{};
    std::size_t parameterCount = 0;
    std::uint64_t evaluations = 0;
    bool reused = false;
    FitSummary soFar;
    // Done: the summary, or the error that ended the run.
    std::optional<DirectionalSummary> summary;
    std::exception_ptr failure;
};

// The core's callback on the run's thread: every call becomes an event.
class DirectionalBackgroundRun::Bridge final : public FitCallback {
public:
    Bridge(DirectionalBackgroundRun& owner, const CancelFlag& runCancel) : owner_(owner), runCancel_(runCancel) {}

    void processEvents() override { takeCancel(); }
    void keepAlive() override { takeCancel(); }
    void startIterating() override
    {
        Event e;
        e.kind = Event::Kind::Iterating;
        owner_.post(std::move(e));
    }
    void startFinished(const StartResult& start, const FitSummary& soFar) override
    {
        {
            std::unique_lock lock(owner_.mutex_);
            owner_.changed_.wait(lock, [&] {
                return owner_.events_.size() < kMaxQueuedEvents || cancelFlag().requested();
            });
        }
        Event e;
        e.kind = Event::Kind::StartFinished;
        e.lag = start.lag;
        e.end = start.end;
        e.error = start.error;
        if (start.startModel != nullptr) e.startModel = *start.startModel;
        e.parameterCount = std::min(start.parameters.size(), e.parameters.size());
        std::copy_n(start.parameters.begin(), e.parameterCount, e.parameters.begin());
        e.evaluations = start.evaluations;
        e.reused = start.reused;
        e.soFar = soFar;
        owner_.post(std::move(e));
    }
    void progress(std::int32_t lag) override
    {
        Event e;
        e.kind = Event::Kind::Progress;
        e.lag = lag;
        owner_.post(std::move(e));
    }

private:
    void takeCancel()
    {
        if (runCancel_.requested()) cancelFlag().request();
    }

    DirectionalBackgroundRun& owner_;
    const CancelFlag& runCancel_;
};

DirectionalBackgroundRun::DirectionalBackgroundRun() = default;

DirectionalBackgroundRun::~DirectionalBackgroundRun()
{
    if (bridge_ != nullptr) bridge_->cancelFlag().request();
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DirectionalBackgroundRun::cancel()
{
    if (bridge_ == nullptr || callback_ == nullptr || !callback_->cancelFlag().requested()) return;
    bridge_->cancelFlag().request();
    changed_.notify_all();
}

void DirectionalBackgroundRun::post(Event event)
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

DirectionalSummary DirectionalBackgroundRun::operator()(const DirectionalData& data, const StartPlan& plan,
                                                        const FitOptions& options, FitCallback& callback)
{
    callback_ = &callback;
    finished_ = false;
    result_.reset();
    failure_ = nullptr;
    hookFailure_ = nullptr;
    {
        const std::lock_guard lock(mutex_);
        events_.clear();
        wakePosted_ = false;
    }
    Bridge bridge(*this, callback.cancelFlag());
    bridge_ = &bridge;
    const StartPlan fixed = StartPlan::Fixed(plan.typesForStart());
    try {
        thread_ = std::thread([this, &data, fixed, options, &bridge] {
            Event done;
            done.kind = Event::Kind::Done;
            try {
                done.summary = RunDirectionalMultiStart(data, fixed, options, bridge);
            } catch (...) {
                done.failure = std::current_exception();
            }
            post(std::move(done));
        });
    } catch (...) {
        bridge_ = nullptr;
        callback_ = nullptr;
        throw;
    }

    QEventLoop loop;
    loop_ = &loop;
    while (!finished_) {
        loop.exec();
        if (finished_) break;
        // The loop was ended from outside (the application quits): the run is cancelled and
        // its end awaited here, without the event loop.
        callback.cancelFlag().request();
        bridge.cancelFlag().request();
        changed_.notify_all();
        while (!finished_) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !events_.empty(); });
            }
            drain();
        }
    }
    loop_ = nullptr;
    if (thread_.joinable()) thread_.join();
    bridge_ = nullptr;
    callback_ = nullptr;
    if (hookFailure_) std::rethrow_exception(std::exchange(hookFailure_, nullptr));
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::move(*result_);
}

void DirectionalBackgroundRun::drain()
{
    if (draining_ || callback_ == nullptr) return;
    draining_ = true;
    constexpr auto kSlice = std::chrono::milliseconds(20);
    const auto sliceEnd = std::chrono::steady_clock::now() + kSlice;
    while (!finished_) {
        Event event;
        {
            const std::lock_guard lock(mutex_);
            if (events_.empty()) {
                wakePosted_ = false;
                break;
            }
            if (std::chrono::steady_clock::now() >= sliceEnd) {
                QMetaObject::invokeMethod(&wakeReceiver_, [this] { drain(); }, Qt::QueuedConnection);
                break;
            }
            event = std::move(events_.front());
            events_.pop_front();
        }
        changed_.notify_all();
        if (event.kind == Event::Kind::Done) {
            result_ = std::move(event.summary);
            failure_ = event.failure;
            finished_ = true;
            if (loop_ != nullptr) loop_->quit();
            break;
        }
        if (hookFailure_) continue;  // the run is stopping: nothing more reaches the window
        try {
            switch (event.kind) {
            case Event::Kind::Iterating: callback_->startIterating(); break;
            case Event::Kind::StartFinished: {
                const StartResult start{event.lag,
                                        event.end,
                                        event.error,
                                        &event.startModel,
                                        std::span<const double>(event.parameters.data(), event.parameterCount),
                                        event.evaluations,
                                        event.reused};
                callback_->startFinished(start, event.soFar);
                break;
            }
            case Event::Kind::Progress: callback_->progress(event.lag); break;
            case Event::Kind::Done: break;
            }
        } catch (...) {
            // A hook failed: the computation stops and the run ends with that error.
            hookFailure_ = std::current_exception();
            if (bridge_ != nullptr) bridge_->cancelFlag().request();
            changed_.notify_all();
        }
        // A cancel raised by a hook (the Cancel click came through the event loop) goes on at once.
        if (callback_->cancelFlag().requested() && bridge_ != nullptr) bridge_->cancelFlag().request();
    }
    draining_ = false;
}

} // namespace kardel
