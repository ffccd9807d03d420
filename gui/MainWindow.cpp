// The main window and its event handlers.
#include "gui/MainWindow.h"

#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "gui/AboutBox.h"
#include "gui/DirectionsWindow.h"
#include "gui/VariogramWindow.h"
#include "core/model/Criteria.h"
#include "shell/FormatValue.h"
#include "shell/ExportCommand.h"
#include "gui/widgets/PlatformUi.h"
#include "gui/PlotWindow.h"
#include "gui/Preferences.h"
#include "gui/RunSummaryPanel.h"
#include "gui/SavedLine.h"
#include "shell/Session.h"
#include "shell/DirectionsTable.h"
#include "shell/TypedModel.h"
#include "shell/LoadCommand.h"
#include "shell/VariogramSettings.h"
#include "core/model/Parameters.h"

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

} // namespace

MainWindow::MainWindow(PlatformUi& ui, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui_(ui)
{
    buildControls();
    table_.emplace(*modelGrid);
    run_.emplace(ui_, static_cast<WindowRunHost&>(*this), static_cast<MessageSink&>(*this), static_cast<RunObserver*>(this),
                 RunStateView(*runButton, {methodBox, permissibleBox}, *progressBar,
                              RunGlyphs{&glyphs_[Index(GlyphIndex::RunTriangle)], &glyphs_[Index(GlyphIndex::StopSquare)]}),
                 WindowRun::Controls{*modelGrid, *table_, *methodBox, *permissibleBox, plot_});
    run_->setOtherRun([this] { return directions_ != nullptr && directions_->runActive(); }, kDirectionsRunActiveText);
    connectControls();
    connectVariogramOpener();
    buildDesktopConveniences();
    run_->resetHistory();
}

MainWindow::~MainWindow()
{
    // The plot window goes first, while everything it is drawn from still stands.
    delete plot_;
    delete directions_;
    delete variogram_;
}

void MainWindow::buildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setFont(UiFont(QStringLiteral("MS Sans Serif"), 11));
    // The specified size at start; the user may widen the window (the table's value columns grow).
    setMinimumSize(kClientWidth, kClientHeight);
    setMaximumHeight(kClientHeight);
    setWindowIcon(KardelIcon());

    // Input
    inputGroup = Named(new QGroupBox(QStringLiteral("Input"), this), "GroupBox1");
    inputGroup->setGeometry(13, 16, 521, 57);
    fileLabel = MakeLabel(inputGroup, "Label1", "File", 12, 24);
    fileEdit = Named(new QLineEdit(inputGroup), "Edit1");
    fileEdit->setGeometry(41, 20, 416, 21);
    browseButton = MakeSpeedButton(inputGroup, "SpeedButton1", {463, 18, 23, 22});
    editButton = MakeSpeedButton(inputGroup, "SpeedButton5", {488, 18, 23, 22});

    // Select Variogram Model: the model table and the export button
    modelGroup = Named(new QGroupBox(QStringLiteral("Select Variogram Model "), this), "GroupBox2");
    modelGroup->setGeometry(13, 80, 257, 193);
    modelGrid = Named(new StringGrid(kTableColumns, kTableRows, modelGroup), "AdvStringGrid1");
    modelGrid->setGeometry(17, 24, 223, 132);
    // The longest row header must fit its 64-pixel column beside the text margins.
    modelGrid->setFont(FitFontToWidth(UiFont(QStringLiteral("Tahoma"), 11), QStringLiteral("Exponential"), 59));
    modelGrid->setMultiLineCells(true);
    const std::array<int, kTableColumns> widths = {64, 25, 64, 64};
    for (int col = 0; col < kTableColumns; ++col) modelGrid->setColWidth(col, widths[static_cast<std::size_t>(col)]);
    for (int row = 0; row < kTableRows; ++row) modelGrid->setRowHeight(row, 21);
    modelGrid->setCell(kCheckColumn, kHeaderRow, QStringLiteral("       "));
    modelGrid->setCell(kCcColumn, kHeaderRow, QStringLiteral("       Cc"));
    modelGrid->setCell(kRangeColumn, kHeaderRow, QStringLiteral("        a"));
    for (int row = 0; row < kTableRows; ++row)
        modelGrid->setCell(kModelColumn, row, QString::fromLatin1(kRowHeaders[static_cast<std::size_t>(row)]));
    exportButton = MakeSpeedButton(modelGroup, "SpeedButton2", {60, 160, 137, 25});
    exportButton->setText(QStringLiteral("Export To WinGslib"));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // Auto Modeling Options
    optionsGroup = Named(new QGroupBox(QStringLiteral("Auto Modeling Options"), this), "GroupBox5");
    optionsGroup->setGeometry(277, 80, 257, 113);
    methodLabel = MakeLabel(optionsGroup, "Label5", "Method", 8, 31);
    methodBox = Named(new QComboBox(optionsGroup), "ComboBox2");
    methodBox->setGeometry(91, 28, 118, 21);
    methodBox->addItem(QString::fromLatin1(kLeastSquaresText));
    methodBox->addItem(QString::fromLatin1(kWeightedLeastSquaresText));
    methodBox->setCurrentIndex(0);
    {
        // The longer item must fit the text field beside the arrow (the interface font is wider
        // than the one the box was drawn for).
        QStyleOptionComboBox option;
        option.initFrom(methodBox);
        const QRect field =
            methodBox->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, methodBox);
        methodBox->setFont(FitFontToWidth(methodBox->font(), QString::fromLatin1(kWeightedLeastSquaresText), field.width() - 2));
    }
    permissibleBox = Named(new QCheckBox(QString::fromLatin1(kPermissibleModelsText), optionsGroup), "PermissibleCheckBox");
    permissibleBox->setGeometry(8, 88, 240, 20);
    permissibleBox->setToolTip(QStringLiteral(
        "Fit only models that are variograms: contributions of 0 or more, ranges up to three times the largest lag "
        "distance, power exponents inside (0, 2)"));
    permissibleBox->setChecked(PermissibleFitChosen(QStringLiteral("main")));
    fitErrorLabel = MakeLabel(optionsGroup, "Label2", "Fit Error", 8, 64);
    fitErrorEdit = Named(new QLineEdit(optionsGroup), "Edit6");
    fitErrorEdit->setGeometry(90, 61, 119, 21);
    fitErrorEdit->setReadOnly(true);
    roundLabel = MakeLabel(optionsGroup, "Label8", "Round", 12, 94);
    roundLabel->hide();
    roundDigitsBox = Named(new QSpinBox(optionsGroup), "SpinEdit1");
    roundDigitsBox->setGeometry(66, 84, 63, 22);
    roundDigitsBox->setRange(1, 8);
    roundDigitsBox->setValue(kDefaultRoundDigits);
    roundDigitsBox->hide();

    // Run, About and Plot.
    runButton = MakeSpeedButton(this, "SpeedButton6", {277, 212, 77, 45});
    StyleCaption(runButton, kRunCaptionText, Qt::red);
    aboutButton = MakeSpeedButton(this, "SpeedButton3", {367, 212, 77, 45});
    StyleCaption(aboutButton, "About", Qt::blue);
    plotButton = MakeSpeedButton(this, "SpeedButton4", {457, 212, 77, 45});
    StyleCaption(plotButton, kPlotButtonCaptionText, Qt::darkGreen);
    // The Directions window of the file loaded, under Plot: the window keeps its size.
    directionsButton = MakeSpeedButton(this, "DirectionsButton", {445, 255, 89, 20});
    // Refine, under Run: one start from the table's model.
    refineButton = MakeSpeedButton(this, "RefineButton", {277, 257, 77, 18});
    StyleCaption(refineButton, kRefineCaptionText, Qt::red);
    StyleCaption(directionsButton, kDirectionsButtonCaptionText, Qt::darkMagenta);
    {
        QFont font = directionsButton->font();
        font.setPixelSize(11);
        directionsButton->setFont(font);
        directionsButton->setIconSize(QSize(12, 12));
        refineButton->setFont(font);
        refineButton->setIconSize(QSize(12, 12));
    }

    // Between Refine and Directions, under About: the window keeps its size.
    variogramButton = Named(new QToolButton(this), "VariogramButton");
    variogramButton->setGeometry(358, 257, 84, 18);
    variogramButton->setText(tr("Variogram..."));
    variogramButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    variogramButton->setFocusPolicy(Qt::StrongFocus);
    {
        QFont font = variogramButton->font();
        font.setPixelSize(11);
        variogramButton->setFont(font);
    }

    progressBar = Named(new QProgressBar(this), "ProgressBar1");
    progressBar->setGeometry(13, 276, 521, 17);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);

    // Glyphs from the image list into the buttons.
    for (int i = 0; i < kGlyphCount; ++i) glyphs_[static_cast<std::size_t>(i)] = Glyph(static_cast<GlyphIndex>(i));
    browseButton->setIcon(glyphs_[Index(GlyphIndex::OpenFolder)]);
    aboutButton->setIcon(glyphs_[Index(GlyphIndex::QuestionMark)]);
    exportButton->setIcon(glyphs_[Index(GlyphIndex::FloppyDisk)]);
    runButton->setIcon(glyphs_[Index(GlyphIndex::RunTriangle)]);
    editButton->setIcon(glyphs_[Index(GlyphIndex::TextSheet)]);
    plotButton->setIcon(glyphs_[Index(GlyphIndex::Chart)]);
    directionsButton->setIcon(glyphs_[Index(GlyphIndex::Chart)]);
    refineButton->setIcon(glyphs_[Index(GlyphIndex::RunTriangle)]);

    // The lag table (data_) starts empty. The model table: check boxes, the merged a header.
    for (int row = kNuggetRow; row <= kPowerRow; ++row) modelGrid->addCheckBox(kCheckColumn, row, false);
    modelGrid->mergeCells(kRangeColumn, kHeaderRow, 1, 2);
    modelGrid->setCell(kRangeColumn, kHeaderRow, QString::fromLatin1(kMergedHeaderText));

    setWindowTitle(QString::fromLatin1(kMainCaptionText));
    fileEdit->setReadOnly(true);
    modelGrid->setChecked(kCheckColumn, kNuggetRow, true);
    modelGrid->setChecked(kCheckColumn, kSphericalRow, true);

    CentreOnScreen(*this);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width beyond the specified one goes to the file box, the table's two value columns,
    // and the progress bar; the options and the buttons on the right move with the right edge.
    const int extra = std::max(0, width() - kClientWidth);
    inputGroup->setGeometry(13, 16, 521 + extra, 57);
    fileEdit->setGeometry(41, 20, 416 + extra, 21);
    browseButton->move(463 + extra, 18);
    editButton->move(488 + extra, 18);
    modelGroup->setGeometry(13, 80, 257 + extra, 193);
    modelGrid->setGeometry(17, 24, 223 + extra, 132);
    modelGrid->setColWidth(kCcColumn, 64 + extra / 2);
    modelGrid->setColWidth(kRangeColumn, 64 + extra - extra / 2);
    exportButton->move(60 + extra / 2, 160);
    optionsGroup->move(277 + extra, 80);
    runButton->move(277 + extra, 212);
    aboutButton->move(367 + extra, 212);
    plotButton->move(457 + extra, 212);
    directionsButton->move(445 + extra, 255);
    refineButton->move(277 + extra, 257);
    variogramButton->move(358 + extra, 257);
    progressBar->setGeometry(13, 276, 521 + extra, 17);
}

