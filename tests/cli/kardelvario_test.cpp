// kardel-vario: the direct options and the parameter file, bad input, the same bytes on any number
// of threads, and the way into kardel-fit.
#include "cli/KardelVario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <random>
#include <sstream>

#include "tests/support/KardelFitRun.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

test::RunResult RunVario(std::vector<std::string> args, const std::atomic<bool>* interrupt = nullptr)
{
    args.insert(args.begin(), "kardel-vario");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    test::RunResult run;
    run.Status = cli::RunKardelVario(static_cast<int>(argv.size()), argv.data(), out, err, false, interrupt);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class KardelVarioTest : public test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // 400 scattered points of two variables with a spatial trend, as a GeoEAS file.
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> unit(0, 1);
        std::ostringstream data;
        data << "Scattered sample\n4\nEast\nNorth\nGrade\nThickness\n";
        for (int i = 0; i < 400; ++i) {
            const double x = 100 * unit(random), y = 100 * unit(random);
            data << x << ' ' << y << ' ' << std::sin(x / 15) + 0.3 * unit(random) + 2 << ' ' << 1 + unit(random) << '\n';
        }
        Data = (FDir / "points.dat").string();
        WriteAll(Data, data.str());
    }

    std::string Data;
};

TEST_F(KardelVarioTest, GslibClassesInTwoDirectionsReadBackIntoKardelFit)
{
    const fs::path out = FDir / "vario.out";
    const auto run = RunVario({Data, "--x", "East", "--y", "North", "--var", "3", "--lags", "8", "--lag-distance", "5",
                               "--direction", "0,22.5,10", "--direction", "90,22.5,10", "--output", out.string()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    const std::string text = ReadAll(out);
    EXPECT_THAT(text, testing::StartsWith("Semivariogram tail:Grade head:Grade direction  1\n   1        0.000      0.00000      400"));
    EXPECT_THAT(text, HasSubstr("\nSemivariogram tail:Grade head:Grade direction  2\n"));
    // Each block fits as a file of its own.
    const auto fit = test::RunFit({out.string(), "--block", "2", "--json"});
    EXPECT_EQ(fit.Status, 0) << fit.Out;
    EXPECT_THAT(fit.Out, HasSubstr("\"count\":10"));
    const auto lags = test::RunFit({out.string(), "--lags", "--json"});
    EXPECT_THAT(lags.Out, HasSubstr("\"title\":\"Semivariogram tail:Grade head:Grade direction  2\""));
}

TEST_F(KardelVarioTest, TheSameBytesForAnyNumberOfThreads)
{
    const std::vector<std::string> common = {Data,   "--x",   "1",    "--y",      "2",          "--tail", "Grade", "--head",
                                             "Thickness", "--type", "cross", "--cutoff", "60", "--width", "4",
                                             "--direction", "30,20", "--direction", "120,20"};
    for (const char* form : {"--json", "--standardize"}) {
        SCOPED_TRACE(form);
        auto args = common;
        args.push_back(form);
        args.insert(args.end(), {"--jobs", "1"});
        const auto one = RunVario(args);
        ASSERT_EQ(one.Status, 0) << one.Err;
        args.back() = "6";
        EXPECT_EQ(RunVario(args).Out, one.Out);
    }
    const auto mapOne = RunVario({Data, "--x", "1", "--y", "2", "--var", "3", "--map", "5,5,4,4", "--jobs", "1"});
    ASSERT_EQ(mapOne.Status, 0) << mapOne.Err;
    EXPECT_THAT(mapOne.Out, HasSubstr("Semivariogram tail:Grade head:Grade map\n6\nx lag\ny lag\nvalue\npairs\n"));
    EXPECT_EQ(RunVario({Data, "--x", "1", "--y", "2", "--var", "3", "--map", "5,5,4,4", "--jobs", "5"}).Out, mapOne.Out);
}

TEST_F(KardelVarioTest, ParameterFileAsGamvReadsIt)
{
    const fs::path out = FDir / "gamv.out";
    WriteAll(FDir / "gamv.par", "Parameters for GAMV\n\nSTART OF PARAMETERS:\npoints.dat\n1 2 0\n2 3 4\n-1e21 1e21\n" +
                                    out.string() + "\n8\n5.0\n2.5\n2\n0 22.5 10 0 90 10\n90 22.5 10 0 90 10\n0\n2\n1 1 1\n1 2 2\n");
    // The data file is found beside the parameter file.
    const auto run = RunVario({"--par", (FDir / "gamv.par").string(), "--jobs", "2"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string text = ReadAll(out);
    // Variograms outer, directions inner.
    const auto first = text.find("Semivariogram tail:Grade head:Grade direction  2");
    const auto cross = text.find("Cross Semivariogram tail:Grade head:Thickness direction  1");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(cross, std::string::npos);
    EXPECT_LT(first, cross);
    // The same block as the direct options give it.
    const auto direct = RunVario({Data, "--x", "East", "--y", "North", "--var", "Grade", "--lags", "8", "--lag-distance", "5",
                                  "--direction", "0,22.5,10", "--direction", "90,22.5,10"});
    EXPECT_EQ(text.substr(0, cross), direct.Out);
}

TEST_F(KardelVarioTest, BadInputIsRefusedWithItsReasonAndNothingWritten)
{
    WriteAll(FDir / "bad.csv", "x,y,v\n1,2,3\n4,5,n/a\n");
    WriteAll(FDir / "one.csv", "x,y,v\n1,2,3\n");
    WriteAll(FDir / "short.par", "START OF PARAMETERS:\npoints.dat\n1 2 0\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::string bad = (FDir / "bad.csv").string();
    const std::vector<std::string> gslib = {"--lags", "5", "--lag-distance", "2"};
    auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::vector<std::string> base = {Data, "--x", "East", "--y", "North", "--var", "Grade"};
    const Case cases[] = {
        {"no such column", with({Data, "--x", "East", "--y", "Nord", "--var", "Grade"}, gslib), 1,
         "points.dat, line 2: no column 'Nord' (the 4 columns are East, North, Grade, Thickness)"},
        {"a cell that is not a number", with({bad, "--x", "x", "--y", "y", "--var", "v"}, gslib), 1,
         "bad.csv, line 3, column 3 (v): 'n/a' is not a number (mark a missing value with a number such as -999"},
        {"one point", with({(FDir / "one.csv").string(), "--x", "x", "--y", "y", "--var", "v"}, gslib), 1,
         "At least two points are needed, 1 given"},
        {"lag distance 0", with(base, {"--lags", "5", "--lag-distance", "0"}), 1, "The lag distance must be greater than 0"},
        {"width 0", with(base, {"--cutoff", "5", "--width", "0"}), 1, "The width must be greater than 0"},
        {"cutoff -1", with(base, {"--cutoff", "-1", "--width", "1"}), 1, "The cutoff must be greater than 0"},
        {"tolerance below 0", with(base, with(gslib, {"--lag-tolerance", "-1"})), 1, "The lag tolerance must not be below 0"},
        {"angle tolerance 190", with(base, with(gslib, {"--direction", "0,190,5"})), 1,
         "The azimuth tolerance must lie in [0, 180]"},
        {"indicator without cutoff", with(base, with(gslib, {"--type", "indicator"})), 1,
         "--type indicator needs --cut (its cutoff)"},
        {"unknown type", with(base, with(gslib, {"--type", "kriging"})), 1, "--type: no type 'kriging'"},
        {"gstat direction of three", with(base, {"--cutoff", "5", "--width", "1", "--direction", "0,20,5"}), 1,
         "gstat's classes take ALPHA,TOL"},
        {"parameter file short", {"--par", (FDir / "short.par").string()}, 1,
         "short.par, line 4: the file ends where the number of variables and their columns should follow"},
        {"no classes", base, 2, "the classes are required"},
        {"a map with half of gstat's classes", with(base, {"--map", "2,2,1,1", "--cutoff", "5"}), 2,
         "--cutoff and --width go together"},
        {"columns with a parameter file", {"--par", (FDir / "short.par").string(), "--x", "East"}, 2,
         "only --output, --json and --jobs go with it"},
        {"no data", {"--x", "a"}, 2, "DATA or --par is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = FDir / "out.txt";
        const auto run = RunVario(with(c.args, {"--output", out.string()}));
        EXPECT_EQ(run.Status, c.status);
        EXPECT_THAT(run.Err, HasSubstr(c.message));
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(KardelVarioTest, LogarithmsOfZeroDropTheirPairsAndSaySo)
{
    WriteAll(FDir / "zero.csv", "x,y,v\n0,0,1\n1,0,0\n2,0,4\n");
    const auto run = RunVario({(FDir / "zero.csv").string(), "--x", "x", "--y", "y", "--var", "v", "--type", "log",
                               "--lags", "2", "--lag-distance", "1"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_THAT(run.Err, HasSubstr("Semivariogram of Logarithms tail:v head:v direction  1: 6 pairs dropped (a value of 0 "
                                   "or less has no logarithm)"));
    EXPECT_THAT(run.Out, HasSubstr("\n   4        2.000      0.96091        2 "));
}

TEST_F(KardelVarioTest, ACancelledRunWritesNothing)
{
    const std::atomic<bool> interrupt{true};
    const fs::path out = FDir / "out.txt";
    WriteAll(out, "earlier\n");
    const auto run = RunVario({Data, "--x", "1", "--y", "2", "--var", "3", "--cutoff", "50", "--width", "5", "--output",
                               out.string()},
                              &interrupt);
    EXPECT_EQ(run.Status, 130);
    EXPECT_EQ(ReadAll(out), "earlier\n");
}

TEST_F(KardelVarioTest, CtrlCEndsTheProgramWith130AndWritesNothing)
{
    // 60,000 points paired with every other: minutes of work on one thread.
    std::ostringstream data;
    data << "x,y,v\n";
    for (std::int64_t i = 0; i < 60000; ++i) data << (i * 7919) % 1000 << ',' << (i * 104729) % 997 << ',' << i % 13 << '\n';
    WriteAll(FDir / "many.csv", data.str());
    const fs::path out = FDir / "out.txt";
    WriteAll(out, "earlier\n");
    const std::string program = KARDEL_VARIO_BINARY;
    const std::vector<std::string> args = {program, (FDir / "many.csv").string(), "--x", "x", "--y", "y", "--var", "v",
                                           "--cutoff", "2000", "--width", "100", "--jobs", "2", "--output", out.string()};
    std::vector<char*> argv;
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ::kill(pid, SIGINT);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "still computing after Ctrl-C";
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(ReadAll(out), "earlier\n");
}

TEST_F(KardelVarioTest, PipedIntoKardelFitFromStandardInput)
{
    const std::string vario = std::string(KARDEL_VARIO_BINARY) + " '" + Data +
                              "' --x 1 --y 2 --var 3 --lags 8 --lag-distance 5 --direction 0,22.5,10 --direction 90,22.5,10";
    const fs::path file = FDir / "v.out";
    ASSERT_EQ(std::system((vario + " --output '" + file.string() + "'").c_str()), 0);
    const std::string piped = vario + " | " + KARDEL_FIT_BINARY + " - --block 2 --jobs 2";
    FILE* pipe = ::popen(piped.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(out, test::RunFit({file.string(), "--block", "2", "--jobs", "2"}).Out);
    EXPECT_THAT(out, HasSubstr("Fit Error"));
}

} // namespace
} // namespace kardel
