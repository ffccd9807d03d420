// kardel-fit on one file: the file loaded (one block of a file of several), then the fit, the
// typed model's fit error or the lag table, and the report.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "cli/Modes.h"
#include "cli/Options.h"
#include "core/io/VariogramReader.h"
#include "shell/MessageSink.h"

namespace kardel::cli {

// One file as kardel-fit fits it (the options' `file`): the report on `out`, errors as JSON
// with `asJson` or on the console's stream. Returns the exit status.
int RunOneFile(const FitCommandOptions& options, bool asJson, std::ostream& out, const RunConsole& console);

// What RunOneFile does once the lags are loaded (from the file, or from its block): the fit,
// the typed mode or the lag table, and the report. Returns the exit status.
int RunLoadedLags(const FitCommandOptions& options, const VariogramData& data, bool asJson, std::ostream& out,
                  const RunConsole& console);

// The error of --block N on a file of `count` blocks: "--block 4: the file holds 3 blocks".
[[nodiscard]] std::string NoSuchBlockText(int block, std::size_t count);

// The message of a load that failed: the sink's first, or kFileErrorsText.
[[nodiscard]] std::string LoadFailureText(const RecordingMessageSink& sink);

} // namespace kardel::cli
