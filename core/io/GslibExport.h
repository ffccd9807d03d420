// The variogram-model lines of a GSLIB parameter file, from a model of texts.
#pragma once

#include <string>
#include <vector>

#include "core/model/StructureType.h"

namespace kardel {

// The export's values stay texts (typed, or written by a run) so that they reach the file byte
// for byte.
struct GslibStructure {
    StructureType type = StructureType::Spherical;
    std::string cc;
    std::string a;
};
struct GslibModel {
    std::string nugget;                     // "" writes 0
    std::vector<GslibStructure> structures; // the structure lines, in order (no nugget among them)
};

// Line 1 with nst and the nugget, then per structure its line (GSLIB type code, cc and three
// angles 0) and its range line (three equal ranges: the model is isotropic), every line ending
// in CR LF. Values and alignment spaces fill 40 characters, so each comment starts in column
// 41; a value part too long for that still gets one space.
[[nodiscard]] std::string FormatGslibModel(const GslibModel& model);

// FormatGslibModel written under `path` through ReplaceFileAtomically.
void WriteGslibModel(const std::string& path, const GslibModel& model);

} // namespace kardel
