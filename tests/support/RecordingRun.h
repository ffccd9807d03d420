// Records what a RunController shows of a run: its states, progress, Fit Error text, best model
// so far and messages, in one ordered log, with hooks for the test to act inside the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/model/NestedModel.h"
#include "shell/MessageSink.h"
#include "shell/RunController.h"

namespace kardel::test {

[[nodiscard]] inline const char* RunStateName(RunState state)
{
    switch (state) {
    case RunState::Idle: return "Idle";
    case RunState::Starting: return "Starting";
    case RunState::Iterating: return "Iterating";
    case RunState::Cancelling: return "Cancelling";
    case RunState::Finishing: return "Finishing";
    }
    return "?";
}

// Observer and message sink of one controller. `calls` is the ordered log without the event
// processing and keep-alive calls (counted apart), so that a log does not depend on the number of
// iterations: "progressRange 10", "state Starting", "state Iterating", "fitError 0.12345",
// "state Finishing", "message Finished excutation of KDL", "state Idle".
class RecordingRun final : public RunObserver, public MessageSink {
public:
    void showMessage(const std::string& text) override
    {
        messages.push_back(text);
        calls.push_back("message " + text);
        runningAtMessage.push_back(controller != nullptr && controller->running());
    }
    void runStateChanged(RunState newState) override
    {
        state = newState;
        calls.push_back(std::string("state ") + RunStateName(newState));
    }
    void progressRangeChanged(int maximum) override
    {
        progressMax = maximum;
        calls.push_back("progressRange " + std::to_string(maximum));
    }
    void progressChanged(int position) override
    {
        progress = position;
        progressLog.push_back(position);
    }
    void fitErrorTextChanged(const std::string& text) override
    {
        fitErrorText = text;
        calls.push_back("fitError " + text);
    }
    void bestSoFar(const NestedModel& best, double bestError) override
    {
        ++startsCompleted;
        bestErrors.push_back(bestError);
        if (onBestSoFar) onBestSoFar(best);
    }
    void processEvents() override
    {
        ++processCount;
        if (onProcessEvents) onProcessEvents();
    }
    void keepAlive() override
    {
        ++keepAliveCount;
        if (onKeepAlive) onKeepAlive();
    }

    // Settings.
    const RunController* controller = nullptr;  // to note running() while a message box is open
    std::function<void()> onProcessEvents;
    std::function<void()> onKeepAlive;
    std::function<void(const NestedModel&)> onBestSoFar;

    // Record.
    std::vector<std::string> calls;
    std::vector<std::string> messages;
    std::vector<bool> runningAtMessage;
    std::vector<int> progressLog;
    std::vector<double> bestErrors;  // the best error after each completed start
    int processCount = 0;
    std::uint64_t keepAliveCount = 0;
    int startsCompleted = 0;
    RunState state = RunState::Idle;
    int progressMax = -1;
    int progress = -1;
    std::string fitErrorText = "(untouched)";
};

} // namespace kardel::test
