// The model table's grid widget: drawing, current cell, check boxes and the in-place editor.
#include "gui/widgets/StringGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QValidator>

#include <algorithm>

namespace kardel {

namespace {

// Draws a table of text and check box cells, keeps one current cell and lays a single line edit
// over it for editing. Per-cell data lies row by row in flat vectors, and a merged block keeps its
// text at its top-left cell, to which coordinates are mapped first. While the editor is open every
// change goes straight into the cell; ending the edit only compares the cell with the text it had
// when it became current or was last reported, and calls back if they differ. Keys reach the grid
// first, through the event filter when the editor has the focus, so leaving a cell and the rules
// for numbers are handled before the line edit sees them.
const QColor kGridLineColor(192, 192, 192);  // silver
constexpr int kTextMargin = 2;

bool IsSeparator(QChar c) { return c == u'.' || c == u','; }

} // namespace

// The typed character replaces the selection, so it is judged against the text outside it. In
// "1.5" with the dot selected, a typed comma is accepted because "15" holds no separator; with
// nothing selected it is refused.
FloatKeyVerdict FloatEditorVerdict(const QString& text, int selStart, int selLength, QChar c)
{
    if (c >= u'0' && c <= u'9') return FloatKeyVerdict::Accept;
    const QString outside = text.left(selStart) + text.mid(selStart + selLength);
    if (IsSeparator(c)) {
        const bool holdsOne = std::any_of(outside.begin(), outside.end(), IsSeparator);
        return holdsOne ? FloatKeyVerdict::RefuseSilently : FloatKeyVerdict::Accept;
    }
    if (c == u'-') {
        const bool atStart = selStart == 0;
        return atStart && !outside.contains(u'-') ? FloatKeyVerdict::Accept : FloatKeyVerdict::RefuseWithBeep;
    }
    return FloatKeyVerdict::RefuseWithBeep;
}

// Plays the insertion through on a copy, one character at a time, and stops at the first refusal.
// "-2.5" passes over a fully selected "7", since the minus then comes at position 0; with the
// caret behind the 7 it fails at once.
bool FloatEditorAcceptsInsert(const QString& text, int selStart, int selLength, const QString& inserted)
{
    QString result = text;
    result.remove(selStart, selLength);
    int caret = selStart;
    for (const QChar c : inserted) {
        // The selection has been removed from the copy already, hence the length 0 here.
        if (FloatEditorVerdict(result, caret, 0, c) != FloatKeyVerdict::Accept) return false;
        result.insert(caret++, c);
    }
    return true;
}

// Checks characters and counts, not positions. Empty text, "-" and "." pass, so the user can clear
// the field and type a number piece by piece.
bool IsFloatEditorText(const QString& text)
{
    int separators = 0;
    int minus = 0;
    for (const QChar c : text) {
        if (IsSeparator(c)) ++separators;
        else if (c == u'-') ++minus;
        else if (c < u'0' || c > u'9') return false;
    }
    return separators <= 1 && minus <= 1;
}

namespace {

// Refuses every change of a line edit's text (typing, pasting, dropping, input methods) whose
// result the floating-point editor does not allow.
class FloatTextValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // There is no Intermediate result: unfinished numbers already count as Acceptable, and Invalid
    // makes the line edit drop the change.
    State validate(QString& input, int& /*pos*/) const override
    {
        return IsFloatEditorText(input) ? Acceptable : Invalid;
    }
};

} // namespace

// The per-cell vectors hold cols * rows entries and are reached through index(). Columns start 64
// pixels wide and rows 24 high, not counting the grid line that follows each of them.
StringGrid::StringGrid(int cols, int rows, QWidget* parent)
    : QWidget(parent),
      cols_(cols),
      rows_(rows),
      colWidths_(static_cast<std::size_t>(cols), 64),
      rowHeights_(static_cast<std::size_t>(rows), 24),
      text_(static_cast<std::size_t>(cols * rows)),
      hasBox_(static_cast<std::size_t>(cols * rows), 0),
      checked_(static_cast<std::size_t>(cols * rows), 0)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background for this widget, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    beepSound = [] { QApplication::beep(); };

    editor_ = new QLineEdit(this);
    editor_->setObjectName(QStringLiteral("InplaceEditor"));
    editor_->setFrame(false);
    // Tab does not stop at the editor; startEdit gives it the focus directly.
    editor_->setFocusPolicy(Qt::ClickFocus);
    editor_->setAcceptDrops(false);
    editor_->hide();
    // With this filter the grid sees the editor's keys, middle clicks and focus changes before the
    // line edit does.
    editor_->installEventFilter(this);
    floatValidator_ = new FloatTextValidator(editor_);
    QObject::connect(editor_, &QLineEdit::textChanged, this, [this](const QString& text) { onEditorTextChanged(text); });
}

