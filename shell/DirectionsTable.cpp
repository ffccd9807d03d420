// Roles of the blocks and the structure table of the Directions window.
#include "shell/DirectionsTable.h"

#include <algorithm>
#include <stdexcept>

#include "core/data/Errors.h"
#include "core/io/AtomicFile.h"
#include "shell/CellText.h"
#include "shell/ExportCommand.h"
#include "shell/FormatValue.h"

namespace kardel {

namespace {

// A negative error stands for "no value": FitErrorText shows it as "?".
constexpr double kNoValue = -1;

// A two-parameter type whose first parameter is no distance (the power law's exponent): one
// value for every role.
bool HasOneExponent(StructureType type) { return ParameterCountOf(type) != 1 && IsKnown(type) && !Info(type).hasRange; }

std::string RoleTwiceText(Role role, std::size_t first, std::size_t second)
{
    // Each replacement removes its placeholder, so the second search for "%d" finds the next one.
    // Indices 0 and 2 are told as blocks 1 and 3.
    std::string text = kRoleTwiceText;
    text.replace(text.find("%s"), 2, RoleName(role));
    text.replace(text.find("%d"), 2, std::to_string(first + 1));
    text.replace(text.find("%d"), 2, std::to_string(second + 1));
    return text;
}

} // namespace

// --- roles of the blocks --------------------------------------------------------------------

std::optional<Role> RoleFromItem(int itemIndex)
{
    // Item 1 is kRoles[0]; item 0 and anything outside the list mean no role, so no index below
    // can leave the array.
    if (itemIndex < 1 || itemIndex > kRoleCount) return std::nullopt;
    return kRoles[static_cast<std::size_t>(itemIndex - 1)];
}

// This undoes RoleFromItem() as long as Index(role) is the role's position in kRoles.
int ItemOfRole(std::optional<Role> role) { return role ? 1 + static_cast<int>(Index(*role)) : 0; }

RoleAssignment AssignRoles(std::span<const std::optional<Role>> rolesOfBlocks)
{
    RoleAssignment assignment;
    for (std::size_t i = 0; i < rolesOfBlocks.size(); ++i) {
        if (!rolesOfBlocks[i]) continue;
        const Role role = *rolesOfBlocks[i];
        std::optional<std::size_t>& block = assignment.blocks[Index(role)];
        if (block) {
            // The earliest block keeps the role and only the first clash is reported: with Major
            // on blocks 0, 1 and 2, the text names blocks 1 and 2, and Major stays with block 0.
            if (assignment.problem.empty()) assignment.problem = RoleTwiceText(role, *block, i);
            continue;
        }
        block = i;
    }
    // A missing Major is reported only when no role is given twice, so the user gets one problem
    // at a time.
    if (assignment.problem.empty() && !assignment.blocks[Index(Role::Major)]) assignment.problem = kMajorMissingText;
    return assignment;
}

bool BlockCanTakeRole(const VariogramBlock& block)
{
    const auto& lags = block.lags;
    return std::any_of(lags.begin(), lags.end(), [](const LagEntry& lag) { return lag.pairs > 0; }) &&
           std::any_of(lags.begin(), lags.end(), [](const LagEntry& lag) { return lag.gamma > 0; });
}

RoleAssignment AssignRoles(std::span<const std::optional<Role>> rolesOfBlocks, std::span<const VariogramBlock> blocks)
{
    RoleAssignment assignment = AssignRoles(rolesOfBlocks);
    for (std::size_t i = 0; i < rolesOfBlocks.size() && i < blocks.size(); ++i) {
        if (!rolesOfBlocks[i] || BlockCanTakeRole(blocks[i])) continue;
        std::string text = kBlockWithoutDataText;
        text.replace(text.find("%d"), 2, std::to_string(i + 1));
        assignment.problem = text;
        break;
    }
    return assignment;
}

std::vector<std::optional<Role>> DefaultRoles(std::span<const VariogramBlock> blocks)
{
    std::vector<std::optional<Role>> roles(blocks.size());
    const auto major = std::find_if(blocks.begin(), blocks.end(), BlockCanTakeRole);
    if (major != blocks.end()) roles[static_cast<std::size_t>(major - blocks.begin())] = Role::Major;
    return roles;
}

DirectionalData MakeDirectionalData(std::span<const VariogramBlock> blocks, const RoleAssignment& roles)
{
    if (!roles.valid()) throw KardelError(roles.problem);
    std::array<std::span<const LagEntry>, kRoleCount> lags{};
    std::array<bool, kRoleCount> used{};
    for (const Role role : kRoles) {
        const std::optional<std::size_t> block = roles.blocks[Index(role)];
        // An index past the end leaves the role unused instead of reading outside `blocks`.
        if (!block || *block >= blocks.size()) continue;
        // The span looks into the caller's block; no lag is copied at this point.
        lags[Index(role)] = blocks[*block].lags;
        used[Index(role)] = true;
    }
    return DirectionalData(lags, used);
}

// --- the structure table --------------------------------------------------------------------

std::string RangeHeaderText(Role role, bool used)
{
    const std::string name(RoleName(role));
    return used ? "a " + name : "(no " + name + ")";
}

TableCell DirectionsBaseCell(int col, int row)
{
    // Columns before the ranges hold their own text. A nugget range cell leads to the header in
    // the same column, and a range cell of a one-exponent row leads to the Major column of that
    // row. The row test comes before TypeOfRow(), since the header row has no structure type.
    if (col >= RangeColumnOf(Role::Major) && col < kDirectionsTableColumns) {
        if (row == kNuggetRow) return {col, kHeaderRow};
        if (row > kHeaderRow && row < kTableRows && HasOneExponent(TypeOfRow(row))) return {RangeColumnOf(Role::Major), row};
    }
    return {col, row};
}

MemoryDirectionsTable::MemoryDirectionsTable() : MemoryTable(kDirectionsTableColumns, DirectionsBaseCell, "directions table")
{
    for (const Role role : kRoles) setHeader(RangeColumnOf(role), RangeHeaderText(role, role == Role::Major));
}

DirectionalTypedModel ReadDirectionalTableModel(const ModelTable& table, const DirectionalData& data)
{
    DirectionalTypedModel typed;
    // The returned copy still holds the structures appended before the gap, so a caller must test
    // `gap` before it uses `model`.
    const auto gap = [&typed](TypedModelGap kind, int row) {
        typed.gap = kind;
        typed.gapRow = row;
        return typed;
    };
    const int rows = table.rowCount();
    // Once the model holds kMaxStructures, the remaining ticked rows are ignored without setting a
    // gap.
    for (int j = 1; j < rows && typed.model.count < kMaxStructures; ++j) {
        if (!table.isChecked(j)) continue;
        DirectionalStructure s;
        s.type = TypeOfRow(j);

        // Every text of the row is looked at before any is converted, the contribution first.
        const std::string ccText = table.cell(kCcColumn, j);
        if (ccText.empty()) return gap(TypedModelGap::EmptyCc, j);
        std::array<std::string, kRoleCount> rangeTexts;
        if (ParameterCountOf(s.type) != 1) {
            for (const Role role : kRoles) {
                if (!data.uses(role)) continue;
                // In a MemoryDirectionsTable the range cells of a one-exponent row all read the
                // merged cell, so a single typed exponent passes this test for every used role.
                rangeTexts[Index(role)] = table.cell(RangeColumnOf(role), j);
                if (rangeTexts[Index(role)].empty()) return gap(TypedModelGap::EmptyA, j);
            }
        }

        s.c = NormaliseGamma(CellTextToFloat(ccText), data.maxGamma());
        if (ParameterCountOf(s.type) == 1) {
            // A type without a range (the nugget): only its sign is tested.
            if (NormaliseGamma(0, data.maxGamma()) > s.c) return gap(TypedModelGap::NegativeNugget, j);
        } else if (HasOneExponent(s.type)) {
            // With Major and Minor used, a typed 1.5 goes into both of their elements of `a`,
            // while the element of Vertical keeps its initial value.
            const double exponent = CellTextToFloat(rangeTexts[Index(Role::Major)]);
            if (exponent < 0) return gap(TypedModelGap::NegativeRange, j);
            for (const Role role : kRoles)
                if (data.uses(role)) s.a[Index(role)] = exponent;
        } else {
            for (const Role role : kRoles) {
                if (!data.uses(role)) continue;
                // A range of 0 passes; only a negative one is a gap.
                s.a[Index(role)] = CellTextToFloat(rangeTexts[Index(role)]);
                if (s.a[Index(role)] < 0) return gap(TypedModelGap::NegativeRange, j);
            }
        }
        // Appended only after every test of the row, so the model never holds a half-read
        // structure.
        typed.model.append(s);
    }
    // Row 0 cannot be mistaken for a structure's row, because the loop starts at 1.
    if (typed.model.count == 0) return gap(TypedModelGap::NoStructure, 0);
    return typed;
}

DirectionalFitErrorTexts DirectionalFitErrorTextsOf(const DirectionalError& error, const DirectionalData& data,
                                                    int roundDigits)
{
    DirectionalFitErrorTexts texts;
    texts.total = FitErrorText(error.total, roundDigits);
    for (const Role role : kRoles)
        if (data.uses(role)) texts.perRole[Index(role)] = FitErrorText(error.perRole[Index(role)], roundDigits);
    return texts;
}

DirectionalFitErrorTexts DirectionalRunFitErrorTexts(const DirectionalSummary& summary, const DirectionalData& data,
                                                     int roundDigits)
{
    DirectionalFitErrorTexts texts = DirectionalFitErrorTextsOf(summary.bestErrors, data, roundDigits);
    // The line above has already set a total from bestErrors, which is replaced here. The caller
    // must have made sure that the run has a result, as click() does.
    texts.total = FormatValue(summary.run.bestError, roundDigits);
    return texts;
}

DirectionalFitErrorTexts ComputeDirectionalFitErrorTexts(const ModelTable& table, const DirectionalData* data,
                                                         Criterion criterion, int roundDigits)
{
    DirectionalFitErrorTexts texts;
    texts.total = FitErrorText(kNoValue, roundDigits);
    // Without data it is unknown which roles are used, so only the total gets a text and the boxes
    // of the roles stay empty.
    if (data == nullptr) return texts;
    const DirectionalTypedModel typed = ReadDirectionalTableModel(table, *data);
    if (typed.gap != TypedModelGap::None) {
        // Each used role takes over the text already made for the total, so all these boxes show
        // the same "?" when the typed model is incomplete.
        for (const Role role : kRoles)
            if (data->uses(role)) texts.perRole[Index(role)] = texts.total;
        return texts;
    }
    return DirectionalFitErrorTextsOf(DirectionalCriterionError(criterion, typed.model, *data), *data, roundDigits);
}

void ClearDirectionalResultCells(ModelTable& table, const DirectionalData& data)
{
    // This goes through the known types and not the ticks, so values in unticked rows are emptied
    // too.
    for (const StructureTypeInfo& type : kStructureTypes) {
        const int row = RowOf(type.type);
        table.setCell(kCcColumn, row, "");
        if (type.parameterCount == 1) continue;
        for (const Role role : kRoles) {
            // Texts in the columns of unused roles are kept, as the run computes nothing for them.
            if (!data.uses(role)) continue;
            // The exponent is stored in the Major column, so one write empties it for every role.
            if (HasOneExponent(type.type) && role != Role::Major) continue;
            table.setCell(RangeColumnOf(role), row, "");
        }
    }
}

DirectionalCellTexts DirectionalCellTextsOf(const DirectionalStructure& structure, const DirectionalData& data,
                                            int roundDigits)
{
    DirectionalCellTexts texts;
    if (ParameterCountOf(structure.type) != 1) {
        for (const Role role : data.usedRoles()) {
            const Role along = HasOneExponent(structure.type) ? Role::Major : role;
            texts.a[Index(role)] = FormatValue(structure.a[Index(along)], roundDigits);
        }
    }
    texts.cc = FormatValue(DenormaliseGamma(structure.c, data.maxGamma()), roundDigits);
    return texts;
}

void WriteDirectionalModel(ModelTable& table, const DirectionalModel& model, const DirectionalData& data,
                           int roundDigits)
{
    for (const DirectionalStructure& s : model.used()) {
        const int row = RowOf(s.type);
        const DirectionalCellTexts texts = DirectionalCellTextsOf(s, data, roundDigits);
        if (ParameterCountOf(s.type) != 1) {
            for (const Role role : data.usedRoles()) {
                if (HasOneExponent(s.type) && role != Role::Major) continue;
                table.setCell(RangeColumnOf(role), row, texts.a[Index(role)]);
            }
        }
        table.setCell(kCcColumn, row, texts.cc);
    }
}

// --- the export -------------------------------------------------------------------------------

std::array<bool, kRoleCount> UsedRoles(const RoleAssignment& roles)
{
    std::array<bool, kRoleCount> used{};
    // Only the presence of a block counts. Unlike MakeDirectionalData(), this looks neither at
    // valid() nor at whether the index lies within the file's blocks.
    for (const Role role : kRoles) used[Index(role)] = roles.blocks[Index(role)].has_value();
    return used;
}

GslibModel GslibModelFromDirectionsTable(const ModelTable& table, const std::array<bool, kRoleCount>& used,
                                         const std::array<std::string, 3>& angles)
{
    GslibModel model = GslibModelFromTable(table);  // nugget, types, cc and the Major range
    for (std::size_t i = 0; i < angles.size(); ++i) {
        (void)CellTextToFloat(angles[i]);  // an angle is a number, or the export stops here
        // The typed text is exported, not the converted number, so its digits stay as entered.
        // Only a locale's decimal separator changes: where that is a comma, "62,5" becomes "62.5".
        model.angles[i] = ExportCellText(angles[i]);
    }
    for (GslibStructure& s : model.structures) {
        if (HasOneExponent(s.type)) continue;  // its exponent stands for every role
        // The structures come from GslibModelFromTable(), which takes ticked rows and leaves the
        // nugget out, so the header texts behind the nugget's range cells cannot get into the
        // export.
        const int row = RowOf(s.type);
        if (used[Index(Role::Minor)]) s.aMinor = ExportCellText(table.cell(RangeColumnOf(Role::Minor), row));
        if (used[Index(Role::Vertical)]) s.aVertical = ExportCellText(table.cell(RangeColumnOf(Role::Vertical), row));
    }
    return model;
}

namespace {

// The export's refusals, in order: no structure, then a value cell that is not a number (a
// role's ranges while the role has a block; the power law's exponent once).
bool DirectionalExportRefused(const ModelTable& table, const std::array<bool, kRoleCount>& used, MessageSink& sink)
{
    if (CountExportStructures(table) == 0) {
        sink.showMessage(kSelectModelsText);
        return true;
    }
    std::vector<ExportCell> cells{{kCcColumn, "Cc"}};
    for (const Role role : kRoles)
        if (used[Index(role)]) cells.push_back({RangeColumnOf(role), "a " + std::string(RoleName(role))});
    const std::string unreadable = UnreadableExportCell(table, cells, [](int col, int row) {
        return !HasOneExponent(TypeOfRow(row)) || col <= RangeColumnOf(Role::Major);
    });
    if (unreadable.empty()) return false;
    sink.showMessage(unreadable);
    return true;
}

} // namespace

bool WriteDirectionalExport(const ModelTable& table, const std::array<bool, kRoleCount>& used,
                            const std::array<std::string, 3>& angles, const std::string& fileName, MessageSink& sink)
{
    if (DirectionalExportRefused(table, used, sink)) return false;
    ReplaceFileAtomically(fileName, FormatGslibModel(GslibModelFromDirectionsTable(table, used, angles)));
    return true;
}

bool WriteDirectionalExport(const ModelTable& table, const std::array<bool, kRoleCount>& used,
                            const std::array<std::string, 3>& angles, std::ostream& out, MessageSink& sink)
{
    if (DirectionalExportRefused(table, used, sink)) return false;
    WriteExportText(out, FormatGslibModel(GslibModelFromDirectionsTable(table, used, angles)));
    return true;
}

} // namespace kardel
