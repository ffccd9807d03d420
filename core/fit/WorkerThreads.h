// Threads kept for the life of the program, so that a pooled run does not pay for making and
// joining its threads: the threads are made the first time a run asks for them and then wait for
// the next run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kardel {

class WorkerThreads {
public:
    WorkerThreads() = default;
    // `onThreadStart` runs first on every thread made, before the thread takes its first task:
    // for example to set how the system schedules that thread. It must not throw.
    explicit WorkerThreads(std::function<void()> onThreadStart);
    ~WorkerThreads();  // lets the queued tasks run, then joins every thread
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // The threads of the process, shared by every run that is given no threads of its own.
    [[nodiscard]] static WorkerThreads& Shared();

    // Makes threads until there are `count` (fewer when the system refuses one) and returns how
    // many there are. The threads already there go on taking tasks meanwhile.
    std::size_t reserve(std::size_t count);

    // Queues `task` for the next free thread. The caller has made sure (reserve) that there is
    // at least one thread; it waits for its tasks itself.
    void post(std::function<void()> task);

    [[nodiscard]] std::size_t size();

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool closing_ = false;
    std::function<void()> onThreadStart_;
};

} // namespace kardel
