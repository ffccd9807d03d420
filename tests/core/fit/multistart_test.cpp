// Tests of the multi-start fit: start values, the digits of known runs, the pooled run against
// the sequential one, cancel, and how a run ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/Errors.h"
#include "core/fit/DirectionalFit.h"
#include "core/fit/FitWorkspace.h"
#include "core/fit/MultiStart.h"
#include "core/fit/StartKind.h"
#include "core/io/VariogramReader.h"
#include "core/model/Criteria.h"
#include "core/model/VariogramModel.h"
#include "tests/support/FitPrinters.h"
#include "tests/support/LagFixtures.h"

namespace kardel {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using test::FillLags;

// Builds a set by marking the slot Index gives for each listed type. The order of the list does
// not matter and a type named twice is still set once, so TypesOf({Nugget, Spherical}) equals a
// set with just those two flags true.
constexpr StructureTypeSet TypesOf(std::initializer_list<StructureType> types)
{
    // The braces clear every flag first, so types not in the list stay off and an empty list gives
    // the empty set.
    StructureTypeSet set{};
    for (const StructureType t : types) set[Index(t)] = true;
    return set;
}

// Records what the run tells its caller.
class RecordingCallback : public FitCallback {
public:
    // The counter goes up before the hook is called, here and in keepAlive, so a hook that reads
    // the count sees the current call included. The cancel test relies on this to act on exactly
    // the 40th keepAlive.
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
    void startIterating() override { ++startIteratingCount; }
    // Runs once per finished start. The check inside ties startsMade to the number of calls seen
    // by this object, so one callback serves one run that begins at its first start. Reusing it
    // for a second run, or for a run continued over an earlier summary, would fail the check.
    void startFinished(const StartResult& start, const FitSummary& soFar) override
    {
        finishedLags.push_back(start.lag);
        bestErrors.push_back(soFar.bestError);
        EXPECT_EQ(soFar.startsMade, static_cast<std::int32_t>(finishedLags.size()));
    }
    void progress(std::int32_t lag) override { progressLog.push_back(lag); }

