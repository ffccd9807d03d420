// End-to-end runs of kardel-fit's command, in process on small variogram files, and of the
// program itself where signals, limits and standard output matter.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/KardelFit.h"
#include "cli/Modes.h"
#include "tests/support/KardelFitRun.h"
#include "shell/RunController.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using kardel::cli::RunKardelFit;

using kardel::test::RunFit;
using kardel::test::RunResult;

// Appends --json, so callers pass their arguments without it. The exit status is dropped here;
// tests that check it call RunFit themselves. Output that is not valid JSON makes parse throw,
// which fails the calling test.
json RunJson(std::vector<std::string> args)
{
    args.push_back("--json");
    const RunResult run = RunFit(std::move(args));
    return json::parse(run.Out);
}

// The program run in a child process. `prepare` runs in the child before the program starts
// (limits, standard output); the child's standard output goes to `outPath` unless `prepare`
// redirects it, its standard error to `errPath`.
struct ChildProcess {
    // Stays -1 until Spawn stores the result of fork here.
    pid_t Pid = -1;

    // Waits up to `timeout` for the child; kills it after that. Returns the wait status, or -1
    // when the child had to be killed.
    int Wait(std::chrono::seconds timeout)
    {
        // The steady clock is not moved by changes to the system time, so the timeout keeps its
        // length.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has
        // ended. That call also reaps the child, so Wait is meant to be called once per child, and
        // Pid must not be signalled afterwards.
        while (::waitpid(Pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(Pid, SIGKILL);
                ::waitpid(Pid, &status, 0);
                // On Linux -1 satisfies neither WIFEXITED nor WIFSIGNALED, so a test that asserts
                // one of them also fails for a child that had to be killed here.
                return -1;
            }
            // The pause keeps the polling from using up a core that the child may need; it adds
            // about 10 ms at most to the measured end of a child.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // This is the raw wait status, not the exit code. Exit code 3 has to be read with
        // WIFEXITED and WEXITSTATUS; comparing the raw value with 0 works because 0 means a normal
        // exit with code 0.
        return status;
    }
};

// Returns in the parent right after the fork, while the program may still be starting. The caller
// has to call Wait before it reads the output files or spawns another child with the same paths.
ChildProcess Spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
             const std::function<void()>& prepare = {})
{
    // execv wants writable char pointers and a null pointer at the end. The pointers refer into
    // `program` and `copies`, so both must stay alive and unchanged until execv. Everything is
    // built before the fork, which leaves the child little to do before it becomes the program.
    std::vector<char*> argv;
    std::string program = KARDEL_FIT_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildProcess child;
    child.Pid = ::fork();
    // fork returns 0 in the child alone; from here to _exit the code runs there. O_TRUNC empties
    // both files, so a loop that reuses the paths reads the output of its latest run.
    if (child.Pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close(out);
        ::close(err);
        // Comes after the redirections, so that what it does to standard output wins, and before
        // execv, because resource limits and open or closed descriptors carry over into the
        // program. If execv fails, _exit gives 127, which no test expects, and skips the exit
        // handlers of the test process.
        if (prepare) prepare();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// Reads in binary, so CR LF line ends survive and exported files can be compared byte for byte. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A variogram file of `lags` lags of an exponential shape.
std::string ManyLags(int lags)
{
    std::string text = "synthetic\n";
    char line[96];
    // Distances grow by 0.5 from 0. The term with i % 7 adds a ripple of 0 to 0.006, and the pair
    // counts cycle from 100 to 149. The first two lines are "1 0.0000 0.000000 100" and "2 0.5000
    // 0.002665 101". With no random part, each call with the same count gives the same text.
    for (int i = 0; i < lags; ++i) {
        const double d = 0.5 * i;
        std::snprintf(line, sizeof line, "%d %.4f %.6f %d\n", i + 1, d, 1 - std::exp(-d / 300) + 0.001 * (i % 7),
                      100 + i % 50);
        text += line;
    }
    return text;
}

// The name is simply appended, so a relative path such as "../../examples/nested-25.out" leads out
// of the fixtures into the examples directory.
std::string Fixture(const char* name) { return std::string(KARDEL_SOURCE_DIR) + "/tests/fixtures/" + name; }

// Gives each test an empty directory of its own for input, exports and captured output, and
// removes it afterwards even when an assertion has failed.
class KardelFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time apart. Tests within one
        // process share the name, which works because TearDown empties the place between them.
        FDir = fs::temp_directory_path() / ("kardel-cli-" + std::to_string(::getpid()));
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    std::string Write(const char* name, const std::string& bytes)
    {
        const fs::path p = FDir / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. An existing file of that name is replaced.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    fs::path FDir;
};

TEST_F(KardelFitTest, LagsPrintsTheNormalisedTableAndMaxGamma)
{
    // The lines end in CR LF, and the first lag has no pairs but still counts. The largest gamma
    // is 2.0, so lag 2 with 0.5 is reported as 0.5 / 2.0 = 0.25.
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
    // Divided by their maximum 2, the gammas 1 and 2 become 0.5 and 1. Against a constant 1 the
    // squared differences are 0.25 and 0, which add up to the expected value. The errors are
    // compared as strings, so the five decimals are part of the check.
    EXPECT_EQ(RunJson({file, "--models", "nugget", "--cc", "1", "--a", ""})["fit_error"], "0.25000");
    EXPECT_EQ(RunJson({file, "--models", "nugget", "--cc", "1", "--a", "", "--method", "wls"})["fit_error"],
              "20.00000");
    // A negative contribution is accepted as input, but the error field then shows a question mark
    // in place of a number.
    EXPECT_EQ(RunJson({file, "--models", "nugget", "--cc", "-0.1", "--a", ""})["fit_error"], "?");
}

TEST_F(KardelFitTest, FailuresExitWithTheirStatusAndMessage)
{
    const std::string file = Write("two.out", "title\n1 1 1 10\n2 2 2 20\n");
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
        std::string Message;
    };
    const Case cases[] = {
        {"missing file", {(FDir / "none.out").string()}, 1,
         "There are some Errors at your input File!\nCannot open '" + (FDir / "none.out").string() +
             "': No such file or directory"},
        {"conversion", {file, "--models", "nugget", "--cc", "1x", "--a", ""}, 3,
         "'1x' is not a valid floating point value"},
        {"division", {file, "--models", "exponential", "--cc", "1", "--a", "0"}, 3, "Floating point division by zero"},
        {"unknown model", {file, "--models", "cubic"}, 2, ""},
        {"nothing to export", {file, "--models", "nugget", "--cc", "1", "--a", "", "--export", (FDir / "m.wgv").string()},
         2, "Please select Model(s)"},
        {"no model ticked", {file, "--models", ""}, 2, "Please Select Variogram Model(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = c.Args;
        args.push_back("--json");
        const RunResult run = RunFit(args);
        EXPECT_EQ(run.Status, c.Status);
        const json j = json::parse(run.Out);
        ASSERT_TRUE(j.contains("error"));
        if (!c.Message.empty()) {
            EXPECT_EQ(j["error"], c.Message);
        }
    }
    EXPECT_FALSE(fs::exists(FDir / "m.wgv"));
}

TEST_F(KardelFitTest, JsonCountsTellComputedStartsFromReusedOnes)
{
    // The nugget starts from lag 1 at every start lag: one start is computed, the rest reuse it.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const json j = RunJson({Fixture("exact-model.out"), "--models", "nugget", "--jobs", jobs});
        EXPECT_EQ(j["starts"], 14);
        EXPECT_EQ(j["starts_computed"], 1);
        EXPECT_EQ(j["starts_reused"], 13);
        EXPECT_GT(j["objective_evaluations"].get<long long>(), 0);
    }
    // With a spherical added, the starts differ from one another, so all 14 are computed and none
    // is reused.
    const json distinct = RunJson({Fixture("exact-model.out"), "--models", "nugget,spherical", "--jobs", "1"});
    EXPECT_EQ(distinct["starts_computed"], 14);
    EXPECT_EQ(distinct["starts_reused"], 0);
    // Of the evaluations, those whose point had been valued already in its start took that value.
    const auto evaluations = distinct["objective_evaluations"].get<long long>();
    const auto reusedValues = distinct["objective_evaluations_reused"].get<long long>();
    // The bounds are strict on both sides: some values must be reused within a start, yet some
    // points must have been evaluated for the first time.
    EXPECT_GT(reusedValues, 0);
    EXPECT_LT(reusedValues, evaluations);
}

TEST_F(KardelFitTest, ExactModelFitsAndExports)
{
    const std::string exported = (FDir / "exact.wgv").string();
    const json j = RunJson({Fixture("exact-model.out"), "--models", "nugget,spherical", "--jobs", "1", "--export", exported});
    EXPECT_EQ(j["message"], "Finished excutation of KDL");
    EXPECT_EQ(j["starts"], 14);
    EXPECT_GT(j["objective_evaluations"].get<long long>(), 0);
    // The best error is a JSON number, while the table cells below are strings with five decimals;
    // hence the numeric bound here and the exact texts there.
    EXPECT_LT(j["best_error"].get<double>(), 1e-6);
    EXPECT_EQ(j["rows"]["Nugget"]["cc"], "0.25000");
    EXPECT_EQ(j["rows"]["Spherical"]["cc"], "0.75000");
    EXPECT_EQ(j["rows"]["Spherical"]["a"], "100.00000");
    std::ifstream in(exported, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The leading 1 counts the structures without the nugget, and 0.25000 is the nugget. A fitted
    // value is exported with five decimals, whereas a typed one keeps the form it was typed in.
    EXPECT_THAT(text, ::testing::StartsWith("1 0.25000"));
}

// "--export -" writes the file to standard output; a device is written in place and its
// write error is an error of the run.
TEST_F(KardelFitTest, ExportToStandardOutputAndToADevice)
{
    // The lists are matched to the models by position. In ",100" the empty first entry belongs to
    // the nugget, which has no range, and 100 to the spherical.
    const std::vector<std::string> typed = {Fixture("exact-model.out"), "--models", "nugget,spherical",
                                            "--cc", "0.25,0.75", "--a", ",100"};
    std::vector<std::string> args = typed;
    args.insert(args.end(), {"--export", "-"});
    const RunResult toStdout = RunFit(args);
    EXPECT_EQ(toStdout.Status, 0);
    EXPECT_THAT(toStdout.Out, ::testing::StartsWith("1 0.25                                  -nst, nugget\r\n"
                                                    "1 0.75 0 0 0                            -it, cc, ang1, ang2, ang3\r\n"));
    EXPECT_THAT(toStdout.Out, ::testing::HasSubstr("Fit Error"));
    // The dash must be taken as standard output, not as the name of a file in the working
    // directory.
    EXPECT_FALSE(fs::exists("-"));

    const fs::path full = FDir / "full";
    // On Linux, character device 1, 7 is the one behind /dev/full: every write to it fails with
    // "No space left on device". Making a node needs privileges, so the test is skipped here
    // without them, after the standard output half has already run.
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "device nodes cannot be made here";
    args = typed;
    args.insert(args.end(), {"--export", full.string()});
    const RunResult toFull = RunFit(args);
    EXPECT_EQ(toFull.Status, 3);
    EXPECT_EQ(toFull.Err, "Cannot write file '" + full.string() + "': No space left on device\n");
    // An export that wrote a new file and renamed it over the target would turn the device into a
    // regular file. symlink_status looks at the path itself without following a link.
    EXPECT_EQ(fs::symlink_status(full).type(), fs::file_type::character);
}

TEST_F(KardelFitTest, ThreadCountDoesNotChangeOneDigit)
{
    struct Case {
        const char* File;
        const char* Models;
        const char* Method;
    };
    const Case cases[] = {
        {"exact-model.out", "nugget,spherical", "ls"},
        {"endless-start.out", "gaussian,power", "ls"},
        {"../../examples/nested-25.out", "nugget,spherical,exponential,gaussian", "wls"},
        {"../../examples/gaussian-20.out", "nugget,gaussian,power", "ls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + c.Models + " " + c.Method);
        const json one = RunJson({Fixture(c.File), "--models", c.Models, "--method", c.Method, "--jobs", "1"});
        const json many = RunJson({Fixture(c.File), "--models", c.Models, "--method", c.Method, "--jobs", "5"});
        // The comparisons are exact, with no tolerance, so the order in which threads finish must
        // not reach the sums, the choice of the best start or the counters. The two counter checks
        // extend this to the work done, not just the result.
        EXPECT_EQ(one["rows"], many["rows"]);
        EXPECT_EQ(one["fit_error"], many["fit_error"]);
        EXPECT_EQ(one["best_error"], many["best_error"]);
        EXPECT_EQ(one["message"], many["message"]);
        EXPECT_EQ(one["objective_evaluations"], many["objective_evaluations"]);
        EXPECT_EQ(one["objective_evaluations_reused"], many["objective_evaluations_reused"]);
    }
}

TEST_F(KardelFitTest, StartsThatCouldNotMoveNowFit)
{
    const std::string gaussian = Fixture("../../examples/gaussian-20.out");
    // Nugget + power under weighted least squares: the exponent once left (0, 2), where the power
    // law is a constant, and the fit ended at the nugget alone's error.
    const json nugget = RunJson({gaussian, "--models", "nugget", "--method", "wls"});
    const json power = RunJson({gaussian, "--models", "nugget,power", "--method", "wls"});
    EXPECT_LT(power["best_error"].get<double>(), 0.2 * nugget["best_error"].get<double>());
    const double exponent = std::stod(power["rows"]["Power"]["a"].get<std::string>());
    EXPECT_GT(exponent, 0);
    EXPECT_LT(exponent, 2);

    // An empty class written as the second line (distance 0, value 0, no pairs) changes nothing:
    // no start reads it, so the nugget does not start at 0.
    std::ifstream in(gaussian, std::ios::binary);
    std::string title;
    std::string first;
    std::getline(in, title);
    std::getline(in, first);
    std::string withEmpty = title + "\n" + first + "\n   2     0.000      0.00000       0\n";
    for (std::string line; std::getline(in, line);) withEmpty += line + "\n";
    const std::string empty = Write("empty-class.out", withEmpty);
    const json plain = RunJson({gaussian, "--models", "nugget,gaussian", "--method", "wls"});
    const json gap = RunJson({empty, "--models", "nugget,gaussian", "--method", "wls"});
    EXPECT_EQ(gap["rows"], plain["rows"]);
    EXPECT_EQ(gap["fit_error"], plain["fit_error"]);
}

TEST_F(KardelFitTest, PermissibleFitReportsItsBoundsAndTheOnesItTouches)
{
    const std::string gaussian = Fixture("../../examples/gaussian-20.out");
    // A Gaussian variogram under a spherical model: the default fit's best has a negative
    // nugget; the permissible one puts the nugget at its bound 0.
    const json plain = RunJson({gaussian, "--models", "nugget,spherical"});
    EXPECT_FALSE(plain.contains("permissible"));
    const json permissible = RunJson({gaussian, "--models", "nugget,spherical", "--permissible"});
    EXPECT_EQ(permissible["permissible"], true);
    EXPECT_DOUBLE_EQ(permissible["bounds"]["range_max"].get<double>(), 3 * 952.998);
    std::vector<std::string> codes;
    for (const json& w : permissible["warnings"]) codes.push_back(w["code"]);
    EXPECT_EQ(codes, std::vector<std::string>{"contribution_at_zero"});
    EXPECT_EQ(permissible["rows"]["Nugget"]["cc"], "0.00000");

    // A bound of one's own is kept and reported.
    const json bounded = RunJson({gaussian, "--models", "nugget,spherical", "--permissible", "--max-range", "500"});
    EXPECT_EQ(bounded["bounds"]["range_max"], 500);
    EXPECT_EQ(bounded["rows"]["Spherical"]["a"], "500.00000");
    codes.clear();
    for (const json& w : bounded["warnings"]) codes.push_back(w["code"]);
    EXPECT_THAT(codes, ::testing::Contains("range_at_bound"));

    // The same on one thread and on several.
    const json one = RunJson({gaussian, "--models", "nugget,spherical,exponential", "--permissible", "--jobs", "1"});
    const json many = RunJson({gaussian, "--models", "nugget,spherical,exponential", "--permissible", "--jobs", "5"});
    EXPECT_EQ(one["rows"], many["rows"]);
    EXPECT_EQ(one["best_error"], many["best_error"]);
    EXPECT_EQ(one["objective_evaluations"], many["objective_evaluations"]);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{gaussian, "--max-range", "500"},
          std::vector<std::string>{gaussian, "--permissible", "--max-range", "-1"},
          std::vector<std::string>{gaussian, "--permissible", "--max-range", "nan"}}) {
        EXPECT_EQ(RunFit(args).Status, 2);
    }
}

TEST_F(KardelFitTest, InterruptPrintsTheBestSoFarExits130AndExportsNothing)
{
    const std::string exported = Write("earlier.wgv", "an earlier export\r\n");
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        // The flag is set before the run begins, so the cancellation does not depend on timing.
        std::atomic<bool> interrupt{true};
        const RunResult run = RunFit({Fixture("exact-model.out"), "--jobs", jobs, "--json", "--export", exported}, &interrupt);
        // 130 is the shell convention for a run ended by SIGINT: 128 plus signal number 2.
        EXPECT_EQ(run.Status, 130);
        const json j = json::parse(run.Out);
        EXPECT_EQ(j["message"], "Canceled by User!");
        // Values in the table are demanded of the single-threaded run alone; with three threads
        // just the status, the message and the untouched export are checked.
        if (std::string(jobs) == "1") {
            EXPECT_NE(j["rows"]["Spherical"]["a"], "");
        }
    }
    std::ifstream in(exported, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "an earlier export\r\n");
}

