// The main window's desktop conveniences: keyboard shortcuts and focus, tooltips, the Browse
// button's menu of recent files, dropped files, the command line and the kept window places.
#include "gui/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QShortcut>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>

#include <string>
#include <string_view>

#include "core/model/Criteria.h"
#include "gui/PlotWindow.h"
#include "gui/Preferences.h"
#include "gui/WindowShortcuts.h"
#include "gui/widgets/PlatformUi.h"

namespace kardel {

namespace {

const QString kMainPlaceKey = QStringLiteral("main");
const QString kPlotPlaceKey = QStringLiteral("plot");

// The local file that a drag carries, as bytes: its first link, when that names a local file.
// The link's path is percent-decoded to bytes, so that a name that is not text survives.
std::string DroppedFile(const QMimeData* mime)
{
    if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty()) return {};
    const QUrl& url = mime->urls().front();
    if (!url.isLocalFile()) return {};
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

} // namespace

void MainWindow::buildDesktopConveniences()
{
    // Every button takes the focus from the keyboard (Tab, then Space presses it), in the order
    // of the window: the file, the table and its export, the options, Run, About, Plot, Directions.
    for (QToolButton* button : {browseButton, editButton, exportButton, runButton, aboutButton, plotButton, directionsButton})
        button->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(fileEdit, browseButton);
    setTabOrder(browseButton, editButton);
    setTabOrder(editButton, methodBox);
    setTabOrder(methodBox, permissibleBox);
    setTabOrder(permissibleBox, fitErrorEdit);
    setTabOrder(fitErrorEdit, modelGrid);
    setTabOrder(modelGrid, exportButton);
    setTabOrder(exportButton, runButton);
    setTabOrder(runButton, refineButton);
    setTabOrder(refineButton, aboutButton);
    setTabOrder(aboutButton, plotButton);
    setTabOrder(plotButton, directionsButton);

    // The shortcuts press the buttons, so that a disabled button (Browse during a run) stays
    // disabled for its key as well, and F5 during a run is the Cancel click.
    const auto press = [this](const QKeySequence& keys, QToolButton* button) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, button, &QToolButton::click);
    };
    press(QKeySequence(Qt::CTRL | Qt::Key_O), browseButton);
    press(QKeySequence(Qt::Key_F5), runButton);
    press(QKeySequence(Qt::Key_F6), refineButton);
    press(QKeySequence(Qt::CTRL | Qt::Key_E), exportButton);
    press(QKeySequence(Qt::CTRL | Qt::Key_P), plotButton);
    press(QKeySequence(Qt::CTRL | Qt::Key_D), directionsButton);
    press(QKeySequence(Qt::Key_F1), aboutButton);
    // The file box, the Fit Error box and the cell editor are line edits, which take some of
    // these keys for their own editing: the window's keys win in every control.
    KeepShortcutsFromEveryControl(*this, {QKeySequence(Qt::CTRL | Qt::Key_O), QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_F6),
                                          QKeySequence(Qt::CTRL | Qt::Key_E), QKeySequence(Qt::CTRL | Qt::Key_P),
                                          QKeySequence(Qt::CTRL | Qt::Key_D), QKeySequence(Qt::Key_F1)});
    // Sessions: Ctrl+S saves, Ctrl+Shift+O opens (Ctrl+O stays the variogram file's).
    auto* saveSessionKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(saveSessionKey, &QShortcut::activated, this, [this] { guarded(&MainWindow::onSaveSession); });
    auto* openSessionKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this);
    connect(openSessionKey, &QShortcut::activated, this, [this] {
        if (!run_->active()) guarded(&MainWindow::onOpenSession);
    });
    // Undo and redo of the model, from the keys and the table's menu, which has the sessions too.
    QMenu& tableMenu = run_->buildUndoMenu(*this, {"ModelTableMenu", "UndoModelAction", "RedoModelAction"});
    tableMenu.addSeparator();
    QAction* openSession = tableMenu.addAction(tr("Open session... (Ctrl+Shift+O)"), this,
                                               [this] { guarded(&MainWindow::onOpenSession); });
    openSession->setObjectName(QStringLiteral("OpenSessionAction"));
    QAction* saveSession = tableMenu.addAction(tr("Save session... (Ctrl+S)"), this,
                                               [this] { guarded(&MainWindow::onSaveSession); });
    saveSession->setObjectName(QStringLiteral("SaveSessionAction"));
    connect(&tableMenu, &QMenu::aboutToShow, this, [this, openSession] { openSession->setEnabled(!run_->active()); });

    // Escape cancels a run; the table's editor keeps it for itself while an edit is open.
    auto* cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancelKey, &QShortcut::activated, this, [this] { Guarded(ui_, [this] { onCancelKey(); }); });

    modelGrid->setEnterMovesToNextEditable(true);

    // Tooltips: the buttons that show a glyph alone first, then every other control.
    browseButton->setToolTip(tr("Open an input file: an experimental variogram (Ctrl+O)\n"
                                "Hold the button down, or right-click it, for the files opened last"));
    editButton->setToolTip(tr("Open the input file in the text editor"));
    exportButton->setToolTip(tr("Write the model of the table as a GSLIB variogram file (Ctrl+E)"));
    runButton->setToolTip(tr("Fit the ticked structures to the variogram (F5)\n"
                             "While a fit runs: Cancel (F5 or Esc)"));
    refineButton->setToolTip(tr("Refine the model of the table: one search from its values instead of from every lag (F6)\n"
                                "While a fit runs: Cancel (F6, F5 or Esc)"));
    aboutButton->setToolTip(tr("About this program (F1)"));
    plotButton->setToolTip(tr("Show the variogram and the model of the table (Ctrl+P)"));
    directionsButton->setToolTip(tr("Fit one anisotropic model to the directions of the file: its blocks (Ctrl+D)"));
    const QString fileTip = tr("The input file; a file dropped on the window is loaded as well");
    fileLabel->setToolTip(fileTip);
    fileEdit->setToolTip(fileTip);
    inputGroup->setToolTip(fileTip);
    // The grid shows the whole text of a header or a cell where there is one; elsewhere its own
    // tip reaches the user through the box around it.
    modelGroup->setToolTip(tr("The model: tick its structures and type their Cc and a\n"
                              "Enter ends an edit and moves on to the next cell"));
    modelGrid->setToolTip(modelGroup->toolTip());
    const QString methodTip = tr("The criterion that the fit and the Fit Error use");
    methodLabel->setToolTip(methodTip);
    methodBox->setToolTip(methodTip);
    optionsGroup->setToolTip(methodTip);
    fitErrorLabel->setToolTip(fitErrorToolTip({}));
    fitErrorEdit->setToolTip(fitErrorToolTip({}));
    roundLabel->setToolTip(tr("Digits of the results"));
    roundDigitsBox->setToolTip(roundLabel->toolTip());
    progressBar->setToolTip(tr("Progress of a fit, one step per start"));

    // The files loaded last, in the Browse button's menu (held down, or its context menu).
    auto* recent = new QMenu(browseButton);
    recent->setObjectName(QStringLiteral("RecentFilesMenu"));
    browseButton->setMenu(recent);
    browseButton->setPopupMode(QToolButton::DelayedPopup);
    browseButton->setContextMenuPolicy(Qt::CustomContextMenu);
    // Not showMenu(): that waits in a loop of its own until the menu closes.
    connect(browseButton, &QWidget::customContextMenuRequested, this,
            [this, recent](const QPoint& at) { recent->popup(browseButton->mapToGlobal(at)); });
    connect(recent, &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
    fillRecentMenu();

    setAcceptDrops(true);
    // Where it was last closed, at its own size: a window widened then opens as it was made.
    RestoreWindowPlace(*this, kMainPlaceKey);
    resize(minimumSize());
}

