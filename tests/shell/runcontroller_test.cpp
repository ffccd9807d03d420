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
#include "tests/shell/FakeFitHost.h"
#include "tests/support/LagFixtures.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using test::FillLags;
using test::FakeFitHost;

// Holds what a run works on: the session, the lag table, the model table and a host that records
// the calls it receives. Tests change these members, start the run and then look at the records.
class FitRunTest : public ::testing::Test {
protected:
    // The host needs the session to note whether Running is set at the moment a message is shown.
    // Session is declared before Host and so outlives it.
    void SetUp() override { Host.Session = &Session; }

    // Reads the bytes of a lag file through the loader, so the table and its maximum are those a
    // user would get from that file.
    void Load(std::string_view bytes) { test::LoadBytes(Data, bytes); }

    // Literal rows taken as normalised values, with a MaxGamma of 1.
    void Fill(std::initializer_list<LagEntry> rows)
    {
        // With a maximum of 1 the normalised values and those shown in the cells are the same
        // numbers, which keeps expected texts easy to read.
        FillLags(Data.lags, rows);
        Data.maxGammaLag.gamma = 1;
    }

    void Tick(std::initializer_list<int> rows)
    {
        // The table does not start out empty: nugget and spherical are ticked by default. They are
        // unticked first, and tests that do not call Tick run with that pair.
        for (int row = kNuggetRow; row <= kPowerRow; ++row) Table.setChecked(row, false);
        for (const int row : rows) Table.setChecked(row, true);
    }

    // Puts a text into every result cell, to see which ones the run clears or writes.
    void FillResultCells(const std::string& text)
    {
        for (int row = kNuggetRow; row <= kPowerRow; ++row) {
            Table.setCell(kCcColumn, row, text);
            // The nugget's range cell is left out because it belongs to the merged header and
            // carries that text.
            if (row != kNuggetRow) Table.setCell(kRangeColumn, row, text);
        }
    }

    void Run() { FitRunClick(Session, Data, Table, Host); }

    void ExpectResultCellsEmpty()
    {
        for (int row = kNuggetRow; row <= kPowerRow; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(Table.cell(kCcColumn, row), "");
            if (row != kNuggetRow) {
                EXPECT_EQ(Table.cell(kRangeColumn, row), "");
            }
        }
    }

    // The state in which the window waits for a click: the method can be chosen, the button does
    // not show its cancel look, and no run is marked as going on.
    void ExpectIdle()
    {
        EXPECT_TRUE(Host.MethodEnabled);
        EXPECT_FALSE(Host.CancelLook);
        EXPECT_FALSE(Session.Running);
    }

    FitSession Session;
    VariogramData Data;
    MemoryModelTable Table;
    FakeFitHost Host;
};

// --- messages and the states of the window --------------------------------------------------

TEST_F(FitRunTest, EmptyLagTableOnlyAsksForAnInputFile)
{
    // The texts serve as a marker: with no lags the run ends before it clears the cells, disables
    // the method or reports progress.
    FillResultCells("x");
    Run();
    EXPECT_THAT(Host.Calls, ElementsAre("ShowMessage " + std::string(kEnterInputFileText)));
    EXPECT_TRUE(Host.ProgressLog.empty());
    EXPECT_EQ(Table.cell(kCcColumn, kNuggetRow), "x");
}

TEST_F(FitRunTest, NoTickedRowAsksForModelsAndReturnsToIdle)
{
    Load(test::FixtureBytes("gaussian-ten.out"));
    Tick({});
    FillResultCells("x");
    Run();
    // The check for ticked rows comes after the method is disabled, so this path too has to enable
    // it again. The cancel look is switched off although it was not switched on.
    EXPECT_THAT(Host.Calls, ElementsAre("SetProgressMax 10", "SetMethodEnabled 0",
                                        "ShowMessage " + std::string(kSelectVariogramModelsText), "SetMethodEnabled 1",
                                        "SetCancelLook 0"));
    // The old results are gone even though no fit took place: the cells are cleared before the
    // ticks are looked at.
    ExpectResultCellsEmpty();
    ExpectIdle();
    // This is the text the fake host holds until the run sets one, so the Fit Error box was not
    // written.
    EXPECT_EQ(Host.FitErrorText, "(untouched)");
    EXPECT_EQ(Session.StartsMade, 0);
}

