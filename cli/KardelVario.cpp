// kardel-vario: reads point data and a gamv parameter file or the direct options, computes the
// experimental variograms (or the variogram map) and writes them in gamv's layout or as JSON.
#include "cli/KardelVario.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "cli/Modes.h"
#include "cli/Output.h"
#include "core/data/Errors.h"
#include "core/io/AtomicFile.h"
#include "core/io/GamvFiles.h"
#include "core/io/PointData.h"
#include "core/variogram/ExperimentalVariogram.h"

namespace kardel::cli {
namespace {

using json = nlohmann::ordered_json;

constexpr char kProgram[] = "kardel-vario";

// A fault of the input: a file, a column or a value that cannot be used (exit status 1).
class BadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A bad command line (exit status 2).
class VarioUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<double> NumbersOf(const std::string& text, const std::string& option)
{
    std::vector<double> numbers;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(',', start);
        const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        double value = 0;
        if (!ParseNumber(item, value)) throw BadInput(option + ": '" + item + "' is not a number");
        numbers.push_back(value);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return numbers;
}

std::optional<VarioCommandOptions> ParseVarioOptions(int argc, const char* const* argv, std::ostream& out)
{
    VarioCommandOptions opt;
    CLI::App app{"Computes experimental variograms of point data, in the layout kardel-fit reads.", kProgram};
    app.add_option("DATA", opt.data, "point data: a GSLIB (GeoEAS) file, or a CSV or blank-separated table with a header");
    app.add_option("--par", opt.par, "a gamv parameter file: its data, classes, directions and variograms");
    app.add_option("--x", opt.x, "the x column (name or 1-based number)");
    app.add_option("--y", opt.y, "the y column");
    app.add_option("--z", opt.z, "the z column (3-D data)");
    app.add_option("--var", opt.var, "the variable's column (tail and head)");
    app.add_option("--tail", opt.tail, "the tail variable's column (cross types)");
    app.add_option("--head", opt.head, "the head variable's column (cross types)");
    app.add_option("--type", opt.type,
                   "semivariogram, cross, covariance, correlogram, general-relative, pairwise-relative, log, madogram, "
                   "indicator, category (or GSLIB's number 1-10)");
    app.add_option("--cut", opt.cut, "the cutoff of the indicator type, the category of the category type");
    app.add_option("--lags", opt.lags, "GSLIB's classes: the number of lags");
    app.add_option("--lag-distance", opt.lagDistance, "GSLIB's classes: the lag distance");
    app.add_option("--lag-tolerance", opt.lagTolerance, "GSLIB's classes: the lag tolerance (default, and for 0: half the lag distance)");
    app.add_option("--cutoff", opt.cutoff, "gstat's classes: the largest distance");
    app.add_option("--width", opt.width, "gstat's classes: the class width");
    app.add_option("--direction", opt.directions,
                   "a direction, repeatable: AZM,ATOL,BANDH[,DIP,DTOL,BANDV] (GSLIB's classes) or ALPHA,TOL (gstat's); "
                   "degrees clockwise from north (default: omnidirectional)");
    app.add_flag("--standardize", opt.standardize, "divide semivariograms and indicator variograms by the variance");
    app.add_option("--trim", opt.trim, "MIN,MAX: leave out values below MIN or at or above MAX (missing-value codes)");
    app.add_option("--output", opt.output, "write the result to this file, replaced atomically (- for standard output)");
    app.add_option("--map", opt.map, "NX,NY,DX,DY: the variogram map on (2 NX + 1) x (2 NY + 1) cells of DX x DY");
    app.add_flag("--json", opt.json, "print one JSON object: {\"blocks\": [...]} or {\"maps\": [...]}");
    app.add_option("--jobs", opt.jobs, "threads (default: all cores); the result never depends on it");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        throw VarioUsageError(e.what());
    }
    if (opt.jobs < 0) throw VarioUsageError("--jobs must be 0 (all cores) or more");
    if (opt.par) {
        if (!opt.data.empty()) throw VarioUsageError("--par names the data file: give no DATA with it");
        const bool direct = !opt.x.empty() || !opt.y.empty() || opt.z || opt.var || opt.tail || opt.head || opt.cut ||
                            opt.lags || opt.lagDistance || opt.lagTolerance || opt.cutoff || opt.width ||
                            !opt.directions.empty() || opt.standardize || opt.trim || opt.map ||
                            app.count("--type") > 0;
        if (direct) throw VarioUsageError("--par says the columns, classes, directions and variograms: only --output, "
                                          "--json and --jobs go with it");
        return opt;
    }
    if (opt.data.empty()) throw VarioUsageError("DATA or --par is required");
    if (opt.x.empty() || opt.y.empty()) throw VarioUsageError("--x and --y are required");
    if (opt.var && (opt.tail || opt.head)) throw VarioUsageError("--var, or --tail and --head, not both");
    if (!opt.var && !(opt.tail && opt.head)) throw VarioUsageError("--var COL, or --tail COL and --head COL, is required");
    const bool gslib = opt.lags || opt.lagDistance || opt.lagTolerance;
    const bool gstat = opt.cutoff || opt.width;
    if (gslib && gstat) throw VarioUsageError("GSLIB's classes (--lags, --lag-distance) or gstat's (--cutoff, --width), not both");
    if (gslib && !(opt.lags && opt.lagDistance)) throw VarioUsageError("--lags and --lag-distance go together");
    if (gstat && !(opt.cutoff && opt.width)) throw VarioUsageError("--cutoff and --width go together");
    if (!gslib && !gstat && !opt.map)
        throw VarioUsageError("the classes are required: --lags N --lag-distance D, or --cutoff C --width W");
    return opt;
}

// Everything a computation needs.
struct VarioJob {
    PointSet points;
    VariogramOptions options;
    std::optional<MapOptions> map;
    std::optional<std::string> outputFile;  // nullopt: standard output
};

std::optional<std::string> OutputOf(const std::optional<std::string>& output)
{
    if (!output || *output == "-") return std::nullopt;
    return output;
}

VarioJob JobFromParameters(const VarioCommandOptions& opt)
{
    VarioJob job;
    const GamvParameters par = ReadGamvParameters(*opt.par);
    // The data file as the parameter file names it, from the current folder, else beside the
    // parameter file.
    std::string dataFile = par.dataFile;
    const std::filesystem::path beside = std::filesystem::path(*opt.par).parent_path() / dataFile;
    if (!std::filesystem::exists(dataFile) && std::filesystem::path(dataFile).is_relative() && std::filesystem::exists(beside))
        dataFile = beside.string();
    const PointTable table = ReadPointTable(dataFile);
    auto column = [&](int number, const char* what) {
        if (number < 1 || static_cast<std::size_t>(number) > table.names.size())
            throw BadInput(*opt.par + ": the " + std::string(what) + " column " + std::to_string(number) + " is not in " +
                           dataFile + " (" + std::to_string(table.names.size()) + " columns)");
        return static_cast<std::size_t>(number) - 1;
    };
    std::vector<std::size_t> variables;
    for (const int c : par.variableColumns) variables.push_back(column(c, "variable"));
    job.points = MakePointSet(table, column(par.columnX, "x"), column(par.columnY, "y"),
                              par.columnZ > 0 ? column(par.columnZ, "z") : kNoColumn, variables);
    job.options = par.options;
    job.outputFile = opt.output ? OutputOf(opt.output) : std::optional<std::string>(par.outputFile);
    return job;
}

VarioJob JobFromOptions(const VarioCommandOptions& opt)
{
    VarioJob job;
    const PointTable table = ReadPointTable(opt.data);
    std::vector<std::size_t> variables;
    VariogramRequest request;
    if (opt.var) {
        variables.push_back(FindColumn(table, *opt.var));
    } else {
        variables.push_back(FindColumn(table, *opt.tail));
        variables.push_back(FindColumn(table, *opt.head));
        request.head = 1;
    }
    job.points = MakePointSet(table, FindColumn(table, opt.x), FindColumn(table, opt.y),
                              opt.z ? FindColumn(table, *opt.z) : kNoColumn, variables);
    if (!ParseVariogramType(opt.type, request.type)) throw BadInput("--type: no type '" + opt.type + "'");
    if (NeedsCutoff(request.type)) {
        if (!opt.cut) throw BadInput(std::string("--type ") + VariogramTypeKey(request.type) + " needs --cut (its " +
                                     (request.type == VariogramType::IndicatorContinuous ? "cutoff" : "category") + ")");
        request.cutoff = *opt.cut;
    }
    VariogramOptions& o = job.options;
    o.variograms = {request};
    o.standardize = opt.standardize;
    if (opt.trim) {
        const std::vector<double> limits = NumbersOf(*opt.trim, "--trim");
        if (limits.size() != 2) throw BadInput("--trim takes MIN,MAX");
        o.trimMin = limits[0];
        o.trimMax = limits[1];
    }
    const bool gstat = opt.cutoff.has_value();
    if (gstat) {
        o.rule = LagRule::Gstat;
        o.cutoff = *opt.cutoff;
        o.width = *opt.width;
    } else if (opt.lags) {
        o.lagCount = *opt.lags;
        o.lagDistance = *opt.lagDistance;
        o.lagTolerance = opt.lagTolerance.value_or(*opt.lagDistance / 2);
    }
    if (!opt.directions.empty()) o.directions.clear();
    for (const std::string& text : opt.directions) {
        const std::vector<double> v = NumbersOf(text, "--direction");
        Direction d;
        if (gstat) {
            if (v.size() != 2) throw BadInput("--direction " + text + ": gstat's classes take ALPHA,TOL");
            d.azimuth = v[0];
            d.azimuthTolerance = v[1];
        } else {
            if (v.size() != 3 && v.size() != 6)
                throw BadInput("--direction " + text + ": GSLIB's classes take AZM,ATOL,BANDH[,DIP,DTOL,BANDV]");
            d.azimuth = v[0];
            d.azimuthTolerance = v[1];
            d.bandwidth = v[2];
            if (v.size() == 6) {
                d.dip = v[3];
                d.dipTolerance = v[4];
                d.verticalBandwidth = v[5];
            }
        }
        o.directions.push_back(d);
    }
    if (opt.map) {
        const std::vector<double> v = NumbersOf(*opt.map, "--map");
        if (v.size() != 4 || v[0] != std::floor(v[0]) || v[1] != std::floor(v[1]))
            throw BadInput("--map takes NX,NY,DX,DY (NX and NY whole numbers)");
        if (v[0] < 0 || v[1] < 0 || v[0] > 1000 || v[1] > 1000) throw BadInput("--map: NX and NY must lie in [0, 1000]");
        job.map = MapOptions{static_cast<int>(v[0]), static_cast<int>(v[1]), v[2], v[3]};
    }
    job.outputFile = OutputOf(opt.output);
    return job;
}

json DirectionJson(const ExperimentalBlock& block, LagRule rule)
{
    const Direction& d = block.direction;
    if (rule == LagRule::Gstat) return {{"alpha", d.azimuth}, {"tolerance", d.azimuthTolerance}};
    return {{"azimuth", d.azimuth}, {"azimuth_tolerance", d.azimuthTolerance}, {"bandwidth", d.bandwidth},
            {"dip", d.dip}, {"dip_tolerance", d.dipTolerance}, {"vertical_bandwidth", d.verticalBandwidth}};
}

std::string NameOf(const PointSet& points, int variable)
{
    return points.names.at(static_cast<std::size_t>(variable));
}

json RequestJson(const PointSet& points, const VariogramRequest& r)
{
    json j{{"type", VariogramTypeKey(r.type)}, {"tail", NameOf(points, r.tail)}, {"head", NameOf(points, r.head)}};
    if (NeedsCutoff(r.type)) j["cut"] = r.cutoff;
    return j;
}

std::string BlocksJson(const PointSet& points, const VariogramOptions& options, const std::vector<ExperimentalBlock>& blocks)
{
    json all = json::array();
    for (const ExperimentalBlock& b : blocks) {
        json j{{"title", b.title}};
        j.update(RequestJson(points, b.variogram));
        j["direction"] = DirectionJson(b, options.rule);
        j["dropped_pairs"] = b.droppedPairs;
        json lags = json::array();
        for (const ExperimentalLag& l : b.lags)
            lags.push_back({{"lag", l.lag}, {"distance", l.distance}, {"gamma", l.gamma}, {"pairs", l.pairs},
                            {"tail_mean", l.tailMean}, {"head_mean", l.headMean}});
        j["lags"] = std::move(lags);
        all.push_back(std::move(j));
    }
    return DumpJson(json{{"blocks", std::move(all)}}) + "\n";
}

std::string MapsJson(const PointSet& points, const std::vector<VariogramMap>& maps)
{
    json all = json::array();
    for (const VariogramMap& m : maps) {
        json j{{"title", m.title}};
        j.update(RequestJson(points, m.variogram));
        j.update({{"nx", m.grid.nx}, {"ny", m.grid.ny}, {"dx", m.grid.dx}, {"dy", m.grid.dy}, {"dropped_pairs", m.droppedPairs}});
        json cells = json::array();
        for (const MapCell& c : m.cells)
            cells.push_back({{"x", c.x}, {"y", c.y}, {"gamma", c.gamma}, {"pairs", c.pairs}, {"tail_mean", c.tailMean},
                             {"head_mean", c.headMean}});
        j["cells"] = std::move(cells);
        all.push_back(std::move(j));
    }
    return DumpJson(json{{"maps", std::move(all)}}) + "\n";
}

// A note on standard error for every block that dropped pairs (GSLIB's rule for values without
// a logarithm and pairwise relative means of 0).
void ReportDropped(std::ostream& err, const std::string& title, std::int64_t dropped, VariogramType type)
{
    if (dropped <= 0) return;
    err << kProgram << ": " << title << ": " << dropped << (dropped == 1 ? " pair" : " pairs") << " dropped ("
        << (type == VariogramType::LogSemivariogram ? "a value of 0 or less has no logarithm"
                                                    : "the mean of tail and head is 0")
        << ")\n";
}

} // namespace

