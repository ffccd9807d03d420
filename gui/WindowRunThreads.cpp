// The worker threads of the windows' fitting runs.
#include "gui/WindowRunThreads.h"

#include <algorithm>
#include <cerrno>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "core/fit/WorkerThreads.h"

namespace kardel {

namespace {

// Lowers the calling thread's scheduling priority by kWindowRunNiceIncrement: on Linux the nice
// value belongs to each thread, named by its thread id.
void LowerThisThreadsPriority() noexcept
{
#if defined(__linux__)
    constexpr int kLowestNice = 19;
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return;
    (void)::setpriority(PRIO_PROCESS, thread, std::min(nice + kWindowRunNiceIncrement, kLowestNice));
#endif
}

} // namespace

WorkerThreads& WindowRunThreads()
{
    static WorkerThreads threads(LowerThisThreadsPriority);
    return threads;
}

} // namespace kardel
