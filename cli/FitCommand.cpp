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
class TRecordingSink final : public TMessageSink {
public:
    void ShowMessage(const std::string& text) override { Messages.push_back(text); }
    std::vector<std::string> Messages;
};

// The fitting host on the console: progress bar on stderr, Ctrl-C as the Cancel button.
class TConsoleHost final : public TFitHost {
public:
    TConsoleHost(TFitSession& session, int methodIndex, std::ostream& err, bool progress,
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
    TFitSession& FSession;
    int FMethodIndex;
    std::ostream& FErr;
    bool FProgress;
    const std::atomic<bool>* FInterrupt;
    std::atomic<bool>* FCancellable;
    int FMax = 0;
};

// A bad argument: exit status 2 with the message.
class EUsage : public std::runtime_error {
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
void TickModels(TMemoryModelTable& table, const std::string& models)
{
    for (int row = RowNugget; row <= RowPower; ++row) table.SetChecked(row, false);
    if (models.empty()) return;
    for (const std::string& name : SplitList(models)) {
        int found = -1;
        for (int row = RowNugget; row <= RowPower; ++row)
            if (Lower(name) == Lower(RowHeaders[static_cast<std::size_t>(row)])) found = row;
        if (found < 0) throw EUsage("unknown model '" + name + "' (use nugget, spherical, exponential, gaussian, power)");
        table.SetChecked(found, true);
    }
}

// Puts the typed texts of --cc and --a into the ticked rows, in row order.
void TypeTexts(TMemoryModelTable& table, const std::string& ccList, const std::string& aList)
{
    const std::vector<std::string> cc = SplitList(ccList);
    const std::vector<std::string> a = SplitList(aList);
    std::vector<int> rows;
    for (int row = RowNugget; row <= RowPower; ++row)
        if (table.IsChecked(row)) rows.push_back(row);
    if (cc.size() != rows.size() || a.size() != rows.size())
        throw EUsage("--cc and --a need one entry per ticked row (" + std::to_string(rows.size()) + ")");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        table.SetCell(ColCc, rows[i], cc[i]);
        if (rows[i] != RowNugget) table.SetCell(ColA, rows[i], a[i]);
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

json RowsJson(const TModelTable& table)
{
    json rows = json::object();
    for (int row = RowNugget; row <= RowPower; ++row) {
        if (!table.IsChecked(row)) continue;
        json cells = {{"cc", table.Cell(ColCc, row)}};
        if (row != RowNugget) cells["a"] = table.Cell(ColA, row);
        rows[RowHeaders[static_cast<std::size_t>(row)]] = cells;
    }
    return rows;
}

void PrintTable(std::ostream& out, const TModelTable& table)
{
    char line[160];
    std::snprintf(line, sizeof line, "%-12s %-4s %-20s %s\n", "Model", "", "Cc", "a");
    out << line;
    for (int row = RowNugget; row <= RowPower; ++row) {
        const std::string a = row == RowNugget ? std::string() : table.Cell(ColA, row);
        std::snprintf(line, sizeof line, "%-12s %-4s %-20s %s\n", RowHeaders[static_cast<std::size_t>(row)],
                      table.IsChecked(row) ? "[x]" : "[ ]", table.Cell(ColCc, row).c_str(), a.c_str());
        out << line;
    }
}

void PrintLags(std::ostream& out, const TVariogramData& data)
{
    out << "MaxGamma " << RoundTrip(data.MaxGamma()) << '\n';
    char line[160];
    std::snprintf(line, sizeof line, "%6s %24s %24s %10s\n", "Entry", "Distance", "Gamma", "Pairs");
    out << line;
    const auto entries = data.Lags.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::snprintf(line, sizeof line, "%6zu %24s %24s %10d\n", i, RoundTrip(entries[i].Distance).c_str(),
                      RoundTrip(entries[i].Gamma).c_str(), entries[i].Pairs);
        out << line;
    }
}

// The lag table as a JSON array, written straight to the stream: a tree of 100001 JSON objects
// would cost tens of megabytes.
void WriteLagsJson(std::ostream& out, const TVariogramData& data)
{
    out << '[';
    bool first = true;
    for (const TLagEntry& e : data.Lags.Entries()) {
        out << (first ? "" : ",") << R"({"distance":)" << RoundTrip(e.Distance) << R"(,"gamma":)"
            << RoundTrip(e.Gamma) << R"(,"pairs":)" << e.Pairs << '}';
        first = false;
    }
    out << ']';
}

struct TOptions {
    std::string File;
    std::string Models = "nugget,spherical";
    std::string Method = "ls";
    std::optional<std::string> Cc, A, Export;
    bool Lags = false;
    bool Json = false;
    int Jobs = 0;
};

} // namespace

int RunKardelFit(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress,
                 const std::atomic<bool>* interrupt, std::atomic<bool>* cancellable)
{
    TOptions opt;
    CLI::App app{"Fits a nested variogram model to an experimental variogram file.", "kardel-fit"};
    app.add_option("FILE", opt.File, "experimental variogram file (title line, then lag, distance, value, pairs)")
        ->required();
    app.add_option("--models", opt.Models, "ticked structures: nugget,spherical,exponential,gaussian,power");
    app.add_option("--method", opt.Method, "fit criterion: ls (least squares) or wls (weighted least squares)")
        ->check(CLI::IsMember({"ls", "wls"}));
    app.add_option("--cc", opt.Cc, "typed contributions of the ticked rows, in row order (raw units)");
    app.add_option("--a", opt.A, "typed ranges of the ticked rows, in row order (empty for the nugget)");
    app.add_option("--export", opt.Export, "write the model export file to this path (used unchanged; - for standard output)");
    app.add_flag("--lags", opt.Lags, "print the loaded lag table (normalised) and MaxGamma");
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
        return ExitError;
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
        return finish(ExitDone);
    } catch (const CLI::ParseError& e) {
        return fail(ExitUsage, WithDashFileHint(app, argc, argv, e.what()));
    }
    if (opt.Jobs < 0) return fail(ExitUsage, "--jobs must be 0 (all cores) or more");
    if (opt.Cc.has_value() != opt.A.has_value()) return fail(ExitUsage, "--cc and --a go together");
    // The lag table alone has no model to export: the export would be empty.
    if (opt.Lags && opt.Export && !opt.Cc)
        return fail(ExitUsage, "--export needs a model: --lags alone fits nothing (give --cc and --a, or leave out --lags)");

