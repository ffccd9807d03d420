// The kept files and window places, in the user's settings of the program.
#include "gui/Preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <memory>

namespace kardel {

namespace {

// Keeps a recent-file list and one geometry blob per window key in a single INI store. Each
// function opens its own settings object, so no state is held here between calls; remembering a
// file reads the list, reorders it and writes it back whole.
const QString kRecentFilesKey = QStringLiteral("recentFiles");

// The user's settings, or none while one of their files (the program's, or the one of its
// organisation that QSettings reads beside it) is there but not a regular file: a pipe would
// keep the window waiting for a writer. The program then starts and ends without them.
// QSettings reads its files as it is made: the folder is taken from the name that a settings
// object of a name that no program uses would have.
std::unique_ptr<QSettings> UserSettings()
{
    const QString probeName = QStringLiteral("kardel-settings-probe");
    const QString probe = QSettings(QSettings::IniFormat, QSettings::UserScope, probeName, probeName).fileName();
    const QDir folder = QFileInfo(QFileInfo(probe).absolutePath()).absoluteDir();
    for (const QString& name : {QStringLiteral("kardel/kardel.ini"), QStringLiteral("kardel.ini")}) {
        const QFileInfo file(folder.filePath(name));
        if (file.exists() && !file.isFile()) return nullptr;
    }
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kardel"),
                                       QStringLiteral("kardel"));
}

QString PlaceKey(const QString& key) { return QStringLiteral("windows/") + key; }

} // namespace

QStringList WithRecentFile(QStringList recent, const QString& path, int limit)
{
    // Removing first makes a known path move rather than repeat: b into [a, b, c] gives [b, a, c].
    // The match is exact, so differing case counts as another file.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > limit) recent.removeLast();
    return recent;
}

QStringList RecentFiles()
{
    const std::unique_ptr<QSettings> settings = UserSettings();
    if (settings == nullptr) return {};
    QStringList recent = settings->value(kRecentFilesKey).toStringList();
    recent.removeAll(QString());
    while (recent.size() > kRecentFileLimit) recent.removeLast();
    return recent;
}

void RememberRecentFile(const QString& path)
{
    const std::unique_ptr<QSettings> settings = UserSettings();
    if (settings != nullptr) settings->setValue(kRecentFilesKey, WithRecentFile(RecentFiles(), path));
}

void RememberWindowPlace(const QWidget& window, const QString& key)
{
    const std::unique_ptr<QSettings> settings = UserSettings();
    if (settings != nullptr) settings->setValue(PlaceKey(key), window.saveGeometry());
}

bool RestoreWindowPlace(QWidget& window, const QString& key)
{
    const std::unique_ptr<QSettings> settings = UserSettings();
    if (settings == nullptr) return false;
    const QByteArray kept = settings->value(PlaceKey(key)).toByteArray();
    if (kept.isEmpty()) return false;
    const QRect before = window.geometry();
    if (!window.restoreGeometry(kept)) return false;
    // A place on a screen that has gone would leave the window out of reach.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(window.frameGeometry())) return true;
    window.setGeometry(before);
    return false;
}

bool PermissibleFitChosen(const QString& key)
{
    const std::unique_ptr<QSettings> settings = UserSettings();
    return settings != nullptr && settings->value(QStringLiteral("permissible/") + key, false).toBool();
}

void RememberPermissibleFit(const QString& key, bool chosen)
{
    const std::unique_ptr<QSettings> settings = UserSettings();
    if (settings != nullptr) settings->setValue(QStringLiteral("permissible/") + key, chosen);
}

} // namespace kardel