StringGrid::~StringGrid() = default;

void StringGrid::setColWidth(int col, int width)
{
    if (col < 0 || col >= cols_) return;
    colWidths_[static_cast<std::size_t>(col)] = width;
    // A new width also shifts the columns to its right, so the editor is laid over its cell again.
    placeEditor();
    update();
}

void StringGrid::setRowHeight(int row, int height)
{
    if (row < 0 || row >= rows_) return;
    rowHeights_[static_cast<std::size_t>(row)] = height;
    placeEditor();
    update();
}

// The setters ignore an index outside the grid, but these readers throw std::out_of_range for one.
int StringGrid::colWidth(int col) const { return colWidths_.at(static_cast<std::size_t>(col)); }
int StringGrid::rowHeight(int row) const { return rowHeights_.at(static_cast<std::size_t>(row)); }

void StringGrid::setMultiLineCells(bool on)
{
    multiLine_ = on;
    update();
}

// Maps a cell inside a merged block to the block's top-left cell and leaves other cells as they
// are. The rectangles in merges_ count columns and rows, not pixels, and do not overlap, so at
// most one can match.
StringGrid::CellPos StringGrid::baseOf(int col, int row) const
{
    for (const QRect& m : merges_)
        if (m.contains(col, row)) return {m.x(), m.y()};
    return {col, row};
}

// Expects a block's top-left cell: for a cell further inside the block it answers 1 by 1, which is
// why cellRect calls baseOf first.
StringGrid::CellPos StringGrid::spanOf(int col, int row) const
{
    for (const QRect& m : merges_)
        if (m.x() == col && m.y() == row) return {m.width(), m.height()};
    return {1, 1};
}

QString StringGrid::cell(int col, int row) const
{
    if (!isValid(col, row)) return {};
    const CellPos b = baseOf(col, row);
    return text_[static_cast<std::size_t>(index(b.col, b.row))];
}

void StringGrid::setCell(int col, int row, const QString& text)
{
    if (!isValid(col, row)) return;
    const CellPos b = baseOf(col, row);
    text_[static_cast<std::size_t>(index(b.col, b.row))] = text;
    // A write into the cell being edited shows in the editor, so that typing goes on from it.
    if (editing_ && b.col == col_ && b.row == row_) setEditorText(text);
    update();
}

// The box belongs to exactly this cell. Unlike setCell, this does not map to the top-left cell of
// a merged block, and paintEvent draws boxes at top-left cells only, so that is the cell to pass
// for a block.
void StringGrid::addCheckBox(int col, int row, bool checked)
{
    if (!isValid(col, row)) return;
    const auto i = static_cast<std::size_t>(index(col, row));
    hasBox_[i] = 1;
    checked_[i] = checked ? 1 : 0;
    update();
}

bool StringGrid::hasCheckBox(int col, int row) const
{
    return isValid(col, row) && hasBox_[static_cast<std::size_t>(index(col, row))] != 0;
}

bool StringGrid::isChecked(int col, int row) const
{
    return hasCheckBox(col, row) && checked_[static_cast<std::size_t>(index(col, row))] != 0;
}

// Does not call checkBoxClicked; that happens in toggleByUser, so a change made by the program is
// not reported as a click.
void StringGrid::setChecked(int col, int row, bool checked)
{
    if (!hasCheckBox(col, row)) return;
    checked_[static_cast<std::size_t>(index(col, row))] = checked ? 1 : 0;
    update();
}

void StringGrid::mergeCells(int col, int row, int spanCols, int spanRows)
{
    if (!isValid(col, row) || spanCols < 1 || spanRows < 1) return;
    // A span that reaches past the edge is cut: at column 3 of 5, a span of 4 columns becomes 2.
    const QRect block(col, row, std::min(spanCols, cols_ - col), std::min(spanRows, rows_ - row));
    // A cell belongs to one block at most: a new block replaces the blocks it overlaps.
    merges_.erase(std::remove_if(merges_.begin(), merges_.end(), [&](const QRect& m) { return m.intersects(block); }),
                  merges_.end());
    merges_.push_back(block);
    // Highlight and editor work on top-left cells, so a current cell swallowed by the new block
    // moves there, without a call of cellChanging.
    if (block.contains(col_, row_)) {
        col_ = block.x();
        row_ = block.y();
    }
    update();
}

