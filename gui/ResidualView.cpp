// The plot window's Residuals tab.
#include "gui/ResidualView.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QShortcut>
#include <QShowEvent>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace kardel {
namespace {

inline constexpr char kNoResidualsText[] = "No residuals: the table describes no complete model.";

// Marker sizes of the pairs' thirds: few, middling, many pairs.
constexpr double kMarkerSizes[] = {6, 9, 13};

} // namespace

ResidualView::ResidualView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ResidualView"));
    chart_ = new QChart();
    chart_->legend()->hide();  // one colour; the point sizes are named in the axis title
    chart_->setMargins(QMargins(4, 4, 4, 4));
    auto* axisX = new QValueAxis(chart_);
    axisX->setObjectName(QStringLiteral("ResidualDistanceAxis"));
    axisX->setTitleText(QStringLiteral("Distance (the larger a point, the more pairs)"));
    auto* axisY = new QValueAxis(chart_);
    axisY->setObjectName(QStringLiteral("ResidualAxis"));
    axisY->setTitleText(QStringLiteral("Residual"));
    for (QValueAxis* axis : {axisX, axisY}) axis->setLabelFormat(QStringLiteral("%g"));
    chart_->addAxis(axisX, Qt::AlignBottom);
    chart_->addAxis(axisY, Qt::AlignLeft);
    auto* view = new QChartView(chart_, this);
    view->setObjectName(QStringLiteral("ResidualChartView"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(140);

    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("ResidualTable"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->setToolTip(QStringLiteral("Ctrl+C copies the table (the selected rows, where some are) as tab-separated text"));
    auto* copy = new QShortcut(QKeySequence::Copy, table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, [this] { copyTable(); });

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("ResidualNote"));

    // The tab takes the width the chart's tab has: its table scrolls instead of widening the window.
    for (QWidget* part : {static_cast<QWidget*>(view), static_cast<QWidget*>(table_), static_cast<QWidget*>(note_)})
        part->setSizePolicy(QSizePolicy::Ignored, part->sizePolicy().verticalPolicy());
    note_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view, 3);
    layout->addWidget(note_);
    layout->addWidget(table_, 2);
    showResiduals(std::nullopt, Criterion::LeastSquares);
}

void ResidualView::showResiduals(std::optional<std::vector<ResidualRow>> rows, Criterion criterion)
{
    rows_ = std::move(rows);
    criterion_ = criterion;
    // A hidden tab draws when it is shown: a run's best so far changes many times a second.
    stale_ = true;
    if (isVisible()) render();
}

void ResidualView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_) render();
}

void ResidualView::render()
{
    stale_ = false;
    note_->setText(rows_ ? QString() : QString::fromLatin1(kNoResidualsText));
    note_->setVisible(!rows_);
    const std::vector<std::string> headers = ResidualHeaders(criterion_);
    table_->clear();
    table_->setColumnCount(static_cast<int>(headers.size()));
    QStringList labels;
    for (const std::string& h : headers) labels << QString::fromStdString(h);
    table_->setHorizontalHeaderLabels(labels);
    table_->setRowCount(rows_ ? static_cast<int>(rows_->size()) : 0);
    if (rows_) {
        for (std::size_t r = 0; r < rows_->size(); ++r) {
            const std::vector<std::string> cells = ResidualCells((*rows_)[r], criterion_);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                auto* item = new QTableWidgetItem(QString::fromStdString(cells[c]));
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table_->setItem(static_cast<int>(r), static_cast<int>(c), item);
            }
        }
    }
    table_->resizeColumnsToContents();
    drawChart();
}

void ResidualView::drawChart()
{
    chart_->removeAllSeries();
    const bool weighted = criterion_ == Criterion::WeightedLeastSquares;
    chart_->axes(Qt::Vertical).front()->setTitleText(weighted ? QStringLiteral("Weighted residual")
                                                               : QStringLiteral("Value - model"));
    if (!rows_ || rows_->empty()) return;
    // The pairs in thirds of their range: the larger a point, the more pairs behind it.
    std::int32_t fewest = rows_->front().pairs;
    std::int32_t most = fewest;
    for (const ResidualRow& row : *rows_) {
        fewest = std::min(fewest, row.pairs);
        most = std::max(most, row.pairs);
    }
    QScatterSeries* bySize[3] = {};
    for (int i = 0; i < 3; ++i) {
        bySize[i] = new QScatterSeries();
        bySize[i]->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        bySize[i]->setMarkerSize(kMarkerSizes[i]);
        bySize[i]->setColor(QColor(30, 90, 200));
        bySize[i]->setBorderColor(QColor(30, 90, 200));
    }
    bySize[0]->setName(QStringLiteral("few pairs"));
    bySize[1]->setName(QStringLiteral("more pairs"));
    bySize[2]->setName(QStringLiteral("most pairs"));
    double xMax = 0;
    double yMax = 0;
    for (const ResidualRow& row : *rows_) {
        const std::optional<double> y = weighted ? row.weighted : std::optional<double>(row.residual);
        if (!y) continue;
        const double span = static_cast<double>(most - fewest);
        const int third = span <= 0 ? 1 : std::min(2, static_cast<int>(3 * (row.pairs - fewest) / span));
        bySize[third]->append(row.distance, *y);
        xMax = std::max(xMax, row.distance);
        yMax = std::max(yMax, std::fabs(*y));
    }
    auto* zero = new QLineSeries();
    zero->setName(QStringLiteral("0"));
    zero->append(0, 0);
    zero->append(xMax * 10, 0);  // beyond the axis, which rounds its end up
    zero->setColor(Qt::gray);
    chart_->addSeries(zero);
    for (QScatterSeries* series : bySize) {
        if (series->count() == 0) {
            delete series;
            continue;
        }
        chart_->addSeries(series);
    }
    for (QAbstractSeries* series : chart_->series()) {
        series->attachAxis(chart_->axes(Qt::Horizontal).front());
        series->attachAxis(chart_->axes(Qt::Vertical).front());
    }
    const double y = yMax > 0 ? yMax * 1.15 : 1;
    for (QAbstractAxis* axis : chart_->axes()) {
        auto* value = qobject_cast<QValueAxis*>(axis);
        if (value == nullptr) continue;
        if (axis->orientation() == Qt::Horizontal) value->setRange(0, xMax > 0 ? xMax * 1.05 : 1);
        else value->setRange(-y, y);
        value->setTickCount(5);
        value->applyNiceNumbers();  // round tick labels that fit beside the small chart
    }
}

QString ResidualView::tableText() const
{
    if (!rows_) return {};
    std::set<int> selected;  // a table not drawn since the rows changed has no selection of them
    if (!stale_)
        for (const QModelIndex& index : table_->selectionModel()->selectedRows()) selected.insert(index.row());
    std::vector<ResidualRow> rows;
    for (std::size_t r = 0; r < rows_->size(); ++r)
        if (selected.empty() || selected.count(static_cast<int>(r)) > 0) rows.push_back((*rows_)[r]);
    return QString::fromStdString(ResidualTableText(rows, criterion_, "\t"));
}

void ResidualView::copyTable() const { QApplication::clipboard()->setText(tableText()); }

} // namespace kardel
