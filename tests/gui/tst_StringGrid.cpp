// The model table's grid on its own: which user actions raise which events, the float
// editor's key rules, check boxes and the merged header cell.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "gui/widgets/StringGrid.h"

using kardel::FloatKeyVerdict;

namespace {

// What the float editor's rules let a cell hold: an optional leading minus, digits, and at most
// one decimal separator ("." or ",").
bool IsFloatEditorText(const QString& text)
{
    // The anchors make the whole text count, so "1e5" fails at the "e" instead of passing on its
    // leading "1". Both digit runs may be empty, which lets half-typed texts such as "", "-",
    // "12." and "." pass. The static object compiles the pattern once, as the key test calls this
    // several times per key.
    static const QRegularExpression allowed(QStringLiteral("^-?[0-9]*([.,][0-9]*)?$"));
    return allowed.match(text).hasMatch();
}

// The keys of a standard keyboard: letters, digits, punctuation, function, navigation and editing keys.
QList<int> StandardKeys()
{
    QList<int> keys;
    // The three loops rely on Qt numbering letters, digits and function keys without gaps. The
    // other keys have scattered codes and are named one by one.
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) keys << k;
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k) keys << k;
    for (int k = Qt::Key_F1; k <= Qt::Key_F12; ++k) keys << k;
    keys << Qt::Key_Space << Qt::Key_Minus << Qt::Key_Plus << Qt::Key_Equal << Qt::Key_Period << Qt::Key_Comma
         << Qt::Key_Slash << Qt::Key_Backslash << Qt::Key_Semicolon << Qt::Key_Apostrophe << Qt::Key_BracketLeft
         << Qt::Key_BracketRight << Qt::Key_QuoteLeft << Qt::Key_Left << Qt::Key_Right << Qt::Key_Up << Qt::Key_Down
         << Qt::Key_Home << Qt::Key_End << Qt::Key_PageUp << Qt::Key_PageDown << Qt::Key_Backspace << Qt::Key_Delete
         << Qt::Key_Insert << Qt::Key_Tab << Qt::Key_Return << Qt::Key_Enter << Qt::Key_Escape << Qt::Key_Menu;
    return keys;
}

// The text that an X11 keyboard of US layout sends with the key; empty for keys without one.
QString KeyText(int key, Qt::KeyboardModifiers mods)
{
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    // Qt's codes for letters are the upper-case ASCII codes, so arithmetic on the key gives the
    // character. Ctrl is looked at before Shift: Ctrl+Z and Ctrl+Shift+Z both send character 26,
    // while plain Z gives "z" and Shift+Z gives "Z".
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        if (mods.testFlag(Qt::ControlModifier)) return QString(QChar(key - Qt::Key_A + 1));  // a control character
        return QString(QChar(shift ? key : key - Qt::Key_A + 'a'));
    }
    // The digit is the index into the row of shifted characters: Shift+5 takes index 5, "%". The
    // string must therefore start with the character above 0, not the one above 1.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return shift ? QString(QChar(")!@#$%^&*("[key - Qt::Key_0])) : QString(QChar(key));
    switch (key) {
    case Qt::Key_Space: return QStringLiteral(" ");
    case Qt::Key_Minus: return shift ? QStringLiteral("_") : QStringLiteral("-");
    case Qt::Key_Plus: return QStringLiteral("+");
    case Qt::Key_Equal: return shift ? QStringLiteral("+") : QStringLiteral("=");
    case Qt::Key_Period: return shift ? QStringLiteral(">") : QStringLiteral(".");
    case Qt::Key_Comma: return shift ? QStringLiteral("<") : QStringLiteral(",");
    case Qt::Key_Slash: return shift ? QStringLiteral("?") : QStringLiteral("/");
    case Qt::Key_Backslash: return shift ? QStringLiteral("|") : QStringLiteral("\\");
    case Qt::Key_Semicolon: return shift ? QStringLiteral(":") : QStringLiteral(";");
    case Qt::Key_Apostrophe: return shift ? QStringLiteral("\"") : QStringLiteral("'");
    case Qt::Key_BracketLeft: return shift ? QStringLiteral("{") : QStringLiteral("[");
    case Qt::Key_BracketRight: return shift ? QStringLiteral("}") : QStringLiteral("]");
    case Qt::Key_QuoteLeft: return shift ? QStringLiteral("~") : QStringLiteral("`");
    // The editing keys from here on carry control characters, as a real keyboard event does. An
    // editor that judged a key by its text alone would meet these too, so the test has to send
    // them.
    case Qt::Key_Backspace: return QStringLiteral("\b");
    case Qt::Key_Delete: return QStringLiteral("\x7f");
    case Qt::Key_Tab: return QStringLiteral("\t");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("\r");
    case Qt::Key_Escape: return QStringLiteral("\x1b");
    // Function keys, arrows, Home, End, the page keys, Insert and Menu end here and carry no text.
    default: return {};
    }
}

} // namespace
using kardel::StringGrid;

