// The window's fitting run on threads of its own.
#include "gui/BackgroundRun.h"

#include <QEventLoop>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>
#include <utility>

#include "core/fit/MultiStart.h"
#include "core/model/NestedModel.h"
#include "core/model/Parameters.h"

namespace kardel {

namespace {
// Starts reported ahead of the GUI thread before the segment's thread waits for it to catch up:
// bounds the copies of the summary held in the queue on tables of many lags.
constexpr std::size_t kMaxQueuedEvents = 64;
} // namespace

// What the segment's thread reports, in the order of the core's calls.
struct BackgroundRun::Event {
    enum class Kind : std::uint8_t { Iterating, StartFinished, Progress, Done };
    Kind kind = Kind::Progress;
    int segment = 0;
    std::int32_t lag = 0;
    bool withProgress = false;  // StartFinished: the progress of its lag came right after it
    // StartFinished: the start and the summary with it.
    StartEnd end = StartEnd::Converged;
    double error = 0;
    NestedModel startModel;
    ParameterVector parameters{};
    std::size_t parameterCount = 0;
    std::uint64_t evaluations = 0;
    FitSummary soFar;
    // Done: the summary, or the error that ended the segment.
    std::exception_ptr failure;
};

// The core's callback of one segment, on its thread: every call becomes an event.
class BackgroundRun::Bridge final : public FitCallback {
public:
    Bridge(BackgroundRun& owner, int segment, const CancelFlag& runCancel)
        : owner_(owner), segment_(segment), runCancel_(runCancel)
    {
    }

    void processEvents() override
    {
        // The pooled run wakes at least every 50 ms: a cancel of the run is taken here as well.
        if (runCancel_.requested()) cancelFlag().request();
    }
    void startIterating() override
    {
        flush();
        owner_.post(event(Event::Kind::Iterating));
    }
    void startFinished(const StartResult& start, const FitSummary& soFar) override
    {
        flush();
        {
            std::unique_lock lock(owner_.mutex_);
            owner_.changed_.wait(lock, [&] {
                return owner_.events_.size() < kMaxQueuedEvents || cancelFlag().requested();
            });
        }
        Event e = event(Event::Kind::StartFinished);
        e.lag = start.lag;
        e.end = start.end;
        e.error = start.error;
        if (start.startModel != nullptr) e.startModel = *start.startModel;
        e.parameterCount = std::min(start.parameters.size(), e.parameters.size());
        std::copy_n(start.parameters.begin(), e.parameterCount, e.parameters.begin());
        e.evaluations = start.evaluations;
        e.soFar = soFar;
        pending_ = std::move(e);
    }
    void progress(std::int32_t lag) override
    {
        // A start and the progress of its lag reach the GUI thread as one event: the window
        // never shows one without the other.
        if (pending_ && pending_->lag == lag) {
            pending_->withProgress = true;
            flush();
            return;
        }
        flush();
        Event e = event(Event::Kind::Progress);
        e.lag = lag;
        owner_.post(std::move(e));
    }

    // Posts the start held back for its progress, if any.
    void flush()
    {
        if (!pending_) return;
        owner_.post(std::move(*pending_));
        pending_.reset();
    }

private:
    [[nodiscard]] Event event(Event::Kind kind) const
    {
        Event e;
        e.kind = kind;
        e.segment = segment_;
        return e;
    }

    BackgroundRun& owner_;
    int segment_;
    const CancelFlag& runCancel_;
    std::optional<Event> pending_;
};

// One stretch of the run over one set of types, from its first lag to the end or until it is
// found stale, cancelled or failed.
struct BackgroundRun::Segment {
    Segment(BackgroundRun& owner, int id, StructureTypeSet segmentTypes, const CancelFlag& runCancel)
        : types(segmentTypes), bridge(owner, id, runCancel)
    {
    }
    StructureTypeSet types;
    Bridge bridge;
    std::thread thread;
};

BackgroundRun::BackgroundRun() = default;

BackgroundRun::~BackgroundRun()
{
    if (segment_ != nullptr) {
        segment_->bridge.cancelFlag().request();
        changed_.notify_all();
        if (segment_->thread.joinable()) segment_->thread.join();
    }
}

bool BackgroundRun::cancelRequested() const { return callback_ != nullptr && callback_->cancelFlag().requested(); }

void BackgroundRun::cancel()
{
    if (segment_ == nullptr || !cancelRequested()) return;
    segment_->bridge.cancelFlag().request();
    changed_.notify_all();
}

void BackgroundRun::post(Event event)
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

FitSummary BackgroundRun::operator()(const LagTable& lags, const StartPlan& plan, const FitOptions& options,
                                     FitCallback& callback)
{
    // The run's own copy of the lags: nothing the window does meanwhile reaches the workers.
    lags_.clear();
    for (std::int32_t i = 0; i < lags.count(); ++i) {
        LagEntry* entry = nullptr;
        lags_.add(entry);
        *entry = lags.at(i);
    }
    options_ = options;
    plan_ = &plan;
    callback_ = &callback;
    combined_ = FitSummary{};
    nextLag_ = 1;
    restarting_ = false;
    finished_ = false;
    result_.reset();
    failure_ = nullptr;
    hookFailure_ = nullptr;
    {
        const std::lock_guard lock(mutex_);
        events_.clear();
        wakePosted_ = false;
    }

    beginSegment(FitSummary{}, 1);
    QEventLoop loop;
    loop_ = &loop;
    while (!finished_) {
        loop.exec();
        if (finished_) break;
        // The loop was ended from outside (the application quits): the run is cancelled and
        // its end awaited here, without the event loop.
        callback.cancelFlag().request();
        cancel();
        while (!finished_) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !events_.empty(); });
            }
            drain();
        }
    }
    loop_ = nullptr;
    plan_ = nullptr;
    callback_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::move(*result_);
}