    // An empty hook is skipped, so a test sets just the ones it needs.
    std::function<void()> onProcessEvents;
    std::function<void()> onKeepAlive;
    int processCount = 0;
    std::uint64_t keepAliveCount = 0;
    int startIteratingCount = 0;
    std::vector<std::int32_t> finishedLags;
    // The best error of the run so far, not the error of the start itself. After the last start,
    // the last element is the error of the whole run.
    std::vector<double> bestErrors;
    std::vector<std::int32_t> progressLog;
};

TEST(BuildStartModelTest, NuggetStartsFromLagOneTheOthersFromLagKSharedByPosition)
{
    LagTable lags;
    FillLags(lags, {{0, 0, 9}, {50, 0.3, 10}, {100, 0.8, 20}});
    struct Expected { StructureType type; double a, c; };
    struct Case { const char* name; StructureTypeSet ticked; std::vector<Expected> structures; };
    const Case cases[] = {
        {"nugget, spherical, Gaussian", {true, true, false, true, false},
         {{StructureType::Nugget, 0, 0.3}, {StructureType::Spherical, 100, 0.4}, {StructureType::Gaussian, 100, 0.8 / 3}}},
        {"spherical, Gaussian", {false, true, false, true, false},
         {{StructureType::Spherical, 100, 0.8}, {StructureType::Gaussian, 100, 0.4}}},
        {"nugget alone", {true, false, false, false, false}, {{StructureType::Nugget, 0, 0.3}}},
        {"all five", {true, true, true, true, true},
         {{StructureType::Nugget, 0, 0.3}, {StructureType::Spherical, 100, 0.4}, {StructureType::Exponential, 100, 0.8 / 3},
          {StructureType::Gaussian, 100, 0.2},
          // the log-log slope from lag 1 to lag 2, and the value 0.8 / 5 at lag 2's distance
          {StructureType::Power, std::log(0.8 / 0.3) / std::log(2.0),
           0.16 / std::pow(100.0, std::log(0.8 / 0.3) / std::log(2.0))}}},
        {"none", {false, false, false, false, false}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NestedModel model = BuildStartModel(c.ticked, lags, 2);
        ASSERT_EQ(model.count, static_cast<std::int32_t>(c.structures.size()));
        for (std::size_t i = 0; i < c.structures.size(); ++i) {
            EXPECT_EQ(model.structures[i].type, c.structures[i].type);
            EXPECT_DOUBLE_EQ(model.structures[i].a, c.structures[i].a);
            EXPECT_DOUBLE_EQ(model.structures[i].c, c.structures[i].c);
        }
    }
    EXPECT_THAT([&] { (void)BuildStartModel(StructureTypeSet{false, true}, lags, 5); },
                ThrowsMessage<ListIndexError>(StrEq("List index out of bounds (5)")));
}

TEST(BuildStartModelTest, PowerStartsFromTheLogLogSlopeOfTheDataHeldInsideTheExponentBounds)
{
    // Start lag 2 of a table whose lag 1 is at distance 100 with value 0.1: the slope of ln gamma
    // over ln distance between them, held inside [0.5, 1.5], whatever the unit of distance;
    // the coefficient gives the power's share of lag 2's value (after the nugget: 1/2).
    struct Case { const char* name; double distance, gamma, exponent; };
    const Case cases[] = {
        {"square root", 400, 0.2, 0.5},
        {"linear", 300, 0.3, 1},
        {"1.2", 400, 0.1 * std::pow(4.0, 1.2), 1.2},
        {"steeper than 2", 200, 0.9, 1.5},
        {"falling", 200, 0.05, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const double unit : {1.0, 1e-3}) {
            LagTable lags;
            FillLags(lags, {{0, 0, 9}, {100 * unit, 0.1, 10}, {c.distance * unit, c.gamma, 10}});
            const NestedModel model = BuildStartModel(StructureTypeSet{true, false, false, false, true}, lags, 2);
            ASSERT_EQ(model.count, 2);
            EXPECT_EQ(model.structures[1].type, StructureType::Power);
            EXPECT_NEAR(model.structures[1].a, c.exponent, 1e-12);
            EXPECT_DOUBLE_EQ(EvaluateModel(model.structures, 2, c.distance * unit) - model.structures[0].c, c.gamma / 2);
            // The first lag on the chord takes the slope to the last one.
            EXPECT_DOUBLE_EQ(BuildStartModel(StructureTypeSet{false, false, false, false, true}, lags, 1).structures[0].a,
                             model.structures[1].a);
        }
    }
}

TEST(BuildStartModelTest, AStartReadsTheNearestLagWithPairsForALagWithout)
{
    // A variogram program writes an empty class as distance 0, value 0 and no pairs; a nugget
    // started from it would be exactly 0, where the search cannot move it.
    LagTable lags;
    FillLags(lags, {{1, 0.05, 30}, {0, 0, 0}, {20, 0.4, 10}, {30, 0.7, 0}, {40, 0.9, 12}});
    const StructureTypeSet types{true, true, false, false, false};
    const NestedModel fromLag2 = BuildStartModel(types, lags, 2);
    EXPECT_EQ(fromLag2.structures[0].c, 0.05);  // lag 1 is empty: lag 0 has pairs and a distance
    EXPECT_EQ(fromLag2.structures[1].a, 20);
    // Lag 3 has no pairs: the nearest earlier lag with pairs stands for it.
    const NestedModel fromLag3 = BuildStartModel(types, lags, 3);
    EXPECT_EQ(fromLag3.structures[1].a, 20);
    EXPECT_DOUBLE_EQ(fromLag3.structures[1].c, 0.2);

    // Where the lag 0 is the zero class, the first later lag with pairs gives the nugget.
    LagTable gamv;
    FillLags(gamv, {{0, 0, 50}, {0, 0, 0}, {20, 0.4, 10}, {30, 0.7, 12}});
    EXPECT_EQ(BuildStartModel(types, gamv, 3).structures[0].c, 0.4);
}

TEST(FitRunDigitsTest, KnownRunsKeepEveryDigitOfTheirBestErrorAndEvaluationCount)
{
    // Reference values from a separate line-by-line transcription of the method, which agrees
    // with the engine on every start's vector and evaluation count. Any change of evaluation
    // order, rounding, direction scaling or stopping rule moves these digits.
    struct Case {
        const char* name;
        // A view owns no bytes, so the fixture contents must stay alive as long as the table of
        // cases.
        std::string_view file;
        StructureTypeSet types;
        Criterion criterion;
        // Written as a hexadecimal literal so that the expected double is given bit for bit, with
        // no decimal rounding.
        double bestError;
        std::uint64_t evaluations;
    };
    const Case cases[] = {
        {"nugget + spherical, LS", test::FixtureBytes("gaussian-ten.out"),
         TypesOf({StructureType::Nugget, StructureType::Spherical}), Criterion::LeastSquares, 0x1.09906d0b69ec5p-6, 20881},
        {"nugget + spherical + exponential, LS", test::FixtureBytes("gaussian-ten.out"),
         TypesOf({StructureType::Nugget, StructureType::Spherical, StructureType::Exponential}), Criterion::LeastSquares,
         0x1.ae4941c869c7bp-15, 67536},
        {"nugget + Gaussian, WLS", test::FixtureBytes("gaussian-ten.out"),
         TypesOf({StructureType::Nugget, StructureType::Gaussian}), Criterion::WeightedLeastSquares, 0x1.2702f27d53d7dp-1,
         25185},
        // Every start ends by the direction-length test on the unscaled direction.
        {"exact model, nugget + spherical, WLS", test::FixtureBytes("exact-model.out"),
         TypesOf({StructureType::Nugget, StructureType::Spherical}), Criterion::WeightedLeastSquares, 0x1.04ee38544a8p-85,
         9067},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VariogramData data;
        test::LoadBytes(data, c.file);
        // The same reference digits must come out of the sequential run and of the pool, so the
        // number of jobs may not change the order in which a start computes its sums.
        for (const int jobs : {1, 3}) {
            SCOPED_TRACE(jobs);
            FitCallback callback;
            const FitSummary summary =
                RunMultiStart(data.lags, StartPlan::Fixed(c.types), {.criterion = c.criterion, .jobs = jobs}, callback);
            EXPECT_EQ(summary.end, RunEnd::Finished);
            // An exact comparison on purpose: a tolerance would hide the small shifts in rounding
            // this test exists to find. The evaluation count catches a changed search path that
            // happens to end at the same error.
            EXPECT_EQ(summary.bestError, c.bestError);
            EXPECT_EQ(summary.evaluations, c.evaluations);
        }
    }
}

TEST(MultiStartTest, PooledGivesTheSequentialSummary)
{
    struct Scenario {
        const char* name;
        std::string_view file;  // empty: a single-entry table
        StructureTypeSet types;
        Criterion criterion;
        std::int32_t maxIterations = 10000;
    };
    const Criterion ls = Criterion::LeastSquares;
    const Criterion wls = Criterion::WeightedLeastSquares;
    const Scenario scenarios[] = {
        {"gaussian, nugget + spherical, LS", test::FixtureBytes("gaussian-ten.out"),
         TypesOf({StructureType::Nugget, StructureType::Spherical}), ls},
        {"gaussian, nugget + Gaussian, WLS", test::FixtureBytes("gaussian-ten.out"),
         TypesOf({StructureType::Nugget, StructureType::Gaussian}), wls},
        {"gaussian, exponential + power, LS", test::FixtureBytes("gaussian-ten.out"),
         TypesOf({StructureType::Exponential, StructureType::Power}), ls},
        {"exact model, nugget + spherical, LS", test::FixtureBytes("exact-model.out"),
         TypesOf({StructureType::Nugget, StructureType::Spherical}), ls},
        {"exact model, spherical + exponential, WLS", test::FixtureBytes("exact-model.out"),
         TypesOf({StructureType::Spherical, StructureType::Exponential}), wls},
        {"endless start, bounded", test::FixtureBytes("endless-start.out"),
         TypesOf({StructureType::Nugget, StructureType::Spherical, StructureType::Exponential}), wls, 300},
        {"no structure type", test::FixtureBytes("gaussian-ten.out"), {}, ls},
        {"zero-distance lags first, LS", test::kZeroLagsFirstFile, TypesOf({StructureType::Nugget, StructureType::Spherical}), ls},
        {"zero-distance lags first, no structure type", test::kZeroLagsFirstFile, {}, ls},
        {"single entry", {}, TypesOf({StructureType::Nugget}), ls},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        VariogramData data;
        if (s.file.empty()) {
            FillLags(data.lags, {{10, 0.5, 10}});
        } else {
            test::LoadBytes(data, s.file);
        }
        const auto run = [&](int jobs, RecordingCallback& callback) {
            return RunMultiStart(data.lags, StartPlan::Fixed(s.types),
                                 {.criterion = s.criterion, .maxIterations = s.maxIterations, .jobs = jobs}, callback);
        };
        RecordingCallback sequentialCallback;
        const FitSummary sequential = run(1, sequentialCallback);
        for (const int jobs : {3, 8}) {
            SCOPED_TRACE(jobs);
            RecordingCallback callback;
            const FitSummary pooled = run(jobs, callback);
            EXPECT_EQ(pooled, sequential);
            // Progress and the finished starts arrive in start order, as in the sequential run.
            EXPECT_EQ(callback.progressLog, sequentialCallback.progressLog);
            EXPECT_EQ(callback.finishedLags, sequentialCallback.finishedLags);
            EXPECT_EQ(callback.bestErrors, sequentialCallback.bestErrors);
        }
    }
}

// A run continued from a lag, over the summary of the starts before it, is the sequential run
// whose check boxes change at that lag: split anywhere, sequential or pooled.
TEST(MultiStartTest, ContinuedRunIsTheRunWhoseTypesChangeAtThatLag)
{
    VariogramData data;
    test::LoadBytes(data, test::FixtureBytes("gaussian-ten.out"));
    const StructureTypeSet before = TypesOf({StructureType::Nugget, StructureType::Spherical});
    const StructureTypeSet after = TypesOf({StructureType::Nugget, StructureType::Exponential});
    const std::int32_t lastStart = data.lags.count() - 1;
    for (const StructureTypeSet& changed : {before, after, StructureTypeSet{}}) {
        for (const std::int32_t switchLag : {1, 4, lastStart}) {
            SCOPED_TRACE(switchLag);
            // The sequential run reads its types before every start: `changed` from switchLag on.
            std::int32_t reads = 0;
            RecordingCallback wholeCallback;
            const FitSummary whole = RunMultiStart(
                data.lags, StartPlan::ReadBeforeEachStart([&] { return ++reads < switchLag ? before : changed; }), {},
                wholeCallback);

            // The starts before switchLag, then the rest continued with the new types.
            FitSummary prefix;
            if (switchLag > 1) {
                // A run cut short: the summary as its callback saw it after start switchLag - 1.
                struct Cut final : FitCallback {
                    std::int32_t last = 0;
                    FitSummary kept;
                    void startFinished(const StartResult& start, const FitSummary& soFar) override
                    {
                        if (start.lag <= last) kept = soFar;
                    }
                } cut;
                cut.last = switchLag - 1;
                (void)RunMultiStart(data.lags, StartPlan::Fixed(before), {}, cut);
                prefix = cut.kept;
            }
            for (const int jobs : {1, 4}) {
                SCOPED_TRACE(jobs);
                struct ProgressLog final : FitCallback {
                    std::vector<std::int32_t> lags;
                    void progress(std::int32_t lag) override { lags.push_back(lag); }
                } callback;
                const FitSummary continued = ContinueMultiStart(prefix, switchLag, data.lags, StartPlan::Fixed(changed),
                                                                {.jobs = jobs}, callback);
                EXPECT_EQ(continued, whole);
                // Only the continued starts are reported, in start order.
                const std::vector<std::int32_t> tail(std::find(wholeCallback.progressLog.begin(),
                                                               wholeCallback.progressLog.end(), switchLag),
                                                     wholeCallback.progressLog.end());
                if (changed != StructureTypeSet{}) {
                    EXPECT_EQ(callback.lags, tail);
                }
            }
        }
    }
}


// A table whose rows repeat, so that starts 1 .. 8 come back as starts 9 .. 16 and 17 .. 24 with
// start values equal bit for bit (the nugget always starts from lag 1).
void FillRepeatingLags(LagTable& lags)
{
    // add hands back the new entry through this pointer, which is filled before the next call sets
    // it again.
    LagEntry* entry = nullptr;
    lags.add(entry);
    *entry = {0, 0, 0};
    for (int round = 0; round < 3; ++round) {
        // The values depend on i alone and not on the round, which makes the repeats equal bit for
        // bit. For i = 1 each round writes distance 25 and value 0.2 + 0.1 - 0.004 = 0.296. With
        // entry 0 the table has 25 entries and so 24 starts.
        for (int i = 1; i <= 8; ++i) {
            lags.add(entry);
            *entry = {25.0 * i, 0.2 + 0.1 * i - 0.004 * i * i, 40 + i};
        }
    }
}

TEST(MultiStartTest, EqualStartsAreMinimisedOnceAndReusedInStartOrder)
{
    struct Scenario {
        const char* name;
        StructureTypeSet types;
        Criterion criterion;
        std::int32_t reused;
    };
    // The nugget reads only lag 1, so all 24 starts are equal: one is computed and 23 are reused.
    // With another structure the start depends on its lag, which leaves 8 different starts and 24
    // - 8 = 16 reused.
    const Scenario scenarios[] = {
        {"nugget alone, LS", TypesOf({StructureType::Nugget}), Criterion::LeastSquares, 23},
        {"nugget + spherical, LS", TypesOf({StructureType::Nugget, StructureType::Spherical}), Criterion::LeastSquares, 16},
        {"spherical + exponential, WLS", TypesOf({StructureType::Spherical, StructureType::Exponential}),
         Criterion::WeightedLeastSquares, 16},
    };
    VariogramData data;
    FillRepeatingLags(data.lags);
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        FitCallback plainCallback;
        // The reference run has reuse switched off and so minimises all 24 starts. Reuse may
        // change the counts of work but no result.
        const FitSummary plain = RunMultiStart(
            data.lags, StartPlan::Fixed(s.types), {.criterion = s.criterion, .reuseIdenticalStarts = false}, plainCallback);
        EXPECT_EQ(plain.startsReused, 0);
        for (const int jobs : {1, 4}) {
            SCOPED_TRACE(jobs);
            RecordingCallback callback;
            const FitSummary reusing =
                RunMultiStart(data.lags, StartPlan::Fixed(s.types), {.criterion = s.criterion, .jobs = jobs}, callback);
            EXPECT_EQ(reusing.end, RunEnd::Finished);
            EXPECT_EQ(reusing.bestError, plain.bestError);
            EXPECT_EQ(reusing.bestParameters, plain.bestParameters);
            // Equal starts reach equal errors, so this holds only if a repeat does not take the
            // place of the earlier start as the best.
            EXPECT_EQ(reusing.bestStartLag, plain.bestStartLag);
            EXPECT_EQ(reusing.startsMade, plain.startsMade);
            EXPECT_EQ(reusing.startsReused, s.reused);
            EXPECT_EQ(reusing.startsComputed(), plain.startsMade - s.reused);
            ASSERT_EQ(reusing.starts.size(), plain.starts.size());
            std::uint64_t computed = 0;
            for (std::size_t i = 0; i < reusing.starts.size(); ++i) {
                const StartRecord& start = reusing.starts[i];
                EXPECT_EQ(start.lag, plain.starts[i].lag);
                EXPECT_EQ(start.end, plain.starts[i].end);
                EXPECT_EQ(start.error, plain.starts[i].error);
                // A reused start copies the end and the error of its twin but counts no
                // evaluations, so the work is not counted twice.
                EXPECT_EQ(start.evaluations, start.reused ? 0 : plain.starts[i].evaluations);
                computed += start.evaluations;
            }
            // The evaluations counted are the ones computed.
            EXPECT_EQ(reusing.evaluations, computed);
            EXPECT_LT(reusing.evaluations, plain.evaluations);
            EXPECT_EQ(callback.bestErrors.back(), plain.bestError);
        }
    }
}

// Lag values differ along the table, but a nugget start does not depend on its own lag, so 100000
// starts share one minimisation. Entry 0 is not a start, hence 100001 entries.
TEST(MultiStartTest, NuggetAloneOnTheLargestTableComputesOneStart)
{
    VariogramData data;
    LagEntry* entry = nullptr;
    for (int i = 0; i < 100001; ++i) {
        data.lags.add(entry);
        *entry = {1.0 + i, 0.5 + 0.25 * std::sin(0.01 * i), 10};
    }
    for (const int jobs : {1, 8}) {
        SCOPED_TRACE(jobs);
        FitCallback callback;
        const FitSummary summary =
            RunMultiStart(data.lags, StartPlan::Fixed(TypesOf({StructureType::Nugget})), {.jobs = jobs}, callback);
        EXPECT_EQ(summary.end, RunEnd::Finished);
        EXPECT_EQ(summary.startsMade, 100000);
        EXPECT_EQ(summary.startsComputed(), 1);
        ASSERT_EQ(summary.starts.size(), 100000U);
        // The first start is the one computed, for the pool too, and later ones refer back to it.
        // The tie in error leaves lag 1 as the best start.
        EXPECT_FALSE(summary.starts.front().reused);
        EXPECT_TRUE(summary.starts.back().reused);
        EXPECT_EQ(summary.evaluations, summary.starts.front().evaluations);
        EXPECT_EQ(summary.bestStartLag, 1);
        EXPECT_EQ(summary.bestError, summary.starts.back().error);
    }
}

// JobsThatPay gives either 1 or the jobs asked for. Its first argument counts lags, one more than
// the starts. The answer is not capped at the number of starts: 5 lags have four starts and still
// give 8.
TEST(MultiStartTest, RunsTooSmallForThreadsStayOnOneThread)
{
    const StructureTypeSet nugget = TypesOf({StructureType::Nugget});
    const StructureTypeSet two = TypesOf({StructureType::Nugget, StructureType::Spherical});
    const StructureTypeSet spherical = TypesOf({StructureType::Spherical});
    struct Case {
        const char* name;
        std::int32_t lags;
        StructureTypeSet types;
        int jobs;
        int expected;
    };
    // The structures count as well as the starts. Two of them make five lags worth threads, while
    // a single spherical structure stays on one thread at five lags and gets them at seven. A
    // nugget alone stays on one thread even at 200 lags, since there is only one different start
    // to compute.
    const Case cases[] = {
        {"one job asked", 200, two, 1, 1},
        {"nugget alone: every start equal", 200, nugget, 8, 1},
        {"three starts", 4, two, 8, 1},
        {"four starts of two structures", 5, two, 8, 8},
        {"five lags, one structure", 5, spherical, 8, 1},
        {"seven lags, one structure", 7, spherical, 8, 8},
        {"a dozen lags", 13, two, 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JobsThatPay(c.lags, c.types, c.jobs), c.expected);
    }

    // The run kept on one thread is the sequential run: startIterating at every start.
    VariogramData data;
    // Four entries make three starts, the same size as the "three starts" case above, so the
    // option brings the 8 jobs down to one.
    FillLags(data.lags, {{0, 0, 0}, {10, 0.3, 10}, {20, 0.5, 10}, {30, 0.6, 10}});
    for (const bool onlyJobsThatPay : {false, true}) {
        SCOPED_TRACE(onlyJobsThatPay);
        RecordingCallback callback;
        const FitSummary summary = RunMultiStart(data.lags, StartPlan::Fixed(two),
                                                 {.jobs = 8, .onlyJobsThatPay = onlyJobsThatPay}, callback);
        EXPECT_EQ(summary.startsMade, 3);
        // The count tells which path ran: the sequential one calls startIterating at each of the
        // three starts, the pool once for the whole run.
        EXPECT_EQ(callback.startIteratingCount, onlyJobsThatPay ? 3 : 1);
    }
}

TEST(MultiStartTest, SummaryTellsHowEachStartEnded)
{
    VariogramData data;
    test::LoadBytes(data, test::FixtureBytes("endless-start.out"));
    FitCallback callback;
    const FitSummary summary = RunMultiStart(
        data.lags, StartPlan::Fixed(TypesOf({StructureType::Nugget, StructureType::Spherical, StructureType::Exponential})),
        {.criterion = Criterion::WeightedLeastSquares, .maxIterations = 300}, callback);
    ASSERT_EQ(summary.end, RunEnd::Finished);
    ASSERT_EQ(summary.starts.size(), static_cast<std::size_t>(summary.startsMade));
    std::uint64_t evaluations = 0;
    // Taking the minimum from the same initial value as the engine keeps the two comparable even
    // if no start got below it.
    double best = kInitialBestError;
    for (const StartRecord& start : summary.starts) {
        evaluations += start.evaluations;
        best = std::min(best, start.error);
        EXPECT_NE(start.end, StartEnd::Cancelled);
    }
    EXPECT_EQ(evaluations, summary.evaluations);
    EXPECT_EQ(best, summary.bestError);
    // Start 13 never settles: it ends at the iteration bound.
    const auto endless = std::find_if(summary.starts.begin(), summary.starts.end(),
                                      [](const StartRecord& s) { return s.lag == 13; });
    // Checked before the iterator is dereferenced on the next line.
    ASSERT_NE(endless, summary.starts.end());
    EXPECT_EQ(endless->end, StartEnd::IterationLimit);
    // The best model is the best vector in the layout of the start that found it, and its
    // criterion is the best error.
    EXPECT_EQ(WeightedLeastSquaresError(summary.bestModel.structures, summary.bestModel.count, data.lags),
              summary.bestError);
}

// Each case ends before any start is made. The two reasons differ: NoStart means no lag after
// entry 0 has a usable distance, NoStructure means there was such a lag but no type was ticked.
TEST(MultiStartTest, RunsWithoutAStartOrAStructureSayWhy)
{
    struct Case { const char* name; std::vector<LagEntry> lags; StructureTypeSet types; RunEnd end; };
    const Case cases[] = {
        {"empty table", {}, TypesOf({StructureType::Nugget}), RunEnd::NoStart},
        {"single entry", {{10, 0.5, 10}}, TypesOf({StructureType::Nugget}), RunEnd::NoStart},
        {"only zero distances", {{0, 0, 1}, {0, 0.5, 10}, {0, 0.7, 10}}, TypesOf({StructureType::Nugget}), RunEnd::NoStart},
        {"no structure type", {{0, 0, 1}, {10, 0.5, 10}}, {}, RunEnd::NoStructure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int jobs : {1, 4}) {
            LagTable lags;
            // FillLags adds to what the table holds, so the entries can go in one at a time; for
            // the empty table it is not called.
            for (const LagEntry& entry : c.lags) FillLags(lags, {entry});
            RecordingCallback callback;
            const FitSummary summary = RunMultiStart(lags, StartPlan::Fixed(c.types), {.jobs = jobs}, callback);
            EXPECT_EQ(summary.end, c.end);
            EXPECT_FALSE(summary.hasResult());
            EXPECT_EQ(summary.startsMade, 0);
            EXPECT_EQ(callback.startIteratingCount, 0);
        }
    }
}

TEST(MultiStartTest, CancelInsideAnEvaluationEndsTheRunWithAConsistentBest)
{
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        VariogramData data;
        test::LoadBytes(data, test::FixtureBytes("endless-start.out"));
        RecordingCallback callback;
        // Sequential: the cancel arrives through keepAlive, inside a start; pooled: at the first wake-up.
        callback.onKeepAlive = [&] { if (callback.keepAliveCount == 40) callback.cancelFlag().request(); };
        callback.onProcessEvents = [&] { if (jobs > 1) callback.cancelFlag().request(); };
        const FitSummary summary = RunMultiStart(
            data.lags, StartPlan::Fixed(TypesOf({StructureType::Nugget, StructureType::Spherical, StructureType::Exponential})),
            {.criterion = Criterion::WeightedLeastSquares, .jobs = jobs}, callback);
        EXPECT_EQ(summary.end, RunEnd::Cancelled);
        ASSERT_TRUE(summary.hasResult());
        ASSERT_GE(summary.startsMade, 1);
        EXPECT_LT(summary.startsMade, data.lags.count() - 1);
        EXPECT_EQ(WeightedLeastSquaresError(summary.bestModel.structures, summary.bestModel.count, data.lags),
                  summary.bestError);
        if (jobs == 1) {
            // Pooled, the workers may have ended the last start taken before the wake-up that
            // cancels: only the sequential run is sure to be stopped inside a start.
            EXPECT_EQ(summary.starts.back().end, StartEnd::Cancelled);
            EXPECT_EQ(summary.startsMade, 1);
            EXPECT_EQ(summary.evaluations, 40 * kKeepAliveEvaluations);
        }
    }
}

