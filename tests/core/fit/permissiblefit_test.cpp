// The permissible fit: its models stay inside the bounds, do not depend on the units of the
// data, touch a bound where the data call for it, and come out the same on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/fit/DirectionalFit.h"
#include "core/fit/MultiStart.h"
#include "core/fit/PermissibleFit.h"
#include "core/fit/RunReport.h"
#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"
#include "tests/support/LagFixtures.h"

namespace kardel {
namespace {

using test::FillLags;

constexpr Criterion kCriteria[] = {Criterion::LeastSquares, Criterion::WeightedLeastSquares};

StructureTypeSet TypesOf(std::initializer_list<StructureType> types)
{
    StructureTypeSet set{};
    for (const StructureType type : types) set[Index(type)] = true;
    return set;
}

// A normalised lag table of `lags` lags at `step`, `step` * 2, ... with values gamma(h).
template <class Gamma>
void FillModelLags(LagTable& table, int lags, double step, const Gamma& gamma)
{
    std::vector<double> values;
    double largest = 0;
    for (int i = 1; i <= lags; ++i) {
        values.push_back(gamma(i * step));
        largest = std::max(largest, values.back());
    }
    FillLags(table, {{0, 0, 50}});
    for (int i = 1; i <= lags; ++i)
        FillLags(table, {{i * step, values[static_cast<std::size_t>(i - 1)] / largest, 20 + 7 * (i % 5)}});
}

FitSummary Permissible(const LagTable& lags, const StructureTypeSet& types, Criterion criterion, int jobs = 1,
                       double maxRange = 0)
{
    FitCallback callback;
    return RunMultiStart(lags, StartPlan::Fixed(types),
                         {.criterion = criterion, .jobs = jobs, .permissible = true, .maxRange = maxRange}, callback);
}

// Every structure of the model inside the bounds: contributions >= 0, ranges in (0, bound],
// exponents inside (0, 2).
void ExpectInsideBounds(const NestedModel& model, double bound)
{
    for (const Structure& s : model.used()) {
        SCOPED_TRACE(std::string(Info(s.type).name));
        EXPECT_GE(s.c, 0);
        if (s.type == StructureType::Power) {
            EXPECT_GT(s.a, 0);
            EXPECT_LT(s.a, 2);
        } else if (s.type != StructureType::Nugget) {
            EXPECT_GT(s.a, 0);
            EXPECT_LE(s.a, bound);
        }
    }
}

TEST(PermissibleFitTest, DistancesInKilometresGiveTheModelInMetresScaled)
{
    const std::vector<StructureTypeSet> sets = {
        TypesOf({StructureType::Nugget, StructureType::Spherical}),
        TypesOf({StructureType::Nugget, StructureType::Exponential}),
        TypesOf({StructureType::Nugget, StructureType::Gaussian}),
        TypesOf({StructureType::Nugget, StructureType::Power}),
        TypesOf({StructureType::Nugget, StructureType::Spherical, StructureType::Exponential}),
    };
    const auto gamma = [](double h) { return 0.2 + 1 - std::exp(-3 * h / 900) + 0.02 * std::sin(h / 37); };
    LagTable metres;
    LagTable kilometres;
    FillModelLags(metres, 18, 75, gamma);
    FillModelLags(kilometres, 18, 0.075, [&](double h) { return gamma(1000 * h); });
    for (const Criterion criterion : kCriteria) {
        for (const StructureTypeSet& types : sets) {
            SCOPED_TRACE(static_cast<int>(criterion));
            const FitSummary m = Permissible(metres, types, criterion);
            const FitSummary km = Permissible(kilometres, types, criterion);
            ASSERT_TRUE(m.hasResult());
            ASSERT_TRUE(km.hasResult());
            EXPECT_NEAR(km.bestError, m.bestError, 1e-6 * std::max(1.0, m.bestError));
            ASSERT_EQ(km.bestModel.count, m.bestModel.count);
            for (std::size_t s = 0; s < static_cast<std::size_t>(m.bestModel.count); ++s) {
                const Structure& a = m.bestModel.structures[s];
                const Structure& b = km.bestModel.structures[s];
                SCOPED_TRACE(std::string(Info(a.type).name));
                if (a.type == StructureType::Power) {
                    EXPECT_NEAR(b.a, a.a, 1e-6);
                    EXPECT_NEAR(b.c * std::pow(1e-3, a.a), a.c, 1e-6 * std::fabs(b.c * std::pow(1e-3, a.a)) + 1e-9);
                } else {
                    EXPECT_NEAR(b.c, a.c, 1e-6);
                    if (a.type != StructureType::Nugget) {
                        EXPECT_NEAR(1000 * b.a, a.a, 1e-6 * a.a);
                    }
                }
            }
            ExpectInsideBounds(m.bestModel, 3 * 18 * 75);
        }
    }
}

TEST(PermissibleFitTest, TheBestModelTouchesABoundWhereTheDataCallForItAndOnlyThere)
{
    struct Case {
        const char* name;
        StructureTypeSet types;
        double (*gamma)(double);
        std::vector<FitWarningKind> touched;
    };
    // Lags at 10 .. 200; the default range bound is 600.
    const Case cases[] = {
        {"spherical levelling off at 120", TypesOf({StructureType::Nugget, StructureType::Spherical}),
         [](double h) { return 0.1 + (h < 120 ? 1.5 * h / 120 - 0.5 * std::pow(h / 120, 3) : 1.0); }, {}},
        {"spherical on a straight line", TypesOf({StructureType::Nugget, StructureType::Spherical}),
         [](double h) { return 50 + h; }, {FitWarningKind::RangeAtBound}},
        {"exponential without a nugget", TypesOf({StructureType::Nugget, StructureType::Exponential}),
         [](double h) { return 1 - std::exp(-3 * h / 90); }, {FitWarningKind::ContributionAtZero}},
        {"exponential on a straight line", TypesOf({StructureType::Nugget, StructureType::Exponential}),
         [](double h) { return 80 + h; }, {FitWarningKind::RangeAtBound}},
        {"Gaussian levelling off at 100", TypesOf({StructureType::Nugget, StructureType::Gaussian}),
         [](double h) { return 0.2 + 1 - std::exp(-3 * h * h / 10000); }, {}},
        {"Gaussian on a parabola", TypesOf({StructureType::Nugget, StructureType::Gaussian}),
         [](double h) { return 8000 + h * h; }, {FitWarningKind::RangeAtBound}},
        {"power of exponent 1.3", TypesOf({StructureType::Nugget, StructureType::Power}),
         [](double h) { return 0.5 + std::pow(h, 1.3); }, {}},
        {"power on a cubic", TypesOf({StructureType::Nugget, StructureType::Power}),
         [](double h) { return h * h * h; }, {FitWarningKind::ContributionAtZero, FitWarningKind::PowerExponentAtBound}},
    };
    for (const Case& c : cases) {
        LagTable lags;
        FillModelLags(lags, 20, 10, c.gamma);
        const LagTable* tables[] = {&lags};
        const double bound = PermissibleRangeBound(tables, FitOptions{});
        EXPECT_EQ(bound, 600);
        for (const Criterion criterion : kCriteria) {
            SCOPED_TRACE(std::string(c.name) + (criterion == Criterion::LeastSquares ? " LS" : " WLS"));
            const FitSummary run = Permissible(lags, c.types, criterion);
            ASSERT_TRUE(run.hasResult());
            ExpectInsideBounds(run.bestModel, bound);
            std::vector<FitWarningKind> touched;
            for (const FitWarning& w : FindBoundsTouched(run, bound, kDefaultRoundDigits)) touched.push_back(w.kind);
            for (const Structure& s : run.bestModel.used())
                if (s.type == StructureType::Power && s.a >= 2 - 1e-5) touched.push_back(FitWarningKind::PowerExponentAtBound);
            EXPECT_EQ(touched, c.touched);
        }
    }
    // A bound of one's own.
    LagTable line;
    FillModelLags(line, 20, 10, [](double h) { return 0.1 + h; });
    const FitSummary bounded = Permissible(line, TypesOf({StructureType::Nugget, StructureType::Spherical}),
                                           Criterion::LeastSquares, 1, 250);
    EXPECT_NEAR(bounded.bestModel.structures[1].a, 250, 1e-9);
}

TEST(PermissibleFitTest, ThreadsAndTheJointFitGiveTheSameModels)
{
    VariogramData data;
    test::LoadBytes(data, test::FixtureBytes("gaussian-ten.out"));
    const StructureTypeSet types = TypesOf({StructureType::Nugget, StructureType::Spherical, StructureType::Exponential});
    for (const Criterion criterion : kCriteria) {
        SCOPED_TRACE(static_cast<int>(criterion));
        const FitSummary one = Permissible(data.lags, types, criterion, 1);
        const FitSummary many = Permissible(data.lags, types, criterion, 5);
        EXPECT_EQ(many.bestError, one.bestError);
        EXPECT_EQ(many.bestParameters, one.bestParameters);
        EXPECT_EQ(many.evaluations, one.evaluations);
    }

    // The joint fit: inside the bounds along every direction, the same on any number of threads,
    // and with Major alone the fit of that table.
    const std::vector<VariogramBlock> blocks = ReadVariogramBlocks(test::FixtureBytes("three-directions.out"));
    ASSERT_GE(blocks.size(), 3U);
    std::array<std::vector<LagEntry>, 3> raw;
    for (std::size_t r = 0; r < 3; ++r) raw[r] = blocks[r].lags;
    const DirectionalData all({raw[0], raw[1], raw[2]}, {true, true, true});
    const DirectionalData major({raw[0], {}, {}}, {true, false, false});
    for (const Criterion criterion : kCriteria) {
        SCOPED_TRACE(static_cast<int>(criterion));
        const FitOptions options{.criterion = criterion, .jobs = 1, .permissible = true};
        FitOptions pooled = options;
        pooled.jobs = 4;
        FitCallback callback;
        const DirectionalSummary joint = RunDirectionalMultiStart(all, StartPlan::Fixed(types), options, callback);
        const DirectionalSummary jointPooled = RunDirectionalMultiStart(all, StartPlan::Fixed(types), pooled, callback);
        ASSERT_TRUE(joint.run.hasResult());
        EXPECT_EQ(jointPooled.run.bestParameters, joint.run.bestParameters);
        EXPECT_EQ(jointPooled.run.bestError, joint.run.bestError);
        std::vector<const LagTable*> tables;
        for (const Role role : all.usedRoles()) tables.push_back(&all.lags(role));
        for (const Role role : all.usedRoles()) ExpectInsideBounds(joint.bestModel.along(role), PermissibleRangeBound(tables, options));

        const DirectionalSummary alone = RunDirectionalMultiStart(major, StartPlan::Fixed(types), options, callback);
        const FitSummary table = Permissible(major.lags(Role::Major), types, criterion);
        EXPECT_EQ(alone.run.bestError, table.bestError);
        EXPECT_EQ(alone.run.bestParameters, table.bestParameters);
    }
}

} // namespace
} // namespace kardel
