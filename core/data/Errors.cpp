// Formatting of the system's parameterised error texts.
#include "core/data/Errors.h"

namespace kardel {

std::string ListIndexMessage(std::int32_t index)
{
    std::string text = SListIndexError;
    text.replace(text.find("%d"), 2, std::to_string(index));
    return text;
}

std::string InvalidFloatMessage(const std::string& text)
{
    std::string message = SInvalidFloat;
    message.replace(message.find("%s"), 2, text);
    return message;
}

EListError::EListError(std::int32_t index) : EKardelError(ListIndexMessage(index)) {}

EConvertError::EConvertError(const std::string& text) : EKardelError(InvalidFloatMessage(text)) {}

} // namespace kardel
