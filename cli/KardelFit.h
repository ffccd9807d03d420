// kardel-fit: the command-line front end of the fitting core, for batch work and scripts.
#pragma once

#include <atomic>
#include <ostream>

#include "cli/ExitStatus.h"

namespace kardel::cli {

// Runs kardel-fit with the given arguments, printing the result to `out` and progress to
// `err` (a bar when `progress` is set). `interrupt`, when given, is polled by the fitting run
// (every iteration and every few objective evaluations): setting it cancels the run like the
// Cancel button. `cancellable`, when given, is true exactly while the run can be cancelled
// that way; outside that time a caller may end the program on Ctrl-C. Returns the exit status.
int RunKardelFit(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                 bool progress = false, const std::atomic<bool>* interrupt = nullptr,
                 std::atomic<bool>* cancellable = nullptr);

} // namespace kardel::cli
