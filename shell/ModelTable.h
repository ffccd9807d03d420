// The model table as the core sees it: five structure rows with a check box and two texts.
#pragma once

#include <array>
#include <string>

namespace kardel {

// Columns and rows of the model table. Row j (1 to 5) is the structure type j - 1.
inline constexpr int kModelColumn = 0, kCheckColumn = 1, kCcColumn = 2, kRangeColumn = 3;
inline constexpr int kHeaderRow = 0, kNuggetRow = 1, kSphericalRow = 2, kExponentialRow = 3,
                     kGaussianRow = 4, kPowerRow = 5;
inline constexpr int kTableColumns = 4, kTableRows = 6;

// Row headers in column 0 and the merged cell (3,0)-(3,1): a carriage return, nine spaces, h.
inline constexpr std::array<const char*, kTableRows> kRowHeaders = {
    "Model", "Nugget", "Spherical", "Exponential", "Gaussian", "Power"};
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

// An in-memory model table in the window's start state: headers, the merged cell, every
// parameter cell empty, "Nugget" and "Spherical" ticked.
class MemoryModelTable final : public ModelTable {
public:
    MemoryModelTable();
    [[nodiscard]] int rowCount() const override { return kTableRows; }
    [[nodiscard]] bool isChecked(int row) const override;
    [[nodiscard]] std::string cell(int col, int row) const override;
    void setCell(int col, int row, const std::string& text) override;
    void setChecked(int row, bool checked);

private:
    std::array<std::array<std::string, kTableColumns>, kTableRows> FCells;
    std::array<bool, kTableRows> FChecked{};
};

} // namespace kardel
