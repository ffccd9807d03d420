// kardel-fit over many files: one JSON line a file, failures that do not end the batch, the
// file list, the resume, and the same batch spread over processes by GNU parallel.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <streambuf>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "cli/Output.h"
#include "cli/KardelFit.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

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
    EXPECT_EQ(lines[1], R"({"file":")" + bad +
                            R"(","error":"There are some Errors at your input File!\nLine 2, column 3: Malformed number in the variogram file: 'abc'"})");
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

// The README's recipe after a batch ended inside a line: `--resume OUT >> OUT` passes the cut
// line over, says so, takes it out of OUT and appends the rest, so that OUT is JSON Lines with
// every file once. Output to another file that ends inside a line starts on a line of its own.
TEST_F(BatchTest, ResumeAfterACutLineLeavesJsonLinesWithEveryFileOnce)
{
    const std::string a = Example("spherical-18.out"), b = Fixture("exact-model.out"), c = Example("nested-25.out");
    const std::vector<std::string> lines = Lines(RunFit({a, b, c, "--jobs", "2", "--json"}).out);
    ASSERT_EQ(lines.size(), 3u);
    // A last line without its line end is passed over whatever it holds, even a whole object.
    for (const std::string& cut : {lines[1].substr(0, 40), lines[1]}) {
        SCOPED_TRACE(cut.size());
        const std::string out = Write("out.jsonl", lines[0] + "\n" + cut);
        const int fd = ::open(out.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        kardel::cli::DescriptorBuffer buffer(fd);
        std::ostream appended(&buffer);
        std::ostringstream err;
        const std::vector<const char*> argv = {"kardel-fit", a.c_str(), b.c_str(), c.c_str(), "--resume",
                                               out.c_str(), "--jobs", "2", "--json"};
        EXPECT_EQ(kardel::cli::RunKardelFit(static_cast<int>(argv.size()), argv.data(), appended, err), 0);
        ::close(fd);
        EXPECT_THAT(err.str(), HasSubstr("the last line of '" + out + "' has no line end (it was cut off): it is passed "
                                         "over and its file fitted again; the cut line is removed from the output"));
        std::ifstream in(out, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(text.back(), '\n');
        std::vector<std::string> files;
        for (const std::string& line : Lines(text)) files.push_back(json::parse(line).at("file"));
        EXPECT_EQ(files, (std::vector<std::string>{a, b, c}));
    }

    // Another file as the output, ending inside a line: the first line written starts a line.
    const std::string earlier = Write("earlier.jsonl", lines[0] + "\n" + lines[1] + "\n");
    const std::string other = Write("other.jsonl", "notes without a line end");
    const int fd = ::open(other.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    kardel::cli::DescriptorBuffer buffer(fd);
    std::ostream appended(&buffer);
    std::ostringstream err;
    const std::vector<const char*> argv = {"kardel-fit", a.c_str(), b.c_str(), c.c_str(), "--resume", earlier.c_str(),
                                           "--json"};
    EXPECT_EQ(kardel::cli::RunKardelFit(static_cast<int>(argv.size()), argv.data(), appended, err), 0);
    ::close(fd);
    EXPECT_EQ(err.str(), "");
    std::ifstream in(other, std::ios::binary);
    const std::vector<std::string> written = Lines({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], "notes without a line end");
    EXPECT_EQ(json::parse(written[1]).at("file"), c);
}

TEST_F(BatchTest, ListsAndEarlierOutputsThatAreNoSuchFilesAreRefused)
{
    const std::string a = Example("spherical-18.out");
    const std::string binary = Write("binary.jsonl", std::string("\x7f" "ELF\0\0\0\n{\"file\":\"x\"}\n", 19));
    const std::string words = Write("words.jsonl", "some notes\nof a user\n");
    struct Case { const char* Name; std::vector<std::string> Args; int Status; std::string Error; };
    const Case kCases[] = {
        {"--files-from a folder", {"--files-from", FDir.string(), "--json"}, 2,
         "cannot read the file list '" + FDir.string() + "': Is a directory"},
        {"--resume a folder", {a, "--resume", FDir.string(), "--json"}, 2,
         "--resume: '" + FDir.string() + "' is a folder, not the output of a batch"},
        {"--resume a binary file", {a, "--resume", binary, "--json"}, 2,
         "--resume: '" + binary + "' is not the JSON Lines output of a batch: it holds NUL bytes"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        const BatchRun run = RunFit(c.Args);
        EXPECT_EQ(run.status, c.Status);
        EXPECT_EQ(json::parse(run.out).at("error"), c.Error);
    }
    // Text that is no batch's output: said so, and every file fitted.
    const BatchRun run = RunFit({a, "--resume", words, "--json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.err, HasSubstr("'" + words + "' holds no line of a batch's output: no file is taken as done"));
    EXPECT_EQ(Lines(run.out).size(), 1u);
}

// A list line holding a NUL byte names no file the system can open: its line says so, with the
// whole name, instead of fitting the file named by the part before the NUL.
TEST_F(BatchTest, AListLineWithANulByteFailsWithTheWholeName)
{
    const std::string a = Example("spherical-18.out");
    const std::string list = Write("list.txt", a + std::string("\0.bak\n", 6) + a + "\n");
    const BatchRun run = RunFit({"--files-from", list, "--json"});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    const json first = json::parse(lines[0]);
    EXPECT_EQ(first.at("file"), a + std::string("\0.bak", 5));
    EXPECT_THAT(first.at("error").get<std::string>(), HasSubstr("the name holds a NUL byte"));
    EXPECT_FALSE(first.contains("rows"));
    EXPECT_EQ(json::parse(lines[1]).at("file"), a);
}

// A stream that takes nothing: every flush fails, as on a full disk.
class RefusingBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int sync() override { return -1; }
};

// Once standard output cannot be written, the batch stops: the files after it are not fitted
// (the bar, drawn after each file written, never counts one), and the exit status is 3.
TEST_F(BatchTest, TheBatchStopsAtTheFirstFailedWrite)
{
    const std::string a = Example("spherical-18.out"), b = Fixture("exact-model.out"), c = Example("nested-25.out");
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"--json"}, std::vector<std::string>{},
                                                 std::vector<std::string>{"--json", "--across-files", "--jobs", "2"}}) {
        SCOPED_TRACE(mode.size());
        std::vector<std::string> args = {"kardel-fit", a, "missing.out", b, c};
        args.insert(args.end(), mode.begin(), mode.end());
        std::vector<const char*> argv;
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        RefusingBuffer refusing;
        std::ostream out(&refusing);
        std::ostringstream err;
        EXPECT_EQ(kardel::cli::RunKardelFit(static_cast<int>(argv.size()), argv.data(), out, err, true), 3);
        EXPECT_THAT(err.str(), HasSubstr("cannot write the output"));
        EXPECT_THAT(err.str(), Not(HasSubstr("1/4 files")));
    }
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

struct InterruptedRun {
    int status = -1;
    std::string out;
    bool cancellable = false;  // Ctrl-C would still have cancelled something when the run ended
};

// kardel-fit with `args` (without the program name), Ctrl-C raised at every line it writes.
InterruptedRun RunInterruptedAtEveryLine(std::vector<std::string> args)
{
    args.insert(args.begin(), "kardel-fit");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::atomic<bool> interrupt{false}, cancellable{false};
    InterruptOnFlush buffer(interrupt);
    std::ostream out(&buffer);
    std::ostringstream err;
    InterruptedRun run;
    run.status = kardel::cli::RunKardelFit(static_cast<int>(argv.size()), argv.data(), out, err, false, &interrupt,
                                           &cancellable);
    run.out = buffer.str();
    run.cancellable = cancellable.load();
    return run;
}

// Ctrl-C after the first line: the batch ends with 130, the lines written are the first of the
// whole batch, in order, and a resume fits exactly the rest.
TEST_F(BatchTest, CtrlCLeavesTheFirstLinesForAResume)
{
    // Six files: across two threads, Ctrl-C at the first line finds work left unless the other
    // thread fitted five files while the first fitted one.
    std::string listText;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "lags-" + std::to_string(i) + ".out";
        fs::copy_file(Example("lags-200.out"), FDir / name);
        listText += (FDir / name).string() + "\n";
    }
    const std::string list = Write("list.txt", listText);
    const std::vector<std::string> whole = Lines(RunFit({"--files-from", list, "--jobs", "4", "--json"}).out);
    ASSERT_EQ(whole.size(), 6u);

    for (const char* spread : {"", "--across-files"}) {
        SCOPED_TRACE(spread);
        std::vector<std::string> args = {"--files-from", list, "--jobs", "2", "--json"};
        if (*spread != '\0') args.emplace_back(spread);
        const InterruptedRun run = RunInterruptedAtEveryLine(args);
        EXPECT_EQ(run.status, 130);
        EXPECT_FALSE(run.cancellable);
        const std::vector<std::string> written = Lines(run.out);
        ASSERT_GE(written.size(), 1u);
        ASSERT_LT(written.size(), whole.size());
        for (std::size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ(WithoutTimes(json::parse(written[i])), WithoutTimes(json::parse(whole[i])));

        const std::string earlier = Write("earlier.jsonl", run.out);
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

// Files of several blocks in a batch: one line a block, in the order of the files and then of
// their blocks, each the run of the file with --block N; files of one block as before.
class BatchBlocksTest : public BatchTest {
protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        FBlocks = Fixture("three-directions.out");
        FOneBlock = Example("spherical-18.out");
        // Two blocks, the second all zero: it cannot be normalised, as its file alone cannot.
        FDeadBlock = Write("dead-direction.out", "A\n1 0 0 5\n2 10 1.5 7\nB\n1 0 0 0\n2 10 0 0\n");
    }

    // The single-file run of block `block` of `file` (0: the file without --block).
    static BatchRun Single(const std::string& file, int block, std::vector<std::string> options)
    {
        options.insert(options.begin(), file);
        if (block > 0) {
            options.emplace_back("--block");
            options.push_back(std::to_string(block));
        }
        return RunFit(options);
    }

    // The batch line of a single run: "file", then "block" when given, then the run's members.
    static json LineOf(const std::string& file, int block, const BatchRun& single)
    {
        json line = WithoutTimes(json::parse(single.out));
        json expected = {{"file", file}};
        if (block > 0) expected["block"] = block;
        expected.update(line);
        return expected;
    }

    static std::vector<json> Results(const std::string& text)
    {
        std::vector<json> lines;
        for (const std::string& line : Lines(text)) lines.push_back(WithoutTimes(json::parse(line)));
        return lines;
    }

    std::string FBlocks, FOneBlock, FDeadBlock;
};

TEST_F(BatchBlocksTest, EachBlockGetsTheLineOfItsSingleRun)
{
    const std::string kDeadBlockError =
        "There are some Errors at your input File!\nLine 5: Every variogram value is 0 (Invalid floating point operation)";
    const std::vector<std::string> options = {"--jobs", "2", "--json"};
    std::vector<std::string> args = {FBlocks, FOneBlock, FDeadBlock};
    args.insert(args.end(), options.begin(), options.end());
    const BatchRun run = RunFit(args);
    EXPECT_EQ(run.status, 1);  // the dead block failed
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 6u);
    const std::vector<json> expected = {
        LineOf(FBlocks, 1, Single(FBlocks, 1, options)), LineOf(FBlocks, 2, Single(FBlocks, 2, options)),
        LineOf(FBlocks, 3, Single(FBlocks, 3, options)), LineOf(FOneBlock, 0, Single(FOneBlock, 0, options)),
        LineOf(FDeadBlock, 1, Single(FDeadBlock, 1, options)),
        {{"file", FDeadBlock}, {"block", 2}, {"error", kDeadBlockError}}};
    EXPECT_EQ(Results(run.out), expected);
    // "file" then "block" lead each line; a file of one block keeps its line without "block".
    EXPECT_EQ(lines[1].rfind(R"({"file":")" + FBlocks + R"(","block":2,"best_error":)", 0), 0u);
    EXPECT_EQ(lines[3].rfind(R"({"file":")" + FOneBlock + R"(","best_error":)", 0), 0u);
    EXPECT_EQ(lines[5], R"({"file":")" + FDeadBlock + R"(","block":2,"error":)" + json(kDeadBlockError).dump() + "}");

    // The typed mode and the lag table go block by block as well.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--json", "--models", "nugget,spherical", "--cc", "0.1,1.5", "--a", ",30"},
          std::vector<std::string>{"--json", "--lags"}}) {
        SCOPED_TRACE(mode.back());
        std::vector<std::string> batch = {FBlocks, FOneBlock};
        batch.insert(batch.end(), mode.begin(), mode.end());
        const std::vector<json> expectedMode = {LineOf(FBlocks, 1, Single(FBlocks, 1, mode)),
                                                LineOf(FBlocks, 2, Single(FBlocks, 2, mode)),
                                                LineOf(FBlocks, 3, Single(FBlocks, 3, mode)),
                                                LineOf(FOneBlock, 0, Single(FOneBlock, 0, mode))};
        EXPECT_EQ(Results(RunFit(batch).out), expectedMode);
    }

    // As text: a "Block" line with the number and the title after each "File" line, the report
    // of the single run, and the error of a block on stderr naming it.
    const BatchRun text = RunFit({FBlocks, FOneBlock, FDeadBlock, "--jobs", "1"});
    EXPECT_EQ(text.status, 1);
    std::string expectedText;
    for (int block = 1; block <= 3; ++block)
        expectedText += "File         " + FBlocks + "\nBlock        " + std::to_string(block) +
                        "  Semivariogram tail:Primary head:Primary direction  " + std::to_string(block) + "\n" +
                        Single(FBlocks, block, {"--jobs", "1"}).out;
    expectedText += "File         " + FOneBlock + "\n" + Single(FOneBlock, 0, {"--jobs", "1"}).out;
    expectedText += "File         " + FDeadBlock + "\nBlock        1  A\n" + Single(FDeadBlock, 1, {"--jobs", "1"}).out;
    expectedText += "File         " + FDeadBlock + "\nBlock        2  B\n";
    EXPECT_EQ(text.out, expectedText);
    EXPECT_EQ(text.err, FDeadBlock + ", block 2: " + kDeadBlockError + "\n");

    // The bar counts files: a file is done with its last block.
    const BatchRun bar = RunFit({FBlocks, FOneBlock, "--jobs", "1", "--json"}, true);
    EXPECT_THAT(bar.err, HasSubstr("] 1/2 files, 0 failed"));
    EXPECT_THAT(bar.err, HasSubstr("] 2/2 files, 0 failed"));
}

// --block N fits block N of every file; a file of fewer blocks gets one error line naming its
// count, and the batch goes on. A file that cannot be read fails as a whole, its fault named.
TEST_F(BatchBlocksTest, BlockNOfEveryFile)
{
    const std::string faulty = Write("faulty.out", "A\n1 0 0 5\nB\n1 1,5 1 1\n");
    const std::vector<std::string> files = {FBlocks, FOneBlock, FDeadBlock, faulty};
    const std::string fault =
        "There are some Errors at your input File!\nBlock 2, line 4, column 3: Malformed number in the variogram file: '1,5'";
    struct Case {
        int Block;
        std::vector<json> Expected;
    };
    const std::vector<std::string> options = {"--jobs", "1", "--json"};
    const Case kCases[] = {
        {1,
         {LineOf(FBlocks, 1, Single(FBlocks, 1, options)), LineOf(FOneBlock, 0, Single(FOneBlock, 1, options)),
          LineOf(FDeadBlock, 1, Single(FDeadBlock, 1, options)), {{"file", faulty}, {"error", fault}}}},
        {3,
         {LineOf(FBlocks, 3, Single(FBlocks, 3, options)),
          {{"file", FOneBlock}, {"error", "--block 3: the file holds 1 block"}},
          {{"file", FDeadBlock}, {"error", "--block 3: the file holds 2 blocks"}},
          {{"file", faulty}, {"error", fault}}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("--block " + std::to_string(c.Block));
        std::vector<std::string> args = files;
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"--block", std::to_string(c.Block)});
        const BatchRun run = RunFit(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Results(run.out), c.Expected);
    }
    // --block 1 of a file of one block is that file: the line of the batch without --block.
    EXPECT_EQ(Results(RunFit({FOneBlock, FBlocks, "--block", "1", "--jobs", "1", "--json"}).out)[0],
              Results(RunFit({FOneBlock, FBlocks, "--jobs", "1", "--json"}).out)[0]);
    // A file that cannot be read fails as a whole, also without --block.
    EXPECT_EQ(Results(RunFit({faulty, FOneBlock, "--json"}).out)[0], (json{{"file", faulty}, {"error", fault}}));
}

// A resume goes on at the next block of a file of several blocks; error lines count as done,
// a line without "block" stands for the whole file.
TEST_F(BatchBlocksTest, ResumeGoesOnAtTheNextBlock)
{
    const std::string list = Write("list.txt", FBlocks + "\n" + FOneBlock + "\n" + FDeadBlock + "\n");
    const BatchRun whole = RunFit({"--files-from", list, "--jobs", "2", "--json"});
    const std::vector<std::string> lines = Lines(whole.out);
    ASSERT_EQ(lines.size(), 6u);
    const std::vector<json> all = Results(whole.out);
    const auto from = [&all](std::initializer_list<std::size_t> indexes) {
        std::vector<json> picked;
        for (const std::size_t i : indexes) picked.push_back(all[i]);
        return picked;
    };
    struct Case {
        const char* Name;
        std::string Earlier;
        std::vector<std::string> Extra;
        std::vector<json> Rest;
    };
    const std::string deadError = lines[5];
    const Case kCases[] = {
        {"cut inside the line of block 2", lines[0] + "\n" + lines[1].substr(0, 50), {}, from({1, 2, 3, 4, 5})},
        {"blocks 1 and 3 done", lines[0] + "\n" + lines[2] + "\n", {}, from({1, 3, 4, 5})},
        {"an error line of a block is done", lines[0] + "\n" + deadError + "\n", {}, from({1, 2, 3, 4})},
        {"a line without block: the whole file", kardel::cli::WithFileMember(R"({"error":"e"})", FBlocks) + "\n", {}, from({3, 4, 5})},
        {"every block done", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", {"--across-files"},
         from({3, 4, 5})},
        {"across files", lines[1] + "\n" + lines[4] + "\n", {"--across-files"}, from({0, 2, 3, 5})},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        const std::string earlier = Write("earlier.jsonl", c.Earlier);
        std::vector<std::string> args = {"--files-from", list, "--resume", earlier, "--jobs", "2", "--json"};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        const BatchRun resumed = RunFit(args);
        EXPECT_EQ(Results(resumed.out), c.Rest);
    }

    // With --block N only the pair (file, N) matters.
    const std::vector<std::string> block2 = Lines(RunFit({"--files-from", list, "--block", "2", "--jobs", "2", "--json"}).out);
    ASSERT_EQ(block2.size(), 3u);
    const BatchRun resumed = RunFit({"--files-from", list, "--resume", Write("earlier.jsonl", lines[0] + "\n" + block2[0] + "\n"),
                                     "--block", "2", "--jobs", "2", "--json"});
    EXPECT_EQ(Results(resumed.out), (std::vector<json>{WithoutTimes(json::parse(block2[1])), WithoutTimes(json::parse(block2[2]))}));
}

// Ctrl-C after the first block of a file of several: that line stands, the cancelled block is
// not written, and a resume fits the file from its next block.
TEST_F(BatchBlocksTest, CtrlCInsideAFileResumesAtItsNextBlock)
{
    // Blocks long enough to iterate when Ctrl-C comes: three of 200 lags. The file comes twice:
    // across two threads, the other thread would have to fit five blocks while the first fits
    // one for Ctrl-C at the first line to find nothing left to cancel.
    std::ifstream in(Example("lags-200.out"), std::ios::binary);
    std::stringstream block;
    block << in.rdbuf();
    const std::string blocks = block.str() + block.str() + block.str();
    const std::string longBlocks = Write("long-blocks.out", blocks);
    const std::string list =
        Write("list.txt", longBlocks + "\n" + Write("long-blocks-2.out", blocks) + "\n" + FOneBlock + "\n");
    const std::vector<std::string> whole = Lines(RunFit({"--files-from", list, "--jobs", "2", "--json"}).out);
    ASSERT_EQ(whole.size(), 7u);

    // Each fit on one thread, which sees Ctrl-C at its next iteration.
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "across files" : "one after another");
        std::vector<std::string> args = {"--files-from", list, "--json"};
        args.insert(args.end(), {"--jobs", across ? "2" : "1"});
        if (across) args.emplace_back("--across-files");
        const InterruptedRun run = RunInterruptedAtEveryLine(args);
        EXPECT_EQ(run.status, 130);
        // One after another, block 2 is cancelled; across the threads later blocks may have ended first.
        const std::vector<std::string> written = Lines(run.out);
        ASSERT_GE(written.size(), 1u);
        ASSERT_LT(written.size(), across ? whole.size() : 2u);
        for (std::size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ(WithoutTimes(json::parse(written[i])), WithoutTimes(json::parse(whole[i])));

        const std::vector<std::string> rest = Lines(
            RunFit({"--files-from", list, "--resume", Write("earlier.jsonl", run.out), "--jobs", "2", "--json"}).out);
        ASSERT_EQ(written.size() + rest.size(), whole.size());
        for (std::size_t i = 0; i < rest.size(); ++i)
            EXPECT_EQ(WithoutTimes(json::parse(rest[i])), WithoutTimes(json::parse(whole[written.size() + i])));
    }
}

