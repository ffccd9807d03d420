#include "core/fit/RunReport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/data/Errors.h"
#include "core/model/Criteria.h"
#include "core/model/StructureType.h"
#include "core/model/VariogramModel.h"

namespace kardel {
namespace {

// Divides 1 by ten roundDigits times: 3 gives about 0.001, and 0 or less gives 1.
double Tolerance(int roundDigits)
{
    double tolerance = 1;
    for (int i = 0; i < roundDigits; ++i) tolerance /= 10;
    return tolerance;
}

void Count(StartEndCounts& counts, StartEnd end)
{
    switch (end) {
    case StartEnd::Converged: ++counts.converged; break;
    case StartEnd::DirectionVanished: ++counts.directionVanished; break;
    case StartEnd::UpdateBrokeDown: ++counts.updateBrokeDown; break;
    case StartEnd::IterationLimit: ++counts.iterationLimit; break;
    case StartEnd::Cancelled: ++counts.cancelled; break;
    }
}

// Takes its own copy because sorting would reorder the caller's errors. The list must not be
// empty; 1, 4, 2, 10 sorts to 1, 2, 4, 10 and gives (2 + 4) / 2 = 3.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

BestModelQuality QualityOf(const NestedModel& model, const LagTable& lags, double maxGamma, Criterion fitted)
{
    BestModelQuality quality;
    double sumSquares = 0, sumGamma = 0;
    std::int32_t n = 0;
    for (const LagEntry& e : lags.entries()) {
        // Both loops skip distance 0, so the mean, the residuals and the total spread cover the
        // same lags.
        if (e.distance == 0) continue;
        const double residual = e.gamma - EvaluateModel(model.structures, model.count, e.distance);
        sumSquares += residual * residual;
        sumGamma += e.gamma;
        ++n;
    }
    if (n == 0) return quality;
    const double meanGamma = sumGamma / n;
    double totalSquares = 0;
    for (const LagEntry& e : lags.entries())
        if (e.distance != 0) totalSquares += (e.gamma - meanGamma) * (e.gamma - meanGamma);
    quality.rmse = std::sqrt(sumSquares / n) * maxGamma;
    // With equal gammas there is no spread to divide by, and rSquared keeps its initial value.
    // Gammas 1, 2, 3 have a spread of 2, so residual squares of 0.5 give 0.75; a model worse than
    // the plain mean goes below 0.
    if (totalSquares > 0) quality.rSquared = 1 - sumSquares / totalSquares;

    quality.otherCriterion =
        fitted == Criterion::LeastSquares ? Criterion::WeightedLeastSquares : Criterion::LeastSquares;
    // Caught here so that a failing second criterion costs only otherError; an error from
    // EvaluateModel above leaves the function and costs the whole quality.
    try {
        const double other = CriterionError(quality.otherCriterion, model.structures, model.count, lags);
        // Least squares sums squared normalised values; weighted least squares has no units.
        quality.otherError = quality.otherCriterion == Criterion::LeastSquares ? other * maxGamma * maxGamma : other;
    } catch (const KardelError&) {
        quality.otherError.reset();
    }
    return quality;
}

} // namespace

bool ReachesBest(double error, double best, int roundDigits)
{
    // The margin is relative for a best value above 1 in size and absolute below it. With 3
    // digits, a best of 200 accepts errors within 0.2, a best of 0.01 those within 0.001.
    return std::fabs(error - best) <= Tolerance(roundDigits) * std::max(1.0, std::fabs(best));
}

RunReport MakeRunReport(const FitSummary& summary, const LagTable& lags, double maxGamma, const FitOptions& options,
                        double seconds)
{
    RunReport report;
    report.startsMade = summary.startsMade;
    report.refinement = summary.refinement;
    report.evaluations = summary.evaluations;
    report.seconds = seconds;
    report.bestError = summary.bestError;
    std::vector<double> errors;
    for (const StartRecord& start : summary.starts) {
        Count(report.ends, start.end);
        errors.push_back(start.error);
        if (summary.hasResult() && ReachesBest(start.error, summary.bestError, options.roundDigits)) {
            ++report.startsAtBest;
            report.bestStartLags.push_back(start.lag);
        }
    }
    if (!errors.empty()) {
        report.medianError = Median(errors);
        report.worstError = *std::max_element(errors.begin(), errors.end());
    }
    if (summary.hasResult()) {
        try {
            report.quality = QualityOf(summary.bestModel, lags, maxGamma, options.criterion);
        } catch (const KardelError&) {
            report.quality.reset();  // the best model cannot be evaluated at some lag
        }
    }
    return report;
}

// Samples the model at 0, at the lag distances and on an even grid up to the largest one, so that
// a dip between two lags is noticed too. A model that cannot be evaluated at some sample counts as
// not rising.
bool ModelRisesOverLags(const NestedModel& model, const LagTable& lags)
{
    std::vector<double> distances{0.0};
    double largest = 0;
    for (const LagEntry& e : lags.entries()) {
        if (e.distance > 0) distances.push_back(e.distance);
        largest = std::max(largest, e.distance);
    }
    constexpr int kGridSteps = 256;
    for (int i = 1; i <= kGridSteps; ++i) distances.push_back(largest * i / kGridSteps);
    std::sort(distances.begin(), distances.end());
    try {
        // Minus infinity lets the first sample pass whatever its value.
        double previous = -std::numeric_limits<double>::infinity();
        for (const double h : distances) {
            const double value = EvaluateModel(model.structures, model.count, h);
            // Rounding of the sum may step back by a few ulps where the model is flat.
            if (value < previous - 1e-12 * std::max(1.0, std::fabs(previous))) return false;
            // Comparing with the highest value so far, not the last one, keeps many tiny decreases
            // from adding up unnoticed.
            previous = std::max(previous, value);
        }
    } catch (const KardelError&) {
        return false;
    }
    return true;
}

std::vector<FitWarning> FindFitWarnings(const FitSummary& summary, const RunReport& report, const LagTable& lags,
                                        int roundDigits)
{
    std::vector<FitWarning> warnings;
    if (!summary.hasResult()) return warnings;
    const NestedModel& model = summary.bestModel;
    const std::span<const Structure> used = model.used();

    double largestLag = 0;
    std::optional<double> firstLag;
    for (const LagEntry& e : lags.entries()) {
        largestLag = std::max(largestLag, e.distance);
        if (!firstLag && e.distance != 0) firstLag = e.distance;
    }

    const auto add = [&warnings](FitWarningKind kind, std::int32_t index, const Structure& s, double value) {
        warnings.push_back(FitWarning{kind, index, s.type, value, true});
    };

    bool risesChecked = false, rises = true;
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (used[i].c < 0) {
            if (!risesChecked) rises = ModelRisesOverLags(model, lags);
            risesChecked = true;
            add(FitWarningKind::NegativeContribution, static_cast<std::int32_t>(i), used[i], used[i].c);
            warnings.back().modelRises = rises;
        }
    }

