// The variogram plot window, drawn with Qt Charts.
#include "gui/PlotWindow.h"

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
#include <QScreen>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <exception>

#include "shell/FitRun.h"
#include "shell/ExportCommand.h"
#include "gui/widgets/PlatformUi.h"

namespace {

using namespace kardel;

const QColor kPointColor(31, 119, 180);   // experimental points: blue discs
const QColor kCurveColor(200, 40, 30);    // model curve: red line
const QColor kSillColor(90, 90, 90);      // total sill: grey dashes
const QColor kNoteColor(150, 20, 20);
constexpr int kChartMargin = 4;
constexpr int kStatusMs = 5000;  // how long "Saved ..." stays in the status line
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

PlotWindow::PlotWindow(QWidget* parent) : QWidget(parent), FSaveDialog(AskPicturePath), FMessageBox(ShowSaveProblem)
{
    setWindowFlag(Qt::Window);
    setWindowTitle(QString::fromLatin1(kPlotCaptionText));
    setObjectName(QStringLiteral("PlotWindow"));

    FChart = new QChart();
    FChart->legend()->setAlignment(Qt::AlignRight);
    FChart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    QFont legendFont = FChart->legend()->font();
    legendFont.setPointSizeF(legendFont.pointSizeF() * 0.85);
    FChart->legend()->setFont(legendFont);
    FChart->setMargins(QMargins(kChartMargin, kChartMargin, kChartMargin, kChartMargin));

    auto* axisX = new QValueAxis(FChart);
    axisX->setObjectName(QStringLiteral("DistanceAxis"));
    axisX->setTitleText(QStringLiteral("Distance"));
    auto* axisY = new QValueAxis(FChart);
    axisY->setObjectName(QStringLiteral("VariogramAxis"));
    axisY->setTitleText(QStringLiteral("Variogram"));
    for (QValueAxis* axis : {axisX, axisY}) {
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
        axis->setLabelFormat(QStringLiteral("%g"));
    }
    FChart->addAxis(axisX, Qt::AlignBottom);
    FChart->addAxis(axisY, Qt::AlignLeft);

    FNote = new QGraphicsSimpleTextItem(FChart);
    QFont noteFont = FNote->font();
    noteFont.setPointSizeF(noteFont.pointSizeF() * 1.2);
    noteFont.setBold(true);
    FNote->setFont(noteFont);
    FNote->setBrush(kNoteColor);
    FNote->setZValue(10);
    connect(FChart, &QChart::plotAreaChanged, this, [this](const QRectF&) { PlaceNote(); });

    FChartView = new QChartView(FChart, this);
    FChartView->setObjectName(QStringLiteral("ChartView"));
    FChartView->setRenderHint(QPainter::Antialiasing);

    FSaveButton = new QPushButton(QString::fromLatin1(kSavePictureText), this);
    FSaveButton->setObjectName(QStringLiteral("SavePictureButton"));
    connect(FSaveButton, &QPushButton::clicked, this, &PlotWindow::SavePictureClick);
    FScaleBox = new QComboBox(this);
    FScaleBox->setObjectName(QStringLiteral("PictureScaleBox"));
    FScaleBox->setToolTip(QStringLiteral("Size of a PNG picture, times the size on screen"));
    for (int scale : kPictureScales) FScaleBox->addItem(QStringLiteral("PNG %1x").arg(scale), scale);
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("StatusLabel"));
    FStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FStatusTimer = new QTimer(this);
    FStatusTimer->setSingleShot(true);
    FStatusTimer->setInterval(kStatusMs);
    connect(FStatusTimer, &QTimer::timeout, FStatus, &QLabel::clear);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(FStatus, 1);
    buttons->addWidget(FScaleBox);
    buttons->addWidget(FSaveButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(FChartView, 1);
    layout->addLayout(buttons);

    resize(640, 420);
    PlotModel empty;
    empty.Note = kPlotNoDataText;
    Show(std::move(empty), PlotTitle(Criterion::LeastSquares, ""));
}

void PlotWindow::Redraw(const VariogramData& variogram, const ModelTable& table, Criterion method,
                         const std::string& fitErrorText)
{
    Show(BuildTablePlotModel(variogram, table), PlotTitle(method, fitErrorText));
}

void PlotWindow::ShowStructures(const VariogramData& variogram, const StructureList& structures, int count,
                                 Criterion method, double bestError, int roundDigits)
{
    if (bestError >= kInitialBestError) {
        // nothing to draw but the points until a start has completed
        PlotModel model = BuildStructurePlotModel(variogram, structures, 0, roundDigits);
        if (model.Note == kPlotNoStructureText) model.Note = kPlotNoStartText;
        Show(std::move(model), PlotTitle(method, "?"));
        return;
    }
    std::string errorText = "?";
    try {
        errorText = FormatValue(bestError, roundDigits);
    } catch (const std::exception&) {
    }
    Show(BuildStructurePlotModel(variogram, structures, count, roundDigits), PlotTitle(method, errorText));
}

void PlotWindow::ShowBest(const VariogramData& variogram, const FitWorkspace& ws, Criterion method, int roundDigits)
{
    const StructureList best = StructuresFromParameters(ws.Structures, ws.StructureCount, ws.BestX);
    ShowStructures(variogram, best, ws.StructureCount, method, ws.BestError, roundDigits);
}

void PlotWindow::Show(PlotModel model, const std::string& title)
{
    FModel = std::move(model);
    FChart->setTitle(QString::fromStdString(title));
    try {
        Draw();
    } catch (const std::exception& e) {
        // a plot reports nothing to the user beyond its own note
        FChart->removeAllSeries();
        FPointSeries.clear();
        FNote->setText(QString::fromUtf8(e.what()));
        FNote->setToolTip(FNote->text());
        PlaceNote();
    }
}

void PlotWindow::Draw()
{
    FChart->removeAllSeries();
    FPointSeries.clear();
    QValueAxis* axisX = qobject_cast<QValueAxis*>(FChart->axes(Qt::Horizontal).value(0));
    QValueAxis* axisY = qobject_cast<QValueAxis*>(FChart->axes(Qt::Vertical).value(0));
    SetAxis(axisX, FModel.XMin, FModel.XMax, FModel.XStep);
    SetAxis(axisY, FModel.YMin, FModel.YMax, FModel.YStep);
    const auto attach = [&](QAbstractSeries* series) {
        FChart->addSeries(series);
        series->attachAxis(axisX);
        series->attachAxis(axisY);
    };

    // experimental points, one series per pair class
    for (std::size_t k = 0; k < FModel.PairClasses.size(); ++k) {
        auto* series = new QScatterSeries();
        series->setObjectName(QStringLiteral("PointSeries%1").arg(k));
        series->setName(PairClassName(FModel.PairClasses[k]));
        series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        series->setMarkerSize(MarkerSize(static_cast<int>(k)));
        series->setColor(kPointColor);
        series->setBorderColor(kPointColor.darker(140));
        std::vector<PlotPoint> members;
        QList<QPointF> points;
        for (const PlotPoint& p : FModel.Points) {
            if (p.PairClass != static_cast<int>(k)) continue;
            members.push_back(p);
            points.append(QPointF(p.distance, p.Value));
        }
        series->replace(points);
        connect(series, &QScatterSeries::hovered, this,
                [this, series](const QPointF& point, bool state) { PointHovered(series, point, state); });
        FPointSeries.emplace_back(series, std::move(members));
        attach(series);
    }

    // the model curve, named once in the legend with its structures
    if (FModel.HasCurve()) {
        auto* curve = new QLineSeries();
        curve->setObjectName(QStringLiteral("ModelSeries"));
        curve->setName(LegendText(ModelLegendLabel(FModel)));
        curve->setPen(CurvePen());
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(FModel.Curve.size()));
        for (const CurveSample& s : FModel.Curve) points.append(QPointF(s.distance, s.Value));
        curve->replace(points);
        attach(curve);
    }
    if (FModel.HasSill) AddSill(axisX, axisY);

