// Tests of the Directions window's behaviour without a toolkit: the roles of the blocks, the
// anisotropic model typed into the structure table, the texts a run writes back, the export and
// the joint run's controller.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fit/FitCallback.h"
#include "core/fit/MultiStart.h"
#include "shell/DirectionalRun.h"
#include "shell/DirectionsTable.h"
#include "shell/ExportCommand.h"
#include "shell/FormatValue.h"
#include "shell/PlotModel.h"
#include "shell/RunController.h"
#include "shell/TypedModel.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

using Roles = std::vector<std::optional<Role>>;

// Derives the two summary fields from the lags, so they can't disagree with them. The first
// direction below gives 100 + 120 + 130 + 110 + 90 = 550 pairs and the lag at 40 as the maximum.
// The comparison is strict, so of two equal gammas the earlier lag stays.
VariogramBlock Block(const std::string& title, std::vector<LagEntry> lags)
{
    VariogramBlock block;
    block.title = title;
    block.lags = std::move(lags);
    // The parameter has been moved from by now, so the loop has to read the block's own lags.
    for (const LagEntry& lag : block.lags) {
        block.totalPairs += lag.pairs;
        if (lag.gamma > block.maxGammaLag.gamma) block.maxGammaLag = lag;
    }
    return block;
}

// Three directions of one spherical-looking variogram: ranges about 40, 20 and 10.
std::vector<VariogramBlock> ThreeBlocks()
{
    // The blocks peak at 1.0, 1.05 and 1.1, so the common maximum tells which blocks were used.
    // They also have 5, 4 and 3 lags, which lets the plot test tell their points apart.
    return {Block("direction 1", {{5, 0.2, 100}, {10, 0.4, 120}, {20, 0.7, 130}, {30, 0.9, 110}, {40, 1.0, 90}}),
            Block("direction 2", {{5, 0.4, 80}, {10, 0.7, 90}, {20, 1.0, 95}, {30, 1.05, 70}}),
            Block("direction 3", {{2, 0.3, 60}, {5, 0.7, 70}, {10, 1.1, 50}})};
}

// Cell texts convert by the C library's locale: a "." separator here; a folder for the export.
class DirectionsTableTest : public test::TempDirTest {
protected:
    // The override hides the base version, so it has to call it for the folder. The numeric locale
    // is set for the whole process, not just for this fixture.
    void SetUp() override
    {
        TempDirTest::SetUp();
        std::setlocale(LC_NUMERIC, "C");
    }
};

