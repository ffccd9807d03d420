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

const QColor kGridLineColor(192, 192, 192);  // silver
constexpr int kTextMargin = 2;

bool IsSeparator(QChar c) { return c == u'.' || c == u','; }

} // namespace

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

bool FloatEditorAcceptsInsert(const QString& text, int selStart, int selLength, const QString& inserted)
{
    QString result = text;
    result.remove(selStart, selLength);
    int caret = selStart;
    for (const QChar c : inserted) {
        if (FloatEditorVerdict(result, caret, 0, c) != FloatKeyVerdict::Accept) return false;
        result.insert(caret++, c);
    }
    return true;
}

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
    State validate(QString& input, int& /*pos*/) const override
    {
        return IsFloatEditorText(input) ? Acceptable : Invalid;
    }
};

} // namespace

StringGrid::StringGrid(int cols, int rows, QWidget* parent)
    : QWidget(parent),
      FCols(cols),
      FRows(rows),
      FColWidths(static_cast<std::size_t>(cols), 64),
      FRowHeights(static_cast<std::size_t>(rows), 24),
      FText(static_cast<std::size_t>(cols * rows)),
      FHasBox(static_cast<std::size_t>(cols * rows), 0),
      FChecked(static_cast<std::size_t>(cols * rows), 0)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    OnBeep = [] { QApplication::beep(); };

    FEditor = new QLineEdit(this);
    FEditor->setObjectName(QStringLiteral("InplaceEditor"));
    FEditor->setFrame(false);
    FEditor->setFocusPolicy(Qt::ClickFocus);
    FEditor->setAcceptDrops(false);
    FEditor->hide();
    FEditor->installEventFilter(this);
    FFloatValidator = new FloatTextValidator(FEditor);
    QObject::connect(FEditor, &QLineEdit::textChanged, this, [this](const QString& text) { EditorTextChanged(text); });
}

StringGrid::~StringGrid() = default;

void StringGrid::SetColWidth(int col, int width)
{
    if (col < 0 || col >= FCols) return;
    FColWidths[static_cast<std::size_t>(col)] = width;
    PlaceEditor();
    update();
}

void StringGrid::SetRowHeight(int row, int height)
{
    if (row < 0 || row >= FRows) return;
    FRowHeights[static_cast<std::size_t>(row)] = height;
    PlaceEditor();
    update();
}

int StringGrid::ColWidth(int col) const { return FColWidths.at(static_cast<std::size_t>(col)); }
int StringGrid::RowHeight(int row) const { return FRowHeights.at(static_cast<std::size_t>(row)); }

void StringGrid::SetMultiLineCells(bool on)
{
    FMultiLine = on;
    update();
}

StringGrid::CellPos StringGrid::BaseOf(int col, int row) const
{
    for (const QRect& m : FMerges)
        if (m.contains(col, row)) return {m.x(), m.y()};
    return {col, row};
}

StringGrid::CellPos StringGrid::SpanOf(int col, int row) const
{
    for (const QRect& m : FMerges)
        if (m.x() == col && m.y() == row) return {m.width(), m.height()};
    return {1, 1};
}

QString StringGrid::cell(int col, int row) const
{
    if (!Valid(col, row)) return {};
    const CellPos b = BaseOf(col, row);
    return FText[static_cast<std::size_t>(Index(b.Col, b.Row))];
}

void StringGrid::setCell(int col, int row, const QString& text)
{
    if (!Valid(col, row)) return;
    const CellPos b = BaseOf(col, row);
    FText[static_cast<std::size_t>(Index(b.Col, b.Row))] = text;
    // A write into the cell being edited shows in the editor, so that typing goes on from it.
    if (FEditing && b.Col == FCol && b.Row == FRow) SetEditorText(text);
    update();
}

void StringGrid::AddCheckBox(int col, int row, bool checked)
{
    if (!Valid(col, row)) return;
    const auto i = static_cast<std::size_t>(Index(col, row));
    FHasBox[i] = 1;
    FChecked[i] = checked ? 1 : 0;
    update();
}

bool StringGrid::HasCheckBox(int col, int row) const
{
    return Valid(col, row) && FHasBox[static_cast<std::size_t>(Index(col, row))] != 0;
}

bool StringGrid::isChecked(int col, int row) const
{
    return HasCheckBox(col, row) && FChecked[static_cast<std::size_t>(Index(col, row))] != 0;
}

void StringGrid::setChecked(int col, int row, bool checked)
{
    if (!HasCheckBox(col, row)) return;
    FChecked[static_cast<std::size_t>(Index(col, row))] = checked ? 1 : 0;
    update();
}

