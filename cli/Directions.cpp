// kardel-fit --directions: the blocks of the roles, the joint fit or the typed anisotropic
// model's fit error, the anisotropic export and the report.
#include "cli/Directions.h"

#include "core/fit/PermissibleFit.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "cli/KardelFit.h"
#include "cli/Output.h"
#include "core/data/Errors.h"
#include "core/fit/FitSummary.h"
#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"
#include "shell/DirectionsTable.h"
#include "shell/ExportCommand.h"
#include "shell/MessageSink.h"
#include "shell/RunController.h"
#include "shell/RunReportText.h"

namespace kardel::cli {
namespace {

using nlohmann::json;

// A block number: decimal digits only, 1 or more.
std::optional<int> BlockNumber(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || text[0] == '+' || text[0] == '-')
        return std::nullopt;
    return value;
}

// What the report shows beside the structure table: the Fit Error boxes and the closing message.
struct DirectionsReport {
    bool hasModel = false;           // the table holds a typed or fitted model (not an interrupted run's nothing)
    DirectionalFitErrorTexts errors;  // the total, "?" for an incomplete typed model; each used role's own
    std::string message;
    std::optional<RunTotals> run;
    std::optional<RunReportWithWarnings> summary;  // of a fitting run: the window's summary and warnings
};

// Puts the texts of --cc and --a into the ticked rows of `table`, in row order, as typed into the
// Directions window: one entry per ticked row each; an entry of --a is "hmax:hmin:vert" with the
// parts of the used roles (a power structure: its one exponent; the nugget: not read). Throws
// UsageError for lists of the wrong length or form.
void TypeDirectionsTexts(MemoryDirectionsTable& table, const FitCommandOptions& options, const DirectionalData& data)
{
    for (const TypedEntry& entry : TypedEntries(table, *options.cc, *options.a)) {
        const int row = RowOf(entry.type);
        table.setCell(kCcColumn, row, entry.cc);
        if (ParameterCountOf(entry.type) == 1) continue;
        const std::vector<std::string> parts = SplitList(entry.a, ':');
        if (parts.size() > kRoleCount)
            throw UsageError("--a: '" + entry.a + "' has more than three ranges (hmax:hmin:vert)");
        if (!Info(entry.type).hasRange) {
            // One exponent for every direction: the merged cell of the range columns.
            if (parts.size() > 1)
                throw UsageError("--a: the " + std::string(Info(entry.type).name) +
                                 " structure has one exponent for every direction: give it once");
            table.setCell(RangeColumnOf(Role::Major), row, parts[0]);
            continue;
        }
        // One rule for a range left out and one left empty ("300:150" and "300:150:"): the cell
        // of that direction stays empty, as in the window, and the model is incomplete.
        for (const Role role : data.usedRoles())
            table.setCell(RangeColumnOf(role), row, Index(role) < parts.size() ? parts[Index(role)] : std::string());
    }
}

// The ticked rows of the table, in row order: what the report lists.
std::vector<StructureType> TickedTypes(const ModelTable& table)
{
    std::vector<StructureType> types;
    for (const StructureTypeInfo& info : kStructureTypes)
        if (table.isChecked(RowOf(info.type))) types.push_back(info.type);
    return types;
}

// The console as the joint run sees it: the progress bar, and Ctrl-C as the Cancel button once
// a start iterates.
class DirectionsConsole final : public FitCallback {
public:
    DirectionsConsole(const RunConsole& console, int lastStart) : console_(console), lastStart_(lastStart) {}
    ~DirectionsConsole() override
    {
        if (console_.cancellable != nullptr) console_.cancellable->store(false);
    }
    DirectionsConsole(const DirectionsConsole&) = delete;
    DirectionsConsole& operator=(const DirectionsConsole&) = delete;

    void startIterating() override
    {
        iterating_ = true;
        if (console_.cancellable != nullptr) console_.cancellable->store(true);
    }
    void processEvents() override { takeInterrupt(); }
    void keepAlive() override { takeInterrupt(); }
    void progress(std::int32_t lag) override
    {
        if (console_.progress) DrawProgress(console_.err, lag, lastStart_);
    }

private:
    void takeInterrupt()
    {
        if (iterating_ && console_.interrupt != nullptr && console_.interrupt->load(std::memory_order_relaxed))
            cancelFlag().request();
    }