// Row 0 and column 0 are headers. The top-left cell decides for a whole block, so a block that
// starts in column 0 and reaches into column 1 is a header throughout.
bool StringGrid::isFixedCell(int col, int row) const
{
    const CellPos b = baseOf(col, row);
    return b.col < 1 || b.row < 1;
}

// Without an editAllowed callback every cell that is neither a header nor a check box can be
// edited. The callback comes last and is asked only about such cells.
bool StringGrid::canEdit(int col, int row) const
{
    return isValid(col, row) && !isFixedCell(col, row) && !hasCheckBox(col, row) && (!editAllowed || editAllowed(col, row));
}

// Each column is followed by one pixel of grid line: at the default width of 64, column 2 starts
// at 130. Passing cols_ is allowed and gives the width of the whole grid.
int StringGrid::colLeft(int col) const
{
    int x = 0;
    for (int c = 0; c < col; ++c) x += colWidths_[static_cast<std::size_t>(c)] + 1;
    return x;
}

int StringGrid::rowTop(int row) const
{
    int y = 0;
    for (int r = 0; r < row; ++r) y += rowHeights_[static_cast<std::size_t>(r)] + 1;
    return y;
}

QRect StringGrid::cellRect(int col, int row) const
{
    if (!isValid(col, row)) return {};
    const CellPos b = baseOf(col, row);
    const CellPos span = spanOf(b.col, b.row);
    const int left = colLeft(b.col);
    const int top = rowTop(b.row);
    // The 1 takes off the closing grid line. At width 64, column 1 spans 130 - 1 - 65 = 64 pixels;
    // a block of columns 1 and 2 spans 195 - 1 - 65 = 129, which includes the line between them.
    return {left, top, colLeft(b.col + span.col) - 1 - left, rowTop(b.row + span.row) - 1 - top};
}

// Used for drawing only: a click anywhere in the cell toggles the box.
QRect StringGrid::checkBoxRect(int col, int row) const
{
    const QRect cell = cellRect(col, row);
    QStyleOptionButton option;
    option.initFrom(this);
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
    return {cell.x() + (cell.width() - w) / 2, cell.y() + (cell.height() - h) / 2, w, h};
}

// The grid line right of or below a cell counts as part of it: at width 64, x = 64 still lies in
// column 0. A hit in a merged block gives its top-left cell; for a point outside the grid the
// callers test for a negative column.
StringGrid::CellPos StringGrid::cellAt(QPoint pos) const
{
    int col = -1;
    for (int c = 0; c < cols_; ++c)
        if (pos.x() >= colLeft(c) && pos.x() < colLeft(c + 1)) col = c;
    int row = -1;
    for (int r = 0; r < rows_; ++r)
        if (pos.y() >= rowTop(r) && pos.y() < rowTop(r + 1)) row = r;
    if (col < 0 || row < 0) return {};
    return baseOf(col, row);
}

QSize StringGrid::sizeHint() const { return {colLeft(cols_), rowTop(rows_)}; }

void StringGrid::beep()
{
    if (beepSound) beepSound();
}

// --- current cell -------------------------------------------------------------------------

void StringGrid::moveTo(int col, int row, bool announce)
{
    if (!isValid(col, row)) return;
    const CellPos b = baseOf(col, row);
    // Moving to the current cell returns before the commit, so an edit open there goes on.
    if (isFixedCell(b.col, b.row) || (b.col == col_ && b.row == row_)) return;
    // Must come before col_ and row_ change, because commitEdit reads and reports the cell being
    // left.
    commitEdit(true);
    if (announce && cellChanging) cellChanging(col_, row_, b.col, b.row);
    col_ = b.col;
    row_ = b.row;
    // The text on arrival is what commitEdit later compares with to decide whether the cell has
    // changed.
    baseline_ = cell(col_, row_);
    update();
}

