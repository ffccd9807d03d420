// The pair search: every pair of points within a largest distance, found through a grid of
// cells, in a fixed order split into fixed chunks of points, so that sums formed chunk by chunk
// and combined in chunk order do not depend on the number of threads.
#pragma once

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kardel::detail {

// Buffers of one thread's pair search, kept from chunk to chunk.
struct PairScratch {
    std::vector<double> distance;
    std::vector<std::uint32_t> within;
};

// The points sorted by cell (a stable counting sort, so that the points of a cell keep the order
// of the input), their cells and the chunks of the work.
class PairGrid {
public:
    // `z` may be empty (points in a plane). `maxDistance` > 0. `sumsPerChunk`, the doubles each
    // chunk's result holds, makes the chunks larger where combining them would cost more than
    // the pairs (many classes or map cells).
    PairGrid(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
             double maxDistance, std::size_t sumsPerChunk);

    [[nodiscard]] std::size_t size() const { return order_.size(); }
    [[nodiscard]] bool hasZ() const { return hasZ_; }
    // The input index of the point at sorted position p.
    [[nodiscard]] const std::vector<std::uint32_t>& order() const { return order_; }
    [[nodiscard]] std::size_t chunkCount() const { return (order_.size() + chunkSize_ - 1) / chunkSize_; }
    // The sorted positions [chunkBegin, chunkEnd) of a chunk.
    [[nodiscard]] std::size_t chunkBegin(std::size_t chunk) const { return std::min(order_.size(), chunk * chunkSize_); }
    [[nodiscard]] std::size_t chunkEnd(std::size_t chunk) const { return std::min(order_.size(), (chunk + 1) * chunkSize_); }

    // Calls visit(a, b, dx, dy, dz, h) for every pair of sorted positions a < b within the largest
    // distance whose first point a lies in chunk `chunk`, with (dx, dy, dz) = point b - point a and
    // h their distance; the pairs of a point with itself are not visited. The order of the calls
    // is fixed by the points and the distance alone.
    template <class Visit>
    void forEachPair(std::size_t chunk, Visit&& visit, PairScratch& scratch) const;

private:
    struct RowSpan {
        int dy, dz, dxLow, dxHigh;  // a run of neighbour cells along x
    };

    std::vector<std::uint32_t> order_;
    std::vector<double> x_, y_, z_;        // sorted
    std::vector<std::int32_t> cellOf_;     // sorted position -> cell
    std::vector<std::uint32_t> cellStart_; // cell -> first sorted position (cells + 1 entries)
    std::vector<RowSpan> rows_;            // the forward neighbourhood, by rows of cells
    int nx_ = 1, ny_ = 1, nz_ = 1;
    double max2_ = 0;
    bool hasZ_ = false;
    std::size_t chunkSize_ = 1;
};

template <class Visit>
void PairGrid::forEachPair(std::size_t chunk, Visit&& visit, PairScratch& scratch) const
{
    const std::size_t begin = chunkBegin(chunk);
    const std::size_t end = chunkEnd(chunk);
    const double* const px = x_.data();
    const double* const py = y_.data();
    const double* const pz = z_.data();
    for (std::size_t a = begin; a < end; ++a) {
        const int cell = cellOf_[a];
        const int cx = cell % nx_;
        const int cy = (cell / nx_) % ny_;
        const int cz = cell / (nx_ * ny_);
        const double xa = px[a], ya = py[a], za = hasZ_ ? pz[a] : 0.0;
        // One contiguous run of points per row: the rest of the point's own cell, then the rows
        // of the forward neighbourhood.
        auto scan = [&](std::size_t from, std::size_t to) {
            if (from >= to) return;
            const std::size_t n = to - from;
            if (scratch.distance.size() < n) {
                scratch.distance.resize(n);
                scratch.within.resize(n);
            }
            double* const h = scratch.distance.data();
            std::uint32_t* const within = scratch.within.data();
            // Distances first, in a loop the compiler vectorises; then the positions of those
            // within reach, gathered without a branch (about half the candidates are beyond it).
            if (hasZ_) {
                for (std::size_t k = 0; k < n; ++k) {
                    const double dx = px[from + k] - xa, dy = py[from + k] - ya, dz = pz[from + k] - za;
                    h[k] = dx * dx + dy * dy + dz * dz;
                }
            } else {
                for (std::size_t k = 0; k < n; ++k) {
                    const double dx = px[from + k] - xa, dy = py[from + k] - ya;
                    h[k] = dx * dx + dy * dy;
                }
            }
            std::size_t m = 0;
            for (std::size_t k = 0; k < n; ++k) {
                within[m] = static_cast<std::uint32_t>(k);
                m += h[k] <= max2_ ? 1 : 0;
            }
            for (std::size_t i = 0; i < m; ++i) {
                const std::size_t k = within[i];
                const std::size_t b = from + k;
                visit(a, b, px[b] - xa, py[b] - ya, hasZ_ ? pz[b] - za : 0.0, std::sqrt(h[k]));
            }
        };
        scan(a + 1, cellStart_[static_cast<std::size_t>(cell) + 1]);
        for (const RowSpan& row : rows_) {
            const int ry = cy + row.dy, rz = cz + row.dz;
            if (ry < 0 || ry >= ny_ || rz < 0 || rz >= nz_) continue;
            const int lo = std::max(0, cx + row.dxLow), hi = std::min(nx_ - 1, cx + row.dxHigh);
            if (lo > hi) continue;
            const std::size_t rowBase = (static_cast<std::size_t>(rz) * static_cast<std::size_t>(ny_) +
                                         static_cast<std::size_t>(ry)) * static_cast<std::size_t>(nx_);
            scan(cellStart_[rowBase + static_cast<std::size_t>(lo)], cellStart_[rowBase + static_cast<std::size_t>(hi) + 1]);
        }
    }
}

// Runs work(chunk, slot) for every chunk on `jobs` threads (the calling thread waits and reports
// progress) and merge(chunk, slot) on the calling thread in chunk order, each chunk's result
// held in one of the slots made by makeSlot until it is merged. Throws VariogramCancelled when
// the cancel flag was raised.
void RunChunks(std::size_t chunkCount, int jobs, const std::function<void(std::size_t, std::vector<double>&)>& work,
               const std::function<void(std::size_t, const std::vector<double>&)>& merge, std::size_t slotSize,
               const std::function<void(std::int64_t, std::int64_t)>& progress, const std::atomic<bool>* cancel);

} // namespace kardel::detail
