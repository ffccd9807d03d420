// The variogram plot window in the main window: the Plot button, and when the plot is drawn
// (the Fit Error box's events, loads, every start of a fitting run and its result).
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <clocale>
#include <vector>

#include "tests/gui/FormFixture.h"
#include "gui/PlotWindow.h"
#include "shell/TypedModel.h"

using kardel::test::kFiveLags;
using kardel::test::kTwoLags;
using kardel::test::Strings;

namespace {

// What the plot showed at one event processing of a run.
struct RunSample {
    int Draws = 0;     // plot draws since the click on Run
    int Progress = 0;  // completed starts as the progress bar shows them
    bool HasCurve = false;
    bool TableEmpty = false;  // the nugget's result cell, still cleared
};

} // namespace

class PlotWiringTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private:
    kardel::PlotWindow* Plot() const { return form_->plotWindow(); }
    // The title after its subject (the file's name, and its block).
    QString PlotTitle() const { return Plot()->chart()->title().section(QStringLiteral(" \u2014 "), -1); }
    void ShowPlot()
    {
        ClickButton("SpeedButton4");
        QVERIFY(QTest::qWaitForWindowExposed(Plot()));
    }
    void PickWeightedLeastSquares()
    {
        auto* method = Control<QComboBox>("ComboBox2");
        method->setFocus();
        QTest::keyClick(method, Qt::Key_Down);
    }

