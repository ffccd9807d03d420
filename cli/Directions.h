// kardel-fit --directions: the joint fit of one anisotropic model to the blocks of several
// directions of one file, the fit error of a typed anisotropic model, and its export.
#pragma once

#include <ostream>

#include "cli/Modes.h"
#include "cli/Options.h"

namespace kardel::cli {

// kardel-fit FILE --directions ...: loads the blocks of the file, then runs the joint fit, or with
// --cc and --a computes the fit error of the typed model; writes the export and the report.
// Returns the exit status.
[[nodiscard]] int RunDirectionsFile(const FitCommandOptions& options, bool asJson, std::ostream& out,
                                    const RunConsole& console);

} // namespace kardel::cli
