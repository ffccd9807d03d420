// kardel-fit: loads an experimental variogram, then fits the ticked structures, computes the
// fit error of typed parameters or prints the lag table, as the window would.
#include "cli/FitCommand.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/data/Errors.h"
#include "shell/FitRun.h"
#include "shell/FormatValue.h"
#include "core/io/VariogramReader.h"
#include "shell/LoadCommand.h"
#include "shell/ExportCommand.h"
#include "shell/ModelTable.h"
#include "shell/ParallelRun.h"
#include "shell/TypedModel.h"

namespace kardel::cli {
namespace {

using nlohmann::json;

// Collects the messages that the window would show in message boxes.
class RecordingSink final : public MessageSink {
public:
    void ShowMessage(const std::string& text) override { Messages.push_back(text); }
    std::vector<std::string> Messages;
};

// The fitting host on the console: progress bar on stderr, Ctrl-C as the Cancel button.
class ConsoleHost final : public FitHost {
public:
    ConsoleHost(FitSession& session, int methodIndex, std::ostream& err, bool progress,
                 const std::atomic<bool>* interrupt, std::atomic<bool>* cancellable)
        : FSession(session), FMethodIndex(methodIndex), FErr(err), FProgress(progress), FInterrupt(interrupt),
          FCancellable(cancellable)
    {
    }

    void ShowMessage(const std::string& text) override { Messages.push_back(text); }
    void ProcessMessages() override
    {
        if (FInterrupt != nullptr && FInterrupt->load(std::memory_order_relaxed))
            FSession.Running.store(false);
    }
    // Inside a long line search as well: Ctrl-C ends the start within a few evaluations.
    void KeepResponsive() override { ProcessMessages(); }
    void SetCancelLook(bool /*cancel*/) override {}
    // The Method list is disabled exactly while a run is in progress: Ctrl-C then cancels it.
    void SetMethodEnabled(bool enabled) override
    {
        if (FCancellable != nullptr) FCancellable->store(!enabled);
    }
    [[nodiscard]] int MethodIndex() const override { return FMethodIndex; }
    void SetProgressMax(int maximum) override { FMax = maximum; }
    void SetProgress(int position) override
    {
        if (!FProgress || FMax <= 0) return;
        constexpr int kWidth = 40;
        const int filled = static_cast<int>(static_cast<long long>(position) * kWidth / FMax);
        FErr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << position << '/' << FMax
             << " starts" << std::flush;
        if (position >= FMax) FErr << '\n';
    }
    void SetFitErrorText(const std::string& text) override { FitErrorText = text; }

    std::vector<std::string> Messages;
    std::string FitErrorText;

private:
    FitSession& FSession;
    int FMethodIndex;
    std::ostream& FErr;
    bool FProgress;
    const std::atomic<bool>* FInterrupt;
    std::atomic<bool>* FCancellable;
    int FMax = 0;
};

// A bad argument: exit status 2 with the message.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

// Ticks the rows named in `models` (comma list of structure names) and unticks the others.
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

// Puts the typed texts of --cc and --a into the ticked rows, in row order.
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

// JSON text of `value`. Arguments and cell texts are bytes: a byte that is not UTF-8 becomes
// U+FFFD instead of aborting the output.
std::string DumpJson(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A file name that begins with '-' reads as an option: the hint that says how to give one.
std::string WithDashFileHint(const CLI::App& app, int argc, const char* const* argv, std::string message)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg.size() < 2 || arg[0] != '-') continue;
        if (app.get_option_no_throw(arg.substr(0, arg.find('='))) != nullptr) continue;
        return message + " (a file name that begins with '-' goes after '--': kardel-fit [OPTIONS] -- " + arg + ")";
    }
    return message;
}

// The shortest text that reads back as the same double (as JSON numbers are printed too).
std::string RoundTrip(double x)
{
    char buffer[32];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, res.ptr);
}

json RowsJson(const ModelTable& table)
{
    json rows = json::object();
    for (int row = kNuggetRow; row <= kPowerRow; ++row) {
        if (!table.isChecked(row)) continue;
        json cells = {{"cc", table.cell(kCcColumn, row)}};
        if (row != kNuggetRow) cells["a"] = table.cell(kRangeColumn, row);
        rows[kRowHeaders[static_cast<std::size_t>(row)]] = cells;
    }
    return rows;
}