private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    void init() { QVERIFY(CreateForm()); }
    void cleanup() { DestroyForm(); }

    void plotButtonShowsOneNonModalResizableWindow()
    {
        QToolButton* button = Button("SpeedButton4");
        QCOMPARE(button->geometry(), QRect(457, 212, 77, 45));
        QCOMPARE(button->text(), QStringLiteral("Plot"));
        QVERIFY(button->font().bold());
        QCOMPARE(button->font().pixelSize(), 13);
        QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(Qt::darkGreen));
        QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
        QVERIFY(!button->icon().isNull());
        QVERIFY(Plot() == nullptr);

        ShowPlot();
        kardel::PlotWindow* first = Plot();
        QVERIFY(first->isVisible());
        QVERIFY(first->isWindow());
        QVERIFY(first->parentWidget() == form_.get());  // deleted with the main window
        QVERIFY(!first->isModal());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(first->windowTitle(), QStringLiteral("Variogram"));
        QVERIFY(first->maximumSize() != first->minimumSize());

        // A second click, and one after closing the window, show the same window again.
        ClickButton("SpeedButton4");
        QVERIFY(Plot() == first);
        first->close();
        QVERIFY(!first->isVisible());
        ClickButton("SpeedButton4");
        QVERIFY(Plot() == first);
        QVERIFY(first->isVisible());
        QCOMPARE(form_->findChildren<kardel::PlotWindow*>().size(), 1);

        // The main window still takes clicks while the plot is shown.
        ClickCell(1, 3);
        QVERIFY(Grid()->isChecked(1, 3));
        QVERIFY(ui_->errors.empty());
    }

    void plotFollowsTheFitErrorEventsButNotTyping()
    {
        Load(kTwoLags);
        ShowPlot();
        QCOMPARE(Plot()->model().Points.size(), std::size_t{2});
        ClickCell(1, 2);  // only the nugget stays ticked
        int draws = form_->plotDrawCount();

        TypeCell(2, 1, QStringLiteral("1"));  // a move onto the cell, then the commit
        QCOMPARE(form_->plotDrawCount(), draws + 2);
        QCOMPARE(PlotTitle(), QStringLiteral("Least Square: Fit Error 0.25000"));
        QCOMPARE(Plot()->chart()->title(), QStringLiteral("lags.out \u2014 Least Square: Fit Error 0.25000"));
        QCOMPARE(Plot()->model().StructureLabels, (std::vector<std::string>{"Nugget: Cc 1"}));
        QVERIFY(Plot()->model().HasCurve());

        PickWeightedLeastSquares();
        QCOMPARE(form_->plotDrawCount(), draws + 3);
        QCOMPARE(PlotTitle(), QStringLiteral("Weight Lest Square: Fit Error 20.00000"));

        // A move and a tick draw; typing and the program's writes draw nothing.
        ClickCell(1, 1);  // moves onto the nugget's check box, then unticks it
        QCOMPARE(form_->plotDrawCount(), draws + 5);
        QVERIFY(!Plot()->model().HasCurve());
        ClickCell(1, 1);  // ticks it again, staying there
        QCOMPARE(form_->plotDrawCount(), draws + 6);
        ClickCell(2, 1);
        QCOMPARE(form_->plotDrawCount(), draws + 7);
        QTest::keyClicks(Grid(), QStringLiteral("2"));
        form_->modelTable().setCell(2, 3, "0.4");
        QCOMPARE(form_->plotDrawCount(), draws + 7);
        QTest::keyClick(Grid(), Qt::Key_Down);  // commits the edit and moves
        QCOMPARE(form_->plotDrawCount(), draws + 9);
        QCOMPARE(Plot()->model().StructureLabels, (std::vector<std::string>{"Nugget: Cc 2"}));
        QCOMPARE(PlotTitle(), QStringLiteral("Weight Lest Square: Fit Error 2.50000"));
        QVERIFY(ui_->errors.empty());
    }

    // A tick during a run changes the starts to come, not the picture: the plot keeps the best
    // model so far (the cells it would read are the run's, and empty).
    void aTickDuringARunKeepsTheBestSoFarInThePlot()
    {
        form_->setRunJobs(2);
        LoadSample("examples/lags-200.out");
        ShowPlot();
        std::string noteAfterTick = "unset";
        bool curveAfterTick = false;
        When([&] { return Control<QProgressBar>("ProgressBar1")->value() >= 1; }, [&] {
            ClickCell(1, 3);  // exponential on
            noteAfterTick = Plot()->model().Note;
            curveAfterTick = Plot()->model().HasCurve();
            ClickButton("SpeedButton6");  // Cancel
        });
        ClickButton("SpeedButton6");
        QTRY_VERIFY(!form_->runActive());
        QCOMPARE(noteAfterTick, std::string());
        QVERIFY(curveAfterTick);
        QVERIFY(ui_->errors.empty());
    }

    // A load measures the table's model on the new lags, in the box and the plot's title alike.
    void aNewFileMeasuresTheTableOnItsLags()
    {
        Load(kTwoLags);
        ShowPlot();
        ClickCell(1, 2);
        TypeCell(2, 1, QStringLiteral("1"));
        QCOMPARE(PlotTitle(), QStringLiteral("Least Square: Fit Error 0.25000"));

        Load(kFiveLags);
        const std::string onNewLags = kardel::FitErrorText(
            kardel::ComputeTableFitError(form_->modelTable(), form_->data(), kardel::Criterion::LeastSquares), 5);
        QCOMPARE(FitError().toStdString(), onNewLags);
        QVERIFY(FitError() != QStringLiteral("0.25000"));
        QCOMPARE(PlotTitle(), QStringLiteral("Least Square: Fit Error ") + FitError());
    }

    void plotOpensBesideTheMainWindow()
    {
        form_->move(0, 0);
        ShowPlot();
        const QRect available = form_->screen()->availableGeometry();
        const QRect form = form_->frameGeometry();
        const QRect plot = Plot()->frameGeometry();
        QVERIFY(available.contains(plot));
        QCOMPARE(plot.top(), form.top());
        if (available.width() >= form.width() + plot.width() + 8) {
            QVERIFY2(!plot.intersects(form), qPrintable(QStringLiteral("%1 %2").arg(plot.x()).arg(form.right())));
        } else {
            QCOMPARE(plot.right(), available.right());  // as far from the main window as the screen allows
        }
    }

    void aConversionErrorStillRedrawsWithItsNote()
    {
        Load(kTwoLags);
        ShowPlot();
        TypeCell(2, 1, QStringLiteral("1,5"));
        QCOMPARE(ui_->errors, Strings{"'1,5' is not a valid floating point value"});
        QCOMPARE(Plot()->noteText(), QStringLiteral("No model curve: '1,5' is not a valid floating point value"));
        QVERIFY(!Plot()->model().HasCurve());
        QCOMPARE(Plot()->model().Points.size(), std::size_t{2});
        QCOMPARE(cell(2, 1), QStringLiteral("1,5"));  // the plot leaves the table as it is
        QCOMPARE(ui_->errors.size(), std::size_t{1});
    }

    void aHiddenPlotDrawsNothingAndShowingItDrawsTheTable()
    {
        Load(kTwoLags);
        TypeCell(2, 1, QStringLiteral("0.5"));
        QVERIFY(Plot() == nullptr);
        QCOMPARE(form_->plotDrawCount(), 0);

        ShowPlot();
        QCOMPARE(form_->plotDrawCount(), 1);
        QCOMPARE(Plot()->noteText(), QStringLiteral("Spherical: Cc is empty"));
        Plot()->close();
        TypeCell(2, 2, QStringLiteral("1"));
        TypeCell(3, 2, QStringLiteral("2"));
        Load(kTwoLags);
        QCOMPARE(form_->plotDrawCount(), 1);

        ShowPlot();
        QCOMPARE(form_->plotDrawCount(), 2);
        QVERIFY(Plot()->noteText().isEmpty());
        QCOMPARE(Plot()->model().StructureLabels,
                 (std::vector<std::string>{"Nugget: Cc 0.5", "Spherical: Cc 1, a 2"}));
    }

    void everyLoadRedraws()
    {
        ShowPlot();
        QCOMPARE(Plot()->noteText(), QStringLiteral("No variogram loaded"));
        const int draws = form_->plotDrawCount();
        Load(kTwoLags);
        QCOMPARE(form_->plotDrawCount(), draws + 1);
        QCOMPARE(Plot()->model().Points.size(), std::size_t{2});
        QCOMPARE(Plot()->noteText(), QStringLiteral("Nugget: Cc is empty"));

        Load("title\n1 1 x 10\n");  // a failed load empties the lag table
        QCOMPARE(form_->plotDrawCount(), draws + 2);
        QVERIFY(Plot()->model().Points.empty());
        QCOMPARE(Plot()->noteText(), QStringLiteral("No variogram loaded"));

        ui_->openAnswers.push_back(std::nullopt);  // a cancelled dialog loads nothing
        ClickButton("SpeedButton1");
        QCOMPARE(form_->plotDrawCount(), draws + 2);
        QCOMPARE(ui_->messages.size(), std::size_t{2});
    }

    void aRunDrawsTheBestSoFarAfterEveryStartAndItsResultAtTheEnd()
    {
        Load(kFiveLags);
        ShowPlot();
        const int before = form_->plotDrawCount();
        auto* progress = Control<QProgressBar>("ProgressBar1");
        std::vector<RunSample> samples;
        QTimer sampler;  // fires at every event processing of the run
        connect(&sampler, &QTimer::timeout, this, [&] {
            samples.push_back({form_->plotDrawCount() - before, progress->value(), Plot()->model().HasCurve(),
                               cell(2, 1).isEmpty()});
        });
        sampler.start(0);
        int drawsWhileBoxOpen = -1;
        QString titleWhileBoxOpen;
        ui_->onMessage = [&](const std::string&) {
            drawsWhileBoxOpen = form_->plotDrawCount() - before;
            titleWhileBoxOpen = PlotTitle();
        };
        ClickButton("SpeedButton6");
        sampler.stop();

        QCOMPARE(ui_->messages.back(), std::string("Finished excutation of KDL"));
        const int starts = form_->runController().lastSummary().startsMade;
        QCOMPARE(starts, 4);
        QVERIFY(!samples.empty());
        int progressBefore = 0;
        for (const RunSample& s : samples) {
            QVERIFY(s.Progress >= progressBefore);  // in start order
            progressBefore = s.Progress;
            QVERIFY(s.Draws <= s.Progress);  // at most one draw per combined start, the latest
            QCOMPARE(s.HasCurve, s.Draws > 0);
            QVERIFY(s.TableEmpty);  // the table is only written at the end
        }
        // The written result is drawn once, before the closing message, from the table.
        QVERIFY(drawsWhileBoxOpen >= 1 && drawsWhileBoxOpen <= starts + 1);
        QVERIFY(drawsWhileBoxOpen > samples.back().Draws);
        QCOMPARE(form_->plotDrawCount() - before, drawsWhileBoxOpen);  // none after the result
        QCOMPARE(titleWhileBoxOpen, QStringLiteral("Least Square: Fit Error ") + FitError());
        const std::vector<std::string> labels = {"Nugget: Cc " + cell(2, 1).toStdString(),
                                                 "Spherical: Cc " + cell(2, 2).toStdString() + ", a " +
                                                     cell(3, 2).toStdString()};
        QCOMPARE(Plot()->model().StructureLabels, labels);
        QVERIFY(Plot()->model().HasCurve());
        QVERIFY(ui_->errors.empty());
    }

    void showingThePlotDuringARunDrawsTheBestSoFar()
    {
        LoadSample("examples/lags-200.out");
        ClickCell(1, 3);  // three structures: starts long enough to look in before the first ends
        // The starts run on other threads: whether one is combined when the plot is shown depends
        // on the machine; either way the plot shows the run as far as it was combined when drawn.
        QString noteWhenShown;
        bool curveWhenShown = false;
        bool shown = false;
        When([&] { return RunIterating(); }, [&] {
            ShowPlot();
            shown = true;
            noteWhenShown = Plot()->noteText();
            curveWhenShown = Plot()->model().HasCurve();
        });
        ClickButton("SpeedButton6");
        QVERIFY(shown);
        if (!curveWhenShown) QCOMPARE(noteWhenShown, QStringLiteral("No start completed yet"));
        QCOMPARE(ui_->messages.back(), std::string("Finished excutation of KDL"));
        QVERIFY(Plot()->model().HasCurve());
    }

    void aRunEndedWithoutResultDrawsTheClearedTable_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("note");
        QTest::newRow("every row unticked") << false << "No structure ticked";
        QTest::newRow("division by zero") << true << "Spherical: Cc is empty";
    }

    void aRunEndedWithoutResultDrawsTheClearedTable()
    {
        QFETCH(bool, error);
        QFETCH(QString, note);
        ShowPlot();
        if (error) {
            // Weighted least squares from a spherical sill of 0 (the Gamma of entry 1).
            Load("zero sill\n1 1 1 10\n2 2 0 20\n");
            ClickCell(1, 1);
            PickWeightedLeastSquares();
        } else {
            Load(kFiveLags);
            QTimer::singleShot(0, this, [&] {
                ClickCell(1, 1);
                ClickCell(1, 2);
            });
        }
        ClickButton("SpeedButton6");
        QCOMPARE(ui_->errors.size(), std::size_t(error ? 1 : 0));
        QCOMPARE(Plot()->noteText(), note);
        QVERIFY(!Plot()->model().HasCurve());
        QVERIFY(!form_->runActive());
    }
};

QTEST_MAIN(PlotWiringTest)
#include "tst_PlotWiring.moc"
