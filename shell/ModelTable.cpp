// The in-memory model table used by the command line and the tests.
#include "shell/ModelTable.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "core/io/VariogramReader.h"
#include "shell/FormatValue.h"

namespace kardel {

MemoryTable::MemoryTable(int columns, BaseCell baseCell, const char* name)
    : columns_(columns), baseCell_(baseCell), name_(name),
      cells_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(kTableRows))
{
    for (int row = 0; row < kTableRows; ++row) cells_[indexOf({kModelColumn, row})] = RowHeader(row);
    setHeader(kCheckColumn, "       ");
    setHeader(kCcColumn, "       Cc");
    checked_[kNuggetRow] = true;
    checked_[kSphericalRow] = true;
}

void MemoryTable::checkCell(int col, int row) const
{
    if (col < 0 || col >= columns_ || row < 0 || row >= kTableRows)
        throw std::out_of_range(std::string(name_) + " cell (" + std::to_string(col) + ", " + std::to_string(row) + ")");
}

std::size_t MemoryTable::indexOf(TableCell at) const
{
    return static_cast<std::size_t>(at.row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(at.col);
}

void MemoryTable::setHeader(int col, std::string text) { cells_[indexOf({col, kHeaderRow})] = std::move(text); }

bool MemoryTable::isChecked(int row) const
{
    checkCell(kCheckColumn, row);
    return checked_[static_cast<std::size_t>(row)];
}

std::string MemoryTable::cell(int col, int row) const
{
    checkCell(col, row);
    return cells_[indexOf(baseCell_(col, row))];
}

void MemoryTable::setCell(int col, int row, const std::string& text)
{
    checkCell(col, row);
    const TableCell base = baseCell_(col, row);
    if (base.row == kHeaderRow && row != kHeaderRow) return;
    cells_[indexOf(base)] = text;
}

void MemoryTable::setChecked(int row, bool checked)
{
    checkCell(kCheckColumn, row);
    checked_[static_cast<std::size_t>(row)] = checked;
}

namespace {

// Column 3 of rows 0 and 1 is one merged cell; its text lives at (3, 0).
TableCell ModelBaseCell(int col, int row)
{
    if (col == kRangeColumn && row == kNuggetRow) return {col, kHeaderRow};
    return {col, row};
}

} // namespace

MemoryModelTable::MemoryModelTable() : MemoryTable(kTableColumns, ModelBaseCell, "model table")
{
    setHeader(kRangeColumn, kMergedHeaderText);
}

// The set is indexed by type, not by table row: row 1 lands in element 0.
StructureTypeSet ReadTickedTypes(const ModelTable& table)
{
    StructureTypeSet ticked{};
    for (const StructureTypeInfo& type : kStructureTypes) ticked[Index(type.type)] = table.isChecked(RowOf(type.type));
    return ticked;
}

void ClearResultCells(ModelTable& table)
{
    for (const StructureTypeInfo& type : kStructureTypes) {
        table.setCell(kCcColumn, RowOf(type.type), "");
        if (type.parameterCount != 1) table.setCell(kRangeColumn, RowOf(type.type), "");
    }
}

StructureCellTexts CellTextsOf(const Structure& structure, double maxGamma, int roundDigits)
{
    StructureCellTexts texts;
    if (ParameterCountOf(structure.type) != 1) texts.a = FormatValue(structure.a, roundDigits);
    texts.cc = FormatValue(DenormaliseGamma(structure.c, maxGamma), roundDigits);
    return texts;
}

void WriteModel(ModelTable& table, const NestedModel& model, double maxGamma, int roundDigits)
{
    for (const Structure& structure : model.used()) {
        const int row = RowOf(structure.type);
        const StructureCellTexts texts = CellTextsOf(structure, maxGamma, roundDigits);
        if (ParameterCountOf(structure.type) != 1) table.setCell(kRangeColumn, row, texts.a);
        table.setCell(kCcColumn, row, texts.cc);
    }
}

} // namespace kardel
