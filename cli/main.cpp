// Entry point of kardel-fit: Ctrl-C cancels the run like the window's Cancel button.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>

#include "cli/KardelFit.h"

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
    // A file-size limit makes the write fail (reported, exit status 3) instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    return kardel::cli::RunKardelFit(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) == 1, &Interrupted,
                                     &Cancellable);
}
