// Qt Test of the variogram plot window under the offscreen platform.
#include <QAbstractButton>
#include <QChart>
#include <QFile>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QSplitter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QToolTip>
#include <QValueAxis>
#include <QtTest>

#include <cmath>
#include <memory>

#include "core/model/Parameters.h"
#include "gui/PlotWindow.h"
#include "shell/LoadCommand.h"

using namespace kardel;

namespace {

// Lags at 0, 10, 20, 30, 40 with raw values 0, 0.5, 2, 2, 1: MaxGamma 2.
void FillLags(VariogramData& data)
{
    // Columns are distance, raw value and pairs. The loop stores each value divided by the maximum
    // 2, so the raw 0.5 at distance 10 goes in as 0.25.
    const double raw[][3] = {{0, 0, 0}, {10, 0.5, 120}, {20, 2, 150}, {30, 2, 160}, {40, 1, 170}};
    data.lags.clear();
    // Holds the raw value 2, not the divided one. The lags at 20 and 30 tie for the maximum and
    // the first of them is named here.
    data.maxGammaLag = {20, 2, 150};
    for (const auto& r : raw) {
        // add hands back the new entry through e, so the assignment has to follow it.
        LagEntry* e = nullptr;
        data.lags.add(e);
        *e = {r[0], r[1] / 2, static_cast<std::int32_t>(r[2])};
    }
}

// A zinc-like variogram: distances to 1500 m, values to about 1.5e5, as a file would hold it.
QByteArray LargeUnitsFile()
{
    QByteArray text = "Semivariogram of Zn (ppm), omnidirectional\n    1       0.000      0.00000      155\n";
    for (int i = 1; i <= 15; ++i) {
        const double h = 100.0 * i;
        // Rises from 20000 towards 150000: about 56851 at distance 100 and about 149124 at 1500,
        // which is the largest value in the text.
        const double gamma = 20000 + 130000 * (1 - std::exp(-3 * h / 900));
        // A line holds number, distance, value and pairs, for i = 1 the entry 2 at 100.000 with
        // 320 pairs. QByteArray::number writes a decimal point in every locale.
        text += QByteArray::number(i + 1) + ' ' + QByteArray::number(h, 'f', 3) + ' ' + QByteArray::number(gamma, 'f', 5) +
                ' ' + QByteArray::number(300 + 20 * i) + '\n';
    }
    return text;
}

// Lets a test call the loader without handling its messages; the test judges the load by the
// return value.
class QuietSink : public MessageSink {
public:
    void showMessage(const std::string&) override {}
};

// Finds series by the start of their object name, since the points are spread over several series.
// T must be the real type behind the prefix: qobject_cast gives null for another type, and that
// null would land in the list.
template <typename T>
QList<T*> SeriesOf(QChart* chart, const QString& prefix)
{
    QList<T*> found;
    for (QAbstractSeries* s : chart->series())
        if (s->objectName().startsWith(prefix)) found.append(qobject_cast<T*>(s));
    return found;
}

} // namespace

class PlotWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsPointsCurveAndSill();
    void largeUnitsFileIsDrawnAtOnce();
    void hoveringAPointShowsItsLag();
    void incompleteModelShowsNoteInsteadOfCurve();
    void noteCoversNothing();
    void sillOutsideTheValuesIsMarkedAtTheEdge();
    void runShowsBestSoFar();
    void savesPictureThatDecodes_data();
    void savesPictureThatDecodes();
    void failedSaveKeepsTheEarlierFile();
    void cancelledDialogSavesNothing();
    void opensBesideTheOwner_data();
    void opensBesideTheOwner();
    void aNarrowPlotPutsItsSummaryBelowAndThinsItsTicks();

private:
    std::unique_ptr<PlotWindow> window_;
    QStringList boxes_;  // texts of the message boxes of failed saves
    VariogramData data_;
    MemoryModelTable table_;  // Nugget and Spherical ticked
};

