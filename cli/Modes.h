// What kardel-fit does with a loaded file: fit the ticked structures (the Run button), compute
// the fit error of typed parameters (the Fit Error box), and write the model export.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "core/fit/RunReport.h"
#include "core/io/VariogramReader.h"
#include "shell/DirectionsTable.h"
#include "shell/ModelTable.h"
#include "shell/Residuals.h"

namespace kardel::cli {

// Ticks the rows named in `models` (comma list of structure names, case ignored) and unticks the
// others. Throws UsageError for an unknown name.
void TickModels(MemoryModelTable& table, const std::string& models);
// The same for the structure table of several directions.
void TickModels(MemoryDirectionsTable& table, const std::string& models);

// The items of a list separated by `separator`: "" gives one empty item, "a,,b" three.
[[nodiscard]] std::vector<std::string> SplitList(const std::string& text, char separator = ',');

// One ticked row's entries of the comma lists --cc and --a.
struct TypedEntry {
    StructureType type = StructureType::Nugget;
    std::string cc;
    std::string a;
};
// The entries of the comma lists `cc` and `a` for the ticked rows of `table`, in row order.
// Throws UsageError unless both lists have one entry per ticked row.
[[nodiscard]] std::vector<TypedEntry> TypedEntries(const ModelTable& table, const std::string& cc, const std::string& a);

// Puts the typed texts of the comma lists `cc` and `a` into the ticked rows, in row order (the
// nugget has no range cell: its entry of `a` is not used). Throws UsageError unless both lists
// have one entry per ticked row.
void TypeTexts(MemoryModelTable& table, const std::string& cc, const std::string& a);

// The totals of a fitting run, for --json.
struct RunTotals {
    double bestError = 0;
    std::int32_t startsMade = 0;
    std::int32_t startsReused = 0;  // of startsMade: the result of an equal earlier start, not computed
    std::uint64_t evaluations = 0;  // of the starts computed
    std::uint64_t evaluationValuesReused = 0;  // of evaluations: a known value taken again
    double seconds = 0;
};

// The totals of `summary`, a run that took `seconds`.
[[nodiscard]] RunTotals RunTotalsOf(const FitSummary& summary, double seconds);

// What a mode leaves to print beside the table.
struct ModeResult {
    std::string fitErrorText;       // the Fit Error box
    std::string message;            // the last message the window would show; empty for none
    std::optional<RunTotals> run;   // set by the fitting run
    std::optional<RunReport> report;           // set by the fitting run
    std::vector<FitWarning> warnings;          // on the best model of the fitting run
    std::optional<std::vector<ResidualRow>> residuals;  // --residuals: of the table's model
};

// The console as the fitting run sees it: the progress bar, and Ctrl-C as the Cancel button.
struct RunConsole {
    std::ostream& err;
    bool progress = false;                          // draw the bar on `err`
    const std::atomic<bool>* interrupt = nullptr;   // set: cancel the run
    std::atomic<bool>* cancellable = nullptr;       // true exactly while a set interrupt cancels
};

// The fit error of the typed model in `table`, as the Fit Error box shows it.
[[nodiscard]] ModeResult RunTypedMode(const ModelTable& table, const VariogramData& data, Criterion criterion);

// The fitting run behind the Run button (the shell's run controller) with `options`: writes
// the best model into `table`; the result carries its Fit Error text, closing message and
// totals. Arithmetic errors propagate.
// With `refine`, the Refine button instead: one start from the typed model in `table`.
[[nodiscard]] ModeResult RunFitMode(MemoryModelTable& table, const VariogramData& data, const FitOptions& options,
                                    const RunConsole& console, bool refine = false);

// --residuals: the residuals of the model the table shows (its texts, as the window's plot reads
// them); none when the table describes no complete model. Conversion errors propagate.
[[nodiscard]] std::optional<std::vector<ResidualRow>> TableResiduals(const ModelTable& table, const VariogramData& data,
                                                                     Criterion criterion);

// Writes the model export of `table` to the file `target`, or to `out` for "-". Returns the
// message of a refused export (nothing to export), nullopt when written; errors of the writing
// propagate.
[[nodiscard]] std::optional<std::string> ExportModel(const ModelTable& table, const std::string& target, std::ostream& out);

} // namespace kardel::cli
