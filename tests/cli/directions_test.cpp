// kardel-fit --directions: the joint fit of the blocks of one file, the typed anisotropic
// model's fit error, the anisotropic export and the usage errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/KardelFit.h"
#include "tests/support/KardelFitRun.h"
#include "core/io/VariogramBlocks.h"
#include "tests/support/LagFixtures.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

using nlohmann::json;

using test::RunFit;
using test::RunResult;

// Appends --json itself, so callers leave it out. The status check is an EXPECT because ASSERT
// cannot be used in a function that returns a value; after a failed run parsing goes on and throws
// if the output is not JSON.
json RunJson(std::vector<std::string> args)
{
    args.push_back("--json");
    const RunResult run = RunFit(std::move(args));
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    return json::parse(run.Out);
}

// Built from the source directory, so the tests do not depend on the working directory.
std::string Fixture(const char* name) { return std::string(KARDEL_SOURCE_DIR) + "/tests/fixtures/" + name; }

// Binary mode matters here because the expected exports are compared with their "\r\n" line ends.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DirectionsCliTest : public test::TempDirTest {
protected:
    // Returns the path as a string ready for an argument list. The temporary stream closes within
    // its statement, so the bytes are on disk before the caller starts a run.
    std::string Write(const char* name, std::string_view bytes)
    {
        const std::filesystem::path p = FDir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

// The keys a joint run on the Major block alone shares with the fit of a file of that block.
void ExpectSameFit(const json& joint, const json& one)
{
    // Both objects must hold all of these keys: operator[] on a const json does not insert a
    // missing one, and using it that way is undefined.
    for (const char* key : {"best_error", "starts", "starts_computed", "starts_reused", "objective_evaluations",
                            "rows", "fit_error", "count", "max_gamma", "message"})
        EXPECT_EQ(joint[key], one[key]) << key;
}

TEST_F(DirectionsCliTest, MajorAloneFitsTheBlockAsAFileOfThatBlockAloneDoes)
{
    // Block 2 of a file of three, and the same bytes saved as a file of their own.
    const std::string& bytes = test::FixtureBytes("anisotropic-3d.out");
    // Spans count from 0 while --directions counts from 1, so spans[1] is the block that major=2
    // names. The end offset is exclusive, which makes end - begin the length.
    const std::vector<VariogramBlockSpan> spans = SplitVariogramBlocks(bytes);
    ASSERT_EQ(spans.size(), 3U);
    const std::string alone = Write("block2.out", std::string_view(bytes).substr(spans[1].begin, spans[1].end - spans[1].begin));
    // Two methods with one and three jobs give four combinations, each fitted once through
    // --directions and once from the separate file.
    for (const char* method : {"ls", "wls"}) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(testing::Message() << method << ", jobs " << jobs);
            const std::vector<std::string> common{"--models", "nugget,spherical,exponential", "--method", method, "--jobs", jobs};
            std::vector<std::string> jointArgs{Fixture("anisotropic-3d.out"), "--directions", "major=2"};
            jointArgs.insert(jointArgs.end(), common.begin(), common.end());
            std::vector<std::string> oneArgs{alone};
            oneArgs.insert(oneArgs.end(), common.begin(), common.end());
            const json joint = RunJson(jointArgs);
            ExpectSameFit(joint, RunJson(oneArgs));
            // The report keeps the number and title the block has in the full file, even though it
            // is the only one fitted. With a single direction the total error is that direction's
            // own error.
            EXPECT_EQ(joint["directions"]["major"]["block"], 2);
            EXPECT_EQ(joint["directions"]["major"]["error"], joint["fit_error"]);
            EXPECT_EQ(joint["directions"]["major"]["title"], "Semivariogram tail:Primary head:Primary direction  2");
        }
    }
    // A file of one block is block 1.
    const json one = RunJson({Fixture("gaussian-ten.out")});
    ExpectSameFit(RunJson({Fixture("gaussian-ten.out"), "--directions", "major=1"}), one);
}

