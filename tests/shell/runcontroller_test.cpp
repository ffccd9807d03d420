// Tests of the fitting run behind the Run button and of its parallel form for the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/Errors.h"
#include "core/model/Criteria.h"
#include "shell/FitRun.h"
#include "shell/FormatValue.h"
#include "shell/LoadCommand.h"
#include "shell/ParallelRun.h"
#include "tests/support/LagFixtures.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing::FillLags;
using testing::TFakeHost;

class FitRunTest : public ::testing::Test {
protected:
    void SetUp() override { Host.Session = &Session; }

    void Load(std::string_view bytes) { testing::LoadBytes(Data, bytes); }

    // Literal rows taken as normalised values, with a MaxGamma of 1.
    void Fill(std::initializer_list<TLagEntry> rows)
    {
        FillLags(Data.Lags, rows);
        Data.MaxGammaLag.Gamma = 1;
    }

    void Tick(std::initializer_list<int> rows)
    {
        for (int row = RowNugget; row <= RowPower; ++row) Table.SetChecked(row, false);
        for (const int row : rows) Table.SetChecked(row, true);
    }

    // Puts a text into every result cell, to see which ones the run clears or writes.
    void FillResultCells(const std::string& text)
    {
        for (int row = RowNugget; row <= RowPower; ++row) {
            Table.SetCell(ColCc, row, text);
            if (row != RowNugget) Table.SetCell(ColA, row, text);
        }
    }

    void Run() { FitRunClick(Session, Data, Table, Host); }

    void ExpectResultCellsEmpty()
    {
        for (int row = RowNugget; row <= RowPower; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(Table.Cell(ColCc, row), "");
            if (row != RowNugget) {
                EXPECT_EQ(Table.Cell(ColA, row), "");
            }
        }
    }

    void ExpectIdle()
    {
        EXPECT_TRUE(Host.MethodEnabled);
        EXPECT_FALSE(Host.CancelLook);
        EXPECT_FALSE(Session.Running);
    }

    TFitSession Session;
    TVariogramData Data;
    TMemoryModelTable Table;
    TFakeHost Host;
};

// --- messages and the states of the window --------------------------------------------------

TEST_F(FitRunTest, EmptyLagTableOnlyAsksForAnInputFile)
{
    FillResultCells("x");
    Run();
    EXPECT_THAT(Host.Calls, ElementsAre("ShowMessage " + std::string(SEnterInputFile)));
    EXPECT_TRUE(Host.ProgressLog.empty());
    EXPECT_EQ(Table.Cell(ColCc, RowNugget), "x");
}

TEST_F(FitRunTest, NoTickedRowAsksForModelsAndReturnsToIdle)
{
    Load(testing::FixtureBytes("gaussian-ten.out"));
    Tick({});
    FillResultCells("x");
    Run();
    EXPECT_THAT(Host.Calls, ElementsAre("SetProgressMax 10", "SetMethodEnabled 0",
                                        "ShowMessage " + std::string(SSelectVariogramModels), "SetMethodEnabled 1",
                                        "SetCancelLook 0"));
    ExpectResultCellsEmpty();
    ExpectIdle();
    EXPECT_EQ(Host.FitErrorText, "(untouched)");
    EXPECT_EQ(Session.StartsMade, 0);
}