void StringGrid::moveToNextEditable(bool announce)
{
    // Goes on row by row without wrapping round: with 4 columns, from column 3 of row 1 it tries
    // index 8, a header, and then 9, column 1 of row 2. Check boxes are passed over, and when no
    // editable cell follows the current one stays.
    for (int at = index(col_, row_) + 1; at < cols_ * rows_; ++at) {
        const int col = at % cols_;
        const int row = at / cols_;
        const CellPos b = baseOf(col, row);
        if ((b.col == col && b.row == row) && canEdit(col, row)) {
            moveTo(col, row, announce);
            return;
        }
    }
}

// One of dCol and dRow must be nonzero, or the loop would never leave the current cell. Going left
// from column 1 meets the header in column 0, then column -1, and ends without a move.
void StringGrid::moveBy(int dCol, int dRow)
{
    // Step over header cells and over the rest of a merged block until a cell that can be current.
    int col = col_;
    int row = row_;
    for (;;) {
        col += dCol;
        row += dRow;
        if (!isValid(col, row)) return;
        const CellPos b = baseOf(col, row);
        if (isFixedCell(col, row) || (b.col == col_ && b.row == row_)) continue;
        moveTo(col, row);
        return;
    }
}

void StringGrid::toggleByUser(int col, int row)
{
    if (!hasCheckBox(col, row)) return;
    const bool checked = !isChecked(col, row);
    // The new state is stored before the callback, so a handler that asks isChecked gets the same
    // answer as its argument.
    setChecked(col, row, checked);
    if (checkBoxClicked) checkBoxClicked(col, row, checked);
}

// --- in-place editor ----------------------------------------------------------------------

bool StringGrid::startEdit(bool selectAll)
{
    if (editing_ || !canEdit(col_, row_)) return false;
    EditorKind kind = EditorKind::Normal;
    // The editor is a Normal one unless the callback sets another kind.
    if (editorKindRequested) editorKindRequested(col_, row_, kind);
    editorKind_ = kind;
    // The menu's own paste and undo would go past filterFloatKey, so the floating-point editor has
    // no menu.
    editor_->setContextMenuPolicy(kind == EditorKind::Float ? Qt::NoContextMenu : Qt::DefaultContextMenu);
    editor_->setValidator(kind == EditorKind::Float ? floatValidator_ : nullptr);
    // Kept for Esc. It is separate from baseline_, which is set when the cell becomes current and
    // after a reported change.
    editStartText_ = cell(col_, row_);
    setEditorText(editStartText_);
    editor_->setFont(font());
    placeEditor();
    editing_ = true;
    editor_->show();
    editor_->setFocus(Qt::OtherFocusReason);
    // An edit begun by typing selects everything, so that the first character replaces the old
    // text; F2 and a double click put the caret at the end.
    if (selectAll)
        editor_->selectAll();
    else
        editor_->setCursorPosition(static_cast<int>(editor_->text().size()));
    update();
    return true;
}

// Ends the edit and returns true when the text differs from baseline_. Nothing is copied from the
// editor here, as the cell has followed it at every change.
bool StringGrid::commitEdit(bool keepFocus)
{
    if (!editing_) return false;
    // Cleared first: moving the focus makes the editor lose it, and the FocusOut case of
    // eventFilter would otherwise commit a second time.
    editing_ = false;
    // Focus first, so that hiding the editor does not pass it on to the next control.
    if (keepFocus && editor_->hasFocus()) setFocus(Qt::OtherFocusReason);
    editor_->hide();
    update();
    const QString text = cell(col_, row_);
    if (text == baseline_) return false;
    // Updated before the callback, so that a handler that leads back here does not report the same
    // change again.
    baseline_ = text;
    if (cellsChanged) cellsChanged(col_, row_);
    return true;
}

// Puts back the text from the start of the edit without calling cellsChanged. As in commitEdit,
// editing_ is cleared before the focus moves, so the loss of focus does not commit.
void StringGrid::cancelEdit()
{
    if (!editing_) return;
    editing_ = false;
    text_[static_cast<std::size_t>(index(col_, row_))] = editStartText_;
    if (editor_->hasFocus()) setFocus(Qt::OtherFocusReason);
    editor_->hide();
    update();
}

// Covers the whole current cell, merged or not. moveTo does not call it, so startEdit has to
// before it shows the editor.
void StringGrid::placeEditor()
{
    if (editor_ == nullptr) return;
    const QRect cell = cellRect(col_, row_);
    editor_->setGeometry(cell);
    editor_->setTextMargins(0, 0, 0, 0);
}

