// The main window: input file, model table, fit options, Run and About, progress bar.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <array>
#include <optional>
#include <string>

#include "FitRun.h"
#include "Glyphs.h"
#include "InputFile.h"
#include "StringGrid.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QToolButton;

namespace kardel {

class TAboutBox;
class TPlatformUi;

inline constexpr char SMainCaption[] = "Kardel 6.0 ";
inline constexpr char SRunCaption[] = "Run";
inline constexpr char SCancelCaption[] = "Cancel";

// Form1. Every event handler runs inside Guarded, so that an error of the core reaches the
// default error report; the handlers read the controls, call the core and write the result.
// During a fitting run the window's events are processed once per iteration of the
// minimiser, so the other handlers (and a Cancel click on the Run button) run nested in it.
class TForm1 : public QWidget, public TFitHost {
    Q_OBJECT

public:
    explicit TForm1(TPlatformUi& ui, QWidget* parent = nullptr);
    ~TForm1() override;

    // The one About box, created hidden right after this window.
    void SetAboutBox(TAboutBox* box) { FAboutBox = box; }

    // Controls, by their form names.
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    TStringGrid* AdvStringGrid1 = nullptr;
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
    QProgressBar* ProgressBar1 = nullptr;
    std::array<QPixmap, GlyphCount> ImageList;

    // Event handlers.
    void FormCreate();
    void SpeedButton1Click();  // browse for the input file and load it
    void SpeedButton5Click();  // open the input file in the text editor
    void SpeedButton3Click();  // About
    void SpeedButton6Click();  // Run, or Cancel while a run is iterating
    void SpeedButton2Click();  // Export To WinGslib
    void AdvStringGrid1GetEditorType(int col, int row, TEditorType& kind);
    void AdvStringGrid1CheckBoxClick(int col, int row, bool checked);
    void AdvStringGrid1CellsChanged(int col, int row);
    void AdvStringGrid1CellChanging(int fromCol, int fromRow, int toCol, int toRow);
    void ComboBox2Change();

    // TFitHost: what the fitting run needs of the window.
    void ShowMessage(const std::string& text) override;
    void ProcessMessages() override;
    void SetCancelLook(bool cancel) override;
    void SetMethodEnabled(bool enabled) override;
    [[nodiscard]] int MethodIndex() const override;
    void SetProgressMax(int maximum) override;
    void SetProgress(int position) override;
    void SetFitErrorText(const std::string& text) override;
    [[nodiscard]] int RoundDigits() const override;

    [[nodiscard]] const TVariogramData& Data() const { return FData; }
    [[nodiscard]] const TFitSession& Session() const { return FSession; }
    [[nodiscard]] TModelTable& ModelTable() { return *FTable; }
    // True from a click on Run until that run's handler returns.
    [[nodiscard]] bool RunActive() const { return FRunActive; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void ShowTypedFitError();
    void RunGuarded(void (TForm1::*handler)());

    TPlatformUi& FUi;
    TVariogramData FData;  // the lag table and MaxGammaLag
    TFitSession FSession;  // the fitting workspace and the Running flag
    std::optional<TGridModelTable> FTable;  // over AdvStringGrid1
    TAboutBox* FAboutBox = nullptr;
    bool FRunActive = false;
    bool FClosing = false;  // closed during a run: the run ends without its closing message
};

} // namespace kardel