TEST_F(KardelFitTest, BytesThatAreNotUtf8StillGiveValidJson)
{
    const std::string file = Write("two.out", "title\n1 1 1 10\n2 2 2 20\n");
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
    };
    // The byte E9 opens a three-byte sequence in UTF-8, but no continuation bytes follow it here.
    // Each case carries it into the error text by another route: a number, a model name and a
    // path.
    const Case cases[] = {
        {"typed contribution", {file, "--models", "nugget", "--cc", "\xe9", "--a", ""}, 3},
        {"model name", {file, "--models", "nugg\xe9t"}, 2},
        {"export path", {file, "--models", "spherical", "--cc", "1", "--a", "5", "--export",
                         (FDir / "missing\xe9" / "m.wgv").string()}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = c.Args;
        args.push_back("--json");
        const RunResult run = RunFit(args);
        EXPECT_EQ(run.Status, c.Status);
        const json j = json::parse(run.Out);  // throws on invalid UTF-8
        ASSERT_TRUE(j.contains("error"));
        EXPECT_THAT(j["error"].get<std::string>(), ::testing::HasSubstr("\xEF\xBF\xBD"));  // U+FFFD
    }
}

TEST_F(KardelFitTest, NothingFittedExitsTwoAndKeepsAnEarlierExport)
{
    const std::string oneLag = Write("one.out", "title\n1 5 1 10\n");
    const std::string zeroDistances = Write("zero.out", "title\n1 0 1 10\n2 0 2 20\n3 0 3 5\n");
    const std::string exported = (FDir / "good.wgv").string();
    const std::string earlier = "an earlier export\r\n";
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Message;
    };
    const Case cases[] = {
        {"one lag", {oneLag}, kardel::kNoStartMadeText},
        {"one lag, threads", {oneLag, "--jobs", "3"}, kardel::kNoStartMadeText},
        {"every start at distance 0", {zeroDistances}, kardel::kNoStartMadeText},
        {"lag table alone", {Fixture("exact-model.out"), "--lags"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The earlier export is written anew for each case, so a case that damages it cannot make
        // the next one fail as well.
        std::ofstream(exported, std::ios::binary) << earlier;
        std::vector<std::string> args = c.Args;
        // Passing --export in every case shows that the old file survives even though the run was
        // asked to overwrite it.
        for (const char* a : {"--export", exported.c_str(), "--json"}) args.emplace_back(a);
        const RunResult run = RunFit(args);
        EXPECT_EQ(run.Status, 2);
        const json j = json::parse(run.Out);
        ASSERT_TRUE(j.contains("error"));
        if (!c.Message.empty()) {
            EXPECT_EQ(j["error"], c.Message);
        }
        EXPECT_EQ(ReadAll(exported), earlier);
    }

    // Whatever the start values do for power alone under weighted least squares, a success
    // has written values and an export, and a run without values exits 2 and exports nothing.
    std::ofstream(exported, std::ios::binary) << earlier;
    const RunResult power = RunFit({Fixture("exact-model.out"), "--models", "power", "--method", "wls", "--export", exported,
                               "--json"});
    const json j = json::parse(power.Out);
    // Both outcomes are accepted, but status, values and file must agree: with status 0 the export
    // has to differ from the earlier text, otherwise it has to be the same.
    if (power.Status == 0) {
        EXPECT_LT(j["best_error"].get<double>(), 1e31);
        EXPECT_NE(j["rows"]["Power"]["cc"], "");
        EXPECT_NE(ReadAll(exported), earlier);
    } else {
        EXPECT_EQ(power.Status, 2);
        EXPECT_EQ(j["error"], kardel::cli::kNothingFittedText);
        EXPECT_EQ(ReadAll(exported), earlier);
    }
}

// How a run ended decides kardel-fit's end: a usage error for a run that fitted nothing, else
// the closing message (the exit status of a cancelled run is 130 with its best so far).
TEST(RunEndTest, TheRunsEndDecidesTheUsageErrorAndTheClosingMessage)
{
    struct Case {
        const char* name;
        kardel::RunEnd end;
        double bestError;
        std::optional<std::string> usageError;
        const char* message;
    };
    const double none = kardel::kInitialBestError;
    const Case cases[] = {
        {"finished", kardel::RunEnd::Finished, 0.5, std::nullopt, kardel::kFinishedText},
        {"finished at 1e31", kardel::RunEnd::Finished, none, kardel::cli::kNothingFittedText, nullptr},
        {"cancelled with a best", kardel::RunEnd::Cancelled, 0.5, std::nullopt, kardel::kCanceledText},
        {"cancelled before any best", kardel::RunEnd::Cancelled, none, std::nullopt, kardel::kCanceledText},
        {"no start", kardel::RunEnd::NoStart, none, kardel::kNoStartMadeText, nullptr},
        {"no structure", kardel::RunEnd::NoStructure, none, kardel::kSelectVariogramModelsText, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kardel::FitSummary summary;
        summary.end = c.end;
        summary.bestError = c.bestError;
        EXPECT_EQ(kardel::cli::NothingFittedText(summary), c.usageError);
        if (c.message != nullptr) {
            EXPECT_STREQ(kardel::cli::ClosingMessage(summary), c.message);
        }
    }
}

TEST_F(KardelFitTest, UsageMessagesSayHowToGetItRight)
{
    const std::string dashed = Write("-name.out", ReadAll(Fixture("exact-model.out")));
    // The name has to be given without a directory: with a path in front it would no longer begin
    // with a dash and would not be mistaken for options.
    fs::current_path(FDir);
    const RunResult missing = RunFit({"-name.out", "--jobs", "1"});
    EXPECT_EQ(missing.Status, 2);
    EXPECT_THAT(missing.Err, ::testing::HasSubstr("kardel-fit [OPTIONS] -- -name.out"));
    // The "--" ends the options, so what follows is taken as the input file although it starts
    // with a dash.
    const RunResult separated = RunFit({"--jobs", "1", "--", "-name.out"});
    EXPECT_EQ(separated.Status, 0);
    EXPECT_THAT(separated.Out, ::testing::HasSubstr("Finished excutation of KDL"));

    const RunResult jobs = RunFit({Fixture("exact-model.out"), "--jobs", "-1"});
    EXPECT_EQ(jobs.Status, 2);
    EXPECT_EQ(jobs.Err, "--jobs must be 0 (all cores) or more\n");
}

// --- the program itself ------------------------------------------------------------------

TEST_F(KardelFitTest, OutputThatCannotBeWrittenIsAnErrorWithExitThree)
{
    const std::string lags = Write("lags.out", ManyLags(5000));
    const std::string errPath = (FDir / "err.txt").string();
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::function<void()> Prepare;
    };
    const Case cases[] = {
        {"full device", {Fixture("exact-model.out"), "--jobs", "1"},
         [] {
             const int full = ::open("/dev/full", O_WRONLY);
             ::dup2(full, STDOUT_FILENO);
         }},
        {"closed standard output", {Fixture("exact-model.out"), "--jobs", "1", "--json"}, [] { ::close(STDOUT_FILENO); }},
        {"file-size limit", {lags, "--lags"},
         [] {
             const rlimit limit{4096, 4096};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         }},
        // `| head -1` once head has gone: the signal is not what ends the program.
        {"pipe without a reader", {Fixture("exact-model.out"), Fixture("exact-model.out"), "--jobs", "1", "--json"},
         [] {
             std::signal(SIGPIPE, SIG_DFL);
             int ends[2];
             if (::pipe(ends) != 0) ::_exit(126);
             ::close(ends[0]);
             ::dup2(ends[1], STDOUT_FILENO);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ChildProcess child = Spawn(c.Args, (FDir / "out.txt").string(), errPath, c.Prepare);
        const int status = child.Wait(std::chrono::seconds(60));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_THAT(ReadAll(errPath), ::testing::HasSubstr("cannot write the output"));
    }
}

TEST_F(KardelFitTest, CtrlCEndsALoadThatWaitsForData)
{
    const std::string fifo = (FDir / "slow.out").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR);  // keeps the FIFO open without blocking
    ASSERT_GE(writer, 0);
    // The ten bytes end in the middle of a lag line, and the open write end keeps the reader from
    // seeing an end of file. A load can thus neither finish nor fail by itself.
    ASSERT_EQ(::write(writer, "title\n1 10", 10), 10);
    ChildProcess child = Spawn({fifo}, (FDir / "out.txt").string(), (FDir / "err.txt").string());
    // Sent once the program has the FIFO open, that is while it waits for the rest of the file.
    const std::string fd = "/proc/" + std::to_string(child.Pid) + "/fd";
    for (int tries = 0; tries < 1000; ++tries) {
        bool reading = false;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fd, ec))
            if (fs::read_symlink(entry.path(), ec) == fifo) reading = true;
        if (reading) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(child.Pid, SIGINT);
    const int status = child.Wait(std::chrono::seconds(10));
    ::close(writer);
    ASSERT_NE(status, -1) << "still reading after Ctrl-C";
    // Here the program has to die of the signal itself. During a load there is no best result to
    // print, unlike in a fit, where an interrupt leads to a normal exit with 130.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

TEST_F(KardelFitTest, CtrlCEndsALongFitPromptlyWithTheBestSoFar)
{
    // The size is chosen so that the fit cannot finish before the signal arrives; a finished fit
    // would exit with 0 and replace the export.
    const std::string big = Write("big.out", ManyLags(100001));
    const std::string exported = Write("earlier.wgv", "an earlier export\r\n");
    const std::string outPath = (FDir / "out.txt").string();
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        ChildProcess child = Spawn({big, "--models", "nugget,spherical,exponential,gaussian,power", "--jobs", jobs, "--json",
                              "--export", exported},
                             outPath, (FDir / "err.txt").string());
        // Well into the fit (the file loads in a fraction of a second); the fit itself takes hours.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ::kill(child.Pid, SIGINT);
        const int status = child.Wait(std::chrono::seconds(20));
        ASSERT_NE(status, -1) << "still fitting after Ctrl-C";
        // The signal must be handled, not fatal: the program has to stop its threads, print a
        // complete JSON document and exit by itself within the 20 seconds.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 130);
        const json j = json::parse(ReadAll(outPath));
        EXPECT_EQ(j["message"], "Canceled by User!");
        EXPECT_EQ(ReadAll(exported), "an earlier export\r\n");
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ when it builds with AddressSanitizer, whose shadow memory
// reserves far more address space than the limit set below.
#define KARDEL_ADDRESS_SPACE_IS_RESERVED 1
#endif

// Each line of a batch reaches the file whole or not at all: a line that the file-size limit
// (or a full disk) stops half way is taken back, so the output ends with the last whole line.
TEST_F(KardelFitTest, ABatchLineIsWrittenWholeOrNotAtAll)
{
    const std::string first = Write("first.out", ManyLags(300)), second = Write("second.out", ManyLags(400));
    const RunResult expected = RunFit({first, second, "--lags", "--json"});
    const std::size_t firstLine = expected.Out.find('\n') + 1;
    ASSERT_GT(firstLine, 8192u);  // longer than any stream buffer
    const std::string outPath = (FDir / "out.jsonl").string(), errPath = (FDir / "err.txt").string();
    const rlim_t limit = firstLine + (expected.Out.size() - firstLine) / 2;
    ChildProcess child = Spawn({first, second, "--lags", "--json"}, outPath, errPath, [limit] {
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
    });
    const int status = child.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(ReadAll(outPath), expected.Out.substr(0, firstLine));
    EXPECT_THAT(ReadAll(errPath), ::testing::HasSubstr("File too large"));
}

// --across-files makes one thread a file at most, and goes on with the threads the system makes.
TEST_F(KardelFitTest, AcrossFilesMakesAtMostOneThreadAFileAndThoseItCan)
{
#ifdef KARDEL_ADDRESS_SPACE_IS_RESERVED
    GTEST_SKIP() << "the sanitizer's shadow memory takes the whole address-space limit";
#else
    std::vector<std::string> files;
    for (int i = 0; i < 11; ++i) files.push_back(Write(("f" + std::to_string(i) + ".out").c_str(), ManyLags(12 + i % 5)));
    const auto linesOf = [](const std::string& text) {
        std::vector<json> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            json j = json::parse(line);
            j.erase("seconds");
            if (j.contains("summary")) j["summary"].erase("seconds");
            lines.push_back(j);
        }
        return lines;
    };
    const std::string outPath = (FDir / "out.jsonl").string(), errPath = (FDir / "err.txt").string();
    const auto limited = [] {
        // Thread stacks of 256 MiB in 1.5 GiB of address space: a few threads at most.
        const rlimit stack{256 << 20, 256 << 20};
        ::setrlimit(RLIMIT_STACK, &stack);
        const rlimit space{rlim_t{1536} << 20, rlim_t{1536} << 20};
        ::setrlimit(RLIMIT_AS, &space);
    };
    struct Case { const char* Name; std::vector<std::string> Files; const char* Jobs; };
    const Case kCases[] = {
        {"two files, a thousand jobs", {files[0], files[1]}, "1000"},
        {"more files and jobs than threads can be made", files, "11"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = c.Files;
        for (const char* option : {"--jobs", "1", "--json", "--summary"}) args.push_back(option);
        const std::vector<json> expected = linesOf(RunFit(args).Out);
        args[c.Files.size() + 1] = c.Jobs;
        args.push_back("--across-files");
        ChildProcess child = Spawn(args, outPath, errPath, limited);
        const int status = child.Wait(std::chrono::seconds(120));
        ASSERT_TRUE(WIFEXITED(status)) << status << " " << ReadAll(errPath);
        EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(errPath);
        EXPECT_EQ(linesOf(ReadAll(outPath)), expected);
    }
#endif
}

TEST_F(KardelFitTest, ThreadsThatCannotBeMadeLeaveTheResultUnchanged)
{
#ifdef KARDEL_ADDRESS_SPACE_IS_RESERVED
    GTEST_SKIP() << "the sanitizer's shadow memory takes the whole address-space limit";
#else
    const std::string lags = Write("lags.out", ManyLags(400));
    const std::string outPath = (FDir / "out.txt").string();
    const std::string args = "nugget,spherical";
    ChildProcess one = Spawn({lags, "--models", args, "--jobs", "1", "--json"}, outPath, (FDir / "err.txt").string());
    // The first child must be finished and its output parsed before the second is spawned, because
    // both write to the same file and Spawn empties it.
    ASSERT_EQ(one.Wait(std::chrono::seconds(120)), 0);
    const json expected = json::parse(ReadAll(outPath));
    // 399 thread stacks of 8 MiB cannot fit into 512 MiB of address space.
    ChildProcess many = Spawn({lags, "--models", args, "--jobs", "399", "--json"}, outPath, (FDir / "err.txt").string(), [] {
        // With glibc the stack limit at program start becomes the default size of thread stacks,
        // so it is set before execv. 399 stacks of 8 MiB come to 3192 MiB, over six times the
        // address space allowed below.
        const rlimit stack{8 << 20, 8 << 20};
        ::setrlimit(RLIMIT_STACK, &stack);
        const rlimit space{512 << 20, 512 << 20};
        ::setrlimit(RLIMIT_AS, &space);
    });
    const int status = many.Wait(std::chrono::seconds(120));
    ASSERT_TRUE(WIFEXITED(status)) << status << " " << ReadAll((FDir / "err.txt").string());
    // Failing to create threads must not fail the run: it has to carry on with those it could get
    // and reach the same rows and the same best error as one thread.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const json limited = json::parse(ReadAll(outPath));
    EXPECT_EQ(limited["rows"], expected["rows"]);
    EXPECT_EQ(limited["best_error"], expected["best_error"]);
#endif
}

} // namespace

namespace {

TEST_F(KardelFitTest, RefineStartsOnceFromTheTypedModelOfOneTableOrOfSeveralDirections)
{
    const std::string file = Fixture("refine-beats-run.out");
    const std::vector<std::string> typed = {file, "--models", "nugget,spherical,exponential", "--cc", "0.3,4,4", "--a", ",200,400"};
    std::vector<std::string> refine = typed;
    refine.push_back("--refine");
    const json refined = RunJson(refine);
    const json run = RunJson({file, "--models", "nugget,spherical,exponential"});
    EXPECT_EQ(refined["fit_error"], "0.00255");
    EXPECT_LT(refined["best_error"].get<double>(), run["best_error"].get<double>());
    EXPECT_EQ(refined["starts"], 1);
    EXPECT_EQ(refined["summary"]["refinement"], true);
    EXPECT_FALSE(run["summary"].contains("refinement"));

    const std::string joint = Fixture("anisotropic-3d.out");
    const json typedJoint = RunJson({joint, "--directions", "major=1,vertical=3", "--cc", "0.375,2.125", "--a", ",300::40"});
    const json refinedJoint =
        RunJson({joint, "--directions", "major=1,vertical=3", "--cc", "0.375,2.125", "--a", ",300::40", "--refine"});
    EXPECT_EQ(refinedJoint["summary"]["refinement"], true);
    EXPECT_LE(std::stod(refinedJoint["fit_error"].get<std::string>()), std::stod(typedJoint["fit_error"].get<std::string>()));

    const struct {
        const char* name;
        std::vector<std::string> args;
    } refused[] = {
        {"no typed model", {file, "--refine"}},
        {"with --lags", {file, "--refine", "--lags", "--models", "nugget", "--cc", "1", "--a", ""}},
        {"incomplete model", {file, "--refine", "--models", "nugget,spherical", "--cc", "1,1", "--a", ",-3"}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const RunResult result = RunFit(args);
        EXPECT_EQ(result.Status, 2);
        EXPECT_TRUE(json::parse(result.Out).contains("error"));
    }
}

} // namespace

namespace {

TEST_F(KardelFitTest, ResidualsOfTheTableModelAsTextAndJson)
{
    const std::string file = Fixture("exact-model.out");
    const json fitted = RunJson({file, "--residuals", "--method", "wls"});
    ASSERT_TRUE(fitted["residuals"].is_array());
    ASSERT_FALSE(fitted["residuals"].empty());
    for (const json& row : fitted["residuals"]) {
        EXPECT_NEAR(row["residual"].get<double>(), row["value"].get<double>() - row["model_value"].get<double>(), 1e-12);
        EXPECT_TRUE(row.contains("weighted_residual"));
        EXPECT_TRUE(row.contains("pairs"));
    }
    const json typed = RunJson({file, "--models", "nugget,spherical", "--cc", "0.25,0.75", "--a", ",100", "--residuals"});
    EXPECT_FALSE(typed["residuals"][0].contains("weighted_residual"));
    EXPECT_NEAR(typed["residuals"][0]["residual"].get<double>(), 0, 1e-9);  // the exact model
    const json gap = RunJson({file, "--models", "nugget,spherical", "--cc", "0.25,", "--a", ",100", "--residuals"});
    EXPECT_TRUE(gap["residuals"].is_null());

    const RunResult text = RunFit({file, "--residuals"});
    EXPECT_THAT(text.Out, ::testing::HasSubstr("lag  distance"));
    EXPECT_EQ(RunFit({file, "--residuals", "--lags"}).Status, 2);
}

} // namespace

namespace {

TEST_F(KardelFitTest, SessionEvaluatesItsTypedModelRefinesItOrFitsItsTicks)
{
    const std::string lags = (FDir / "lags.out").string();
    fs::copy_file(Fixture("refine-beats-run.out"), lags);
    const std::string session = Write("s.kardel", R"({"format":"kardel-session","version":1,
        "variogram":{"path":"lags.out"},"method":"ls","rows":[
        {"structure":"Nugget","ticked":true,"cc":"0.3","a":""},
        {"structure":"Spherical","ticked":true,"cc":"4","a":"200"},
        {"structure":"Exponential","ticked":true,"cc":"4","a":"400"}]})");
    EXPECT_EQ(RunJson({"--session", session})["fit_error"], "0.08190");  // the typed model's
    EXPECT_EQ(RunJson({"--session", session, "--refine"})["fit_error"], "0.00255");
    const json fitted = RunJson({"--session", session, "--models", "nugget,spherical"});
    EXPECT_TRUE(fitted.contains("best_error"));
    EXPECT_EQ(RunFit({"--session", session, lags}).Status, 2);  // a FILE beside it
    fs::remove(lags);
    const RunResult moved = RunFit({"--session", session, "--json"});
    EXPECT_EQ(moved.Status, 2);
    EXPECT_THAT(json::parse(moved.Out)["error"].get<std::string>(), ::testing::HasSubstr("was not found"));
    const std::string newer = Write("n.kardel", R"({"format":"kardel-session","version":9,"variogram":{"path":"x"}})");
    EXPECT_EQ(RunFit({"--session", newer}).Status, 2);
}

} // namespace
