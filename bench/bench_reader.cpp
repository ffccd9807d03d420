// Throughput of the experimental variogram reader on a full lag table (100001 lags) in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/io/VariogramReader.h"

namespace {

// A file of `lags` lines laid out as a variogram program writes them: six right-aligned columns,
// the last two (tail and head means) ignored by the reader.
std::string MakeVariogramFile(int lags)
{
    std::string text = "Semivariogram of Zn (ppm), omnidirectional\n";
    text.reserve(static_cast<std::size_t>(lags) * 72 + 64);
    char line[128];
    for (int i = 1; i <= lags; ++i) {
        const double h = 0.5 * (i - 1) + 0.013 * (i % 7);
        const double gamma = i == 1 ? 0.0 : 0.3 + 0.7 * (1.0 - 1.0 / (1.0 + 0.002 * i)) + 0.0001 * (i % 13);
        const int pairs = i == 1 ? 2500 : 300 + (i * 37) % 4000;
        std::snprintf(line, sizeof line, "%6d %11.3f %12.5f %9d %13.5f %13.5f\n", i, h, gamma, pairs,
                      152.3 + 0.01 * (i % 11), 152.1 + 0.01 * (i % 5));
        text += line;
    }
    return text;
}

void BM_ReadInputBytes(benchmark::State& state)
{
    const std::string bytes = MakeVariogramFile(kardel::LagTable::kCapacity);
    kardel::VariogramData data;
    for (auto _ : state) {
        kardel::ReadInputBytes(bytes, data);
        benchmark::DoNotOptimize(data.maxGammaLag);
    }
    if (data.lags.count() != kardel::LagTable::kCapacity) state.SkipWithError("the generated file did not load in full");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
    state.counters["lags"] = static_cast<double>(data.lags.count());
}
BENCHMARK(BM_ReadInputBytes)->Unit(benchmark::kMillisecond);

} // namespace
