// What a fitting run is asked to do.
#pragma once

#include <cstdint>
#include <string>

#include "core/data/Errors.h"
#include "core/model/Criteria.h"

namespace kardel {

class WorkerThreads;

inline constexpr int kDefaultRoundDigits = 5;
inline constexpr int kFewestRoundDigits = 1;  // the range of the Round box: tolerances 10^-1 .. 10^-8
inline constexpr int kMostRoundDigits = 8;

struct FitOptions {
    Criterion criterion = Criterion::LeastSquares;
    int roundDigits = kDefaultRoundDigits;       // convergence tolerance 10^-roundDigits
    std::int32_t maxIterations = 10000;          // per start; a start that does not settle ends there
    std::int32_t maxLineSearchIterations = 1000; // interpolation steps of one line search
    int jobs = 1;                                // 1: every start on the calling thread; N: a pool of N threads
    WorkerThreads* threads = nullptr;            // the pool's threads; nullptr: WorkerThreads::Shared()
    bool onlyJobsThatPay = false;                // jobs lowered to JobsThatPay (1 for a run too small for threads)
    bool reuseIdenticalStarts = true;            // a start equal bit for bit to an earlier one takes its result
    // The permissible fit (PermissibleFit.h) instead of the default one: contributions >= 0,
    // ranges in (0, bound], power exponents inside (0, 2).
    bool permissible = false;
    double maxRange = 0;                         // the range bound, raw distance; 0: three times the largest lag distance
};

// Options of a fitting run that no run can take, found where they enter a run.
class InvalidFitOptionsError : public KardelError {
public:
    using KardelError::KardelError;
};

// What is wrong with `options`, in one sentence naming the option, its value and what it may be
// ("FitOptions::jobs is 0: it must be 1 or more"); empty when a run can take them. The one check
// of the options of every fitting run, the one-table and the joint fit alike.
[[nodiscard]] std::string FitOptionsError(const FitOptions& options);

// Throws InvalidFitOptionsError with FitOptionsError's sentence when it is not empty. Every run
// (RunMultiStart, ContinueMultiStart, RunDirectionalMultiStart) calls it before anything else.
void ValidateFitOptions(const FitOptions& options);

} // namespace kardel
