// The texts of a run's report and warnings: one plain sentence per warning, the summary as
// lines, and the keys scripts read.
#pragma once

#include <string>
#include <string_view>

#include "core/fit/RunReport.h"

namespace kardel {

// A stable key of the warning's kind: "negative_contribution", "non_positive_sill",
// "range_beyond_data", "range_below_first_lag", "power_exponent_at_bound", "best_found_once".
[[nodiscard]] std::string_view WarningKey(FitWarningKind kind);

// The warning as a plain sentence; contributions and sills in the units of the file.
[[nodiscard]] std::string WarningSentence(const FitWarning& warning, double maxGamma);

// The key of how a start ended: "converged", "direction_vanished", "update_broke_down",
// "iteration_limit", "cancelled".
[[nodiscard]] std::string_view StartEndKey(StartEnd end);

// The summary as text lines, each ending in '\n'.
[[nodiscard]] std::string RunReportText(const RunReport& report);

} // namespace kardel
