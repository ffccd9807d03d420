// Fuzz target: the point data reader and the gamv parameter file over arbitrary bytes. Each either
// reads or throws InputOutputError; a table that reads has as many values in every column as
// rows, and a few of its rows give experimental variograms without a fault. AddressSanitizer
// and UndefinedBehaviorSanitizer watch the rest.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/data/Errors.h"
#include "core/io/GamvFiles.h"
#include "core/io/PointData.h"
#include "core/variogram/ExperimentalVariogram.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

void Variograms(const kardel::PointTable& table)
{
    using namespace kardel;
    if (table.names.size() < 3 || table.rows() < 2) return;
    PointSet points = MakePointSet(table, 0, 1, kNoColumn, {2});
    constexpr std::size_t kRows = 64;  // bounded work per input
    for (auto* column : {&points.x, &points.y, &points.values[0]})
        if (column->size() > kRows) column->resize(kRows);
    VariogramOptions gslib;
    gslib.lagCount = 4;
    gslib.lagDistance = 1;
    gslib.jobs = 1;
    gslib.directions.push_back({45, 22.5, 3, 0, 90, 1e21});
    VariogramOptions gstat = gslib;
    gstat.rule = LagRule::Gstat;
    gstat.cutoff = 5;
    gstat.width = 1.5;
    gstat.directions = {{0, 30, 1e21, 0, 90, 1e21}};
    try {
        for (const VariogramOptions& o : {gslib, gstat}) {
            const auto blocks = ComputeVariograms(points, o);
            for (const ExperimentalBlock& b : blocks)
                for (const ExperimentalLag& lag : b.lags) Check(lag.pairs >= 0);
            (void)FormatGamvOutput(blocks);
        }
        (void)ComputeVariogramMaps(points, gslib, MapOptions{2, 2, 1, 1});
    } catch (const std::invalid_argument&) {
        // Coordinates beyond a double's range of differences, and the like: refused, not a fault.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const kardel::PointTable table = kardel::ParsePointTable(bytes, "fuzz.dat");
        for (const auto& column : table.columns) Check(column.size() == table.rows());
        Check(table.columns.size() == table.names.size());
        Variograms(table);
    } catch (const kardel::InputOutputError&) {
    }
    try {
        const kardel::GamvParameters p = kardel::ParseGamvParameters(bytes, "fuzz.par");
        Check(!p.options.directions.empty() && !p.options.variograms.empty());
    } catch (const kardel::InputOutputError&) {
    }
    return 0;
}
