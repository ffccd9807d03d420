// Experimental variograms: the classes, the direction tests, the sums of each type and their
// final values.
#include "core/variogram/ExperimentalVariogram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "core/variogram/PairSearch.h"

namespace kardel {
namespace {

struct TypeRow {
    VariogramType type;
    const char* key;
    const char* title;
};

constexpr std::array<TypeRow, 10> kTypes{{
    {VariogramType::Semivariogram, "semivariogram", "Semivariogram"},
    {VariogramType::CrossSemivariogram, "cross", "Cross Semivariogram"},
    {VariogramType::Covariance, "covariance", "Covariance"},
    {VariogramType::Correlogram, "correlogram", "Correlogram"},
    {VariogramType::GeneralRelative, "general-relative", "General Relative"},
    {VariogramType::PairwiseRelative, "pairwise-relative", "Pairwise Relative"},
    {VariogramType::LogSemivariogram, "log", "Semivariogram of Logarithms"},
    {VariogramType::Semimadogram, "madogram", "Semimadogram"},
    {VariogramType::IndicatorContinuous, "indicator", "Indicator Semivariogram"},
    {VariogramType::IndicatorCategorical, "category", "Indicator Semivariogram (category)"},
}};

const TypeRow& RowOf(VariogramType type)
{
    return kTypes[static_cast<std::size_t>(type) - 1];
}

// Sums of one class, in this order.
enum Sum : std::size_t { kPairs, kDistance, kGamma, kTail, kHead, kTail2, kHead2, kSums };

// The state of a value for one variogram.
enum ValueState : std::uint8_t { kUsable = 0, kTrimmed = 1, kNoLogarithm = 2 };

// The values of one variogram at every point in sorted order: tail variable a, head variable b,
// transformed (logarithm, indicator) and marked.
struct VariableValues {
    std::vector<double> a, b;
    std::vector<std::uint8_t> stateA, stateB;
};

bool IsCross(VariogramType type)
{
    return type == VariogramType::CrossSemivariogram;
}

double Transform(VariogramType type, double cutoff, double v)
{
    switch (type) {
    case VariogramType::LogSemivariogram: return v > 0 ? std::log(v) : 0.0;
    case VariogramType::IndicatorContinuous: return v <= cutoff ? 1.0 : 0.0;
    case VariogramType::IndicatorCategorical: return v == cutoff ? 1.0 : 0.0;
    default: return v;
    }
}

std::uint8_t StateOf(VariogramType type, double v, double trimMin, double trimMax)
{
    if (v < trimMin || v >= trimMax) return kTrimmed;
    if (type == VariogramType::LogSemivariogram && v <= 0) return kNoLogarithm;
    return kUsable;
}

VariableValues ValuesOf(const PointSet& points, const VariogramOptions& options, const VariogramRequest& request,
                        const std::vector<std::uint32_t>& order)
{
    VariableValues values;
    const std::size_t n = order.size();
    values.a.resize(n);
    values.b.resize(n);
    values.stateA.resize(n);
    values.stateB.resize(n);
    const auto& ta = points.values[static_cast<std::size_t>(request.tail)];
    const auto& tb = points.values[static_cast<std::size_t>(request.head)];
    for (std::size_t p = 0; p < n; ++p) {
        const double va = ta[order[p]], vb = tb[order[p]];
        values.a[p] = Transform(request.type, request.cutoff, va);
        values.b[p] = Transform(request.type, request.cutoff, vb);
        values.stateA[p] = StateOf(request.type, va, options.trimMin, options.trimMax);
        values.stateB[p] = StateOf(request.type, vb, options.trimMin, options.trimMax);
    }
    return values;
}

// The arrays of VariableValues as the pair loop reads them.
struct ValuesView {
    VariogramType type;
    const double* a;
    const double* b;
    const std::uint8_t* stateA;
    const std::uint8_t* stateB;

