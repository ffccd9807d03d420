// kardel-fit's output: the texts and JSON of the table, the lags and the result, byte for byte
// as scripts read them.
#include "cli/Output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "cli/ExitStatus.h"
#include "core/fit/PermissibleFit.h"
#include "core/model/StructureType.h"
#include "shell/LoadCommand.h"
#include "shell/ModelTable.h"
#include "shell/MessageSink.h"
#include "shell/RunReportText.h"

namespace kardel::cli {

using nlohmann::json;

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_.push_back(traits_type::to_char_type(c));
    return c;
}

std::streamsize DescriptorBuffer::xsputn(const char* s, std::streamsize n)
{
    pending_.append(s, static_cast<std::size_t>(n));
    return n;
}

int DescriptorBuffer::sync()
{
    // After a failed write nothing more is written: a later line would follow a hole.
    if (failed_) {
        pending_.clear();
        return -1;
    }
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t written = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        const int cause = written == 0 ? ENOSPC : errno;
        // Part of the text in a regular file, at its end: cut it off again.
        struct stat st {};
        const off_t position = ::lseek(fd_, 0, SEEK_CUR);
        if (done > 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && position == st.st_size &&
            ::ftruncate(fd_, st.st_size - static_cast<off_t>(done)) == 0)
            (void)::lseek(fd_, st.st_size - static_cast<off_t>(done), SEEK_SET);
        pending_.clear();
        failed_ = true;
        errno = cause;
        return -1;
    }
    pending_.clear();
    return 0;
}

int DescriptorOf(const std::ostream& out)
{
    const auto* buffer = dynamic_cast<const DescriptorBuffer*>(out.rdbuf());
    return buffer != nullptr ? buffer->fd() : -1;
}

// The text carries no line end, and for an object its last character is the closing brace.
// WriteReport and WriteBlocksReport cut that brace off to append the lags, so anything added after
// it here would break their JSON.
std::string DumpJson(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string DumpJson(const nlohmann::ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string RoundTrip(double x)
{
    // The shortest text of a double has at most 24 characters, as in -1.7976931348623157e+308, so
    // the conversion cannot run out of room. std::to_chars writes no terminating zero, hence the
    // string is built from the two pointers.
    char buffer[32];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, res.ptr);
}

json RowsJson(const ModelRows& rows)
{
    json result = json::object();
    for (const StructureTypeInfo& info : kStructureTypes) {
        const ReportRow& row = rows.of(info.type);
        if (!row.ticked) continue;
        json cells = {{"cc", row.cc}};
        if (info.parameterCount != 1) cells["a"] = row.a;
        result[std::string(info.name)] = cells;
    }
    return result;
}

// With 100 starts made and 30 of them reused, starts_computed is 70. The keys are added to
// whatever `result` already holds.
void AddRunTotalsJson(json& result, const RunTotals& run)
{
    result["best_error"] = run.bestError;
    result["starts"] = run.startsMade;
    result["starts_computed"] = run.startsMade - run.startsReused;
    result["starts_reused"] = run.startsReused;
    result["objective_evaluations"] = run.evaluations;
    result["objective_evaluations_reused"] = run.evaluationValuesReused;
    result["seconds"] = run.seconds;
}

void PrintTable(std::ostream& out, const ModelRows& rows)
{
    char line[160];
    std::snprintf(line, sizeof line, "%-12s %-4s %-20s %s\n", kModelHeaderText, "", "Cc", "a");
    out << line;
    for (const StructureTypeInfo& info : kStructureTypes) {
        const ReportRow& row = rows.of(info.type);
        std::snprintf(line, sizeof line, "%-12s %-4s %-20s %s\n", RowHeader(RowOf(info.type)), row.ticked ? "[x]" : "[ ]",
                      row.cc.c_str(), row.a.c_str());
        out << line;
    }
}

// The columns of 24 hold the longest text RoundTrip can give, so the table stays aligned. Entries
// are numbered from 0, as LagTable indexes them.
void PrintLags(std::ostream& out, const VariogramData& data)
{
    out << "MaxGamma " << RoundTrip(data.maxGamma()) << '\n';
    char line[160];
    std::snprintf(line, sizeof line, "%6s %24s %24s %10s\n", "Entry", "Distance", "Gamma", "Pairs");
    out << line;
    const auto entries = data.lags.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::snprintf(line, sizeof line, "%6zu %24s %24s %10d\n", i, RoundTrip(entries[i].distance).c_str(),
                      RoundTrip(entries[i].gamma).c_str(), entries[i].pairs);
        out << line;
    }
}

