// The variogram-model lines of a GSLIB parameter file, from a model of texts.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/model/StructureType.h"

namespace kardel {

// The export's values stay texts (typed, or written by a run) so that they reach the file byte
// for byte.
struct GslibStructure {
    StructureType type = StructureType::Spherical;
    std::string cc;
    std::string a;            // a_hmax, the range along the major horizontal direction
    std::string aMinor{};     // a_hmin; empty: a_hmax again (no minor direction)
    std::string aVertical{};  // a_vert; empty: a_hmin again (no vertical direction)
};
struct GslibModel {
    std::string nugget;                     // "" writes 0
    std::vector<GslibStructure> structures; // the structure lines, in order (no nugget among them)
    // ang1, ang2, ang3 of the major direction in degrees, written on every structure line.
    std::array<std::string, 3> angles{"0", "0", "0"};
};

// Line 1 with nst and the nugget, then per structure its line (GSLIB type code, cc and the three
// angles) and its range line (a_hmax, a_hmin, a_vert; equal ranges for an isotropic model), every
// line ending in CR LF. Values and alignment spaces fill 40 characters, so each comment starts in
// column 41; a value part too long for that still gets one space.
[[nodiscard]] std::string FormatGslibModel(const GslibModel& model);

// FormatGslibModel written under `path` through ReplaceFileAtomically.
void WriteGslibModel(const std::string& path, const GslibModel& model);

} // namespace kardel
