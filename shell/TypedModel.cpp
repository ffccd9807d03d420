// Fit error of the model typed into the model table.
#include "shell/TypedModel.h"

#include <charconv>
#include <clocale>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "core/data/Errors.h"
#include "shell/FormatValue.h"

namespace kardel {

namespace {

constexpr double kNoValue = -1;

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

} // namespace

double CellTextToFloat(const std::string& text)
{
    // The locale's separator is read at every call: the user may change the regional settings
    // while the program runs. "." is accepted as well, so that values written back by a fitting
    // run (always with ".") convert under any locale.
    const char* localePoint = std::localeconv()->decimal_point;
    const std::string_view separator = localePoint != nullptr ? localePoint : ".";

    const std::string_view s = text;
    std::size_t i = 0;
    const auto fail = [&text]() { return ConversionError(text); };

    // The text is rewritten as sign, digits, ".", digits, "e", sign, digits for from_chars.
    std::string normal;
    normal.reserve(s.size() + 2);

    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (negative) normal += '-';

    std::size_t intDigits = 0, fracDigits = 0;
    // Decimal exponent of the leading digit, to tell an overflow from an underflow.
    std::int64_t leadExponent = 0;
    bool seenNonZero = false;
    while (i < s.size() && IsDigit(s[i])) {
        normal += s[i];
        if (s[i] != '0') seenNonZero = true;
        if (seenNonZero) ++leadExponent;
        ++intDigits;
        ++i;
    }
    bool hasSeparator = false;
    if (i < s.size() && (s[i] == '.' || (!separator.empty() && s.substr(i, separator.size()) == separator))) {
        hasSeparator = true;
        i += s[i] == '.' ? 1 : separator.size();
        while (i < s.size() && IsDigit(s[i])) {
            if (fracDigits == 0) normal += '.';
            normal += s[i];
            if (!seenNonZero) {
                if (s[i] != '0') seenNonZero = true;
                else --leadExponent;
            }
            ++fracDigits;
            ++i;
        }
    }
    // Either group of digits may be empty, but not the whole mantissa: a separator alone is 0.
    if (intDigits == 0 && fracDigits == 0 && !hasSeparator) throw fail();
    if (intDigits == 0) normal.insert(negative ? 1U : 0U, 1, '0');

    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            expNegative = s[i] == '-';
            ++i;
        }
        // The exponent's digits may be missing: "1e" reads 1.
        std::string expDigits;
        std::int64_t expValue = 0;
        while (i < s.size() && IsDigit(s[i])) {
            expDigits += s[i];
            if (expValue < 1'000'000'000) expValue = expValue * 10 + (s[i] - '0');
            ++i;
        }
        if (!expDigits.empty()) {
            normal += expNegative ? "e-" : "e";
            normal += expDigits;
            leadExponent += expNegative ? -expValue : expValue;
        }
    }
    while (i < s.size() && s[i] == ' ') ++i;
    if (i != s.size()) throw fail();

    double value = 0;
    const char* first = normal.data();
    const char* last = normal.data() + normal.size();
    const std::from_chars_result res = std::from_chars(first, last, value);
    if (res.ptr != last) throw fail();
    if (res.ec == std::errc::result_out_of_range) {
        // A value too small for a double underflows quietly to 0.
        if (leadExponent <= 0) return negative ? -0.0 : 0.0;
        // Beyond the extended range the conversion itself fails; between the two ranges the
        // extended value does not fit the 64-bit float it is stored in.
        long double wide = 0;
        const std::from_chars_result wideRes = std::from_chars(first, last, wide);
        if (wideRes.ec == std::errc::result_out_of_range) throw fail();
        throw OverflowError();
    }
    if (res.ec != std::errc()) throw fail();
    return value;
}

TypedModel ReadTableModel(const ModelTable& table, const VariogramData& data)
{
    TypedModel model;
    auto gap = [&model](TypedModelGap kind, int row) {
        model.Gap = kind;
        model.GapRow = row;
        return model;
    };
    if (data.lags.count() == 0) return gap(TypedModelGap::NoData, 0);

    const int rows = table.rowCount();
    for (int j = 1; j < rows && model.Count < kMaxStructures; ++j) {
        if (!table.isChecked(j)) continue;
        Structure& s = model.Structures[static_cast<std::size_t>(model.Count++)];
        s.type = static_cast<StructureType>(j - 1);

        const std::string ccText = table.cell(kCcColumn, j);
        if (ccText.empty()) return gap(TypedModelGap::EmptyCc, j);
        // In the nugget row this is the merged header's text, which is never empty.
        const std::string aText = table.cell(kRangeColumn, j);
        if (aText.empty()) return gap(TypedModelGap::EmptyA, j);

        s.c = NormaliseGamma(CellTextToFloat(ccText), data.maxGamma());
        if (j == kNuggetRow) {
            // Only the nugget's sign is tested; its range cell is never converted.
            if (NormaliseGamma(0, data.maxGamma()) > s.c) return gap(TypedModelGap::NegativeNugget, j);
        } else {
            s.a = CellTextToFloat(aText);
            if (s.a < 0) return gap(TypedModelGap::NegativeRange, j);
        }
    }
    if (model.Count == 0) return gap(TypedModelGap::NoStructure, 0);
    return model;
}

double ComputeTableFitError(const ModelTable& table, const VariogramData& data, Criterion method)
{
    const TypedModel model = ReadTableModel(table, data);
    if (model.Gap != TypedModelGap::None) return kNoValue;
    return CriterionError(method, model.Structures, model.Count, data.lags);
}

std::string FitErrorText(double value, int roundDigits)
{
    if (value == kNoValue) return "?";
    return FormatValue(value, roundDigits);
}

} // namespace kardel
