// Loading the experimental variogram file, with the message of its outcome.
#include "shell/LoadCommand.h"

#include <exception>
#include <optional>

namespace kardel {

namespace {

// The message of a failed load: the one error message, then on a line of its own where the
// fault stands and what was found.
void ShowLoadFault(MessageSink& sink, const std::string& detail)
{
    sink.showMessage(std::string(kFileErrorsText) + "\n" + detail);
}

} // namespace

bool LoadInputBytes(std::string_view bytes, VariogramData& data, MessageSink& sink)
{
    const std::optional<ReadFault> fault = TryReadInputBytes(bytes, data);
    if (fault) {
        ShowLoadFault(sink, FaultText(*fault));
        return false;
    }
    sink.showMessage(kFileLoadedText);
    return true;
}

namespace {

// The whole file, or nullopt after showing the load's error message.
std::optional<std::string> ReadForLoad(const std::string& fileName, VariogramData& data, MessageSink& sink)
{
    // Nothing of an earlier load survives, even when the file cannot be opened.
    ResetForLoad(data);
    try {
        return ReadInputSource(fileName);
    } catch (const std::exception& e) {
        ResetForLoad(data);
        ShowLoadFault(sink, e.what());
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
        ShowLoadFault(sink, e.what());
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
    const std::optional<ReadFault> fault = TryLoadBlock(block, data);
    if (fault) {
        ShowLoadFault(sink, FaultText(*fault));
        return false;
    }
    sink.showMessage(kFileLoadedText);
    return true;
}

std::string BlockListText(const VariogramBlock& block, std::size_t number)
{
    return std::to_string(number) + "  " + block.title + "  (" + std::to_string(block.lagCount()) + " lags, " +
           std::to_string(block.totalPairs) + " pairs)";
}

} // namespace kardel
