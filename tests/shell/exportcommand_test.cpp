// Tests of the model export file: its lines, its name and its atomic replacement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/data/Errors.h"
#include "shell/ExportCommand.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

using kardel::test::CommaLocale;

std::string Spaces(std::size_t n)
{
    return std::string(n, ' ');
}

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps the "\r\n" line ends as they are on disk. A file that can't be opened
    // reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& contents)
{
    // Opening truncates an earlier file, and the stream closes on return, so the contents are on
    // disk for the next step of a test.
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

// A table with the given ticks and texts, rows 1 to 5.
struct RowCase {
    bool Ticked;
    std::string Cc;
    std::string a;
};

MemoryModelTable Table(const std::array<RowCase, 5>& rows)
{
    MemoryModelTable table;
    for (int j = kNuggetRow; j <= kPowerRow; ++j) {
        // Table rows count from 1 and the array from 0. The loop sets each row's tick, so the
        // ticks of a fresh table have no influence.
        const RowCase& row = rows[static_cast<std::size_t>(j - 1)];
        table.setChecked(j, row.Ticked);
        table.setCell(kCcColumn, j, row.Cc);
        table.setCell(kRangeColumn, j, row.a);
    }
    return table;
}

// The table of the worked example: nugget, spherical and Gaussian ticked.
MemoryModelTable WorkedExample()
{
    return Table({{{true, "0.12345", ""},
                   {true, "0.85000", "125.50000"},
                   {false, "", ""},
                   {true, "0.30000", "40.25000"},
                   {false, "", ""}}});
}

// For the tests that touch the disk: FDir is the test's folder and Names() lists the entries in
// it, which is how leftover temporaries are found.
class ModelExportFileTest : public kardel::test::TempDirTest {};

TEST(ModelExportTest, WorkedExampleByteForByte)
{
    // The first number counts the structures without the nugget, and a structure's code is its
    // table row less one: row 2 gives 1, row 4 gives 3. The table has one range per structure, so
    // it is written three times.
    const std::string expected = "2 0.12345" + Spaces(31) + "-nst, nugget\r\n" +
                                 "1 0.85000 0 0 0" + Spaces(25) + "-it, cc, ang1, ang2, ang3\r\n" +
                                 "125.50000 125.50000 125.50000" + Spaces(11) + "-a_hmax, a_hmin, a_vert\r\n" +
                                 "3 0.30000 0 0 0" + Spaces(25) + "-it, cc, ang1, ang2, ang3\r\n" +
                                 "40.25000 40.25000 40.25000" + Spaces(14) + "-a_hmax, a_hmin, a_vert\r\n";
    const std::string text = BuildExportText(WorkedExample());
    EXPECT_EQ(text, expected);
    // The nugget line has 40 + 12 + 2 = 54 bytes, and each structure adds 67 + 65 = 132, so two
    // structures give 54 + 264 = 318.
    EXPECT_EQ(text.size(), 318U);
    // Every comment starts in column 41.
    std::size_t lineStart = 0;
    // The text has to end with "\r\n": the last step then lands exactly on its size and ends the
    // loop.
    while (lineStart < text.size()) {
        EXPECT_EQ(text[lineStart + 40], '-');
        EXPECT_EQ(text[lineStart + 39], ' ');
        lineStart = text.find("\r\n", lineStart) + 2;
    }
}

TEST(ModelExportTest, LineRulesForEmptyAndLongTexts)
{
    struct Case {
        const char* Name;
        std::array<RowCase, 5> Rows;
        std::string Expected;
    };
    const std::string structure = "-it, cc, ang1, ang2, ang3\r\n";
    const std::string range = "-a_hmax, a_hmin, a_vert\r\n";
    // The value part is padded to 40 characters but is followed by at least one space. Three
    // 12-character ranges with their separators take 38 and get 2 spaces; three of 13 take 41 and
    // get 1, which moves the comment to the right. An empty nugget becomes 0, while empty Cc and a
    // texts leave just the separators around them.
    const Case cases[] = {
        {"spherical only, empty nugget text",
         {{{false, "", ""}, {true, "1", "2"}, {false, "", ""}, {false, "", ""}, {false, "", ""}}},
         "1 0" + Spaces(37) + "-nst, nugget\r\n" + "1 1 0 0 0" + Spaces(31) + structure + "2 2 2" + Spaces(35) + range},
        {"unticked nugget row still gives its text",
         {{{false, "0.2", ""}, {false, "", ""}, {false, "", ""}, {false, "", ""}, {true, "1.5", "0.5"}}},
         "1 0.2" + Spaces(35) + "-nst, nugget\r\n" + "4 1.5 0 0 0" + Spaces(29) + structure + "0.5 0.5 0.5" +
             Spaces(29) + range},
        {"empty Cc and a texts are written as they stand",
         {{{true, "0.1", ""}, {false, "", ""}, {true, "", ""}, {false, "", ""}, {false, "", ""}}},
         "1 0.1" + Spaces(35) + "-nst, nugget\r\n" + "2  0 0 0" + Spaces(32) + structure + "  " + Spaces(38) + range},
        {"12-character a text leaves 2 spaces",
         {{{false, "", ""}, {true, "1", "123456789012"}, {false, "", ""}, {false, "", ""}, {false, "", ""}}},
         "1 0" + Spaces(37) + "-nst, nugget\r\n" + "1 1 0 0 0" + Spaces(31) + structure +
             "123456789012 123456789012 123456789012" + Spaces(2) + range},
        {"13-character a text still gets one space",
         {{{false, "", ""}, {true, "1", "1234567890123"}, {false, "", ""}, {false, "", ""}, {false, "", ""}}},
         "1 0" + Spaces(37) + "-nst, nugget\r\n" + "1 1 0 0 0" + Spaces(31) + structure +
             "1234567890123 1234567890123 1234567890123" + Spaces(1) + range},
        {"31- and 32-character Cc texts",
         {{{false, "", ""},
           {true, "1234567890123456789012345678901", "1"},
           {true, "12345678901234567890123456789012", "1"},
           {false, "", ""},
           {false, "", ""}}},
         "2 0" + Spaces(37) + "-nst, nugget\r\n" + "1 1234567890123456789012345678901 0 0 0" + Spaces(1) +
             structure + "1 1 1" + Spaces(35) + range + "2 12345678901234567890123456789012 0 0 0" + Spaces(1) +
             structure + "1 1 1" + Spaces(35) + range},
        {"38-character nugget text still gets one space",
         {{{false, std::string(38, '7'), ""}, {true, "1", "1"}, {false, "", ""}, {false, "", ""}, {false, "", ""}}},
         "1 " + std::string(38, '7') + Spaces(1) + "-nst, nugget\r\n" + "1 1 0 0 0" + Spaces(31) + structure +
             "1 1 1" + Spaces(35) + range},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BuildExportText(Table(c.Rows)), c.Expected);
    }
    // A nugget text of 37 characters reaches column 40 and leaves the one space of the rule.
    MemoryModelTable table = Table({{{false, "", ""}, {true, "1", "1"}, {false, "", ""}, {false, "", ""}, {false, "", ""}}});
    table.setCell(kCcColumn, kNuggetRow, std::string(37, '7'));
    // The value part is 2 + 37 = 39 characters, the single space makes 40 and the comment adds 12,
    // so 52 characters cover the line without its line end.
    EXPECT_EQ(BuildExportText(table).substr(0, 52), "1 " + std::string(37, '7') + " -nst, nugget");
}

