// A small text grid for the model table: fixed header cells, check boxes, merged and
// multi-line cells, and an in-place editor that can be restricted to floating-point input.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "shell/ModelTable.h"

class QLineEdit;
class QValidator;

namespace kardel {

// Kind of the in-place editor, chosen per cell by OnGetEditorType.
enum EditorKind : std::uint8_t { edNormal = 0, edFloat = 13 };

// What the floating-point editor does with a typed character.
enum class FloatKeyVerdict : std::uint8_t { Accept, RefuseSilently, RefuseWithBeep };

// The floating-point editor's rule for character `c` typed into `text` whose selection starts
// at `selStart` and spans `selLength` characters (0: no selection, the caret at `selStart`).
// Digits are accepted; one decimal separator, "." or ",", is refused silently while the text
// outside the selection holds either; a minus only where the text starts and only while the
// text outside the selection holds none; any other character is refused with a beep.
[[nodiscard]] FloatKeyVerdict FloatEditorVerdict(const QString& text, int selStart, int selLength, QChar c);

// True when `inserted`, typed character by character over the selection of `text` (from
// `selStart`, `selLength` characters), would be accepted at every character: the rule for a
// paste, which goes in whole or not at all.
[[nodiscard]] bool FloatEditorAcceptsInsert(const QString& text, int selStart, int selLength, const QString& inserted);

// True when `text` is one that the floating-point editor's keys can build: digits, at most one
// decimal separator and at most one minus. Every change of the editor's text is held to it.
[[nodiscard]] bool IsFloatEditorText(const QString& text);

// A grid of cols x rows text cells with one fixed column and one fixed row (the headers,
// never edited), no scroll bars and silver grid lines of 1 pixel.
//
// The user moves the current cell with the mouse or the arrow keys, starts editing by typing a
// character, F2 or a double click, ends it with Enter (or by moving away or leaving the
// editor) and cancels it with Esc. Check-box cells are toggled by a click or the space bar.
// Writes by the program (SetCell, SetChecked) raise no event.
class StringGrid : public QWidget {
public:
    StringGrid(int cols, int rows, QWidget* parent = nullptr);
    ~StringGrid() override;

    [[nodiscard]] int colCount() const { return FCols; }
    [[nodiscard]] int rowCount() const { return FRows; }
    void SetColWidth(int col, int width);
    void SetRowHeight(int row, int height);
    [[nodiscard]] int ColWidth(int col) const;
    [[nodiscard]] int RowHeight(int row) const;

    // A "\r" in a cell's text starts a new line when drawn.
    void SetMultiLineCells(bool on);

    // Text of a cell; any cell of a merged block reads and writes the block's top-left cell.
    [[nodiscard]] QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);

    // Check boxes; the state is held beside the cell's text.
    void AddCheckBox(int col, int row, bool checked);
    [[nodiscard]] bool HasCheckBox(int col, int row) const;
    [[nodiscard]] bool isChecked(int col, int row) const;
    void setChecked(int col, int row, bool checked);

    // Joins spanCols x spanRows cells from (col, row) into one cell stored at (col, row).
    void MergeCells(int col, int row, int spanCols, int spanRows);

    // A cell belongs to the headers when its block starts in the fixed column or row.
    [[nodiscard]] bool IsFixedCell(int col, int row) const;

    // Pixel rectangle of a cell (its whole merged block), without the grid lines.
    [[nodiscard]] QRect CellRect(int col, int row) const;
    // Pixel rectangle of the check box drawn in a cell.
    [[nodiscard]] QRect CheckBoxRect(int col, int row) const;

    [[nodiscard]] int CurrentCol() const { return FCol; }
    [[nodiscard]] int CurrentRow() const { return FRow; }
    [[nodiscard]] bool IsEditing() const { return FEditing; }
    [[nodiscard]] QLineEdit* Editor() const { return FEditor; }

