// Tests of the model table's undo history: steps, undo and redo, the bound, a new history.
#include <gtest/gtest.h>

#include <string>

#include "shell/ModelHistory.h"
#include "shell/ModelTable.h"

namespace kardel {
namespace {

ModelSnapshot State(const MemoryModelTable& table, const std::string& fitError, int method = 0)
{
    return CaptureModel(table, kTableColumns, method, fitError);
}

TEST(ModelHistoryTest, UndoAndRedoWalkTheStepsAndANewStepDropsTheUndoneOnes)
{
    MemoryModelTable table;
    ModelHistory history;
    history.reset(State(table, "?"));
    EXPECT_FALSE(history.canUndo());
    EXPECT_EQ(history.undo(), nullptr);

    table.setCell(kCcColumn, kNuggetRow, "0.1");  // an edit
    const ModelSnapshot edited = State(table, "0.5");
    history.record(edited);
    history.record(edited);  // nothing changed: no step
    table.setChecked(kExponentialRow, true);      // a run with another tick and method
    table.setCell(kCcColumn, kExponentialRow, "2");
    table.setCell(kRangeColumn, kExponentialRow, "30");
    const ModelSnapshot run = State(table, "0.01", 1);
    history.record(run);
    EXPECT_EQ(history.undoSteps(), 2u);

    const ModelSnapshot* back = history.undo();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, edited);
    MemoryModelTable restored;
    RestoreCells(restored, *back);
    EXPECT_EQ(restored.cell(kCcColumn, kNuggetRow), "0.1");
    EXPECT_EQ(restored.cell(kRangeColumn, kNuggetRow), kMergedHeaderText);  // the merged cell stays
    EXPECT_FALSE(back->ticks[kExponentialRow]);
    EXPECT_EQ(back->method, 0);
    EXPECT_EQ(back->fitErrorText, "0.5");
    ASSERT_NE(history.redo(), nullptr);
    EXPECT_EQ(history.undo()->fitErrorText, "0.5");
    EXPECT_EQ(history.undo()->fitErrorText, "?");
    EXPECT_EQ(history.undo(), nullptr);

    // A step after an undo: what was undone cannot come back.
    ASSERT_NE(history.redo(), nullptr);
    table.setCell(kCcColumn, kNuggetRow, "0.2");
    history.record(State(table, "0.7"));
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.undo()->fitErrorText, "0.5");

    // A file loaded: a new history.
    history.reset(State(MemoryModelTable{}, ""));
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
}

TEST(ModelHistoryTest, KeepsTheLastHundredStepsAndDropsTheOldest)
{
    MemoryModelTable table;
    ModelHistory history;
    for (int step = 0; step <= 150; ++step) history.record(State(table, std::to_string(step)));
    EXPECT_EQ(history.undoSteps(), ModelHistory::kMaxSteps);
    const ModelSnapshot* oldest = nullptr;
    while (const ModelSnapshot* s = history.undo()) oldest = s;
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->fitErrorText, std::to_string(150 - ModelHistory::kMaxSteps));
}

} // namespace
} // namespace kardel