// setText emits textChanged as typing does; the flag lets onEditorTextChanged tell the two apart
// and leave the cell alone.
void StringGrid::setEditorText(const QString& text)
{
    settingEditorText_ = true;
    editor_->setText(text);
    settingEditorText_ = false;
}

void StringGrid::onEditorTextChanged(const QString& text)
{
    // The cell follows the editor at every change while the user types.
    if (settingEditorText_ || !editing_) return;
    text_[static_cast<std::size_t>(index(col_, row_))] = text;
}

void StringGrid::typeFloatChar(QChar c)
{
    const bool selected = editor_->hasSelectedText();
    // selectionStart() is -1 when nothing is selected, so the caret position stands in for it.
    const int selStart = selected ? editor_->selectionStart() : editor_->cursorPosition();
    const int selLength = selected ? editor_->selectionLength() : 0;
    switch (FloatEditorVerdict(editor_->text(), selStart, selLength, c)) {
    case FloatKeyVerdict::Accept: editor_->insert(QString(c)); break;
    case FloatKeyVerdict::RefuseSilently: break;
    case FloatKeyVerdict::RefuseWithBeep: beep(); break;
    }
}

void StringGrid::pasteIntoFloatEditor(const QString& clipboardText)
{
    // A copied value often carries the blanks or the line end around it; a paste that the
    // rules would refuse anywhere goes in not at all (a filtered "1e5" would read as 15).
    const QString inserted = clipboardText.trimmed();
    // A clipboard with nothing but blanks does nothing: no beep, and a selection is kept.
    if (inserted.isEmpty()) return;
    const bool selected = editor_->hasSelectedText();
    const int selStart = selected ? editor_->selectionStart() : editor_->cursorPosition();
    const int selLength = selected ? editor_->selectionLength() : 0;
    if (!FloatEditorAcceptsInsert(editor_->text(), selStart, selLength, inserted)) {
        beep();
        return;
    }
    editor_->insert(inserted);
}

void StringGrid::undoInFloatEditor(bool redo)
{
    // A step back or forth that would leave a text the rules refuse is taken back.
    const QString before = editor_->text();
    if (redo) editor_->redo();
    else editor_->undo();
    // A cell that held "abc" and was typed over with 5 would get "abc" back on undo, so that step
    // is reversed with a beep. If the text was already refused before the step, the step stands,
    // as it may lead back to an allowed one.
    if (IsFloatEditorText(editor_->text()) || !IsFloatEditorText(before)) return;
    if (redo) editor_->undo();
    else editor_->redo();
    beep();
}

// Returns true when the floating-point editor has dealt with the key itself.
bool StringGrid::filterFloatKey(QKeyEvent* key)
{
    // Paste, undo and redo are matched ahead of the modifier test below, which would hand them to
    // the line edit as ordinary shortcuts.
    if (key->matches(QKeySequence::Paste)) {
        pasteIntoFloatEditor(QApplication::clipboard()->text());
        return true;
    }
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
        undoInFloatEditor(key->matches(QKeySequence::Redo));
        return true;
    }
    const QString text = key->text();
    if (text.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0)
        return false;  // navigation keys and shortcuts
    const QChar c = text.front();
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;  // Backspace, Tab, Enter, Esc
    typeFloatChar(c);  // with Alt as well: the line edit would insert the character
    return true;
}

bool StringGrid::eventFilter(QObject* watched, QEvent* event)
{
    // For events of the editor, returning true keeps them from the line edit and false lets it
    // handle them as usual.
    if (watched != editor_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape: cancelEdit(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const bool reported = commitEdit(true);
            // A changed cell has just been reported through cellsChanged, so the move is then made
            // without cellChanging: one Enter leads to one of the two callbacks, not both.
            if (enterMovesOn_) moveToNextEditable(!reported);
            return true;
        }
        // Up and Down leave the cell even in the middle of an edit, while Left and Right stay with
        // the line edit and move its caret.
        case Qt::Key_Up: commitEdit(true); moveBy(0, -1); return true;
        case Qt::Key_Down: commitEdit(true); moveBy(0, 1); return true;
        default: break;
        }
        if (editorKind_ == EditorKind::Float) return filterFloatKey(key);
        return false;
    }
    case QEvent::ShortcutOverride:
        // Keep the editor's own keys (Esc, Enter) away from window shortcuts while editing.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) event->accept();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // The X11 selection paste of the middle button goes through the float filter as well.
        if (editorKind_ == EditorKind::Float && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
            // The press is swallowed too, so the caret does not jump to the mouse; the text goes
            // in where the caret or selection already is.
            if (event->type() == QEvent::MouseButtonRelease)
                pasteIntoFloatEditor(QApplication::clipboard()->text(QClipboard::Selection));
            return true;
        }
        return false;
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A popup or a switch to another window leaves the edit open. Otherwise the focus is going
        // to another control, and commitEdit(false) does not pull it back.
        if (editing_ && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) commitEdit(false);
        return false;
    }
    default: return false;
    }
}