void PlotWindowTest::init()
{
    // FillLags clears the lags before adding, so entries of the previous test don't pile up.
    FillLags(data_);
    // A fresh table drops the cells and ticks that an earlier test changed.
    table_ = MemoryModelTable();
    // The contributions 0.2 and 1.8 add up to a sill of 2, equal to the largest raw value.
    table_.setCell(kCcColumn, kNuggetRow, "0.2");
    table_.setCell(kCcColumn, kSphericalRow, "1.8");
    table_.setCell(kRangeColumn, kSphericalRow, "25");
    window_ = std::make_unique<PlotWindow>();
    boxes_.clear();
    // Collects the text instead of opening a box, so a failed save returns to the test without
    // waiting for a click.
    window_->setMessageBox([this](QWidget*, const QString& text) { boxes_ << text; });
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void PlotWindowTest::cleanup()
{
    // Runs even when a check ended the test early, so no window is carried into the next one.
    window_.reset();
}

void PlotWindowTest::showsPointsCurveAndSill()
{
    window_->showTable(data_, table_, Criterion::LeastSquares, "0.25000");
    QChart* chart = window_->chart();

    QCOMPARE(window_->windowTitle(), QStringLiteral("Variogram"));
    QCOMPARE(chart->title(), QStringLiteral("Least Square: Fit Error 0.25000"));
    QVERIFY(window_->noteText().isEmpty());

    int points = 0;
    for (QScatterSeries* s : SeriesOf<QScatterSeries>(chart, "PointSeries")) points += static_cast<int>(s->count());
    QCOMPARE(points, 4);  // the lag at distance 0 is left out

    const auto curve = SeriesOf<QLineSeries>(chart, "ModelSeries");
    QCOMPARE(curve.size(), 1);
    QVERIFY(curve[0]->count() > kPlotCurveIntervals);
    QCOMPARE(curve[0]->at(0).x(), 0.0);
    QCOMPARE(curve[0]->at(curve[0]->count() - 1).x(), 44.0);

    const auto sill = SeriesOf<QLineSeries>(chart, "SillSeries");
    QCOMPARE(sill.size(), 1);
    QCOMPARE(sill[0]->pen().style(), Qt::DashLine);
    QCOMPARE(sill[0]->at(0).y(), 2.0);

    // one entry for the one curve, naming its structures, and one for the sill
    const auto legend = [chart] {
        QStringList labels;
        for (QLegendMarker* m : chart->legend()->markers())
            if (m->isVisible()) labels << m->label();
        return labels;
    };
    QTRY_COMPARE(legend(), (QStringList{"120 pairs", "150 pairs", "160-170 pairs",
                                        "Model<br>Nugget: Cc 0.2<br>Spherical: Cc 1.8<br>&nbsp;&nbsp;&nbsp;a 25", "Sill 2"}));

    const auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0));
    const auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    QVERIFY(x && y);
    QCOMPARE(x->titleText(), QStringLiteral("Distance"));
    QCOMPARE(y->titleText(), QStringLiteral("Semivariance"));
    QCOMPARE(x->min(), 0.0);
    QCOMPARE(y->min(), 0.0);
    QVERIFY(y->max() > 2.0);

    QCOMPARE(PlotWindow::pointToolTip(window_->model().Points[1]),
             QStringLiteral("Lag 3\nDistance 20\nVariogram 2\nPairs 150"));
}

