// Writer of the model export file: the variogram-model lines of a GSLIB parameter file.
#include "shell/ExportCommand.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>
#include <vector>

#include "core/data/Errors.h"
#include "core/io/AtomicFile.h"
#include "core/io/GslibExport.h"
#include "shell/TypedModel.h"

namespace kardel {

std::string ExportCellText(const std::string& cellText)
{
    const char* localePoint = std::localeconv()->decimal_point;
    const std::string_view separator = localePoint != nullptr ? localePoint : ".";
    if (separator.empty() || separator == ".") return cellText;
    const std::size_t at = cellText.find(separator);
    if (at == std::string::npos) return cellText;
    // Only a number has a decimal separator; the conversion is the one rule of what a number is.
    // A value beyond the double range still has the number's form.
    try {
        (void)CellTextToFloat(cellText);
    } catch (const OverflowError&) {
    } catch (const ConversionError&) {
        return cellText;
    }
    std::string text = cellText;
    text.replace(at, separator.size(), ".");
    return text;
}

namespace {
// Every type but the nugget has a structure line of its own; the nugget's value goes on line 1.
bool OnStructureLine(const StructureTypeInfo& type) { return type.gslibCode != 0; }
} // namespace

int CountExportStructures(const ModelTable& table)
{
    int nst = 0;
    for (const StructureTypeInfo& type : kStructureTypes) {
        const int row = RowOf(type.type);
        if (OnStructureLine(type) && row < table.rowCount() && table.isChecked(row)) ++nst;
    }
    return nst;
}

GslibModel GslibModelFromTable(const ModelTable& table)
{
    // The nugget's value is read whatever the nugget row's tick.
    GslibModel model;
    model.nugget = ExportCellText(table.cell(kCcColumn, kNuggetRow));
    for (const StructureTypeInfo& type : kStructureTypes) {
        const int row = RowOf(type.type);
        if (!OnStructureLine(type) || row >= table.rowCount() || !table.isChecked(row)) continue;
        model.structures.push_back({type.type, ExportCellText(table.cell(kCcColumn, row)),
                                    ExportCellText(table.cell(kRangeColumn, row))});
    }
    return model;
}

std::string BuildExportText(const ModelTable& table)
{
    return FormatGslibModel(GslibModelFromTable(table));
}

std::array<ExportCell, 2> ModelExportCells() { return {{{kCcColumn, "Cc"}, {kRangeColumn, "a"}}}; }

std::string UnreadableExportCell(const ModelTable& table, std::span<const ExportCell> cells,
                                 const std::function<bool(int col, int row)>& written)
{
    for (int row = kNuggetRow; row < table.rowCount(); ++row) {
        if (!table.isChecked(row)) continue;
        for (const ExportCell& cell : cells) {
            const bool hasRange = ParameterCountOf(TypeOfRow(row)) != 1;
            if (cell.col != kCcColumn && !hasRange) continue;  // the nugget's range cells are headers
            if (written && !written(cell.col, row)) continue;
            const std::string text = table.cell(cell.col, row);
            const std::string where = std::string("The ") + cell.columnName + " of the " + RowHeader(row) + " row";
            if (text.empty()) return where + " is empty: type a number or untick the row.";
            try {
                (void)CellTextToFloat(text);
            } catch (const KardelError& e) {
                return where + " is not a number (\"" + text + "\": " + e.what() + ").";
            }
        }
    }
    return {};
}

std::string ExportFileName(const std::string& chosenName, int filterIndex)
{
    // Only the last three characters are compared, case-sensitively: "modelwgv" keeps its name
    // and "model.WGV" gets ".wgv" appended.
    const bool endsInWgv = chosenName.size() >= 3 && chosenName.compare(chosenName.size() - 3, 3, "wgv") == 0;
    if (!endsInWgv && filterIndex == 1) return chosenName + ".wgv";
    return chosenName;
}

namespace {

// The export's refusals, in order: no structure, then a value that is not a number.
bool ExportRefused(const ModelTable& table, MessageSink& sink)
{
    if (CountExportStructures(table) == 0) {
        sink.showMessage(kSelectModelsText);
        return true;
    }
    const std::string unreadable = UnreadableExportCell(table, ModelExportCells());
    if (unreadable.empty()) return false;
    sink.showMessage(unreadable);
    return true;
}

} // namespace

bool WriteModelExport(const ModelTable& table, const std::string& fileName, MessageSink& sink)
{
    if (ExportRefused(table, sink)) return false;
    ReplaceFileAtomically(fileName, BuildExportText(table));
    return true;
}

bool WriteModelExport(const ModelTable& table, std::ostream& out, MessageSink& sink)
{
    if (ExportRefused(table, sink)) return false;
    WriteExportText(out, BuildExportText(table));
    return true;
}

void WriteExportText(std::ostream& out, const std::string& text)
{
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
        const int error = errno;
        throw InputOutputError(error != 0 ? "Cannot write to standard output: " + ErrnoText(error)
                                     : std::string("Cannot write to standard output"));
    }
}

} // namespace kardel
