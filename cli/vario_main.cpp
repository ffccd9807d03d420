// Entry point of kardel-vario: Ctrl-C cancels the computation, which then writes nothing.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>

#include "cli/KardelVario.h"

namespace {
std::atomic<bool> Interrupted{false};

extern "C" void OnInterrupt(int signalNumber)
{
    // The first Ctrl-C cancels the computation; a second one ends the program at once.
    Interrupted.store(true);
    std::signal(signalNumber, SIG_DFL);
}
} // namespace

int main(int argc, char** argv)
{
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGXFSZ, SIG_IGN);
    return kardel::cli::RunKardelVario(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) == 1, &Interrupted);
}
