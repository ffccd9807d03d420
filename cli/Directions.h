// kardel-fit --directions: the joint fit of one anisotropic model to the blocks of several
// directions of one file, the fit error of a typed anisotropic model, and its export.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>

#include "cli/Modes.h"
#include "cli/Options.h"
#include "core/fit/DirectionalFit.h"

namespace CLI {
class App;
}

namespace kardel::cli {

// The blocks (1-based) of the roles that --directions names; unused roles have none.
using RoleBlocks = std::array<std::optional<int>, kRoleCount>;

// The key of a role in --directions and in the JSON: "major", "minor", "vertical".
[[nodiscard]] std::string RoleKey(Role role);

// Adds --directions and --angles to the command line.
void AddDirectionsOptions(CLI::App& app, FitCommandOptions& options);

// Checks how --directions and --angles combine with the other options; throws UsageError.
void CheckDirectionsOptions(const FitCommandOptions& options);

// "major=N[,minor=M][,vertical=V]": Major required, each role at most once, each block at most
// once, blocks counted from 1. Throws UsageError.
[[nodiscard]] RoleBlocks ParseRoleBlocks(const std::string& text);

// "A1,A2,A3": three numbers with "." as the decimal point, kept as typed for the export. Throws
// UsageError.
[[nodiscard]] std::array<std::string, 3> ParseAngles(const std::string& text);

// kardel-fit FILE --directions ...: loads the blocks of the file, then runs the joint fit, or with
// --cc and --a computes the fit error of the typed model; writes the export and the report.
// Returns the exit status.
[[nodiscard]] int RunDirectionsFile(const FitCommandOptions& options, bool asJson, std::ostream& out,
                                    const RunConsole& console);

} // namespace kardel::cli
