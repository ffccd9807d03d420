// Entry point of kardel-fit: Ctrl-C cancels the run like the window's Cancel button.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>

#include "cli/KardelFit.h"
#include "cli/Output.h"

namespace {
std::atomic<bool> Interrupted{false};
std::atomic<bool> Cancellable{false};

extern "C" void OnInterrupt(int signalNumber)
{
    if (Cancellable.load()) {
        Interrupted.store(true);
        return;
    }
    // Outside the run's iterations (a load from a slow file or a FIFO, the output) Ctrl-C ends
    // the program as it ends any command.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}
} // namespace

int main(int argc, char** argv)
{
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::signal(SIGINT, OnInterrupt);
    // A file-size limit or a closed pipe (`| head -1`) makes the write fail (reported, exit status
    // 3) instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // Standard output goes out in one write per flush: a batch flushes each line whole.
    kardel::cli::DescriptorBuffer outputBuffer(STDOUT_FILENO);
    std::ostream out(&outputBuffer);
    const int status = kardel::cli::RunKardelFit(argc, argv, out, std::cerr, isatty(STDERR_FILENO) == 1, &Interrupted,
                                                 &Cancellable);
    out.flush();
    return status;
}
