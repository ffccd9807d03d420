// Tests of the run behind the Run button: states, messages, progress and cells of a run on the
// core's multi-start fit, sequential and pooled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/Errors.h"
#include "core/fit/FitCallback.h"
#include "core/fit/MultiStart.h"
#include "core/model/Criteria.h"
#include "core/model/Parameters.h"
#include "shell/FormatValue.h"
#include "shell/LoadCommand.h"
#include "shell/RunController.h"
#include "tests/support/FitPrinters.h"
#include "tests/support/LagFixtures.h"
#include "tests/support/RecordingRun.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using test::FillLags;
using test::RecordingRun;

// The last start's final parameters, as the core reports them.
class LastStartParameters final : public FitCallback {
public:
    void startFinished(const StartResult& start, const FitSummary& /*soFar*/) override
    {
        parameters.assign(start.parameters.begin(), start.parameters.end());
    }
    std::vector<double> parameters;
};

class FitRunTest : public ::testing::Test {
protected:
    void SetUp() override { Log.controller = &Controller; }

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

    void Run(FitCallback* extra = nullptr) { Controller.click(Table, Data, Options, extra); }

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

    void ExpectIdle()
    {
        EXPECT_EQ(Log.state, RunState::Idle);
        EXPECT_EQ(Controller.state(), RunState::Idle);
        EXPECT_FALSE(Controller.running());
    }

    [[nodiscard]] const FitSummary& Summary() const { return Controller.lastSummary(); }

    RecordingRun Log;
    RunController Controller{Log, &Log};
    FitOptions Options;
    VariogramData Data;
    MemoryModelTable Table;
};

// --- messages and the states of the window --------------------------------------------------

TEST_F(FitRunTest, EmptyLagTableOnlyAsksForAnInputFile)
{
    FillResultCells("x");
    Run();
    EXPECT_THAT(Log.calls, ElementsAre("message " + std::string(kEnterInputFileText)));
    EXPECT_TRUE(Log.progressLog.empty());
    EXPECT_EQ(Table.cell(kCcColumn, kNuggetRow), "x");
}

TEST_F(FitRunTest, NoTickedRowAsksForModelsAndReturnsToIdle)
{
    Load(test::FixtureBytes("gaussian-ten.out"));
    Tick({});
    FillResultCells("x");
    Run();
    EXPECT_THAT(Log.calls, ElementsAre("progressRange 10", "state Starting",
                                       "message " + std::string(kSelectVariogramModelsText), "state Idle"));
    ExpectResultCellsEmpty();
    ExpectIdle();
    EXPECT_EQ(Log.fitErrorText, "(untouched)");
    EXPECT_EQ(Summary().startsMade, 0);
}

