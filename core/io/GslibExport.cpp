// The variogram-model lines of a GSLIB parameter file.
#include "core/io/GslibExport.h"

#include <cstddef>
#include <cstdint>

#include "core/io/AtomicFile.h"

namespace kardel {
namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kNuggetComment[] = "-nst, nugget";
constexpr char kStructureComment[] = "-it, cc, ang1, ang2, ang3";
constexpr char kRangeComment[] = "-a_hmax, a_hmin, a_vert";
constexpr std::int64_t kCommentColumn = 41;

// The value part and its alignment spaces fill 40 characters, so every comment starts in
// column 41. A value part too long for that still gets one space: GSLIB programs read the
// values of a line up to the first blank-separated comment and cannot read "0.5-nst".
void AppendSpaces(std::string& text, std::int64_t count)
{
    text.append(count > 0 ? static_cast<std::size_t>(count) : 1U, ' ');
}

std::int64_t Length(const std::string& text)
{
    return static_cast<std::int64_t>(text.size());
}

// A value part and the spaces that take the comment after it to column 41.
void AppendValuePart(std::string& text, const std::string& valuePart)
{
    text += valuePart;
    AppendSpaces(text, kCommentColumn - 1 - Length(valuePart));
}

} // namespace

std::string FormatGslibModel(const GslibModel& model)
{
    std::string text;

    // Line 1: nst and the nugget effect.
    const std::string& nugget = model.nugget;
    text += std::to_string(model.structures.size());
    text += ' ';
    if (nugget.empty()) {
        text += '0';
        AppendSpaces(text, 37);
    } else {
        text += nugget;
        AppendSpaces(text, 38 - Length(nugget));
    }
    text += kNuggetComment;
    text += kLineEnd;

    // Per structure: its GSLIB type, cc and the three angles, then its three ranges (an empty
    // minor or vertical range repeats the range before it). Each value part and its spaces fill
    // 40 characters.
    for (const GslibStructure& structure : model.structures) {
        std::string line = std::to_string(Info(structure.type).gslibCode);
        line += ' ';
        line += structure.cc;
        for (const std::string& angle : model.angles) {
            line += ' ';
            line += angle;
        }
        AppendValuePart(text, line);
        text += kStructureComment;
        text += kLineEnd;

        const std::string& aMinor = structure.aMinor.empty() ? structure.a : structure.aMinor;
        const std::string& aVertical = structure.aVertical.empty() ? aMinor : structure.aVertical;
        AppendValuePart(text, structure.a + ' ' + aMinor + ' ' + aVertical);
        text += kRangeComment;
        text += kLineEnd;
    }
    return text;
}

void WriteGslibModel(const std::string& path, const GslibModel& model)
{
    ReplaceFileAtomically(path, FormatGslibModel(model));
}

} // namespace kardel
