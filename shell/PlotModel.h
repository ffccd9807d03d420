// What the variogram plot shows: the experimental points, the model curve, the sill and the
// reason when there is no curve, all in the raw units of the input file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/fit/DirectionalFit.h"
#include "core/model/Criteria.h"
#include "core/io/VariogramReader.h"
#include "shell/ModelTable.h"
#include "core/model/VariogramModel.h"

namespace kardel {

// Number of equal intervals from distance 0 to the end of the curve; the ranges of the
// structures are added to these samples so that the spherical reaches its sill exactly there.
inline constexpr int kPlotCurveIntervals = 600;
// At most this many pair-count classes (marker sizes) for the experimental points.
inline constexpr int kPlotPairClasses = 4;

// One lag of the experimental variogram as plotted.
struct PlotPoint {
    std::int32_t LagNumber = 0;  // position of the lag in the table, from 1
    double distance = 0;         // average distance of the lag
    double Value = 0;            // raw variogram value: normalised Gamma times MaxGamma
    std::int32_t pairs = 0;
    int PairClass = 0;           // 0 .. PairClasses.size() - 1, growing with pairs
};

// The pair counts met in one marker-size class.
struct PairCountClass {
    std::int32_t MinPairs = 0;
    std::int32_t MaxPairs = 0;
};

// One sample of the model curve, raw units.
struct CurveSample {
    double distance = 0;
    double Value = 0;
};

// Where the total sill stands against the value axis: drawn as a line inside, or marked at the
// lower or upper edge when the points and the curve do not reach it.
enum class SillPlacement { Inside, Below, Above };

// One direction of a plot of several (the Directions window): its points and the model seen
// along it, in the raw units of the common MaxGamma.
struct PlotDirection {
    Role role = Role::Major;
    std::string Name;                 // the role and the block's title, e.g. "Major: direction 1"
    std::vector<PlotPoint> Points;    // its lags of non-zero distance (pair classes unused)
    std::vector<CurveSample> Curve;   // empty when there is no curve
};

struct PlotModel {
    std::vector<PlotPoint> Points;       // lags of non-zero distance, in table order
    std::vector<PairCountClass> PairClasses;  // classes in use, fewest pairs first
    std::vector<std::string> StructureLabels;  // one per structure, e.g. "Spherical: Cc 0.9, a 10"
    std::vector<CurveSample> Curve;      // empty when there is no curve
    bool HasSill = false;                 // some non-power structure takes part
    double Sill = 0;                      // sum of the non-power contributions, raw units
    SillPlacement SillPlace = SillPlacement::Inside;  // meaningful with HasSill
    std::string Note;                     // why there is no curve; empty when there is one
    // Axis ranges over the points and the curve (the sill does not stretch them): distances
    // from 0 to the end of the curve; values from 0 (lower only when a value is negative) to a
    // little above the highest value, both value ends on a multiple of YStep.
    double XMin = 0, XMax = 1, YMin = 0, YMax = 1;
    double XStep = 0.2, YStep = 0.2;      // tick intervals, 1, 2 or 5 times a power of ten
    // A plot of several directions: one entry per used role, in role order; Points and Curve are
    // then empty and the axes, the sill and the note cover every direction.
    std::vector<PlotDirection> Directions;

    [[nodiscard]] bool HasCurve() const
    {
        if (!Curve.empty()) return true;
        for (const PlotDirection& d : Directions)
            if (!d.Curve.empty()) return true;
        return false;
    }
};

// Notes shown instead of the curve.
inline constexpr char kPlotNoDataText[] = "No variogram loaded";
inline constexpr char kPlotNoStructureText[] = "No structure ticked";
inline constexpr char kPlotNoStartText[] = "No start completed yet";
// "%s" is the row header, e.g. "Spherical: Cc is empty".
inline constexpr char kPlotEmptyCcText[] = "%s: Cc is empty";
inline constexpr char kPlotEmptyAText[] = "%s: a is empty";
inline constexpr char kPlotNegativeNuggetText[] = "%s: negative contribution";
inline constexpr char kPlotNegativeRangeText[] = "%s: negative a";
// "%s" is the error's own message.
inline constexpr char kPlotNoCurveText[] = "No model curve: %s";

// The plot of the model typed into `table`: its ticked rows become a structure list by the rules
// of the typed fit error (contributions normalised, ranges as typed, the nugget's a cell
// ignored). Wherever the Fit Error box would show "?", a cell text does not convert or the
// model cannot be evaluated, the plot has no curve and Note says why. Never throws for those.
[[nodiscard]] PlotModel BuildTablePlotModel(const VariogramData& data, const ModelTable& table);

// The plot of a structure list (normalised contributions), e.g. the best parameters of a
// fitting run so far. Labels show the values as the run writes them into the table.
[[nodiscard]] PlotModel BuildStructurePlotModel(const VariogramData& data, const StructureList& structures,
                                                 std::int32_t count, int roundDigits);

// The plot of the used directions of `data` with the anisotropic model that the ticked rows of
// the Directions window's structure table describe (the rules of its typed fit error): each
// direction's points and the model along it. `names[r]` names the direction of role r. Where the
// table does not describe a complete model the plot has no curves and Note says why; never
// throws for that.
[[nodiscard]] PlotModel BuildDirectionalTablePlotModel(const DirectionalData& data,
                                                       const std::array<std::string, kRoleCount>& names,
                                                       const ModelTable& table);

// The same plot of an anisotropic model (normalised contributions), e.g. the best of a joint run
// so far; `model` nullptr draws the points alone with the note `note`.
[[nodiscard]] PlotModel BuildDirectionalPlotModel(const DirectionalData& data,
                                                  const std::array<std::string, kRoleCount>& names,
                                                  const DirectionalModel* model, int roundDigits,
                                                  const std::string& note = {});

// "Least Square: Fit Error 0.25000"; the criterion's name as the Method list shows it.
[[nodiscard]] std::string PlotTitle(Criterion method, const std::string& fitErrorText);

// A tick interval of about span / 5: 1, 2 or 5 times a power of ten; 1 for a span of 0 or less
// or one that is not finite. An axis of that span then holds between 3 and 8 intervals.
[[nodiscard]] double NiceTickStep(double span);

// A value axis from lo to hi (lo <= hi) widened to whole multiples of its nice tick interval.
struct NiceAxisRange {
    double Min = 0, Max = 1, Step = 0.2;
};
[[nodiscard]] NiceAxisRange NiceAxis(double lo, double hi);

// The legend's one entry for the model curve: "Model", then a line per structure and one more
// for its range ("Spherical: Cc 1.8" and "  a 25").
[[nodiscard]] std::string ModelLegendLabel(const PlotModel& plot);

} // namespace kardel
