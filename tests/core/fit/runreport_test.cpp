// The run report: how the starts are counted against the best, and the best model's quality
// where the data leave no R² or the other criterion cannot be computed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fit/RunReport.h"
#include "tests/support/LagFixtures.h"

namespace kardel {
namespace {

// Builds fit summaries by hand, without running a fit, and passes them with small lag tables to
// the report functions, where the results can be worked out on paper. SummaryOf finds the best
// error among the start records but takes the best model as given, so nothing ties the two: a test
// must choose errors that suit its model. It needs at least one start, because front() on an empty
// vector is undefined.
FitSummary SummaryOf(std::vector<StartRecord> starts, NestedModel best)
{
    FitSummary summary;
    summary.end = RunEnd::Finished;
    summary.starts = std::move(starts);
    summary.startsMade = static_cast<std::int32_t>(summary.starts.size());
    summary.bestError = summary.starts.front().error;
    for (const StartRecord& s : summary.starts) summary.bestError = std::min(summary.bestError, s.error);
    summary.bestModel = best;
    return summary;
}

TEST(RunReportTest, ReachesBestIsRelativeForLargeErrorsAndAbsoluteNearZero)
{
    struct Case { double error, best; bool reaches; };
    // A gap of 0.0005 passes at 100 while the far smaller 2e-5 fails at 0, so one absolute
    // tolerance cannot fit both; a purely relative one would refuse 3e-6 against 1e-30.
    for (const Case& c : {Case{100.0005, 100, true}, Case{100.002, 100, false}, Case{3e-6, 1e-30, true},
                          Case{2e-5, 0, false}, Case{0.5, 0.5, true}}) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ReachesBest(c.error, c.best, 5), c.reaches);
    }
}

TEST(RunReportTest, CountsMedianAndQuality)
{
    LagTable lags;
    test::FillLags(lags, {{0, 0, 10}, {1, 0.5, 10}, {2, 0.5, 10}, {3, 0.5, 10}});
    NestedModel nugget;
    nugget.append({StructureType::Nugget, 0, 0.5});
    const FitSummary summary = SummaryOf({{1, StartEnd::Converged, 0.25, 10},
                                          {2, StartEnd::IterationLimit, 0.75, 20},
                                          {3, StartEnd::UpdateBrokeDown, 0.25, 30},
                                          {4, StartEnd::Cancelled, 2.0, 40}},
                                         nugget);
    const RunReport report = MakeRunReport(summary, lags, 4.0, FitOptions{}, 1.5);
    // Start 3 counts although its update broke down: what matters is the error it got to, not how
    // it ended.
    EXPECT_EQ(report.startsAtBest, 2);
    EXPECT_EQ(report.bestStartLags, (std::vector<std::int32_t>{1, 3}));
    EXPECT_DOUBLE_EQ(report.medianError, 0.5);  // between 0.25 and 0.75
    EXPECT_DOUBLE_EQ(report.worstError, 2.0);
    EXPECT_EQ(report.ends.converged, 1);
    EXPECT_EQ(report.ends.iterationLimit, 1);
    EXPECT_EQ(report.ends.updateBrokeDown, 1);
    EXPECT_EQ(report.ends.cancelled, 1);
    ASSERT_TRUE(report.quality.has_value());
    EXPECT_DOUBLE_EQ(report.quality->rmse, 0.0);
    EXPECT_FALSE(report.quality->rSquared.has_value());  // every Gamma the same
    ASSERT_TRUE(report.quality->otherError.has_value());
    EXPECT_DOUBLE_EQ(*report.quality->otherError, 0.0);
    // Two starts at the best and a nugget of a positive sill: nothing to warn about.
    EXPECT_TRUE(FindFitWarnings(summary, report, lags, 5).empty());
}

// A run none of whose starts converged is warned of, however its starts ended otherwise; one
// whose starts were all cancelled is not (they did not end on their own).
TEST(RunReportTest, NoStartConvergedIsWarnedOfWithHowTheStartsEnded)
{
    LagTable lags;
    test::FillLags(lags, {{0, 0, 10}, {1, 0.5, 10}, {2, 0.5, 10}});
    NestedModel nugget;
    nugget.append({StructureType::Nugget, 0, 0.5});
    struct Case { std::vector<StartEnd> Ends; bool Warned; };
    const Case kCases[] = {
        {{StartEnd::UpdateBrokeDown, StartEnd::UpdateBrokeDown}, true},
        {{StartEnd::IterationLimit, StartEnd::DirectionVanished, StartEnd::Cancelled}, true},
        {{StartEnd::UpdateBrokeDown, StartEnd::Converged}, false},
        {{StartEnd::Cancelled, StartEnd::Cancelled}, false},
    };
    for (const Case& c : kCases) {
        std::vector<StartRecord> starts;
        for (std::size_t i = 0; i < c.Ends.size(); ++i)
            starts.push_back({static_cast<std::int32_t>(i) + 1, c.Ends[i], 0.25, 10});
        const FitSummary summary = SummaryOf(starts, nugget);
        const RunReport report = MakeRunReport(summary, lags, 1.0, FitOptions{}, 0);
        const std::vector<FitWarning> warnings = FindFitWarnings(summary, report, lags, 5);
        const bool warned = std::any_of(warnings.begin(), warnings.end(),
                                        [](const FitWarning& w) { return w.kind == FitWarningKind::NoStartConverged; });
        EXPECT_EQ(warned, c.Warned) << c.Ends.size() << " starts";
        if (warned) {
            EXPECT_EQ(warnings.back().kind, FitWarningKind::NoStartConverged);
            EXPECT_EQ(warnings.back().ends.converged, 0);
            EXPECT_EQ(warnings.back().ends.cancelled, report.ends.cancelled);
        }
    }
}

TEST(RunReportTest, OtherCriterionIsLeftOutWhereTheModelIsZeroAtALag)
{
    LagTable lags;
    test::FillLags(lags, {{0, 0, 10}, {1, 0.2, 10}, {2, 1.0, 10}});
    NestedModel zero;
    zero.append({StructureType::Nugget, 0, 0});
    const RunReport report = MakeRunReport(SummaryOf({{1, StartEnd::Converged, 1.04, 5}}, zero), lags, 2.0, FitOptions{}, 0);
    ASSERT_TRUE(report.quality.has_value());
    EXPECT_FALSE(report.quality->otherError.has_value());
    // Two squared residuals, 0.2² and 1.0², are averaged, so the lag at distance 0 stays out; 2.0
    // is the factor passed to MakeRunReport.
    EXPECT_NEAR(report.quality->rmse, std::sqrt((0.04 + 1.0) / 2) * 2.0, 1e-12);  // raw units
    ASSERT_TRUE(report.quality->rSquared.has_value());
    // 0.2 and 1.0 lie 0.4 from their mean, which gives 0.32. R² is then -2.25: a model worse than
    // the mean must show as negative, not as 0.
    EXPECT_NEAR(*report.quality->rSquared, 1 - 1.04 / 0.32, 1e-12);
}

} // namespace
} // namespace kardel
