// The settings of the Experimental variogram window, without a toolkit: the data summary, the
// classes a user starts from, the typed settings read into the core's options (or the sentence
// that says what is wrong with them), the roles the directions take in a directional fit, and
// the file that a data file or a variogram file is.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/GamvFiles.h"
#include "core/io/PointData.h"
#include "core/variogram/ExperimentalVariogram.h"
#include "shell/DirectionsTable.h"

namespace kardel {

// What the chosen columns hold.
struct PointSummary {
    std::size_t rows = 0;      // rows of the file
    std::size_t points = 0;    // points whose values lie within the trimming limits
    std::size_t trimmed = 0;   // rows left out by the trimming limits (missing-value codes)
    bool hasZ = false;
    std::array<double, 3> min{}, max{};  // extent in x, y, z of the points kept
    double mean = 0, variance = 0;       // of the tail variable over the points kept
};

// The summary of the table's x, y, z (kNoColumn: none) and variable columns, with values below
// trimMin or at or above trimMax left out as the computation leaves them out.
[[nodiscard]] PointSummary SummarisePoints(const PointTable& table, std::size_t x, std::size_t y, std::size_t z,
                                           std::size_t variable, double trimMin, double trimMax);
// "400 points (3 trimmed) · x 0 – 1000, y 0 – 800 · mean 1.02 · variance 0.983".
[[nodiscard]] std::string PointSummaryText(const PointSummary& summary);
// The diagonal of the extent (in 3-D with z).
[[nodiscard]] double ExtentDiagonal(const PointSummary& summary);

inline constexpr int kDefaultClassCount = 15;

// The classes a user starts from: a cutoff of a third of the extent's diagonal in 15 classes
// (GSLIB: 15 lags of cutoff/15, tolerance half of it; gstat: that cutoff and width).
struct ClassTexts {
    std::string lagCount, lagDistance, lagTolerance, cutoff, width;
};
[[nodiscard]] ClassTexts DefaultClasses(const PointSummary& summary);

// A direction as typed: azimuth, tolerance, bandwidth, dip, dip tolerance, vertical bandwidth
// (the last three are used only with a z column).
using DirectionTexts = std::array<std::string, 6>;
[[nodiscard]] DirectionTexts OmnidirectionalTexts();

// Everything the window's controls say.
struct VariogramSettings {
    std::size_t x = 0, y = 1, z = kNoColumn;  // columns of the table
    std::size_t tail = 2, head = 2;           // head is read for the cross type only
    VariogramType type = VariogramType::Semivariogram;
    std::string cut;  // the indicator types' cutoff or category
    LagRule rule = LagRule::Gslib;
    ClassTexts classes;
    std::string trimMin = "-1e21", trimMax = "1e21";
    bool standardize = false;
    std::vector<DirectionTexts> directions{OmnidirectionalTexts()};
};

// The computation the settings ask for, with the map that goes with it.
struct VariogramSetup {
    PointSet points;
    VariogramOptions options;
    MapOptions map;
    std::string problem;  // empty when the settings can be computed; else what is wrong, for the user

    [[nodiscard]] bool valid() const { return problem.empty(); }
};

// The map's grid: 12 cells each way across the largest class distance.
inline constexpr int kMapHalfCells = 12;

// Reads the settings against the table. Never throws: a setting that cannot be used (a number
// that is not one, a width of 0, a column of text, an indicator without its cutoff, ...) gives
// the problem, naming the control, and no options.
[[nodiscard]] VariogramSetup ReadVariogramSettings(const PointTable& table, const VariogramSettings& settings);

// The gamv parameter file of the settings (GSLIB's classes only: nullopt for gstat's), with the
// data file and the output file as they are to be written in it (1-based columns).
[[nodiscard]] std::optional<GamvParameters> GamvParametersOf(const VariogramSetup& setup, const VariogramSettings& settings,
                                                            const std::string& dataFile, const std::string& outputFile);

// The roles of the directions of one variogram in a directional fit: the first direction
// Major; a direction whose dip is 60 degrees or more (with a dip tolerance below 90) Vertical;
// of the other horizontal ones the one closest to perpendicular to the Major direction Minor.
[[nodiscard]] std::vector<std::optional<Role>> PresetRoles(const std::vector<Direction>& directions);

// True when the file holds point data rather than experimental variograms: it does not read as
// a variogram file and reads as a point data table of at least three columns. Never throws.
[[nodiscard]] bool IsPointDataFile(const std::string& fileName);

} // namespace kardel
