// What the variogram plot shows, computed from the lag table and the model table.
#include "shell/PlotModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>

#include "core/model/Parameters.h"
#include "shell/FormatValue.h"
#include "shell/DirectionsTable.h"
#include "shell/TypedModel.h"

namespace kardel {

namespace {

std::string Substitute(const char* pattern, const std::string& text)
{
    std::string result = pattern;
    result.replace(result.find("%s"), 2, text);
    return result;
}

const char* StructureName(StructureType modelType)
{
    return IsKnown(modelType) ? Info(modelType).name.data() : "Structure";
}

bool HasRange(StructureType modelType)
{
    return IsKnown(modelType) && Info(modelType).hasRange;
}

// An extended value held as a double, pulled into the double range so that it cannot overflow;
// used for the axis extents only, where a clipped end is harmless.
double ClampToDouble(Extended x)
{
    constexpr Extended kMax = std::numeric_limits<double>::max();
    return static_cast<double>(std::clamp(x, -kMax, kMax));
}

// The lags of non-zero distance of a table, in raw units.
void AddLagPoints(const LagTable& lags, double maxGamma, std::vector<PlotPoint>& points)
{
    const auto entries = lags.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LagEntry& e = entries[i];
        if (e.distance == 0) continue;  // left out as the criteria leave it out
        points.push_back({static_cast<std::int32_t>(i + 1), e.distance, DenormaliseGamma(e.gamma, maxGamma), e.pairs, 0});
    }
}

// The lags of non-zero distance, in raw units, and their pair-count classes.
void AddPoints(const VariogramData& data, PlotModel& plot)
{
    AddLagPoints(data.lags, data.maxGamma(), plot.Points);
}

// Every point of the plot, of one direction or of several.
template <typename Visit>
void ForEachPoint(const PlotModel& plot, Visit visit)
{
    for (const PlotPoint& p : plot.Points) visit(p);
    for (const PlotDirection& d : plot.Directions)
        for (const PlotPoint& p : d.Points) visit(p);
}

// Every sample of every curve of the plot.
template <typename Visit>
void ForEachSample(const PlotModel& plot, Visit visit)
{
    for (const CurveSample& s : plot.Curve) visit(s);
    for (const PlotDirection& d : plot.Directions)
        for (const CurveSample& s : d.Curve) visit(s);
}

// The distance where the curves end, for a plot that has one.
double CurveEndDrawn(const PlotModel& plot)
{
    if (!plot.Curve.empty()) return plot.Curve.back().distance;
    for (const PlotDirection& d : plot.Directions)
        if (!d.Curve.empty()) return d.Curve.back().distance;
    return 1;
}

// Marker classes of equal width on the square root of the pair count, so that the marker's area
// grows with the pairs; classes without a point are dropped.
void AssignPairClasses(PlotModel& plot)
{
    if (plot.Points.empty()) return;
    const auto root = [](std::int32_t pairs) { return Sqrt(std::max(pairs, 0)); };
    const auto [lo, hi] = std::minmax_element(plot.Points.begin(), plot.Points.end(),
                                              [](const PlotPoint& a, const PlotPoint& b) { return a.pairs < b.pairs; });
    const Extended rootLo = root(lo->pairs);
    const Extended width = root(hi->pairs) - rootLo;

    std::array<bool, kPlotPairClasses> used{};
    std::array<PairCountClass, kPlotPairClasses> bounds{};
    for (PlotPoint& p : plot.Points) {
        int k = 0;
        if (width > 0) {
            k = static_cast<int>(std::min<std::int64_t>(
                TruncToInt64(Divide((root(p.pairs) - rootLo) * kPlotPairClasses, width)), kPlotPairClasses - 1));
        }
        auto& b = bounds[static_cast<std::size_t>(k)];
        if (!used[static_cast<std::size_t>(k)]) b = {p.pairs, p.pairs};
        b.MinPairs = std::min(b.MinPairs, p.pairs);
        b.MaxPairs = std::max(b.MaxPairs, p.pairs);
        used[static_cast<std::size_t>(k)] = true;
        p.PairClass = k;
    }
    std::array<int, kPlotPairClasses> index{};
    for (int k = 0; k < kPlotPairClasses; ++k) {
        if (!used[static_cast<std::size_t>(k)]) continue;
        index[static_cast<std::size_t>(k)] = static_cast<int>(plot.PairClasses.size());
        plot.PairClasses.push_back(bounds[static_cast<std::size_t>(k)]);
    }
    for (PlotPoint& p : plot.Points) p.PairClass = index[static_cast<std::size_t>(p.PairClass)];
}

// Where the curve ends: 1.1 times the largest distance, or, without a positive distance,
// 1.1 times the largest range of the model, or 1.
double CurveEnd(const PlotModel& plot, const StructureList& structures, std::int32_t count)
{
    Extended far = 0;
    ForEachPoint(plot, [&far](const PlotPoint& p) { far = std::max<Extended>(far, p.distance); });
    if (far <= 0) {
        for (std::int32_t k = 0; k < count; ++k) {
            const Structure& s = structures[static_cast<std::size_t>(k)];
            if (HasRange(s.type)) far = std::max<Extended>(far, s.a);
        }
    }
    if (far <= 0) return 1;
    return ClampToDouble(Divide(11 * far, 10));
}

// The curve of the model from distance 0 to `end` and its total sill, raw units. Raises the
// errors of EvaluateModel and of the stores.
std::vector<CurveSample> CurveSamples(double maxGamma, const StructureList& structures, std::int32_t count,
                                      double end)
{
    std::vector<double> distances;
    distances.reserve(kPlotCurveIntervals + 1 + static_cast<std::size_t>(count));
    for (int i = 0; i <= kPlotCurveIntervals; ++i)
        distances.push_back(Store(Divide(static_cast<Extended>(end) * i, kPlotCurveIntervals)));
    // the range itself is a sample, so the spherical meets its sill exactly there
    for (std::int32_t k = 0; k < count; ++k) {
        const Structure& s = structures[static_cast<std::size_t>(k)];
        if (HasRange(s.type) && s.a > 0 && s.a < end) distances.push_back(s.a);
    }
    std::sort(distances.begin(), distances.end());
    distances.erase(std::unique(distances.begin(), distances.end()), distances.end());

    std::vector<CurveSample> curve;
    curve.reserve(distances.size());
    for (double h : distances) curve.push_back({h, DenormaliseGamma(EvaluateModel(structures, count, h), maxGamma)});
    return curve;
}

// The total sill of the model, raw units: the sum of the contributions of the types with a sill.
void SetSill(double maxGamma, const StructureList& structures, std::int32_t count, PlotModel& plot)
{
    Extended sill = 0;
    bool hasSill = false;
    for (std::int32_t k = 0; k < count; ++k) {
        const Structure& s = structures[static_cast<std::size_t>(k)];
        if (!IsKnown(s.type) || !Info(s.type).hasSill) continue;  // the power law has no sill
        sill += s.c;
        hasSill = true;
    }
    plot.Sill = hasSill ? Store(sill * maxGamma) : 0;
    plot.HasSill = hasSill;
}

void AddCurve(const VariogramData& data, const StructureList& structures, std::int32_t count, double end,
              PlotModel& plot)
{
    std::vector<CurveSample> curve = CurveSamples(data.maxGamma(), structures, count, end);
    SetSill(data.maxGamma(), structures, count, plot);
    plot.Curve = std::move(curve);
}

// The curve, or the note of the error that prevents it.
void AddCurveOrNote(const VariogramData& data, const StructureList& structures, std::int32_t count,
                    PlotModel& plot)
{
    try {
        AddCurve(data, structures, count, CurveEnd(plot, structures, count), plot);
    } catch (const std::exception& e) {
        plot.Curve.clear();
        plot.HasSill = false;
        plot.Sill = 0;
        plot.Note = Substitute(kPlotNoCurveText, e.what());
    }
}

// Axis extents over the points and the curve, their tick intervals, and where the sill stands.
void SetAxes(const StructureList& structures, std::int32_t count, PlotModel& plot)
{
    Extended xLo = 0, yLo = 0, yHi = 0;
    ForEachPoint(plot, [&](const PlotPoint& p) {
        xLo = std::min<Extended>(xLo, p.distance);
        yLo = std::min<Extended>(yLo, p.Value);
        yHi = std::max<Extended>(yHi, p.Value);
    });
    ForEachSample(plot, [&](const CurveSample& s) {
        yLo = std::min<Extended>(yLo, s.Value);
        yHi = std::max<Extended>(yHi, s.Value);
    });
    if (yHi <= yLo) yHi = yLo + 1;
    const Extended margin = Divide(yHi - yLo, 20);  // a 5 % margin keeps the highest point inside

    try {
        plot.XMax = plot.HasCurve() ? CurveEndDrawn(plot) : CurveEnd(plot, structures, count);
    } catch (const std::exception&) {
        plot.XMax = 1;
    }
    plot.XMin = ClampToDouble(xLo < 0 ? Divide(xLo * 11, 10) : 0);
    if (!(plot.XMax > plot.XMin)) plot.XMax = plot.XMin + 1;
    plot.XStep = NiceTickStep(ClampToDouble(static_cast<Extended>(plot.XMax) - plot.XMin));

    const NiceAxisRange y = NiceAxis(ClampToDouble(yLo < 0 ? yLo - margin : 0), ClampToDouble(yHi + margin));
    plot.YMin = y.Min;
    plot.YMax = y.Max;
    plot.YStep = y.Step;
    plot.SillPlace = !plot.HasSill || (plot.Sill >= plot.YMin && plot.Sill <= plot.YMax) ? SillPlacement::Inside
                     : plot.Sill < plot.YMin                                             ? SillPlacement::Below
                                                                                         : SillPlacement::Above;
}

// Why the table describes no complete model, for the note of the plot; empty for no gap.
std::string GapNote(TypedModelGap gap, int gapRow)
{
    const std::string name = kRowHeaders[static_cast<std::size_t>(std::clamp(gapRow, 0, kTableRows - 1))];
    switch (gap) {
    case TypedModelGap::None: break;
    case TypedModelGap::NoData: return kPlotNoDataText;
    case TypedModelGap::NoStructure: return kPlotNoStructureText;
    case TypedModelGap::EmptyCc: return Substitute(kPlotEmptyCcText, name);
    case TypedModelGap::EmptyA: return Substitute(kPlotEmptyAText, name);
    case TypedModelGap::NegativeNugget: return Substitute(kPlotNegativeNuggetText, name);
    case TypedModelGap::NegativeRange: return Substitute(kPlotNegativeRangeText, name);
    }
    return {};
}

// The structure list of the ticked rows, read by the rules of the typed fit error; returns false
// with the note where the Fit Error box would show "?". Conversion and arithmetic errors propagate.
bool BuildTableStructures(const VariogramData& data, const ModelTable& table, StructureList& structures,
                          std::int32_t& count, std::string& note)
{
    const TypedModel model = ReadTableModel(table, data);
    structures = model.Structures;
    count = model.Count;
    note = GapNote(model.Gap, model.GapRow);
    return model.Gap == TypedModelGap::None;
}

std::string CellLabel(const std::string& text)
{
    return text.empty() ? "(empty)" : text;
}

// The experimental points and their size classes; where they cannot be built, none and a note.
void AddPointsOrNote(const VariogramData& data, PlotModel& plot)
{
    try {
        AddPoints(data, plot);
        AssignPairClasses(plot);
    } catch (const std::exception& e) {
        plot.Points.clear();
        plot.PairClasses.clear();
        plot.Note = Substitute(kPlotNoCurveText, e.what());
    }
}

} // namespace

