// Tests of files of several variogram blocks: where blocks begin, that each block reads as the
// file holding it alone, the faults that name their block and line, and the shell's load of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/data/Errors.h"
#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"
#include "shell/LoadCommand.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using kardel::test::RecordingSink;

// Cuts variogram files into blocks and holds the result against an independent source: the same
// blocks cut by hand, the reader of one block, or tables of titles, lines and counts. Text goes
// through ReadVariogramBlocks, which parses the blocks and keeps their raw largest value;
// LoadBlock then fills a VariogramData with normalised lags. The shell functions sit on top: they
// load a file of one block at once, but hand back several blocks for the caller to pass one to
// LoadChosenBlock. What fails, or waits for a choice, must leave the data empty.
std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(KARDEL_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
    // A fixture that cannot be opened gives an empty string, not an error; the count of 3 files
    // asserted after CutAtTitles catches that.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixture of three directions, cut by hand at its title lines: the three files its blocks
// would be if saved alone.
std::vector<std::string> CutAtTitles(const std::string& text)
{
    std::vector<std::string> files;
    std::size_t start = 0;
    while (start != std::string::npos) {
        // The line feed in the search text limits the match to a line start, so the word inside a
        // line cuts nothing.
        const std::size_t next = text.find("\nSemivariogram", start + 1);
        // The line feed found stays with the piece before it, so the pieces joined give the text
        // back. With a match at 5 and start 0, six bytes are taken and the next piece starts at 6.
        files.push_back(text.substr(start, next == std::string::npos ? std::string::npos : next + 1 - start));
        start = next == std::string::npos ? next : next + 1;
    }
    return files;
}

// Compares with exact equality, not within a tolerance: both ways of reading must do the same
// arithmetic on the same digits.
void ExpectSameData(const VariogramData& actual, const VariogramData& expected)
{
    // A failed assertion leaves this helper, not the test that called it; it keeps at(i) below
    // within both tables.
    ASSERT_EQ(actual.lags.count(), expected.lags.count());
    for (std::int32_t i = 0; i < expected.lags.count(); ++i) {
        SCOPED_TRACE("lag index " + std::to_string(i));
        EXPECT_EQ(actual.lags.at(i).distance, expected.lags.at(i).distance);
        EXPECT_EQ(actual.lags.at(i).gamma, expected.lags.at(i).gamma);
        EXPECT_EQ(actual.lags.at(i).pairs, expected.lags.at(i).pairs);
    }
    EXPECT_EQ(actual.maxGammaLag.distance, expected.maxGammaLag.distance);
    // Normalised values can agree while the raw scale differs: 1, 2 and 10, 20 both give 0.5, 1.
    // Hence the largest value is compared too.
    EXPECT_EQ(actual.maxGamma(), expected.maxGamma());
    EXPECT_EQ(actual.maxGammaLag.pairs, expected.maxGammaLag.pairs);
}

// ---------------------------------------------------------------------------------------------
// The blocks of a file of three directions

TEST(VariogramBlocksTest, EachBlockOfTheFixtureReadsAsItsOwnFile)
{
    const std::string text = ReadFixture("three-directions.out");
    const std::vector<std::string> files = CutAtTitles(text);
    ASSERT_EQ(files.size(), 3u);

    const std::vector<VariogramBlock> blocks = ReadVariogramBlocks(text);
    ASSERT_EQ(blocks.size(), 3u);
    struct Expected { const char* Title; std::int32_t TitleLine, Lags; std::int64_t Pairs; double MaxGamma; };
    const Expected kExpected[] = {
        {"Semivariogram tail:Primary head:Primary direction  1", 1, 11, 2355, 1.704},
        {"Semivariogram tail:Primary head:Primary direction  2", 13, 11, 2385, 1.724},
        {"Semivariogram tail:Primary head:Primary direction  3", 25, 8, 1746, 1.65243},
    };
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i + 1));
        EXPECT_EQ(blocks[i].title, kExpected[i].Title);
        EXPECT_EQ(blocks[i].titleLine, kExpected[i].TitleLine);
        EXPECT_EQ(blocks[i].lagCount(), kExpected[i].Lags);
        EXPECT_EQ(blocks[i].totalPairs, kExpected[i].Pairs);
        EXPECT_EQ(blocks[i].maxGamma(), kExpected[i].MaxGamma);

        VariogramData alone;
        ReadInputBytes(files[i], alone);
        VariogramData loaded;
        LoadBlock(blocks[i], loaded);
        ExpectSameData(loaded, alone);
        // A file holding the block alone is a file of one block, the same block.
        const std::vector<VariogramBlock> own = ReadVariogramBlocks(files[i]);
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0].title, blocks[i].title);
        EXPECT_EQ(own[0].lagCount(), blocks[i].lagCount());
        EXPECT_EQ(own[0].maxGamma(), blocks[i].maxGamma());
    }
    // The spans are the bytes of those files.
    const std::vector<VariogramBlockSpan> spans = SplitVariogramBlocks(text);
    ASSERT_EQ(spans.size(), 3u);
    for (std::size_t i = 0; i < spans.size(); ++i)
        EXPECT_EQ(text.substr(spans[i].begin, spans[i].end - spans[i].begin), files[i]) << "block " << i + 1;
}

