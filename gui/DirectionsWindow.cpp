// The Directions window and its event handlers.
#include "gui/DirectionsWindow.h"
#include "gui/SavedLine.h"
#include "gui/Preferences.h"

#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "core/fit/FitSummary.h"
#include "gui/PlotWindow.h"
#include "gui/RunSummaryPanel.h"
#include "gui/widgets/PlatformUi.h"
#include "gui/WindowShortcuts.h"
#include "shell/ExportCommand.h"
#include "shell/FormatValue.h"
#include "shell/LoadCommand.h"
#include "shell/PlotModel.h"

namespace kardel {

namespace {

// Lets the user give the blocks of a variogram file their directions, type or fit one model for
// them together, and plot and export it. setBlocks and the role boxes lead to applyRoles, which
// rebuilds roles_ and data_; table edits, ticks and the method box lead to showTypedFitError,
// which refreshes the errors and the plot. Run hands the table and data_ to runController_, whose
// runner computes through backgroundRun_ while the window goes on taking events. data_ is null
// unless the roles are valid, and the run and plot paths test it first.
template <typename T>
T* Named(T* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

QString RoleText(Role role)
{
    const std::string_view name = RoleName(role);
    // A string_view need not end in a null byte, so its length is passed along.
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The counterpart of QFile::decodeName, for the functions that take a file name as 8-bit text.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

constexpr char kTotalFitErrorToolTip[] = "The criterion summed over the used directions";

// One width per grid column. A column added to the table without a width here would compile and
// get 0.
constexpr int kGridColumnWidths[kDirectionsTableColumns] = {64, 25, 64, 64, 64, 64};

} // namespace

DirectionsWindow::DirectionsWindow(PlatformUi& ui, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(ui)
{
    buildControls();
    table_.emplace(*grid);
    run_.emplace(ui_, static_cast<WindowRunHost&>(*this), static_cast<MessageSink&>(ui_),
                 static_cast<DirectionalRunObserver*>(this),
                 RunStateView(*runButton, {methodBox, permissibleBox}, *progressBar),
                 WindowRun::Controls{*grid, *table_, *methodBox, *permissibleBox, plot_});
    connectControls();
}

DirectionsWindow::~DirectionsWindow()
{
    // The plot goes while this window's members still exist. It may never have been opened, and
    // deleting a null pointer does nothing.
    delete plot_;
}

void DirectionsWindow::buildControls()
{
    setObjectName(QStringLiteral("DirectionsWindow"));
    setWindowTitle(QString::fromLatin1(kDirectionsCaptionText));
    auto* layout = new QVBoxLayout(this);

    // The blocks and their roles
    blocksGroup = Named(new QGroupBox(QStringLiteral("Blocks and their directions"), this), QStringLiteral("BlocksGroup"));
    blockListLayout_ = new QVBoxLayout(blocksGroup);
    roleProblemLabel = Named(new QLabel(blocksGroup), QStringLiteral("RoleProblemLabel"));
    roleProblemLabel->setWordWrap(true);
    QPalette warning = roleProblemLabel->palette();
    warning.setColor(QPalette::WindowText, Qt::red);
    roleProblemLabel->setPalette(warning);
    layout->addWidget(blocksGroup);

    // The angles of the major direction
    auto* anglesGroup = Named(new QGroupBox(QStringLiteral("Angles of the major direction (degrees, for the export)"), this),
                              QStringLiteral("AnglesGroup"));
    auto* angles = new QHBoxLayout(anglesGroup);
    for (std::size_t i = 0; i < angleEdits.size(); ++i) {
        const QString name = QStringLiteral("ang%1").arg(i + 1);
        angles->addWidget(new QLabel(name, anglesGroup));
        angleEdits[i] = Named(new QLineEdit(QStringLiteral("0"), anglesGroup), QStringLiteral("Ang%1Edit").arg(i + 1));
        angleEdits[i]->setToolTip(QStringLiteral("%1 of the major direction in degrees, written on every structure line").arg(name));
        angleEdits[i]->setMaximumWidth(80);
        angles->addWidget(angleEdits[i]);
    }
    angles->addStretch(1);
    layout->addWidget(anglesGroup);

    // The structure table and the fit options side by side
    auto* middle = new QHBoxLayout();
    auto* modelGroup = Named(new QGroupBox(QStringLiteral("Select Variogram Model "), this), QStringLiteral("DirectionsModelGroup"));
    auto* modelLayout = new QVBoxLayout(modelGroup);
    grid = Named(new StringGrid(kDirectionsTableColumns, kTableRows, modelGroup), QStringLiteral("DirectionsGrid"));
    grid->setFont(FitFontToWidth(UiFont(QStringLiteral("Tahoma"), 11), QStringLiteral("Exponential"), 59));
    for (int col = 0; col < kDirectionsTableColumns; ++col) grid->setColWidth(col, kGridColumnWidths[col]);
    for (int row = 0; row < kTableRows; ++row) grid->setRowHeight(row, 21);
    grid->setFixedSize(grid->sizeHint());
    modelLayout->addWidget(grid);
    middle->addWidget(modelGroup);

    auto* optionsGroup = Named(new QGroupBox(QStringLiteral("Fit"), this), QStringLiteral("DirectionsOptionsGroup"));
    auto* options = new QGridLayout(optionsGroup);
    methodBox = Named(new QComboBox(optionsGroup), QStringLiteral("DirectionsMethodBox"));
    for (const CriterionInfo& criterion : kCriteria)
        methodBox->addItem(QString::fromLatin1(criterion.name.data(), static_cast<qsizetype>(criterion.name.size())));
    options->addWidget(new QLabel(QStringLiteral("Method"), optionsGroup), 0, 0);
    options->addWidget(methodBox, 0, 1);
    permissibleBox = Named(new QCheckBox(QString::fromLatin1(kPermissibleModelsText), optionsGroup),
                           QStringLiteral("DirectionsPermissibleCheckBox"));
    permissibleBox->setToolTip(QStringLiteral(
        "Fit only models that are variograms: contributions of 0 or more, ranges up to three times the largest lag "
        "distance, power exponents inside (0, 2)"));
    permissibleBox->setChecked(PermissibleFitChosen(QStringLiteral("directions")));
    options->addWidget(permissibleBox, 0, 2);
    fitErrorEdit = Named(new QLineEdit(optionsGroup), QStringLiteral("DirectionsFitErrorEdit"));
    fitErrorEdit->setReadOnly(true);
    fitErrorEdit->setToolTip(QString::fromLatin1(kTotalFitErrorToolTip));
    options->addWidget(new QLabel(QStringLiteral("Fit Error"), optionsGroup), 1, 0);
    options->addWidget(fitErrorEdit, 1, 1);
    for (const Role role : kRoles) {
        QLineEdit*& edit = roleErrorEdits[Index(role)];
        edit = Named(new QLineEdit(optionsGroup), RoleText(role) + QStringLiteral("ErrorEdit"));
        edit->setReadOnly(true);
        edit->setToolTip(QStringLiteral("The criterion along the %1 direction alone").arg(RoleText(role)));
        const int row = 2 + static_cast<int>(Index(role));
        options->addWidget(new QLabel(QStringLiteral("  %1").arg(RoleText(role)), optionsGroup), row, 0);
        options->addWidget(edit, row, 1);
    }
    options->setRowStretch(5, 1);
    middle->addWidget(optionsGroup, 1);
    layout->addLayout(middle);

    // Run, Export, Plot and the progress
    auto* buttons = new QHBoxLayout();
    runButton = Named(new QPushButton(QString::fromLatin1(kRunCaptionTextOfDirections), this), QStringLiteral("DirectionsRunButton"));
    exportButton = Named(new QPushButton(QStringLiteral("Export To WinGslib"), this), QStringLiteral("DirectionsExportButton"));
    plotButton = Named(new QPushButton(QStringLiteral("Plot"), this), QStringLiteral("DirectionsPlotButton"));
    refineButton = Named(new QPushButton(QStringLiteral("Refine"), this), QStringLiteral("DirectionsRefineButton"));
    buttons->addWidget(runButton);
    buttons->addWidget(refineButton);
    buttons->addWidget(exportButton);
    buttons->addStretch(1);
    buttons->addWidget(plotButton);
    layout->addLayout(buttons);
    progressBar = Named(new QProgressBar(this), QStringLiteral("DirectionsProgressBar"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    layout->addWidget(progressBar);
}

// Exceptions must not leave a Qt slot, so the button and combo box handlers run through Guarded.
// That is why they can rethrow after tidying up.
void DirectionsWindow::guarded(void (DirectionsWindow::*handler)())
{
    Guarded(ui_, [this, handler] { (this->*handler)(); });
}

void DirectionsWindow::connectControls()
{
    // The structure table: the main window's rows and ticks, one range cell per role; the
    // nugget's range cells belong to the headers, the power law's three are its one exponent.
    grid->setCell(kCheckColumn, kHeaderRow, QStringLiteral("       "));
    grid->setCell(kCcColumn, kHeaderRow, QStringLiteral("       Cc"));
    for (int row = 0; row < kTableRows; ++row) grid->setCell(kModelColumn, row, QString::fromLatin1(RowHeader(row)));
    for (int row = kNuggetRow; row < kTableRows; ++row) grid->addCheckBox(kCheckColumn, row, false);
    for (const Role role : kRoles) grid->mergeCells(RangeColumnOf(role), kHeaderRow, 1, 2);
    for (int row = kNuggetRow; row < kTableRows; ++row) {
        const TableCell base = DirectionsBaseCell(RangeColumnOf(Role::Vertical), row);
        if (base.row == row && base.col == RangeColumnOf(Role::Major))
            grid->mergeCells(RangeColumnOf(Role::Major), row, kRoleCount, 1);
    }
    grid->setChecked(kCheckColumn, kNuggetRow, true);
    grid->setChecked(kCheckColumn, kSphericalRow, true);
    showRangeHeaders();

    // The main window's keys: F5 Run (Cancel while the run iterates), Escape Cancel, Ctrl+E
    // Export, Ctrl+P Plot, from every control of the window.
    const auto press = [this](const QKeySequence& keys, QPushButton* button) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    };
    press(QKeySequence(Qt::Key_F5), runButton);
    press(QKeySequence(Qt::Key_F6), refineButton);
    press(QKeySequence(Qt::CTRL | Qt::Key_E), exportButton);
    press(QKeySequence(Qt::CTRL | Qt::Key_P), plotButton);
    auto* cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancelKey, &QShortcut::activated, this, [this] { run_->cancelIfIterating(); });
    // Undo and redo of the model, from the keys and the table's menu.
    run_->buildUndoMenu(*this, {"DirectionsTableMenu", "DirectionsUndoAction", "DirectionsRedoAction"});
    KeepShortcutsFromEveryControl(*this, {QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_F6), QKeySequence(Qt::CTRL | Qt::Key_E),
                                          QKeySequence(Qt::CTRL | Qt::Key_P)});
    runButton->setToolTip(QStringLiteral("Fit the model to the directions of their roles (F5)\nWhile a fit runs: Cancel (F5 or Esc)"));
    refineButton->setToolTip(QStringLiteral("Refine the model of the table: one search from its values (F6)\n"
                                            "While a fit runs: Cancel (F6, F5 or Esc)"));
    exportButton->setToolTip(QStringLiteral("Write the anisotropic model as a GSLIB variogram file (Ctrl+E)"));
    plotButton->setToolTip(QStringLiteral("Show the variogram of every direction and the model (Ctrl+P)"));

    connect(runButton, &QPushButton::clicked, this, [this] { guarded(&DirectionsWindow::onRunClicked); });
    connect(refineButton, &QPushButton::clicked, this, [this] { guarded(&DirectionsWindow::onRefineClicked); });
    connect(exportButton, &QPushButton::clicked, this, [this] { guarded(&DirectionsWindow::onExportClicked); });
    connect(plotButton, &QPushButton::clicked, this, [this] { guarded(&DirectionsWindow::onPlotClicked); });
    connect(methodBox, &QComboBox::activated, this, [this](int) { guarded(&DirectionsWindow::onMethodChanged); });
    connect(permissibleBox, &QCheckBox::toggled, this,
            [](bool chosen) { RememberPermissibleFit(QStringLiteral("directions"), chosen); });
    grid->editorKindRequested = [](int col, int /*row*/, EditorKind& kind) {
        if (col >= kCcColumn) kind = EditorKind::Float;
    };
    // The range cells of a role without a block stand for nothing; during a run the value cells
    // are the run's (it writes its result there at the end).
    grid->editAllowed = [this](int col, int /*row*/) {
        if (run_->active()) return false;
        for (const Role role : kRoles)
            if (col == RangeColumnOf(role)) return roles_.blocks[Index(role)].has_value();
        return true;
    };
    grid->checkBoxClicked = [this](int col, int row, bool checked) {
        Guarded(ui_, [&] { onCheckBoxClicked(col, row, checked); });
    };
    grid->cellsChanged = [this](int col, int row) { Guarded(ui_, [&] { onCellsChanged(col, row); }); };
    grid->cellChanging = [this](int fromCol, int fromRow, int toCol, int toRow) {
        Guarded(ui_, [&] { onCellChanging(fromCol, fromRow, toCol, toRow); });
    };
}

// --- blocks and roles ---------------------------------------------------------------------------

void DirectionsWindow::setBlocks(std::vector<VariogramBlock> blocks, const QString& fileName)
{
    // The main window loads no file while a run computes here; should blocks come all the same,
    // the run fitted the blocks that go now: it ends without writing its result.
    if (run_->active()) run_->abandon();
    blocks_ = std::move(blocks);
    setWindowTitle(QStringLiteral("%1 - %2").arg(QString::fromLatin1(kDirectionsCaptionText), QFileInfo(fileName).fileName()));
    plotSubject_ = QStringLiteral("%1, directions").arg(QFileInfo(fileName).fileName());
    if (plot_ != nullptr) plot_->setSubject(plotSubject_);
    rebuildBlockList();
    progressBar->setValue(0);  // a cancelled run's progress belongs to the file before
    Guarded(ui_, [this] { applyRoles(); });
    run_->resetHistory();  // another file: a new history
}

void DirectionsWindow::rebuildBlockList()
{
    for (QLabel* label : blockLabels) delete label;
    for (QComboBox* box : roleBoxes) delete box;
    blockLabels.clear();
    roleBoxes.clear();
    blockListLayout_->removeWidget(roleProblemLabel);

    const std::vector<std::optional<Role>> roles = DefaultRoles(blocks_);
    fillingRoles_ = true;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        auto* row = new QHBoxLayout();
        auto* box = Named(new QComboBox(blocksGroup), QStringLiteral("RoleBox%1").arg(i + 1));
        box->addItem(QString::fromLatin1(kUnusedRoleText));
        for (const Role role : kRoles) box->addItem(RoleText(role));
        box->setCurrentIndex(ItemOfRole(roles[i]));
        auto* label = Named(new QLabel(QString::fromLatin1(BlockListText(blocks_[i], i + 1).c_str()), blocksGroup),
                            QStringLiteral("BlockLabel%1").arg(i + 1));
        row->addWidget(box);
        row->addWidget(label, 1);
        blockListLayout_->addLayout(row);
        connect(box, &QComboBox::activated, this, [this](int) { guarded(&DirectionsWindow::onRoleChanged); });
        roleBoxes.push_back(box);
        blockLabels.push_back(label);
    }
    fillingRoles_ = false;
    blockListLayout_->addWidget(roleProblemLabel);
}

void DirectionsWindow::onRoleChanged()
{
    if (fillingRoles_) return;
    applyRoles();
}

DirectionsWindow::DirectionChoice DirectionsWindow::directionChoice() const
{
    DirectionChoice choice;
    for (const QComboBox* box : roleBoxes) choice.roles.push_back(RoleFromItem(box->currentIndex()));
    choice.angles = angleTexts();
    return choice;
}

void DirectionsWindow::chooseDirections(const DirectionChoice& choice)
{
    for (std::size_t b = 0; b < roleBoxes.size() && b < choice.roles.size(); ++b)
        roleBoxes[b]->setCurrentIndex(ItemOfRole(choice.roles[b]));
    for (std::size_t i = 0; i < angleEdits.size(); ++i) angleEdits[i]->setText(QString::fromStdString(choice.angles[i]));
    guarded(&DirectionsWindow::onRoleChanged);
}

void DirectionsWindow::applyRoles()
{
    std::vector<std::optional<Role>> roles;
    for (QComboBox* box : roleBoxes) roles.push_back(RoleFromItem(box->currentIndex()));
    roles_ = AssignRoles(roles, blocks_);
    run_->forgetReport();  // the last run fitted the directions of the roles before
    roleProblemLabel->setText(QString::fromStdString(roles_.problem));
    roleProblemLabel->setVisible(!roles_.valid());
    data_.reset();
    showRangeHeaders();
    if (roles_.valid()) {
        try {
            data_ = std::make_shared<const DirectionalData>(MakeDirectionalData(blocks_, roles_));
        } catch (...) {
            plotTable();
            showTypedFitError();
            throw;
        }
    }
    showTypedFitError();
}

void DirectionsWindow::showRangeHeaders()
{
    for (const Role role : kRoles)
        grid->setCell(RangeColumnOf(role), kHeaderRow,
                      QString::fromStdString(RangeHeaderText(role, roles_.blocks[Index(role)].has_value())));
}

std::array<std::string, kRoleCount> DirectionsWindow::directionNames() const
{
    std::array<std::string, kRoleCount> names;
    for (const Role role : kRoles) {
        const std::optional<std::size_t> block = roles_.blocks[Index(role)];
        names[Index(role)] = std::string(RoleName(role));
        // The block index is 0-based and the text counts from 1: a role on index 1 gets ": block
        // 2" after its name, as in the block list. A role without a block shows its name alone.
        if (block) names[Index(role)] += ": block " + std::to_string(*block + 1);
    }
    return names;
}

std::array<std::string, 3> DirectionsWindow::angleTexts() const
{
    std::array<std::string, 3> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = angleEdits[i]->text().toStdString();
    return texts;
}

int DirectionsWindow::roundDigits() const { return kDefaultRoundDigits; }

// --- the typed model ----------------------------------------------------------------------------

void DirectionsWindow::showFitErrorTexts(const DirectionalFitErrorTexts& texts)
{
    fitErrorEdit->setText(QString::fromStdString(texts.total));
    // Scrolls a text longer than the field back to its beginning.
    fitErrorEdit->setCursorPosition(0);
    for (const Role role : kRoles) {
        QLineEdit* edit = roleErrorEdits[Index(role)];
        edit->setText(QString::fromStdString(texts.perRole[Index(role)]));
        edit->setCursorPosition(0);
        edit->setEnabled(roles_.blocks[Index(role)].has_value());
    }
}

void DirectionsWindow::showTypedFitError()
{
    // The boxes hold the typed model's values now: the run's summary stays in the panel only.
    fitErrorEdit->setToolTip(QString::fromLatin1(kTotalFitErrorToolTip));
    try {
        showFitErrorTexts(ComputeDirectionalFitErrorTexts(*table_, data_.get(), CriterionFromIndex(methodBox->currentIndex()),
                                                          roundDigits()));
    } catch (...) {
        plotTable();  // the plot names the reason before the error is reported
        throw;
    }
    plotTable();
}

void DirectionsWindow::onCheckBoxClicked(int /*col*/, int row, bool checked)
{
    // Unticking a structure clears its contribution and its ranges; the nugget's range cells
    // are the headers'.
    if (!checked) {
        table_->setCell(kCcColumn, row, {});
        if (ParameterCountOf(TypeOfRow(row)) != 1)
            for (const Role role : kRoles) table_->setCell(RangeColumnOf(role), row, {});
    }
    run_->changeModel([this] { showTypedFitError(); });
}

void DirectionsWindow::onCellsChanged(int /*col*/, int /*row*/)
{
    run_->changeModel([this] { showTypedFitError(); });
}

void DirectionsWindow::onCellChanging(int /*fromCol*/, int /*fromRow*/, int /*toCol*/, int /*toRow*/)
{
    showTypedFitError();
}

void DirectionsWindow::onMethodChanged() { run_->changeModel([this] { showTypedFitError(); }); }

// --- undo and redo of the model -------------------------------------------------------------------

// The Fit Error boxes as one text, tab-separated.
ModelSnapshot DirectionsWindow::captureModel() const
{
    std::string boxes = fitErrorEdit->text().toStdString();
    for (const QLineEdit* edit : roleErrorEdits) boxes += "\t" + edit->text().toStdString();
    return CaptureModel(*table_, RangeColumnOf(Role::Vertical) + 1, methodBox->currentIndex(), boxes);
}

void DirectionsWindow::showRestoredStep(const ModelSnapshot& state)
{
    const QStringList boxes = QString::fromStdString(state.fitErrorText).split(QLatin1Char('\t'));
    fitErrorEdit->setText(boxes.value(0));
    for (std::size_t r = 0; r < roleErrorEdits.size(); ++r)
        roleErrorEdits[r]->setText(boxes.value(static_cast<qsizetype>(r) + 1));
    plotTable();
}

void DirectionsWindow::openSessionModel(const ModelSnapshot& state, bool permissible)
{
    permissibleBox->setChecked(permissible);
    run_->restore(state);
    showTypedFitError();
    run_->recordStep();
}

ModelSnapshot DirectionsWindow::sessionModel() const
{
    ModelSnapshot state = captureModel();
    state.fitErrorText.clear();
    return state;
}

bool DirectionsWindow::permissibleChosen() const { return permissibleBox->isChecked(); }

QString DirectionsWindow::savedLineText() const { return savedLine_ != nullptr ? savedLine_->text() : QString(); }

// --- plot ---------------------------------------------------------------------------------------

void DirectionsWindow::onPlotClicked()
{
    if (plot_ == nullptr) {
        plot_ = new PlotWindow(this);
        plot_->setWindowTitle(QStringLiteral("Variogram - Directions"));
        plot_->setSubject(plotSubject_);
        plot_->placeBeside(*this);
    }
    plot_->show();
    plot_->raise();
    plot_->activateWindow();
    run_->showSummary();
    plotTable();
}

bool DirectionsWindow::plotShown() const { return plot_ != nullptr && plot_->isVisible(); }

// Also called from catch blocks, where a second exception would replace the one about to be
// reported, so errors from drawing end here.
void DirectionsWindow::plotTable() noexcept
{
    if (!plotShown()) return;
    try {
        const Criterion criterion = CriterionFromIndex(methodBox->currentIndex());
        if (data_ == nullptr) {
            PlotModel empty;
            // The problem text of the roles is shown only when blocks are loaded and their roles
            // are invalid. With no blocks, or with valid roles whose data could not be built, the
            // note says there is no data.
            empty.Note = roles_.valid() || blocks_.empty() ? kPlotNoDataText : roles_.problem;
            plot_->showPlot(std::move(empty), PlotTitle(criterion, ""));
            return;
        }
        plot_->showPlot(BuildDirectionalTablePlotModel(*data_, directionNames(), *table_),
                        PlotTitle(criterion, fitErrorEdit->text().toStdString()));
    } catch (const std::exception&) {
        // the plot writes its own notes; anything beyond them leaves the last picture standing
    }
}

// --- run ----------------------------------------------------------------------------------------

void DirectionsWindow::onRunClicked() { startRun(false); }

void DirectionsWindow::onRefineClicked() { startRun(true); }

void DirectionsWindow::startRun(bool refine)
{
    if (!run_->mayStart()) return;
    if (data_ == nullptr) {
        ui_.showMessage(blocks_.empty() ? kEnterInputFileText : roles_.problem);
        return;
    }
    const std::shared_ptr<const DirectionalData> data = data_;  // kept for the run, whatever the roles do
    run_->start(refine, *data, roundDigits());
}

void DirectionsWindow::lockForRun(bool locked)
{
    for (QComboBox* box : roleBoxes) box->setEnabled(!locked);
    if (locked && savedLine_ != nullptr) savedLine_->hide();  // the bar is the run's now
}

std::optional<RunReportWithWarnings> DirectionsWindow::makeRunReport(const FitOptions& options, double seconds) const
{
    if (data_ == nullptr) return std::nullopt;
    return MakeDirectionalRunReportWithWarnings(run_->controller().lastSummary(), *data_, options, seconds);
}

void DirectionsWindow::runReportChanged()
{
    // The total and what it measures, then the run that found it.
    const QString total = QString::fromLatin1(kTotalFitErrorToolTip);
    fitErrorEdit->setToolTip(run_->report() ? QStringLiteral("<p>") + total.toHtmlEscaped() + QStringLiteral("</p>") +
                                                  RunSummaryPanel::runHtml(*run_->report())
                                            : total);
}

void DirectionsWindow::runStateChanged(RunState state) { run_->stateChanged(state); }

void DirectionsWindow::progressRangeChanged(int maximum) { run_->progressRangeChanged(maximum); }

void DirectionsWindow::progressChanged(int position) { run_->progressChanged(position); }

void DirectionsWindow::bestSoFar(const DirectionalModel& best, double bestError)
{
    if (!plotShown() || data_ == nullptr) return;
    try {
        const Criterion criterion = CriterionFromIndex(methodBox->currentIndex());
        const bool none = bestError >= kInitialBestError;
        plot_->showPlot(BuildDirectionalPlotModel(*data_, directionNames(), none ? nullptr : &best, roundDigits(),
                                                  none ? kPlotNoStartText : ""),
                        PlotTitle(criterion, none ? "?" : FormatValue(bestError, roundDigits())));
    } catch (const std::exception&) {
        // as for the table's plot: the last picture stands
    }
}

void DirectionsWindow::fitErrorTextChanged(const DirectionalFitErrorTexts& texts)
{
    // The run writes these boxes right after the result cells, before its closing message: the
    // plot shows the result from there.
    run_->resultWritten();
    showFitErrorTexts(texts);
    plotTable();
}

// --- export -------------------------------------------------------------------------------------

void DirectionsWindow::onExportClicked()
{
    if (!roles_.valid()) {
        ui_.showMessage(blocks_.empty() ? kEnterInputFileText : roles_.problem);
        return;
    }
    const auto target = [](const QString& chosen, int filterIndex) {
        return QFile::decodeName(QByteArray::fromStdString(ExportFileName(LocalPath(chosen), filterIndex)));
    };
    const auto answer = ui_.askSaveFile({QStringLiteral("*.wgv"), QStringLiteral("*.*")}, 1, target, exportFolder_);
    if (!answer || answer->path.isEmpty()) return;
    const std::string name = ExportFileName(LocalPath(answer->path), answer->filterIndex);
    if (WriteDirectionalExport(*table_, UsedRoles(roles_), angleTexts(), name, ui_)) {
        const QString written = QFile::decodeName(QByteArray::fromStdString(name));
        exportFolder_ = QFileInfo(written).absolutePath();
        if (savedLine_ == nullptr) savedLine_ = new SavedLine(*progressBar, this);
        savedLine_->show(written);
    }
}

// --- window -------------------------------------------------------------------------------------

void DirectionsWindow::closeEvent(QCloseEvent* event)
{
    if (run_->active()) run_->cancel();
    if (plot_ != nullptr) plot_->hide();
    QWidget::closeEvent(event);
}

} // namespace kardel