PlotModel BuildTablePlotModel(const VariogramData& data, const ModelTable& table)
{
    PlotModel plot;
    AddPointsOrNote(data, plot);

    // the legend names every ticked row with the texts that stand in it
    const int lastRow = std::min(table.rowCount(), kTableRows) - 1;
    for (int j = kNuggetRow; j <= lastRow; ++j) {
        if (!table.isChecked(j)) continue;
        std::string label = std::string(kRowHeaders[static_cast<std::size_t>(j)]) + ": Cc " + CellLabel(table.cell(kCcColumn, j));
        if (j != kNuggetRow) label += ", a " + CellLabel(table.cell(kRangeColumn, j));
        plot.StructureLabels.push_back(std::move(label));
    }

    StructureList structures{};
    std::int32_t count = 0;
    if (plot.Note.empty()) {
        try {
            if (BuildTableStructures(data, table, structures, count, plot.Note))
                AddCurveOrNote(data, structures, count, plot);
        } catch (const std::exception& e) {
            plot.Note = Substitute(kPlotNoCurveText, e.what());
        }
    }
    if (!plot.Note.empty()) count = 0;  // a list left half built plays no part in the axes
    SetAxes(structures, count, plot);
    return plot;
}

PlotModel BuildStructurePlotModel(const VariogramData& data, const StructureList& structures,
                                   std::int32_t count, int roundDigits)
{
    PlotModel plot;
    count = std::clamp(count, 0, kMaxStructures);
    AddPointsOrNote(data, plot);

    for (std::int32_t k = 0; k < count; ++k) {
        const Structure& s = structures[static_cast<std::size_t>(k)];
        std::string label = std::string(StructureName(s.type)) + ": Cc ";
        try {
            label += FormatValue(DenormaliseGamma(s.c, data.maxGamma()), roundDigits);
            if (ParameterCountOf(s.type) != 1) label += ", a " + FormatValue(s.a, roundDigits);
        } catch (const std::exception&) {
            label += "?";
        }
        plot.StructureLabels.push_back(std::move(label));
    }

    if (plot.Note.empty()) {
        if (data.lags.count() == 0)
            plot.Note = kPlotNoDataText;
        else if (count == 0)
            plot.Note = kPlotNoStructureText;
        else
            AddCurveOrNote(data, structures, count, plot);
    }
    SetAxes(structures, plot.Note.empty() ? count : 0, plot);
    return plot;
}

