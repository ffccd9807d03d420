// The worker threads of the windows' fitting runs, scheduled a step behind the GUI thread.
#pragma once

namespace kardel {

class WorkerThreads;

// How far below the thread that makes them (on the system's nice scale, 19 at most) the worker
// threads of the windows' runs are scheduled. A run computes on every core, and the GUI thread,
// which shows its progress and redraws the best model meanwhile, would otherwise share a core
// with a worker at equal weight and take twice as long over every redraw. At this step the GUI
// thread gets three quarters of a shared core; the workers still take every core it leaves idle.
inline constexpr int kWindowRunNiceIncrement = 5;

// The threads of every run of the main window and the Directions window, kept for the life of
// the program; each lowers its own scheduling priority by kWindowRunNiceIncrement as it starts
// (Linux; elsewhere the threads keep the priority they were made with). A thread whose priority
// cannot be changed computes as it is.
[[nodiscard]] WorkerThreads& WindowRunThreads();

} // namespace kardel
