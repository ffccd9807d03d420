// The Experimental variogram window, driven through the main window: a point data file opens
// it, its variograms go on to the main window or the Directions window, a setting changed during
// a computation or a Cancel leaves no stale result, bad settings show in the red line only, Save
// writes files that read back, and a drag on the map turns a direction.
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <clocale>
#include <cmath>

#include "core/io/GamvFiles.h"
#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"
#include "gui/DirectionsWindow.h"
#include "gui/VariogramWindow.h"
#include "shell/DirectionsTable.h"
#include "shell/LoadCommand.h"
#include "tests/gui/FormFixture.h"

using kardel::VariogramWindow;

namespace {

// Points on a 16 x 16 grid of spacing 10 whose values vary fast along x and slowly along y, a
// text column in front.
QByteArray GridPoints(int side = 16)
{
    QByteArray csv = "id,east,north,grade\n";
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            csv += QStringLiteral("p%1,%2,%3,%4\n")
                       .arg(i + side * j)
                       .arg(10 * i)
                       .arg(10 * j)
                       .arg(std::sin(0.9 * i) + 0.1 * j + 0.05 * ((i * 7 + j * 3) % 5), 0, 'f', 5)
                       .toUtf8();
    return csv;
}

} // namespace

class VariogramWindowTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private:
    VariogramWindow* Vario() const { return form_->variogramWindow(); }

    // Opens the grid points as a user does: Browse in the main window.
    void OpenGridPoints(int side = 16)
    {
        Load(GridPoints(side), QStringLiteral("points.csv"));
        QVERIFY(Vario() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(Vario()));
        Vario()->setJobs(2);
    }
    void WaitForResult(int redraws = 1)
    {
        QTRY_VERIFY_WITH_TIMEOUT(Vario()->redrawCount() >= redraws && !Vario()->computing(), 10000);
    }
    void SetDirection(int row, const QString& azimuth, const QString& tolerance)
    {
        Vario()->directionsTable->item(row, 0)->setText(azimuth);
        Vario()->directionsTable->item(row, 1)->setText(tolerance);
    }

