// The main window and its event handlers.
#include "gui/MainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include <exception>
#include <utility>

#include "gui/AboutBox.h"
#include "core/model/Criteria.h"
#include "shell/FormatValue.h"
#include "shell/ExportCommand.h"
#include "gui/widgets/PlatformUi.h"
#include "gui/PlotWindow.h"
#include "shell/TypedModel.h"
#include "shell/LoadCommand.h"

namespace kardel {

namespace {

constexpr int kClientWidth = 547;
constexpr int kClientHeight = 306;

template <typename T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int left, int top)
{
    auto* label = Named(new QLabel(QString::fromLatin1(text), parent), name);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QRect& place)
{
    auto* button = Named(new QToolButton(parent), name);
    button->setGeometry(place);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(kGlyphSize, kGlyphSize));
    return button;
}

// A caption in bold 13-pixel type of the given colour, beside the glyph.
void StyleCaption(QToolButton* button, const char* caption, const QColor& colour)
{
    QFont font = button->font();
    font.setBold(true);
    font.setPixelSize(13);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::WindowText, colour);
    button->setPalette(palette);
    button->setText(QString::fromLatin1(caption));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A fitting run in progress, from the click on Run until its handler returns: the browse
// button is disabled meanwhile, so that the lag table is not replaced under the run.
class RunScope {
public:
    RunScope(bool& active, QWidget* browse) : FActive(active), FBrowse(browse)
    {
        FActive = true;
        FBrowse->setEnabled(false);
    }
    ~RunScope()
    {
        FActive = false;
        FBrowse->setEnabled(true);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    bool& FActive;
    QWidget* FBrowse;
};

} // namespace

