// Shared pieces of the fitting-engine tests: a recording fitting host, lag tables built from
// literal rows, and small experimental variogram files.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "FitRun.h"
#include "InputFile.h"
#include "LagTable.h"

namespace kardel::testing {

// Records what the run asks of its window. Calls is the ordered log, without ProcessMessages
// (counted in ProcessCount) so that a log does not depend on the number of iterations.
class TFakeHost : public TFitHost {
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
    void StartCompleted(const TFitWorkspace& ws) override
    {
        ++StartsCompleted;
        BestErrors.push_back(ws.BestError);
        if (OnStartCompleted) OnStartCompleted(ws);
    }

    // Settings.
    int Method = 0;
    int Digits = 5;
    const TFitSession* Session = nullptr;  // to note Running while a message box is open
    std::function<void()> OnProcessMessages;
    std::function<void()> OnKeepResponsive;
    std::function<void(const TFitWorkspace&)> OnStartCompleted;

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
inline void FillLags(Tlag& lags, std::initializer_list<TLagEntry> rows)
{
    for (const TLagEntry& row : rows) {
        TLagEntry* entry = nullptr;
        lags.Add(entry);
        *entry = row;
    }
}

// An experimental variogram file held in memory, read and normalised as a load would.
inline void LoadBytes(TVariogramData& data, std::string_view bytes)
{
    ReadInputBytes(bytes, data);
}

// A file whose start at lag 13 never settles with nugget, spherical and exponential under
// weighted least squares.
inline constexpr char kEndlessStartFile[] = R"(Synthetic semivariogram
   1     10.03687      1.1673330     582     1.2345     2.3456
   2     19.71740      2.3718489     516     1.2345     2.3456
   3     30.24836      4.7670813     200     1.2345     2.3456
   4     39.53585      6.9035661     520     1.2345     2.3456
   5     50.55267      8.7644931     295     1.2345     2.3456
   6     59.12361     10.3541659     261     1.2345     2.3456
   7     69.80712     11.7603014     438     1.2345     2.3456
   8     79.18305     12.9579164     113     1.2345     2.3456
   9     89.02467     11.9756660      41     1.2345     2.3456
  10    101.41701     12.1871254      45     1.2345     2.3456
  11    109.04121     12.8358823     210     1.2345     2.3456
  12    119.24150     14.2179483     243     1.2345     2.3456
  13    130.15297     12.3104867     241     1.2345     2.3456
  14    141.95957     12.1187509     432     1.2345     2.3456
  15    149.09455     12.2574827     189     1.2345     2.3456
  16    158.86630     12.7882283     379     1.2345     2.3456
  17    168.98693     12.4589533     386     1.2345     2.3456
  18    177.65652     12.4689439     403     1.2345     2.3456
)";

// Exactly nugget 0.25 + spherical (c 0.75, a 100): the fit reaches a criterion of 0, where the
// search direction vanishes.
inline constexpr char kExactModelFile[] = R"(Synthetic semivariogram
   1     10.00000      0.3621250     101     1.2345     2.3456
   2     20.00000      0.4720000     102     1.2345     2.3456
   3     30.00000      0.5773750     103     1.2345     2.3456
   4     40.00000      0.6760000     104     1.2345     2.3456
   5     50.00000      0.7656250     105     1.2345     2.3456
   6     60.00000      0.8440000     106     1.2345     2.3456
   7     70.00000      0.9088750     107     1.2345     2.3456
   8     80.00000      0.9580000     108     1.2345     2.3456
   9     90.00000      0.9891250     109     1.2345     2.3456
  10    100.00000      1.0000000     110     1.2345     2.3456
  11    110.00000      1.0000000     111     1.2345     2.3456
  12    120.00000      1.0000000     112     1.2345     2.3456
  13    130.00000      1.0000000     113     1.2345     2.3456
  14    140.00000      1.0000000     114     1.2345     2.3456
  15    150.00000      1.0000000     115     1.2345     2.3456
)";

// Ten lags of a noisy Gaussian-shaped variogram with the zero lag first.
inline constexpr char kGaussianTenFile[] = R"(Semivariogram of water table depth (m)
    1       0.000      0.00000       310      12.48000      12.48000
    2      57.302      0.07587       902      12.46022      12.47920
    3     107.289      0.13872      1807      12.47521      12.47764
    4     148.407      0.21061      2620      12.48475      12.48932
    5     194.756      0.30652      2830      12.48790      12.47489
    6     248.693      0.43414      3401      12.46764      12.49285
    7     291.632      0.53539      3229      12.48725      12.49843
    8     346.103      0.65140      3674      12.48570      12.50060
    9     406.464      0.76178      3223      12.48019      12.48248
   10     452.607      0.83465      3043      12.49811      12.46539
   11     493.754      0.87043      2920      12.46272      12.47370
)";

} // namespace kardel::testing
