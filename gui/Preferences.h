// What the desktop program keeps between sessions (QSettings, INI format, user scope): the files
// loaded last and the places of its windows.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kardel {

// How many loaded files the Browse button's menu offers.
inline constexpr int kRecentFileLimit = 10;

// `recent` with `path` moved (or added) to the front, at most `limit` entries.
[[nodiscard]] QStringList WithRecentFile(QStringList recent, const QString& path, int limit = kRecentFileLimit);

// The files loaded last, newest first; whether they still exist is not looked at.
[[nodiscard]] QStringList RecentFiles();
void RememberRecentFile(const QString& path);

// The size and place of a window, kept under `key`.
void RememberWindowPlace(const QWidget& window, const QString& key);
// Puts a window back where it was kept under `key`; false (the window untouched) when nothing
// is kept or the place lies on no screen that is there now.
bool RestoreWindowPlace(QWidget& window, const QString& key);

// The "Permissible models only" box of a window (key: the window's), off until it is ticked once.
inline constexpr char kPermissibleModelsText[] = "Permissible models only";
[[nodiscard]] bool PermissibleFitChosen(const QString& key);
void RememberPermissibleFit(const QString& key, bool chosen);

} // namespace kardel
