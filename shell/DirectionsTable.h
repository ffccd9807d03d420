// The Directions window's behaviour without a toolkit: the role of each variogram block, the
// structure table of an anisotropic model (one contribution per structure, one range per used
// role) read as a model and written back as texts, and the fit error of the typed model.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/fit/DirectionalFit.h"
#include "core/io/VariogramBlocks.h"
#include "core/io/GslibExport.h"
#include "core/model/Criteria.h"
#include "shell/MessageSink.h"
#include "shell/ModelTable.h"
#include "shell/TypedModel.h"

namespace kardel {

// --- roles of the blocks --------------------------------------------------------------------

// What the role list of a block offers, item by item: no role, then the roles in role order.
inline constexpr char kUnusedRoleText[] = "unused";
// The choice of the role list at `itemIndex` (0: no role) and back.
[[nodiscard]] std::optional<Role> RoleFromItem(int itemIndex);
[[nodiscard]] int ItemOfRole(std::optional<Role> role);

inline constexpr char kMajorMissingText[] = "Give one block the role Major: the model is fitted along it.";
// "%s" is the role's name, "%d" and "%d" the two blocks (1-based).
inline constexpr char kRoleTwiceText[] = "The role %s is given to blocks %d and %d: each role goes to one block at most.";

// Which block plays each role: the block's index, or nullopt for a role no block plays.
using RoleBlocks = std::array<std::optional<std::size_t>, kRoleCount>;

// The blocks of the roles given to the blocks (element i: the role of block i).
struct RoleAssignment {
    RoleBlocks blocks{};
    std::string problem;  // empty when Major is given and no role twice; else what to tell the user
    [[nodiscard]] bool valid() const { return problem.empty(); }
};
[[nodiscard]] RoleAssignment AssignRoles(std::span<const std::optional<Role>> rolesOfBlocks);
// The same, where a role given to a block that cannot be fitted (BlockCanTakeRole) is a problem
// too (kBlockWithoutDataText, the first such block named).
[[nodiscard]] RoleAssignment AssignRoles(std::span<const std::optional<Role>> rolesOfBlocks,
                                         std::span<const VariogramBlock> blocks);

// "%d" is the block (1-based).
inline constexpr char kBlockWithoutDataText[] =
    "Block %d has no pairs or no value above 0: it cannot be fitted, so it takes no role.";
// Whether a block has a direction to fit: a lag with pairs, and a value above 0.
[[nodiscard]] bool BlockCanTakeRole(const VariogramBlock& block);

// The roles a file's blocks get first: the first block that can take a role is Major, every
// other block none (the other roles are the user's choice: the file does not say which block
// is which direction).
[[nodiscard]] std::vector<std::optional<Role>> DefaultRoles(std::span<const VariogramBlock> blocks);

// The lags of the assigned blocks under one common MaxGamma. Throws KardelError when the
// assignment is not valid, and as DirectionalData does.
[[nodiscard]] DirectionalData MakeDirectionalData(std::span<const VariogramBlock> blocks, const RoleAssignment& roles);

// --- the structure table --------------------------------------------------------------------

// Columns: the row header, the tick, the contribution, then the range along each role in role
// order. A power structure has one exponent for every role: its range cells are one merged
// cell stored in the Major column. The nugget has no range: its range cells belong to the
// headers above them, as in the main window's model table.
inline constexpr int kDirectionsTableColumns = 3 + kRoleCount;
[[nodiscard]] constexpr int RangeColumnOf(Role role) { return 3 + static_cast<int>(Index(role)); }
// The header of a range column: "a Major" for a used role, "(no Minor)" for an unused one.
[[nodiscard]] std::string RangeHeaderText(Role role, bool used);

// The table in its start state, as the window's grid holds it: headers, Nugget and Spherical
// ticked, every parameter cell empty; the merged cells read as the main window's do.
class MemoryDirectionsTable final : public MemoryTable {
public:
    MemoryDirectionsTable();
};

// The cell of a merged block that holds its text, for (col, row) of the structure table.
[[nodiscard]] TableCell DirectionsBaseCell(int col, int row);

// The anisotropic model the ticked rows describe, by the rules of the typed model of the main
// window: rows in order, contributions converted and normalised by the common MaxGamma, the
// ranges of the used roles converted as typed (a power structure's one exponent for every
// role), the nugget's range cells never read. Stops at the first gap; conversion errors propagate.
struct DirectionalTypedModel {
    DirectionalModel model;
    TypedModelGap gap = TypedModelGap::None;
    int gapRow = 0;
};
[[nodiscard]] DirectionalTypedModel ReadDirectionalTableModel(const ModelTable& table, const DirectionalData& data);

// What the Fit Error boxes show: the total over the used directions and each direction's own
// error, FitErrorText of the value ("?" where the table does not describe a complete model or no
// data stands behind it); an unused role's box stays empty.
struct DirectionalFitErrorTexts {
    std::string total;
    std::array<std::string, kRoleCount> perRole{};
};
[[nodiscard]] DirectionalFitErrorTexts DirectionalFitErrorTextsOf(const DirectionalError& error,
                                                                  const DirectionalData& data, int roundDigits);
// The texts after a joint run that found a model: the total is the run's best error as it stands
// (the value the run minimised), each used direction's own error that of the best model.
[[nodiscard]] DirectionalFitErrorTexts DirectionalRunFitErrorTexts(const DirectionalSummary& summary,
                                                                   const DirectionalData& data, int roundDigits);
// The texts of the model typed into `table`; `data` nullptr (no valid roles) gives "?" in the
// total. Conversion and arithmetic errors propagate.
[[nodiscard]] DirectionalFitErrorTexts ComputeDirectionalFitErrorTexts(const ModelTable& table,
                                                                       const DirectionalData* data,
                                                                       Criterion criterion, int roundDigits);

// Empties the result cells before a run: every contribution, the range cells of the used roles,
// the power structure's exponent.
void ClearDirectionalResultCells(ModelTable& table, const DirectionalData& data);

// The texts of a structure's cells through FormatValue: its contribution multiplied back by the
// common MaxGamma and, for a type of two parameters, its range along each used role as it
// stands (a power structure: its one exponent along every used role); the others empty.
struct DirectionalCellTexts {
    std::string cc;
    std::array<std::string, kRoleCount> a{};
};
[[nodiscard]] DirectionalCellTexts DirectionalCellTextsOf(const DirectionalStructure& structure,
                                                          const DirectionalData& data, int roundDigits);

// Writes `model` (normalised contributions) into the rows of its types, the texts of
// DirectionalCellTextsOf: a power structure's exponent once, in its merged range cell.
void WriteDirectionalModel(ModelTable& table, const DirectionalModel& model, const DirectionalData& data,
                           int roundDigits);

// --- the export -------------------------------------------------------------------------------

// The roles that have a block, for the export's ranges.
[[nodiscard]] std::array<bool, kRoleCount> UsedRoles(const RoleAssignment& roles);

// The export's model of the structure table as it stands, by the rules of the main window's
// export (the nugget's text whatever its tick, every ticked row after it, every text through
// ExportCellText): a_hmax the Major range, a_hmin the Minor range and a_vert the Vertical range
// of the roles in `used` (left empty, the range before again, where the role is not used; a power
// structure's one exponent for all three), and the typed angles ang1, ang2, ang3 of the major
// direction. Throws ConversionError for an angle text that is not a number.
[[nodiscard]] GslibModel GslibModelFromDirectionsTable(const ModelTable& table, const std::array<bool, kRoleCount>& used,
                                                       const std::array<std::string, 3>& angles);

// Writes that model to `fileName` (used as given), replacing an existing file atomically. With no
// structure ticked after the nugget, reports "Please select Model(s)" and writes nothing; returns
// whether a file was written. Throws InputOutputError when the file cannot be written.
bool WriteDirectionalExport(const ModelTable& table, const std::array<bool, kRoleCount>& used,
                            const std::array<std::string, 3>& angles, const std::string& fileName, MessageSink& sink);
// The same export written to the stream `out` (standard output, for "--export -"), flushed;
// throws as WriteExportText does when the stream fails.
bool WriteDirectionalExport(const ModelTable& table, const std::array<bool, kRoleCount>& used,
                            const std::array<std::string, 3>& angles, std::ostream& out, MessageSink& sink);

} // namespace kardel