TEST(FitRunNoStartTest, TableWithoutAStartLagSaysNoStartCouldBeMadeNotThatTheUserCancelled)
{
    struct Case {
        const char* Name;
        std::vector<LagEntry> Rows;
        int Jobs;  // 1: the window's run; more: the command line's threads
    };
    // The first entry of a table is not used as a start, so a table of one lag has none.
    const std::vector<LagEntry> oneLag = {{10, 0.5, 10}};
    // Two entries are left after the first, but a start takes its range from the distance of its
    // lag, and a distance of 0 is passed over.
    const std::vector<LagEntry> zeroDistances = {{0, 0.2, 10}, {0, 0.5, 10}, {0, 1, 3}};
    const Case cases[] = {
        {"one lag", oneLag, 1},
        {"one lag, threads", oneLag, 3},
        {"every start lag at distance 0", zeroDistances, 1},
        {"every start lag at distance 0, threads", zeroDistances, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FitSession session;
        VariogramData data;
        for (const LagEntry& row : c.Rows) {
            LagEntry* entry = nullptr;
            data.lags.add(entry);
            *entry = row;
        }
        data.maxGammaLag.gamma = 1;
        MemoryModelTable table;
        FakeFitHost host;
        (void)ParallelFitRun(session, data, table, host, c.Jobs);
        // Exactly one message is expected: neither the text for a finished run nor the one for a
        // cancelled run may come along with it.
        EXPECT_THAT(host.Messages, ElementsAre(kNoStartMadeText));
        EXPECT_EQ(session.StartsMade, 0);
        EXPECT_EQ(host.FitErrorText, "(untouched)");
        EXPECT_TRUE(host.MethodEnabled);
        EXPECT_FALSE(host.CancelLook);
        EXPECT_FALSE(session.Running);
        // Nugget and spherical are the rows ticked by default, so these are cells a run would have
        // filled.
        EXPECT_EQ(table.cell(kCcColumn, kNuggetRow), "");
        EXPECT_EQ(table.cell(kRangeColumn, kSphericalRow), "");
    }
}

TEST_F(FitRunTest, TwoEntryTableRunsOneStartAndTalksToTheHostInOrder)
{
    Fill({{10, 0.4, 10}, {20, 0.9, 20}});
    Run();
    // The order matters to the user: the method is locked before the button turns into a cancel
    // button, the error is written while the run still counts as busy, and the closing message
    // comes after the window is back in its idle look.
    EXPECT_THAT(Host.Calls, ElementsAre("SetProgressMax 1", "SetMethodEnabled 0", "SetCancelLook 1",
                                        "SetFitErrorText " + FormatValue(Session.Workspace.BestError),
                                        "SetMethodEnabled 1", "SetCancelLook 0", "ShowMessage " + std::string(kFinishedText)));
    // Progress is set to 0 before the first start and raised after it; two entries make one start.
    EXPECT_THAT(Host.ProgressLog, ElementsAre(0, 1));
    // Running stays set while the closing box is open.
    EXPECT_THAT(Host.RunningAtMessage, ElementsAre(true));
    EXPECT_FALSE(Session.Running);
    EXPECT_EQ(Session.StartsMade, 1);
    EXPECT_EQ(Host.StartsCompleted, 1);
}

TEST_F(FitRunTest, NormalRunEndsAtFullProgressAndWritesTheBestStart)
{
    Load(test::FixtureBytes("gaussian-ten.out"));
    Tick({kNuggetRow, kGaussianRow});
    // Leaves an old text in a row that is not ticked, to show below that clearing covers those
    // rows too.
    Table.setCell(kCcColumn, kSphericalRow, "x");
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(kFinishedText));
    EXPECT_THAT(Host.ProgressLog, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
    EXPECT_EQ(Session.StartsMade, 10);
    // The session's total is the count kept by the workspace in which the starts ran.
    EXPECT_EQ(Session.ObjectiveEvaluations, Session.Workspace.ObjectiveEvaluations);
    // BestError only ever falls; the box shows it in normalised units.
    for (std::size_t i = 1; i < Host.BestErrors.size(); ++i) EXPECT_LE(Host.BestErrors[i], Host.BestErrors[i - 1]);
    EXPECT_EQ(Host.FitErrorText, FormatValue(Session.Workspace.BestError));
    // The vector holds the nugget contribution, then the range and the contribution of the
    // Gaussian. Contributions are multiplied by MaxGamma to return to input units, ranges are not,
    // and the last contribution keeps its sign.
    const ParameterVector& best = Session.Workspace.BestX;
    EXPECT_EQ(Table.cell(kCcColumn, kNuggetRow), FormatValue(DenormaliseGamma(std::fabs(best[0]), Data.maxGamma())));
    EXPECT_EQ(Table.cell(kRangeColumn, kGaussianRow), FormatValue(std::fabs(best[1])));
    EXPECT_EQ(Table.cell(kCcColumn, kGaussianRow), FormatValue(DenormaliseGamma(best[2], Data.maxGamma())));
    EXPECT_EQ(Table.cell(kCcColumn, kSphericalRow), "");  // cleared, not ticked
    EXPECT_EQ(Table.cell(kRangeColumn, kNuggetRow), kMergedHeaderText);
    ExpectIdle();
}

TEST_F(FitRunTest, EqualBestErrorsKeepTheEarliestStart)
{
    // Ranges enter the model as absolute values: starts at the distances 1 and -1 with the same
    // value give two vectors of the same criterion. Without iterations each start ends where it
    // began, and only a strict comparison keeps lag 1.
    Fill({{0, 0, 1}, {1, 0.4, 10}, {-1, 0.4, 10}});
    Tick({kSphericalRow});
    // With no iterations the vectors are the start values themselves, which makes the tie exact
    // and the cell texts predictable.
    Session.Workspace.MaxIterations = 0;
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(kFinishedText));
    ASSERT_EQ(Host.BestErrors.size(), 2U);
    // Both starts report the same best error, so the second did not beat the first. A comparison
    // with <= would have replaced the range 1 by -1 in BestX.
    EXPECT_EQ(Host.BestErrors[0], Host.BestErrors[1]);
    EXPECT_EQ(Table.cell(kRangeColumn, kSphericalRow), "1.00000");
    EXPECT_EQ(Table.cell(kCcColumn, kSphericalRow), "0.40000");
    // BestX is the whole vector of that start, the last start's X differs from it.
    EXPECT_EQ(Session.Workspace.BestX[0], 1);
    EXPECT_EQ(Session.Workspace.X[0], -1);
}

