// Experimental variograms of scattered point data: lag classes by GSLIB's rules or gstat's,
// directions in 2-D and 3-D, the variogram types, and the variogram map.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace kardel {

// The points: coordinates and the values of one or more variables, all of the same length.
// Without a z coordinate (z empty) the points lie in a plane.
struct PointSet {
    std::vector<double> x, y, z;
    std::vector<std::vector<double>> values;  // values[v][i]: variable v at point i
    std::vector<std::string> names;           // a name per variable, for the block titles

    [[nodiscard]] std::size_t size() const { return x.size(); }
    [[nodiscard]] bool hasZ() const { return !z.empty(); }
};

// The variogram types, numbered as GSLIB numbers them.
enum class VariogramType : std::uint8_t {
    Semivariogram = 1,          // 1/(2N) sum (head - tail)^2
    CrossSemivariogram = 2,     // 1/(2N) sum (a(head) - a(tail)) (b(head) - b(tail))
    Covariance = 3,             // 1/N sum tail*head - mean(tail) mean(head)
    Correlogram = 4,            // the covariance over the lag's tail and head standard deviations
    GeneralRelative = 5,        // the semivariogram over ((mean(tail) + mean(head)) / 2)^2
    PairwiseRelative = 6,       // 1/(2N) sum ((head - tail) / ((head + tail) / 2))^2
    LogSemivariogram = 7,       // the semivariogram of ln(value); values of 0 or less drop their pairs
    Semimadogram = 8,           // 1/(2N) sum |head - tail|
    IndicatorContinuous = 9,    // the semivariogram of [value <= cutoff]
    IndicatorCategorical = 10,  // the semivariogram of [value == category]
};

// The name of a type as block titles give it ("Semivariogram"), and the short key the command
// line and JSON use ("semivariogram", "cross", ...).
[[nodiscard]] const char* VariogramTypeTitle(VariogramType type);
[[nodiscard]] const char* VariogramTypeKey(VariogramType type);
// The type of a key, or of GSLIB's number as text ("1" .. "10"); false for neither.
[[nodiscard]] bool ParseVariogramType(const std::string& text, VariogramType& type);
// True for the indicator types, which need a cutoff or category.
[[nodiscard]] bool NeedsCutoff(VariogramType type);

// One variogram to compute: its tail and head variables (indices into PointSet::values) and type.
struct VariogramRequest {
    int tail = 0;
    int head = 0;
    VariogramType type = VariogramType::Semivariogram;
    double cutoff = 0;  // the indicator types' cutoff or category

    bool operator==(const VariogramRequest&) const = default;
};

// One direction, angles in degrees. GSLIB's classes use all six; gstat's use the azimuth
// (gstat's alpha) and the azimuth tolerance. An azimuth tolerance of 90 or more is
// omnidirectional in the plane (no azimuth or horizontal bandwidth test); a dip tolerance of 90
// or more takes every dip.
struct Direction {
    double azimuth = 0;            // clockwise from north (+y)
    double azimuthTolerance = 90;  // half angle of the window
    double bandwidth = 1e21;       // largest distance from the direction's line, horizontally
    double dip = 0;                // up from the horizontal
    double dipTolerance = 90;
    double verticalBandwidth = 1e21;

    bool operator==(const Direction&) const = default;
};

enum class LagRule : std::uint8_t {
    Gslib,  // classes k*lagDistance +- lagTolerance for k = 0..lagCount, after a class of distance 0
    Gstat,  // classes (0, w], (w, 2w], ... up to the cutoff; distance 0 joins the first
};

struct VariogramOptions {
    LagRule rule = LagRule::Gslib;
    int lagCount = 10;         // GSLIB: nlag
    double lagDistance = 1;    // GSLIB: xlag
    double lagTolerance = 0;   // GSLIB: xltol; 0 means half the lag distance
    double cutoff = 0;         // gstat: the largest distance
    double width = 0;          // gstat: the class width
    std::vector<Direction> directions{Direction{}};
    std::vector<VariogramRequest> variograms{VariogramRequest{}};
    double trimMin = -1e21;    // values below trimMin or at or above trimMax are left out
    double trimMax = 1e21;
    bool standardize = false;  // semivariograms and indicators divided by the variance
    int jobs = 0;              // threads; 0: one per core. The result never depends on it.
};

