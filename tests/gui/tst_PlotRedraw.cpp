// Redrawing the plot window: whatever it showed before, a picture equals the one a new window
// draws of the same model, and the experimental points of a run's best models keep their series.
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>
#include <QtTest>

#include <functional>
#include <memory>

#include "core/model/NestedModel.h"
#include "gui/PlotWindow.h"
#include "shell/LoadCommand.h"
#include "shell/MessageSink.h"

using namespace kardel;

namespace {

// Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
// coordinates, without a rounding tolerance.
QString Points(const QXYSeries& series)
{
    QStringList xy;
    for (const QPointF& p : series.points()) xy << QStringLiteral("%1,%2").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
    return xy.join(QLatin1Char(' '));
}

// Everything the chart shows, one line per part, in the order drawn.
QStringList Picture(const PlotWindow& window)
{
    QChart* chart = window.chart();
    QStringList lines{chart->title(), window.noteText()};
    for (QAbstractSeries* s : chart->series()) {
        // The result is used without a null check, so every series of the chart has to be a
        // QXYSeries; line and scatter series both are.
        const auto* xy = qobject_cast<QXYSeries*>(s);
        QString line = QStringLiteral("%1 %2 [%3] %4").arg(s->type()).arg(s->objectName(), s->name(), Points(*xy));
        if (const auto* scatter = qobject_cast<QScatterSeries*>(s)) {
            // The light marker's image enters as a hash of its bytes, so two separately created
            // images count as equal when their pixels agree.
            line += QStringLiteral(" marker %1 %2 %3 %4 light %5")
                        .arg(scatter->markerShape())
                        .arg(scatter->markerSize())
                        .arg(scatter->color().name(), scatter->borderColor().name())
                        .arg(scatter->lightMarker().isNull() ? QStringLiteral("none")
                                                             : QString::number(qHash(QByteArray(
                                                                   reinterpret_cast<const char*>(scatter->lightMarker().constBits()),
                                                                   scatter->lightMarker().sizeInBytes()))));
        } else {
            const QPen pen = xy->pen();
            line += QStringLiteral(" pen %1 %2 %3").arg(pen.color().name()).arg(pen.widthF()).arg(pen.style());
        }
        lines << line;
    }
    // Only visible legend entries count: a redraw may keep hidden ones that a new window does not
    // have.
    for (QLegendMarker* m : chart->legend()->markers())
        if (m->isVisible()) lines << QStringLiteral("legend ") + m->label();
    for (QAbstractAxis* a : chart->axes()) {
        const auto* axis = qobject_cast<QValueAxis*>(a);
        lines << QStringLiteral("axis %1 %2 %3").arg(axis->min()).arg(axis->max()).arg(axis->tickInterval());
    }
    return lines;
}

// Keeps the order of the list, which matters to callers that later reach a structure by its index.
NestedModel Model(std::initializer_list<Structure> structures)
{
    NestedModel model;
    for (const Structure& s : structures) model.append(s);
    return model;
}

// Builds a plot of two directions by hand, without a data file or a fit, so that the sill and the
// presence of curves can be varied on their own.
PlotModel Directions(double sill, bool curves)
{
    PlotModel plot;
    plot.StructureLabels = {"Spherical: Cc 1"};
    for (const Role role : {Role::Major, Role::Minor}) {
        PlotDirection d;
        d.role = role;
        d.Name = role == Role::Major ? "Major: north" : "Minor: east";
        // For a sill of 1.5 the values are 0.375, 0.75, 1.125 and 1.5 at distances 10 to 40.
        for (int k = 1; k <= 4; ++k) d.Points.push_back({k, 10.0 * k, sill * k / 4, 100, 0});
        // The curve rises linearly and is then capped at the sill: Major reaches it at k = 6,
        // distance 30, Minor at k = 4, distance 20. Both end at 40, the XMax set below.
        if (curves)
            for (int k = 0; k <= 8; ++k) d.Curve.push_back({5.0 * k, sill * std::min(1.0, k / (role == Role::Major ? 6.0 : 4.0))});
        plot.Directions.push_back(d);
    }
    plot.HasSill = curves;
    plot.Sill = sill;
    plot.XMax = 40;
    plot.YMax = 2 * sill;
    plot.XStep = 10;
    plot.YStep = sill / 2;
    // Stands in for the missing curves, so the step without them also brings a note into the
    // picture.
    if (!curves) plot.Note = "Major: Cc is empty";
    return plot;
}

} // namespace

// Each test draws into a live PlotWindow and reads the result back from its chart. The first
// compares whole pictures as text, the second the identity of the series objects, the third the
// tooltip after a change of file. Qt Test calls init before each of them, so each starts from
// freshly loaded data.
class PlotRedrawTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void aRedrawShowsWhatANewWindowShows();
    void theBestModelsOfARunKeepThePointSeries();
    void hoveringAfterANewFileNamesTheNewLag();

private:
    // Members rather than locals of init, because the drawing steps hold references to them while
    // a test runs.
    VariogramData lags200_;
    VariogramData spherical18_;
};

void PlotRedrawTest::init()
{
    RecordingMessageSink sink;
    // A failed load ends init, and Qt Test then skips the test function instead of drawing empty
    // data.
    QVERIFY(LoadInputFile(KARDEL_SOURCE_DIR "/examples/lags-200.out", lags200_, sink));
    QVERIFY(LoadInputFile(KARDEL_SOURCE_DIR "/examples/spherical-18.out", spherical18_, sink));
}

