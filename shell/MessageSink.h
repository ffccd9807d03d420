// Where the core reports to the user: the window shows a modal box, the console prints.
#pragma once

#include <string>

namespace kardel {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows a message and returns when the user has seen it (a modal box in the window).
    virtual void ShowMessage(const std::string& text) = 0;
};

} // namespace kardel
