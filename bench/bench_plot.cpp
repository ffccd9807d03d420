// One redraw of the plot window during a run: the best model so far over lags-200.out (199
// points, nugget + spherical + exponential), drawn into a shown window and painted. Each
// iteration draws the next of a cycle of models whose parameters differ, as a run's successive
// best models do, and lets the window handle its events until the picture is painted.
//
// Counters: show_ms, the showModel call; paint_ms, the turns of the event loop after it until
// the picture stands (the scene's update and the paint); the benchmark's time is both. The
// redraw is what the window's longest wait for an event is made of when the plot is open
// during a run (bench_window's max_event_wait_ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <vector>

#include "core/model/NestedModel.h"
#include "gui/PlotWindow.h"
#include "shell/LoadCommand.h"
#include "shell/MessageSink.h"

namespace {

std::vector<kardel::NestedModel> Models()
{
    std::vector<kardel::NestedModel> models;
    for (int k = 0; k < 8; ++k) {
        kardel::NestedModel model;
        model.append({kardel::StructureType::Nugget, 0, 0.05 + 0.01 * k});
        model.append({kardel::StructureType::Spherical, 40.0 + 7 * k, 0.5 + 0.02 * k});
        model.append({kardel::StructureType::Exponential, 300.0 - 11 * k, 0.4 - 0.01 * k});
        models.push_back(model);
    }
    return models;
}

void BM_PlotRedrawOfARun(benchmark::State& state)
{
    kardel::VariogramData data;
    kardel::RecordingMessageSink sink;
    if (!kardel::LoadInputFile(KARDEL_SOURCE_DIR "/examples/lags-200.out", data, sink)) {
        state.SkipWithError("lags-200.out did not load");
        return;
    }
    const std::vector<kardel::NestedModel> models = Models();
    kardel::PlotWindow window;
    window.show();
    QApplication::processEvents();
    double showNs = 0, paintNs = 0;
    std::size_t next = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        window.showModel(data, models[next++ % models.size()], kardel::Criterion::LeastSquares, 0.01);
        const qint64 shown = clock.nsecsElapsed();
        for (int turn = 0; turn < 4; ++turn) QApplication::processEvents();
        paintNs += static_cast<double>(clock.nsecsElapsed() - shown);
        showNs += static_cast<double>(shown);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["show_ms"] = showNs / n / 1e6;
    state.counters["paint_ms"] = paintNs / n / 1e6;
}
BENCHMARK(BM_PlotRedrawOfARun)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
