// kardel-fit: the command line parsed, then one file or a batch.
#include "cli/KardelFit.h"

#include <cerrno>
#include <optional>

#include "cli/Batch.h"
#include "cli/OneFile.h"
#include "cli/Options.h"
#include "cli/Output.h"

namespace kardel::cli {
int RunKardelFit(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress,
                 const std::atomic<bool>* interrupt, std::atomic<bool>* cancellable)
{
    const bool wantsJson = WantsJson(argc, argv);
    // Every path ends in FinishOutput: output that could not be written is an error of its own.
    errno = 0;
    std::optional<FitCommandOptions> parsed;
    try {
        parsed = ParseOptions(argc, argv, out);
    } catch (const UsageError& e) {
        WriteError(out, err, wantsJson, e.what());
        return FinishOutput(out, err, kExitUsage);
    }
    if (!parsed) return FinishOutput(out, err, kExitDone);  // --help
    if (parsed->sessionNote) err << *parsed->sessionNote << '\n';
    const RunConsole console{err, progress, interrupt, cancellable};
    if (IsBatch(*parsed)) return FinishOutput(out, err, RunBatch(*parsed, out, console));
    return RunOneFile(*parsed, wantsJson, out, console);
}

} // namespace kardel::cli
