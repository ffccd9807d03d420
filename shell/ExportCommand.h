// Writer of the model export file: the variogram-model lines of a GSLIB parameter file.
#pragma once

#include <ostream>
#include <string>

#include "core/io/AtomicFile.h"
#include "core/io/GslibExport.h"
#include "shell/MessageSink.h"
#include "shell/ModelTable.h"

#include <array>
#include <functional>
#include <span>

namespace kardel {

inline constexpr char kSelectModelsText[] = "Please select Model(s)";

// Number of ticked structures among rows 2 to 5 (the nugget is not counted).
[[nodiscard]] int CountExportStructures(const ModelTable& table);

// A cell text as the export file holds it. GSLIB programs read "." as the decimal point and take
// "0,07" for two numbers, so a text that the cell conversion (CellTextToFloat) reads as a number
// with the locale's decimal separator gets "." in its place and is otherwise kept byte for byte
// ("0,07" -> "0.07", " -,5e3" -> " -.5e3" under a comma locale). Texts with ".", and texts that
// are not numbers under the locale (a lone "-", an empty text, "1,5" under a point locale), are
// returned unchanged.
[[nodiscard]] std::string ExportCellText(const std::string& cellText);

// The export's model of the table as it stands: the nugget's contribution text (whatever its
// tick) and per ticked row 2 to 5 its type, cc and range texts, all through ExportCellText.
[[nodiscard]] GslibModel GslibModelFromTable(const ModelTable& table);

// FormatGslibModel(GslibModelFromTable(table)), the file's contents for the table as it stands: line 1 with nst and the nugget, then a
// structure line and a range line per ticked row 2 to 5, every line ending in CR LF. The cell
// texts are written through ExportCellText; the alignment counts the characters written.
[[nodiscard]] std::string BuildExportText(const ModelTable& table);

// A value cell that the export writes, named for a message: its column's name ("Cc", "a").
struct ExportCell {
    int col = 0;
    std::string columnName;
};

// Why the table cannot be exported as it stands: the first value cell of a ticked row (among
// `cells`; the nugget's range is its header) that is empty or that the cell conversion does not
// read, named by its row and column ("The Cc of the Spherical row is empty: ..."). Empty when
// every such cell holds a number. `written`, when given, tells which of them the export writes.
[[nodiscard]] std::string UnreadableExportCell(const ModelTable& table, std::span<const ExportCell> cells,
                                               const std::function<bool(int col, int row)>& written = {});

// The value cells of the main window's table.
[[nodiscard]] std::array<ExportCell, 2> ModelExportCells();

// The file name for the name chosen in the save dialog: ".wgv" is appended when the last three
// characters are not "wgv" and the first filter ("*.wgv", index 1) is selected.
[[nodiscard]] std::string ExportFileName(const std::string& chosenName, int filterIndex);

// Writes the export file `fileName` (used as given), replacing an existing file atomically.
// With no structure ticked, reports "Please select Model(s)" and writes nothing; with a ticked
// value cell that is not a number, reports UnreadableExportCell and writes nothing; returns
// whether a file was written. Throws InputOutputError when the file cannot be written.
bool WriteModelExport(const ModelTable& table, const std::string& fileName, MessageSink& sink);

// The same export written to the stream `out` (standard output, for "--export -"), flushed.
// Throws InputOutputError, with the system's message where it is known, when the stream fails.
bool WriteModelExport(const ModelTable& table, std::ostream& out, MessageSink& sink);

// Writes an export's contents to the stream `out` and flushes it. Throws InputOutputError, with
// the system's message where it is known, when the stream fails.
void WriteExportText(std::ostream& out, const std::string& text);

} // namespace kardel
