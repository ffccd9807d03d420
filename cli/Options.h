// kardel-fit's command line: the options, their checks and the usage errors.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/fit/DirectionalFit.h"
#include "core/fit/FitOptions.h"
#include "core/model/Criteria.h"
#include "core/model/StructureType.h"

namespace CLI {
class App;
}

namespace kardel::cli {

struct FitCommandOptions {
    std::string file;                         // the one FILE; the first of several in a batch
    std::vector<std::string> files;           // every FILE given on the command line
    std::optional<std::string> filesFrom;     // --files-from: a list of files, one a line ("-": stdin)
    std::optional<std::string> resume;        // --resume: JSON Lines of an earlier batch
    std::string models = "nugget,spherical";  // the ticked rows, by name
    std::string method = "ls";                // a criterion key: ls or wls
    std::optional<std::string> cc;            // typed contributions: the typed mode
    std::optional<std::string> a;             // typed ranges, with cc
    std::optional<std::string> exportPath;    // "-" for standard output
    std::optional<int> block;                 // --block: the block (1-based) of a file of several
    bool lags = false;
    bool json = false;
    int jobs = 0;  // 0: one thread per core
    bool acrossFiles = false;  // a batch fits `jobs` files at once, each on one thread
    bool summary = false;  // print the run summary and the warnings as text
    std::optional<std::string> directions;  // --directions major=N[,minor=M][,vertical=V]: the joint fit
    std::optional<std::string> angles;      // --angles A1,A2,A3, with --directions
    bool permissible = false;               // --permissible: the fit within the bounds of a variogram model
    double maxRange = 0;                    // --max-range: the range bound (0: three times the largest lag distance)
    bool refine = false;  // --refine: one start from the typed model of --cc and --a
    bool residuals = false;  // --residuals: the table of the model's residuals per lag
    std::optional<std::string> session;      // --session: a .kardel file gives FILE, block, rows, method, settings
    std::optional<std::string> sessionNote;  // what the session's check found (a changed variogram file)
};

// A bad argument: exit status 2 with the message.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --json anywhere among the arguments. Errors are then printed as JSON as well, those of the
// parse itself included.
[[nodiscard]] bool WantsJson(int argc, const char* const* argv);

// Parses the arguments (argv[0] is the program) and checks how the options combine. Prints the
// help to `out` and returns nullopt for --help. Throws UsageError with the message to print;
// a word that reads as an unknown option gets the hint for file names that begin with '-'.
[[nodiscard]] std::optional<FitCommandOptions> ParseOptions(int argc, const char* const* argv, std::ostream& out);

// Several files, a list of files or a resumed batch: each file is fitted in turn.
[[nodiscard]] bool IsBatch(const FitCommandOptions& options);

// The structure type names as --models takes them, in table order and lower case, joined by
// `separator`: "nugget,spherical,exponential,gaussian,power" for ",".
[[nodiscard]] std::string ModelNames(std::string_view separator);

// The items of a list separated by `separator`: "" gives one empty item, "a,,b" three.
[[nodiscard]] std::vector<std::string> SplitList(const std::string& text, char separator = ',');

// The structure types that --models names (a comma list of structure names, case ignored): the
// types of every start of the fit, and the rows the report ticks. Throws UsageError for an
// unknown name.
[[nodiscard]] StructureTypeSet ModelTypes(const std::string& models);

// --refine, and its check: it needs the typed model of --cc and --a, and fits.
void AddRefineOption(CLI::App& app, FitCommandOptions& options);
void CheckRefineOption(const FitCommandOptions& options);
// --residuals, and its check: it needs a model of one table (not --lags alone, not --directions).
void AddResidualsOption(CLI::App& app, FitCommandOptions& options);
void CheckResidualsOption(const FitCommandOptions& options);
// --session, and what it gives: FILE (resolved from the session's folder), --block, --models
// (the ticked rows), --cc and --a (the rows' texts, when every ticked row has both), --method,
// --permissible and --max-range. Options given beside it win. Throws UsageError for a session
// that cannot be read, a FILE beside it, or a variogram file that is not there.
void AddSessionOption(CLI::App& app, FitCommandOptions& options);
void ApplySessionOption(FitCommandOptions& options, const CLI::App& app);

// The criterion whose key --method gives (ls, wls).
[[nodiscard]] Criterion CriterionOf(const FitCommandOptions& options);

// The options of a fitting run: the criterion, the threads (only as many as pay), the
// permissible fit and its range bound.
[[nodiscard]] FitOptions FitOptionsOf(const FitCommandOptions& options);

// The threads of a fitting run: --jobs, or one per core for 0.
[[nodiscard]] int JobCount(const FitCommandOptions& options);

// The blocks (1-based) of the roles that --directions names; unused roles have none.
using RoleBlocks = std::array<std::optional<int>, kRoleCount>;

// The key of a role in --directions and in the JSON: "major", "minor", "vertical".
[[nodiscard]] std::string RoleKey(Role role);

// "major=N[,minor=M][,vertical=V]": Major required, each role at most once, each block at most
// once, blocks counted from 1. Throws UsageError.
[[nodiscard]] RoleBlocks ParseRoleBlocks(const std::string& text);

// "A1,A2,A3": three numbers with "." as the decimal point, kept as typed for the export. Throws
// UsageError.
[[nodiscard]] std::array<std::string, 3> ParseAngles(const std::string& text);

} // namespace kardel::cli