void StringGrid::MergeCells(int col, int row, int spanCols, int spanRows)
{
    if (!Valid(col, row) || spanCols < 1 || spanRows < 1) return;
    const QRect block(col, row, std::min(spanCols, FCols - col), std::min(spanRows, FRows - row));
    // A cell belongs to one block at most: a new block replaces the blocks it overlaps.
    FMerges.erase(std::remove_if(FMerges.begin(), FMerges.end(), [&](const QRect& m) { return m.intersects(block); }),
                  FMerges.end());
    FMerges.push_back(block);
    if (block.contains(FCol, FRow)) {
        FCol = block.x();
        FRow = block.y();
    }
    update();
}

bool StringGrid::IsFixedCell(int col, int row) const
{
    const CellPos b = BaseOf(col, row);
    return b.Col < 1 || b.Row < 1;
}

bool StringGrid::CanEdit(int col, int row) const
{
    return Valid(col, row) && !IsFixedCell(col, row) && !HasCheckBox(col, row);
}

int StringGrid::ColLeft(int col) const
{
    int x = 0;
    for (int c = 0; c < col; ++c) x += FColWidths[static_cast<std::size_t>(c)] + 1;
    return x;
}

int StringGrid::RowTop(int row) const
{
    int y = 0;
    for (int r = 0; r < row; ++r) y += FRowHeights[static_cast<std::size_t>(r)] + 1;
    return y;
}

QRect StringGrid::CellRect(int col, int row) const
{
    if (!Valid(col, row)) return {};
    const CellPos b = BaseOf(col, row);
    const CellPos span = SpanOf(b.Col, b.Row);
    const int left = ColLeft(b.Col);
    const int top = RowTop(b.Row);
    return {left, top, ColLeft(b.Col + span.Col) - 1 - left, RowTop(b.Row + span.Row) - 1 - top};
}

QRect StringGrid::CheckBoxRect(int col, int row) const
{
    const QRect cell = CellRect(col, row);
    QStyleOptionButton option;
    option.initFrom(this);
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
    return {cell.x() + (cell.width() - w) / 2, cell.y() + (cell.height() - h) / 2, w, h};
}

StringGrid::CellPos StringGrid::CellAt(QPoint pos) const
{
    int col = -1;
    for (int c = 0; c < FCols; ++c)
        if (pos.x() >= ColLeft(c) && pos.x() < ColLeft(c + 1)) col = c;
    int row = -1;
    for (int r = 0; r < FRows; ++r)
        if (pos.y() >= RowTop(r) && pos.y() < RowTop(r + 1)) row = r;
    if (col < 0 || row < 0) return {};
    return BaseOf(col, row);
}

QSize StringGrid::sizeHint() const { return {ColLeft(FCols), RowTop(FRows)}; }

void StringGrid::Beep()
{
    if (OnBeep) OnBeep();
}

// --- current cell -------------------------------------------------------------------------

void StringGrid::MoveTo(int col, int row)
{
    if (!Valid(col, row)) return;
    const CellPos b = BaseOf(col, row);
    if (IsFixedCell(b.Col, b.Row) || (b.Col == FCol && b.Row == FRow)) return;
    CommitEdit(true);
    if (OnCellChanging) OnCellChanging(FCol, FRow, b.Col, b.Row);
    FCol = b.Col;
    FRow = b.Row;
    FBaseline = cell(FCol, FRow);
    update();
}

void StringGrid::MoveBy(int dCol, int dRow)
{
    // Step over header cells and over the rest of a merged block until a cell that can be current.
    int col = FCol;
    int row = FRow;
    for (;;) {
        col += dCol;
        row += dRow;
        if (!Valid(col, row)) return;
        const CellPos b = BaseOf(col, row);
        if (IsFixedCell(col, row) || (b.Col == FCol && b.Row == FRow)) continue;
        MoveTo(col, row);
        return;
    }
}

void StringGrid::ToggleByUser(int col, int row)
{
    if (!HasCheckBox(col, row)) return;
    const bool checked = !isChecked(col, row);
    setChecked(col, row, checked);
    if (OnCheckBoxClick) OnCheckBoxClick(col, row, checked);
}

// --- in-place editor ----------------------------------------------------------------------

bool StringGrid::StartEdit(bool selectAll)
{
    if (FEditing || !CanEdit(FCol, FRow)) return false;
    EditorKind kind = edNormal;
    if (OnGetEditorType) OnGetEditorType(FCol, FRow, kind);
    FEditorKind = kind;
    FEditor->setContextMenuPolicy(kind == edFloat ? Qt::NoContextMenu : Qt::DefaultContextMenu);
    FEditor->setValidator(kind == edFloat ? FFloatValidator : nullptr);
    FEditStartText = cell(FCol, FRow);
    SetEditorText(FEditStartText);
    FEditor->setFont(font());
    PlaceEditor();
    FEditing = true;
    FEditor->show();
    FEditor->setFocus(Qt::OtherFocusReason);
    if (selectAll)
        FEditor->selectAll();
    else
        FEditor->setCursorPosition(static_cast<int>(FEditor->text().size()));
    update();
    return true;
}

