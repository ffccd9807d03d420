// Formatting of the system's parameterised error texts.
#include "core/data/Errors.h"

namespace kardel {

std::string ListIndexMessage(std::int32_t index)
{
    std::string text = kListIndexPattern;
    // The marker gives way to the digits by plain replacement: index -1 reads "List index out of
    // bounds (-1)".
    text.replace(text.find("%d"), 2, std::to_string(index));
    return text;
}

std::string InvalidFloatMessage(const std::string& text)
{
    std::string message = kInvalidFloatPattern;
    // Only the pattern's own marker is replaced, so a percent sign in `text` stays as typed.
    message.replace(message.find("%s"), 2, text);
    return message;
}

ListIndexError::ListIndexError(std::int32_t index) : KardelError(ListIndexMessage(index)) {}

ConversionError::ConversionError(const std::string& text) : KardelError(InvalidFloatMessage(text)) {}

} // namespace kardel
