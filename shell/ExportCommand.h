// Writer of the model export file: the variogram-model lines of a GSLIB parameter file.
#pragma once

#include <string>

#include "shell/MessageSink.h"
#include "shell/ModelTable.h"

namespace kardel {

inline constexpr char SSelectModels[] = "Please select Model(s)";

// Number of ticked structures among rows 2 to 5 (the nugget is not counted).
[[nodiscard]] int CountExportStructures(const TModelTable& table);

// The file's contents for the table as it stands: line 1 with nst and the nugget, then a
// structure line and a range line per ticked row 2 to 5, every line ending in CR LF.
[[nodiscard]] std::string BuildExportText(const TModelTable& table);

// The file name for the name chosen in the save dialog: ".wgv" is appended when the last three
// characters are not "wgv" and the first filter ("*.wgv", index 1) is selected.
[[nodiscard]] std::string ExportFileName(const std::string& chosenName, int filterIndex);

// Writes the export file `fileName` (used as given), replacing an existing file atomically.
// With no structure ticked, reports "Please select Model(s)" and writes nothing; returns
// whether a file was written. Throws EInOutError when the file cannot be written.
bool WriteModelExport(const TModelTable& table, const std::string& fileName, TMessageSink& sink);

// Replaces `fileName` with `contents` atomically: a temporary file beside it, then a rename.
// A name that is a symbolic link replaces the file it points to and leaves the link in place.
// Throws EInOutError; an earlier file stays intact and no partial file is left.
void ReplaceFileAtomically(const std::string& fileName, const std::string& contents);

} // namespace kardel