void PrintTable(std::ostream& out, const ModelTable& table)
{
    char line[160];
    std::snprintf(line, sizeof line, "%-12s %-4s %-20s %s\n", "Model", "", "Cc", "a");
    out << line;
    for (int row = kNuggetRow; row <= kPowerRow; ++row) {
        const std::string a = row == kNuggetRow ? std::string() : table.cell(kRangeColumn, row);
        std::snprintf(line, sizeof line, "%-12s %-4s %-20s %s\n", kRowHeaders[static_cast<std::size_t>(row)],
                      table.isChecked(row) ? "[x]" : "[ ]", table.cell(kCcColumn, row).c_str(), a.c_str());
        out << line;
    }
}

void PrintLags(std::ostream& out, const VariogramData& data)
{
    out << "MaxGamma " << RoundTrip(data.maxGamma()) << '\n';
    char line[160];
    std::snprintf(line, sizeof line, "%6s %24s %24s %10s\n", "Entry", "Distance", "Gamma", "Pairs");
    out << line;
    const auto entries = data.lags.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::snprintf(line, sizeof line, "%6zu %24s %24s %10d\n", i, RoundTrip(entries[i].distance).c_str(),
                      RoundTrip(entries[i].gamma).c_str(), entries[i].pairs);
        out << line;
    }
}

// The lag table as a JSON array, written straight to the stream: a tree of 100001 JSON objects
// would cost tens of megabytes.
void WriteLagsJson(std::ostream& out, const VariogramData& data)
{
    out << '[';
    bool first = true;
    for (const LagEntry& e : data.lags.entries()) {
        out << (first ? "" : ",") << R"({"distance":)" << RoundTrip(e.distance) << R"(,"gamma":)"
            << RoundTrip(e.gamma) << R"(,"pairs":)" << e.pairs << '}';
        first = false;
    }
    out << ']';
}

struct CommandOptions {
    std::string File;
    std::string Models = "nugget,spherical";
    std::string Method = "ls";
    std::optional<std::string> Cc, a, Export;
    bool lags = false;
    bool Json = false;
    int Jobs = 0;
};

} // namespace

