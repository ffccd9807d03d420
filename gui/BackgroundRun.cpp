// The windows' fitting runs on threads of their own.
#include "gui/BackgroundRun.h"

#include <thread>
#include <utility>

namespace kardel {

// One stretch of the run over one set of types, from its first lag to the end or until it is
// found stale, cancelled or failed. Its callback on its thread is a bridge numbered with its id.
struct BackgroundRunBase::Segment {
    Segment(RunEventQueue& queue, int id, StructureTypeSet segmentTypes, const CancelFlag& runCancel)
        : types(segmentTypes), bridge(queue, runCancel, id)
    {
    }
    StructureTypeSet types;
    RunEventBridge bridge;
    std::thread thread;
};

BackgroundRunBase::BackgroundRunBase()
    : queue_([this](RunEvent& event) { takeOrStop(event); }, [this] { return finished_; })
{
}

BackgroundRunBase::~BackgroundRunBase()
{
    if (segment_ != nullptr) {
        segment_->bridge.cancelFlag().request();
        queue_.wakeWaiting();
        if (segment_->thread.joinable()) segment_->thread.join();
    }
}

bool BackgroundRunBase::cancelRequested() const
{
    return callback_ != nullptr && callback_->cancelFlag().requested();
}

void BackgroundRunBase::cancelSegment()
{
    if (segment_ == nullptr) return;
    segment_->bridge.cancelFlag().request();
    queue_.wakeWaiting();
}

void BackgroundRunBase::cancel()
{
    if (cancelRequested()) cancelSegment();
}

FitSummary BackgroundRunBase::run(const StartPlan& plan, FitCallback& callback, const Fit& fit, const FitFrom& fitFrom)
{
    plan_ = &plan;
    callback_ = &callback;
    fit_ = &fit;
    fitFrom_ = &fitFrom;
    combined_ = FitSummary{};
    nextLag_ = 1;
    restarting_ = false;
    finished_ = false;
    result_.reset();
    failure_ = nullptr;
    hookFailure_ = nullptr;
    queue_.clear();

    beginSegment(std::nullopt, 1);
    queue_.runUntilFinished([&] {
        // The application quits: the run is cancelled.
        callback.cancelFlag().request();
        cancelSegment();
    });
    plan_ = nullptr;
    callback_ = nullptr;
    fit_ = nullptr;
    fitFrom_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::move(*result_);
}

void BackgroundRunBase::beginSegment(std::optional<FitSummary> before, std::int32_t firstLag)
{
    segment_ = std::make_unique<Segment>(queue_, ++segmentId_, plan_->typesForStart(), callback_->cancelFlag());
    Segment& segment = *segment_;
    // A refinement's one start is its given start; a run's segment fits its types from its first lag.
    StartPlan segmentPlan = plan_->givenStart() != nullptr ? *plan_ : StartPlan::Fixed(segment.types);
    try {
        segment.thread = std::thread([&segment, &fit = *fit_, &fitFrom = *fitFrom_, before = std::move(before),
                                      firstLag, segmentPlan = std::move(segmentPlan)]() mutable {
            RunEvent done;
            try {
                done.soFar = before ? fitFrom(std::move(*before), firstLag, segmentPlan, segment.bridge)
                                    : fit(segmentPlan, segment.bridge);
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

void BackgroundRunBase::endSegment()
{
    if (segment_ != nullptr && segment_->thread.joinable()) segment_->thread.join();
    segment_.reset();
}

void BackgroundRunBase::finish(std::optional<FitSummary> summary, std::exception_ptr failure)
{
    endSegment();
    result_ = std::move(summary);
    failure_ = std::move(failure);
    finished_ = true;
    queue_.quitLoop();
}

void BackgroundRunBase::takeOrStop(RunEvent& event)
{
    try {
        take(event);
    } catch (...) {
        // A hook of the callback failed: the computation stops and the run ends with its error
        // once the segment has ended (nothing may escape into the event loop).
        if (!hookFailure_) hookFailure_ = std::current_exception();
        restarting_ = false;
        cancelSegment();
        return;
    }
    // A cancel raised by a hook (a Cancel click taken in the event loop) goes on at once.
    if (cancelRequested()) cancelSegment();
}

void BackgroundRunBase::take(RunEvent& event)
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

    // Is this the next start to be combined, computed with types that are no longer ticked? Only
    // a kind that can continue from there follows the ticks.
    const auto stale = [&] {
        return *fitFrom_ && !cancelRequested() && plan_->typesForStart() != segment_->types;
    };
    const auto restart = [&] {
        restarting_ = true;
        cancelSegment();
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

TableRunKind::TableRunKind(const LagTable& lags, const FitOptions& options) : options_(options)
{
    // The run's own copy of the lags: nothing the window does meanwhile reaches the workers.
    for (std::int32_t i = 0; i < lags.count(); ++i) {
        LagEntry* entry = nullptr;
        lags_.add(entry);
        *entry = lags.at(i);
    }
}

} // namespace kardel
