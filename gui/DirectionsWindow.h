// The Directions window: the blocks of a file with a role each, the angles of the major
// direction, the structure table of one anisotropic model, its live Fit Error, the joint Run and
// the export, and the plot of every used direction.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fit/DirectionalFit.h"
#include "core/io/VariogramBlocks.h"
#include "gui/BackgroundRun.h"
#include "gui/GridModelTable.h"
#include "gui/RunStateView.h"
#include "gui/WindowRun.h"
#include "gui/widgets/StringGrid.h"
#include "shell/DirectionalRun.h"
#include "shell/ModelHistory.h"
#include "shell/DirectionsTable.h"
#include "shell/RunReportText.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace kardel {

class SavedLine;

class PlatformUi;
class PlotWindow;

inline constexpr char kDirectionsCaptionText[] = "Directions";
inline constexpr const char* kRunCaptionTextOfDirections = kRunCaptionText;
inline constexpr const char* kCancelCaptionTextOfDirections = kCancelCaptionText;
// One fit at a time: a run of one window would run nested inside the other's.
inline constexpr char kDirectionsRunActiveText[] =
    "A fit is running in the Directions window: cancel it there or wait for its end.";
inline constexpr char kMainRunActiveText[] = "A fit is running in the main window: cancel it there or wait for its end.";

// A window of its own, kept with its parent (the main window). Every handler runs inside
// Guarded, so that an error of the core reaches the default error report. Role changes, cell
// edits, moves of the current cell and the Method list recompute the Fit Error boxes and the plot
// from the table's texts; a run computes on another thread while this window keeps taking events,
// and writes its best model into the table when it ends.
class DirectionsWindow : public QWidget, private DirectionalRunObserver, private WindowRunHost {
    Q_OBJECT

public:
    explicit DirectionsWindow(PlatformUi& ui, QWidget* parent = nullptr);
    ~DirectionsWindow() override;

    // The blocks of the file `fileName`, each with its first role (DefaultRoles); the progress
    // bar starts again. (The main window loads nothing while a run computes here.)
    void setBlocks(std::vector<VariogramBlock> blocks, const QString& fileName);

    // What no control shows, for tests and for the main window (sessions, the experimental
    // variogram's hand-over). The controls themselves are found by their object names
    // (docs/controls.md): "RoleBox1", "Ang1Edit", "DirectionsGrid", "DirectionsRunButton", ...

    // The role chosen for each block, in the file's order (nullopt: unused), and the angles of
    // the major direction as typed.
    struct DirectionChoice {
        std::vector<std::optional<Role>> roles;
        std::array<std::string, 3> angles;
    };
    [[nodiscard]] DirectionChoice directionChoice() const;
    // Sets the role boxes (the first blocks, as far as `choice.roles` goes) and the angle boxes,
    // then takes the roles as a choice in a role box does (an error of it is reported).
    void chooseDirections(const DirectionChoice& choice);
    // The model as a session keeps it: ticks, texts and method, without the Fit Error texts
    // (they are measured again when it opens); and the permissible box.
    [[nodiscard]] ModelSnapshot sessionModel() const;
    [[nodiscard]] bool permissibleChosen() const;
    // A session's model (ticks, texts, method) and permissible box: one step of the history, the
    // Fit Error boxes measured on the blocks as they are now.
    void openSessionModel(const ModelSnapshot& state, bool permissible);

