// The run summary in the window: the panel beside the plot and the Fit Error box's tooltip,
// after a run, a cancelled run, a load and a typed value.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTextDocumentFragment>

#include <clocale>
#include <vector>

#include "gui/PlotWindow.h"
#include "gui/RunSummaryPanel.h"
#include "gui/ResidualView.h"
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QTabWidget>
#include <QChart>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include "shell/RunReportText.h"
#include "tests/gui/FormFixture.h"

using kardel::FitWarningKind;
using kardel::RunSummaryPanel;
using kardel::test::kFiveLags;

class RunSummaryTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private:
    RunSummaryPanel* Panel() const { return form_->plotWindow()->runSummaryPanel(); }
    void ShowPlot()
    {
        ClickButton("SpeedButton4");
        QVERIFY(QTest::qWaitForWindowExposed(form_->plotWindow()));
    }
    void Run() { ClickButton("SpeedButton6"); }
    QString ToolTip() const { return Control<QLineEdit>("Edit6")->toolTip(); }
    // The tooltip as the user reads it.
    QString ToolTipText() const { return QTextDocumentFragment::fromHtml(ToolTip()).toPlainText(); }
    // Every line of the run's summary and every warning, in `text`.
    static void VerifyShowsRun(const QString& text, const kardel::RunReportWithWarnings& run)
    {
        for (const kardel::ReportLine& line : kardel::RunReportLines(run.report)) {
            QVERIFY2(text.contains(QString::fromStdString(line.label)), line.label.c_str());
            QVERIFY2(text.contains(QString::fromStdString(line.text)), line.text.c_str());
        }
        for (const kardel::FitWarning& warning : run.warnings) {
            const std::string sentence = kardel::WarningSentence(warning, run.maxGamma);
            QVERIFY2(text.contains(QString::fromStdString(sentence)), sentence.c_str());
        }
    }
    // The tooltip of a value typed into the table: the value, then what it measures, and no run.
    void VerifyPlainToolTip() const
    {
        QCOMPARE(ToolTip().section(QLatin1Char('\n'), 0, 0), FitError());
        QVERIFY(!ToolTip().contains(QLatin1String(kardel::kRunSummaryHeadingText)));
    }