// One lag class of a block.
struct ExperimentalLag {
    std::int32_t lag = 0;     // 1-based number of the class in its block
    double distance = 0;      // average distance of its pairs (0 without pairs)
    double gamma = 0;         // the value of the variogram type (0 without pairs)
    std::int64_t pairs = 0;   // pairs counted (each order counts in the omnidirectional GSLIB case)
    double tailMean = 0;      // mean of the tail values, head values (of the transformed values
    double headMean = 0;      // for the log and indicator types)

    bool operator==(const ExperimentalLag&) const = default;
};

// One variogram in one direction.
struct ExperimentalBlock {
    std::string title;  // "Semivariogram tail:Primary head:Primary direction  1"
    VariogramRequest variogram;
    int directionNumber = 1;  // 1-based
    Direction direction;
    std::vector<ExperimentalLag> lags;
    std::int64_t droppedPairs = 0;  // pairs left out because a value had no logarithm or a
                                    // pairwise relative mean was 0

    bool operator==(const ExperimentalBlock&) const = default;
};

// How a computation reports and stops: progress(done, total) in units of work, from the calling
// thread only, and a cancel flag read by every worker. A cancelled computation throws
// VariogramCancelled.
struct VariogramProgress {
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    const std::atomic<bool>* cancel = nullptr;
};

class VariogramCancelled : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "Cancelled"; }
};

// Checks the options against the points; throws std::invalid_argument with the message for the
// user (a lag distance, width or cutoff of 0 or less, a tolerance below 0, an angle tolerance
// outside [0, 180], a variable out of range, fewer than two points, a coordinate or value that
// is not finite, ...).
void CheckVariogramOptions(const PointSet& points, const VariogramOptions& options);

// The blocks of every requested variogram in every direction, variograms outer and directions
// inner. GSLIB's rule gives lagCount + 2 lags per block, gstat's ceil(cutoff / width); empty
// classes are kept with 0 pairs. Only pairs within the largest class distance are visited; the
// sums are formed in a fixed order, so the result is the same bit for bit for any `jobs`.
// Throws as CheckVariogramOptions, std::invalid_argument for a standardisation by a variance
// of 0, and VariogramCancelled.
[[nodiscard]] std::vector<ExperimentalBlock> ComputeVariograms(const PointSet& points, const VariogramOptions& options,
                                                              const VariogramProgress& progress = {});

// A variogram map: the value of every lag vector on a grid of (2 nx + 1) by (2 ny + 1) cells of
// dx by dy, each pair counted in both orders in the cell nearest its separation in x and y.
struct MapOptions {
    int nx = 10, ny = 10;
    double dx = 1, dy = 1;

    bool operator==(const MapOptions&) const = default;
};

struct MapCell {
    double x = 0, y = 0;  // the cell's lag vector (centre)
    double gamma = 0;
    std::int64_t pairs = 0;
    double tailMean = 0, headMean = 0;

    bool operator==(const MapCell&) const = default;
};

struct VariogramMap {
    std::string title;
    VariogramRequest variogram;
    MapOptions grid;
    std::vector<MapCell> cells;  // x fastest, from (-nx, -ny) to (nx, ny)
    std::int64_t droppedPairs = 0;

    bool operator==(const VariogramMap&) const = default;
};

// One map per requested variogram (the options' classes and directions are not used; trimming,
// standardisation and jobs are). Throws as ComputeVariograms, and for nx, ny below 0 or dx, dy
// of 0 or less.
[[nodiscard]] std::vector<VariogramMap> ComputeVariogramMaps(const PointSet& points, const VariogramOptions& options,
                                                             const MapOptions& grid,
                                                             const VariogramProgress& progress = {});

} // namespace kardel