TEST_F(FitRunTest, CancelDuringAStartStillWritesTheBestResult)
{
    Load(test::FixtureBytes("gaussian-ten.out"));
    // The Cancel click arrives while start 2 iterates: the run's handler is re-entered.
    Host.OnProcessMessages = [this] {
        // One completed start means that the second is under way. A click while Running is set
        // does not begin a nested run; it cancels the one going on.
        if (Host.StartsCompleted == 1) FitRunClick(Session, Data, Table, Host);
    };
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(kCanceledText));
    // The cancelled second start does not move the progress bar, though it counts in StartsMade
    // and its result is reported to the host like that of a full start.
    EXPECT_THAT(Host.ProgressLog, ElementsAre(0, 1));
    EXPECT_EQ(Session.StartsMade, 2);
    ASSERT_EQ(Host.BestErrors.size(), 2U);
    EXPECT_EQ(Session.Workspace.BestError, Host.BestErrors[1]);
    EXPECT_EQ(Host.FitErrorText, FormatValue(Session.Workspace.BestError));
    // A cancelled run keeps what it found: the best vector up to then is written to the table.
    EXPECT_NE(Table.cell(kRangeColumn, kSphericalRow), "");
    ExpectIdle();
}

TEST_F(FitRunTest, KeepResponsiveComesEveryFewEvaluationsAndACancelThereEndsTheRun)
{
    Load(test::FixtureBytes("gaussian-ten.out"));
    Tick({kNuggetRow, kGaussianRow});
    Run();
    // The integer division gives one call after each full group of kKeepAliveEvaluations
    // evaluations; a remainder at the end brings none.
    EXPECT_EQ(Host.KeepResponsiveCount, Session.ObjectiveEvaluations / kKeepAliveEvaluations);

    // A Cancel click taken between two iterations' event processing ends the run at the next
    // iteration, with the best result so far written.
    FakeFitHost cancelling;
    // A second host is used so that the messages of the first run do not mix with those of the
    // cancelled one. Session and table are reused, so the run also has to start properly from the
    // state the first one left.
    cancelling.OnKeepResponsive = [this] {
        if (Session.Running) Session.Running = false;
    };
    FitRunClick(Session, Data, Table, cancelling);
    EXPECT_THAT(cancelling.Messages, ElementsAre(kCanceledText));
    EXPECT_NE(Table.cell(kRangeColumn, kGaussianRow), "");
    EXPECT_FALSE(Session.Running);
}

