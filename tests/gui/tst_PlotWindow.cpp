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
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QToolTip>
#include <QValueAxis>
#include <QtTest>

#include <memory>

#include "gui/PlotWindow.h"

using namespace kardel;

namespace {

// Lags at 0, 10, 20, 30, 40 with raw values 0, 0.5, 2, 2, 1: MaxGamma 2.
void FillLags(TVariogramData& data)
{
    const double raw[][3] = {{0, 0, 0}, {10, 0.5, 120}, {20, 2, 150}, {30, 2, 160}, {40, 1, 170}};
    data.Lags.Clear();
    data.MaxGammaLag = {20, 2, 150};
    for (const auto& r : raw) {
        TLagEntry* e = nullptr;
        data.Lags.Add(e);
        *e = {r[0], r[1] / 2, static_cast<std::int32_t>(r[2])};
    }
}

template <typename T>
QList<T*> SeriesOf(QChart* chart, const QString& prefix)
{
    QList<T*> found;
    for (QAbstractSeries* s : chart->series())
        if (s->objectName().startsWith(prefix)) found.append(qobject_cast<T*>(s));
    return found;
}

} // namespace

class TPlotWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsPointsCurveAndSill();
    void hoveringAPointShowsItsLag();
    void incompleteModelShowsNoteInsteadOfCurve();
    void runShowsBestSoFar();
    void savesPictureThatDecodes_data();
    void savesPictureThatDecodes();
    void failedSaveKeepsTheEarlierFile();
    void cancelledDialogSavesNothing();

private:
    std::unique_ptr<TPlotWindow> FWindow;
    TVariogramData FData;
    TMemoryModelTable FTable;  // Nugget and Spherical ticked
};

void TPlotWindowTest::init()
{
    FillLags(FData);
    FTable = TMemoryModelTable();
    FTable.SetCell(ColCc, RowNugget, "0.2");
    FTable.SetCell(ColCc, RowSpherical, "1.8");
    FTable.SetCell(ColA, RowSpherical, "25");
    FWindow = std::make_unique<TPlotWindow>();
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TPlotWindowTest::cleanup()
{
    FWindow.reset();
}

void TPlotWindowTest::showsPointsCurveAndSill()
{
    FWindow->Redraw(FData, FTable, fmLeastSquares, "0.25000");
    QChart* chart = FWindow->Chart();

    QCOMPARE(FWindow->windowTitle(), QStringLiteral("Variogram"));
    QCOMPARE(chart->title(), QStringLiteral("Least Square: Fit Error 0.25000"));
    QVERIFY(FWindow->NoteText().isEmpty());

    int points = 0;
    for (QScatterSeries* s : SeriesOf<QScatterSeries>(chart, "PointSeries")) points += static_cast<int>(s->count());
    QCOMPARE(points, 4);  // the lag at distance 0 is left out

    const auto curve = SeriesOf<QLineSeries>(chart, "ModelSeries");
    QCOMPARE(curve.size(), 1);
    QVERIFY(curve[0]->count() > PlotCurveIntervals);
    QCOMPARE(curve[0]->at(0).x(), 0.0);
    QCOMPARE(curve[0]->at(curve[0]->count() - 1).x(), 44.0);

    const auto sill = SeriesOf<QLineSeries>(chart, "SillSeries");
    QCOMPARE(sill.size(), 1);
    QCOMPARE(sill[0]->pen().style(), Qt::DashLine);
    QCOMPARE(sill[0]->at(0).y(), 2.0);

    QStringList legend;
    for (QLegendMarker* m : chart->legend()->markers())
        if (m->isVisible()) legend << m->label();
    QVERIFY2(legend.contains("Nugget: Cc 0.2"), qPrintable(legend.join(" | ")));
    QVERIFY(legend.contains("Spherical: Cc 1.8, a 25"));

    const auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0));
    const auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    QVERIFY(x && y);
    QCOMPARE(x->titleText(), QStringLiteral("Distance"));
    QCOMPARE(y->titleText(), QStringLiteral("Variogram"));
    QCOMPARE(x->min(), 0.0);
    QCOMPARE(y->min(), 0.0);
    QVERIFY(y->max() > 2.0);

    QCOMPARE(TPlotWindow::PointToolTip(FWindow->Model().Points[1]),
             QStringLiteral("Lag 3\nDistance 20\nVariogram 2\nPairs 150"));
}

void TPlotWindowTest::hoveringAPointShowsItsLag()
{
    FWindow->Redraw(FData, FTable, fmLeastSquares, "0.25000");
    QScatterSeries* hit = nullptr;
    for (QScatterSeries* s : SeriesOf<QScatterSeries>(FWindow->Chart(), "PointSeries"))
        if (s->points().contains(QPointF(30, 2))) hit = s;
    QVERIFY(hit);

    emit hit->hovered(QPointF(30, 2), true);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Lag 4\nDistance 30\nVariogram 2\nPairs 160"));
    emit hit->hovered(QPointF(30, 2), false);
    QTRY_VERIFY(QToolTip::text().isEmpty());
}