PlotModel BuildDirectionalPlotModel(const DirectionalData& data, const std::array<std::string, kRoleCount>& names,
                                    const DirectionalModel* model, int roundDigits, const std::string& note)
{
    PlotModel plot;
    plot.Note = note;
    try {
        for (const Role role : kRoles) {
            if (!data.uses(role)) continue;
            PlotDirection direction;
            direction.role = role;
            direction.Name = names[Index(role)];
            AddLagPoints(data.lags(role), data.maxGamma(), direction.Points);
            plot.Directions.push_back(std::move(direction));
        }
    } catch (const std::exception& e) {
        plot.Directions.clear();
        plot.Note = Substitute(kPlotNoCurveText, e.what());
    }

    NestedModel major;
    if (model != nullptr) {
        major = model->along(Role::Major);
        // the labels give a structure's range along every used role: "a 100 / 40"
        for (const DirectionalStructure& s : model->used()) {
            std::string label = std::string(StructureName(s.type)) + ": Cc ";
            try {
                label += FormatValue(DenormaliseGamma(s.c, data.maxGamma()), roundDigits);
                if (ParameterCountOf(s.type) != 1) {
                    std::string ranges;
                    for (const PlotDirection& d : plot.Directions) {
                        if (!ranges.empty()) ranges += " / ";
                        ranges += FormatValue(s.a[Index(d.role)], roundDigits);
                    }
                    label += ", a " + ranges;
                }
            } catch (const std::exception&) {
                label += "?";
            }
            plot.StructureLabels.push_back(std::move(label));
        }
    }

    if (plot.Note.empty() && model == nullptr) plot.Note = kPlotNoStructureText;
    if (plot.Note.empty()) {
        try {
            const double end = CurveEnd(plot, major.structures, major.count);
            for (PlotDirection& d : plot.Directions) {
                const NestedModel along = model->along(d.role);
                d.Curve = CurveSamples(data.maxGamma(), along.structures, along.count, end);
            }
            SetSill(data.maxGamma(), major.structures, major.count, plot);
        } catch (const std::exception& e) {
            for (PlotDirection& d : plot.Directions) d.Curve.clear();
            plot.HasSill = false;
            plot.Sill = 0;
            plot.Note = Substitute(kPlotNoCurveText, e.what());
        }
    }
    SetAxes(major.structures, plot.Note.empty() ? major.count : 0, plot);
    return plot;
}

