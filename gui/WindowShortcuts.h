// Shortcuts of a window that its text boxes do not take for themselves.
#pragma once

#include <QKeySequence>
#include <QList>

class QWidget;

namespace kardel {

// A line edit takes Ctrl+E, Ctrl+P and others as its own editing keys before the window's
// shortcuts see them. From now on, `keys` pressed in any control of `window` reach the window's
// shortcuts instead (Escape is best left out: an open cell editor keeps it to end the edit).
void KeepShortcutsFromEveryControl(QWidget& window, const QList<QKeySequence>& keys);

} // namespace kardel
