// kardel-fit's options, as CLI11 parses them, and the checks of their combinations.
#include <cmath>
#include "cli/Options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <charconv>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/model/StructureType.h"
#include "shell/Session.h"

namespace kardel::cli {
namespace {

// A file name that begins with '-' reads as an option: the hint that says how to give one.
std::string WithDashFileHint(const CLI::App& app, int argc, const char* const* argv, std::string message)
{
    // Starts at 1 to pass over the program name, and stops at the first argument that looks like
    // an option but is not registered in `app`; if there is none, the parser's message is returned
    // unchanged.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Whatever follows "--" is positional, so a leading '-' there cannot have been read as an
        // option.
        if (arg == "--") break;
        // A lone "-" has size 1 and is passed over: it stands for standard input or output, not
        // for an option.
        if (arg.size() < 2 || arg[0] != '-') continue;
        // Cutting at '=' lets "--jobs=4" be looked up as "--jobs"; without '=', find gives npos
        // and substr keeps the whole argument.
        if (app.get_option_no_throw(arg.substr(0, arg.find('='))) != nullptr) continue;
        return message + " (a file name that begins with '-' goes after '--': kardel-fit [OPTIONS] -- " + arg + ")";
    }
    return message;
}

// The keys --method takes, in the order of the criteria table.
std::vector<std::string> CriterionKeys()
{
    std::vector<std::string> keys;
    for (const CriterionInfo& info : kCriteria) keys.emplace_back(info.key);
    return keys;
}

// FILE is required unless a list gives the files; a batch writes no one export.
void CheckBatchOptions(FitCommandOptions& opt)
{
    if (opt.files.empty() && !opt.filesFrom) throw UsageError("FILE is required");
    // The single-file path loads `file`, not `files`, so the first name is copied there.
    if (!opt.files.empty()) opt.file = opt.files.front();
    if (IsBatch(opt) && opt.exportPath)
        throw UsageError("--export writes one model: it takes a single FILE, not a batch");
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

// --directions and --angles on the command line.
void AddDirectionsOptions(CLI::App& app, FitCommandOptions& options)
{
    app.add_option("--directions", options.directions,
                   "joint fit of the blocks of several directions: major=N[,minor=M][,vertical=V] (blocks from 1)");
    app.add_option("--angles", options.angles,
                   "with --directions: ang1,ang2,ang3 of the major direction in degrees, for the export (default 0,0,0)");
}

// How --directions and --angles combine with the other options; throws UsageError.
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

} // namespace

bool IsBatch(const FitCommandOptions& options)
{
    // A list file or --resume makes a batch even when only one file is named.
    return options.files.size() > 1 || options.filesFrom.has_value() || options.resume.has_value();
}

// Scans the raw arguments because RunKardelFit needs the answer before ParseOptions, which may
// throw: a usage error can then still be written as JSON.
bool WantsJson(int argc, const char* const* argv)
{
    // The min keeps the range valid when argc is 0: it is then empty instead of starting past its
    // end.
    return std::any_of(argv + std::min(argc, 1), argv + argc, [](const char* a) { return std::string(a) == "--json"; });
}

std::optional<FitCommandOptions> ParseOptions(int argc, const char* const* argv, std::ostream& out)
{
    FitCommandOptions opt;
    CLI::App app{"Fits a nested variogram model to an experimental variogram file.", "kardel-fit"};
    app.add_option("FILE", opt.files,
                   "experimental variogram file (title line, then lag, distance, value, pairs; - for standard "
                   "input); several: a batch, which fits a file of several blocks block by block");
    app.add_option("--models", opt.models, "ticked structures: " + ModelNames(","));
    app.add_option("--method", opt.method, "fit criterion: ls (least squares) or wls (weighted least squares)")
        ->check(CLI::IsMember(CriterionKeys()));
    app.add_option("--cc", opt.cc, "typed contributions of the ticked rows, in row order (raw units)");
    app.add_option("--a", opt.a, "typed ranges of the ticked rows, in row order (empty for the nugget)");
    app.add_option("--export", opt.exportPath, "write the model export file to this path (used unchanged; - for standard output)");
    app.add_option("--block", opt.block, "the block (1-based) of a file of several blocks, used as a file holding it alone; "
                   "in a batch, block N of every file");
    app.add_flag("--lags", opt.lags, "print the loaded lag table (normalised) and MaxGamma; every block's for a file of several "
                 "(in a batch, one result a block)");
    app.add_flag("--json", opt.json,
                 "print one JSON object; in a batch one a line, for each file or each block of a file of several, "
                 "with \"file\" (and \"block\") first");
    app.add_option("--jobs", opt.jobs, "threads for the independent starts (default: all cores)");
    app.add_option("--files-from", opt.filesFrom, "batch: fit the files listed in this file, one a line (- for standard input)");
    app.add_option("--resume", opt.resume, "batch: skip the files and blocks already in this JSON Lines output of an earlier batch");
    app.add_flag("--across-files", opt.acrossFiles,
                 "batch: the --jobs threads fit that many files (or blocks) at once, one thread each, instead of "
                 "the starts of one file after another; the lines keep the order of the files and blocks");
    app.add_flag("--summary", opt.summary, "print the run summary and the warnings on the best model");
    app.add_flag("--permissible", opt.permissible,
                 "fit permissible models only: contributions 0 or more, ranges above 0 and at most --max-range, "
                 "power exponents inside (0, 2)");
    app.add_option("--max-range", opt.maxRange,
                   "with --permissible: the largest range (raw distance; default three times the largest lag distance)");
    AddDirectionsOptions(app, opt);
    AddRefineOption(app, opt);
    AddResidualsOption(app, opt);
    AddSessionOption(app, opt);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        throw UsageError(WithDashFileHint(app, argc, argv, e.what()));
    }
    ApplySessionOption(opt, app);
    CheckBatchOptions(opt);
    if (opt.jobs < 0) throw UsageError("--jobs must be 0 (all cores) or more");
    if (opt.block && *opt.block < 1) throw UsageError("--block counts from 1: give a block number of 1 or more");
    if (opt.cc.has_value() != opt.a.has_value()) throw UsageError("--cc and --a go together");
    CheckDirectionsOptions(opt);
    if (!std::isfinite(opt.maxRange) || opt.maxRange < 0) throw UsageError("--max-range must be a distance above 0");
    if (opt.maxRange > 0 && !opt.permissible) throw UsageError("--max-range goes with --permissible");
    CheckRefineOption(opt);
    CheckResidualsOption(opt);
    // The lag table alone has no model to export: the export would be empty.
    if (opt.lags && opt.exportPath && !opt.cc)
        throw UsageError("--export needs a model: --lags alone fits nothing (give --cc and --a, or leave out --lags)");
    return opt;
}

