// The kept files and window places, in the user's settings of the program.
#include "gui/Preferences.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <memory>

namespace kardel {

namespace {

const QString kRecentFilesKey = QStringLiteral("recentFiles");

// The user's settings, or none while their file is there but not a regular file (a pipe would
// keep the window waiting for its end): the program then starts and ends without them.
std::unique_ptr<QSettings> UserSettings()
{
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kardel"),
                                                QStringLiteral("kardel"));
    const QFileInfo file(settings->fileName());
    if (file.exists() && !file.isFile()) return nullptr;
    return settings;
}

QString PlaceKey(const QString& key) { return QStringLiteral("windows/") + key; }

} // namespace

QStringList WithRecentFile(QStringList recent, const QString& path, int limit)
{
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

} // namespace kardel