void BackgroundRun::beginSegment(FitSummary before, std::int32_t firstLag)
{
    segment_ = std::make_unique<Segment>(*this, ++segmentId_, plan_->typesForStart(), callback_->cancelFlag());
    Segment& segment = *segment_;
    try {
        segment.thread = std::thread([this, &segment, id = segmentId_, before = std::move(before), firstLag]() mutable {
        Event done;
        done.kind = Event::Kind::Done;
        done.segment = id;
        try {
            done.soFar = ContinueMultiStart(std::move(before), firstLag, lags_, StartPlan::Fixed(segment.types),
                                            options_, segment.bridge);
        } catch (...) {
            done.failure = std::current_exception();
        }
        segment.bridge.flush();
        post(std::move(done));
    });
    } catch (...) {
        // No thread could be made: the run ends with that error, reported like a start's.
        finish(std::nullopt, std::current_exception());
    }
}

void BackgroundRun::endSegment()
{
    if (segment_ != nullptr && segment_->thread.joinable()) segment_->thread.join();
    segment_.reset();
}

void BackgroundRun::finish(std::optional<FitSummary> summary, std::exception_ptr failure)
{
    endSegment();
    result_ = std::move(summary);
    failure_ = std::move(failure);
    finished_ = true;
    if (loop_ != nullptr) loop_->quit();
}

void BackgroundRun::drain()
{
    if (draining_) return;  // a hook below processed events: the outer call goes on
    draining_ = true;
    // What has come, for a slice of time at most, then back to the event loop: a thread that
    // reports as fast as its events are taken never keeps the GUI thread from its other events.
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
                // The rest at the next turn; the wake stays posted.
                QMetaObject::invokeMethod(&wakeReceiver_, [this] { drain(); }, Qt::QueuedConnection);
                break;
            }
            event = std::move(events_.front());
            events_.pop_front();
        }
        changed_.notify_all();
        try {
            take(event);
        } catch (...) {
            // A hook of the callback failed: the workers stop and the run ends with its error
            // once the segment has ended (nothing may escape into the event loop).
            if (!hookFailure_) hookFailure_ = std::current_exception();
            restarting_ = false;
            if (segment_ != nullptr) segment_->bridge.cancelFlag().request();
            changed_.notify_all();
        }
    }
    draining_ = false;
}

void BackgroundRun::take(Event& event)
{
    // The segment's id is written before its thread starts and read here after the thread's
    // posts, under the queue's lock: the events of a stale segment are passed over.
    const bool current = segment_ != nullptr && event.segment == segmentId_;
    if (!current) return;
    if (hookFailure_) {
        if (event.kind == Event::Kind::Done) finish(std::nullopt, std::exchange(hookFailure_, nullptr));
        return;
    }

    if (restarting_) {
        // A stale segment: nothing it reports counts; its end lets the next one begin.
        if (event.kind != Event::Kind::Done) return;
        restarting_ = false;
        endSegment();
        if (cancelRequested()) {
            combined_.end = RunEnd::Cancelled;
            finish(std::move(combined_), nullptr);
        } else {
            beginSegment(combined_, nextLag_);
        }
        return;
    }

    // Is this the next start to be combined, computed with types that are no longer ticked?
    const auto stale = [&] {
        return !cancelRequested() && plan_->typesForStart() != segment_->types;
    };
    const auto restart = [&] {
        restarting_ = true;
        segment_->bridge.cancelFlag().request();
        changed_.notify_all();
    };

    switch (event.kind) {
    case Event::Kind::Iterating: callback_->startIterating(); break;
    case Event::Kind::StartFinished: {
        if (stale()) {
            restart();
            break;
        }
        combined_ = std::move(event.soFar);
        const StartResult start{event.lag, event.end, event.error, &event.startModel,
                                std::span<const double>(event.parameters.data(), event.parameterCount),
                                event.evaluations};
        callback_->startFinished(start, combined_);
        if (event.withProgress) {
            nextLag_ = event.lag + 1;
            callback_->progress(event.lag);
        }
        break;
    }
    case Event::Kind::Progress:
        nextLag_ = event.lag + 1;
        callback_->progress(event.lag);
        break;
    case Event::Kind::Done:
        if (event.failure && stale()) {
            // The start that failed was begun with the old types: it is computed again.
            restarting_ = true;
            take(event);
            break;
        }
        if (event.failure) finish(std::nullopt, event.failure);
        else finish(std::move(event.soFar), nullptr);
        break;
    }
}

} // namespace kardel