TEST(MultiStartTest, ReadBeforeEachStartReadsTheTypesAtEveryStartOfASequentialRunOnceInAPooledOne)
{
    VariogramData data;
    test::LoadBytes(data, test::FixtureBytes("gaussian-ten.out"));
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        int reads = 0;
        const StartPlan plan = StartPlan::ReadBeforeEachStart([&] {
            ++reads;
            // From the third read on, only the nugget.
            return reads < 3 ? TypesOf({StructureType::Nugget, StructureType::Spherical}) : TypesOf({StructureType::Nugget});
        });
        FitCallback callback;
        const FitSummary summary = RunMultiStart(data.lags, plan, {.jobs = jobs}, callback);
        ASSERT_EQ(summary.end, RunEnd::Finished);
        EXPECT_EQ(reads, jobs == 1 ? summary.startsMade : 1);
    }
}

TEST(FitOptionsTest, OptionsNoRunCanTakeAreRefusedBeforeAnyStartWithTheOptionNamed)
{
    struct Case {
        const char* name;
        FitOptions options;
        const char* error;  // empty: a run takes them
    };
    const Case cases[] = {
        {"defaults", {}, ""},
        {"fewest decimals", {.roundDigits = 1}, ""},
        {"most decimals", {.roundDigits = 8}, ""},
        {"no iterations", {.maxIterations = 0, .maxLineSearchIterations = 0}, ""},
        {"no decimals", {.roundDigits = 0}, "FitOptions::roundDigits is 0: it must be 1 to 8"},
        {"nine decimals", {.roundDigits = 9}, "FitOptions::roundDigits is 9: it must be 1 to 8"},
        {"negative iterations", {.maxIterations = -1}, "FitOptions::maxIterations is -1: it must be 0 or more"},
        {"negative line search", {.maxLineSearchIterations = -5},
         "FitOptions::maxLineSearchIterations is -5: it must be 0 or more"},
        {"no jobs", {.jobs = 0}, "FitOptions::jobs is 0: it must be 1 or more"},
        {"unknown criterion", {.criterion = static_cast<Criterion>(7)},
         "FitOptions::criterion is 7: it must be least squares or weighted least squares"},
        {"permissible with its default bound", {.permissible = true}, ""},
        {"negative range bound", {.permissible = true, .maxRange = -1},
         "FitOptions::maxRange is -1: it must be 0 (the default bound) or a distance above 0"},
        {"endless range bound", {.permissible = true, .maxRange = std::numeric_limits<double>::infinity()},
         "FitOptions::maxRange is inf: it must be 0 (the default bound) or a distance above 0"},
    };
    VariogramData data;
    test::LoadBytes(data, test::FixtureBytes("exact-model.out"));
    const StartPlan plan = StartPlan::Fixed(TypesOf({StructureType::Nugget, StructureType::Spherical}));
    const std::vector<LagEntry> raw(data.lags.entries().begin(), data.lags.entries().end());
    const DirectionalData joint({std::span<const LagEntry>(raw), {}, {}}, {true, false, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitOptionsError(c.options), c.error);
        if (*c.error == '\0') continue;
        RecordingCallback callback;
        EXPECT_THAT([&] { (void)RunMultiStart(data.lags, plan, c.options, callback); },
                    ThrowsMessage<InvalidFitOptionsError>(StrEq(c.error)));
        EXPECT_THAT([&] { (void)ContinueMultiStart({}, 3, data.lags, plan, c.options, callback); },
                    ThrowsMessage<InvalidFitOptionsError>(StrEq(c.error)));
        EXPECT_THAT([&] { (void)RunDirectionalMultiStart(joint, plan, c.options, callback); },
                    ThrowsMessage<InvalidFitOptionsError>(StrEq(c.error)));
        EXPECT_TRUE(callback.progressLog.empty());
        EXPECT_TRUE(callback.finishedLags.empty());
    }
}