// A Cancel click taken by KeepResponsive in the middle of an iteration (a line search, a
// gradient, a later start's start-up) ends the start at the very evaluation that takes it; the
// run keeps a vector together with its own objective value.
TEST(FitRunCancelTest, CancelInsideAnIterationEndsTheStartAtOnceWithAConsistentBest)
{
    struct Case {
        const char* Name;
        // A large table makes a single evaluation slow, so it is tested apart from the small file.
        std::int32_t lags;      // 0: the ten-lag Gaussian file
        std::uint64_t RaiseAt;  // the KeepResponsive call that clears Running
    };
    const Case cases[] = {
        {"first iteration", 0, 1}, {"early", 0, 2},   {"later", 0, 5},       {"second start", 0, 30},
        {"further start", 0, 90},  {"late", 0, 200},  {"100001 lags", 100001, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FitSession session;
        VariogramData data;
        if (c.lags == 0) {
            test::LoadBytes(data, test::FixtureBytes("gaussian-ten.out"));
        } else {
            // Builds distances from 0 to 1000 in steps of 0.01 with an exponential shape that
            // stays below 1, so the maximum of 1 set afterwards is a valid scale.
            for (std::int32_t i = 0; i < c.lags; ++i) {
                LagEntry* entry = nullptr;
                data.lags.add(entry);
                const double d = 0.01 * i;
                *entry = {d, 1 - std::exp(-d / 300), 100};
            }
            data.maxGammaLag.gamma = 1;
        }
        MemoryModelTable table;
        table.setChecked(kNuggetRow, true);
        table.setChecked(kSphericalRow, false);
        table.setChecked(kGaussianRow, true);
        FakeFitHost host;
        std::uint64_t evaluationsAtCancel = 0;
        host.OnKeepResponsive = [&] {
            // The comparison is >= and not ==, and the Running test keeps later calls from
            // overwriting the recorded count: the first call at or after RaiseAt is the one that
            // cancels.
            if (host.KeepResponsiveCount >= c.RaiseAt && session.Running) {
                session.Running = false;  // the Cancel click
                evaluationsAtCancel = session.Workspace.ObjectiveEvaluations;
            }
        };
        FitRunClick(session, data, table, host);
        // Proves that the cancel took place. If the run ended before call RaiseAt, the count would
        // still be 0 and the comparisons below would say nothing.
        ASSERT_NE(evaluationsAtCancel, 0U);
        // Not one more evaluation may follow the cancel, neither to finish a line search or
        // gradient nor to begin another start.
        EXPECT_EQ(session.Workspace.ObjectiveEvaluations, evaluationsAtCancel);
        EXPECT_THAT(host.Messages, ElementsAre(kCanceledText));
        if (c.lags > 0) {
            EXPECT_EQ(host.KeepResponsiveCount, evaluationsAtCancel);  // events at every evaluation
        }

        // BestError is the objective value of BestX.
        const FitWorkspace& best = session.Workspace;
        // Some vector must have been accepted before the cancel; otherwise there would be no BestX
        // to check.
        ASSERT_LT(best.BestError, kInitialBestError);
        // The objective is evaluated in a copy, so the workspace being checked is not altered by
        // the check.
        FitWorkspace check = best;
        // A fresh flag that nobody raises, so this evaluation runs over the whole table and is not
        // cut short.
        const CancelFlag noCancel;
        const FitContext ctx{data.lags, Criterion::LeastSquares, 5, {}, noCancel};
        // Exact equality is right here, since the same vector and lags pass through the same
        // arithmetic. A BestError left over from another vector, or from an interrupted sum, would
        // show up as a difference.
        EXPECT_EQ(FitObjective(check, ctx, best.BestX), best.BestError);
        EXPECT_EQ(host.FitErrorText, FormatValue(best.BestError));
    }
}

TEST_F(FitRunTest, CheckBoxesAreReadAfreshAtEveryStart)
{
    Load(test::FixtureBytes("gaussian-ten.out"));
    std::vector<std::int32_t> counts;
    // Notes how many structures the finished start had, then unticks the spherical row as a user
    // might do during the run.
    Host.OnStartCompleted = [&](const FitWorkspace& ws) {
        counts.push_back(ws.StructureCount);
        Table.setChecked(kSphericalRow, false);
    };
    Run();
    ASSERT_EQ(counts.size(), 10U);
    // The first start still had nugget and spherical; the second already sees the change, so the
    // list of structures is rebuilt between starts and not fixed when the run begins.
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 1);
    // The write-back walks the list of the last start: the nugget alone.
    EXPECT_NE(Table.cell(kCcColumn, kNuggetRow), "");
    EXPECT_EQ(Table.cell(kCcColumn, kSphericalRow), "");
}

// --- start values and write-back ------------------------------------------------------------

