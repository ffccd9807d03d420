// End-to-end runs of kardel-fit's command, in process, on small variogram files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/FitCommand.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using kardel::cli::RunKardelFit;

struct TRun {
    int Status = -1;
    std::string Out, Err;
};

TRun RunFit(std::vector<std::string> args, const std::atomic<bool>* interrupt = nullptr)
{
    args.insert(args.begin(), "kardel-fit");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    TRun run;
    run.Status = RunKardelFit(static_cast<int>(argv.size()), argv.data(), out, err, false, interrupt);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

json RunJson(std::vector<std::string> args)
{
    args.push_back("--json");
    const TRun run = RunFit(std::move(args));
    return json::parse(run.Out);
}

std::string Fixture(const char* name) { return std::string(KARDEL_SOURCE_DIR) + "/tests/fixtures/" + name; }

class KardelFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDir = fs::temp_directory_path() / ("kardel-cli-" + std::to_string(::getpid()));
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    std::string Write(const char* name, const std::string& bytes)
    {
        const fs::path p = FDir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    fs::path FDir;
};

TEST_F(KardelFitTest, LagsPrintsTheNormalisedTableAndMaxGamma)
{
    const std::string file = Write("five.out", "title\r\n1 0.0 0.0 0\r\n2 10.0 0.5 120\r\n3 20.0 2.0 150\r\n"
                                               "4 30.0 2.0 160\r\n5 40.0 1.0 170\r\n");
    const json j = RunJson({file, "--lags"});
    EXPECT_EQ(j["count"], 5);
    EXPECT_EQ(j["max_gamma"], 2.0);
    ASSERT_EQ(j["lags"].size(), 5u);
    EXPECT_EQ(j["lags"][1]["gamma"], 0.25);
    EXPECT_EQ(j["lags"][4]["pairs"], 170);
}

TEST_F(KardelFitTest, TypedModelShowsTheFitErrorUnderBothCriteria)
{
    const std::string file = Write("two.out", "title\n1 1 1 10\n2 2 2 20\n");
    EXPECT_EQ(RunJson({file, "--models", "nugget", "--cc", "1", "--a", ""})["fit_error"], "0.25000");
    EXPECT_EQ(RunJson({file, "--models", "nugget", "--cc", "1", "--a", "", "--method", "wls"})["fit_error"],
              "20.00000");
    EXPECT_EQ(RunJson({file, "--models", "nugget", "--cc", "-0.1", "--a", ""})["fit_error"], "?");
}

TEST_F(KardelFitTest, FailuresExitWithTheirStatusAndMessage)
{
    const std::string file = Write("two.out", "title\n1 1 1 10\n2 2 2 20\n");
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
        std::string Message;
    };
    const TCase cases[] = {
        {"missing file", {(FDir / "none.out").string()}, 1, "There are some Errors at your input File!"},
        {"conversion", {file, "--models", "nugget", "--cc", "1x", "--a", ""}, 3,
         "'1x' is not a valid floating point value"},
        {"division", {file, "--models", "exponential", "--cc", "1", "--a", "0"}, 3, "Floating point division by zero"},
        {"unknown model", {file, "--models", "cubic"}, 2, ""},
        {"nothing to export", {file, "--models", "nugget", "--cc", "1", "--a", "", "--export", (FDir / "m.wgv").string()},
         2, "Please select Model(s)"},
        {"no model ticked", {file, "--models", ""}, 2, "Please Select Variogram Model(s)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = c.Args;
        args.push_back("--json");
        const TRun run = RunFit(args);
        EXPECT_EQ(run.Status, c.Status);
        const json j = json::parse(run.Out);
        ASSERT_TRUE(j.contains("error"));
        if (!c.Message.empty()) {
            EXPECT_EQ(j["error"], c.Message);
        }
    }
    EXPECT_FALSE(fs::exists(FDir / "m.wgv"));
}

TEST_F(KardelFitTest, ExactModelFitsAndExports)
{
    const std::string exported = (FDir / "exact.wgv").string();
    const json j = RunJson({Fixture("exact-model.out"), "--models", "nugget,spherical", "--jobs", "1", "--export", exported});
    EXPECT_EQ(j["message"], "Finished excutation of KDL");
    EXPECT_EQ(j["starts"], 14);
    EXPECT_GT(j["objective_evaluations"].get<long long>(), 0);
    EXPECT_LT(j["best_error"].get<double>(), 1e-6);
    EXPECT_EQ(j["rows"]["Nugget"]["cc"], "0.25000");
    EXPECT_EQ(j["rows"]["Spherical"]["cc"], "0.75000");
    EXPECT_EQ(j["rows"]["Spherical"]["a"], "100.00000");
    std::ifstream in(exported, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, ::testing::StartsWith("1 0.25000"));
}

TEST_F(KardelFitTest, ThreadCountDoesNotChangeOneDigit)
{
    struct TCase {
        const char* File;
        const char* Models;
        const char* Method;
    };
    const TCase cases[] = {
        {"exact-model.out", "nugget,spherical", "ls"},
        {"endless-start.out", "gaussian,power", "ls"},
        {"../../examples/nested-25.out", "nugget,spherical,exponential,gaussian", "wls"},
        {"../../examples/gaussian-20.out", "nugget,gaussian,power", "ls"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + c.Models + " " + c.Method);
        const json one = RunJson({Fixture(c.File), "--models", c.Models, "--method", c.Method, "--jobs", "1"});
        const json many = RunJson({Fixture(c.File), "--models", c.Models, "--method", c.Method, "--jobs", "5"});
        EXPECT_EQ(one["rows"], many["rows"]);
        EXPECT_EQ(one["fit_error"], many["fit_error"]);
        EXPECT_EQ(one["best_error"], many["best_error"]);
        EXPECT_EQ(one["message"], many["message"]);
        EXPECT_EQ(one["objective_evaluations"], many["objective_evaluations"]);
    }
}

TEST_F(KardelFitTest, InterruptCancelsAndStillPrintsTheBestSoFar)
{
    std::atomic<bool> interrupt{true};
    const TRun run = RunFit({Fixture("exact-model.out"), "--jobs", "1", "--json"}, &interrupt);
    EXPECT_EQ(run.Status, 0);
    const json j = json::parse(run.Out);
    EXPECT_EQ(j["message"], "Canceled by User!");
    EXPECT_NE(j["rows"]["Spherical"]["a"], "");
}

} // namespace
