// kardel-fit over many files: one JSON line a file, failures that do not end the batch, the
// file list, the resume, and the same batch spread over processes by GNU parallel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "cli/KardelFit.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct BatchRun {
    int status = -1;
    std::string out, err;
};

BatchRun RunFit(std::vector<std::string> args, bool progress = false)
{
    args.insert(args.begin(), "kardel-fit");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    BatchRun run;
    run.status = kardel::cli::RunKardelFit(static_cast<int>(argv.size()), argv.data(), out, err, progress);
    run.out = out.str();
    run.err = err.str();
    return run;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A result line without its times, which differ from run to run.
json WithoutTimes(json result)
{
    result.erase("seconds");
    if (result.contains("summary")) result["summary"].erase("seconds");
    return result;
}

std::string Example(const char* name) { return std::string(KARDEL_SOURCE_DIR) + "/examples/" + name; }
std::string Fixture(const char* name) { return std::string(KARDEL_SOURCE_DIR) + "/tests/fixtures/" + name; }

class BatchTest : public kardel::test::TempDirTest {
protected:
    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path path = FDir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
};

TEST_F(BatchTest, EachFileGetsOneLineAndAFailureDoesNotEndTheBatch)
{
    const std::string good1 = Example("spherical-18.out");
    const std::string bad = Write("broken.out", "title\n1 abc 0.5 10\n");
    const std::string missing = (FDir / "missing.out").string();
    const std::string good2 = Fixture("exact-model.out");
    const BatchRun run = RunFit({good1, bad, missing, good2, "--jobs", "2", "--json"});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], R"({"file":")" + bad + R"(","error":"There are some Errors at your input File!"})");
    EXPECT_EQ(json::parse(lines[2]).at("file"), missing);
    EXPECT_TRUE(json::parse(lines[2]).contains("error"));
    // A fitted file's line is its single run's object with "file" first.
    for (const auto& [index, file] : {std::pair{0, good1}, std::pair{3, good2}}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(lines[static_cast<std::size_t>(index)].rfind(R"({"file":")" + file + R"(",)", 0), 0u);
        json fromBatch = json::parse(lines[static_cast<std::size_t>(index)]);
        fromBatch.erase("file");
        const BatchRun single = RunFit({file, "--jobs", "2", "--json"});
        EXPECT_EQ(WithoutTimes(fromBatch), WithoutTimes(json::parse(single.out)));
    }

    // Every file fitted: exit status 0.
    EXPECT_EQ(RunFit({good1, good2, "--jobs", "2", "--json"}).status, 0);
}

TEST_F(BatchTest, SingleFileOutputHasNoFileMember)
{
    const BatchRun single = RunFit({Example("spherical-18.out"), "--jobs", "1", "--json"});
    EXPECT_EQ(single.status, 0);
    EXPECT_EQ(single.out.rfind(R"({"best_error":)", 0), 0u);
    EXPECT_EQ(Lines(single.out).size(), 1u);
}

