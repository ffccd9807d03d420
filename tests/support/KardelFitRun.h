// kardel-fit run in the test's process, its exit status and what it wrote.
#pragma once

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "cli/KardelFit.h"

namespace kardel::test {

struct RunResult {
    int Status = -1;
    std::string Out, Err;
};

// kardel-fit with `args` (without the program name), no progress bar; `interrupt` as Ctrl-C.
inline RunResult RunFit(std::vector<std::string> args, const std::atomic<bool>* interrupt = nullptr)
{
    args.insert(args.begin(), "kardel-fit");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    RunResult run;
    run.Status = cli::RunKardelFit(static_cast<int>(argv.size()), argv.data(), out, err, false, interrupt);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

} // namespace kardel::test