void PlotWindowTest::largeUnitsFileIsDrawnAtOnce()
{
    // Read from a file as the window reads it: distances to 1500, values to 1.5e5.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("zinc.out");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(LargeUnitsFile());
    }
    VariogramData large;
    QuietSink sink;
    QVERIFY(LoadInputFile(QFile::encodeName(path).toStdString(), large, sink));
    MemoryModelTable table;
    table.setChecked(kSphericalRow, false);
    table.setChecked(kExponentialRow, true);
    table.setCell(kCcColumn, kNuggetRow, "20000");
    table.setCell(kCcColumn, kExponentialRow, "130000");
    table.setCell(kRangeColumn, kExponentialRow, "900");

    const auto axes = [](QChart* chart) {
        return std::pair{qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0)),
                         qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0))};
    };
    const auto verifyFewTicks = [&](QChart* chart) {
        const auto [x, y] = axes(chart);
        for (const QValueAxis* axis : {x, y}) {
            QVERIFY(axis->tickInterval() > 0);
            const double ticks = (axis->max() - axis->min()) / axis->tickInterval();
            QVERIFY2(ticks >= 2 && ticks <= 12, qPrintable(QString::number(ticks)));
        }
    };

    // The first picture of a new window, as the Plot button draws it, then shown on screen.
    window_->showTable(large, table, Criterion::LeastSquares, "1.00000");
    QVERIFY(!window_->grab().isNull());
    verifyFewTicks(window_->chart());
    QCOMPARE(axes(window_->chart()).first->max(), 1650.0);
    QVERIFY(axes(window_->chart()).second->max() >= window_->model().Curve.back().Value);

    // Opened during a run: the best model so far into a window that has drawn nothing yet.
    PlotWindow duringRun;
    duringRun.show();
    QVERIFY(QTest::qWaitForWindowExposed(&duringRun));
    NestedModel best;
    best.append({StructureType::Nugget, 0, 20000 / large.maxGamma()});
    best.append({StructureType::Exponential, 900, 130000 / large.maxGamma()});
    duringRun.showModel(large, best, Criterion::LeastSquares, 0.5);
    QVERIFY(!duringRun.grab().isNull());
    verifyFewTicks(duringRun.chart());

    // Back to small numbers after large ones, and large again.
    window_->showTable(data_, table_, Criterion::LeastSquares, "0.25000");
    QVERIFY(!window_->grab().isNull());
    verifyFewTicks(window_->chart());
    window_->showTable(large, table, Criterion::LeastSquares, "1.00000");
    QVERIFY(!window_->grab().isNull());
    verifyFewTicks(window_->chart());
}

void PlotWindowTest::hoveringAPointShowsItsLag()
{
    window_->showTable(data_, table_, Criterion::LeastSquares, "0.25000");
    QScatterSeries* hit = nullptr;
    for (QScatterSeries* s : SeriesOf<QScatterSeries>(window_->chart(), "PointSeries"))
        if (s->points().contains(QPointF(30, 2))) hit = s;
    // The lag at 30 has 160 pairs and shares its series with the one of 170, so the series is
    // looked up by the point.
    QVERIFY(hit);

    // Emitting the signal directly spares the test from moving a mouse to the point's pixel
    // position.
    emit hit->hovered(QPointF(30, 2), true);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Lag 4\nDistance 30\nVariogram 2\nPairs 160"));
    emit hit->hovered(QPointF(30, 2), false);
    // Qt takes a tooltip down after a short delay, so the check has to wait for it.
    QTRY_VERIFY(QToolTip::text().isEmpty());
}

void PlotWindowTest::incompleteModelShowsNoteInsteadOfCurve()
{
    table_.setCell(kRangeColumn, kSphericalRow, "");
    window_->showTable(data_, table_, Criterion::WeightedLeastSquares, "?");

    QCOMPARE(window_->chart()->title(), QStringLiteral("Weight Lest Square: Fit Error ?"));
    QCOMPARE(window_->noteText(), QStringLiteral("Spherical: a is empty"));
    // The nugget alone is complete, yet one unfinished structure withholds the whole curve and the
    // sill; the points stay.
    QVERIFY(SeriesOf<QLineSeries>(window_->chart(), "ModelSeries").isEmpty());
    QVERIFY(SeriesOf<QLineSeries>(window_->chart(), "SillSeries").isEmpty());
    QVERIFY(!SeriesOf<QScatterSeries>(window_->chart(), "PointSeries").isEmpty());

    // a text that does not convert: a note, no error box
    table_.setCell(kRangeColumn, kSphericalRow, "1,5");
    window_->showTable(data_, table_, Criterion::LeastSquares, "?");
    QVERIFY(window_->noteText().contains("'1,5' is not a valid floating point value"));

    // a complete model again clears the note
    table_.setCell(kRangeColumn, kSphericalRow, "25");
    window_->showTable(data_, table_, Criterion::LeastSquares, "0.25000");
    QVERIFY(window_->noteText().isEmpty());
    QCOMPARE(SeriesOf<QLineSeries>(window_->chart(), "ModelSeries").size(), 1);
}

