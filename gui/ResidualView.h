// The plot window's Residuals tab: a small chart of the residual per lag (weighted under
// weighted least squares), points sized by their pairs, and the table that Ctrl+C copies.
#pragma once

#include <QWidget>

#include <optional>
#include <vector>

#include "core/model/Criteria.h"
#include "shell/Residuals.h"

class QChart;
class QShowEvent;
class QLabel;
class QTableWidget;

namespace kardel {

class ResidualView : public QWidget {
    Q_OBJECT

public:
    explicit ResidualView(QWidget* parent = nullptr);

    // The residuals of the model shown; none: the model is incomplete (the table says so).
    void showResiduals(std::optional<std::vector<ResidualRow>> rows, Criterion criterion);

    // The table as tab-separated text with its header line: what Ctrl+C puts on the clipboard.
    [[nodiscard]] QString tableText() const;
    [[nodiscard]] const std::optional<std::vector<ResidualRow>>& rows() const { return rows_; }
    // Copies the table (every row; the selected rows where some are selected) to the clipboard.
    void copyTable() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();  // the table and the chart of rows_
    void drawChart();

    QChart* chart_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* note_ = nullptr;
    std::optional<std::vector<ResidualRow>> rows_;
    Criterion criterion_ = Criterion::LeastSquares;
    bool stale_ = true;  // rows_ changed while the tab was hidden: drawn when it shows
};

} // namespace kardel
