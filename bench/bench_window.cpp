// The window's Run against the command line's: a fit of lags-200.out with nugget, spherical and
// exponential, least squares, every core. One benchmark iteration makes the run of the command
// line (the run controller over a table in memory, as kardel-fit makes it) and then the same run
// from the window's Run (plot shown), with the same number of threads.
//
// Counters: window_s and cli_s, the two runs' times; window_over_cli, their ratio (the aim is at
// most 1.1); max_event_wait_ms, the longest the window's event loop waited for its turn during
// the window's run, from the click on Run until its handler returns (the aim is under 50 ms);
// gui_cpu_ms, the GUI thread's processor time over that run, and gui_runqueue_ms, how long of it
// the thread was ready but waited for a core (Linux; 0 elsewhere); jobs.
//
// The windows are drawn before the click, as a user sees them before clicking Run. The turns are
// noted by a timer due every millisecond: a wait is the stretch between two turns (at most a
// millisecond more than the longest piece of work in it). A timer due at every turn would keep
// the GUI thread busy for the whole run, taking a core from the workers and measuring a thread
// that never sleeps.
// KARDEL_BENCH_NO_PLOT=1 leaves the plot window closed: the wait without the plot's redraws;
// KARDEL_BENCH_WINDOW_JOBS=N gives the window's run N threads (the command line's keeps every core).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

#include "gui/MainWindow.h"
#include "shell/MessageSink.h"
#include "shell/ModelTable.h"
#include "shell/RunController.h"
#include "tests/gui/RecordingUi.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The calling thread's processor time, in ms.
double ThreadCpuMs()
{
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// How long the calling thread has been ready to run but waited for a core, in ms (the second
// field of Linux's schedstat; 0 where the system does not tell).
double ThreadRunqueueMs()
{
    std::ifstream stat("/proc/thread-self/schedstat");
    unsigned long long runNs = 0, waitNs = 0;
    if (!(stat >> runNs >> waitNs)) return 0;
    return static_cast<double>(waitNs) / 1e6;
}

// A button of the main window, by its object name.
QToolButton* Button(const kardel::MainWindow& window, const char* name)
{
    return window.findChild<QToolButton*>(QString::fromLatin1(name));
}

// The windows as a user sees them before clicking Run: shown, laid out and drawn.
void SettleWindows() { QCoreApplication::processEvents(QEventLoop::AllEvents, 1000); }

void BM_WindowRunAgainstCommandLine(benchmark::State& state)
{
    const int jobs = std::max(1, QThread::idealThreadCount());
    double windowSeconds = 0, cliSeconds = 0, maxWaitMs = 0, guiCpuMs = 0, guiRunqueueMs = 0;
    for (auto _ : state) {
        kardel::test::RecordingUi ui;
        kardel::MainWindow window(ui);
        window.show();
        if (const int windowJobs = qEnvironmentVariableIntValue("KARDEL_BENCH_WINDOW_JOBS"); windowJobs > 0)
            window.setRunJobs(windowJobs);
        ui.openAnswers.push_back(QStringLiteral(KARDEL_SOURCE_DIR "/examples/lags-200.out"));
        Button(window, "SpeedButton1")->click();
        window.findChild<kardel::StringGrid*>(QStringLiteral("AdvStringGrid1"))
            ->setChecked(kardel::kCheckColumn, kardel::kExponentialRow, true);
        if (qEnvironmentVariableIsEmpty("KARDEL_BENCH_NO_PLOT")) Button(window, "SpeedButton4")->click();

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

        // The window's run, with a timer that notes the turns of the event loop.
        SettleWindows();
        QElapsedTimer sinceTurn;
        qint64 longest = 0;
        QTimer turns;
        turns.setTimerType(Qt::PreciseTimer);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTurn.nsecsElapsed());
            sinceTurn.start();
        });
        turns.start(1);
        const double cpuBefore = ThreadCpuMs(), runqueueBefore = ThreadRunqueueMs();
        const Clock::time_point windowStart = Clock::now();
        sinceTurn.start();  // the click's own handling counts up to the first turn
        Button(window, "SpeedButton6")->click();
        windowSeconds = Seconds(Clock::now() - windowStart);
        longest = std::max(longest, sinceTurn.nsecsElapsed());  // and the run's end after the last turn
        turns.stop();
        guiCpuMs = ThreadCpuMs() - cpuBefore;
        guiRunqueueMs = ThreadRunqueueMs() - runqueueBefore;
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
    state.counters["gui_cpu_ms"] = guiCpuMs;
    state.counters["gui_runqueue_ms"] = guiRunqueueMs;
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