private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    void init() { QVERIFY(CreateForm()); }
    void cleanup() { DestroyForm(); }

    // Refine from a model typed into the table, on a file where Run ends at a negative
    // contribution: one start, a lower Fit Error than Run's, and the panel says it was a
    // refinement; Run's digits stay as they were.
    void refineFromATypedModelReachesBelowRunAndSaysSo()
    {
        using namespace kardel;
        ShowPlot();
        LoadSample("tests/fixtures/refine-beats-run.out");
        ClickCell(kCheckColumn, kExponentialRow);
        Run();
        QCOMPARE(FitError(), QStringLiteral("0.00268"));
        QCOMPARE(cell(kCcColumn, kSphericalRow), QStringLiteral("-4.53539"));
        const struct {
            int col, row;
            const char* text;
        } typed[] = {{kCcColumn, kNuggetRow, "0.3"},      {kCcColumn, kSphericalRow, "4"},
                     {kRangeColumn, kSphericalRow, "200"}, {kCcColumn, kExponentialRow, "4"},
                     {kRangeColumn, kExponentialRow, "400"}};
        for (const auto& t : typed) TypeCell(t.col, t.row, QString::fromLatin1(t.text));
        QCOMPARE(FitError(), QStringLiteral("0.08190"));
        ui_->messages.clear();
        ClickButton("RefineButton");
        QCOMPARE(FitError(), QStringLiteral("0.00255"));
        QCOMPARE(cell(kCcColumn, kSphericalRow), QStringLiteral("3.33389"));
        QCOMPARE(ui_->messages, (kardel::test::Strings{kFinishedText}));
        QCOMPARE(form_->runController().lastSummary().startsMade, 1);
        QVERIFY(Panel()->plainText().contains(QLatin1String(kRefinementStartsText)));
        // Refine again from the refined model: nothing lower to reach.
        ClickButton("RefineButton");
        QCOMPARE(FitError(), QStringLiteral("0.00255"));
        // An incomplete model is refused with a message, the table left as it is.
        TypeCell(kRangeColumn, kSphericalRow, QStringLiteral("-1"));
        ui_->messages.clear();
        ClickButton("RefineButton");
        QCOMPARE(ui_->messages, (kardel::test::Strings{kRefineNeedsModelText}));
        QCOMPARE(cell(kRangeColumn, kSphericalRow), QStringLiteral("-1"));
    }

    // The Residuals tab follows the model shown: after a run its table holds a row per lag of
    // non-zero distance; Ctrl+C copies it tab-separated; an incomplete model has none.
    void residualTableFollowsTheModelAndCopiesAsTabSeparatedText()
    {
        using namespace kardel;
        ShowPlot();
        LoadSample("tests/fixtures/exact-model.out");
        Run();
        ResidualView* view = form_->plotWindow()->residualView();
        QVERIFY(view->rows().has_value());
        const QStringList lines = view->tableText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.front(), QStringLiteral("lag\tdistance\tvalue\tmodel\tresidual\tpairs"));
        QCOMPARE(lines.size(), static_cast<qsizetype>(view->rows()->size()) + 1);
        QCOMPARE(lines[1].split(QLatin1Char('\t')).size(), 6);
        auto* table = view->findChild<QTableWidget*>(QStringLiteral("ResidualTable"));
        QVERIFY(table != nullptr);
        auto* tabs = form_->plotWindow()->findChild<QTabWidget*>(QStringLiteral("PlotTabs"));
        tabs->setCurrentIndex(1);  // the tab draws its table when it shows
        QCOMPARE(table->rowCount(), static_cast<int>(view->rows()->size()));
        form_->plotWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_->plotWindow()));
        table->setFocus();
        QApplication::clipboard()->clear();
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), view->tableText());
        // Under weighted least squares the weighted residual joins the table.
        auto* method = Control<QComboBox>("ComboBox2");
        method->setCurrentIndex(1);
        emit method->activated(1);
        QVERIFY(view->tableText().startsWith(QStringLiteral("lag\tdistance\tvalue\tmodel\tresidual\tweighted\tpairs\n")));
        ClickCell(kCheckColumn, kGaussianRow);  // ticked without values
        QVERIFY(!view->rows().has_value());
        QVERIFY(view->tableText().isEmpty());
    }

    // Keep for comparison pins the table's model: a dashed curve with its own legend entry and
    // Fit Error stays beside the next models, both criteria of both models side by side in the
    // panel, until Clear comparison; an incomplete model is not kept.
    void keptModelIsDrawnDashedAndComparedUntilCleared()
    {
        using namespace kardel;
        ShowPlot();
        LoadSample("tests/fixtures/refine-beats-run.out");
        ClickCell(kCheckColumn, kExponentialRow);
        Run();
        const QString runError = FitError();
        auto* plot = form_->plotWindow();
        QTest::mouseClick(plot->findChild<QPushButton*>(QStringLiteral("KeepForComparisonButton")), Qt::LeftButton);
        QVERIFY(form_->keptModel().has_value());
        const auto kept = [plot]() -> QLineSeries* {
            for (QAbstractSeries* series : plot->chart()->series())
                if (series->objectName() == QLatin1String("KeptModelSeries")) return qobject_cast<QLineSeries*>(series);
            return nullptr;
        };
        QVERIFY(kept() != nullptr);
        QCOMPARE(kept()->pen().style(), Qt::DashLine);
        QCOMPARE(kept()->name(), QStringLiteral("Kept model, Least Square ") + runError);
        // Another model in the table: the kept curve stays, the panel compares the two.
        const struct {
            int col, row;
            const char* text;
        } typed[] = {{kCcColumn, kNuggetRow, "0.3"},      {kCcColumn, kSphericalRow, "4"},
                     {kRangeColumn, kSphericalRow, "200"}, {kCcColumn, kExponentialRow, "4"},
                     {kRangeColumn, kExponentialRow, "400"}};
        for (const auto& t : typed) TypeCell(t.col, t.row, QString::fromLatin1(t.text));
        ClickButton("RefineButton");
        QVERIFY(kept() != nullptr);
        const QString text = Panel()->plainText();
        QVERIFY(text.startsWith(QLatin1String(kComparisonHeadingText)));
        // The panel's table in one line: the criterion, this model's value, the kept one's.
        const QString line = QString(text).replace(QChar(0xA0), QLatin1Char(' ')).simplified();
        QVERIFY2(line.contains(QStringLiteral("Least Square 0.00255 ") + runError), qPrintable(line.left(200)));
        QVERIFY(text.contains(QLatin1String(kWeightedLeastSquaresText)));
        QTest::mouseClick(plot->findChild<QPushButton*>(QStringLiteral("ClearComparisonButton")), Qt::LeftButton);
        QVERIFY(kept() == nullptr);
        QVERIFY(!Panel()->plainText().contains(QLatin1String(kComparisonHeadingText)));
        ClickCell(kCheckColumn, kGaussianRow);  // ticked without values
        ui_->messages.clear();
        QTest::mouseClick(plot->findChild<QPushButton*>(QStringLiteral("KeepForComparisonButton")), Qt::LeftButton);
        QCOMPARE(ui_->messages, (kardel::test::Strings{kNothingToKeepText}));
        QVERIFY(!form_->keptModel().has_value());
    }

    void beforeARunThePanelSaysThereIsNone()
    {
        ShowPlot();
        QVERIFY(!Panel()->hasRun());
        QCOMPARE(Panel()->plainText(), QString::fromLatin1(kardel::kNoRunSummaryText));
        // Beside the chart, which keeps most of the window.
        const QWidget* chart = form_->plotWindow()->findChild<QWidget*>(QStringLiteral("ChartView"));
        QVERIFY(Panel()->isVisible());
        QVERIFY(Panel()->geometry().left() > chart->geometry().right() - 1);
        QVERIFY(chart->width() > Panel()->width());
        LoadSample("examples/spherical-18.out");
        QVERIFY(!Panel()->hasRun());
        QVERIFY(!ToolTip().contains(QLatin1String(kardel::kRunSummaryHeadingText)));
    }

    void aRunShowsTheCountsOfItsStartsInThePanelAndTheTooltip()
    {
        // The exact model under nugget and spherical: 12 of 14 starts reach it, the starts from
        // lags 2 and 3 end where the update breaks down (as kardel-fit reports it).
        LoadSample("tests/fixtures/exact-model.out");
        Run();
        QCOMPARE(ui_->messages.back(), std::string("Finished excutation of KDL"));
        QVERIFY(form_->lastRunReport().has_value());
        const kardel::RunReport& report = form_->lastRunReport()->report;
        QCOMPARE(report.startsMade, 14);
        QCOMPARE(report.startsAtBest, 12);
        QCOMPARE(report.bestStartLags, (std::vector<std::int32_t>{1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
        QCOMPARE(report.ends.converged, 12);
        QCOMPARE(report.ends.updateBrokeDown, 2);
        QCOMPARE(report.bestError, form_->runController().lastSummary().bestError);
        QVERIFY(report.quality.has_value());
        QVERIFY(report.seconds > 0);

        // The tooltip: the value and what it measures, then the summary.
        QVERIFY2(ToolTipText().startsWith(FitError() + QLatin1Char('\n') + QStringLiteral("Least Square: ")),
                 qPrintable(ToolTipText()));
        VerifyShowsRun(ToolTipText(), *form_->lastRunReport());
        QVERIFY(ToolTipText().contains(QStringLiteral("14 made, 12 reached the best (start lags 1 4 5 6")));

        // A plot opened after the run shows it beside the chart.
        ShowPlot();
        QVERIFY(Panel()->hasRun());
        VerifyShowsRun(Panel()->plainText(), *form_->lastRunReport());
        QVERIFY(Panel()->plainText().contains(QLatin1String(kardel::kNoWarningsText)));
    }

    void theWarningsOnTheBestModelAreListed_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("sphericalAlone");
        QTest::addColumn<std::vector<FitWarningKind>>("kinds");
        QTest::newRow("falling variogram") << QStringLiteral("tests/fixtures/warn-decreasing.out") << false
                                           << std::vector<FitWarningKind>{FitWarningKind::NegativeContribution,
                                                                          FitWarningKind::NonPositiveSill,
                                                                          FitWarningKind::RangeBeyondData};
        QTest::newRow("falling under a spherical alone")
            << QStringLiteral("tests/fixtures/warn-decreasing.out") << true
            << std::vector<FitWarningKind>{FitWarningKind::RangeBelowFirstLag};
        QTest::newRow("sample without warnings") << QStringLiteral("examples/spherical-18.out") << false
                                                 << std::vector<FitWarningKind>{};
    }

    void theWarningsOnTheBestModelAreListed()
    {
        QFETCH(QString, file);
        QFETCH(bool, sphericalAlone);
        QFETCH(std::vector<FitWarningKind>, kinds);
        ShowPlot();
        LoadSample(qPrintable(file));
        if (sphericalAlone) ClickCell(1, 1);  // nugget unticked
        Run();
        QVERIFY(form_->lastRunReport().has_value());
        std::vector<FitWarningKind> found;
        for (const kardel::FitWarning& w : form_->lastRunReport()->warnings) found.push_back(w.kind);
        QVERIFY(found == kinds);
        VerifyShowsRun(Panel()->plainText(), *form_->lastRunReport());
        VerifyShowsRun(ToolTipText(), *form_->lastRunReport());
        QCOMPARE(Panel()->plainText().contains(QLatin1String(kardel::kNoWarningsText)), kinds.empty());
    }

    void aLoadClearsTheSummaryAndTheNextRunShowsItsOwn()
    {
        ShowPlot();
        Load(kFiveLags);
        Run();
        QCOMPARE(form_->lastRunReport()->report.startsMade, 4);
        QVERIFY(Panel()->hasRun());

        // The summary belongs to the lags before: gone from the panel and the tooltip.
        LoadSample("tests/fixtures/exact-model.out");
        QVERIFY(!form_->lastRunReport().has_value());
        QVERIFY(!Panel()->hasRun());
        QVERIFY(!ToolTip().contains(QLatin1String(kardel::kRunSummaryHeadingText)));

        // While the next run computes the panel says so and shows no summary; at its end, that run's.
        bool panelEmptyDuringRun = false;
        QString textDuringRun;
        When([&] { return RunIterating(); }, [&] {
            panelEmptyDuringRun = !Panel()->hasRun();
            textDuringRun = Panel()->plainText();
        });
        Run();
        QVERIFY(panelEmptyDuringRun);
        QCOMPARE(textDuringRun, QString::fromLatin1(kardel::kRunInProgressText));
        QCOMPARE(form_->lastRunReport()->report.startsMade, 14);
        VerifyShowsRun(Panel()->plainText(), *form_->lastRunReport());
        VerifyShowsRun(ToolTipText(), *form_->lastRunReport());
    }

    void aTypedValueLeavesTheSummaryInThePanelOnly()
    {
        ShowPlot();
        Load(kFiveLags);
        Run();
        QVERIFY(ToolTip().contains(QLatin1String(kardel::kRunSummaryHeadingText)));
        TypeCell(2, 1, QStringLiteral("0.1"));
        VerifyPlainToolTip();
        // The panel still tells of the last run on these lags.
        QVERIFY(Panel()->hasRun());
        VerifyShowsRun(Panel()->plainText(), *form_->lastRunReport());
    }

    void aCancelledRunReportsTheStartsItMade()
    {
        form_->setRunJobs(2);  // pooled, and long enough to act while it computes, however loaded the machine
        ShowPlot();
        LoadSample("examples/lags-200.out");
        When([&] { return StartsCombined() >= 1; }, [&] { ClickButton("SpeedButton6"); });
        Run();
        QCOMPARE(ui_->messages.back(), std::string("Canceled by User!"));
        const kardel::FitSummary& summary = form_->runController().lastSummary();
        QVERIFY(form_->lastRunReport().has_value());
        const kardel::RunReport& report = form_->lastRunReport()->report;
        QCOMPARE(report.startsMade, summary.startsMade);
        int cancelled = 0;
        for (const kardel::StartRecord& start : summary.starts) cancelled += start.end == kardel::StartEnd::Cancelled;
        QCOMPARE(report.ends.cancelled, cancelled);
        QVERIFY(Panel()->plainText().contains(QStringLiteral("cancelled %1").arg(cancelled)));
        VerifyShowsRun(ToolTipText(), *form_->lastRunReport());
    }

    void aRunEndedByAnErrorLeavesTheNoteOfNoRun()
    {
        ShowPlot();
        // Weighted least squares from a spherical sill of 0 (the Gamma of entry 1) divides by zero.
        Load("zero sill\n1 1 1 10\n2 2 0 20\n");
        ClickCell(1, 1);
        auto* method = Control<QComboBox>("ComboBox2");
        method->setFocus();
        QTest::keyClick(method, Qt::Key_Down);
        Run();
        QCOMPARE(ui_->errors.back(), std::string("Floating point division by zero"));
        QVERIFY(!form_->lastRunReport().has_value());
        QCOMPARE(Panel()->plainText(), QString::fromLatin1(kardel::kNoRunSummaryText));
    }

    void aRunThatMakesNoStartLeavesNoSummary()
    {
        ShowPlot();
        Load(kFiveLags);
        ClickCell(1, 1);
        ClickCell(1, 2);  // nothing ticked
        Run();
        QCOMPARE(ui_->messages.back(), std::string("Please Select Variogram Model(s)"));
        QVERIFY(!form_->lastRunReport().has_value());
        QVERIFY(!Panel()->hasRun());
        QCOMPARE(Panel()->plainText(), QString::fromLatin1(kardel::kNoRunSummaryText));
    }
};

QTEST_MAIN(RunSummaryTest)
#include "tst_RunSummary.moc"
