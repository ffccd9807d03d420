// A small text grid for the model table: fixed header cells, check boxes, merged and
// multi-line cells, and an in-place editor that can be restricted to floating-point input.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>


class QLineEdit;
class QValidator;

namespace kardel {

// Kind of the in-place editor, chosen per cell by editorKindRequested.
enum class EditorKind : std::uint8_t { Normal = 0, Float = 13 };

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

    [[nodiscard]] int colCount() const { return cols_; }
    [[nodiscard]] int rowCount() const { return rows_; }
    void setColWidth(int col, int width);
    void setRowHeight(int row, int height);
    [[nodiscard]] int colWidth(int col) const;
    [[nodiscard]] int rowHeight(int row) const;

    // A "\r" in a cell's text starts a new line when drawn.
    void setMultiLineCells(bool on);

    // Text of a cell; any cell of a merged block reads and writes the block's top-left cell.
    [[nodiscard]] QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);

    // Check boxes; the state is held beside the cell's text.
    void addCheckBox(int col, int row, bool checked);
    [[nodiscard]] bool hasCheckBox(int col, int row) const;
    [[nodiscard]] bool isChecked(int col, int row) const;
    void setChecked(int col, int row, bool checked);

    // Joins spanCols x spanRows cells from (col, row) into one cell stored at (col, row).
    void mergeCells(int col, int row, int spanCols, int spanRows);

    // A cell belongs to the headers when its block starts in the fixed column or row.
    [[nodiscard]] bool isFixedCell(int col, int row) const;

    // Pixel rectangle of a cell (its whole merged block), without the grid lines.
    [[nodiscard]] QRect cellRect(int col, int row) const;
    // Pixel rectangle of the check box drawn in a cell.
    [[nodiscard]] QRect checkBoxRect(int col, int row) const;

    [[nodiscard]] int currentCol() const { return col_; }
    [[nodiscard]] int currentRow() const { return row_; }
    [[nodiscard]] bool isEditing() const { return editing_; }
    [[nodiscard]] QLineEdit* editor() const { return editor_; }

    // The lines of a cell as drawn: a text too wide for its cell ends in an elision mark.
    [[nodiscard]] QStringList shownLines(int col, int row) const;
    // The tooltip of a cell: its whole text, one line per text line, without the blanks that
    // place it in the cell; empty for a cell without text.
    [[nodiscard]] QString cellToolTip(int col, int row) const;

    [[nodiscard]] QSize sizeHint() const override;

    // With this on, Enter ends an edit and moves on to the next cell that can be edited, in
    // reading order (it stays where it is after the last one). After a commit that raised
    // cellsChanged that move raises no cellChanging: the change has been reported already.
    void setEnterMovesToNextEditable(bool on) { enterMovesOn_ = on; }

    // The editor is about to open on (col, row); the handler may change the kind.
    std::function<void(int col, int row, EditorKind& kind)> editorKindRequested;
    // The user has toggled the box of (col, row); `checked` is its new state.
    std::function<void(int col, int row, bool checked)> checkBoxClicked;
    // An edit of (col, row) was committed with a text that differs from the cell's text when it
    // became current or at its last commit.
    std::function<void(int col, int row)> cellsChanged;
    // The current cell is about to move from (fromCol, fromRow) to (toCol, toRow).
    std::function<void(int fromCol, int fromRow, int toCol, int toRow)> cellChanging;
    // Whether a cell that is neither a header nor a check box may be edited (every such cell
    // when unset): a window may shut cells that stand for nothing at the moment.
    std::function<bool(int col, int row)> editAllowed;
    // The warning sound of a refused key; replaceable so that tests can count it.
    std::function<void()> beepSound;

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
        int col = -1;
        int row = -1;
    };

    [[nodiscard]] bool isValid(int col, int row) const { return col >= 0 && col < cols_ && row >= 0 && row < rows_; }
    [[nodiscard]] int index(int col, int row) const { return row * cols_ + col; }
    [[nodiscard]] CellPos baseOf(int col, int row) const;
    [[nodiscard]] CellPos spanOf(int col, int row) const;  // block size of a base cell
    [[nodiscard]] int colLeft(int col) const;
    [[nodiscard]] int rowTop(int row) const;
    [[nodiscard]] CellPos cellAt(QPoint pos) const;
    [[nodiscard]] bool canEdit(int col, int row) const;

    void moveTo(int col, int row, bool announce = true);
    void moveToNextEditable(bool announce);
    void moveBy(int dCol, int dRow);
    void toggleByUser(int col, int row);
    void beep();

    bool startEdit(bool selectAll);
    bool commitEdit(bool keepFocus);  // true when it raised cellsChanged
    void cancelEdit();
    void placeEditor();
    void setEditorText(const QString& text);
    void onEditorTextChanged(const QString& text);
    bool filterFloatKey(QKeyEvent* key);
    void typeFloatChar(QChar c);
    void pasteIntoFloatEditor(const QString& clipboardText);
    void undoInFloatEditor(bool redo);

    int cols_;
    int rows_;
    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
    std::vector<QString> text_;
    std::vector<char> hasBox_;
    std::vector<char> checked_;
    std::vector<QRect> merges_;  // in cells: x = column, y = row, width and height = span
    bool multiLine_ = false;

    int col_ = 1;
    int row_ = 1;
    QString baseline_;  // the current cell's text when it became current or was last committed

    QLineEdit* editor_ = nullptr;
    bool editing_ = false;
    bool settingEditorText_ = false;
    bool forwardingKey_ = false;     // a key sent to the grid is being passed to the editor
    bool forwardedKeyLeft_ = false;  // ... and the editor has left it
    EditorKind editorKind_ = EditorKind::Normal;
    QValidator* floatValidator_ = nullptr;  // holds the float editor to IsFloatEditorText
    QString editStartText_;  // restored by Esc
    bool enterMovesOn_ = false;
};

} // namespace kardel
