// Experimental variograms on point sets whose every pair is known by hand, against gstat on the
// meuse data, and the same bits on any number of threads.
#include "core/variogram/ExperimentalVariogram.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/io/GamvFiles.h"
#include "core/io/PointData.h"

namespace kardel {
namespace {

using ::testing::HasSubstr;

constexpr double kTol = 1e-12;

// Points on the x axis (2-D) with one variable.
PointSet OnLine(std::vector<double> x, std::vector<double> v)
{
    PointSet p;
    p.y.assign(x.size(), 0.0);
    p.x = std::move(x);
    p.values = {std::move(v)};
    p.names = {"v"};
    return p;
}

VariogramOptions Gslib(int nlag, double xlag, double xltol, std::vector<Direction> directions = {Direction{}})
{
    VariogramOptions o;
    o.lagCount = nlag;
    o.lagDistance = xlag;
    o.lagTolerance = xltol;
    o.directions = std::move(directions);
    o.jobs = 1;
    return o;
}

Direction Along(double azimuth, double tolerance, double bandwidth = 1e21)
{
    Direction d;
    d.azimuth = azimuth;
    d.azimuthTolerance = tolerance;
    d.bandwidth = bandwidth;
    return d;
}

struct Expected {
    std::int64_t pairs;
    double distance, gamma, tailMean, headMean;
};

void ExpectLags(const ExperimentalBlock& block, const std::vector<Expected>& expected)
{
    ASSERT_EQ(block.lags.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("lag " + std::to_string(i + 1));
        const ExperimentalLag& lag = block.lags[i];
        EXPECT_EQ(lag.lag, static_cast<int>(i) + 1);
        EXPECT_EQ(lag.pairs, expected[i].pairs);
        EXPECT_NEAR(lag.distance, expected[i].distance, kTol);
        EXPECT_NEAR(lag.gamma, expected[i].gamma, kTol);
        EXPECT_NEAR(lag.tailMean, expected[i].tailMean, kTol);
        EXPECT_NEAR(lag.headMean, expected[i].headMean, kTol);
    }
}

// A(0)=1, B(1)=3, C(3)=4 and D(3)=6 at C's place. Pairs: AB at 1 (squared difference 4), BC and
// BD at 2 (1, 9), AC and AD at 3 (9, 25), CD at 0 (4).
PointSet FourPoints()
{
    return OnLine({0, 1, 3, 3}, {1, 3, 4, 6});
}

TEST(GslibClassesTest, OmnidirectionalCountsEachPairInBothOrdersAndPointsWithThemselves)
{
    const auto blocks = ComputeVariograms(FourPoints(), Gslib(3, 1, 0.5));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].title, "Semivariogram tail:v head:v direction  1");
    // Zero class: 4 points with themselves and CD, each twice; then k = 0 (empty), 1, 2, 3.
    ExpectLags(blocks[0], {{10, 0, 8.0 / 20, 3.8, 3.8},
                           {0, 0, 0, 0, 0},
                           {2, 1, 8.0 / 4, 2, 2},
                           {4, 2, 20.0 / 8, 4, 4},
                           {4, 3, 68.0 / 8, 3, 3}});
}

TEST(GslibClassesTest, OverlappingTolerancesCountAPairInEveryClassItReaches)
{
    // Tolerance 1: k = 0 takes AB; k = 1 AB, BC, BD; k = 2 all five; k = 3 all but AB, and
    // nothing beyond (3 + 1/2) x 1.
    const auto blocks = ComputeVariograms(FourPoints(), Gslib(3, 1, 1, {Along(90, 10)}));
    ExpectLags(blocks[0], {{5, 0, 4.0 / 10, 3.6, 4},
                           {1, 1, 4.0 / 2, 1, 3},
                           {3, 5.0 / 3, 14.0 / 6, 7.0 / 3, 13.0 / 3},
                           {5, 11.0 / 5, 48.0 / 10, 1.8, 4.6},
                           {4, 2.5, 44.0 / 8, 2, 5}});
}

