// Helpers shared by the benchmarks.
#pragma once

#include <string>

#include "core/io/VariogramReader.h"

namespace kardel::bench {

// Loads examples/<name> of the source tree as the window would, without its message box.
inline bool LoadSample(const std::string& name, VariogramData& data)
{
    ResetForLoad(data);
    try {
        ReadInputBytes(ReadWholeFile(std::string(KARDEL_SOURCE_DIR) + "/examples/" + name), data);
        return true;
    } catch (...) {
        ResetForLoad(data);
        return false;
    }
}

} // namespace kardel::bench
