// The Experimental variogram window's settings: summary, default classes, the reading of typed
// settings with its problems, the roles of the directions, and which files are point data.
#include "shell/VariogramSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TempDir.h"

namespace kardel {
namespace {

using ::testing::HasSubstr;

// Five points on a 30 x 40 rectangle (diagonal 50), a missing-value code, a text column.
constexpr char kCsv[] =
    "name,x,y,z,v,w\n"
    "a,0,0,0,1,2\n"
    "b,30,0,0,2,4\n"
    "c,0,40,0,3,6\n"
    "d,30,40,3,4,8\n"
    "e,15,20,1,-999,1\n";

PointTable Table()
{
    return ParsePointTableWithText(kCsv, "p.csv");
}

VariogramSettings Settings()
{
    VariogramSettings s;
    s.x = 1;
    s.y = 2;
    s.tail = s.head = 4;
    s.trimMin = "-998";
    s.classes = DefaultClasses(SummarisePoints(Table(), 1, 2, kNoColumn, 4, -998, 1e21));
    return s;
}

TEST(VariogramSettingsTest, SummaryLeavesTrimmedRowsOutOfTheExtentAndTheMoments)
{
    const PointSummary s = SummarisePoints(Table(), 1, 2, kNoColumn, 4, -998, 1e21);
    EXPECT_EQ(s.points, 4u);
    EXPECT_EQ(s.trimmed, 1u);
    EXPECT_EQ(s.max[0], 30);
    EXPECT_EQ(s.max[1], 40);
    EXPECT_DOUBLE_EQ(s.mean, 2.5);
    EXPECT_DOUBLE_EQ(s.variance, 1.25);
    EXPECT_EQ(PointSummaryText(s), "4 points (1 missing or trimmed) \u00b7 x 0 \u2013 30, y 0 \u2013 40 \u00b7 mean 2.5 "
                                   "\u00b7 variance 1.25");
    // A third of the diagonal of 50 in 15 classes.
    const ClassTexts c = DefaultClasses(s);
    EXPECT_EQ(c.lagCount, "15");
    EXPECT_EQ(c.cutoff, "16.67");
    EXPECT_EQ(c.width, "1.111");
    EXPECT_EQ(c.lagTolerance, "0.5556");
}

TEST(VariogramSettingsTest, GoodSettingsGiveTheOptionsAndAMapAcrossTheClasses)
{
    VariogramSettings s = Settings();
    s.directions = {{"45", "22.5", "10", "0", "90", "1e21"}, OmnidirectionalTexts()};
    const VariogramSetup setup = ReadVariogramSettings(Table(), s);
    ASSERT_TRUE(setup.valid()) << setup.problem;
    EXPECT_EQ(setup.options.lagCount, 15);
    EXPECT_DOUBLE_EQ(setup.options.lagDistance, 1.111);
    ASSERT_EQ(setup.options.directions.size(), 2u);
    EXPECT_EQ(setup.options.directions[0].bandwidth, 10);
    EXPECT_EQ(setup.points.size(), 5u);
    EXPECT_FALSE(setup.points.hasZ());
    EXPECT_DOUBLE_EQ(setup.map.dx * kMapHalfCells, 15.5 * 1.111);
    // The parameter file of these settings names 1-based columns.
    const auto par = GamvParametersOf(setup, s, "p.csv", "p.out");
    ASSERT_TRUE(par.has_value());
    EXPECT_EQ(par->columnX, 2);
    EXPECT_EQ(par->columnZ, 0);
    EXPECT_EQ(par->variableColumns, std::vector<int>{5});
    s.rule = LagRule::Gstat;
    EXPECT_FALSE(GamvParametersOf(ReadVariogramSettings(Table(), s), s, "p.csv", "p.out").has_value());
}

TEST(VariogramSettingsTest, BadSettingsNameTheirControl)
{
    struct Case {
        const char* name;
        void (*change)(VariogramSettings&);
        const char* problem;
    };
    const Case cases[] = {
        {"a text column", [](VariogramSettings& s) { s.tail = 0; }, "The variable column 'name' is not numeric: p.csv, line 2"},
        {"width 0", [](VariogramSettings& s) { s.rule = LagRule::Gstat; s.classes.width = "0"; }, "width"},
        {"lag distance text", [](VariogramSettings& s) { s.classes.lagDistance = "1,5"; }, "Lag distance: '1,5' is not a number"},
        {"lags 2.5", [](VariogramSettings& s) { s.classes.lagCount = "2.5"; }, "Lags: the number of lags must be a whole number"},
        {"tolerance 200", [](VariogramSettings& s) { s.directions[0][1] = "200"; }, "[0, 180]"},
        {"azimuth empty", [](VariogramSettings& s) { s.directions[0][0] = ""; }, "Direction 1, azimuth: '' is not a number"},
        {"no direction", [](VariogramSettings& s) { s.directions.clear(); }, "Add a direction."},
        {"x twice", [](VariogramSettings& s) { s.y = 1; }, "The coordinates need different columns."},
        {"indicator no cutoff", [](VariogramSettings& s) { s.type = VariogramType::IndicatorContinuous; }, "Cutoff: '' is not a number"},
        {"trim upside down", [](VariogramSettings& s) { s.trimMax = "-999"; }, "minimum < maximum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VariogramSettings s = Settings();
        c.change(s);
        const VariogramSetup setup = ReadVariogramSettings(Table(), s);
        EXPECT_THAT(setup.problem, HasSubstr(c.problem));
    }
    // The dip fields are read only with a z column.
    VariogramSettings s = Settings();
    s.directions[0][3] = "steep";
    EXPECT_TRUE(ReadVariogramSettings(Table(), s).valid());
    s.z = 3;
    EXPECT_THAT(ReadVariogramSettings(Table(), s).problem, HasSubstr("Direction 1, dip: 'steep'"));
}

TEST(VariogramSettingsTest, RolesFirstMajorMostPerpendicularMinorAndAVerticalOne)
{
    auto dir = [](double azimuth, double tolerance, double dip = 0, double dipTolerance = 90) {
        Direction d;
        d.azimuth = azimuth;
        d.azimuthTolerance = tolerance;
        d.dip = dip;
        d.dipTolerance = dipTolerance;
        return d;
    };
    using R = std::optional<Role>;
    // 170 is 45 away from 35 across north; 100 is 65 away; the omnidirectional row is no Minor.
    EXPECT_EQ(PresetRoles({dir(35, 22.5), dir(170, 22.5), dir(100, 22.5), dir(0, 90)}),
              (std::vector<R>{Role::Major, std::nullopt, Role::Minor, std::nullopt}));
    EXPECT_EQ(PresetRoles({dir(0, 22.5), dir(0, 22.5, 90, 10), dir(270, 22.5)}),
              (std::vector<R>{Role::Major, Role::Vertical, Role::Minor}));
    EXPECT_EQ(PresetRoles({dir(0, 90)}), (std::vector<R>{Role::Major}));
}

class PointDataFileTest : public test::TempDirTest {};

TEST_F(PointDataFileTest, DataFilesAreToldFromVariogramFiles)
{
    auto file = [&](const char* name, const std::string& text) {
        const std::string path = (FDir / name).string();
        std::ofstream(path) << text;
        return path;
    };
    EXPECT_TRUE(IsPointDataFile(file("p.csv", kCsv)));
    EXPECT_TRUE(IsPointDataFile(file("p.dat", "points\n3\nx\ny\nv\n1 2 3\n4 5 6\n")));
    EXPECT_FALSE(IsPointDataFile(file("v.out", "Semivariogram tail:v head:v direction  1\n1 1.0 0.5 10\n2 2.0 0.8 12\n")));
    EXPECT_FALSE(IsPointDataFile(file("two.csv", "x,y\n1,2\n")));  // no variable beside the coordinates
    EXPECT_FALSE(IsPointDataFile((FDir / "none.csv").string()));
}

} // namespace
} // namespace kardel
