// kardel-fit --directions: the blocks of the roles, the joint fit or the typed anisotropic
// model's fit error, the anisotropic export and the report.
#include "cli/Directions.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "core/data/Errors.h"
#include "core/fit/FitSummary.h"
#include "core/fit/PermissibleFit.h"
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

// One structure row of the joint model as the report shows it: its tick, the text of its Cc and,
// for a type of two parameters, the texts of its ranges along the used roles (a power
// structure's one exponent along each), as the Directions window's table shows them.
struct DirectionsRow {
    bool ticked = false;
    std::string cc;
    std::array<std::string, kRoleCount> a{};
};
using DirectionsRows = std::array<DirectionsRow, kStructureTypes.size()>;

// What the report shows: the rows of the model, the Fit Error boxes and the closing message.
struct DirectionsReport {
    bool hasModel = false;           // a typed or fitted model (not an interrupted run's nothing)
    DirectionsRows rows;
    DirectionalFitErrorTexts errors;  // the total, "?" for an incomplete typed model; each used role's own
    std::string message;
    std::optional<RunTotals> run;
    std::optional<RunReportWithWarnings> summary;  // of a fitting run: the window's summary and warnings
};

DirectionsRows TickedRows(const StructureTypeSet& types)
{
    DirectionsRows rows;
    for (const StructureTypeInfo& info : kStructureTypes) rows[Index(info.type)].ticked = types[Index(info.type)];
    return rows;
}

// The rows of the fitted model: the texts of its structures.
DirectionsRows FittedRows(const StructureTypeSet& types, const DirectionalModel& best, const DirectionalData& data,
                          int roundDigits)
{
    DirectionsRows rows = TickedRows(types);
    for (const DirectionalStructure& s : best.used()) {
        DirectionalCellTexts texts = DirectionalCellTextsOf(s, data, roundDigits);
        rows[Index(s.type)].cc = std::move(texts.cc);
        rows[Index(s.type)].a = std::move(texts.a);
    }
    return rows;
}

// The rows of --cc and --a as typed into the Directions window: one entry per structure each; an
// entry of --a is "hmax:hmin:vert" with the parts of the used roles (a power structure: its one
// exponent; the nugget: not read). Throws UsageError for lists of the wrong length or form.
DirectionsRows TypedRows(const StructureTypeSet& types, const FitCommandOptions& options, const DirectionalData& data)
{
    DirectionsRows rows = TickedRows(types);
    for (const TypedEntry& entry : TypedEntries(types, *options.cc, *options.a)) {
        DirectionsRow& row = rows[Index(entry.type)];
        row.cc = entry.cc;
        if (ParameterCountOf(entry.type) == 1) continue;
        const std::vector<std::string> parts = SplitList(entry.a, ':');
        if (parts.size() > kRoleCount)
            throw UsageError("--a: '" + entry.a + "' has more than three ranges (hmax:hmin:vert)");
        if (!Info(entry.type).hasRange) {
            // One exponent for every direction: the merged cell of the range columns.
            if (parts.size() > 1)
                throw UsageError("--a: the " + std::string(Info(entry.type).name) +
                                 " structure has one exponent for every direction: give it once");
            for (const Role role : data.usedRoles()) row.a[Index(role)] = parts[0];
            continue;
        }
        // One rule for a range left out and one left empty ("300:150" and "300:150:"): the cell
        // of that direction stays empty, as in the window, and the model is incomplete.
        for (const Role role : data.usedRoles())
            row.a[Index(role)] = Index(role) < parts.size() ? parts[Index(role)] : std::string();
    }
    return rows;
}

// The rows in the Directions window's table: the export and the typed model's fit error read
// that table by the shell's rules.
MemoryDirectionsTable TableOf(const DirectionsRows& rows, const DirectionalData& data);

// --refine: the plan of one start from the typed model of --cc and --a; nullopt without
// --refine. Throws UsageError for a typed model with a gap.
std::optional<StartPlan> RefinementPlan(const StructureTypeSet& types, const FitCommandOptions& options,
                                        const DirectionalData& data)
{
    if (!options.refine) return std::nullopt;
    const DirectionalTypedModel typed = ReadDirectionalTableModel(TableOf(TypedRows(types, options, data), data), data);
    if (typed.gap != TypedModelGap::None) throw UsageError(kRefineNeedsModelText);
    return StartPlan::FromModel(typed.model);
}

MemoryDirectionsTable TableOf(const DirectionsRows& rows, const DirectionalData& data)
{
    MemoryDirectionsTable table;
    for (const StructureTypeInfo& info : kStructureTypes) {
        const DirectionsRow& row = rows[Index(info.type)];
        const int r = RowOf(info.type);
        table.setChecked(r, row.ticked);
        table.setCell(kCcColumn, r, row.cc);
        if (info.parameterCount == 1) continue;
        // A power structure's range cells are one merged cell: each role writes the one exponent.
        for (const Role role : data.usedRoles()) table.setCell(RangeColumnOf(role), r, row.a[Index(role)]);
    }
    return table;
}

// The rows as the one-direction report has them: a is the Major range.
ModelRows MajorRows(const DirectionsRows& rows)
{
    ModelRows major;
    for (const StructureTypeInfo& info : kStructureTypes) {
        const DirectionsRow& row = rows[Index(info.type)];
        major.rows[Index(info.type)] = {row.ticked, row.cc, row.a[Index(Role::Major)]};
    }
    return major;
}