TEST(FitRunNoStartTest, TableWithoutAStartLagSaysNoStartCouldBeMadeNotThatTheUserCancelled)
{
    struct TCase {
        const char* Name;
        std::vector<TLagEntry> Rows;
        int Jobs;  // 1: the window's run; more: the command line's threads
    };
    const std::vector<TLagEntry> oneLag = {{10, 0.5, 10}};
    const std::vector<TLagEntry> zeroDistances = {{0, 0.2, 10}, {0, 0.5, 10}, {0, 1, 3}};
    const TCase cases[] = {
        {"one lag", oneLag, 1},
        {"one lag, threads", oneLag, 3},
        {"every start lag at distance 0", zeroDistances, 1},
        {"every start lag at distance 0, threads", zeroDistances, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFitSession session;
        TVariogramData data;
        for (const TLagEntry& row : c.Rows) {
            TLagEntry* entry = nullptr;
            data.Lags.Add(entry);
            *entry = row;
        }
        data.MaxGammaLag.Gamma = 1;
        TMemoryModelTable table;
        TFakeHost host;
        (void)ParallelFitRun(session, data, table, host, c.Jobs);
        EXPECT_THAT(host.Messages, ElementsAre(SNoStartMade));
        EXPECT_EQ(session.StartsMade, 0);
        EXPECT_EQ(host.FitErrorText, "(untouched)");
        EXPECT_TRUE(host.MethodEnabled);
        EXPECT_FALSE(host.CancelLook);
        EXPECT_FALSE(session.Running);
        EXPECT_EQ(table.Cell(ColCc, RowNugget), "");
        EXPECT_EQ(table.Cell(ColA, RowSpherical), "");
    }
}

TEST_F(FitRunTest, TwoEntryTableRunsOneStartAndTalksToTheHostInOrder)
{
    Fill({{10, 0.4, 10}, {20, 0.9, 20}});
    Run();
    EXPECT_THAT(Host.Calls, ElementsAre("SetProgressMax 1", "SetMethodEnabled 0", "SetCancelLook 1",
                                        "SetFitErrorText " + FormatValue(Session.Workspace.BestError),
                                        "SetMethodEnabled 1", "SetCancelLook 0", "ShowMessage " + std::string(SFinished)));
    EXPECT_THAT(Host.ProgressLog, ElementsAre(0, 1));
    // Running stays set while the closing box is open.
    EXPECT_THAT(Host.RunningAtMessage, ElementsAre(true));
    EXPECT_FALSE(Session.Running);
    EXPECT_EQ(Session.StartsMade, 1);
    EXPECT_EQ(Host.StartsCompleted, 1);
}

TEST_F(FitRunTest, NormalRunEndsAtFullProgressAndWritesTheBestStart)
{
    Load(testing::FixtureBytes("gaussian-ten.out"));
    Tick({RowNugget, RowGaussian});
    Table.SetCell(ColCc, RowSpherical, "x");
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(SFinished));
    EXPECT_THAT(Host.ProgressLog, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
    EXPECT_EQ(Session.StartsMade, 10);
    EXPECT_EQ(Session.ObjectiveEvaluations, Session.Workspace.ObjectiveEvaluations);
    // BestError only ever falls; the box shows it in normalised units.
    for (std::size_t i = 1; i < Host.BestErrors.size(); ++i) EXPECT_LE(Host.BestErrors[i], Host.BestErrors[i - 1]);
    EXPECT_EQ(Host.FitErrorText, FormatValue(Session.Workspace.BestError));
    const TParamVector& best = Session.Workspace.BestX;
    EXPECT_EQ(Table.Cell(ColCc, RowNugget), FormatValue(DenormaliseGamma(std::fabs(best[0]), Data.MaxGamma())));
    EXPECT_EQ(Table.Cell(ColA, RowGaussian), FormatValue(std::fabs(best[1])));
    EXPECT_EQ(Table.Cell(ColCc, RowGaussian), FormatValue(DenormaliseGamma(best[2], Data.MaxGamma())));
    EXPECT_EQ(Table.Cell(ColCc, RowSpherical), "");  // cleared, not ticked
    EXPECT_EQ(Table.Cell(ColA, RowNugget), MergedHeaderText);
    ExpectIdle();
}

TEST_F(FitRunTest, EqualBestErrorsKeepTheEarliestStart)
{
    // Ranges enter the model as absolute values: starts at the distances 1 and -1 with the same
    // value give two vectors of the same criterion. Without iterations each start ends where it
    // began, and only a strict comparison keeps lag 1.
    Fill({{0, 0, 1}, {1, 0.4, 10}, {-1, 0.4, 10}});
    Tick({RowSpherical});
    Session.Workspace.MaxIterations = 0;
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(SFinished));
    ASSERT_EQ(Host.BestErrors.size(), 2U);
    EXPECT_EQ(Host.BestErrors[0], Host.BestErrors[1]);
    EXPECT_EQ(Table.Cell(ColA, RowSpherical), "1.00000");
    EXPECT_EQ(Table.Cell(ColCc, RowSpherical), "0.40000");
    // BestX is the whole vector of that start, the last start's X differs from it.
    EXPECT_EQ(Session.Workspace.BestX[0], 1);
    EXPECT_EQ(Session.Workspace.X[0], -1);
}

