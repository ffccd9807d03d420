// Shortcuts of a window that its text boxes do not take for themselves.
#include "gui/WindowShortcuts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace kardel {

namespace {

// Declines the override that a control of the window asks for one of the keys: the key then
// goes to the window's shortcut.
class ShortcutKeeper final : public QObject {
public:
    ShortcutKeeper(QWidget& window, const QList<QKeySequence>& keys) : QObject(&window), window_(window), keys_(keys) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) return false;
        const auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != &window_) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        if (!keys_.contains(pressed)) return false;
        event->ignore();
        return true;
    }

private:
    QWidget& window_;
    QList<QKeySequence> keys_;
};

} // namespace

void KeepShortcutsFromEveryControl(QWidget& window, const QList<QKeySequence>& keys)
{
    QCoreApplication::instance()->installEventFilter(new ShortcutKeeper(window, keys));
}

} // namespace kardel