// Files that are one block, by the old rules: ReadVariogramBlocks gives exactly the lags and
// MaxGamma of ReadInputBytes (and the span is the whole file).
TEST(VariogramBlocksTest, OneBlockFilesReadExactlyAsTheOneBlockReader)
{
    const std::string five = "Semivariogram tail:Zn head:Zn\r\n1 0.0 0.0 0\r\n2 10.0 0.5 120\r\n3 20.0 2.0 150\r\n"
                             "4 30.0 2.0 160\r\n5 40.0 1.0 170\r\n";
    const std::vector<std::string> files = {
        five,
        five + "\r\n\n   \t\n",                  // trailing blank text: one zero lag more
        five + "\x1a" + "Words after Ctrl-Z\n6 50 9 10\n",
        "T\n1 10 2 5\n2 20 4\x1a 7\nWords\n",     // Ctrl-Z inside a line ends the file
        "T\r1 10 2 5\rWords\r2 20 4 7\r\n3 30 6 9\n",  // CR alone ends no line: one title line
        "T\n1 10 1\n2 20 2 60 9\n3 30 4 70\n",    // the pairs of lag 1 from the next line
        "T\n   \n\t1 10 2 5 words after\n\n",
        "T\n$1 1 1 $10\n0x2 2 2 0x1F\n+1 5 5 9\n",  // hexadecimal and signed lag numbers
        ReadFixture("gaussian-ten.out"),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file.substr(0, 40));
        ASSERT_EQ(SplitVariogramBlocks(file).size(), 1u);
        EXPECT_EQ(SplitVariogramBlocks(file)[0].end, file.size());
        const std::vector<VariogramBlock> blocks = ReadVariogramBlocks(file);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].titleLine, 1);
        VariogramData expected;
        ReadInputBytes(file, expected);
        VariogramData actual;
        LoadBlock(blocks[0], actual);
        ExpectSameData(actual, expected);
    }
}

