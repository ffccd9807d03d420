// Shared pieces of the fitting-engine tests: a recording fitting host, lag tables built from
// literal rows, and small experimental variogram files.
#pragma once

#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/FitRun.h"
#include "core/io/VariogramReader.h"
#include "core/data/LagTable.h"

namespace kardel::test {

// Records what the run asks of its window. Calls is the ordered log, without ProcessMessages
// (counted in ProcessCount) so that a log does not depend on the number of iterations.
class FakeFitHost : public FitHost {
public:
    void ShowMessage(const std::string& text) override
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

// Appends literal rows (Distance, Gamma, Pairs) to a lag table; the values are used as they
// are, that is as normalised values.
inline void FillLags(LagTable& lags, std::initializer_list<LagEntry> rows)
{
    for (const LagEntry& row : rows) {
        LagEntry* entry = nullptr;
        lags.add(entry);
        *entry = row;
    }
}

// An experimental variogram file held in memory, read and normalised as a load would.
inline void LoadBytes(VariogramData& data, std::string_view bytes)
{
    ReadInputBytes(bytes, data);
}

// The bytes of tests/fixtures/<name>, read once: the reference stays valid for the whole run,
// so tables of std::string_view may hold it. Throws when the file cannot be read. Among them:
// endless-start.out:
// A file whose start at lag 13 never settles with nugget, spherical and exponential under
// weighted least squares.
// exact-model.out:
// Exactly nugget 0.25 + spherical (c 0.75, a 100): the fit reaches a criterion of 0, where the
// search direction vanishes.
// gaussian-ten.out:
// Ten lags of a noisy Gaussian-shaped variogram with the zero lag first.
inline const std::string& FixtureBytes(std::string_view name)
{
    static std::map<std::string, std::string, std::less<>> cache;
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = cache.find(name); found != cache.end()) return found->second;
    const std::string path = std::string(KARDEL_SOURCE_DIR "/tests/fixtures/") + std::string(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open fixture " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return cache.emplace(std::string(name), bytes.str()).first->second;
}

} // namespace kardel::test