// A tree of 100001 JSON objects would cost tens of megabytes: the array is written as it goes.
void WriteLagsJson(std::ostream& out, const VariogramData& data)
{
    // An empty table gives []. The members are numbers under fixed names, so nothing here needs
    // the escaping that DumpJson does.
    out << '[';
    bool first = true;
    for (const LagEntry& e : data.lags.entries()) {
        out << (first ? "" : ",") << R"({"distance":)" << RoundTrip(e.distance) << R"(,"gamma":)"
            << RoundTrip(e.gamma) << R"(,"pairs":)" << e.pairs << '}';
        first = false;
    }
    out << ']';
}

std::string BlockHeading(std::size_t number, const std::string& title)
{
    return "Block        " + std::to_string(number) + "  " + title;
}

// The blocks are loaded one after the other into the same `data`, so each one must be printed
// before the next is loaded. A block that fails does not end the loop: its error takes its place
// in the output and the return value remembers it.
bool WriteBlocksReport(std::ostream& out, const FitCommandOptions& options, const std::vector<VariogramBlock>& blocks)
{
    bool allLoaded = true;
    VariogramData data;
    if (options.json) out << R"({"blocks":[)";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const VariogramBlock& block = blocks[i];
        // A new sink for each block makes messages.front() the first message of this block and not
        // one left by an earlier block.
        RecordingMessageSink sink;
        const bool loaded = LoadChosenBlock(block, data, sink);
        allLoaded = allLoaded && loaded;
        if (options.json) {
            json item = {{"title", block.title}, {"count", block.lagCount()}, {"max_gamma", block.maxGamma()}};
            if (!loaded) item["error"] = sink.messages.empty() ? std::string(kFileErrorsText) : sink.messages.front();
            std::string text = DumpJson(item);
            // The comma goes before each item but the first, whether or not the item loaded.
            out << (i == 0 ? "" : ",");
            if (loaded) {
                text.pop_back();  // the closing brace: the lags follow as the last member
                out << text << R"(,"lags":)";
                WriteLagsJson(out, data);
                out << '}';
            } else {
                out << text;
            }
            continue;
        }
        out << BlockHeading(i + 1, block.title) << '\n';
        if (loaded) PrintLags(out, data);
        else out << (sink.messages.empty() ? std::string(kFileErrorsText) : sink.messages.front()) << '\n';
    }
    if (options.json) out << "]}\n";
    return allLoaded;
}

namespace {

// A number, or null where there is none.
json OptionalNumber(const std::optional<double>& value)
{
    return value ? json(*value) : json(nullptr);
}

// The "summary" and "warnings" keys of a fitting run.
void AddReportJson(json& result, const ModeResult& mode, double maxGamma)
{
    // Without a report both keys are absent, not null.
    if (!mode.report) return;
    result["summary"] = SummaryJson(*mode.report);
    result["warnings"] = WarningsJson(mode, maxGamma);
}

} // namespace

json ResidualsJson(const std::optional<std::vector<ResidualRow>>& rows, Criterion criterion)
{
    if (!rows) return nullptr;  // the table describes no complete model
    json list = json::array();
    for (const ResidualRow& row : *rows) {
        json item = {{"lag", row.lag},           {"distance", row.distance}, {"value", row.value},
                     {"model_value", row.model}, {"residual", row.residual}, {"pairs", row.pairs}};
        if (criterion == Criterion::WeightedLeastSquares) item["weighted_residual"] = OptionalNumber(row.weighted);
        list.push_back(item);
    }
    return list;
}

void PrintResiduals(std::ostream& out, const std::optional<std::vector<ResidualRow>>& rows, Criterion criterion)
{
    if (!rows) {
        out << "Residuals    none: the table describes no complete model\n";
        return;
    }
    // Columns of the widest cell, right-aligned.
    std::vector<std::vector<std::string>> lines{ResidualHeaders(criterion)};
    for (const ResidualRow& row : *rows) lines.push_back(ResidualCells(row, criterion));
    std::vector<std::size_t> widths(lines.front().size(), 0);
    for (const auto& line : lines)
        for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i)
            text += (i > 0 ? "  " : "") + std::string(widths[i] - line[i].size(), ' ') + line[i];
        out << text << '\n';
    }
}

