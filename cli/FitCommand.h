// kardel-fit: the command-line front end of the fitting core, for batch work and scripts.
#pragma once

#include <atomic>
#include <ostream>

namespace kardel::cli {

// Exit statuses of kardel-fit.
inline constexpr int ExitDone = 0;        // also after Ctrl-C, with "Canceled by User!"
inline constexpr int ExitLoadFailed = 1;  // the input file could not be loaded
inline constexpr int ExitUsage = 2;       // bad arguments, or nothing to fit or export
inline constexpr int ExitError = 3;       // an error the window would show in its error report

// Runs kardel-fit with the given arguments, printing the result to `out` and progress to
// `err` (a bar when `progress` is set). `interrupt`, when given, is polled once per iteration
// of the minimiser: setting it cancels the run like the Cancel button. Returns the exit status.
int RunKardelFit(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                 bool progress = false, const std::atomic<bool>* interrupt = nullptr);

} // namespace kardel::cli