MainWindow::MainWindow(PlatformUi& ui, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FUi(ui)
{
    BuildControls();
    FTable.emplace(*AdvStringGrid1);
    FormCreate();
}

MainWindow::~MainWindow()
{
    // The plot window goes first, while everything it is drawn from still stands.
    delete FPlot;
}

void MainWindow::BuildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setFont(UiFont(QStringLiteral("MS Sans Serif"), 11));
    setFixedSize(kClientWidth, kClientHeight);
    setWindowIcon(KardelIcon());

    // Input
    GroupBox1 = Named(new QGroupBox(QStringLiteral("Input"), this), "GroupBox1");
    GroupBox1->setGeometry(13, 16, 521, 57);
    Label1 = MakeLabel(GroupBox1, "Label1", "File", 12, 24);
    Edit1 = Named(new QLineEdit(GroupBox1), "Edit1");
    Edit1->setGeometry(41, 20, 416, 21);
    SpeedButton1 = MakeSpeedButton(GroupBox1, "SpeedButton1", {463, 18, 23, 22});
    SpeedButton5 = MakeSpeedButton(GroupBox1, "SpeedButton5", {488, 18, 23, 22});

    // Select Variogram Model: the model table and the export button
    GroupBox2 = Named(new QGroupBox(QStringLiteral("Select Variogram Model "), this), "GroupBox2");
    GroupBox2->setGeometry(13, 80, 257, 193);
    AdvStringGrid1 = Named(new StringGrid(kTableColumns, kTableRows, GroupBox2), "AdvStringGrid1");
    AdvStringGrid1->setGeometry(17, 24, 223, 132);
    // The longest row header must fit its 64-pixel column beside the text margins.
    AdvStringGrid1->setFont(FitFontToWidth(UiFont(QStringLiteral("Tahoma"), 11), QStringLiteral("Exponential"), 59));
    AdvStringGrid1->SetMultiLineCells(true);
    const std::array<int, kTableColumns> widths = {64, 25, 64, 64};
    for (int col = 0; col < kTableColumns; ++col) AdvStringGrid1->SetColWidth(col, widths[static_cast<std::size_t>(col)]);
    for (int row = 0; row < kTableRows; ++row) AdvStringGrid1->SetRowHeight(row, 21);
    AdvStringGrid1->setCell(kCheckColumn, kHeaderRow, QStringLiteral("       "));
    AdvStringGrid1->setCell(kCcColumn, kHeaderRow, QStringLiteral("       Cc"));
    AdvStringGrid1->setCell(kRangeColumn, kHeaderRow, QStringLiteral("        a"));
    for (int row = 0; row < kTableRows; ++row)
        AdvStringGrid1->setCell(kModelColumn, row, QString::fromLatin1(kRowHeaders[static_cast<std::size_t>(row)]));
    SpeedButton2 = MakeSpeedButton(GroupBox2, "SpeedButton2", {60, 160, 137, 25});
    SpeedButton2->setText(QStringLiteral("Export To WinGslib"));
    SpeedButton2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // Auto Modeling Options
    GroupBox5 = Named(new QGroupBox(QStringLiteral("Auto Modeling Options"), this), "GroupBox5");
    GroupBox5->setGeometry(277, 80, 257, 113);
    Label5 = MakeLabel(GroupBox5, "Label5", "Method", 8, 31);
    ComboBox2 = Named(new QComboBox(GroupBox5), "ComboBox2");
    ComboBox2->setGeometry(91, 28, 118, 21);
    ComboBox2->addItem(QString::fromLatin1(kLeastSquaresText));
    ComboBox2->addItem(QString::fromLatin1(kWeightedLeastSquaresText));
    ComboBox2->setCurrentIndex(0);
    {
        // The longer item must fit the text field beside the arrow (the interface font is wider
        // than the one the box was drawn for).
        QStyleOptionComboBox option;
        option.initFrom(ComboBox2);
        const QRect field =
            ComboBox2->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, ComboBox2);
        ComboBox2->setFont(FitFontToWidth(ComboBox2->font(), QString::fromLatin1(kWeightedLeastSquaresText), field.width() - 2));
    }
    Label2 = MakeLabel(GroupBox5, "Label2", "Fit Error", 8, 64);
    Edit6 = Named(new QLineEdit(GroupBox5), "Edit6");
    Edit6->setGeometry(90, 61, 119, 21);
    Edit6->setReadOnly(true);
    Label8 = MakeLabel(GroupBox5, "Label8", "Round", 12, 94);
    Label8->hide();
    SpinEdit1 = Named(new QSpinBox(GroupBox5), "SpinEdit1");
    SpinEdit1->setGeometry(66, 84, 63, 22);
    SpinEdit1->setRange(1, 8);
    SpinEdit1->setValue(kDefaultRoundDigits);
    SpinEdit1->hide();

    // Run, About and Plot.
    SpeedButton6 = MakeSpeedButton(this, "SpeedButton6", {277, 212, 77, 45});
    StyleCaption(SpeedButton6, kRunCaptionText, Qt::red);
    SpeedButton3 = MakeSpeedButton(this, "SpeedButton3", {367, 212, 77, 45});
    StyleCaption(SpeedButton3, "About", Qt::blue);
    SpeedButton4 = MakeSpeedButton(this, "SpeedButton4", {457, 212, 77, 45});
    StyleCaption(SpeedButton4, kPlotButtonCaptionText, Qt::darkGreen);

    ProgressBar1 = Named(new QProgressBar(this), "ProgressBar1");
    ProgressBar1->setGeometry(13, 276, 521, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    setTabOrder(Edit1, ComboBox2);
    setTabOrder(ComboBox2, Edit6);
    setTabOrder(Edit6, AdvStringGrid1);

    CentreOnScreen(*this);
}

void MainWindow::RunGuarded(void (MainWindow::*handler)())
{
    Guarded(FUi, [this, handler] { (this->*handler)(); });
}