void MainWindow::guarded(void (MainWindow::*handler)())
{
    Guarded(ui_, [this, handler] { (this->*handler)(); });
}

void MainWindow::connectControls()
{
    connect(browseButton, &QToolButton::clicked, this, [this] { guarded(&MainWindow::onBrowseClicked); });
    connect(editButton, &QToolButton::clicked, this, [this] { guarded(&MainWindow::onEditClicked); });
    connect(aboutButton, &QToolButton::clicked, this, [this] { guarded(&MainWindow::onAboutClicked); });
    connect(plotButton, &QToolButton::clicked, this, [this] { guarded(&MainWindow::onPlotClicked); });
    connect(directionsButton, &QToolButton::clicked, this, [this] { guarded(&MainWindow::onDirectionsClicked); });
    connect(runButton, &QToolButton::clicked, this, [this] { guarded(&MainWindow::onRunClicked); });
    connect(refineButton, &QToolButton::clicked, this, [this] { guarded(&MainWindow::onRefineClicked); });
    connect(exportButton, &QToolButton::clicked, this, [this] { guarded(&MainWindow::onExportClicked); });
    connect(methodBox, &QComboBox::activated, this, [this](int) { guarded(&MainWindow::onMethodChanged); });
    // The value cells are the run's while it computes; the ticks stay live (they apply from the next start).
    modelGrid->editAllowed = [this](int /*col*/, int /*row*/) { return !run_->active(); };
    connect(permissibleBox, &QCheckBox::toggled, this,
            [](bool chosen) { RememberPermissibleFit(QStringLiteral("main"), chosen); });
    modelGrid->editorKindRequested = [this](int col, int row, EditorKind& kind) {
        Guarded(ui_, [&] { onEditorKindRequested(col, row, kind); });
    };
    modelGrid->checkBoxClicked = [this](int col, int row, bool checked) {
        Guarded(ui_, [&] { onCheckBoxClicked(col, row, checked); });
    };
    modelGrid->cellsChanged = [this](int col, int row) {
        Guarded(ui_, [&] { onCellsChanged(col, row); });
    };
    modelGrid->cellChanging = [this](int fromCol, int fromRow, int toCol, int toRow) {
        Guarded(ui_, [&] { onCellChanging(fromCol, fromRow, toCol, toRow); });
    };
}