void PlotWindowTest::noteCoversNothing()
{
    table_.setCell(kCcColumn, kSphericalRow, "-");
    for (const QSize size : {QSize(640, 420), QSize(420, 300), QSize(1000, 700)}) {
        window_->resize(size);
        // Drawn after the resize, so the note is placed for the new size; the wait below then lets
        // pending layout events run.
        window_->showTable(data_, table_, Criterion::LeastSquares, "?");
        QTest::qWait(0);
        QCOMPARE(window_->noteText(), QStringLiteral("No model curve: '-' is not a valid floating point value"));
        QChart* chart = window_->chart();
        const QGraphicsSimpleTextItem* note = nullptr;
        for (QGraphicsItem* item : chart->childItems())
            if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item); text && text->text().startsWith("No model"))
                note = text;
        QVERIFY(note);
        // The note's box is in its own coordinates, while plot area and legend geometry are in
        // those of the chart, so it is mapped before comparing.
        const QRectF noteBox = note->mapRectToItem(chart, note->boundingRect());
        QVERIFY(QRectF(QPointF(0, 0), chart->size()).contains(noteBox));
        // the plot area holds the points, the legend its entries, and the axes sit beside the plot
        // area: above all of them is the only room that nothing else takes
        QVERIFY2(noteBox.bottom() <= chart->plotArea().top(), qPrintable(QString::number(noteBox.bottom())));
        QVERIFY(!noteBox.intersects(chart->legend()->geometry()));
    }
    // without a note the band goes again
    table_.setCell(kCcColumn, kSphericalRow, "1.8");
    window_->showTable(data_, table_, Criterion::LeastSquares, "0.25000");
    QVERIFY(window_->noteText().isEmpty());
    // The room for the note comes from the chart's top margin, which has to fall back to 4.
    QCOMPARE(window_->chart()->margins().top(), 4);
}

void PlotWindowTest::sillOutsideTheValuesIsMarkedAtTheEdge()
{
    // a fitted exponential of negative contribution with a long range: the sill lies far below
    MemoryModelTable table;
    // With the exponential as the only structure, the sill equals its contribution, -577.5.
    table.setChecked(kNuggetRow, false);
    table.setChecked(kSphericalRow, false);
    table.setChecked(kExponentialRow, true);
    table.setCell(kCcColumn, kExponentialRow, "-577.5");
    table.setCell(kRangeColumn, kExponentialRow, "100000");
    window_->showTable(data_, table, Criterion::LeastSquares, "1.00000");
    QChart* chart = window_->chart();
    const auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    // An axis reaching down to -577.5 would press values between 0.5 and 2 into one flat line.
    QVERIFY(y->min() > -5);  // the points stay readable
    QVERIFY(SeriesOf<QLineSeries>(chart, "SillSeries").isEmpty());
    const auto mark = SeriesOf<QScatterSeries>(chart, "SillMarkSeries");
    QCOMPARE(mark.size(), 1);
    QCOMPARE(mark[0]->name(), QStringLiteral("Sill -577.5 (below the plot)"));
    // The mark must lie in the lowest tenth of the axis: on a range from -1 to 3, that is from -1
    // up to but not including -0.6.
    QVERIFY(mark[0]->at(0).y() >= y->min() && mark[0]->at(0).y() < y->min() + (y->max() - y->min()) / 10);
}

void PlotWindowTest::runShowsBestSoFar()
{
    // The best parameters so far, read in the layout of the last start.
    NestedModel layout;
    layout.append({StructureType::Nugget, 0, 0});
    layout.append({StructureType::Spherical, 0, 0});
    ParameterVector bestX{};
    window_->showModel(data_, UnpackedModel(layout, bestX), Criterion::LeastSquares, 1e31);
    QCOMPARE(window_->noteText(), QString::fromLatin1(kPlotNoStartText));
    QVERIFY(SeriesOf<QLineSeries>(window_->chart(), "ModelSeries").isEmpty());

    bestX = {-0.1, 25, 0.9};  // nugget taken as absolute value
    window_->showModel(data_, UnpackedModel(layout, bestX), Criterion::LeastSquares, 0.0625);
    QVERIFY(window_->noteText().isEmpty());
    QCOMPARE(window_->chart()->title(), QStringLiteral("Least Square: Fit Error 0.06250"));
    QCOMPARE(window_->model().Sill, 2.0);
}

