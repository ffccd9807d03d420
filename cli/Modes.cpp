// kardel-fit's modes: the model table filled from the options, the typed model's fit error,
// the fitting run on the console and the export.
#include "cli/Modes.h"

#include <chrono>
#include <utility>
#include <vector>

#include "cli/Output.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/model/StructureType.h"
#include "shell/ExportCommand.h"
#include "shell/MessageSink.h"
#include "shell/RunController.h"
#include "shell/RunReportText.h"
#include "shell/TypedModel.h"

namespace kardel::cli {
namespace {

// What the console shows of a run: the progress bar on standard error, and Ctrl-C as the
// Cancel button, taken once a start iterates (as the window's Cancel look comes on).
class ConsoleObserver final : public RunObserver {
public:
    explicit ConsoleObserver(const RunConsole& console) : console_(console) {}

    void attach(RunController& controller) { controller_ = &controller; }

    void runStateChanged(RunState state) override
    {
        if (state == RunState::Iterating) iterating_ = true;
        // The Method list is off exactly while a run is in progress: Ctrl-C then cancels it.
        const bool inProgress = state == RunState::Starting || state == RunState::Iterating || state == RunState::Cancelling;
        if (console_.cancellable != nullptr) console_.cancellable->store(inProgress);
    }
    void progressRangeChanged(int maximum) override { progressMax_ = maximum; }
    void progressChanged(int position) override
    {
        if (console_.progress) DrawProgress(console_.err, position, progressMax_);
    }
    void processEvents() override { takeInterrupt(); }
    // Inside a long line search as well: Ctrl-C ends the start within a few evaluations.
    void keepAlive() override { takeInterrupt(); }

private:
    void takeInterrupt()
    {
        if (iterating_ && controller_ != nullptr && console_.interrupt != nullptr &&
            console_.interrupt->load(std::memory_order_relaxed))
            controller_->cancel();
    }

    const RunConsole& console_;
    RunController* controller_ = nullptr;
    bool iterating_ = false;
    int progressMax_ = 0;
};

// The run's summary and the warnings on its best model, beside the totals.
void AddRunReport(ModeResult& result, const FitSummary& summary, const VariogramData& data, const FitOptions& options,
                  double seconds)
{
    RunReportWithWarnings run = MakeRunReportWithWarnings(summary, data, options, seconds);
    result.report = std::move(run.report);
    result.warnings = std::move(run.warnings);
}

// TickModels on either table: both hold the rows of the type table with a check box each.
template <class Table>
void TickNamedModels(Table& table, const std::string& models)
{
    for (const StructureTypeInfo& info : kStructureTypes) table.setChecked(RowOf(info.type), false);
    if (models.empty()) return;
    for (const std::string& name : SplitList(models)) {
        const std::optional<StructureType> type = StructureTypeNamed(name);
        if (!type) throw UsageError("unknown model '" + name + "' (use " + ModelNames(", ") + ")");
        table.setChecked(RowOf(*type), true);
    }
}

} // namespace

void TickModels(MemoryModelTable& table, const std::string& models) { TickNamedModels(table, models); }

void TickModels(MemoryDirectionsTable& table, const std::string& models) { TickNamedModels(table, models); }

std::vector<std::string> SplitList(const std::string& text, char separator)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        items.push_back(text.substr(start, at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return items;
}

std::vector<TypedEntry> TypedEntries(const ModelTable& table, const std::string& ccList, const std::string& aList)
{
    const std::vector<std::string> cc = SplitList(ccList);
    const std::vector<std::string> a = SplitList(aList);
    std::vector<TypedEntry> entries;
    for (const StructureTypeInfo& info : kStructureTypes)
        if (table.isChecked(RowOf(info.type))) entries.push_back({info.type, {}, {}});
    if (cc.size() != entries.size() || a.size() != entries.size())
        throw UsageError("--cc and --a need one entry per ticked row (" + std::to_string(entries.size()) + ")");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].cc = cc[i];
        entries[i].a = a[i];
    }
    return entries;
}

void TypeTexts(MemoryModelTable& table, const std::string& ccList, const std::string& aList)
{
    for (const TypedEntry& entry : TypedEntries(table, ccList, aList)) {
        table.setCell(kCcColumn, RowOf(entry.type), entry.cc);
        // A one-parameter type's a cell belongs to the merged header cell.
        if (Info(entry.type).parameterCount != 1) table.setCell(kRangeColumn, RowOf(entry.type), entry.a);
    }
}

ModeResult RunTypedMode(const ModelTable& table, const VariogramData& data, Criterion criterion)
{
    ModeResult result;
    result.fitErrorText = FitErrorText(ComputeTableFitError(table, data, criterion), kDefaultRoundDigits);
    return result;
}

ModeResult RunFitMode(MemoryModelTable& table, const VariogramData& data, const FitOptions& options,
                      const RunConsole& console, bool refine)
{
    RecordingMessageSink messages;
    ConsoleObserver observer(console);
    RunController controller(messages, &observer);
    observer.attach(controller);

    const auto started = std::chrono::steady_clock::now();
    if (refine) controller.refine(table, data, options);
    else controller.click(table, data, options);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    const FitSummary& summary = controller.lastSummary();
    ModeResult result;
    result.fitErrorText = controller.fitErrorText();
    result.message = messages.messages.empty() ? std::string() : messages.messages.back();
    result.run = RunTotalsOf(summary, elapsed.count());
    AddRunReport(result, summary, data, options, elapsed.count());
    return result;
}

RunTotals RunTotalsOf(const FitSummary& summary, double seconds)
{
    return {summary.bestError,  summary.startsMade,          summary.startsReused,
            summary.evaluations, summary.evaluationValuesReused, seconds};
}

std::optional<std::vector<ResidualRow>> TableResiduals(const ModelTable& table, const VariogramData& data,
                                                       Criterion criterion)
{
    const TypedModel typed = ReadTableModel(table, data);
    if (typed.Gap != TypedModelGap::None) return std::nullopt;
    NestedModel model;
    model.structures = typed.Structures;
    model.count = typed.Count;
    return ComputeResiduals(model, data, criterion);
}

std::optional<std::string> ExportModel(const ModelTable& table, const std::string& target, std::ostream& out)
{
    RecordingMessageSink sink;
    const bool written = target == "-" ? WriteModelExport(table, out, sink) : WriteModelExport(table, target, sink);
    if (written) return std::nullopt;
    return sink.messages.empty() ? std::string(kSelectModelsText) : sink.messages.front();
}

} // namespace kardel::cli