void StringGrid::CommitEdit(bool keepFocus)
{
    if (!FEditing) return;
    FEditing = false;
    // Focus first, so that hiding the editor does not pass it on to the next control.
    if (keepFocus && FEditor->hasFocus()) setFocus(Qt::OtherFocusReason);
    FEditor->hide();
    update();
    const QString text = cell(FCol, FRow);
    if (text != FBaseline) {
        FBaseline = text;
        if (OnCellsChanged) OnCellsChanged(FCol, FRow);
    }
}

void StringGrid::CancelEdit()
{
    if (!FEditing) return;
    FEditing = false;
    FText[static_cast<std::size_t>(Index(FCol, FRow))] = FEditStartText;
    if (FEditor->hasFocus()) setFocus(Qt::OtherFocusReason);
    FEditor->hide();
    update();
}

void StringGrid::PlaceEditor()
{
    if (FEditor == nullptr) return;
    const QRect cell = CellRect(FCol, FRow);
    FEditor->setGeometry(cell);
    FEditor->setTextMargins(0, 0, 0, 0);
}

void StringGrid::SetEditorText(const QString& text)
{
    FSettingEditorText = true;
    FEditor->setText(text);
    FSettingEditorText = false;
}

void StringGrid::EditorTextChanged(const QString& text)
{
    // The cell follows the editor at every change while the user types.
    if (FSettingEditorText || !FEditing) return;
    FText[static_cast<std::size_t>(Index(FCol, FRow))] = text;
}

void StringGrid::TypeFloatChar(QChar c)
{
    const bool selected = FEditor->hasSelectedText();
    const int selStart = selected ? FEditor->selectionStart() : FEditor->cursorPosition();
    const int selLength = selected ? FEditor->selectionLength() : 0;
    switch (FloatEditorVerdict(FEditor->text(), selStart, selLength, c)) {
    case FloatKeyVerdict::Accept: FEditor->insert(QString(c)); break;
    case FloatKeyVerdict::RefuseSilently: break;
    case FloatKeyVerdict::RefuseWithBeep: Beep(); break;
    }
}

void StringGrid::PasteIntoFloatEditor(const QString& clipboardText)
{
    // A copied value often carries the blanks or the line end around it; a paste that the
    // rules would refuse anywhere goes in not at all (a filtered "1e5" would read as 15).
    const QString inserted = clipboardText.trimmed();
    if (inserted.isEmpty()) return;
    const bool selected = FEditor->hasSelectedText();
    const int selStart = selected ? FEditor->selectionStart() : FEditor->cursorPosition();
    const int selLength = selected ? FEditor->selectionLength() : 0;
    if (!FloatEditorAcceptsInsert(FEditor->text(), selStart, selLength, inserted)) {
        Beep();
        return;
    }
    FEditor->insert(inserted);
}

void StringGrid::UndoInFloatEditor(bool redo)
{
    // A step back or forth that would leave a text the rules refuse is taken back.
    const QString before = FEditor->text();
    if (redo) FEditor->redo();
    else FEditor->undo();
    if (IsFloatEditorText(FEditor->text()) || !IsFloatEditorText(before)) return;
    if (redo) FEditor->undo();
    else FEditor->redo();
    Beep();
}

// Returns true when the floating-point editor has dealt with the key itself.
bool StringGrid::FilterFloatKey(QKeyEvent* key)
{
    if (key->matches(QKeySequence::Paste)) {
        PasteIntoFloatEditor(QApplication::clipboard()->text());
        return true;
    }
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
        UndoInFloatEditor(key->matches(QKeySequence::Redo));
        return true;
    }
    const QString text = key->text();
    if (text.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0)
        return false;  // navigation keys and shortcuts
    const QChar c = text.front();
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;  // Backspace, Tab, Enter, Esc
    TypeFloatChar(c);  // with Alt as well: the line edit would insert the character
    return true;
}

bool StringGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FEditor) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape: CancelEdit(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: CommitEdit(true); return true;
        case Qt::Key_Up: CommitEdit(true); MoveBy(0, -1); return true;
        case Qt::Key_Down: CommitEdit(true); MoveBy(0, 1); return true;
        default: break;
        }
        if (FEditorKind == edFloat) return FilterFloatKey(key);
        return false;
    }
    case QEvent::ShortcutOverride:
        // Keep the editor's own keys (Esc, Enter) away from window shortcuts while editing.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) event->accept();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // The X11 selection paste of the middle button goes through the float filter as well.
        if (FEditorKind == edFloat && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
            if (event->type() == QEvent::MouseButtonRelease)
                PasteIntoFloatEditor(QApplication::clipboard()->text(QClipboard::Selection));
            return true;
        }
        return false;
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (FEditing && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) CommitEdit(false);
        return false;
    }
    default: return false;
    }
}

