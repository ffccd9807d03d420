// The starts of a multi-start run minimised on worker threads, each with its own workspace. The
// calling thread takes their results in start order; workers never touch the callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <vector>

#include "core/data/LagTable.h"
#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/StartKind.h"
#include "core/fit/StartOutcome.h"
#include "core/fit/WorkerThreads.h"

namespace kardel {

class StartPool {
public:
    // A pool of up to `workerCount` threads (at least one) taken from `threads`, by default the
    // threads of the process (WorkerThreads::Shared), which stay when the pool goes.
    explicit StartPool(int workerCount, WorkerThreads* threads = nullptr);
    ~StartPool();
    StartPool(const StartPool&) = delete;
    StartPool& operator=(const StartPool&) = delete;

    // Minimises each of `starts` (built by `kind`; both outlive the pool), in that order of
    // taking. Threads that cannot be made are left out; when none can be made, the calling thread
    // works through every start here, with callback.processEvents() between its iterations. A
    // raised cancel flag ends every start at its next objective evaluation and begins no new one;
    // an error ends the start that raised it and begins no new one.
    void begin(const detail::StartKind& kind, const FitOptions& options, std::span<const detail::StoredStart> starts,
               FitCallback& callback);

    // Waits for start i of the list, with callback.processEvents() at every wake-up (at least
    // every 50 ms). nullptr: start i never began, because a cancel or an error stopped the pool.
    // Rethrows the error that ended start i.
    [[nodiscard]] const StartOutcome* await(std::size_t i);

private:
    // What a worker leaves for the calling thread about one start.
    struct Slot {
        StartOutcome outcome;
        std::exception_ptr failure;  // the arithmetic error that ended the start, if any
        bool done = false;           // written by the worker under the lock; read-only for it afterwards
    };

    void work(std::size_t space, bool onCallingThread);
    void minimiseStarts(bool onCallingThread);  // takes starts until none is left, a cancel or an error
    void waitForWorkers() noexcept;

    int workerCount_;
    WorkerThreads& threads_;
    const detail::StartKind* kind_ = nullptr;
    FitOptions options_;
    FitCallback* callback_ = nullptr;
    std::span<const detail::StoredStart> starts_;
    std::vector<Slot> results_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    int activeWorkers_ = 0;
};

} // namespace kardel
