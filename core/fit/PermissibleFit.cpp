// The permissible fit: a quasi-Newton (BFGS) search on parameters mapped into the bounds, in
// the data's own scale (distances relative to the largest lag distance, values to MaxGamma).
#include "core/fit/PermissibleFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/data/Errors.h"
#include "core/fit/DirectionalObjective.h"
#include "core/fit/FitWorkspace.h"
#include "core/fit/StartKind.h"
#include "core/model/VariogramModelInline.h"

namespace kardel {
namespace {

// Where a bounded value starts at the least this share of its interval away from either bound:
// on a bound the map's derivative is 0 and the search could not leave it.
constexpr double kStartInset = 1e-3;
// The shortest range, relative to the largest lag distance, and the exponent's distance from 0 and 2.
constexpr double kShortestRange = 1e-6;
constexpr double kExponentInset = 1e-6;
// The value of a model that the weighted criterion cannot take (0 where the data are not).
constexpr double kNoValue = 1e300;
// The forward-difference step on the mapped parameters (all of order 1: about the square root of
// the double's precision) and the convergence tolerances.
constexpr double kStep = 1e-8;
constexpr double kRelativeTolerance = 1e-10;
constexpr double kArmijo = 1e-4;
constexpr int kMostHalvings = 60;
constexpr int kMostDoublings = 20;

// lo + (hi - lo)(1 + sin z) / 2: every z gives a value in [lo, hi], both bounds reachable.
double Bounded(double z, double lo, double hi)
{
    return lo + (hi - lo) * 0.5 * (1 + std::sin(z));
}
double Unbounded(double x, double lo, double hi)
{
    const double inset = kStartInset * (hi - lo);
    const double held = std::clamp(x, lo + inset, hi - inset);
    return std::asin(std::clamp(2 * (held - lo) / (hi - lo) - 1, -1.0, 1.0));
}

// One role's lags in the fit's scale: distances relative to the largest lag distance; the lags
// that the criterion reads (a distance other than 0; for weighted least squares a value other
// than 0 as well).
struct ScaledLags {
    std::vector<double> h, gamma, weight, model;
};

// The search's parameters: per structure its range slots (0 for the nugget, 1 for the power's
// exponent, one per role for every other type), then its contribution as z^2.
class ScaledObjective {
public:
    ScaledObjective(const PermissibleProblem& problem, const DirectionalModel& start)
        : problem_(problem), start_(start)
    {
        for (const LagTable* table : problem.tables)
            for (const LagEntry& e : table->entries()) scale_ = std::max(scale_, std::fabs(e.distance));
        if (scale_ == 0) scale_ = 1;
        rangeBound_ = problem.rangeBound > 0 ? problem.rangeBound / scale_ : kDefaultRangeBoundFactor;
        rangeBound_ = std::max(rangeBound_, 2 * kShortestRange);
        for (const LagTable* table : problem.tables) {
            ScaledLags lags;
            for (const LagEntry& e : table->entries()) {
                if (e.distance == 0) continue;
                if (problem.criterion == Criterion::WeightedLeastSquares && e.gamma == 0) continue;
                lags.h.push_back(std::fabs(e.distance) / scale_);
                lags.gamma.push_back(e.gamma);
                lags.weight.push_back(e.pairs);
            }
            lags.model.resize(lags.h.size());
            lags_.push_back(std::move(lags));
        }
    }

    [[nodiscard]] std::int32_t slotsOf(StructureType type) const
    {
        return RangeSlotsOf(type, static_cast<std::int32_t>(problem_.roles.size()));
    }

    // The start in the mapped parameters.
    [[nodiscard]] std::vector<double> startPoint() const
    {
        std::vector<double> z;
        for (const DirectionalStructure& s : start_.used()) {
            const std::int32_t slots = slotsOf(s.type);
            const bool power = s.type == StructureType::Power;
            double exponent = 1;
            if (power) {
                exponent = std::clamp(s.a[Index(Role::Major)], kExponentInset, 2 - kExponentInset);
                z.push_back(Unbounded(exponent, kExponentInset, 2 - kExponentInset));
            } else {
                for (std::int32_t r = 0; r < slots; ++r) {
                    const double a = std::fabs(s.a[Index(problem_.roles[static_cast<std::size_t>(r)])]) / scale_;
                    z.push_back(Unbounded(a, kShortestRange, rangeBound_));
                }
            }
            // The power's coefficient in the scale of distances relative to the largest lag.
            double c = std::fabs(s.c);
            if (power) c *= std::pow(scale_, exponent);
            z.push_back(std::sqrt(std::max(c, kStartInset * kStartInset)));
        }
        return z;
    }

