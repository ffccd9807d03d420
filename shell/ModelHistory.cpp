// The undo history of the model table.
#include "shell/ModelHistory.h"

#include <algorithm>
#include <utility>

namespace kardel {

ModelSnapshot CaptureModel(const ModelTable& table, int columns, int method, std::string fitErrorText)
{
    ModelSnapshot snapshot;
    const int rows = table.rowCount();
    snapshot.ticks.assign(static_cast<std::size_t>(rows), false);
    snapshot.cells.resize(static_cast<std::size_t>(rows));
    for (int row = kHeaderRow + 1; row < rows; ++row) {
        snapshot.ticks[static_cast<std::size_t>(row)] = table.isChecked(row);
        for (int col = kCcColumn; col < columns; ++col) snapshot.cells[static_cast<std::size_t>(row)].push_back(table.cell(col, row));
    }
    snapshot.method = method;
    snapshot.fitErrorText = std::move(fitErrorText);
    return snapshot;
}

void RestoreCells(ModelTable& table, const ModelSnapshot& snapshot)
{
    const int rows = std::min(table.rowCount(), static_cast<int>(snapshot.cells.size()));
    for (int row = kHeaderRow + 1; row < rows; ++row) {
        const std::vector<std::string>& texts = snapshot.cells[static_cast<std::size_t>(row)];
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const int col = kCcColumn + static_cast<int>(i);
            // A one-parameter type's range cells (one, or one per direction) belong to the
            // merged header cells above them.
            if (col > kCcColumn && ParameterCountOf(TypeOfRow(row)) == 1) continue;
            table.setCell(col, row, texts[i]);
        }
    }
}

void ModelHistory::reset(ModelSnapshot initial)
{
    states_.clear();
    states_.push_back(std::move(initial));
    current_ = 0;
}

void ModelHistory::record(ModelSnapshot after)
{
    if (states_.empty()) {
        reset(std::move(after));
        return;
    }
    if (states_[current_] == after) return;
    states_.erase(states_.begin() + static_cast<std::ptrdiff_t>(current_ + 1), states_.end());
    states_.push_back(std::move(after));
    if (states_.size() > kMaxSteps + 1) states_.pop_front();
    current_ = states_.size() - 1;
}

const ModelSnapshot* ModelHistory::undo()
{
    if (!canUndo()) return nullptr;
    return &states_[--current_];
}

const ModelSnapshot* ModelHistory::redo()
{
    if (!canRedo()) return nullptr;
    return &states_[++current_];
}

} // namespace kardel
