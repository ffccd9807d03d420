// How kardel-fit ends: its exit statuses, and the error of a run that fitted nothing.
#pragma once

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

} // namespace kardel::cli