int RunKardelFit(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress,
                 const std::atomic<bool>* interrupt, std::atomic<bool>* cancellable)
{
    CommandOptions opt;
    CLI::App app{"Fits a nested variogram model to an experimental variogram file.", "kardel-fit"};
    app.add_option("FILE", opt.File, "experimental variogram file (title line, then lag, distance, value, pairs)")
        ->required();
    app.add_option("--models", opt.Models, "ticked structures: nugget,spherical,exponential,gaussian,power");
    app.add_option("--method", opt.Method, "fit criterion: ls (least squares) or wls (weighted least squares)")
        ->check(CLI::IsMember({"ls", "wls"}));
    app.add_option("--cc", opt.Cc, "typed contributions of the ticked rows, in row order (raw units)");
    app.add_option("--a", opt.a, "typed ranges of the ticked rows, in row order (empty for the nugget)");
    app.add_option("--export", opt.Export, "write the model export file to this path (used unchanged; - for standard output)");
    app.add_flag("--lags", opt.lags, "print the loaded lag table (normalised) and MaxGamma");
    app.add_flag("--json", opt.Json, "print one JSON object");
    app.add_option("--jobs", opt.Jobs, "threads for the independent starts (default: all cores)");

    const bool wantsJson = std::any_of(argv + std::min(argc, 1), argv + argc,
                                       [](const char* a) { return std::string(a) == "--json"; });
    // Every path ends here: output that could not be written is an error of its own.
    errno = 0;
    auto finish = [&](int status) {
        out.flush();
        if (out) return status;
        const int cause = errno;
        err << "kardel-fit: cannot write the output"
            << (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()) << '\n';
        return kExitError;
    };
    auto fail = [&](int status, const std::string& message) {
        if (wantsJson) out << DumpJson(json{{"error", message}}) << '\n';
        else err << message << '\n';
        return finish(status);
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return finish(kExitDone);
    } catch (const CLI::ParseError& e) {
        return fail(kExitUsage, WithDashFileHint(app, argc, argv, e.what()));
    }
    if (opt.Jobs < 0) return fail(kExitUsage, "--jobs must be 0 (all cores) or more");
    if (opt.Cc.has_value() != opt.a.has_value()) return fail(kExitUsage, "--cc and --a go together");
    // The lag table alone has no model to export: the export would be empty.
    if (opt.lags && opt.Export && !opt.Cc)
        return fail(kExitUsage, "--export needs a model: --lags alone fits nothing (give --cc and --a, or leave out --lags)");

    VariogramData data;
    RecordingSink loadSink;
    if (!LoadInputFile(opt.File, data, loadSink))
        return fail(kExitLoadFailed, loadSink.Messages.empty() ? kFileErrorsText : loadSink.Messages.front());

    const int methodIndex = opt.Method == "wls" ? 1 : 0;
    const Criterion method = CriterionFromIndex(methodIndex);
    const char* methodName = method == Criterion::LeastSquares ? kLeastSquaresText : kWeightedLeastSquaresText;

    json result = {{"count", data.lags.count()}, {"max_gamma", data.maxGamma()}, {"method", opt.Method}};

    MemoryModelTable table;
    try {
        TickModels(table, opt.Models);
        if (opt.Cc) TypeTexts(table, *opt.Cc, *opt.a);
    } catch (const UsageError& e) {
        return fail(kExitUsage, e.what());
    }

    std::string message;
    std::string fitErrorText;
    bool interrupted = false;
    try {
        if (opt.Cc) {
            // The fit error of the typed model, as the Fit Error box shows it.
            fitErrorText = FitErrorText(ComputeTableFitError(table, data, method), kDefaultRoundDigits);
        } else if (!opt.lags) {
            // The fitting run behind the Run button.
            FitSession session;
            ConsoleHost host(session, methodIndex, err, progress, interrupt, cancellable);
            const int jobs = opt.Jobs > 0 ? opt.Jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            const auto started = std::chrono::steady_clock::now();
            const ParallelRunStats stats = ParallelFitRun(session, data, table, host, jobs);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            fitErrorText = host.FitErrorText;
            message = host.Messages.empty() ? std::string() : host.Messages.back();
            result["best_error"] = session.Workspace.BestError;
            result["starts"] = stats.StartsMade;
            result["objective_evaluations"] = stats.ObjectiveEvaluations;
            result["seconds"] = elapsed.count();
            if (message == kEnterInputFileText || message == kSelectVariogramModelsText || message == kNoStartMadeText)
                return fail(kExitUsage, message);
            interrupted = message == kCanceledText;
            // A run that wrote no value fitted nothing: no start ended below the initial 1e31.
            if (!interrupted && session.Workspace.BestError >= kInitialBestError)
                return fail(kExitUsage, kNothingFittedText);
        }
        // A cancelled run's best so far is printed, never exported over an earlier file.
        if (opt.Export && !interrupted) {
            RecordingSink exportSink;
            const bool written = *opt.Export == "-" ? WriteModelExport(table, out, exportSink)
                                                    : WriteModelExport(table, *opt.Export, exportSink);
            if (!written)
                return fail(kExitUsage, exportSink.Messages.empty() ? kSelectModelsText : exportSink.Messages.front());
        }
    } catch (const KardelError& e) {
        return fail(kExitError, e.what());
    }
    const int status = interrupted ? kExitInterrupted : kExitDone;

    if (opt.Json) {
        if (!opt.lags || opt.Cc) {
            result["rows"] = RowsJson(table);
            result["fit_error"] = fitErrorText;
        }
        if (!message.empty()) result["message"] = message;
        std::string text = DumpJson(result);
        if (opt.lags) {
            text.pop_back();  // the closing brace: the lags follow as the last member
            out << text << R"(,"lags":)";
            WriteLagsJson(out, data);
            out << "}\n";
        } else {
            out << text << '\n';
        }
        return finish(status);
    }

    if (opt.lags) PrintLags(out, data);
    if (!opt.lags || opt.Cc) {
        PrintTable(out, table);
        out << "Fit Error    " << fitErrorText << "  (" << methodName << ")\n";
    }
    if (!message.empty()) out << message << '\n';
    return finish(status);
}

} // namespace kardel::cli
