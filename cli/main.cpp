// Entry point of kardel-fit: Ctrl-C cancels the run like the window's Cancel button.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>

#include "cli/FitCommand.h"

namespace {
std::atomic<bool> Interrupted{false};
extern "C" void OnInterrupt(int) { Interrupted.store(true); }
} // namespace

int main(int argc, char** argv)
{
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::signal(SIGINT, OnInterrupt);
    return kardel::cli::RunKardelFit(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) == 1, &Interrupted);
}
