// kardel-fit over many files: each file fitted in turn with the same options, one result a
// file (a block of a file of several blocks), the batch going on after a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/Modes.h"
#include "cli/Options.h"

namespace kardel::cli {

// The file names of a --files-from list: one a line, empty lines (and a '\r' before the line
// end) left out.
[[nodiscard]] std::vector<std::string> ReadFileList(std::istream& list);

// What the JSON Lines output of an earlier batch holds as done, error lines included.
struct BatchDone {
    std::set<std::string> files;                    // lines without "block": the whole file
    std::set<std::pair<std::string, int>> blocks;   // lines with "block": that block (1-based) of the file
    std::size_t lines = 0;                          // the lines read, each ended by its LF or not
    std::size_t batchLines = 0;                     // of them, those that tell a file or block done
    bool lastLineCut = false;                       // the last line has no line end: passed over
    std::uintmax_t wholeLinesBytes = 0;             // the bytes up to the last line end
    bool holdsNul = false;                          // a NUL byte: no text at all

    // The whole file is done: a line without "block" (a file of one block, or a file that failed).
    [[nodiscard]] bool hasFile(const std::string& file) const { return files.contains(file); }
    // Block `block` of the file is done, or the whole file.
    [[nodiscard]] bool hasBlock(const std::string& file, int block) const
    {
        return hasFile(file) || blocks.contains({file, block});
    }
};

// The lines of an earlier batch that read as a JSON object with a string "file" member; a line
// that does not, or whose "block" is not a whole number of 1 or more, is passed over, and so is
// a last line without its line end, whatever it holds (a line is written whole with its line
// end: one without was cut off by an ended batch or a full disk).
[[nodiscard]] BatchDone BatchLinesDone(std::istream& earlier);

// The line of one file of a batch: its report or error line with "file" as the first member,
// then "block" when given (a block of a file of several blocks).
[[nodiscard]] std::string WithFileMember(const std::string& jsonLine, const std::string& file,
                                         std::optional<int> block = std::nullopt);

// Fits the batch of `options` (the FILEs, then the --files-from list, less what --resume finds
// done) and writes one result a file, or one a block, in the order of the files and then of the
// blocks, for the files of several blocks (only block --block N of each file when given); the
// bar of files done on the console's stream when its progress is set. Returns 0, 1 when some
// file or block failed, 2 for a list that cannot be read, 130 when Ctrl-C ended the batch.
int RunBatch(const FitCommandOptions& options, std::ostream& out, const RunConsole& console);

// The batch bar "[###   ] done/total files, F failed, about S s left" on `err`, redrawn in place.
void DrawBatchProgress(std::ostream& err, int done, int total, int failed, double secondsLeft);

} // namespace kardel::cli