// The power law c * h^a of a straight-line least-squares fit of ln gamma over ln h, the plain
// power-law fit of other programs, with its exponent held inside [0, 2].
Structure LogLogPowerFit(const LagTable& lags)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const LagEntry& lag : lags.entries()) {
        // The logarithm needs positive arguments, so lags at distance 0 or with a value of 0 are
        // left out of the sums. At least two different distances must remain, or the divisor of
        // the slope is 0.
        if (lag.distance <= 0 || lag.gamma <= 0) continue;
        const double x = std::log(lag.distance), y = std::log(lag.gamma);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    // The usual slope of a regression line, here the exponent: values 2 and 8 at distances 1 and 2
    // give ln 4 / ln 2 = 2.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    Structure power{};
    power.type = StructureType::Power;
    power.a = std::clamp(slope, 0.0, 2.0);
    // The factor is derived from the exponent after it was limited, so it is the best one for that
    // exponent. In the example c = exp((ln 2 + ln 8 - 2 * ln 2) / 2) = 2, which gives 2 * h^2.
    power.c = std::exp((sy - power.a * sx) / n);
    return power;
}

TEST_F(FitRunTest, NuggetAndPowerFitAtLeastAsWellAsAPlainPowerLawOnDistancesInTheHundreds)
{
    struct Case { const char* File; int Method; };
    const Case cases[] = {
        {"spherical-18.out", 0}, {"spherical-18.out", 1}, {"nested-25.out", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File) + (c.Method == 0 ? ", least squares" : ", weighted least squares"));
        RecordingMessageSink sink;
        // Loads one of the example files from the source tree into the shared Data for this case;
        // without it the comparison would run on the lags of the case before.
        ASSERT_TRUE(LoadInputFile(std::string(KARDEL_SOURCE_DIR) + "/examples/" + c.File, Data, sink));
        StructureList plain{};
        plain[0] = LogLogPowerFit(Data.lags);
        // The plain law is judged by the same criterion and on the same normalised lags as the
        // run, so the two errors can be compared directly. It is also a special case of the fitted
        // model, one with a nugget of 0, so a good fit has no reason to be worse.
        const double plainError = CriterionError(CriterionFromIndex(c.Method), plain, 1, Data.lags);
        Tick({kNuggetRow, kPowerRow});
        Host.Method = c.Method;
        // The host is shared by the cases, and the message of the previous one would break the
        // check for a single message.
        Host.Messages.clear();
        (void)ParallelFitRun(Session, Data, Table, Host, 4);
        EXPECT_THAT(Host.Messages, ElementsAre(kFinishedText));
        EXPECT_LE(Session.Workspace.BestError, plainError);
        // The fitted exponent lies where the power law is not a constant.
        const double exponent = std::fabs(Session.Workspace.BestX[1]);
        EXPECT_GE(exponent, 0);
        EXPECT_LE(exponent, 2);
    }
}

TEST(WriteBestResultTest, ContributionsInInputUnitsRangesAndNuggetAsAbsoluteValues)
{
    FitWorkspace ws;
    ws.StructureCount = 2;
    ws.Structures[0].type = StructureType::Nugget;
    ws.Structures[1].type = StructureType::Spherical;
    // Nugget contribution, spherical range and spherical contribution, in this order. Times the
    // MaxGamma of 5 the contributions become 0.5 and -1, while the range 300 is not scaled.
    ws.BestX = {-0.1, -300, -0.2};
    MemoryModelTable table;
    WriteBestResult(ws, 5, 5, table);
    EXPECT_EQ(table.cell(kCcColumn, kNuggetRow), "0.50000");
    EXPECT_EQ(table.cell(kRangeColumn, kSphericalRow), "300.00000");
    EXPECT_EQ(table.cell(kCcColumn, kSphericalRow), "-1.00000");
    // The write-back passes over the nugget's range cell, and the row of a structure that is not
    // in the list stays empty.
    EXPECT_EQ(table.cell(kRangeColumn, kNuggetRow), kMergedHeaderText);
    EXPECT_EQ(table.cell(kCcColumn, kExponentialRow), "");
}

// --- the mended faults ----------------------------------------------------------------------

TEST_F(FitRunTest, ErrorInsideARunReturnsToIdleAndWritesNothing)
{
    // The spherical start from lag 2 has a contribution of 0: weighted least squares divides by it.
    Fill({{0, 0, 1}, {10, 0.5, 10}, {20, 0, 10}, {30, 1, 10}});
    Tick({kSphericalRow});
    Host.Method = 1;
    FillResultCells("x");
    // The error leaves the run as an exception for the caller to show, but the window must be
    // released on the way out; ExpectIdle checks that.
    EXPECT_THAT([&] { Run(); }, ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
    ExpectIdle();
    // The old texts were cleared when the run began and no partial result took their place,
    // although the start from lag 1 could be made before the error.
    ExpectResultCellsEmpty();
    EXPECT_EQ(Host.FitErrorText, "(untouched)");
    EXPECT_TRUE(Host.Messages.empty());
}

TEST_F(FitRunTest, LagOfZeroDistanceIsNoStart)
{
    // An exponential start with the range 0 of the middle lag would divide by zero.
    Fill({{0, 0, 1}, {10, 0.3, 10}, {0, 0.5, 3}, {20, 0.6, 10}, {30, 0.8, 10}});
    Tick({kNuggetRow, kExponentialRow});
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(kFinishedText));
    // Four entries follow the first one, and the one at distance 0 is passed over, which leaves
    // three starts.
    EXPECT_EQ(Session.StartsMade, 3);
    // The lag that is passed over still moves the bar, so progress reaches its maximum of 4.
    EXPECT_THAT(Host.ProgressLog, ElementsAre(0, 1, 2, 3, 4));
}

