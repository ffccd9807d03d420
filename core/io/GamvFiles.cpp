// GSLIB's gamv parameter file and output layout.
#include "core/io/GamvFiles.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/io/VariogramReader.h"

namespace kardel {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<std::string_view> ItemsOf(std::string_view line)
{
    std::vector<std::string_view> items;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (IsBlank(line[i]) || line[i] == ',')) ++i;
        if (i == line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]) && line[i] != ',') ++i;
        items.push_back(line.substr(start, i - start));
    }
    return items;
}

// The parameter lines one after another, blank lines skipped, with the rules of their values.
class ParameterLines {
public:
    ParameterLines(std::string_view bytes, std::string fileName) : fileName_(std::move(fileName))
    {
        std::size_t start = 0, number = 0;
        bool started = false;
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\n', start);
            if (end == std::string_view::npos) end = bytes.size();
            std::string_view line = bytes.substr(start, end - start);
            ++number;
            start = end + 1;
            if (!started) {
                // GSLIB's programs take the parameters after the line that begins with "STAR".
                if (line.substr(0, 4) == "STAR") started = true;
                continue;
            }
            if (!ItemsOf(line).empty()) lines_.push_back({line, number});
        }
        if (!started) throw InputOutputError(fileName_ + ": no line 'START OF PARAMETERS:'");
        lastLine_ = number;
    }

    // The items of the next line, at least `count` of them, for `what`.
    std::vector<std::string_view> next(std::size_t count, const char* what)
    {
        if (next_ >= lines_.size())
            throw InputOutputError(fileName_ + ", line " + std::to_string(lastLine_ + 1) + ": the file ends where " +
                                   what + " should follow");
        current_ = lines_[next_++];
        std::vector<std::string_view> items = ItemsOf(current_.text);
        if (items.size() < count)
            fail(std::string(what) + ": " + std::to_string(count) + (count == 1 ? " value" : " values") + " expected");
        return items;
    }

    double number(std::string_view item, const char* what) const
    {
        double value = 0;
        if (!ParseNumber(item, value)) fail(std::string(what) + ": '" + std::string(item) + "' is not a number");
        return value;
    }

    int integer(std::string_view item, const char* what) const
    {
        const double value = number(item, what);
        if (value != std::floor(value) || std::abs(value) > 1e9)
            fail(std::string(what) + ": '" + std::string(item) + "' is not a whole number");
        return static_cast<int>(value);
    }

    [[noreturn]] void fail(const std::string& reason) const
    {
        throw InputOutputError(fileName_ + ", line " + std::to_string(current_.number) + ": " + reason);
    }

    // No parameter line may follow the last one.
    void finish()
    {
        if (next_ < lines_.size()) {
            current_ = lines_[next_];
            fail("a line after the last variogram: '" + std::string(current_.text.substr(0, 60)) + "'");
        }
    }

private:
    struct Line {
        std::string_view text;
        std::size_t number = 0;
    };
    std::string fileName_;
    std::vector<Line> lines_;
    std::size_t next_ = 0, lastLine_ = 0;
    Line current_;
};

// A number in a field of `width` with `decimals` decimals, or with an exponent where the
// decimals would keep fewer than three significant digits; never fewer than `width` characters.
std::string Field(double value, int width, int decimals)
{
    char text[64];
    const double magnitude = std::abs(value);
    if (value == 0 || (magnitude >= std::pow(10.0, 2 - decimals) && magnitude < 1e15))
        std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
    else
        std::snprintf(text, sizeof text, "%*.*e", width, 5, value);
    return text;
}

} // namespace

