// A window's fitting run and the model's undo steps around it, as the main window and the
// Directions window share them: Run and Refine refused while another fit runs, the run's span,
// the options read from the window, the run's clock, its report, Cancel, and the steps of the
// model restored by undo and redo.
#pragma once

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/StartPlan.h"
#include "gui/RunStateView.h"
#include "shell/MessageSink.h"
#include "shell/ModelHistory.h"
#include "shell/ModelTable.h"
#include "shell/RunObserver.h"
#include "shell/RunReportText.h"

class QCheckBox;
class QComboBox;
class QMenu;
class QWidget;

namespace kardel {

class PlatformUi;
class PlotWindow;
class StringGrid;

// What the window does around its run and its undo steps.
class WindowRunHost {
public:
    // The controls a run locks beyond the fit options (Browse, the role boxes), and the line that
    // lent the progress bar to an export: locked at the click, unlocked when the handler returns.
    virtual void lockForRun(bool locked) = 0;
    // The report of the controller's last summary on the data the run fitted (none where there
    // is nothing to report on). May throw: the report is then left out.
    [[nodiscard]] virtual std::optional<RunReportWithWarnings> makeRunReport(const FitOptions& options,
                                                                            double seconds) const = 0;
    // After every change of the report: what the window shows of it beyond the summary panel.
    virtual void runReportChanged() = 0;
    // The plot of the model in the table.
    virtual void plotTable() noexcept = 0;
    // The model as the window shows it, for the undo history.
    [[nodiscard]] virtual ModelSnapshot captureModel() const = 0;
    // An undone or redone step, after its ticks, cells and method are back: its Fit Error boxes
    // and the plot.
    virtual void showRestoredStep(const ModelSnapshot& state) = 0;

protected:
    ~WindowRunHost() = default;
};

// The part that is the same for every kind of fit. The run's state is its controller's; what
// the state cannot say is kept here: the span from a click on Run until its handler returns
// (active), and whether the run has written its result yet.
class WindowRun {
public:
    // The window's controls that a run and an undo step read and write, and its plot window as
    // the window holds it (nullptr before its first opening); they must outlive this.
    struct Controls {
        StringGrid& grid;
        ModelTable& table;
        QComboBox& method;
        QCheckBox& permissible;
        PlotWindow* const& plot;
    };

    WindowRun(PlatformUi& ui, WindowRunHost& host, RunStateView view, Controls controls);
    virtual ~WindowRun() = default;
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    [[nodiscard]] virtual RunState state() const = 0;
    // Ends the run in progress at the next iteration of its start; nothing when idle.
    virtual void cancel() = 0;

    // From a click on Run or Refine until its handler returns: the run's states and the
    // messages the controller shows before a run begins or after it ends.
    [[nodiscard]] bool active() const { return active_; }
    // Starting to Finishing, until the run has written its result: the plot follows the best
    // model so far.
    [[nodiscard]] bool searching() const { return state() != RunState::Idle && !resultWritten_; }
    // The threads of the next runs: 0 (the default) every core, else that many.
    void setJobs(int jobs) { jobs_ = jobs; }
    [[nodiscard]] int jobs() const { return jobs_; }
    // Tells whether another window's fit runs; a click on Run then shows `message` and starts nothing.
    void setOtherRun(std::function<bool()> otherRunActive, const char* message);

    // Whether a click on Run or Refine may start a run: not while one runs here (a click then is
    // Cancel while a start iterates, and nothing else), nor while another window's runs.
    [[nodiscard]] bool mayStart();
    // Escape: cancels a run that iterates.
    void cancelIfIterating();

    // The summary and warnings of the last run (none before a run, after its data changed, after
    // an undo, or for a run that made no start or ended by an error).
    [[nodiscard]] const std::optional<RunReportWithWarnings>& report() const { return report_; }
    void forgetReport();
    // The panel beside the plot: the report, the note that a run is computing, or that there is none.
    void showSummary();

    // The controller's observer hooks that are the same in every window.
    void stateChanged(RunState state);
    void progressRangeChanged(int maximum) { view_.progressRangeChanged(maximum); }
    void progressChanged(int position) { view_.progressChanged(position); }
    void showLook(RunLook look) { view_.showLook(look); }
    // The run has written its result cells (the Fit Error texts come next): its report is
    // recorded, and from here the plot shows the table.
    void resultWritten() noexcept;

