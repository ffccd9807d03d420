// The in-memory model table used by the command line and the tests.
#include "shell/ModelTable.h"

#include <stdexcept>

#include "core/io/VariogramReader.h"
#include "shell/FormatValue.h"

namespace kardel {

namespace {

void CheckCell(int col, int row)
{
    if (col < 0 || col >= kTableColumns || row < 0 || row >= kTableRows)
        throw std::out_of_range("model table cell (" + std::to_string(col) + ", " + std::to_string(row) + ")");
}

} // namespace

MemoryModelTable::MemoryModelTable()
{
    for (int row = 0; row < kTableRows; ++row) FCells[static_cast<std::size_t>(row)][kModelColumn] = RowHeader(row);
    FCells[kHeaderRow][kCheckColumn] = "       ";
    FCells[kHeaderRow][kCcColumn] = "       Cc";
    // Column 3 of rows 0 and 1 is one merged cell; its text lives at (3, 0).
    FCells[kHeaderRow][kRangeColumn] = kMergedHeaderText;
    FChecked[kNuggetRow] = true;
    FChecked[kSphericalRow] = true;
}

bool MemoryModelTable::isChecked(int row) const
{
    CheckCell(kCheckColumn, row);
    return FChecked[static_cast<std::size_t>(row)];
}

std::string MemoryModelTable::cell(int col, int row) const
{
    CheckCell(col, row);
    if (col == kRangeColumn && row == kNuggetRow) return FCells[kHeaderRow][kRangeColumn];
    return FCells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void MemoryModelTable::setCell(int col, int row, const std::string& text)
{
    CheckCell(col, row);
    // The nugget's range cell is the lower half of the merged header cell: never written.
    if (col == kRangeColumn && row == kNuggetRow) return;
    FCells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
}

void MemoryModelTable::setChecked(int row, bool checked)
{
    CheckCell(kCheckColumn, row);
    FChecked[static_cast<std::size_t>(row)] = checked;
}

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
