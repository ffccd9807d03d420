// How a fitting run talks to its caller: progress, the end of every start, the cancel request
// and the hooks that keep a window alive while the run computes.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "core/model/NestedModel.h"

namespace kardel {

// A one-way cancel request: raised by a Cancel click, a signal handler or closing a window,
// read by every worker inside every objective evaluation. Once raised it stays raised until
// reset (between runs).
class CancelFlag {
public:
    void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool requested() const noexcept { return requested_.load(std::memory_order_relaxed); }
    void reset() noexcept { requested_.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> requested_{false};
};

// How one start ended.
enum class StartEnd : std::uint8_t {
    Converged,          // small relative change with a short direction
    DirectionVanished,  // weighted least squares: the search direction became 0
    UpdateBrokeDown,    // the inverse-Hessian update divided by 0
    IterationLimit,     // FitOptions::maxIterations iterations without settling
    Cancelled,          // the cancel flag was seen
};

// One start, as the callback sees it.
struct StartResult {
    std::int32_t lag = 0;  // the start lag k
    StartEnd end = StartEnd::Converged;
    double error = 0;                          // the objective where the start stopped
    const NestedModel* startModel = nullptr;   // types and start values of this start
    std::span<const double> parameters;        // its final parameter vector
    std::uint64_t evaluations = 0;             // objective evaluations of this start (0: reused)
    bool reused = false;                       // the result of an earlier start equal to it bit for bit
};

struct FitSummary;

// Every hook runs on the thread that called RunMultiStart; workers of a pooled run never call it.
class FitCallback {
public:
    FitCallback() = default;
    FitCallback(const FitCallback&) = delete;
    FitCallback& operator=(const FitCallback&) = delete;
    virtual ~FitCallback() = default;

    // Once per iteration (a start on the calling thread), at every wake-up while waiting (pooled).
    virtual void processEvents() {}
    // Every KeepAliveInterval(lag count) objective evaluations of a start on the calling thread.
    virtual void keepAlive() {}
    // A start's set-up is done and it iterates next (the pooled run: once, before the workers start).
    virtual void startIterating() {}
    // A start has ended; `soFar` includes it. Called in start order.
    virtual void startFinished(const StartResult& /*start*/, const FitSummary& /*soFar*/) {}
    // Lag k is done or passed, in start order.
    virtual void progress(std::int32_t /*lag*/) {}

    [[nodiscard]] CancelFlag& cancelFlag() noexcept { return cancel_; }
    [[nodiscard]] const CancelFlag& cancelFlag() const noexcept { return cancel_; }

private:
    CancelFlag cancel_;
};

inline constexpr std::uint64_t kKeepAliveEvaluations = 32;

// Objective evaluations between two keepAlive calls: kKeepAliveEvaluations on tables of up to
// 1024 lags, fewer on larger ones (down to every evaluation), so that the calls come about every
// 32768 lags walked and a cancel is taken promptly on a table of 100001 lags too.
[[nodiscard]] constexpr std::uint64_t KeepAliveInterval(std::int32_t lagCount)
{
    constexpr std::int32_t kLagsBetweenCalls = 32768;
    if (lagCount <= static_cast<std::int32_t>(kLagsBetweenCalls / kKeepAliveEvaluations)) return kKeepAliveEvaluations;
    const std::int32_t interval = kLagsBetweenCalls / lagCount;
    return interval < 1 ? 1 : static_cast<std::uint64_t>(interval);
}

} // namespace kardel