void PlotWindowTest::savesPictureThatDecodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scale");
    QTest::newRow("png") << "plot.png" << 1;
    QTest::newRow("png 2x") << "plot.png" << 2;
    QTest::newRow("png 4x") << "plot.png" << 4;
    QTest::newRow("svg") << "plot.svg" << 1;
    QTest::newRow("pdf") << "plot.pdf" << 1;
    QTest::newRow("upper-case extension") << "plot.PNG" << 1;
    QTest::newRow("no extension becomes png") << "plot" << 2;
}

void PlotWindowTest::savesPictureThatDecodes()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    window_->showTable(data_, table_, Criterion::LeastSquares, "0.25000");
    window_->setPictureScale(scale);
    QCOMPARE(window_->pictureScale(), scale);
    // The lambda refers to dir and name of this call, so it may only be used before the function
    // returns; the click below does that.
    window_->setSaveDialog([&](QWidget*) { return dir.filePath(name); });

    // an earlier file of that name is replaced
    const QString written = QFileInfo(name).suffix().isEmpty() ? dir.filePath(name + ".png") : dir.filePath(name);
    {
        QFile old(written);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    auto* button = window_->findChild<QAbstractButton*>("SavePictureButton");
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Save picture"));
    QTest::mouseClick(button, Qt::LeftButton);

    QVERIFY2(window_->statusText().startsWith("Saved"), qPrintable(window_->statusText()));
    QVERIFY(boxes_.isEmpty());
    QFileInfo info(written);
    QVERIFY(info.exists());
    // More than 100 bytes rules out the three bytes of the earlier file.
    QVERIFY(info.size() > 100);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);  // nothing left beside it
    if (info.suffix().compare("svg", Qt::CaseInsensitive) == 0) {
        QSvgRenderer svg(written);
        QVERIFY(svg.isValid());
        QVERIFY(!svg.defaultSize().isEmpty());
    } else if (info.suffix().compare("pdf", Qt::CaseInsensitive) == 0) {
        QFile pdf(written);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        // trimmed allows for a line break after the end marker.
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    } else {
        // Naming the format makes the content count, whatever the case of the extension.
        QImage image(written, "PNG");
        QVERIFY(!image.isNull());
        const QSize onScreen = window_->findChild<QWidget*>("ChartView")->size();
        // The picture covers the chart view, not the whole window: a view of 600 x 400 at scale 2
        // gives 1200 x 800 pixels.
        QCOMPARE(image.size(), onScreen * scale);
    }
}

