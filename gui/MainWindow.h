// The main window: input file, model table, fit options, Run and About, progress bar.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <optional>
#include <string>

#include "shell/FitRun.h"
#include "gui/Glyphs.h"
#include "core/io/VariogramReader.h"
#include "gui/widgets/StringGrid.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QToolButton;
class PlotWindow;

namespace kardel {

class AboutBox;
class PlatformUi;

inline constexpr char kMainCaptionText[] = "Kardel 6.0 ";
inline constexpr char kRunCaptionText[] = "Run";
inline constexpr char kCancelCaptionText[] = "Cancel";
inline constexpr char kPlotButtonCaptionText[] = "Plot";
inline constexpr char kNoEditorStartedText[] =
    "No text editor could be started. Set VISUAL or EDITOR to the command of your editor.";

// Form1. Every event handler runs inside Guarded, so that an error of the core reaches the
// default error report; the handlers read the controls, call the core and write the result.
// During a fitting run the window's events are processed once per iteration of the
// minimiser, so the other handlers (and a Cancel click on the Run button) run nested in it.
//
// The variogram plot window, shown by the Plot button, follows the window: it redraws the
// model of the table on the events that recompute the Fit Error box, after every load and when
// a run has written its result, and the best model so far after every start of a run. It
// draws only while it is shown, and nothing it does reaches the user as an error.
class MainWindow : public QWidget, public FitHost {
    Q_OBJECT

public:
    explicit MainWindow(PlatformUi& ui, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The one About box, created hidden right after this window.
    void SetAboutBox(AboutBox* box) { FAboutBox = box; }

    // Controls, by their form names.
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    StringGrid* AdvStringGrid1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLabel* Label8 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    std::array<QPixmap, kGlyphCount> ImageList;

    // Event handlers.
    void FormCreate();
    void SpeedButton1Click();  // browse for the input file and load it
    void SpeedButton5Click();  // open the input file in the text editor
    void SpeedButton3Click();  // About
    void SpeedButton4Click();  // Plot
    void SpeedButton6Click();  // Run, or Cancel while a run is iterating
    void SpeedButton2Click();  // Export To WinGslib
    void AdvStringGrid1GetEditorType(int col, int row, EditorKind& kind);
    void AdvStringGrid1CheckBoxClick(int col, int row, bool checked);
    void AdvStringGrid1CellsChanged(int col, int row);
    void AdvStringGrid1CellChanging(int fromCol, int fromRow, int toCol, int toRow);
    void ComboBox2Change();

    // FitHost: what the fitting run needs of the window.
    void ShowMessage(const std::string& text) override;
    void ProcessMessages() override;
    void KeepResponsive() override;
    void SetCancelLook(bool cancel) override;
    void SetMethodEnabled(bool enabled) override;
    [[nodiscard]] int MethodIndex() const override;
    void SetProgressMax(int maximum) override;
    void SetProgress(int position) override;
    void SetFitErrorText(const std::string& text) override;
    [[nodiscard]] int RoundDigits() const override;
    void StartCompleted(const FitWorkspace& ws) override;

    [[nodiscard]] const VariogramData& Data() const { return FData; }
    [[nodiscard]] const FitSession& Session() const { return FSession; }
    [[nodiscard]] ModelTable& modelTable() { return *FTable; }
    // True from a click on Run until that run's handler returns.
    [[nodiscard]] bool RunActive() const { return FRunActive; }
    // The plot window, created by the first click on Plot (nullptr before), owned by this window.
    [[nodiscard]] PlotWindow* plotWindow() const { return FPlot; }
    // How often the plot has been drawn since this window was created.
    [[nodiscard]] int PlotDrawCount() const { return FPlotDraws; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void ShowTypedFitError();
    void ShowFitErrorBox(const QString& text);
    void RunGuarded(void (MainWindow::*handler)());
    [[nodiscard]] bool PlotShown() const;
    // The plot of the model typed into the table, titled with the Fit Error box's text.
    void PlotTable() noexcept;
    // The plot of the best model of a run so far.
    void PlotBest(const FitWorkspace& ws) noexcept;
    // The plot of what the window stands for now: the best model so far during a run, else the table.
    void RefreshPlot() noexcept;

    PlatformUi& FUi;
    VariogramData FData;  // the lag table and maxGammaLag
    FitSession FSession;  // the fitting workspace and the Running flag
    std::optional<GridModelTable> FTable;  // over AdvStringGrid1
    AboutBox* FAboutBox = nullptr;
    PlotWindow* FPlot = nullptr;  // a child window, deleted with this one
    int FPlotDraws = 0;
    bool FFitErrorOfOtherData = false;  // a load since the Fit Error box was last written
    bool FRunActive = false;
    bool FRunResultPlotted = false;  // the current run has written its result and plotted it
    QElapsedTimer FSinceEvents;  // since the run last let the window process its events
    bool FClosing = false;  // closed during a run: the run ends without its closing message
    std::string FMoveError;  // the error that the last move of the current cell reported, if any
};

} // namespace kardel
