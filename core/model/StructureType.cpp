// Look-up of the structure types by name.
#include "core/model/StructureType.h"

#include <algorithm>
#include <cctype>

namespace kardel {

// Scans kStructureTypes for a whole name, ignoring case; a prefix such as "Spher" fails the length
// test and gives nullopt.
std::optional<StructureType> StructureTypeNamed(std::string_view name)
{
    // tolower is undefined for negative char values, hence the unsigned cast.
    const auto lower = [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); };
    for (const StructureTypeInfo& info : kStructureTypes) {
        if (info.name.size() != name.size()) continue;
        if (std::equal(name.begin(), name.end(), info.name.begin(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return info.type;
    }
    return std::nullopt;
}

} // namespace kardel
