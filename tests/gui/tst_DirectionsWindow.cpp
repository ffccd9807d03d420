// The block choice of a file of several blocks and the Directions window, driven through the
// main window: a picked block behaves as a file holding it alone; roles, the typed fit error, a
// run to its end, the export and the plot of the directions.
#include <QChart>
#include <QCheckBox>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <tuple>

#include "gui/BlockPickDialog.h"
#include "gui/DirectionsWindow.h"
#include "gui/PlotWindow.h"
#include "gui/RunSummaryPanel.h"
#include "shell/DirectionsTable.h"
#include "tests/gui/FormFixture.h"

using kardel::BlockChoice;
using kardel::Role;
using kardel::SaveAnswer;

namespace {

// Three blocks as a variogram program writes them; the second, saved alone, is kSecondBlock.
constexpr char kThreeBlocks[] =
    "Semivariogram direction 1\n1 0 0 50\n2 10 0.40 100\n3 20 0.70 120\n4 30 0.90 110\n5 40 1.00 90\n"
    "Semivariogram direction 2\n1 0 0 40\n2 10 0.80 80\n3 20 1.05 90\n4 30 1.10 70\n"
    "Semivariogram direction 3\n1 0 0 30\n2 3 0.50 60\n3 6 0.90 50\n";
// Must stay byte for byte the second block of kThreeBlocks: the first test loads both and expects
// equal errors and cells, so an edit to one needs the same edit in the other.
constexpr char kSecondBlock[] = "Semivariogram direction 2\n1 0 0 40\n2 10 0.80 80\n3 20 1.05 90\n4 30 1.10 70\n";

} // namespace

class DirectionsWindowTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private:
    // Types into a cell of the Directions window's table and commits the edit with Enter.
    void TypeDirectionsCell(int col, int row, const QString& text)
    {
        kardel::StringGrid* grid = DirectionsGrid();
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(col, row).center());
        QTest::keyClicks(grid, text);
        QTest::keyClick(grid, Qt::Key_Return);
    }
    void ChooseRole(int block, int item)
    {
        auto* box = InDirections<QComboBox>(qPrintable(QStringLiteral("RoleBox%1").arg(block)));
        box->setCurrentIndex(item);
        emit box->activated(item);
    }
    // Opens the Directions window with every block of kThreeBlocks, from the block dialog.
    void OpenThreeDirections()
    {
        form_->setBlockChooser([](const std::vector<kardel::VariogramBlock>&) {
            return BlockChoice{BlockChoice::Kind::Directions, 0};
        });
        Load(kThreeBlocks, QStringLiteral("three.out"));
        QVERIFY(Directions() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(Directions()));
        Directions()->setRunJobs(2);
    }
    // The roles of kThreeBlocks as its titles say: Major, Minor, Vertical.
    void GiveTheThreeRoles()
    {
        ChooseRole(2, 2);
        ChooseRole(3, 3);
    }

