// The joint fit over several directions: the normalised tables of the used directions, the joint
// parameter layout, the start values and the multi-start run over the joint parameter vector.
#include "core/fit/DirectionalFit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data/Errors.h"
#include "core/fit/DirectionalObjective.h"
#include "core/fit/PermissibleFit.h"
#include "core/fit/FitWorkspace.h"
#include "core/fit/MinimiserState.h"
#include "core/fit/StartKind.h"

namespace kardel {

static_assert(std::tuple_size_v<decltype(MinimiserState::DirectionsAtX)> == kRoleCount,
              "the minimiser's state keeps the model at X along every role");

// Vertical leaves the switch for the last return, so the function returns a name on every path.
std::string_view RoleName(Role role)
{
    switch (role) {
    case Role::Major: return "Major";
    case Role::Minor: return "Minor";
    case Role::Vertical: break;
    }
    return "Vertical";
}

// `count` is limited to 0 .. kMaxStructures, so the view stays inside the array whatever the field
// holds.
std::span<const DirectionalStructure> DirectionalModel::used() const
{
    const std::int32_t n = count < 0 ? 0 : (count < kMaxStructures ? count : kMaxStructures);
    return {structures.data(), static_cast<std::size_t>(n)};
}

// A full model throws here, where used() would quietly cut the count. The test comes before the
// write, so a refused structure changes nothing.
void DirectionalModel::append(const DirectionalStructure& s)
{
    if (count < 0 || count >= kMaxStructures) throw ListIndexError(kMaxStructures);
    structures[static_cast<std::size_t>(count++)] = s;
}

// The model as one direction sees it: types and contributions are common to all roles, the range
// is the role's own. Ranges of 100 along Major and 50 along Minor with c = 0.8 give range 50 and c
// = 0.8 along Minor.
NestedModel DirectionalModel::along(Role role) const
{
    NestedModel model;
    for (const DirectionalStructure& s : used()) model.append({s.type, s.a[Index(role)], s.c});
    return model;
}

// ---------------------------------------------------------------------------------------------
// The data of the used directions

struct DirectionalData::Tables {
    std::array<std::unique_ptr<LagTable>, kRoleCount> lags;  // null for an unused role
    // The first roleCount entries count, in the order of kRoles. A role's position here is its
    // slot in the joint parameter vector.
    std::array<Role, kRoleCount> usedRoles{};
    std::int32_t roleCount = 0;
    // Below any non-negative Gamma, so the first lag replaces it and a table of zeros gives 0. It
    // stays at -1 when Major is the one used direction and has no lags.
    double maxGamma = -1;
};

// Two passes are needed, as the common maximum is known only after the last used direction has
// been read. One divisor for all directions keeps their values comparable: raw values 2 and 4
// along Major and 8 along Minor become 0.25, 0.5 and 1.
DirectionalData::DirectionalData(const std::array<std::span<const LagEntry>, kRoleCount>& rawLags,
                                 const std::array<bool, kRoleCount>& used)
    : tables_(std::make_unique<Tables>())
{
    // Major cannot be left out, because the run takes its start lags, structure types and start
    // contributions from the Major table.
    if (!used[Index(Role::Major)]) throw KardelError("The joint fit needs a Major direction");
    // The common MaxGamma: the largest raw Gamma over the used blocks, found as a load finds it.
    for (const Role role : kRoles) {
        if (!used[Index(role)]) continue;
        // A direction without lags would have no start range and nothing to fit.
        if (role != Role::Major && rawLags[Index(role)].empty())
            throw KardelError("The " + std::string(RoleName(role)) + " direction has no lags");
        for (const LagEntry& entry : rawLags[Index(role)]) tables_->maxGamma = std::max(tables_->maxGamma, entry.gamma);
        tables_->usedRoles[static_cast<std::size_t>(tables_->roleCount++)] = role;
    }
    // Every Gamma divided by it, as a load divides by its own MaxGamma.
    for (const Role role : usedRoles()) {
        // Distance and pairs are copied as they are; only Gamma is divided. The caller's raw lags
        // stay unchanged.
        auto table = std::make_unique<LagTable>();
        for (const LagEntry& raw : rawLags[Index(role)]) {
            LagEntry* entry = nullptr;
            table->add(entry);
            *entry = raw;
            // When the largest Gamma is 0 this throws, with InvalidOperationError for an entry of
            // 0 (0/0), and no object is made.
            entry->gamma = NormaliseGamma(raw.gamma, tables_->maxGamma);
        }
        // Storing the filled table is what makes uses() true for this role.
        tables_->lags[Index(role)] = std::move(table);
    }
}

// The destructor and the moves are defined here because Tables is a complete type only in this
// file. A move hands over the pointer, so references to the lag tables stay good, but the object
// moved from has no tables and its accessors must not be called.
DirectionalData::~DirectionalData() = default;
DirectionalData::DirectionalData(DirectionalData&&) noexcept = default;
DirectionalData& DirectionalData::operator=(DirectionalData&&) noexcept = default;

bool DirectionalData::uses(Role role) const
{
    return tables_->lags[Index(role)] != nullptr;
}

std::int32_t DirectionalData::roleCount() const
{
    return tables_->roleCount;
}

std::span<const Role> DirectionalData::usedRoles() const
{
    return {tables_->usedRoles.data(), static_cast<std::size_t>(tables_->roleCount)};
}

// An unused role has a null table, so it is refused here instead of being dereferenced.
const LagTable& DirectionalData::lags(Role role) const
{
    if (!uses(role)) throw KardelError("The " + std::string(RoleName(role)) + " direction is not used");
    return *tables_->lags[Index(role)];
}

double DirectionalData::maxGamma() const
{
    return tables_->maxGamma;
}

// ---------------------------------------------------------------------------------------------
// The joint layout

std::int32_t DirectionalParameterCount(std::span<const DirectionalStructure> layout, const DirectionalData& data)
{
    std::int32_t count = 0;
    for (const DirectionalStructure& s : layout) count += RangeSlotsOf(s.type, data.roleCount()) + 1;
    return count;
}

std::int32_t PackDirectionalStart(const DirectionalProblem& problem, ParameterVector& x)
{
    const std::span<const DirectionalStructure> layout = problem.start.used();
    if (DirectionalParameterCount(layout, problem.data) > kMaxParameters) throw ListIndexError(kMaxParameters);
    const std::span<const Role> roles = problem.data.usedRoles();
    std::size_t j = 0;
    for (const DirectionalStructure& s : layout) {
        const std::int32_t slots = RangeSlotsOf(s.type, problem.data.roleCount());
        if (slots == 1) x[j++] = ParameterOfRange(s.type, s.a[Index(Role::Major)]);
        if (slots > 1)
            for (const Role role : roles) x[j++] = s.a[Index(role)];
        x[j++] = s.c;
    }
    return static_cast<std::int32_t>(j);
}

void UnpackAlongRole(std::span<const Structure> layout, std::int32_t roleCount, std::int32_t slot,
                     std::span<const double> x, Structure* out) noexcept
{
    const auto at = [&x](std::size_t j) { return j < x.size() ? x[j] : 0.0; };
    std::size_t j = 0;
    for (std::size_t s = 0; s < layout.size(); ++s) {
        const Structure& start = layout[s];
        Structure& trial = out[s];
        trial.type = start.type;
        const std::int32_t slots = RangeSlotsOf(start.type, roleCount);
        if (slots == 0) {
            trial.a = start.a;
            trial.c = std::fabs(at(j));
        } else {
            trial.a = RangeOfParameter(start.type, at(j + static_cast<std::size_t>(slots == 1 ? 0 : slot)));
            trial.c = at(j + static_cast<std::size_t>(slots));
        }
        j += static_cast<std::size_t>(slots) + 1;
    }
}

// The objective is the plain sum of the criterion over the used directions. `trial` is overwritten
// for each role and ends as the model of the last one. Store at each step raises an overflow at
// the direction where it arises.
double DirectionalFitObjective(const DirectionalProblem& problem, Criterion method, std::span<const Structure> layout,
                               const ParameterVector& P, StructureList& trial)
{
    const DirectionalData& data = problem.data;
    const auto count = static_cast<std::int32_t>(layout.size());
    double total = 0;
    std::int32_t slot = 0;
    for (const Role role : data.usedRoles()) {
        UnpackAlongRole(layout, data.roleCount(), slot++, P, trial.data());
        total = Store(static_cast<Extended>(total) + CriterionError(method, trial, count, data.lags(role)));
    }
    return total;
}

namespace {

// Comparing bits keeps 0.0 and -0.0 apart and finds a NaN equal to itself; == would do the
// opposite in both cases.
bool SameBits(double x, double y)
{
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// Whether the model starting at `model` is the kept one, bit for bit.
bool IsKeptModel(const std::vector<Structure>& kept, const Structure* model)
{
    for (std::size_t s = 0; s < kept.size(); ++s)
        if (model[s].type != kept[s].type || !SameBits(model[s].a, kept[s].a) || !SameBits(model[s].c, kept[s].c))
            return false;
    return true;
}

} // namespace

// Evaluates four points together and saves work where a direction does not notice the change. If
// the points differ from X only in a Major range that is not shared, the Minor models are X's own
// and the kept Minor error serves all four. Only the models are compared, so `atX` must come from
// KeepDirectionsAtX with the same problem, method and layout.
void DirectionalObjectivesOfFour(const DirectionalProblem& problem, Criterion method, std::span<const Structure> layout,
                                 const FourPoints& points, std::array<StructureList, 4>& trials,
                                 std::array<double, 4>& f, std::span<const DirectionAtX> atX)
{
    const DirectionalData& data = problem.data;
    const auto count = static_cast<std::int32_t>(layout.size());
    std::array<double, 4> totals{};
    std::int32_t slot = 0;
    for (const Role role : data.usedRoles()) {
        const auto kept = static_cast<std::size_t>(slot);
        for (std::size_t j = 0; j < points.size(); ++j)
            UnpackAlongRole(layout, data.roleCount(), slot, *points[j], trials[j].data());
        ++slot;
        // An empty `atX`, or a kept model of another size, gives null, and the direction is then
        // computed in full.
        const DirectionAtX* atThisX = kept < atX.size() && atX[kept].model.size() == layout.size() ? &atX[kept] : nullptr;
        // A kept model whose criterion raised an error has no value to reuse, so the criterion is
        // formed again for the points.
        bool allKept = atThisX != nullptr && atThisX->errorKnown;
        for (std::size_t j = 0; allKept && j < trials.size(); ++j) allKept = IsKeptModel(atThisX->model, trials[j].data());
        std::array<double, 4> errors{};
        if (allKept) {
            // The criterion is a function of the model alone: X's value is each point's.
            errors.fill(atThisX->error);
        } else {
            // The models point into `trials`, which are refilled for the next role, so the errors
            // of this role are formed before the loop goes on.
            const FourModels models{trials[0].data(), trials[1].data(), trials[2].data(), trials[3].data()};
            CriterionErrorsOfFour(method, models, count, data.lags(role), errors,
                                  atThisX != nullptr ? &atThisX->terms : nullptr);
        }
        for (std::size_t j = 0; j < totals.size(); ++j) totals[j] = Store(static_cast<Extended>(totals[j]) + errors[j]);
    }
    // `f` is written at the very end, so an error thrown along any direction leaves the caller's
    // values as they were.
    f = totals;
}

// The same sum for N points without anything kept at X: each direction is computed in full.
// trials[j] must have room for the whole layout.
template <std::size_t N>
void DirectionalObjectivesOf(const DirectionalProblem& problem, Criterion method, std::span<const Structure> layout,
                             const std::array<const ParameterVector*, N>& points, const std::array<Structure*, N>& trials,
                             std::array<double, N>& f)
{
    const DirectionalData& data = problem.data;
    const auto count = static_cast<std::int32_t>(layout.size());
    std::array<double, N> totals{};
    std::int32_t slot = 0;
    for (const Role role : data.usedRoles()) {
        ModelSet<N> models{};
        for (std::size_t j = 0; j < N; ++j) {
            UnpackAlongRole(layout, data.roleCount(), slot, *points[j], trials[j]);
            models[j] = trials[j];
        }
        ++slot;
        std::array<double, N> errors{};
        CriterionErrorsOf<N>(method, models, count, data.lags(role), errors);
        for (std::size_t j = 0; j < N; ++j) totals[j] = Store(static_cast<Extended>(totals[j]) + errors[j]);
    }
    f = totals;
}

// The body of the template is in this file, so each N used elsewhere needs its own line here, or
// the program does not link.
template void DirectionalObjectivesOf<2>(const DirectionalProblem&, Criterion, std::span<const Structure>,
                                         const std::array<const ParameterVector*, 2>&, const std::array<Structure*, 2>&,
                                         std::array<double, 2>&);
template void DirectionalObjectivesOf<5>(const DirectionalProblem&, Criterion, std::span<const Structure>,
                                         const std::array<const ParameterVector*, 5>&, const std::array<Structure*, 5>&,
                                         std::array<double, 5>&);

// Prepares what DirectionalObjectivesOfFour reuses: for each used direction the model at X, its
// criterion and its terms. It has to run again whenever X changes. A MathError is not passed on,
// as it merely means that there is less to reuse.
void KeepDirectionsAtX(const DirectionalProblem& problem, Criterion method, std::span<const Structure> layout,
                       const ParameterVector& X, StructureList& trial, std::span<DirectionAtX> atX,
                       std::size_t mostTerms)
{
    const DirectionalData& data = problem.data;
    const auto count = static_cast<std::int32_t>(layout.size());
    std::size_t terms = 0;
    // The size is counted over all directions, so terms are formed for all of them or for none:
    // two directions of 1000 lags with 3 structures count 6000 against mostTerms.
    for (const Role role : data.usedRoles()) terms += static_cast<std::size_t>(data.lags(role).count()) * layout.size();
    std::int32_t slot = 0;
    for (const Role role : data.usedRoles()) {
        const auto kept = static_cast<std::size_t>(slot);
        UnpackAlongRole(layout, data.roleCount(), slot++, X, trial.data());
        if (kept >= atX.size()) continue;
        DirectionAtX& at = atX[kept];
        // `trial` has a fixed size, so only the structures of the layout are copied; the reader
        // compares this size with its own layout.
        at.model.assign(trial.begin(), trial.begin() + static_cast<std::ptrdiff_t>(layout.size()));
        // Old terms and the old flag are dropped before anything is computed, so a failure below
        // cannot leave values of an earlier X beside the new model.
        at.terms.clear();
        at.errorKnown = false;
        const LagTable& lags = data.lags(role);
        // With one direction every entry moves its model: X's criterion would serve no stencil.
        if (data.roleCount() > 1) {
            try {
                at.error = CriterionError(method, trial, count, lags);
                at.errorKnown = true;
            } catch (const MathError&) {
                // the stencils form their criteria along this direction themselves
            }
        }
        if (terms > mostTerms) continue;
        try {
            at.terms.form(trial.data(), count, lags);
        } catch (const MathError&) {
            // Terms that were only partly formed must not be used, so they are dropped.
            at.terms.clear();
        }
    }
}

DirectionalModel DirectionalUnpackedModel(const DirectionalModel& layout, const DirectionalData& data,
                                          std::span<const double> x)
{
    // The types are the same along each role, so the Major view can serve as the layout for all of
    // them.
    const NestedModel types = layout.along(Role::Major);
    DirectionalModel model;
    model.count = types.count;
    NestedModel along;
    std::int32_t slot = 0;
    for (const Role role : data.usedRoles()) {
        UnpackAlongRole(types.used(), data.roleCount(), slot++, x, along.structures.data());
        // Type and contribution are written again for each role with the same values; only the
        // range differs. An unused role keeps its default range.
        for (std::size_t s = 0; s < static_cast<std::size_t>(model.count); ++s) {
            model.structures[s].type = along.structures[s].type;
            model.structures[s].c = along.structures[s].c;
            // The nugget has no range; a power structure's exponent goes into every used role.
            if (RangeSlotsOf(along.structures[s].type, data.roleCount()) > 0)
                model.structures[s].a[Index(role)] = along.structures[s].a;
        }
    }
    return model;
}

// Gives the error of each direction beside the total, which is summed with one Store per role as
// in DirectionalFitObjective. Unused roles keep the default of perRole.
DirectionalError DirectionalCriterionError(Criterion criterion, const DirectionalModel& model,
                                           const DirectionalData& data)
{
    DirectionalError error;
    for (const Role role : data.usedRoles()) {
        const NestedModel along = model.along(role);
        const double e = CriterionError(criterion, along.structures, along.count, data.lags(role));
        error.perRole[Index(role)] = e;
        error.total = Store(static_cast<Extended>(error.total) + e);
    }
    return error;
}

// ---------------------------------------------------------------------------------------------
// Start values

namespace {

// The start range of lag k in another direction's table: the distance of its lag k, or of its
// last lag where the table is shorter. A lag of zero distance (an empty lag) would give a range
// of 0, on which the exponential and Gaussian structures divide by zero: the nearest lag before
// it of non-zero distance gives the range instead, or the first after it where there is none.
double StartRange(const LagTable& lags, std::int32_t k)
{
    const std::int32_t last = lags.count() - 1;
    // The table must have at least one lag. The constructor of DirectionalData ensures it for the
    // roles other than Major, and only those are passed here.
    const std::int32_t at = std::min(k, last);
    // Distances 10, 0, 30 with k = 1 give 10, and 0, 0, 30 give 30 through the second loop. With k
    // = 5 the search starts at the last lag and gives 30. If each distance is 0, the result is 0.
    for (std::int32_t i = at; i >= 0; --i)
        if (const double d = lags.at(i).distance; d != 0) return d;
    for (std::int32_t i = at + 1; i <= last; ++i)
        if (const double d = lags.at(i).distance; d != 0) return d;
    return lags.at(at).distance;
}

} // namespace

// BuildStartModel on the Major table settles types, contributions and Major's ranges; the other
// roles add only their own ranges. For k = 2 and Minor distances 5, 15, 25, a structure with a
// range per role starts at 25 along Minor. The same arguments give the same start, which lets the
// callers below rebuild it from k.
DirectionalModel BuildDirectionalStartModel(const StructureTypeSet& types, const DirectionalData& data, std::int32_t k)
{
    const NestedModel major = BuildStartModel(types, data.lags(Role::Major), k);
    DirectionalModel model;
    for (const Structure& s : major.used()) {
        DirectionalStructure structure;
        structure.type = s.type;
        structure.c = s.c;
        const std::int32_t slots = RangeSlotsOf(s.type, data.roleCount());
        for (const Role role : data.usedRoles()) {
            if (slots == 0) continue;
            // One exponent for every role; a range of the role's own table otherwise.
            structure.a[Index(role)] = role == Role::Major || slots == 1 ? s.a : StartRange(data.lags(role), k);
        }
        model.append(structure);
    }
    return model;
}

// ---------------------------------------------------------------------------------------------
// The run

namespace {

// The bits of a joint start: its types, every range of a used role and the contribution.
std::string DirectionalStartKey(const DirectionalModel& model, const DirectionalData& data)
{
    std::string key;
    // One byte for the type, 8 for the contribution and 8 for each used role: 25 bytes a structure
    // with two roles.
    key.reserve(model.used().size() * (9 + 8 * static_cast<std::size_t>(data.roleCount())));
    for (const DirectionalStructure& s : model.used()) {
        key.push_back(static_cast<char>(s.type));
        // Unused roles stay out of the key, as their ranges have no effect on the fit.
        for (const Role role : data.usedRoles()) detail::AppendKeyBits(key, s.a[Index(role)]);
        detail::AppendKeyBits(key, s.c);
    }
    return key;
}

// A thread's minimiser of joint starts: its own problem holds the start being minimised.
class DirectionalMinimiser final : public detail::StartMinimiser {
public:
    DirectionalMinimiser(FitWorkspace& ws, const FitContext& ctx, const DirectionalData& data)
        : ws_(ws), problem_{data, {}}, ctx_(ctx)
    {
        // The context is this object's own copy and points to its own problem_, so the object must
        // stay where it is: a copy would still point to the problem of the first one.
        ctx_.Directions = &problem_;
    }

