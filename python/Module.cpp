// The kardel Python module: experimental variogram blocks, the multi-start fit of a nested model,
// the joint fit of several directions, a model's values and fit error, and the GSLIB lines, over
// numpy arrays. Every number comes from the core that kardel-fit runs; the texts (numbers as text,
// the warnings' sentences, the load messages) from the shell that kardel-fit prints them with.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/data/Errors.h"
#include "core/data/LagTable.h"
#include "core/fit/DirectionalFit.h"
#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/MultiStart.h"
#include "core/fit/PermissibleFit.h"
#include "core/fit/RunReport.h"
#include "core/fit/StartPlan.h"
#include "core/fit/WorkerThreads.h"
#include "core/io/AtomicFile.h"
#include "core/io/GslibExport.h"
#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"
#include "core/model/Criteria.h"
#include "core/model/NestedModel.h"
#include "core/model/StructureType.h"
#include "core/model/VariogramModel.h"
#include "core/variogram/ExperimentalVariogram.h"
#include "shell/DirectionsTable.h"
#include "shell/ExportCommand.h"
#include "shell/FormatValue.h"
#include "shell/LoadCommand.h"
#include "shell/MessageSink.h"
#include "shell/RunController.h"
#include "shell/RunReportText.h"

namespace py = pybind11;