TEST_F(FitRunTest, CancelDuringAStartStillWritesTheBestResult)
{
    Load(testing::FixtureBytes("gaussian-ten.out"));
    // The Cancel click arrives while start 2 iterates: the run's handler is re-entered.
    Host.OnProcessMessages = [this] {
        if (Host.StartsCompleted == 1) FitRunClick(Session, Data, Table, Host);
    };
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(SCanceled));
    EXPECT_THAT(Host.ProgressLog, ElementsAre(0, 1));
    EXPECT_EQ(Session.StartsMade, 2);
    ASSERT_EQ(Host.BestErrors.size(), 2U);
    EXPECT_EQ(Session.Workspace.BestError, Host.BestErrors[1]);
    EXPECT_EQ(Host.FitErrorText, FormatValue(Session.Workspace.BestError));
    EXPECT_NE(Table.Cell(ColA, RowSpherical), "");
    ExpectIdle();
}

TEST_F(FitRunTest, KeepResponsiveComesEveryFewEvaluationsAndACancelThereEndsTheRun)
{
    Load(testing::FixtureBytes("gaussian-ten.out"));
    Tick({RowNugget, RowGaussian});
    Run();
    EXPECT_EQ(Host.KeepResponsiveCount, Session.ObjectiveEvaluations / KeepResponsiveEvaluations);

    // A Cancel click taken between two iterations' event processing ends the run at the next
    // iteration, with the best result so far written.
    TFakeHost cancelling;
    cancelling.OnKeepResponsive = [this] {
        if (Session.Running) Session.Running = false;
    };
    FitRunClick(Session, Data, Table, cancelling);
    EXPECT_THAT(cancelling.Messages, ElementsAre(SCanceled));
    EXPECT_NE(Table.Cell(ColA, RowGaussian), "");
    EXPECT_FALSE(Session.Running);
}

// A Cancel click taken by KeepResponsive in the middle of an iteration (a line search, a
// gradient, a later start's start-up) ends the start at the very evaluation that takes it; the
// run keeps a vector together with its own objective value.
TEST(FitRunCancelTest, CancelInsideAnIterationEndsTheStartAtOnceWithAConsistentBest)
{
    struct TCase {
        const char* Name;
        std::int32_t Lags;      // 0: the ten-lag Gaussian file
        std::uint64_t RaiseAt;  // the KeepResponsive call that clears Running
    };
    const TCase cases[] = {
        {"first iteration", 0, 1}, {"early", 0, 2},   {"later", 0, 5},       {"second start", 0, 30},
        {"further start", 0, 90},  {"late", 0, 200},  {"100001 lags", 100001, 20},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFitSession session;
        TVariogramData data;
        if (c.Lags == 0) {
            testing::LoadBytes(data, testing::FixtureBytes("gaussian-ten.out"));
        } else {
            for (std::int32_t i = 0; i < c.Lags; ++i) {
                TLagEntry* entry = nullptr;
                data.Lags.Add(entry);
                const double d = 0.01 * i;
                *entry = {d, 1 - std::exp(-d / 300), 100};
            }
            data.MaxGammaLag.Gamma = 1;
        }
        TMemoryModelTable table;
        table.SetChecked(RowNugget, true);
        table.SetChecked(RowSpherical, false);
        table.SetChecked(RowGaussian, true);
        TFakeHost host;
        std::uint64_t evaluationsAtCancel = 0;
        host.OnKeepResponsive = [&] {
            if (host.KeepResponsiveCount >= c.RaiseAt && session.Running) {
                session.Running = false;  // the Cancel click
                evaluationsAtCancel = session.Workspace.ObjectiveEvaluations;
            }
        };
        FitRunClick(session, data, table, host);
        ASSERT_NE(evaluationsAtCancel, 0U);
        EXPECT_EQ(session.Workspace.ObjectiveEvaluations, evaluationsAtCancel);
        EXPECT_THAT(host.Messages, ElementsAre(SCanceled));
        if (c.Lags > 0) {
            EXPECT_EQ(host.KeepResponsiveCount, evaluationsAtCancel);  // events at every evaluation
        }

        // BestError is the objective value of BestX.
        const TFitWorkspace& best = session.Workspace;
        ASSERT_LT(best.BestError, InitialBestError);
        TFitWorkspace check = best;
        std::atomic<bool> running{true};
        const TFitContext ctx{data.Lags, fmLeastSquares, 5, {}, running};
        EXPECT_EQ(FitObjective(check, ctx, best.BestX), best.BestError);
        EXPECT_EQ(host.FitErrorText, FormatValue(best.BestError));
    }
}

