// The residuals of a model against the loaded lags.
#include "shell/Residuals.h"

#include <cmath>
#include <algorithm>
#include <cstdio>

#include "core/data/Errors.h"
#include "core/data/LagTable.h"
#include "core/model/VariogramModel.h"

namespace kardel {
namespace {

// A number in the C locale's form, whatever the locale.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    std::string out(text);
    for (char& c : out)
        if (c == ',') c = '.';
    return out;
}

} // namespace

std::vector<ResidualRow> ComputeResiduals(const NestedModel& model, const VariogramData& data, Criterion criterion)
{
    std::vector<ResidualRow> rows;
    const LagTable& lags = data.lags;
    const double maxGamma = data.maxGamma();
    for (std::int32_t i = 0; i < lags.count(); ++i) {
        const LagEntry lag = lags.at(i);
        if (lag.distance == 0) continue;
        const double m = EvaluateModel(model.structures, model.count, lag.distance);
        ResidualRow row;
        row.lag = i;
        row.distance = lag.distance;
        row.value = DenormaliseGamma(lag.gamma, maxGamma);
        row.model = DenormaliseGamma(m, maxGamma);
        row.residual = row.value - row.model;
        row.pairs = lag.pairs;
        if (criterion == Criterion::WeightedLeastSquares && lag.gamma != 0 && m != 0) {
            const double w = std::sqrt(static_cast<double>(std::max(lag.pairs, 0))) * (lag.gamma - m) / m;
            if (std::isfinite(w)) row.weighted = w;
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> ResidualHeaders(Criterion criterion)
{
    std::vector<std::string> headers{"lag", "distance", "value", "model", "residual"};
    if (criterion == Criterion::WeightedLeastSquares) headers.emplace_back("weighted");
    headers.emplace_back("pairs");
    return headers;
}

std::vector<std::string> ResidualCells(const ResidualRow& row, Criterion criterion)
{
    std::vector<std::string> cells{std::to_string(row.lag), Number(row.distance), Number(row.value), Number(row.model),
                                   Number(row.residual)};
    if (criterion == Criterion::WeightedLeastSquares) cells.push_back(row.weighted ? Number(*row.weighted) : "");
    cells.push_back(std::to_string(row.pairs));
    return cells;
}

std::string ResidualTableText(const std::vector<ResidualRow>& rows, Criterion criterion, const std::string& separator)
{
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) text += (i > 0 ? separator : std::string()) + cells[i];
        return text + "\n";
    };
    std::string text = line(ResidualHeaders(criterion));
    for (const ResidualRow& row : rows) text += line(ResidualCells(row, criterion));
    return text;
}

} // namespace kardel
