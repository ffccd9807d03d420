// What a fitting run is asked to do.
#pragma once

#include <cstdint>

#include "core/model/Criteria.h"

namespace kardel {

class WorkerThreads;

inline constexpr int kDefaultRoundDigits = 5;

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

} // namespace kardel
