// The model table as the shell sees it: a row per structure type with a check box and two texts.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/NestedModel.h"
#include "core/model/StructureType.h"

namespace kardel {

// Columns of the model table.
inline constexpr int kModelColumn = 0, kCheckColumn = 1, kCcColumn = 2, kRangeColumn = 3;
inline constexpr int kTableColumns = 4;

// Rows: the header row, then one row per structure type in the order of the type table.
inline constexpr int kHeaderRow = 0;
inline constexpr int kTableRows = 1 + static_cast<int>(kStructureTypes.size());
[[nodiscard]] constexpr int RowOf(StructureType type) { return 1 + static_cast<int>(Index(type)); }
// The type of structure row `row` (1 .. kTableRows - 1).
[[nodiscard]] constexpr StructureType TypeOfRow(int row) { return kStructureTypes[static_cast<std::size_t>(row - 1)].type; }
inline constexpr int kNuggetRow = RowOf(StructureType::Nugget), kSphericalRow = RowOf(StructureType::Spherical),
                     kExponentialRow = RowOf(StructureType::Exponential), kGaussianRow = RowOf(StructureType::Gaussian),
                     kPowerRow = RowOf(StructureType::Power);

// The row headers in column 0: "Model" above the type names (each a whole C string).
inline constexpr char kModelHeaderText[] = "Model";
inline constexpr std::array<const char*, kTableRows> kRowHeaders = [] {
    std::array<const char*, kTableRows> headers{};
    headers[kHeaderRow] = kModelHeaderText;
    for (const StructureTypeInfo& type : kStructureTypes) headers[static_cast<std::size_t>(RowOf(type.type))] = type.name.data();
    return headers;
}();
[[nodiscard]] constexpr const char* RowHeader(int row) { return kRowHeaders[static_cast<std::size_t>(row)]; }
// The merged cell (3,0)-(3,1), over the a cell of a one-parameter type's row: a carriage
// return, nine spaces, h.
inline constexpr char kMergedHeaderText[] = "\r         h";

// Read and write access to the model table. The Qt grid implements it; tests and the command
// line use MemoryModelTable. Writes through this interface raise no cell events.
class ModelTable {
public:
    virtual ~ModelTable() = default;
    [[nodiscard]] virtual int rowCount() const = 0;
    // The check box in column 1 of `row`.
    [[nodiscard]] virtual bool isChecked(int row) const = 0;
    // The text of a cell; (3, 1) yields the merged header cell's text.
    [[nodiscard]] virtual std::string cell(int col, int row) const = 0;
    // Sets the text of a cell. (3, 1) is part of the merged cell and is never written.
    virtual void setCell(int col, int row, const std::string& text) = 0;
};

// The cell of a merged block that holds its text, for (col, row) of a table.
struct TableCell {
    int col = 0;
    int row = 0;
};

// An in-memory table of kTableRows rows in the window's start state: the row headers, the
// headers of the tick and contribution columns, every parameter cell empty, "Nugget" and
// "Spherical" ticked. A merged block is read and written through the cell that holds its text
// (`baseCell`); the structure rows' part of a merged header cell is never written. A cell
// outside the table throws std::out_of_range naming the table (`name`).
class MemoryTable : public ModelTable {
public:
    using BaseCell = TableCell (*)(int col, int row);
    [[nodiscard]] int rowCount() const override { return kTableRows; }
    [[nodiscard]] bool isChecked(int row) const override;
    [[nodiscard]] std::string cell(int col, int row) const override;
    void setCell(int col, int row, const std::string& text) override;
    void setChecked(int row, bool checked);

protected:
    MemoryTable(int columns, BaseCell baseCell, const char* name);
    // The text of a header cell of row 0.
    void setHeader(int col, std::string text);

private:
    void checkCell(int col, int row) const;
    [[nodiscard]] std::size_t indexOf(TableCell at) const;

    int columns_;
    BaseCell baseCell_;
    const char* name_;
    std::vector<std::string> cells_;  // row by row
    std::array<bool, kTableRows> checked_{};
};

// The main window's model table: the merged cell (3,0)-(3,1) holds kMergedHeaderText. Tests and
// the command line use it.
class MemoryModelTable final : public MemoryTable {
public:
    MemoryModelTable();
};

// The check boxes of the structure rows, by type.
[[nodiscard]] StructureTypeSet ReadTickedTypes(const ModelTable& table);

// Empties the result cells before a run: every contribution cell, and the a cell of every type
// with two parameters (a one-parameter type's a cell belongs to the merged header cell).
void ClearResultCells(ModelTable& table);

// The texts of a structure's cells: its contribution multiplied back by maxGamma and, for a type
// of two parameters, its a as it stands (empty otherwise), both through FormatValue.
struct StructureCellTexts {
    std::string cc;
    std::string a;
};
[[nodiscard]] StructureCellTexts CellTextsOf(const Structure& structure, double maxGamma, int roundDigits);

// Writes `model` (normalised contributions) into the rows of its types, the texts of CellTextsOf.
void WriteModel(ModelTable& table, const NestedModel& model, double maxGamma, int roundDigits);

} // namespace kardel
