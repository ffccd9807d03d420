// Where the program reports to the user: the window shows a modal box, the console prints,
// tests record.
#pragma once

#include <string>
#include <vector>

namespace kardel {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows a message and returns when the user has seen it (a modal box in the window).
    virtual void showMessage(const std::string& text) = 0;
};

// Keeps every message, in order: for the command line, which prints them where it decides, and
// for tests.
class RecordingMessageSink final : public MessageSink {
public:
    void showMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

} // namespace kardel