TEST(DirectionRolesTest, MajorIsRequiredAndEachRoleGoesToOneBlockAtMost)
{
    struct Case {
        const char* name;
        Roles roles;
        std::string problem;
        RoleBlocks blocks;
    };
    const Case cases[] = {
        {"major alone", {Role::Major}, "", {0U, std::nullopt, std::nullopt}},
        {"all three, any order", {Role::Vertical, std::nullopt, Role::Major, Role::Minor}, "", {2U, 3U, 0U}},
        {"no role", {std::nullopt, std::nullopt}, kMajorMissingText, {}},
        {"minor without major", {Role::Minor}, kMajorMissingText, {std::nullopt, 0U, std::nullopt}},
        {"minor twice", {Role::Major, Role::Minor, Role::Minor},
         "The role Minor is given to blocks 2 and 3: each role goes to one block at most.", {0U, 1U, std::nullopt}},
        {"twice comes before a missing major", {Role::Vertical, Role::Vertical},
         "The role Vertical is given to blocks 1 and 2: each role goes to one block at most.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RoleAssignment assignment = AssignRoles(c.roles);
        EXPECT_EQ(assignment.problem, c.problem);
        EXPECT_EQ(assignment.valid(), c.problem.empty());
        if (assignment.valid()) {
            EXPECT_EQ(assignment.blocks, c.blocks);
        }
    }
    for (int item = 0; item <= kRoleCount; ++item) EXPECT_EQ(ItemOfRole(RoleFromItem(item)), item);
    EXPECT_THROW((void)MakeDirectionalData(ThreeBlocks(), AssignRoles(Roles{Role::Minor})), KardelError);
}

// A block without pairs or without a value above 0 has no direction to fit: it takes no default
// role, and a role given to it is refused with its number. The first block that can be fitted is
// Major by default, every other block unused: the file does not say which block is which direction.
TEST(DirectionRolesTest, DefaultRolesAndBlocksThatCannotTakeARole)
{
    const VariogramBlock allZero = Block("all zero", {{5, 0, 100}, {10, 0, 120}});
    const VariogramBlock noPairs = Block("no pairs", {{5, 0.2, 0}, {10, 0.4, 0}});
    const VariogramBlock negative = Block("below 0", {{5, -0.2, 10}, {10, -0.4, 10}});
    const std::vector<VariogramBlock> three = ThreeBlocks();
    struct Case {
        const char* name;
        std::vector<VariogramBlock> blocks;
        Roles defaults;
    };
    const Case cases[] = {
        {"three directions", three, {Role::Major, std::nullopt, std::nullopt}},
        {"one block", {three[0]}, {Role::Major}},
        {"an all-zero block first", {allZero, three[0], three[1]}, {std::nullopt, Role::Major, std::nullopt}},
        {"no block can be fitted", {noPairs, negative}, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultRoles(c.blocks), c.defaults);
    }
    const std::vector<VariogramBlock> blocks{three[0], allZero, noPairs, negative};
    EXPECT_TRUE(AssignRoles(Roles{Role::Major}, blocks).valid());
    for (std::size_t bad = 1; bad < blocks.size(); ++bad) {
        SCOPED_TRACE(blocks[bad].title);
        Roles roles(blocks.size());
        roles[0] = Role::Major;
        roles[bad] = Role::Minor;
        const RoleAssignment assignment = AssignRoles(roles, blocks);
        EXPECT_EQ(assignment.problem, "Block " + std::to_string(bad + 1) +
                                          " has no pairs or no value above 0: it cannot be fitted, so it takes no role.");
        EXPECT_THROW((void)MakeDirectionalData(blocks, assignment), KardelError);
    }
}

TEST_F(DirectionsTableTest, MajorAloneGivesTheFitErrorOfTheMainTableDigitForDigit)
{
    const std::vector<VariogramBlock> blocks = ThreeBlocks();
    // Major is given to the second block, so a mix-up of role index and block index would pick
    // other lags than `single` holds.
    const DirectionalData data = MakeDirectionalData(blocks, AssignRoles(Roles{std::nullopt, Role::Major}));
    VariogramData single;
    LoadBlock(blocks[1], single);

    MemoryDirectionsTable directions;
    MemoryModelTable table;
    // The cast gives both list elements the common base type. kRangeColumn also addresses the
    // Major range of the directions table, so the same three writes fill both. No tick is set: a
    // fresh table has nugget and spherical ticked.
    for (ModelTable* t : {static_cast<ModelTable*>(&directions), static_cast<ModelTable*>(&table)}) {
        t->setCell(kCcColumn, kNuggetRow, "0.1");
        t->setCell(kCcColumn, kSphericalRow, "0.95");
        t->setCell(kRangeColumn, kSphericalRow, "22.5");
    }
    // This text is no number, so reading the cell would show up as a failed model instead of a
    // slightly different error.
    directions.setCell(RangeColumnOf(Role::Minor), kSphericalRow, "not read: Minor is not used");
    for (const Criterion criterion : {Criterion::LeastSquares, Criterion::WeightedLeastSquares}) {
        const DirectionalFitErrorTexts texts = ComputeDirectionalFitErrorTexts(directions, &data, criterion, 5);
        // Both sides are compared as text with the same 5 digits, which is what a user would see
        // in the two windows.
        const std::string expected = FitErrorText(ComputeTableFitError(table, single, criterion), 5);
        EXPECT_EQ(texts.total, expected);
        EXPECT_EQ(texts.perRole[Index(Role::Major)], expected);
        // A role without a block shows an empty text, not "?", which stands for an error that
        // can't be computed.
        EXPECT_EQ(texts.perRole[Index(Role::Minor)], "");
    }
}

TEST_F(DirectionsTableTest, TypedModelReadsOneRangePerUsedRoleAndOneExponentForAll)
{
    const std::vector<VariogramBlock> blocks = ThreeBlocks();
    const DirectionalData data = MakeDirectionalData(blocks, AssignRoles(Roles{Role::Major, std::nullopt, Role::Vertical}));
    MemoryDirectionsTable table;
    // Ticking the power row adds a third structure to nugget and spherical, so the model's indices
    // 0, 1 and 2 follow the row order.
    table.setChecked(kPowerRow, true);
    table.setCell(kCcColumn, kNuggetRow, "0.11");
    table.setCell(kCcColumn, kSphericalRow, "0.55");
    table.setCell(RangeColumnOf(Role::Major), kSphericalRow, "40");
    table.setCell(RangeColumnOf(Role::Vertical), kSphericalRow, "10");
    table.setCell(kCcColumn, kPowerRow, "0.01");
    // Only the Major cell of the power row is typed. The same exponent has to turn up for Vertical
    // without a second entry.
    table.setCell(RangeColumnOf(Role::Major), kPowerRow, "1.5");

    const DirectionalTypedModel typed = ReadDirectionalTableModel(table, data);
    ASSERT_EQ(typed.gap, TypedModelGap::None) << typed.gapRow;
    ASSERT_EQ(typed.model.count, 3);
    const double maxGamma = 1.1;  // the largest raw value over the used blocks
    // Blocks 1 and 3 peak at 1.0 and 1.1. The 1.05 of block 2 plays no part, as that block has no
    // role.
    EXPECT_EQ(data.maxGamma(), maxGamma);
    const DirectionalStructure& spherical = typed.model.structures[1];
    // Contributions are typed in raw units and held normalised by the one maximum common to the
    // used directions. Normalising per direction would give one structure several contributions.
    EXPECT_EQ(spherical.c, NormaliseGamma(0.55, maxGamma));
    // The slot of an unused role stays 0, so the array keeps its fixed role order whichever roles
    // are in use.
    EXPECT_EQ(spherical.a, (std::array<double, kRoleCount>{40, 0, 10}));
    EXPECT_EQ(typed.model.structures[2].a, (std::array<double, kRoleCount>{1.5, 0, 1.5}));
    // the power law's Vertical cell is its one exponent cell
    EXPECT_EQ(table.cell(RangeColumnOf(Role::Vertical), kPowerRow), "1.5");

    // the total is the sum of the directions' own errors, each computed along its role
    const DirectionalError error = DirectionalCriterionError(Criterion::LeastSquares, typed.model, data);
    const DirectionalFitErrorTexts texts = ComputeDirectionalFitErrorTexts(table, &data, Criterion::LeastSquares, 5);
    EXPECT_EQ(texts.total, FormatValue(error.total, 5));
    EXPECT_EQ(texts.perRole[Index(Role::Vertical)], FormatValue(error.perRole[Index(Role::Vertical)], 5));
    // Without this, the comparison above could pass with two errors of zero and prove nothing
    // about the Vertical direction.
    EXPECT_GT(error.perRole[Index(Role::Vertical)], 0);

    // the gaps of the main table's typed model, now per used role
    struct Gap {
        const char* name;
        int col, row;
        const char* text;
        TypedModelGap gap;
    };
    // Empty and negative entries are told apart. A negative exponent counts as a negative range,
    // because the power row keeps its exponent in the range columns.
    const Gap gaps[] = {
        {"empty range of a used role", RangeColumnOf(Role::Vertical), kSphericalRow, "", TypedModelGap::EmptyA},
        {"negative range of a used role", RangeColumnOf(Role::Vertical), kSphericalRow, "-1", TypedModelGap::NegativeRange},
        {"negative exponent", RangeColumnOf(Role::Major), kPowerRow, "-1", TypedModelGap::NegativeRange},
        {"negative nugget", kCcColumn, kNuggetRow, "-0.1", TypedModelGap::NegativeNugget},
        {"empty contribution", kCcColumn, kSphericalRow, "", TypedModelGap::EmptyCc},
    };
    for (const Gap& g : gaps) {
        SCOPED_TRACE(g.name);
        // A fresh copy for each case keeps its gap the only one in the table.
        MemoryDirectionsTable gapped = table;
        gapped.setCell(g.col, g.row, g.text);
        EXPECT_EQ(ReadDirectionalTableModel(gapped, data).gap, g.gap);
        // One gap is enough to make the total "?", even when the other rows could be evaluated.
        EXPECT_EQ(ComputeDirectionalFitErrorTexts(gapped, &data, Criterion::LeastSquares, 5).total, "?");
    }
    MemoryDirectionsTable unusedEmpty = table;
    // The same empty cell that is a gap for Vertical above is none for Minor, which has no block
    // here.
    unusedEmpty.setCell(RangeColumnOf(Role::Minor), kSphericalRow, "");
    EXPECT_EQ(ReadDirectionalTableModel(unusedEmpty, data).gap, TypedModelGap::None);
    // The table is complete here, so the "?" comes from the null data alone: no blocks, no error
    // to show.
    EXPECT_EQ(ComputeDirectionalFitErrorTexts(table, nullptr, Criterion::LeastSquares, 5).total, "?");
}

TEST_F(DirectionsTableTest, ResultsAreWrittenAsTextsAndTheNuggetsRangeCellsStayHeaders)
{
    const std::vector<VariogramBlock> blocks = ThreeBlocks();
    const DirectionalData data = MakeDirectionalData(blocks, AssignRoles(Roles{Role::Major, Role::Minor}));
    MemoryDirectionsTable table;
    table.setChecked(kPowerRow, true);
    table.setCell(RangeColumnOf(Role::Vertical), kSphericalRow, "kept: Vertical is not used");
    // Clearing is limited to the columns of used roles. What was typed for Vertical survives,
    // ready for when that role gets a block.
    ClearDirectionalResultCells(table, data);
    EXPECT_EQ(table.cell(RangeColumnOf(Role::Vertical), kSphericalRow), "kept: Vertical is not used");

    DirectionalModel model;
    // The structures are appended in the order of the ticked rows. The third slot is 0 because
    // Vertical is unused, and the power law repeats its exponent in both used slots.
    model.append({StructureType::Nugget, {}, 0.1});
    model.append({StructureType::Spherical, {41.1234567, 19.5, 0}, 0.8});
    model.append({StructureType::Power, {1.25, 1.25, 0}, 0.02});
    WriteDirectionalModel(table, model, data, 5);
    // The model holds normalised contributions, so writing converts them back with the common
    // maximum, here the 1.05 of block 2.
    EXPECT_EQ(table.cell(kCcColumn, kNuggetRow), FormatValue(DenormaliseGamma(0.1, data.maxGamma()), 5));
    // The digits count decimals, not significant figures: 41.1234567 is rounded to 41.12346, and
    // 19.5 is filled up to 19.50000.
    EXPECT_EQ(table.cell(RangeColumnOf(Role::Major), kSphericalRow), "41.12346");
    EXPECT_EQ(table.cell(RangeColumnOf(Role::Minor), kSphericalRow), "19.50000");
    EXPECT_EQ(table.cell(RangeColumnOf(Role::Vertical), kSphericalRow), "kept: Vertical is not used");
    EXPECT_EQ(table.cell(RangeColumnOf(Role::Minor), kPowerRow), "1.25000");
    // A nugget has no range, so these cells carry the column headers. Neither clearing nor writing
    // may touch them, and this holds for the unused role too.
    for (const Role role : kRoles) EXPECT_EQ(table.cell(RangeColumnOf(role), kNuggetRow), RangeHeaderText(role, role == Role::Major));

    // read back, the texts give the model again at the digits written
    const DirectionalTypedModel back = ReadDirectionalTableModel(table, data);
    ASSERT_EQ(back.gap, TypedModelGap::None);
    // 19.5 comes back exactly because its five-decimal text loses nothing. The Major range would
    // come back as 41.12346, not as 41.1234567.
    EXPECT_EQ(back.model.structures[1].a[Index(Role::Minor)], 19.5);
}

TEST_F(DirectionsTableTest, ExportWritesTheTypedAnglesAndTheRangesOfTheUsedRoles)
{
    MemoryDirectionsTable table;
    table.setCell(kCcColumn, kNuggetRow, "0.1");
    table.setCell(kCcColumn, kSphericalRow, "0.9");
    table.setCell(RangeColumnOf(Role::Major), kSphericalRow, "40");
    table.setCell(RangeColumnOf(Role::Minor), kSphericalRow, "20");
    table.setCell(RangeColumnOf(Role::Vertical), kSphericalRow, "5");
    const std::array<std::string, 3> angles{"30", "0", "0.5"};

    // Major and Minor used: a_vert repeats a_hmin
    const std::string twoRoles = FormatGslibModel(GslibModelFromDirectionsTable(table, {true, true, false}, angles));
    // Padding brings each comment to column 41: the three value parts have 5, 14 and 8 characters
    // and get 35, 26 and 32 spaces. The 5 typed for Vertical is not exported while that role is
    // unused.
    EXPECT_EQ(twoRoles, "1 0.1" + std::string(35, ' ') + "-nst, nugget\r\n"
                        "1 0.9 30 0 0.5" + std::string(26, ' ') + "-it, cc, ang1, ang2, ang3\r\n"
                        "40 20 20" + std::string(32, ' ') + "-a_hmax, a_hmin, a_vert\r\n");
    // Major alone: the isotropic lines of the main window with the angles
    const std::string major = FormatGslibModel(GslibModelFromDirectionsTable(table, {true, false, false}, angles));
    // The Minor cell still holds 20, but the unused role falls back to the Major range. The
    // trailing space in the pattern stops a longer number from matching.
    EXPECT_NE(major.find("40 40 40 "), std::string::npos);
    const std::string all = FormatGslibModel(GslibModelFromDirectionsTable(table, {true, true, true}, angles));
    EXPECT_NE(all.find("40 20 5 "), std::string::npos);

    // An angle that is not a number raises an error instead of going into the file as typed.
    EXPECT_THROW((void)GslibModelFromDirectionsTable(table, {true, false, false}, {"x", "0", "0"}), ConversionError);

    RecordingMessageSink sink;
    const std::string path = (FDir / "model.wgv").string();
    ASSERT_TRUE(WriteDirectionalExport(table, {true, true, false}, angles, path, sink));
    // The file has to hold exactly the bytes of the formatted model, line ends included.
    EXPECT_EQ(ReadWholeFile(path), twoRoles);
    // Only the nugget stays ticked, and a nugget alone is no model to export. The successful
    // export before it left no message, so the list holds exactly one.
    table.setChecked(kSphericalRow, false);
    EXPECT_FALSE(WriteDirectionalExport(table, {true, true, false}, angles, (FDir / "none.wgv").string(), sink));
    EXPECT_EQ(sink.messages, std::vector<std::string>{kSelectModelsText});
}

TEST_F(DirectionsTableTest, JointRunWithMajorAloneWritesTheMainWindowsResult)
{
    const std::vector<VariogramBlock> blocks = ThreeBlocks();
    const DirectionalData data = MakeDirectionalData(blocks, AssignRoles(Roles{Role::Major}));
    VariogramData single;
    LoadBlock(blocks[0], single);
    // Both controllers get the same options object and the same block, so any difference in the
    // result comes from the joint path itself.
    FitOptions options;

    RecordingMessageSink mainMessages;
    MemoryModelTable table;
    RunController main(mainMessages);
    main.click(table, single, options);

    RecordingMessageSink messages;
    MemoryDirectionsTable directions;
    DirectionalRunController joint(messages);
    joint.click(directions, data, options);

    // Equal lists alone could both hold an error text, so the next check pins the content as well.
    EXPECT_EQ(messages.messages, mainMessages.messages);
    EXPECT_EQ(messages.messages, std::vector<std::string>{kFinishedText});
    for (const int row : {kNuggetRow, kSphericalRow}) {
        EXPECT_EQ(directions.cell(kCcColumn, row), table.cell(kCcColumn, row));
        // The nugget's range cell is a header, not a result, so it is left out of the comparison.
        if (row != kNuggetRow) {
            EXPECT_EQ(directions.cell(RangeColumnOf(Role::Major), row), table.cell(kRangeColumn, row));
        }
    }
    // The main controller gives its error as text, so the joint error is formatted with the same
    // default digits before comparing.
    EXPECT_EQ(FormatValue(joint.lastSummary().run.bestError), main.fitErrorText());
    EXPECT_EQ(joint.state(), RunState::Idle);

    directions.setChecked(kNuggetRow, false);
    directions.setChecked(kSphericalRow, false);
    // With nothing ticked, the click ends in a message. The list still holds the finished text of
    // the first run, hence the look at its last entry.
    joint.click(directions, data, options);
    EXPECT_EQ(messages.messages.back(), kSelectVariogramModelsText);
}

// A run whose blocks are replaced while it computes (another file loaded) ends at once and
// writes nothing into the table, which by then belongs to the new file.
TEST_F(DirectionsTableTest, AbandonedRunWritesNoResult)
{
    const std::vector<VariogramBlock> blocks = ThreeBlocks();
    const DirectionalData data = MakeDirectionalData(blocks, AssignRoles(Roles{Role::Major, Role::Minor}));
    RecordingMessageSink messages;
    MemoryDirectionsTable directions;
    // No run could write this text, so the check after the click can tell a cleared cell from an
    // untouched one.
    directions.setCell(kCcColumn, kNuggetRow, "typed");
    DirectionalRunController joint(messages);
    // The runner is called inside click(), after the result cells are cleared. Abandoning there
    // and then calling the real multi-start puts the replacement of the blocks at a fixed moment,
    // with no thread or timing involved.
    joint.setRunner([&joint](const DirectionalData& d, const StartPlan& plan, const FitOptions& options,
                             FitCallback& callback) {
        joint.abandon();
        return RunDirectionalMultiStart(d, plan, options, callback);
    });
    joint.click(directions, data, FitOptions{});

    // A model does exist, so the empty cells below show that its result was held back, not that
    // there was none to write.
    EXPECT_TRUE(joint.lastSummary().run.hasResult());  // the start that had begun ended with a model
    EXPECT_EQ(directions.cell(kCcColumn, kNuggetRow), "");  // cleared at the click, not written
    EXPECT_EQ(directions.cell(RangeColumnOf(Role::Major), kSphericalRow), "");
    EXPECT_EQ(messages.messages, std::vector<std::string>{kCanceledText});
    EXPECT_EQ(joint.state(), RunState::Idle);
}

// The command line's progress and interrupt: every call of the core reaches the extra callback,
// and a cancel it raises ends the joint run as a Cancel click does.
TEST_F(DirectionsTableTest, JointRunPassesTheCoresCallsToAnExtraCallbackAndTakesItsCancel)
{
    class Interrupt final : public FitCallback {
    public:
        void startFinished(const StartResult& /*start*/, const FitSummary& /*soFar*/) override
        {
            ++starts;
            cancelFlag().request();  // Ctrl-C after the first start
        }
        void progress(std::int32_t lag) override { lastProgress = lag; }
        int starts = 0;
        std::int32_t lastProgress = -1;
    };
    const std::vector<VariogramBlock> blocks = ThreeBlocks();
    const DirectionalData data = MakeDirectionalData(blocks, AssignRoles(Roles{Role::Major, Role::Minor}));
    RecordingMessageSink messages;
    MemoryDirectionsTable directions;
    DirectionalRunController joint(messages);
    Interrupt interrupt;
    joint.click(directions, data, FitOptions{}, &interrupt);

    const FitSummary& run = joint.lastSummary().run;
    EXPECT_EQ(run.end, RunEnd::Cancelled);
    EXPECT_LT(run.startsMade, data.lags(Role::Major).count() - 1);
    EXPECT_EQ(interrupt.starts, run.startsMade);
    EXPECT_GE(interrupt.lastProgress, 1);
    EXPECT_EQ(messages.messages, std::vector<std::string>{kCanceledText});
    EXPECT_NE(directions.cell(kCcColumn, kNuggetRow), "");  // the best of the starts made
}

// A Run or Refine click that makes no run leaves no summary or Fit Error texts of the run before.
TEST_F(DirectionsTableTest, JointClickThatMakesNoRunLeavesNoSummaryOfTheRunBefore)
{
    const std::vector<VariogramBlock> blocks = ThreeBlocks();
    const DirectionalData data = MakeDirectionalData(blocks, AssignRoles(Roles{Role::Major, Role::Minor}));
    RecordingMessageSink messages;
    MemoryDirectionsTable directions;
    DirectionalRunController joint(messages);
    joint.click(directions, data, FitOptions{});
    ASSERT_GT(joint.lastSummary().run.startsMade, 0);
    ASSERT_FALSE(joint.fitErrorText().total.empty());

    directions.setCell(RangeColumnOf(Role::Minor), kSphericalRow, "");
    joint.refine(directions, data, FitOptions{});
    EXPECT_EQ(messages.messages.back(), kRefineNeedsModelText);
    EXPECT_EQ(joint.lastSummary(), DirectionalSummary{});
    EXPECT_EQ(joint.fitErrorText().total, "");
    EXPECT_EQ(joint.state(), RunState::Idle);
}

TEST_F(DirectionsTableTest, PlotDrawsEveryUsedDirectionWithTheModelAlongIt)
{
    const std::vector<VariogramBlock> blocks = ThreeBlocks();
    const DirectionalData data = MakeDirectionalData(blocks, AssignRoles(Roles{Role::Major, std::nullopt, Role::Vertical}));
    // The names are indexed by role, so the unused Minor keeps an empty slot between the other
    // two.
    const std::array<std::string, kRoleCount> names{"Major: block 1", "", "Vertical: block 3"};
    MemoryDirectionsTable table;
    table.setCell(kCcColumn, kNuggetRow, "0.1");
    table.setCell(kCcColumn, kSphericalRow, "0.9");
    table.setCell(RangeColumnOf(Role::Major), kSphericalRow, "40");
    table.setCell(RangeColumnOf(Role::Vertical), kSphericalRow, "10");

    const PlotModel plot = BuildDirectionalTablePlotModel(data, names, table);
    EXPECT_EQ(plot.Note, "");
    // Unlike the names, the plot's directions are packed: Vertical has role index 2 but is found
    // at position 1.
    ASSERT_EQ(plot.Directions.size(), 2U);
    EXPECT_EQ(plot.Directions[0].role, Role::Major);
    EXPECT_EQ(plot.Directions[1].Name, "Vertical: block 3");
    EXPECT_EQ(plot.Directions[0].Points.size(), 5U);
    EXPECT_EQ(plot.Directions[1].Points.size(), 3U);
    EXPECT_DOUBLE_EQ(plot.Directions[1].Points.back().Value, 1.1);  // raw units of the common MaxGamma
    // The plot's own point list stays empty here, as the points are held by each direction.
    EXPECT_TRUE(plot.Points.empty());
    EXPECT_TRUE(plot.HasSill);
    // The sill is the sum of the typed contributions, 0.1 + 0.9, in raw units.
    EXPECT_DOUBLE_EQ(plot.Sill, 1.0);
    // The axis has to reach the highest point, 1.1, which lies above the sill.
    EXPECT_GE(plot.YMax, 1.1);
    // each curve follows its own range: past 10 the vertical one is at the sill, the major one not yet
    const auto valueAt = [](const PlotDirection& d, double h) {
        // Takes the first sample at or beyond h without interpolating, which needs samples in
        // ascending distance. A curve that ends before h gives its last value.
        for (const CurveSample& s : d.Curve)
            if (s.distance >= h) return s.Value;
        return d.Curve.back().Value;
    };
    EXPECT_DOUBLE_EQ(valueAt(plot.Directions[1], 20), 1.0);
    // At 20, half the Major range, the spherical model gives 0.1 + 0.9 * (1.5 * 0.5 - 0.5 * 0.125)
    // = 0.71875. The bound of 0.9 leaves room for a sample somewhat beyond 20.
    EXPECT_LT(valueAt(plot.Directions[0], 20), 0.9);
    // Both curves run to the same distance, although the lags of the two blocks end at 40 and at
    // 10.
    EXPECT_EQ(plot.Directions[0].Curve.back().distance, plot.Directions[1].Curve.back().distance);
    EXPECT_EQ(plot.StructureLabels.back(), "Spherical: Cc 0.9, a 40 / 10");

    table.setCell(RangeColumnOf(Role::Vertical), kSphericalRow, "");
    const PlotModel gapped = BuildDirectionalTablePlotModel(data, names, table);
    EXPECT_EQ(gapped.Note, "Spherical: a is empty");
    // A gap takes away the curves only: both directions stay in the plot, and the note says why no
    // model is drawn.
    EXPECT_FALSE(gapped.HasCurve());
    EXPECT_EQ(gapped.Directions.size(), 2U);
    // Under the "C" locale set by the fixture a comma is no separator, so this text fails to
    // convert and is quoted in the note.
    table.setCell(RangeColumnOf(Role::Vertical), kSphericalRow, "1,5");
    EXPECT_EQ(BuildDirectionalTablePlotModel(data, names, table).Note, "No model curve: '1,5' is not a valid floating point value");
}

} // namespace
} // namespace kardel
