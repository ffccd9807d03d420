// Files and cell texts that are not what the program expects: each either loads or converts by
// the rules, or shows the system's one message, and nothing of a failed load stays behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/data/Errors.h"
#include "core/io/VariogramReader.h"
#include "shell/LoadCommand.h"
#include "shell/TypedModel.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;


constexpr std::size_t k50MB = 50U * 1024U * 1024U;

// The same text as UTF-16, little- or big-endian, optionally with its byte-order mark.
std::string Utf16(const std::string& ascii, bool bigEndian, bool mark)
{
    std::string out;
    const auto put = [&](char c, char high) {
        out += bigEndian ? high : c;
        out += bigEndian ? c : high;
    };
    if (mark) put('\xff', '\xfe');  // U+FEFF
    for (const char c : ascii) put(c, '\0');
    return out;
}

// `lags` data lines in the columns a variogram program writes.
std::string DataLines(int lags)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(lags) * 40);
    for (int i = 1; i <= lags; ++i)
        text += std::to_string(i) + " " + std::to_string(i) + ".5 " + std::to_string(i % 97) + ".25 " + std::to_string(100 + i) + "\n";
    return text;
}

// A file's bytes are made only by the test that writes it: some are 50 MB.
struct BadFile {
    const char* Name;
    std::string (*Bytes)();
    bool Loaded;
    std::int32_t lags;  // lags of a successful load
};

void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.Name;
}

const std::string kTitle = "Semivariogram tail:Zn head:Zn\n";
const std::string kSmall = "T\n1 0 0 5\n2 1 1 6\n";

const BadFile kBadFiles[] = {
    // One block per direction, each with its own title line: the second title is a word where
    // a lag number belongs.
    {"SeveralDirectionBlocksFail",
     [] {
         return std::string("Semivariogram tail:Zn head:Zn direction  1\n    1    0.000  0.00000   40\n"
                            "    2   10.000  0.50000  120\n"
                            "Semivariogram tail:Zn head:Zn direction  2\n    1    0.000  0.00000   40\n"
                            "    2   10.000  0.70000  110\n");
     },
     false, 0},
    {"Utf8ByteOrderMarkIsPartOfTheSkippedTitle", [] { return "\xef\xbb\xbf" + kTitle + "1 0.0 0.0 40\n2 10.0 1.5 120\n"; },
     true, 2},
    // Byte by byte, these digits would read as numbers; they must not load as nonsense.
    {"Utf16LittleEndianWithoutMarkFails", [] { return Utf16(kSmall, false, false); }, false, 0},
    {"Utf16LittleEndianWithMarkFails", [] { return Utf16(kSmall, false, true); }, false, 0},
    {"Utf16BigEndianWithMarkFails", [] { return Utf16(kSmall, true, true); }, false, 0},
    {"Utf16TitleOnlyWithMarkFails", [] { return Utf16("Semivariogram", false, true); }, false, 0},
    {"NulByteBetweenNumbersFails", [] { return kTitle + "1 10 1" + std::string("\0 5\n", 4); }, false, 0},
    {"NulBytesPaddingTheFileFail", [] { return kTitle + "1 10 1 5\n" + std::string(512, '\0'); }, false, 0},
    {"NulByteInTheTitleIsSkippedWithIt", [] { return std::string("Semi\0variogram\n", 15) + "1 10 1 5\n"; }, true, 1},
    {"FiftyMegabyteSingleLineIsOnlyATitleAndNoLag", [] { return std::string(k50MB, '7'); }, false, 0},
    {"FiftyMegabyteDataLineKeepsItsFourNumbers",
     [] { return kTitle + "1 10 1 5 " + std::string(k50MB, 'x') + "\n2 20 2 6\n"; }, true, 2},
    {"FiftyMegabyteNumberFails", [] { return kTitle + std::string(k50MB, '7') + "\n"; }, false, 0},
    {"TableHolds100001DataLines", [] { return kTitle + DataLines(LagTable::kCapacity); }, true, LagTable::kCapacity},
    {"OneDataLineMoreThanTheTableHoldsFails", [] { return kTitle + DataLines(LagTable::kCapacity + 1); }, false, 0},
    {"ValueBeyondADoubleFails", [] { return kTitle + "1 10 1e400 5\n"; }, false, 0},
    {"InfinityFails", [] { return kTitle + "1 inf 1 5\n"; }, false, 0},
    {"NotANumberFails", [] { return kTitle + "1 10 nan 5\n"; }, false, 0},
};