void MainWindow::fillRecentMenu()
{
    QMenu* menu = browseButton->menu();
    if (menu == nullptr) return;
    menu->clear();
    const QStringList files = RecentFiles();
    if (files.isEmpty()) menu->addAction(tr("No files opened yet"))->setEnabled(false);
    for (const QString& path : files) {
        QAction* action = menu->addAction(path);
        // A file that has gone is shown greyed out; it is never an error.
        action->setEnabled(QFileInfo(path).isFile());
        connect(action, &QAction::triggered, this, [this, path] {
            if (run_->active()) return;  // the lag table is not replaced under a run
            Guarded(ui_, [this, &path] { openFile(path); });
        });
    }
}

void MainWindow::onCancelKey() { run_->cancelIfIterating(); }

QString MainWindow::fitErrorToolTip(const QString& text) const
{
    // The value is reckoned on the normalised variogram: Gamma divided by its largest value.
    const Criterion criterion = CriterionFromIndex(methodBox->currentIndex());
    const QString name = QString::fromUtf8(Info(criterion).name.data(), static_cast<qsizetype>(Info(criterion).name.size()));
    const QString line =
        criterion == Criterion::LeastSquares
            ? tr("%1: the sum of (Gamma - model)^2 over the lags, in the units of the normalised variogram "
                 "(Gamma divided by its largest value), squared")
                  .arg(name)
            : tr("%1: the sum of pairs * (1 - Gamma / model)^2 over the lags, on the normalised variogram "
                 "(Gamma divided by its largest value)")
                  .arg(name);
    return text.isEmpty() ? line : text + QLatin1Char('\n') + line;
}

void MainWindow::openStartupArguments(const QStringList& arguments)
{
    QStringList rest = arguments.mid(1);
    if (!rest.isEmpty() && rest.front() == QLatin1String("--")) rest.removeFirst();
    if (rest.isEmpty() || rest.front().isEmpty()) return;
    const QString path = QFileInfo(rest.front()).absoluteFilePath();
    Guarded(ui_, [this, &path] { openFile(path); });
}

void MainWindow::openStartupArguments(int argc, const char* const* argv)
{
    int first = 1;
    if (first < argc && std::string_view(argv[first]) == "--") ++first;
    if (first >= argc || argv[first][0] == '\0') return;
    std::string path = argv[first];
    if (path.front() != '/') path = QFile::encodeName(QDir::currentPath()).toStdString() + "/" + path;
    Guarded(ui_, [this, &path] { openLocalFile(path); });
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!run_->active() && !DroppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const std::string path = DroppedFile(event->mimeData());
    if (run_->active() || path.empty()) return;
    event->acceptProposedAction();
    Guarded(ui_, [this, &path] { openLocalFile(path); });
}

void MainWindow::restorePlotPlace()
{
    RestoreWindowPlace(*plot_, kPlotPlaceKey);
    plot_->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The plot window's place is kept whenever it is hidden or closed.
    if (plot_ != nullptr && watched == plot_ && event->type() == QEvent::Hide)
        RememberWindowPlace(*plot_, kPlotPlaceKey);
    return QWidget::eventFilter(watched, event);
}

} // namespace kardel
