// kardel-vario: experimental variograms of point data, in the layout kardel-fit reads.
#pragma once

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kardel::cli {

// Exit statuses of kardel-vario (those of kardel-fit where they mean the same).
inline constexpr int kVarioDone = 0;
inline constexpr int kVarioBadInput = 1;     // a data or parameter file, a column or a value that cannot be used
inline constexpr int kVarioUsage = 2;        // bad arguments
inline constexpr int kVarioWriteFailed = 3;  // the output could not be written
inline constexpr int kVarioInterrupted = 130;

struct VarioCommandOptions {
    std::optional<std::string> par;          // --par: a gamv parameter file
    std::string data;                        // DATA
    std::string x, y;                        // column names or 1-based numbers
    std::optional<std::string> z;
    std::optional<std::string> var, tail, head;
    std::string type = "semivariogram";
    std::optional<double> cut;               // the indicator types' cutoff or category
    std::optional<int> lags;                 // GSLIB's classes
    std::optional<double> lagDistance, lagTolerance;
    std::optional<double> cutoff, width;     // gstat's classes
    std::vector<std::string> directions;
    bool standardize = false;
    std::optional<std::string> trim;         // MIN,MAX
    std::optional<std::string> output;
    std::optional<std::string> map;          // NX,NY,DX,DY
    bool json = false;
    int jobs = 0;
};

// Runs kardel-vario with the given arguments: the result on `out` (or --output), messages on
// `err`, a progress bar there when `progress` is set and the run takes over a second. Setting
// `interrupt` cancels the computation: nothing is written and the status is 130.
int RunKardelVario(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress = false,
                   const std::atomic<bool>* interrupt = nullptr);

} // namespace kardel::cli
