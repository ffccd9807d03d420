// Worker threads for the starts of a multi-start run.
#include "core/fit/StartPool.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "core/fit/FitWorkspace.h"

namespace kardel {

StartPool::StartPool(int workerCount, WorkerThreads* threads)
    : workerCount_(workerCount < 1 ? 1 : workerCount), threads_(threads != nullptr ? *threads : WorkerThreads::Shared())
{
}

StartPool::~StartPool()
{
    stop_ = true;
    waitForWorkers();
}

void StartPool::waitForWorkers() noexcept
{
    // The tasks of this pool use its members until their last step: the pool outlives them.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return activeWorkers_ == 0; });
}

void StartPool::begin(const detail::StartKind& kind, const FitOptions& options, std::span<const detail::StoredStart> starts,
                      FitCallback& callback)
{
    kind_ = &kind;
    options_ = options;
    callback_ = &callback;
    starts_ = starts;
    results_.assign(starts_.size(), Slot{});
    const auto wanted = std::min<std::size_t>(static_cast<std::size_t>(workerCount_), starts_.size());
    // One thread at a time: where threads have to be made, the first ones work on the first
    // starts while the next are made. Threads that cannot be made (a limit on processes or
    // memory) are left out.
    std::size_t workers = 0;
    while (workers < wanted && threads_.reserve(workers + 1) > workers) {
        {
            const std::lock_guard lock(mutex_);
            ++activeWorkers_;
        }
        threads_.post([this, workers] { work(workers, false); });
        ++workers;
    }
    if (workers == 0 && wanted > 0) {
        // Not even one: the calling thread works through the starts, taking events between
        // iterations as the sequential run does.
        {
            const std::lock_guard lock(mutex_);
            activeWorkers_ = 1;
        }
        work(0, true);
    }
}

void StartPool::work(std::size_t /*space*/, bool onCallingThread)
{
    // A thread that comes when every start is taken has nothing to set up.
    if (next_.load() < starts_.size()) minimiseStarts(onCallingThread);
    const std::lock_guard lock(mutex_);
    --activeWorkers_;
    changed_.notify_all();
}

void StartPool::minimiseStarts(bool onCallingThread)
{
    // Each worker owns its workspace.
    FitWorkspace ws(options_.maxIterations);
    const CancelFlag& cancel = callback_->cancelFlag();
    std::function<void()> processEvents;
    if (onCallingThread) processEvents = [this] { callback_->processEvents(); };
    const FitContext ctx{kind_->startLags(), options_.criterion, options_.roundDigits, std::move(processEvents), cancel, {},
                         options_.maxLineSearchIterations};
    const std::function<void()> noStartHook;  // only the calling thread talks to the callback
    const std::unique_ptr<detail::StartMinimiser> minimiser = kind_->minimiser(ws, ctx);
    detail::Start start;
    for (;;) {
        if (cancel.requested() || stop_.load()) break;
        const std::size_t i = next_.fetch_add(1);
        if (i >= starts_.size()) break;

        Slot result;
        try {
            starts_[i].restoreInto(start);
            result.outcome = minimiser->minimise(start, noStartHook);
        } catch (...) {
            result.failure = std::current_exception();
            stop_ = true;  // the run ends at an error: no new start begins
        }
        result.done = true;

        const std::lock_guard lock(mutex_);
        results_[i] = std::move(result);
        changed_.notify_all();
    }
}

const StartOutcome* StartPool::await(std::size_t i)
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (results_[i].done) {
                if (results_[i].failure) std::rethrow_exception(results_[i].failure);
                return &results_[i].outcome;
            }
            // Starts are taken in order: once every worker has left, start i never began.
            if (activeWorkers_ == 0) return nullptr;
            changed_.wait_for(lock, std::chrono::milliseconds(50),
                              [&] { return results_[i].done || activeWorkers_ == 0; });
        }
        callback_->processEvents();
    }
}

} // namespace kardel
