// The windows' background run of both kinds of fit, against the core's runs on the calling thread.
#include <QStringList>
#include <QTest>

#include <array>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/data/LagTable.h"
#include "core/fit/DirectionalFit.h"
#include "core/fit/MultiStart.h"
#include "gui/BackgroundRun.h"

namespace {

using kardel::DirectionalBackgroundRun;
using kardel::DirectionalData;
using kardel::FitCallback;
using kardel::FitOptions;
using kardel::FitSummary;
using kardel::LagEntry;
using kardel::StartPlan;
using kardel::StartResult;
using kardel::StructureType;
using kardel::StructureTypeSet;

StructureTypeSet TypesOf(std::initializer_list<StructureType> types)
{
    StructureTypeSet set{};
    for (const StructureType t : types) set[kardel::Index(t)] = true;
    return set;
}

const StructureTypeSet kThreeTypes = TypesOf({StructureType::Nugget, StructureType::Spherical, StructureType::Exponential});
const StructureTypeSet kTwoTypes = TypesOf({StructureType::Nugget, StructureType::Spherical});

// Two directions of twelve and eight lags (a lag of zero distance among them), large enough for
// a pooled run.
const std::vector<LagEntry> kMajor{{0, 0, 40},    {10, 0.3, 10},  {20, 0.5, 12},  {35, 0.62, 9},
                                   {50, 0.9, 14}, {0, 0, 0},      {70, 1.0, 15},  {90, 0.95, 16},
                                   {110, 1.02, 15}, {130, 1.0, 14}, {150, 1.05, 12}, {170, 0.98, 10}};
const std::vector<LagEntry> kMinor{{0, 0, 30},    {5, 0.25, 8},  {10, 0.6, 9},   {15, 0.7, 10},
                                   {20, 0.8, 11}, {30, 0.9, 12}, {40, 0.95, 11}, {50, 1.0, 9}};

DirectionalData JointData()
{
    std::array<std::span<const LagEntry>, kardel::kRoleCount> raw{};
    raw[kardel::Index(kardel::Role::Major)] = kMajor;
    raw[kardel::Index(kardel::Role::Minor)] = kMinor;
    return DirectionalData(raw, {true, true, false});
}

// What a controller sees of a run, in order; `onStart` acts inside the run.
class Recording final : public FitCallback {
public:
    void startIterating() override { log << QStringLiteral("iterating"); }
    void startFinished(const StartResult& start, const FitSummary& /*soFar*/) override
    {
        log << QStringLiteral("start %1").arg(start.lag);
        ++starts;
        if (onStart) onStart(*this);
    }
    void progress(std::int32_t lag) override { log << QStringLiteral("progress %1").arg(lag); }

    QStringList log;
    int starts = 0;
    std::function<void(Recording&)> onStart;
};

} // namespace

class BackgroundRunTest : public QObject {
    Q_OBJECT

private:
    // Calls `check(background, data, core)` for one kind: its background run, its data and the
    // core's run of that kind on the calling thread.
    template <class Check>
    void forKind(bool joint, const Check& check)
    {
        if (joint) {
            DirectionalBackgroundRun background;
            const DirectionalData data = JointData();
            check(background, data, [](const DirectionalData& d, const StartPlan& plan, const FitOptions& options,
                                       FitCallback& callback) {
                return kardel::RunDirectionalMultiStart(d, plan, options, callback);
            });
        } else {
            kardel::BackgroundRun background;
            kardel::LagTable lags;
            for (const LagEntry& row : kMajor) {
                LagEntry* entry = nullptr;
                lags.add(entry);
                *entry = row;
            }
            check(background, lags, [](const kardel::LagTable& l, const StartPlan& plan, const FitOptions& options,
                                       FitCallback& callback) { return kardel::RunMultiStart(l, plan, options, callback); });
        }
    }

private slots:
    void kinds_data()
    {
        QTest::addColumn<bool>("joint");
        QTest::addColumn<int>("jobs");
        QTest::newRow("one table, one thread") << false << 1;
        QTest::newRow("one table, pooled") << false << 3;
        QTest::newRow("joint, one thread") << true << 1;
        QTest::newRow("joint, pooled") << true << 3;
    }

    // Every hook in the core's order and the core's summary, whatever thread computes; the
    // plan is read before every start where the kind follows it (the one table: as the
    // sequential run reads it), once at the click otherwise (the joint fit).
    void eachKindGivesTheCoresRunAndFollowsItsPlanAsTheCoreDoes_data() { kinds_data(); }
    void eachKindGivesTheCoresRunAndFollowsItsPlanAsTheCoreDoes()
    {
        QFETCH(bool, joint);
        QFETCH(int, jobs);
        forKind(joint, [&](auto& background, const auto& data, auto core) {
            const FitOptions options{.jobs = jobs};
            Recording inBackground, onThisThread;
            const auto summary = background(data, StartPlan::Fixed(kThreeTypes), options, inBackground);
            QVERIFY(summary == core(data, StartPlan::Fixed(kThreeTypes), options, onThisThread));
            QCOMPARE(inBackground.log, onThisThread.log);

            // The exponential unticked once two starts are combined.
            Recording changing;
            const StartPlan plan = StartPlan::ReadBeforeEachStart([&] { return changing.starts >= 2 ? kTwoTypes : kThreeTypes; });
            const auto followed = background(data, plan, options, changing);
            Recording sequential;
            const FitOptions oneThread{.jobs = 1};
            const auto expected =
                joint ? core(data, StartPlan::Fixed(kThreeTypes), oneThread, sequential)
                      : core(data, StartPlan::ReadBeforeEachStart([&] { return sequential.starts >= 2 ? kTwoTypes : kThreeTypes; }),
                             oneThread, sequential);
            QVERIFY(followed == expected);
            if (joint) QVERIFY(followed == summary);
            else QVERIFY(followed != summary);
        });
    }

    // A hook that throws ends the run with its error, nothing reported after it; the next call is a
    // whole run of its own.
    void aHookThatThrowsEndsTheRunWithItsErrorAndTheNextRunIsWhole_data() { kinds_data(); }
    void aHookThatThrowsEndsTheRunWithItsErrorAndTheNextRunIsWhole()
    {
        QFETCH(bool, joint);
        QFETCH(int, jobs);
        forKind(joint, [&](auto& background, const auto& data, auto core) {
            const FitOptions options{.jobs = jobs};
            const StartPlan plan = StartPlan::Fixed(kTwoTypes);
            Recording throwing;
            throwing.onStart = [](Recording& self) {
                if (self.starts == 2) throw std::runtime_error("the window is gone");
            };
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)background(data, plan, options, throwing));
            QCOMPARE(throwing.starts, 2);
            QCOMPARE(throwing.log.back(), QStringLiteral("start 2"));

            Recording whole, onThisThread;
            QVERIFY(background(data, plan, options, whole) == core(data, plan, options, onThisThread));
            QCOMPARE(whole.log, onThisThread.log);
        });
    }
};

QTEST_GUILESS_MAIN(BackgroundRunTest)
#include "tst_BackgroundRun.moc"