    [[nodiscard]] const ModelHistory& modelHistory() const { return run_->history(); }
    // After an export: "Saved to PATH" in the progress bar for a few seconds; empty after.
    [[nodiscard]] QString savedLineText() const;
    [[nodiscard]] ModelTable& table() { return *table_; }
    [[nodiscard]] const std::vector<VariogramBlock>& blocks() const { return blocks_; }
    // The data of the roles as they stand; nullptr while the roles are not valid.
    [[nodiscard]] const DirectionalData* data() const { return data_.get(); }
    [[nodiscard]] const RoleAssignment& roles() const { return roles_; }
    [[nodiscard]] const DirectionalRunController& runController() const { return run_->controller(); }
    // True from a click on Run or Refine until that run's handler returns.
    [[nodiscard]] bool runActive() const { return run_->active(); }
    // The summary and warnings of the last joint run on the roles as they stand (none before a
    // run, after new blocks or roles, or for a run that made no start or ended by an error):
    // shown beside the plot and in the Fit Error box's tooltip.
    [[nodiscard]] const std::optional<RunReportWithWarnings>& lastRunReport() const { return run_->report(); }
    // The threads of the next runs: 0 (the default) every core, else that many.
    void setRunJobs(int jobs) { run_->setJobs(jobs); }
    // Tells whether another window's fit runs: Run then shows kMainRunActiveText and starts nothing.
    void setOtherRunActive(std::function<bool()> otherRunActive)
    {
        run_->setOtherRun(std::move(otherRunActive), kMainRunActiveText);
    }
    // The plot window, created by the first click on Plot (nullptr before).
    [[nodiscard]] PlotWindow* plotWindow() const { return plot_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Every control, by its object name.
    void buildControls();
    void connectControls();
    void rebuildBlockList();
    void applyRoles();
    void showRangeHeaders();
    void showTypedFitError();
    void showFitErrorTexts(const DirectionalFitErrorTexts& texts);
    void guarded(void (DirectionsWindow::*handler)());
    [[nodiscard]] bool plotShown() const;
    [[nodiscard]] std::array<std::string, kRoleCount> directionNames() const;
    [[nodiscard]] std::array<std::string, 3> angleTexts() const;
    [[nodiscard]] int roundDigits() const;

    // Event handlers.
    void onRoleChanged();
    void onRunClicked();
    void onRefineClicked();
    void startRun(bool refine);
    void onExportClicked();
    void onPlotClicked();
    void onMethodChanged();
    void onCheckBoxClicked(int col, int row, bool checked);
    void onCellsChanged(int col, int row);
    void onCellChanging(int fromCol, int fromRow, int toCol, int toRow);

    // DirectionalRunObserver
    void runStateChanged(RunState state) override;
    void progressRangeChanged(int maximum) override;
    void progressChanged(int position) override;
    void bestSoFar(const DirectionalModel& best, double bestError) override;
    void fitErrorTextChanged(const DirectionalFitErrorTexts& texts) override;
    // WindowRunHost
    void lockForRun(bool locked) override;
    [[nodiscard]] std::optional<RunReportWithWarnings> makeRunReport(const FitOptions& options,
                                                                    double seconds) const override;
    void runReportChanged() override;
    void plotTable() noexcept override;
    // The model with the Fit Error boxes as one text: the total, then Major, Minor and Vertical.
    [[nodiscard]] ModelSnapshot captureModel() const override;
    void showRestoredStep(const ModelSnapshot& state) override;

    // Controls, by their object names.
    QGroupBox* blocksGroup = nullptr;     // "BlocksGroup"
    std::vector<QLabel*> blockLabels;     // "BlockLabel1", ...
    std::vector<QComboBox*> roleBoxes;    // "RoleBox1", ...: unused, Major, Minor, Vertical
    QLabel* roleProblemLabel = nullptr;   // "RoleProblemLabel": what is wrong with the roles, in red; empty when fine
    std::array<QLineEdit*, 3> angleEdits{};  // "Ang1Edit", "Ang2Edit", "Ang3Edit"
    StringGrid* grid = nullptr;           // "DirectionsGrid"
    QComboBox* methodBox = nullptr;       // "DirectionsMethodBox"
    QCheckBox* permissibleBox = nullptr;  // "DirectionsPermissibleCheckBox"
    QLineEdit* fitErrorEdit = nullptr;    // "DirectionsFitErrorEdit": the total
    std::array<QLineEdit*, kRoleCount> roleErrorEdits{};  // "MajorErrorEdit", "MinorErrorEdit", "VerticalErrorEdit"
    QPushButton* runButton = nullptr;     // "DirectionsRunButton": Run, or Cancel while the run iterates
    QPushButton* refineButton = nullptr;  // "DirectionsRefineButton": one start from the table's model
    QPushButton* exportButton = nullptr;  // "DirectionsExportButton"
    QPushButton* plotButton = nullptr;    // "DirectionsPlotButton"
    QProgressBar* progressBar = nullptr;  // "DirectionsProgressBar"

    PlatformUi& ui_;
    std::vector<VariogramBlock> blocks_;
    RoleAssignment roles_;
    std::shared_ptr<const DirectionalData> data_;  // shared with a run in progress
    std::optional<GridModelTable> table_;
    // The joint run, its look over runButton, the options and progressBar, and the undo steps
    // of the model (a new history for every file's blocks).
    std::optional<WindowRunOf<DirectionalRunController, DirectionalBackgroundRun>> run_;
    QString plotSubject_;    // the file's name, ahead of the plot's title
    SavedLine* savedLine_ = nullptr;  // "Saved to ..." in the progress bar after an export
    QVBoxLayout* blockListLayout_ = nullptr;
    PlotWindow* plot_ = nullptr;
    bool fillingRoles_ = false;  // the program sets the role boxes: no role handler
    QString exportFolder_;
};

} // namespace kardel