TEST(FitRunNoStartTest, TableWithoutAStartLagSaysNoStartCouldBeMadeNotThatTheUserCancelled)
{
    struct Case {
        const char* name;
        std::vector<LagEntry> rows;
        int jobs;  // 1: every start on the calling thread; more: a pool of threads
    };
    const std::vector<LagEntry> oneLag = {{10, 0.5, 10}};
    const std::vector<LagEntry> zeroDistances = {{0, 0.2, 10}, {0, 0.5, 10}, {0, 1, 3}};
    const Case cases[] = {
        {"one lag", oneLag, 1},
        {"one lag, threads", oneLag, 3},
        {"every start lag at distance 0", zeroDistances, 1},
        {"every start lag at distance 0, threads", zeroDistances, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VariogramData data;
        for (const LagEntry& row : c.rows) {
            LagEntry* entry = nullptr;
            data.lags.add(entry);
            *entry = row;
        }
        data.maxGammaLag.gamma = 1;
        MemoryModelTable table;
        RecordingRun log;
        RunController controller(log, &log);
        FitOptions options;
        options.jobs = c.jobs;
        controller.click(table, data, options);
        EXPECT_THAT(log.messages, ElementsAre(kNoStartMadeText));
        EXPECT_EQ(controller.lastSummary().startsMade, 0);
        EXPECT_EQ(log.fitErrorText, "(untouched)");
        EXPECT_EQ(log.state, RunState::Idle);
        EXPECT_FALSE(controller.running());
        EXPECT_EQ(table.cell(kCcColumn, kNuggetRow), "");
        EXPECT_EQ(table.cell(kRangeColumn, kSphericalRow), "");
    }
}

TEST_F(FitRunTest, TwoEntryTableRunsOneStartAndTalksToTheHostInOrder)
{
    Fill({{10, 0.4, 10}, {20, 0.9, 20}});
    Run();
    EXPECT_THAT(Log.calls, ElementsAre("progressRange 1", "state Starting", "state Iterating",
                                       "fitError " + FormatValue(Summary().bestError), "state Finishing",
                                       "message " + std::string(kFinishedText), "state Idle"));
    EXPECT_THAT(Log.progressLog, ElementsAre(0, 1));
    // Running stays set while the closing box is open.
    EXPECT_THAT(Log.runningAtMessage, ElementsAre(true));
    EXPECT_FALSE(Controller.running());
    EXPECT_EQ(Summary().startsMade, 1);
    EXPECT_EQ(Log.startsCompleted, 1);
}

TEST_F(FitRunTest, NormalRunEndsAtFullProgressAndWritesTheBestStart)
{
    Load(test::FixtureBytes("gaussian-ten.out"));
    Tick({kNuggetRow, kGaussianRow});
    Table.setCell(kCcColumn, kSphericalRow, "x");
    Run();
    EXPECT_THAT(Log.messages, ElementsAre(kFinishedText));
    EXPECT_THAT(Log.progressLog, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
    EXPECT_EQ(Summary().startsMade, 10);
    std::uint64_t perStart = 0;
    for (const StartRecord& start : Summary().starts) perStart += start.evaluations;
    EXPECT_EQ(Summary().evaluations, perStart);
    // BestError only ever falls; the box shows it in normalised units.
    for (std::size_t i = 1; i < Log.bestErrors.size(); ++i) EXPECT_LE(Log.bestErrors[i], Log.bestErrors[i - 1]);
    EXPECT_EQ(Log.fitErrorText, FormatValue(Summary().bestError));
    EXPECT_EQ(Controller.fitErrorText(), Log.fitErrorText);
    const ParameterVector& best = Summary().bestParameters;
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
    Options.maxIterations = 0;
    LastStartParameters last;
    Run(&last);
    EXPECT_THAT(Log.messages, ElementsAre(kFinishedText));
    ASSERT_EQ(Log.bestErrors.size(), 2U);
    EXPECT_EQ(Log.bestErrors[0], Log.bestErrors[1]);
    EXPECT_EQ(Table.cell(kRangeColumn, kSphericalRow), "1.00000");
    EXPECT_EQ(Table.cell(kCcColumn, kSphericalRow), "0.40000");
    // The best parameters are the whole vector of that start; the last start's vector differs.
    EXPECT_EQ(Summary().bestParameters[0], 1);
    ASSERT_FALSE(last.parameters.empty());
    EXPECT_EQ(last.parameters[0], -1);
}

TEST_F(FitRunTest, CancelDuringAStartStillWritesTheBestResult)
{
    Load(test::FixtureBytes("gaussian-ten.out"));
    // The Cancel click arrives while start 2 iterates: the run's handler is re-entered.
    Log.onProcessEvents = [this] {
        if (Log.startsCompleted == 1) Run();
    };
    Run();
    EXPECT_THAT(Log.messages, ElementsAre(kCanceledText));
    EXPECT_THAT(Log.progressLog, ElementsAre(0, 1));
    EXPECT_EQ(Summary().startsMade, 2);
    ASSERT_EQ(Log.bestErrors.size(), 2U);
    EXPECT_EQ(Summary().bestError, Log.bestErrors[1]);
    EXPECT_EQ(Log.fitErrorText, FormatValue(Summary().bestError));
    EXPECT_NE(Table.cell(kRangeColumn, kSphericalRow), "");
    ExpectIdle();
}

TEST_F(FitRunTest, KeepResponsiveComesEveryFewEvaluationsAndACancelThereEndsTheRun)
{
    Load(test::FixtureBytes("gaussian-ten.out"));
    Tick({kNuggetRow, kGaussianRow});
    Run();
    EXPECT_EQ(Log.keepAliveCount, Summary().evaluations / kKeepAliveEvaluations);

    // A Cancel click taken between two iterations' event processing ends the run at the next
    // iteration, with the best result so far written.
    RecordingRun cancelling;
    RunController controller(cancelling, &cancelling);
    cancelling.onKeepAlive = [&controller] {
        if (controller.running()) controller.cancel();
    };
    controller.click(Table, Data, Options);
    EXPECT_THAT(cancelling.messages, ElementsAre(kCanceledText));
    EXPECT_NE(Table.cell(kRangeColumn, kGaussianRow), "");
    EXPECT_FALSE(controller.running());
}

// A Cancel click taken by the keep-alive call in the middle of an iteration (a line search, a
// gradient, a later start's start-up) ends the start at the very evaluation that takes it; the
// run keeps a vector together with its own objective value.
TEST(FitRunCancelTest, CancelInsideAnIterationEndsTheStartAtOnceWithAConsistentBest)
{
    struct Case {
        const char* name;
        std::int32_t lags;      // 0: the ten-lag Gaussian file
        std::uint64_t raiseAt;  // the keep-alive call that cancels
    };
    const Case cases[] = {
        {"first iteration", 0, 1}, {"early", 0, 2},   {"later", 0, 5},       {"second start", 0, 30},
        {"further start", 0, 90},  {"late", 0, 200},  {"100001 lags", 100001, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VariogramData data;
        if (c.lags == 0) {
            test::LoadBytes(data, test::FixtureBytes("gaussian-ten.out"));
        } else {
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
        RecordingRun log;
        RunController controller(log, &log);
        // The keep-alive calls come every KeepAliveInterval evaluations of the run: the call
        // that cancels comes right after evaluation raiseAt * interval.
        const std::uint64_t interval = KeepAliveInterval(data.lags.count());
        std::uint64_t evaluationsAtCancel = 0;
        log.onKeepAlive = [&] {
            if (log.keepAliveCount >= c.raiseAt && controller.running()) {
                controller.cancel();  // the Cancel click
                evaluationsAtCancel = log.keepAliveCount * interval;
            }
        };
        controller.click(table, data, FitOptions{});
        ASSERT_NE(evaluationsAtCancel, 0U);
        EXPECT_EQ(controller.lastSummary().evaluations, evaluationsAtCancel);
        EXPECT_THAT(log.messages, ElementsAre(kCanceledText));
        if (c.lags > 0) {
            EXPECT_EQ(log.keepAliveCount, evaluationsAtCancel);  // events at every evaluation
        }

        // The best error is the objective value of the best parameters.
        const FitSummary& best = controller.lastSummary();
        ASSERT_LT(best.bestError, kInitialBestError);
        const NestedModel model = UnpackedModel(best.bestModel, best.bestParameters);
        EXPECT_EQ(CriterionError(Criterion::LeastSquares, model.structures, model.count, data.lags), best.bestError);
        EXPECT_EQ(log.fitErrorText, FormatValue(best.bestError));
    }
}

TEST_F(FitRunTest, CheckBoxesAreReadAfreshAtEveryStart)
{
    Load(test::FixtureBytes("gaussian-ten.out"));
    std::vector<std::int32_t> counts;
    Log.onBestSoFar = [&](const NestedModel& best) {
        counts.push_back(best.count);
        Table.setChecked(kSphericalRow, false);
    };
    Run();
    ASSERT_EQ(counts.size(), 10U);
    EXPECT_EQ(counts[0], 2);
    // The write-back reads the best start's model in its own layout, whatever the later starts fitted.
    const FitSummary& summary = Controller.lastSummary();
    MemoryModelTable expected;
    WriteModel(expected, summary.bestModel, Data.maxGamma(), kDefaultRoundDigits);
    for (int row = kNuggetRow; row < kTableRows; ++row) EXPECT_EQ(Table.cell(kCcColumn, row), expected.cell(kCcColumn, row));
    EXPECT_NE(Table.cell(kCcColumn, kNuggetRow), "");
}

// A run whose data is replaced while it computes ends at once: no result reaches the table, the
// Fit Error box or the plot of the best model so far.
TEST_F(FitRunTest, AbandonedRunWritesNoResult)
{
    Load(test::FixtureBytes("gaussian-ten.out"));
    FillResultCells("typed");
    Controller.setRunner([this](const LagTable& lags, const StartPlan& plan, const FitOptions& options,
                                FitCallback& callback) {
        Controller.abandon();
        return RunMultiStart(lags, plan, options, callback);
    });
    Run();
    EXPECT_TRUE(Summary().hasResult());  // the start that had begun ended with a model
    ExpectResultCellsEmpty();            // cleared at the click, not written
    EXPECT_EQ(Log.fitErrorText, "(untouched)");
    EXPECT_EQ(Controller.fitErrorText(), "");
    EXPECT_EQ(Log.startsCompleted, 0);
    EXPECT_THAT(Log.messages, ElementsAre(kCanceledText));
    ExpectIdle();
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
    struct Case { const char* file; int method; };
    const Case cases[] = {
        {"spherical-18.out", 0}, {"spherical-18.out", 1}, {"nested-25.out", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.method == 0 ? ", least squares" : ", weighted least squares"));
        RecordingMessageSink sink;
        ASSERT_TRUE(LoadInputFile(std::string(KARDEL_SOURCE_DIR) + "/examples/" + c.file, Data, sink));
        StructureList plain{};
        plain[0] = LogLogPowerFit(Data.lags);
        const double plainError = CriterionError(CriterionFromIndex(c.method), plain, 1, Data.lags);
        Tick({kNuggetRow, kPowerRow});
        Options.criterion = CriterionFromIndex(c.method);
        Options.jobs = 4;
        Log.messages.clear();
        Run();
        EXPECT_THAT(Log.messages, ElementsAre(kFinishedText));
        EXPECT_LE(Summary().bestError, plainError);
        // The fitted exponent lies where the power law is not a constant.
        const double exponent = std::fabs(Summary().bestParameters[1]);
        EXPECT_GE(exponent, 0);
        EXPECT_LE(exponent, 2);
    }
}

TEST(WriteModelTest, ContributionsInInputUnitsRangesAndNuggetAsAbsoluteValues)
{
    NestedModel layout;
    layout.append({StructureType::Nugget, 0, 0});
    layout.append({StructureType::Spherical, 0, 0});
    const ParameterVector x = {-0.1, -300, -0.2};
    MemoryModelTable table;
    WriteModel(table, UnpackedModel(layout, x), 5, 5);
    EXPECT_EQ(table.cell(kCcColumn, kNuggetRow), "0.50000");
    EXPECT_EQ(table.cell(kRangeColumn, kSphericalRow), "300.00000");
    EXPECT_EQ(table.cell(kCcColumn, kSphericalRow), "-1.00000");
    EXPECT_EQ(table.cell(kRangeColumn, kNuggetRow), kMergedHeaderText);
    EXPECT_EQ(table.cell(kCcColumn, kExponentialRow), "");
}

TEST(ModelTableLayoutTest, RowsFollowTheStructureTypeTable)
{
    EXPECT_EQ(kTableRows, 1 + static_cast<int>(kStructureTypes.size()));
    EXPECT_STREQ(RowHeader(kHeaderRow), "Model");
    for (const StructureTypeInfo& type : kStructureTypes) {
        SCOPED_TRACE(type.name);
        EXPECT_EQ(TypeOfRow(RowOf(type.type)), type.type);
        EXPECT_EQ(std::string_view(RowHeader(RowOf(type.type))), type.name);
    }
    // The window's rows, as users know them.
    EXPECT_EQ(kNuggetRow, 1);
    EXPECT_EQ(kPowerRow, 5);
    EXPECT_STREQ(RowHeader(kExponentialRow), "Exponential");
}

// --- the mended faults ----------------------------------------------------------------------

TEST_F(FitRunTest, ErrorInsideARunReturnsToIdleAndWritesNothing)
{
    // The spherical start from lag 2 has a contribution of 0: weighted least squares divides by it.
    Fill({{0, 0, 1}, {10, 0.5, 10}, {20, 0, 10}, {30, 1, 10}});
    Tick({kSphericalRow});
    Options.criterion = Criterion::WeightedLeastSquares;
    FillResultCells("x");
    EXPECT_THAT([&] { Run(); }, ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
    ExpectIdle();
    ExpectResultCellsEmpty();
    EXPECT_EQ(Log.fitErrorText, "(untouched)");
    EXPECT_TRUE(Log.messages.empty());
}

TEST_F(FitRunTest, LagOfZeroDistanceIsNoStart)
{
    // An exponential start with the range 0 of the middle lag would divide by zero.
    Fill({{0, 0, 1}, {10, 0.3, 10}, {0, 0.5, 3}, {20, 0.6, 10}, {30, 0.8, 10}});
    Tick({kNuggetRow, kExponentialRow});
    Run();
    EXPECT_THAT(Log.messages, ElementsAre(kFinishedText));
    EXPECT_EQ(Summary().startsMade, 3);
    EXPECT_THAT(Log.progressLog, ElementsAre(0, 1, 2, 3, 4));
}

TEST_F(FitRunTest, NoResultBelowTheInitialBestErrorLeavesTheResultCellsEmpty)
{
    // The start from a lag of a tiny value is 5e19 times too low at the second lag: its weighted
    // criterion lies far above 1e31, and a Cancel at its first iteration ends the run there.
    Fill({{0, 0, 1}, {10, 1e-20, 10}, {20, 1, 10}});
    Tick({kPowerRow});
    Options.criterion = Criterion::WeightedLeastSquares;
    Log.fitErrorText = "0.12345";
    Log.onProcessEvents = [this] { Controller.cancel(); };
    Run();
    EXPECT_THAT(Log.messages, ElementsAre(kCanceledText));
    EXPECT_EQ(Summary().startsMade, 1);
    EXPECT_EQ(Summary().bestError, kInitialBestError);
    EXPECT_EQ(Log.fitErrorText, "0.12345");
    ExpectResultCellsEmpty();
}

TEST_F(FitRunTest, StartThatNeverSettlesEndsAtTheIterationBound)
{
    Load(test::FixtureBytes("endless-start.out"));
    Tick({kNuggetRow, kSphericalRow, kExponentialRow});
    Options.criterion = Criterion::WeightedLeastSquares;
    Run();
    EXPECT_THAT(Log.messages, ElementsAre(kFinishedText));
    EXPECT_EQ(Summary().startsMade, 17);
    EXPECT_GT(Log.processCount, Options.maxIterations);
    EXPECT_EQ(Log.fitErrorText, FormatValue(Summary().bestError));
}

TEST_F(FitRunTest, ExactModelIsFoundWhereTheDirectionVanishes)
{
    Load(test::FixtureBytes("exact-model.out"));
    Run();
    EXPECT_THAT(Log.messages, ElementsAre(kFinishedText));
    EXPECT_LT(Summary().bestError, 1e-20);
    EXPECT_EQ(Table.cell(kCcColumn, kNuggetRow), "0.25000");
    EXPECT_EQ(Table.cell(kCcColumn, kSphericalRow), "0.75000");
    EXPECT_EQ(Table.cell(kRangeColumn, kSphericalRow), "100.00000");
    EXPECT_EQ(Log.fitErrorText, "0.00000");
}

TEST_F(FitRunTest, KnownNestedModelIsRecoveredUnderBothCriteria)
{
    // Nugget 0.1 + exponential (c 0.9, a 300), sampled at 16 lags with uneven pair counts.
    StructureList model{};
    model[0] = {StructureType::Nugget, 0, 0.1};
    model[1] = {StructureType::Exponential, 300, 0.9};
    std::vector<LagEntry> rows{{0, 0, 40}};
    for (int i = 1; i <= 16; ++i) rows.push_back({30.0 * i, EvaluateModel(model, 2, 30.0 * i), 50 + 37 * (i % 5)});
    for (const int method : {0, 1}) {
        SCOPED_TRACE(method);
        VariogramData data;
        for (const LagEntry& row : rows) FillLags(data.lags, {row});
        data.maxGammaLag.gamma = 1;
        MemoryModelTable table;
        table.setChecked(kSphericalRow, false);
        table.setChecked(kExponentialRow, true);
        RecordingRun log;
        RunController controller(log, &log);
        FitOptions options;
        options.criterion = CriterionFromIndex(method);
        controller.click(table, data, options);
        EXPECT_THAT(log.messages, ElementsAre(kFinishedText));
        EXPECT_NEAR(std::stod(table.cell(kCcColumn, kNuggetRow)), 0.1, 2e-4);
        EXPECT_NEAR(std::stod(table.cell(kCcColumn, kExponentialRow)), 0.9, 2e-4);
        EXPECT_NEAR(std::stod(table.cell(kRangeColumn, kExponentialRow)), 300, 0.2);
    }
}

// --- the pooled run -------------------------------------------------------------------------

struct Scenario {
    const char* name;
    std::string_view file;  // empty: a single-entry table
    std::vector<int> ticked;
    int method;
    std::int32_t maxIterations = 10000;
};

// Everything a run leaves behind that a user or the command line can see.
struct Outcome {
    std::vector<std::string> cells;
    std::vector<std::string> messages;
    std::string fitErrorText;
    FitSummary summary;
    int finalProgress = -1;
    bool idle = false;
};

// jobs 0: the window's run (every start on the calling thread, the check boxes read before every
// start); more: a pool of that many threads.
Outcome RunScenario(const Scenario& s, int jobs)
{
    VariogramData data;
    if (s.file.empty()) {
        FillLags(data.lags, {{10, 0.5, 10}});
        data.maxGammaLag.gamma = 1;
    } else {
        test::LoadBytes(data, s.file);
    }
    MemoryModelTable table;
    for (int row = kNuggetRow; row <= kPowerRow; ++row) table.setChecked(row, false);
    for (const int row : s.ticked) table.setChecked(row, true);
    RecordingRun log;
    RunController controller(log, &log);
    FitOptions options;
    options.criterion = CriterionFromIndex(s.method);
    options.maxIterations = s.maxIterations;
    options.jobs = jobs == 0 ? 1 : jobs;

    Outcome out;
    controller.click(table, data, options);
    for (int row = kNuggetRow; row <= kPowerRow; ++row) {
        out.cells.push_back(table.cell(kCcColumn, row));
        out.cells.push_back(table.cell(kRangeColumn, row));
    }
    out.messages = log.messages;
    out.fitErrorText = log.fitErrorText;
    out.summary = controller.lastSummary();
    out.finalProgress = log.progress;
    out.idle = log.state == RunState::Idle && controller.state() == RunState::Idle && !controller.running();
    return out;
}

TEST(ParallelFitRunTest, GivesTheSequentialResultDigitForDigit)
{
    const Scenario scenarios[] = {
        {"gaussian, nugget + spherical, LS", test::FixtureBytes("gaussian-ten.out"), {kNuggetRow, kSphericalRow}, 0},
        {"gaussian, nugget + Gaussian, WLS", test::FixtureBytes("gaussian-ten.out"), {kNuggetRow, kGaussianRow}, 1},
        {"gaussian, exponential + power, LS", test::FixtureBytes("gaussian-ten.out"), {kExponentialRow, kPowerRow}, 0},
        {"exact model, nugget + spherical, LS", test::FixtureBytes("exact-model.out"), {kNuggetRow, kSphericalRow}, 0},
        {"exact model, spherical + exponential, WLS", test::FixtureBytes("exact-model.out"), {kSphericalRow, kExponentialRow}, 1},
        {"endless start, bounded", test::FixtureBytes("endless-start.out"), {kNuggetRow, kSphericalRow, kExponentialRow}, 1, 300},
        {"no ticked row", test::FixtureBytes("gaussian-ten.out"), {}, 0},
        {"zero-distance lags first, LS", test::kZeroLagsFirstFile, {kNuggetRow, kSphericalRow}, 0},
        // The lags before the first start are passed before the check boxes are looked at.
        {"zero-distance lags first, no ticked row", test::kZeroLagsFirstFile, {}, 0},
        {"single entry", {}, {kNuggetRow}, 0},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        const Outcome sequential = RunScenario(s, 0);
        EXPECT_TRUE(sequential.idle);
        for (const int jobs : {1, 3, 8}) {
            SCOPED_TRACE(jobs);
            const Outcome parallel = RunScenario(s, jobs);
            EXPECT_EQ(parallel.cells, sequential.cells);
            EXPECT_EQ(parallel.messages, sequential.messages);
            EXPECT_EQ(parallel.fitErrorText, sequential.fitErrorText);
            EXPECT_EQ(parallel.summary, sequential.summary);
            EXPECT_EQ(parallel.finalProgress, sequential.finalProgress);
            EXPECT_TRUE(parallel.idle);
        }
    }
}

TEST_F(FitRunTest, ParallelCancelCombinesTheStartsThatRan)
{
    // Start 13 of this file never settles by itself: only the cancel ends the run early.
    Load(test::FixtureBytes("endless-start.out"));
    Tick({kNuggetRow, kSphericalRow, kExponentialRow});
    Options.criterion = Criterion::WeightedLeastSquares;
    Options.jobs = 3;
    Log.onProcessEvents = [this] { Controller.cancel(); };
    Run();
    EXPECT_THAT(Log.messages, ElementsAre(kCanceledText));
    EXPECT_GE(Summary().startsMade, 1);
    EXPECT_EQ(Log.startsCompleted, Summary().startsMade);
    ASSERT_LT(Summary().bestError, kInitialBestError);
    EXPECT_EQ(Summary().bestError, Log.bestErrors.back());
    EXPECT_EQ(Log.fitErrorText, FormatValue(Summary().bestError));
    ExpectIdle();
}

TEST_F(FitRunTest, ParallelErrorReturnsToIdleAndWritesNothing)
{
    Fill({{0, 0, 1}, {10, 0.5, 10}, {20, 0, 10}, {30, 1, 10}, {40, 1, 10}});
    Tick({kSphericalRow});
    Options.criterion = Criterion::WeightedLeastSquares;
    Options.jobs = 3;
    FillResultCells("x");
    EXPECT_THAT([&] { Run(); }, ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
    ExpectIdle();
    ExpectResultCellsEmpty();
    EXPECT_EQ(Log.fitErrorText, "(untouched)");
    EXPECT_TRUE(Log.messages.empty());
}

} // namespace
} // namespace kardel

namespace kardel {
namespace {

// --- Refine: one start from the table's model -------------------------------------------------

TEST_F(FitRunTest, RefineStartsFromTheTypedModelAndWritesWhatItReachesBelowTheRun)
{
    Load(test::FixtureBytes("refine-beats-run.out"));
    Tick({kNuggetRow, kSphericalRow, kExponentialRow});
    Run();
    const double runError = Summary().bestError;
    // A plausible model of the user's own, which the search polishes.
    Table.setCell(kCcColumn, kNuggetRow, "0.3");
    Table.setCell(kCcColumn, kSphericalRow, "4");
    Table.setCell(kRangeColumn, kSphericalRow, "200");
    Table.setCell(kCcColumn, kExponentialRow, "4");
    Table.setCell(kRangeColumn, kExponentialRow, "400");
    Log.calls.clear();
    Controller.refine(Table, Data, Options);
    EXPECT_TRUE(Summary().refinement);
    EXPECT_EQ(Summary().startsMade, 1);
    EXPECT_LT(Summary().bestError, runError);
    EXPECT_EQ(Log.messages.back(), kFinishedText);
    EXPECT_EQ(Log.fitErrorText, "0.00255");
    EXPECT_EQ(Table.cell(kCcColumn, kSphericalRow), "3.33389");
    ExpectIdle();
}

TEST_F(FitRunTest, RefineWithoutACompleteModelSaysSoAndLeavesTheTableAsItIs)
{
    const struct {
        const char* name;
        std::initializer_list<int> ticks;
        const char* sphericalRange;
        const char* message;
    } cases[] = {
        {"empty range", {kNuggetRow, kSphericalRow}, "", kRefineNeedsModelText},
        {"negative range", {kNuggetRow, kSphericalRow}, "-5", kRefineNeedsModelText},
        {"nothing ticked", {}, "5", kSelectVariogramModelsText},
    };
    Load(test::FixtureBytes("gaussian-ten.out"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tick(c.ticks);
        Table.setCell(kCcColumn, kNuggetRow, "0.1");
        Table.setCell(kCcColumn, kSphericalRow, "1");
        Table.setCell(kRangeColumn, kSphericalRow, c.sphericalRange);
        Log.calls.clear();
        Controller.refine(Table, Data, Options);
        EXPECT_THAT(Log.calls, ElementsAre("message " + std::string(c.message)));
        EXPECT_EQ(Table.cell(kRangeColumn, kSphericalRow), c.sphericalRange);
        EXPECT_EQ(Summary().startsMade, 0);
        ExpectIdle();
    }
    VariogramData none;
    Log.calls.clear();
    Controller.refine(Table, none, Options);
    EXPECT_THAT(Log.calls, ElementsAre("message " + std::string(kEnterInputFileText)));
}

} // namespace
} // namespace kardel