TEST(ModelExportTest, DecimalCommaIsWrittenAsAPoint)
{
    struct Case {
        const char* Text;
        const char* Written;
    };
    // Under a comma locale: numbers get "." for their separator and keep every other byte;
    // texts that are not numbers stay as they stand.
    constexpr Case commaCases[] = {
        {"0,07", "0.07"},         {"-,5", "-.5"},           {"+12,", "+12."},       {",", "."},
        {"  1,5e-3 ", "  1.5e-3 "}, {"0,00000", "0.00000"}, {"1,5E400", "1.5E400"}, {"0.07", "0.07"},
        {"-.5", "-.5"},           {"12", "12"},             {"", ""},               {"-", "-"},
        {"1,5,3", "1,5,3"},       {"1,5x", "1,5x"},         {"1 ,5", "1 ,5"},       {"1e5,3", "1e5,3"},
        {"1.5,3", "1.5,3"},       {"abc", "abc"},
    };
    // Under a point locale a comma is no decimal separator: such a text is not a number.
    constexpr Case pointCases[] = {{"0,07", "0,07"}, {"0.07", "0.07"}, {"-", "-"}, {"", ""}};

    // The point cases come before the locale object, so they are checked even where no comma
    // locale is installed and the test is skipped.
    for (const Case& c : pointCases) {
        SCOPED_TRACE(std::string("point locale: ") + c.Text);
        EXPECT_EQ(ExportCellText(c.Text), c.Written);
    }
    const CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Just one separator in a well-formed number is replaced. "1,5,3" has two and "1e5,3" has one
    // in the exponent, so both stay as typed. "1,5E400" is beyond the range of a double and still
    // gets its point, and a lone "," becomes ".".
    for (const Case& c : commaCases) {
        SCOPED_TRACE(std::string("comma locale: ") + c.Text);
        EXPECT_EQ(ExportCellText(c.Text), c.Written);
    }
}

