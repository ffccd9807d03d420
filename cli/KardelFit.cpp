// kardel-fit: loads an experimental variogram, then fits the ticked structures, computes the
// fit error of typed parameters or prints the lag table, as the window would.
#include "cli/KardelFit.h"

#include <cerrno>
#include <optional>
#include <string>

#include "cli/Batch.h"
#include "cli/Directions.h"
#include "cli/Modes.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "core/data/Errors.h"
#include "core/io/VariogramReader.h"
#include "core/fit/FitSummary.h"
#include "shell/LoadCommand.h"
#include "shell/MessageSink.h"
#include "shell/ModelTable.h"
#include "shell/RunController.h"

namespace kardel::cli {
namespace {

// The closing messages of a run that fitted nothing because it could not begin: usage errors.
bool IsUsageMessage(const std::string& message)
{
    return message == kEnterInputFileText || message == kSelectVariogramModelsText || message == kNoStartMadeText ||
           message == kRefineNeedsModelText;
}

std::string SeveralBlocksText(std::size_t count)
{
    return "The file holds " + std::to_string(count) + " blocks: choose one with --block N (1 to " +
           std::to_string(count) + "); --lags lists them";
}

} // namespace

std::string NoSuchBlockText(int block, std::size_t count)
{
    return "--block " + std::to_string(block) + ": the file holds " + std::to_string(count) +
           (count == 1 ? " block" : " blocks");
}

std::string LoadFailureText(const RecordingMessageSink& sink)
{
    return sink.messages.empty() ? std::string(kFileErrorsText) : sink.messages.front();
}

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

int RunOneFile(const FitCommandOptions& options, bool asJson, std::ostream& out, const RunConsole& console)
{
    if (options.directions) return RunDirectionsFile(options, asJson, out, console);
    std::ostream& err = console.err;
    auto fail = [&](int status, const std::string& message) {
        WriteError(out, err, asJson, message);
        return FinishOutput(out, err, status);
    };

    VariogramData data;
    RecordingMessageSink loadSink;
    const InputFileLoad load = LoadInputFileBlocks(options.file, data, loadSink);
    const auto loadMessage = [&] { return LoadFailureText(loadSink); };
    if (load.hasSeveralBlocks()) {
        const std::size_t count = load.blocks.size();
        if (!options.block) {
            // The lag tables alone: every block's. Anything else needs one block, never a guess.
            if (options.lags && !options.cc && !options.exportPath)
                return FinishOutput(out, err, WriteBlocksReport(out, options, load.blocks) ? kExitDone : kExitLoadFailed);
            return fail(kExitLoadFailed, SeveralBlocksText(count));
        }
        if (static_cast<std::size_t>(*options.block) > count) return fail(kExitLoadFailed, NoSuchBlockText(*options.block, count));
        if (!LoadChosenBlock(load.blocks[static_cast<std::size_t>(*options.block) - 1], data, loadSink))
            return fail(kExitLoadFailed, loadMessage());
    } else {
        if (!load.loaded) return fail(kExitLoadFailed, loadMessage());
        if (options.block && *options.block != 1) return fail(kExitLoadFailed, NoSuchBlockText(*options.block, 1));
    }
    return RunLoadedLags(options, data, asJson, out, console);
}

int RunLoadedLags(const FitCommandOptions& options, const VariogramData& data, bool asJson, std::ostream& out,
                  const RunConsole& console)
{
    std::ostream& err = console.err;
    auto fail = [&](int status, const std::string& message) {
        WriteError(out, err, asJson, message);
        return FinishOutput(out, err, status);
    };

    MemoryModelTable table;
    try {
        TickModels(table, options.models);
        if (options.cc) TypeTexts(table, *options.cc, *options.a);
    } catch (const UsageError& e) {
        return fail(kExitUsage, e.what());
    }

    ModeResult mode;
    bool interrupted = false;
    try {
        if (options.cc && !options.refine) {
            mode = RunTypedMode(table, data, CriterionOf(options));
        } else if (!options.lags) {
            mode = RunFitMode(table, data, FitOptionsOf(options), console, options.refine);
            if (IsUsageMessage(mode.message)) return fail(kExitUsage, mode.message);
            interrupted = mode.message == kCanceledText;
            // A run that wrote no value fitted nothing: no start ended below the initial 1e31.
            if (!interrupted && mode.run->bestError >= kInitialBestError) return fail(kExitUsage, kNothingFittedText);
        }
        if (options.residuals) mode.residuals = TableResiduals(table, data, CriterionOf(options));
        // A cancelled run's best so far is printed, never exported over an earlier file.
        if (options.exportPath && !interrupted) {
            if (const std::optional<std::string> refused = ExportModel(table, *options.exportPath, out))
                return fail(kExitUsage, *refused);
        }
    } catch (const KardelError& e) {
        return fail(kExitError, e.what());
    }

    WriteReport(out, options, data, table, mode);
    return FinishOutput(out, err, interrupted ? kExitInterrupted : kExitDone);
}

} // namespace kardel::cli
