// The window's Run against the command line's: a fit of lags-200.out with nugget, spherical and
// exponential, least squares, every core. One benchmark iteration makes the run of the command
// line (the run controller over a table in memory, as kardel-fit makes it) and then the same run
// from the window's Run (plot shown), with the same number of threads.
//
// Counters: window_s and cli_s, the two runs' times; window_over_cli, their ratio (the aim is at
// most 1.1); max_event_wait_ms, the longest the window's event loop waited for its turn during
// the window's run (a timer due at every turn measures it; the aim is under 50 ms); jobs.
// KARDEL_BENCH_NO_PLOT=1 leaves the plot window closed: the wait without the plot's redraws;
// KARDEL_BENCH_WINDOW_JOBS=N gives the window's run N threads (the command line's keeps every core).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "gui/MainWindow.h"
#include "shell/MessageSink.h"
#include "shell/ModelTable.h"
#include "shell/RunController.h"
#include "tests/gui/RecordingUi.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_WindowRunAgainstCommandLine(benchmark::State& state)
{
    const int jobs = std::max(1, QThread::idealThreadCount());
    double windowSeconds = 0, cliSeconds = 0, maxWaitMs = 0;
    for (auto _ : state) {
        kardel::test::RecordingUi ui;
        kardel::MainWindow window(ui);
        window.show();
        if (const int windowJobs = qEnvironmentVariableIntValue("KARDEL_BENCH_WINDOW_JOBS"); windowJobs > 0)
            window.setRunJobs(windowJobs);
        ui.openAnswers.push_back(QStringLiteral(KARDEL_SOURCE_DIR "/examples/lags-200.out"));
        window.onBrowseClicked();
        window.modelGrid->setChecked(kardel::kCheckColumn, kardel::kExponentialRow, true);
        if (qEnvironmentVariableIsEmpty("KARDEL_BENCH_NO_PLOT")) window.onPlotClicked();

        // The command line's run: the controller over a table in memory, on the calling thread.
        kardel::MemoryModelTable table;
        table.setChecked(kardel::kExponentialRow, true);
        kardel::RecordingMessageSink messages;
        kardel::RunController cli(messages);
        kardel::FitOptions options;
        options.jobs = jobs;
        const Clock::time_point cliStart = Clock::now();
        cli.click(table, window.data(), options);
        cliSeconds = Seconds(Clock::now() - cliStart);

        // The window's run, with a timer that notes every turn of the event loop.
        QElapsedTimer sinceTurn;
        qint64 longest = 0;
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            if (sinceTurn.isValid()) longest = std::max(longest, sinceTurn.nsecsElapsed());
            sinceTurn.start();
        });
        turns.start(0);
        const Clock::time_point windowStart = Clock::now();
        window.onRunClicked();
        windowSeconds = Seconds(Clock::now() - windowStart);
        turns.stop();
        maxWaitMs = std::max(maxWaitMs, static_cast<double>(longest) / 1e6);
        if (ui.messages.back() != kardel::kFinishedText || !ui.errors.empty() ||
            window.runController().lastSummary().bestError != cli.lastSummary().bestError) {
            state.SkipWithError("the window's run did not end as the command line's");
            break;
        }
    }
    state.counters["window_s"] = windowSeconds;
    state.counters["cli_s"] = cliSeconds;
    state.counters["window_over_cli"] = windowSeconds / cliSeconds;
    state.counters["max_event_wait_ms"] = maxWaitMs;
    state.counters["jobs"] = jobs;
}
BENCHMARK(BM_WindowRunAgainstCommandLine)->Unit(benchmark::kSecond)->Iterations(3);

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