    FNote->setText(QString::fromStdString(FModel.Note));
    FNote->setToolTip(FNote->text());
    PlaceNote();
}

void PlotWindow::AddSill(QValueAxis* axisX, QValueAxis* axisY)
{
    const QString value = Number(FModel.Sill);
    if (FModel.SillPlace == SillPlacement::Inside) {
        auto* sill = new QLineSeries();
        sill->setObjectName(QStringLiteral("SillSeries"));
        sill->setName(QStringLiteral("Sill %1").arg(value));
        QPen pen(kSillColor);
        pen.setWidthF(1.5);
        pen.setStyle(Qt::DashLine);
        sill->setPen(pen);
        sill->append(FModel.XMin, FModel.Sill);
        sill->append(FModel.XMax, FModel.Sill);
        FChart->addSeries(sill);
        sill->attachAxis(axisX);
        sill->attachAxis(axisY);
        return;
    }
    // outside the values drawn: an arrow just inside the edge it lies beyond, near the value axis
    const bool below = FModel.SillPlace == SillPlacement::Below;
    auto* mark = new QScatterSeries();
    mark->setObjectName(QStringLiteral("SillMarkSeries"));
    mark->setName(QStringLiteral("Sill %1 (%2 the plot)").arg(value, below ? QStringLiteral("below")
                                                                            : QStringLiteral("above")));
    mark->setLightMarker(SillArrow(below));
    mark->setMarkerSize(14);
    const double inset = (FModel.YMax - FModel.YMin) / 40;
    mark->append(FModel.XMin + (FModel.XMax - FModel.XMin) / 50, below ? FModel.YMin + inset : FModel.YMax - inset);
    FChart->addSeries(mark);
    mark->attachAxis(axisX);
    mark->attachAxis(axisY);
}