// --- input --------------------------------------------------------------------------------

void StringGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // Done before the cell is looked up, so a click on a header or beside the cells also ends an
    // edit.
    commitEdit(true);
    setFocus(Qt::MouseFocusReason);
    const CellPos cell = cellAt(event->position().toPoint());
    if (cell.col < 0 || isFixedCell(cell.col, cell.row)) return;
    moveTo(cell.col, cell.row);
    // The click that makes a box cell current toggles it as well.
    if (hasCheckBox(cell.col, cell.row) && col_ == cell.col && row_ == cell.row) toggleByUser(cell.col, cell.row);
}

// Qt sends this event in place of the second press, so a quick second click on a check box has to
// be handed to mousePressEvent.
void StringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const CellPos cell = cellAt(event->position().toPoint());
    if (cell.col < 0 || isFixedCell(cell.col, cell.row)) return;
    if (hasCheckBox(cell.col, cell.row)) {
        mousePressEvent(event);  // a second click on a box toggles it again
        return;
    }
    moveTo(cell.col, cell.row);
    if (col_ == cell.col && row_ == cell.row) startEdit(false);
}

void StringGrid::keyPressEvent(QKeyEvent* event)
{
    if (editing_) {
        // Keys sent to the grid while its editor is open belong to the editor. A key that the
        // editor leaves comes back here as its parent: it goes on to the window, once.
        if (forwardingKey_) {
            forwardedKeyLeft_ = true;
            return;  // accepted here, so that it is not passed on twice
        }
        forwardingKey_ = true;
        forwardedKeyLeft_ = false;
        QCoreApplication::sendEvent(editor_, event);
        forwardingKey_ = false;
        if (forwardedKeyLeft_) event->ignore();
        return;
    }
    // Shift is left out on purpose of the test: a capital letter still starts an edit, while Ctrl,
    // Alt and Meta combinations go on to the base class.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Left: moveBy(-1, 0); return;
    case Qt::Key_Right: moveBy(1, 0); return;
    case Qt::Key_Up: moveBy(0, -1); return;
    case Qt::Key_Down: moveBy(0, 1); return;
    // Column 0 is a header, so Home goes to column 1.
    case Qt::Key_Home: moveTo(1, row_); return;
    case Qt::Key_End: moveTo(cols_ - 1, row_); return;
    case Qt::Key_F2: startEdit(false); return;
    case Qt::Key_Space:
        if (hasCheckBox(col_, row_) && mods == 0) {
            toggleByUser(col_, row_);
            return;
        }
        // On a text cell the space goes on to the code below and starts an edit like any other
        // character.
        break;
    default: break;
    }
    const QString text = event->text();
    // Typing 7 on a cell with "12.5" opens the editor with everything selected and sends it the
    // same key, which leaves "7". The key passes through eventFilter, so the rules of the
    // floating-point editor apply to this first character too.
    if (mods == 0 && !text.isEmpty() && text.front().unicode() >= 0x20 && text.front().unicode() != 0x7f) {
        // Typing a character starts an edit that replaces the cell's text.
        if (startEdit(true)) QCoreApplication::sendEvent(editor_, event);
        // Also reached when startEdit refuses the cell: the key ends here and does not go on to
        // the window.
        return;
    }
    QWidget::keyPressEvent(event);
}

void StringGrid::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void StringGrid::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

// --- drawing ------------------------------------------------------------------------------