private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    void init() { QVERIFY(CreateForm()); }
    void cleanup() { DestroyForm(); }

    void aDataFileOpensTheWindowWithItsColumnsSummaryAndDefaults()
    {
        OpenGridPoints();
        // No variogram was loaded in the main window and no message box stood in the way.
        QVERIFY(ui_->messages.empty());
        QVERIFY(form_->data().lags.count() == 0);
        QCOMPARE(Vario()->xBox->currentText(), QStringLiteral("east"));
        QCOMPARE(Vario()->yBox->currentText(), QStringLiteral("north"));
        QCOMPARE(Vario()->tailBox->currentText(), QStringLiteral("grade"));
        QCOMPARE(Vario()->zBox->currentIndex(), 0);
        QVERIFY2(Vario()->summaryLabel->text().startsWith(QStringLiteral("256 points \u00b7 x 0 \u2013 150, y 0 \u2013 150")),
                 qPrintable(Vario()->summaryLabel->text()));
        // A third of the diagonal (212.1) in 15 classes.
        QCOMPARE(Vario()->lagCountEdit->text(), QStringLiteral("15"));
        QCOMPARE(Vario()->cutoffEdit->text(), QStringLiteral("70.71"));
        QCOMPARE(Vario()->directionsTable->rowCount(), 1);
        WaitForResult();
        QCOMPARE(Vario()->result()->blocks.size(), std::size_t{1});
        QCOMPARE(Vario()->result()->blocks[0].lags.size(), std::size_t{17});
        QVERIFY(Vario()->result()->map.has_value());
        QVERIFY(Vario()->problemLabel->text().isEmpty());
        // Every control says what it is for.
        for (QWidget* w : Vario()->findChildren<QWidget*>())
            if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPushButton*>(w)) &&
                !w->objectName().isEmpty())
                QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
    }

    void oneDirectionLoadsItsBlockIntoTheMainWindowReadyToRun()
    {
        OpenGridPoints();
        WaitForResult();
        Vario()->useButton->click();
        QCOMPARE(ui_->messages, (kardel::test::Strings{kardel::kFileLoadedText}));
        QCOMPARE(form_->fileBlocks().size(), std::size_t{1});
        // The lags are those of the variogram computed, as its file in gamv's layout loads them.
        kardel::VariogramData expected;
        kardel::test::RecordingUi quiet;
        QVERIFY(kardel::LoadInputBytes(kardel::FormatGamvOutput(Vario()->result()->blocks), expected, quiet));
        QCOMPARE(form_->data().lags.count(), expected.lags.count());
        QVERIFY(expected.lags.count() > 10);
        QCOMPARE(form_->data().maxGammaLag.gamma, expected.maxGammaLag.gamma);
        // Run fits it at once.
        form_->setRunJobs(2);
        ClickButton("SpeedButton6");
        bool number = false;
        FitError().toDouble(&number);
        QVERIFY2(number, qPrintable(FitError()));
    }

    void severalDirectionsOpenTheDirectionsWindowWithTheirRolesAndAngles()
    {
        OpenGridPoints();
        SetDirection(0, QStringLiteral("30"), QStringLiteral("22.5"));
        Vario()->addDirectionButton->click();  // 120: across the first
        Vario()->addDirectionButton->click();  // 30 again, from the current row (120) turned
        Vario()->directionsTable->item(2, 0)->setText(QStringLiteral("75"));
        Vario()->recomputeNow();
        QCOMPARE(Vario()->directionsTable->item(1, 0)->text(), QStringLiteral("120"));
        WaitForResult();
        QCOMPARE(Vario()->result()->blocks.size(), std::size_t{3});
        Vario()->useButton->click();
        kardel::DirectionsWindow* directions = form_->directionsWindow();
        QVERIFY(directions != nullptr && directions->isVisible());
        QCOMPARE(directions->blocks().size(), std::size_t{3});
        QCOMPARE(RoleBoxes()[0]->currentIndex(), kardel::ItemOfRole(kardel::Role::Major));
        QCOMPARE(RoleBoxes()[1]->currentIndex(), kardel::ItemOfRole(kardel::Role::Minor));
        QCOMPARE(RoleBoxes()[2]->currentIndex(), kardel::ItemOfRole(std::nullopt));
        QVERIFY(directions->roles().valid());
        QVERIFY(directions->data() != nullptr);
        QCOMPARE(InDirections<QLineEdit>("Ang1Edit")->text(), QStringLiteral("30"));
    }

    void threeDimensionalDataTakesDipsAndAVerticalDirectionBecomesVertical()
    {
        QByteArray csv = "x,y,z,v\n";
        for (int k = 0; k < 6; ++k)
            for (int j = 0; j < 6; ++j)
                for (int i = 0; i < 6; ++i)
                    csv += QStringLiteral("%1,%2,%3,%4\n").arg(10 * i).arg(10 * j).arg(2 * k).arg(std::cos(i + 0.3 * j) + k, 0, 'f', 4).toUtf8();
        Load(csv, QStringLiteral("cube.csv"));
        QVERIFY(Vario() != nullptr);
        Vario()->setJobs(2);
        QCOMPARE(Vario()->zBox->currentText(), QStringLiteral("z"));
        QVERIFY(!Vario()->directionsTable->isColumnHidden(4));
        const QStringList rows[] = {{"0", "22.5", "1e21", "0", "22.5", "1e21"},
                                    {"90", "22.5", "1e21", "0", "22.5", "1e21"},
                                    {"0", "90", "1e21", "90", "22.5", "1e21"}};
        Vario()->addDirectionButton->click();
        Vario()->addDirectionButton->click();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 6; ++c) Vario()->directionsTable->item(r, c)->setText(rows[r][c]);
        Vario()->recomputeNow();
        QVERIFY2(Vario()->problemLabel->text().isEmpty(), qPrintable(Vario()->problemLabel->text()));
        WaitForResult();
        QCOMPARE(Vario()->result()->blocks[2].direction.dip, 90.0);
        Vario()->useButton->click();
        kardel::DirectionsWindow* directions = form_->directionsWindow();
        QVERIFY(directions != nullptr);
        QCOMPARE(RoleBoxes()[1]->currentIndex(), kardel::ItemOfRole(kardel::Role::Minor));
        QCOMPARE(RoleBoxes()[2]->currentIndex(), kardel::ItemOfRole(kardel::Role::Vertical));
        QVERIFY(directions->roles().valid());
    }

    void aSettingChangedDuringAComputationShowsOnlyTheNewSettings()
    {
        OpenGridPoints(60);  // 3,600 points
        WaitForResult();
        const int before = Vario()->redrawCount();
        Vario()->recomputeNow();
        QVERIFY(Vario()->computing());
        // Typed while the first computation runs: it is cancelled, the new one is shown.
        Vario()->lagCountEdit->setText(QStringLiteral("5"));
        Vario()->recomputeNow();
        QVERIFY(Vario()->computing());
        WaitForResult(before + 1);
        QTest::qWait(300);  // a stale result, were one to come, has come by now
        QCOMPARE(Vario()->redrawCount(), before + 1);
        QCOMPARE(Vario()->result()->blocks[0].lags.size(), std::size_t{7});
        QVERIFY(Vario()->problemLabel->text().isEmpty());
    }

    void cancelStopsTheComputationAndKeepsTheLastPicture()
    {
        OpenGridPoints(60);
        WaitForResult();
        const int before = Vario()->redrawCount();
        Vario()->lagCountEdit->setText(QStringLiteral("8"));
        Vario()->recomputeNow();
        QVERIFY(Vario()->cancelButton->isEnabled());
        Vario()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Vario()));
        QTest::keyClick(Vario()->typeBox, Qt::Key_Escape);  // Esc: Cancel
        QVERIFY(!Vario()->computing());
        QVERIFY(!Vario()->cancelButton->isEnabled());
        QCOMPARE(Vario()->statusLabel->text(), QString::fromLatin1(kardel::kCancelledText));
        QTest::qWait(300);
        QCOMPARE(Vario()->redrawCount(), before);
        QCOMPARE(Vario()->result()->blocks[0].lags.size(), std::size_t{17});  // the picture before
        // A change computes again.
        Vario()->lagCountEdit->setText(QStringLiteral("9"));
        WaitForResult(before + 1);
        QCOMPARE(Vario()->result()->blocks[0].lags.size(), std::size_t{11});
    }

    void badSettingsShowInTheRedLineAndNoMessageBox()
    {
        OpenGridPoints();
        WaitForResult();
        const int before = Vario()->redrawCount();
        struct Case {
            const char* name;
            std::function<void()> change;
            const char* problem;
        };
        const Case cases[] = {
            {"width 0",
             [&] {
                 Vario()->ruleBox->setCurrentIndex(1);
                 Vario()->widthEdit->setText(QStringLiteral("0"));
             },
             "width"},
            {"a column of text", [&] { Vario()->tailBox->setCurrentIndex(0); },
             "The variable column 'id' is not numeric: "},
            {"a lag distance being typed", [&] { Vario()->lagDistanceEdit->setText(QStringLiteral("1.")); }, ""},
            {"a tolerance of 200", [&] { Vario()->directionsTable->item(0, 1)->setText(QStringLiteral("200")); }, "[0, 180]"},
        };
        for (const Case& c : cases) {
            Vario()->ruleBox->setCurrentIndex(0);
            Vario()->tailBox->setCurrentIndex(3);
            Vario()->lagDistanceEdit->setText(QStringLiteral("10"));
            Vario()->directionsTable->item(0, 1)->setText(QStringLiteral("90"));
            c.change();
            Vario()->recomputeNow();
            QVERIFY2(Vario()->problemLabel->text().contains(QString::fromLatin1(c.problem)),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, Vario()->problemLabel->text())));
            QCOMPARE(Vario()->problemLabel->isVisible(), *c.problem != '\0');
            QVERIFY(ui_->messages.empty());
            QVERIFY(ui_->errors.empty());
            WaitForResult();
        }
        // The last good picture stays while the settings cannot be computed, and the window goes on.
        QVERIFY(Vario()->redrawCount() > before);
        QVERIFY(Vario()->result().has_value());
    }

    void saveWritesTheVariogramsAndAParameterFileThatRepeatsTheRun()
    {
        OpenGridPoints();
        SetDirection(0, QStringLiteral("0"), QStringLiteral("22.5"));
        Vario()->addDirectionButton->click();
        Vario()->recomputeNow();
        WaitForResult();
        ui_->saveAnswers.push_back(kardel::SaveAnswer{dir_->filePath(QStringLiteral("run")), 1});
        Vario()->saveButton->click();
        const std::string out = dir_->filePath(QStringLiteral("run.out")).toStdString();
        const std::string par = dir_->filePath(QStringLiteral("run.par")).toStdString();
        QCOMPARE(kardel::ReadWholeFile(out), kardel::FormatGamvOutput(Vario()->result()->blocks));
        QCOMPARE(kardel::ReadVariogramBlocks(kardel::ReadWholeFile(out)).size(), std::size_t{2});
        const kardel::GamvParameters p = kardel::ReadGamvParameters(par);
        QCOMPARE(p.dataFile, std::string("points.csv"));  // beside the parameter file
        QCOMPARE(p.outputFile, std::string("run.out"));
        QCOMPARE(p.options.directions, Vario()->setup().options.directions);
        QCOMPARE(p.options.lagDistance, Vario()->setup().options.lagDistance);
        QCOMPARE(p.variableColumns, std::vector<int>{4});

        // The parameter file opened again gives the same settings and the same variograms.
        const std::vector<kardel::ExperimentalBlock> saved = Vario()->result()->blocks;
        Vario()->directionsTable->setRowCount(0);
        Vario()->lagCountEdit->setText(QStringLiteral("3"));
        Vario()->openGamvParameters(QString::fromStdString(par));
        QCOMPARE(Vario()->directionsTable->rowCount(), 2);
        WaitForResult(Vario()->redrawCount() + 1);
        QVERIFY(Vario()->result()->blocks == saved);
    }

    void aDragOnTheMapSetsTheCurrentDirectionsAzimuth()
    {
        OpenGridPoints();
        SetDirection(0, QStringLiteral("0"), QStringLiteral("22.5"));
        WaitForResult();
        kardel::VariogramMapView* map = Vario()->mapView;
        const QPoint centre = map->gridRect().center().toPoint();
        QTest::mousePress(map, Qt::LeftButton, {}, centre + QPoint(40, -40));  // north-east: 45
        QCOMPARE(Vario()->directionsTable->item(0, 0)->text(), QStringLiteral("45"));
        const QPoint east = centre + QPoint(40, 0);
        QMouseEvent drag(QEvent::MouseMove, east, map->mapToGlobal(east), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(map, &drag);
        QTest::mouseRelease(map, Qt::LeftButton, {}, east);
        const double azimuth = Vario()->directionsTable->item(0, 0)->text().toDouble();
        QCOMPARE(azimuth, 90.0);
        const QPoint southWest = centre + QPoint(-30, 30);  // the same line as north-east
        QCOMPARE(map->azimuthAt(southWest).value_or(-1), 45.0);
        WaitForResult(Vario()->redrawCount() + 1);
        QCOMPARE(Vario()->result()->blocks[0].direction.azimuth, azimuth);
    }

    void escapeEndsAnEditOfTheDirectionsWhileNothingComputes()
    {
        OpenGridPoints();
        WaitForResult();
        QTableWidget* table = Vario()->directionsTable;
        table->setFocus();
        table->setCurrentCell(0, 0);
        QTest::keyClick(table, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(qobject_cast<QLineEdit*>(editor) != nullptr);
        QTest::keyClicks(editor, QStringLiteral("45"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("0"));
        QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()) == nullptr);
    }

    void aVariogramFileStillLoadsInTheMainWindow()
    {
        Load(kardel::test::kFiveLags, QStringLiteral("five.csv"));
        QVERIFY(Vario() == nullptr);
        QCOMPARE(ui_->messages, (kardel::test::Strings{kardel::kFileLoadedText}));
    }
};

QTEST_MAIN(VariogramWindowTest)
#include "tst_VariogramWindow.moc"
