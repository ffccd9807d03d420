// kardel-fit over many files: each file fitted in turn with the same options, one result a
// file, the batch going on after a failure.
#pragma once

#include <istream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/Modes.h"
#include "cli/Options.h"

namespace kardel::cli {

// One file as kardel-fit fits it (the options' `file`): the report on `out`, errors as JSON
// with `asJson` or on the console's stream. Returns the exit status.
int RunOneFile(const FitCommandOptions& options, bool asJson, std::ostream& out, const RunConsole& console);

// The file names of a --files-from list: one a line, empty lines (and a '\r' before the line
// end) left out.
[[nodiscard]] std::vector<std::string> ReadFileList(std::istream& list);

// The files of the JSON Lines output of an earlier batch: the "file" member of every line that
// reads as a JSON object; a line that does not (cut off by an ended batch) is passed over.
[[nodiscard]] std::set<std::string> FilesDone(std::istream& earlier);

// The line of one file of a batch: its report or error line with "file" as the first member.
[[nodiscard]] std::string WithFileMember(const std::string& jsonLine, const std::string& file);

// Fits the batch of `options` (the FILEs, then the --files-from list, less those of --resume)
// and writes one result a file; the bar of files done on the console's stream when its
// progress is set. Returns 0, 1 when some file failed, 2 for a list that cannot be read, 130
// when Ctrl-C ended the batch.
int RunBatch(const FitCommandOptions& options, std::ostream& out, const RunConsole& console);

// The batch bar "[###   ] done/total files, F failed, about S s left" on `err`, redrawn in place.
void DrawBatchProgress(std::ostream& err, int done, int total, int failed, double secondsLeft);

} // namespace kardel::cli