    ValuesView(VariogramType t, const VariableValues& v)
        : type(t), a(v.a.data()), b(v.b.data()), stateA(v.stateA.data()), stateB(v.stateB.data())
    {
    }
};

// Adds the pair of tail point t and head point h of one variogram to the sums `s` of a class;
// returns false for a pair dropped (a value without logarithm, a pairwise relative mean of 0).
// Pairs with a trimmed value are left out and return true.
inline bool AddPair(const ValuesView& v, std::size_t t, std::size_t h, double distance, double* s)
{
    const VariogramType type = v.type;
    std::uint8_t state = static_cast<std::uint8_t>(v.stateA[t] | v.stateB[h]);
    if (IsCross(type)) state = static_cast<std::uint8_t>(state | v.stateA[h] | v.stateB[t]);
    if (state != kUsable) [[unlikely]]
        return (state & kTrimmed) != 0;
    const double tail = v.a[t], head = v.b[h];
    double g = 0;
    switch (type) {
    case VariogramType::CrossSemivariogram: g = (v.a[h] - tail) * (head - v.b[t]); break;
    case VariogramType::Covariance:
    case VariogramType::Correlogram: g = tail * head; break;
    case VariogramType::PairwiseRelative: {
        const double mean = (tail + head) / 2;
        if (mean == 0) return false;
        const double r = (head - tail) / mean;
        g = r * r;
        break;
    }
    case VariogramType::Semimadogram: g = std::abs(head - tail); break;
    default: g = (head - tail) * (head - tail); break;
    }
    s[kPairs] += 1;
    s[kDistance] += distance;
    s[kGamma] += g;
    s[kTail] += tail;
    s[kHead] += head;
    if (type == VariogramType::Correlogram) {
        s[kTail2] += tail * tail;
        s[kHead2] += head * head;
    }
    return true;
}

// The value of a class from its sums; 0 for an empty class or an undefined ratio.
ExperimentalLag FinishLag(VariogramType type, const double* s, double sill)
{
    ExperimentalLag lag;
    const double np = s[kPairs];
    if (np <= 0) return lag;
    lag.pairs = static_cast<std::int64_t>(np);
    lag.distance = s[kDistance] / np;
    lag.tailMean = s[kTail] / np;
    lag.headMean = s[kHead] / np;
    const double half = s[kGamma] / (2 * np);
    switch (type) {
    case VariogramType::Covariance: lag.gamma = s[kGamma] / np - lag.tailMean * lag.headMean; break;
    case VariogramType::Correlogram: {
        const double sdTail = std::sqrt(std::max(s[kTail2] / np - lag.tailMean * lag.tailMean, 0.0));
        const double sdHead = std::sqrt(std::max(s[kHead2] / np - lag.headMean * lag.headMean, 0.0));
        const double cov = s[kGamma] / np - lag.tailMean * lag.headMean;
        lag.gamma = sdTail * sdHead > 0 ? cov / (sdTail * sdHead) : 0.0;
        break;
    }
    case VariogramType::GeneralRelative: {
        const double mean = (lag.tailMean + lag.headMean) / 2;
        lag.gamma = mean != 0 ? half / (mean * mean) : 0.0;
        break;
    }
    default: lag.gamma = half; break;
    }
    if (sill > 0) lag.gamma /= sill;
    return lag;
}

bool TakesSill(VariogramType type)
{
    return type == VariogramType::Semivariogram || type == VariogramType::CrossSemivariogram ||
           type == VariogramType::IndicatorContinuous || type == VariogramType::IndicatorCategorical;
}

// The variance of a variable's usable (transformed) values.
double VarianceOf(const std::vector<double>& values, const std::vector<std::uint8_t>& states)
{
    double n = 0, sum = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (states[i] == kUsable) {
            n += 1;
            sum += values[i];
        }
    if (n == 0) return 0;
    const double mean = sum / n;
    double squares = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (states[i] == kUsable) squares += (values[i] - mean) * (values[i] - mean);
    return squares / n;
}

// The divisor of standardisation for a request: the variance, or for two variables the square
// root of the product of their variances; 0 when there is none.
double SillOf(const PointSet& points, const VariogramOptions& options, const VariogramRequest& request,
              const VariableValues& values)
{
    if (!options.standardize || !TakesSill(request.type)) return 0;
    const double va = VarianceOf(values.a, values.stateA), vb = VarianceOf(values.b, values.stateB);
    const double sill = request.tail == request.head ? va : std::sqrt(va * vb);
    if (!(sill > 0)) {
        const std::string& name = points.names.size() > static_cast<std::size_t>(request.tail)
                                      ? points.names[static_cast<std::size_t>(request.tail)]
                                      : std::string("the variable");
        throw std::invalid_argument("Cannot standardise the sill: the variance of " + name + " is 0");
    }
    return sill;
}

// The values of every request at the points in sorted order, their divisors of standardisation
// and the views the pair loop reads (into `values`, whose buffers a move keeps).
struct RequestValues {
    std::vector<VariableValues> values;
    std::vector<double> sills;
    std::vector<ValuesView> views;
};

RequestValues ValuesOfRequests(const PointSet& points, const VariogramOptions& options,
                               const std::vector<std::uint32_t>& order)
{
    RequestValues all;
    for (const VariogramRequest& r : options.variograms) {
        all.values.push_back(ValuesOf(points, options, r, order));
        all.sills.push_back(SillOf(points, options, r, all.values.back()));
    }
    for (std::size_t r = 0; r < all.values.size(); ++r) all.views.emplace_back(options.variograms[r].type, all.values[r]);
    return all;
}

std::string NameOf(const PointSet& points, int variable)
{
    const auto v = static_cast<std::size_t>(variable);
    return v < points.names.size() ? points.names[v] : "Variable " + std::to_string(variable + 1);
}

std::string TitleOf(const PointSet& points, const VariogramRequest& request, int direction)
{
    std::string title = VariogramTypeTitle(request.type);
    if (NeedsCutoff(request.type)) {
        char cut[40];
        std::snprintf(cut, sizeof cut, " %g", request.cutoff);
        title += cut;
    }
    title += " tail:" + NameOf(points, request.tail) + " head:" + NameOf(points, request.head);
    if (direction > 0) {
        char number[24];
        std::snprintf(number, sizeof number, " direction %2d", direction);
        title += number;
    }
    return title;
}

constexpr double kDegree = std::numbers::pi / 180;

// A direction made ready for the pair tests.
struct DirectionTest {
    bool omniH = true, omniV = true;
    double ux = 0, uy = 1;         // horizontal unit vector of the azimuth (x east, y north)
    double cosTol = 0, bandH = 0;  // azimuth tolerance as a cosine, horizontal bandwidth
    double cosDip = 1, sinDip = 0, cosDipTol = 0, bandV = 0;