TEST_F(FitRunTest, NoResultBelowTheInitialBestErrorLeavesTheResultCellsEmpty)
{
    // The start from a lag of a tiny value is 5e19 times too low at the second lag: its weighted
    // criterion lies far above 1e31, and a Cancel at its first iteration ends the run there.
    Fill({{0, 0, 1}, {10, 1e-20, 10}, {20, 1, 10}});
    Tick({kPowerRow});
    Host.Method = 1;
    // Stands for the result of an earlier run; it must survive a run that has nothing better to
    // show.
    Host.FitErrorText = "0.12345";
    // Clears Running at the first event processing, which ends the run in the first iteration of
    // its first start.
    Host.OnProcessMessages = [this] { Session.Running = false; };
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(kCanceledText));
    EXPECT_EQ(Session.StartsMade, 1);
    // The squared factor alone is about 2.5e39, so the start does not get below the initial value
    // and BestError stays where it began. Writing it out would show a meaningless number, hence
    // neither box nor cells are filled.
    EXPECT_EQ(Session.Workspace.BestError, kInitialBestError);
    EXPECT_EQ(Host.FitErrorText, "0.12345");
    ExpectResultCellsEmpty();
}

TEST_F(FitRunTest, StartThatNeverSettlesEndsAtTheIterationBound)
{
    Load(test::FixtureBytes("endless-start.out"));
    Tick({kNuggetRow, kSphericalRow, kExponentialRow});
    Host.Method = 1;
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(kFinishedText));
    EXPECT_EQ(Session.StartsMade, 17);
    // Events are processed as the iterations go on, so a start that runs up to the bound, together
    // with the iterations of the other starts, lifts the count above MaxIterations.
    EXPECT_GT(Host.ProcessCount, Session.Workspace.MaxIterations);
    EXPECT_EQ(Host.FitErrorText, FormatValue(Session.Workspace.BestError));
}

TEST_F(FitRunTest, ExactModelIsFoundWhereTheDirectionVanishes)
{
    Load(test::FixtureBytes("exact-model.out"));
    Run();
    EXPECT_THAT(Host.Messages, ElementsAre(kFinishedText));
    // The lags lie on a nugget and spherical model, so the error can fall to rounding level. There
    // the gradient gives no usable direction any more, and the start has to end with its result
    // intact.
    EXPECT_LT(Session.Workspace.BestError, 1e-20);
    EXPECT_EQ(Table.cell(kCcColumn, kNuggetRow), "0.25000");
    EXPECT_EQ(Table.cell(kCcColumn, kSphericalRow), "0.75000");
    EXPECT_EQ(Table.cell(kRangeColumn, kSphericalRow), "100.00000");
    EXPECT_EQ(Host.FitErrorText, "0.00000");
}

TEST_F(FitRunTest, KnownNestedModelIsRecoveredUnderBothCriteria)
{
    // Nugget 0.1 + exponential (c 0.9, a 300), sampled at 16 lags with uneven pair counts.
    StructureList model{};
    model[0] = {StructureType::Nugget, 0, 0.1};
    model[1] = {StructureType::Exponential, 300, 0.9};
    // The entry at distance 0 takes the first place, which is not used as a start, so the 16 lags
    // after it can all serve as starts.
    std::vector<LagEntry> rows{{0, 0, 40}};
    // The pair counts vary between 50 and 198: lag 1 has 50 + 37 = 87 and lag 5 has 50. The values
    // lie exactly on the model, so the weights must not shift the solution of either criterion.
    for (int i = 1; i <= 16; ++i) rows.push_back({30.0 * i, EvaluateModel(model, 2, 30.0 * i), 50 + 37 * (i % 5)});
    for (const int method : {0, 1}) {
        SCOPED_TRACE(method);
        FitSession session;
        VariogramData data;
        // FillLags appends, so one call per row builds up the table.
        for (const LagEntry& row : rows) FillLags(data.lags, {row});
        data.maxGammaLag.gamma = 1;
        MemoryModelTable table;
        // Replaces the spherical of the default ticks by the exponential and leaves the nugget
        // ticked.
        table.setChecked(kSphericalRow, false);
        table.setChecked(kExponentialRow, true);
        FakeFitHost host;
        host.Method = method;
        FitRunClick(session, data, table, host);
        EXPECT_THAT(host.Messages, ElementsAre(kFinishedText));
        // The cells hold five decimals and the search stops near the minimum, not on it, so the
        // parameters are compared with small tolerances; the range gets a wider one because its
        // value is larger.
        EXPECT_NEAR(std::stod(table.cell(kCcColumn, kNuggetRow)), 0.1, 2e-4);
        EXPECT_NEAR(std::stod(table.cell(kCcColumn, kExponentialRow)), 0.9, 2e-4);
        EXPECT_NEAR(std::stod(table.cell(kRangeColumn, kExponentialRow)), 300, 0.2);
    }
}

