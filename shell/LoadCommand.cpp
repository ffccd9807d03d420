// Loading the experimental variogram file, with the message of its outcome.
#include "shell/LoadCommand.h"

#include <exception>
#include <optional>

namespace kardel {

bool LoadInputBytes(std::string_view bytes, VariogramData& data, MessageSink& sink)
{
    bool loaded = true;
    try {
        ReadInputBytes(bytes, data);
    } catch (...) {
        ResetForLoad(data);
        loaded = false;
    }
    sink.showMessage(loaded ? kFileLoadedText : kFileErrorsText);
    return loaded;
}

namespace {

// The whole file, or nullopt after showing the load's error message.
std::optional<std::string> ReadForLoad(const std::string& fileName, VariogramData& data, MessageSink& sink)
{
    // Nothing of an earlier load survives, even when the file cannot be opened.
    ResetForLoad(data);
    try {
        return ReadInputSource(fileName);
    } catch (...) {
        ResetForLoad(data);
        sink.showMessage(kFileErrorsText);
        return std::nullopt;
    }
}

} // namespace

bool LoadInputFile(const std::string& fileName, VariogramData& data, MessageSink& sink)
{
    const std::optional<std::string> bytes = ReadForLoad(fileName, data, sink);
    return bytes && LoadInputBytes(*bytes, data, sink);
}

InputFileLoad LoadInputBytesBlocks(std::string_view bytes, VariogramData& data, MessageSink& sink)
{
    InputFileLoad result;
    // One block: the one-block load itself, its reading and its messages.
    if (SplitVariogramBlocks(bytes).size() == 1) {
        result.loaded = LoadInputBytes(bytes, data, sink);
        return result;
    }
    ResetForLoad(data);
    try {
        result.blocks = ReadVariogramBlocks(bytes);
    } catch (const std::exception& e) {
        sink.showMessage(std::string(kFileErrorsText) + "\n" + e.what());
    }
    return result;
}

InputFileLoad LoadInputFileBlocks(const std::string& fileName, VariogramData& data, MessageSink& sink)
{
    const std::optional<std::string> bytes = ReadForLoad(fileName, data, sink);
    if (!bytes) return {};
    return LoadInputBytesBlocks(*bytes, data, sink);
}

bool LoadChosenBlock(const VariogramBlock& block, VariogramData& data, MessageSink& sink)
{
    bool loaded = true;
    try {
        LoadBlock(block, data);
    } catch (...) {
        ResetForLoad(data);
        loaded = false;
    }
    sink.showMessage(loaded ? kFileLoadedText : kFileErrorsText);
    return loaded;
}

std::string BlockListText(const VariogramBlock& block, std::size_t number)
{
    return std::to_string(number) + "  " + block.title + "  (" + std::to_string(block.lagCount()) + " lags, " +
           std::to_string(block.totalPairs) + " pairs)";
}

} // namespace kardel
