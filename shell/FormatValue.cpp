// The one rule by which numbers become text in the model table and the Fit Error box.
#include "shell/FormatValue.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "core/data/Errors.h"

namespace kardel {

namespace {

// Enough room for the exact fixed-notation expansion of any finite double: at most 309
// integer digits and 1074 fraction digits.
constexpr int kExactDigits = 1074;
constexpr std::size_t kExactBuffer = 1500;

// 1 <= q < 2^63: q fits the signed 64-bit truncation of the rounding step.
constexpr Extended kInt64Limit = 9223372036854775808.0L;

// Exact decimal expansion of the non-negative finite `value`, rounded to `digits` decimals with
// halves away from zero, always with "." as the decimal point.
std::string FixedHalfAway(double value, int digits)
{
    char buffer[kExactBuffer];
    // With 1074 fraction digits the expansion of a double is exact: nothing is rounded here.
    const std::to_chars_result res =
        std::to_chars(buffer, buffer + kExactBuffer, value, std::chars_format::fixed, kExactDigits);
    if (res.ec != std::errc()) throw InvalidOperationError();
    std::string text(buffer, res.ptr);

    const std::size_t point = text.find('.');
    const std::size_t keep = point + 1 + static_cast<std::size_t>(digits);
    // The first dropped digit decides: 5 or more means the rest is at least one half.
    const bool roundUp = text[keep] >= '5';
    text.resize(digits == 0 ? point : keep);
    if (roundUp) {
        std::size_t i = text.size();
        for (;;) {
            if (i == 0) {
                text.insert(text.begin(), '1');
                break;
            }
            --i;
            if (text[i] == '.') continue;
            if (text[i] != '9') {
                ++text[i];
                break;
            }
            text[i] = '0';
        }
    }
    return text;
}

} // namespace

std::string FormatValue(double x, int roundDigits)
{
    if (x == 0) return "0";
    if (x == 1e20) return "Error";
    if (!std::isfinite(x)) throw InvalidOperationError();
    // RoundDigits is 1 to 8 in the window; beyond a double's 1074 binary fraction digits more
    // decimals would mean nothing.
    const int digits = roundDigits < 0 ? 0 : (roundDigits > kExactDigits - 1 ? kExactDigits - 1 : roundDigits);

    // The magnitude is rounded and the sign put back, so -1 stays -1.00000 and a negative value
    // rounds like its positive twin.
    const bool negative = x < 0;
    const double magnitude = std::fabs(x);

    Extended power = 1;
    for (int i = 0; i < digits; ++i) power *= 10;
    const double f = Store(Divide(1, power));
    const Extended q = Divide(magnitude, f) + 0.5L;

    std::string text;
    if (q < kInt64Limit) {
        const std::int64_t n = TruncToInt64(q);
        const double r = Store(static_cast<Extended>(n) * f);
        text = FixedHalfAway(r, digits);
    } else {
        // Too large for the integer rounding step: round the value's own exact expansion.
        text = FixedHalfAway(magnitude, digits);
    }

    // A value that rounds to zero is shown without a minus sign.
    if (negative && text.find_first_not_of("0.") != std::string::npos) text.insert(text.begin(), '-');
    return text;
}

} // namespace kardel
