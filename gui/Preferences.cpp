// The kept files and window places, in the user's settings of the program.
#include "gui/Preferences.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace kardel {

namespace {

const QString kRecentFilesKey = QStringLiteral("recentFiles");

QSettings UserSettings() { return {QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kardel"), QStringLiteral("kardel")}; }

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
    QStringList recent = UserSettings().value(kRecentFilesKey).toStringList();
    recent.removeAll(QString());
    while (recent.size() > kRecentFileLimit) recent.removeLast();
    return recent;
}

void RememberRecentFile(const QString& path)
{
    QSettings settings = UserSettings();
    settings.setValue(kRecentFilesKey, WithRecentFile(RecentFiles(), path));
}

void RememberWindowPlace(const QWidget& window, const QString& key)
{
    UserSettings().setValue(PlaceKey(key), window.saveGeometry());
}

bool RestoreWindowPlace(QWidget& window, const QString& key)
{
    const QByteArray kept = UserSettings().value(PlaceKey(key)).toByteArray();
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
    return UserSettings().value(QStringLiteral("permissible/") + key, false).toBool();
}

void RememberPermissibleFit(const QString& key, bool chosen)
{
    UserSettings().setValue(QStringLiteral("permissible/") + key, chosen);
}

} // namespace kardel