// The blocks spread over threads give the lines of the sequential batch, in the order of the
// files and their blocks; as text too, errors on stderr in that order.
TEST_F(BatchBlocksTest, BlocksAcrossThreadsKeepTheOrder)
{
    const std::vector<std::string> files = {FBlocks,
                                            FOneBlock,
                                            Write("broken.out", "title\n1 abc 0.5 10\n"),
                                            FDeadBlock,
                                            (FDir / "missing.out").string(),
                                            Fixture("exact-model.out"),
                                            FBlocks};
    std::string listText;
    for (const std::string& f : files) listText += f + "\n";
    const std::string list = Write("list.txt", listText);
    const BatchRun sequential = RunFit({"--files-from", list, "--jobs", "1", "--json"});
    const std::vector<json> expected = Results(sequential.out);
    ASSERT_EQ(expected.size(), 12u);
    std::vector<std::pair<std::string, int>> order;
    for (const json& line : expected) order.emplace_back(line.at("file"), line.value("block", 0));
    EXPECT_EQ(order, (std::vector<std::pair<std::string, int>>{{FBlocks, 1},
                                                                {FBlocks, 2},
                                                                {FBlocks, 3},
                                                                {FOneBlock, 0},
                                                                {files[2], 0},
                                                                {FDeadBlock, 1},
                                                                {FDeadBlock, 2},
                                                                {files[4], 0},
                                                                {files[5], 0},
                                                                {FBlocks, 1},
                                                                {FBlocks, 2},
                                                                {FBlocks, 3}}));
    for (const char* jobs : {"3", "16"}) {
        SCOPED_TRACE(jobs);
        const BatchRun across = RunFit({"--files-from", list, "--jobs", jobs, "--across-files", "--json"});
        EXPECT_EQ(across.status, 1);
        EXPECT_EQ(Results(across.out), expected);
    }
    const BatchRun sequentialText = RunFit({"--files-from", list, "--jobs", "1"});
    const BatchRun acrossText = RunFit({"--files-from", list, "--jobs", "4", "--across-files"});
    EXPECT_EQ(acrossText.status, 1);
    EXPECT_EQ(acrossText.out, sequentialText.out);
    EXPECT_EQ(acrossText.err, sequentialText.err);
    // One file of several blocks keeps several threads busy, its lines in block order.
    EXPECT_EQ(Results(RunFit({"--files-from", Write("one.txt", FBlocks + "\n"), "--jobs", "3", "--across-files", "--json"}).out),
              std::vector<json>(expected.begin(), expected.begin() + 3));
}
