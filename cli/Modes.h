// What kardel-fit does with a loaded file: fit the structures of --models (the Run button's
// fit), compute the fit error of typed parameters (the Fit Error box), and write the model export.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/RunReport.h"
#include "core/io/VariogramReader.h"
#include "core/model/NestedModel.h"
#include "core/model/StructureType.h"
#include "shell/ModelTable.h"
#include "shell/Residuals.h"

namespace kardel::cli {

// One structure's entries of the comma lists --cc and --a.
struct TypedEntry {
    StructureType type = StructureType::Nugget;
    std::string cc;
    std::string a;
};
// The entries of the comma lists `cc` and `a` for the structures of `types`, in table order.
// Throws UsageError unless both lists have one entry per structure.
[[nodiscard]] std::vector<TypedEntry> TypedEntries(const StructureTypeSet& types, const std::string& cc,
                                                   const std::string& a);

// One structure row of the model as kardel-fit reports it: its tick and the texts of its Cc and
// a cells as the window's table shows them (a is empty for a type of one parameter).
struct ReportRow {
    bool ticked = false;
    std::string cc;
    std::string a;
};

// The model as kardel-fit reports and exports it, row by row in table order.
struct ModelRows {
    std::array<ReportRow, kStructureTypes.size()> rows{};

    [[nodiscard]] const ReportRow& of(StructureType type) const { return rows[Index(type)]; }
    // The rows as the window's model table holds them: the export and the typed model's fit
    // error read that table by the shell's rules.
    [[nodiscard]] MemoryModelTable table() const;
};

// The rows of a fit of `types`: those types ticked, with the texts of `best` (the contributions
// in the file's units, through the shell's number-to-text rule), or empty cells without a best.
[[nodiscard]] ModelRows FittedRows(const StructureTypeSet& types, const NestedModel* best, double maxGamma,
                                   int roundDigits);
// The rows of a typed model: its types ticked, with the texts of --cc and --a as typed.
[[nodiscard]] ModelRows TypedRows(const StructureTypeSet& types, const std::vector<TypedEntry>& entries);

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

// The usage error of a run that fitted nothing, from how it ended: the window's message for a
// run without structures or without a start, kNothingFittedText for a run whose starts all ended
// at 1e31 or above; nullopt for a run with a result and for a cancelled one.
[[nodiscard]] std::optional<std::string> NothingFittedText(const FitSummary& summary);

// The message that closes a run that fitted: the window's for a finished or a cancelled run.
[[nodiscard]] const char* ClosingMessage(const FitSummary& summary);

// What a mode leaves to print.
struct ModeResult {
    ModelRows rows;                 // the model table
    std::string fitErrorText;       // the Fit Error box
    std::string message;            // the last message the window would show; empty for none
    bool cancelled = false;         // the run was cancelled (Ctrl-C): its best so far is printed, not exported
    std::optional<std::string> nothingFitted;  // the fitting run's usage error: NothingFittedText
    std::optional<RunTotals> run;   // set by the fitting run
    std::optional<RunReport> report;           // set by the fitting run
    std::vector<FitWarning> warnings;          // on the best model of the fitting run
    std::optional<std::vector<ResidualRow>> residuals;  // --residuals: of the printed model
};

// The console as the fitting run sees it: the progress bar, and Ctrl-C as the Cancel button.
struct RunConsole {
    std::ostream& err;
    bool progress = false;                          // draw the bar on `err`
    const std::atomic<bool>* interrupt = nullptr;   // set: cancel the run
    std::atomic<bool>* cancellable = nullptr;       // true exactly while a set interrupt cancels
};

// The 40-column progress bar "[###   ] position/maximum starts" on `err` (`unit` in place of
// "starts"), redrawn in place; a new line once position reaches maximum. Draws nothing for a
// maximum of 0 or less.
void DrawProgress(std::ostream& err, int position, int maximum, const char* unit = "starts");

// The callback of a fitting run on the console, the one-table and the joint fit alike: the bar
// of the starts on the console's stream, and a set interrupt as the Cancel button, taken once a
// start iterates (as the window's Cancel look comes on). The run is cancellable that way for
// the callback's life: make it just before the run, end it just after.
class ConsoleCallback final : public FitCallback {
public:
    ConsoleCallback(const RunConsole& console, std::int32_t lastStart);
    ~ConsoleCallback() override;
    ConsoleCallback(const ConsoleCallback&) = delete;
    ConsoleCallback& operator=(const ConsoleCallback&) = delete;

    void startIterating() override { iterating_ = true; }
    void processEvents() override { takeInterrupt(); }
    // Inside a long line search as well: Ctrl-C ends the start within a few evaluations.
    void keepAlive() override { takeInterrupt(); }
    void progress(std::int32_t lag) override;

private:
    void takeInterrupt();

    const RunConsole& console_;
    std::int32_t lastStart_;
    bool iterating_ = false;
};

// The fit error of the typed model `rows`, as the Fit Error box shows it.
[[nodiscard]] ModeResult RunTypedMode(const ModelRows& rows, const VariogramData& data, Criterion criterion);

// The fitting run behind the Run button, every start fitting `types`, with `options`: the
// result carries the rows of its best model, its Fit Error text, closing message, totals and
// report, or the usage error of a run that fitted nothing. Arithmetic errors propagate.
[[nodiscard]] ModeResult RunFitMode(const StructureTypeSet& types, const VariogramData& data, const FitOptions& options,
                                    const RunConsole& console);

// --refine: the Refine button, one start from the typed model `rows` (with `types` ticked) as
// RunFitMode reports it; a typed model with a gap fits nothing (kRefineNeedsModelText).
[[nodiscard]] ModeResult RunRefineMode(const StructureTypeSet& types, const ModelRows& rows, const VariogramData& data,
                                       const FitOptions& options, const RunConsole& console);

// --residuals: the residuals of the model the rows show (their texts, as the window's plot reads
// them); none when they describe no complete model.
[[nodiscard]] std::optional<std::vector<ResidualRow>> TableResiduals(const ModelTable& table, const VariogramData& data,
                                                                     Criterion criterion);

// Writes the model export of `table` to the file `target`, or to `out` for "-". Returns the
// message of a refused export (nothing to export), nullopt when written; errors of the writing
// propagate.
[[nodiscard]] std::optional<std::string> ExportModel(const ModelTable& table, const std::string& target, std::ostream& out);

} // namespace kardel::cli
