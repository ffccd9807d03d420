// kardel-fit on one file: loads an experimental variogram, then fits the structures of --models,
// computes the fit error of typed parameters or prints the lag table, as the window would.
#include "cli/OneFile.h"

#include <optional>
#include <string>

#include "cli/Directions.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "core/data/Errors.h"
#include "shell/LoadCommand.h"

namespace kardel::cli {
namespace {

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

    // --models is the plan of every start, and the rows a typed model fills.
    StructureTypeSet types{};
    std::optional<std::vector<TypedEntry>> typed;
    try {
        types = ModelTypes(options.models);
        if (options.cc) typed = TypedEntries(types, *options.cc, *options.a);
    } catch (const UsageError& e) {
        return fail(kExitUsage, e.what());
    }

    ModeResult mode;
    try {
        if (typed && options.refine) {
            mode = RunRefineMode(types, TypedRows(types, *typed), data, FitOptionsOf(options), console);
            if (mode.nothingFitted) return fail(kExitUsage, *mode.nothingFitted);
        } else if (typed) {
            mode = RunTypedMode(TypedRows(types, *typed), data, CriterionOf(options));
        } else if (!options.lags) {
            mode = RunFitMode(types, data, FitOptionsOf(options), console);
            if (mode.nothingFitted) return fail(kExitUsage, *mode.nothingFitted);
        }
        if (options.residuals) mode.residuals = TableResiduals(mode.rows.table(), data, CriterionOf(options));
        // A cancelled run's best so far is printed, never exported over an earlier file.
        if (options.exportPath && !mode.cancelled) {
            if (const std::optional<std::string> refused = ExportModel(mode.rows.table(), *options.exportPath, out))
                return fail(kExitUsage, *refused);
        }
    } catch (const KardelError& e) {
        return fail(kExitError, e.what());
    }

    WriteReport(out, options, data, mode);
    return FinishOutput(out, err, mode.cancelled ? kExitInterrupted : kExitDone);
}

} // namespace kardel::cli
