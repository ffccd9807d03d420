// Fuzz target: the export writer over arbitrary cell texts, against the line rules written out
// here once more: value part, alignment spaces (at least one), fixed comment, CR LF. Under a
// comma locale (bit 0 of the first byte) it also checks what the written cell texts may differ
// by: one decimal comma turned into a point, in a text that reads as the same number.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/data/Errors.h"
#include "shell/ExportCommand.h"
#include "shell/ModelTable.h"
#include "shell/TypedModel.h"

namespace {
void Check(bool condition)
{
    if (!condition) std::abort();
}

// The value of a cell text, or "no value" (the conversion refused it, or it overflows).
struct CellValue {
    bool Valid = false;
    double Value = 0;
    bool operator==(const CellValue&) const = default;
};

CellValue Convert(const std::string& text)
{
    try {
        return {true, kardel::CellTextToFloat(text)};
    } catch (const kardel::KardelError&) {
        return {};
    }
}

// What the export may change in a cell text: nothing, or under a comma locale one "," of a
// number into ".", leaving the same number.
void CheckWrittenText(const std::string& text, bool commaLocale)
{
    const std::string written = kardel::ExportCellText(text);
    if (!commaLocale || text.find(',') == std::string::npos) {
        Check(written == text);
        return;
    }
    if (written == text) {
        // Left alone: not a number under the locale, or a value beyond the double range.
        try {
            (void)kardel::CellTextToFloat(text);
            Check(false);
        } catch (const kardel::ConversionError&) {
        } catch (const kardel::OverflowError&) {
            Check(false);
        }
        return;
    }
    Check(written.size() == text.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (written[i] != text[i]) {
            Check(text[i] == ',' && written[i] == '.');
            ++changed;
        }
    Check(changed == 1);
    Check(Convert(written) == Convert(text));
}

std::string Spaces(long long count) { return std::string(static_cast<std::size_t>(count > 0 ? count : 1), ' '); }

std::string Expected(const kardel::ModelTable& t)
{
    using namespace kardel;
    int nst = 0;
    for (int row = kSphericalRow; row <= kPowerRow; ++row) nst += t.isChecked(row) ? 1 : 0;
    const std::string nugget = ExportCellText(t.cell(kCcColumn, kNuggetRow));
    std::string out = std::to_string(nst) + " ";
    if (nugget.empty()) out += "0" + Spaces(37);
    else out += nugget + Spaces(38 - static_cast<long long>(nugget.size()));
    out += "-nst, nugget\r\n";
    for (int row = kSphericalRow; row <= kPowerRow; ++row) {
        if (!t.isChecked(row)) continue;
        const std::string cc = ExportCellText(t.cell(kCcColumn, row)), a = ExportCellText(t.cell(kRangeColumn, row));
        out += std::to_string(row - 1) + " " + cc + " 0 0 0" + Spaces(32 - static_cast<long long>(cc.size())) +
               "-it, cc, ang1, ang2, ang3\r\n";
        out += a + " " + a + " " + a + Spaces(38 - 3 * static_cast<long long>(a.size())) +
               "-a_hmax, a_hmin, a_vert\r\n";
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    using namespace kardel;
    if (size == 0) return 0;
    const bool commaLocale = (bytes[0] & 1) != 0 && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
                             std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    if (!commaLocale) std::setlocale(LC_NUMERIC, "C");
    MemoryModelTable table;
    for (int row = kNuggetRow; row <= kPowerRow; ++row) table.setChecked(row, (bytes[0] >> row) & 1);
    // The rest is the cell texts, separated by NUL bytes, in the order Cc1, Cc2, a2, Cc3, a3...
    const std::string rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    std::size_t start = 0;
    int cell = 0;
    while (start <= rest.size() && cell < 9) {
        std::size_t end = rest.find('\0', start);
        if (end == std::string::npos) end = rest.size();
        const std::string text = rest.substr(start, end - start);
        const int row = cell == 0 ? kNuggetRow : 2 + (cell - 1) / 2;
        const int col = cell == 0 || (cell - 1) % 2 == 0 ? kCcColumn : kRangeColumn;
        table.setCell(col, row, text);
        CheckWrittenText(text, commaLocale);
        ++cell;
        start = end + 1;
    }
    Check(BuildExportText(table) == Expected(table));
    return 0;
}