// --- the parallel run -----------------------------------------------------------------------

struct Scenario {
    const char* Name;
    std::string_view File;  // empty: a single-entry table
    // The rows to tick; an empty list is the case in which the run asks for models.
    std::vector<int> Ticked;
    int Method;
    // Comes last with a default, so a scenario sets it only when it needs another bound.
    std::int32_t MaxIterations = 10000;
};

// Everything a run leaves behind that a user or the command line can see.
struct Outcome {
    // Contribution and range text of each structure row in turn, from the nugget down to the power
    // structure.
    std::vector<std::string> Cells;
    std::vector<std::string> Messages;
    std::string FitErrorText;
    double BestError = 0;
    std::int32_t StartsMade = 0;
    std::uint64_t Evaluations = 0;
    // Starts at -1, a value no progress report gives, so a run that reports nothing cannot be
    // taken for one at 0.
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

Outcome RunScenario(const Scenario& s, int jobs)
{
    // Session, data, table and host are new for each call, so nothing carries over from one number
    // of jobs to the next.
    FitSession session;
    session.Workspace.MaxIterations = s.MaxIterations;
    VariogramData data;
    if (s.File.empty()) {
        // A single entry has no start, which takes the run down the path without a result.
        FillLags(data.lags, {{10, 0.5, 10}});
        data.maxGammaLag.gamma = 1;
    } else {
        test::LoadBytes(data, s.File);
    }
    MemoryModelTable table;
    for (int row = kNuggetRow; row <= kPowerRow; ++row) table.setChecked(row, false);
    for (const int row : s.Ticked) table.setChecked(row, true);
    FakeFitHost host;
    host.Method = s.Method;

    Outcome out;
    // The value 0 stands for the window's own sequential run; anything else is the number of jobs
    // for the parallel one.
    if (jobs == 0) {
        FitRunClick(session, data, table, host);
    } else {
        const ParallelRunStats stats = ParallelFitRun(session, data, table, host, jobs);
        // The returned statistics and the session must tell the same story, because the command
        // line and the window read different ones of the two.
        EXPECT_EQ(stats.StartsMade, session.StartsMade);
        EXPECT_EQ(stats.ObjectiveEvaluations, session.ObjectiveEvaluations);
    }
    for (int row = kNuggetRow; row <= kPowerRow; ++row) {
        out.Cells.push_back(table.cell(kCcColumn, row));
        out.Cells.push_back(table.cell(kRangeColumn, row));
    }
    out.Messages = host.Messages;
    out.FitErrorText = host.FitErrorText;
    out.BestError = session.Workspace.BestError;
    out.StartsMade = session.StartsMade;
    out.Evaluations = session.ObjectiveEvaluations;
    out.FinalProgress = host.Progress;
    // The three idle conditions joined in one value, since the fixture's ExpectIdle is out of
    // reach here.
    out.Idle = host.MethodEnabled && !host.CancelLook && !session.Running;
    return out;
}

TEST(ParallelFitRunTest, GivesTheSequentialResultDigitForDigit)
{
    // The rows cover both criteria and several pairs of structures as well as the runs that end
    // early. The start that does not settle is held to 300 iterations in the sequential and the
    // parallel run alike, so both stop it at the same vector.
    const Scenario scenarios[] = {
        {"gaussian, nugget + spherical, LS", test::FixtureBytes("gaussian-ten.out"), {kNuggetRow, kSphericalRow}, 0},
        {"gaussian, nugget + Gaussian, WLS", test::FixtureBytes("gaussian-ten.out"), {kNuggetRow, kGaussianRow}, 1},
        {"gaussian, exponential + power, LS", test::FixtureBytes("gaussian-ten.out"), {kExponentialRow, kPowerRow}, 0},
        {"exact model, nugget + spherical, LS", test::FixtureBytes("exact-model.out"), {kNuggetRow, kSphericalRow}, 0},
        {"exact model, spherical + exponential, WLS", test::FixtureBytes("exact-model.out"), {kSphericalRow, kExponentialRow}, 1},
        {"endless start, bounded", test::FixtureBytes("endless-start.out"), {kNuggetRow, kSphericalRow, kExponentialRow}, 1, 300},
        {"no ticked row", test::FixtureBytes("gaussian-ten.out"), {}, 0},
        {"zero-distance lags first, LS", kZeroLagsFirstFile, {kNuggetRow, kSphericalRow}, 0},
        // The lags before the first start are passed before the check boxes are looked at.
        {"zero-distance lags first, no ticked row", kZeroLagsFirstFile, {}, 0},
        {"single entry", {}, {kNuggetRow}, 0},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.Name);
        const Outcome sequential = RunScenario(s, 0);
        EXPECT_TRUE(sequential.Idle);
        // One job checks the parallel code without concurrency. Eight are more than the three
        // starts of the file with zero-distance lags, so some threads find no work there.
        for (const int jobs : {1, 3, 8}) {
            SCOPED_TRACE(jobs);
            const Outcome parallel = RunScenario(s, jobs);
            EXPECT_EQ(parallel.Cells, sequential.Cells);
            EXPECT_EQ(parallel.Messages, sequential.Messages);
            EXPECT_EQ(parallel.FitErrorText, sequential.FitErrorText);
            // Compared as exact doubles: the result may not depend on which thread finishes first,
            // so the starts have to be combined in the order of their lags.
            EXPECT_EQ(parallel.BestError, sequential.BestError);
            EXPECT_EQ(parallel.StartsMade, sequential.StartsMade);
            // The same number of evaluations means that each start did the same work as in the
            // sequential run and that none was made in addition.
            EXPECT_EQ(parallel.Evaluations, sequential.Evaluations);
            EXPECT_EQ(parallel.FinalProgress, sequential.FinalProgress);
            EXPECT_TRUE(parallel.Idle);
        }
    }
}