TEST(GslibClassesTest, TailAndHeadFollowTheDirectionsSense)
{
    // East: A is the tail of AB; west: B is.
    const auto east = ComputeVariograms(FourPoints(), Gslib(3, 1, 0.5, {Along(90, 10), Along(270, 10)}));
    ASSERT_EQ(east.size(), 2u);
    EXPECT_EQ(east[1].title, "Semivariogram tail:v head:v direction  2");
    EXPECT_EQ(east[0].lags[2].pairs, 1);
    EXPECT_DOUBLE_EQ(east[0].lags[2].tailMean, 1);
    EXPECT_DOUBLE_EQ(east[0].lags[2].headMean, 3);
    EXPECT_DOUBLE_EQ(east[1].lags[2].tailMean, 3);
    EXPECT_DOUBLE_EQ(east[1].lags[2].headMean, 1);
    EXPECT_DOUBLE_EQ(east[0].lags[3].headMean, 5);  // BC and BD: head C or D
    // Pairs of distance 0 belong to every direction, once; nothing else lies north.
    const auto north = ComputeVariograms(FourPoints(), Gslib(3, 1, 0.5, {Along(0, 10)}));
    ExpectLags(north[0], {{5, 0, 4.0 / 10, 3.6, 4}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
}

TEST(GslibClassesTest, BandwidthLimitsTheDistanceFromTheDirectionsLine)
{
    // E lies 2 east and 0.5 north of A: 14 degrees off east, 0.5 from the line.
    PointSet p = OnLine({0, 2}, {1, 5});
    p.y = {0, 0.5};
    const double h = std::sqrt(4.25);
    const auto narrow = ComputeVariograms(p, Gslib(2, h, 0.5, {Along(90, 45, 0.3), Along(90, 45, 1), Along(90, 10)}));
    EXPECT_EQ(narrow[0].lags[2].pairs, 0);
    EXPECT_EQ(narrow[1].lags[2].pairs, 1);
    EXPECT_DOUBLE_EQ(narrow[1].lags[2].gamma, 8);
    EXPECT_EQ(narrow[2].lags[2].pairs, 0);  // beyond the angle tolerance
}

TEST(GslibClassesTest, DipToleranceAndVerticalBandwidthIn3D)
{
    // P(0,0,0)=1, Q(0,0,2)=5 above it, R(2,0,0)=2 east of it. QR dips 45 degrees.
    PointSet p = OnLine({0, 0, 2}, {1, 5, 2});
    p.z = {0, 2, 0};
    auto direction = [](double dip, double dtol, double bandv) {
        Direction d;
        d.dip = dip;
        d.dipTolerance = dtol;
        d.verticalBandwidth = bandv;
        return d;
    };
    const auto blocks = ComputeVariograms(
        p, Gslib(2, 2, 0.5, {direction(90, 10, 1e21), direction(0, 10, 1e21), direction(0, 50, 1), direction(0, 50, 3)}));
    ASSERT_EQ(blocks.size(), 4u);
    // Class k = 1 (distance 2) holds PQ vertically and PR horizontally; k = 2 is empty (QR is 2.83).
    EXPECT_EQ(blocks[0].lags[2].pairs, 2);  // PQ in both orders (omnidirectional in azimuth)
    EXPECT_DOUBLE_EQ(blocks[0].lags[2].gamma, 8);
    EXPECT_EQ(blocks[1].lags[2].pairs, 2);  // PR
    EXPECT_DOUBLE_EQ(blocks[1].lags[2].gamma, 0.5);
    // QR at 45 degrees and 2.83: within a 50 degree tolerance, 2 from the horizontal line.
    const auto far = ComputeVariograms(p, Gslib(1, 3, 0.5, {direction(0, 50, 1), direction(0, 50, 3)}));
    EXPECT_EQ(far[0].lags[2].pairs, 0);
    EXPECT_EQ(far[1].lags[2].pairs, 2);
    EXPECT_DOUBLE_EQ(far[1].lags[2].gamma, 4.5);
}

TEST(GslibClassesTest, AnExtentBeyondADoubleStillEnds)
{
    // The differences of these coordinates overflow; the two near 0 still pair up.
    const auto blocks = ComputeVariograms(OnLine({-1e308, 1e308, 0, 1}, {1, 2, 3, 5}), Gslib(2, 1, 0.5));
    EXPECT_EQ(blocks[0].lags[2].pairs, 2);
    EXPECT_DOUBLE_EQ(blocks[0].lags[2].gamma, 2);
}

// A(0): a=1 b=2; B(1): a=3 b=1; C(2): a=2 b=5. Looking east, class k = 1 holds AB and BC.
PointSet ThreePointsTwoVariables()
{
    PointSet p = OnLine({0, 1, 2}, {1, 3, 2});
    p.values.push_back({2, 1, 5});
    p.names = {"a", "b"};
    return p;
}

struct TypeCase {
    const char* name;
    VariogramType type;
    int head;
    double cutoff;
    double expected;
};

TEST(VariogramTypesTest, EachTypeAsDefinedOnTwoPairs)
{
    const double logs = (std::log(3.0) * std::log(3.0) + std::log(2.0 / 3) * std::log(2.0 / 3)) / 4;
    const TypeCase cases[] = {
        {"semivariogram", VariogramType::Semivariogram, 0, 0, 5.0 / 4},
        {"cross", VariogramType::CrossSemivariogram, 1, 0, -6.0 / 4},
        {"covariance", VariogramType::Covariance, 0, 0, 4.5 - 2 * 2.5},
        {"correlogram", VariogramType::Correlogram, 0, 0, -0.5 / (1 * 0.5)},
        {"general relative", VariogramType::GeneralRelative, 0, 0, 1.25 / (2.25 * 2.25)},
        {"pairwise relative", VariogramType::PairwiseRelative, 0, 0, (1 + 0.16) / 4},
        {"logarithms", VariogramType::LogSemivariogram, 0, 0, logs},
        {"semimadogram", VariogramType::Semimadogram, 0, 0, 3.0 / 4},
        {"indicator", VariogramType::IndicatorContinuous, 0, 2.5, 2.0 / 4},
        {"category", VariogramType::IndicatorCategorical, 0, 2, 1.0 / 4},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        VariogramOptions o = Gslib(2, 1, 0.5, {Along(90, 10)});
        o.variograms = {{0, c.head, c.type, c.cutoff}};
        const auto blocks = ComputeVariograms(ThreePointsTwoVariables(), o);
        EXPECT_EQ(blocks[0].lags[2].pairs, 2);
        EXPECT_NEAR(blocks[0].lags[2].gamma, c.expected, kTol);
        EXPECT_EQ(blocks[0].droppedPairs, 0);
    }
}

TEST(VariogramTypesTest, TrimmingStandardisationAndDroppedLogarithms)
{
    PointSet p = ThreePointsTwoVariables();
    VariogramOptions o = Gslib(2, 1, 0.5, {Along(90, 10)});
    // Standardised by the variance of a (2/3).
    o.standardize = true;
    EXPECT_NEAR(ComputeVariograms(p, o)[0].lags[2].gamma, 1.25 / (2.0 / 3), kTol);
    // A missing-value code below the limits leaves out B's pairs.
    o.standardize = false;
    p.values[0][1] = -999;
    o.trimMin = -998;
    const auto trimmed = ComputeVariograms(p, o);
    EXPECT_EQ(trimmed[0].lags[2].pairs, 0);
    EXPECT_EQ(trimmed[0].lags[3].pairs, 1);  // AC
    // A value of 0 has no logarithm: its pairs are dropped and counted (self pair, AB, BC).
    p.values[0][1] = 0;
    o.variograms = {{0, 0, VariogramType::LogSemivariogram, 0}};
    const auto logs = ComputeVariograms(p, o);
    EXPECT_EQ(logs[0].lags[2].pairs, 0);
    EXPECT_EQ(logs[0].droppedPairs, 3);
    // A constant variable has no variance to standardise by.
    p.values[0] = {2, 2, 2};
    o.variograms = {{0, 0, VariogramType::Semivariogram, 0}};
    o.standardize = true;
    EXPECT_THAT([&] { (void)ComputeVariograms(p, o); },
                ::testing::ThrowsMessage<std::invalid_argument>(HasSubstr("the variance of a is 0")));
}

TEST(VariogramOptionsTest, BadOptionsAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        void (*change)(VariogramOptions&);
        const char* message;
    };
    const Case cases[] = {
        {"lag distance 0", [](VariogramOptions& o) { o.lagDistance = 0; }, "lag distance must be greater than 0"},
        {"tolerance below 0", [](VariogramOptions& o) { o.lagTolerance = -1; }, "lag tolerance must not be below 0"},
        {"no lags", [](VariogramOptions& o) { o.lagCount = 0; }, "number of lags"},
        {"angle tolerance 181", [](VariogramOptions& o) { o.directions[0].azimuthTolerance = 181; }, "[0, 180]"},
        {"dip tolerance -1", [](VariogramOptions& o) { o.directions[0].dipTolerance = -1; }, "[0, 180]"},
        {"gstat width 0", [](VariogramOptions& o) { o.rule = LagRule::Gstat; o.cutoff = 1; o.width = 0; }, "width"},
        {"gstat cutoff -1", [](VariogramOptions& o) { o.rule = LagRule::Gstat; o.cutoff = -1; o.width = 1; }, "cutoff"},
        {"variable 2 of 1", [](VariogramOptions& o) { o.variograms[0].head = 1; }, "out of range"},
        {"trimming limits", [](VariogramOptions& o) { o.trimMin = 5; o.trimMax = 5; }, "trimming limits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VariogramOptions o = Gslib(3, 1, 0.5);
        c.change(o);
        EXPECT_THAT([&] { CheckVariogramOptions(FourPoints(), o); },
                    ::testing::ThrowsMessage<std::invalid_argument>(HasSubstr(c.message)));
    }
    EXPECT_THAT([&] { CheckVariogramOptions(OnLine({0}, {1}), Gslib(3, 1, 0.5)); },
                ::testing::ThrowsMessage<std::invalid_argument>(HasSubstr("two points")));
}

TEST(VariogramMapTest, EveryLagVectorInTheCellNearestIt)
{
    PointSet p = OnLine({0, 1}, {1, 3});
    VariogramOptions o;
    const auto maps = ComputeVariogramMaps(p, o, MapOptions{1, 1, 1, 1});
    ASSERT_EQ(maps.size(), 1u);
    ASSERT_EQ(maps[0].cells.size(), 9u);
    // Row y = 0: (-1, 0) holds B to A, (0, 0) the points with themselves, (1, 0) A to B.
    EXPECT_EQ(maps[0].cells[3].pairs, 1);
    EXPECT_DOUBLE_EQ(maps[0].cells[3].x, -1);
    EXPECT_DOUBLE_EQ(maps[0].cells[3].tailMean, 3);
    EXPECT_EQ(maps[0].cells[4].pairs, 4);
    EXPECT_EQ(maps[0].cells[5].pairs, 1);
    EXPECT_DOUBLE_EQ(maps[0].cells[5].gamma, 2);
    EXPECT_DOUBLE_EQ(maps[0].cells[5].tailMean, 1);
    EXPECT_EQ(maps[0].cells[0].pairs + maps[0].cells[8].pairs, 0);
}

// gstat::variogram's classes of log(zinc) on meuse, as tools/gstat-variogram-fixture.R wrote them.
struct GstatClass {
    std::int64_t np;
    double dist, gamma, dir;
};

std::vector<GstatClass> ReadGstatClasses(const std::string& name)
{
    std::ifstream in(std::string(KARDEL_SOURCE_DIR) + "/tests/fixtures/" + name);
    std::string header;
    std::getline(in, header);
    std::vector<GstatClass> classes;
    GstatClass c{};
    while (in >> c.np >> c.dist >> c.gamma >> c.dir) classes.push_back(c);
    return classes;
}

PointSet Meuse()
{
    const PointTable table = ReadPointTable(std::string(KARDEL_SOURCE_DIR) + "/tests/fixtures/meuse.csv");
    return MakePointSet(table, FindColumn(table, "x"), FindColumn(table, "y"), kNoColumn, {FindColumn(table, "logzinc")});
}

TEST(GstatClassesTest, MeuseAsGstatVariogramGivesIt)
{
    struct Case {
        const char* fixture;
        double cutoff, width;
        std::vector<double> alphas;
    };
    const Case cases[] = {
        {"meuse-gstat-omni.txt", 1500, 100, {}},
        {"meuse-gstat-partial.txt", 1300, 300, {}},  // the last class ends at the cutoff
        {"meuse-gstat-directions.txt", 1500, 150, {0, 45, 90, 135}},
    };
    const PointSet meuse = Meuse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        VariogramOptions o;
        o.rule = LagRule::Gstat;
        o.cutoff = c.cutoff;
        o.width = c.width;
        if (!c.alphas.empty()) {
            o.directions.clear();
            for (const double alpha : c.alphas) o.directions.push_back(Along(alpha, 22.5));
        }
        const auto blocks = ComputeVariograms(meuse, o);
        const auto expected = ReadGstatClasses(c.fixture);
        ASSERT_FALSE(expected.empty());
        // gstat leaves empty classes out; here every block has all of them.
        std::size_t row = 0;
        for (const ExperimentalBlock& block : blocks) {
            for (const ExperimentalLag& lag : block.lags) {
                if (lag.pairs == 0) continue;
                ASSERT_LT(row, expected.size());
                const GstatClass& g = expected[row++];
                SCOPED_TRACE("row " + std::to_string(row));
                EXPECT_DOUBLE_EQ(g.dir, block.direction.azimuth * (c.alphas.empty() ? 0 : 1));
                EXPECT_EQ(lag.pairs, g.np);
                EXPECT_NEAR(lag.distance, g.dist, 1e-9 * g.dist);
                EXPECT_NEAR(lag.gamma, g.gamma, 1e-9 * g.gamma);
            }
        }
        EXPECT_EQ(row, expected.size());
    }
}

// Scattered points in 3-D with two variables.
PointSet Scattered(std::size_t n)
{
    std::mt19937_64 random(20270102);
    std::uniform_real_distribution<double> unit(0, 1);
    PointSet p;
    p.values.resize(2);
    p.names = {"a", "b"};
    for (std::size_t i = 0; i < n; ++i) {
        p.x.push_back(1000 * unit(random));
        p.y.push_back(1000 * unit(random));
        p.z.push_back(50 * unit(random));
        p.values[0].push_back(std::sin(p.x.back() / 90) + unit(random));
        p.values[1].push_back(std::cos(p.y.back() / 70) + unit(random) + 2);
    }
    return p;
}

TEST(VariogramThreadsTest, TheSameBitsForAnyNumberOfThreads)
{
    const PointSet p = Scattered(4000);
    VariogramOptions o = Gslib(12, 25, 20, {Direction{}, Along(30, 22.5, 60), Along(120, 22.5, 60)});
    o.directions[1].dip = 10;
    o.directions[1].dipTolerance = 20;
    o.variograms = {{0, 0, VariogramType::Semivariogram, 0}, {0, 1, VariogramType::CrossSemivariogram, 0},
                    {1, 1, VariogramType::Correlogram, 0}};
    const auto one = ComputeVariograms(p, o);
    for (const int jobs : {2, 7, 0}) {
        o.jobs = jobs;
        EXPECT_EQ(ComputeVariograms(p, o), one) << jobs << " threads";
    }
    o.jobs = 1;
    const auto map = ComputeVariogramMaps(p, o, MapOptions{6, 4, 20, 30});
    o.jobs = 5;
    EXPECT_EQ(ComputeVariogramMaps(p, o, MapOptions{6, 4, 20, 30}), map);
}

TEST(VariogramThreadsTest, TheGridFindsThePairsABruteForceSearchFinds)
{
    const PointSet p = Scattered(600);
    VariogramOptions o = Gslib(10, 30, 15);
    const auto blocks = ComputeVariograms(p, o);
    std::vector<std::int64_t> pairs(12, 0);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = i + 1; j < p.size(); ++j) {
            const double h = std::sqrt((p.x[i] - p.x[j]) * (p.x[i] - p.x[j]) + (p.y[i] - p.y[j]) * (p.y[i] - p.y[j]) +
                                       (p.z[i] - p.z[j]) * (p.z[i] - p.z[j]));
            if (h == 0 || h > 10.5 * 30) continue;
            const auto k = static_cast<std::size_t>(std::floor(h / 30 + 0.5));
            if (std::abs(h - 30.0 * static_cast<double>(k)) <= 15) pairs[k + 1] += 2;
        }
    for (std::size_t c = 1; c < 12; ++c) EXPECT_EQ(blocks[0].lags[c].pairs, pairs[c]) << "lag " << c + 1;
}

TEST(VariogramThreadsTest, ARaisedCancelFlagStopsTheRun)
{
    std::atomic<bool> cancel{true};
    VariogramProgress progress;
    progress.cancel = &cancel;
    EXPECT_THROW((void)ComputeVariograms(Scattered(200), Gslib(5, 50, 25), progress), VariogramCancelled);
}

} // namespace
} // namespace kardel
