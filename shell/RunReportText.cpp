#include "shell/RunReportText.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "core/model/StructureType.h"
#include "core/io/VariogramReader.h"
#include "core/fit/PermissibleFit.h"

namespace kardel {
namespace {

// Six significant digits, with "." as the decimal separator whatever the locale: 0.1234567 gives
// "0.123457" and 1234567 gives "1.23457e+06". At this precision the longest result is far shorter
// than the buffer, so the error code is not tested.
std::string Number(double x)
{
    char buffer[32];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 6);
    return std::string(buffer, res.ptr);
}

// The warning holds a zero-based index; readers see it counted from 1, so index 0 reads
// "(structure 1)".
std::string StructureName(const FitWarning& w)
{
    return std::string(Info(w.type).name) + " (structure " + std::to_string(w.structure + 1) + ")";
}

// A line of the text summary: the label in a column of its own, then the text.
std::string Labelled(const std::string& label, const std::string& text)
{
    constexpr std::size_t kLabelColumn = 13;
    std::string line = label;
    // "Starts" gets 7 spaces to reach column 13. A label of 13 characters or more still gets one
    // space, so label and text never run together.
    line.resize(std::max(kLabelColumn, label.size() + 1), ' ');
    return line + text + "\n";
}

// "No start converged: every start ended because the update broke down (12) or the iteration
// limit was reached (3)." Each way a start ended, with its count when there are several.
std::string NoStartConvergedSentence(const StartEndCounts& ends)
{
    const std::pair<std::int32_t, const char*> ways[] = {
        {ends.directionVanished, "the search direction vanished"},
        {ends.updateBrokeDown, "the update broke down"},
        {ends.iterationLimit, "the iteration limit was reached"},
        {ends.cancelled, "the run was cancelled"},
    };
    int kinds = 0;
    for (const auto& way : ways) kinds += way.first > 0 ? 1 : 0;
    std::string because;
    int listed = 0;
    for (const auto& [count, text] : ways) {
        if (count == 0) continue;
        ++listed;
        if (listed > 1) because += listed == kinds ? " or " : ", ";
        because += text;
        if (kinds > 1) because += " (" + std::to_string(count) + ")";
    }
    return "No start converged: every start ended because " + because +
           "; the best model may not be a minimum of the fit error.";
}

} // namespace

std::string_view WarningKey(FitWarningKind kind)
{
    switch (kind) {
    case FitWarningKind::NegativeContribution: return "negative_contribution";
    case FitWarningKind::NonPositiveSill: return "non_positive_sill";
    case FitWarningKind::RangeBeyondData: return "range_beyond_data";
    case FitWarningKind::RangeBelowFirstLag: return "range_below_first_lag";
    case FitWarningKind::PowerExponentAtBound: return "power_exponent_at_bound";
    case FitWarningKind::BestFoundOnce: return "best_found_once";
    case FitWarningKind::NoStartConverged: return "no_start_converged";
    case FitWarningKind::MinorLongerThanMajor: return "minor_longer_than_major";
    case FitWarningKind::ContributionAtZero: return "contribution_at_zero";
    case FitWarningKind::RangeAtBound: return "range_at_bound";
    }
    return "unknown";
}

std::string_view StartEndKey(StartEnd end)
{
    switch (end) {
    case StartEnd::Converged: return "converged";
    case StartEnd::DirectionVanished: return "direction_vanished";
    case StartEnd::UpdateBrokeDown: return "update_broke_down";
    case StartEnd::IterationLimit: return "iteration_limit";
    case StartEnd::Cancelled: return "cancelled";
    }
    return "unknown";
}