// QTest can hold a FloatKeyVerdict in a data column only if it is a known metatype. The macro has
// to stand at global scope, ahead of the addColumn and QFETCH calls that use the type.
Q_DECLARE_METATYPE(FloatKeyVerdict)

class StringGridTest : public QObject {
    Q_OBJECT

private:
    // Owns the grid and the line edit as their Qt parent. The two raw pointers below are valid
    // from init() until cleanup() and must not be deleted separately.
    std::unique_ptr<QWidget> window_;
    StringGrid* grid_ = nullptr;
    QLineEdit* other_ = nullptr;  // another control to move the focus to
    // The grid's callbacks append here in the order they fire, so a comparison of the list checks
    // the order of events as well as their number.
    QStringList events_;
    int beeps_ = 0;

    // Takes column before row, like the grid's own calls. The click goes to the middle of the
    // cell's rectangle, which for a merged cell is the middle of the whole block.
    void Click(int col, int row) { QTest::mouseClick(grid_, Qt::LeftButton, {}, grid_->cellRect(col, row).center()); }

private slots:
    // QTest runs this before each test function and again before each data row, so no row sees the
    // grid state of the one before it.
    void init()
    {
        // The model table's shape: check boxes in column 1, (3,0)-(3,1) merged, float columns 2 and 3.
        window_ = std::make_unique<QWidget>();
        grid_ = new StringGrid(4, 6, window_.get());
        for (int col = 0; col < 4; ++col) grid_->setColWidth(col, col == 1 ? 25 : 64);
        for (int row = 0; row < 6; ++row) grid_->setRowHeight(row, 21);
        // The column widths add up to 217 and the row heights to 126, which leaves six pixels each
        // way for the lines between cells. Keep the size in step with them, since the tests click
        // at cell centres and a cell outside the widget could not be hit.
        grid_->setGeometry(0, 0, 223, 132);
        // Starts at row 1 because row 0 is the header; the boxes begin unchecked.
        for (int row = 1; row < 6; ++row) grid_->addCheckBox(1, row, false);
        grid_->mergeCells(3, 0, 1, 2);
        grid_->setCell(3, 0, QStringLiteral("\r         h"));
        other_ = new QLineEdit(window_.get());
        other_->setGeometry(0, 140, 100, 20);
        // One test object serves all the tests, so the log and the counter outlive the window and
        // have to be emptied here. The callbacks are set after the cells are filled, so that
        // filling cannot add to the log.
        events_.clear();
        beeps_ = 0;
        grid_->beepSound = [this] { ++beeps_; };
        // The last argument is an in-out value: columns 0 and 1 leave the grid's default kind
        // untouched.
        grid_->editorKindRequested = [](int col, int, kardel::EditorKind& kind) {
            if (col >= 2) kind = kardel::EditorKind::Float;
        };
        grid_->cellsChanged = [this](int col, int row) { events_ << QStringLiteral("changed %1,%2").arg(col).arg(row); };
        grid_->cellChanging = [this](int fc, int fr, int tc, int tr) {
            events_ << QStringLiteral("moving %1,%2>%3,%4").arg(fc).arg(fr).arg(tc).arg(tr);
        };
        grid_->checkBoxClicked = [this](int col, int row, bool on) {
            events_ << QStringLiteral("box %1,%2 %3").arg(col).arg(row).arg(on ? "on" : "off");
        };
        window_->show();
        // The tests need a window that is really on screen before they send clicks and set the
        // focus. If it never appears, the failed check here keeps the test function from running.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        grid_->setFocus();
    }

    // Deletes the grid and the line edit along with the window, so an editor left open by a test
    // goes too.
    void cleanup() { window_.reset(); }

