// Fuzz target: the number rules. The first byte picks the rule, the rest is its input.
//  - the model-table cell conversion, against its grammar and the C library's correctly rounded
//    conversion (the fuzzer runs under the "C" locale, so "." is the locale's separator too);
//  - the reader's real and integer items, likewise against their grammar;
//  - FormatValue over any double: the text always has the fixed form ("0", "Error", or an
//    optional minus, digits, "." and RoundDigits digits), a negative value reads like its
//    positive twin with a minus, and below 1e15 the text converts back to within half a unit
//    of its last decimal.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

#include "Errors.h"
#include "FormatValue.h"
#include "InputFile.h"
#include "TableFitError.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

constexpr int kDigits = kardel::DefaultRoundDigits;

bool HasFixedForm(const std::string& text)
{
    static const std::regex fixed("-?[0-9]+\\.[0-9]{" + std::to_string(kDigits) + "}");
    return text == "0" || text == "Error" || std::regex_match(text, fixed);
}

// What the C library makes of a decimal text: the value, and whether it left the double range
// upward (+1) or downward (-1).
struct TLibValue {
    double Value;
    int Range;
};
TLibValue LibStrtod(const std::string& text)
{
    errno = 0;
    const double v = std::strtod(text.c_str(), nullptr);
    if (errno != ERANGE) return {v, 0};
    return {v, std::fabs(v) >= 1 ? 1 : -1};
}

// A value the rules under test returned for a text the C library read as `lib`: equal, or 0 (or
// the same subnormal) where the text underflows.
bool SameValue(double value, const TLibValue& lib)
{
    if (lib.Range < 0) return value == 0 || value == lib.Value;
    return value == lib.Value;
}

void CheckFormat(double x)
{
    if (!std::isfinite(x)) {
        // No NaN or infinity ever becomes text.
        bool raised = false;
        try {
            (void)kardel::FormatValue(x, kDigits);
        } catch (const kardel::EInvalidOp&) {
            raised = true;
        }
        Check(raised);
        return;
    }
    const std::string text = kardel::FormatValue(x, kDigits);
    Check(HasFixedForm(text));
    Check((text == "0") == (x == 0));
    Check((text == "Error") == (x == 1e20));
    if (x == 0 || x == 1e20) return;

    // Negative values round by their magnitude and keep their sign unless the text is zero.
    if (x < 0 && -x != 1e20) {
        const std::string positive = kardel::FormatValue(-x, kDigits);
        const bool zero = positive.find_first_not_of("0.") == std::string::npos;
        Check(text == (zero ? positive : "-" + positive));
    }
    if (std::fabs(x) >= 1e15) return;
    const double back = kardel::CellTextToFloat(text);
    const double halfUnit = 0.5e-5;
    const double slack = std::fabs(x) * 4e-16;  // the rounding of x / f in the rule itself
    Check(std::fabs(back - x) <= halfUnit + slack);
}

void CheckCellText(const std::string& text)
{
    // Spaces, a sign, a mantissa (a lone "." is 0), an exponent whose digits may be missing.
    static const std::regex form(" *([+-]?)([0-9]*)(\\.?)([0-9]*)(?:[eE]([+-]?)([0-9]*))? *");
    std::smatch m;
    const bool valid = std::regex_match(text, m, form) && (m[2].length() > 0 || m[3].length() > 0 || m[4].length() > 0);
    std::optional<double> value;
    bool convertError = false, overflow = false;
    try {
        value = kardel::CellTextToFloat(text);
    } catch (const kardel::EConvertError& e) {
        convertError = true;
        Check(std::strcmp(e.what(), kardel::InvalidFloatMessage(text).c_str()) == 0);
    } catch (const kardel::EOverflow&) {
        overflow = true;
    }
    if (!valid) {
        Check(convertError);
        return;
    }
    const std::string mantissa = m[2].str() + "." + m[4].str();
    const std::string normal = m[1].str() + (mantissa == "." ? "0" : mantissa) +
                               (m[6].length() > 0 ? "e" + m[5].str() + m[6].str() : std::string());
    const TLibValue lib = LibStrtod(normal);
    if (lib.Range > 0) {
        // Beyond a double: the overflow error while the extended float still holds the value,
        // the conversion error beyond the extended range.
        errno = 0;
        (void)std::strtold(normal.c_str(), nullptr);
        Check(errno == ERANGE ? convertError : overflow);
        return;
    }
    Check(value.has_value() && SameValue(*value, lib));
    CheckFormat(*value);
}

void CheckRealItem(const std::string& item)
{
    static const std::regex form("[+-]?([0-9]*)(?:\\.([0-9]*))?(?:[eE][+-]?[0-9]+)?");
    std::smatch m;
    const bool valid = !item.empty() && item != "+" && item != "-" && std::regex_match(item, m, form);
    std::optional<double> value;
    bool overflow = false;
    try {
        value = kardel::ParseRealItem(item);
    } catch (const kardel::EOverflow&) {
        overflow = true;
    }
    if (!valid) {
        Check(!value && !overflow);
        return;
    }
    if (m[1].length() == 0 && m[2].length() == 0) {  // "." and "e5" read 0
        Check(value && *value == 0);
        return;
    }
    const TLibValue lib = LibStrtod(item);
    if (lib.Range > 0) {
        Check(overflow);
        return;
    }
    Check(value && SameValue(*value, lib));
}

void CheckIntegerItem(const std::string& item)
{
    static const std::regex decimal("([+-]?)0*([0-9]+)");
    static const std::regex hex("(?:\\$|x|X|0x|0X)([0-9a-fA-F]{1,8})");
    std::optional<std::int64_t> expected;
    std::smatch m;
    if (std::regex_match(item, m, hex)) {
        expected = static_cast<std::int32_t>(std::stoul(m[1].str(), nullptr, 16));
    } else if (std::regex_match(item, m, decimal) && m[2].length() <= 10) {
        const std::int64_t v = (m[1] == "-" ? -1 : 1) * std::stoll(m[2].str());
        if (v >= INT32_MIN && v <= INT32_MAX) expected = v;
    }
    const std::optional<std::int32_t> value = kardel::ParseIntegerItem(item);
    Check(value.has_value() == expected.has_value());
    if (value) Check(*value == *expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    switch (bytes[0] % 4) {
    case 0:  // a text typed into a cell of the model table
        CheckCellText(text);
        break;
    case 1:  // a real item of the input file
        CheckRealItem(text);
        break;
    case 2:  // an integer item of the input file
        CheckIntegerItem(text);
        break;
    default:  // a double's bit pattern
        if (text.size() >= sizeof(double)) {
            double x;
            std::memcpy(&x, text.data(), sizeof x);
            CheckFormat(x);
        }
        break;
    }
    return 0;
}