    // The lines of a cell as drawn: a text too wide for its cell ends in an elision mark.
    [[nodiscard]] QStringList ShownLines(int col, int row) const;
    // The tooltip of a cell: its whole text, one line per text line, without the blanks that
    // place it in the cell; empty for a cell without text.
    [[nodiscard]] QString CellToolTip(int col, int row) const;

    [[nodiscard]] QSize sizeHint() const override;

    // The editor is about to open on (col, row); the handler may change the kind.
    std::function<void(int col, int row, EditorKind& kind)> OnGetEditorType;
    // The user has toggled the box of (col, row); `checked` is its new state.
    std::function<void(int col, int row, bool checked)> OnCheckBoxClick;
    // An edit of (col, row) was committed with a text that differs from the cell's text when it
    // became current or at its last commit.
    std::function<void(int col, int row)> OnCellsChanged;
    // The current cell is about to move from (fromCol, fromRow) to (toCol, toRow).
    std::function<void(int fromCol, int fromRow, int toCol, int toRow)> OnCellChanging;
    // The warning sound of a refused key; replaceable so that tests can count it.
    std::function<void()> OnBeep;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct CellPos {
        int Col = -1;
        int Row = -1;
    };

    [[nodiscard]] bool Valid(int col, int row) const { return col >= 0 && col < FCols && row >= 0 && row < FRows; }
    [[nodiscard]] int Index(int col, int row) const { return row * FCols + col; }
    [[nodiscard]] CellPos BaseOf(int col, int row) const;
    [[nodiscard]] CellPos SpanOf(int col, int row) const;  // block size of a base cell
    [[nodiscard]] int ColLeft(int col) const;
    [[nodiscard]] int RowTop(int row) const;
    [[nodiscard]] CellPos CellAt(QPoint pos) const;
    [[nodiscard]] bool CanEdit(int col, int row) const;

    void MoveTo(int col, int row);
    void MoveBy(int dCol, int dRow);
    void ToggleByUser(int col, int row);
    void Beep();

    bool StartEdit(bool selectAll);
    void CommitEdit(bool keepFocus);
    void CancelEdit();
    void PlaceEditor();
    void SetEditorText(const QString& text);
    void EditorTextChanged(const QString& text);
    bool FilterFloatKey(QKeyEvent* key);
    void TypeFloatChar(QChar c);
    void PasteIntoFloatEditor(const QString& clipboardText);
    void UndoInFloatEditor(bool redo);

    int FCols;
    int FRows;
    std::vector<int> FColWidths;
    std::vector<int> FRowHeights;
    std::vector<QString> FText;
    std::vector<char> FHasBox;
    std::vector<char> FChecked;
    std::vector<QRect> FMerges;  // in cells: x = column, y = row, width and height = span
    bool FMultiLine = false;

    int FCol = 1;
    int FRow = 1;
    QString FBaseline;  // the current cell's text when it became current or was last committed

    QLineEdit* FEditor = nullptr;
    bool FEditing = false;
    bool FSettingEditorText = false;
    bool FForwardingKey = false;     // a key sent to the grid is being passed to the editor
    bool FForwardedKeyLeft = false;  // ... and the editor has left it
    EditorKind FEditorKind = edNormal;
    QValidator* FFloatValidator = nullptr;  // holds the float editor to IsFloatEditorText
    QString FEditStartText;  // restored by Esc
};

// The model table interface over a grid: row count, check boxes of column 1, cell texts.
class GridModelTable final : public ModelTable {
public:
    explicit GridModelTable(StringGrid& grid) : FGrid(grid) {}
    [[nodiscard]] int rowCount() const override { return FGrid.rowCount(); }
    [[nodiscard]] bool isChecked(int row) const override { return FGrid.isChecked(kCheckColumn, row); }
    [[nodiscard]] std::string cell(int col, int row) const override { return FGrid.cell(col, row).toStdString(); }
    void setCell(int col, int row, const std::string& text) override { FGrid.setCell(col, row, QString::fromStdString(text)); }

private:
    StringGrid& FGrid;
};

} // namespace kardel