TEST_F(DirectionsCliTest, JointFitReportsEveryDirectionAndExportsTheAnisotropicModel)
{
    const std::filesystem::path exported = FDir / "model.wgv";
    // Three blocks take the three roles, and one run supplies both the JSON and the exported file,
    // so the two can be checked against each other.
    const json j = RunJson({Fixture("anisotropic-3d.out"), "--directions", "major=1,minor=2,vertical=3", "--angles",
                            "45,0,-7.5", "--export", exported.string(), "--jobs", "1"});
    EXPECT_EQ(j["message"], "Finished excutation of KDL");
    EXPECT_EQ(j["starts"], 20);
    // Angles are reported as strings in the form they were typed, not as converted numbers.
    EXPECT_EQ(j["angles"], json::array({"45", "0", "-7.5"}));
    const std::string ranges[3] = {j["directions"]["major"]["ranges"]["Spherical"], j["directions"]["minor"]["ranges"]["Spherical"],
                                   j["directions"]["vertical"]["ranges"]["Spherical"]};
    // The "a" of a model's row is its range in the major direction; the other ranges appear only
    // under "directions".
    EXPECT_EQ(ranges[0], j["rows"]["Spherical"]["a"]);
    const double expected[3] = {300, 150, 40};
    // The tolerance is 3% of each range, so 300 may be off by 9, 150 by 4.5 and 40 by 1.2. The
    // ranges are JSON strings, hence atof.
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(std::atof(ranges[r].c_str()), expected[r], 0.03 * expected[r]);
    // The file: nst and the nugget, the structure line with the typed angles, the three ranges.
    const std::string nugget = j["rows"]["Nugget"]["cc"];
    const std::string cc = j["rows"]["Spherical"]["cc"];
    const std::string structureValues = "1 " + cc + " 45 0 -7.5";
    const std::string rangeValues = ranges[0] + " " + ranges[1] + " " + ranges[2];
    // Values are padded to 40 characters before the label. The first line already spends two on "1
    // ", which leaves 38: a nugget of "0.375" would get 33 spaces. A value text longer than its
    // field would wrap the unsigned subtraction and make the string constructor throw.
    EXPECT_EQ(ReadAll(exported), "1 " + nugget + std::string(38 - nugget.size(), ' ') + "-nst, nugget\r\n" +
                                     structureValues + std::string(40 - structureValues.size(), ' ') +
                                     "-it, cc, ang1, ang2, ang3\r\n" + rangeValues +
                                     std::string(40 - rangeValues.size(), ' ') + "-a_hmax, a_hmin, a_vert\r\n");

    // The same digits on several threads.
    const json pooled = RunJson({Fixture("anisotropic-3d.out"), "--directions", "major=1,minor=2,vertical=3", "--jobs", "4"});
    // Neither --angles nor --export is given to the pooled run, so only the fit's own keys are
    // compared. The evaluation count is among them and must not depend on the number of jobs
    // either.
    for (const char* key : {"best_error", "objective_evaluations", "rows", "directions"}) EXPECT_EQ(pooled[key], j[key]) << key;

    // Without a vertical direction a_vert repeats a_hmin.
    const RunResult twoRoles = RunFit({Fixture("anisotropic-3d.out"), "--directions", "minor=2,major=1", "--export", "-"});
    ASSERT_EQ(twoRoles.Status, 0) << twoRoles.Err;
    std::istringstream lines(twoRoles.Out);
    std::string line;
    // Leaves the third line in the variable, the one with the ranges.
    for (int i = 0; i < 3; ++i) std::getline(lines, line);
    std::istringstream rangeLine(line);
    std::string hmax, hmin, vert;
    // Extraction splits at white space and stops after three values, so the padding and the label
    // need no handling.
    rangeLine >> hmax >> hmin >> vert;
    // Without this check, a file that repeated one range three times would also satisfy the next
    // one.
    EXPECT_NE(hmax, hmin);
    EXPECT_EQ(hmin, vert);
}

