// The Experimental variogram window's recomputation: a setting changed (the number of lags, 14
// and 15 in turn) until the plot and the map of the new variograms are drawn, for 2,000 and
// 20,000 scattered points (a uniform square with a smooth field and noise; the default classes:
// a cutoff of a third of the diagonal in 15 lags; one omnidirectional direction and a map of
// 25 x 25 cells), on every core.
//
// One iteration: the text of the Lags box changed, the computation started at once (rather than
// after the short wait that gathers typing), the event loop run until the new picture is shown,
// then the chart and the map painted. Counter: points.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <fstream>
#include <random>

#include "gui/VariogramWindow.h"
#include "tests/gui/RecordingUi.h"

namespace {

QString WritePoints(const QTemporaryDir& dir, int count)
{
    const QString path = dir.filePath(QStringLiteral("points-%1.csv").arg(count));
    std::ofstream out(path.toStdString());
    out << "x,y,v\n";
    std::mt19937_64 random(20270102);
    std::uniform_real_distribution<double> place(0, 1000);
    std::normal_distribution<double> noise(0, 0.3);
    for (int i = 0; i < count; ++i) {
        const double x = place(random), y = place(random);
        out << x << ',' << y << ',' << std::sin(x / 90) * std::cos(y / 250) + noise(random) << '\n';
    }
    return path;
}

void BM_RecomputeAfterASettingChange(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    kardel::test::RecordingUi ui;
    kardel::VariogramWindow window(ui);
    window.show();
    window.openDataFile(WritePoints(dir, count));
    QElapsedTimer clock;
    clock.start();
    while ((window.redrawCount() == 0 || window.computing()) && clock.elapsed() < 60000) QApplication::processEvents();
    if (window.redrawCount() == 0) {
        state.SkipWithError("the first picture never came");
        return;
    }
    bool fifteen = true;
    for (auto _ : state) {
        const int before = window.redrawCount();
        fifteen = !fifteen;
        window.lagCountEdit->setText(fifteen ? QStringLiteral("15") : QStringLiteral("14"));
        window.recomputeNow();
        while (window.redrawCount() == before) {
            QApplication::processEvents();
            QThread::msleep(1);  // the GUI thread idles between events, as it does in the program
        }
        window.chartView->viewport()->repaint();
        window.mapView->repaint();
    }
    if (!ui.errors.empty()) state.SkipWithError("an error reached the user");
    state.counters["points"] = count;
}
BENCHMARK(BM_RecomputeAfterASettingChange)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