    void everyKeyInAnOpenFloatEditorLeavesARuleText_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("typed");
        // The flags travel as a plain int and are turned back with fromInt() in the test, which
        // avoids a metatype for them.
        QTest::addColumn<int>("modifiers");
        const std::pair<const char*, Qt::KeyboardModifiers> modifierSets[] = {
            {"none", Qt::NoModifier},
            {"Shift", Qt::ShiftModifier},
            {"Ctrl", Qt::ControlModifier},
            {"Alt", Qt::AltModifier},
            {"Ctrl+Shift", Qt::ControlModifier | Qt::ShiftModifier}};
        // Two columns, two starting texts and five modifier sets make 20 rows, and each row runs
        // through the complete key list.
        for (const int col : {2, 3})
            for (const QString& typed : {QString(), QStringLiteral("-12.5")})
                for (const auto& [name, mods] : modifierSets)
                    QTest::addRow("col %d, %s editor, %s", col, typed.isEmpty() ? "empty" : "filled", name)
                        << col << typed << static_cast<int>(mods.toInt());
    }

    // Every key with every modifier set, sent where the keyboard sends it (the focused widget),
    // with a clipboard the rules would refuse, then an undo and a redo: the window survives and
    // the editor and the cell hold a text the rules allow throughout.
    void everyKeyInAnOpenFloatEditorLeavesARuleText()
    {
        QFETCH(int, col);
        QFETCH(QString, typed);
        QFETCH(int, modifiers);
        const auto mods = Qt::KeyboardModifiers::fromInt(modifiers);
        QApplication::clipboard()->setText(QStringLiteral("1e5-x"));
        const int row = 2;
        // The focused widget is looked up anew at each press, because a key such as Tab or Return
        // can close the editor or move the focus. With no focus at all the grid receives the key.
        const auto press = [&](int key, Qt::KeyboardModifiers with) {
            QWidget* focused = QApplication::focusWidget();
            QTest::sendKeyEvent(QTest::Click, focused != nullptr ? focused : grid_, static_cast<Qt::Key>(key),
                                KeyText(key, with), with);
        };
        // Failures are gathered and compared once at the end, so one bad key does not hide the
        // ones after it.
        QStringList broken;
        const auto check = [&](const QString& step) {
            // The key may have closed the editor, so its text is read only while editing. The cell
            // is checked in either case, since typed text is stored there before any commit.
            if (grid_->isEditing() && !IsFloatEditorText(grid_->editor()->text()))
                broken << step + QStringLiteral(": editor ") + grid_->editor()->text();
            if (!IsFloatEditorText(grid_->cell(col, row))) broken << step + QStringLiteral(": cell ") + grid_->cell(col, row);
        };
        for (const int key : StandardKeys()) {
            const QString name = QKeySequence(key | mods.toInt()).toString();
            // Each key starts from an empty cell. This comes after the Escape of the previous
            // round, so no open editor can write over it.
            grid_->setCell(col, row, {});
            Click(col, row);
            QTest::keyClick(grid_, Qt::Key_F2);
            QTest::keyClicks(grid_, typed);
            // Guards the test's own premise: with no editor open, the checks below could pass
            // without having tried the key in one.
            QVERIFY2(grid_->isEditing(), qPrintable(name));
            press(key, mods);
            check(name);
            // Undo and redo restore earlier texts without a character being typed, so they could
            // bring back a text that the key rules never saw.
            press(Qt::Key_Z, Qt::ControlModifier);
            check(name + QStringLiteral(", undo"));
            press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            check(name + QStringLiteral(", redo"));
            // Closes an editor that is still open, so that F2 opens a fresh one for the next key.
            press(Qt::Key_Escape, Qt::NoModifier);
        }
        QCOMPARE(broken, QStringList{});
    }

    void pasteGoesInWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("typed");     // the editor's text before the paste, caret at its end
        QTest::addColumn<bool>("selectAll");    // the paste replaces the whole text
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("beeps");
        QTest::newRow("number") << "" << false << "-1.5" << "-1.5" << 0;
        // Surrounding white space is removed before the text is judged; a space typed as a key is
        // refused.
        QTest::newRow("blanks and line end around it") << "" << false << " 2.5\n" << "2.5" << 0;
        QTest::newRow("exponent refused, not read as 15") << "" << false << "1e5" << "" << 1;
        // The beep counts the refused paste, not its characters: three letters give one beep.
        QTest::newRow("letters") << "12" << false << "abc" << "12" << 1;
        QTest::newRow("two separators") << "" << false << "1,5.3" << "" << 1;
        // The clipboard text would be a fine number alone, but it is judged by the result:
        // "12-1.5" has its minus in the middle.
        QTest::newRow("minus after digits") << "12" << false << "-1.5" << "12" << 1;
        QTest::newRow("second separator") << "1." << false << ".5" << "1." << 1;
        QTest::newRow("digits after a separator") << "1." << false << "25" << "1.25" << 0;
        // The selected text is gone before the rules apply, so its minus and point do not stand in
        // the way of the new minus and comma.
        QTest::newRow("over the whole text") << "-12.5" << true << "-3,25" << "-3,25" << 0;
        // Nothing to insert is not a refusal, hence no beep.
        QTest::newRow("empty clipboard") << "7" << false << "" << "7" << 0;
    }

    void pasteGoesInWholeOrNotAtAll()
    {
        QFETCH(QString, typed);
        QFETCH(bool, selectAll);
        QFETCH(QString, clipboard);
        QFETCH(QString, expected);
        QFETCH(int, beeps);
        // By keyboard (Ctrl+V, Shift+Insert) and by the middle button's selection paste.
        for (const int route : {0, 1, 2}) {
            grid_->setCell(2, 3, {});
            Click(2, 3);
            QTest::keyClick(grid_, Qt::Key_F2);
            QTest::keyClicks(grid_, typed);
            if (selectAll) QTest::keyClick(grid_->editor(), Qt::Key_A, Qt::ControlModifier);
            // Reset after the typing, so that the count below belongs to the paste alone.
            beeps_ = 0;
            if (route == 0) {
                QApplication::clipboard()->setText(clipboard);
                QTest::keyClick(grid_->editor(), Qt::Key_V, Qt::ControlModifier);
            } else if (route == 1) {
                QApplication::clipboard()->setText(clipboard);
                QTest::keyClick(grid_->editor(), Qt::Key_Insert, Qt::ShiftModifier);
            } else {
                // Platforms without a selection clipboard skip this route. It is the last one, so
                // the editor it leaves open is removed by cleanup().
                if (!QApplication::clipboard()->supportsSelection()) continue;
                QApplication::clipboard()->setText(clipboard, QClipboard::Selection);
                QTest::mouseClick(grid_->editor(), Qt::MiddleButton);
            }
            QCOMPARE(grid_->editor()->text(), expected);
            // The cell must already match before Return: a paste is stored at once, like typed
            // text.
            QCOMPARE(grid_->cell(2, 3), expected);
            QCOMPARE(beeps_, beeps);
            // Commits and closes the editor, so the next route can reset the cell and open a new
            // one.
            QTest::keyClick(grid_->editor(), Qt::Key_Return);
        }
    }

    // The line edit's own keys act on the text: select, copy, cut, paste, undo, word moves.
    void editingKeysWorkAsInALineEdit()
    {
        Click(3, 4);
        // Typing on the current cell opens the editor without F2, and the first character is part
        // of the text. The editor pointer is fetched after this for that reason.
        QTest::keyClicks(grid_, QStringLiteral("-12.5"));
        QLineEdit* editor = grid_->editor();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(editor->selectedText(), QStringLiteral("-12.5"));
        QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("-12.5"));
        QTest::keyClick(editor, Qt::Key_End);
        // End drops the selection, so Shift+Left selects just the "5". The cut then leaves "-12."
        // and puts "5" on the clipboard for the paste below.
        QTest::keyClick(editor, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(editor->text(), QStringLiteral("-12."));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("5"));
        QTest::keyClick(editor, Qt::Key_Home);
        // Where a word move stops is left to Qt. It must leave position 0, though, because "5-12."
        // would be refused: after the paste, a caret still at 0 shows that the move failed.
        QTest::keyClick(editor, Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);  // "5" is allowed there
        QVERIFY(editor->cursorPosition() > 0);  // a word move from the start
        QVERIFY(IsFloatEditorText(editor->text()));
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->text(), QStringLiteral("-12."));
        QTest::keyClick(editor, Qt::Key_Return);
        // The text is stored as typed, trailing point included; a commit does not tidy it into a
        // number.
        QCOMPARE(grid_->cell(3, 4), QStringLiteral("-12."));
        // Only the last event is compared, because the click at the start has already logged a
        // move.
        QCOMPARE(events_.last(), QStringLiteral("changed 3,4"));
    }

    void floatEditorVerdict_data()
    {
        QTest::addColumn<QString>("text");
        // With a selection length of 0 this is the caret position; otherwise it is the start of
        // the text that the key would replace.
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<FloatKeyVerdict>("verdict");
        const auto ok = FloatKeyVerdict::Accept;
        const auto silent = FloatKeyVerdict::RefuseSilently;
        const auto beep = FloatKeyVerdict::RefuseWithBeep;
        QTest::newRow("digit") << "12" << 1 << 0 << QChar(u'7') << ok;
        QTest::newRow("first point") << "1" << 1 << 0 << QChar(u'.') << ok;
        QTest::newRow("first comma") << "1" << 1 << 0 << QChar(u',') << ok;
        // A second separator is refused without a sound, whichever of the two characters it is.
        // The other refusals in this table beep.
        QTest::newRow("second point") << "1.5" << 3 << 0 << QChar(u'.') << silent;
        QTest::newRow("comma after point") << "1.5" << 3 << 0 << QChar(u',') << silent;
        // Replacing the comma leaves "15" around the new point, so there is still one separator.
        QTest::newRow("point over the selected comma") << "1,5" << 1 << 1 << QChar(u'.') << ok;
        QTest::newRow("minus at the start") << "5" << 0 << 0 << QChar(u'-') << ok;
        QTest::newRow("minus after a digit") << "5" << 1 << 0 << QChar(u'-') << beep;
        // The caret is at the start, where a minus may stand, but the text already has one. In the
        // next row the selection covers the old minus, so the same key is accepted.
        QTest::newRow("second minus") << "-5" << 0 << 0 << QChar(u'-') << beep;
        QTest::newRow("minus over the whole text") << "-5" << 0 << 2 << QChar(u'-') << ok;
        QTest::newRow("exponent") << "1.5" << 3 << 0 << QChar(u'e') << beep;
        QTest::newRow("plus") << "" << 0 << 0 << QChar(u'+') << beep;
        QTest::newRow("space") << "1" << 1 << 0 << QChar(u' ') << beep;
    }

    void floatEditorVerdict()
    {
        QFETCH(QString, text);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QChar, key);
        QFETCH(FloatKeyVerdict, verdict);
        QCOMPARE(kardel::FloatEditorVerdict(text, selStart, selLength, key), verdict);
    }

    void typingIntoAFloatCellStoresTheTextAndDropsRefusedKeys()
    {
        Click(2, 1);
        QTest::keyClicks(grid_, QStringLiteral("1.5e3"));
        QVERIFY(grid_->isEditing());
        // The "e" is dropped with a beep and typing goes on, so the "3" joins the digits after the
        // point.
        QCOMPARE(grid_->cell(2, 1), QStringLiteral("1.53"));  // stored while typing, before any commit
        QCOMPARE(beeps_, 1);
        QTest::keyClicks(grid_, QStringLiteral(",-"));  // refused silently, then with a beep
        QCOMPARE(grid_->cell(2, 1), QStringLiteral("1.53"));
        QCOMPARE(beeps_, 2);
        // A fresh grid has (1,1) as its current cell. There is no "changed" entry, as nothing has
        // been committed yet.
        QCOMPARE(events_, QStringList{QStringLiteral("moving 1,1>2,1")});
    }

    void cellsChangedOnlyWhenACommittedTextDiffers()
    {
        Click(2, 1);
        events_.clear();
        QTest::keyClicks(grid_, QStringLiteral("12"));
        QVERIFY(events_.isEmpty());  // typing alone raises nothing
        QTest::keyClick(grid_, Qt::Key_Return);
        QCOMPARE(events_, QStringList{QStringLiteral("changed 2,1")});

        events_.clear();
        QTest::keyClick(grid_, Qt::Key_F2);
        QTest::keyClick(grid_, Qt::Key_Return);  // unchanged text
        QTest::keyClick(grid_, Qt::Key_F2);
        QTest::keyClicks(grid_, QStringLiteral("9"));
        QTest::keyClick(grid_, Qt::Key_Escape);  // cancelled: the old text comes back
        QCOMPARE(grid_->cell(2, 1), QStringLiteral("12"));
        QVERIFY(events_.isEmpty());

        // Leaving the cell commits the edit before the move.
        QTest::keyClicks(grid_, QStringLiteral("4"));
        QTest::keyClick(grid_, Qt::Key_Down);
        QCOMPARE(events_, (QStringList{QStringLiteral("changed 2,1"), QStringLiteral("moving 2,1>2,2")}));
        // Typing without F2 replaces the old "12"; had it been appended, the cell would hold
        // "124".
        QCOMPARE(grid_->cell(2, 1), QStringLiteral("4"));
    }

    void editingOpensOnTextCellsOnly()
    {
        QTest::mouseDClick(grid_, Qt::LeftButton, {}, grid_->cellRect(2, 3).center());
        QVERIFY(grid_->isEditing());
        QTest::keyClick(grid_, Qt::Key_Escape);
        QVERIFY(!grid_->isEditing());
        Click(1, 4);
        QTest::keyClick(grid_, Qt::Key_F2);  // a check-box cell
        QVERIFY(!grid_->isEditing());
        QTest::mouseDClick(grid_, Qt::LeftButton, {}, grid_->cellRect(0, 2).center());  // a header
        QVERIFY(!grid_->isEditing());
        // The double click on the header did not move the current cell, which stays where the
        // click on (1,4) put it.
        QCOMPARE(grid_->currentCol(), 1);
    }

    void theEditorLosingTheFocusCommits()
    {
        // Qt delivers focus changes within the active window, so without this wait the editor
        // might never hear that it lost the focus.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        Click(3, 2);
        events_.clear();
        QTest::keyClicks(grid_, QStringLiteral("7"));
        other_->setFocus(Qt::MouseFocusReason);
        // Compared straight after setFocus() with no wait: the commit has to happen inside that
        // call.
        QCOMPARE(events_, QStringList{QStringLiteral("changed 3,2")});
        QVERIFY(!grid_->isEditing());
    }

    void everyMoveRaisesCellChangingAndClicksOnTheCurrentCellDoNot()
    {
        Click(2, 2);
        Click(2, 2);  // already current
        QTest::keyClick(grid_, Qt::Key_Right);
        QTest::keyClick(grid_, Qt::Key_Right);  // nothing right of column 3
        QTest::keyClick(grid_, Qt::Key_Up);     // (3,1) belongs to the header: no move
        Click(0, 3);                            // a header cell
        // Seven actions leave two moves. A fresh grid starts at (1,1), so the first click counts;
        // the repeated click, the two blocked arrow keys and the header click add nothing.
        QCOMPARE(events_, (QStringList{QStringLiteral("moving 1,1>2,2"), QStringLiteral("moving 2,2>3,2")}));
    }

    void aClickOnACheckBoxMovesFirstThenToggles()
    {
        Click(1, 3);
        QVERIFY(grid_->isChecked(1, 3));
        QTest::keyClick(grid_, Qt::Key_Space);
        QVERIFY(!grid_->isChecked(1, 3));
        // The order matters: the move is reported before the box changes. Space toggles the box in
        // the current cell, so it adds no second move.
        QCOMPARE(events_, (QStringList{QStringLiteral("moving 1,1>1,3"), QStringLiteral("box 1,3 on"),
                                       QStringLiteral("box 1,3 off")}));
        QTest::keyClicks(grid_, QStringLiteral("5"));  // a check-box cell is never edited as text
        QVERIFY(!grid_->isEditing());
        QVERIFY(grid_->cell(1, 3).isEmpty());
    }

    void writesByTheProgramRaiseNothing()
    {
        Click(2, 1);
        events_.clear();
        // One write goes to the current cell, one to a check box and one to a cell elsewhere,
        // since each could take a different path to the callbacks.
        grid_->setCell(2, 1, QStringLiteral("0.5"));
        grid_->setChecked(1, 2, true);
        grid_->setCell(3, 4, QStringLiteral("10"));
        QVERIFY(events_.isEmpty());
        QVERIFY(grid_->isChecked(1, 2));
    }

    void aMergedBlockIsOneHeaderCell()
    {
        // Either cell of the block gives the text that init() wrote to (3,0).
        QCOMPARE(grid_->cell(3, 1), QStringLiteral("\r         h"));
        QCOMPARE(grid_->cellRect(3, 1), grid_->cellRect(3, 0));
        // Two rows of 21 pixels and the one-pixel line between them, 43 in all.
        QCOMPARE(grid_->cellRect(3, 0).height(), 2 * 21 + 1);
        QVERIFY(grid_->isFixedCell(3, 1));
        grid_->setCell(3, 1, QStringLiteral("x"));  // writes the block's top-left cell
        QCOMPARE(grid_->cell(3, 0), QStringLiteral("x"));
        Click(3, 1);
        // The click on the merged header leaves the current cell in column 1, its starting place.
        QCOMPARE(grid_->currentCol(), 1);
        QVERIFY(events_.isEmpty());
    }
};

// Creates the QApplication that the widgets and the clipboard need, then runs the private slots as
// tests.
QTEST_MAIN(StringGridTest)
#include "tst_StringGrid.moc"