// A joint run has the summary and the warnings of a one-table run, and says when its ranges are
// out of the order of the directions: a_hmin above a_hmax, or a_vert above a_hmin.
TEST_F(DirectionsCliTest, JointRunHasTheSummaryAndSaysWhenTheMinorRangeIsLonger)
{
    const auto rangeWarnings = [](const json& j) {
        std::vector<std::string> messages;
        for (const json& w : j["warnings"])
            if (w["code"] == "minor_longer_than_major") messages.push_back(w["message"]);
        return messages;
    };
    // The blocks of ranges about 300, 150 and 40 in their order, then turned round.
    const json ordered = RunJson({Fixture("anisotropic-3d.out"), "--directions", "major=1,minor=2,vertical=3", "--jobs", "3"});
    EXPECT_EQ(ordered["summary"]["starts"], ordered["starts"]);
    EXPECT_EQ(ordered["summary"]["best_error"], ordered["best_error"]);
    EXPECT_TRUE(rangeWarnings(ordered).empty());
    const std::vector<std::string> swapped =
        rangeWarnings(RunJson({Fixture("anisotropic-3d.out"), "--directions", "major=3,minor=2,vertical=1", "--jobs", "3"}));
    ASSERT_EQ(swapped.size(), 2U);
    EXPECT_THAT(swapped[0], ::testing::StartsWith("For the Spherical (structure 2), the Minor range is longer than the Major range (a_hmin "));
    EXPECT_THAT(swapped[1], ::testing::HasSubstr("the Minor range is longer than the Major range (a_vert "));

    const RunResult text = RunFit({Fixture("anisotropic-3d.out"), "--directions", "major=2,minor=1", "--summary", "--jobs", "3"});
    ASSERT_EQ(text.Status, 0) << text.Err;
    EXPECT_THAT(text.Out, ::testing::HasSubstr("Finished excutation of KDL\nStarts"));
    EXPECT_THAT(text.Out, ::testing::HasSubstr("the Minor range is longer than the Major range (a_hmin "));
}

TEST_F(DirectionsCliTest, TypedModelGivesTheSumOfTheDirectionsErrorsAndEachOne)
{
    const std::string file = Fixture("anisotropic-3d.out");
    // Commas separate the models and colons the directions, in the order major, minor, vertical.
    // In ",300::40" the nugget's entry is empty, and the spherical model gets 300 for major,
    // nothing for the unused minor and 40 for vertical.
    const json j = RunJson({file, "--directions", "major=1,vertical=3", "--cc", "0.375,2.125", "--a", ",300::40"});
    const json major = RunJson({file, "--directions", "major=1", "--cc", "0.375,2.125", "--a", ",300"});
    EXPECT_EQ(j["rows"]["Spherical"]["a"], "300");
    EXPECT_EQ(j["directions"]["vertical"]["ranges"]["Spherical"], "40");
    // Typed parameters are evaluated, not searched for, so the result has a fit error but no best
    // error.
    EXPECT_FALSE(j.contains("best_error"));
    EXPECT_NE(j["fit_error"], "?");
    EXPECT_NE(j["directions"]["vertical"]["error"], "?");
    EXPECT_EQ(major["fit_error"], major["directions"]["major"]["error"]);
    // An empty range of a used direction, or a negative one, leaves the model incomplete: "?".
    for (const char* a : {",300::", ",300::-40"}) {
        SCOPED_TRACE(a);
        const json gap = RunJson({file, "--directions", "major=1,vertical=3", "--cc", "0.375,2.125", "--a", a});
        EXPECT_EQ(gap["fit_error"], "?");
        EXPECT_EQ(gap["directions"]["major"]["error"], "?");
    }
    // The power structure takes one exponent for every direction.
    const json power = RunJson({file, "--directions", "major=1,minor=2", "--models", "power", "--cc", "0.01", "--a", "1.5"});
    EXPECT_EQ(power["directions"]["minor"]["ranges"]["Power"], "1.5");
}

