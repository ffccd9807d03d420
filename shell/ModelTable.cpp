// The in-memory model table used by the command line and the tests.
#include "shell/ModelTable.h"

#include <stdexcept>

namespace kardel {

namespace {

void CheckCell(int col, int row)
{
    if (col < 0 || col >= TableCols || row < 0 || row >= TableRows)
        throw std::out_of_range("model table cell (" + std::to_string(col) + ", " + std::to_string(row) + ")");
}

} // namespace

TMemoryModelTable::TMemoryModelTable()
{
    for (int row = 0; row < TableRows; ++row) FCells[static_cast<std::size_t>(row)][ColModel] = RowHeaders[static_cast<std::size_t>(row)];
    FCells[RowHeader][ColCheck] = "       ";
    FCells[RowHeader][ColCc] = "       Cc";
    // Column 3 of rows 0 and 1 is one merged cell; its text lives at (3, 0).
    FCells[RowHeader][ColA] = MergedHeaderText;
    FChecked[RowNugget] = true;
    FChecked[RowSpherical] = true;
}

bool TMemoryModelTable::IsChecked(int row) const
{
    CheckCell(ColCheck, row);
    return FChecked[static_cast<std::size_t>(row)];
}

std::string TMemoryModelTable::Cell(int col, int row) const
{
    CheckCell(col, row);
    if (col == ColA && row == RowNugget) return FCells[RowHeader][ColA];
    return FCells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TMemoryModelTable::SetCell(int col, int row, const std::string& text)
{
    CheckCell(col, row);
    // The nugget's range cell is the lower half of the merged header cell: never written.
    if (col == ColA && row == RowNugget) return;
    FCells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
}

void TMemoryModelTable::SetChecked(int row, bool checked)
{
    CheckCell(ColCheck, row);
    FChecked[static_cast<std::size_t>(row)] = checked;
}

} // namespace kardel
