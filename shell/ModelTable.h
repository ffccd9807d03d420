// The model table as the core sees it: five structure rows with a check box and two texts.
#pragma once

#include <array>
#include <string>

namespace kardel {

// Columns and rows of the model table. Row j (1 to 5) is the structure type j - 1.
inline constexpr int ColModel = 0, ColCheck = 1, ColCc = 2, ColA = 3;
inline constexpr int RowHeader = 0, RowNugget = 1, RowSpherical = 2, RowExponential = 3,
                     RowGaussian = 4, RowPower = 5;
inline constexpr int TableCols = 4, TableRows = 6;

// Row headers in column 0 and the merged cell (3,0)-(3,1): a carriage return, nine spaces, h.
inline constexpr std::array<const char*, TableRows> RowHeaders = {
    "Model", "Nugget", "Spherical", "Exponential", "Gaussian", "Power"};
inline constexpr char MergedHeaderText[] = "\r         h";

// Read and write access to the model table. The Qt grid implements it; tests and the command
// line use TMemoryModelTable. Writes through this interface raise no cell events.
class TModelTable {
public:
    virtual ~TModelTable() = default;
    [[nodiscard]] virtual int RowCount() const = 0;
    // The check box in column 1 of `row`.
    [[nodiscard]] virtual bool IsChecked(int row) const = 0;
    // The text of a cell; (3, 1) yields the merged header cell's text.
    [[nodiscard]] virtual std::string Cell(int col, int row) const = 0;
    // Sets the text of a cell. (3, 1) is part of the merged cell and is never written.
    virtual void SetCell(int col, int row, const std::string& text) = 0;
};

// An in-memory model table in the window's start state: headers, the merged cell, every
// parameter cell empty, "Nugget" and "Spherical" ticked.
class TMemoryModelTable final : public TModelTable {
public:
    TMemoryModelTable();
    [[nodiscard]] int RowCount() const override { return TableRows; }
    [[nodiscard]] bool IsChecked(int row) const override;
    [[nodiscard]] std::string Cell(int col, int row) const override;
    void SetCell(int col, int row, const std::string& text) override;
    void SetChecked(int row, bool checked);

private:
    std::array<std::array<std::string, TableCols>, TableRows> FCells;
    std::array<bool, TableRows> FChecked{};
};

} // namespace kardel