// --- file buttons -------------------------------------------------------------------------

void MainWindow::onBrowseClicked()
{
    const auto chosen = ui_.askOpenLocalFile({QStringLiteral("*.out"), QStringLiteral("*.*")}, 1, dialogFolder_);
    if (!chosen || chosen->empty()) return;
    openLocalFile(*chosen);
}

void MainWindow::openFile(const QString& path) { openLocalFile(LocalPath(path)); }

void MainWindow::openLocalFile(const std::string& localPath)
{
    if (localPath.size() > std::strlen(kSessionExtension) &&
        localPath.compare(localPath.size() - std::strlen(kSessionExtension), std::string::npos, kSessionExtension) == 0) {
        openSessionFile(localPath);
        return;
    }
    // The name is bytes: it is read as it is, and shown as well as the locale can.
    const QString path = QFile::decodeName(QByteArray::fromStdString(localPath));
    const bool shownAsItIs = LocalPath(path) == localPath;
    // One fit at a time, on lags that stay: a load waits for the end of a run in either window.
    if (directions_ != nullptr && directions_->runActive()) {
        ui_.showMessage(kDirectionsRunActiveText);
        return;
    }
    if (run_->active()) {
        ui_.showMessage(kMainRunActiveText);
        return;
    }
    // Only a regular file is read: a pipe or a device would keep the window waiting for its end.
    struct stat named {};
    if (::stat(localPath.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        ui_.showMessage(std::string(kFileErrorsText) + "\n" + kNotARegularFileText);
        return;
    }
    // Point data opens the Experimental variogram window; a variogram file loads here.
    if (IsPointDataFile(localPath)) {
        openVariogramWindow(path);
        return;
    }
    fileEdit->setText(path);
    localPath_ = localPath;
    const InputFileLoad load = LoadInputFileBlocks(localPath, data_, ui_);
    ++fileLoads_;
    fileBlocks_.clear();
    bool loaded = load.loaded;
    bool toDirections = false;
    if (load.hasSeveralBlocks()) {
        // A file of several blocks: the user picks one, loaded as a file holding it alone, or
        // takes them all to the Directions window.
        fileBlocks_ = load.blocks;
        const BlockChoice choice = blockChooser_ ? blockChooser_(fileBlocks_) : BlockPickDialog::ask(fileBlocks_, this);
        loadedBlock_.reset();
        if (choice.kind == BlockChoice::Kind::Block && choice.block < fileBlocks_.size()) {
            loaded = LoadChosenBlock(fileBlocks_[choice.block], data_, ui_);
            loadedBlock_ = static_cast<int>(choice.block) + 1;
        }
        toDirections = choice.kind == BlockChoice::Kind::Directions;
    } else if (loaded) {
        // The one block, for the Directions window of this file.
        try {
            fileBlocks_ = ReadVariogramBlocks(ReadWholeFile(localPath));
        } catch (const std::exception&) {
            fileBlocks_.clear();  // changed since it was loaded: the Directions window has nothing of it
        }
    }
    // The last run's summary belongs to the lags before; the table's model is measured on the new
    // lags ("?" when it cannot be read), and the plot shows the new points with it, or the note of
    // an empty lag table after a failed load.
    run_->forgetReport();
    showTypedFitErrorQuietly();
    const QFileInfo file(path);
    if (file.absoluteDir().exists()) dialogFolder_ = file.absolutePath();
    // The recent files hold names as text: a name that text does not give back is not kept.
    if (shownAsItIs && (loaded || !fileBlocks_.empty())) {
        RememberRecentFile(file.absoluteFilePath());
        fillRecentMenu();
    }
    // Another file: the kept model and the steps of the one before do not apply to it.
    kept_.reset();
    showKept();
    showComparison();
    run_->resetHistory();
    if (toDirections || (directions_ != nullptr && directions_->isVisible())) onDirectionsClicked();
}

void MainWindow::onDirectionsClicked()
{
    if (fileBlocks_.empty()) {
        ui_.showMessage(kEnterInputFileText);
        return;
    }
    // One window, created on first use; it follows the file loaded last.
    if (directions_ == nullptr) {
        directions_ = new DirectionsWindow(ui_, this);
        directions_->setRunJobs(run_->jobs());
        directions_->setOtherRunActive([this] { return run_->active(); });
        directions_->adjustSize();
        CentreOnScreen(*directions_);
    }
    if (directionsLoad_ != fileLoads_) {
        directionsLoad_ = fileLoads_;
        directions_->setBlocks(fileBlocks_, fileEdit->text());
    }
    directions_->show();
    directions_->raise();
    directions_->activateWindow();
}

void MainWindow::onEditClicked()
{
    // Silent when the file box names no existing file.
    const QString path = QFile::decodeName(QByteArray::fromStdString(localPath_));
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    if (!ui_.startEditor(path)) ui_.showError(kNoEditorStartedText);
}

void MainWindow::onAboutClicked()
{
    if (aboutBox_ != nullptr) aboutBox_->showBox();
}

// --- variogram plot -----------------------------------------------------------------------

void MainWindow::onPlotClicked()
{
    // One window, created on first use and shown again (in front) by every later click.
    if (plot_ == nullptr) {
        plot_ = new PlotWindow(this);
        connect(plot_, &PlotWindow::keepRequested, this, [this] { guarded(&MainWindow::onKeepForComparison); });
        connect(plot_, &PlotWindow::clearKeptRequested, this, [this] { guarded(&MainWindow::onClearComparison); });
        plot_->placeBeside(*this);
        restorePlotPlace();
    }
    plot_->show();
    plot_->raise();
    plot_->activateWindow();
    run_->showSummary();
    showKept();
    refreshPlot();
}

bool MainWindow::plotShown() const { return plot_ != nullptr && plot_->isVisible(); }

void MainWindow::plotTable() noexcept
{
    if (!plotShown()) return;
    try {
        const std::string fitError = fitErrorEdit->text().toStdString();
        plot_->setSubject(plotSubject());
        plot_->showTable(data_, *table_, CriterionFromIndex(methodBox->currentIndex()), fitError);
        ++plotDraws_;
        showComparison();
    } catch (const std::exception&) {
        // the plot writes its own notes; anything beyond them leaves the last picture standing
    }
}

QString MainWindow::plotSubject() const
{
    if (data_.lags.count() == 0 || fileEdit->text().isEmpty()) return {};
    QString subject = QFileInfo(fileEdit->text()).fileName();
    if (loadedBlock_) subject += QStringLiteral(", block %1").arg(*loadedBlock_);
    return subject;
}

void MainWindow::plotBest(const NestedModel& best, double bestError) noexcept
{
    if (!plotShown()) return;
    try {
        plot_->setSubject(plotSubject());
        plot_->showModel(data_, best, CriterionFromIndex(methodBox->currentIndex()), bestError, roundDigits());
        ++plotDraws_;
    } catch (const std::exception&) {
        // as for the table's plot: the last picture stands
    }
}

void MainWindow::refreshPlot() noexcept
{
    if (run_->searching()) {
        // The best model so far, in the layout of the start that found it (as the run writes it).
        const FitSummary& soFar = run_->controller().lastSummary();
        plotBest(soFar.bestModel, soFar.bestError);
    } else {
        plotTable();
    }
}

// --- fitting run --------------------------------------------------------------------------

void MainWindow::onRunClicked() { startRun(false); }

void MainWindow::onRefineClicked() { startRun(true); }

void MainWindow::startRun(bool refine)
{
    if (!run_->mayStart()) return;
    run_->start(refine, data_, roundDigits());
}

void MainWindow::lockForRun(bool locked)
{
    // The lag table is not replaced under the run; the progress bar is the run's.
    browseButton->setEnabled(!locked);
    if (locked && savedLine_ != nullptr) savedLine_->hide();
}

std::optional<RunReportWithWarnings> MainWindow::makeRunReport(const FitOptions& options, double seconds) const
{
    return MakeRunReportWithWarnings(run_->controller().lastSummary(), data_, options, seconds);
}

void MainWindow::runReportChanged()
{
    if (!run_->report()) fitErrorShowsRun_ = false;
}

void MainWindow::showMessage(const std::string& text)
{
    if (closing_) return;  // the window is gone: no box is left behind
    ui_.showMessage(text);
}

void MainWindow::processEvents()
{
    QCoreApplication::processEvents();
    sinceEvents_.start();
}

void MainWindow::keepAlive()
{
    // Inside a long line search: repaint and take clicks when the last event processing is a
    // while ago. Before the run iterates user input waits for the next iteration, so a click
    // there is not lost.
    constexpr qint64 kResponsiveMs = 40;
    if (sinceEvents_.isValid() && sinceEvents_.elapsed() < kResponsiveMs) return;
    QCoreApplication::processEvents(run_->state() == RunState::Iterating ? QEventLoop::AllEvents
                                                                         : QEventLoop::ExcludeUserInputEvents);
    sinceEvents_.start();
}

void MainWindow::runStateChanged(RunState state) { run_->stateChanged(state); }

void MainWindow::progressRangeChanged(int maximum) { run_->progressRangeChanged(maximum); }

void MainWindow::progressChanged(int position) { run_->progressChanged(position); }

void MainWindow::showFitErrorBox(const QString& text)
{
    // A long value shows its start, where its magnitude can be read, and the whole in the tooltip.
    fitErrorEdit->setText(text);
    fitErrorEdit->setCursorPosition(0);
    if (fitErrorShowsRun_ && run_->report()) {
        // The value and what it measures, then the run that found it.
        fitErrorEdit->setToolTip(QStringLiteral("<p>") +
                                 fitErrorToolTip(text).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                                 QStringLiteral("</p>") + RunSummaryPanel::runHtml(*run_->report()));
    } else {
        fitErrorEdit->setToolTip(fitErrorToolTip(text));
    }
}

void MainWindow::fitErrorTextChanged(const std::string& text)
{
    // The run writes this box right after the result cells: the plot shows the result from there.
    run_->resultWritten();
    fitErrorShowsRun_ = run_->report().has_value();
    showFitErrorBox(QString::fromStdString(text));
    plotTable();
}

int MainWindow::roundDigits() const { return roundDigitsBox->value(); }

// The best model so far, drawn at the window's next turn, and at most once in
// kBestDrawIntervalMs: of starts combined faster than that, the latest is drawn. The curve still
// moves while the run goes on, and most turns of the window's event loop carry no redraw.
// Nothing escapes from the plot into the run.
void MainWindow::bestSoFar(const NestedModel& best, double bestError)
{
    constexpr qint64 kBestDrawIntervalMs = 50;
    pendingBest_ = PendingBest{best, bestError};
    if (std::exchange(bestDrawPosted_, true)) return;
    const qint64 sinceDrawn = sinceBestDrawn_.isValid() ? sinceBestDrawn_.elapsed() : kBestDrawIntervalMs;
    const auto wait = static_cast<int>(std::clamp<qint64>(kBestDrawIntervalMs - sinceDrawn, 0, kBestDrawIntervalMs));
    QTimer::singleShot(wait, this, [this] { drawPendingBest(); });
}

void MainWindow::drawPendingBest() noexcept
{
    bestDrawPosted_ = false;
    const std::optional<PendingBest> pending = std::exchange(pendingBest_, std::nullopt);
    // Once the run has written its result (or ended), the plot shows the table instead.
    if (pending && run_->searching()) {
        plotBest(pending->model, pending->bestError);
        sinceBestDrawn_.start();
    }
}

// --- export -------------------------------------------------------------------------------

void MainWindow::onExportClicked()
{
    // The dialog asks before replacing the file that is written, ".wgv" appended or not.
    const auto target = [](const QString& chosen, int filterIndex) {
        return QFile::decodeName(QByteArray::fromStdString(ExportFileName(LocalPath(chosen), filterIndex)));
    };
    const auto answer = ui_.askSaveFile({QStringLiteral("*.wgv"), QStringLiteral("*.*")}, 1, target, dialogFolder_);
    if (!answer || answer->path.isEmpty()) return;
    const std::string name = ExportFileName(LocalPath(answer->path), answer->filterIndex);
    if (WriteModelExport(*table_, name, ui_)) {
        const QString written = QFile::decodeName(QByteArray::fromStdString(name));
        dialogFolder_ = QFileInfo(written).absolutePath();
        showSavedLine(written);
    }
}

void MainWindow::showSavedLine(const QString& path)
{
    if (savedLine_ == nullptr) savedLine_ = new SavedLine(*progressBar, this);
    savedLine_->show(path);
}

QString MainWindow::savedLineText() const { return savedLine_ != nullptr ? savedLine_->text() : QString(); }

// --- model table --------------------------------------------------------------------------

void MainWindow::onEditorKindRequested(int col, int /*row*/, EditorKind& kind)
{
    if (col == kCcColumn || col == kRangeColumn) kind = EditorKind::Float;
}

void MainWindow::onCheckBoxClicked(int /*col*/, int row, bool checked)
{
    const std::string moveError = std::exchange(moveError_, {});
    // Unticking a structure clears its parameters; the nugget's a cell is the merged header.
    if (!checked) {
        table_->setCell(kCcColumn, row, {});
        if (row > kNuggetRow) table_->setCell(kRangeColumn, row, {});
    }
    // The move onto the box was reckoned with the ticks before the click: the box follows the
    // ticks as they are now. An error that the move has just reported is not reported twice.
    run_->changeModel([&] {
        try {
            showTypedFitError();
        } catch (const std::exception& e) {
            if (moveError.empty() || moveError != e.what()) throw;
        }
    });
}

void MainWindow::showTypedFitError()
{
    fitErrorShowsRun_ = false;  // the box holds the typed model's value now
    try {
        const double value = ComputeTableFitError(*table_, data_, CriterionFromIndex(methodBox->currentIndex()));
        showFitErrorBox(QString::fromStdString(FitErrorText(value, roundDigits())));
    } catch (...) {
        // A model that cannot be read has no value. The plot follows the same events, also when
        // the fit error raises: it shows the reason as its note before the error is reported.
        showFitErrorBox(QStringLiteral("?"));
        refreshPlot();
        throw;
    }
    refreshPlot();
}

void MainWindow::showTypedFitErrorQuietly() noexcept
{
    try {
        showTypedFitError();
    } catch (const std::exception&) {
        // the box shows "?" and the plot its note; the reason is reported at the next edit
    }
}

void MainWindow::onCellsChanged(int /*col*/, int /*row*/)
{
    moveError_.clear();
    run_->changeModel([this] { showTypedFitError(); });
}

void MainWindow::onCellChanging(int /*fromCol*/, int /*fromRow*/, int /*toCol*/, int /*toRow*/)
{
    moveError_.clear();
    try {
        showTypedFitError();
    } catch (const std::exception& e) {
        moveError_ = e.what();  // a click on a check box recomputes right after the move
        throw;
    }
}

void MainWindow::onMethodChanged()
{
    moveError_.clear();
    run_->changeModel([this] { showTypedFitError(); });
}

// --- sessions ---------------------------------------------------------------------------------

void MainWindow::onSaveSession()
{
    if (localPath_.empty()) {
        ui_.showMessage(kEnterInputFileText);
        return;
    }
    const auto target = [](const QString& chosen, int /*filterIndex*/) {
        return chosen.endsWith(QLatin1String(kSessionExtension)) ? chosen : chosen + QLatin1String(kSessionExtension);
    };
    const auto answer = ui_.askSaveFile({QStringLiteral("*.kardel")}, 1, target, dialogFolder_);
    if (!answer || answer->path.isEmpty()) return;
    saveSessionFile(LocalPath(target(answer->path, 1)));
}

void MainWindow::saveSessionFile(const std::string& localPath)
{
    Session session;
    session.variogram = StoredVariogramPath(localPath, localPath_);
    try {
        const FileFingerprint print = FingerprintOf(ReadWholeFile(localPath_));
        session.variogramSize = print.size;
        session.variogramDigest = print.digest;
    } catch (const std::exception&) {
        // a file gone since its load is saved without a fingerprint: it cannot be checked later
    }
    session.block = loadedBlock_;
    session.rows = SessionRowsOf(*table_);
    session.method = std::string(Info(CriterionFromIndex(methodBox->currentIndex())).key);
    session.permissible = permissibleBox->isChecked();
    if (directions_ != nullptr) {
        const DirectionsWindow::DirectionChoice choice = directions_->directionChoice();
        for (const std::optional<Role>& role : choice.roles) {
            std::string name = role ? std::string(RoleName(*role)) : std::string();
            if (!name.empty()) name[0] = static_cast<char>(name[0] - 'A' + 'a');
            session.directionRoles.push_back(name);
        }
        session.angles = choice.angles;
        session.directionModel = directions_->sessionModel();
        session.directionPermissible = directions_->permissibleChosen();
    }
    if (kept_) session.kept = SessionKeptOf(*kept_, data_.maxGamma());
    WriteSessionFile(localPath, session);
    const QString written = QFile::decodeName(QByteArray::fromStdString(localPath));
    dialogFolder_ = QFileInfo(written).absolutePath();
    showSavedLine(written);
}

void MainWindow::onOpenSession()
{
    const auto chosen = ui_.askOpenLocalFile({QStringLiteral("*.kardel"), QStringLiteral("*.*")}, 1, dialogFolder_);
    if (!chosen || chosen->empty()) return;
    openSessionFile(*chosen);
}

void MainWindow::openSessionFile(const std::string& localPath)
{
    if (run_->active() || (directions_ != nullptr && directions_->runActive())) {
        ui_.showMessage(run_->active() ? kMainRunActiveText : kDirectionsRunActiveText);
        return;
    }
    Session session;
    try {
        session = ReadSessionFile(localPath);
    } catch (const SessionError& e) {
        ui_.showMessage(e.what());
        return;
    }
    const std::string variogram = ResolvedVariogramPath(localPath, session.variogram);
    if (const std::optional<std::string> problem = VariogramFileProblem(session, variogram)) {
        ui_.showMessage(*problem);
        if (!QFileInfo(QFile::decodeName(QByteArray::fromStdString(variogram))).isFile()) return;
    }
    // The session's block is loaded without asking; a session of the Directions window opens it.
    const bool toDirections = !session.block && std::any_of(session.directionRoles.begin(), session.directionRoles.end(),
                                                            [](const std::string& r) { return !r.empty(); });
    auto chooser = std::exchange(blockChooser_, [&session, toDirections](const std::vector<VariogramBlock>&) {
        if (toDirections) return BlockChoice{BlockChoice::Kind::Directions, 0};
        return BlockChoice{BlockChoice::Kind::Block, static_cast<std::size_t>(std::max(1, session.block.value_or(1)) - 1)};
    });
    try {
        openLocalFile(variogram);
    } catch (...) {
        blockChooser_ = std::move(chooser);
        throw;
    }
    blockChooser_ = std::move(chooser);

    // The table, the method and the settings as they were saved: one step of the new history.
    const std::vector<std::optional<bool>> ticks = SessionTicks(session.rows);
    for (int row = kNuggetRow; row < kTableRows; ++row)
        if (const std::optional<bool> tick = ticks[static_cast<std::size_t>(row)]) modelGrid->setChecked(kCheckColumn, row, *tick);
    WriteSessionTexts(*table_, session.rows);
    methodBox->setCurrentIndex(session.method == Info(Criterion::LeastSquares).key ? 0 : 1);
    permissibleBox->setChecked(session.permissible);
    if (session.kept && data_.lags.count() > 0) kept_ = KeptModelOf(*session.kept, data_.maxGamma());
    if (directions_ != nullptr && !session.directionRoles.empty()) {
        DirectionsWindow::DirectionChoice choice;
        for (const std::string& saved : session.directionRoles) {
            std::optional<Role> role;
            for (const Role r : kRoles) {
                std::string name(RoleName(r));
                name[0] = static_cast<char>(name[0] - 'A' + 'a');
                if (name == saved) role = r;
            }
            choice.roles.push_back(role);
        }
        choice.angles = session.angles;
        directions_->chooseDirections(choice);
        if (session.directionModel) directions_->openSessionModel(*session.directionModel, session.directionPermissible);
    }
    showTypedFitErrorQuietly();
    showKept();
    showComparison();
    run_->recordStep();
}

// --- a model kept for comparison -------------------------------------------------------------

void MainWindow::onKeepForComparison()
{
    if (run_->active()) return;  // the table is the run's until it ends
    const std::optional<NestedModel> model = TableModelIfComplete(*table_, data_);
    if (!model) {
        ui_.showMessage(kNothingToKeepText);
        return;
    }
    kept_ = KeptModel{*model, CriterionFromIndex(methodBox->currentIndex()), fitErrorEdit->text().toStdString()};
    showKept();
    showComparison();
}

void MainWindow::onClearComparison()
{
    kept_.reset();
    showKept();
    showComparison();
}

void MainWindow::showKept() noexcept
{
    if (plot_ == nullptr) return;
    try {
        plot_->setKept(data_, kept_, roundDigits());
    } catch (const std::exception&) {
    }
}

void MainWindow::showComparison() noexcept
{
    if (plot_ == nullptr) return;
    try {
        plot_->runSummaryPanel()->showComparison(
            kept_ ? CompareWithKept(TableModelIfComplete(*table_, data_), *kept_, data_, roundDigits())
                  : std::vector<ComparisonRow>{});
    } catch (const std::exception&) {
    }
}

// --- undo and redo of the model -------------------------------------------------------------

ModelSnapshot MainWindow::captureModel() const
{
    return CaptureModel(*table_, kTableColumns, methodBox->currentIndex(), fitErrorEdit->text().toStdString());
}

void MainWindow::showRestoredStep(const ModelSnapshot& state)
{
    showFitErrorBox(QString::fromStdString(state.fitErrorText));
    refreshPlot();
}

// --- window -------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event)
{
    RememberWindowPlace(*this, QStringLiteral("main"));
    // Closing during a run cancels it; the run then ends quietly and the program exits.
    if (run_->active()) {
        closing_ = true;
        run_->cancel();
    }
    if (aboutBox_ != nullptr) aboutBox_->hide();
    if (plot_ != nullptr) plot_->hide();
    if (directions_ != nullptr) directions_->close();
    QWidget::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    if (!run_->active()) closing_ = false;
    QWidget::showEvent(event);
}

} // namespace kardel
