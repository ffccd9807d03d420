// The main window's model table: the ModelTable interface over the window's grid.
#pragma once

#include <string>

#include "gui/widgets/StringGrid.h"
#include "shell/ModelTable.h"

namespace kardel {

// The model table interface over a grid: row count, check boxes of column 1, cell texts.
class GridModelTable final : public ModelTable {
public:
    explicit GridModelTable(StringGrid& grid) : grid_(grid) {}
    [[nodiscard]] int rowCount() const override { return grid_.rowCount(); }
    [[nodiscard]] bool isChecked(int row) const override { return grid_.isChecked(kCheckColumn, row); }
    [[nodiscard]] std::string cell(int col, int row) const override { return grid_.cell(col, row).toStdString(); }
    void setCell(int col, int row, const std::string& text) override { grid_.setCell(col, row, QString::fromStdString(text)); }

private:
    StringGrid& grid_;
};

} // namespace kardel