int RunKardelVario(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress,
                   const std::atomic<bool>* interrupt)
{
    errno = 0;
    std::optional<VarioCommandOptions> opt;
    try {
        opt = ParseVarioOptions(argc, argv, out);
    } catch (const VarioUsageError& e) {
        err << kProgram << ": " << e.what() << '\n';
        return kVarioUsage;
    } catch (const BadInput& e) {
        err << kProgram << ": " << e.what() << '\n';
        return kVarioBadInput;
    }
    if (!opt) return FinishOutput(out, err, kVarioDone, kProgram);

    std::string text;
    std::optional<std::string> outputFile;
    bool drawn = false;  // the progress bar is on the screen
    try {
        VarioJob job = opt->par ? JobFromParameters(*opt) : JobFromOptions(*opt);
        outputFile = job.outputFile;
        job.options.jobs = opt->jobs;

        // A bar once the run has taken a second, redrawn as the work goes on.
        const auto started = std::chrono::steady_clock::now();
        VariogramProgress report;
        report.cancel = interrupt;
        if (progress) {
            report.progress = [&](std::int64_t done, std::int64_t total) {
                if (!drawn && std::chrono::steady_clock::now() - started < std::chrono::seconds(1)) return;
                drawn = true;
                DrawProgress(err, static_cast<int>(done), static_cast<int>(total), "parts");
            };
        }
        if (job.map) {
            const std::vector<VariogramMap> maps = ComputeVariogramMaps(job.points, job.options, *job.map, report);
            for (const VariogramMap& m : maps) ReportDropped(err, m.title, m.droppedPairs, m.variogram.type);
            if (opt->json) text = MapsJson(job.points, maps);
            else
                for (const VariogramMap& m : maps) text += FormatVariogramMap(m);
        } else {
            const std::vector<ExperimentalBlock> blocks = ComputeVariograms(job.points, job.options, report);
            for (const ExperimentalBlock& b : blocks) ReportDropped(err, b.title, b.droppedPairs, b.variogram.type);
            text = opt->json ? BlocksJson(job.points, job.options, blocks) : FormatGamvOutput(blocks);
        }
    } catch (const VariogramCancelled&) {
        err << (drawn ? "\n" : "") << kProgram << ": cancelled, nothing written\n";
        return kVarioInterrupted;
    } catch (const BadInput& e) {
        err << kProgram << ": " << e.what() << '\n';
        return kVarioBadInput;
    } catch (const std::invalid_argument& e) {
        err << kProgram << ": " << e.what() << '\n';
        return kVarioBadInput;
    } catch (const KardelError& e) {
        err << kProgram << ": " << e.what() << '\n';
        return kVarioBadInput;
    }

    if (outputFile) {
        try {
            ReplaceFileAtomically(*outputFile, text);
        } catch (const KardelError& e) {
            err << kProgram << ": " << e.what() << '\n';
            return kVarioWriteFailed;
        }
        return kVarioDone;
    }
    out << text;
    return FinishOutput(out, err, kVarioDone, kProgram);
}

} // namespace kardel::cli