void PlotRedrawTest::aRedrawShowsWhatANewWindowShows()
{
    using Draw = std::function<void(PlotWindow&)>;
    // The data is captured by reference and must outlive the step; the model is copied, so
    // temporaries can be passed. Each step is called twice and has to draw the same both times.
    const auto best = [](const VariogramData& data, NestedModel model, double error) -> Draw {
        return [&data, model, error](PlotWindow& w) { w.showModel(data, model, Criterion::LeastSquares, error); };
    };
    const auto plot = [](PlotModel model, std::string title) -> Draw {
        return [model, title](PlotWindow& w) { w.showPlot(model, title); };
    };
    const NestedModel nuggetSpherical = Model({{StructureType::Nugget, 0, 0.1}, {StructureType::Spherical, 50, 0.6}});
    const NestedModel threeStructures = Model({{StructureType::Nugget, 0, 0.05},
                                               {StructureType::Spherical, 40, 0.5},
                                               {StructureType::Exponential, 300, 0.4}});
    // In this order each step follows another kind of picture: no start yet, a first best, a
    // best with another structure and sill, a sill beyond the values, another file, a note, the
    // directions with and without curves, and back.
    const std::vector<std::pair<const char*, Draw>> steps = {
        {"no start completed", best(lags200_, nuggetSpherical, 1e31)},
        {"first best", best(lags200_, nuggetSpherical, 0.02)},
        {"a structure more", best(lags200_, threeStructures, 0.01)},
        {"other parameters", best(lags200_, Model({{StructureType::Nugget, 0, 0.2}, {StructureType::Spherical, 90, 0.7},
                                                   {StructureType::Exponential, 200, 0.1}}), 0.005)},
        {"sill below the values", best(lags200_, Model({{StructureType::Exponential, 1e6, -300}}), 0.5)},
        {"sill inside again", best(lags200_, nuggetSpherical, 0.02)},
        {"another file", best(spherical18_, nuggetSpherical, 0.03)},
        {"no structure", best(spherical18_, NestedModel{}, 1e31)},
        {"directions", plot(Directions(1.5, true), "Least Square: Fit Error 0.1")},
        {"directions, other values", plot(Directions(3, true), "Least Square: Fit Error 0.2")},
        {"directions without curves", plot(Directions(3, false), "Least Square: Fit Error ?")},
        {"one direction again", best(spherical18_, threeStructures, 0.04)},
    };
    // This one window lives through all steps and carries over whatever the earlier ones left; its
    // counterpart in the loop is new each time.
    PlotWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const auto& [name, draw] : steps) {
        draw(window);
        PlotWindow fresh;
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        draw(fresh);
        // Both pictures are read again at each try, which gives the windows time to settle through
        // the event loop.
        QTRY_COMPARE(Picture(window), Picture(fresh));
        // Compares the models behind the pictures as well, and names the step when they differ.
        QVERIFY2(window.model().Curve.size() == fresh.model().Curve.size(), name);
    }
}

void PlotRedrawTest::theBestModelsOfARunKeepThePointSeries()
{
    PlotWindow window;
    window.show();
    NestedModel model = Model({{StructureType::Nugget, 0, 0.05}, {StructureType::Spherical, 40, 0.5}});
    window.showModel(lags200_, model, Criterion::LeastSquares, 1e31);  // the points alone until a start ends
    // Taken while the chart holds nothing but the points, so this list is exactly the set of
    // series to be kept.
    const QList<QAbstractSeries*> points = window.chart()->series();
    QVERIFY(!points.isEmpty());
    for (int k = 0; k < 5; ++k) {
        // The range grows from 40 to 90 over the five rounds and the error falls from 0.1 to 0.02,
        // as when a run finds ever better models.
        model.structures[1].a += 10;
        window.showModel(lags200_, model, Criterion::LeastSquares, 0.1 / (k + 1));
        // Compares pointers, so series deleted and built again with the same points would fail.
        // The points must also stay in front, in their old order; series added for the curve may
        // only follow them.
        QCOMPARE(window.chart()->series().mid(0, points.size()), points);
    }
}

void PlotRedrawTest::hoveringAfterANewFileNamesTheNewLag()
{
    PlotWindow window;
    window.show();
    const NestedModel model = Model({{StructureType::Nugget, 0, 0.1}, {StructureType::Spherical, 50, 0.6}});
    window.showModel(lags200_, model, Criterion::LeastSquares, 0.1);
    // The second file replaces the first in the same window, so a hover handler still tied to the
    // earlier points would show the wrong lag.
    window.showModel(spherical18_, model, Criterion::LeastSquares, 0.1);
    const PlotPoint& point = window.model().Points.back();
    QScatterSeries* hit = nullptr;
    // The points may be spread over several scatter series, so the one holding the last lag is
    // found by its coordinates.
    for (QAbstractSeries* s : window.chart()->series())
        if (auto* scatter = qobject_cast<QScatterSeries*>(s); scatter && scatter->points().contains(QPointF(point.distance, point.Value)))
            hit = scatter;
    QVERIFY(hit);
    // Emitting the signal directly replaces a real mouse movement, which would depend on the
    // window's place on the screen.
    emit hit->hovered(QPointF(point.distance, point.Value), true);
    QTRY_COMPARE(QToolTip::text(), PlotWindow::pointToolTip(point));
    // Ends the hover, so the test does not leave the window in the hovered state.
    emit hit->hovered(QPointF(point.distance, point.Value), false);
}

QTEST_MAIN(PlotRedrawTest)
#include "tst_PlotRedraw.moc"