TEST_F(BatchTest, FilesFromListAndResumeSkipTheFilesDone)
{
    const std::string a = Example("spherical-18.out"), b = Fixture("exact-model.out"), c = Example("nested-25.out");
    const std::string list = Write("list.txt", a + "\r\n\n" + b + "\n" + c);
    const BatchRun all = RunFit({"--files-from", list, "--jobs", "2", "--json"});
    ASSERT_EQ(all.status, 0);
    const std::vector<std::string> lines = Lines(all.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(json::parse(lines[2]).at("file"), c);

    // An earlier batch that ended inside the line of its second file.
    const std::string earlier = Write("earlier.jsonl", lines[0] + "\n" + lines[1].substr(0, 40));
    const BatchRun resumed = RunFit({"--files-from", list, "--resume", earlier, "--jobs", "2", "--json"});
    ASSERT_EQ(resumed.status, 0);
    const std::vector<std::string> rest = Lines(resumed.out);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(json::parse(rest[0]).at("file"), b);
    EXPECT_EQ(json::parse(rest[1]).at("file"), c);

    // No earlier output yet: every file is fitted.
    EXPECT_EQ(Lines(RunFit({a, b, "--resume", (FDir / "none.jsonl").string(), "--jobs", "2", "--json"}).out).size(), 2u);
    EXPECT_EQ(RunFit({"--files-from", (FDir / "nolist").string(), "--json"}).status, 2);
}

TEST_F(BatchTest, UsageErrorsOfABatch)
{
    const std::string a = Example("spherical-18.out"), b = Fixture("exact-model.out");
    const BatchRun noFile = RunFit({"--json"});
    EXPECT_EQ(noFile.status, 2);
    EXPECT_EQ(json::parse(noFile.out).at("error"), "FILE is required");
    const BatchRun exported = RunFit({a, b, "--export", (FDir / "model.txt").string()});
    EXPECT_EQ(exported.status, 2);
    EXPECT_THAT(exported.err, HasSubstr("--export"));
    EXPECT_FALSE(fs::exists(FDir / "model.txt"));
}

TEST_F(BatchTest, ProgressBarCountsFilesAndFailures)
{
    const std::string bad = Write("broken.out", "title\n1 abc 0.5 10\n");
    const BatchRun run = RunFit({Example("spherical-18.out"), bad, "--jobs", "1", "--json"}, true);
    EXPECT_THAT(run.err, HasSubstr("] 1/2 files, 0 failed"));
    EXPECT_THAT(run.err, HasSubstr("] 2/2 files, 1 failed"));
    EXPECT_THAT(run.err, Not(HasSubstr("starts")));  // the fits draw no bar of their own
}

TEST(BatchLinesTest, FileMemberGoesFirst)
{
    using kardel::cli::WithFileMember;
    EXPECT_EQ(WithFileMember(R"({"error":"x"})", "a \"b\".out"), R"({"file":"a \"b\".out","error":"x"})");
    EXPECT_EQ(WithFileMember("{}", "f"), R"({"file":"f"})");
    EXPECT_EQ(WithFileMember(R"({"error":"x"})", "f", 2), R"({"file":"f","block":2,"error":"x"})");
    EXPECT_EQ(WithFileMember("{}", "f", 3), R"({"file":"f","block":3})");
    // Error lines count as done; a line without "block" is the whole file.
    std::istringstream earlier("{\"file\":\"a\"}\nnot json\n{\"error\":\"e\"}\n{\"file\":\"b\",\"error\":\"e\"}\n"
                               "{\"file\":\"c\",\"block\":2,\"best_error\":1}\n{\"file\":\"c\",\"block\":3,\"error\":\"e\"}\n"
                               "{\"file\":\"d\",\"block\":0}\n{\"file\":\"d\",\"block\":\"1\"}\n"
                               "{\"file\":\"d\",\"block\":1.5}\n{\"file\":\"d\",\"block\":-1}\n{\"fi");
    const kardel::cli::BatchDone done = kardel::cli::BatchLinesDone(earlier);
    EXPECT_THAT(done.files, ElementsAre("a", "b"));
    EXPECT_THAT(done.blocks, ElementsAre(std::pair<std::string, int>{"c", 2}, std::pair<std::string, int>{"c", 3}));
    EXPECT_TRUE(done.hasBlock("a", 5));
    EXPECT_TRUE(done.hasBlock("c", 3));
    EXPECT_FALSE(done.hasBlock("c", 1));
    EXPECT_FALSE(done.hasFile("c"));
}

// The files spread over threads give the lines of the batch that fits them one after another,
// in the same order, failures included; as text too, errors on stderr in that order.
TEST_F(BatchTest, FilesAcrossThreadsGiveTheSequentialBatchInOrder)
{
    const std::vector<std::string> files = {Example("spherical-18.out"), Write("broken.out", "title\n1 abc 0.5 10\n"),
                                            Fixture("exact-model.out"),  Example("nested-25.out"),
                                            (FDir / "missing.out").string(), Example("gaussian-20.out"),
                                            Fixture("warn-decreasing.out")};
    std::string listText;
    for (const std::string& f : files) listText += f + "\n";
    const std::string list = Write("list.txt", listText);
    const BatchRun sequential = RunFit({"--files-from", list, "--jobs", "1", "--json"});
    const BatchRun across = RunFit({"--files-from", list, "--jobs", "3", "--across-files", "--json"});
    EXPECT_EQ(sequential.status, 1);
    EXPECT_EQ(across.status, 1);
    const auto results = [](const std::string& text) {
        std::vector<json> lines;
        for (const std::string& line : Lines(text)) lines.push_back(WithoutTimes(json::parse(line)));
        return lines;
    };
    ASSERT_EQ(results(across.out).size(), files.size());
    EXPECT_EQ(results(across.out), results(sequential.out));
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(results(across.out)[i].at("file"), files[i]);

    const BatchRun sequentialText = RunFit({"--files-from", list, "--jobs", "1"});
    const BatchRun acrossText = RunFit({"--files-from", list, "--jobs", "4", "--across-files"});
    EXPECT_EQ(acrossText.status, 1);
    EXPECT_EQ(acrossText.out, sequentialText.out);
    EXPECT_EQ(acrossText.err, sequentialText.err);
    // More threads than files, and one file: the same results.
    EXPECT_EQ(results(RunFit({files[0], files[2], "--jobs", "8", "--across-files", "--json"}).out),
              (std::vector<json>{results(sequential.out)[0], results(sequential.out)[2]}));
    EXPECT_EQ(WithoutTimes(json::parse(RunFit({files[0], "--jobs", "2", "--across-files", "--json"}).out)),
              WithoutTimes(json::parse(RunFit({files[0], "--jobs", "1", "--json"}).out)));
}