std::string ModelNames(std::string_view separator)
{
    std::string names;
    for (const StructureTypeInfo& info : kStructureTypes) {
        if (!names.empty()) names += separator;
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values other than EOF.
        for (const char ch : info.name) names += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return names;
}

void AddRefineOption(CLI::App& app, FitCommandOptions& options)
{
    app.add_flag("--refine", options.refine,
                 "one start from the typed model of --cc and --a instead of one from every lag (the Refine button)");
}

void CheckRefineOption(const FitCommandOptions& options)
{
    if (!options.refine) return;
    if (!options.cc) throw UsageError("--refine starts from a typed model: give --cc and --a");
    if (options.lags) throw UsageError("--refine fits a model: it does not go with --lags");
}

void AddSessionOption(CLI::App& app, FitCommandOptions& options)
{
    app.add_option("--session", options.session,
                   "a session file (.kardel) of the window: fits its variogram file, block, ticked rows, method and "
                   "settings, or gives the Fit Error of its typed model (with --refine: refines it)");
}

void ApplySessionOption(FitCommandOptions& options, const CLI::App& app)
{
    if (!options.session) return;
    if (!options.files.empty() || options.filesFrom) throw UsageError("--session names its variogram file: give no FILE with it");
    Session session;
    try {
        session = ReadSessionFile(*options.session);
    } catch (const SessionError& e) {
        throw UsageError(e.what());
    }
    const std::string variogram = ResolvedVariogramPath(*options.session, session.variogram);
    if (const std::optional<std::string> problem = VariogramFileProblem(session, variogram)) {
        if (!std::filesystem::is_regular_file(variogram)) throw UsageError(*problem);
        options.sessionNote = problem;
    }
    options.files = {variogram};
    const auto given = [&app](const char* name) { return app.count(name) > 0; };
    if (!given("--block") && session.block) options.block = session.block;
    if (!given("--method")) options.method = session.method;
    if (!given("--permissible")) options.permissible = session.permissible;
    if (!given("--max-range") && session.permissible) options.maxRange = session.maxRange;
    if (given("--models") || given("--cc")) return;
    // The ticked rows become --models; their texts --cc and --a where every one has its values.
    std::vector<std::string> models;
    std::vector<std::string> cc;
    std::vector<std::string> a;
    bool typed = true;
    for (const SessionRow& row : session.rows) {
        if (!row.ticked) continue;
        const auto type = std::find_if(kStructureTypes.begin(), kStructureTypes.end(),
                                       [&row](const StructureTypeInfo& info) { return info.name == row.structure; });
        if (type == kStructureTypes.end()) continue;
        const bool oneParameter = ParameterCountOf(type->type) == 1;
        typed = typed && !row.cc.empty() && (oneParameter || !row.a.empty());
        models.emplace_back(type->name);
        cc.push_back(row.cc);
        a.push_back(oneParameter ? std::string() : row.a);
    }
    const auto join = [](const std::vector<std::string>& items) {
        std::string text;
        for (std::size_t i = 0; i < items.size(); ++i) text += (i > 0 ? "," : "") + items[i];
        return text;
    };
    options.models = join(models);
    if (typed && !models.empty()) {
        options.cc = join(cc);
        options.a = join(a);
    }
}

void AddResidualsOption(CLI::App& app, FitCommandOptions& options)
{
    app.add_flag("--residuals", options.residuals,
                 "print the model's residual at every lag (lag, distance, value, model, residual, weighted under wls, "
                 "pairs); with --json the key \"residuals\"");
}

void CheckResidualsOption(const FitCommandOptions& options)
{
    if (!options.residuals) return;
    if (options.lags && !options.cc) throw UsageError("--residuals needs a model: give --cc and --a, or leave out --lags");
    if (options.directions) throw UsageError("--residuals goes with the model of one table, not with --directions");
}

Criterion CriterionOf(const FitCommandOptions& options)
{
    return CriterionWithKey(options.method).value_or(Criterion::LeastSquares);
}

FitOptions FitOptionsOf(const FitCommandOptions& options)
{
    FitOptions fit;
    fit.criterion = CriterionOf(options);
    fit.jobs = JobCount(options);
    fit.onlyJobsThatPay = true;
    fit.permissible = options.permissible;
    fit.maxRange = options.maxRange;
    return fit;
}

int JobCount(const FitCommandOptions& options)
{
    // hardware_concurrency may return 0 when the count is unknown, so the max guarantees one
    // thread. With 8 reported, --jobs 0 gives 8 and --jobs 3 gives 3.
    return options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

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

StructureTypeSet ModelTypes(const std::string& models)
{
    StructureTypeSet types{};
    if (models.empty()) return types;
    for (const std::string& name : SplitList(models)) {
        const std::optional<StructureType> type = StructureTypeNamed(name);
        if (!type) throw UsageError("unknown model '" + name + "' (use " + ModelNames(", ") + ")");
        types[Index(*type)] = true;
    }
    return types;
}

std::string RoleKey(Role role)
{
    std::string key(RoleName(role));
    key[0] = static_cast<char>(key[0] - 'A' + 'a');
    return key;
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

} // namespace kardel::cli
