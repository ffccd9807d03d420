// Loading the experimental variogram file as the window and kardel-fit do: read, normalise,
// and report the outcome to the user.
#pragma once

#include <string>
#include <string_view>

#include "core/io/VariogramReader.h"
#include "shell/MessageSink.h"

namespace kardel {

// Reads the file `fileName` into data.lags, normalises it and reports "File is Loaded
// Successfully." or "There are some Errors at your input File!" to `sink`. Never throws.
// A failed load leaves the table empty and MaxGamma at -1. Returns true on success.
bool LoadInputFile(const std::string& fileName, VariogramData& data, MessageSink& sink);

// LoadInputFile over bytes already in memory: the same reading, state and messages.
bool LoadInputBytes(std::string_view bytes, VariogramData& data, MessageSink& sink);

} // namespace kardel
