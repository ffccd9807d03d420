// Shared pieces of the fitting tests: lag tables built from literal rows, and small experimental
// variogram files.
#pragma once

#include <fstream>
#include <initializer_list>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/io/VariogramReader.h"
#include "core/data/LagTable.h"

namespace kardel::test {

// Appends literal rows (Distance, Gamma, Pairs) to a lag table; the values are used as they
// are, that is as normalised values.
inline void FillLags(LagTable& lags, std::initializer_list<LagEntry> rows)
{
    for (const LagEntry& row : rows) {
        LagEntry* entry = nullptr;
        lags.add(entry);
        *entry = row;
    }
}

// An experimental variogram file held in memory, read and normalised as a load would.
inline void LoadBytes(VariogramData& data, std::string_view bytes)
{
    ReadInputBytes(bytes, data);
}

// The bytes of tests/fixtures/<name>, read once: the reference stays valid for the whole run,
// so tables of std::string_view may hold it. Throws when the file cannot be read. Among them:
// endless-start.out:
// A file whose start at lag 13 never settles with nugget, spherical and exponential under
// weighted least squares.
// exact-model.out:
// Exactly nugget 0.25 + spherical (c 0.75, a 100): the fit reaches a criterion of 0, where the
// search direction vanishes.
// gaussian-ten.out:
// Ten lags of a noisy Gaussian-shaped variogram with the zero lag first.
inline const std::string& FixtureBytes(std::string_view name)
{
    static std::map<std::string, std::string, std::less<>> cache;
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = cache.find(name); found != cache.end()) return found->second;
    const std::string path = std::string(KARDEL_SOURCE_DIR "/tests/fixtures/") + std::string(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open fixture " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return cache.emplace(std::string(name), bytes.str()).first->second;
}

// A file whose lags 1 and 2 lie at distance 0: no starts.
inline constexpr char kZeroLagsFirstFile[] = R"(Zero-distance lags first
   1      0.000      0.00000      10      1.2345     2.3456
   2      0.000      0.10000      10      1.2345     2.3456
   3      0.000      0.20000      10      1.2345     2.3456
   4     10.000      0.50000      10      1.2345     2.3456
   5     20.000      0.90000      10      1.2345     2.3456
   6     30.000      1.00000      10      1.2345     2.3456
)";

} // namespace kardel::test
