// Tests of the threads kept for the program's runs.
#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/fit/WorkerThreads.h"

namespace kardel {
namespace {

TEST(WorkerThreadsTest, ThreadStartRunsOnEveryThreadMadeBeforeItsFirstTask)
{
    constexpr std::size_t kThreads = 3;
    std::mutex mutex;
    std::set<std::thread::id> started;  // the threads whose start has run
    std::vector<bool> startedBeforeTask;
    std::latch allTaking(kThreads);
    {
        WorkerThreads threads([&] {
            const std::lock_guard lock(mutex);
            started.insert(std::this_thread::get_id());
        });
        ASSERT_EQ(threads.reserve(kThreads), kThreads);
        // Every task waits for the others, so that each of the threads takes one.
        for (std::size_t t = 0; t < kThreads; ++t)
            threads.post([&] {
                {
                    const std::lock_guard lock(mutex);
                    startedBeforeTask.push_back(started.count(std::this_thread::get_id()) == 1);
                }
                allTaking.arrive_and_wait();
            });
    }  // the tasks run before the threads are joined
    EXPECT_EQ(started.size(), kThreads);
    EXPECT_EQ(startedBeforeTask, std::vector<bool>(kThreads, true));
}

} // namespace
} // namespace kardel
