// kardel-fit on files of several blocks: --block N is the file of that block alone, --lags lists
// every block, and nothing else picks a block on its own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/KardelFit.h"
#include "tests/support/KardelFitRun.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using kardel::test::RunFit;
using kardel::test::RunResult;

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string and
// no error, so callers must check for emptiness where a missing file matters.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The JSON of a run without its clock readings, which differ from run to run.
json WithoutSeconds(const std::string& text)
{
    json j = json::parse(text);
    j.erase("seconds");
    // The contains check has to come first: operator[] on a non-const json inserts a missing key
    // as null, and erasing from null throws.
    if (j.contains("summary")) j["summary"].erase("seconds");
    return j;
}

// Exact title lines in block order, double space included. SetUp cuts the fixture at them and the
// --lags test expects them in the output, so they must match the fixture byte for byte.
const std::string kTitles[] = {"Semivariogram tail:Primary head:Primary direction  1",
                               "Semivariogram tail:Primary head:Primary direction  2",
                               "Semivariogram tail:Primary head:Primary direction  3"};

class KardelFitBlocksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory. Tests in one process reuse the name, which works because TearDown removes the
        // directory after each.
        FDir = fs::temp_directory_path() / ("kardel-cli-blocks-" + std::to_string(::getpid()));
        fs::create_directories(FDir);
        FFile = std::string(KARDEL_SOURCE_DIR) + "/tests/fixtures/three-directions.out";
        // The blocks saved as separate files, cut by hand at the title lines.
        const std::string text = ReadAll(FFile);
        // A block runs from its own title up to the next one, and the last runs to the end of the
        // text. A title missing from the fixture gives npos, and substr then throws rather than
        // writing a wrong file.
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t begin = text.find(kTitles[i]);
            const std::size_t end = i + 1 < 3 ? text.find(kTitles[i + 1]) : text.size();
            const fs::path path = FDir / ("direction-" + std::to_string(i + 1) + ".out");
            // The stream is a temporary, so it is closed and flushed at the end of this statement,
            // before a test reads the file.
            std::ofstream(path, std::ios::binary) << text.substr(begin, end - begin);
            FAlone.push_back(path.string());
        }
    }
    void TearDown() override { fs::remove_all(FDir); }

    fs::path FDir;
    std::string FFile;
    std::vector<std::string> FAlone;
};

// Runs each mode on the chosen block and on its cut-out file, as text and as JSON, and compares
// the outputs. Plain text is compared whole, so it must hold nothing that varies between runs or
// depends on the input's path.
TEST_F(KardelFitBlocksTest, BlockFitsTypesAndExportsAsTheFileOfThatBlockAlone)
{
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string block = std::to_string(i + 1);
        SCOPED_TRACE("block " + block);
        // In the typed mode, --a ",30" has an empty first entry because the nugget takes no range;
        // 30 belongs to the spherical model.
        const std::vector<std::vector<std::string>> modes = {
            {"--jobs", "1"},
            {"--models", "nugget,exponential", "--method", "wls", "--jobs", "2"},
            {"--models", "nugget,spherical", "--cc", "0.1,1.5", "--a", ",30"},
            {"--lags"},
        };
        for (const std::vector<std::string>& mode : modes) {
            SCOPED_TRACE(mode.front());
            for (const bool asJson : {false, true}) {
                std::vector<std::string> chosen = {FFile, "--block", block};
                std::vector<std::string> alone = {FAlone[i]};
                chosen.insert(chosen.end(), mode.begin(), mode.end());
                alone.insert(alone.end(), mode.begin(), mode.end());
                if (asJson) {
                    chosen.push_back("--json");
                    alone.push_back("--json");
                }
                const RunResult fromBlock = RunFit(chosen);
                const RunResult fromFile = RunFit(alone);
                // Checked against 0 as well as against the other run, since two runs failing alike
                // would otherwise pass.
                EXPECT_EQ(fromBlock.Status, 0) << fromBlock.Err;
                EXPECT_EQ(fromBlock.Status, fromFile.Status);
                if (asJson) EXPECT_EQ(WithoutSeconds(fromBlock.Out), WithoutSeconds(fromFile.Out));
                else EXPECT_EQ(fromBlock.Out, fromFile.Out);
            }
        }
        // The export bytes as well.
        const fs::path fromBlock = FDir / "block.wgv";
        const fs::path fromFile = FDir / "alone.wgv";
        // Both export names are reused for each block, so a failed run must stop the test here;
        // going on could compare the files left by the previous block.
        ASSERT_EQ(RunFit({FFile, "--block", block, "--jobs", "1", "--export", fromBlock.string()}).Status, 0);
        ASSERT_EQ(RunFit({FAlone[i], "--jobs", "1", "--export", fromFile.string()}).Status, 0);
        EXPECT_EQ(ReadAll(fromBlock), ReadAll(fromFile));
        // Two unreadable files would compare equal as empty strings, so one of them has to be
        // shown to have content.
        EXPECT_FALSE(ReadAll(fromFile).empty());
    }
}