TEST(ModelExportTest, CommaTextsExportAsTheirPointFormUnderACommaLocale)
{
    const MemoryModelTable points = Table({{{true, "0.12345", ""},
                                             {true, "0.85000", "125.50000"},
                                             {false, "", ""},
                                             {true, "-.5", "40.25000"},
                                             {true, "1", "-"}}});
    // The same rows as above with commas for points. The "-" in the last row is no number and has
    // to pass through both exports unchanged.
    const MemoryModelTable commas = Table({{{true, "0,12345", ""},
                                             {true, "0,85000", "125,50000"},
                                             {false, "", ""},
                                             {true, "-,5", "40,25000"},
                                             {true, "1", "-"}}});
    // Built before the comma locale is set, so it is the point-locale text that both tables are
    // measured against.
    const std::string expected = BuildExportText(points);
    const CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(BuildExportText(commas), expected);
    // Texts with "." are written byte for byte under any locale.
    EXPECT_EQ(BuildExportText(points), expected);
    // The byte count of the worked example must not depend on the locale, which also covers the
    // numbers the export writes itself, such as the structure count.
    EXPECT_EQ(BuildExportText(WorkedExample()).size(), 318U);
}

TEST(ModelExportTest, CountsTickedStructuresWithoutTheNugget)
{
    EXPECT_EQ(CountExportStructures(WorkedExample()), 2);
    EXPECT_EQ(CountExportStructures(Table({{{true, "1", ""}, {false, "", ""}, {false, "", ""}, {false, "", ""}, {false, "", ""}}})), 0);
    // Ticks alone decide the count: four ticked rows count as 4 although their texts are empty,
    // and a ticked nugget on its own gives 0.
    EXPECT_EQ(CountExportStructures(Table({{{false, "", ""}, {true, "", ""}, {true, "", ""}, {true, "", ""}, {true, "", ""}}})), 4);
}

