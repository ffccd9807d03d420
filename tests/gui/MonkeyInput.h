// Random input for the monkey tests: key presses of every key with and without modifiers,
// clicks, double clicks and wheel turns at random places of the windows shown, all drawn from one
// seeded generator so that a seed gives one sequence of events.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <cstdint>
#include <random>
#include <vector>

namespace kardel::test {

// The events of a run: KARDEL_MONKEY_EVENTS when the build sets it, else `defaultCount`.
inline int MonkeyEventCount(int defaultCount)
{
    const QByteArray set = qgetenv("KARDEL_MONKEY_EVENTS");
    bool ok = false;
    const int count = set.toInt(&ok);
    return ok && count > 0 ? count : defaultCount;
}

class MonkeyInput {
public:
    explicit MonkeyInput(std::uint32_t seed) : random_(seed) {}

    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    bool Chance(int percent) { return Pick(100) < percent; }

    Qt::KeyboardModifiers Modifiers()
    {
        Qt::KeyboardModifiers modifiers;
        if (Chance(50)) return modifiers;  // half the events without any
        if (Chance(40)) modifiers |= Qt::ShiftModifier;
        if (Chance(40)) modifiers |= Qt::ControlModifier;
        if (Chance(25)) modifiers |= Qt::AltModifier;
        if (Chance(10)) modifiers |= Qt::MetaModifier;
        return modifiers;
    }

    // A random key to the focus widget of one of `windows` (the window itself without one).
    void RandomKey(const std::vector<QWidget*>& windows)
    {
        QWidget* window = windows[static_cast<std::size_t>(Pick(static_cast<int>(windows.size())))];
        QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
        const int code = keys_[static_cast<std::size_t>(Pick(static_cast<int>(keys_.size())))];
        const Qt::KeyboardModifiers modifiers = Modifiers();
        // The text a keyboard sends with the key (the testlib's own table knows only some keys).
        QString text;
        if (code >= Qt::Key_Space && code <= Qt::Key_AsciiTilde) {
            text = QString(QChar(code));
            if (!(modifiers & Qt::ShiftModifier)) text = text.toLower();
        } else if (code == Qt::Key_Return || code == Qt::Key_Enter) {
            text = QStringLiteral("\r");
        } else if (code == Qt::Key_Tab) {
            text = QStringLiteral("\t");
        } else if (code == Qt::Key_Backspace) {
            text = QStringLiteral("\b");
        }
        QTest::sendKeyEvent(QTest::Click, target, static_cast<Qt::Key>(code), text, modifiers);
    }

    // A click, double click or wheel turn at a random place of one of `windows`.
    void RandomMouse(const std::vector<QWidget*>& windows)
    {
        QWidget* window = windows[static_cast<std::size_t>(Pick(static_cast<int>(windows.size())))];
        const QPoint inWindow(Pick(window->width()), Pick(window->height()));
        QWidget* target = window->childAt(inWindow);
        if (target == nullptr) target = window;
        const QPoint at = target->mapFrom(window, inWindow);
        const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        const Qt::MouseButton button = buttons[Pick(5)];
        switch (Pick(4)) {
        case 0:
        case 1: QTest::mouseClick(target, button, Modifiers(), at); break;
        case 2: QTest::mouseDClick(target, button, Modifiers(), at); break;
        default: {
            const QPoint global = target->mapToGlobal(at);
            const int delta = (Chance(50) ? 1 : -1) * 120 * (1 + Pick(3));
            QWheelEvent wheel(QPointF(at), QPointF(global), QPoint(), QPoint(0, delta), Qt::NoButton, Modifiers(),
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
            break;
        }
        }
    }

private:
    // Every key the keyboard can send: the printable ones, the function keys and the special keys.
    static std::vector<int> AllKeys()
    {
        std::vector<int> keys;
        for (int key = Qt::Key_Space; key <= Qt::Key_AsciiTilde; ++key) keys.push_back(key);
        for (int key = Qt::Key_Escape; key <= Qt::Key_ScrollLock; ++key) keys.push_back(key);
        for (int key = Qt::Key_F1; key <= Qt::Key_F35; ++key) keys.push_back(key);
        for (int key : {int(Qt::Key_Menu), int(Qt::Key_Help), int(Qt::Key_Direction_L), int(Qt::Key_Direction_R),
                        int(Qt::Key_Back), int(Qt::Key_Forward), int(Qt::Key_Copy), int(Qt::Key_Paste), int(Qt::Key_Cut),
                        int(Qt::Key_Undo), int(Qt::Key_Redo), int(Qt::Key_Select), int(Qt::Key_Cancel)})
            keys.push_back(key);
        return keys;
    }

    std::mt19937 random_;
    std::vector<int> keys_ = AllKeys();
};

} // namespace kardel::test