void PlotWindowTest::failedSaveKeepsTheEarlierFile()
{
    QTemporaryDir dir;
    const QString bmp = dir.filePath("plot.bmp");
    {
        QFile old(bmp);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // A good save first puts "Saved" in the status, so the checks below show that a failure clears
    // it.
    QVERIFY(window_->savePicture(dir.filePath("good.png")));
    QVERIFY(window_->statusText().startsWith("Saved"));

    // another extension: a box says why, and nothing about it stays in the window
    QVERIFY(!window_->savePicture(bmp));
    QCOMPARE(boxes_, QStringList{QStringLiteral("Not saved: %1 is not a .png, .svg or .pdf name.").arg(bmp)});
    QVERIFY(window_->statusText().isEmpty());
    QFile kept(bmp);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old"));

    // a failed write: the system's reason in the box
    boxes_.clear();
    // The folder "missing" does not exist, so the name is acceptable but the file cannot be
    // created.
    QVERIFY(!window_->savePicture(dir.filePath("missing/plot.png")));
    QCOMPARE(boxes_.size(), 1);
    // Only the start is compared, since the reason after it is worded by the system.
    QVERIFY2(boxes_[0].startsWith("Not saved: " + dir.filePath("missing/plot.png") + ": "), qPrintable(boxes_[0]));
    QVERIFY(window_->statusText().isEmpty());
}

void PlotWindowTest::cancelledDialogSavesNothing()
{
    // An empty name is how the dialog reports a cancel.
    window_->setSaveDialog([](QWidget*) { return QString(); });
    QTest::mouseClick(window_->findChild<QAbstractButton*>("SavePictureButton"), Qt::LeftButton);
    QVERIFY(window_->statusText().isEmpty());
}

void PlotWindowTest::opensBesideTheOwner_data()
{
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QPoint>("ownerMovedTo");
    QTest::addColumn<QRect>("plot");
    QTest::addColumn<QRect>("screen");
    // a screen of 1280 x 800 less a panel of 30 at the top; plot frames of 650 x 450
    const QRect screen(0, 30, 1280, 770);
    QTest::newRow("room on the right") << QRect(100, 100, 500, 480) << QPoint(100, 100) << QRect(608, 100, 650, 450) << screen;
    QTest::newRow("room on the left only") << QRect(700, 200, 500, 480) << QPoint(700, 200) << QRect(42, 200, 650, 450) << screen;
    QTest::newRow("centred: the owner moves aside") << QRect(360, 100, 560, 480) << QPoint(62, 100)
                                                    << QRect(630, 100, 650, 450) << screen;
    // Too narrow for both: the plot narrows to the room beside the owner, and covers none of it.
    QTest::newRow("screen too small for both") << QRect(300, 100, 700, 480) << QPoint(0, 100) << QRect(708, 100, 572, 450)
                                               << screen;
    QTest::newRow("1024 x 600") << QRect(232, 132, 560, 336) << QPoint(0, 132) << QRect(568, 132, 456, 450)
                                << QRect(0, 0, 1024, 600);
    QTest::newRow("no room even for a narrow plot") << QRect(300, 100, 1000, 480) << QPoint(300, 100)
                                                    << QRect(630, 100, 650, 450) << screen;
    QTest::newRow("owner low on the screen") << QRect(10, 600, 500, 480) << QPoint(10, 600) << QRect(518, 350, 650, 450) << screen;
    QTest::newRow("owner above the panel") << QRect(10, 0, 500, 480) << QPoint(10, 0) << QRect(518, 30, 650, 450) << screen;
}

void PlotWindowTest::opensBesideTheOwner()
{
    QFETCH(QRect, owner);
    QFETCH(QPoint, ownerMovedTo);
    QFETCH(QRect, plot);
    QFETCH(QRect, screen);
    const BesidePlacement placement = PlotWindow::placeBeside(owner, QSize(650, 450), screen);
    QCOMPARE(placement.ownerTopLeft, ownerMovedTo);
    QCOMPARE(placement.frame, plot);
}

// A narrow plot keeps its labels readable: the summary below the chart, fewer ticks, each label
// with room of its own; a wide one has the summary beside it and the model's ticks.
void PlotWindowTest::aNarrowPlotPutsItsSummaryBelowAndThinsItsTicks()
{
    PlotWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PlotModel model;
    model.XMin = 0;
    model.XMax = 1000;
    model.XStep = 50;
    model.YMin = 0;
    model.YMax = 1.2;
    model.YStep = 0.1;
    model.Points = {{1, 100, 0.5, 10}, {2, 500, 1.0, 10}};
    window.showPlot(model, "narrow");
    auto* axisX = qobject_cast<QValueAxis*>(window.chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(axisX != nullptr);
    for (const int width : {450, 1000}) {
        window.resize(width, 420);
        QTRY_COMPARE(window.width(), width);
        const bool narrow = width < PlotWindow::kNarrowPlotWidth;
        // the chart keeps the window's width for its points and its legend: the summary goes below it
        QCOMPARE(window.chart()->legend()->alignment(), Qt::AlignRight);
        auto* splitter = window.findChild<QSplitter*>(QStringLiteral("PlotSplitter"));
        QVERIFY(splitter != nullptr);
        QCOMPARE(splitter->orientation(), narrow ? Qt::Vertical : Qt::Horizontal);
        const double ticks = (model.XMax - model.XMin) / axisX->tickInterval();
        QVERIFY2(ticks <= width / 70.0, qPrintable(QString::number(ticks)));
        if (narrow) QVERIFY(axisX->tickInterval() > model.XStep);
    }
    QCOMPARE(PlotWindow::RoomyTickStep(0, 1000, 50, 300, 70), 500.0);  // 50, 100, 200 leave too little room
    QCOMPARE(PlotWindow::RoomyTickStep(0, 1, 0.1, 1000, 70), 0.1);
}

QTEST_MAIN(PlotWindowTest)
#include "tst_PlotWindow.moc"
