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
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/KardelFit.h"
#include "cli/Output.h"

namespace kardel::cli {
namespace {

// The files of the batch in order, or the usage error of a list that cannot be read.
std::vector<std::string> BatchFiles(const FitCommandOptions& options)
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
    if (options.resume) {
        // No earlier output yet: nothing is done.
        std::ifstream earlier(*options.resume);
        if (earlier) {
            const std::set<std::string> done = FilesDone(earlier);
            std::erase_if(files, [&done](const std::string& f) { return done.contains(f); });
        }
    }
    return files;
}

// What one file of a batch left: its exit status, its report or JSON line, and what it wrote on
// the console's stream (its error in a text batch).
struct FileOutcome {
    int status = kExitDone;
    std::string result;
    std::string messages;
};

// Fits one file of the batch with the batch's options on `jobs` threads. The fit draws no bar of
// its own: the batch's bar stands for it.
FileOutcome FitFileOfBatch(const FitCommandOptions& options, const std::string& file, int jobs, const RunConsole& console)
{
    FitCommandOptions one = options;
    one.file = file;
    one.files = {file};
    one.jobs = jobs;
    std::ostringstream result, messages;
    const RunConsole quiet{messages, false, console.interrupt, console.cancellable};
    FileOutcome outcome;
    try {
        outcome.status = RunOneFile(one, options.json, result, quiet);
    } catch (const std::exception& e) {
        // An error beyond those of the fit (memory) fails this file; the batch goes on.
        result.str({});
        messages.str({});
        WriteError(result, messages, options.json, e.what());
        outcome.status = kExitError;
    }
    outcome.result = result.str();
    outcome.messages = messages.str();
    return outcome;
}

// The result of one file: with --json its line with the "file" member first; as text its report
// after a "File" line, and its error on `err`.
void WriteOutcome(std::ostream& out, std::ostream& err, bool asJson, const std::string& file, const FileOutcome& outcome)
{
    if (asJson) {
        std::string line = outcome.result;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        out << WithFileMember(line, file) << '\n';
    } else {
        out << "File         " << file << '\n' << outcome.result;
        if (outcome.status != kExitDone) err << file << ": " << outcome.messages;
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

// The batch on `workers` threads, each fitting one file at a time on its own thread. The
// outcomes are written on this thread in the order of the files, each once it and every file
// before it are done. Ctrl-C cancels the fits in progress and starts no further file; the
// outcomes written by then stand, the rest is left to a resume.
int RunAcrossFiles(const FitCommandOptions& options, const std::vector<std::string>& files, int workers,
                   std::ostream& out, const RunConsole& console, BatchProgress& progress)
{
    const std::size_t total = files.size();
    std::vector<std::optional<FileOutcome>> outcomes(total);
    // Ctrl-C cancels while any thread's fit can be cancelled, as it does for one fit.
    std::deque<std::atomic<bool>> cancellable(static_cast<std::size_t>(workers));
    std::mutex mutex;
    std::condition_variable outcomeReady;
    std::atomic<std::size_t> nextFile{0};
    int working = workers;
    const auto interruptRequested = [&console] {
        return console.interrupt != nullptr && console.interrupt->load(std::memory_order_relaxed);
    };

    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < static_cast<std::size_t>(workers); ++w) {
        threads.emplace_back([&, w] {
            const RunConsole fileConsole{console.err, false, console.interrupt, &cancellable[w]};
            while (!interruptRequested()) {
                const std::size_t i = nextFile.fetch_add(1);
                if (i >= total) break;
                FileOutcome outcome = FitFileOfBatch(options, files[i], 1, fileConsole);
                const std::lock_guard lock(mutex);
                outcomes[i] = std::move(outcome);
                outcomeReady.notify_all();
            }
            const std::lock_guard lock(mutex);
            --working;
            outcomeReady.notify_all();
        });
    }

    const auto relayCancellable = [&] {
        if (console.cancellable == nullptr) return;
        bool any = false;
        for (const std::atomic<bool>& flag : cancellable) any = any || flag.load();
        console.cancellable->store(any);
    };
    bool interrupted = false;
    for (std::size_t i = 0; i < total && !interrupted; ++i) {
        std::unique_lock lock(mutex);
        while (!outcomes[i] && working > 0) {
            relayCancellable();
            outcomeReady.wait_for(lock, std::chrono::milliseconds(50));
        }
        // No outcome and no thread left: the threads stopped at Ctrl-C before this file.
        if (!outcomes[i]) {
            interrupted = true;
            break;
        }
        const FileOutcome outcome = std::move(*outcomes[i]);
        outcomes[i].reset();
        lock.unlock();
        relayCancellable();
        // The cancelled file is not written: a resume fits it again.
        interrupted = outcome.status == kExitInterrupted;
        if (interrupted) break;
        WriteOutcome(out, console.err, options.json, files[i], outcome);
        progress.fileDone(outcome.status != kExitDone);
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

std::set<std::string> FilesDone(std::istream& earlier)
{
    std::set<std::string> done;
    std::string line;
    while (std::getline(earlier, line)) {
        const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.contains("file") && entry["file"].is_string())
            done.insert(entry["file"].get<std::string>());
    }
    return done;
}

std::string WithFileMember(const std::string& jsonLine, const std::string& file)
{
    const std::string member = DumpJson(nlohmann::json(file));
    // The line is one object: "{" then its members, or "{}".
    const bool empty = jsonLine.size() >= 2 && jsonLine[1] == '}';
    return "{\"file\":" + member + (empty ? "" : ",") + jsonLine.substr(1);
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
    std::vector<std::string> files;
    try {
        files = BatchFiles(options);
    } catch (const UsageError& e) {
        WriteError(out, console.err, options.json, e.what());
        return kExitUsage;
    }

    BatchProgress progress(console, static_cast<int>(files.size()));
    const int workers = options.acrossFiles ? static_cast<int>(std::min<std::size_t>(JobCount(options), files.size())) : 1;
    if (workers > 1) return RunAcrossFiles(options, files, workers, out, console, progress);

    for (const std::string& file : files) {
        const FileOutcome outcome = FitFileOfBatch(options, file, options.acrossFiles ? 1 : options.jobs, console);
        if (outcome.status == kExitInterrupted) {
            progress.interrupted();
            return kExitInterrupted;  // the cancelled file is not written: a resume fits it again
        }
        WriteOutcome(out, console.err, options.json, file, outcome);
        progress.fileDone(outcome.status != kExitDone);
    }
    return progress.failed() > 0 ? kExitLoadFailed : kExitDone;
}

} // namespace kardel::cli
