// The variogram plot window, drawn with Qt Charts.
#include "gui/PlotWindow.h"

#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

#include <exception>

#include "shell/FitRun.h"

namespace {

using namespace kardel;

const QColor kPointColor(31, 119, 180);   // experimental points: blue discs
const QColor kCurveColor(200, 40, 30);    // model curve: red line
const QColor kSillColor(90, 90, 90);      // total sill: grey dashes
const QColor kNoteColor(150, 20, 20);

// Marker diameter of a pair class: the area grows with the class.
qreal MarkerSize(int pairClass)
{
    return 6 + 4 * pairClass;
}

QString Number(double x)
{
    return QString::number(x, 'g', 6);
}

QString PairClassName(const TPairClass& c)
{
    if (c.MinPairs == c.MaxPairs) return QStringLiteral("%1 pairs").arg(c.MinPairs);
    return QStringLiteral("%1-%2 pairs").arg(c.MinPairs).arg(c.MaxPairs);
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
    QString filter = png;
    QString path = QFileDialog::getSaveFileName(parent, QString::fromLatin1(SSavePicture), QString(),
                                                png + QStringLiteral(";;") + svg, &filter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += filter == svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    return path;
}

} // namespace

TPlotWindow::TPlotWindow(QWidget* parent) : QWidget(parent), FSaveDialog(AskPicturePath)
{
    setWindowFlag(Qt::Window);
    setWindowTitle(QString::fromLatin1(SPlotCaption));
    setObjectName(QStringLiteral("PlotWindow"));

    FChart = new QChart();
    FChart->legend()->setAlignment(Qt::AlignRight);
    FChart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    QFont legendFont = FChart->legend()->font();
    legendFont.setPointSizeF(legendFont.pointSizeF() * 0.85);
    FChart->legend()->setFont(legendFont);
    FChart->setMargins(QMargins(4, 4, 4, 4));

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

    FSaveButton = new QPushButton(QString::fromLatin1(SSavePicture), this);
    FSaveButton->setObjectName(QStringLiteral("SavePictureButton"));
    connect(FSaveButton, &QPushButton::clicked, this, &TPlotWindow::SavePictureClick);
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("StatusLabel"));
    FStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(FStatus, 1);
    buttons->addWidget(FSaveButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(FChartView, 1);
    layout->addLayout(buttons);

    resize(640, 420);
    TPlotModel empty;
    empty.Note = SPlotNoData;
    Show(std::move(empty), PlotTitle(fmLeastSquares, ""));
}

void TPlotWindow::Redraw(const TVariogramData& variogram, const TModelTable& table, TFitMethod method,
                         const std::string& fitErrorText)
{
    Show(BuildTablePlotModel(variogram, table), PlotTitle(method, fitErrorText));
}

void TPlotWindow::ShowStructures(const TVariogramData& variogram, const TStructureList& structures, int count,
                                 TFitMethod method, double bestError, int roundDigits)
{
    if (bestError >= InitialBestError) {
        // nothing to draw but the points until a start has completed
        TPlotModel model = BuildStructurePlotModel(variogram, structures, 0, roundDigits);
        if (model.Note == SPlotNoStructure) model.Note = SPlotNoStart;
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

void TPlotWindow::ShowBest(const TVariogramData& variogram, const TFitWorkspace& ws, TFitMethod method, int roundDigits)
{
    const TStructureList best = StructuresFromParameters(ws.Structures, ws.StructureCount, ws.BestX);
    ShowStructures(variogram, best, ws.StructureCount, method, ws.BestError, roundDigits);
}

void TPlotWindow::Show(TPlotModel model, const std::string& title)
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
        PlaceNote();
    }
}

void TPlotWindow::Draw()
{
    FChart->removeAllSeries();
    FPointSeries.clear();
    QValueAxis* axisX = qobject_cast<QValueAxis*>(FChart->axes(Qt::Horizontal).value(0));
    QValueAxis* axisY = qobject_cast<QValueAxis*>(FChart->axes(Qt::Vertical).value(0));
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
        std::vector<TPlotPoint> members;
        QList<QPointF> points;
        for (const TPlotPoint& p : FModel.Points) {
            if (p.PairClass != static_cast<int>(k)) continue;
            members.push_back(p);
            points.append(QPointF(p.Distance, p.Value));
        }
        series->replace(points);
        connect(series, &QScatterSeries::hovered, this,
                [this, series](const QPointF& point, bool state) { PointHovered(series, point, state); });
        FPointSeries.emplace_back(series, std::move(members));
        attach(series);
    }