TEST(ModelExportTest, FileNameRule)
{
    struct Case {
        const char* Chosen;
        int Filter;
        const char* Expected;
    };
    // With filter 1 the extension is added unless the name already ends in "wgv". The test is
    // case-sensitive and doesn't ask for the dot, so "model.WGV" gets a second extension and
    // "modelwgv" none. "wg" is shorter than the ending and has to be handled too. With filter 2
    // the name stays as chosen.
    constexpr Case cases[] = {
        {"model", 1, "model.wgv"},         {"model.wgv", 1, "model.wgv"},     {"model.WGV", 1, "model.WGV.wgv"},
        {"modelwgv", 1, "modelwgv"},       {"/tmp/a.out", 1, "/tmp/a.out.wgv"}, {"wg", 1, "wg.wgv"},
        {"wgv", 1, "wgv"},                 {"model", 2, "model"},             {"model.WGV", 2, "model.WGV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Chosen);
        EXPECT_EQ(ExportFileName(c.Chosen, c.Filter), c.Expected);
    }
}

TEST_F(ModelExportFileTest, WritesTheFileAndReplacesAnEarlierOne)
{
    const fs::path target = FDir / "model.wgv";
    // The earlier file is far longer than the 318 new bytes, so writing over it without truncating
    // would leave a visible tail of x.
    WriteFile(target, std::string(5000, 'x'));
    ::chmod(target.c_str(), 0640);
    RecordingMessageSink sink;
    EXPECT_TRUE(WriteModelExport(WorkedExample(), target.string(), sink));
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(ReadFile(target), BuildExportText(WorkedExample()));
    // The target has to be the only entry: a temporary left in the folder would show up here.
    EXPECT_THAT(Names(), ::testing::ElementsAre("model.wgv"));
    // The replaced file keeps its permissions.
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries. 0640 differs from the 0644 a
    // new file gets under umask 022, so a replacement that ignored the old mode would be noticed.
    EXPECT_EQ(st.st_mode & 07777, 0640U);
}

TEST_F(ModelExportFileTest, NameThatIsALinkReplacesTheFileItPointsTo)
{
    fs::create_directory(FDir / "models");
    const fs::path real = FDir / "models" / "current.wgv";
    WriteFile(real, "earlier");
    const fs::path link = FDir / "link.wgv";
    // A relative link target is resolved from the folder of the link, not from the working
    // directory, so "models/current.wgv" leads to the file written above.
    fs::create_symlink(fs::path("models") / "current.wgv", link);
    RecordingMessageSink sink;
    EXPECT_TRUE(WriteModelExport(WorkedExample(), link.string(), sink));
    // Renaming a temporary onto the link's own name would turn the link into a plain file and
    // leave the real one with its old contents. The link therefore has to be followed before the
    // replacement.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), BuildExportText(WorkedExample()));
    // Names() shows just the top folder here, so the folder of the real file needs its own count
    // below.
    EXPECT_THAT(Names(), ::testing::UnorderedElementsAre("link.wgv", "models"));
    // No temporary is left beside the replaced file.
    EXPECT_EQ(std::distance(fs::directory_iterator(FDir / "models"), fs::directory_iterator()), 1);
}

TEST_F(ModelExportFileTest, NewFileGetsTheUsualPermissions)
{
    const fs::path target = FDir / "new.wgv";
    // The umask belongs to the whole process, so the old one is kept and put back. Fixing it at
    // 022 makes the expected mode 0666 & ~022 = 0644 on any machine; a file left at an owner-only
    // 0600 would fail.
    const mode_t old = ::umask(022);
    ReplaceFileAtomically(target.string(), "x");
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644U);
}

TEST_F(ModelExportFileTest, NoStructureTickedWritesNothing)
{
    const fs::path target = FDir / "model.wgv";
    WriteFile(target, "earlier");
    RecordingMessageSink sink;
    // The nugget row alone is not a model to export.
    const MemoryModelTable table = Table({{{true, "1", ""}, {false, "", ""}, {false, "", ""}, {false, "", ""}, {false, "", ""}}});
    // The refusal has to come before the target is touched, as the unchanged contents show. The
    // second call uses a name that doesn't exist yet and must not create it.
    EXPECT_FALSE(WriteModelExport(table, target.string(), sink));
    // Checked before the second call, which reports to the same sink again.
    EXPECT_THAT(sink.messages, ::testing::ElementsAre("Please select Model(s)"));
    EXPECT_EQ(ReadFile(target), "earlier");
    EXPECT_FALSE(WriteModelExport(table, (FDir / "other.wgv").string(), sink));
    EXPECT_THAT(Names(), ::testing::ElementsAre("model.wgv"));
}

