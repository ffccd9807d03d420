// kardel-fit --directions: the blocks of the roles, the joint fit or the typed anisotropic
// model's fit error, the anisotropic export and the report.
#include "cli/Directions.h"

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
#include "core/io/GslibExport.h"
#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"
#include "shell/CellText.h"
#include "shell/ExportCommand.h"
#include "shell/FormatValue.h"
#include "shell/RunController.h"
#include "shell/TypedModel.h"

namespace kardel::cli {
namespace {

using nlohmann::json;

std::vector<std::string> Split(const std::string& text, char separator)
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

// The ticked types of --models, in table order; throws UsageError for an unknown name.
StructureTypeSet TypesOf(const FitCommandOptions& options)
{
    MemoryModelTable table;
    TickModels(table, options.models);
    StructureTypeSet types{};
    for (const StructureTypeInfo& info : kStructureTypes) types[Index(info.type)] = table.isChecked(RowOf(info.type));
    return types;
}

// What the report shows of the model: per structure its texts, as the model table would.
struct StructureTexts {
    StructureType type = StructureType::Nugget;
    std::string cc;
    std::array<std::string, kRoleCount> a;  // the used roles' ranges (power: its exponent)
};

struct DirectionsReport {
    std::vector<StructureTexts> structures;
    std::string fitErrorText;                            // the total, "?" for an incomplete typed model
    std::array<std::string, kRoleCount> roleErrorTexts;  // each used role's own error
    std::string message;
    std::optional<RunTotals> run;
};

// The typed model of --cc and --a, or nullopt where it is incomplete (an empty text, a negative
// nugget or range), as the model table's typed model leaves "?" in the Fit Error box.
// Conversion errors propagate; a list of the wrong length is a usage error.
std::optional<DirectionalModel> TypedModelOf(const std::vector<StructureTexts>& typed, const DirectionalData& data)
{
    DirectionalModel model;
    bool complete = true;
    for (const StructureTexts& t : typed) {
        DirectionalStructure s;
        s.type = t.type;
        if (t.cc.empty()) return std::nullopt;
        s.c = NormaliseGamma(CellTextToFloat(t.cc), data.maxGamma());
        if (ParameterCountOf(t.type) == 1) {
            if (NormaliseGamma(0, data.maxGamma()) > s.c) complete = false;
        } else {
            for (const Role role : data.usedRoles()) {
                const std::string& text = t.a[Index(role)];
                if (text.empty()) return std::nullopt;
                s.a[Index(role)] = CellTextToFloat(text);
                if (s.a[Index(role)] < 0) complete = false;
            }
        }
        model.append(s);
    }
    if (!complete) return std::nullopt;
    return model;
}

// The texts of --cc and --a for the ticked types: one entry per ticked type each; an entry of
// --a is "hmax:hmin:vert" with the parts of the used roles (a power structure: its one exponent;
// the nugget: not read).
std::vector<StructureTexts> TypedTexts(const StructureTypeSet& types, const FitCommandOptions& options,
                                       const DirectionalData& data)
{
    const std::vector<std::string> cc = Split(*options.cc, ',');
    const std::vector<std::string> a = Split(*options.a, ',');
    std::vector<StructureTexts> typed;
    for (const StructureTypeInfo& info : kStructureTypes)
        if (types[Index(info.type)]) typed.push_back({info.type, {}, {}});
    if (cc.size() != typed.size() || a.size() != typed.size())
        throw UsageError("--cc and --a need one entry per ticked row (" + std::to_string(typed.size()) + ")");
    for (std::size_t i = 0; i < typed.size(); ++i) {
        StructureTexts& t = typed[i];
        t.cc = cc[i];
        if (ParameterCountOf(t.type) == 1) continue;
        const std::vector<std::string> parts = Split(a[i], ':');
        if (parts.size() > kRoleCount)
            throw UsageError("--a: '" + a[i] + "' has more than three ranges (hmax:hmin:vert)");
        if (!Info(t.type).hasRange) {
            // One exponent for every direction.
            if (parts.size() > 1)
                throw UsageError("--a: the " + std::string(Info(t.type).name) +
                                 " structure has one exponent for every direction: give it once");
            for (const Role role : data.usedRoles()) t.a[Index(role)] = parts[0];
            continue;
        }
        for (const Role role : data.usedRoles()) {
            if (Index(role) >= parts.size())
                throw UsageError("--a: '" + a[i] + "' has no " + RoleKey(role) + " range (hmax:hmin:vert)");
            t.a[Index(role)] = parts[Index(role)];
        }
    }
    return typed;
}

// The texts of a fitted model: contributions multiplied back by MaxGamma, ranges as fitted.
std::vector<StructureTexts> FittedTexts(const DirectionalModel& model, const DirectionalData& data)
{
    std::vector<StructureTexts> texts;
    for (const DirectionalStructure& s : model.used()) {
        StructureTexts t{s.type, FormatValue(DenormaliseGamma(s.c, data.maxGamma())), {}};
        if (ParameterCountOf(s.type) != 1)
            for (const Role role : data.usedRoles()) t.a[Index(role)] = FormatValue(s.a[Index(role)]);
        texts.push_back(t);
    }
    return texts;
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

// The export of the model texts: the nugget on line 1, every other structure with its ranges
// (an unused minor or vertical range repeats the one before it). nullopt: nothing to export.
std::optional<GslibModel> ExportOf(const std::vector<StructureTexts>& texts, const DirectionalData& data,
                                   const std::array<std::string, 3>& angles)
{
    GslibModel model;
    model.angles = angles;
    for (const StructureTexts& t : texts) {
        if (Info(t.type).gslibCode == 0) {
            model.nugget = ExportCellText(t.cc);
            continue;
        }
        GslibStructure s{t.type, ExportCellText(t.cc), ExportCellText(t.a[Index(Role::Major)])};
        if (data.uses(Role::Minor)) s.aMinor = ExportCellText(t.a[Index(Role::Minor)]);
        if (data.uses(Role::Vertical)) s.aVertical = ExportCellText(t.a[Index(Role::Vertical)]);
        model.structures.push_back(s);
    }
    if (model.structures.empty()) return std::nullopt;
    return model;
}

void WriteExport(const GslibModel& model, const std::string& target, std::ostream& out)
{
    if (target != "-") {
        WriteGslibModel(target, model);
        return;
    }
    out << FormatGslibModel(model);
    out.flush();
    if (!out) throw InputOutputError("cannot write the model export to standard output");
}

void PrintReport(std::ostream& out, const DirectionsReport& report, const DirectionalData& data,
                 const RoleBlocks& roleBlocks, const std::vector<VariogramBlock>& blocks, Criterion criterion)
{
    char line[512];
    std::string header = "Model        Cc                  ";
    for (const Role role : data.usedRoles()) {
        std::snprintf(line, sizeof line, " %-19s", ("a " + RoleKey(role)).c_str());
        header += line;
    }
    while (!header.empty() && header.back() == ' ') header.pop_back();
    out << header << '\n';
    for (const StructureTexts& t : report.structures) {
        std::string text;
        std::snprintf(line, sizeof line, "%-12s %-20s", Info(t.type).name.data(), t.cc.c_str());
        text = line;
        if (ParameterCountOf(t.type) != 1) {
            for (const Role role : data.usedRoles()) {
                std::snprintf(line, sizeof line, " %-19s", t.a[Index(role)].c_str());
                text += line;
            }
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << '\n';
    }
    for (const Role role : data.usedRoles()) {
        const int block = *roleBlocks[Index(role)];
        std::snprintf(line, sizeof line, "%-12s block %-3d error %-12s %s\n", RoleName(role).data(), block,
                      report.roleErrorTexts[Index(role)].c_str(),
                      blocks[static_cast<std::size_t>(block - 1)].title.c_str());
        out << line;
    }
    out << "Fit Error    " << report.fitErrorText << "  (" << Info(criterion).name << ")\n";
    if (!report.message.empty()) out << report.message << '\n';
}

void WriteJson(std::ostream& out, const FitCommandOptions& options, const DirectionsReport& report,
               const DirectionalData& data, const RoleBlocks& roleBlocks, const std::vector<VariogramBlock>& blocks,
               const std::array<std::string, 3>& angles)
{
    json result = {{"count", data.lags(Role::Major).count()}, {"max_gamma", data.maxGamma()}, {"method", options.method}};
    if (report.run) {
        result["best_error"] = report.run->bestError;
        result["starts"] = report.run->startsMade;
        result["starts_computed"] = report.run->startsMade - report.run->startsReused;
        result["starts_reused"] = report.run->startsReused;
        result["objective_evaluations"] = report.run->evaluations;
        result["seconds"] = report.run->seconds;
    }
    json rows = json::object();
    for (const StructureTexts& t : report.structures) {
        json cells = {{"cc", t.cc}};
        if (ParameterCountOf(t.type) != 1) cells["a"] = t.a[Index(Role::Major)];
        rows[std::string(Info(t.type).name)] = cells;
    }
    result["rows"] = rows;
    result["fit_error"] = report.fitErrorText;
    result["angles"] = angles;
    json directions = json::object();
    for (const Role role : data.usedRoles()) {
        const int block = *roleBlocks[Index(role)];
        json ranges = json::object();
        for (const StructureTexts& t : report.structures)
            if (ParameterCountOf(t.type) != 1) ranges[std::string(Info(t.type).name)] = t.a[Index(role)];
        directions[RoleKey(role)] = {{"block", block},
                                     {"title", blocks[static_cast<std::size_t>(block - 1)].title},
                                     {"count", data.lags(role).count()},
                                     {"error", report.roleErrorTexts[Index(role)]},
                                     {"ranges", ranges}};
    }
    result["directions"] = directions;
    if (!report.message.empty()) result["message"] = report.message;
    out << DumpJson(result) << '\n';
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
    if (options.summary) throw UsageError("--summary reports the fit of one block: it does not go with --directions");
}

RoleBlocks ParseRoleBlocks(const std::string& text)
{
    RoleBlocks blocks;
    for (const std::string& item : Split(text, ',')) {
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
    const std::vector<std::string> items = Split(text, ',');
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
        blocks = ReadVariogramBlocks(ReadWholeFile(options.file));
    } catch (const std::exception& e) {
        return fail(kExitLoadFailed, std::string(kFileErrorsText) + "\n" + e.what());
    }
    std::array<std::span<const LagEntry>, kRoleCount> raw{};
    std::array<bool, kRoleCount> used{};
    for (const Role role : kRoles) {
        const std::optional<int> block = roleBlocks[Index(role)];
        if (!block) continue;
        if (static_cast<std::size_t>(*block) > blocks.size())
            return fail(kExitUsage, "--directions: block " + std::to_string(*block) + " is not in the file (" +
                                        std::to_string(blocks.size()) + " blocks)");
        raw[Index(role)] = blocks[static_cast<std::size_t>(*block - 1)].lags;
        used[Index(role)] = true;
    }
    std::optional<DirectionalData> data;
    try {
        data.emplace(raw, used);
    } catch (const KardelError& e) {
        return fail(kExitLoadFailed, std::string(kFileErrorsText) + "\n" + e.what());
    }

    DirectionsReport report;
    bool interrupted = false;
    try {
        const StructureTypeSet types = TypesOf(options);
        if (types == StructureTypeSet{}) return fail(kExitUsage, kSelectVariogramModelsText);
        if (options.cc) {
            report.structures = TypedTexts(types, options, *data);
            const std::optional<DirectionalModel> model = TypedModelOf(report.structures, *data);
            const DirectionalError error =
                model ? DirectionalCriterionError(CriterionOf(options), *model, *data) : DirectionalError{};
            report.fitErrorText = model ? FormatValue(error.total) : "?";
            for (const Role role : data->usedRoles())
                report.roleErrorTexts[Index(role)] = model ? FormatValue(error.perRole[Index(role)]) : "?";
        } else {
            FitOptions fit;
            fit.criterion = CriterionOf(options);
            fit.jobs = JobCount(options);
            fit.onlyJobsThatPay = true;
            DirectionsConsole callback(console, data->lags(Role::Major).count() - 1);
            const auto started = std::chrono::steady_clock::now();
            const DirectionalSummary summary = RunDirectionalMultiStart(*data, StartPlan::Fixed(types), fit, callback);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            if (summary.run.end == RunEnd::NoStart) return fail(kExitUsage, kNoStartMadeText);
            interrupted = summary.run.end == RunEnd::Cancelled;
            if (!summary.run.hasResult()) {
                if (!interrupted) return fail(kExitUsage, kNothingFittedText);
            } else {
                report.structures = FittedTexts(summary.bestModel, *data);
                report.fitErrorText = FormatValue(summary.run.bestError);
                for (const Role role : data->usedRoles())
                    report.roleErrorTexts[Index(role)] = FormatValue(summary.bestErrors.perRole[Index(role)]);
            }
            report.message = interrupted ? kCanceledText : kFinishedText;
            report.run = RunTotals{summary.run.bestError, summary.run.startsMade, summary.run.startsReused,
                                   summary.run.evaluations, elapsed.count()};
        }
        // A cancelled run's best so far is printed, never exported over an earlier file.
        if (options.exportPath && !interrupted) {
            const std::optional<GslibModel> model = ExportOf(report.structures, *data, angles);
            if (!model) return fail(kExitUsage, kSelectModelsText);
            WriteExport(*model, *options.exportPath, out);
        }
    } catch (const UsageError& e) {
        return fail(kExitUsage, e.what());
    } catch (const KardelError& e) {
        return fail(kExitError, e.what());
    }

    if (asJson) {
        WriteJson(out, options, report, *data, roleBlocks, blocks, angles);
    } else {
        PrintReport(out, report, *data, roleBlocks, blocks, CriterionOf(options));
    }
    return FinishOutput(out, err, interrupted ? kExitInterrupted : kExitDone);
}

} // namespace kardel::cli