// An output whose every flush (one a line of the batch) raises Ctrl-C.
class InterruptOnFlush : public std::stringbuf {
public:
    explicit InterruptOnFlush(std::atomic<bool>& interrupt) : interrupt_(interrupt) {}

protected:
    int sync() override
    {
        interrupt_.store(true);
        return std::stringbuf::sync();
    }

private:
    std::atomic<bool>& interrupt_;
};

// Ctrl-C after the first line: the batch ends with 130, the lines written are the first of the
// whole batch, in order, and a resume fits exactly the rest.
TEST_F(BatchTest, CtrlCLeavesTheFirstLinesForAResume)
{
    std::string listText;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "lags-" + std::to_string(i) + ".out";
        fs::copy_file(Example("lags-200.out"), FDir / name);
        listText += (FDir / name).string() + "\n";
    }
    const std::string list = Write("list.txt", listText);
    const std::vector<std::string> whole = Lines(RunFit({"--files-from", list, "--jobs", "4", "--json"}).out);
    ASSERT_EQ(whole.size(), 4u);

    for (const char* spread : {"", "--across-files"}) {
        SCOPED_TRACE(spread);
        std::vector<std::string> args = {"kardel-fit", "--files-from", list, "--jobs", "2", "--json"};
        if (*spread != '\0') args.emplace_back(spread);
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::atomic<bool> interrupt{false}, cancellable{false};
        InterruptOnFlush buffer(interrupt);
        std::ostream out(&buffer);
        std::ostringstream err;
        const int status = kardel::cli::RunKardelFit(static_cast<int>(argv.size()), argv.data(), out, err, false,
                                                     &interrupt, &cancellable);
        EXPECT_EQ(status, 130);
        EXPECT_FALSE(cancellable.load());
        const std::vector<std::string> written = Lines(buffer.str());
        ASSERT_GE(written.size(), 1u);
        ASSERT_LT(written.size(), whole.size());
        for (std::size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ(WithoutTimes(json::parse(written[i])), WithoutTimes(json::parse(whole[i])));

        const std::string earlier = Write("earlier.jsonl", buffer.str());
        const std::vector<std::string> rest =
            Lines(RunFit({"--files-from", list, "--resume", earlier, "--jobs", "4", "--across-files", "--json"}).out);
        ASSERT_EQ(written.size() + rest.size(), whole.size());
        for (std::size_t i = 0; i < rest.size(); ++i)
            EXPECT_EQ(WithoutTimes(json::parse(rest[i])), WithoutTimes(json::parse(whole[written.size() + i])));
    }
}

// The same batch spread over processes by GNU parallel gives the same lines as one process.
TEST_F(BatchTest, GnuParallelBatchEqualsTheSingleProcessBatch)
{
    if (std::system("command -v parallel >/dev/null 2>&1 && parallel --version 2>/dev/null | grep -q GNU") != 0)
        GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
    const std::vector<std::string> files = {Example("spherical-18.out"), Fixture("exact-model.out"),
                                            Example("nested-25.out"), Example("gaussian-20.out"),
                                            Write("broken.out", "title\n1 abc 0.5 10\n")};
    std::string listText;
    for (const std::string& f : files) listText += f + "\n";
    const std::string list = Write("list.txt", listText);
    const std::string out = (FDir / "parallel.jsonl").string();
    // Each job is a batch of up to two files of the list, read from its standard input: a job
    // of one file still writes its "file" member.
    const std::string command = "parallel --will-cite --pipe -N 2 -j 3 '" KARDEL_FIT_BINARY
                                " --jobs 1 --json --files-from -' < '" + list + "' > '" + out + "'";
    // One batch holds the broken file: parallel reports its exit status 1.
    EXPECT_NE(std::system(command.c_str()), 0);

    const BatchRun single = RunFit({"--files-from", list, "--jobs", "1", "--json"});
    EXPECT_EQ(single.status, 1);
    std::ifstream in(out);
    std::stringstream spread;
    spread << in.rdbuf();
    const auto sorted = [](const std::string& text) {
        std::vector<json> results;
        for (const std::string& line : Lines(text)) results.push_back(WithoutTimes(json::parse(line)));
        std::sort(results.begin(), results.end(),
                  [](const json& l, const json& r) { return l.at("file").get<std::string>() < r.at("file").get<std::string>(); });
        return results;
    };
    EXPECT_EQ(sorted(spread.str()), sorted(single.out));
    EXPECT_EQ(sorted(spread.str()).size(), files.size());
}

} // namespace