TEST_F(FitRunTest, CheckBoxesAreReadAfreshAtEveryStart)
{
    Load(testing::FixtureBytes("gaussian-ten.out"));
    std::vector<std::int32_t> counts;
    Host.OnStartCompleted = [&](const TFitWorkspace& ws) {
        counts.push_back(ws.StructureCount);
        Table.SetChecked(RowSpherical, false);
    };
    Run();
    ASSERT_EQ(counts.size(), 10U);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 1);
    // The write-back walks the list of the last start: the nugget alone.
    EXPECT_NE(Table.Cell(ColCc, RowNugget), "");
    EXPECT_EQ(Table.Cell(ColCc, RowSpherical), "");
}

// --- start values and write-back ------------------------------------------------------------

// The power law c * h^a of a straight-line least-squares fit of ln gamma over ln h, the plain
// power-law fit of other programs, with its exponent held inside [0, 2].
TModelStructure LogLogPowerFit(const Tlag& lags)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const TLagEntry& lag : lags.Entries()) {
        if (lag.Distance <= 0 || lag.Gamma <= 0) continue;
        const double x = std::log(lag.Distance), y = std::log(lag.Gamma);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    TModelStructure power{};
    power.ModelType = mtPower;
    power.A = std::clamp(slope, 0.0, 2.0);
    power.C = std::exp((sy - power.A * sx) / n);
    return power;
}

TEST_F(FitRunTest, NuggetAndPowerFitAtLeastAsWellAsAPlainPowerLawOnDistancesInTheHundreds)
{
    struct TCase { const char* File; int Method; };
    const TCase cases[] = {
        {"spherical-18.out", 0}, {"spherical-18.out", 1}, {"nested-25.out", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + (c.Method == 0 ? ", least squares" : ", weighted least squares"));
        testing::TRecordingSink sink;
        ASSERT_TRUE(LoadInputFile(std::string(KARDEL_SOURCE_DIR) + "/examples/" + c.File, Data, sink));
        TStructureList plain{};
        plain[0] = LogLogPowerFit(Data.Lags);
        const double plainError = CriterionError(MethodFromIndex(c.Method), plain, 1, Data.Lags);
        Tick({RowNugget, RowPower});
        Host.Method = c.Method;
        Host.Messages.clear();
        (void)ParallelFitRun(Session, Data, Table, Host, 4);
        EXPECT_THAT(Host.Messages, ElementsAre(SFinished));
        EXPECT_LE(Session.Workspace.BestError, plainError);
        // The fitted exponent lies where the power law is not a constant.
        const double exponent = std::fabs(Session.Workspace.BestX[1]);
        EXPECT_GE(exponent, 0);
        EXPECT_LE(exponent, 2);
    }
}

