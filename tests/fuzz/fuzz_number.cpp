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
#include <string_view>
#include <string>

#include "core/data/Errors.h"
#include "shell/FormatValue.h"
#include "core/io/VariogramReader.h"
#include "shell/TypedModel.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

constexpr int kDigits = kardel::kDefaultRoundDigits;

// A left-to-right scan of a text by its grammar, one piece at a time.
class Scan {
public:
    explicit Scan(std::string_view text) : FText(text) {}
    // The run of characters from `set` at the position, consumed.
    std::string_view Run(std::string_view set)
    {
        const std::size_t start = FPos;
        while (FPos < FText.size() && set.find(FText[FPos]) != std::string_view::npos) ++FPos;
        return FText.substr(start, FPos - start);
    }
    // One character from `set`, consumed; empty when there is none.
    std::string_view One(std::string_view set)
    {
        if (FPos < FText.size() && set.find(FText[FPos]) != std::string_view::npos) return FText.substr(FPos++, 1);
        return {};
    }
    [[nodiscard]] bool AtEnd() const { return FPos == FText.size(); }

private:
    std::string_view FText;
    std::size_t FPos = 0;
};

constexpr std::string_view kDecimal = "0123456789";

bool HasFixedForm(const std::string& text)
{
    if (text == "0" || text == "Error") return true;
    Scan scan(text);
    (void)scan.One("-");
    const bool integer = !scan.Run(kDecimal).empty();
    const bool point = !scan.One(".").empty();
    const bool decimals = scan.Run(kDecimal).size() == static_cast<std::size_t>(kDigits);
    return integer && point && decimals && scan.AtEnd();
}

// What the C library makes of a decimal text: the value, and whether it left the double range
// upward (+1) or downward (-1).
struct LibValue {
    double Value;
    int Range;
};
LibValue LibStrtod(const std::string& text)
{
    errno = 0;
    const double v = std::strtod(text.c_str(), nullptr);
    if (errno != ERANGE) return {v, 0};
    return {v, std::fabs(v) >= 1 ? 1 : -1};
}

// A value the rules under test returned for a text the C library read as `lib`: equal, or 0 (or
// the same subnormal) where the text underflows.
bool SameValue(double value, const LibValue& lib)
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
        } catch (const kardel::InvalidOperationError&) {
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
    Scan scan(text);
    (void)scan.Run(" ");
    const std::string_view sign = scan.One("+-");
    const std::string_view intDigits = scan.Run(kDecimal);
    const bool point = !scan.One(".").empty();
    const std::string_view fracDigits = point ? scan.Run(kDecimal) : std::string_view();
    std::string_view expSign, expDigits;
    if (!scan.One("eE").empty()) {
        expSign = scan.One("+-");
        expDigits = scan.Run(kDecimal);
    }
    (void)scan.Run(" ");
    const bool valid = scan.AtEnd() && (!intDigits.empty() || point);

    std::optional<double> value;
    bool convertError = false, overflow = false;
    try {
        value = kardel::CellTextToFloat(text);
    } catch (const kardel::ConversionError& e) {
        convertError = true;
        Check(std::strcmp(e.what(), kardel::InvalidFloatMessage(text).c_str()) == 0);
    } catch (const kardel::OverflowError&) {
        overflow = true;
    }
    if (!valid) {
        Check(convertError);
        return;
    }
    const std::string mantissa = std::string(intDigits) + "." + std::string(fracDigits);
    std::string normal = std::string(sign) + (mantissa == "." ? "0" : mantissa);
    if (!expDigits.empty()) {
        normal += 'e';
        normal += expSign;
        normal += expDigits;
    }
    const LibValue lib = LibStrtod(normal);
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
    // [sign] [digits] [. [digits]] [(E|e) [sign] digits], something after the sign.
    Scan scan(item);
    const std::string_view sign = scan.One("+-");
    const std::string_view intDigits = scan.Run(kDecimal);
    const std::string_view fracDigits = scan.One(".").empty() ? std::string_view() : scan.Run(kDecimal);
    bool exponentOk = true;
    if (!scan.One("eE").empty()) {
        (void)scan.One("+-");
        exponentOk = !scan.Run(kDecimal).empty();
    }
    const bool valid = item.size() > sign.size() && exponentOk && scan.AtEnd();
    std::optional<double> value;
    bool overflow = false;
    try {
        value = kardel::ParseRealItem(item);
    } catch (const kardel::OverflowError&) {
        overflow = true;
    }
    if (!valid) {
        Check(!value && !overflow);
        return;
    }
    if (intDigits.empty() && fracDigits.empty()) {  // "." and "e5" read 0
        Check(value && *value == 0);
        return;
    }
    const LibValue lib = LibStrtod(item);
    if (lib.Range > 0) {
        Check(overflow);
        return;
    }
    Check(value && SameValue(*value, lib));
}

void CheckIntegerItem(const std::string& item)
{
    // Decimal with a sign, within 32 bits; or, unsigned, 1 to 8 hexadecimal digits after "$",
    // "x", "X", "0x" or "0X", taken as a 32-bit pattern.
    std::optional<std::int64_t> expected;
    Scan hex(item);
    const bool hexPrefix = !hex.One("$xX").empty() || (item.starts_with("0") && !hex.One("0").empty() && !hex.One("xX").empty());
    const std::string_view hexDigits = hex.Run("0123456789abcdefABCDEF");
    if (hexPrefix) {
        if (hex.AtEnd() && !hexDigits.empty() && hexDigits.size() <= 8)
            expected = static_cast<std::int32_t>(std::stoul(std::string(hexDigits), nullptr, 16));
    } else {
        Scan decimal(item);
        const std::string_view sign = decimal.One("+-");
        const std::string_view zeros = decimal.Run("0");
        const std::string_view digits = decimal.Run(kDecimal);
        if (decimal.AtEnd() && (!zeros.empty() || !digits.empty()) && digits.size() <= 10) {
            const std::int64_t v = (sign == "-" ? -1 : 1) * (digits.empty() ? 0 : std::stoll(std::string(digits)));
            if (v >= INT32_MIN && v <= INT32_MAX) expected = v;
        }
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
