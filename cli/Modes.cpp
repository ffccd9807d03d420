// kardel-fit's modes: the model table filled from the options, the typed model's fit error,
// the fitting run on the console and the export.
#include "cli/Modes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include "cli/Output.h"
#include "shell/ExportCommand.h"
#include "shell/FitRun.h"
#include "shell/FormatValue.h"
#include "shell/ParallelRun.h"
#include "shell/TypedModel.h"

namespace kardel::cli {
namespace {

// Collects the messages that the window would show in message boxes.
class RecordingSink final : public MessageSink {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

// The fitting run's host on the console: the progress bar, Ctrl-C as the Cancel button.
class ConsoleHost final : public FitHost {
public:
    ConsoleHost(FitSession& session, Criterion criterion, const RunConsole& console)
        : session_(session), methodIndex_(criterion == Criterion::LeastSquares ? 0 : 1), console_(console)
    {
    }

    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ProcessMessages() override
    {
        if (console_.interrupt != nullptr && console_.interrupt->load(std::memory_order_relaxed))
            session_.Running.store(false);
    }
    // Inside a long line search as well: Ctrl-C ends the start within a few evaluations.
    void KeepResponsive() override { ProcessMessages(); }
    void SetCancelLook(bool /*cancel*/) override {}
    // The Method list is disabled exactly while a run is in progress: Ctrl-C then cancels it.
    void SetMethodEnabled(bool enabled) override
    {
        if (console_.cancellable != nullptr) console_.cancellable->store(!enabled);
    }
    [[nodiscard]] int MethodIndex() const override { return methodIndex_; }
    void SetProgressMax(int maximum) override { progressMax_ = maximum; }
    void SetProgress(int position) override
    {
        if (console_.progress) DrawProgress(console_.err, position, progressMax_);
    }
    void SetFitErrorText(const std::string& text) override { fitErrorText = text; }

    std::vector<std::string> messages;
    std::string fitErrorText;

private:
    FitSession& session_;
    int methodIndex_;
    const RunConsole& console_;
    int progressMax_ = 0;
};

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

void TickModels(MemoryModelTable& table, const std::string& models)
{
    for (int row = kNuggetRow; row <= kPowerRow; ++row) table.setChecked(row, false);
    if (models.empty()) return;
    for (const std::string& name : SplitList(models)) {
        int found = -1;
        for (int row = kNuggetRow; row <= kPowerRow; ++row)
            if (Lower(name) == Lower(kRowHeaders[static_cast<std::size_t>(row)])) found = row;
        if (found < 0) throw UsageError("unknown model '" + name + "' (use nugget, spherical, exponential, gaussian, power)");
        table.setChecked(found, true);
    }
}

void TypeTexts(MemoryModelTable& table, const std::string& ccList, const std::string& aList)
{
    const std::vector<std::string> cc = SplitList(ccList);
    const std::vector<std::string> a = SplitList(aList);
    std::vector<int> rows;
    for (int row = kNuggetRow; row <= kPowerRow; ++row)
        if (table.isChecked(row)) rows.push_back(row);
    if (cc.size() != rows.size() || a.size() != rows.size())
        throw UsageError("--cc and --a need one entry per ticked row (" + std::to_string(rows.size()) + ")");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        table.setCell(kCcColumn, rows[i], cc[i]);
        if (rows[i] != kNuggetRow) table.setCell(kRangeColumn, rows[i], a[i]);
    }
}

ModeResult RunTypedMode(const ModelTable& table, const VariogramData& data, Criterion criterion)
{
    ModeResult result;
    result.fitErrorText = FitErrorText(ComputeTableFitError(table, data, criterion), kDefaultRoundDigits);
    return result;
}

ModeResult RunFitMode(MemoryModelTable& table, VariogramData& data, Criterion criterion, int jobs,
                      const RunConsole& console)
{
    FitSession session;
    ConsoleHost host(session, criterion, console);
    const auto started = std::chrono::steady_clock::now();
    const ParallelRunStats stats = ParallelFitRun(session, data, table, host, jobs);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    ModeResult result;
    result.fitErrorText = host.fitErrorText;
    result.message = host.messages.empty() ? std::string() : host.messages.back();
    result.run = RunTotals{session.Workspace.BestError, stats.StartsMade, stats.ObjectiveEvaluations, elapsed.count()};
    return result;
}

std::optional<std::string> ExportModel(const ModelTable& table, const std::string& target, std::ostream& out)
{
    RecordingSink sink;
    const bool written = target == "-" ? WriteModelExport(table, out, sink) : WriteModelExport(table, target, sink);
    if (written) return std::nullopt;
    return sink.messages.empty() ? std::string(kSelectModelsText) : sink.messages.front();
}

} // namespace kardel::cli