    DirectionTest(const Direction& d, bool hasZ)
        : omniH(d.azimuthTolerance >= 90), omniV(!hasZ || d.dipTolerance >= 90),
          ux(std::sin(d.azimuth * kDegree)), uy(std::cos(d.azimuth * kDegree)),
          cosTol(std::cos(d.azimuthTolerance * kDegree)), bandH(d.bandwidth), cosDip(std::cos(d.dip * kDegree)),
          sinDip(std::sin(d.dip * kDegree)), cosDipTol(std::cos(d.dipTolerance * kDegree)), bandV(d.verticalBandwidth)
    {
    }

    // 0: the pair (d = head - tail candidate, of length h and horizontal length hxy) is not in
    // the direction; +1: it is, in the direction's sense; -1: it is, against it. A pair of
    // distance 0 is in every direction.
    [[nodiscard]] int sense(double dx, double dy, double dz, double h, double hxy) const
    {
        if (h == 0 || (omniH && omniV)) return 1;
        double along = 1;  // cosine of the horizontal angle to the azimuth
        if (!omniH) {
            along = hxy > 0 ? (dx * ux + dy * uy) / hxy : 1.0;
            if (std::abs(along) < cosTol) return 0;
            if (std::abs(ux * dy - uy * dx) > bandH) return 0;
        }
        const double signedH = along < 0 ? -hxy : hxy;  // horizontal part, turned to the azimuth's sense
        if (!omniV) {
            const double dipCos = (cosDip * signedH + sinDip * dz) / h;
            if (std::abs(dipCos) < cosDipTol) return 0;
            if (std::abs(cosDip * dz - sinDip * signedH) > bandV) return 0;
        }
        const double dot = omniH ? sinDip * dz : cosDip * (dx * ux + dy * uy) + sinDip * dz;
        return dot >= 0 ? 1 : -1;
    }
};

// The classes a distance falls in: [first, last] (0-based, first > last for none).
struct ClassRange {
    int first = 1, last = 0;
};

struct ClassRule {
    LagRule rule;
    int lagCount;  // classes of a block
    double xlag, xltol, width, cutoff;
    int gslibLags;  // GSLIB's nlag
    double inverseWidth = 0, inverseLag = 0;

