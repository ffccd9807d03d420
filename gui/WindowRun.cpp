// A window's fitting run and the model's undo steps.
#include "gui/WindowRun.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QShortcut>
#include <QThread>

#include <algorithm>
#include <exception>

#include "core/model/Criteria.h"
#include "gui/WindowRunThreads.h"
#include "gui/widgets/PlatformUi.h"
#include "gui/widgets/StringGrid.h"

namespace kardel {

// A click's run, until its handler returns: the window's run controls stay locked meanwhile, so
// that the data is not replaced under the run.
class WindowRun::Scope {
public:
    explicit Scope(WindowRun& run) : run_(run)
    {
        run_.active_ = true;
        run_.host_.lockForRun(true);
    }
    ~Scope()
    {
        run_.active_ = false;
        run_.host_.lockForRun(false);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    WindowRun& run_;
};

WindowRun::WindowRun(PlatformUi& ui, WindowRunHost& host, RunStateView view, Controls controls)
    : ui_(ui), host_(host), view_(std::move(view)), controls_(controls)
{
}

void WindowRun::setOtherRun(std::function<bool()> otherRunActive, const char* message)
{
    otherRunActive_ = std::move(otherRunActive);
    otherRunText_ = message;
}

bool WindowRun::mayStart()
{
    if (active_) {
        // Re-entered from the run's event processing: a Cancel click while a start iterates. Once
        // the run is cancelling or closing, a further click must not start a second run nested
        // inside the first.
        cancelIfIterating();
        return false;
    }
    // One fit at a time: a run of one window would run nested inside the other's.
    if (otherRunActive_ && otherRunActive_()) {
        ui_.showMessage(otherRunText_);
        return false;
    }
    return true;
}

void WindowRun::cancelIfIterating()
{
    if (state() == RunState::Iterating) cancel();
}

FitOptions WindowRun::readOptions(int roundDigits) const
{
    FitOptions options;
    options.criterion = CriterionFromIndex(controls_.method.currentIndex());
    options.permissible = controls_.permissible.isChecked();
    options.roundDigits = roundDigits;
    options.jobs = jobs_ > 0 ? jobs_ : std::max(1, QThread::idealThreadCount());
    options.threads = &WindowRunThreads();  // behind the GUI thread, which redraws meanwhile
    return options;
}

void WindowRun::runFromClick(const FitOptions& options, const std::function<void()>& run)
{
    const Scope scope(*this);
    resultWritten_ = false;
    options_ = options;
    seconds_ = 0;
    forgetReport();  // the boxes and their tooltips keep the last values until the run writes its own
    try {
        run();
    } catch (...) {
        // Ended by an error: the plot shows the table as the run left it, before the report.
        if (!resultWritten_) host_.plotTable();
        showSummary();
        recordStep();
        throw;
    }
    recordStep();
    // A run that wrote no result (cancelled before a start ended) still has its starts to report.
    if (!report_ && startsMade() > 0) recordReport();
    showSummary();  // none to report: the note that a run computes goes
    if (!resultWritten_) host_.plotTable();
}

void WindowRun::resultWritten() noexcept
{
    resultWritten_ = true;
    recordReport();
}

void WindowRun::recordReport() noexcept
{
    try {
        report_ = host_.makeRunReport(options_, seconds_);
    } catch (const std::exception&) {
        report_.reset();  // a report that cannot be reckoned is left out; the result stands
    }
    try {
        showSummary();
        host_.runReportChanged();
    } catch (const std::exception&) {
    }
}

void WindowRun::forgetReport()
{
    report_.reset();
    host_.runReportChanged();
    showSummary();
}

void WindowRun::showSummary() { RunStateView::ShowSummary(controls_.plot, report_, state() != RunState::Idle); }

void WindowRun::stateChanged(RunState state)
{
    view_.stateChanged(state);
    if (state == RunState::Starting) showSummary();  // the note that a run computes
}

// --- undo and redo of the model -------------------------------------------------------------

void WindowRun::resetHistory() { history_.reset(host_.captureModel()); }

void WindowRun::recordStep() noexcept
{
    if (restoring_) return;
    try {
        history_.record(host_.captureModel());
    } catch (const std::exception&) {
        // out of memory: the step is not kept, the model stands
    }
}

void WindowRun::changeModel(const std::function<void()>& change)
{
    try {
        change();
    } catch (...) {
        if (!active_) recordStep();
        throw;
    }
    if (!active_) recordStep();
}

void WindowRun::undo()
{
    if (active_) return;
    if (const ModelSnapshot* state = history_.undo()) restore(*state);
}

void WindowRun::redo()
{
    if (active_) return;
    if (const ModelSnapshot* state = history_.redo()) restore(*state);
}

QMenu& WindowRun::buildUndoMenu(QWidget& window, const UndoMenuNames& names)
{
    const auto guardedUndo = [this] { Guarded(ui_, [this] { undo(); }); };
    const auto guardedRedo = [this] { Guarded(ui_, [this] { redo(); }); };
    auto* undoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &window);
    QObject::connect(undoKey, &QShortcut::activated, &window, guardedUndo);
    auto* redoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &window);
    QObject::connect(redoKey, &QShortcut::activated, &window, guardedRedo);

    StringGrid& grid = controls_.grid;
    auto* menu = new QMenu(&grid);
    menu->setObjectName(QString::fromLatin1(names.menu));
    QAction* undoAction = menu->addAction(QStringLiteral("Undo (Ctrl+Z)"), &window, guardedUndo);
    undoAction->setObjectName(QString::fromLatin1(names.undo));
    QAction* redoAction = menu->addAction(QStringLiteral("Redo (Ctrl+Shift+Z)"), &window, guardedRedo);
    redoAction->setObjectName(QString::fromLatin1(names.redo));
    QObject::connect(menu, &QMenu::aboutToShow, &window, [this, undoAction, redoAction] {
        undoAction->setEnabled(!active_ && history_.canUndo());
        redoAction->setEnabled(!active_ && history_.canRedo());
    });
    grid.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&grid, &QWidget::customContextMenuRequested, menu,
                     [menu, &grid](const QPoint& at) { menu->popup(grid.mapToGlobal(at)); });
    return *menu;
}

void WindowRun::restore(const ModelSnapshot& state)
{
    restoring_ = true;
    try {
        for (int row = kNuggetRow; row < kTableRows && static_cast<std::size_t>(row) < state.ticks.size(); ++row)
            controls_.grid.setChecked(kCheckColumn, row, state.ticks[static_cast<std::size_t>(row)]);
        RestoreCells(controls_.table, state);
        controls_.method.setCurrentIndex(state.method);
        forgetReport();  // the run summary was of the model undone
        host_.showRestoredStep(state);
    } catch (...) {
        restoring_ = false;
        throw;
    }
    restoring_ = false;
}

} // namespace kardel