void TPlotWindowTest::incompleteModelShowsNoteInsteadOfCurve()
{
    FTable.SetCell(ColA, RowSpherical, "");
    FWindow->Redraw(FData, FTable, fmWeightedLeastSquares, "?");

    QCOMPARE(FWindow->Chart()->title(), QStringLiteral("Weight Lest Square: Fit Error ?"));
    QCOMPARE(FWindow->NoteText(), QStringLiteral("Spherical: a is empty"));
    QVERIFY(SeriesOf<QLineSeries>(FWindow->Chart(), "ModelSeries").isEmpty());
    QVERIFY(SeriesOf<QLineSeries>(FWindow->Chart(), "SillSeries").isEmpty());
    QVERIFY(!SeriesOf<QScatterSeries>(FWindow->Chart(), "PointSeries").isEmpty());

    // a text that does not convert: a note, no error box
    FTable.SetCell(ColA, RowSpherical, "1,5");
    FWindow->Redraw(FData, FTable, fmLeastSquares, "?");
    QVERIFY(FWindow->NoteText().contains("'1,5' is not a valid floating point value"));

    // a complete model again clears the note
    FTable.SetCell(ColA, RowSpherical, "25");
    FWindow->Redraw(FData, FTable, fmLeastSquares, "0.25000");
    QVERIFY(FWindow->NoteText().isEmpty());
    QCOMPARE(SeriesOf<QLineSeries>(FWindow->Chart(), "ModelSeries").size(), 1);
}

void TPlotWindowTest::runShowsBestSoFar()
{
    TFitWorkspace ws;
    ws.StructureCount = 2;
    ws.Structures[0].ModelType = mtNugget;
    ws.Structures[1].ModelType = mtSpherical;
    ws.BestError = 1e31;
    FWindow->ShowBest(FData, ws, fmLeastSquares);
    QCOMPARE(FWindow->NoteText(), QString::fromLatin1(SPlotNoStart));
    QVERIFY(SeriesOf<QLineSeries>(FWindow->Chart(), "ModelSeries").isEmpty());

    ws.BestX = {-0.1, 25, 0.9};  // nugget taken as absolute value
    ws.BestError = 0.0625;
    FWindow->ShowBest(FData, ws, fmLeastSquares);
    QVERIFY(FWindow->NoteText().isEmpty());
    QCOMPARE(FWindow->Chart()->title(), QStringLiteral("Least Square: Fit Error 0.06250"));
    QCOMPARE(FWindow->Model().Sill, 2.0);
}

void TPlotWindowTest::savesPictureThatDecodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "plot.png";
    QTest::newRow("svg") << "plot.svg";
    QTest::newRow("upper-case extension") << "plot.PNG";
    QTest::newRow("no extension becomes png") << "plot";
}

void TPlotWindowTest::savesPictureThatDecodes()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FWindow->Redraw(FData, FTable, fmLeastSquares, "0.25000");
    FWindow->SetSaveDialog([&](QWidget*) { return dir.filePath(name); });

    // an earlier file of that name is replaced
    const QString written = QFileInfo(name).suffix().isEmpty() ? dir.filePath(name + ".png") : dir.filePath(name);
    {
        QFile old(written);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    auto* button = FWindow->findChild<QAbstractButton*>("SavePictureButton");
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Save picture"));
    QTest::mouseClick(button, Qt::LeftButton);

    QVERIFY2(FWindow->StatusText().startsWith("Saved"), qPrintable(FWindow->StatusText()));
    QFileInfo info(written);
    QVERIFY(info.exists());
    QVERIFY(info.size() > 100);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);  // nothing left beside it
    if (info.suffix().compare("svg", Qt::CaseInsensitive) == 0) {
        QSvgRenderer svg(written);
        QVERIFY(svg.isValid());
        QVERIFY(!svg.defaultSize().isEmpty());
    } else {
        QImage image(written, "PNG");
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 300 && image.height() >= 200);
    }
}

void TPlotWindowTest::failedSaveKeepsTheEarlierFile()
{
    QTemporaryDir dir;
    const QString bmp = dir.filePath("plot.bmp");
    {
        QFile old(bmp);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    QVERIFY(!FWindow->SavePicture(bmp));
    QVERIFY(!FWindow->StatusText().isEmpty());
    QFile kept(bmp);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old"));

    QVERIFY(!FWindow->SavePicture(dir.filePath("missing/plot.png")));
    QVERIFY(FWindow->StatusText().startsWith("Not saved"));
}

void TPlotWindowTest::cancelledDialogSavesNothing()
{
    FWindow->SetSaveDialog([](QWidget*) { return QString(); });
    QTest::mouseClick(FWindow->findChild<QAbstractButton*>("SavePictureButton"), Qt::LeftButton);
    QVERIFY(FWindow->StatusText().isEmpty());
}

QTEST_MAIN(TPlotWindowTest)
#include "tst_PlotWindow.moc"
