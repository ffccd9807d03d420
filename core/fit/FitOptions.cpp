// The one check of a fitting run's options.
#include "core/fit/FitOptions.h"

#include <cmath>
#include <cstddef>
#include <sstream>

namespace kardel {
namespace {

std::string Sentence(const char* option, long long value, const char* allowed)
{
    return std::string("FitOptions::") + option + " is " + std::to_string(value) + ": it must be " + allowed;
}

} // namespace

std::string FitOptionsError(const FitOptions& options)
{
    if (static_cast<std::size_t>(options.criterion) >= kCriteria.size())
        return Sentence("criterion", static_cast<long long>(options.criterion), "least squares or weighted least squares");
    if (options.roundDigits < kFewestRoundDigits || options.roundDigits > kMostRoundDigits)
        return Sentence("roundDigits", options.roundDigits,
                        (std::to_string(kFewestRoundDigits) + " to " + std::to_string(kMostRoundDigits)).c_str());
    if (options.maxIterations < 0) return Sentence("maxIterations", options.maxIterations, "0 or more");
    if (options.maxLineSearchIterations < 0)
        return Sentence("maxLineSearchIterations", options.maxLineSearchIterations, "0 or more");
    if (options.jobs < 1) return Sentence("jobs", options.jobs, "1 or more");
    // 0 asks for the default bound; a bound is a distance.
    if (!std::isfinite(options.maxRange) || options.maxRange < 0) {
        std::ostringstream value;
        value << options.maxRange;
        return "FitOptions::maxRange is " + value.str() + ": it must be 0 (the default bound) or a distance above 0";
    }
    return {};
}

void ValidateFitOptions(const FitOptions& options)
{
    if (std::string error = FitOptionsError(options); !error.empty()) throw InvalidFitOptionsError(error);
}

} // namespace kardel