namespace kardel::python {
namespace {

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// kardel-fit's message for a run in which no start ended below the initial best error.
constexpr char kNothingFittedText[] = "No start reached a fit error below 1e31: nothing was fitted";

// The shortest text that reads back as x ("45" for 45.0), for angles written into an export.
std::string ShortestText(double x)
{
    char buffer[32];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, res.ptr);
}

// The key of a structure type: its name in lower case, as `models=` and kardel-fit's --models take it.
std::string TypeKey(StructureType type)
{
    std::string key(Info(type).name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return key;
}

StructureType TypeNamed(const std::string& name)
{
    const std::optional<StructureType> type = StructureTypeNamed(name);
    if (!type) {
        std::string known;
        for (const StructureTypeInfo& info : kStructureTypes) known += (known.empty() ? "" : ", ") + TypeKey(info.type);
        throw py::value_error("unknown structure type '" + name + "' (use " + known + ")");
    }
    return *type;
}

Criterion CriterionNamed(const std::string& key)
{
    const std::optional<Criterion> criterion = CriterionWithKey(key);
    if (!criterion) throw py::value_error("unknown criterion '" + key + "' (use 'ls' or 'wls')");
    return *criterion;
}

StructureTypeSet TypesNamed(const std::vector<std::string>& names)
{
    StructureTypeSet types{};
    for (const std::string& name : names) types[Index(TypeNamed(name))] = true;
    if (types == StructureTypeSet{}) throw py::value_error(kSelectVariogramModelsText);
    return types;
}

int JobsOf(int jobs)
{
    if (jobs < 0) throw py::value_error("jobs must be 0 (every core) or more, not " + std::to_string(jobs));
    return jobs > 0 ? jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void CheckFinite(double x, const char* what)
{
    if (!std::isfinite(x)) throw py::value_error(std::string(what) + " must be a finite number");
}

// --- blocks ---------------------------------------------------------------------------------

// One experimental variogram: its lags with the raw variogram values, as read or as given.
struct Block {
    VariogramBlock block;

    [[nodiscard]] py::array_t<double> column(double LagEntry::*field) const
    {
        py::array_t<double> out(static_cast<py::ssize_t>(block.lags.size()));
        double* p = out.mutable_data();
        for (const LagEntry& lag : block.lags) *p++ = lag.*field;
        return out;
    }
    [[nodiscard]] py::array_t<std::int32_t> pairs() const
    {
        py::array_t<std::int32_t> out(static_cast<py::ssize_t>(block.lags.size()));
        std::int32_t* p = out.mutable_data();
        for (const LagEntry& lag : block.lags) *p++ = lag.pairs;
        return out;
    }
    // The lags normalised by the block's own MaxGamma, as a file holding this block alone loads.
    void load(VariogramData& data) const { LoadBlock(block, data); }
};

py::array_t<double> OneDimensional(const py::object& values, const char* name)
{
    DoubleArray array;
    try {
        array = DoubleArray::ensure(values);
    } catch (const py::error_already_set&) {
        throw py::value_error(std::string(name) + " must be an array of numbers");
    }
    if (!array) throw py::value_error(std::string(name) + " must be an array of numbers");
    if (array.ndim() != 1)
        throw py::value_error(std::string(name) + " must be one-dimensional, not of " + std::to_string(array.ndim()) +
                              " dimensions");
    return array;
}

Block MakeBlock(const py::object& distance, const py::object& gamma, const py::object& pairs, std::string title)
{
    const py::array_t<double> d = OneDimensional(distance, "distance");
    const py::array_t<double> g = OneDimensional(gamma, "gamma");
    const py::array_t<double> n = OneDimensional(pairs, "pairs");
    const py::ssize_t count = d.size();
    if (g.size() != count || n.size() != count)
        throw py::value_error("distance, gamma and pairs must have the same length (" + std::to_string(d.size()) + ", " +
                              std::to_string(g.size()) + ", " + std::to_string(n.size()) + ")");
    if (count > LagTable::kCapacity)
        throw py::value_error("a block holds at most " + std::to_string(LagTable::kCapacity) + " lags, not " +
                              std::to_string(count));
    Block result;
    VariogramBlock& block = result.block;
    block.title = std::move(title);
    // The reader's rule: the first entry with the largest raw Gamma, starting below every value
    // of a variogram (Gamma -1 for a block without lags).
    block.maxGammaLag.gamma = -1;
    block.lags.reserve(static_cast<std::size_t>(count));
    const auto dv = d.unchecked<1>();
    const auto gv = g.unchecked<1>();
    const auto nv = n.unchecked<1>();
    for (py::ssize_t i = 0; i < count; ++i) {
        const std::string at = " at index " + std::to_string(i);
        if (!std::isfinite(dv(i))) throw py::value_error("distance" + at + " is not a finite number");
        if (!std::isfinite(gv(i))) throw py::value_error("gamma" + at + " is not a finite number");
        const double p = nv(i);
        if (!std::isfinite(p) || p != std::floor(p)) throw py::value_error("pairs" + at + " is not a whole number");
        if (p < 0) throw py::value_error("pairs" + at + " is negative");
        if (p > std::numeric_limits<std::int32_t>::max()) throw py::value_error("pairs" + at + " is too large");
        const LagEntry lag{dv(i), gv(i), static_cast<std::int32_t>(p)};
        block.lags.push_back(lag);
        if (lag.gamma > block.maxGammaLag.gamma) block.maxGammaLag = lag;
        block.totalPairs += lag.pairs;
    }
    return result;
}

std::string FileErrorText(const std::string& reason) { return std::string(kFileErrorsText) + "\n" + reason; }

std::vector<Block> ReadVariogram(const std::filesystem::path& file)
{
    const std::string path = file.string();
    std::vector<VariogramBlock> read;
    std::optional<std::string> fileFault;
    std::optional<std::string> contentFault;
    int error = 0;
    {
        // Reading and splitting a large file need no Python: other threads go on meanwhile.
        py::gil_scoped_release release;
        std::string bytes;
        errno = 0;
        try {
            bytes = ReadWholeFile(path);
        } catch (const InputOutputError& e) {
            error = errno;
            fileFault = e.what();
        }
        // The load of kardel-fit, for its messages: a file of one block is read and normalised as
        // kardel-fit loads it, a file of several blocks split into them.
        if (!fileFault) {
            RecordingMessageSink sink;
            VariogramData data;
            InputFileLoad load = LoadInputBytesBlocks(bytes, data, sink);
            try {
                if (load.hasSeveralBlocks()) read = std::move(load.blocks);
                else if (load.loaded) read = ReadVariogramBlocks(bytes);  // the one block, as a block
                else contentFault = sink.messages.empty() ? std::string(kFileErrorsText) : sink.messages.front();
            } catch (const std::exception& e) {
                contentFault = FileErrorText(e.what());
            }
        }
    }
    if (fileFault) {
        const std::string message = FileErrorText(*fileFault);
        // A file too large to be a variogram file is a fault of its contents.
        if (error == 0) throw py::value_error(message);
        // OSError(errno, text, path) becomes FileNotFoundError, PermissionError, ... by its errno.
        PyErr_SetObject(PyExc_OSError, py::make_tuple(error, message, path).ptr());
        throw py::error_already_set();
    }
    if (contentFault) throw py::value_error(*contentFault);
    std::vector<Block> blocks;
    blocks.reserve(read.size());
    for (VariogramBlock& block : read) blocks.push_back(Block{std::move(block)});
    return blocks;
}

// --- models ---------------------------------------------------------------------------------

// A structure of a model in the units of the file: its type, contribution and range (power:
// coefficient and exponent; nugget: no range).
struct PyStructure {
    StructureType type = StructureType::Nugget;
    double cc = 0;
    double a = 0;

    bool operator==(const PyStructure&) const = default;
};

PyStructure MakeStructure(const std::string& type, double cc, double a)
{
    PyStructure s{TypeNamed(type), cc, a};
    CheckFinite(cc, "cc");
    CheckFinite(a, "a");
    if (ParameterCountOf(s.type) == 1) {
        if (a != 0) throw py::value_error("a " + TypeKey(s.type) + " structure has no range: give a=0");
        if (cc < 0) throw py::value_error("the contribution of a " + TypeKey(s.type) + " structure cannot be negative");
    } else if (a < 0) {
        throw py::value_error(std::string(Info(s.type).hasRange ? "the range" : "the exponent") + " of a " +
                              TypeKey(s.type) + " structure cannot be negative");
    }
    return s;
}

std::string StructureRepr(const PyStructure& s)
{
    std::string text = "Structure('" + TypeKey(s.type) + "', cc=" + ShortestText(s.cc);
    if (ParameterCountOf(s.type) != 1) text += ", a=" + ShortestText(s.a);
    return text + ")";
}

// A nested model in the units of the file. A fitted model also keeps the normalised model the
// fit found and the MaxGamma it is normalised by, so that its fit error on that data is the
// fit's own, bit for bit.
struct Model {
    NestedModel raw;
    std::optional<NestedModel> normalised;
    double maxGamma = 0;

    [[nodiscard]] std::vector<PyStructure> structures() const
    {
        std::vector<PyStructure> out;
        for (const Structure& s : raw.used()) out.push_back({s.type, s.c, s.a});
        return out;
    }
};

Model ModelOf(const std::vector<PyStructure>& structures)
{
    if (structures.empty()) throw py::value_error("a model needs at least one structure");
    if (structures.size() > static_cast<std::size_t>(kMaxStructures))
        throw py::value_error("a model holds at most " + std::to_string(kMaxStructures) + " structures");
    Model model;
    for (const PyStructure& s : structures) model.raw.append({s.type, s.a, s.cc});
    return model;
}

// The model of `normalisedModel` (normalised contributions) in the units of data of `maxGamma`.
Model FittedModel(const NestedModel& normalisedModel, double maxGamma)
{
    Model model;
    for (const Structure& s : normalisedModel.used()) model.raw.append({s.type, s.a, DenormaliseGamma(s.c, maxGamma)});
    model.normalised = normalisedModel;
    model.maxGamma = maxGamma;
    return model;
}

py::object EvaluateOn(const Model& model, const py::object& distances)
{
    const DoubleArray h = DoubleArray::ensure(distances);
    if (!h) throw py::value_error("the distances must be numbers");
    DoubleArray out(std::vector<py::ssize_t>(h.shape(), h.shape() + h.ndim()));
    const double* in = h.data();
    double* values = out.mutable_data();
    const py::ssize_t n = h.size();
    for (py::ssize_t i = 0; i < n; ++i)
        if (std::isnan(in[i])) throw py::value_error("a distance is NaN");
    {
        py::gil_scoped_release release;
        for (py::ssize_t i = 0; i < n; ++i) values[i] = EvaluateModel(model.raw.structures, model.raw.count, in[i]);
    }
    if (h.ndim() == 0) return py::float_(values[0]);
    return out;
}

std::optional<double> SillOf(const Model& model)
{
    Extended sill = 0;
    for (const Structure& s : model.raw.used()) {
        if (!Info(s.type).hasSill) return std::nullopt;  // the power law rises without bound
        sill += s.c;
    }
    return Store(sill);
}

// The texts of the export: FormatValue with `digits` decimals, the angles as given.
std::array<std::string, 3> AngleTexts(const std::array<double, 3>& angles)
{
    std::array<std::string, 3> texts;
    for (std::size_t i = 0; i < 3; ++i) {
        CheckFinite(angles[i], "an angle");
        texts[i] = ShortestText(angles[i]);
    }
    return texts;
}

void CheckDigits(int digits)
{
    if (digits < 0 || digits > 20) throw py::value_error("digits must be 0 to 20, not " + std::to_string(digits));
}

// The GSLIB model of `structures`, each with its three ranges (a_hmax, a_hmin, a_vert; an empty
// text repeats the one before), in the order given.
struct ExportStructure {
    StructureType type;
    double cc;
    std::array<std::optional<double>, 3> ranges;
};

std::vector<std::string> GslibLines(const std::vector<ExportStructure>& structures, const std::array<double, 3>& angles,
                                    int digits)
{
    CheckDigits(digits);
    GslibModel gslib;
    gslib.angles = AngleTexts(angles);
    bool hasNugget = false;
    for (const ExportStructure& s : structures) {
        if (Info(s.type).gslibCode == 0) {
            if (hasNugget) throw py::value_error("a GSLIB model has one nugget: the model has several");
            hasNugget = true;
            gslib.nugget = FormatValue(s.cc, digits);
            continue;
        }
        GslibStructure line{s.type, FormatValue(s.cc, digits), FormatValue(s.ranges[0].value_or(0), digits)};
        if (s.ranges[1]) line.aMinor = FormatValue(*s.ranges[1], digits);
        if (s.ranges[2]) line.aVertical = FormatValue(*s.ranges[2], digits);
        gslib.structures.push_back(std::move(line));
    }
    if (gslib.structures.empty()) throw py::value_error(kSelectModelsText);
    const std::string text = FormatGslibModel(gslib);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<ExportStructure> ExportStructuresOf(const Model& model)
{
    std::vector<ExportStructure> out;
    for (const Structure& s : model.raw.used()) out.push_back({s.type, s.c, {s.a, std::nullopt, std::nullopt}});
    return out;
}

void WriteLines(const std::vector<std::string>& lines, const std::string& path)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    ReplaceFileAtomically(path, text);  // InputOutputError: OSError with the system's message
}

// --- runs -----------------------------------------------------------------------------------

// The core's callback of a run from Python, called on the thread that runs it with the GIL
// released: every 50 ms or so it takes the GIL and lets Python's signal handlers run (Ctrl-C
// raises KeyboardInterrupt there), and it passes each finished start lag to `progress`. An
// exception on the Python side cancels the run and is raised again when the run has ended.
class PythonCallback final : public FitCallback {
public:
    PythonCallback(py::object progress, std::int32_t starts) : progress_(std::move(progress)), starts_(starts) {}

    void processEvents() override { poll(); }
    void keepAlive() override { poll(); }
    void progress(std::int32_t lag) override
    {
        if (progress_.is_none() || failure_) return;
        py::gil_scoped_acquire acquire;
        try {
            progress_(lag, starts_);
        } catch (py::error_already_set& e) {
            fail(std::move(e));
        }
    }

    // Raises the Python exception that ended the run, if any (with the GIL held).
    void raiseFailure()
    {
        if (failure_) throw *failure_;
    }

private:
    static constexpr std::chrono::milliseconds kSignalInterval{50};

    void poll()
    {
        const auto now = std::chrono::steady_clock::now();
        if (failure_ || now - lastPoll_ < kSignalInterval) return;
        lastPoll_ = now;
        py::gil_scoped_acquire acquire;
        if (PyErr_CheckSignals() != 0) fail(py::error_already_set());
    }
    void fail(py::error_already_set error)
    {
        failure_ = std::move(error);
        cancelFlag().request();
    }

    py::object progress_;
    std::int32_t starts_;
    std::optional<py::error_already_set> failure_;
    std::chrono::steady_clock::time_point lastPoll_ = std::chrono::steady_clock::now();
};

// The worker threads of this process. A child made by fork (multiprocessing's way on Linux)
// inherits the parent's pool without its threads: a pooled run there would wait for ever for
// tasks that no thread takes. So a pool serves the process that made it; a child makes its own
// and leaves the inherited one alone (destroying it would join threads that do not exist there).
// Called with the GIL held.
WorkerThreads& ProcessThreads()
{
    static WorkerThreads* threads = nullptr;
    static pid_t owner = 0;
    if (threads == nullptr || owner != getpid()) {
        threads = new WorkerThreads();  // never destroyed: its threads wait until the process ends
        owner = getpid();
    }
    return *threads;
}

FitOptions OptionsOf(const std::string& criterion, int jobs, bool permissible, std::optional<double> maxRange)
{
    FitOptions options;
    options.threads = &ProcessThreads();
    options.criterion = CriterionNamed(criterion);
    options.jobs = JobsOf(jobs);
    options.onlyJobsThatPay = true;  // as kardel-fit runs it: the same digits, no idle threads
    options.permissible = permissible;
    if (maxRange) {
        if (!permissible) throw py::value_error("max_range goes with permissible=True");
        if (!std::isfinite(*maxRange) || *maxRange <= 0) throw py::value_error("max_range must be a distance above 0");
        options.maxRange = *maxRange;
    }
    return options;
}

// The bounds of a permissible fit on `tables`, with the keys of kardel-fit --json's "bounds";
// None for the default fit.
py::object BoundsOf(const FitOptions& options, std::span<const LagTable* const> tables)
{
    if (!options.permissible) return py::none();
    py::dict bounds;
    bounds["contribution_min"] = 0;
    bounds["range_max"] = PermissibleRangeBound(tables, options);
    bounds["exponent_min"] = 0;
    bounds["exponent_max"] = 2;
    return bounds;
}

// `run()` with the GIL released and Python's signals polled; the core's errors become
// ValueError with their message, a Python exception raised meanwhile is raised again.
template <class Run>
auto RunFromPython(PythonCallback& callback, Run run)
{
    std::optional<decltype(run())> result;
    std::optional<std::string> error;
    {
        py::gil_scoped_release release;
        try {
            result.emplace(run());
        } catch (const KardelError& e) {
            error = e.what();
        }
    }
    callback.raiseFailure();
    if (error) throw py::value_error(*error);
    return std::move(*result);
}

void CheckRunEnd(const FitSummary& summary)
{
    switch (summary.end) {
    case RunEnd::NoStart: throw py::value_error(kNoStartMadeText);
    case RunEnd::NoStructure: throw py::value_error(kSelectVariogramModelsText);
    case RunEnd::Cancelled:
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    case RunEnd::Finished: break;
    }
    if (!summary.hasResult()) throw py::value_error(kNothingFittedText);
}

py::object OptionalFloat(const std::optional<double>& value) { return value ? py::object(py::float_(*value)) : py::none(); }

// The keys and values of kardel-fit --json's "summary".
py::dict SummaryDict(const RunReport& r)
{
    py::dict ends;
    ends[py::str(StartEndKey(StartEnd::Converged))] = r.ends.converged;
    ends[py::str(StartEndKey(StartEnd::DirectionVanished))] = r.ends.directionVanished;
    ends[py::str(StartEndKey(StartEnd::UpdateBrokeDown))] = r.ends.updateBrokeDown;
    ends[py::str(StartEndKey(StartEnd::IterationLimit))] = r.ends.iterationLimit;
    ends[py::str(StartEndKey(StartEnd::Cancelled))] = r.ends.cancelled;
    py::dict summary;
    summary["starts"] = r.startsMade;
    summary["starts_at_best"] = r.startsAtBest;
    summary["best_start_lags"] = py::cast(r.bestStartLags);
    summary["best_error"] = r.bestError;
    summary["median_error"] = r.medianError;
    summary["worst_error"] = r.worstError;
    summary["start_ends"] = ends;
    summary["objective_evaluations"] = r.evaluations;
    summary["seconds"] = r.seconds;
    if (r.quality) {
        summary["rmse"] = r.quality->rmse;
        summary["r_squared"] = OptionalFloat(r.quality->rSquared);
        summary["other_criterion"] = py::str(Info(r.quality->otherCriterion).key);
        summary["other_error"] = OptionalFloat(r.quality->otherError);
    }
    return summary;
}

// The totals kardel-fit --json prints beside the summary.
void AddTotals(py::dict& totals, const FitSummary& s)
{
    totals["starts"] = s.startsMade;
    totals["starts_computed"] = s.startsComputed();
    totals["starts_reused"] = s.startsReused;
    totals["objective_evaluations"] = s.evaluations;
    totals["objective_evaluations_reused"] = s.evaluationValuesReused;
}

struct Fit {
    double error = 0;
    std::string criterion;
    double maxGamma = 0;
    Model model;
    py::dict summary;
    py::dict totals;
    std::vector<std::string> warnings;
    py::object bounds;
};

Fit RunFit(const Block& block, const std::vector<std::string>& models, const std::string& criterion, int jobs,
           bool permissible, std::optional<double> maxRange, const py::object& progress)
{
    const StructureTypeSet types = TypesNamed(models);
    const FitOptions options = OptionsOf(criterion, jobs, permissible, maxRange);
    VariogramData data;
    block.load(data);  // the normalisation's errors: ValueError
    PythonCallback callback(progress, data.lags.count() - 1);
    double seconds = 0;
    const FitSummary summary = RunFromPython(callback, [&] {
        const auto started = std::chrono::steady_clock::now();
        FitSummary s = RunMultiStart(data.lags, StartPlan::Fixed(types), options, callback);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return s;
    });
    CheckRunEnd(summary);

    Fit fit;
    fit.error = summary.bestError;
    fit.criterion = Info(options.criterion).key;
    fit.maxGamma = data.maxGamma();
    fit.model = FittedModel(summary.bestModel, data.maxGamma());
    const RunReportWithWarnings report = MakeRunReportWithWarnings(summary, data, options, seconds);
    fit.summary = SummaryDict(report.report);
    AddTotals(fit.totals, summary);
    for (const FitWarning& w : report.warnings) fit.warnings.push_back(WarningSentence(w, data.maxGamma()));
    const LagTable* tables[] = {&data.lags};
    fit.bounds = BoundsOf(options, tables);
    return fit;
}

double FitError(const Block& block, const Model& model, const std::string& criterion)
{
    const Criterion method = CriterionNamed(criterion);
    try {
        VariogramData data;
        block.load(data);
        // A fitted model on the data it was fitted to: the fit's own normalised values.
        if (model.normalised && model.maxGamma == data.maxGamma())
            return CriterionError(method, model.normalised->structures, model.normalised->count, data.lags);
        NestedModel normalised = model.raw;
        for (Structure& s : normalised.structures) s.c = NormaliseGamma(s.c, data.maxGamma());
        return CriterionError(method, normalised.structures, normalised.count, data.lags);
    } catch (const KardelError& e) {
        throw py::value_error(e.what());
    }
}

// --- experimental variograms ----------------------------------------------------------------

std::vector<double> ColumnOf(const py::object& values, const char* name, std::size_t count)
{
    const py::array_t<double> a = OneDimensional(values, name);
    if (static_cast<std::size_t>(a.size()) != count)
        throw py::value_error(std::string(name) + " must have one value per point (" + std::to_string(count) + "), not " +
                              std::to_string(a.size()));
    return {a.data(), a.data() + a.size()};
}

Direction DirectionOf(const std::vector<double>& v, LagRule rule)
{
    Direction d;
    if (rule == LagRule::Gstat) {
        if (v.size() != 2) throw py::value_error("with gstat's classes a direction is (alpha, tolerance)");
        d.azimuth = v[0];
        d.azimuthTolerance = v[1];
        return d;
    }
    if (v.size() != 3 && v.size() != 6)
        throw py::value_error("a direction is (azimuth, tolerance, bandwidth[, dip, dip tolerance, vertical bandwidth])");
    d.azimuth = v[0];
    d.azimuthTolerance = v[1];
    d.bandwidth = v[2];
    if (v.size() == 6) {
        d.dip = v[3];
        d.dipTolerance = v[4];
        d.verticalBandwidth = v[5];
    }
    return d;
}

// The experimental variograms of the points as kardel-vario computes them: one Block per
// direction, their pairs the class's pairs.
std::vector<Block> ComputeExperimental(const py::object& x, const py::object& y, const py::object& values,
                                       const py::object& z, const py::object& head, const std::string& typeKey,
                                       std::optional<double> cut, std::optional<int> lags,
                                       std::optional<double> lagDistance, std::optional<double> lagTolerance,
                                       std::optional<double> cutoff, std::optional<double> width,
                                       const std::vector<std::vector<double>>& directions, bool standardize,
                                       std::optional<std::pair<double, double>> trim,
                                       const std::vector<std::string>& names, int jobs, const py::object& progress)
{
    PointSet points;
    points.x = ColumnOf(x, "x", static_cast<std::size_t>(OneDimensional(x, "x").size()));
    points.y = ColumnOf(y, "y", points.size());
    if (!z.is_none()) points.z = ColumnOf(z, "z", points.size());
    points.values.push_back(ColumnOf(values, "values", points.size()));
    VariogramRequest request;
    if (!ParseVariogramType(typeKey, request.type)) throw py::value_error("unknown variogram type '" + typeKey + "'");
    if (!head.is_none()) {
        points.values.push_back(ColumnOf(head, "head", points.size()));
        request.head = 1;
    }
    if (names.size() < points.values.size())
        throw py::value_error("names needs a name per variable (" + std::to_string(points.values.size()) + ")");
    points.names.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(points.values.size()));
    if (NeedsCutoff(request.type)) {
        if (!cut) throw py::value_error(std::string("the ") + VariogramTypeKey(request.type) + " type needs cut= (its " +
                                        (request.type == VariogramType::IndicatorContinuous ? "cutoff" : "category") + ")");
        request.cutoff = *cut;
    }
    VariogramOptions o;
    o.variograms = {request};
    o.standardize = standardize;
    if (trim) {
        o.trimMin = trim->first;
        o.trimMax = trim->second;
    }
    if (cutoff || width) {
        if (!cutoff || !width) throw py::value_error("gstat's classes need both cutoff= and width=");
        if (lags || lagDistance || lagTolerance) throw py::value_error("give GSLIB's classes (lags=, lag_distance=) or gstat's (cutoff=, width=), not both");
        o.rule = LagRule::Gstat;
        o.cutoff = *cutoff;
        o.width = *width;
    } else {
        if (!lags || !lagDistance) throw py::value_error("give GSLIB's classes (lags=, lag_distance=) or gstat's (cutoff=, width=)");
        o.lagCount = *lags;
        o.lagDistance = *lagDistance;
        o.lagTolerance = lagTolerance.value_or(*lagDistance / 2);
    }
    if (!directions.empty()) {
        o.directions.clear();
        for (const std::vector<double>& d : directions) o.directions.push_back(DirectionOf(d, o.rule));
    }
    o.jobs = JobsOf(jobs);

    // Python's signals polled and `progress` called from the computing thread, with the GIL.
    std::atomic<bool> cancel{false};
    std::optional<py::error_already_set> failure;
    auto lastPoll = std::chrono::steady_clock::now();
    VariogramProgress hooks;
    hooks.cancel = &cancel;
    hooks.progress = [&](std::int64_t done, std::int64_t total) {
        if (failure) return;
        const auto now = std::chrono::steady_clock::now();
        if (progress.is_none() && now - lastPoll < std::chrono::milliseconds(50)) return;
        lastPoll = now;
        py::gil_scoped_acquire acquire;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (!progress.is_none()) progress(done, total);
        } catch (py::error_already_set& e) {
            failure = std::move(e);
            cancel.store(true);
        }
    };
    std::vector<ExperimentalBlock> computed;
    std::optional<std::string> error;
    {
        py::gil_scoped_release release;
        try {
            computed = ComputeVariograms(points, o, hooks);
        } catch (const VariogramCancelled&) {
        } catch (const std::invalid_argument& e) {
            error = e.what();
        }
    }
    if (failure) throw *failure;
    if (error) throw py::value_error(*error);

    std::vector<Block> blocks;
    for (const ExperimentalBlock& e : computed) {
        Block b;
        b.block.title = e.title;
        b.block.maxGammaLag.gamma = -1;
        for (const ExperimentalLag& lag : e.lags) {
            if (lag.pairs > std::numeric_limits<std::int32_t>::max())
                throw py::value_error("lag " + std::to_string(lag.lag) + " of '" + e.title + "' holds " +
                                      std::to_string(lag.pairs) + " pairs, more than a variogram block can count");
            const LagEntry entry{lag.distance, lag.gamma, static_cast<std::int32_t>(lag.pairs)};
            b.block.lags.push_back(entry);
            if (entry.gamma > b.block.maxGammaLag.gamma) b.block.maxGammaLag = entry;
            b.block.totalPairs += entry.pairs;
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

// --- the joint fit of several directions ----------------------------------------------------

std::string RoleKey(Role role)
{
    std::string key(RoleName(role));
    key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    return key;
}

struct PyDirectionalStructure {
    StructureType type = StructureType::Nugget;
    double cc = 0;
    py::dict ranges;  // role key -> range (power: the one exponent), for the used roles
};

struct DirectionalFit {
    double error = 0;
    std::string criterion;
    double maxGamma = 0;
    std::array<bool, kRoleCount> used{};
    std::array<std::size_t, kRoleCount> blocks{};
    DirectionalModel model;  // normalised contributions
    DirectionalError errors;
    py::dict totals;
    py::dict summary;
    std::vector<std::string> warnings;
    py::object bounds;

    [[nodiscard]] std::vector<ExportStructure> exportStructures() const
    {
        std::vector<ExportStructure> out;
        for (const DirectionalStructure& s : model.used()) {
            ExportStructure e{s.type, DenormaliseGamma(s.c, maxGamma), {s.a[0], std::nullopt, std::nullopt}};
            // A power structure's one exponent stands for every direction.
            if (Info(s.type).hasRange)
                for (std::size_t r = 1; r < kRoleCount; ++r)
                    if (used[r]) e.ranges[r] = s.a[r];
            out.push_back(e);
        }
        return out;
    }
};

DirectionalFit RunDirectionalFit(const std::vector<const Block*>& blocks, int major, std::optional<int> minor,
                                 std::optional<int> vertical, const std::vector<std::string>& models,
                                 const std::string& criterion, int jobs, bool permissible,
                                 std::optional<double> maxRange, const py::object& progress)
{
    const StructureTypeSet types = TypesNamed(models);
    const FitOptions options = OptionsOf(criterion, jobs, permissible, maxRange);
    const std::array<std::optional<int>, kRoleCount> chosen{major, minor, vertical};
    DirectionalFit fit;
    std::array<std::span<const LagEntry>, kRoleCount> lags{};
    for (const Role role : kRoles) {
        const std::optional<int> index = chosen[Index(role)];
        if (!index) continue;
        if (*index < 0 || static_cast<std::size_t>(*index) >= blocks.size())
            throw py::value_error(RoleKey(role) + "=" + std::to_string(*index) + ": there are " +
                                  std::to_string(blocks.size()) + " blocks (0 to " + std::to_string(blocks.size()) +
                                  " - 1)");
        for (const Role other : kRoles)
            if (other != role && fit.used[Index(other)] && fit.blocks[Index(other)] == static_cast<std::size_t>(*index))
                throw py::value_error("block " + std::to_string(*index) + " has two roles");
        const VariogramBlock& block = blocks[static_cast<std::size_t>(*index)]->block;
        if (!BlockCanTakeRole(block))
            throw py::value_error("blocks[" + std::to_string(*index) +
                                  "] has no pairs or no value above 0: it cannot be fitted, so it takes no role");
        fit.used[Index(role)] = true;
        fit.blocks[Index(role)] = static_cast<std::size_t>(*index);
        lags[Index(role)] = block.lags;
    }
    std::optional<DirectionalData> data;
    try {
        data.emplace(lags, fit.used);
    } catch (const KardelError& e) {
        throw py::value_error(e.what());
    }
    PythonCallback callback(progress, data->lags(Role::Major).count() - 1);
    double seconds = 0;
    const DirectionalSummary summary = RunFromPython(callback, [&] {
        const auto started = std::chrono::steady_clock::now();
        DirectionalSummary s = RunDirectionalMultiStart(*data, StartPlan::Fixed(types), options, callback);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return s;
    });
    CheckRunEnd(summary.run);
    const RunReportWithWarnings report = MakeDirectionalRunReportWithWarnings(summary, *data, options, seconds);
    fit.summary = SummaryDict(report.report);
    for (const FitWarning& w : report.warnings) fit.warnings.push_back(WarningSentence(w, report.maxGamma));
    std::vector<const LagTable*> tables;
    for (const Role role : data->usedRoles()) tables.push_back(&data->lags(role));
    fit.bounds = BoundsOf(options, tables);
    fit.error = summary.run.bestError;
    fit.criterion = Info(options.criterion).key;
    fit.maxGamma = data->maxGamma();
    fit.model = summary.bestModel;
    fit.errors = summary.bestErrors;
    AddTotals(fit.totals, summary.run);
    return fit;
}

py::dict DirectionalErrors(const DirectionalFit& fit)
{
    py::dict errors;
    for (const Role role : kRoles)
        if (fit.used[Index(role)]) errors[py::str(RoleKey(role))] = fit.errors.perRole[Index(role)];
    return errors;
}

std::vector<PyDirectionalStructure> DirectionalStructures(const DirectionalFit& fit)
{
    std::vector<PyDirectionalStructure> out;
    for (const DirectionalStructure& s : fit.model.used()) {
        PyDirectionalStructure p{s.type, DenormaliseGamma(s.c, fit.maxGamma), {}};
        if (ParameterCountOf(s.type) != 1)
            for (const Role role : kRoles)
                if (fit.used[Index(role)]) p.ranges[py::str(RoleKey(role))] = s.a[Info(s.type).hasRange ? Index(role) : 0];
        out.push_back(std::move(p));
    }
    return out;
}

py::dict DirectionalModels(const DirectionalFit& fit)
{
    py::dict models;
    for (const Role role : kRoles)
        if (fit.used[Index(role)]) models[py::str(RoleKey(role))] = FittedModel(fit.model.along(role), fit.maxGamma);
    return models;
}

py::dict DirectionalBlocks(const DirectionalFit& fit)
{
    py::dict blocks;
    for (const Role role : kRoles)
        if (fit.used[Index(role)]) blocks[py::str(RoleKey(role))] = fit.blocks[Index(role)];
    return blocks;
}

std::string FitRepr(double error, const std::string& criterion, const std::vector<PyStructure>& structures)
{
    std::string text = "Fit(error=" + ShortestText(error) + ", criterion='" + criterion + "', structures=[";
    for (std::size_t i = 0; i < structures.size(); ++i) text += (i ? ", " : "") + StructureRepr(structures[i]);
    return text + "])";
}

} // namespace
} // namespace kardel::python

// --- the module -----------------------------------------------------------------------------

PYBIND11_MODULE(_kardel, m)
{
    using namespace kardel;
    using namespace kardel::python;

    // The core's errors: a file that cannot be written is an OSError, every other fault (the
    // arithmetic errors among them) a ValueError, with the core's message.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const InputOutputError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const KardelError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    m.doc() = "Multi-start fits of nested variogram models to experimental variograms (the core of kardel-fit).";

    py::class_<Block>(m, "Block", R"doc(
An experimental variogram: one value per lag, with the lag's average distance and its number of
pairs, in the units of the data (the raw values; a fit normalises them by the largest one).

Parameters
----------
distance, gamma : array_like of float, shape (n,)
    Average distance and variogram value of each lag; finite numbers.
pairs : array_like of int, shape (n,)
    Number of data pairs of each lag; whole numbers of 0 or more.
title : str, optional
    The block's title line.

Raises
------
ValueError
    For arrays that are not one-dimensional or not of the same length, a NaN or infinite
    value, pairs that are negative or not whole numbers, more than 100001 lags.
)doc")
        .def(py::init(&MakeBlock), py::arg("distance"), py::arg("gamma"), py::arg("pairs"), py::arg("title") = "")
        .def_property_readonly("distance", [](const Block& b) { return b.column(&LagEntry::distance); },
                               "numpy.ndarray of float: the lags' average distances (a copy).")
        .def_property_readonly("gamma", [](const Block& b) { return b.column(&LagEntry::gamma); },
                               "numpy.ndarray of float: the lags' raw variogram values (a copy).")
        .def_property_readonly("pairs", &Block::pairs, "numpy.ndarray of int32: the lags' numbers of pairs (a copy).")
        .def_property_readonly("title", [](const Block& b) { return py::bytes(b.block.title).attr("decode")("utf-8", "replace"); },
                               "str: the title line (bytes that are not UTF-8 read as U+FFFD).")
        .def_property_readonly("max_gamma",
                               [](const Block& b) -> py::object {
                                   if (b.block.lags.empty()) return py::none();
                                   return py::float_(b.block.maxGamma());
                               },
                               "float or None: the largest raw variogram value (MaxGamma), None without lags.")
        .def("__len__", [](const Block& b) { return b.block.lags.size(); }, "The number of lags.")
        .def(py::pickle(
            [](const Block& b) {
                return py::make_tuple(b.column(&LagEntry::distance), b.column(&LagEntry::gamma), b.pairs(),
                                      py::bytes(b.block.title));
            },
            [](const py::tuple& t) {
                return MakeBlock(t[0], t[1], t[2], t[3].cast<std::string>());
            }))
        .def("__repr__", [](const Block& b) {
            return "Block(" + std::to_string(b.block.lags.size()) + " lags, title=" +
                   py::repr(py::bytes(b.block.title).attr("decode")("utf-8", "replace")).cast<std::string>() + ")";
        });

    py::class_<PyStructure>(m, "Structure", R"doc(
One structure of a nested variogram model, in the units of the data.

Parameters
----------
type : str
    "nugget", "spherical", "exponential", "gaussian" or "power" (case ignored).
cc : float
    Contribution (power: coefficient); a nugget's cannot be negative.
a : float, optional
    Range (power: exponent, from 0 to 2); 0 or more; a nugget has none (0).
)doc")
        .def(py::init(&MakeStructure), py::arg("type"), py::arg("cc"), py::arg("a") = 0.0)
        .def_property_readonly("type", [](const PyStructure& s) { return TypeKey(s.type); }, "str: the type's name.")
        .def_readonly("cc", &PyStructure::cc, "float: the contribution (power: coefficient).")
        .def_readonly("a", &PyStructure::a, "float: the range (power: exponent; nugget: 0).")
        .def("__eq__", [](const PyStructure& a, const PyStructure& b) { return a == b; })
        .def("__hash__", [](const PyStructure& s) { return py::hash(py::make_tuple(static_cast<int>(s.type), s.cc, s.a)); })
        .def("__repr__", &StructureRepr)
        .def(py::pickle([](const PyStructure& s) { return py::make_tuple(TypeKey(s.type), s.cc, s.a); },
                        [](const py::tuple& t) {
                            return MakeStructure(t[0].cast<std::string>(), t[1].cast<double>(), t[2].cast<double>());
                        }));

    py::class_<Model>(m, "Model", R"doc(
A nested variogram model: the sum of its structures, in the units of the data.

Call it on distances (a number or an array of any shape) for the model's variogram values there.
Make one with ``Model.from_structures([...])`` or take a fit's ``.model``.
)doc")
        .def(py::init([](const std::vector<PyStructure>& s) { return ModelOf(s); }), py::arg("structures"),
             "The model of `structures` (a list of Structure), in their order.")
        .def_static("from_structures", &ModelOf, py::arg("structures"),
                    "The model of `structures` (a list of Structure), in their order.")
        .def_property_readonly("structures", &Model::structures, "list of Structure: the structures, in order.")
        .def_property_readonly("sill", &SillOf,
                               "float or None: the total sill (the sum of the contributions); None for a model with "
                               "a power structure, which has none.")
        .def("__call__", &EvaluateOn, py::arg("distance"), R"doc(
The model's variogram values at `distance` (a number, or an array of any shape: an array of that
shape). Raises ValueError for a NaN distance and for the core's arithmetic errors (an exponential
or Gaussian range of 0, a fractional power of a negative distance, an overflow).
)doc")
        .def("gslib_lines", [](const Model& model, const std::array<double, 3>& angles, int digits) {
                 return GslibLines(ExportStructuresOf(model), angles, digits);
             },
             py::arg("angles") = std::array<double, 3>{0, 0, 0}, py::arg("digits") = kDefaultRoundDigits, R"doc(
The variogram-model lines of a GSLIB parameter file (without line ends): nst and the nugget, then
per structure its type code, contribution and the angles (ang1, ang2, ang3 in degrees), and its
range three times. Numbers have `digits` decimals (5: kardel-fit's export). Raises ValueError
for a model with several nuggets or with a nugget alone.
)doc")
        .def("__eq__", [](const Model& a, const Model& b) { return a.structures() == b.structures(); })
        // A fitted model keeps its normalised values through a pickle: its fit error stays the fit's.
        .def(py::pickle(
            [](const Model& model) {
                py::object normalised = py::none();
                if (model.normalised) {
                    py::list parts;
                    for (const Structure& s : model.normalised->used())
                        parts.append(py::make_tuple(static_cast<int>(s.type), s.a, s.c));
                    normalised = parts;
                }
                return py::make_tuple(model.structures(), normalised, model.maxGamma);
            },
            [](const py::tuple& t) {
                Model model = ModelOf(t[0].cast<std::vector<PyStructure>>());
                if (!t[1].is_none()) {
                    NestedModel normalised;
                    for (const py::handle part : t[1]) {
                        const auto [type, a, c] = part.cast<std::tuple<int, double, double>>();
                        if (type < 0 || !IsKnown(static_cast<StructureType>(type))) throw py::value_error("not a kardel model");
                        normalised.append({static_cast<StructureType>(type), a, c});
                    }
                    if (normalised.count != model.raw.count) throw py::value_error("not a kardel model");
                    model.normalised = normalised;
                    model.maxGamma = t[2].cast<double>();
                }
                return model;
            }))
        .def("__repr__", [](const Model& model) {
            std::string text = "Model([";
            const std::vector<PyStructure> s = model.structures();
            for (std::size_t i = 0; i < s.size(); ++i) text += (i ? ", " : "") + StructureRepr(s[i]);
            return text + "])";
        });

    py::class_<Fit>(m, "Fit", "The result of kardel.fit: the best model of a multi-start fit and the run's report.")
        .def_readonly("error", &Fit::error, "float: the best criterion value (kardel-fit's best_error), normalised units.")
        .def_readonly("criterion", &Fit::criterion, "str: 'ls' or 'wls'.")
        .def_readonly("max_gamma", &Fit::maxGamma, "float: the MaxGamma the variogram was normalised by.")
        .def_readonly("model", &Fit::model, "Model: the best model, in the units of the data.")
        .def_property_readonly("structures", [](const Fit& f) { return f.model.structures(); },
                               "list of Structure: the best model's structures, in the order of the types.")
        .def_readonly("summary", &Fit::summary,
                      "dict: the run summary, with the keys of kardel-fit --json --summary's 'summary'.")
        .def_readonly("totals", &Fit::totals,
                      "dict: starts, starts_computed, starts_reused, objective_evaluations, "
                      "objective_evaluations_reused (as kardel-fit --json prints them).")
        .def_readonly("warnings", &Fit::warnings, "list of str: the warnings on the best model, one sentence each.")
        .def_readonly("bounds", &Fit::bounds,
                      "dict or None: a permissible fit's bounds (kardel-fit --json's 'bounds'); None for the "
                      "default fit.")
        .def("gslib_lines", [](const Fit& f, const std::array<double, 3>& angles, int digits) {
                 return GslibLines(ExportStructuresOf(f.model), angles, digits);
             },
             py::arg("angles") = std::array<double, 3>{0, 0, 0}, py::arg("digits") = kDefaultRoundDigits,
             "The best model's GSLIB lines: see Model.gslib_lines.")
        .def("__repr__", [](const Fit& f) { return FitRepr(f.error, f.criterion, f.model.structures()); });

    py::class_<PyDirectionalStructure>(m, "DirectionalStructure",
                                       "One structure of an anisotropic model: its type, one contribution and a "
                                       "range per direction.")
        .def_property_readonly("type", [](const PyDirectionalStructure& s) { return TypeKey(s.type); }, "str: the type's name.")
        .def_readonly("cc", &PyDirectionalStructure::cc, "float: the contribution, in the units of the data.")
        .def_readonly("ranges", &PyDirectionalStructure::ranges,
                      "dict: the range along each used direction ('major', 'minor', 'vertical'); a power "
                      "structure's one exponent under each; empty for the nugget.")
        .def("__repr__", [](const PyDirectionalStructure& s) {
            return "DirectionalStructure('" + TypeKey(s.type) + "', cc=" + ShortestText(s.cc) +
                   ", ranges=" + py::repr(s.ranges).cast<std::string>() + ")";
        });

    py::class_<DirectionalFit>(m, "DirectionalFit",
                               "The result of kardel.fit_directions: one anisotropic model fitted to several directions.")
        .def_readonly("error", &DirectionalFit::error,
                      "float: the best criterion value summed over the directions (kardel-fit's best_error).")
        .def_readonly("criterion", &DirectionalFit::criterion, "str: 'ls' or 'wls'.")
        .def_readonly("max_gamma", &DirectionalFit::maxGamma, "float: the common MaxGamma of the used blocks.")
        .def_property_readonly("errors", &DirectionalErrors, "dict: each used direction's own criterion value.")
        .def_property_readonly("blocks", &DirectionalBlocks, "dict: the index of each used direction's block.")
        .def_property_readonly("structures", &DirectionalStructures, "list of DirectionalStructure: the best model.")
        .def_property_readonly("models", &DirectionalModels,
                               "dict: the isotropic Model seen along each used direction, in the units of the data.")
        .def_readonly("totals", &DirectionalFit::totals, "dict: the run's counts, as Fit.totals.")
        .def_readonly("bounds", &DirectionalFit::bounds, "dict or None: a permissible fit's bounds, as Fit.bounds.")
        .def_readonly("summary", &DirectionalFit::summary,
                      "dict: the run summary (kardel-fit --directions --json --summary's 'summary'); the "
                      "best model's quality along the major direction.")
        .def_readonly("warnings", &DirectionalFit::warnings,
                      "list of str: the warnings on the best model (along the major direction, and ranges "
                      "out of the order of the directions), one sentence each.")
        .def("gslib_lines", [](const DirectionalFit& f, const std::array<double, 3>& angles, int digits) {
                 return GslibLines(f.exportStructures(), angles, digits);
             },
             py::arg("angles") = std::array<double, 3>{0, 0, 0}, py::arg("digits") = kDefaultRoundDigits, R"doc(
The anisotropic model's GSLIB lines: the range line holds a_hmax, a_hmin, a_vert (a_hmin =
a_hmax without a minor direction, a_vert = a_hmin without a vertical one); `angles` are ang1,
ang2, ang3 of the major direction in degrees.
)doc")
        .def("__repr__", [](const DirectionalFit& f) {
            return "DirectionalFit(error=" + ShortestText(f.error) + ", criterion='" + f.criterion +
                   "', structures=" + py::repr(py::cast(DirectionalStructures(f))).cast<std::string>() + ")";
        });

