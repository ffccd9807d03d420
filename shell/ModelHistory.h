// The undo history of the model table: the ticks, cell texts, method and Fit Error text after
// every step (a run, a refinement, a cell edit, a tick, a method change, a session opened).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "shell/ModelTable.h"

namespace kardel {

// The model as the window shows it: a row's tick and its value cells (columns kCcColumn on).
struct ModelSnapshot {
    std::vector<bool> ticks;                    // by row; the header row's is false
    std::vector<std::vector<std::string>> cells;  // [row][col - kCcColumn]
    int method = 0;                             // the Method list's index
    std::string fitErrorText;                   // the Fit Error box

    bool operator==(const ModelSnapshot&) const = default;
};

// The snapshot of `table`, whose value columns run from kCcColumn to columns - 1.
[[nodiscard]] ModelSnapshot CaptureModel(const ModelTable& table, int columns, int method, std::string fitErrorText);

// Writes the snapshot's cell texts back into `table` (the ticks, the method and the box are
// the window's to set). The merged cell over a one-parameter type's range is left alone.
void RestoreCells(ModelTable& table, const ModelSnapshot& snapshot);

// The states after each step, oldest first, and where the window stands among them.
class ModelHistory {
public:
    static constexpr std::size_t kMaxSteps = 100;  // undo steps kept; older ones are dropped

    // A new history whose only state is `initial` (a file loaded).
    void reset(ModelSnapshot initial);
    // A step has led to `after`: it becomes the current state and the states undone before are
    // dropped. A state equal to the current one is no step. Without a reset the first state
    // recorded starts the history.
    void record(ModelSnapshot after);

    [[nodiscard]] bool canUndo() const { return current_ > 0; }
    [[nodiscard]] bool canRedo() const { return current_ + 1 < states_.size(); }
    // The state before the current one, which becomes current; nullptr when there is none.
    [[nodiscard]] const ModelSnapshot* undo();
    // The state after the current one, which becomes current; nullptr when there is none.
    [[nodiscard]] const ModelSnapshot* redo();
    [[nodiscard]] std::size_t undoSteps() const { return current_; }

private:
    std::deque<ModelSnapshot> states_;
    std::size_t current_ = 0;
};

} // namespace kardel