// The typed model is read as the window's table reads it: a row's texts are looked at for gaps
// before any is converted, and the reading stops at the first gap, so a text that is no number
// after a gap gives "?" (as the one-direction --cc does), while one before any gap is an error.
TEST_F(DirectionsCliTest, TypedModelStopsAtItsFirstGapBeforeATextThatIsNoNumber)
{
    const std::string file = Fixture("three-directions.out");
    const std::vector<std::string> roles{"--directions", "major=1,minor=2,vertical=3"};
    struct Case {
        const char* name;
        std::vector<std::string> typed;
        const char* error;  // nullptr: the Fit Error texts are "?"
    };
    // In the first case the nugget of -0.1 is already a gap, so the abc one row below is never
    // converted. In the second, the empty minor range and abc share a row, and the gap still wins.
    // The fourth puts abc in a row below the negative range. Only the last case has no gap, so abc
    // is reached and becomes an error.
    const std::vector<Case> cases = {
        {"negative nugget, then no number", {"--cc", "-0.1,abc", "--a", ",60:35:12"}, nullptr},
        {"empty range beside a Cc that is no number", {"--cc", "0.1,abc", "--a", ",60::12"}, nullptr},
        {"negative range, then no number", {"--cc", "0.1,1.5", "--a", ",-60:abc:12"}, nullptr},
        {"negative range, a lower row no number", {"--models", "nugget,spherical,exponential", "--cc", "0.1,1.5,abc",
                                                  "--a", ",-60:35:12,1:2:3"}, nullptr},
        {"no number before any gap", {"--cc", "0.1,abc", "--a", ",60:35:12"}, "'abc' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{file};
        args.insert(args.end(), roles.begin(), roles.end());
        args.insert(args.end(), c.typed.begin(), c.typed.end());
        args.push_back("--json");
        const RunResult run = RunFit(args);
        const json j = json::parse(run.Out);
        // An expected error ends the case here, since the error texts checked below belong to a
        // run that succeeded.
        if (c.error != nullptr) {
            EXPECT_NE(run.Status, 0);
            EXPECT_EQ(j["error"], c.error);
            continue;
        }
        // RunFit is called directly instead of RunJson because some cases must fail; this check
        // stands in for the one RunJson makes.
        ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
        EXPECT_EQ(j["fit_error"], "?");
        for (const char* role : {"major", "minor", "vertical"}) EXPECT_EQ(j["directions"][role]["error"], "?") << role;
    }
}

// A range left out and a range left empty are one thing: the empty cell of that direction.
TEST_F(DirectionsCliTest, ARangeLeftOutIsARangeLeftEmpty)
{
    const std::string file = Fixture("three-directions.out");
    const std::vector<std::string> roles{"--directions", "major=1,minor=2,vertical=3", "--cc", "0.1,1.5"};
    const auto typed = [&](const char* a) {
        std::vector<std::string> args{file};
        args.insert(args.end(), roles.begin(), roles.end());
        args.insert(args.end(), {"--a", a});
        args.push_back("--json");
        return RunFit(args);
    };
    const RunResult left = typed(",60:35"), empty = typed(",60:35:");
    EXPECT_EQ(left.Status, empty.Status);
    EXPECT_EQ(left.Out, empty.Out);
    EXPECT_EQ(json::parse(left.Out).at("fit_error"), "?");
}

// Block titles of any length stand whole on their line of the text report.
TEST_F(DirectionsCliTest, ALongBlockTitleStaysOnItsLine)
{
    std::string text = ReadAll(Fixture("three-directions.out"));
    const std::string longTitle = "Semivariogram " + std::string(600, 'x') + " direction  2";
    text.replace(text.find("Semivariogram tail:Primary head:Primary direction  2"),
                 std::string("Semivariogram tail:Primary head:Primary direction  2").size(), longTitle);
    const std::string file = Write("long-title.out", text);
    const RunResult run = RunFit({file, "--directions", "major=1,minor=2", "--cc", "0.1,1.5", "--a", ",60:35"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::istringstream lines(run.Out);
    std::vector<std::string> minor;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Minor", 0) == 0) minor.push_back(line);
    ASSERT_EQ(minor.size(), 1u) << run.Out;
    EXPECT_TRUE(minor[0].ends_with(" " + longTitle)) << minor[0];
    EXPECT_NE(run.Out.find("\nFit Error    "), std::string::npos);
}

TEST_F(DirectionsCliTest, UsageAndLoadErrorsExitWithTheirStatusAndMessage)
{
    const std::string file = Fixture("anisotropic-3d.out");
    const std::string broken = Write("broken.out", "title 1\n1 10 0.5 10\ntitle 2\n1 10 x 10\n");
    // A block below 0 throughout and one of no lag, beside a good one: each refused for a role.
    const std::string dead = Write("dead.out", "title 1\n1 0 0 10\n2 10 0.5 10\ntitle 2\n1 0 -1 5\n2 10 -0.5 6\ntitle 3\n");
    const std::string empty = Write("empty.out", "");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"no major", {file, "--directions", "minor=2"}, 2, "--directions needs major=N"},
        {"role twice", {file, "--directions", "major=1,major=2"}, 2, "--directions: major is given twice"},
        {"block twice", {file, "--directions", "major=1,minor=1"}, 2, "--directions: block 1 has two roles"},
        {"unknown role", {file, "--directions", "major=1,sideways=2"}, 2, "is not major=N, minor=N or vertical=N"},
        {"block 0", {file, "--directions", "major=0"}, 2, "needs a block number of 1 or more"},
        {"block beyond the file", {file, "--directions", "major=1,vertical=4"}, 2, "block 4 is not in the file (3 blocks)"},
        {"angles without directions", {file, "--angles", "1,2,3"}, 2, "--angles goes with --directions"},
        {"two angles", {file, "--directions", "major=1", "--angles", "1,2"}, 2, "--angles needs three angles"},
        {"angle with a line break", {file, "--directions", "major=1", "--angles", "1,2\r\n3 0,4"}, 2, "is not a number"},
        {"with --lags", {file, "--directions", "major=1", "--lags"}, 2, "does not go with --lags"},
        {"with --block", {file, "--directions", "major=1", "--block", "2"}, 2, "does not go with --block"},
        {"no model", {file, "--directions", "major=1", "--models", ""}, 2, "Please Select Variogram Model(s)"},
        {"a range too many", {file, "--directions", "major=1", "--cc", "1,1", "--a", ",1:2:3:4"}, 2, "more than three ranges"},
        {"two exponents", {file, "--directions", "major=1", "--models", "power", "--cc", "1", "--a", "1:2"}, 2,
         "one exponent for every direction"},
        {"nothing to export", {file, "--directions", "major=1", "--models", "nugget", "--export", "-"}, 2,
         "Please select Model(s)"},
        {"fault of a block", {broken, "--directions", "major=1"}, 1, "Block 2, line 4, column "},
        {"a block of no value above 0", {dead, "--directions", "major=1,minor=2"}, 1,
         "There are some Errors at your input File!\nBlock 2 has no pairs or no value above 0: it cannot be fitted, so it "
         "takes no role."},
        {"a block of no lag", {dead, "--directions", "major=1,vertical=3"}, 1,
         "There are some Errors at your input File!\nBlock 3 has no pairs or no value above 0: it cannot be fitted, so it "
         "takes no role."},
        {"an empty file", {empty, "--directions", "major=1"}, 1,
         "There are some Errors at your input File!\nBlock 1 has no pairs or no value above 0: it cannot be fitted, so it "
         "takes no role."},
        {"missing file", {"/no/such/file.out", "--directions", "major=1"}, 1, "There are some Errors at your input File!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const RunResult run = RunFit(args);
        EXPECT_EQ(run.Status, c.status);
        const json j = json::parse(run.Out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << run.Out;
        EXPECT_THAT(j.value("error", std::string()), ::testing::HasSubstr(c.message));
    }
}

TEST_F(DirectionsCliTest, InterruptPrintsTheBestSoFarExits130AndExportsNothing)
{
    // The export target already exists, so the test can tell an untouched file from one that was
    // emptied or rewritten.
    const std::string exported = Write("earlier.wgv", "an earlier export\r\n");
    // The flag is set before the run starts, so the outcome does not depend on timing.
    std::atomic<bool> interrupt{true};
    const RunResult run = RunFit(
        {Fixture("anisotropic-3d.out"), "--directions", "major=1,minor=2", "--jobs", "1", "--json", "--export", exported},
        &interrupt);
    // 130 is the shell convention for a program ended by Ctrl+C, 128 plus signal number 2. The
    // output must still be valid JSON despite the interruption.
    EXPECT_EQ(run.Status, 130);
    EXPECT_EQ(json::parse(run.Out)["message"], "Canceled by User!");
    EXPECT_EQ(ReadAll(exported), "an earlier export\r\n");
}

} // namespace
} // namespace kardel