TEST(WriteBestResultTest, ContributionsInInputUnitsRangesAndNuggetAsAbsoluteValues)
{
    TFitWorkspace ws;
    ws.StructureCount = 2;
    ws.Structures[0].ModelType = mtNugget;
    ws.Structures[1].ModelType = mtSpherical;
    ws.BestX = {-0.1, -300, -0.2};
    TMemoryModelTable table;
    WriteBestResult(ws, 5, 5, table);
    EXPECT_EQ(table.Cell(ColCc, RowNugget), "0.50000");
    EXPECT_EQ(table.Cell(ColA, RowSpherical), "300.00000");
    EXPECT_EQ(table.Cell(ColCc, RowSpherical), "-1.00000");
    EXPECT_EQ(table.Cell(ColA, RowNugget), MergedHeaderText);
    EXPECT_EQ(table.Cell(ColCc, RowExponential), "");
}

// --- the mended faults ----------------------------------------------------------------------

TEST_F(FitRunTest, ErrorInsideARunReturnsToIdleAndWritesNothing)
{
    // The spherical start from lag 2 has a contribution of 0: weighted least squares divides by it.
    Fill({{0, 0, 1}, {10, 0.5, 10}, {20, 0, 10}, {30, 1, 10}});
    Tick({RowSpherical});
    Host.Method = 1;
    FillResultCells("x");
    EXPECT_THAT([&] { Run(); }, ThrowsMessage<EZeroDivide>(StrEq(SDivByZero)));
    ExpectIdle();
    ExpectResultCellsEmpty();
    EXPECT_EQ(Host.FitErrorText, "(untouched)");
    EXPECT_TRUE(Host.Messages.empty());
}

TEST_F(FitRunTest, LagOfZeroDistanceIsNoStart)
{
    // An exponential start with the range 0 of the middle lag would divide by zero.
    Fill({{0, 0, 1}, {10, 0.3, 10}, {0, 0.5, 3}, {20, 0.6, 10}, {30, 0.8, 10}});
    Tick({RowNugget, RowExponential});
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(SFinished));
    EXPECT_EQ(Session.StartsMade, 3);
    EXPECT_THAT(Host.ProgressLog, ElementsAre(0, 1, 2, 3, 4));
}

TEST_F(FitRunTest, NoResultBelowTheInitialBestErrorLeavesTheResultCellsEmpty)
{
    // The start from a lag of a tiny value is 5e19 times too low at the second lag: its weighted
    // criterion lies far above 1e31, and a Cancel at its first iteration ends the run there.
    Fill({{0, 0, 1}, {10, 1e-20, 10}, {20, 1, 10}});
    Tick({RowPower});
    Host.Method = 1;
    Host.FitErrorText = "0.12345";
    Host.OnProcessMessages = [this] { Session.Running = false; };
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(SCanceled));
    EXPECT_EQ(Session.StartsMade, 1);
    EXPECT_EQ(Session.Workspace.BestError, InitialBestError);
    EXPECT_EQ(Host.FitErrorText, "0.12345");
    ExpectResultCellsEmpty();
}

TEST_F(FitRunTest, StartThatNeverSettlesEndsAtTheIterationBound)
{
    Load(testing::FixtureBytes("endless-start.out"));
    Tick({RowNugget, RowSpherical, RowExponential});
    Host.Method = 1;
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(SFinished));
    EXPECT_EQ(Session.StartsMade, 17);
    EXPECT_GT(Host.ProcessCount, Session.Workspace.MaxIterations);
    EXPECT_EQ(Host.FitErrorText, FormatValue(Session.Workspace.BestError));
}

TEST_F(FitRunTest, ExactModelIsFoundWhereTheDirectionVanishes)
{
    Load(testing::FixtureBytes("exact-model.out"));
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(SFinished));
    EXPECT_LT(Session.Workspace.BestError, 1e-20);
    EXPECT_EQ(Table.Cell(ColCc, RowNugget), "0.25000");
    EXPECT_EQ(Table.Cell(ColCc, RowSpherical), "0.75000");
    EXPECT_EQ(Table.Cell(ColA, RowSpherical), "100.00000");
    EXPECT_EQ(Host.FitErrorText, "0.00000");
}