void PlotWindow::PlaceNote()
{
    // The note stands in a band of its own above the title: it covers no label, point or legend.
    const QString full = FNote->toolTip();
    const QFontMetricsF metrics(FNote->font());
    const qreal width = FChart->size().width() - 2 * kChartMargin;
    FNote->setText(metrics.elidedText(full, Qt::ElideRight, std::max<qreal>(width, 0)));
    const int band = full.isEmpty() ? 0 : qCeil(metrics.height()) + kChartMargin;
    if (FChart->margins().top() != kChartMargin + band)
        FChart->setMargins(QMargins(kChartMargin, kChartMargin + band, kChartMargin, kChartMargin));
    const QRectF box = FNote->boundingRect();
    FNote->setPos((FChart->size().width() - box.width()) / 2, kChartMargin);
}

QString PlotWindow::NoteText() const
{
    return FNote->toolTip();
}

QString PlotWindow::StatusText() const
{
    return FStatus->text();
}

QString PlotWindow::PointToolTip(const PlotPoint& point)
{
    return QStringLiteral("Lag %1\nDistance %2\nVariogram %3\nPairs %4")
        .arg(point.LagNumber)
        .arg(Number(point.distance), Number(point.Value))
        .arg(point.pairs);
}

void PlotWindow::PointHovered(const QScatterSeries* series, const QPointF& point, bool state)
{
    if (!state) {
        QToolTip::hideText();
        return;
    }
    for (const auto& [owner, members] : FPointSeries) {
        if (owner != series) continue;
        for (const PlotPoint& p : members) {
            if (p.distance == point.x() && p.Value == point.y()) {
                QToolTip::showText(QCursor::pos(), PointToolTip(p), FChartView);
                return;
            }
        }
    }
}

bool PlotWindow::SavePicture(const QString& path)
{
    FStatusTimer->stop();
    FStatus->clear();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QStringLiteral("png") && suffix != QStringLiteral("svg") && suffix != QStringLiteral("pdf")) {
        FMessageBox(this, QString::fromLatin1(kPictureKindText).arg(path));
        return false;
    }
    try {
        // drawn in memory first, then written beside the target and renamed over it
        ReplaceFileAtomically(QFile::encodeName(path).toStdString(), PictureBytes(*FChartView, suffix, PictureScale()));
    } catch (const std::exception& e) {
        FMessageBox(this, QString::fromLatin1(kPictureFailedText).arg(path, QString::fromLocal8Bit(e.what())));
        return false;
    }
    FStatus->setText(QStringLiteral("Saved %1").arg(path));
    FStatusTimer->start();
    return true;
}

int PlotWindow::PictureScale() const
{
    return FScaleBox->currentData().toInt();
}

void PlotWindow::SetPictureScale(int scale)
{
    const int index = FScaleBox->findData(scale);
    if (index >= 0) FScaleBox->setCurrentIndex(index);
}

void PlotWindow::SavePictureClick()
{
    QString path = FSaveDialog ? FSaveDialog(this) : QString();
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
    (void)SavePicture(path);
}

BesidePlacement PlotWindow::PlaceBeside(const QRect& ownerFrame, const QSize& frameSize, const QRect& available)
{
    BesidePlacement placement{ownerFrame.topLeft(), QRect(QPoint(), frameSize)};
    QRect owner = ownerFrame;
    const int together = owner.width() + kBesideGap + frameSize.width();
    const bool fitsRight = owner.right() + kBesideGap + frameSize.width() <= available.right();
    const bool fitsLeft = owner.left() - kBesideGap - frameSize.width() >= available.left();
    if (!fitsRight && !fitsLeft && together <= available.width()) {
        // the screen holds both side by side: the main window moves aside just far enough
        owner.moveLeft(available.right() + 1 - together);
        placement.OwnerTopLeft = owner.topLeft();
    }
    int x = owner.right() + 1 + kBesideGap;
    if (x + frameSize.width() > available.right() + 1) {
        x = owner.left() - kBesideGap - frameSize.width();
        if (x < available.left()) x = std::max(available.left(), available.right() + 1 - frameSize.width());
    }
    const int lowest = std::max(available.top(), available.bottom() + 1 - frameSize.height());
    placement.Frame.moveTopLeft(QPoint(x, std::clamp(owner.top(), available.top(), lowest)));
    return placement;
}

void PlotWindow::PlaceBeside(QWidget& owner)
{
    QScreen* screen = owner.screen();
    if (screen == nullptr) return;
    // before the first show the frame is not known yet: take the owner's decorations as its own
    QSize frame = frameGeometry().size();
    if (frame == size()) frame += owner.frameGeometry().size() - owner.size();
    const BesidePlacement placement = PlaceBeside(owner.frameGeometry(), frame, screen->availableGeometry());
    if (placement.OwnerTopLeft != owner.frameGeometry().topLeft()) owner.move(placement.OwnerTopLeft);
    move(placement.Frame.topLeft());
}