    // the model curve, named in the legend by its structures
    if (FModel.HasCurve()) {
        auto* curve = new QLineSeries();
        curve->setObjectName(QStringLiteral("ModelSeries"));
        curve->setName(QStringLiteral("Model"));
        curve->setPen(CurvePen());
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(FModel.Curve.size()));
        for (const TCurveSample& s : FModel.Curve) points.append(QPointF(s.Distance, s.Value));
        curve->replace(points);
        attach(curve);
        for (QLegendMarker* marker : FChart->legend()->markers(curve)) marker->setVisible(false);
    }
    for (std::size_t k = 0; k < FModel.StructureLabels.size(); ++k) {
        auto* entry = new QLineSeries();
        entry->setObjectName(QStringLiteral("StructureSeries%1").arg(k));
        entry->setName(QString::fromStdString(FModel.StructureLabels[k]));
        entry->setPen(CurvePen());
        attach(entry);
    }
    if (FModel.HasSill) {
        auto* sill = new QLineSeries();
        sill->setObjectName(QStringLiteral("SillSeries"));
        sill->setName(QStringLiteral("Sill %1").arg(Number(FModel.Sill)));
        QPen pen(kSillColor);
        pen.setWidthF(1.5);
        pen.setStyle(Qt::DashLine);
        sill->setPen(pen);
        sill->append(FModel.XMin, FModel.Sill);
        sill->append(FModel.XMax, FModel.Sill);
        attach(sill);
    }

    axisX->setRange(FModel.XMin, FModel.XMax);
    axisX->setTickInterval(FModel.XStep);
    axisY->setRange(FModel.YMin, FModel.YMax);
    axisY->setTickInterval(FModel.YStep);

    FNote->setText(QString::fromStdString(FModel.Note));
    PlaceNote();
}

void TPlotWindow::PlaceNote()
{
    const QRectF area = FChart->plotArea();
    const QRectF box = FNote->boundingRect();
    FNote->setPos(area.center().x() - box.width() / 2, area.top() + area.height() / 3 - box.height() / 2);
}

QString TPlotWindow::NoteText() const
{
    return FNote->text();
}

QString TPlotWindow::StatusText() const
{
    return FStatus->text();
}

QString TPlotWindow::PointToolTip(const TPlotPoint& point)
{
    return QStringLiteral("Lag %1\nDistance %2\nVariogram %3\nPairs %4")
        .arg(point.LagNumber)
        .arg(Number(point.Distance), Number(point.Value))
        .arg(point.Pairs);
}

void TPlotWindow::PointHovered(const QScatterSeries* series, const QPointF& point, bool state)
{
    if (!state) {
        QToolTip::hideText();
        return;
    }
    for (const auto& [owner, members] : FPointSeries) {
        if (owner != series) continue;
        for (const TPlotPoint& p : members) {
            if (p.Distance == point.x() && p.Value == point.y()) {
                QToolTip::showText(QCursor::pos(), PointToolTip(p), FChartView);
                return;
            }
        }
    }
}

bool TPlotWindow::SavePicture(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QStringLiteral("png") && suffix != QStringLiteral("svg")) {
        FStatus->setText(QStringLiteral("Not saved: %1 is neither a .png nor a .svg name").arg(path));
        return false;
    }
    // written beside the target and renamed over it on commit
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && suffix == QStringLiteral("png")) {
        ok = FChartView->grab().save(&file, "PNG");
    } else if (ok) {
        const QSize size = FChartView->size();
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setResolution(FChartView->logicalDpiX());  // the picture's size in mm matches the screen
        generator.setTitle(QString::fromLatin1(SPlotCaption));
        QPainter painter;
        ok = painter.begin(&generator);
        if (ok) {
            FChartView->render(&painter);
            ok = painter.end();
        }
    }
    if (ok) ok = file.commit();
    else file.cancelWriting();
    FStatus->setText(ok ? QStringLiteral("Saved %1").arg(path)
                        : QStringLiteral("Not saved: %1: %2").arg(path, file.errorString()));
    return ok;
}

void TPlotWindow::SavePictureClick()
{
    QString path = FSaveDialog ? FSaveDialog(this) : QString();
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
    (void)SavePicture(path);
}