    m.def("read_variogram", &ReadVariogram, py::arg("path"), R"doc(
Reads an experimental variogram file: a title line, then per lag its number, average distance,
variogram value and number of pairs; a file of several directions holds one block each.

Returns
-------
list of Block
    The blocks of the file, in order (one for a file of one variogram).

Raises
------
OSError
    When the file cannot be opened (FileNotFoundError, PermissionError, ...).
ValueError
    For a malformed file, with kardel-fit's message naming the block and the line.
)doc");

    m.def("fit",
          [](const Block& block, const std::vector<std::string>& models, const std::string& criterion, int jobs,
             bool permissible, std::optional<double> maxRange, const py::object& progress) {
              return RunFit(block, models, criterion, jobs, permissible, maxRange, progress);
          },
          py::arg("block"), py::kw_only(), py::arg("models") = std::vector<std::string>{"nugget", "spherical"},
          py::arg("criterion") = "ls", py::arg("jobs") = 0, py::arg("permissible") = false,
          py::arg("max_range") = py::none(), py::arg("progress") = py::none(), R"doc(
Fits a nested model to `block` with kardel-fit's multi-start quasi-Newton search: one start from
every lag, the best kept. The digits are kardel-fit's, for any number of jobs.

Parameters
----------
block : Block
models : sequence of str
    The structure types to nest ("nugget", "spherical", "exponential", "gaussian", "power").
criterion : {"ls", "wls"}
    Least squares, or weighted least squares (pairs-weighted, relative residuals).
jobs : int
    Threads; 0 for every core.
permissible : bool
    Permissible models only (kardel-fit --permissible): contributions 0 or more, ranges above 0
    and at most max_range, power exponents inside (0, 2).
max_range : float, optional
    With permissible: the largest range (distance); default three times the largest lag distance.
progress : callable, optional
    Called as progress(lag, last_lag) after each start lag.

Returns
-------
Fit

Raises
------
ValueError
    For unknown types or criterion, a variogram that cannot be normalised (its values all 0), a
    table without a start lag, an arithmetic error of the core (with its message).
KeyboardInterrupt
    On Ctrl-C during the fit (it stops within a fraction of a second).
)doc");