std::string WarningSentence(const FitWarning& w, double maxGamma)
{
    switch (w.kind) {
    case FitWarningKind::NegativeContribution:
        return "The " + StructureName(w) + " has a negative contribution (" + Number(DenormaliseGamma(w.value, maxGamma)) +
               "); " +
               (w.modelRises ? "the model still rises everywhere over the lags."
                             : "the model decreases somewhere over the lags, which a variogram cannot do.");
    case FitWarningKind::NonPositiveSill:
        return "The total sill is " + Number(DenormaliseGamma(w.value, maxGamma)) +
               ": a variogram model needs a sill above 0.";
    case FitWarningKind::RangeBeyondData:
        return "The range of the " + StructureName(w) + " (" + Number(w.value) +
               ") is beyond three times the largest lag distance: the data do not show where the model levels off.";
    case FitWarningKind::RangeBelowFirstLag:
        return "The range of the " + StructureName(w) + " (" + Number(w.value) +
               ") is shorter than the first lag: the structure acts as a second nugget.";
    case FitWarningKind::PowerExponentAtBound:
        return "The exponent of the " + StructureName(w) + " (" + Number(w.value) +
               ") is at or beyond the bounds 0 and 2 of the power model.";
    case FitWarningKind::BestFoundOnce:
        return "Only one start reached the best fit error: another start may find a different model.";
    case FitWarningKind::NoStartConverged: return NoStartConvergedSentence(w.ends);
    case FitWarningKind::MinorLongerThanMajor:
        return "For the " + StructureName(w) + ", " + kMinorLongerThanMajorText + " (" + w.longerName + " " +
               Number(w.value) + " > " + w.shorterName + " " + Number(w.shorterRange) + ").";
    case FitWarningKind::ContributionAtZero:
        return "The contribution of the " + StructureName(w) +
               " is at its bound 0: the data do not support this structure.";
    case FitWarningKind::RangeAtBound:
        return "The range of the " + StructureName(w) + " (" + Number(w.value) +
               ") is at the bound of the permissible fit: the data do not show where the model levels off.";
    }
    return {};
}

RunReportWithWarnings MakeRunReportWithWarnings(const FitSummary& summary, const VariogramData& data,
                                                const FitOptions& options, double seconds)
{
    RunReportWithWarnings run;
    run.report = MakeRunReport(summary, data.lags, data.maxGamma(), options, seconds);
    run.warnings = FindFitWarnings(summary, run.report, data.lags, options.roundDigits);
    if (options.permissible) {
        // The bounds the best model touches (an exponent's bound is among the warnings already).
        const LagTable* tables[] = {&data.lags};
        for (const FitWarning& w : FindBoundsTouched(summary, PermissibleRangeBound(tables, options), options.roundDigits))
            run.warnings.push_back(w);
    }
    run.maxGamma = data.maxGamma();
    return run;
}

std::vector<FitWarning> FindDirectionalRangeWarnings(const DirectionalModel& model, const DirectionalData& data)
{
    std::vector<FitWarning> warnings;
    // The export's ranges in order: a_hmax, then a_hmin (Major where Minor is unused), then a_vert.
    const bool minor = data.uses(Role::Minor);
    const std::span<const DirectionalStructure> used = model.used();
    for (std::size_t i = 0; i < used.size(); ++i) {
        const DirectionalStructure& s = used[i];
        if (ParameterCountOf(s.type) == 1 || !Info(s.type).hasRange) continue;
        const auto warn = [&](Role longer, const char* longerName, Role shorter, const char* shorterName) {
            const double a = s.a[Index(longer)];
            const double b = s.a[Index(shorter)];
            if (!(a > b)) return;
            FitWarning w{FitWarningKind::MinorLongerThanMajor, static_cast<std::int32_t>(i), s.type, a};
            w.shorterRange = b;
            w.longerName = longerName;
            w.shorterName = shorterName;
            warnings.push_back(w);
        };
        if (minor) warn(Role::Minor, "a_hmin", Role::Major, "a_hmax");
        if (data.uses(Role::Vertical))
            minor ? warn(Role::Vertical, "a_vert", Role::Minor, "a_hmin") : warn(Role::Vertical, "a_vert", Role::Major, "a_hmax");
    }
    return warnings;
}

