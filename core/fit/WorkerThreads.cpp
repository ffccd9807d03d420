// Threads kept for the life of the program.
#include "core/fit/WorkerThreads.h"

#include <system_error>
#include <utility>

namespace kardel {

WorkerThreads::WorkerThreads(std::function<void()> onThreadStart) : onThreadStart_(std::move(onThreadStart)) {}

WorkerThreads::~WorkerThreads()
{
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

WorkerThreads& WorkerThreads::Shared()
{
    static WorkerThreads threads;
    return threads;
}

std::size_t WorkerThreads::reserve(std::size_t count)
{
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (threads_.size() >= count) return threads_.size();
        }
        // Made outside the lock, which the threads that are there already need for their tasks:
        // making a thread takes a while on some systems.
        std::thread thread;
        try {
            thread = std::thread([this] {
                if (onThreadStart_) onThreadStart_();
                serve();
            });
        } catch (const std::system_error&) {
            // A thread that cannot be made (a limit on processes or memory): the runs share the
            // threads that could be made.
            const std::lock_guard lock(mutex_);
            return threads_.size();
        }
        const std::lock_guard lock(mutex_);
        threads_.push_back(std::move(thread));
    }
}

std::size_t WorkerThreads::size()
{
    const std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkerThreads::post(std::function<void()> task)
{
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    queued_.notify_one();
}

void WorkerThreads::serve()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // closing, and nothing left to run
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace kardel
