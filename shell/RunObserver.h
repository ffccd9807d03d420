// What a window shows of a fitting run beside its table, for every kind of fit: a kind gives the
// model its starts find and the texts of its Fit Error boxes.
#pragma once

#include <cstdint>

namespace kardel {

// Where a run stands. Idle: no run. Starting: the result cells are cleared and the first start
// is being set up; the Method list is off. Iterating: a start iterates; Run is now Cancel.
// Cancelling: a cancel was requested; the start in progress ends at its next iteration.
// Finishing: the result is written, the Run look and the Method list are back, the closing
// message is shown.
enum class RunState : std::uint8_t { Idle, Starting, Iterating, Cancelling, Finishing };

// Every hook is optional and runs on the thread that clicked.
template <typename Model, typename FitErrorTexts>
class RunObserverOf {
public:
    virtual ~RunObserverOf() = default;
    // Starting: the Method list off. Iterating: the Cancel look. Finishing and Idle: the Run
    // look, the Method list on. Called on every change of state.
    virtual void runStateChanged(RunState /*state*/) {}
    virtual void progressRangeChanged(int /*maximum*/) {}
    virtual void progressChanged(int /*position*/) {}
    // The Fit Error texts of the run's result, right after the result cells were written.
    virtual void fitErrorTextChanged(const FitErrorTexts& /*texts*/) {}
    // After every start: the best model so far (normalised contributions) and its criterion
    // value; a bestError of kInitialBestError or more means no start has found a model yet.
    virtual void bestSoFar(const Model& /*best*/, double /*bestError*/) {}
    // Once per iteration: process the window's pending events (a Cancel click comes in here).
    virtual void processEvents() {}
    // Every few objective evaluations inside an iteration: repaint a window that waits too long.
    virtual void keepAlive() {}
};

// A run's state as its controller keeps it: every change reaches the observer (when there is one)
// once.
template <typename Observer>
class ObservedRunState {
public:
    explicit ObservedRunState(Observer* observer) : observer_(observer) {}

    [[nodiscard]] RunState get() const { return state_; }
    void set(RunState state)
    {
        if (state_ == state) return;
        state_ = state;
        if (observer_ != nullptr) observer_->runStateChanged(state);
    }
    // The first iteration of a start: Starting becomes Iterating.
    void startIterating()
    {
        if (state_ == RunState::Starting) set(RunState::Iterating);
    }
    // A cancel request: Starting or Iterating becomes Cancelling.
    void cancelRequested()
    {
        if (state_ == RunState::Starting || state_ == RunState::Iterating) set(RunState::Cancelling);
    }

private:
    Observer* observer_;
    RunState state_ = RunState::Idle;
};

} // namespace kardel
