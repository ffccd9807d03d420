#include "cli/Batch.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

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

    // The fits draw no bar of their own: the batch's bar stands for them.
    const RunConsole fileConsole{console.err, false, console.interrupt, console.cancellable};
    const auto started = std::chrono::steady_clock::now();
    const int total = static_cast<int>(files.size());
    int done = 0, failed = 0;
    if (console.progress) DrawBatchProgress(console.err, 0, total, 0, 0);
    for (const std::string& file : files) {
        FitCommandOptions one = options;
        one.file = file;
        one.files = {file};
        std::ostringstream result, messages;
        const RunConsole quiet{messages, false, fileConsole.interrupt, fileConsole.cancellable};
        const int status = RunOneFile(one, options.json, result, quiet);
        if (status == kExitInterrupted) {
            if (console.progress) console.err << '\n';
            return kExitInterrupted;  // the cancelled file is not written: a resume fits it again
        }
        if (status != kExitDone) ++failed;
        if (options.json) {
            std::string line = result.str();
            if (!line.empty() && line.back() == '\n') line.pop_back();
            out << WithFileMember(line, file) << '\n';
        } else {
            out << "File         " << file << '\n' << result.str();
            if (status != kExitDone) console.err << file << ": " << messages.str();
        }
        out.flush();
        ++done;
        if (console.progress) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            DrawBatchProgress(console.err, done, total, failed, elapsed.count() / done * (total - done));
        }
    }
    return failed > 0 ? kExitLoadFailed : kExitDone;
}

} // namespace kardel::cli