    TVariogramData data;
    TRecordingSink loadSink;
    if (!LoadInputFile(opt.File, data, loadSink))
        return fail(ExitLoadFailed, loadSink.Messages.empty() ? SFileErrors : loadSink.Messages.front());

    const int methodIndex = opt.Method == "wls" ? 1 : 0;
    const TFitMethod method = MethodFromIndex(methodIndex);
    const char* methodName = method == fmLeastSquares ? SLeastSquare : SWeightLestSquare;

    json result = {{"count", data.Lags.Count()}, {"max_gamma", data.MaxGamma()}, {"method", opt.Method}};

    TMemoryModelTable table;
    try {
        TickModels(table, opt.Models);
        if (opt.Cc) TypeTexts(table, *opt.Cc, *opt.A);
    } catch (const EUsage& e) {
        return fail(ExitUsage, e.what());
    }

    std::string message;
    std::string fitErrorText;
    bool interrupted = false;
    try {
        if (opt.Cc) {
            // The fit error of the typed model, as the Fit Error box shows it.
            fitErrorText = FitErrorText(ComputeTableFitError(table, data, method), DefaultRoundDigits);
        } else if (!opt.Lags) {
            // The fitting run behind the Run button.
            TFitSession session;
            TConsoleHost host(session, methodIndex, err, progress, interrupt, cancellable);
            const int jobs = opt.Jobs > 0 ? opt.Jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            const auto started = std::chrono::steady_clock::now();
            const TParallelRunStats stats = ParallelFitRun(session, data, table, host, jobs);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            fitErrorText = host.FitErrorText;
            message = host.Messages.empty() ? std::string() : host.Messages.back();
            result["best_error"] = session.Workspace.BestError;
            result["starts"] = stats.StartsMade;
            result["objective_evaluations"] = stats.ObjectiveEvaluations;
            result["seconds"] = elapsed.count();
            if (message == SEnterInputFile || message == SSelectVariogramModels || message == SNoStartMade)
                return fail(ExitUsage, message);
            interrupted = message == SCanceled;
            // A run that wrote no value fitted nothing: no start ended below the initial 1e31.
            if (!interrupted && session.Workspace.BestError >= InitialBestError)
                return fail(ExitUsage, SNothingFitted);
        }
        // A cancelled run's best so far is printed, never exported over an earlier file.
        if (opt.Export && !interrupted) {
            TRecordingSink exportSink;
            const bool written = *opt.Export == "-" ? WriteModelExport(table, out, exportSink)
                                                    : WriteModelExport(table, *opt.Export, exportSink);
            if (!written)
                return fail(ExitUsage, exportSink.Messages.empty() ? SSelectModels : exportSink.Messages.front());
        }
    } catch (const EKardelError& e) {
        return fail(ExitError, e.what());
    }
    const int status = interrupted ? ExitInterrupted : ExitDone;

    if (opt.Json) {
        if (!opt.Lags || opt.Cc) {
            result["rows"] = RowsJson(table);
            result["fit_error"] = fitErrorText;
        }
        if (!message.empty()) result["message"] = message;
        std::string text = DumpJson(result);
        if (opt.Lags) {
            text.pop_back();  // the closing brace: the lags follow as the last member
            out << text << R"(,"lags":)";
            WriteLagsJson(out, data);
            out << "}\n";
        } else {
            out << text << '\n';
        }
        return finish(status);
    }

    if (opt.Lags) PrintLags(out, data);
    if (!opt.Lags || opt.Cc) {
        PrintTable(out, table);
        out << "Fit Error    " << fitErrorText << "  (" << methodName << ")\n";
    }
    if (!message.empty()) out << message << '\n';
    return finish(status);
}

} // namespace kardel::cli
