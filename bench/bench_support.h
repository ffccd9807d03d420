// Helpers shared by the benchmarks.
#pragma once

#include <string>

#include "core/io/VariogramReader.h"
#include "shell/LoadCommand.h"

namespace kardel::bench {

// Loads examples/<name> of the source tree as the window would, without its message box.
inline bool LoadSample(const std::string& name, VariogramData& data)
{
    class SilentSink final : public MessageSink {
    public:
        void showMessage(const std::string&) override {}
    } sink;
    return LoadInputFile(std::string(KARDEL_SOURCE_DIR) + "/examples/" + name, data, sink);
}

} // namespace kardel::bench