void MainWindow::FormCreate()
{
    // Glyphs from the image list into the buttons.
    for (int i = 0; i < kGlyphCount; ++i) ImageList[static_cast<std::size_t>(i)] = Glyph(i);
    SpeedButton1->setIcon(ImageList[glOpenFolder]);
    SpeedButton3->setIcon(ImageList[glQuestionMark]);
    SpeedButton2->setIcon(ImageList[glFloppyDisk]);
    SpeedButton6->setIcon(ImageList[glRunTriangle]);
    SpeedButton5->setIcon(ImageList[glTextSheet]);
    SpeedButton4->setIcon(ImageList[glChart]);

    // The lag table (FData) starts empty. The model table: check boxes, the merged a header.
    for (int row = kNuggetRow; row <= kPowerRow; ++row) AdvStringGrid1->AddCheckBox(kCheckColumn, row, false);
    AdvStringGrid1->MergeCells(kRangeColumn, kHeaderRow, 1, 2);
    AdvStringGrid1->setCell(kRangeColumn, kHeaderRow, QString::fromLatin1(kMergedHeaderText));

    setWindowTitle(QString::fromLatin1(kMainCaptionText));
    Edit1->setReadOnly(true);
    AdvStringGrid1->setChecked(kCheckColumn, kNuggetRow, true);
    AdvStringGrid1->setChecked(kCheckColumn, kSphericalRow, true);

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { RunGuarded(&MainWindow::SpeedButton1Click); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { RunGuarded(&MainWindow::SpeedButton5Click); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { RunGuarded(&MainWindow::SpeedButton3Click); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { RunGuarded(&MainWindow::SpeedButton4Click); });
    connect(SpeedButton6, &QToolButton::clicked, this, [this] { RunGuarded(&MainWindow::SpeedButton6Click); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { RunGuarded(&MainWindow::SpeedButton2Click); });
    connect(ComboBox2, &QComboBox::activated, this, [this](int) { RunGuarded(&MainWindow::ComboBox2Change); });
    AdvStringGrid1->OnGetEditorType = [this](int col, int row, EditorKind& kind) {
        Guarded(FUi, [&] { AdvStringGrid1GetEditorType(col, row, kind); });
    };
    AdvStringGrid1->OnCheckBoxClick = [this](int col, int row, bool checked) {
        Guarded(FUi, [&] { AdvStringGrid1CheckBoxClick(col, row, checked); });
    };
    AdvStringGrid1->OnCellsChanged = [this](int col, int row) {
        Guarded(FUi, [&] { AdvStringGrid1CellsChanged(col, row); });
    };
    AdvStringGrid1->OnCellChanging = [this](int fromCol, int fromRow, int toCol, int toRow) {
        Guarded(FUi, [&] { AdvStringGrid1CellChanging(fromCol, fromRow, toCol, toRow); });
    };
}

// --- file buttons -------------------------------------------------------------------------

void MainWindow::SpeedButton1Click()
{
    const auto chosen = FUi.AskOpenFile({QStringLiteral("*.out"), QStringLiteral("*.*")}, 1);
    if (!chosen || chosen->isEmpty()) return;
    Edit1->setText(*chosen);
    LoadInputFile(LocalPath(Edit1->text()), FData, FUi);
    FFitErrorOfOtherData = true;  // the box still holds the value of the lags before
    PlotTable();  // the new points, or the note of an empty lag table after a failed load
}

void MainWindow::SpeedButton5Click()
{
    // Silent when the file box names no existing file.
    const QString path = Edit1->text();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    if (!FUi.StartEditor(path)) FUi.ShowError(kNoEditorStartedText);
}

void MainWindow::SpeedButton3Click()
{
    if (FAboutBox != nullptr) FAboutBox->ShowBox();
}

// --- variogram plot -----------------------------------------------------------------------

void MainWindow::SpeedButton4Click()
{
    // One window, created on first use and shown again (in front) by every later click.
    if (FPlot == nullptr) {
        FPlot = new PlotWindow(this);
        FPlot->PlaceBeside(*this);
    }
    FPlot->show();
    FPlot->raise();
    FPlot->activateWindow();
    RefreshPlot();
}

bool MainWindow::PlotShown() const { return FPlot != nullptr && FPlot->isVisible(); }

void MainWindow::PlotTable() noexcept
{
    if (!PlotShown()) return;
    try {
        // the title names no Fit Error that belongs to other lags
        const std::string fitError = FFitErrorOfOtherData ? std::string() : Edit6->text().toStdString();
        FPlot->Redraw(FData, *FTable, CriterionFromIndex(ComboBox2->currentIndex()), fitError);
        ++FPlotDraws;
    } catch (const std::exception&) {
        // the plot writes its own notes; anything beyond them leaves the last picture standing
    }
}

void MainWindow::PlotBest(const FitWorkspace& ws) noexcept
{
    if (!PlotShown()) return;
    try {
        FPlot->ShowBest(FData, ws, CriterionFromIndex(ComboBox2->currentIndex()), RoundDigits());
        ++FPlotDraws;
    } catch (const std::exception&) {
        // as for the table's plot: the last picture stands
    }
}

void MainWindow::RefreshPlot() noexcept
{
    if (FRunActive) PlotBest(FSession.Workspace);
    else PlotTable();
}

// --- fitting run --------------------------------------------------------------------------

void MainWindow::SpeedButton6Click()
{
    if (FRunActive) {
        // Re-entered from the run's event processing: a Cancel click. Once the run is already
        // cancelling, a further click must not start a second run nested inside the first.
        if (FSession.Running) FitRunClick(FSession, FData, *FTable, *this);
        return;
    }
    const RunScope scope(FRunActive, SpeedButton1);
    FRunResultPlotted = false;
    try {
        FitRunClick(FSession, FData, *FTable, *this);
    } catch (...) {
        // ended by an error: the plot shows the table as the run left it, before the report
        if (!FRunResultPlotted) PlotTable();
        throw;
    }
    if (!FRunResultPlotted) PlotTable();
}

void MainWindow::ShowMessage(const std::string& text)
{
    if (FClosing) return;  // the window is gone: no box is left behind
    FUi.ShowMessage(text);
}

void MainWindow::ProcessMessages()
{
    QCoreApplication::processEvents();
    FSinceEvents.start();
}

void MainWindow::KeepResponsive()
{
    // Inside a long line search: repaint and take clicks when the last event processing is a
    // while ago. Before the run iterates (Running not yet set) user input waits for the next
    // iteration, so a click there is not lost.
    constexpr qint64 kResponsiveMs = 40;
    if (FSinceEvents.isValid() && FSinceEvents.elapsed() < kResponsiveMs) return;
    QCoreApplication::processEvents(FSession.Running ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    FSinceEvents.start();
}

void MainWindow::SetCancelLook(bool cancel)
{
    SpeedButton6->setText(QString::fromLatin1(cancel ? kCancelCaptionText : kRunCaptionText));
    if (cancel) {
        // The stop square is drawn into the glyph over the picture it holds.
        QPixmap glyph = SpeedButton6->icon().pixmap(ImageList[glRunTriangle].size());
        QPainter painter(&glyph);
        painter.drawPixmap(0, 0, ImageList[glStopSquare]);
        painter.end();
        SpeedButton6->setIcon(glyph);
    } else {
        // Cleared, then the run triangle alone.
        SpeedButton6->setIcon(ImageList[glRunTriangle]);
    }
    SpeedButton6->repaint();
}

void MainWindow::SetMethodEnabled(bool enabled) { ComboBox2->setEnabled(enabled); }

int MainWindow::MethodIndex() const { return ComboBox2->currentIndex(); }

void MainWindow::SetProgressMax(int maximum) { ProgressBar1->setMaximum(maximum); }

void MainWindow::SetProgress(int position) { ProgressBar1->setValue(position); }

void MainWindow::ShowFitErrorBox(const QString& text)
{
    // A long value shows its start, where its magnitude can be read, and the whole in the tooltip.
    Edit6->setText(text);
    Edit6->setCursorPosition(0);
    Edit6->setToolTip(text);
}

void MainWindow::SetFitErrorText(const std::string& text)
{
    ShowFitErrorBox(QString::fromStdString(text));
    FFitErrorOfOtherData = false;
    // The run writes this box right after the result cells: the plot shows the result from there.
    if (FRunActive) {
        FRunResultPlotted = true;
        PlotTable();
    }
}

int MainWindow::RoundDigits() const { return SpinEdit1->value(); }

// The best model so far (BestX of the workspace); nothing escapes from the plot into the run.
void MainWindow::StartCompleted(const FitWorkspace& ws) { PlotBest(ws); }

// --- export -------------------------------------------------------------------------------

void MainWindow::SpeedButton2Click()
{
    // The dialog asks before replacing the file that is written, ".wgv" appended or not.
    const auto target = [](const QString& chosen, int filterIndex) {
        return QFile::decodeName(QByteArray::fromStdString(ExportFileName(LocalPath(chosen), filterIndex)));
    };
    const auto answer = FUi.AskSaveFile({QStringLiteral("*.wgv"), QStringLiteral("*.*")}, 1, target);
    if (!answer || answer->Path.isEmpty()) return;
    const std::string name = ExportFileName(LocalPath(answer->Path), answer->FilterIndex);
    WriteModelExport(*FTable, name, FUi);
}

// --- model table --------------------------------------------------------------------------

void MainWindow::AdvStringGrid1GetEditorType(int col, int /*row*/, EditorKind& kind)
{
    if (col == kCcColumn || col == kRangeColumn) kind = edFloat;
}

void MainWindow::AdvStringGrid1CheckBoxClick(int /*col*/, int row, bool checked)
{
    const std::string moveError = std::exchange(FMoveError, {});
    // Unticking a structure clears its parameters; the nugget's a cell is the merged header.
    if (!checked) {
        FTable->setCell(kCcColumn, row, {});
        if (row > kNuggetRow) FTable->setCell(kRangeColumn, row, {});
    }
    // The move onto the box was reckoned with the ticks before the click: the box follows the
    // ticks as they are now. An error that the move has just reported is not reported twice.
    try {
        ShowTypedFitError();
    } catch (const std::exception& e) {
        if (moveError.empty() || moveError != e.what()) throw;
    }
}

void MainWindow::ShowTypedFitError()
{
    try {
        const double value = ComputeTableFitError(*FTable, FData, CriterionFromIndex(ComboBox2->currentIndex()));
        ShowFitErrorBox(QString::fromStdString(FitErrorText(value, RoundDigits())));
        FFitErrorOfOtherData = false;
    } catch (...) {
        // The plot follows the same events, also when the fit error raises: it shows the reason
        // as its note before the error is reported.
        PlotTable();
        throw;
    }
    PlotTable();
}

void MainWindow::AdvStringGrid1CellsChanged(int /*col*/, int /*row*/)
{
    FMoveError.clear();
    ShowTypedFitError();
}

void MainWindow::AdvStringGrid1CellChanging(int /*fromCol*/, int /*fromRow*/, int /*toCol*/, int /*toRow*/)
{
    FMoveError.clear();
    try {
        ShowTypedFitError();
    } catch (const std::exception& e) {
        FMoveError = e.what();  // a click on a check box recomputes right after the move
        throw;
    }
}

void MainWindow::ComboBox2Change()
{
    FMoveError.clear();
    ShowTypedFitError();
}

// --- window -------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing during a run cancels it; the run then ends quietly and the program exits.
    if (FRunActive) {
        FClosing = true;
        FSession.Running = false;
    }
    if (FAboutBox != nullptr) FAboutBox->hide();
    if (FPlot != nullptr) FPlot->hide();
    QWidget::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    if (!FRunActive) FClosing = false;
    QWidget::showEvent(event);
}

} // namespace kardel