    double sill = 0;
    bool hasSill = false;
    for (const Structure& s : used) {
        if (s.type == StructureType::Power) continue;
        sill += s.c;
        hasSill = true;
    }
    if (hasSill && sill <= 0) warnings.push_back(FitWarning{FitWarningKind::NonPositiveSill, -1, StructureType::Nugget, sill, true});

    const auto hasRange = [](const Structure& s) { return s.type != StructureType::Nugget && s.type != StructureType::Power; };
    for (std::size_t i = 0; i < used.size(); ++i)
        if (hasRange(used[i]) && largestLag > 0 && used[i].a > 3 * largestLag)
            add(FitWarningKind::RangeBeyondData, static_cast<std::int32_t>(i), used[i], used[i].a);
    for (std::size_t i = 0; i < used.size(); ++i)
        if (hasRange(used[i]) && firstLag && used[i].a < *firstLag)
            add(FitWarningKind::RangeBelowFirstLag, static_cast<std::int32_t>(i), used[i], used[i].a);

    const double tolerance = Tolerance(roundDigits);
    for (std::size_t i = 0; i < used.size(); ++i)
        if (used[i].type == StructureType::Power && (used[i].a <= tolerance || used[i].a >= 2 - tolerance))
            add(FitWarningKind::PowerExponentAtBound, static_cast<std::int32_t>(i), used[i], used[i].a);

    // A refinement makes one start on purpose.
    if (report.startsAtBest == 1 && !report.refinement)
        warnings.push_back(FitWarning{FitWarningKind::BestFoundOnce, -1, StructureType::Nugget, summary.bestError, true});
    // A cancelled start did not end on its own; one that did and none converged is a best model
    // that no minimiser accepted.
    if (report.ends.converged == 0 && report.startsMade > report.ends.cancelled)
        warnings.push_back(
            FitWarning{FitWarningKind::NoStartConverged, -1, StructureType::Nugget, summary.bestError, true, report.ends});
    return warnings;
}

std::vector<FitWarning> FindBoundsTouched(const FitSummary& summary, double rangeBound, int roundDigits)
{
    std::vector<FitWarning> touched;
    if (!summary.hasResult()) return touched;
    const std::span<const Structure> used = summary.bestModel.used();
    const double tolerance = Tolerance(roundDigits);
    const auto add = [&touched](FitWarningKind kind, std::size_t index, const Structure& s, double value) {
        touched.push_back(FitWarning{kind, static_cast<std::int32_t>(index), s.type, value, true});
    };
    for (std::size_t i = 0; i < used.size(); ++i)
        if (used[i].c <= tolerance) add(FitWarningKind::ContributionAtZero, i, used[i], used[i].c);
    for (std::size_t i = 0; i < used.size(); ++i) {
        const Structure& s = used[i];
        if (s.type != StructureType::Nugget && s.type != StructureType::Power && rangeBound > 0 &&
            s.a >= rangeBound * (1 - tolerance))
            add(FitWarningKind::RangeAtBound, i, s, s.a);
    }
    return touched;
}

} // namespace kardel