TEST_F(FitRunTest, KnownNestedModelIsRecoveredUnderBothCriteria)
{
    // Nugget 0.1 + exponential (c 0.9, a 300), sampled at 16 lags with uneven pair counts.
    TStructureList model{};
    model[0] = {mtNugget, 0, 0.1};
    model[1] = {mtExponential, 300, 0.9};
    std::vector<TLagEntry> rows{{0, 0, 40}};
    for (int i = 1; i <= 16; ++i) rows.push_back({30.0 * i, EvaluateModel(model, 2, 30.0 * i), 50 + 37 * (i % 5)});
    for (const int method : {0, 1}) {
        SCOPED_TRACE(method);
        TFitSession session;
        TVariogramData data;
        for (const TLagEntry& row : rows) FillLags(data.Lags, {row});
        data.MaxGammaLag.Gamma = 1;
        TMemoryModelTable table;
        table.SetChecked(RowSpherical, false);
        table.SetChecked(RowExponential, true);
        TFakeHost host;
        host.Method = method;
        FitRunClick(session, data, table, host);
        EXPECT_THAT(host.Messages, ElementsAre(SFinished));
        EXPECT_NEAR(std::stod(table.Cell(ColCc, RowNugget)), 0.1, 2e-4);
        EXPECT_NEAR(std::stod(table.Cell(ColCc, RowExponential)), 0.9, 2e-4);
        EXPECT_NEAR(std::stod(table.Cell(ColA, RowExponential)), 300, 0.2);
    }
}

// --- the parallel run -----------------------------------------------------------------------

struct TScenario {
    const char* Name;
    std::string_view File;  // empty: a single-entry table
    std::vector<int> Ticked;
    int Method;
    std::int32_t MaxIterations = 10000;
};

// Everything a run leaves behind that a user or the command line can see.
struct TOutcome {
    std::vector<std::string> Cells;
    std::vector<std::string> Messages;
    std::string FitErrorText;
    double BestError = 0;
    std::int32_t StartsMade = 0;
    std::uint64_t Evaluations = 0;
    int FinalProgress = -1;
    bool Idle = false;
};

// Lags 1 and 2 at distance 0 are no starts.
constexpr char kZeroLagsFirstFile[] = R"(Zero-distance lags first
   1      0.000      0.00000      10      1.2345     2.3456
   2      0.000      0.10000      10      1.2345     2.3456
   3      0.000      0.20000      10      1.2345     2.3456
   4     10.000      0.50000      10      1.2345     2.3456
   5     20.000      0.90000      10      1.2345     2.3456
   6     30.000      1.00000      10      1.2345     2.3456
)";

TOutcome RunScenario(const TScenario& s, int jobs)
{
    TFitSession session;
    session.Workspace.MaxIterations = s.MaxIterations;
    TVariogramData data;
    if (s.File.empty()) {
        FillLags(data.Lags, {{10, 0.5, 10}});
        data.MaxGammaLag.Gamma = 1;
    } else {
        testing::LoadBytes(data, s.File);
    }
    TMemoryModelTable table;
    for (int row = RowNugget; row <= RowPower; ++row) table.SetChecked(row, false);
    for (const int row : s.Ticked) table.SetChecked(row, true);
    TFakeHost host;
    host.Method = s.Method;

    TOutcome out;
    if (jobs == 0) {
        FitRunClick(session, data, table, host);
    } else {
        const TParallelRunStats stats = ParallelFitRun(session, data, table, host, jobs);
        EXPECT_EQ(stats.StartsMade, session.StartsMade);
        EXPECT_EQ(stats.ObjectiveEvaluations, session.ObjectiveEvaluations);
    }
    for (int row = RowNugget; row <= RowPower; ++row) {
        out.Cells.push_back(table.Cell(ColCc, row));
        out.Cells.push_back(table.Cell(ColA, row));
    }
    out.Messages = host.Messages;
    out.FitErrorText = host.FitErrorText;
    out.BestError = session.Workspace.BestError;
    out.StartsMade = session.StartsMade;
    out.Evaluations = session.ObjectiveEvaluations;
    out.FinalProgress = host.Progress;
    out.Idle = host.MethodEnabled && !host.CancelLook && !session.Running;
    return out;
}