    // The model of z in the units of the data.
    [[nodiscard]] DirectionalModel modelOf(std::span<const double> z) const
    {
        DirectionalModel model;
        std::size_t j = 0;
        for (const DirectionalStructure& s : start_.used()) {
            DirectionalStructure out;
            out.type = s.type;
            const std::int32_t slots = slotsOf(s.type);
            const bool power = s.type == StructureType::Power;
            double exponent = 1;
            if (power) {
                exponent = Bounded(z[j++], kExponentInset, 2 - kExponentInset);
                for (const Role role : problem_.roles) out.a[Index(role)] = exponent;
            } else {
                for (std::int32_t r = 0; r < slots; ++r)
                    out.a[Index(problem_.roles[static_cast<std::size_t>(r)])] =
                        std::min(Bounded(z[j++], kShortestRange, rangeBound_) * scale_, rangeBound_ * scale_);
            }
            double c = z[j] * z[j];
            ++j;
            if (power) c /= std::pow(scale_, exponent);
            out.c = c;
            model.append(out);
        }
        return model;
    }

    // The criterion at z, summed over the roles in role order.
    double operator()(std::span<const double> z)
    {
        ++evaluations_;
        double total = 0;
        for (std::size_t r = 0; r < lags_.size(); ++r) {
            ScaledLags& lags = lags_[r];
            std::fill(lags.model.begin(), lags.model.end(), 0.0);
            std::size_t j = 0;
            for (const DirectionalStructure& s : start_.used()) {
                const std::int32_t slots = slotsOf(s.type);
                double a = 0;
                if (s.type == StructureType::Power) {
                    a = Bounded(z[j], kExponentInset, 2 - kExponentInset);
                } else if (slots > 0) {
                    a = Bounded(z[j + r], kShortestRange, rangeBound_);
                }
                j += static_cast<std::size_t>(slots);
                const double c = z[j] * z[j];
                ++j;
                AddTerms(s.type, a, c, lags);
            }
            total += Criterion(lags);
        }
        return std::isfinite(total) ? total : kNoValue;
    }

    [[nodiscard]] std::uint64_t evaluations() const { return evaluations_; }

private:
    static void AddTerms(StructureType type, double a, double c, ScaledLags& lags)
    {
        const std::size_t n = lags.h.size();
        const double* h = lags.h.data();
        double* m = lags.model.data();
        switch (type) {
        case StructureType::Nugget:
            for (std::size_t i = 0; i < n; ++i) m[i] += c;
            break;
        case StructureType::Spherical:
            for (std::size_t i = 0; i < n; ++i) {
                const double r = h[i] < a ? h[i] / a : 1.0;
                m[i] += c * (1.5 * r - 0.5 * r * r * r);
            }
            break;
        case StructureType::Exponential:
            for (std::size_t i = 0; i < n; ++i) m[i] += c * (1 - std::exp(-3 * h[i] / a));
            break;
        case StructureType::Gaussian:
            for (std::size_t i = 0; i < n; ++i) {
                const double r = h[i] / a;
                m[i] += c * (1 - std::exp(-3 * r * r));
            }
            break;
        case StructureType::Power:
            for (std::size_t i = 0; i < n; ++i) m[i] += c * std::pow(h[i], a);
            break;
        default: {
            // A type without a loop of its own takes its one formula, in extended precision.
            const Structure s{type, a, 1};
            for (std::size_t i = 0; i < n; ++i) m[i] += c * static_cast<double>(detail::ShapeOfStructure(s, h[i]));
            break;
        }
        }
    }

    // The criterion over the lags, in four running sums (lags i, i + 4, ...), so that the
    // loop vectorises while its order, and so its bits, stay fixed.
    [[nodiscard]] double Criterion(const ScaledLags& lags) const
    {
        const std::size_t n = lags.h.size();
        const double* g = lags.gamma.data();
        const double* m = lags.model.data();
        const double* w = lags.weight.data();
        std::array<double, 4> sums{};
        const std::size_t blocks = n - n % 4;
        if (problem_.criterion == Criterion::LeastSquares) {
            for (std::size_t i = 0; i < blocks; i += 4)
                for (std::size_t k = 0; k < 4; ++k) sums[k] += (g[i + k] - m[i + k]) * (g[i + k] - m[i + k]);
            for (std::size_t i = blocks; i < n; ++i) sums[i - blocks] += (g[i] - m[i]) * (g[i] - m[i]);
            return (sums[0] + sums[1]) + (sums[2] + sums[3]);
        }
        // A model of 0 or less at a lag makes the weighted value kNoValue.
        std::array<double, 4> lowest{1, 1, 1, 1};
        for (std::size_t i = 0; i < blocks; i += 4) {
            for (std::size_t k = 0; k < 4; ++k) {
                const double r = 1 - g[i + k] / m[i + k];
                sums[k] += w[i + k] * r * r;
                lowest[k] = lowest[k] < m[i + k] ? lowest[k] : m[i + k];
            }
        }
        for (std::size_t i = blocks; i < n; ++i) {
            const double r = 1 - g[i] / m[i];
            sums[i - blocks] += w[i] * r * r;
            lowest[0] = lowest[0] < m[i] ? lowest[0] : m[i];
        }
        const bool positive = lowest[0] > 0 && lowest[1] > 0 && lowest[2] > 0 && lowest[3] > 0;
        return positive ? (sums[0] + sums[1]) + (sums[2] + sums[3]) : kNoValue;
    }