class BadInputFileTest : public ::testing::TestWithParam<BadFile> {
protected:
    void SetUp() override
    {
        FPath = fs::temp_directory_path() /
                ("kardel-badinput-" + std::to_string(::getpid()) + "-" + GetParam().Name + ".out");
        const std::string bytes = GetParam().Bytes();
        std::ofstream out(FPath, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override { fs::remove(FPath); }

    fs::path FPath;
};

TEST_P(BadInputFileTest, LoadsByTheRulesOrShowsTheOneMessageAndKeepsNothing)
{
    const BadFile& c = GetParam();
    VariogramData data;
    RecordingMessageSink earlier;
    ASSERT_TRUE(LoadInputBytes("Earlier\n1 5 3 7\n2 6 4 8\n", data, earlier));

    RecordingMessageSink sink;
    EXPECT_EQ(LoadInputFile(FPath.string(), data, sink), c.Loaded);
    if (c.Loaded) {
        EXPECT_THAT(sink.messages, ElementsAre(StrEq(kFileLoadedText)));
    } else {
        EXPECT_THAT(sink.messages, ElementsAre(StartsWith(std::string(kFileErrorsText) + "\n")));
    }
    if (!c.Loaded) {
        EXPECT_EQ(data.lags.count(), 0);
        EXPECT_EQ(data.maxGamma(), -1.0);
        return;
    }
    ASSERT_EQ(data.lags.count(), c.lags);
    if (c.lags > 0) {
        EXPECT_GT(data.maxGamma(), 0.0);
        for (const LagEntry& e : data.lags.entries()) EXPECT_LE(e.gamma, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& p) { return p.param.Name; });

TEST(BadInputTest, FiftyMegabyteDataLineReadsTheLagAfterIt)
{
    VariogramData data;
    RecordingMessageSink sink;
    ASSERT_TRUE(LoadInputBytes("T\n1 10 1 5 " + std::string(k50MB, 'x') + "\n2 20 2 6\n", data, sink));
    ASSERT_EQ(data.lags.count(), 2);
    const LagEntry second = data.lags.at(1);
    EXPECT_EQ(second.distance, 20.0);
    EXPECT_EQ(second.gamma, 1.0);
    EXPECT_EQ(second.pairs, 6);
}

// ---------------------------------------------------------------------------------------------
// Texts the floating-point editor lets through although they are not numbers

TEST(BadCellTextTest, LoneSignRaisesTheConversionErrorAndLonePointReadsZero)
{
    for (const char* text : {"-", "+", " - ", "--", "-+", ".."}) {
        SCOPED_TRACE(text);
        EXPECT_THAT([&] { (void)CellTextToFloat(text); }, ThrowsMessage<ConversionError>(StrEq(InvalidFloatMessage(text))));
    }
    for (const char* text : {".", " . ", "-.", "+."}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CellTextToFloat(text), 0.0);
    }
    EXPECT_EQ(InvalidFloatMessage("-"), "'-' is not a valid floating point value");
}

TEST(BadCellTextTest, TypedModelWithALoneSignRaisesAndWithALonePointHasAValue)
{
    VariogramData data;
    RecordingMessageSink sink;
    ASSERT_TRUE(LoadInputBytes("T\n1 1 1 10\n2 2 2 20\n", data, sink));
    MemoryModelTable table;
    table.setChecked(kSphericalRow, false);
    table.setCell(kCcColumn, kNuggetRow, "-");
    EXPECT_THAT([&] { (void)ComputeTableFitError(table, data, Criterion::LeastSquares); },
                ThrowsMessage<ConversionError>(StrEq("'-' is not a valid floating point value")));
    // A nugget of 0 against the normalised values 0.5 and 1: 0.25 + 1.
    table.setCell(kCcColumn, kNuggetRow, ".");
    EXPECT_EQ(FitErrorText(ComputeTableFitError(table, data, Criterion::LeastSquares), 5), "1.25000");
}

} // namespace
} // namespace kardel
