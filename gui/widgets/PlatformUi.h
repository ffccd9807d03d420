// Everything modal or external that the windows use: message boxes, file dialogs, the mail
// link, the text editor, the default error report of every event handler, window centring.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/MessageSink.h"

class QWidget;

namespace kardel {

// The answer of a save dialog: the chosen name and the filter it was chosen under (1-based).
struct SaveAnswer {
    QString path;
    int filterIndex = 1;
};

// The name of the file that a save dialog's answer (the chosen name and its 1-based filter) is
// written under; the name rule of the caller may add an extension to the chosen name.
using SaveTarget = std::function<QString(const QString& chosen, int filterIndex)>;

// The windows' one way to the user and the desktop. The real implementation shows Qt
// dialogs; tests install a fake that records and answers from a queue.
class PlatformUi : public MessageSink {
public:
    // ShowMessage (from MessageSink): a modal information box captioned with ApplicationTitle().
    // A modal error box captioned with ApplicationTitle().
    virtual void showError(const std::string& text) = 0;
    // An open dialog over `filters` (patterns such as "*.out"), `selectedFilter` 1-based, that
    // starts in `folder` (the working directory when empty); nullopt when the user cancels.
    [[nodiscard]] virtual std::optional<QString> askOpenFile(const QStringList& filters, int selectedFilter,
                                                             const QString& folder) = 0;
    // The open dialog with the name chosen as bytes, as the file system has it, so that a name
    // that is not text in the locale's encoding is listed and chosen too. By default the answer
    // of askOpenFile.
    [[nodiscard]] virtual std::optional<std::string> askOpenLocalFile(const QStringList& filters, int selectedFilter,
                                                                      const QString& folder);
    // A save dialog that asks before an existing file is overwritten: the file named by
    // `target` of the answer, the one that will be written. "No" shows the dialog again;
    // nullopt when the user cancels. It starts in `folder` (the working directory when empty).
    [[nodiscard]] virtual std::optional<SaveAnswer> askSaveFile(const QStringList& filters, int selectedFilter,
                                                                 const SaveTarget& target, const QString& folder) = 0;
    // Hands a link (such as a mailto link) to the desktop; the outcome is not looked at.
    virtual void openUrl(const QUrl& url) = 0;
    // Starts the user's text editor on `path`, passed as one argument (see EditorCommands);
    // false when no editor could be started.
    [[nodiscard]] virtual bool startEditor(const QString& path) = 0;
};

// The Qt dialogs and the desktop.
class QtPlatformUi final : public PlatformUi {
public:
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    [[nodiscard]] std::optional<QString> askOpenFile(const QStringList& filters, int selectedFilter,
                                                     const QString& folder) override;
    [[nodiscard]] std::optional<std::string> askOpenLocalFile(const QStringList& filters, int selectedFilter,
                                                              const QString& folder) override;
    [[nodiscard]] std::optional<SaveAnswer> askSaveFile(const QStringList& filters, int selectedFilter,
                                                         const SaveTarget& target, const QString& folder) override;
    void openUrl(const QUrl& url) override;
    [[nodiscard]] bool startEditor(const QString& path) override;
};

// The default error report around an event handler: runs `handler`; an exception it raises
// is shown with its own message through ui.showError, and control returns to the event loop.
void Guarded(PlatformUi& ui, const std::function<void()>& handler);

// Moves a window so that it stands in the middle of the available area of its screen: its frame
// once the window manager has framed it, its client area before.
void CentreOnScreen(QWidget& window);

// Caption of message boxes: the executable's base name.
[[nodiscard]] QString ApplicationTitle();

// `family` at `pixelSize` pixels, or the platform's sans-serif interface font where the
// family is not installed.
[[nodiscard]] QFont UiFont(const QString& family, int pixelSize);

// `font`, condensed just enough for `sample` to fit into `width` pixels (fonts wider than the
// ones the layout was drawn for would otherwise clip captions).
[[nodiscard]] QFont FitFontToWidth(QFont font, const QString& sample, int width);

// A program and its arguments, started without a shell.
struct EditorCommand {
    QString program;
    QStringList arguments;
};

// The commands that may open `path` in a text editor, in the order in which they are tried:
// $VISUAL, then $EDITOR (each split into words without a shell; an editor that works in a
// terminal is started in the desktop's terminal, where there is one), then the desktop's opener
// for the file, then the graphical editors found on the search path. The path is always the
// last argument, whole. `env` reads an environment variable, `findExecutable` returns the full
// path of a program on the search path or an empty string.
[[nodiscard]] std::vector<EditorCommand> EditorCommands(const QString& path,
                                                         const std::function<QString(const char*)>& env,
                                                         const std::function<QString(const QString&)>& findExecutable);

// Starts the first of `commands` that `start` can start; false when none could be.
[[nodiscard]] bool StartFirstEditor(const std::vector<EditorCommand>& commands,
                                    const std::function<bool(const EditorCommand&)>& start);

} // namespace kardel