    StartOutcome minimise(const detail::Start& start, const std::function<void()>& onIterating) override
    {
        problem_.start = *start.joint;
        return ws_.minimise(ctx_, start.model, onIterating);
    }

private:
    FitWorkspace& ws_;
    DirectionalProblem problem_;
    FitContext ctx_;
};

// The joint starts: lag k of the Major table gives BuildDirectionalStartModel's start, seen
// along Major by the summary and the callback.
class DirectionalStarts final : public detail::StartKind {
public:
    // With a given start (a refinement) its one start is that model.
    DirectionalStarts(const DirectionalData& data, const FitOptions& options, const DirectionalModel* given = nullptr)
        : data_(data), options_(options), given_(given)
    {
    }

    [[nodiscard]] const LagTable& startLags() const override { return data_.lags(Role::Major); }
    [[nodiscard]] detail::Start start(const StructureTypeSet& types, std::int32_t k) const override
    {
        auto joint = std::make_shared<const DirectionalModel>(
            given_ != nullptr ? *given_ : BuildDirectionalStartModel(types, data_, k));
        NestedModel model = joint->along(Role::Major);
        return {std::move(model), std::move(joint)};
    }
    [[nodiscard]] std::string key(const detail::Start& start) const override
    {
        return DirectionalStartKey(*start.joint, data_);
    }
    [[nodiscard]] std::unique_ptr<detail::StartMinimiser> minimiser(FitWorkspace& ws, const FitContext& context) const override
    {
        if (options_.permissible) return MakePermissibleMinimiser(ws, context, options_, &data_);
        return std::make_unique<DirectionalMinimiser>(ws, context, data_);
    }
    [[nodiscard]] NestedModel bestModel(const detail::Start& start, std::span<const double> x) override
    {
        best_ = DirectionalUnpackedModel(*start.joint, data_, x);
        return best_.along(Role::Major);
    }