    [[nodiscard]] ClassRange classesOf(double h) const
    {
        ClassRange r;
        if (rule == LagRule::Gstat) {
            if (h > cutoff) return r;
            int c = std::min(static_cast<int>(h * inverseWidth), lagCount - 1);
            // The class whose bounds (c w, (c + 1) w] hold h, the last one ending at the cutoff.
            while (c > 0 && h <= c * width) --c;
            while (c < lagCount - 1 && h > (c + 1) * width) ++c;
            return {c, c};
        }
        if (h == 0) return {0, 0};
        if (!(h <= gslibLags * xlag + xltol)) return r;  // beyond the last class (or not finite)
        // Classes k = 0..nlag centred at k xlag within xltol, at positions k + 1; the estimates
        // are bounded before they become integers, then checked against the exact bounds.
        const double top = gslibLags;
        int lo = static_cast<int>(std::clamp(std::ceil((h - xltol) * inverseLag) - 1, 0.0, top));
        int hi = static_cast<int>(std::clamp(std::floor((h + xltol) * inverseLag) + 1, 0.0, top));
        while (lo <= hi && !(h >= lo * xlag - xltol && h <= lo * xlag + xltol)) ++lo;
        while (hi >= lo && !(h >= hi * xlag - xltol && h <= hi * xlag + xltol)) --hi;
        return {lo + 1, hi + 1};
    }
};

ClassRule RuleOf(const VariogramOptions& options)
{
    ClassRule rule{options.rule, 0, options.lagDistance, options.lagTolerance, options.width, options.cutoff,
                   options.lagCount};
    if (options.rule == LagRule::Gstat) {
        rule.lagCount = static_cast<int>(std::ceil(options.cutoff / options.width - 1e-9));
        if (rule.lagCount < 1) rule.lagCount = 1;
    } else {
        if (rule.xltol <= 0) rule.xltol = 0.5 * rule.xlag;
        rule.lagCount = options.lagCount + 2;
    }
    rule.inverseWidth = rule.rule == LagRule::Gstat ? 1 / rule.width : 0;
    rule.inverseLag = rule.rule == LagRule::Gslib ? 1 / rule.xlag : 0;
    return rule;
}

// The largest distance a pair may have to count: GSLIB's (nlag + 1/2) xlag (no farther than the
// last class reaches), gstat's cutoff.
double SearchDistance(const ClassRule& rule)
{
    if (rule.rule == LagRule::Gstat) return rule.cutoff;
    return std::min((rule.gslibLags + 0.5) * rule.xlag, rule.gslibLags * rule.xlag + rule.xltol);
}

void CheckPoints(const PointSet& points)
{
    const std::size_t n = points.size();
    if (points.y.size() != n || (points.hasZ() && points.z.size() != n))
        throw std::invalid_argument("The coordinates are not of the same length");
    for (const auto& v : points.values)
        if (v.size() != n) throw std::invalid_argument("A variable does not have a value at every point");
    if (n < 2) throw std::invalid_argument("At least two points are needed, " + std::to_string(n) + " given");
    if (n > 0xFFFFFFF0u) throw std::invalid_argument("Too many points");
    auto finite = [](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
    };
    if (!finite(points.x) || !finite(points.y) || !finite(points.z))
        throw std::invalid_argument("A coordinate is not a finite number");
    for (std::size_t v = 0; v < points.values.size(); ++v)
        if (!finite(points.values[v]))
            throw std::invalid_argument("A value of " + NameOf(points, static_cast<int>(v)) +
                                        " is not a finite number (mark missing values with a code outside the "
                                        "trimming limits)");
}

void CheckAngle(const char* what, double tolerance)
{
    if (!(tolerance >= 0 && tolerance <= 180))
        throw std::invalid_argument(std::string(what) + " must lie in [0, 180], not " + std::to_string(tolerance));
}

void CheckRequests(const PointSet& points, const VariogramOptions& options)
{
    if (options.variograms.empty()) throw std::invalid_argument("No variogram requested");
    const auto count = static_cast<int>(points.values.size());
    for (const VariogramRequest& r : options.variograms) {
        if (r.tail < 0 || r.tail >= count || r.head < 0 || r.head >= count)
            throw std::invalid_argument("Variable number out of range: tail " + std::to_string(r.tail + 1) + ", head " +
                                        std::to_string(r.head + 1) + " of " + std::to_string(count) + " variables");
        if (static_cast<int>(r.type) < 1 || static_cast<int>(r.type) > 10)
            throw std::invalid_argument("Unknown variogram type " + std::to_string(static_cast<int>(r.type)));
    }
    if (!(options.trimMin < options.trimMax))
        throw std::invalid_argument("The trimming limits must satisfy minimum < maximum");
}

// The sums of a whole computation for the blocks of one kind: one slot per chunk holds
// `blocks` x `classes` x kSums doubles and one count of dropped pairs per block.
struct SumLayout {
    std::size_t requests, directions, classes;
    [[nodiscard]] std::size_t blockSize() const { return classes * kSums; }
    [[nodiscard]] std::size_t dropped() const { return requests * directions * blockSize(); }
    [[nodiscard]] std::size_t size() const { return dropped() + requests * directions; }
    [[nodiscard]] std::size_t droppedAt(std::size_t request, std::size_t direction) const
    {
        return dropped() + request * directions + direction;
    }
    [[nodiscard]] std::size_t at(std::size_t request, std::size_t direction, std::size_t cls) const
    {
        return ((request * directions + direction) * classes + cls) * kSums;
    }
};

// Runs the pair search with `addPair(a, b, dx, dy, dz, h, slot)` per pair and
// `addSelf(p, slot)` per point, the totals combined in chunk order.
template <class AddPair, class AddSelf>
std::vector<double> SumOverPairs(const detail::PairGrid& grid, std::size_t slotSize, int jobs,
                                 const VariogramProgress& progress, AddPair&& addPair, AddSelf&& addSelf)
{
    std::vector<double> total(slotSize, 0.0);
    detail::RunChunks(
        grid.chunkCount(), jobs,
        [&](std::size_t chunk, std::vector<double>& slot) {
            thread_local detail::PairScratch scratch;
            double* const s = slot.data();
            grid.forEachPair(
                chunk,
                [&](std::size_t a, std::size_t b, double dx, double dy, double dz, double h) {
                    addPair(a, b, dx, dy, dz, h, s);
                },
                scratch);
            addSelf(chunk, s);
        },
        [&](std::size_t, const std::vector<double>& slot) {
            for (std::size_t k = 0; k < slotSize; ++k) total[k] += slot[k];
        },
        slotSize, progress.progress, progress.cancel);
    return total;
}

} // namespace

const char* VariogramTypeTitle(VariogramType type)
{
    return RowOf(type).title;
}

const char* VariogramTypeKey(VariogramType type)
{
    return RowOf(type).key;
}

bool ParseVariogramType(const std::string& text, VariogramType& type)
{
    for (const TypeRow& row : kTypes) {
        if (text == row.key || text == std::to_string(static_cast<int>(row.type))) {
            type = row.type;
            return true;
        }
    }
    return false;
}

bool NeedsCutoff(VariogramType type)
{
    return type == VariogramType::IndicatorContinuous || type == VariogramType::IndicatorCategorical;
}

void CheckVariogramOptions(const PointSet& points, const VariogramOptions& options)
{
    CheckPoints(points);
    CheckRequests(points, options);
    if (options.rule == LagRule::Gslib) {
        if (options.lagCount < 1) throw std::invalid_argument("The number of lags must be at least 1");
        if (options.lagCount > 100000) throw std::invalid_argument("The number of lags must be at most 100000");
        if (!(options.lagDistance > 0)) throw std::invalid_argument("The lag distance must be greater than 0");
        if (!(options.lagTolerance >= 0)) throw std::invalid_argument("The lag tolerance must not be below 0");
    } else {
        if (!(options.cutoff > 0)) throw std::invalid_argument("The cutoff must be greater than 0");
        if (!(options.width > 0)) throw std::invalid_argument("The width must be greater than 0");
        if (options.cutoff / options.width > 100000) throw std::invalid_argument("More than 100000 classes");
    }
    for (const double v : {options.lagDistance, options.lagTolerance, options.cutoff, options.width})
        if (!std::isfinite(v)) throw std::invalid_argument("A class distance, tolerance or width is not finite");
    if (options.directions.empty()) throw std::invalid_argument("No direction given");
    for (const Direction& d : options.directions) {
        CheckAngle("The azimuth tolerance", d.azimuthTolerance);
        CheckAngle("The dip tolerance", d.dipTolerance);
        if (!(d.bandwidth >= 0) || !(d.verticalBandwidth >= 0))
            throw std::invalid_argument("A bandwidth must not be below 0");
        if (!std::isfinite(d.azimuth) || !std::isfinite(d.dip)) throw std::invalid_argument("An angle is not finite");
    }
}

std::vector<ExperimentalBlock> ComputeVariograms(const PointSet& points, const VariogramOptions& options,
                                                 const VariogramProgress& progress)
{
    CheckVariogramOptions(points, options);
    const ClassRule rule = RuleOf(options);
    const SumLayout layout{options.variograms.size(), options.directions.size(), static_cast<std::size_t>(rule.lagCount)};
    const detail::PairGrid grid(points.x, points.y, points.z, SearchDistance(rule), layout.size());
    const bool gslib = rule.rule == LagRule::Gslib;

    const RequestValues values = ValuesOfRequests(points, options, grid.order());
    const std::vector<ValuesView>& views = values.views;
    const std::vector<double>& sills = values.sills;
    std::vector<DirectionTest> tests;
    for (const Direction& d : options.directions) tests.emplace_back(d, points.hasZ());
    const std::vector<std::uint32_t>& order = grid.order();

    // One pair, tail t and head h, of every request into class `cls` of direction `dir`.
    auto addOrdered = [&](std::size_t t, std::size_t h, double distance, std::size_t dir, std::size_t cls, double* s) {
        for (std::size_t r = 0; r < layout.requests; ++r) {
            if (!AddPair(views[r], t, h, distance, s + layout.at(r, dir, cls))) [[unlikely]]
                s[layout.droppedAt(r, dir)] += 1;
        }
    };
    const bool anyDirectional = std::any_of(tests.begin(), tests.end(), [](const DirectionTest& t) { return !(t.omniH && t.omniV); });
    auto addPair = [&](std::size_t a, std::size_t b, double dx, double dy, double dz, double h, double* s) {
        const ClassRange classes = rule.classesOf(h);
        if (classes.first > classes.last) return;
        const double hxy = anyDirectional ? std::sqrt(dx * dx + dy * dy) : 0.0;  // once for every direction
        for (std::size_t dir = 0; dir < layout.directions; ++dir) {
            const DirectionTest& test = tests[dir];
            const int sense = test.sense(dx, dy, dz, h, hxy);
            if (sense == 0) continue;
            // GSLIB's omnidirectional classes take each pair in both orders; otherwise the
            // tail comes first in the direction's sense (the earlier point of the input where
            // the sense does not decide).
            const bool both = gslib && test.omniH;
            const bool byInput = h == 0 || (test.omniH && test.omniV);
            // Chosen without a branch: the order of the input is as good as random here.
            const bool swap = !both && (byInput ? order[a] > order[b] : sense < 0);
            const std::size_t t = swap ? b : a, hd = swap ? a : b;
            for (int c = classes.first; c <= classes.last; ++c) {
                addOrdered(t, hd, h, dir, static_cast<std::size_t>(c), s);
                if (both) addOrdered(hd, t, h, dir, static_cast<std::size_t>(c), s);
            }
        }
    };
    // GSLIB's zero class holds every point paired with itself (both orders where omnidirectional).
    auto addSelf = [&](std::size_t chunk, double* s) {
        if (!gslib) return;
        for (std::size_t p = grid.chunkBegin(chunk); p < grid.chunkEnd(chunk); ++p)
            for (std::size_t dir = 0; dir < layout.directions; ++dir) {
                addOrdered(p, p, 0.0, dir, 0, s);
                if (tests[dir].omniH) addOrdered(p, p, 0.0, dir, 0, s);
            }
    };
    const std::vector<double> total = SumOverPairs(grid, layout.size(), options.jobs, progress, addPair, addSelf);

    std::vector<ExperimentalBlock> blocks;
    for (std::size_t r = 0; r < layout.requests; ++r) {
        for (std::size_t dir = 0; dir < layout.directions; ++dir) {
            ExperimentalBlock block;
            block.variogram = options.variograms[r];
            block.directionNumber = static_cast<int>(dir) + 1;
            block.direction = options.directions[dir];
            block.title = TitleOf(points, block.variogram, block.directionNumber);
            block.droppedPairs = static_cast<std::int64_t>(total[layout.droppedAt(r, dir)]);
            for (std::size_t c = 0; c < layout.classes; ++c) {
                ExperimentalLag lag = FinishLag(block.variogram.type, total.data() + layout.at(r, dir, c), sills[r]);
                lag.lag = static_cast<std::int32_t>(c) + 1;
                block.lags.push_back(lag);
            }
            blocks.push_back(std::move(block));
        }
    }
    return blocks;
}

std::vector<VariogramMap> ComputeVariogramMaps(const PointSet& points, const VariogramOptions& options,
                                               const MapOptions& grid, const VariogramProgress& progress)
{
    CheckPoints(points);
    CheckRequests(points, options);
    if (grid.nx < 0 || grid.ny < 0 || grid.nx > 1000 || grid.ny > 1000)
        throw std::invalid_argument("The map's NX and NY must lie in [0, 1000]");
    if (!(grid.dx > 0) || !(grid.dy > 0)) throw std::invalid_argument("The map's DX and DY must be greater than 0");

    const double reachX = (grid.nx + 0.5) * grid.dx, reachY = (grid.ny + 0.5) * grid.dy;
    const std::size_t width = static_cast<std::size_t>(2 * grid.nx + 1);
    const std::size_t cells = width * static_cast<std::size_t>(2 * grid.ny + 1);
    const SumLayout layout{options.variograms.size(), 1, cells};
    const detail::PairGrid search(points.x, points.y, {}, std::sqrt(reachX * reachX + reachY * reachY), layout.size());
    const RequestValues values = ValuesOfRequests(points, options, search.order());
    const std::vector<ValuesView>& views = values.views;
    const std::vector<double>& sills = values.sills;

    auto addOrdered = [&](std::size_t t, std::size_t h, double distance, std::size_t cell, double* s) {
        for (std::size_t r = 0; r < layout.requests; ++r)
            if (!AddPair(views[r], t, h, distance, s + layout.at(r, 0, cell))) s[layout.droppedAt(r, 0)] += 1;
    };
    auto cellOf = [&](double dx, double dy, std::size_t& cell) {
        const double ix = std::floor(dx / grid.dx + 0.5), iy = std::floor(dy / grid.dy + 0.5);
        if (std::abs(ix) > grid.nx || std::abs(iy) > grid.ny) return false;
        cell = static_cast<std::size_t>(iy + grid.ny) * width + static_cast<std::size_t>(ix + grid.nx);
        return true;
    };
    auto addPair = [&](std::size_t a, std::size_t b, double dx, double dy, double, double h, double* s) {
        std::size_t forward = 0, backward = 0;
        if (!cellOf(dx, dy, forward) || !cellOf(-dx, -dy, backward)) return;
        addOrdered(a, b, h, forward, s);
        addOrdered(b, a, h, backward, s);
    };
    auto addSelf = [&](std::size_t chunk, double* s) {
        const std::size_t centre = static_cast<std::size_t>(grid.ny) * width + static_cast<std::size_t>(grid.nx);
        for (std::size_t p = search.chunkBegin(chunk); p < search.chunkEnd(chunk); ++p) {
            addOrdered(p, p, 0.0, centre, s);
            addOrdered(p, p, 0.0, centre, s);
        }
    };
    const std::vector<double> total = SumOverPairs(search, layout.size(), options.jobs, progress, addPair, addSelf);

    std::vector<VariogramMap> maps;
    for (std::size_t r = 0; r < layout.requests; ++r) {
        VariogramMap map;
        map.variogram = options.variograms[r];
        map.grid = grid;
        map.title = TitleOf(points, map.variogram, 0) + " map";
        map.droppedPairs = static_cast<std::int64_t>(total[layout.droppedAt(r, 0)]);
        for (std::size_t c = 0; c < cells; ++c) {
            const ExperimentalLag lag = FinishLag(map.variogram.type, total.data() + layout.at(r, 0, c), sills[r]);
            MapCell cell;
            cell.x = (static_cast<double>(c % width) - grid.nx) * grid.dx;
            cell.y = (static_cast<double>(c / width) - grid.ny) * grid.dy;
            cell.gamma = lag.gamma;
            cell.pairs = lag.pairs;
            cell.tailMean = lag.tailMean;
            cell.headMean = lag.headMean;
            map.cells.push_back(cell);
        }
        maps.push_back(std::move(map));
    }
    return maps;
}

} // namespace kardel
