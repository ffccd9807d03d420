// The window's fitting run on threads of its own.
#include "gui/BackgroundRun.h"

#include <thread>
#include <utility>

#include "core/fit/MultiStart.h"

namespace kardel {

// One stretch of the run over one set of types, from its first lag to the end or until it is
// found stale, cancelled or failed. Its callback on its thread is a bridge numbered with its id.
struct BackgroundRun::Segment {
    Segment(RunEventQueue& queue, int id, StructureTypeSet segmentTypes, const CancelFlag& runCancel)
        : types(segmentTypes), bridge(queue, runCancel, id)
    {
    }
    StructureTypeSet types;
    RunEventBridge bridge;
    std::thread thread;
};

BackgroundRun::BackgroundRun()
    : queue_([this](RunEvent& event) { takeOrStop(event); }, [this] { return finished_; })
{
}

BackgroundRun::~BackgroundRun()
{
    if (segment_ != nullptr) {
        segment_->bridge.cancelFlag().request();
        queue_.wakeWaiting();
        if (segment_->thread.joinable()) segment_->thread.join();
    }
}

bool BackgroundRun::cancelRequested() const { return callback_ != nullptr && callback_->cancelFlag().requested(); }

void BackgroundRun::cancel()
{
    if (segment_ == nullptr || !cancelRequested()) return;
    segment_->bridge.cancelFlag().request();
    queue_.wakeWaiting();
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
    queue_.clear();

    beginSegment(FitSummary{}, 1);
    queue_.runUntilFinished([&] {
        // The application quits: the run is cancelled.
        callback.cancelFlag().request();
        cancel();
    });
    plan_ = nullptr;
    callback_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::move(*result_);
}

void BackgroundRun::beginSegment(FitSummary before, std::int32_t firstLag)
{
    segment_ = std::make_unique<Segment>(queue_, ++segmentId_, plan_->typesForStart(), callback_->cancelFlag());
    Segment& segment = *segment_;
    // A refinement's one start is its given model; a run's segment fits its types from every lag.
    StartPlan segmentPlan = plan_->givenStart() != nullptr ? StartPlan::FromModel(*plan_->givenStart())
                                                           : StartPlan::Fixed(segment.types);
    try {
        segment.thread = std::thread([this, &segment, before = std::move(before), firstLag,
                                      segmentPlan = std::move(segmentPlan)]() mutable {
        RunEvent done;
        try {
            done.soFar = ContinueMultiStart(std::move(before), firstLag, lags_, segmentPlan, options_, segment.bridge);
        } catch (...) {
            done.failure = std::current_exception();
        }
        segment.bridge.finish(std::move(done));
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
    queue_.quitLoop();
}

void BackgroundRun::takeOrStop(RunEvent& event)
{
    try {
        take(event);
    } catch (...) {
        // A hook of the callback failed: the workers stop and the run ends with its error
        // once the segment has ended (nothing may escape into the event loop).
        if (!hookFailure_) hookFailure_ = std::current_exception();
        restarting_ = false;
        if (segment_ != nullptr) segment_->bridge.cancelFlag().request();
        queue_.wakeWaiting();
    }
}

void BackgroundRun::take(RunEvent& event)
{
    // The segment's id is written before its thread starts and read here after the thread's
    // posts, under the queue's lock: the events of a stale segment are passed over.
    const bool current = segment_ != nullptr && event.segment == segmentId_;
    if (!current) return;
    if (hookFailure_) {
        if (event.kind == RunEvent::Kind::Done) finish(std::nullopt, std::exchange(hookFailure_, nullptr));
        return;
    }

    if (restarting_) {
        // A stale segment: nothing it reports counts; its end lets the next one begin.
        if (event.kind != RunEvent::Kind::Done) return;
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
        queue_.wakeWaiting();
    };

    switch (event.kind) {
    case RunEvent::Kind::Iterating: callback_->startIterating(); break;
    case RunEvent::Kind::StartFinished: {
        if (stale()) {
            restart();
            break;
        }
        combined_ = std::move(event.soFar);
        callback_->startFinished(event.start(), combined_);
        if (event.withProgress) {
            nextLag_ = event.lag + 1;
            callback_->progress(event.lag);
        }
        break;
    }
    case RunEvent::Kind::Progress:
        nextLag_ = event.lag + 1;
        callback_->progress(event.lag);
        break;
    case RunEvent::Kind::Done:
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