// A ticked cell that the cell conversion does not read is not written: the message names it.
TEST_F(ModelExportFileTest, ATickedCellThatIsNotANumberWritesNothing)
{
    struct Case {
        std::array<RowCase, 5> rows;
        const char* message;  // empty: the file is written
    };
    const RowCase off{false, "", ""};
    const Case cases[] = {
        {{{{true, "0,20063", ""}, {true, "0.8", "10"}, off, off, off}},
         "The Cc of the Nugget row is not a number (\"0,20063\": '0,20063' is not a valid floating point value)."},
        {{{{true, "0.1", ""}, {true, "", ""}, off, off, off}}, "The Cc of the Spherical row is empty: type a number or untick the row."},
        {{{{true, "0.1", ""}, {true, "0.9", "1x"}, off, off, off}},
         "The a of the Spherical row is not a number (\"1x\": '1x' is not a valid floating point value)."},
        {{{{false, "", ""}, off, off, off, {true, "1", ""}}}, "The a of the Power row is empty: type a number or untick the row."},
        // Unticked rows are not read, nor the nugget's range (its header).
        {{{{true, "0.1", ""}, {true, "0.9", "10"}, {false, "x", "y"}, off, off}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const fs::path target = FDir / "model.wgv";
        fs::remove(target);
        RecordingMessageSink sink;
        const MemoryModelTable table = Table(c.rows);
        const bool expectWritten = std::string_view(c.message).empty();
        EXPECT_EQ(WriteModelExport(table, target.string(), sink), expectWritten);
        EXPECT_EQ(fs::exists(target), expectWritten);
        if (!expectWritten) {
            EXPECT_THAT(sink.messages, ::testing::ElementsAre(c.message));
        }
        std::ostringstream out;
        RecordingMessageSink streamSink;
        EXPECT_EQ(WriteModelExport(table, out, streamSink), expectWritten);
        EXPECT_EQ(out.str().empty(), !expectWritten);
    }
}

TEST_F(ModelExportFileTest, FailedWriteLeavesTheEarlierFileAndNoTemporary)
{
    const fs::path target = FDir / "model.wgv";
    WriteFile(target, "earlier");
    // A file-size limit makes the write fail after its first 100 bytes.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write returns an error
    // instead, and the code under test can turn that into an exception.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limited.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool threw = false;
    std::string message;
    // The outcome is kept in variables and checked after the limit is lifted. The limit applies to
    // the whole process, so failure output redirected to a file could run into it as well.
    try {
        ReplaceFileAtomically(target.string(), std::string(1000, 'y'));
    } catch (const InputOutputError& e) {
        threw = true;
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(threw);
    EXPECT_THAT(message, HasSubstr(target.string()));
    // This is the system's text for EFBIG, so the message has to carry the cause of the failed
    // write along with the path.
    EXPECT_THAT(message, HasSubstr("File too large"));
    EXPECT_EQ(ReadFile(target), "earlier");
    // The temporary already held its first bytes when the write failed, so it has to be removed on
    // the error path too.
    EXPECT_THAT(Names(), ::testing::ElementsAre("model.wgv"));
}

TEST_F(ModelExportFileTest, MissingDirectoryRaisesAndCreatesNothing)
{
    const fs::path target = FDir / "missing" / "model.wgv";
    // ThrowsMessage needs something it can call, hence the lambda. The message must name both the
    // target and the system's reason.
    EXPECT_THAT([&] { ReplaceFileAtomically(target.string(), "x"); },
                ThrowsMessage<InputOutputError>(AllOf(HasSubstr(target.string()), HasSubstr("No such file or directory"))));
    // The missing folder must not be created on the way to the error.
    EXPECT_TRUE(Names().empty());
}

TEST_F(ModelExportFileTest, TargetThatIsADirectoryRaisesAndLeavesNoTemporary)
{
    fs::create_directory(FDir / "model.wgv");
    RecordingMessageSink sink;
    // A file can't be renamed onto a directory, so the replacement fails after the text has been
    // built. Such a failure reaches the caller as an exception, while a table without a model
    // gives false and a message.
    EXPECT_THROW(WriteModelExport(WorkedExample(), (FDir / "model.wgv").string(), sink), InputOutputError);
    EXPECT_THAT(Names(), ::testing::ElementsAre("model.wgv"));
    // The name alone could also belong to a file that took the directory's place, so its type is
    // checked as well.
    EXPECT_TRUE(fs::is_directory(FDir / "model.wgv"));
}

} // namespace
} // namespace kardel