private slots:
    // Fixes "." as the decimal separator for texts such as 0.40. It has to happen here, after the
    // application object exists, since on Unix creating that object applies the system's locale.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    // When this check fails, Qt Test skips the test function, so no test runs against a window
    // that was not made.
    void init() { QVERIFY(CreateForm()); }
    void cleanup() { DestroyForm(); }

    void theDialogListsTheBlocksAndAPickedBlockIsThatFileAlone()
    {
        // The file of the second block alone: its Fit Error and its run.
        Load(kSecondBlock, QStringLiteral("second.out"));
        TypeCell(2, 1, QStringLiteral("0.1"));
        TypeCell(2, 2, QStringLiteral("1"));
        TypeCell(3, 2, QStringLiteral("18"));
        const QString typedAlone = FitError();
        QVERIFY(typedAlone != QStringLiteral("?"));
        ClickButton("SpeedButton6");
        QTRY_VERIFY(!form_->runActive());
        const QString runAlone = FitError();
        const QStringList cellsAlone{cell(2, 1), cell(2, 2), cell(3, 2)};

        // The file of three blocks: the real dialog, answered by a click on its second line.
        QStringList listed;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<kardel::BlockPickDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->objectName(), QStringLiteral("BlockPickDialog"));
            for (int i = 0; i < dialog->blockList->count(); ++i) listed << dialog->blockList->item(i)->text();
            dialog->blockList->setCurrentRow(1);
            QTest::mouseClick(dialog->loadButton, Qt::LeftButton);
        });
        ui_->messages.clear();
        Load(kThreeBlocks, QStringLiteral("three.out"));
        QCOMPARE(listed, (QStringList{"1  Semivariogram direction 1  (5 lags, 470 pairs)",
                                      "2  Semivariogram direction 2  (4 lags, 280 pairs)",
                                      "3  Semivariogram direction 3  (3 lags, 140 pairs)"}));
        QCOMPARE(ui_->messages, kardel::test::Strings{"File is Loaded Successfully."});
        QCOMPARE(form_->data().lags.count(), 4);

        TypeCell(2, 1, QStringLiteral("0.1"));
        TypeCell(2, 2, QStringLiteral("1"));
        TypeCell(3, 2, QStringLiteral("18"));
        QCOMPARE(FitError(), typedAlone);
        ClickButton("SpeedButton6");
        QTRY_VERIFY(!form_->runActive());
        QCOMPARE(FitError(), runAlone);
        QCOMPARE((QStringList{cell(2, 1), cell(2, 2), cell(3, 2)}), cellsAlone);

        // Cancel loads nothing; the Directions button still knows the blocks.
        form_->setBlockChooser([](const std::vector<kardel::VariogramBlock>&) { return BlockChoice{}; });
        Load(kThreeBlocks, QStringLiteral("three.out"));
        QCOMPARE(form_->data().lags.count(), 0);
        QCOMPARE(form_->fileBlocks().size(), std::size_t{3});
        ClickButton("DirectionsButton");
        QVERIFY(Directions() != nullptr);
        QCOMPARE(RoleBoxes().size(), std::size_t{3});
    }

    void rolesAreCheckedAndTheTypedErrorIsShownPerDirection()
    {
        OpenThreeDirections();
        QCOMPARE(Directions()->objectName(), QStringLiteral("DirectionsWindow"));
        QVERIFY(InDirections<QLabel>("RoleProblemLabel")->isHidden());
        // By default the first block is Major and the others are unused: the user gives the roles.
        for (std::size_t block = 0; block < 3; ++block)
            QCOMPARE(RoleBoxes()[block]->currentIndex(), block == 0 ? 1 : 0);
        QCOMPARE(DirectionsGrid()->cell(kardel::RangeColumnOf(Role::Vertical), 0), QStringLiteral("(no Vertical)"));
        GiveTheThreeRoles();
        QCOMPARE(DirectionsGrid()->cell(kardel::RangeColumnOf(Role::Vertical), 0), QStringLiteral("a Vertical"));

        // Two blocks Major: said in the window, Run says it again and computes nothing.
        ChooseRole(2, 1);
        QVERIFY(!InDirections<QLabel>("RoleProblemLabel")->isHidden());
        QVERIFY(InDirections<QLabel>("RoleProblemLabel")->text().contains(QStringLiteral("Major is given to blocks 1 and 2")));
        QVERIFY(Directions()->data() == nullptr);
        QCOMPARE(DirectionsGrid()->cell(kardel::RangeColumnOf(Role::Minor), 0), QStringLiteral("(no Minor)"));
        ui_->messages.clear();
        QTest::mouseClick(DirectionsPush("DirectionsRunButton"), Qt::LeftButton);
        QCOMPARE(ui_->messages.size(), std::size_t{1});
        QVERIFY(ui_->messages.front().find("Major is given to blocks 1 and 2") != std::string::npos);

        // Block 2 unused: Major and Vertical. The cells of the unused role cannot be edited.
        ChooseRole(2, 0);
        QVERIFY(InDirections<QLabel>("RoleProblemLabel")->isHidden());
        QVERIFY(Directions()->data() != nullptr);
        TypeDirectionsCell(kardel::RangeColumnOf(Role::Minor), 2, QStringLiteral("99"));
        QVERIFY(DirectionsGrid()->cell(kardel::RangeColumnOf(Role::Minor), 2).isEmpty());
        TypeDirectionsCell(2, 1, QStringLiteral("0.05"));
        TypeDirectionsCell(2, 2, QStringLiteral("1"));
        TypeDirectionsCell(kardel::RangeColumnOf(Role::Major), 2, QStringLiteral("35"));
        QCOMPARE(InDirections<QLineEdit>("DirectionsFitErrorEdit")->text(), QStringLiteral("?"));
        TypeDirectionsCell(kardel::RangeColumnOf(Role::Vertical), 2, QStringLiteral("8"));

        const kardel::DirectionalFitErrorTexts expected = kardel::ComputeDirectionalFitErrorTexts(
            Directions()->table(), Directions()->data(), kardel::Criterion::LeastSquares, 5);
        QVERIFY(expected.total != "?");
        QCOMPARE(InDirections<QLineEdit>("DirectionsFitErrorEdit")->text().toStdString(), expected.total);
        QCOMPARE(InDirections<QLineEdit>("MajorErrorEdit")->text().toStdString(), expected.perRole[0]);
        QCOMPARE(InDirections<QLineEdit>("VerticalErrorEdit")->text().toStdString(), expected.perRole[2]);
        QVERIFY(InDirections<QLineEdit>("MinorErrorEdit")->text().isEmpty());
        QVERIFY(ui_->errors.empty());
    }

    // A session keeps the Directions window's roles, angles, table, method and permissible box.
    void aSessionKeepsTheDirectionsWindowsModel()
    {
        OpenThreeDirections();
        GiveTheThreeRoles();
        TypeDirectionsCell(2, 1, QStringLiteral("0.05"));
        TypeDirectionsCell(2, 2, QStringLiteral("1"));
        TypeDirectionsCell(kardel::RangeColumnOf(Role::Major), 2, QStringLiteral("35"));
        TypeDirectionsCell(kardel::RangeColumnOf(Role::Minor), 2, QStringLiteral("20"));
        TypeDirectionsCell(kardel::RangeColumnOf(Role::Vertical), 2, QStringLiteral("8"));
        InDirections<QLineEdit>("Ang1Edit")->setText(QStringLiteral("30"));
        InDirections<QComboBox>("DirectionsMethodBox")->setCurrentIndex(1);
        emit InDirections<QComboBox>("DirectionsMethodBox")->activated(1);
        InDirections<QCheckBox>("DirectionsPermissibleCheckBox")->setChecked(true);
        const QString fitError = InDirections<QLineEdit>("DirectionsFitErrorEdit")->text();
        QVERIFY(fitError != QStringLiteral("?"));
        const QString session = dir_->filePath(QStringLiteral("joint.kardel"));
        ui_->saveAnswers.push_back(kardel::SaveAnswer{session, 1});
        form_->findChild<QAction*>(QStringLiteral("SaveSessionAction"))->trigger();
        QVERIFY(QFile::exists(session));

        // Another file of the same blocks, its model cleared: the session brings the model back.
        Load(kThreeBlocks, QStringLiteral("three.out"));
        TypeDirectionsCell(kardel::RangeColumnOf(Role::Major), 2, QStringLiteral("99"));
        InDirections<QComboBox>("DirectionsMethodBox")->setCurrentIndex(0);
        emit InDirections<QComboBox>("DirectionsMethodBox")->activated(0);
        InDirections<QCheckBox>("DirectionsPermissibleCheckBox")->setChecked(false);
        ui_->openAnswers.push_back(session);
        form_->findChild<QAction*>(QStringLiteral("OpenSessionAction"))->trigger();
        QCOMPARE(RoleBoxes()[1]->currentIndex(), 2);
        QCOMPARE(RoleBoxes()[2]->currentIndex(), 3);
        QCOMPARE(InDirections<QLineEdit>("Ang1Edit")->text(), QStringLiteral("30"));
        QVERIFY(DirectionsGrid()->isChecked(1, 2));
        QCOMPARE(DirectionsGrid()->cell(kardel::RangeColumnOf(Role::Major), 2), QStringLiteral("35"));
        QCOMPARE(DirectionsGrid()->cell(kardel::RangeColumnOf(Role::Vertical), 2), QStringLiteral("8"));
        QCOMPARE(InDirections<QComboBox>("DirectionsMethodBox")->currentIndex(), 1);
        QVERIFY(InDirections<QCheckBox>("DirectionsPermissibleCheckBox")->isChecked());
        QCOMPARE(InDirections<QLineEdit>("DirectionsFitErrorEdit")->text(), fitError);
        QVERIFY(ui_->errors.empty());
    }

    void aRunEndsWithItsResultAndTheExportWritesTheAnisotropicLines()
    {
        OpenThreeDirections();
        GiveTheThreeRoles();
        QTest::mouseClick(DirectionsPush("DirectionsPlotButton"), Qt::LeftButton);
        QVERIFY(Directions()->plotWindow() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(Directions()->plotWindow()));

        ui_->messages.clear();
        QString titleWhileBoxOpen;
        ui_->onMessage = [&](const std::string&) { titleWhileBoxOpen = Directions()->plotWindow()->chart()->title(); };
        QTest::mouseClick(DirectionsPush("DirectionsRunButton"), Qt::LeftButton);
        QTRY_VERIFY(!Directions()->runActive());
        ui_->onMessage = nullptr;
        QCOMPARE(ui_->messages, kardel::test::Strings{"Finished excutation of KDL"});
        // The result is drawn from the table before the closing message, as in the main window.
        QVERIFY2(titleWhileBoxOpen.endsWith(QStringLiteral("Fit Error ") + DirectionsFitErrorEdit()->text()),
                 qPrintable(titleWhileBoxOpen));
        QCOMPARE(InDirections<QProgressBar>("DirectionsProgressBar")->value(), 4);
        QCOMPARE(DirectionsPush("DirectionsRunButton")->text(), QStringLiteral("Run"));
        const kardel::DirectionalSummary& summary = Directions()->runController().lastSummary();
        QVERIFY(summary.run.hasResult());
        QCOMPARE(InDirections<QLineEdit>("DirectionsFitErrorEdit")->text().toStdString(),
                 kardel::FormatValue(summary.run.bestError));
        for (const Role role : kardel::kRoles)
            QVERIFY(!DirectionsGrid()->cell(kardel::RangeColumnOf(role), 2).isEmpty());
        // The run's summary beside the plot and in the Fit Error box's tooltip, as in the main window.
        QVERIFY(Directions()->lastRunReport().has_value());
        QCOMPARE(Directions()->lastRunReport()->report.startsMade, summary.run.startsMade);
        kardel::RunSummaryPanel* panel = Directions()->plotWindow()->runSummaryPanel();
        QVERIFY(panel->plainText().contains(QStringLiteral("Starts")));
        QVERIFY(InDirections<QLineEdit>("DirectionsFitErrorEdit")->toolTip().contains(QStringLiteral("Starts")));
        QVERIFY(!panel->plainText().contains(QString::fromLatin1(kardel::kMinorLongerThanMajorText)));

        // the plot: one point series and one model curve per direction
        const kardel::PlotModel& plot = Directions()->plotWindow()->model();
        QCOMPARE(plot.Directions.size(), std::size_t{3});
        for (const kardel::PlotDirection& direction : plot.Directions) QVERIFY(!direction.Curve.empty());
        QStringList series;
        for (const QAbstractSeries* s : Directions()->plotWindow()->chart()->series()) series << s->objectName();
        for (const char* name : {"MajorPointSeries", "MajorModelSeries", "MinorPointSeries", "MinorModelSeries",
                                 "VerticalPointSeries", "VerticalModelSeries"})
            QVERIFY2(series.contains(QLatin1String(name)), name);

        // the export: the typed angles and the three ranges, byte for byte the core's lines
        InDirections<QLineEdit>("Ang1Edit")->setText(QStringLiteral("45"));
        ui_->saveAnswers.push_back(SaveAnswer{dir_->filePath(QStringLiteral("aniso")), 1});
        QTest::mouseClick(DirectionsPush("DirectionsExportButton"), Qt::LeftButton);
        QFile file(dir_->filePath(QStringLiteral("aniso.wgv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::string expected = kardel::FormatGslibModel(
            kardel::GslibModelFromDirectionsTable(Directions()->table(), {true, true, true}, {"45", "0", "0"}));
        QCOMPARE(file.readAll().toStdString(), expected);
        const std::string range = DirectionsGrid()->cell(kardel::RangeColumnOf(Role::Major), 2).toStdString() + " " +
                                  DirectionsGrid()->cell(kardel::RangeColumnOf(Role::Minor), 2).toStdString() + " " +
                                  DirectionsGrid()->cell(kardel::RangeColumnOf(Role::Vertical), 2).toStdString();
        QVERIFY(expected.find(range) != std::string::npos);
        QVERIFY(expected.find(" 45 0 0") != std::string::npos);
        QVERIFY(ui_->errors.empty());

        // New roles belong to no run yet; the long direction as Minor of the short one: said.
        ChooseRole(2, 0);
        QVERIFY(!Directions()->lastRunReport().has_value());
        ChooseRole(1, 2);
        ChooseRole(3, 1);
        QTest::mouseClick(DirectionsPush("DirectionsRunButton"), Qt::LeftButton);
        QTRY_VERIFY(!Directions()->runActive());
        QVERIFY(panel->plainText().contains(QString::fromLatin1(kardel::kMinorLongerThanMajorText)));
        QVERIFY(InDirections<QLineEdit>("DirectionsFitErrorEdit")->toolTip().contains(QString::fromLatin1(kardel::kMinorLongerThanMajorText)));
        // A typed value: the box holds the typed model's error, the panel still the run.
        TypeDirectionsCell(2, 1, QStringLiteral("0.2"));
        QVERIFY(!InDirections<QLineEdit>("DirectionsFitErrorEdit")->toolTip().contains(QStringLiteral("Starts")));
        QVERIFY(panel->plainText().contains(QString::fromLatin1(kardel::kMinorLongerThanMajorText)));
    }
    // Refine after a run: one start from the table's anisotropic model, which it cannot make
    // worse; F6 is its key.
    void refineStartsOnceFromTheTableAndNeverRaisesTheError()
    {
        OpenThreeDirections();
        GiveTheThreeRoles();
        DirectionsPush("DirectionsRunButton")->click();
        const double run = DirectionsFitErrorEdit()->text().toDouble();
        QVERIFY(run > 0);
        Directions()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Directions()));
        DirectionsGrid()->setFocus();
        ui_->messages.clear();
        QTest::keyClick(DirectionsGrid(), Qt::Key_F6);
        QTRY_VERIFY(!Directions()->runActive());
        QCOMPARE(ui_->messages, (kardel::test::Strings{"Finished excutation of KDL"}));
        QVERIFY(Directions()->runController().lastSummary().run.refinement);
        QCOMPARE(Directions()->runController().lastSummary().run.startsMade, 1);
        QVERIFY(DirectionsFitErrorEdit()->text().toDouble() <= run);
        // An export says where the file went, in the progress bar.
        ui_->saveAnswers.push_back(kardel::SaveAnswer{dir_->filePath(QStringLiteral("joint")), 1});
        DirectionsPush("DirectionsExportButton")->click();
        QCOMPARE(Directions()->savedLineText(), QStringLiteral("Saved to ") + dir_->filePath(QStringLiteral("joint.wgv")));
    }

    // Undo across a run and a cell edit brings back the table and every Fit Error box; redo the
    // same; another file starts a new history.
    void undoAndRedoOverARunAndACellEdit()
    {
        OpenThreeDirections();
        GiveTheThreeRoles();
        const QString before = DirectionsFitErrorEdit()->text();
        DirectionsPush("DirectionsRunButton")->click();
        const QString runTotal = DirectionsFitErrorEdit()->text();
        const QString runMajor = RoleErrorEdit(kardel::Role::Major)->text();
        const QString runCc = DirectionsGrid()->cell(kardel::kCcColumn, kardel::kSphericalRow);
        QVERIFY(runTotal != before);
        Directions()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Directions()));
        TypeDirectionsCell(kardel::kCcColumn, kardel::kSphericalRow, QStringLiteral("5"));
        QVERIFY(DirectionsFitErrorEdit()->text() != runTotal);
        DirectionsGrid()->setFocus();
        QTest::keyClick(DirectionsGrid(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(DirectionsGrid()->cell(kardel::kCcColumn, kardel::kSphericalRow), runCc);
        QCOMPARE(DirectionsFitErrorEdit()->text(), runTotal);
        QCOMPARE(RoleErrorEdit(kardel::Role::Major)->text(), runMajor);
        TriggerDirectionsMenu("DirectionsUndoAction");
        QCOMPARE(DirectionsFitErrorEdit()->text(), before);
        QCOMPARE(DirectionsGrid()->cell(kardel::kCcColumn, kardel::kSphericalRow), QString());
        QTest::keyClick(DirectionsGrid(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(DirectionsFitErrorEdit()->text(), runTotal);
        OpenThreeDirections();
        QVERIFY(!Directions()->modelHistory().canUndo());
    }

    // The range headers follow the roles: an undo to a step taken before a role was used
    // leaves its header as it is.
    void anUndoAfterARoleChangeKeepsTheRangeHeaders()
    {
        OpenThreeDirections();
        ChooseRole(2, 0);
        ChooseRole(3, 0);
        const int minor = kardel::RangeColumnOf(kardel::Role::Minor);
        QCOMPARE(DirectionsGrid()->cell(minor, kardel::kHeaderRow), QStringLiteral("(no Minor)"));
        Directions()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Directions()));
        TypeDirectionsCell(kardel::kCcColumn, kardel::kNuggetRow, QStringLiteral("0.1"));
        GiveTheThreeRoles();
        TypeDirectionsCell(kardel::kCcColumn, kardel::kSphericalRow, QStringLiteral("1"));
        DirectionsGrid()->setFocus();
        QTest::keyClick(DirectionsGrid(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(DirectionsGrid(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(DirectionsGrid()->cell(kardel::kCcColumn, kardel::kNuggetRow), QString());
        QCOMPARE(DirectionsGrid()->cell(minor, kardel::kHeaderRow), QStringLiteral("a Minor"));
        QCOMPARE(DirectionsGrid()->cell(kardel::RangeColumnOf(kardel::Role::Vertical), kardel::kHeaderRow),
                 QStringLiteral("a Vertical"));
    }

    void thePermissibleBoxFitsEveryDirectionWithinTheBounds()
    {
        OpenThreeDirections();
        auto* box = InDirections<QCheckBox>("DirectionsPermissibleCheckBox");
        QVERIFY(!box->isChecked());
        box->setChecked(true);
        QTest::mouseClick(DirectionsPush("DirectionsRunButton"), Qt::LeftButton);
        QTRY_VERIFY(!Directions()->runActive());
        const kardel::DirectionalSummary& summary = Directions()->runController().lastSummary();
        QVERIFY(summary.run.hasResult());
        // every contribution 0 or more, every range of a used direction above 0
        const kardel::DirectionalData& data = *Directions()->data();
        for (const kardel::DirectionalStructure& s : summary.bestModel.used()) {
            QVERIFY(s.c >= 0);
            if (s.type != kardel::StructureType::Nugget)
                for (const Role role : data.usedRoles()) QVERIFY(s.a[kardel::Index(role)] > 0);
        }
        QVERIFY(box->isEnabled());
        QVERIFY(ui_->errors.empty());
    }
    // The main window's keys work in the Directions window, from every control of it.
    void shortcutsRunExportAndPlotFromEveryControl()
    {
        OpenThreeDirections();
        for (const char* control : {"Ang1Edit", "DirectionsFitErrorEdit", "DirectionsGrid", "RoleBox1"}) {
            auto* focus = Directions()->findChild<QWidget*>(QString::fromLatin1(control));
            QVERIFY(focus != nullptr);
            Directions()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Directions()));
            for (const auto& [button, key, modifiers] :
                 {std::tuple{DirectionsPush("DirectionsExportButton"), Qt::Key_E, Qt::ControlModifier},
                  std::tuple{DirectionsPush("DirectionsPlotButton"), Qt::Key_P, Qt::ControlModifier},
                  std::tuple{DirectionsPush("DirectionsRunButton"), Qt::Key_F5, Qt::NoModifier}}) {
                Directions()->activateWindow();
                focus->setFocus();
                ui_->saveAnswers.push_back(std::nullopt);
                QSignalSpy clicked(button, &QPushButton::clicked);
                QTest::keyClick(focus, key, modifiers);
                QVERIFY2(clicked.count() == 1, control);
            }
        }
        QVERIFY(Directions()->plotWindow() != nullptr);
        QCOMPARE(ui_->messages.back(), std::string("Finished excutation of KDL"));

        // Escape cancels a run that iterates.
        LoadSample("tests/fixtures/anisotropic-3d.out");
        QCOMPARE(RoleBoxes().size(), std::size_t{3});
        kardel::StringGrid* grid = DirectionsGrid();
        for (const int row : {3, 4}) QTest::mouseClick(grid, Qt::LeftButton, {}, grid->checkBoxRect(1, row).center());
        Directions()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Directions()));
        DirectionsGrid()->setFocus();
        When([this] { return Directions()->runController().state() == kardel::RunState::Iterating; },
             [this] { QTest::keyClick(DirectionsGrid(), Qt::Key_Escape); });
        QTest::keyClick(DirectionsGrid(), Qt::Key_F5);
        QTRY_VERIFY(!Directions()->runActive());
        QCOMPARE(ui_->messages.back(), std::string("Canceled by User!"));
    }

    void cancelEndsTheRunAndGivesTheWindowBack()
    {
        form_->setBlockChooser([](const std::vector<kardel::VariogramBlock>&) {
            return BlockChoice{BlockChoice::Kind::Directions, 0};
        });
        LoadSample("tests/fixtures/anisotropic-3d.out");
        QVERIFY(Directions() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(Directions()));
        Directions()->setRunJobs(2);
        kardel::StringGrid* grid = DirectionsGrid();
        for (const int row : {3, 4}) QTest::mouseClick(grid, Qt::LeftButton, {}, grid->checkBoxRect(1, row).center());
        QVERIFY(grid->isChecked(1, 3) && grid->isChecked(1, 4));
        QTest::mouseClick(DirectionsPush("DirectionsPlotButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(Directions()->plotWindow()));

        ui_->messages.clear();
        bool cancelled = false;
        // Cancelled once a start has been combined, so that the progress bar stands between its ends.
        When([this] { return InDirections<QProgressBar>("DirectionsProgressBar")->value() >= 1; },
             [&] {
                 QCOMPARE(DirectionsPush("DirectionsRunButton")->text(), QStringLiteral("Cancel"));
                 QVERIFY(!RoleBoxes().front()->isEnabled());
                 // The value cells are the run's meanwhile: typing changes nothing.
                 TypeDirectionsCell(2, 2, QStringLiteral("7"));
                 QVERIFY(DirectionsGrid()->cell(2, 2).isEmpty());
                 // One fit at a time: the main window's Run starts nothing while this one runs, and
                 // a load there is refused with the same message instead of ending this run.
                 ClickButton("SpeedButton6");
                 QVERIFY(!form_->runActive());
                 form_->openFile(WriteFile(QStringLiteral("three.out"), kThreeBlocks));
                 QVERIFY(Directions()->runActive());
                 QCOMPARE(form_->fileBlocks().size(), std::size_t{3});
                 QVERIFY(Control<QLineEdit>("Edit1")->text().endsWith(QStringLiteral("anisotropic-3d.out")));
                 QTest::mouseClick(DirectionsPush("DirectionsRunButton"), Qt::LeftButton);
                 cancelled = true;
             });
        QTest::mouseClick(DirectionsPush("DirectionsRunButton"), Qt::LeftButton);
        QTRY_VERIFY(!Directions()->runActive());
        QVERIFY(cancelled);
        QCOMPARE(ui_->messages, (kardel::test::Strings{kardel::kDirectionsRunActiveText, kardel::kDirectionsRunActiveText,
                                                       "Canceled by User!"}));
        QCOMPARE(DirectionsPush("DirectionsRunButton")->text(), QStringLiteral("Run"));
        QVERIFY(RoleBoxes().front()->isEnabled());
        QVERIFY(Directions()->runController().lastSummary().run.end == kardel::RunEnd::Cancelled);
        auto* progress = InDirections<QProgressBar>("DirectionsProgressBar");
        QVERIFY(progress->value() > 0 && progress->value() < progress->maximum());
        QVERIFY(ui_->errors.empty());
        // The next file starts the progress again.
        form_->setBlockChooser([](const std::vector<kardel::VariogramBlock>&) {
            return BlockChoice{BlockChoice::Kind::Directions, 0};
        });
        Load(kThreeBlocks, QStringLiteral("three.out"));
        QCOMPARE(RoleBoxes().size(), std::size_t{3});
        QCOMPARE(progress->value(), 0);
    }
    void aRunOfTheMainWindowLeavesTheDirectionsRunIdle()
    {
        form_->setBlockChooser([](const std::vector<kardel::VariogramBlock>&) {
            return BlockChoice{BlockChoice::Kind::Block, 0};
        });
        LoadSample("tests/fixtures/anisotropic-3d.out");
        form_->setRunJobs(2);
        // Four structures: a run long enough to be caught iterating however loaded the machine.
        for (const int row : {kardel::kExponentialRow, kardel::kGaussianRow})
            Grid()->setChecked(kardel::kCheckColumn, row, true);
        ClickButton("DirectionsButton");
        QVERIFY(Directions() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(Directions()));
        ui_->messages.clear();
        const int lagsAtRun = form_->data().lags.count();
        When([this] { return RunIterating(); },
             [&] {
                 QTest::mouseClick(DirectionsPush("DirectionsRunButton"), Qt::LeftButton);
                 QVERIFY(!Directions()->runActive());
                 form_->openFile(QStringLiteral(KARDEL_SOURCE_DIR "/examples/spherical-18.out"));
                 QCOMPARE(form_->data().lags.count(), lagsAtRun);
                 ClickButton("SpeedButton6");  // Cancel
             });
        ClickButton("SpeedButton6");
        QTRY_VERIFY(!form_->runActive());
        QCOMPARE(ui_->messages,
                 (kardel::test::Strings{kardel::kMainRunActiveText, kardel::kMainRunActiveText, "Canceled by User!"}));
    }
};

// Creates the QApplication and runs the test class. The moc file is included below because the
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(DirectionsWindowTest)
#include "tst_DirectionsWindow.moc"
