#include "cli/Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/ExitStatus.h"
#include "cli/OneFile.h"
#include "core/io/AtomicFile.h"
#include "cli/Output.h"
#include "shell/LoadCommand.h"

namespace kardel::cli {
namespace {

// What RunAcrossFiles returns when it could make no thread at all: nothing is done yet.
constexpr int kNoThreadMade = -1;

// A file of the batch and the blocks of it that an earlier batch wrote.
struct BatchEntry {
    std::string file;
    std::set<int> blocksDone;  // 1-based
};

// The last byte of the regular file behind `fd`, read through a descriptor of its own (standard
// output is open for writing only); nullopt for an empty file or one that cannot be read.
std::optional<char> LastByteOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return std::nullopt;
    const int reader = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) return std::nullopt;
    char last = 0;
    const bool read = ::pread(reader, &last, 1, st.st_size - 1) == 1;
    ::close(reader);
    return read ? std::optional<char>(last) : std::nullopt;
}

// What the earlier output `path` of --resume holds as done. A folder, or a file holding a NUL
// byte, is no such output (a usage error: appending lines to it would harm it). A last line cut
// off is passed over and said so; when it is the file that standard output appends to, the cut
// line is removed from it, so that the output stays JSON Lines with every file once. The
// batch's output then starts on a line of its own.
BatchDone ResumeFrom(const std::string& path, std::ostream& out, std::ostream& err)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw UsageError("--resume: '" + path + "' is a folder, not the output of a batch");
    std::ifstream earlier(path, std::ios::binary);
    // No earlier output yet: nothing is done.
    if (!earlier) return {};
    BatchDone done = BatchLinesDone(earlier);
    if (done.holdsNul)
        throw UsageError("--resume: '" + path + "' is not the JSON Lines output of a batch: it holds NUL bytes");
    if (done.lines > 0 && done.batchLines == 0)
        err << "kardel-fit: --resume: '" << path << "' holds no line of a batch's output: no file is taken as done\n";

    const int fd = DescriptorOf(out);
    struct stat outStat {}, earlierStat {};
    const bool appendsToEarlier = fd >= 0 && ::fstat(fd, &outStat) == 0 && S_ISREG(outStat.st_mode) &&
                                  ::stat(path.c_str(), &earlierStat) == 0 && outStat.st_dev == earlierStat.st_dev &&
                                  outStat.st_ino == earlierStat.st_ino;
    if (done.lastLineCut) {
        const auto whole = static_cast<off_t>(done.wholeLinesBytes);
        const bool removed = appendsToEarlier && outStat.st_size > whole && ::ftruncate(fd, whole) == 0;
        if (removed && ::lseek(fd, 0, SEEK_CUR) > whole) (void)::lseek(fd, whole, SEEK_SET);
        err << "kardel-fit: --resume: the last line of '" << path
            << "' has no line end (it was cut off): it is passed over and its file fitted again"
            << (removed ? "; the cut line is removed from the output" : "") << '\n';
    }
    if (fd >= 0) {
        const std::optional<char> last = LastByteOf(fd);
        if (last && *last != '\n') out << '\n';
    }
    return done;
}

