// The grid of the pair search and the run of its chunks on every core.
#include "core/variogram/PairSearch.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "core/variogram/ExperimentalVariogram.h"

namespace kardel::detail {
namespace {

constexpr int kReach = 2;  // cells of maxDistance / kReach: a neighbourhood of 2 kReach + 1 cells a side

// Points a chunk holds: fixed by the number of points and of sums alone (never by the threads),
// small enough to spread the work over many threads and large enough that combining the chunks'
// sums (at most about 10^8 additions) costs little beside the pairs.
std::size_t ChunkSize(std::size_t points, std::size_t sums)
{
    constexpr double kCombinedSums = 1e8;
    const auto bySums = static_cast<std::size_t>(std::ceil(static_cast<double>(points) * static_cast<double>(sums) / kCombinedSums));
    return std::max({std::size_t{32}, (points + 4095) / 4096, bySums});
}

int CellsAlong(double low, double high, double size)
{
    const double cells = std::floor((high - low) / size) + 1;
    return cells >= 1 && cells <= 1e9 ? static_cast<int>(cells) : 1000000000;  // beyond a double too
}

} // namespace

PairGrid::PairGrid(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                   double maxDistance, std::size_t sumsPerChunk)
    : max2_(maxDistance * maxDistance), hasZ_(!z.empty()), chunkSize_(ChunkSize(x.size(), sumsPerChunk))
{
    const std::size_t n = x.size();
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    if (n > 0) {
        lo[0] = hi[0] = x[0];
        lo[1] = hi[1] = y[0];
        if (hasZ_) lo[2] = hi[2] = z[0];
    }
    for (std::size_t i = 0; i < n; ++i) {
        lo[0] = std::min(lo[0], x[i]);
        hi[0] = std::max(hi[0], x[i]);
        lo[1] = std::min(lo[1], y[i]);
        hi[1] = std::max(hi[1], y[i]);
        if (hasZ_) {
            lo[2] = std::min(lo[2], z[i]);
            hi[2] = std::max(hi[2], z[i]);
        }
    }
    // Cells of maxDistance / kReach, made larger where their number would pass a few per point
    // (memory stays linear in the points).
    double size = maxDistance / kReach;
    const double cellLimit = 2.0 * static_cast<double>(n) + 64;
    for (;;) {
        nx_ = CellsAlong(lo[0], hi[0], size);
        ny_ = CellsAlong(lo[1], hi[1], size);
        nz_ = hasZ_ ? CellsAlong(lo[2], hi[2], size) : 1;
        if (static_cast<double>(nx_) * ny_ * nz_ <= cellLimit) break;
        size *= 2;
        if (!std::isfinite(size)) {
            // Coordinates whose extent is beyond a double: one cell holds them all.
            nx_ = ny_ = nz_ = 1;
            break;
        }
    }
    const std::size_t cells = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_) * static_cast<std::size_t>(nz_);
    auto cellIndex = [&](std::size_t i) {
        auto along = [&](double v, double low, int count) {
            const double c = std::floor((v - low) / size);
            return c >= 0 && c < count ? static_cast<int>(c) : (c >= count ? count - 1 : 0);
        };
        const int cx = along(x[i], lo[0], nx_), cy = along(y[i], lo[1], ny_);
        const int cz = hasZ_ ? along(z[i], lo[2], nz_) : 0;
        return (cz * ny_ + cy) * nx_ + cx;
    };

    // Stable counting sort by cell.
    std::vector<std::int32_t> inputCell(n);
    cellStart_.assign(cells + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        inputCell[i] = cellIndex(i);
        ++cellStart_[static_cast<std::size_t>(inputCell[i]) + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
    std::vector<std::uint32_t> next(cellStart_.begin(), cellStart_.end() - 1);
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[next[static_cast<std::size_t>(inputCell[i])]++] = static_cast<std::uint32_t>(i);
    x_.resize(n);
    y_.resize(n);
    if (hasZ_) z_.resize(n);
    cellOf_.resize(n);
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint32_t i = order_[p];
        x_[p] = x[i];
        y_[p] = y[i];
        if (hasZ_) z_[p] = z[i];
        cellOf_[p] = inputCell[i];
    }

    // The forward half of the neighbourhood (cells of larger index), by rows along x, leaving
    // out rows whose nearest cell is beyond the largest distance.
    const int reachZ = hasZ_ ? kReach : 0;
    for (int dz = 0; dz <= reachZ; ++dz) {
        for (int dy = (dz == 0 ? 0 : -kReach); dy <= kReach; ++dy) {
            const double gy = std::max(std::abs(dy) - 1, 0) * size, gz = std::max(dz - 1, 0) * size;
            if (gy * gy + gz * gz > max2_) continue;
            rows_.push_back({dy, dz, (dz == 0 && dy == 0) ? 1 : -kReach, kReach});
        }
    }
}

void RunChunks(std::size_t chunkCount, int jobs, const std::function<void(std::size_t, std::vector<double>&)>& work,
               const std::function<void(std::size_t, const std::vector<double>&)>& merge, std::size_t slotSize,
               const std::function<void(std::int64_t, std::int64_t)>& progress, const std::atomic<bool>* cancel)
{
    auto cancelled = [&] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
    std::size_t threads = jobs > 0 ? static_cast<std::size_t>(jobs) : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, std::max<std::size_t>(chunkCount, 1));

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<std::vector<double>>> done(chunkCount);
    std::vector<std::vector<double>> spare;  // slots merged already, to be used again
    std::size_t nextChunk = 0, merged = 0, finished = 0;
    bool stop = false;

    auto worker = [&] {
        std::vector<double> slot;
        for (;;) {
            std::size_t chunk = 0;
            {
                std::unique_lock lock(mutex);
                if (stop || nextChunk >= chunkCount) return;
                chunk = nextChunk++;
                if (!spare.empty()) {
                    slot = std::move(spare.back());
                    spare.pop_back();
                }
            }
            slot.assign(slotSize, 0.0);
            if (cancelled()) {
                const std::lock_guard lock(mutex);
                stop = true;
                changed.notify_all();
                return;
            }
            work(chunk, slot);
            {
                const std::lock_guard lock(mutex);
                done[chunk] = std::move(slot);
                ++finished;
            }
            slot = {};
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);

    // The calling thread merges the chunks in their order as they come in and reports progress.
    auto lastReport = std::chrono::steady_clock::now();
    {
        std::unique_lock lock(mutex);
        while (merged < chunkCount && !stop) {
            if (done[merged]) {
                std::vector<double> slot = std::move(*done[merged]);
                done[merged].reset();
                lock.unlock();
                merge(merged, slot);
                lock.lock();
                spare.push_back(std::move(slot));
                ++merged;
                continue;
            }
            changed.wait_for(lock, std::chrono::milliseconds(50));
            if (cancelled()) stop = true;
            const auto now = std::chrono::steady_clock::now();
            if (progress && now - lastReport >= std::chrono::milliseconds(100)) {
                lastReport = now;
                const auto soFar = static_cast<std::int64_t>(finished);
                lock.unlock();
                progress(soFar, static_cast<std::int64_t>(chunkCount));
                lock.lock();
            }
        }
        stop = true;
    }
    for (std::thread& thread : pool) thread.join();
    if (merged < chunkCount || cancelled()) throw VariogramCancelled();
    if (progress) progress(static_cast<std::int64_t>(chunkCount), static_cast<std::int64_t>(chunkCount));
}

} // namespace kardel::detail