TEST_F(FitRunTest, ParallelCancelCombinesTheStartsThatRan)
{
    // Start 13 of this file never settles by itself: only the cancel ends the run early.
    Load(test::FixtureBytes("endless-start.out"));
    Tick({kNuggetRow, kSphericalRow, kExponentialRow});
    Host.Method = 1;
    // Running is cleared as soon as the run first processes events, while its threads may be in
    // the middle of different starts.
    Host.OnProcessMessages = [this] { Session.Running = false; };
    const ParallelRunStats stats = ParallelFitRun(Session, Data, Table, Host, 3);
    EXPECT_THAT(Host.Messages, ElementsAre(kCanceledText));
    // How many starts ran before the cancel depends on the timing of the threads, so the test
    // fixes no number and checks instead that the host, the statistics and the session agree.
    EXPECT_GE(stats.StartsMade, 1);
    EXPECT_EQ(Host.StartsCompleted, stats.StartsMade);
    ASSERT_LT(Session.Workspace.BestError, kInitialBestError);
    // The last report to the host has the final best error, so no start was combined after it
    // without being reported.
    EXPECT_EQ(Session.Workspace.BestError, Host.BestErrors.back());
    EXPECT_EQ(Host.FitErrorText, FormatValue(Session.Workspace.BestError));
    ExpectIdle();
}

TEST_F(FitRunTest, ParallelErrorReturnsToIdleAndWritesNothing)
{
    // The start from the lag at distance 20 has a contribution of 0 and raises under weighted
    // least squares, while the other starts can run to their end.
    Fill({{0, 0, 1}, {10, 0.5, 10}, {20, 0, 10}, {30, 1, 10}, {40, 1, 10}});
    Tick({kSphericalRow});
    Host.Method = 1;
    FillResultCells("x");
    // An error raised by a start on another thread has to reach the caller with its type and text
    // intact, just as in the sequential run.
    EXPECT_THAT([&] { (void)ParallelFitRun(Session, Data, Table, Host, 3); },
                ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
    ExpectIdle();
    // Other starts may have finished with good results by then, yet none of them is written once
    // one start has failed.
    ExpectResultCellsEmpty();
    EXPECT_EQ(Host.FitErrorText, "(untouched)");
    EXPECT_TRUE(Host.Messages.empty());
}

} // namespace
} // namespace kardel
