// Loading the experimental variogram file, with the message of its outcome.
#include "shell/LoadCommand.h"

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

bool LoadInputFile(const std::string& fileName, VariogramData& data, MessageSink& sink)
{
    // Nothing of an earlier load survives, even when the file cannot be opened.
    ResetForLoad(data);
    std::string bytes;
    try {
        bytes = ReadWholeFile(fileName);
    } catch (...) {
        ResetForLoad(data);
        sink.showMessage(kFileErrorsText);
        return false;
    }
    return LoadInputBytes(bytes, data, sink);
}

} // namespace kardel