GamvParameters ParseGamvParameters(std::string_view bytes, const std::string& fileName)
{
    ParameterLines lines(bytes, fileName);
    GamvParameters p;
    VariogramOptions& o = p.options;
    o.rule = LagRule::Gslib;
    p.dataFile = std::string(lines.next(1, "the data file")[0]);
    {
        const auto items = lines.next(3, "the x, y and z columns");
        p.columnX = lines.integer(items[0], "the x column");
        p.columnY = lines.integer(items[1], "the y column");
        p.columnZ = lines.integer(items[2], "the z column");
        if (p.columnX < 0 || p.columnY < 0 || p.columnZ < 0) lines.fail("a column number below 0");
        if (p.columnX == 0 || p.columnY == 0) lines.fail("the x and y columns are needed (0 only for z)");
    }
    {
        auto items = lines.next(1, "the number of variables and their columns");
        const int count = lines.integer(items[0], "the number of variables");
        if (count < 1 || count > 1000) lines.fail("the number of variables must lie in [1, 1000]");
        if (items.size() < static_cast<std::size_t>(count) + 1)
            lines.fail(std::to_string(count) + " variable columns expected after the number of variables");
        for (int v = 0; v < count; ++v) {
            const int column = lines.integer(items[static_cast<std::size_t>(v) + 1], "a variable column");
            if (column < 1) lines.fail("a variable column below 1");
            p.variableColumns.push_back(column);
        }
    }
    {
        const auto items = lines.next(2, "the trimming limits");
        o.trimMin = lines.number(items[0], "the lower trimming limit");
        o.trimMax = lines.number(items[1], "the upper trimming limit");
        if (!(o.trimMin < o.trimMax)) lines.fail("the trimming limits must satisfy minimum < maximum");
    }
    p.outputFile = std::string(lines.next(1, "the output file")[0]);
    o.lagCount = lines.integer(lines.next(1, "the number of lags")[0], "the number of lags");
    if (o.lagCount < 1 || o.lagCount > 100000) lines.fail("the number of lags must lie in [1, 100000]");
    o.lagDistance = lines.number(lines.next(1, "the lag distance")[0], "the lag distance");
    if (!(o.lagDistance > 0)) lines.fail("the lag distance must be greater than 0");
    o.lagTolerance = lines.number(lines.next(1, "the lag tolerance")[0], "the lag tolerance");
    // A tolerance of 0 is half the lag distance, as GSLIB reads it; below 0 it is refused.
    if (o.lagTolerance < 0) lines.fail("the lag tolerance must not be below 0 (0 means half the lag distance)");
    if (o.lagTolerance == 0) o.lagTolerance = 0.5 * o.lagDistance;
    const int directions = lines.integer(lines.next(1, "the number of directions")[0], "the number of directions");
    if (directions < 1 || directions > 1000) lines.fail("the number of directions must lie in [1, 1000]");
    o.directions.clear();
    for (int d = 0; d < directions; ++d) {
        const auto items = lines.next(6, "a direction (azm atol bandh dip dtol bandv)");
        Direction dir;
        dir.azimuth = lines.number(items[0], "the azimuth");
        dir.azimuthTolerance = lines.number(items[1], "the azimuth tolerance");
        dir.bandwidth = lines.number(items[2], "the horizontal bandwidth");
        dir.dip = lines.number(items[3], "the dip");
        dir.dipTolerance = lines.number(items[4], "the dip tolerance");
        dir.verticalBandwidth = lines.number(items[5], "the vertical bandwidth");
        if (!(dir.azimuthTolerance >= 0 && dir.azimuthTolerance <= 180) ||
            !(dir.dipTolerance >= 0 && dir.dipTolerance <= 180))
            lines.fail("an angle tolerance must lie in [0, 180]");
        if (dir.bandwidth < 0 || dir.verticalBandwidth < 0) lines.fail("a bandwidth must not be below 0");
        o.directions.push_back(dir);
    }
    {
        const int flag = lines.integer(lines.next(1, "the standardise flag")[0], "the standardise flag");
        if (flag != 0 && flag != 1) lines.fail("the standardise flag must be 0 or 1");
        o.standardize = flag == 1;
    }
    const int variograms = lines.integer(lines.next(1, "the number of variograms")[0], "the number of variograms");
    if (variograms < 1 || variograms > 1000) lines.fail("the number of variograms must lie in [1, 1000]");
    o.variograms.clear();
    const int variables = static_cast<int>(p.variableColumns.size());
    for (int v = 0; v < variograms; ++v) {
        const auto items = lines.next(3, "a variogram (tail head type)");
        VariogramRequest r;
        r.tail = lines.integer(items[0], "the tail variable") - 1;
        r.head = lines.integer(items[1], "the head variable") - 1;
        if (r.tail < 0 || r.tail >= variables || r.head < 0 || r.head >= variables)
            lines.fail("the tail and head variables must lie in [1, " + std::to_string(variables) + "]");
        const int type = lines.integer(items[2], "the variogram type");
        if (type < 1 || type > 10) lines.fail("the variogram type must lie in [1, 10]");
        r.type = static_cast<VariogramType>(type);
        if (NeedsCutoff(r.type)) {
            double cut = 0;
            if (items.size() < 4 || !ParseNumber(items[3], cut))
                lines.fail(std::string("the type ") + std::to_string(type) + " needs a " +
                           (type == 9 ? "cutoff" : "category") + " after it" +
                           (items.size() < 4 ? std::string() : ", not '" + std::string(items[3]) + "'"));
            r.cutoff = cut;
        }
        o.variograms.push_back(r);
    }
    lines.finish();
    return p;
}

GamvParameters ReadGamvParameters(const std::string& fileName)
{
    return ParseGamvParameters(ReadWholeFile(fileName), fileName);
}

PointSet MakePointSet(const PointTable& table, std::size_t x, std::size_t y, std::size_t z,
                      const std::vector<std::size_t>& variables)
{
    PointSet points;
    points.x = table.columns.at(x);
    points.y = table.columns.at(y);
    if (z != kNoColumn) points.z = table.columns.at(z);
    for (const std::size_t v : variables) {
        points.values.push_back(table.columns.at(v));
        points.names.push_back(table.names.at(v));
    }
    return points;
}

std::string FormatGamvOutput(const std::vector<ExperimentalBlock>& blocks)
{
    std::string out;
    for (const ExperimentalBlock& block : blocks) {
        out += block.title;
        out += '\n';
        for (const ExperimentalLag& lag : block.lags) {
            char number[48], pairs[48];
            std::snprintf(number, sizeof number, "%4d", static_cast<int>(lag.lag));
            std::snprintf(pairs, sizeof pairs, "%9lld", static_cast<long long>(lag.pairs));
            out += number;
            out += ' ' + Field(lag.distance, 12, 3) + ' ' + Field(lag.gamma, 12, 5) + pairs + ' ' +
                   Field(lag.tailMean, 14, 5) + ' ' + Field(lag.headMean, 14, 5) + '\n';
        }
    }
    return out;
}

std::string FormatVariogramMap(const VariogramMap& map)
{
    std::string out = map.title + '\n' + "6\nx lag\ny lag\nvalue\npairs\ntail mean\nhead mean\n";
    for (const MapCell& cell : map.cells) {
        char pairs[48];
        std::snprintf(pairs, sizeof pairs, " %9lld", static_cast<long long>(cell.pairs));
        out += Field(cell.x, 12, 3) + ' ' + Field(cell.y, 12, 3) + ' ' + Field(cell.gamma, 12, 5) + pairs + ' ' +
               Field(cell.tailMean, 14, 5) + ' ' + Field(cell.headMean, 14, 5) + '\n';
    }
    return out;
}

} // namespace kardel