json SummaryJson(const RunReport& r)
{
    json ends = {{StartEndKey(StartEnd::Converged), r.ends.converged},
                 {StartEndKey(StartEnd::DirectionVanished), r.ends.directionVanished},
                 {StartEndKey(StartEnd::UpdateBrokeDown), r.ends.updateBrokeDown},
                 {StartEndKey(StartEnd::IterationLimit), r.ends.iterationLimit},
                 {StartEndKey(StartEnd::Cancelled), r.ends.cancelled}};
    json summary = {{"starts", r.startsMade},
                    {"starts_at_best", r.startsAtBest},
                    {"best_start_lags", r.bestStartLags},
                    {"best_error", r.bestError},
                    {"median_error", r.medianError},
                    {"worst_error", r.worstError},
                    {"start_ends", ends},
                    {"objective_evaluations", r.evaluations},
                    {"seconds", r.seconds}};
    if (r.refinement) summary["refinement"] = true;
    if (r.quality) {
        summary["rmse"] = r.quality->rmse;
        summary["r_squared"] = OptionalNumber(r.quality->rSquared);
        summary["other_criterion"] = Info(r.quality->otherCriterion).key;
        summary["other_error"] = OptionalNumber(r.quality->otherError);
    }
    return summary;
}

// Without warnings the value is an empty array. "structure" is added for a structure index of 0 or
// more, and "model_rises" for a negative contribution alone.
json WarningsJson(const ModeResult& mode, double maxGamma)
{
    json warnings = json::array();
    for (const FitWarning& w : mode.warnings) {
        json item = {{"code", WarningKey(w.kind)}, {"message", WarningSentence(w, maxGamma)}};
        if (w.structure >= 0) item["structure"] = Info(w.type).name;
        if (w.kind == FitWarningKind::NegativeContribution) item["model_rises"] = w.modelRises;
        warnings.push_back(item);
    }
    return warnings;
}

void AddPermissibleJson(nlohmann::json& result, double rangeBound)
{
    result["permissible"] = true;
    result["bounds"] = {{"contribution_min", 0}, {"range_max", rangeBound}, {"exponent_min", 0}, {"exponent_max", 2}};
}

void PrintSummary(std::ostream& out, const ModeResult& mode, double maxGamma)
{
    if (!mode.report) return;
    out << RunSummaryText(RunReportWithWarnings{*mode.report, mode.warnings, maxGamma});
}

void WriteReport(std::ostream& out, const FitCommandOptions& options, const VariogramData& data,
                 const ModeResult& mode)
{
    // The model table is printed unless the lags are all that was asked for.
    const bool showsModel = !options.lags || options.cc.has_value();
    if (options.json) {
        json result = {{"count", data.lags.count()}, {"max_gamma", data.maxGamma()}, {"method", options.method}};
        if (mode.run) AddRunTotalsJson(result, *mode.run);
        if (showsModel) {
            result["rows"] = RowsJson(mode.rows);
            result["fit_error"] = mode.fitErrorText;
        }
        if (!mode.message.empty()) result["message"] = mode.message;
        if (options.permissible && (!options.cc || options.refine) && !options.lags) {
            const LagTable* tables[] = {&data.lags};
            AddPermissibleJson(result, PermissibleRangeBound(tables, FitOptionsOf(options)));
        }
        AddReportJson(result, mode, data.maxGamma());
        if (options.residuals) result["residuals"] = ResidualsJson(mode.residuals, CriterionOf(options));
        std::string text = DumpJson(result);
        if (options.lags) {
            text.pop_back();  // the closing brace: the lags follow as the last member
            out << text << R"(,"lags":)";
            WriteLagsJson(out, data);
            out << "}\n";
        } else {
            out << text << '\n';
        }
        return;
    }

    if (options.lags) PrintLags(out, data);
    if (showsModel) {
        PrintTable(out, mode.rows);
        out << "Fit Error    " << mode.fitErrorText << "  (" << Info(CriterionOf(options)).name << ")\n";
    }
    if (!mode.message.empty()) out << mode.message << '\n';
    if (options.summary) PrintSummary(out, mode, data.maxGamma());
    if (options.residuals) PrintResiduals(out, mode.residuals, CriterionOf(options));
}

// It takes a flag instead of the options, so an error of the parse itself, which leaves no
// options, can be reported the same way.
void WriteError(std::ostream& out, std::ostream& err, bool asJson, const std::string& message)
{
    if (asJson) out << DumpJson(nlohmann::json{{"error", message}}) << '\n';
    else err << message << '\n';
}

int FinishOutput(std::ostream& out, std::ostream& err, int status, const char* program)
{
    out.flush();
    if (out) return status;
    const int cause = errno;
    err << program << ": cannot write the output"
        << (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()) << '\n';
    return kExitError;
}

} // namespace kardel::cli
