// The texts of a run's report and warnings: one plain sentence per warning, the summary as
// lines, and the keys scripts read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/fit/DirectionalFit.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/RunReport.h"
#include "core/io/VariogramReader.h"

namespace kardel {

// A stable key of the warning's kind: "negative_contribution", "non_positive_sill",
// "range_beyond_data", "range_below_first_lag", "power_exponent_at_bound", "best_found_once",
// "no_start_converged".
[[nodiscard]] std::string_view WarningKey(FitWarningKind kind);

// The warning as a plain sentence; contributions and sills in the units of the file.
[[nodiscard]] std::string WarningSentence(const FitWarning& warning, double maxGamma);

// The key of how a start ended: "converged", "direction_vanished", "update_broke_down",
// "iteration_limit", "cancelled".
[[nodiscard]] std::string_view StartEndKey(StartEnd end);

// A finished run's report with the warnings on its best model, and the largest Gamma of the
// lags it ran on (the warnings' contributions are shown in the units of the file).
struct RunReportWithWarnings {
    RunReport report;
    std::vector<FitWarning> warnings;
    double maxGamma = 1;
};

// The report of `summary`, a run on `data` with `options` that took `seconds`, and its warnings.
[[nodiscard]] RunReportWithWarnings MakeRunReportWithWarnings(const FitSummary& summary, const VariogramData& data,
                                                              const FitOptions& options, double seconds);

// The warning on an anisotropic model whose ranges are out of the order of the directions.
inline constexpr char kMinorLongerThanMajorText[] = "the Minor range is longer than the Major range";

// The structures of `model` whose Minor range is longer than the Major range (a_hmin > a_hmax),
// or whose Vertical range is longer than the Minor one (a_vert > a_hmin; a_hmax where Minor is
// not used), in structure order.
[[nodiscard]] std::vector<FitWarning> FindDirectionalRangeWarnings(const DirectionalModel& model, const DirectionalData& data);

// The report of a joint run as MakeRunReportWithWarnings gives it for one table: its counts,
// errors and time; the quality of its model and the warnings on it along the Major direction;
// then FindDirectionalRangeWarnings.
[[nodiscard]] RunReportWithWarnings MakeDirectionalRunReportWithWarnings(const DirectionalSummary& summary,
                                                                         const DirectionalData& data,
                                                                         const FitOptions& options, double seconds);

// One line of the summary: what it is about ("Starts", "Fit errors", "Start ends",
// "Evaluations", "Best model") and what it says.
// The Starts line of a refinement.
inline constexpr char kRefinementStartsText[] = "refinement: one start from the table's model";

struct ReportLine {
    std::string label;
    std::string text;
};

// The summary's lines, in that order; "Best model" only when the run found a model.
[[nodiscard]] std::vector<ReportLine> RunReportLines(const RunReport& report);

// The summary as text lines, each ending in '\n': the label padded to a column, then the text.
[[nodiscard]] std::string RunReportText(const RunReport& report);

// The summary's text followed by one "Warning" line per warning.
[[nodiscard]] std::string RunSummaryText(const RunReportWithWarnings& run);

} // namespace kardel