// --- input --------------------------------------------------------------------------------

void StringGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    CommitEdit(true);
    setFocus(Qt::MouseFocusReason);
    const CellPos cell = CellAt(event->position().toPoint());
    if (cell.Col < 0 || IsFixedCell(cell.Col, cell.Row)) return;
    MoveTo(cell.Col, cell.Row);
    if (HasCheckBox(cell.Col, cell.Row) && FCol == cell.Col && FRow == cell.Row) ToggleByUser(cell.Col, cell.Row);
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const CellPos cell = CellAt(event->position().toPoint());
    if (cell.Col < 0 || IsFixedCell(cell.Col, cell.Row)) return;
    if (HasCheckBox(cell.Col, cell.Row)) {
        mousePressEvent(event);  // a second click on a box toggles it again
        return;
    }
    MoveTo(cell.Col, cell.Row);
    if (FCol == cell.Col && FRow == cell.Row) StartEdit(false);
}

void StringGrid::keyPressEvent(QKeyEvent* event)
{
    if (FEditing) {
        // Keys sent to the grid while its editor is open belong to the editor. A key that the
        // editor leaves comes back here as its parent: it goes on to the window, once.
        if (FForwardingKey) {
            FForwardedKeyLeft = true;
            return;  // accepted here, so that it is not passed on twice
        }
        FForwardingKey = true;
        FForwardedKeyLeft = false;
        QCoreApplication::sendEvent(FEditor, event);
        FForwardingKey = false;
        if (FForwardedKeyLeft) event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Left: MoveBy(-1, 0); return;
    case Qt::Key_Right: MoveBy(1, 0); return;
    case Qt::Key_Up: MoveBy(0, -1); return;
    case Qt::Key_Down: MoveBy(0, 1); return;
    case Qt::Key_Home: MoveTo(1, FRow); return;
    case Qt::Key_End: MoveTo(FCols - 1, FRow); return;
    case Qt::Key_F2: StartEdit(false); return;
    case Qt::Key_Space:
        if (HasCheckBox(FCol, FRow) && mods == 0) {
            ToggleByUser(FCol, FRow);
            return;
        }
        break;
    default: break;
    }
    const QString text = event->text();
    if (mods == 0 && !text.isEmpty() && text.front().unicode() >= 0x20 && text.front().unicode() != 0x7f) {
        // Typing a character starts an edit that replaces the cell's text.
        if (StartEdit(true)) QCoreApplication::sendEvent(FEditor, event);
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

QStringList StringGrid::ShownLines(int col, int row) const
{
    const QString text = cell(col, row);
    if (text.isEmpty() || HasCheckBox(col, row)) return {};
    QStringList lines = FMultiLine ? text.split(u'\r') : QStringList{QString(text).replace(u'\r', u' ')};
    const int width = CellRect(col, row).width() - kTextMargin;
    const QFontMetrics metrics = fontMetrics();
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, width);
    return lines;
}

QString StringGrid::CellToolTip(int col, int row) const
{
    const QString text = cell(col, row);
    if (text.isEmpty() || HasCheckBox(col, row)) return {};
    QStringList lines;
    for (const QString& line : text.split(u'\r'))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines.join(u'\n');
}

bool StringGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const CellPos cell = CellAt(help->pos());
        const QString tip = cell.Col < 0 ? QString() : CellToolTip(cell.Col, cell.Row);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this, CellRect(cell.Col, cell.Row));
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
    const bool showCurrent = hasFocus() || FEditor->hasFocus();

    for (int row = 0; row < FRows; ++row) {
        for (int col = 0; col < FCols; ++col) {
            const CellPos b = BaseOf(col, row);
            if (b.Col != col || b.Row != row) continue;  // drawn with its block
            const QRect cell = CellRect(col, row);
            const bool fixed = IsFixedCell(col, row);
            const bool current = !fixed && col == FCol && row == FRow && showCurrent && !FEditing;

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
            p.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1);
            p.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);

            if (HasCheckBox(col, row)) {
                QStyleOptionButton option;
                option.initFrom(this);
                option.rect = CheckBoxRect(col, row);
                option.state = QStyle::State_Enabled | (isChecked(col, row) ? QStyle::State_On : QStyle::State_Off);
                style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p, this);
                continue;
            }
            const QStringList lines = ShownLines(col, row);
            if (lines.isEmpty()) continue;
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
    p.drawLine(0, 0, ColLeft(FCols) - 1, 0);
    p.drawLine(0, 0, 0, RowTop(FRows) - 1);
}

} // namespace kardel