TEST(VariogramBlocksTest, ALineWhoseFirstItemIsNotANumberBeginsABlock)
{
    struct Case {
        const char* Name;
        std::string Bytes;
        std::vector<std::string> Titles;
        std::vector<std::int32_t> TitleLines;
        std::vector<std::int32_t> Lags;
    };
    const Case kCases[] = {
        {"crlf titles lose their line end", "A\r\n1 1 1 1\r\nB x\r\n1 2 2 2\r\n2 3 3 3\r\n", {"A", "B x"}, {1, 3}, {1, 2}},
        {"blank lines stay in the block before", "A\n1 1 1 1\n\n  \nB\n\n1 2 2 2\n", {"A", "B"}, {1, 5}, {1, 1}},
        {"a title after blanks", "A\n1 1 1 1\n  \t B\n1 2 2 2\n", {"A", "  \t B"}, {1, 3}, {1, 1}},
        {"titles with no lags", "A\nB\nC\n", {"A", "B", "C"}, {1, 2, 3}, {0, 0, 0}},
        {"a title of words and numbers", "A\n1 1 1 1\nB 1 2\n1 2 2 2\n", {"A", "B 1 2"}, {1, 3}, {1, 1}},
        {"a title of three numbers after a word", "A\n1 1 1 1\nB 1 2 x 4\n1 2 2 2\n", {"A", "B 1 2 x 4"}, {1, 3}, {1, 1}},
        {"a last title without line end", "A\n1 1 1 1\nB", {"A", "B"}, {1, 3}, {1, 0}},
        {"three numbers before a title: pairs 0", "A\n1 1 1\nB\n1 2 2 2\n", {"A", "B"}, {1, 3}, {1, 1}},
        {"signs and words", "A\n1 1 1 1\n-- B --\n1 2 2 2\n", {"A", "-- B --"}, {1, 3}, {1, 1}},
        {"ctrl-z before a title", "A\n1 1 1 1\n\x1a" "B\n1 2 2 2\n", {"A"}, {1}, {1}},
        {"ctrl-z inside a title", "A\n1 1 1 1\nB\x1a" "C\n1 2 2 2\n", {"A", "B"}, {1, 3}, {1, 0}},
        {"trailing blank text adds no lag", "A\n1 1 1 1\nB\n1 2 2 2\n\n  \n", {"A", "B"}, {1, 3}, {1, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        const std::vector<VariogramBlock> blocks = ReadVariogramBlocks(c.Bytes);
        ASSERT_EQ(blocks.size(), c.Titles.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].title, c.Titles[i]);
            EXPECT_EQ(blocks[i].titleLine, c.TitleLines[i]);
            EXPECT_EQ(blocks[i].lagCount(), c.Lags[i]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Faults

TEST(VariogramBlocksTest, FaultsNameTheirBlockAndLine)
{
    struct Case { const char* Name; std::string Bytes; std::int32_t Block, Line, Column; std::string Reason; };
    const std::string two = "A\n1 1 1 1\n2 2 2 2\nB\n1 1 1 1\n";  // the next line is line 6
    const Case kCases[] = {
        {"malformed distance in block 2", two + "2 1,5 1 1\n", 2, 6, 3, "Malformed number in the variogram file: '1,5'"},
        {"lag number 1.0 stays in its block", two + "1.0 2 2 2\n", 2, 6, 1, "Malformed number in the variogram file: '1.0'"},
        {"malformed pairs on the next line", two + "2 2 2\n\n3.5\n", 2, 8, 1, "Malformed number in the variogram file: '3.5'"},
        {"malformed in block 1", "A\n1 1 x 1\nB\n1 1 1 1\n", 1, 2, 5, "Malformed number in the variogram file: 'x'"},
        {"value beyond a double", two + "2 2 1e400 2\n", 2, 6, 5,
         "The value '1e400' is not finite as a 64-bit float (Floating point overflow)"},
        {"first item beyond a double stays", two + "1e400 2 2 2\n", 2, 6, 1, "Malformed number in the variogram file: '1e400'"},
        {"lag numbers . and e5 are reals: they stay", two + "e5 2 2 2\n", 2, 6, 1, "Malformed number in the variogram file: 'e5'"},
        // A line whose second to fourth items are numbers is a lag line, never a title.
        {"lag number *** of a long table", two + "*** 2 2 2\n", 2, 6, 1, "Malformed number in the variogram file: '***'"},
        {"lag number -$A", two + "-$A 10.0 0.5 100\n", 2, 6, 1, "Malformed number in the variogram file: '-$A'"},
        {"lag number of nine hexadecimal digits", two + "$123456789 10.0 0.5 100\n", 2, 6, 1,
         "Malformed number in the variogram file: '$123456789'"},
        {"negative pairs", two + "2 2 2 -1\n", 2, 6, 7, "The number of pairs is negative: -1"},
        {"a title of a later block holds a NUL", two + std::string("C\0D\n1 1 1 1\n", 12), 3, 6, 2, kNotEightBitText},
        {"utf-16 byte-order mark", "\xff\xfe" "A\n1 1 1 1\nB\n", 1, 1, 0, kNotEightBitText},
        {"NUL in a data line of block 3", std::string("A\nB\nC\n1 1\0 1 1\n", 15), 3, 4, 4, kNotEightBitText},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        try {
            (void)ReadVariogramBlocks(c.Bytes);
            ADD_FAILURE() << "no fault";
        } catch (const VariogramBlockError& e) {
            EXPECT_EQ(e.block(), c.Block);
            EXPECT_EQ(e.line(), c.Line);
            EXPECT_EQ(e.column(), c.Column);
            EXPECT_EQ(e.reason(), c.Reason);
            EXPECT_EQ(std::string(e.what()),
                      "Block " + std::to_string(c.Block) + ", line " + std::to_string(c.Line) +
                          (c.Column > 0 ? ", column " + std::to_string(c.Column) : std::string()) + ": " + c.Reason);
        }
    }
}

TEST(VariogramBlocksTest, ABlockBeyondTheTableAndAFileBeyondTheBoundAreRefused)
{
    std::string full = "A\n1 1 1 1\nB\n";
    for (std::int32_t i = 0; i <= LagTable::kCapacity; ++i) full += "1 2 3 4\n";
    EXPECT_THAT([&] { (void)ReadVariogramBlocks(full); },
                ThrowsMessage<VariogramBlockError>(StrEq("Block 2, line 100005, column 1: List index out of bounds (100001)")));

    const std::string huge(kMaxInputFileBytes + 1, ' ');
    EXPECT_THAT([&] { (void)ReadVariogramBlocks(huge); },
                ThrowsMessage<InputOutputError>(StrEq("The variogram file is larger than " +
                                                      std::to_string(kMaxInputFileBytes) + " bytes")));
}

// A block whose values are all 0 is read; choosing it fails as loading it alone does.
TEST(VariogramBlocksTest, ABlockThatCannotBeNormalisedFailsWhenLoaded)
{
    const std::vector<VariogramBlock> blocks = ReadVariogramBlocks("A\n1 1 1 1\nB\n1 0 0 0\n2 5 0 3\n");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].maxGamma(), 0.0);
    VariogramData data;
    // A good load first, so that the failed one below has lags to drop.
    LoadBlock(blocks[0], data);
    // Normalising divides by the largest value, and 0 / 0 is an invalid operation. Reading the
    // blocks does not divide, so one block of zeros does not keep the others from use.
    EXPECT_THAT([&] { LoadBlock(blocks[1], data); }, ThrowsMessage<InvalidOperationError>(StrEq(kInvalidOpText)));
    EXPECT_EQ(data.lags.count(), 0);
    EXPECT_EQ(data.maxGamma(), -1.0);
}

// Blocks that hold no variogram are listed, and refused when chosen, with the line to mend.
TEST(VariogramBlocksTest, ABlockWithoutLagsOrValuesAbove0IsRefusedWithItsLine)
{
    const std::vector<VariogramBlock> blocks =
        ReadVariogramBlocks("A\n1 1 1 1\nB\nC\n1 1 -2 1\n2 2 -0.5 3\n3 3 -1 4\n");
    ASSERT_EQ(blocks.size(), 3u);
    struct Case { std::size_t Block; std::string Detail; };
    const Case kCases[] = {{1, "Line 3: The block holds no lag line"}, {2, "Line 6: Every variogram value is below 0"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Detail);
        VariogramData data;
        RecordingSink sink;
        EXPECT_FALSE(LoadChosenBlock(blocks[c.Block], data, sink));
        EXPECT_THAT(sink.Messages, ElementsAre(std::string(kFileErrorsText) + "\n" + c.Detail));
        EXPECT_EQ(data.lags.count(), 0);
        EXPECT_EQ(data.maxGamma(), -1.0);
    }
}

// The test is of form, not value: 1e400 overflows and 1.0 is no lag number, yet both are numbers.
// A line that begins with one stays in its block and raises a fault there, instead of quietly
// becoming the title of a new block.
TEST(IsNumberItemTest, IntegersAndRealsAreNumbersAndWordsAreNot)
{
    for (const char* item : {"1", "-2", "$1F", "0x10", "1.0", ".5", ".", "e5", "1e400", "+3"}) EXPECT_TRUE(IsNumberItem(item)) << item;
    for (const char* item : {"Semivariogram", "1,5", "-", "--", "inf", "nan", "x", "1.0abc", "lag"})
        EXPECT_FALSE(IsNumberItem(item)) << item;
}

// ---------------------------------------------------------------------------------------------
// The shell's load

TEST(LoadInputBlocksTest, OneBlockFilesLoadWithTheOneBlockMessages)
{
    const std::vector<std::string> files = {"T\n1 10 1 5\n2 20 2 6\n", "T\n1 10 x 5\n", "T\n1 0 0 0\n", ""};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        VariogramData expected;
        RecordingSink expectedSink;
        const bool expectedLoaded = LoadInputBytes(file, expected, expectedSink);

        VariogramData data;
        RecordingSink sink;
        const InputFileLoad load = LoadInputBytesBlocks(file, data, sink);
        EXPECT_EQ(load.loaded, expectedLoaded);
        EXPECT_FALSE(load.hasSeveralBlocks());
        // The list stays empty even for a good file: it is filled when there is something to
        // choose.
        EXPECT_THAT(load.blocks, IsEmpty());
        EXPECT_EQ(sink.Messages, expectedSink.Messages);
        ExpectSameData(data, expected);
    }
}

TEST(LoadInputBlocksTest, SeveralBlocksLoadNothingUntilOneIsChosen)
{
    const std::string text = ReadFixture("three-directions.out");
    const std::vector<std::string> files = CutAtTitles(text);
    VariogramData data;
    RecordingSink earlier;
    // Lags of an earlier file are put in the data first; opening a file with several blocks must
    // clear them before a choice is made.
    ASSERT_TRUE(LoadInputBytes(files[0], data, earlier));

    RecordingSink sink;
    const InputFileLoad load = LoadInputBytesBlocks(text, data, sink);
    EXPECT_FALSE(load.loaded);
    ASSERT_TRUE(load.hasSeveralBlocks());
    EXPECT_THAT(sink.Messages, IsEmpty());
    EXPECT_EQ(data.lags.count(), 0);
    EXPECT_EQ(data.maxGamma(), -1.0);
    // The list counts from 1 while the vector counts from 0, so the caller passes the number to
    // show.
    EXPECT_EQ(BlockListText(load.blocks[1], 2), "2  Semivariogram tail:Primary head:Primary direction  2  (11 lags, 2385 pairs)");

    // The blocks are loaded one after another into the same data, so lags left from the block
    // before would show as a difference.
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i + 1));
        VariogramData alone;
        RecordingSink aloneSink;
        ASSERT_TRUE(LoadInputBytes(files[i], alone, aloneSink));
        RecordingSink chosenSink;
        EXPECT_TRUE(LoadChosenBlock(load.blocks[i], data, chosenSink));
        EXPECT_EQ(chosenSink.Messages, aloneSink.Messages);
        ExpectSameData(data, alone);
    }
}

