// The Experimental variogram window's settings and summary, without a toolkit.
#include "shell/VariogramSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>

#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"

namespace kardel {
namespace {

// A number for the summary and the default texts: four significant digits, no exponent for
// the sizes coordinates and values usually have.
std::string Short(double value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

bool Within(double value, double trimMin, double trimMax)
{
    return value >= trimMin && value < trimMax;
}

// Reads the text of a control; false and a problem naming it when it is not a number.
bool ReadNumber(const std::string& text, const char* control, double& value, std::string& problem)
{
    if (ParseNumber(text, value)) return true;
    problem = std::string(control) + ": '" + text + "' is not a number";
    return false;
}

} // namespace

PointSummary SummarisePoints(const PointTable& table, std::size_t x, std::size_t y, std::size_t z, std::size_t variable,
                             double trimMin, double trimMax)
{
    PointSummary s;
    s.rows = table.rows();
    s.hasZ = z != kNoColumn;
    s.min.fill(std::numeric_limits<double>::infinity());
    s.max.fill(-std::numeric_limits<double>::infinity());
    const std::array<std::size_t, 3> axes{x, y, z};
    double sum = 0;
    for (std::size_t i = 0; i < s.rows; ++i) {
        const double v = table.columns.at(variable)[i];
        if (!Within(v, trimMin, trimMax)) continue;
        ++s.points;
        sum += v;
        for (std::size_t a = 0; a < (s.hasZ ? 3u : 2u); ++a) {
            const double c = table.columns.at(axes[a])[i];
            s.min[a] = std::min(s.min[a], c);
            s.max[a] = std::max(s.max[a], c);
        }
    }
    s.trimmed = s.rows - s.points;
    if (s.points == 0) {
        s.min.fill(0);
        s.max.fill(0);
        return s;
    }
    s.mean = sum / static_cast<double>(s.points);
    double squares = 0;
    for (std::size_t i = 0; i < s.rows; ++i) {
        const double v = table.columns[variable][i];
        if (Within(v, trimMin, trimMax)) squares += (v - s.mean) * (v - s.mean);
    }
    s.variance = squares / static_cast<double>(s.points);
    return s;
}

std::string PointSummaryText(const PointSummary& s)
{
    std::string text = std::to_string(s.points) + (s.points == 1 ? " point" : " points");
    if (s.trimmed > 0) text += " (" + std::to_string(s.trimmed) + " missing or trimmed)";
    const char* axes[] = {"x", "y", "z"};
    for (std::size_t a = 0; a < (s.hasZ ? 3u : 2u); ++a)
        text += std::string(a == 0 ? " \u00b7 " : ", ") + axes[a] + " " + Short(s.min[a]) + " \u2013 " + Short(s.max[a]);
    text += " \u00b7 mean " + Short(s.mean) + " \u00b7 variance " + Short(s.variance);
    return text;
}

double ExtentDiagonal(const PointSummary& s)
{
    double squares = 0;
    for (std::size_t a = 0; a < (s.hasZ ? 3u : 2u); ++a) squares += (s.max[a] - s.min[a]) * (s.max[a] - s.min[a]);
    return std::sqrt(squares);
}

ClassTexts DefaultClasses(const PointSummary& summary)
{
    double cutoff = ExtentDiagonal(summary) / 3;
    if (!(cutoff > 0)) cutoff = 1;  // one point, or all at one place: a class size to start from
    const double width = cutoff / kDefaultClassCount;
    return {std::to_string(kDefaultClassCount), Short(width), Short(width / 2), Short(cutoff), Short(width)};
}

DirectionTexts OmnidirectionalTexts()
{
    return {"0", "90", "1e21", "0", "90", "1e21"};
}

VariogramSetup ReadVariogramSettings(const PointTable& table, const VariogramSettings& s)
{
    VariogramSetup setup;
    std::string& problem = setup.problem;
    const std::size_t columns = table.names.size();
    const bool cross = s.type == VariogramType::CrossSemivariogram;
    const std::size_t head = cross ? s.head : s.tail;
    struct Used {
        std::size_t column;
        const char* control;
    };
    const Used used[] = {{s.x, "x"}, {s.y, "y"}, {s.z, "z"}, {s.tail, cross ? "tail" : "variable"}, {head, "head"}};
    for (const Used& u : used) {
        if (u.column == kNoColumn) {
            if (std::string_view(u.control) != "z") {
                problem = std::string("Choose the ") + u.control + " column.";
                return setup;
            }
            continue;
        }
        if (u.column >= columns) {
            problem = std::string("The ") + u.control + " column is not in the file.";
            return setup;
        }
        if (u.column < table.textCells.size() && !table.textCells[u.column].empty()) {
            problem = "The " + std::string(u.control) + " column '" + table.names[u.column] + "' is not numeric: " +
                      table.textCells[u.column];
            return setup;
        }
    }
    if (s.x == s.y || (s.z != kNoColumn && (s.z == s.x || s.z == s.y))) {
        problem = "The coordinates need different columns.";
        return setup;
    }

    VariogramOptions& o = setup.options;
    o.rule = s.rule;
    VariogramRequest request;
    request.type = s.type;
    request.head = cross ? 1 : 0;
    if (NeedsCutoff(s.type) &&
        !ReadNumber(s.cut, s.type == VariogramType::IndicatorContinuous ? "Cutoff" : "Category", request.cutoff, problem))
        return setup;
    o.variograms = {request};
    if (!ReadNumber(s.trimMin, "Trimming minimum", o.trimMin, problem) ||
        !ReadNumber(s.trimMax, "Trimming maximum", o.trimMax, problem))
        return setup;
    if (!(o.trimMin < o.trimMax)) {
        problem = "The trimming limits must satisfy minimum < maximum.";
        return setup;
    }
    o.standardize = s.standardize;
    double largest = 0;  // the largest class distance, for the map's grid
    if (s.rule == LagRule::Gslib) {
        double count = 0;
        if (!ReadNumber(s.classes.lagCount, "Lags", count, problem) ||
            !ReadNumber(s.classes.lagDistance, "Lag distance", o.lagDistance, problem) ||
            !ReadNumber(s.classes.lagTolerance, "Lag tolerance", o.lagTolerance, problem))
            return setup;
        if (count != std::floor(count) || count < 1 || count > 10000) {
            problem = "Lags: the number of lags must be a whole number in [1, 10000].";
            return setup;
        }
        o.lagCount = static_cast<int>(count);
        if (o.lagTolerance == 0) o.lagTolerance = o.lagDistance / 2;  // as a gamv parameter file reads it
        largest = (o.lagCount + 0.5) * o.lagDistance;
    } else {
        if (!ReadNumber(s.classes.cutoff, "Cutoff", o.cutoff, problem) ||
            !ReadNumber(s.classes.width, "Width", o.width, problem))
            return setup;
        if (o.width > 0 && o.cutoff / o.width > 10000) {
            problem = "Width: more than 10000 classes up to the cutoff.";
            return setup;
        }
        largest = o.cutoff;
    }
    o.directions.clear();
    for (std::size_t d = 0; d < s.directions.size(); ++d) {
        const DirectionTexts& t = s.directions[d];
        Direction dir;
        const std::string row = "Direction " + std::to_string(d + 1) + ", ";
        const std::array<std::pair<double*, const char*>, 6> fields{{{&dir.azimuth, "azimuth"},
                                                                    {&dir.azimuthTolerance, "tolerance"},
                                                                    {&dir.bandwidth, "bandwidth"},
                                                                    {&dir.dip, "dip"},
                                                                    {&dir.dipTolerance, "dip tolerance"},
                                                                    {&dir.verticalBandwidth, "vertical bandwidth"}}};
        const std::size_t read = s.z != kNoColumn ? 6 : 3;
        for (std::size_t f = 0; f < read; ++f)
            if (!ReadNumber(t[f], (row + fields[f].second).c_str(), *fields[f].first, problem)) return setup;
        o.directions.push_back(dir);
    }
    if (o.directions.empty()) {
        problem = "Add a direction.";
        return setup;
    }

    setup.points = MakePointSet(table, s.x, s.y, s.z, cross ? std::vector<std::size_t>{s.tail, head}
                                                            : std::vector<std::size_t>{s.tail});
    try {
        CheckVariogramOptions(setup.points, o);
    } catch (const std::exception& e) {
        problem = e.what();
        return setup;
    }
    const double cell = largest / kMapHalfCells;
    setup.map = MapOptions{kMapHalfCells, kMapHalfCells, cell, cell};
    return setup;
}

std::optional<GamvParameters> GamvParametersOf(const VariogramSetup& setup, const VariogramSettings& settings,
                                               const std::string& dataFile, const std::string& outputFile)
{
    if (!setup.valid() || setup.options.rule != LagRule::Gslib) return std::nullopt;
    GamvParameters p;
    p.dataFile = dataFile;
    p.outputFile = outputFile;
    p.columnX = static_cast<int>(settings.x) + 1;
    p.columnY = static_cast<int>(settings.y) + 1;
    p.columnZ = settings.z == kNoColumn ? 0 : static_cast<int>(settings.z) + 1;
    p.variableColumns = {static_cast<int>(settings.tail) + 1};
    if (settings.type == VariogramType::CrossSemivariogram) p.variableColumns.push_back(static_cast<int>(settings.head) + 1);
    p.options = setup.options;
    return p;
}

std::vector<std::optional<Role>> PresetRoles(const std::vector<Direction>& directions)
{
    std::vector<std::optional<Role>> roles(directions.size());
    if (directions.empty()) return roles;
    roles[0] = Role::Major;
    const auto vertical = [](const Direction& d) { return std::abs(d.dip) >= 60 && d.dipTolerance < 90; };
    // The acute angle between two azimuths, 0..90.
    const auto apart = [](double a, double b) {
        double d = std::fmod(std::abs(a - b), 180.0);
        return d > 90 ? 180 - d : d;
    };
    std::optional<std::size_t> minor, up;
    for (std::size_t i = 1; i < directions.size(); ++i) {
        const Direction& d = directions[i];
        if (vertical(d)) {
            if (!up && !vertical(directions[0])) up = i;
            continue;
        }
        if (d.azimuthTolerance >= 90) continue;  // omnidirectional in the plane: no direction of its own
        if (!minor || apart(d.azimuth, directions[0].azimuth) > apart(directions[*minor].azimuth, directions[0].azimuth))
            minor = i;
    }
    if (minor) roles[*minor] = Role::Minor;
    if (up) roles[*up] = Role::Vertical;
    return roles;
}

bool IsPointDataFile(const std::string& fileName)
{
    try {
        const std::string bytes = ReadWholeFile(fileName);
        const PointTable table = ParsePointTableWithText(bytes, fileName);
        if (table.names.size() < 3 || table.rows() == 0) return false;
        // A file that reads as variograms too, every block with lags, stays a variogram file.
        try {
            const std::vector<VariogramBlock> blocks = ReadVariogramBlocks(bytes);
            const bool variograms = !blocks.empty() && std::all_of(blocks.begin(), blocks.end(), [](const VariogramBlock& b) {
                return !b.lags.empty();
            });
            return !variograms;
        } catch (const std::exception&) {
            return true;
        }
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace kardel