// The files of the batch in order, less those an earlier batch finished, or the usage error of
// a list that cannot be read.
std::vector<BatchEntry> BatchFiles(const FitCommandOptions& options, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> files = options.files;
    if (options.filesFrom) {
        std::vector<std::string> listed;
        if (*options.filesFrom == "-") {
            listed = ReadFileList(std::cin);
        } else {
            const std::string& name = *options.filesFrom;
            std::error_code ec;
            if (std::filesystem::is_directory(name, ec))
                throw UsageError("cannot read the file list '" + name + "': " + ErrnoText(EISDIR));
            std::ifstream list(name);
            if (!list) throw UsageError("cannot read the file list '" + name + "'");
            listed = ReadFileList(list);
            if (list.bad()) throw UsageError("cannot read the file list '" + name + "'");
        }
        files.insert(files.end(), listed.begin(), listed.end());
    }
    BatchDone done;
    if (options.resume) done = ResumeFrom(*options.resume, out, err);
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
    // What the threads' fits take as Ctrl-C: Ctrl-C itself (passed on while this thread waits
    // for outcomes) or an output that can no longer be written.
    std::atomic<bool> stop{false};
    const auto interruptRequested = [&] {
        return stop.load(std::memory_order_relaxed) ||
               (console.interrupt != nullptr && console.interrupt->load(std::memory_order_relaxed));
    };

    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(workers));
    const auto work = [&](std::size_t w) {
        const RunConsole workerConsole{console.err, false, &stop, &cancellable[w]};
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
    };
    for (std::size_t w = 0; w < static_cast<std::size_t>(workers); ++w) {
        try {
            threads.emplace_back(work, w);
        } catch (const std::system_error&) {
            // The system makes no more threads: those made do the work. None made: this thread
            // does it alone, as a batch without --across-files would.
            std::lock_guard lock(mutex);
            working -= workers - static_cast<int>(w);
            break;
        }
    }
    if (threads.empty()) return kNoThreadMade;

    const auto relayCancellable = [&] {
        if (console.interrupt != nullptr && console.interrupt->load(std::memory_order_relaxed)) stop.store(true);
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
    bool outputFailed = false;
    for (std::size_t file = 0; file < total && !interrupted && !outputFailed; ++file) {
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
            if (!out) {
                outputFailed = true;
                break;
            }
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
            outputFailed = !out;
            if (outputFailed) break;
            failed = failed || outcome.status != kExitDone;
        }
        if (interrupted || outputFailed) break;
        progress.fileDone(failed);
        // Every block of the file is written: no thread reads it any more.
        lock.lock();
        slot.opened.reset();
    }
    if (outputFailed) {
        // The fits in progress are cancelled and no further work starts: nothing can be written.
        std::lock_guard lock(mutex);
        stop.store(true);
        workReady.notify_all();
    }
    threads.clear();  // after Ctrl-C the fits still in progress end at their next iteration
    if (console.cancellable != nullptr) console.cancellable->store(false);
    if (outputFailed) return kExitError;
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
        ++done.lines;
        done.holdsNul = done.holdsNul || line.find('\0') != std::string::npos;
        // getline ends at the end of the bytes with eof set: that line had no line end.
        if (earlier.eof()) {
            done.lastLineCut = true;
            break;
        }
        done.wholeLinesBytes += line.size() + 1;
        const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string()) continue;
        const std::string file = entry["file"].get<std::string>();
        if (!entry.contains("block")) {
            done.files.insert(file);
            ++done.batchLines;
            continue;
        }
        const nlohmann::json& block = entry["block"];
        if (block.is_number_unsigned() && block.get<std::uint64_t>() >= 1 &&
            block.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            done.blocks.emplace(file, static_cast<int>(block.get<std::uint64_t>()));
            ++done.batchLines;
        }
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
        entries = BatchFiles(options, out, console.err);
    } catch (const UsageError& e) {
        WriteError(out, console.err, options.json, e.what());
        return kExitUsage;
    }

    BatchProgress progress(console, static_cast<int>(entries.size()));
    // One thread a file at most: more would wait for work that never comes.
    const int workers = options.acrossFiles ? static_cast<int>(std::min<std::size_t>(
                                                  static_cast<std::size_t>(JobCount(options)), entries.size()))
                                            : 1;
    if (workers > 1) {
        const int status = RunAcrossFiles(options, entries, workers, out, console, progress);
        if (status != kNoThreadMade) return status;
    }

    const int jobs = options.acrossFiles ? 1 : options.jobs;
    for (const BatchEntry& entry : entries) {
        const OpenedFile opened = OpenFileOfBatch(options, entry, console);
        if (opened.failure) {
            WriteOutcome(out, console.err, options.json, entry.file, std::nullopt, {}, *opened.failure);
            if (!out) return kExitError;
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
            if (!out) return kExitError;  // nothing more can be written: fitting on would be lost
            failed = failed || outcome.status != kExitDone;
        }
        progress.fileDone(failed);
    }
    return progress.failed() > 0 ? kExitLoadFailed : kExitDone;
}

} // namespace kardel::cli
