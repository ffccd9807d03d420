// The run summary and the warnings of kardel-fit: --json's "summary" and "warnings" keys and
// --summary's text, on small files made to trigger each warning and on the examples.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/KardelFit.h"
#include "shell/RunReportText.h"

namespace {

using nlohmann::json;
using ::testing::HasSubstr;

struct FitRun {
    int status = -1;
    std::string out, err;
};

FitRun RunFit(std::vector<std::string> args)
{
    args.insert(args.begin(), "kardel-fit");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    FitRun run;
    run.status = kardel::cli::RunKardelFit(static_cast<int>(argv.size()), argv.data(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

std::string SourceFile(const std::string& relative) { return std::string(KARDEL_SOURCE_DIR) + "/" + relative; }

json FitJson(const std::string& file, const std::string& models)
{
    const FitRun run = RunFit({SourceFile(file), "--models", models, "--jobs", "2", "--json"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return json::parse(run.out);
}

std::multiset<std::string> Codes(const json& result)
{
    std::multiset<std::string> codes;
    for (const json& w : result.at("warnings")) {
        codes.insert(w.at("code").get<std::string>());
        EXPECT_FALSE(w.at("message").get<std::string>().empty());
    }
    return codes;
}

struct WarningCase {
    const char* file;
    const char* models;
    std::multiset<std::string> codes;
};

TEST(RunWarningsTest, EachWarningIsRaisedByAFileMadeForIt)
{
    const std::vector<WarningCase> cases = {
        // A falling variogram: the spherical contribution goes negative, the model falls, the
        // sill drops below 0 and the range runs off far beyond the data.
        {"tests/fixtures/warn-decreasing.out", "nugget,spherical",
         {"negative_contribution", "non_positive_sill", "range_beyond_data"}},
        // 2 sph(100) - 0.2 exp(15): a negative contribution under a model that still rises.
        {"tests/fixtures/warn-negative-rising.out", "spherical,exponential", {"negative_contribution"}},
        // A straight line: every start's update breaks down on the way to an endless range.
        {"tests/fixtures/warn-linear.out", "nugget,spherical", {"range_beyond_data", "no_start_converged"}},
        {"tests/fixtures/warn-decreasing.out", "spherical", {"range_below_first_lag"}},
        // A cubic rises faster than any power law: the exponent ends at its bound 2.
        {"tests/fixtures/warn-cubic.out", "power", {"power_exponent_at_bound"}},
        // A flat variogram is a power law of a small exponent: nothing to warn of (the exponent
        // is kept inside its bounds, where the search can move it).
        {"tests/fixtures/warn-flat-power.out", "power", {}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.models);
        EXPECT_EQ(Codes(FitJson(c.file, c.models)), c.codes);
    }
}

TEST(RunWarningsTest, NoStartConvergedSaysHowEveryStartEnded)
{
    const json linear = FitJson("tests/fixtures/warn-linear.out", "nugget,spherical");
    EXPECT_EQ(linear.at("warnings").back().at("message"),
              "No start converged: every start ended because the update broke down; the best model may not be a "
              "minimum of the fit error.");
    EXPECT_EQ(linear.at("summary").at("start_ends").at("converged"), 0);

    kardel::FitWarning mixed{kardel::FitWarningKind::NoStartConverged};
    mixed.ends.updateBrokeDown = 12;
    mixed.ends.iterationLimit = 3;
    mixed.ends.directionVanished = 1;
    EXPECT_EQ(kardel::WarningSentence(mixed, 1.0),
              "No start converged: every start ended because the search direction vanished (1), the update broke down "
              "(12) or the iteration limit was reached (3); the best model may not be a minimum of the fit error.");
}

TEST(RunWarningsTest, NegativeContributionSaysWhetherTheModelStillRises)
{
    const json falling = FitJson("tests/fixtures/warn-decreasing.out", "nugget,spherical");
    const json rising = FitJson("tests/fixtures/warn-negative-rising.out", "spherical,exponential");
    const auto negative = [](const json& result) {
        for (const json& w : result.at("warnings"))
            if (w.at("code") == "negative_contribution") return w;
        return json();
    };
    EXPECT_EQ(negative(falling).at("model_rises"), false);
    EXPECT_EQ(negative(falling).at("structure"), "Spherical");
    EXPECT_EQ(negative(rising).at("model_rises"), true);
    EXPECT_EQ(negative(rising).at("structure"), "Exponential");
    EXPECT_THAT(negative(rising).at("message").get<std::string>(), HasSubstr("still rises"));
}

TEST(RunWarningsTest, ExamplesUnderNuggetAndSphericalRaiseOnlyWhatHolds)
{
    // gaussian-20 is a Gaussian variogram: under a spherical one start alone finds the best.
    const std::vector<WarningCase> cases = {
        {"examples/gaussian-20.out", "nugget,spherical", {"best_found_once"}},
        {"examples/nested-25.out", "nugget,spherical", {}},
        {"examples/spherical-18.out", "nugget,spherical", {}},
        {"examples/lags-200.out", "nugget,spherical", {}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Codes(FitJson(c.file, c.models)), c.codes);
    }
}

TEST(RunSummaryTest, CountsOnTheExactModel)
{
    // Under the spherical alone every start ends at the same model.
    const json alone = FitJson("tests/fixtures/exact-model.out", "spherical").at("summary");
    EXPECT_EQ(alone.at("starts"), 14);
    EXPECT_EQ(alone.at("starts_at_best"), 14);
    EXPECT_EQ(alone.at("best_start_lags"), json({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_NEAR(alone.at("worst_error").get<double>(), alone.at("best_error").get<double>(), 1e-12);
    EXPECT_EQ(alone.at("start_ends").at("converged"), 14);

    // Under the nugget and the spherical that made it, the model is found exactly: error and
    // RMSE about 0, R² 1; the starts from lags 2 and 3 end where the update breaks down.
    const json result = FitJson("tests/fixtures/exact-model.out", "nugget,spherical");
    const json& s = result.at("summary");
    EXPECT_EQ(s.at("starts"), result.at("starts"));
    EXPECT_EQ(s.at("best_error"), result.at("best_error"));
    EXPECT_EQ(s.at("objective_evaluations"), result.at("objective_evaluations"));
    EXPECT_EQ(s.at("starts_at_best"), 12);
    EXPECT_EQ(s.at("best_start_lags"), json({1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(s.at("start_ends"), json({{"converged", 12}, {"direction_vanished", 0}, {"update_broke_down", 2},
                                        {"iteration_limit", 0}, {"cancelled", 0}}));
    EXPECT_LT(s.at("best_error").get<double>(), 1e-20);
    EXPECT_LE(s.at("median_error").get<double>(), s.at("worst_error").get<double>());
    EXPECT_LT(s.at("rmse").get<double>(), 1e-12);
    EXPECT_NEAR(s.at("r_squared").get<double>(), 1.0, 1e-12);
    EXPECT_EQ(s.at("other_criterion"), "wls");
    EXPECT_LT(s.at("other_error").get<double>(), 1e-20);
    EXPECT_TRUE(result.at("warnings").empty());
}

TEST(RunSummaryTest, SummaryFlagPrintsTheSummaryAndTheWarningsAfterTheReport)
{
    const std::string file = SourceFile("tests/fixtures/warn-decreasing.out");
    const FitRun plain = RunFit({file, "--jobs", "1"});
    const FitRun withSummary = RunFit({file, "--jobs", "1", "--summary"});
    ASSERT_EQ(withSummary.status, 0);
    // The report itself is unchanged; the summary follows it.
    ASSERT_EQ(withSummary.out.substr(0, plain.out.size()), plain.out);
    const std::string added = withSummary.out.substr(plain.out.size());
    EXPECT_THAT(added, HasSubstr("Starts       9 made"));
    EXPECT_THAT(added, HasSubstr("Best model   RMSE"));
    EXPECT_THAT(added, HasSubstr("Warning      The total sill is"));
    // The typed mode makes no run: there is no summary to print.
    const FitRun typed = RunFit({file, "--models", "nugget", "--cc", "1", "--a", "", "--summary"});
    EXPECT_EQ(typed.out, RunFit({file, "--models", "nugget", "--cc", "1", "--a", ""}).out);
}

} // namespace