    const RunConsole& console_;
    int lastStart_;
    bool iterating_ = false;
};

// `text` padded with blanks to `width` bytes (a longer text stays whole).
std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

void PrintReport(std::ostream& out, const MemoryDirectionsTable& table, const DirectionsReport& report,
                 const DirectionalData& data, const RoleBlocks& roleBlocks, const std::vector<VariogramBlock>& blocks,
                 Criterion criterion, bool withSummary)
{
    // Texts of any length (cells, block titles) are written whole: no line buffer of a fixed size.
    std::string header = "Model        Cc                  ";
    for (const Role role : data.usedRoles()) header += " " + Padded("a " + RoleKey(role), 19);
    while (!header.empty() && header.back() == ' ') header.pop_back();
    out << header << '\n';
    for (const StructureType type : report.hasModel ? TickedTypes(table) : std::vector<StructureType>{}) {
        const int row = RowOf(type);
        std::string text = Padded(std::string(Info(type).name), 12) + " " + Padded(table.cell(kCcColumn, row), 20);
        if (ParameterCountOf(type) != 1) {
            for (const Role role : data.usedRoles()) text += " " + Padded(table.cell(RangeColumnOf(role), row), 19);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << '\n';
    }
    for (const Role role : data.usedRoles()) {
        const int block = *roleBlocks[Index(role)];
        out << Padded(std::string(RoleName(role)), 12) << " block " << Padded(std::to_string(block), 3) << " error "
            << Padded(report.errors.perRole[Index(role)], 12) << " " << blocks[static_cast<std::size_t>(block - 1)].title
            << '\n';
    }
    out << "Fit Error    " << report.errors.total << "  (" << Info(criterion).name << ")\n";
    if (!report.message.empty()) out << report.message << '\n';
    if (withSummary && report.summary) out << RunSummaryText(*report.summary);
}

void WriteJson(std::ostream& out, const FitCommandOptions& options, const MemoryDirectionsTable& table,
               const DirectionsReport& report, const DirectionalData& data, const RoleBlocks& roleBlocks,
               const std::vector<VariogramBlock>& blocks, const std::array<std::string, 3>& angles)
{
    json result = {{"count", data.lags(Role::Major).count()}, {"max_gamma", data.maxGamma()}, {"method", options.method}};
    if (report.run) AddRunTotalsJson(result, *report.run);
    // The rows as the one-direction JSON has them, "a" the Major range.
    result["rows"] = report.hasModel ? RowsJson(table) : json::object();
    const std::vector<StructureType> shown = report.hasModel ? TickedTypes(table) : std::vector<StructureType>{};
    result["fit_error"] = report.errors.total;
    result["angles"] = angles;
    json directions = json::object();
    for (const Role role : data.usedRoles()) {
        const int block = *roleBlocks[Index(role)];
        json ranges = json::object();
        for (const StructureType type : shown)
            if (ParameterCountOf(type) != 1) ranges[std::string(Info(type).name)] = table.cell(RangeColumnOf(role), RowOf(type));
        directions[RoleKey(role)] = {{"block", block},
                                     {"title", blocks[static_cast<std::size_t>(block - 1)].title},
                                     {"count", data.lags(role).count()},
                                     {"error", report.errors.perRole[Index(role)]},
                                     {"ranges", ranges}};
    }
    result["directions"] = directions;
    if (options.permissible && !options.cc) {
        std::vector<const LagTable*> tables;
        for (const Role role : data.usedRoles()) tables.push_back(&data.lags(role));
        AddPermissibleJson(result, PermissibleRangeBound(tables, FitOptionsOf(options)));
    }
    if (report.summary) {
        ModeResult mode;
        mode.report = report.summary->report;
        mode.warnings = report.summary->warnings;
        result["summary"] = SummaryJson(*mode.report);
        result["warnings"] = WarningsJson(mode, report.summary->maxGamma);
    }
    if (!report.message.empty()) result["message"] = report.message;
    out << DumpJson(result) << '\n';
}

// --refine: the plan of one start from the typed model of --cc and --a (typed into `table`);
// nullopt without --refine. Throws UsageError for a typed model with a gap.
std::optional<StartPlan> RefinementPlan(MemoryDirectionsTable& table, const FitCommandOptions& options,
                                        const DirectionalData& data)
{
    if (!options.refine) return std::nullopt;
    TypeDirectionsTexts(table, options, data);
    const DirectionalTypedModel typed = ReadDirectionalTableModel(table, data);
    if (typed.gap != TypedModelGap::None) throw UsageError(kRefineNeedsModelText);
    return StartPlan::FromModel(typed.model);
}

} // namespace

std::string RoleKey(Role role)
{
    std::string key(RoleName(role));
    key[0] = static_cast<char>(key[0] - 'A' + 'a');
    return key;
}

void AddDirectionsOptions(CLI::App& app, FitCommandOptions& options)
{
    app.add_option("--directions", options.directions,
                   "joint fit of the blocks of several directions: major=N[,minor=M][,vertical=V] (blocks from 1)");
    app.add_option("--angles", options.angles,
                   "with --directions: ang1,ang2,ang3 of the major direction in degrees, for the export (default 0,0,0)");
}

void CheckDirectionsOptions(const FitCommandOptions& options)
{
    if (!options.directions) {
        if (options.angles) throw UsageError("--angles goes with --directions");
        return;
    }
    (void)ParseRoleBlocks(*options.directions);
    if (options.angles) (void)ParseAngles(*options.angles);
    if (IsBatch(options)) throw UsageError("--directions fits the blocks of one FILE, not a batch");
    if (options.lags) throw UsageError("--directions fits a model: it does not go with --lags");
    if (options.block) throw UsageError("--directions names the blocks of its roles: it does not go with --block");
}

RoleBlocks ParseRoleBlocks(const std::string& text)
{
    RoleBlocks blocks;
    for (const std::string& item : SplitList(text, ',')) {
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        std::optional<Role> role;
        for (const Role r : kRoles)
            if (RoleKey(r) == key) role = r;
        if (eq == std::string::npos || !role)
            throw UsageError("--directions: '" + item + "' is not major=N, minor=N or vertical=N");
        if (blocks[Index(*role)]) throw UsageError("--directions: " + key + " is given twice");
        const std::optional<int> block = BlockNumber(item.substr(eq + 1));
        if (!block) throw UsageError("--directions: '" + item + "' needs a block number of 1 or more");
        for (const Role r : kRoles)
            if (blocks[Index(r)] == block)
                throw UsageError("--directions: block " + std::to_string(*block) + " has two roles");
        blocks[Index(*role)] = block;
    }
    if (!blocks[Index(Role::Major)]) throw UsageError("--directions needs major=N");
    return blocks;
}

std::array<std::string, 3> ParseAngles(const std::string& text)
{
    const std::vector<std::string> items = SplitList(text, ',');
    if (items.size() != 3) throw UsageError("--angles needs three angles: ang1,ang2,ang3");
    std::array<std::string, 3> angles;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& item = items[i];
        double value = 0;
        const char* end = item.data() + item.size();
        const auto [ptr, ec] = std::from_chars(item.data(), end, value);
        // A number with "." only: the text goes into the export as typed.
        if (item.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
            throw UsageError("--angles: '" + item + "' is not a number");
        angles[i] = item;
    }
    return angles;
}

int RunDirectionsFile(const FitCommandOptions& options, bool asJson, std::ostream& out, const RunConsole& console)
{
    std::ostream& err = console.err;
    auto fail = [&](int status, const std::string& message) {
        WriteError(out, err, asJson, message);
        return FinishOutput(out, err, status);
    };
    const RoleBlocks roleBlocks = ParseRoleBlocks(*options.directions);
    const std::array<std::string, 3> angles =
        options.angles ? ParseAngles(*options.angles) : std::array<std::string, 3>{"0", "0", "0"};

    // The blocks of the file; a fault names the block and the line.
    std::vector<VariogramBlock> blocks;
    try {
        blocks = ReadVariogramBlocks(ReadInputSource(options.file));
    } catch (const std::exception& e) {
        return fail(kExitLoadFailed, std::string(kFileErrorsText) + "\n" + e.what());
    }
    RoleAssignment roles;  // the blocks counted from 0, as the Directions window holds them
    for (const Role role : kRoles) {
        const std::optional<int> block = roleBlocks[Index(role)];
        if (!block) continue;
        if (static_cast<std::size_t>(*block) > blocks.size())
            return fail(kExitUsage, "--directions: block " + std::to_string(*block) + " is not in the file (" +
                                        std::to_string(blocks.size()) + " blocks)");
        roles.blocks[Index(role)] = static_cast<std::size_t>(*block - 1);
    }
    // A block with nothing to fit takes no role, as in the Directions window.
    std::vector<std::optional<Role>> rolesOfBlocks(blocks.size());
    for (const Role role : kRoles)
        if (roles.blocks[Index(role)]) rolesOfBlocks[*roles.blocks[Index(role)]] = role;
    if (const RoleAssignment checked = AssignRoles(rolesOfBlocks, blocks); !checked.valid())
        return fail(kExitLoadFailed, std::string(kFileErrorsText) + "\n" + checked.problem);
    std::optional<DirectionalData> data;
    try {
        data.emplace(MakeDirectionalData(blocks, roles));
    } catch (const KardelError& e) {
        return fail(kExitLoadFailed, std::string(kFileErrorsText) + "\n" + e.what());
    }

    MemoryDirectionsTable table;  // the Directions window's structure table
    DirectionsReport report;
    bool interrupted = false;
    try {
        TickModels(table, options.models);
        const StructureTypeSet types = ReadTickedTypes(table);
        if (types == StructureTypeSet{}) return fail(kExitUsage, kSelectVariogramModelsText);
        if (options.cc && !options.refine) {
            TypeDirectionsTexts(table, options, *data);
            report.errors = ComputeDirectionalFitErrorTexts(table, &*data, CriterionOf(options), kDefaultRoundDigits);
            report.hasModel = true;
        } else {
            const FitOptions fit = FitOptionsOf(options);
            DirectionsConsole callback(console, data->lags(Role::Major).count() - 1);
            const auto started = std::chrono::steady_clock::now();
            const std::optional<StartPlan> refinement = RefinementPlan(table, options, *data);
            const DirectionalSummary summary =
                RunDirectionalMultiStart(*data, refinement ? *refinement : StartPlan::Fixed(types), fit, callback);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            if (summary.run.end == RunEnd::NoStart) return fail(kExitUsage, kNoStartMadeText);
            interrupted = summary.run.end == RunEnd::Cancelled;
            if (!summary.run.hasResult()) {
                if (!interrupted) return fail(kExitUsage, kNothingFittedText);
            } else {
                WriteDirectionalModel(table, summary.bestModel, *data, fit.roundDigits);
                report.errors = DirectionalRunFitErrorTexts(summary, *data, fit.roundDigits);
                report.hasModel = true;
            }
            report.message = interrupted ? kCanceledText : kFinishedText;
            report.run = RunTotalsOf(summary.run, elapsed.count());
            report.summary = MakeDirectionalRunReportWithWarnings(summary, *data, fit, elapsed.count());
        }
        // A cancelled run's best so far is printed, never exported over an earlier file.
        if (options.exportPath && !interrupted) {
            RecordingMessageSink refused;
            const std::string& target = *options.exportPath;
            const bool written = target == "-"
                                     ? WriteDirectionalExport(table, UsedRoles(roles), angles, out, refused)
                                     : WriteDirectionalExport(table, UsedRoles(roles), angles, target, refused);
            if (!written) return fail(kExitUsage, refused.messages.empty() ? kSelectModelsText : refused.messages.front());
        }
    } catch (const UsageError& e) {
        return fail(kExitUsage, e.what());
    } catch (const KardelError& e) {
        return fail(kExitError, e.what());
    }

    if (asJson) {
        WriteJson(out, options, table, report, *data, roleBlocks, blocks, angles);
    } else {
        PrintReport(out, table, report, *data, roleBlocks, blocks, CriterionOf(options), options.summary);
    }
    return FinishOutput(out, err, interrupted ? kExitInterrupted : kExitDone);
}

} // namespace kardel::cli
