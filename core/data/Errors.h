// Error kinds of the system and the checked arithmetic that raises them.
//
// Every floating-point division, square root, logarithm, exponential, float-to-integer
// truncation and store of an extended result into a 64-bit float goes through the helpers
// below, so that a division by zero, an invalid operation or an overflow becomes an exception
// carrying the system's message instead of an infinity or a NaN. Underflow gives 0 quietly.
// We never rely on FPU status flags or traps (GCC ignores FENV_ACCESS).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace kardel {

// Expressions are evaluated in 80-bit extended precision (x87 long double on x86-64).
using Extended = long double;

// Fixed message texts, each written once in the system's own wording.
inline constexpr char kDivByZeroText[] = "Floating point division by zero";
inline constexpr char kInvalidOpText[] = "Invalid floating point operation";
inline constexpr char kOverflowText[] = "Floating point overflow";
inline constexpr char kListIndexPattern[] = "List index out of bounds (%d)";
inline constexpr char kInvalidFloatPattern[] = "'%s' is not a valid floating point value";

// Base of every error the system reports with a message of its own.
class KardelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MathError : public KardelError {
public:
    using KardelError::KardelError;
};
class ZeroDivideError : public MathError {
public:
    ZeroDivideError() : MathError(kDivByZeroText) {}
};
class InvalidOperationError : public MathError {
public:
    InvalidOperationError() : MathError(kInvalidOpText) {}
};
class OverflowError : public MathError {
public:
    OverflowError() : MathError(kOverflowText) {}
};

// A bad index into the lag table: "List index out of bounds (7)".
class ListIndexError : public KardelError {
public:
    explicit ListIndexError(std::int32_t index);
};

// A text that does not convert to a number: "'1,5' is not a valid floating point value".
class ConversionError : public KardelError {
public:
    explicit ConversionError(const std::string& text);
};

// An input or output failure (opening, writing or renaming a file), with the reason.
class InputOutputError : public KardelError {
public:
    using KardelError::KardelError;
};

// The parameterised texts, formatted in one place.
std::string ListIndexMessage(std::int32_t index);
std::string InvalidFloatMessage(const std::string& text);

// a / b. Throws InvalidOperationError for 0/0 and ZeroDivideError for any other division by zero.
[[nodiscard, gnu::always_inline]] inline Extended Divide(Extended a, Extended b)
{
    if (b == 0) {
        if (a == 0) throw InvalidOperationError();
        throw ZeroDivideError();
    }
    return a / b;
}

// Square root; throws InvalidOperationError for a negative argument.
[[nodiscard]] inline Extended Sqrt(Extended x)
{
    if (x < 0) throw InvalidOperationError();
    return std::sqrt(x);
}

// Natural logarithm; throws InvalidOperationError below 0 and ZeroDivideError at 0.
[[nodiscard]] inline Extended Ln(Extended x)
{
    if (x < 0) throw InvalidOperationError();
    if (x == 0) throw ZeroDivideError();
    return std::log(x);
}

// e^x; throws OverflowError when the result leaves the extended range, underflows quietly to 0.
[[nodiscard, gnu::always_inline]] inline Extended Exp(Extended x)
{
    const Extended r = std::exp(x);
    if (std::isinf(r)) throw OverflowError();
    return r;
}

// An extended result stored as a 64-bit float: throws OverflowError when it does not fit
// (an infinity), InvalidOperationError for a NaN; tiny values round to a subnormal or 0 quietly.
[[nodiscard, gnu::always_inline]] inline double Store(Extended x)
{
    const double d = static_cast<double>(x);
    if (!std::isfinite(d)) [[unlikely]] {
        if (std::isnan(d)) throw InvalidOperationError();
        throw OverflowError();
    }
    return d;
}

// The rounding of Store without its test, for a running sum of finite shares: a partial sum
// that leaves the range stays out of it (inf plus a finite share is inf), so a Store of the final
// sum tells whether any step would have raised. Where it would, the caller forms the sum again
// with Store at every step, so that the error is raised where it arose.
[[nodiscard, gnu::always_inline]] inline double RoundToDouble(Extended x) { return static_cast<double>(x); }

// Truncation toward zero to a signed 64-bit integer; throws InvalidOperationError outside its range.
[[nodiscard]] inline std::int64_t TruncToInt64(Extended x)
{
    // 2^63 is exact in extended; the valid range is [-2^63, 2^63).
    constexpr Extended kLimit = 9223372036854775808.0L;
    if (!(x > -kLimit - 1 && x < kLimit)) throw InvalidOperationError();
    const Extended t = std::trunc(x);
    if (t < -kLimit) throw InvalidOperationError();
    return static_cast<std::int64_t>(t);
}

} // namespace kardel