PlotModel BuildDirectionalTablePlotModel(const DirectionalData& data, const std::array<std::string, kRoleCount>& names,
                                         const ModelTable& table)
{
    std::string note;
    DirectionalTypedModel typed;
    try {
        typed = ReadDirectionalTableModel(table, data);
        note = GapNote(typed.gap, typed.gapRow);
    } catch (const std::exception& e) {
        note = Substitute(kPlotNoCurveText, e.what());
    }
    PlotModel plot = BuildDirectionalPlotModel(data, names, note.empty() ? &typed.model : nullptr, kDefaultRoundDigits, note);
    // the legend names every ticked row with the texts that stand in it
    plot.StructureLabels.clear();
    for (int j = kNuggetRow; j < std::min(table.rowCount(), kTableRows); ++j) {
        if (!table.isChecked(j)) continue;
        std::string label = std::string(kRowHeaders[static_cast<std::size_t>(j)]) + ": Cc " + CellLabel(table.cell(kCcColumn, j));
        if (ParameterCountOf(TypeOfRow(j)) != 1) {
            std::string ranges;
            for (const Role role : kRoles) {
                if (!data.uses(role)) continue;
                if (!ranges.empty()) ranges += " / ";
                ranges += CellLabel(table.cell(RangeColumnOf(role), j));
            }
            label += ", a " + ranges;
        }
        plot.StructureLabels.push_back(std::move(label));
    }
    return plot;
}

