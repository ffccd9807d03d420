// A recording fitting host for the tests of the window's fitting run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/FitRun.h"

namespace kardel::test {

// Records what the run asks of its window. Calls is the ordered log, without ProcessMessages
// (counted in ProcessCount) so that a log does not depend on the number of iterations.
class FakeFitHost : public FitHost {
public:
    void showMessage(const std::string& text) override
    {
        Messages.push_back(text);
        Calls.push_back("ShowMessage " + text);
        RunningAtMessage.push_back(Session != nullptr && Session->Running);
    }
    void ProcessMessages() override
    {
        ++ProcessCount;
        if (OnProcessMessages) OnProcessMessages();
    }
    void KeepResponsive() override
    {
        ++KeepResponsiveCount;
        if (OnKeepResponsive) OnKeepResponsive();
    }
    void SetCancelLook(bool cancel) override
    {
        CancelLook = cancel;
        Calls.push_back(cancel ? "SetCancelLook 1" : "SetCancelLook 0");
    }
    void SetMethodEnabled(bool enabled) override
    {
        MethodEnabled = enabled;
        Calls.push_back(enabled ? "SetMethodEnabled 1" : "SetMethodEnabled 0");
    }
    [[nodiscard]] int MethodIndex() const override { return Method; }
    void SetProgressMax(int maximum) override
    {
        ProgressMax = maximum;
        Calls.push_back("SetProgressMax " + std::to_string(maximum));
    }
    void SetProgress(int position) override
    {
        Progress = position;
        ProgressLog.push_back(position);
    }
    void SetFitErrorText(const std::string& text) override
    {
        FitErrorText = text;
        Calls.push_back("SetFitErrorText " + text);
    }
    [[nodiscard]] int RoundDigits() const override { return Digits; }
    void StartCompleted(const FitWorkspace& ws) override
    {
        ++StartsCompleted;
        BestErrors.push_back(ws.BestError);
        if (OnStartCompleted) OnStartCompleted(ws);
    }

    // Settings.
    int Method = 0;
    int Digits = 5;
    const FitSession* Session = nullptr;  // to note Running while a message box is open
    std::function<void()> OnProcessMessages;
    std::function<void()> OnKeepResponsive;
    std::function<void(const FitWorkspace&)> OnStartCompleted;

    // Record.
    std::vector<std::string> Calls;
    std::vector<std::string> Messages;
    std::vector<bool> RunningAtMessage;
    std::vector<int> ProgressLog;
    std::vector<double> BestErrors;  // BestError after each completed start
    int ProcessCount = 0;
    std::uint64_t KeepResponsiveCount = 0;
    int StartsCompleted = 0;
    bool CancelLook = false;
    bool MethodEnabled = true;
    int ProgressMax = -1;
    int Progress = -1;
    std::string FitErrorText = "(untouched)";
};

} // namespace kardel::test