QStringList StringGrid::shownLines(int col, int row) const
{
    const QString text = cell(col, row);
    if (text.isEmpty() || hasCheckBox(col, row)) return {};
    // A carriage return separates the lines of a cell; with multi-line cells off each becomes a
    // blank. The text is copied first because replace() changes the string it is called on.
    QStringList lines = multiLine_ ? text.split(u'\r') : QStringList{QString(text).replace(u'\r', u' ')};
    const int width = cellRect(col, row).width() - kTextMargin;
    const QFontMetrics metrics = fontMetrics();
    // Each line is shortened on its own, so one long line does not affect the others.
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, width);
    return lines;
}

// Gives the full text where the cell may show it cut with an ellipsis: lines are trimmed, blank
// ones dropped, and the rest kept apart even when the grid shows them as one.
QString StringGrid::cellToolTip(int col, int row) const
{
    const QString text = cell(col, row);
    if (text.isEmpty() || hasCheckBox(col, row)) return {};
    QStringList lines;
    for (const QString& line : text.split(u'\r'))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines.join(u'\n');
}

bool StringGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const CellPos cell = cellAt(help->pos());
        const QString tip = cell.col < 0 ? QString() : cellToolTip(cell.col, cell.row);
        if (tip.isEmpty()) {
            // Takes away a tip still standing from a cell visited before.
            QToolTip::hideText();
            event->ignore();
        } else {
            // With the cell's rectangle given, Qt hides the tip once the mouse leaves that cell.
            QToolTip::showText(help->globalPos(), tip, this, cellRect(cell.col, cell.row));
        }
        return true;
    }
    return QWidget::event(event);
}

void StringGrid::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.setFont(font());
    const int lineHeight = fontMetrics().height();
    // The highlight needs the focus in the grid or its editor; without it the current cell looks
    // like the others.
    const bool showCurrent = hasFocus() || editor_->hasFocus();

    for (int row = 0; row < rows_; ++row) {
        for (int col = 0; col < cols_; ++col) {
            const CellPos b = baseOf(col, row);
            if (b.col != col || b.row != row) continue;  // drawn with its block
            const QRect cell = cellRect(col, row);
            const bool fixed = isFixedCell(col, row);
            const bool current = !fixed && col == col_ && row == row_ && showCurrent && !editing_;

            QColor background = fixed ? pal.color(QPalette::Button) : pal.color(QPalette::Base);
            QColor foreground = fixed ? pal.color(QPalette::ButtonText) : pal.color(QPalette::Text);
            if (current) {
                background = pal.color(QPalette::Highlight);
                foreground = pal.color(QPalette::HighlightedText);
            }
            p.fillRect(cell, background);
            if (fixed) {  // a raised header cell
                p.setPen(pal.color(QPalette::Light));
                p.drawLine(cell.topLeft(), cell.topRight());
                p.drawLine(cell.topLeft(), cell.bottomLeft());
            }
            // Grid lines along the right and bottom edges of the block.
            p.setPen(kGridLineColor);
            // QRect::right() is the last pixel inside: column 1 at width 64 covers 65 to 128, its
            // line is drawn at 129, and column 2 starts at 130.
            p.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1);
            p.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);

            if (hasCheckBox(col, row)) {
                QStyleOptionButton option;
                option.initFrom(this);
                option.rect = checkBoxRect(col, row);
                option.state = QStyle::State_Enabled | (isChecked(col, row) ? QStyle::State_On : QStyle::State_Off);
                style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p, this);
                // A box cell shows no text, even if one is stored for it.
                continue;
            }
            const QStringList lines = shownLines(col, row);
            if (lines.isEmpty()) continue;
            // The clip set for this cell's text must be undone before the next cell is painted.
            p.save();
            p.setClipRect(cell);
            p.setPen(foreground);
            if (lines.size() == 1) {  // centred, where the editor shows it as well
                p.drawText(cell.adjusted(kTextMargin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           lines.front());
            } else {
                int y = cell.top() + kTextMargin;
                for (const QString& line : lines) {
                    p.drawText(QRect(cell.left() + kTextMargin, y, cell.width() - kTextMargin, lineHeight),
                               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
                    y += lineHeight;
                }
            }
            p.restore();
        }
    }
    // The outer edge of the headers, so that the table reads as one framed block.
    p.setPen(kGridLineColor);
    // Drawn last, because the headers along the top and left have painted their light edge on
    // these same pixels.
    p.drawLine(0, 0, colLeft(cols_) - 1, 0);
    p.drawLine(0, 0, 0, rowTop(rows_) - 1);
}

} // namespace kardel