// The ticked types of the report's model, in table order; none without a model.
std::vector<StructureType> ShownTypes(const DirectionsReport& report)
{
    std::vector<StructureType> types;
    if (!report.hasModel) return types;
    for (const StructureTypeInfo& info : kStructureTypes)
        if (report.rows[Index(info.type)].ticked) types.push_back(info.type);
    return types;
}

// `text` padded with blanks to `width` bytes (a longer text stays whole).
std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

void PrintReport(std::ostream& out, const DirectionsReport& report, const DirectionalData& data,
                 const RoleBlocks& roleBlocks, const std::vector<VariogramBlock>& blocks, Criterion criterion,
                 bool withSummary)
{
    // Texts of any length (cells, block titles) are written whole: no line buffer of a fixed size.
    std::string header = "Model        Cc                  ";
    for (const Role role : data.usedRoles()) header += " " + Padded("a " + RoleKey(role), 19);
    while (!header.empty() && header.back() == ' ') header.pop_back();
    out << header << '\n';
    for (const StructureType type : ShownTypes(report)) {
        const DirectionsRow& row = report.rows[Index(type)];
        std::string text = Padded(std::string(Info(type).name), 12) + " " + Padded(row.cc, 20);
        if (ParameterCountOf(type) != 1) {
            for (const Role role : data.usedRoles()) text += " " + Padded(row.a[Index(role)], 19);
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

void WriteJson(std::ostream& out, const FitCommandOptions& options, const DirectionsReport& report,
               const DirectionalData& data, const RoleBlocks& roleBlocks, const std::vector<VariogramBlock>& blocks,
               const std::array<std::string, 3>& angles)
{
    json result = {{"count", data.lags(Role::Major).count()}, {"max_gamma", data.maxGamma()}, {"method", options.method}};
    if (report.run) AddRunTotalsJson(result, *report.run);
    // The rows as the one-direction JSON has them, "a" the Major range.
    result["rows"] = report.hasModel ? RowsJson(MajorRows(report.rows)) : json::object();
    const std::vector<StructureType> shown = ShownTypes(report);
    result["fit_error"] = report.errors.total;
    result["angles"] = angles;
    json directions = json::object();
    for (const Role role : data.usedRoles()) {
        const int block = *roleBlocks[Index(role)];
        json ranges = json::object();
        for (const StructureType type : shown)
            if (ParameterCountOf(type) != 1) ranges[std::string(Info(type).name)] = report.rows[Index(type)].a[Index(role)];
        directions[RoleKey(role)] = {{"block", block},
                                     {"title", blocks[static_cast<std::size_t>(block - 1)].title},
                                     {"count", data.lags(role).count()},
                                     {"error", report.errors.perRole[Index(role)]},
                                     {"ranges", ranges}};
    }
    result["directions"] = directions;
    if (options.permissible && (!options.cc || options.refine)) {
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

} // namespace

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

    DirectionsReport report;
    bool interrupted = false;
    try {
        // --models is the plan of every start, and the rows a typed model fills.
        const StructureTypeSet types = ModelTypes(options.models);
        if (types == StructureTypeSet{}) return fail(kExitUsage, kSelectVariogramModelsText);
        report.rows = TickedRows(types);
        if (options.cc && !options.refine) {
            report.rows = TypedRows(types, options, *data);
            report.errors = ComputeDirectionalFitErrorTexts(TableOf(report.rows, *data), &*data, CriterionOf(options),
                                                            kDefaultRoundDigits);
            report.hasModel = true;
        } else {
            const FitOptions fit = FitOptionsOf(options);
            const auto started = std::chrono::steady_clock::now();
            DirectionalSummary summary;
            {
                ConsoleCallback callback(console, data->lags(Role::Major).count() - 1);
                const std::optional<StartPlan> refinement = RefinementPlan(types, options, *data);
                summary = RunDirectionalMultiStart(*data, refinement ? *refinement : StartPlan::Fixed(types), fit, callback);
            }
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            if (const std::optional<std::string> nothing = NothingFittedText(summary.run)) return fail(kExitUsage, *nothing);
            interrupted = summary.run.end == RunEnd::Cancelled;
            if (summary.run.hasResult()) {
                report.rows = FittedRows(types, summary.bestModel, *data, fit.roundDigits);
                report.errors = DirectionalRunFitErrorTexts(summary, *data, fit.roundDigits);
                report.hasModel = true;
            }
            report.message = ClosingMessage(summary.run);
            report.run = RunTotalsOf(summary.run, elapsed.count());
            report.summary = MakeDirectionalRunReportWithWarnings(summary, *data, fit, elapsed.count());
        }
        // A cancelled run's best so far is printed, never exported over an earlier file.
        if (options.exportPath && !interrupted) {
            RecordingMessageSink refused;
            const std::string& target = *options.exportPath;
            const MemoryDirectionsTable table = TableOf(report.rows, *data);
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
        WriteJson(out, options, report, *data, roleBlocks, blocks, angles);
    } else {
        PrintReport(out, report, *data, roleBlocks, blocks, CriterionOf(options), options.summary);
    }
    return FinishOutput(out, err, interrupted ? kExitInterrupted : kExitDone);
}

} // namespace kardel::cli
