// Tests of the GSLIB model writer and the atomic file writer behind it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/data/Errors.h"
#include "core/io/AtomicFile.h"
#include "core/io/GslibExport.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

// Compares the text of a GSLIB model, byte for byte, with lines put together by hand, then checks
// on disk how such text replaces a file. FormatGslibModel is tested without files; WriteGslibModel
// must leave the same bytes in the file, and ReplaceFileAtomically must swap the contents or fail
// without leaving anything behind. Spaces spells out the padding before the remarks as a count, so
// that a reader can add it to the length of the values.
std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// Returns the raw bytes, so a changed line end would show. A file that cannot be opened gives an
// empty string instead of an error, so compare the result with text that is not empty.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(GslibExportTest, WorkedExampleByteForByte)
{
    // Sills and ranges are text and are copied as they stand: 0.85000 keeps its zeros.
    const GslibModel model{"0.12345",
                           {{StructureType::Spherical, "0.85000", "125.50000"},
                            {StructureType::Gaussian, "0.30000", "40.25000"}}};
    // The remark begins at column 41: "2 0.12345" has 9 characters and 31 spaces follow. The
    // leading 2 counts the structures without the nugget, and a lone range is written three times.
    const std::string expected = "2 0.12345" + Spaces(31) + "-nst, nugget\r\n" +
                                 "1 0.85000 0 0 0" + Spaces(25) + "-it, cc, ang1, ang2, ang3\r\n" +
                                 "125.50000 125.50000 125.50000" + Spaces(11) + "-a_hmax, a_hmin, a_vert\r\n" +
                                 "3 0.30000 0 0 0" + Spaces(25) + "-it, cc, ang1, ang2, ang3\r\n" +
                                 "40.25000 40.25000 40.25000" + Spaces(14) + "-a_hmax, a_hmin, a_vert\r\n";
    EXPECT_EQ(FormatGslibModel(model), expected);
    // No nugget text writes 0; the power's code is 4.
    EXPECT_EQ(FormatGslibModel({"", {{StructureType::Power, "1.5", "0.5"}}}),
              "1 0" + Spaces(37) + "-nst, nugget\r\n" + "4 1.5 0 0 0" + Spaces(29) + "-it, cc, ang1, ang2, ang3\r\n" +
                  "0.5 0.5 0.5" + Spaces(29) + "-a_hmax, a_hmin, a_vert\r\n");
}

TEST(GslibExportTest, AnisotropicModelWritesItsAnglesAndThreeRangesAlignedAtColumn41)
{
    struct Case {
        const char* name;
        GslibModel model;
        std::string expected;
    };
    const std::string nuggetLine = "2 0.10000" + Spaces(31) + "-nst, nugget\r\n";
    // The angles belong to the model, not to one structure, so the same three stand on the first
    // line of each structure.
    const std::string head = "1 0.60000 45 0 0" + Spaces(24) + "-it, cc, ang1, ang2, ang3\r\n";
    const Case cases[] = {
        {"three directions",
         {"0.10000",
          {{StructureType::Spherical, "0.60000", "120.00000", "60.00000", "12.50000"},
           {StructureType::Exponential, "0.30000", "400.00000", "250.00000", "30.00000"}},
          {"45", "0", "0"}},
         nuggetLine + head + "120.00000 60.00000 12.50000" + Spaces(13) + "-a_hmax, a_hmin, a_vert\r\n" +
             "2 0.30000 45 0 0" + Spaces(24) + "-it, cc, ang1, ang2, ang3\r\n" + "400.00000 250.00000 30.00000" +
             Spaces(12) + "-a_hmax, a_hmin, a_vert\r\n"},
        // Without a vertical direction a_vert repeats a_hmin; without a minor one a_hmin repeats a_hmax.
        {"major and minor",
         {"0.10000", {{StructureType::Spherical, "0.60000", "120.00000", "60.00000"}, {StructureType::Power, "0.1", "1.5"}},
          {"45", "0", "0"}},
         nuggetLine + head + "120.00000 60.00000 60.00000" + Spaces(13) + "-a_hmax, a_hmin, a_vert\r\n" +
             "4 0.1 45 0 0" + Spaces(28) + "-it, cc, ang1, ang2, ang3\r\n" + "1.5 1.5 1.5" + Spaces(29) +
             "-a_hmax, a_hmin, a_vert\r\n"},
        {"major and vertical",
         {"0.10000", {{StructureType::Spherical, "0.60000", "120.00000", "", "12.50000"}}, {"45", "0", "0"}},
         "1 0.10000" + Spaces(31) + "-nst, nugget\r\n" + head + "120.00000 120.00000 12.50000" + Spaces(12) +
             "-a_hmax, a_hmin, a_vert\r\n"},
        // Typed angles are written as they stand; a value part of 40 characters or more gets one space.
        {"long angles and ranges",
         {"", {{StructureType::Gaussian, "0.5", "123456789.12345", "23456789.12345", "3456789.12345"}},
          {"-12.5", "7.25", "90"}},
         "1 0" + Spaces(37) + "-nst, nugget\r\n" + "3 0.5 -12.5 7.25 90" + Spaces(21) +
             "-it, cc, ang1, ang2, ang3\r\n" + "123456789.12345 23456789.12345 3456789.12345 -a_hmax, a_hmin, a_vert\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatGslibModel(c.model), c.expected);
    }
}

class AtomicFileTest : public test::TempDirTest {};

TEST_F(AtomicFileTest, ReplacesAFileKeepingItsModeAndLeavesNoTemporary)
{
    const std::filesystem::path path = FDir / "model.wgv";
    WriteGslibModel(path.string(), {"0.1", {}});
    ASSERT_EQ(ReadFile(path), FormatGslibModel({"0.1", {}}));
    // A mode of 0640 differs from the 0644 that a new file gets under the usual umask of 022, so
    // it shows whether the mode was carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ReplaceFileAtomically(path.string(), "second");
    EXPECT_EQ(ReadFile(path), "second");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 07777, 0640U);
    EXPECT_EQ(Names(), std::vector<std::string>{"model.wgv"});
}

TEST_F(AtomicFileTest, MissingDirectoryRaisesTheSystemsMessageAndCreatesNothing)
{
    const std::string path = (FDir / "no-such-dir" / "model.wgv").string();
    try {
        // An exception of another type is not caught below and fails the test too.
        ReplaceFileAtomically(path, "x");
        FAIL() << "no error";
    } catch (const InputOutputError& e) {
        EXPECT_NE(std::string(e.what()).find(ErrnoText(ENOENT)), std::string::npos) << e.what();
    }
    // Neither the missing directory nor a temporary file may appear.
    EXPECT_TRUE(Names().empty());
}

} // namespace
} // namespace kardel
