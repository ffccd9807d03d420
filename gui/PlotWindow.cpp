// The variogram plot window, drawn with Qt Charts.
#include "gui/PlotWindow.h"
#include "gui/ResidualView.h"
#include "shell/Comparison.h"
#include "shell/Residuals.h"
#include "shell/TypedModel.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabWidget>
#include <QScreen>
#include <QSplitter>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QXYSeries>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/fit/FitSummary.h"
#include "shell/ExportCommand.h"
#include "gui/RunSummaryPanel.h"
#include "gui/widgets/PlatformUi.h"

namespace kardel {

namespace {

const QColor kPointColor(31, 119, 180);   // experimental points: blue discs
const QColor kCurveColor(200, 40, 30);    // model curve: red line
const QColor kSillColor(90, 90, 90);      // total sill: grey dashes
const QColor kNoteColor(150, 20, 20);
// One colour per direction of a plot of several, in role order: Major, Minor, Vertical.
const QColor kDirectionColors[] = {QColor(31, 119, 180), QColor(214, 39, 40), QColor(44, 160, 44)};
constexpr int kChartMargin = 4;
constexpr int kStatusMs = 5000;  // how long "Saved ..." stays in the status line
constexpr int kNarrowestBeside = 320;  // a plot narrowed to stand beside the owner keeps this width
constexpr int kXTickRoom = 45;  // pixels for a tick label of the distance axis
constexpr int kYTickRoom = 25;  // ... of the variogram axis
constexpr int kBesideGap = 8;    // pixels between the main window's frame and the plot's

// Marker diameter of a pair class: the area grows with the class.
qreal MarkerSize(int pairClass)
{
    return 6 + 4 * pairClass;
}

QString Number(double x)
{
    return QString::number(x, 'g', 6);
}

QString PairClassName(const PairCountClass& c)
{
    if (c.MinPairs == c.MaxPairs) return QStringLiteral("%1 pairs").arg(c.MinPairs);
    return QStringLiteral("%1-%2 pairs").arg(c.MinPairs).arg(c.MaxPairs);
}

// A legend label of several lines: the legend lays out its labels as rich text.
QString LegendText(const std::string& label)
{
    return QString::fromStdString(label)
        .toHtmlEscaped()
        .replace(QStringLiteral("\n  "), QStringLiteral("<br>&nbsp;&nbsp;&nbsp;"))  // an indent that stays
        .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

// The kept model's dashed curve.
const QColor kKeptColor(40, 120, 40);

QPen CurvePen()
{
    QPen pen(kCurveColor);
    pen.setWidthF(2);
    return pen;
}

// The default save dialog; a name without extension takes that of the chosen filter.
QString AskPicturePath(QWidget* parent)
{
    const QString png = QStringLiteral("PNG image (*.png)");
    const QString svg = QStringLiteral("SVG image (*.svg)");
    const QString pdf = QStringLiteral("PDF document (*.pdf)");
    QString filter = png;
    QString path = QFileDialog::getSaveFileName(parent, QString::fromLatin1(kSavePictureText), QString(),
                                                png + QStringLiteral(";;") + svg + QStringLiteral(";;") + pdf, &filter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += filter == svg ? QStringLiteral(".svg") : filter == pdf ? QStringLiteral(".pdf") : QStringLiteral(".png");
    return path;
}

void ShowSaveProblem(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, ApplicationTitle(), text);
}

// Moves an axis to a new range and tick interval. The axis lays out its ticks on every change,
// so no step may pair a range with an interval far smaller than its own: the wider of the two
// intervals stands while the range changes.
void SetAxis(QValueAxis* axis, double min, double max, double step)
{
    axis->setTickInterval(std::max(axis->tickInterval(), step));
    axis->setRange(min, max);
    axis->setTickInterval(step);
}

// The mark of a sill outside the value axis: a grey arrow pointing past the edge it stands at.
QImage SillArrow(bool down)
{
    constexpr int kSize = 14;
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    const qreal tip = down ? kSize - 1 : 1;
    const qreal base = down ? 2 : kSize - 2;
    arrow.moveTo(1, base);
    arrow.lineTo(kSize - 1, base);
    arrow.lineTo(kSize / 2.0, tip);
    arrow.closeSubpath();
    painter.fillPath(arrow, kSillColor);
    return image;
}

// The picture of `view` as the bytes of a file of the given kind ("png", "svg" or "pdf").
std::string PictureBytes(QChartView& view, const QString& kind, int scale)
{
    const QSize size = view.size();
    const QRectF target(QPointF(0, 0), QSizeF(size));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool ok = true;
    if (kind == QStringLiteral("png")) {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        const int dotsPerMeter = qRound(view.logicalDpiX() * scale / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);  // the picture keeps its size on paper
        image.setDotsPerMeterY(dotsPerMeter);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        view.render(&painter, target, view.rect());
        painter.end();
        ok = image.save(&buffer, "PNG");
    } else if (kind == QStringLiteral("svg")) {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setResolution(view.logicalDpiX());  // the picture's size in mm matches the screen
        generator.setTitle(QString::fromLatin1(kPlotCaptionText));
        QPainter painter;
        ok = painter.begin(&generator);
        if (ok) {
            view.render(&painter, target, view.rect());
            ok = painter.end();
        }
    } else {
        QPdfWriter writer(&buffer);
        const int dpi = view.logicalDpiX();
        writer.setResolution(dpi);
        writer.setTitle(QString::fromLatin1(kPlotCaptionText));
        writer.setPageSize(QPageSize(QSizeF(size) * 72.0 / dpi, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        ok = painter.begin(&writer);
        if (ok) {
            view.render(&painter, target, view.rect());
            ok = painter.end();
        }
    }
    if (!ok || buffer.data().isEmpty()) throw InputOutputError("the picture could not be drawn");
    return buffer.data().toStdString();
}

} // namespace

PlotWindow::PlotWindow(QWidget* parent) : QWidget(parent), saveDialog_(AskPicturePath), messageBox_(ShowSaveProblem)
{
    setWindowFlag(Qt::Window);
    setWindowTitle(QString::fromLatin1(kPlotCaptionText));
    setObjectName(QStringLiteral("PlotWindow"));

    chart_ = new QChart();
    chart_->legend()->setAlignment(Qt::AlignRight);
    chart_->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    QFont legendFont = chart_->legend()->font();
    legendFont.setPointSizeF(legendFont.pointSizeF() * 0.85);
    chart_->legend()->setFont(legendFont);
    chart_->legend()->setShowToolTips(true);  // a label cut short shows its whole text
    chart_->setMargins(QMargins(kChartMargin, kChartMargin, kChartMargin, kChartMargin));

    auto* axisX = new QValueAxis(chart_);
    axisX->setObjectName(QStringLiteral("DistanceAxis"));
    axisX->setTitleText(QStringLiteral("Distance"));
    auto* axisY = new QValueAxis(chart_);
    axisY->setObjectName(QStringLiteral("VariogramAxis"));
    axisY->setTitleText(QStringLiteral("Semivariance"));  // in the units of the file
    for (QValueAxis* axis : {axisX, axisY}) {
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
        axis->setLabelFormat(QStringLiteral("%g"));
    }
    chart_->addAxis(axisX, Qt::AlignBottom);
    chart_->addAxis(axisY, Qt::AlignLeft);

    note_ = new QGraphicsSimpleTextItem(chart_);
    QFont noteFont = note_->font();
    noteFont.setPointSizeF(noteFont.pointSizeF() * 1.2);
    noteFont.setBold(true);
    note_->setFont(noteFont);
    note_->setBrush(kNoteColor);
    note_->setZValue(10);
    connect(chart_, &QChart::plotAreaChanged, this, [this](const QRectF&) { placeNote(); });

    chartView_ = new QChartView(chart_, this);
    chartView_->setObjectName(QStringLiteral("ChartView"));
    chartView_->setRenderHint(QPainter::Antialiasing);

    saveButton_ = new QPushButton(QString::fromLatin1(kSavePictureText), this);
    saveButton_->setObjectName(QStringLiteral("SavePictureButton"));
    connect(saveButton_, &QPushButton::clicked, this, &PlotWindow::onSavePictureClicked);
    scaleBox_ = new QComboBox(this);
    scaleBox_->setObjectName(QStringLiteral("PictureScaleBox"));
    scaleBox_->setToolTip(QStringLiteral("Size of a PNG picture, times the size on screen"));
    for (int scale : kPictureScales) scaleBox_->addItem(QStringLiteral("PNG %1x").arg(scale), scale);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusLabel"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusTimer_ = new QTimer(this);
    statusTimer_->setSingleShot(true);
    statusTimer_->setInterval(kStatusMs);
    connect(statusTimer_, &QTimer::timeout, status_, &QLabel::clear);

    // The run summary beside the chart, in a splitter: the chart takes the room a resize gives.
    summaryPanel_ = new RunSummaryPanel(this);
    auto* body = body_ = new QSplitter(Qt::Horizontal, this);
    body->setObjectName(QStringLiteral("PlotSplitter"));
    // The chart in a tab, the residuals of its model in the next.
    residualView_ = new ResidualView(this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("PlotTabs"));
    tabs_->setDocumentMode(true);
    tabs_->addTab(chartView_, QStringLiteral("Variogram"));
    tabs_->addTab(residualView_, QStringLiteral("Residuals"));
    body->addWidget(tabs_);
    body->addWidget(summaryPanel_);
    body->setStretchFactor(0, 1);
    body->setStretchFactor(1, 0);
    body->setCollapsible(0, false);

    keepButton_ = new QPushButton(QString::fromLatin1(kKeepForComparisonText), this);
    keepButton_->setObjectName(QStringLiteral("KeepForComparisonButton"));
    keepButton_->setToolTip(QStringLiteral("Pin the model of the table: drawn dashed beside the next ones, "
                                           "its criteria beside theirs in the run summary"));
    clearKeptButton_ = new QPushButton(QString::fromLatin1(kClearComparisonText), this);
    clearKeptButton_->setObjectName(QStringLiteral("ClearComparisonButton"));
    clearKeptButton_->setEnabled(false);
    connect(keepButton_, &QPushButton::clicked, this, &PlotWindow::keepRequested);
    connect(clearKeptButton_, &QPushButton::clicked, this, &PlotWindow::clearKeptRequested);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(keepButton_);
    buttons->addWidget(clearKeptButton_);
    buttons->addWidget(status_, 1);
    buttons->addWidget(scaleBox_);
    buttons->addWidget(saveButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(body, 1);
    layout->addLayout(buttons);

    // Chart and summary side by side, within a small screen (with room for the window's frame).
    QSize startSize(800, 420);
    constexpr int kFrameRoom = 32;
    if (const QScreen* shownOn = screen())
        startSize = startSize.boundedTo(shownOn->availableGeometry().size() - QSize(kFrameRoom, kFrameRoom));
    resize(startSize);
    PlotModel empty;
    empty.Note = kPlotNoDataText;
    display(std::move(empty), PlotTitle(Criterion::LeastSquares, ""));
}

void PlotWindow::showTable(const VariogramData& variogram, const ModelTable& table, Criterion method,
                         const std::string& fitErrorText)
{
    display(BuildTablePlotModel(variogram, table), PlotTitle(method, fitErrorText));
    std::optional<std::vector<ResidualRow>> residuals;
    try {
        const TypedModel typed = ReadTableModel(table, variogram);
        if (typed.Gap == TypedModelGap::None) {
            NestedModel model;
            model.structures = typed.Structures;
            model.count = typed.Count;
            residuals = ComputeResiduals(model, variogram, method);
        }
    } catch (const std::exception&) {
        // a model that cannot be read has no residuals; the plot's note says why
    }
    residualView_->showResiduals(std::move(residuals), method);
    tabs_->setTabVisible(1, true);
}

void PlotWindow::showModel(const VariogramData& variogram, const NestedModel& model, Criterion method, double bestError,
                           int roundDigits)
{
    if (bestError >= kInitialBestError) {
        // nothing to draw but the points until a start has completed
        PlotModel plot = BuildStructurePlotModel(variogram, model.structures, 0, roundDigits);
        if (plot.Note == kPlotNoStructureText) plot.Note = kPlotNoStartText;
        display(std::move(plot), PlotTitle(method, "?"));
        residualView_->showResiduals(std::nullopt, method);
        return;
    }
    std::string errorText = "?";
    try {
        errorText = FormatValue(bestError, roundDigits);
    } catch (const std::exception&) {
    }
    display(BuildStructurePlotModel(variogram, model.structures, model.count, roundDigits), PlotTitle(method, errorText));
    std::optional<std::vector<ResidualRow>> residuals;
    try {
        residuals = ComputeResiduals(model, variogram, method);
    } catch (const std::exception&) {
    }
    residualView_->showResiduals(std::move(residuals), method);
    tabs_->setTabVisible(1, true);
}

void PlotWindow::setSubject(const QString& subject)
{
    subject_ = subject;
    chart_->setTitle(subject_.isEmpty() ? lastTitle_ : subject_ + QStringLiteral(" \u2014 ") + lastTitle_);
}

void PlotWindow::showPlot(PlotModel model, const std::string& title)
{
    display(std::move(model), title);
    tabs_->setTabVisible(1, false);
    keepButton_->hide();  // the comparison belongs to the model of one table
    clearKeptButton_->hide();
}

void PlotWindow::setKept(const VariogramData& variogram, const std::optional<KeptModel>& kept, int roundDigits)
{
    keptCurve_.clear();
    keptLabel_.clear();
    if (kept) {
        try {
            keptCurve_ = BuildStructurePlotModel(variogram, kept->model.structures, kept->model.count, roundDigits).Curve;
        } catch (const std::exception&) {
            keptCurve_.clear();  // a curve that cannot be drawn is left out
        }
        keptLabel_ = QString::fromStdString(KeptLegendText(*kept));
    }
    clearKeptButton_->setEnabled(kept.has_value());
    try {
        draw();
    } catch (const std::exception&) {
        // the picture as it was
    }
}

void PlotWindow::display(PlotModel model, const std::string& title)
{
    model_ = std::move(model);
    lastTitle_ = QString::fromStdString(title);
    chart_->setTitle(subject_.isEmpty() ? lastTitle_ : subject_ + QStringLiteral(" \u2014 ") + lastTitle_);
    try {
        draw();
    } catch (const std::exception& e) {
        // a plot reports nothing to the user beyond its own note
        chart_->removeAllSeries();
        pointSeries_.clear();
        note_->setText(QString::fromUtf8(e.what()));
        note_->setToolTip(note_->text());
        placeNote();
    }
}

// One series of the picture as the plot model describes it: drawn into a new series or into the
// series of the same kind and name that the last picture left.
struct PlotWindow::SeriesLook {
    SeriesLook(QAbstractSeries::SeriesType seriesKind, QString seriesObjectName, QString legendName)
        : kind(seriesKind), objectName(std::move(seriesObjectName)), name(std::move(legendName))
    {
    }

    QAbstractSeries::SeriesType kind = QAbstractSeries::SeriesTypeLine;
    QString objectName;
    QString name;
    QPen pen;                // a line's
    QColor colour;           // a scatter's marker fill; its border is darker
    qreal markerSize = 0;
    QImage lightMarker;      // a scatter's marker picture, when it has one
    QList<QPointF> points;
    bool hoverable = false;  // experimental points: hovering one shows its lag
    std::vector<PlotPoint> members;
};

namespace {

QList<QPointF> CurvePoints(const std::vector<CurveSample>& samples)
{
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(samples.size()));
    for (const CurveSample& s : samples) points.append(QPointF(s.distance, s.Value));
    return points;
}

} // namespace

std::vector<PlotWindow::SeriesLook> PlotWindow::seriesLooks() const
{
    std::vector<SeriesLook> looks;
    const auto points = [](QString objectName, QString name, QColor colour, qreal markerSize,
                           std::vector<PlotPoint> members) {
        SeriesLook look(QAbstractSeries::SeriesTypeScatter, std::move(objectName), std::move(name));
        look.colour = colour;
        look.markerSize = markerSize;
        for (const PlotPoint& p : members) look.points.append(QPointF(p.distance, p.Value));
        look.hoverable = true;
        look.members = std::move(members);
        return look;
    };

    // experimental points, one series per pair class
    for (std::size_t k = 0; k < model_.PairClasses.size(); ++k) {
        std::vector<PlotPoint> members;
        for (const PlotPoint& p : model_.Points)
            if (p.PairClass == static_cast<int>(k)) members.push_back(p);
        looks.push_back(points(QStringLiteral("PointSeries%1").arg(k), PairClassName(model_.PairClasses[k]), kPointColor,
                               MarkerSize(static_cast<int>(k)), std::move(members)));
    }

    // the model curve, named once in the legend with its structures
    if (model_.HasCurve()) {
        SeriesLook curve(QAbstractSeries::SeriesTypeLine, QStringLiteral("ModelSeries"),
                         LegendText(ModelLegendLabel(model_)));
        // Over several directions this entry names the structures only: each direction draws its own curve.
        curve.pen = model_.Directions.empty() ? CurvePen() : QPen(Qt::black);
        curve.points = CurvePoints(model_.Curve);
        looks.push_back(std::move(curve));
    }

    // the kept model, dashed, with its own entry
    if (!keptCurve_.empty() && model_.Directions.empty()) {
        SeriesLook kept(QAbstractSeries::SeriesTypeLine, QStringLiteral("KeptModelSeries"), keptLabel_);
        kept.pen = QPen(kKeptColor);
        kept.pen.setWidthF(2);
        kept.pen.setStyle(Qt::DashLine);
        kept.points = CurvePoints(keptCurve_);
        looks.push_back(std::move(kept));
    }

    // every direction's points and the model along it, in the direction's colour
    for (const PlotDirection& direction : model_.Directions) {
        const QString role = QString::fromLatin1(RoleName(direction.role).data(),
                                                 static_cast<qsizetype>(RoleName(direction.role).size()));
        const QColor colour = kDirectionColors[Index(direction.role) % std::size(kDirectionColors)];
        looks.push_back(points(QStringLiteral("%1PointSeries").arg(role), QString::fromStdString(direction.Name), colour, 8,
                               direction.Points));
        if (direction.Curve.empty()) continue;
        SeriesLook curve(QAbstractSeries::SeriesTypeLine, QStringLiteral("%1ModelSeries").arg(role),
                         QStringLiteral("Model along %1").arg(role));
        curve.pen = QPen(colour);
        curve.pen.setWidthF(2);
        curve.points = CurvePoints(direction.Curve);
        looks.push_back(std::move(curve));
    }

    if (!model_.HasSill) return looks;
    const QString value = Number(model_.Sill);
    if (model_.SillPlace == SillPlacement::Inside) {
        SeriesLook sill(QAbstractSeries::SeriesTypeLine, QStringLiteral("SillSeries"), QStringLiteral("Sill %1").arg(value));
        sill.pen = QPen(kSillColor);
        sill.pen.setWidthF(1.5);
        sill.pen.setStyle(Qt::DashLine);
        sill.points = {QPointF(model_.XMin, model_.Sill), QPointF(model_.XMax, model_.Sill)};
        looks.push_back(std::move(sill));
        return looks;
    }
    // outside the values drawn: an arrow just inside the edge it lies beyond, near the value axis
    const bool below = model_.SillPlace == SillPlacement::Below;
    SeriesLook mark(QAbstractSeries::SeriesTypeScatter, QStringLiteral("SillMarkSeries"),
                    QStringLiteral("Sill %1 (%2 the plot)").arg(value, below ? QStringLiteral("below")
                                                                             : QStringLiteral("above")));
    mark.lightMarker = SillArrow(below);
    mark.markerSize = 14;
    const double inset = (model_.YMax - model_.YMin) / 40;
    mark.points = {QPointF(model_.XMin + (model_.XMax - model_.XMin) / 50,
                           below ? model_.YMin + inset : model_.YMax - inset)};
    looks.push_back(std::move(mark));
    return looks;
}

// Redrawing changes only what differs from the last picture: the series from the first one on
// that stay the same kinds under the same names (the points of a run's best models, of a typed
// cell, of a first start completed) keep their chart items, and the points and markers that did
// not move are not laid out again. The series after them are made anew, in the order of the
// looks, so the legend lists every series in that order.
void PlotWindow::draw()
{
    std::vector<SeriesLook> looks = seriesLooks();
    QList<QAbstractSeries*> series = chart_->series();
    std::size_t kept = 0;
    while (kept < looks.size() && kept < static_cast<std::size_t>(series.size()) &&
           series[static_cast<qsizetype>(kept)]->type() == looks[kept].kind &&
           series[static_cast<qsizetype>(kept)]->objectName() == looks[kept].objectName)
        ++kept;
    for (qsizetype k = series.size() - 1; k >= static_cast<qsizetype>(kept); --k) {
        chart_->removeSeries(series[k]);
        delete series[k];
    }
    QValueAxis* axisX = qobject_cast<QValueAxis*>(chart_->axes(Qt::Horizontal).value(0));
    QValueAxis* axisY = qobject_cast<QValueAxis*>(chart_->axes(Qt::Vertical).value(0));
    pointSeries_.clear();
    SetAxis(axisX, model_.XMin, model_.XMax, model_.XStep);
    SetAxis(axisY, model_.YMin, model_.YMax, model_.YStep);
    fitToSize();
    for (std::size_t k = 0; k < looks.size(); ++k) {
        SeriesLook& look = looks[k];
        const bool made = k >= kept;
        QXYSeries* xy = nullptr;
        if (!made) {
            xy = static_cast<QXYSeries*>(series[static_cast<qsizetype>(k)]);
        } else if (look.kind == QAbstractSeries::SeriesTypeScatter) {
            auto* scatter = new QScatterSeries();
            scatter->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            xy = scatter;
        } else {
            xy = new QLineSeries();
        }
        xy->setObjectName(look.objectName);
        xy->setName(look.name);
        if (auto* scatter = qobject_cast<QScatterSeries*>(xy)) {
            if (look.lightMarker.isNull()) {
                scatter->setColor(look.colour);
                scatter->setBorderColor(look.colour.darker(140));
            } else {
                scatter->setLightMarker(look.lightMarker);
            }
            scatter->setMarkerSize(look.markerSize);
            if (look.hoverable) pointSeries_.emplace_back(scatter, std::move(look.members));
            if (look.hoverable && made)
                connect(scatter, &QScatterSeries::hovered, this,
                        [this, scatter](const QPointF& point, bool state) { onPointHovered(scatter, point, state); });
        } else {
            xy->setPen(look.pen);
        }
        if (xy->points() != look.points) xy->replace(look.points);
        if (made) {
            chart_->addSeries(xy);
            xy->attachAxis(axisX);
            xy->attachAxis(axisY);
        }
    }

    note_->setText(QString::fromStdString(model_.Note));
    note_->setToolTip(note_->text());
    placeNote();
}

void PlotWindow::placeNote()
{
    // The note stands in a band of its own above the title: it covers no label, point or legend.
    const QString full = note_->toolTip();
    const QFontMetricsF metrics(note_->font());
    const qreal width = chart_->size().width() - 2 * kChartMargin;
    note_->setText(metrics.elidedText(full, Qt::ElideRight, std::max<qreal>(width, 0)));
    const int band = full.isEmpty() ? 0 : qCeil(metrics.height()) + kChartMargin;
    if (chart_->margins().top() != kChartMargin + band)
        chart_->setMargins(QMargins(kChartMargin, kChartMargin + band, kChartMargin, kChartMargin));
    const QRectF box = note_->boundingRect();
    note_->setPos((chart_->size().width() - box.width()) / 2, kChartMargin);
}

QString PlotWindow::noteText() const
{
    return note_->toolTip();
}

QString PlotWindow::statusText() const
{
    return status_->text();
}

QString PlotWindow::pointToolTip(const PlotPoint& point)
{
    return QStringLiteral("Lag %1\nDistance %2\nVariogram %3\nPairs %4")
        .arg(point.LagNumber)
        .arg(Number(point.distance), Number(point.Value))
        .arg(point.pairs);
}

void PlotWindow::onPointHovered(const QScatterSeries* series, const QPointF& point, bool state)
{
    if (!state) {
        QToolTip::hideText();
        return;
    }
    for (const auto& [owner, members] : pointSeries_) {
        if (owner != series) continue;
        for (const PlotPoint& p : members) {
            if (p.distance == point.x() && p.Value == point.y()) {
                QToolTip::showText(QCursor::pos(), pointToolTip(p), chartView_);
                return;
            }
        }
    }
}

bool PlotWindow::savePicture(const QString& path)
{
    statusTimer_->stop();
    status_->clear();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QStringLiteral("png") && suffix != QStringLiteral("svg") && suffix != QStringLiteral("pdf")) {
        messageBox_(this, QString::fromLatin1(kPictureKindText).arg(path));
        return false;
    }
    try {
        // drawn in memory first, then written beside the target and renamed over it
        ReplaceFileAtomically(QFile::encodeName(path).toStdString(), PictureBytes(*chartView_, suffix, pictureScale()));
    } catch (const std::exception& e) {
        messageBox_(this, QString::fromLatin1(kPictureFailedText).arg(path, QString::fromLocal8Bit(e.what())));
        return false;
    }
    status_->setText(QStringLiteral("Saved %1").arg(path));
    statusTimer_->start();
    return true;
}

int PlotWindow::pictureScale() const
{
    return scaleBox_->currentData().toInt();
}

void PlotWindow::setPictureScale(int scale)
{
    const int index = scaleBox_->findData(scale);
    if (index >= 0) scaleBox_->setCurrentIndex(index);
}

void PlotWindow::onSavePictureClicked()
{
    QString path = saveDialog_ ? saveDialog_(this) : QString();
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
    (void)savePicture(path);
}

double PlotWindow::RoomyTickStep(double min, double max, double step, double pixels, double room)
{
    const double most = std::max(2.0, pixels / room);
    for (int widened = 0; step > 0 && (max - min) / step > most && widened < 30; ++widened) {
        const double decade = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        const double mantissa = step / decade;
        step = (mantissa < 1.5 ? 2 : mantissa < 3.5 ? 5 : 10) * decade;
    }
    return step;
}

void PlotWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitToSize();
}

void PlotWindow::fitToSize()
{
    // A narrow window keeps its labels readable: the run summary goes below the chart, which
    // keeps the whole width for its points and its legend (below the chart a legend's labels
    // would share one row, cut short), and the ticks thin out.
    const bool narrow = width() < kNarrowPlotWidth;
    const Qt::Orientation along = narrow ? Qt::Vertical : Qt::Horizontal;
    if (body_->orientation() != along) {
        body_->setOrientation(along);
        // the chart takes most of the room, the summary scrolls below it
        const int room = narrow ? height() : width();
        body_->setSizes({room * 2 / 3, room - room * 2 / 3});
    }
    auto* axisX = qobject_cast<QValueAxis*>(chart_->axes(Qt::Horizontal).value(0));
    auto* axisY = qobject_cast<QValueAxis*>(chart_->axes(Qt::Vertical).value(0));
    if (axisX == nullptr || axisY == nullptr) return;
    // The chart's own share of the window, from the window's size alone: the same size gives the
    // same ticks, whatever was drawn before.
    const double across = width() * (narrow ? 0.45 : 0.4);
    const double up = height() * (narrow ? 0.3 : 0.6);
    SetAxis(axisX, model_.XMin, model_.XMax, RoomyTickStep(model_.XMin, model_.XMax, model_.XStep, across, kXTickRoom));
    SetAxis(axisY, model_.YMin, model_.YMax, RoomyTickStep(model_.YMin, model_.YMax, model_.YStep, up, kYTickRoom));
}

BesidePlacement PlotWindow::placeBeside(const QRect& ownerFrame, const QSize& frameSize, const QRect& available)
{
    BesidePlacement placement{ownerFrame.topLeft(), QRect(QPoint(), frameSize)};
    QRect owner = ownerFrame;
    // A screen too narrow for both: the plot narrows to the room beside the owner, if it can.
    const int room = available.width() - owner.width() - kBesideGap;
    if (owner.width() + kBesideGap + frameSize.width() > available.width() && room >= kNarrowestBeside)
        placement.frame.setWidth(room);
    const QSize size = placement.frame.size();
    const int together = owner.width() + kBesideGap + size.width();
    const bool fitsRight = owner.right() + kBesideGap + size.width() <= available.right();
    const bool fitsLeft = owner.left() - kBesideGap - size.width() >= available.left();
    if (!fitsRight && !fitsLeft && together <= available.width()) {
        // the screen holds both side by side: the main window moves aside just far enough
        owner.moveLeft(available.right() + 1 - together);
        placement.ownerTopLeft = owner.topLeft();
    }
    int x = owner.right() + 1 + kBesideGap;
    if (x + size.width() > available.right() + 1) {
        x = owner.left() - kBesideGap - size.width();
        if (x < available.left()) x = std::max(available.left(), available.right() + 1 - size.width());
    }
    const int lowest = std::max(available.top(), available.bottom() + 1 - size.height());
    placement.frame.moveTopLeft(QPoint(x, std::clamp(owner.top(), available.top(), lowest)));
    return placement;
}

void PlotWindow::placeBeside(QWidget& owner)
{
    QScreen* screen = owner.screen();
    if (screen == nullptr) return;
    // before the first show the frame is not known yet: take the owner's decorations as its own
    QSize frame = frameGeometry().size();
    if (frame == size()) frame += owner.frameGeometry().size() - owner.size();
    const BesidePlacement placement = placeBeside(owner.frameGeometry(), frame, screen->availableGeometry());
    if (placement.ownerTopLeft != owner.frameGeometry().topLeft()) owner.move(placement.ownerTopLeft);
    if (placement.frame.size() != frame) resize(size() + placement.frame.size() - frame);
    move(placement.frame.topLeft());
}

} // namespace kardel