    // The undo history: a new one from the model as it stands (a file loaded), a step recorded
    // after every change of the model, undo and redo (nothing during a run).
    [[nodiscard]] const ModelHistory& history() const { return history_; }
    void resetHistory();
    void recordStep() noexcept;
    // A change of the model by the user (a tick, a cell, the method): `change` shows what follows
    // from it; the step is recorded once it returns or throws, except during a run, whose step
    // it is part of.
    void changeModel(const std::function<void()>& change);
    void undo();
    void redo();
    // A step's model back (an undo, a redo, a session opened): its ticks, cells and method, then
    // the window's boxes and plot; the run's report goes, and it is no step of its own.
    void restore(const ModelSnapshot& state);
    // The object names of the table's menu and of its Undo and Redo actions.
    struct UndoMenuNames {
        const char* menu;
        const char* undo;
        const char* redo;
    };
    // Undo and redo from Ctrl+Z and Ctrl+Shift+Z in `window` (an open cell editor keeps these keys
    // for its own text) and from the table's context menu, whose actions are off while a run
    // goes on or there is no step to undo or redo. The menu, for the window's further actions.
    QMenu& buildUndoMenu(QWidget& window, const UndoMenuNames& names);

protected:
    // The options of a run: the window's method and permissible box, the round digits, the threads.
    [[nodiscard]] FitOptions readOptions(int roundDigits) const;
    // The click's run with `options`: `run` calls the controller. An error of the run propagates
    // once the plot shows the table as the run left it (the result cells empty) and the step is
    // recorded.
    void runFromClick(const FitOptions& options, const std::function<void()>& run);
    void setSeconds(double seconds) { seconds_ = seconds; }
    [[nodiscard]] ModelTable& table() { return controls_.table; }

private:
    class Scope;
    [[nodiscard]] virtual std::int32_t startsMade() const = 0;
    void recordReport() noexcept;

    PlatformUi& ui_;
    WindowRunHost& host_;
    RunStateView view_;
    Controls controls_;
    std::function<bool()> otherRunActive_;
    const char* otherRunText_ = "";
    int jobs_ = 0;
    bool active_ = false;
    bool resultWritten_ = false;  // the current run has written its result
    FitOptions options_;          // of the current or last run
    double seconds_ = 0;          // the time the last run computed
    std::optional<RunReportWithWarnings> report_;
    ModelHistory history_;
    bool restoring_ = false;  // an undo or redo writes the table: no step of its own
};

// The run of one kind of fit: its controller and the background run that computes its starts.
template <typename Controller, typename Background>
class WindowRunOf final : public WindowRun {
public:
    // `observer` receives the controller's hooks; it forwards those of WindowRun to it.
    template <typename Observer>
    WindowRunOf(PlatformUi& ui, WindowRunHost& host, MessageSink& messages, Observer* observer, RunStateView view,
                Controls controls)
        : WindowRun(ui, host, std::move(view), controls), controller_(messages, observer)
    {
        // The run takes copies of the data and the options at the click and computes on its own
        // threads; the window's events go on meanwhile. Its time is its computation's, never
        // that of a message box shown after it.
        controller_.setRunner([this](const auto& data, const StartPlan& plan, const FitOptions& options,
                                     FitCallback& callback) {
            QElapsedTimer clock;
            clock.start();
            auto summary = background_(data, plan, options, callback);
            setSeconds(static_cast<double>(clock.elapsed()) / 1000.0);
            return summary;
        });
    }

    [[nodiscard]] Controller& controller() { return controller_; }
    [[nodiscard]] const Controller& controller() const { return controller_; }
    [[nodiscard]] RunState state() const override { return controller_.state(); }
    void cancel() override
    {
        controller_.cancel();
        background_.cancel();
    }
    // Ends the run in progress as cancel() does and drops its result: the data it fitted has
    // been replaced (for a controller that can abandon a run).
    void abandon()
    {
        controller_.abandon();
        background_.cancel();
    }

    // Run (refine false) or Refine on `data`, which stays unchanged until the call returns;
    // after mayStart().
    template <typename Data>
    void start(bool refine, const Data& data, int roundDigits)
    {
        const FitOptions options = readOptions(roundDigits);
        runFromClick(options, [&] {
            if (refine) controller_.refine(table(), data, options);
            else controller_.click(table(), data, options);
        });
    }

private:
    [[nodiscard]] std::int32_t startsMade() const override { return controller_.lastRun().startsMade; }

    Controller controller_;
    Background background_;  // computes the starts of every run of controller_
};

} // namespace kardel
