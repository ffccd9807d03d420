// The point data reader, the gamv parameter file and the gamv-layout writer.
#include "core/io/PointData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/io/GamvFiles.h"
#include "core/io/VariogramBlocks.h"

namespace kardel {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

TEST(PointDataTest, GeoEasCsvAndBlankSeparatedTablesReadAlike)
{
    const char* files[] = {
        "Sample data\n3\nX\nY\nzinc\n1 2 3.5\n\n4 5 -999\n",
        "X,Y,zinc\r\n1,2,3.5\r\n4,5,-999\r\n",
        "\"X\";\"Y\";\"zinc\"\n1;2;+3.5\n4;5;-9.99e2\n",
        "X  Y\tzinc\n 1 2 3.5\n4   5 -999\n",
        "\xEF\xBB\xBFX,Y,zinc\n1,2,3.5\n4,5,-999\n",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const PointTable t = ParsePointTable(file, "pts.dat");
        ASSERT_EQ(t.names, (std::vector<std::string>{"X", "Y", "zinc"}));
        ASSERT_EQ(t.rows(), 2u);
        EXPECT_EQ(t.columns[2], (std::vector<double>{3.5, -999}));
        EXPECT_EQ(t.columns[0][1], 4);
    }
}

TEST(PointDataTest, FaultsNameTheFileTheLineAndTheColumn)
{
    struct Case {
        const char* bytes;
        const char* message;
    };
    const Case cases[] = {
        {"x,y,v\n1,2,3\n1,2,NA\n", "pts.csv, line 3, column 3 (v): 'NA' is not a number (mark a missing value"},
        {"x,y,v\n1,2,3\n1,2\n", "pts.csv, line 3: 2 values, 3 columns expected"},
        {"t\n2\nx\ny\n1 2\n1 2 3\n", "pts.csv, line 6: 3 values, 2 columns expected"},
        {"x y\n1 1,5\n", "pts.csv, line 2, column 2 (y): '1,5' is not a number"},
        {"\n\n", "pts.csv: the file holds no header line"},
        // A column count near the largest integer is no GeoEAS header (it once read past the lines).
        {"t,u\n18446744073709551615\n1,2\n", "pts.csv, line 2: 1 value, 2 columns expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_THAT([&] { (void)ParsePointTable(c.bytes, "pts.csv"); }, ThrowsMessage<InputOutputError>(HasSubstr(c.message)));
    }
    EXPECT_THAT([] { (void)ReadPointTable("/nonexistent/pts.csv"); },
                ThrowsMessage<InputOutputError>(HasSubstr("Cannot open '/nonexistent/pts.csv'")));
}

TEST(PointDataTest, ColumnsByNameOrOneBasedNumber)
{
    const PointTable t = ParsePointTable("Title\n3\nEast\nNorth\nZinc\n1 2 3\n", "pts.dat");
    EXPECT_EQ(FindColumn(t, "North"), 1u);
    EXPECT_EQ(FindColumn(t, "zinc"), 2u);  // case is ignored where no name matches exactly
    EXPECT_EQ(FindColumn(t, "1"), 0u);
    EXPECT_THAT([&] { (void)FindColumn(t, "4"); },
                ThrowsMessage<InputOutputError>(HasSubstr("pts.dat, line 2: no column '4' (the 3 columns are East, North, Zinc)")));
    EXPECT_THAT([&] { (void)FindColumn(t, "lead"); }, ThrowsMessage<InputOutputError>(HasSubstr("no column 'lead'")));
}

constexpr char kGamvPar[] = R"(                  Parameters for GAMV
                  *******************

START OF PARAMETERS:
data/cluster.dat                  -file with data
1   2   0                         -   columns for X, Y, Z coordinates
2   3   4                         -   number of variables,col numbers
-1.0e21     1.0e21                -   trimming limits
gamv.out                          -file for variogram output
10                                -number of lags
5.0                               -lag separation distance
3.0                               -lag tolerance
3                                 -number of directions
0.0  90.0 50.0   0.0  90.0  50.0  -azm,atol,bandh,dip,dtol,bandv
0.0  22.5 25.0   0.0  22.5  25.0  -azm,atol,bandh,dip,dtol,bandv
90.  22.5 25.0   0.0  22.5  25.0  -azm,atol,bandh,dip,dtol,bandv
1                                 -standardize sills? (0=no, 1=yes)
3                                 -number of variograms
1   1   1                         -tail var., head var., variogram type
1   2   2                         -tail var., head var., variogram type
2   2   9   2.5                   -tail var., head var., variogram type
)";

TEST(GamvParametersTest, ReadsEveryLineAsGslibDocumentsIt)
{
    const GamvParameters p = ParseGamvParameters(kGamvPar, "gamv.par");
    EXPECT_EQ(p.dataFile, "data/cluster.dat");
    EXPECT_EQ(p.columnX, 1);
    EXPECT_EQ(p.columnZ, 0);
    EXPECT_EQ(p.variableColumns, (std::vector<int>{3, 4}));
    EXPECT_EQ(p.outputFile, "gamv.out");
    EXPECT_EQ(p.options.lagCount, 10);
    EXPECT_EQ(p.options.lagTolerance, 3.0);
    ASSERT_EQ(p.options.directions.size(), 3u);
    EXPECT_EQ(p.options.directions[2].azimuth, 90);
    EXPECT_EQ(p.options.directions[2].verticalBandwidth, 25);
    EXPECT_TRUE(p.options.standardize);
    ASSERT_EQ(p.options.variograms.size(), 3u);
    EXPECT_EQ(p.options.variograms[1], (VariogramRequest{0, 1, VariogramType::CrossSemivariogram, 0}));
    EXPECT_EQ(p.options.variograms[2], (VariogramRequest{1, 1, VariogramType::IndicatorContinuous, 2.5}));
}

TEST(GamvParametersTest, FaultsNameTheLine)
{
    auto replaced = [](const std::string& from, const std::string& to) {
        std::string text = kGamvPar;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"a variogram line missing", std::string(kGamvPar).substr(0, std::string(kGamvPar).rfind("2   2   9")),
         "gamv.par, line 21: the file ends where a variogram"},
        {"an extra line", std::string(kGamvPar) + "1 1 1\n", "gamv.par, line 22: a line after the last variogram"},
        {"indicator without cutoff", replaced("2   2   9   2.5", "2   2   9"), "line 21: the type 9 needs a cutoff"},
        {"angle tolerance 200", replaced("0.0  22.5 25.0", "0.0  200 25.0"), "line 15: an angle tolerance must lie in [0, 180]"},
        {"lag distance 0", replaced("5.0      ", "0.0      "), "line 11: the lag distance must be greater than 0"},
        {"lag tolerance -1", replaced("3.0      ", "-1.0     "), "line 12: the lag tolerance must not be below 0"},
        {"a word for a number", replaced("10     ", "ten    "), "line 10: the number of lags: 'ten' is not a number"},
        {"variable 3 of 2", replaced("1   2   2 ", "1   3   2 "), "line 20: the tail and head variables must lie in [1, 2]"},
        {"no start line", "cluster.dat\n", "gamv.par: no line 'START OF PARAMETERS:'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT([&] { (void)ParseGamvParameters(c.text, "gamv.par"); }, ThrowsMessage<InputOutputError>(HasSubstr(c.message)));
    }
}

TEST(GamvOutputTest, FixedWidthsThatReadBackWithLagNumbersInFull)
{
    ExperimentalBlock block;
    block.title = "Semivariogram tail:Primary head:Primary direction  1";
    block.lags = {{1, 0, 0, 12, 0.5, 0.5}, {1000, 1234.5678, 0.25, 123456, 2.125, -3}, {1001, 0.00123, 4.5e-7, 3, 5e-4, 7}};
    const std::string text = FormatGamvOutput({block, block});
    EXPECT_THAT(text, HasSubstr("\n   1        0.000      0.00000       12        0.50000        0.50000\n"));
    EXPECT_THAT(text, HasSubstr("\n1000     1234.568      0.25000   123456        2.12500       -3.00000\n"));
    EXPECT_THAT(text, HasSubstr("\n1001  1.23000e-03  4.50000e-07        3    5.00000e-04        7.00000\n"));
    const std::vector<VariogramBlock> read = ReadVariogramBlocks(text);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].title, block.title);
    ASSERT_EQ(read[1].lags.size(), 3u);
    EXPECT_DOUBLE_EQ(read[1].lags[2].distance, 0.00123);
    EXPECT_EQ(read[1].lags[1].pairs, 123456);
}

} // namespace
} // namespace kardel