    m.def("fit_error",
          [](const Block& block, const Model& model, const std::string& criterion) { return FitError(block, model, criterion); },
          py::arg("block"), py::arg("model"), py::kw_only(), py::arg("criterion") = "ls", R"doc(
The criterion value of `model` on `block`, in the units of the fit's error (the variogram
normalised by its largest value): kardel-fit's Fit Error of a typed model. For a fitted model on
the block it was fitted to, the fit's own error bit for bit. Raises ValueError for the core's
arithmetic errors (weighted least squares where the model is 0 at a lag).
)doc");

    m.def("fit_directions",
          [](const std::vector<const Block*>& blocks, int major, std::optional<int> minor, std::optional<int> vertical,
             const std::vector<std::string>& models, const std::string& criterion, int jobs, bool permissible,
             std::optional<double> maxRange, const py::object& progress) {
              return RunDirectionalFit(blocks, major, minor, vertical, models, criterion, jobs, permissible, maxRange,
                                       progress);
          },
          py::arg("blocks"), py::kw_only(), py::arg("major") = 0, py::arg("minor") = 1, py::arg("vertical") = py::none(),
          py::arg("models") = std::vector<std::string>{"nugget", "spherical"}, py::arg("criterion") = "ls",
          py::arg("jobs") = 0, py::arg("permissible") = false, py::arg("max_range") = py::none(),
          py::arg("progress") = py::none(), R"doc(
Fits one anisotropic nested model to the blocks of several directions at once (kardel-fit
--directions): every structure has one contribution and one range per direction; the criterion
is the sum over the directions, each normalised by the largest value of the used blocks.

Parameters
----------
blocks : sequence of Block
major, minor, vertical : int or None
    The index in `blocks` of each direction's block; major is required, minor and vertical may
    be None.
models, criterion, jobs, permissible, max_range, progress
    As for fit (the range bound applies along every direction).

Returns
-------
DirectionalFit
)doc");

    m.def("variogram", &ComputeExperimental, py::arg("x"), py::arg("y"), py::arg("values"), py::arg("z") = py::none(),
          py::kw_only(), py::arg("head") = py::none(), py::arg("type") = "semivariogram", py::arg("cut") = py::none(),
          py::arg("lags") = py::none(), py::arg("lag_distance") = py::none(), py::arg("lag_tolerance") = py::none(),
          py::arg("cutoff") = py::none(), py::arg("width") = py::none(),
          py::arg("directions") = std::vector<std::vector<double>>{}, py::arg("standardize") = false,
          py::arg("trim") = py::none(), py::arg("names") = std::vector<std::string>{"Primary", "Secondary"},
          py::arg("jobs") = 0, py::arg("progress") = py::none(), R"doc(
Experimental variograms of scattered points, as kardel-vario computes them: one Block per
direction, ready for fit and fit_directions.

Parameters
----------
x, y, values, z : array_like of float, shape (n,)
    Coordinates (z for 3-D data) and the variable's values.
head : array_like, optional
    The head variable of a cross type (values are the tail's).
type : str
    "semivariogram", "cross", "covariance", "correlogram", "general-relative",
    "pairwise-relative", "log", "madogram", "indicator", "category" (kardel-vario --type; or
    GSLIB's number as text).
cut : float
    The indicator type's cutoff, the category type's category.
lags, lag_distance, lag_tolerance
    GSLIB's classes (the tolerance half the lag distance by default): lags + 2 lags per block.
cutoff, width
    gstat's classes instead: (0, width], (width, 2 width], ... up to cutoff.
directions : sequence of tuples
    GSLIB's classes: (azimuth, tolerance, bandwidth[, dip, dip tolerance, vertical bandwidth]);
    gstat's: (alpha, tolerance); degrees, clockwise from north. Default: omnidirectional.
standardize : bool
    Semivariograms and indicators divided by the variance.
trim : (float, float), optional
    Values below the first or at or above the second are left out.
names : sequence of str
    The variables' names in the block titles.
jobs : int
    Threads, 0 for every core; the result never depends on it.
progress : callable, optional
    Called as progress(done, total).

Raises
------
ValueError
    For bad options or points, with kardel-vario's message.
KeyboardInterrupt
    On Ctrl-C.
)doc");

    m.def("write_gslib",
          [](const py::object& model, const std::filesystem::path& path, const std::array<double, 3>& angles, int digits) {
              const py::object lines = model.attr("gslib_lines")(py::arg("angles") = angles, py::arg("digits") = digits);
              WriteLines(lines.cast<std::vector<std::string>>(), path.string());
          },
          py::arg("model"), py::arg("path"), py::kw_only(), py::arg("angles") = std::array<double, 3>{0, 0, 0},
          py::arg("digits") = kDefaultRoundDigits, R"doc(
Writes the GSLIB lines of `model` (a Model, Fit or DirectionalFit) to `path` with CR LF line
ends, as kardel-fit --export does: an existing file is replaced atomically. Raises OSError when
the file cannot be written.
)doc");

    m.def("format_value", [](double x, int digits) { CheckDigits(digits); return FormatValue(x, digits); },
          py::arg("x"), py::arg("digits") = kDefaultRoundDigits, R"doc(
`x` as kardel-fit writes it into its table: rounded to `digits` decimals, halves away from zero,
"0" for 0.
)doc");
}