// The caller must get the same exception type and text whether the starts run on one thread or in
// the pool. An exception that leaves a thread's own function ends the program, so the pool has to
// carry the error over to the thread that called RunMultiStart.
TEST(MultiStartTest, ArithmeticErrorOfTheLowestFailingStartPropagates)
{
    // Weighted least squares with a spherical range that reaches 0 divides by zero.
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        LagTable lags;
        FillLags(lags, {{0, 0, 1}, {10, 0.5, 10}, {20, 0, 10}, {30, 1, 10}, {40, 1, 10}});
        RecordingCallback callback;
        EXPECT_THAT(
            [&] {
                (void)RunMultiStart(lags, StartPlan::Fixed(TypesOf({StructureType::Spherical})),
                                    {.criterion = Criterion::WeightedLeastSquares, .jobs = jobs}, callback);
            },
            ThrowsMessage<ZeroDivideError>(StrEq(kDivByZeroText)));
    }
}

// The starts of one table whose start at lag `failing` cannot be built.
class StartsFailingAtOneLag final : public detail::StartKind {
public:
    StartsFailingAtOneLag(const LagTable& lags, std::int32_t failing) : lags_(lags), failing_(failing) {}

    [[nodiscard]] const LagTable& startLags() const override { return lags_; }
    [[nodiscard]] detail::Start start(const StructureTypeSet& types, std::int32_t k) const override
    {
        ++builds;
        if (k == failing_) throw ListIndexError(k);
        return {BuildStartModel(types, lags_, k), nullptr};
    }
    [[nodiscard]] std::string key(const detail::Start& start) const override
    {
        std::string key;
        for (const Structure& s : start.model.used()) detail::AppendKeyBits(key, s.a);
        return key;
    }
    [[nodiscard]] std::unique_ptr<detail::StartMinimiser> minimiser(FitWorkspace& ws, const FitContext& context) const override
    {
        return std::make_unique<CountingMinimiser>(ws, context, minimised);
    }
    [[nodiscard]] NestedModel bestModel(const detail::Start& start, std::span<const double> x) override
    {
        return UnpackedModel(start.model, x);
    }

