// kardel-fit: the command-line front end of the fitting core, for batch work and scripts.
#pragma once

#include <atomic>
#include <ostream>

namespace kardel::cli {

// Exit statuses of kardel-fit.
inline constexpr int kExitDone = 0;
inline constexpr int kExitLoadFailed = 1;     // the input file could not be loaded
inline constexpr int kExitUsage = 2;          // bad arguments, or nothing fitted, typed or exported
inline constexpr int kExitError = 3;          // an error the window would show in its error report,
                                             // or output that could not be written
inline constexpr int kExitInterrupted = 130;  // Ctrl-C: the best so far is printed, not exported

// The error of a fitting run that wrote no value: no start ended below the initial 1e31.
inline constexpr char kNothingFittedText[] = "No start reached a fit error below 1e31: nothing was fitted";

// Runs kardel-fit with the given arguments, printing the result to `out` and progress to
// `err` (a bar when `progress` is set). `interrupt`, when given, is polled by the fitting run
// (every iteration and every few objective evaluations): setting it cancels the run like the
// Cancel button. `cancellable`, when given, is true exactly while the run can be cancelled
// that way; outside that time a caller may end the program on Ctrl-C. Returns the exit status.
int RunKardelFit(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                 bool progress = false, const std::atomic<bool>* interrupt = nullptr,
                 std::atomic<bool>* cancellable = nullptr);

} // namespace kardel::cli