TEST(LoadInputBlocksTest, FaultsAndUnloadableBlocksShowTheErrorMessage)
{
    VariogramData data;
    RecordingSink sink;
    const InputFileLoad load = LoadInputBytesBlocks("A\n1 1 1 1\nB\n1 1,5 1 1\n", data, sink);
    EXPECT_FALSE(load.loaded);
    EXPECT_THAT(load.blocks, IsEmpty());
    EXPECT_THAT(sink.Messages, ElementsAre(std::string(kFileErrorsText) +
                                           "\nBlock 2, line 4, column 3: Malformed number in the variogram file: '1,5'"));

    RecordingSink zeroSink;
    const InputFileLoad zero = LoadInputBytesBlocks("A\n1 1 1 1\nB\n1 0 0 0\n", data, zeroSink);
    ASSERT_TRUE(zero.hasSeveralBlocks());
    RecordingSink chosenSink;
    EXPECT_FALSE(LoadChosenBlock(zero.blocks[1], data, chosenSink));
    EXPECT_THAT(chosenSink.Messages,
                ElementsAre(std::string(kFileErrorsText) + "\nLine 4: Every variogram value is 0 (Invalid floating point operation)"));
    EXPECT_EQ(data.lags.count(), 0);
    EXPECT_EQ(data.maxGamma(), -1.0);
}

class LoadInputFileBlocksTest : public kardel::test::TempDirTest {};

TEST_F(LoadInputFileBlocksTest, FilesAreReadAsTheirBytes)
{
    VariogramData data;
    RecordingSink sink;
    const InputFileLoad load =
        LoadInputFileBlocks(std::string(KARDEL_SOURCE_DIR) + "/tests/fixtures/three-directions.out", data, sink);
    EXPECT_EQ(load.blocks.size(), 3u);
    EXPECT_THAT(sink.Messages, IsEmpty());

    RecordingSink missingSink;
    const InputFileLoad missing = LoadInputFileBlocks((FDir / "missing.out").string(), data, missingSink);
    EXPECT_FALSE(missing.loaded);
    EXPECT_THAT(missing.blocks, IsEmpty());
    EXPECT_THAT(missingSink.Messages,
                ElementsAre(std::string(kFileErrorsText) + "\nCannot open '" + (FDir / "missing.out").string() +
                            "': No such file or directory"));
}

} // namespace
} // namespace kardel