RunReportWithWarnings MakeDirectionalRunReportWithWarnings(const DirectionalSummary& summary, const DirectionalData& data,
                                                           const FitOptions& options, double seconds)
{
    // The counts and errors of the joint run; the model's quality and warnings along Major.
    FitSummary run = summary.run;
    run.bestModel = summary.bestModel.along(Role::Major);
    RunReportWithWarnings report;
    const LagTable& major = data.lags(Role::Major);
    report.report = MakeRunReport(run, major, data.maxGamma(), options, seconds);
    report.warnings = FindFitWarnings(run, report.report, major, options.roundDigits);
    if (run.hasResult())
        for (const FitWarning& w : FindDirectionalRangeWarnings(summary.bestModel, data)) report.warnings.push_back(w);
    if (options.permissible && run.hasResult()) {
        // The bounds the best model touches: its contributions once, its ranges along every role.
        std::vector<const LagTable*> tables;
        for (const Role role : data.usedRoles()) tables.push_back(&data.lags(role));
        const double bound = PermissibleRangeBound(tables, options);
        for (const Role role : data.usedRoles()) {
            FitSummary along = run;
            along.bestModel = summary.bestModel.along(role);
            for (const FitWarning& w : FindBoundsTouched(along, bound, options.roundDigits))
                if (role == Role::Major || w.kind == FitWarningKind::RangeAtBound) report.warnings.push_back(w);
        }
    }
    report.maxGamma = data.maxGamma();
    return report;
}

std::vector<ReportLine> RunReportLines(const RunReport& r)
{
    std::vector<ReportLine> lines;
    std::string starts = std::to_string(r.startsMade) + " made, " + std::to_string(r.startsAtBest) + " reached the best";
    if (r.refinement) {
        starts = kRefinementStartsText;
    } else if (!r.bestStartLags.empty()) {
        // A long list is cut: --json gives every lag.
        constexpr std::size_t kLagsShown = 20;
        starts += " (start lags";
        for (std::size_t i = 0; i < r.bestStartLags.size() && i < kLagsShown; ++i)
            starts += " " + std::to_string(r.bestStartLags[i]);
        if (r.bestStartLags.size() > kLagsShown)
            starts += " and " + std::to_string(r.bestStartLags.size() - kLagsShown) + " more";
        starts += ")";
    }
    lines.push_back({"Starts", std::move(starts)});
    lines.push_back({"Fit errors", "best " + Number(r.bestError) + ", median " + Number(r.medianError) + ", worst " +
                                       Number(r.worstError)});
    lines.push_back({"Start ends", "converged " + std::to_string(r.ends.converged) + ", direction vanished " +
                                       std::to_string(r.ends.directionVanished) + ", update broke down " +
                                       std::to_string(r.ends.updateBrokeDown) + ", iteration limit " +
                                       std::to_string(r.ends.iterationLimit) + ", cancelled " +
                                       std::to_string(r.ends.cancelled)});
    lines.push_back({"Evaluations", std::to_string(r.evaluations) + " in " + Number(r.seconds) + " s"});
    if (r.quality) {
        lines.push_back({"Best model", "RMSE " + Number(r.quality->rmse) + ", R2 " +
                                           (r.quality->rSquared ? Number(*r.quality->rSquared) : std::string("n/a")) +
                                           ", " + std::string(Info(r.quality->otherCriterion).name) + " " +
                                           (r.quality->otherError ? Number(*r.quality->otherError) : std::string("n/a"))});
    }
    return lines;
}

std::string RunReportText(const RunReport& r)
{
    std::string text;
    for (const ReportLine& line : RunReportLines(r)) text += Labelled(line.label, line.text);
    return text;
}

std::string RunSummaryText(const RunReportWithWarnings& run)
{
    std::string text = RunReportText(run.report);
    // Warnings keep the order in which they were found; with none, the text equals that of
    // RunReportText.
    for (const FitWarning& w : run.warnings) text += Labelled("Warning", WarningSentence(w, run.maxGamma));
    return text;
}

} // namespace kardel
