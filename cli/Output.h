// What kardel-fit prints: the model table, the lag table, the JSON object, errors and the
// progress bar.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/Modes.h"
#include "cli/Options.h"
#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"

namespace kardel::cli {

// The stream buffer of kardel-fit's standard output: what is written waits until the stream is
// flushed, then goes to the descriptor in one write(2) (more only where the system takes less at
// once, as a pipe may). A line flushed on its own therefore reaches a file whole or not at all
// when the program is ended between lines. A write that fails after taking part of the text
// into a regular file (a full disk, a file-size limit) takes that part back, so that the file
// ends where the last whole flush ended; the failure leaves errno set and the stream bad.
class DescriptorBuffer final : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}
    [[nodiscard]] int fd() const { return fd_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    int fd_;
    std::string pending_;
    bool failed_ = false;
};

// The descriptor behind `out` when it writes through a DescriptorBuffer, else -1.
[[nodiscard]] int DescriptorOf(const std::ostream& out);

// JSON text of `value`. Arguments and cell texts are bytes: a byte that is not UTF-8 becomes
// U+FFFD instead of aborting the output.
[[nodiscard]] std::string DumpJson(const nlohmann::json& value);
// The same for an object whose keys keep the order they were made in.
[[nodiscard]] std::string DumpJson(const nlohmann::ordered_json& value);

// The shortest text that reads back as the same double (as JSON numbers are printed too).
[[nodiscard]] std::string RoundTrip(double x);

// The ticked rows as {"Name": {"cc": text, "a": text}} (no "a" for a type of one parameter).
[[nodiscard]] nlohmann::json RowsJson(const ModelRows& rows);

// The totals of a fitting run into the JSON object `result`: best_error, starts,
// starts_computed, starts_reused, objective_evaluations and seconds.
void AddRunTotalsJson(nlohmann::json& result, const RunTotals& run);
// "permissible": true and the "bounds" of a permissible fit (range_max: raw distance).
void AddPermissibleJson(nlohmann::json& result, double rangeBound);

// The model table as text: one line per structure row with its check box and cells.
void PrintTable(std::ostream& out, const ModelRows& rows);

// MaxGamma and the lag table (normalised) as text.
void PrintLags(std::ostream& out, const VariogramData& data);

// The lag table as a JSON array, written straight to the stream.
void WriteLagsJson(std::ostream& out, const VariogramData& data);

// The line that heads a block of a file of several in the text output, without its line end:
// "Block        2  <title>".
[[nodiscard]] std::string BlockHeading(std::size_t number, const std::string& title);

// --lags on a file of several blocks: for each block its number and title, then its MaxGamma and
// lag table as a file holding the block alone prints them; with --json one object whose "blocks"
// array holds {"title", "count", "max_gamma", "lags"} for each ("error" in place of "lags" for a
// block that cannot be loaded). Returns false when some block cannot be loaded.
bool WriteBlocksReport(std::ostream& out, const FitCommandOptions& options, const std::vector<VariogramBlock>& blocks);

// --residuals: the value of the "residuals" key (null for a table without a complete model), and
// the text table.
[[nodiscard]] nlohmann::json ResidualsJson(const std::optional<std::vector<ResidualRow>>& rows, Criterion criterion);
void PrintResiduals(std::ostream& out, const std::optional<std::vector<ResidualRow>>& rows, Criterion criterion);

// The run summary of `mode` as the JSON value of the "summary" key.
[[nodiscard]] nlohmann::json SummaryJson(const RunReport& report);

// The warnings of `mode` as the JSON value of the "warnings" key: [{"code", "message", ...}].
[[nodiscard]] nlohmann::json WarningsJson(const ModeResult& mode, double maxGamma);

// The summary and the warnings as text, for --summary.
void PrintSummary(std::ostream& out, const ModeResult& mode, double maxGamma);

// The result of a mode on `out`: the JSON object with --json, the table and the Fit Error line
// otherwise, with the lags for --lags and the closing message.
void WriteReport(std::ostream& out, const FitCommandOptions& options, const VariogramData& data,
                 const ModeResult& mode);

// An error: {"error": message} on `out` with --json, the message on `err` otherwise.
void WriteError(std::ostream& out, std::ostream& err, bool asJson, const std::string& message);

// Ends every path: flushes `out` and returns `status`, or the output error status 3 with the
// reason on `err` when `out` could not be written (errno as the caller left it set to 0 first),
// the message naming `program`.
[[nodiscard]] int FinishOutput(std::ostream& out, std::ostream& err, int status, const char* program = "kardel-fit");

} // namespace kardel::cli