    [[nodiscard]] const DirectionalModel& best() const { return best_; }

private:
    const DirectionalData& data_;
    FitOptions options_;
    const DirectionalModel* given_;
    DirectionalModel best_;
};

} // namespace

StartPlan StartPlan::FromModel(const DirectionalModel& start)
{
    StartPlan plan = FromModel(start.along(Role::Major));
    plan.givenDirectional_ = std::make_shared<const DirectionalModel>(start);
    return plan;
}

DirectionalSummary RunDirectionalMultiStart(const DirectionalData& data, const StartPlan& plan,
                                            const FitOptions& options, FitCallback& callback)
{
    // A given isotropic start takes its ranges along every used role.
    std::optional<DirectionalModel> givenIsotropic;
    if (plan.givenStart() != nullptr && plan.givenDirectionalStart() == nullptr) {
        givenIsotropic.emplace();
        for (const Structure& s : plan.givenStart()->used()) {
            DirectionalStructure d{s.type, {}, s.c};
            for (const Role role : data.usedRoles()) d.a[Index(role)] = s.a;
            givenIsotropic->append(d);
        }
    }
    DirectionalStarts starts(data, options, givenIsotropic ? &*givenIsotropic : plan.givenDirectionalStart());
    DirectionalSummary summary;
    summary.run = detail::RunStarts(starts, nullptr, FitSummary{}, 1, plan, options, callback);
    if (summary.run.hasResult()) {
        summary.bestModel = starts.best();
        summary.bestErrors = DirectionalCriterionError(options.criterion, summary.bestModel, data);
    }
    return summary;
}

} // namespace kardel
