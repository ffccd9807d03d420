// kardel-fit's modes: the rows of the model from the options or the fit, the typed model's fit
// error, the fitting run on the console and the export.
#include "cli/Modes.h"

#include <chrono>
#include <utility>

#include "cli/ExitStatus.h"
#include "core/fit/FitOptions.h"
#include "core/fit/MultiStart.h"
#include "core/fit/StartPlan.h"
#include "shell/ExportCommand.h"
#include "shell/FormatValue.h"
#include "shell/MessageSink.h"
#include "shell/RunController.h"
#include "shell/RunReportText.h"
#include "shell/TypedModel.h"

namespace kardel::cli {

std::vector<TypedEntry> TypedEntries(const StructureTypeSet& types, const std::string& ccList, const std::string& aList)
{
    const std::vector<std::string> cc = SplitList(ccList);
    const std::vector<std::string> a = SplitList(aList);
    std::vector<TypedEntry> entries;
    for (const StructureTypeInfo& info : kStructureTypes)
        if (types[Index(info.type)]) entries.push_back({info.type, {}, {}});
    if (cc.size() != entries.size() || a.size() != entries.size())
        throw UsageError("--cc and --a need one entry per ticked row (" + std::to_string(entries.size()) + ")");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].cc = cc[i];
        entries[i].a = a[i];
    }
    return entries;
}

MemoryModelTable ModelRows::table() const
{
    MemoryModelTable table;
    for (const StructureTypeInfo& info : kStructureTypes) {
        const ReportRow& row = of(info.type);
        table.setChecked(RowOf(info.type), row.ticked);
        table.setCell(kCcColumn, RowOf(info.type), row.cc);
        // A one-parameter type's a cell belongs to the merged header cell.
        if (info.parameterCount != 1) table.setCell(kRangeColumn, RowOf(info.type), row.a);
    }
    return table;
}

ModelRows FittedRows(const StructureTypeSet& types, const NestedModel* best, double maxGamma, int roundDigits)
{
    ModelRows rows;
    for (const StructureTypeInfo& info : kStructureTypes) rows.rows[Index(info.type)].ticked = types[Index(info.type)];
    if (best == nullptr) return rows;
    for (const Structure& s : best->used()) {
        StructureCellTexts texts = CellTextsOf(s, maxGamma, roundDigits);
        rows.rows[Index(s.type)].cc = std::move(texts.cc);
        rows.rows[Index(s.type)].a = std::move(texts.a);
    }
    return rows;
}

ModelRows TypedRows(const StructureTypeSet& types, const std::vector<TypedEntry>& entries)
{
    ModelRows rows = FittedRows(types, nullptr, 1, kDefaultRoundDigits);
    for (const TypedEntry& entry : entries) {
        ReportRow& row = rows.rows[Index(entry.type)];
        row.cc = entry.cc;
        // The nugget has no range cell: its entry of --a is not used.
        if (ParameterCountOf(entry.type) != 1) row.a = entry.a;
    }
    return rows;
}

RunTotals RunTotalsOf(const FitSummary& summary, double seconds)
{
    return {summary.bestError,  summary.startsMade,          summary.startsReused,
            summary.evaluations, summary.evaluationValuesReused, seconds};
}

std::optional<std::string> NothingFittedText(const FitSummary& summary)
{
    switch (summary.end) {
    case RunEnd::NoStructure: return kSelectVariogramModelsText;
    case RunEnd::NoStart: return kNoStartMadeText;
    case RunEnd::Cancelled: return std::nullopt;  // the best so far, or nothing, is printed
    case RunEnd::Finished: break;
    }
    if (!summary.hasResult()) return kNothingFittedText;
    return std::nullopt;
}

const char* ClosingMessage(const FitSummary& summary)
{
    return summary.end == RunEnd::Cancelled ? kCanceledText : kFinishedText;
}

void DrawProgress(std::ostream& err, int position, int maximum, const char* unit)
{
    if (maximum <= 0) return;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(static_cast<long long>(position) * kWidth / maximum);
    err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
        << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << position << '/' << maximum
        << ' ' << unit << std::flush;
    if (position >= maximum) err << '\n';
}

ConsoleCallback::ConsoleCallback(const RunConsole& console, std::int32_t lastStart)
    : console_(console), lastStart_(lastStart)
{
    if (console_.cancellable != nullptr) console_.cancellable->store(true);
}

ConsoleCallback::~ConsoleCallback()
{
    if (console_.cancellable != nullptr) console_.cancellable->store(false);
}

void ConsoleCallback::progress(std::int32_t lag)
{
    if (console_.progress) DrawProgress(console_.err, lag, lastStart_);
}

void ConsoleCallback::takeInterrupt()
{
    if (iterating_ && console_.interrupt != nullptr && console_.interrupt->load(std::memory_order_relaxed))
        cancelFlag().request();
}

ModeResult RunTypedMode(const ModelRows& rows, const VariogramData& data, Criterion criterion)
{
    ModeResult result;
    result.rows = rows;
    result.fitErrorText = FitErrorText(ComputeTableFitError(rows.table(), data, criterion), kDefaultRoundDigits);
    return result;
}

namespace {

// The run behind Run and Refine: every start of `plan`, reported as the window reports it.
ModeResult RunPlan(const StructureTypeSet& types, const StartPlan& plan, const VariogramData& data,
                   const FitOptions& options, const RunConsole& console)
{
    ModeResult result;
    if (data.lags.count() == 0) {
        result.nothingFitted = kEnterInputFileText;
        return result;
    }
    const std::int32_t lastStart = data.lags.count() - 1;
    if (console.progress) DrawProgress(console.err, 0, lastStart);  // the bar is there from the start

    const auto started = std::chrono::steady_clock::now();
    FitSummary summary;
    {
        ConsoleCallback callback(console, lastStart);
        summary = RunMultiStart(data.lags, plan, options, callback);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    result.nothingFitted = NothingFittedText(summary);
    if (result.nothingFitted) return result;
    result.cancelled = summary.end == RunEnd::Cancelled;
    result.rows = FittedRows(types, summary.hasResult() ? &summary.bestModel : nullptr, data.maxGamma(), options.roundDigits);
    if (summary.hasResult()) result.fitErrorText = FormatValue(summary.bestError, options.roundDigits);
    result.message = ClosingMessage(summary);
    result.run = RunTotalsOf(summary, elapsed.count());
    RunReportWithWarnings run = MakeRunReportWithWarnings(summary, data, options, elapsed.count());
    result.report = std::move(run.report);
    result.warnings = std::move(run.warnings);
    return result;
}

} // namespace

ModeResult RunFitMode(const StructureTypeSet& types, const VariogramData& data, const FitOptions& options,
                      const RunConsole& console)
{
    return RunPlan(types, StartPlan::Fixed(types), data, options, console);
}

ModeResult RunRefineMode(const StructureTypeSet& types, const ModelRows& rows, const VariogramData& data,
                         const FitOptions& options, const RunConsole& console)
{
    ModeResult result;
    if (data.lags.count() == 0) {
        result.nothingFitted = kEnterInputFileText;
        return result;
    }
    const TypedModel typed = ReadTableModel(rows.table(), data);
    if (typed.Gap != TypedModelGap::None) {
        result.nothingFitted = typed.Gap == TypedModelGap::NoStructure ? kSelectVariogramModelsText : kRefineNeedsModelText;
        return result;
    }
    NestedModel start;
    start.structures = typed.Structures;
    start.count = typed.Count;
    return RunPlan(types, StartPlan::FromModel(start), data, options, console);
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
