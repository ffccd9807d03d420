#include "cli/Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/ExitStatus.h"
#include "cli/OneFile.h"
#include "cli/Output.h"
#include "shell/LoadCommand.h"

namespace kardel::cli {
namespace {

// A file of the batch and the blocks of it that an earlier batch wrote.
struct BatchEntry {
    std::string file;
    std::set<int> blocksDone;  // 1-based
};

// The files of the batch in order, less those an earlier batch finished, or the usage error of
// a list that cannot be read.
std::vector<BatchEntry> BatchFiles(const FitCommandOptions& options)
{
    std::vector<std::string> files = options.files;
    if (options.filesFrom) {
        std::vector<std::string> listed;
        if (*options.filesFrom == "-") {
            listed = ReadFileList(std::cin);
        } else {
            std::ifstream list(*options.filesFrom);
            if (!list) throw UsageError("cannot read the file list '" + *options.filesFrom + "'");
            listed = ReadFileList(list);
        }
        files.insert(files.end(), listed.begin(), listed.end());
    }
    BatchDone done;
    if (options.resume) {
        // No earlier output yet: nothing is done.
        std::ifstream earlier(*options.resume);
        if (earlier) done = BatchLinesDone(earlier);
    }
    std::vector<BatchEntry> entries;
    for (const std::string& file : files) {
        // A file done as a whole, or the one block asked for, is not read again.
        if (done.hasFile(file) || (options.block && done.hasBlock(file, *options.block))) continue;
        BatchEntry entry{file, {}};
        for (auto it = done.blocks.lower_bound({file, 0}); it != done.blocks.end() && it->first == file; ++it)
            entry.blocksDone.insert(it->second);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// What one file or block of a batch left: its exit status, its report or JSON line, and what it
// wrote on the console's stream (its error in a text batch).
struct FileOutcome {
    int status = kExitDone;
    std::string result;
    std::string messages;
};

// A file of the batch as read: the one outcome of a file that fails as a whole, or the blocks
// left to fit.
struct OpenedFile {
    std::optional<FileOutcome> failure;   // it cannot be read, or holds no block --block N
    std::unique_ptr<VariogramData> lags;  // a file of one block: its lags, loaded, until fitted
    std::vector<VariogramBlock> blocks;   // a file of several blocks: all of them, none loaded
    std::vector<int> units;               // the blocks (1-based) to fit, in order

    // The lines of a file of several blocks carry "block"; those of a file of one block do not.
    [[nodiscard]] bool hasSeveralBlocks() const { return !blocks.empty(); }
    [[nodiscard]] std::optional<int> blockMember(int block) const
    {
        return hasSeveralBlocks() ? std::optional<int>(block) : std::nullopt;
    }
    [[nodiscard]] std::string blockTitle(int block) const
    {
        return hasSeveralBlocks() ? blocks[static_cast<std::size_t>(block) - 1].title : std::string();
    }
};

// Runs `fit` as one file or block of the batch: its report on `result`, its messages kept. An
// error beyond those of the fit (memory) fails it; the batch goes on.
template <typename Fit>
FileOutcome OutcomeOf(bool asJson, const RunConsole& console, Fit fit)
{
    std::ostringstream result, messages;
    const RunConsole quiet{messages, false, console.interrupt, console.cancellable};
    FileOutcome outcome;
    try {
        outcome.status = fit(result, quiet);
    } catch (const std::exception& e) {
        result.str({});
        messages.str({});
        WriteError(result, messages, asJson, e.what());
        outcome.status = kExitError;
    }
    outcome.result = result.str();
    outcome.messages = messages.str();
    return outcome;
}

// Reads one file of the batch: a file of one block is loaded as RunOneFile loads it, a file of
// several blocks gives its blocks, those of an earlier batch and those other than --block N
// left out.
OpenedFile OpenFileOfBatch(const FitCommandOptions& options, const BatchEntry& entry, const RunConsole& console)
{
    OpenedFile opened;
    opened.lags = std::make_unique<VariogramData>();
    FileOutcome outcome = OutcomeOf(options.json, console, [&](std::ostream& out, const RunConsole& quiet) {
        const auto fail = [&](const std::string& message) {
            WriteError(out, quiet.err, options.json, message);
            return kExitLoadFailed;
        };
        RecordingMessageSink sink;
        InputFileLoad load = LoadInputFileBlocks(entry.file, *opened.lags, sink);
        if (!load.loaded && !load.hasSeveralBlocks()) return fail(LoadFailureText(sink));
        const int count = load.hasSeveralBlocks() ? static_cast<int>(load.blocks.size()) : 1;
        if (options.block && *options.block > count)
            return fail(NoSuchBlockText(*options.block, static_cast<std::size_t>(count)));
        if (load.hasSeveralBlocks()) {
            opened.blocks = std::move(load.blocks);
            opened.lags.reset();
        }
        for (int block = options.block.value_or(1); block <= options.block.value_or(count); ++block)
            if (!entry.blocksDone.contains(block)) opened.units.push_back(block);
        return kExitDone;
    });
    if (outcome.status != kExitDone) {
        opened = OpenedFile{};
        opened.failure = std::move(outcome);
    }
    return opened;
}

// Fits block `block` of an opened file (the file itself for a file of one block) with the
// batch's options on `jobs` threads, as RunOneFile fits the file of that block alone. The fit
// draws no bar of its own: the batch's bar stands for it.
FileOutcome FitBlockOfBatch(const FitCommandOptions& options, const BatchEntry& entry, const OpenedFile& opened,
                            int block, int jobs, const RunConsole& console)
{
    FitCommandOptions one = options;
    one.file = entry.file;
    one.files = {entry.file};
    one.jobs = jobs;
    return OutcomeOf(options.json, console, [&](std::ostream& out, const RunConsole& quiet) {
        if (!opened.hasSeveralBlocks()) return RunLoadedLags(one, *opened.lags, options.json, out, quiet);
        VariogramData data;
        RecordingMessageSink sink;
        if (!LoadChosenBlock(opened.blocks[static_cast<std::size_t>(block) - 1], data, sink)) {
            WriteError(out, quiet.err, options.json, LoadFailureText(sink));
            return FinishOutput(out, quiet.err, kExitLoadFailed);
        }
        return RunLoadedLags(one, data, options.json, out, quiet);
    });
}

// The result of one file or block: with --json its line with the "file" member first, then
// "block" for a block of a file of several; as text its report after a "File" line and a
// "Block" line with the block's number and title, and its error on `err`.
void WriteOutcome(std::ostream& out, std::ostream& err, bool asJson, const std::string& file,
                  std::optional<int> block, const std::string& blockTitle, const FileOutcome& outcome)
{
    if (asJson) {
        std::string line = outcome.result;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        out << WithFileMember(line, file, block) << '\n';
    } else {
        out << "File         " << file << '\n';
        if (block) out << BlockHeading(static_cast<std::size_t>(*block), blockTitle) << '\n';
        out << outcome.result;
        if (outcome.status != kExitDone)
            err << file << (block ? ", block " + std::to_string(*block) : std::string()) << ": " << outcome.messages;
    }
    out.flush();
}

// The files written and failed, and the bar on the console's stream when it draws one.
class BatchProgress {
public:
    BatchProgress(const RunConsole& console, int total)
        : console_(console), total_(total), started_(std::chrono::steady_clock::now())
    {
        if (console_.progress) DrawBatchProgress(console_.err, 0, total_, 0, 0);
    }
    void fileDone(bool failed)
    {
        ++done_;
        if (failed) ++failed_;
        if (!console_.progress) return;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
        DrawBatchProgress(console_.err, done_, total_, failed_, elapsed.count() / done_ * (total_ - done_));
    }
    void interrupted()
    {
        if (console_.progress) console_.err << '\n';
    }
    [[nodiscard]] int failed() const { return failed_; }

private:
    const RunConsole& console_;
    int total_;
    int done_ = 0;
    int failed_ = 0;
    std::chrono::steady_clock::time_point started_;
};

// The batch on `workers` threads, each reading one file or fitting one block at a time on its own
// thread: a thread reads the next file when no block of a file already read waits, and takes the
// waiting blocks earliest first. The outcomes are written on this thread in the order of the
// files and their blocks, each once it and every one before it are done. Ctrl-C cancels the fits
// in progress and starts no further work; the outcomes written by then stand, the rest is left
// to a resume.
int RunAcrossFiles(const FitCommandOptions& options, const std::vector<BatchEntry>& entries, int workers,
                   std::ostream& out, const RunConsole& console, BatchProgress& progress)
{
    const std::size_t total = entries.size();
    // A file once read, and the outcomes of its blocks as they come.
    struct FileSlot {
        std::unique_ptr<OpenedFile> opened;
        std::vector<std::optional<FileOutcome>> outcomes;  // one per unit of `opened`
    };
    std::vector<FileSlot> slots(total);
    // The blocks of the files read that no thread has taken: (file, unit), the earliest first.
    std::set<std::pair<std::size_t, std::size_t>> waiting;
    std::size_t nextFile = 0;
    int reading = 0;
    int working = workers;
    // Ctrl-C cancels while any thread's fit can be cancelled, as it does for one fit.
    std::deque<std::atomic<bool>> cancellable(static_cast<std::size_t>(workers));
    std::mutex mutex;
    std::condition_variable outcomeReady, workReady;
    const auto interruptRequested = [&console] {
        return console.interrupt != nullptr && console.interrupt->load(std::memory_order_relaxed);
    };

    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < static_cast<std::size_t>(workers); ++w) {
        threads.emplace_back([&, w] {
            const RunConsole workerConsole{console.err, false, console.interrupt, &cancellable[w]};
            std::unique_lock lock(mutex);
            while (!interruptRequested()) {
                if (!waiting.empty()) {
                    const auto [file, unit] = *waiting.begin();
                    waiting.erase(waiting.begin());
                    const OpenedFile& opened = *slots[file].opened;
                    lock.unlock();
                    FileOutcome outcome =
                        FitBlockOfBatch(options, entries[file], opened, opened.units[unit], 1, workerConsole);
                    lock.lock();
                    // A table of lags is large: that of a file of one block goes once it is fitted.
                    if (!opened.hasSeveralBlocks()) slots[file].opened->lags.reset();
                    slots[file].outcomes[unit] = std::move(outcome);
                    outcomeReady.notify_all();
                } else if (nextFile < total) {
                    const std::size_t file = nextFile++;
                    ++reading;
                    lock.unlock();
                    auto opened = std::make_unique<OpenedFile>(OpenFileOfBatch(options, entries[file], workerConsole));
                    lock.lock();
                    --reading;
                    for (std::size_t unit = 0; unit < opened->units.size(); ++unit) waiting.emplace(file, unit);
                    slots[file].outcomes.resize(opened->units.size());
                    slots[file].opened = std::move(opened);
                    workReady.notify_all();
                    outcomeReady.notify_all();
                } else if (reading > 0) {
                    workReady.wait(lock);  // a file being read may bring blocks
                } else {
                    break;
                }
            }
            --working;
            workReady.notify_all();
            outcomeReady.notify_all();
        });
    }

    const auto relayCancellable = [&] {
        if (console.cancellable == nullptr) return;
        bool any = false;
        for (const std::atomic<bool>& flag : cancellable) any = any || flag.load();
        console.cancellable->store(any);
    };
    // Waits for `ready` while a thread works; false when none is left: the threads stopped at
    // Ctrl-C before it.
    const auto waitFor = [&](std::unique_lock<std::mutex>& lock, const auto& ready) {
        while (!ready() && working > 0) {
            relayCancellable();
            outcomeReady.wait_for(lock, std::chrono::milliseconds(50));
        }
        return ready();
    };
    bool interrupted = false;
    for (std::size_t file = 0; file < total && !interrupted; ++file) {
        std::unique_lock lock(mutex);
        FileSlot& slot = slots[file];
        if (!waitFor(lock, [&slot] { return slot.opened != nullptr; })) {
            interrupted = true;
            break;
        }
        const OpenedFile& opened = *slot.opened;
        lock.unlock();
        if (opened.failure) {
            WriteOutcome(out, console.err, options.json, entries[file].file, std::nullopt, {}, *opened.failure);
            progress.fileDone(true);
            continue;
        }
        bool failed = false;
        for (std::size_t unit = 0; unit < opened.units.size() && !interrupted; ++unit) {
            lock.lock();
            if (!waitFor(lock, [&slot, unit] { return slot.outcomes[unit].has_value(); })) {
                interrupted = true;
                break;
            }
            const FileOutcome outcome = std::move(*slot.outcomes[unit]);
            slot.outcomes[unit].reset();
            lock.unlock();
            relayCancellable();
            // The cancelled block is not written: a resume fits it again.
            interrupted = outcome.status == kExitInterrupted;
            if (interrupted) break;
            const int block = opened.units[unit];
            WriteOutcome(out, console.err, options.json, entries[file].file, opened.blockMember(block),
                         opened.blockTitle(block), outcome);
            failed = failed || outcome.status != kExitDone;
        }
        if (interrupted) break;
        progress.fileDone(failed);
        // Every block of the file is written: no thread reads it any more.
        lock.lock();
        slot.opened.reset();
    }
    threads.clear();  // after Ctrl-C the fits still in progress end at their next iteration
    if (console.cancellable != nullptr) console.cancellable->store(false);
    if (interrupted) {
        progress.interrupted();
        return kExitInterrupted;
    }
    return progress.failed() > 0 ? kExitLoadFailed : kExitDone;
}

} // namespace

std::vector<std::string> ReadFileList(std::istream& list)
{
    std::vector<std::string> files;
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files.push_back(line);
    }
    return files;
}

BatchDone BatchLinesDone(std::istream& earlier)
{
    BatchDone done;
    std::string line;
    while (std::getline(earlier, line)) {
        const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string()) continue;
        const std::string file = entry["file"].get<std::string>();
        if (!entry.contains("block")) {
            done.files.insert(file);
            continue;
        }
        const nlohmann::json& block = entry["block"];
        if (block.is_number_unsigned() && block.get<std::uint64_t>() >= 1 &&
            block.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            done.blocks.emplace(file, static_cast<int>(block.get<std::uint64_t>()));
    }
    return done;
}

std::string WithFileMember(const std::string& jsonLine, const std::string& file, std::optional<int> block)
{
    std::string members = "\"file\":" + DumpJson(nlohmann::json(file));
    if (block) members += ",\"block\":" + std::to_string(*block);
    // The line is one object: "{" then its members, or "{}".
    const bool empty = jsonLine.size() >= 2 && jsonLine[1] == '}';
    return "{" + members + (empty ? "" : ",") + jsonLine.substr(1);
}

void DrawBatchProgress(std::ostream& err, int done, int total, int failed, double secondsLeft)
{
    if (total <= 0) return;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(static_cast<long long>(done) * kWidth / total);
    err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
        << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << done << '/' << total << " files, "
        << failed << " failed";
    if (done < total && done > 0) err << ", about " << static_cast<long long>(std::ceil(secondsLeft)) << " s left";
    err << "\x1b[K" << std::flush;
    if (done >= total) err << '\n';
}

int RunBatch(const FitCommandOptions& options, std::ostream& out, const RunConsole& console)
{
    std::vector<BatchEntry> entries;
    try {
        entries = BatchFiles(options);
    } catch (const UsageError& e) {
        WriteError(out, console.err, options.json, e.what());
        return kExitUsage;
    }

    BatchProgress progress(console, static_cast<int>(entries.size()));
    // The blocks of a file are units of their own: a file can keep more than one thread busy.
    const int workers = options.acrossFiles && !entries.empty() ? JobCount(options) : 1;
    if (workers > 1) return RunAcrossFiles(options, entries, workers, out, console, progress);

    const int jobs = options.acrossFiles ? 1 : options.jobs;
    for (const BatchEntry& entry : entries) {
        const OpenedFile opened = OpenFileOfBatch(options, entry, console);
        if (opened.failure) {
            WriteOutcome(out, console.err, options.json, entry.file, std::nullopt, {}, *opened.failure);
            progress.fileDone(true);
            continue;
        }
        bool failed = false;
        for (const int block : opened.units) {
            const FileOutcome outcome = FitBlockOfBatch(options, entry, opened, block, jobs, console);
            if (outcome.status == kExitInterrupted) {
                progress.interrupted();
                return kExitInterrupted;  // the cancelled block is not written: a resume fits it again
            }
            WriteOutcome(out, console.err, options.json, entry.file, opened.blockMember(block), opened.blockTitle(block),
                         outcome);
            failed = failed || outcome.status != kExitDone;
        }
        progress.fileDone(failed);
    }
    return progress.failed() > 0 ? kExitLoadFailed : kExitDone;
}

} // namespace kardel::cli