    const PermissibleProblem& problem_;
    const DirectionalModel& start_;
    double scale_ = 0;
    double rangeBound_ = kDefaultRangeBoundFactor;
    std::vector<ScaledLags> lags_;
    std::uint64_t evaluations_ = 0;
};

// Forward differences on every parameter from fz, the value at z (half the evaluations of central
// ones; on the public data sets the same criteria to 1e-10).
void Gradient(ScaledObjective& f, std::vector<double>& z, std::vector<double>& g, double fz)
{
    for (std::size_t i = 0; i < z.size(); ++i) {
        const double zi = z[i];
        z[i] = zi + kStep;
        const double up = f(z);
        z[i] = zi;
        g[i] = (up - fz) / kStep;
    }
}

double Dot(const std::vector<double>& x, const std::vector<double>& y)
{
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * y[i];
    return sum;
}

// A step along p from z that lowers f by Armijo's rule: halved from 1 until it does, then doubled
// while that lowers f further. False where no step does.
bool StepAlong(ScaledObjective& f, const std::vector<double>& z, double fz, const std::vector<double>& p, double slope,
               std::vector<double>& next, std::vector<double>& wider, double& fNext)
{
    const auto at = [&](double t, std::vector<double>& out) {
        for (std::size_t i = 0; i < z.size(); ++i) out[i] = z[i] + t * p[i];
        return f(out);
    };
    double t = 1;
    double ft = at(t, next);
    int halvings = 0;
    while (!(ft <= fz + kArmijo * t * slope)) {
        if (++halvings > kMostHalvings) return false;
        t *= 0.5;
        ft = at(t, next);
    }
    if (halvings == 0) {
        for (int d = 0; d < kMostDoublings; ++d) {
            const double fw = at(2 * t, wider);
            if (!(fw < ft)) break;
            t *= 2;
            ft = fw;
            next.swap(wider);
        }
    }
    if (!(ft < fz)) return false;
    fNext = ft;
    return true;
}

} // namespace

double PermissibleRangeBound(std::span<const LagTable* const> tables, const FitOptions& options)
{
    if (options.maxRange > 0) return options.maxRange;
    double largest = 0;
    for (const LagTable* table : tables)
        for (const LagEntry& e : table->entries()) largest = std::max(largest, std::fabs(e.distance));
    return kDefaultRangeBoundFactor * largest;
}

PermissibleResult MinimisePermissible(const PermissibleProblem& problem, const DirectionalModel& start,
                                      std::int32_t maxIterations, const CancelFlag& cancel,
                                      const std::function<void()>& eachIteration)
{
    ScaledObjective f(problem, start);
    std::vector<double> z = f.startPoint();
    const std::size_t n = z.size();
    PermissibleResult result;
    double fz = f(z);
    std::vector<double> g(n), gNext(n), p(n), next(n), wider(n), s(n), y(n), Hy(n);
    std::vector<double> H(n * n, 0.0);
    const auto resetH = [&] {
        std::fill(H.begin(), H.end(), 0.0);
        for (std::size_t i = 0; i < n; ++i) H[i * n + i] = 1;
    };
    resetH();
    Gradient(f, z, g, fz);
    result.end = StartEnd::IterationLimit;
    int smallChanges = 0;
    for (std::int32_t iteration = 0; iteration < maxIterations; ++iteration) {
        if (eachIteration) eachIteration();
        if (cancel.requested()) {
            result.end = StartEnd::Cancelled;
            break;
        }
        // Direction -H g; the steepest descent where it does not lead downhill.
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0;
            for (std::size_t j = 0; j < n; ++j) sum += H[i * n + j] * g[j];
            p[i] = -sum;
        }
        double slope = Dot(g, p);
        if (!(slope < 0)) {
            resetH();
            for (std::size_t i = 0; i < n; ++i) p[i] = -g[i];
            slope = -Dot(g, g);
        }
        if (slope == 0) {
            result.end = StartEnd::DirectionVanished;
            break;
        }
        double fNext = fz;
        if (!StepAlong(f, z, fz, p, slope, next, wider, fNext)) {
            // No step along this direction lowers the criterion: try the steepest descent once.
            resetH();
            for (std::size_t i = 0; i < n; ++i) p[i] = -g[i];
            if (!StepAlong(f, z, fz, p, -Dot(g, g), next, wider, fNext)) {
                result.end = StartEnd::Converged;
                break;
            }
        }
        Gradient(f, next, gNext, fNext);
        // BFGS update of the inverse Hessian.
        for (std::size_t i = 0; i < n; ++i) {
            s[i] = next[i] - z[i];
            y[i] = gNext[i] - g[i];
        }
        const double sy = Dot(s, y);
        if (sy > 1e-12 * std::sqrt(Dot(s, s) * Dot(y, y))) {
            for (std::size_t i = 0; i < n; ++i) {
                double sum = 0;
                for (std::size_t j = 0; j < n; ++j) sum += H[i * n + j] * y[j];
                Hy[i] = sum;
            }
            const double yHy = Dot(y, Hy);
            const double rho = 1 / sy;
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < n; ++j)
                    H[i * n + j] += -rho * (Hy[i] * s[j] + s[i] * Hy[j]) + (rho * rho * yHy + rho) * s[i] * s[j];
        }
        const double change = fz - fNext;
        z.swap(next);
        g.swap(gNext);
        fz = fNext;
        // Converged after two iterations in a row that lowered the criterion by a relative
        // 1e-10 or less (absolute near an exact fit).
        smallChanges = change <= kRelativeTolerance * std::max(fz, 1e-30) ? smallChanges + 1 : 0;
        if (smallChanges >= 2) {
            result.end = StartEnd::Converged;
            break;
        }
    }
    result.model = f.modelOf(z);
    result.value = fz;
    result.evaluations = f.evaluations();
    return result;
}