std::string PlotTitle(Criterion method, const std::string& fitErrorText)
{
    std::string title = method == Criterion::LeastSquares ? kLeastSquaresText : kWeightedLeastSquaresText;
    if (!fitErrorText.empty()) title += ": Fit Error " + fitErrorText;
    return title;
}

double NiceTickStep(double span)
{
    if (!(span > 0) || std::isinf(span)) return 1;
    const Extended raw = Divide(span, 5);
    const Extended decade = std::pow(10.0L, std::floor(Divide(Ln(raw), Ln(10))));
    const Extended mantissa = Divide(raw, decade);
    const Extended factor = mantissa < 1.5L ? 1 : mantissa < 3 ? 2 : mantissa < 7 ? 5 : 10;
    return ClampToDouble(factor * decade);
}

NiceAxisRange NiceAxis(double lo, double hi)
{
    if (!(hi > lo)) hi = lo + 1;
    NiceAxisRange axis;
    axis.Step = NiceTickStep(ClampToDouble(static_cast<Extended>(hi) - lo));
    const Extended step = axis.Step;
    // a quotient a rounding error away from a whole number is that number (5 / 0.2 is 25)
    const auto whole = [](Extended q, Extended (*toWhole)(Extended)) {
        const Extended nearest = std::round(q);
        return std::fabs(q - nearest) <= 1e-9L * std::max<Extended>(1, std::fabs(nearest)) ? nearest : toWhole(q);
    };
    const auto down = [](Extended q) { return std::floor(q); };
    const auto up = [](Extended q) { return std::ceil(q); };
    axis.Min = ClampToDouble(whole(Divide(lo, step), down) * step);
    axis.Max = ClampToDouble(whole(Divide(hi, step), up) * step);
    if (!(axis.Max > axis.Min)) {  // a span lost to rounding at the ends of the double range
        axis.Min = lo;
        axis.Max = hi;
    }
    return axis;
}

std::string ModelLegendLabel(const PlotModel& plot)
{
    // a structure's range goes on a line of its own, which keeps the legend narrow
    std::string label = "Model";
    for (const std::string& structure : plot.StructureLabels) {
        label += "\n" + structure;
        const std::size_t range = label.rfind(", a ");
        if (range != std::string::npos && range > label.size() - structure.size()) label.replace(range, 2, "\n  ");
    }
    return label;
}

} // namespace kardel