TEST(ParallelFitRunTest, GivesTheSequentialResultDigitForDigit)
{
    const TScenario scenarios[] = {
        {"gaussian, nugget + spherical, LS", testing::FixtureBytes("gaussian-ten.out"), {RowNugget, RowSpherical}, 0},
        {"gaussian, nugget + Gaussian, WLS", testing::FixtureBytes("gaussian-ten.out"), {RowNugget, RowGaussian}, 1},
        {"gaussian, exponential + power, LS", testing::FixtureBytes("gaussian-ten.out"), {RowExponential, RowPower}, 0},
        {"exact model, nugget + spherical, LS", testing::FixtureBytes("exact-model.out"), {RowNugget, RowSpherical}, 0},
        {"exact model, spherical + exponential, WLS", testing::FixtureBytes("exact-model.out"), {RowSpherical, RowExponential}, 1},
        {"endless start, bounded", testing::FixtureBytes("endless-start.out"), {RowNugget, RowSpherical, RowExponential}, 1, 300},
        {"no ticked row", testing::FixtureBytes("gaussian-ten.out"), {}, 0},
        {"zero-distance lags first, LS", kZeroLagsFirstFile, {RowNugget, RowSpherical}, 0},
        // The lags before the first start are passed before the check boxes are looked at.
        {"zero-distance lags first, no ticked row", kZeroLagsFirstFile, {}, 0},
        {"single entry", {}, {RowNugget}, 0},
    };
    for (const TScenario& s : scenarios) {
        SCOPED_TRACE(s.Name);
        const TOutcome sequential = RunScenario(s, 0);
        EXPECT_TRUE(sequential.Idle);
        for (const int jobs : {1, 3, 8}) {
            SCOPED_TRACE(jobs);
            const TOutcome parallel = RunScenario(s, jobs);
            EXPECT_EQ(parallel.Cells, sequential.Cells);
            EXPECT_EQ(parallel.Messages, sequential.Messages);
            EXPECT_EQ(parallel.FitErrorText, sequential.FitErrorText);
            EXPECT_EQ(parallel.BestError, sequential.BestError);
            EXPECT_EQ(parallel.StartsMade, sequential.StartsMade);
            EXPECT_EQ(parallel.Evaluations, sequential.Evaluations);
            EXPECT_EQ(parallel.FinalProgress, sequential.FinalProgress);
            EXPECT_TRUE(parallel.Idle);
        }
    }
}

TEST_F(FitRunTest, ParallelCancelCombinesTheStartsThatRan)
{
    // Start 13 of this file never settles by itself: only the cancel ends the run early.
    Load(testing::FixtureBytes("endless-start.out"));
    Tick({RowNugget, RowSpherical, RowExponential});
    Host.Method = 1;
    Host.OnProcessMessages = [this] { Session.Running = false; };
    const TParallelRunStats stats = ParallelFitRun(Session, Data, Table, Host, 3);
    EXPECT_THAT(Host.Messages, ElementsAre(SCanceled));
    EXPECT_GE(stats.StartsMade, 1);
    EXPECT_EQ(Host.StartsCompleted, stats.StartsMade);
    ASSERT_LT(Session.Workspace.BestError, InitialBestError);
    EXPECT_EQ(Session.Workspace.BestError, Host.BestErrors.back());
    EXPECT_EQ(Host.FitErrorText, FormatValue(Session.Workspace.BestError));
    ExpectIdle();
}

TEST_F(FitRunTest, ParallelErrorReturnsToIdleAndWritesNothing)
{
    Fill({{0, 0, 1}, {10, 0.5, 10}, {20, 0, 10}, {30, 1, 10}, {40, 1, 10}});
    Tick({RowSpherical});
    Host.Method = 1;
    FillResultCells("x");
    EXPECT_THAT([&] { (void)ParallelFitRun(Session, Data, Table, Host, 3); },
                ThrowsMessage<EZeroDivide>(StrEq(SDivByZero)));
    ExpectIdle();
    ExpectResultCellsEmpty();
    EXPECT_EQ(Host.FitErrorText, "(untouched)");
    EXPECT_TRUE(Host.Messages.empty());
}

} // namespace
} // namespace kardel