namespace {

// The starts of a permissible fit, counted into the workspace that a default start would take.
class PermissibleMinimiser final : public detail::StartMinimiser {
public:
    PermissibleMinimiser(FitWorkspace& ws, const FitContext& ctx, const FitOptions& options,
                         const DirectionalData* data)
        : ws_(ws), ctx_(ctx), data_(data)
    {
        if (data_ == nullptr) {
            tables_.push_back(&ctx.lags);
            roles_.push_back(Role::Major);
        } else {
            for (const Role role : data_->usedRoles()) {
                tables_.push_back(&data_->lags(role));
                roles_.push_back(role);
            }
        }
        problem_ = {tables_, roles_, ctx.Method, PermissibleRangeBound(tables_, options)};
    }

    StartOutcome minimise(const detail::Start& start, const std::function<void()>& onIterating) override
    {
        DirectionalModel from;
        if (data_ != nullptr) {
            from = *start.joint;
        } else {
            for (const Structure& s : start.model.used()) {
                DirectionalStructure d;
                d.type = s.type;
                d.a[Index(Role::Major)] = s.a;
                d.c = s.c;
                from.append(d);
            }
        }
        if (onIterating) onIterating();
        const PermissibleResult result =
            MinimisePermissible(problem_, from, ws_.maxIterations(), ctx_.Cancel, ctx_.ProcessMessages);
        ws_.countEvaluations(result.evaluations);
        StartOutcome outcome;
        outcome.error = result.value;
        outcome.end = result.end;
        if (data_ != nullptr) {
            outcome.parameterCount = PackDirectionalStart({*data_, result.model}, outcome.parameters);
        } else {
            outcome.parameterCount = PackParameters(result.model.along(Role::Major), outcome.parameters);
        }
        outcome.evaluations = result.evaluations;
        return outcome;
    }

private:
    FitWorkspace& ws_;
    const FitContext& ctx_;
    const DirectionalData* data_;
    std::vector<const LagTable*> tables_;
    std::vector<Role> roles_;
    PermissibleProblem problem_;
};

} // namespace

std::unique_ptr<detail::StartMinimiser> MakePermissibleMinimiser(FitWorkspace& ws, const FitContext& ctx,
                                                                 const FitOptions& options, const DirectionalData* data)
{
    return std::make_unique<PermissibleMinimiser>(ws, ctx, options, data);
}

} // namespace kardel