    mutable int builds = 0;
    mutable std::atomic<int> minimised{0};  // starts minimised, on any thread

private:
    // Minimises a start as the fit of one table does, counting it.
    class CountingMinimiser final : public detail::StartMinimiser {
    public:
        CountingMinimiser(FitWorkspace& ws, const FitContext& ctx, std::atomic<int>& count)
            : ws_(ws), ctx_(ctx), count_(count)
        {
        }
        StartOutcome minimise(const detail::Start& start, const std::function<void()>& onIterating) override
        {
            ++count_;
            return ws_.minimise(ctx_, start.model, onIterating);
        }

    private:
        FitWorkspace& ws_;
        const FitContext& ctx_;
        std::atomic<int>& count_;
    };

    const LagTable& lags_;
    std::int32_t failing_;
};

TEST(MultiStartTest, AStartThatCannotBeBuiltEndsTheRunAfterTheStartsBeforeIt)
{
    // Each start is built once; the error comes in start order, after every start before it, and
    // a pooled run begins no start after it.
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        LagTable lags;
        FillLags(lags, {{0, 0, 1}, {10, 0.3, 10}, {20, 0.6, 10}, {30, 0.8, 10}, {40, 0.9, 10}, {50, 1, 10}, {60, 1, 10}});
        StartsFailingAtOneLag kind(lags, 4);
        RecordingCallback callback;
        EXPECT_THROW((void)detail::RunStarts(kind, nullptr, FitSummary{}, 1,
                                             StartPlan::Fixed(TypesOf({StructureType::Nugget, StructureType::Spherical})),
                                             {.jobs = jobs}, callback),
                     ListIndexError);
        EXPECT_EQ(callback.finishedLags, (std::vector<std::int32_t>{1, 2, 3}));
        EXPECT_EQ(kind.builds, 4);
        EXPECT_EQ(kind.minimised.load(), 3);
    }
}

} // namespace
} // namespace kardel