TEST_F(KardelFitBlocksTest, LagsListsEveryBlockAsItsOwnFileWouldPrintIt)
{
    const RunResult text = RunFit({FFile, "--lags"});
    EXPECT_EQ(text.Status, 0);
    // Builds the whole expected listing: for each block a heading with its number and title, then
    // exactly what --lags prints for the cut-out file.
    std::string expected;
    for (std::size_t i = 0; i < 3; ++i)
        expected += "Block        " + std::to_string(i + 1) + "  " + kTitles[i] + "\n" + RunFit({FAlone[i], "--lags"}).Out;
    EXPECT_EQ(text.Out, expected);

    const RunResult asJson = RunFit({FFile, "--lags", "--json"});
    EXPECT_EQ(asJson.Status, 0);
    const json j = json::parse(asJson.Out);
    // Must stop on a wrong size, because indexing a const json array past its end is undefined.
    ASSERT_EQ(j["blocks"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("block " + std::to_string(i + 1));
        const json alone = json::parse(RunFit({FAlone[i], "--lags", "--json"}).Out);
        // With several blocks the keys sit inside each entry of "blocks"; a one-block file has the
        // same keys at the top level.
        const json& block = j["blocks"][i];
        EXPECT_EQ(block["title"], kTitles[i]);
        EXPECT_EQ(block["count"], alone["count"]);
        EXPECT_EQ(block["max_gamma"], alone["max_gamma"]);
        EXPECT_EQ(block["lags"], alone["lags"]);
    }
}

TEST_F(KardelFitBlocksTest, ABlockThatCannotBeLoadedIsListedWithItsError)
{
    const fs::path file = FDir / "dead-direction.out";
    std::ofstream(file, std::ios::binary) << "A\n1 0 0 5\n2 10 1.5 7\nB\n1 0 0 0\n2 10 0 0\n";
    const json j = json::parse(RunFit({file.string(), "--lags", "--json"}).Out);
    ASSERT_EQ(j["blocks"].size(), 2u);
    EXPECT_EQ(j["blocks"][0]["lags"].size(), 2u);
    EXPECT_EQ(j["blocks"][1]["error"],
              "There are some Errors at your input File!\nLine 5: Every variogram value is 0 (Invalid floating point operation)");
    EXPECT_FALSE(j["blocks"][1].contains("lags"));
    EXPECT_EQ(RunFit({file.string(), "--lags"}).Status, 1);
    EXPECT_EQ(RunFit({file.string(), "--block", "1", "--lags"}).Status, 0);
    EXPECT_EQ(RunFit({file.string(), "--block", "2", "--lags"}).Status, 1);
}

TEST_F(KardelFitBlocksTest, WithoutAValidBlockNothingIsFittedOrExported)
{
    const std::string oneBlock = FAlone[0];
    const fs::path model = FDir / "model.wgv";
    struct Case { const char* Name; std::vector<std::string> Args; int Status; std::string Message; };
    const Case kCases[] = {
        {"several blocks, no --block", {FFile}, 1,
         "The file holds 3 blocks: choose one with --block N (1 to 3); --lags lists them"},
        {"an export needs a block", {FFile, "--export", model.string()}, 1,
         "The file holds 3 blocks: choose one with --block N (1 to 3); --lags lists them"},
        {"typed parameters need a block", {FFile, "--lags", "--models", "nugget", "--cc", "1", "--a", ""}, 1,
         "The file holds 3 blocks: choose one with --block N (1 to 3); --lags lists them"},
        {"beyond the blocks", {FFile, "--block", "4"}, 1, "--block 4: the file holds 3 blocks"},
        {"a one-block file has block 1 only", {oneBlock, "--block", "2"}, 1, "--block 2: the file holds 1 block"},
        {"blocks count from 1", {FFile, "--block", "0"}, 2, "--block counts from 1: give a block number of 1 or more"},
        {"a fault names its block and line", {FDir / "bad.out"}, 1,
         "There are some Errors at your input File!\nBlock 2, line 4, column 3: Malformed number in the variogram file: '1,5'"},
    };
    std::ofstream(FDir / "bad.out", std::ios::binary) << "A\n1 0 0 5\nB\n1 1,5 1 1\n";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        const RunResult run = RunFit(c.Args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Err, c.Message + "\n");
        std::vector<std::string> args = c.Args;
        args.push_back("--json");
        EXPECT_EQ(json::parse(RunFit(args).Out)["error"], c.Message);
    }
    EXPECT_FALSE(fs::exists(model));
    // --block 1 of a one-block file is that file.
    EXPECT_EQ(RunFit({oneBlock, "--block", "1", "--jobs", "1"}).Out, RunFit({oneBlock, "--jobs", "1"}).Out);
}

} // namespace
