// Loading the experimental variogram file as the window and kardel-fit do: read, normalise,
// and report the outcome to the user.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"
#include "shell/MessageSink.h"

namespace kardel {

// Reads the file `fileName` ("-": standard input) into data.lags, normalises it and reports
// "File is Loaded Successfully." or "There are some Errors at your input File!" to `sink`, the
// latter with a line break and the fault's detail (FaultText: where it stands and what was found,
// or the system's reason a file cannot be opened or read). Never throws.
// A failed load leaves the table empty and MaxGamma at -1. Returns true on success.
bool LoadInputFile(const std::string& fileName, VariogramData& data, MessageSink& sink);

// LoadInputFile over bytes already in memory: the same reading, state and messages.
bool LoadInputBytes(std::string_view bytes, VariogramData& data, MessageSink& sink);

// The outcome of a load that knows files of several blocks.
struct InputFileLoad {
    bool loaded = false;                 // the file held one block and was loaded (as LoadInputFile)
    std::vector<VariogramBlock> blocks;  // the file holds several blocks: none is loaded yet

    [[nodiscard]] bool hasSeveralBlocks() const { return blocks.size() > 1; }
};

// The load of the window and of kardel-fit. A file of one block loads exactly as LoadInputFile
// does (data, result and message). A file of several blocks loads nothing and shows no message:
// `data` is left empty with MaxGamma -1, and the blocks come back for the caller to choose one
// (LoadChosenBlock). A file of several blocks with a fault in any block loads nothing and shows
// kFileErrorsText, then a line break and the fault naming the block and the line. Never throws.
[[nodiscard]] InputFileLoad LoadInputFileBlocks(const std::string& fileName, VariogramData& data, MessageSink& sink);

// LoadInputFileBlocks over bytes already in memory.
[[nodiscard]] InputFileLoad LoadInputBytesBlocks(std::string_view bytes, VariogramData& data, MessageSink& sink);

// Loads `block` as a file holding that block alone loads: the same lags and MaxGamma digit for
// digit, and the same message ("File is Loaded Successfully.", or "There are some Errors at
// your input File!" and the fault's detail when it holds no lag or its normalisation fails,
// leaving the table empty and MaxGamma -1).
// Never throws; returns true on success.
bool LoadChosenBlock(const VariogramBlock& block, VariogramData& data, MessageSink& sink);

// The line that lists block `number` (1-based) for a choice among blocks:
// "2  Semivariogram tail:Zn head:Zn direction  2  (10 lags, 3120 pairs)".
[[nodiscard]] std::string BlockListText(const VariogramBlock& block, std::size_t number);

} // namespace kardel
