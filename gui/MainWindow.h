// The main window: input file, model table, fit options, Run and About, progress bar.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"
#include "gui/BackgroundRun.h"
#include "gui/BlockPickDialog.h"
#include "gui/GridModelTable.h"
#include "gui/RunStateView.h"
#include "gui/WindowRun.h"
#include "gui/Glyphs.h"
#include "gui/widgets/StringGrid.h"
#include "shell/Comparison.h"
#include "shell/MessageSink.h"
#include "shell/ModelHistory.h"
#include "shell/RunController.h"
#include "shell/RunReportText.h"

class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QToolButton;
namespace kardel {

class SavedLine;

class AboutBox;
class DirectionsWindow;
class PlatformUi;
class PlotWindow;
class VariogramWindow;

inline constexpr char kMainCaptionText[] = "Kardel 6.0 ";
inline constexpr char kRefineCaptionText[] = "Refine";
inline constexpr char kPlotButtonCaptionText[] = "Plot";
inline constexpr char kDirectionsButtonCaptionText[] = "Directions";
// The second line of a load's error message for a name that is not a regular file.
inline constexpr char kNotARegularFileText[] = "It is not a regular file (a folder, a pipe or a device is not read).";
inline constexpr char kNoEditorStartedText[] =
    "No text editor could be started. Set VISUAL or EDITOR to the command of your editor.";

// Form1. Every event handler runs inside Guarded, so that an error of the core reaches the
// default error report; the handlers read the controls, call the core and write the result.
// A fitting run computes on every core away from the GUI thread (BackgroundRun) while the Run
// handler keeps an event loop going, so the other handlers (and a Cancel click on the Run
// button) run nested in it. The run works on copies of the lags and the options taken at the
// click; the result cells are written on the GUI thread when it ends.
//
// The variogram plot window, shown by the Plot button, follows the window: it redraws the
// model of the table on the events that recompute the Fit Error box, after every load and when
// a run has written its result, and the best model so far after every start of a run. It
// draws only while it is shown, and nothing it does reaches the user as an error.
class MainWindow : public QWidget, private RunObserver, private MessageSink, private WindowRunHost {
    Q_OBJECT

public:
    explicit MainWindow(PlatformUi& ui, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The one About box, created hidden right after this window.
    void setAboutBox(AboutBox* box) { aboutBox_ = box; }

    // Loads `path` as Browse does when it is chosen there: the file box, the load's message,
    // the plot, the recent files and the folder of the file dialogs.
    void openFile(const QString& path);
    // The same for a name given as bytes, as the system has it: a name that is not text in the
    // locale's encoding (not UTF-8) is loaded all the same and shown as well as it can be.
    void openLocalFile(const std::string& localPath);
    // The program's command line: the first argument after the program's name (after "--"
    // when there is one) is loaded as by openFile; the rest is not looked at.
    void openStartupArguments(const QStringList& arguments);
    // The same over the program's arguments as bytes (argv), so that a name that is not text loads too.
    void openStartupArguments(int argc, const char* const* argv);
    // Save session (Ctrl+S) and Open session (Ctrl+Shift+O), also in the table's menu; a
    // ".kardel" file opened as a file (the command line, a drop, the recent files) opens as a session.
    void saveSessionFile(const std::string& localPath);
    void openSessionFile(const std::string& localPath);

    // What no control shows, for tests and for the windows that follow this one. The controls
    // themselves are found by their object names (docs/controls.md).

    // The threads of the next runs: 0 (the default) every core, else that many (a run of a known
    // length, e.g. for a test that acts while it computes).
    void setRunJobs(int jobs) { run_->setJobs(jobs); }
    // How a file of several blocks asks the user for a block (BlockPickDialog::ask unless set).
    void setBlockChooser(std::function<BlockChoice(const std::vector<VariogramBlock>&)> chooser)
    {
        blockChooser_ = std::move(chooser);
    }
    // The lag table and maxGammaLag of the file loaded.
    [[nodiscard]] const VariogramData& data() const { return data_; }
    // The model table over the grid, as the run and the export read it.
    [[nodiscard]] ModelTable& modelTable() { return *table_; }
    // The run behind the Run button: its state and the summary of the last run.
    [[nodiscard]] const RunController& runController() const { return run_->controller(); }
    // True from a click on Run or Refine until that run's handler returns.
    [[nodiscard]] bool runActive() const { return run_->active(); }
    // The summary and warnings of the last run on the loaded lags (none before a run, after a
    // load, or for a run that made no start or ended by an error): shown beside the plot, and in
    // the Fit Error box's tooltip while the box holds that run's best error.
    [[nodiscard]] const std::optional<RunReportWithWarnings>& lastRunReport() const { return run_->report(); }
    [[nodiscard]] const ModelHistory& modelHistory() const { return run_->history(); }
    [[nodiscard]] const std::optional<KeptModel>& keptModel() const { return kept_; }
    // The blocks of the file loaded last (one for a file of one block; none after a failed load).
    [[nodiscard]] const std::vector<VariogramBlock>& fileBlocks() const { return fileBlocks_; }
    // Where the open and save dialogs start: the folder of the file loaded last, or of the last
    // export; empty (the working directory) before either.
    [[nodiscard]] const QString& dialogFolder() const { return dialogFolder_; }
    // After Export and Save session: "Saved to PATH" in the progress bar for a few seconds.
    [[nodiscard]] QString savedLineText() const;
    // The windows this one opens, created by their first opening (nullptr before), owned by this one.
    [[nodiscard]] DirectionsWindow* directionsWindow() const { return directions_; }
    [[nodiscard]] PlotWindow* plotWindow() const { return plot_; }
    [[nodiscard]] VariogramWindow* variogramWindow() const { return variogram_; }
    // How often the plot has been drawn since this window was created.
    [[nodiscard]] int plotDrawCount() const { return plotDraws_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Run = WindowRunOf<RunController, BackgroundRun>;

    // Every control, by its form name, with its glyph, caption and first contents.
    void buildControls();
    void connectControls();
    // Keyboard, tooltips, the recent files and the kept window place (MainWindowDesktop.cpp).
    void buildDesktopConveniences();
    // The Variogram button's menu and key (MainWindowVariogram.cpp).
    void connectVariogramOpener();
    void fillRecentMenu();
    void guarded(void (MainWindow::*handler)());

    // Event handlers.
    void onBrowseClicked();  // browse for the input file and load it
    void onEditClicked();  // open the input file in the text editor
    void onAboutClicked();  // About
    void onPlotClicked();  // Plot
    void onDirectionsClicked();  // Directions: the Directions window for the file loaded
    // The Experimental variogram window (MainWindowVariogram.cpp), with a point data file
    // opened in it when one is given; "Open gamv parameters..." from its button's menu.
    void openVariogramWindow(const QString& dataPath = {});
    void onGamvParametersClicked();
    void onRunClicked();  // Run, or Cancel while a run is iterating
    void onRefineClicked();  // Refine, or Cancel while a run is iterating
    void startRun(bool refine);
    void onCancelKey();  // Escape: cancels a run that iterates
    // Keep for comparison and Clear comparison of the plot window; the comparison in the panel.
    void onSaveSession();
    void onOpenSession();
    void onKeepForComparison();
    void onClearComparison();
    void onExportClicked();  // Export To WinGslib
    void onEditorKindRequested(int col, int row, EditorKind& kind);
    void onCheckBoxClicked(int col, int row, bool checked);
    void onCellsChanged(int col, int row);
    void onCellChanging(int fromCol, int fromRow, int toCol, int toRow);
    void onMethodChanged();

    void showKept() noexcept;
    void showComparison() noexcept;
    void showSavedLine(const QString& path);
    // The plot's subject: the file's name, and the block of a file of several.
    [[nodiscard]] QString plotSubject() const;
    // The digits of the results and the tolerance (the hidden Round box).
    [[nodiscard]] int roundDigits() const;
    [[nodiscard]] QString fitErrorToolTip(const QString& text) const;
    void restorePlotPlace();
    void showTypedFitError();
    // showTypedFitError without its report: a load measures the table's model on its new lags.
    void showTypedFitErrorQuietly() noexcept;
    void showFitErrorBox(const QString& text);
    [[nodiscard]] bool plotShown() const;
    // The plot of the best model of a run so far.
    void plotBest(const NestedModel& best, double bestError) noexcept;
    // The plot of what the window stands for now: the best model so far during a run, else the table.
    void refreshPlot() noexcept;
    void drawPendingBest() noexcept;

    // MessageSink: the run's messages, as modal boxes while the window is open.
    void showMessage(const std::string& text) override;
    // RunObserver: what the window shows of a run beside the table.
    void runStateChanged(RunState state) override;
    void progressRangeChanged(int maximum) override;
    void progressChanged(int position) override;
    void fitErrorTextChanged(const std::string& text) override;
    void bestSoFar(const NestedModel& best, double bestError) override;
    void processEvents() override;
    void keepAlive() override;
    // WindowRunHost: the window's part of its run and of its undo steps.
    void lockForRun(bool locked) override;
    [[nodiscard]] std::optional<RunReportWithWarnings> makeRunReport(const FitOptions& options,
                                                                    double seconds) const override;
    void runReportChanged() override;
    // The plot of the model typed into the table, titled with the Fit Error box's text.
    void plotTable() noexcept override;
    [[nodiscard]] ModelSnapshot captureModel() const override;
    void showRestoredStep(const ModelSnapshot& state) override;

    // Controls, by their form names.
    QGroupBox* inputGroup = nullptr;
    QLabel* fileLabel = nullptr;
    QLineEdit* fileEdit = nullptr;
    QToolButton* browseButton = nullptr;
    QToolButton* editButton = nullptr;
    QGroupBox* modelGroup = nullptr;
    StringGrid* modelGrid = nullptr;
    QToolButton* exportButton = nullptr;
    QGroupBox* optionsGroup = nullptr;
    QLabel* methodLabel = nullptr;
    QComboBox* methodBox = nullptr;
    QCheckBox* permissibleBox = nullptr;  // "PermissibleCheckBox"
    QLabel* fitErrorLabel = nullptr;
    QLineEdit* fitErrorEdit = nullptr;
    QLabel* roundLabel = nullptr;
    QSpinBox* roundDigitsBox = nullptr;
    QToolButton* runButton = nullptr;
    QToolButton* refineButton = nullptr;  // one start from the table's model (F6)
    QToolButton* aboutButton = nullptr;
    QToolButton* plotButton = nullptr;
    QToolButton* directionsButton = nullptr;  // "DirectionsButton", under Plot
    QToolButton* variogramButton = nullptr;   // "VariogramButton": the Experimental variogram window
    QProgressBar* progressBar = nullptr;
    std::array<QPixmap, kGlyphCount> glyphs_;

    PlatformUi& ui_;
    VariogramData data_;  // the lag table and maxGammaLag
    std::optional<GridModelTable> table_;  // over modelGrid
    // The run behind Run and Refine, its look over runButton, the options and progressBar, and
    // the undo steps of the model.
    std::optional<Run> run_;
    struct PendingBest {
        NestedModel model;
        double bestError = 0;
    };
    std::optional<PendingBest> pendingBest_;  // the best so far not drawn yet
    bool bestDrawPosted_ = false;
    QElapsedTimer sinceBestDrawn_;  // since the best so far was last drawn
    AboutBox* aboutBox_ = nullptr;
    PlotWindow* plot_ = nullptr;  // a child window, deleted with this one
    int plotDraws_ = 0;
    QElapsedTimer sinceEvents_;  // since the run last let the window process its events
    bool closing_ = false;  // closed during a run: the run ends without its closing message
    std::string moveError_;  // the error that the last move of the current cell reported, if any
    std::optional<KeptModel> kept_;  // pinned by Keep for comparison; a file load clears it
    std::optional<int> loadedBlock_;  // the block (from 1) of a file of several that was loaded
    SavedLine* savedLine_ = nullptr;  // "Saved to ..." in the progress bar
    QString dialogFolder_;  // see dialogFolder()
    std::string localPath_;  // the name of the file loaded last, as bytes
    std::vector<VariogramBlock> fileBlocks_;  // see fileBlocks()
    int fileLoads_ = 0;        // loads so far: the Directions window follows the file loaded
    int directionsLoad_ = -1;  // the load whose blocks the Directions window holds
    std::function<BlockChoice(const std::vector<VariogramBlock>&)> blockChooser_;
    DirectionsWindow* directions_ = nullptr;  // a child window, deleted with this one
    VariogramWindow* variogram_ = nullptr;    // a child window, deleted with this one
    bool fitErrorShowsRun_ = false;  // the Fit Error box holds the last run's best error
};

} // namespace kardel
