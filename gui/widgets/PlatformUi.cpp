// The Qt side of message boxes, file dialogs, links and the text editor; the error report.
#include "gui/widgets/PlatformUi.h"

#include "gui/widgets/LocalFileDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <exception>

namespace kardel {

namespace {

// Editors with a window of their own, tried when neither variable names one that starts.
constexpr std::array kGraphicalEditors = {
    "gnome-text-editor", "gedit", "mousepad", "kate", "kwrite", "xed", "pluma", "featherpad",
    "leafpad", "geany", "gvim", "code", "codium", "subl"};

// Editors that work only inside a terminal: started without one they show nothing.
constexpr std::array kTerminalEditors = {"vi",   "vim", "nvim", "view", "nano", "pico", "micro", "joe",
                                         "jed",  "ne",  "mcedit", "ed", "hx", "helix", "kak", "mg"};

bool RunsInTerminal(const QStringList& command)
{
    const QString name = QFileInfo(command.front()).fileName();
    if (name == QLatin1String("emacs"))
        return command.contains(QStringLiteral("-nw")) || command.contains(QStringLiteral("--no-window-system")) ||
               command.contains(QStringLiteral("-t"));
    for (const char* editor : kTerminalEditors)
        if (name == QLatin1String(editor)) return true;
    return false;
}

// True when `fileName` names no existing file, or the user agrees to replace it.
bool ConfirmReplace(const QString& fileName, QWidget* parent)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir()) return true;  // a directory cannot be replaced: the write reports it
    const QString question = QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName());
    return QMessageBox::warning(parent, parent->windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

void showBox(QMessageBox::Icon icon, const std::string& text)
{
    QMessageBox box(icon, ApplicationTitle(), QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace

void Guarded(PlatformUi& ui, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ui.showError(e.what());
    }
}

void CentreOnScreen(QWidget& window)
{
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect place(QPoint(0, 0), window.frameGeometry().size());
    place.moveCenter(screen->availableGeometry().center());
    window.move(place.topLeft());  // the position of a window is that of its frame
}

QString ApplicationTitle()
{
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return base.isEmpty() ? QCoreApplication::applicationName() : base;
}

QFont UiFont(const QString& family, int pixelSize)
{
    QFont font = QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    return font;
}

QFont FitFontToWidth(QFont font, const QString& sample, int width)
{
    for (const int stretch : {100, 94, 88, 81, 75}) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(sample) <= width) break;
    }
    return font;
}

std::vector<EditorCommand> EditorCommands(const QString& path, const std::function<QString(const char*)>& env,
                                            const std::function<QString(const QString&)>& findExecutable)
{
    std::vector<EditorCommand> commands;
    // The user's own command first, whatever it names.
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        QStringList words = QProcess::splitCommand(env(variable));
        if (words.isEmpty()) continue;
        words.append(path);
        if (!RunsInTerminal(words)) {
            const QString program = words.takeFirst();
            commands.push_back({program, words});
            continue;
        }
        const QString terminal = findExecutable(QStringLiteral("x-terminal-emulator"));
        if (!terminal.isEmpty()) commands.push_back({terminal, QStringList{QStringLiteral("-e")} + words});
    }
    // Then the desktop's own choice for the file.
    const QString opener = findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) commands.push_back({opener, {path}});
    for (const char* editor : kGraphicalEditors) {
        const QString program = findExecutable(QString::fromLatin1(editor));
        if (!program.isEmpty()) commands.push_back({program, {path}});
    }
    return commands;
}

bool StartFirstEditor(const std::vector<EditorCommand>& commands,
                      const std::function<bool(const EditorCommand&)>& start)
{
    return std::any_of(commands.begin(), commands.end(), start);
}

void QtPlatformUi::showMessage(const std::string& text) { showBox(QMessageBox::Information, text); }

void QtPlatformUi::showError(const std::string& text) { showBox(QMessageBox::Critical, text); }

std::optional<QString> QtPlatformUi::askOpenFile(const QStringList& filters, int selectedFilter,
                                                 const QString& folder)
{
    QFileDialog dialog(QApplication::activeWindow());
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // the name need not exist: the reader reports it
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(selectedFilter - 1));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

std::optional<std::string> PlatformUi::askOpenLocalFile(const QStringList& filters, int selectedFilter,
                                                       const QString& folder)
{
    const std::optional<QString> chosen = askOpenFile(filters, selectedFilter, folder);
    if (!chosen) return std::nullopt;
    return QFile::encodeName(*chosen).toStdString();
}

std::optional<std::string> QtPlatformUi::askOpenLocalFile(const QStringList& filters, int selectedFilter,
                                                         const QString& folder)
{
    LocalFileDialog dialog(filters, selectedFilter, QFile::encodeName(folder).toStdString(), QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedPath().empty()) return std::nullopt;
    return dialog.selectedPath();
}

std::optional<SaveAnswer> QtPlatformUi::askSaveFile(const QStringList& filters, int selectedFilter,
                                                      const SaveTarget& target, const QString& folder)
{
    QFileDialog dialog(QApplication::activeWindow());
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog's own question would be about the chosen name; the file written can be another.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(selectedFilter - 1));
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        const auto index = filters.indexOf(dialog.selectedNameFilter());
        const SaveAnswer answer{files.front(), index < 0 ? 1 : static_cast<int>(index) + 1};
        if (ConfirmReplace(target ? target(answer.path, answer.filterIndex) : answer.path, &dialog)) return answer;
        // "No": the dialog again, as the user left it
    }
}

void QtPlatformUi::openUrl(const QUrl& url) { (void)QDesktopServices::openUrl(url); }

bool QtPlatformUi::startEditor(const QString& path)
{
    const auto commands = EditorCommands(
        path, [](const char* name) { return qEnvironmentVariable(name); },
        [](const QString& program) { return QStandardPaths::findExecutable(program); });
    // Started without a shell; a program that cannot be executed makes startDetached fail.
    return StartFirstEditor(commands, [](const EditorCommand& command) {
        return QProcess::startDetached(command.program, command.arguments);
    });
}

} // namespace kardel
