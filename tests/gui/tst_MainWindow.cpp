// The main window and the About box, driven with mouse and key events through a recording
// platform layer: start state, loading, the typed fit error, fitting runs, export, About.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <clocale>
#include <memory>

#include "core/model/Criteria.h"
#include "tests/gui/FormFixture.h"
#include "shell/FormatValue.h"
#include "gui/PlotWindow.h"
#include "shell/TypedModel.h"

using kardel::AboutBox;
using kardel::MainWindow;
using kardel::SaveAnswer;
using kardel::test::kFiveLags;
using kardel::test::kTwoLags;
using kardel::test::Strings;
using kardel::test::RecordingUi;

class MainWindowTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private:
    int FBeeps = 0;

private slots:
    void initTestCase()
    {
        // Cell texts convert by the C library's locale: a "." separator here.
        std::setlocale(LC_NUMERIC, "C");
    }

    void init()
    {
        QVERIFY(CreateForm());
        FBeeps = 0;
        Grid()->OnBeep = [this] { ++FBeeps; };
    }

    void cleanup() { DestroyForm(); }

    void startStateIsTheFreshWindow()
    {
        QCOMPARE(FForm->windowTitle(), QStringLiteral("Kardel 6.0 "));
        QCOMPARE(FForm->minimumSize(), QSize(547, 306));
        QCOMPARE(FForm->maximumSize(), QSize(547, 306));
        QVERIFY(!(FForm->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(FForm->windowFlags() & Qt::WindowMinimizeButtonHint);

        const bool ticked[] = {true, true, false, false, false};
        for (int row = 1; row <= 5; ++row) {
            QCOMPARE(Grid()->isChecked(1, row), ticked[row - 1]);
            QVERIFY(cell(2, row).isEmpty());
            if (row > 1) QVERIFY(cell(3, row).isEmpty());
        }
        QCOMPARE(cell(3, 1), QStringLiteral("\r         h"));
        QCOMPARE(cell(3, 1).size(), 11);
        QCOMPARE(cell(0, 3), QStringLiteral("Exponential"));
        QCOMPARE(cell(2, 0), QStringLiteral("       Cc"));
        const int widths[] = {64, 25, 64, 64};
        for (int col = 0; col < 4; ++col) QCOMPARE(Grid()->ColWidth(col), widths[col]);

        auto* edit1 = Control<QLineEdit>("Edit1");
        QVERIFY(edit1->text().isEmpty());
        QVERIFY(edit1->isReadOnly());
        QVERIFY(FitError().isEmpty());
        auto* method = Control<QComboBox>("ComboBox2");
        QCOMPARE(method->currentIndex(), 0);
        QCOMPARE(method->itemText(1), QStringLiteral("Weight Lest Square"));
        auto* spin = Control<QSpinBox>("SpinEdit1");
        QVERIFY(spin->isHidden());
        QCOMPARE(spin->value(), 5);
        QCOMPARE(FForm->RoundDigits(), 5);
        QVERIFY(Control<QLabel>("Label8")->isHidden());
        auto* progress = Control<QProgressBar>("ProgressBar1");
        QCOMPARE(progress->maximum(), 100);
        QCOMPARE(progress->value(), 0);
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
        for (const char* name : {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton5", "SpeedButton6"})
            QCOMPARE(Button(name)->focusPolicy(), Qt::NoFocus);
        QVERIFY(!FAbout->isVisible());
    }

    void everyCaptionFitsItsControl()
    {
        // The speed buttons' glyph and caption, the Run button in its Cancel look as well.
        const auto fits = [](QToolButton* button) {
            const int content = button->iconSize().width() + 4 + button->fontMetrics().horizontalAdvance(button->text());
            QVERIFY2(content <= button->width() - 4, qPrintable(button->objectName() + ": " + button->text()));
        };
        for (const char* name : {"SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton6"}) fits(Button(name));
        FForm->SetCancelLook(true);
        fits(Button("SpeedButton6"));
        FForm->SetCancelLook(false);

        // Both Method items in the box's text field, beside the arrow.
        auto* method = Control<QComboBox>("ComboBox2");
        QStyleOptionComboBox option;
        option.initFrom(method);
        const int field =
            method->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, method).width();
        for (int i = 0; i < method->count(); ++i)
            QVERIFY2(method->fontMetrics().horizontalAdvance(method->itemText(i)) <= field - 2, qPrintable(method->itemText(i)));

        // The labels beside the boxes end before the boxes begin.
        QVERIFY(Control<QLabel>("Label1")->geometry().right() < Control<QLineEdit>("Edit1")->x());
        QVERIFY(Control<QLabel>("Label5")->geometry().right() < method->x());
        QVERIFY(Control<QLabel>("Label2")->geometry().right() < Control<QLineEdit>("Edit6")->x());
    }

    void focusMovesThroughFileMethodFitErrorAndTable()
    {
        QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
        Control<QLineEdit>("Edit1")->setFocus(Qt::TabFocusReason);
        QStringList order;
        for (int i = 0; i < 4; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, (QStringList{"Edit1", "ComboBox2", "Edit6", "AdvStringGrid1"}));
    }

    void browseLoadsTheChosenFileAndReports_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("count");
        QTest::newRow("good file") << QByteArray(kTwoLags) << "File is Loaded Successfully." << 2;
        QTest::newRow("bad number") << QByteArray("title\n1 1 x 10\n") << "There are some Errors at your input File!" << 0;
    }

    void browseLoadsTheChosenFileAndReports()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(int, count);
        Load(bytes, QStringLiteral("my lags.out"));
        QCOMPARE(Control<QLineEdit>("Edit1")->text(), FDir->filePath("my lags.out"));
        QCOMPARE(FUi->Messages, Strings{message.toStdString()});
        QCOMPARE(FUi->OpenFilters.front(), (QStringList{"*.out", "*.*"}));
        QCOMPARE(FForm->Data().lags.count(), count);

        // A cancelled dialog changes nothing.
        FUi->OpenAnswers.push_back(std::nullopt);
        ClickButton("SpeedButton1");
        QCOMPARE(Control<QLineEdit>("Edit1")->text(), FDir->filePath("my lags.out"));
        QCOMPARE(FUi->Messages.size(), std::size_t{1});
    }

    void editorButtonOpensAnExistingFileOnly()
    {
        ClickButton("SpeedButton5");  // empty file box
        Load(kTwoLags, QStringLiteral("with space.out"));
        ClickButton("SpeedButton5");
        QFile::remove(FDir->filePath("with space.out"));
        ClickButton("SpeedButton5");  // deleted meanwhile
        QCOMPARE(FUi->Editors, std::vector<QString>{FDir->filePath("with space.out")});
        QVERIFY(FUi->Errors.empty());
    }

    void anEditorThatCannotBeStartedIsReported()
    {
        Load(kTwoLags);
        FUi->EditorStarts = false;
        ClickButton("SpeedButton5");
        QCOMPARE(FUi->Errors, Strings{kardel::kNoEditorStartedText});
    }

    void untickingClearsTheRowsParameters()
    {
        FForm->modelTable().setCell(2, 1, "0.1");
        FForm->modelTable().setCell(2, 2, "0.5");
        FForm->modelTable().setCell(3, 2, "10");
        ClickCell(1, 2);
        QVERIFY(!Grid()->isChecked(1, 2));
        QVERIFY(cell(2, 2).isEmpty());
        QVERIFY(cell(3, 2).isEmpty());
        ClickCell(1, 1);
        QVERIFY(cell(2, 1).isEmpty());
        QCOMPARE(cell(3, 1), QStringLiteral("\r         h"));  // the nugget's a cell is the header

        FForm->modelTable().setCell(2, 3, "0.7");
        ClickCell(1, 3);  // ticking leaves the cells as they are
        QVERIFY(Grid()->isChecked(1, 3));
        QCOMPARE(cell(2, 3), QStringLiteral("0.7"));
    }

    void typingOneDotFiveEThreeLeavesOneDotFiveThree()
    {
        ClickCell(2, 1);
        QTest::keyClicks(Grid(), QStringLiteral("1.5e3"));
        QCOMPARE(cell(2, 1), QStringLiteral("1.53"));
        QCOMPARE(FBeeps, 1);
    }

    void fitErrorFollowsCommitsMovesAndTheMethod()
    {
        Load(kTwoLags);
        ClickCell(1, 2);  // only the nugget stays ticked
        TypeCell(2, 1, QStringLiteral("1"));
        QCOMPARE(FitError(), QStringLiteral("0.25000"));

        auto* method = Control<QComboBox>("ComboBox2");
        method->setFocus();
        QTest::keyClick(method, Qt::Key_Down);
        QCOMPARE(method->currentIndex(), 1);
        QCOMPARE(FitError(), QStringLiteral("20.00000"));
        QTest::keyClick(method, Qt::Key_Up);
        QCOMPARE(FitError(), QStringLiteral("0.25000"));

        // Typing alone leaves the box; moving away commits and moves, which both recompute.
        ClickCell(2, 1);
        QTest::keyClicks(Grid(), QStringLiteral("0"));
        QCOMPARE(FitError(), QStringLiteral("0.25000"));
        QTest::keyClick(Grid(), Qt::Key_Down);
        QCOMPARE(FitError(), QStringLiteral("1.25000"));

        // A move alone recomputes from the texts as they stand, the program's writes included.
        FForm->modelTable().setCell(2, 1, "1");
        QCOMPARE(FitError(), QStringLiteral("1.25000"));
        ClickCell(2, 3);
        QCOMPARE(FitError(), QStringLiteral("0.25000"));
        QVERIFY(FUi->Errors.empty());
    }

    void fitErrorFollowsTheTicksAsTheyAreAfterTheClick()
    {
        Load(kTwoLags);
        ClickCell(1, 2);  // spherical unticked: the nugget alone, with an empty Cc cell
        QCOMPARE(FitError(), QStringLiteral("?"));
        TypeCell(2, 1, QStringLiteral("1"));
        QCOMPARE(FitError(), QStringLiteral("0.25000"));
        ClickCell(1, 5);  // power ticked, its cells empty
        QCOMPARE(FitError(), QStringLiteral("?"));
        TypeCell(2, 5, QStringLiteral("1"));
        TypeCell(3, 5, QStringLiteral("1"));
        const QString withPower = FitError();
        QVERIFY(withPower != QStringLiteral("?") && withPower != QStringLiteral("0.25000"));
        ClickCell(1, 5);  // power unticked by a click: the nugget alone again
        QCOMPARE(FitError(), QStringLiteral("0.25000"));
        QTest::keyClick(Grid(), Qt::Key_Space);  // ticked again by the keyboard, with empty cells
        QCOMPARE(FitError(), QStringLiteral("?"));
        QTest::keyClick(Grid(), Qt::Key_Space);
        QCOMPARE(FitError(), QStringLiteral("0.25000"));
        ClickCell(1, 1);  // no row ticked
        QCOMPARE(FitError(), QStringLiteral("?"));
        QVERIFY(FUi->Errors.empty());
    }

    void aClickOnACheckBoxReportsAConversionErrorOnce()
    {
        Load(kTwoLags);
        TypeCell(2, 1, QStringLiteral("1,5"));
        QCOMPARE(FUi->Errors.size(), std::size_t{1});
        ClickCell(1, 4);  // the move and the tick meet the same text
        QCOMPARE(FUi->Errors.size(), std::size_t{2});
        ClickCell(1, 1);  // unticking the row of the text: the move reports it, the tick reckons without it
        QCOMPARE(FUi->Errors.size(), std::size_t{3});
        QCOMPARE(FitError(), QStringLiteral("?"));  // spherical and Gaussian ticked with empty cells
    }

    // Values too long for the 64-pixel columns end in an elision mark and show whole in a tooltip.
    void aLongCellTextIsMarkedAndShownWholeInItsTooltip_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("text");
        QTest::newRow("contribution") << 2 << "13496.17572";
        QTest::newRow("negative contribution") << 2 << "-13496.17572";
        QTest::newRow("range") << 3 << "1234567.12345";
        QTest::newRow("short value") << 3 << "0.5";
    }

    void aLongCellTextIsMarkedAndShownWholeInItsTooltip()
    {
        QFETCH(int, col);
        QFETCH(QString, text);
        FForm->modelTable().setCell(col, 3, text.toStdString());
        QCOMPARE(Grid()->ColWidth(col), 64);
        const QStringList shown = Grid()->ShownLines(col, 3);
        QCOMPARE(shown.size(), 1);
        const int room = Grid()->CellRect(col, 3).width() - 2;
        if (Grid()->fontMetrics().horizontalAdvance(text) <= room) {
            QCOMPARE(shown.front(), text);
        } else {
            QVERIFY2(shown.front().endsWith(QChar(0x2026)), qPrintable(shown.front()));
            QVERIFY(text.startsWith(shown.front().chopped(1)));
        }
        QVERIFY(Grid()->fontMetrics().horizontalAdvance(shown.front()) <= room);
        QHelpEvent help(QEvent::ToolTip, Grid()->CellRect(col, 3).center(),
                        Grid()->mapToGlobal(Grid()->CellRect(col, 3).center()));
        QCoreApplication::sendEvent(Grid(), &help);
        QTRY_COMPARE(QToolTip::text(), text);
        QToolTip::hideText();
    }

    void headerTooltipsShowTheirWords()
    {
        QCOMPARE(Grid()->CellToolTip(3, 1), QStringLiteral("h"));
        QCOMPARE(Grid()->CellToolTip(2, 0), QStringLiteral("Cc"));
        QCOMPARE(Grid()->CellToolTip(0, 3), QStringLiteral("Exponential"));
        QVERIFY(Grid()->CellToolTip(1, 3).isEmpty());  // a check box
        QVERIFY(Grid()->CellToolTip(2, 4).isEmpty());  // an empty cell
    }

    void aLongFitErrorShowsItsStart()
    {
        Load(kTwoLags);
        FForm->modelTable().setCell(2, 1, "100000000000000000000");
        ClickCell(1, 2);  // spherical unticked: the nugget alone is the model
        auto* box = Control<QLineEdit>("Edit6");
        QVERIFY2(box->text().size() > 30, qPrintable(box->text()));
        QCOMPARE(box->cursorPosition(), 0);
        QCOMPARE(box->toolTip(), box->text());
        QVERIFY(FUi->Errors.empty());
    }

    void aTextThatDoesNotConvertReachesTheErrorReport()
    {
        Load(kTwoLags);
        ClickCell(1, 2);
        TypeCell(2, 1, QStringLiteral("1"));
        QCOMPARE(FitError(), QStringLiteral("0.25000"));
        TypeCell(2, 1, QStringLiteral("1,5"));
        QCOMPARE(FUi->Errors, Strings{"'1,5' is not a valid floating point value"});
        QCOMPARE(FitError(), QStringLiteral("0.25000"));
    }

    void runToTheEndWritesTheBestResult()
    {
        Load(kFiveLags);
        bool runningWhileBoxOpen = false;
        FUi->OnMessage = [&](const std::string&) { runningWhileBoxOpen = FForm->Session().Running; };
        ClickButton("SpeedButton6");
        QCOMPARE(FUi->Messages.back(), std::string("Finished excutation of KDL"));
        QVERIFY(runningWhileBoxOpen);
        QVERIFY(!FForm->Session().Running);
        auto* progress = Control<QProgressBar>("ProgressBar1");
        QCOMPARE(progress->maximum(), 4);
        QCOMPARE(progress->value(), 4);
        const std::pair<int, int> results[] = {{2, 1}, {2, 2}, {3, 2}};
        for (const auto& [col, row] : results) {
            bool ok = false;
            (void)cell(col, row).toDouble(&ok);
            QVERIFY2(ok, qPrintable(cell(col, row)));
        }
        QCOMPARE(cell(3, 1), QStringLiteral("\r         h"));
        QVERIFY(FitError().contains(u'.'));
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
        QVERIFY(Control<QComboBox>("ComboBox2")->isEnabled());
        QVERIFY(FUi->Errors.empty());
    }

    void cancelDuringARunWritesTheBestSoFar()
    {
        Load(kFiveLags);
        QString captionWhileIterating;
        bool browseEnabledDuringRun = true;
        QTimer::singleShot(0, this, [&] {
            captionWhileIterating = Button("SpeedButton6")->text();
            browseEnabledDuringRun = Button("SpeedButton1")->isEnabled();
            ClickButton("SpeedButton6");
        });
        ClickButton("SpeedButton6");
        QCOMPARE(captionWhileIterating, QStringLiteral("Cancel"));
        QVERIFY(!browseEnabledDuringRun);
        QVERIFY(Button("SpeedButton1")->isEnabled());
        QCOMPARE(FUi->Messages.back(), std::string("Canceled by User!"));
        QVERIFY(!FForm->Session().Running);
        QCOMPARE(Control<QProgressBar>("ProgressBar1")->value(), 0);  // cancelled in the first start
        QVERIFY(!cell(2, 1).isEmpty());
        QVERIFY(!cell(3, 2).isEmpty());
        QVERIFY(!FitError().isEmpty());
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
    }

    void aClickWhileCancellingStartsNoSecondRun()
    {
        Load(kFiveLags);
        QTimer::singleShot(0, this, [&] {
            ClickButton("SpeedButton6");  // Cancel
            ClickButton("SpeedButton6");  // still inside the cancelling run: ignored
        });
        ClickButton("SpeedButton6");
        QCOMPARE(FUi->Messages.size(), std::size_t{2});  // the load, then the one closing message
        QCOMPARE(FUi->Messages.back(), std::string("Canceled by User!"));
        QVERIFY(!FForm->RunActive());
    }

    void runWithoutDataOrModelsOnlyReports()
    {
        FForm->modelTable().setCell(2, 1, "0.3");
        ClickButton("SpeedButton6");
        QCOMPARE(FUi->Messages, Strings{"Please enter Input File Name"});
        QCOMPARE(cell(2, 1), QStringLiteral("0.3"));

        Load(kTwoLags);
        ClickCell(1, 1);
        ClickCell(1, 2);
        ClickButton("SpeedButton6");
        QCOMPARE(FUi->Messages.back(), std::string("Please Select Variogram Model(s)"));
        QCOMPARE(FUi->Messages.size(), std::size_t{3});
        QVERIFY(Control<QComboBox>("ComboBox2")->isEnabled());
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
        QVERIFY(Button("SpeedButton1")->isEnabled());
    }

    void aFileWithoutAStartLagSaysSoInsteadOfACancel()
    {
        for (const char* bytes : {"one lag\n1 10 1 10\n", "distances 0\n1 0 1 10\n2 0 2 20\n"}) {
            Load(bytes);
            ClickButton("SpeedButton6");
            QCOMPARE(FUi->Messages.back(), std::string(kardel::kNoStartMadeText));
            QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
            QVERIFY(Control<QComboBox>("ComboBox2")->isEnabled());
            QVERIFY(!FForm->RunActive());
        }
    }

    void anErrorInsideARunLeavesTheWindowIdle()
    {
        // Weighted least squares from a spherical sill of 0 (the Gamma of entry 1) divides by zero.
        Load("zero sill\n1 1 1 10\n2 2 0 20\n");
        ClickCell(1, 1);
        auto* method = Control<QComboBox>("ComboBox2");
        method->setFocus();
        QTest::keyClick(method, Qt::Key_Down);
        FUi->Errors.clear();
        for (int attempt = 0; attempt < 2; ++attempt) {  // the next click starts a new run
            ClickButton("SpeedButton6");
            QCOMPARE(FUi->Errors.size(), std::size_t(attempt + 1));
            QCOMPARE(FUi->Errors.back(), std::string("Floating point division by zero"));
            QVERIFY(method->isEnabled());
            QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
            QVERIFY(Button("SpeedButton1")->isEnabled());
            QVERIFY(!FForm->Session().Running);
            QVERIFY(!FForm->RunActive());
        }
        QCOMPARE(FUi->Messages.size(), std::size_t{1});  // only the load
    }

    void aClickAfterACancelledRunStartsANewOne()
    {
        Load(kFiveLags);
        QTimer::singleShot(0, this, [&] { ClickButton("SpeedButton6"); });  // the second click: Cancel
        ClickButton("SpeedButton6");
        QCOMPARE(FUi->Messages.back(), std::string("Canceled by User!"));
        QCOMPARE(Control<QProgressBar>("ProgressBar1")->value(), 0);

        QString captionInNewRun;
        QTimer::singleShot(0, this, [&] { captionInNewRun = Button("SpeedButton6")->text(); });
        ClickButton("SpeedButton6");  // the third click: a whole new run
        QCOMPARE(captionInNewRun, QStringLiteral("Cancel"));
        QCOMPARE(FUi->Messages, (Strings{"File is Loaded Successfully.", "Canceled by User!", "Finished excutation of KDL"}));
        QCOMPARE(FForm->Session().StartsMade, 4);
        QCOMPARE(Control<QProgressBar>("ProgressBar1")->value(), 4);
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
        QVERIFY(!FForm->RunActive());
    }

    void untickingEveryRowDuringARunEndsItAtTheNextStart()
    {
        Load(kFiveLags);
        int startsWhenUnticked = -1;
        QTimer::singleShot(0, this, [&] {
            startsWhenUnticked = Control<QProgressBar>("ProgressBar1")->value();
            ClickCell(1, 1);
            ClickCell(1, 2);
        });
        ClickButton("SpeedButton6");
        QCOMPARE(startsWhenUnticked, 0);
        // The first start ends with the structures it began with; the second finds no row ticked.
        QCOMPARE(FUi->Messages, (Strings{"File is Loaded Successfully.", "Please Select Variogram Model(s)"}));
        QCOMPARE(FForm->Session().StartsMade, 1);
        QCOMPARE(Control<QProgressBar>("ProgressBar1")->value(), 1);
        for (int row = 1; row <= 5; ++row) {
            QVERIFY(cell(2, row).isEmpty());  // no result is written
            if (row > 1) QVERIFY(cell(3, row).isEmpty());
        }
        QCOMPARE(FitError(), QStringLiteral("?"));  // from the move onto the spherical check box
        QVERIFY(Control<QComboBox>("ComboBox2")->isEnabled());
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
        QVERIFY(Button("SpeedButton1")->isEnabled());
        QVERIFY(!FForm->Session().Running);
        QVERIFY(!FForm->RunActive());
        QVERIFY(FUi->Errors.empty());
    }

    void editingAndExportingDuringARunUseTheTableAsItStands()
    {
        LoadSample("examples/lags-200.out");
        QVERIFY(FForm->Data().lags.count() == 200);
        ClickCell(1, 1);  // spherical alone
        bool clearedAtStart = false;
        QString fitErrorWhileRunning;
        QString typedFitError;
        int startsWhenExported = -1;
        QTimer::singleShot(0, this, [&] {
            // First iteration: the result cells are empty; type a model of our own.
            clearedAtStart = cell(2, 2).isEmpty() && cell(3, 2).isEmpty();
            TypeCell(2, 2, QStringLiteral("300"));
            TypeCell(3, 2, QStringLiteral("350"));
            ClickCell(2, 3);
            fitErrorWhileRunning = FitError();
            typedFitError = QString::fromStdString(kardel::FitErrorText(
                kardel::ComputeTableFitError(FForm->modelTable(), FForm->Data(), kardel::Criterion::LeastSquares), 5));
            QTimer::singleShot(0, this, [&] {
                // A later iteration: export the typed texts, then cancel.
                startsWhenExported = FForm->Session().Running ? Control<QProgressBar>("ProgressBar1")->value() : -1;
                FUi->SaveAnswers.push_back(SaveAnswer{FDir->filePath("during-run"), 1});
                ClickButton("SpeedButton2");
                ClickButton("SpeedButton6");
            });
        });
        ClickButton("SpeedButton6");
        QVERIFY(clearedAtStart);
        QCOMPARE(fitErrorWhileRunning, typedFitError);
        QVERIFY(fitErrorWhileRunning != QStringLiteral("?"));
        QVERIFY(startsWhenExported >= 0);

        QFile file(FDir->filePath("during-run.wgv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = QByteArray("1 0").leftJustified(40) + "-nst, nugget\r\n" +
                                    QByteArray("1 300 0 0 0").leftJustified(40) + "-it, cc, ang1, ang2, ang3\r\n" +
                                    QByteArray("350 350 350").leftJustified(40) + "-a_hmax, a_hmin, a_vert\r\n";
        QCOMPARE(file.readAll(), expected);

        // The cancelled run still writes its best result over the typed texts.
        QCOMPARE(FUi->Messages.back(), std::string("Canceled by User!"));
        QCOMPARE(FitError().toStdString(), kardel::FormatValue(FForm->Session().Workspace.BestError, 5));
        bool ok = false;
        (void)cell(3, 2).toDouble(&ok);
        QVERIFY(ok);
        QVERIFY(cell(3, 2) != QStringLiteral("350"));
        QVERIFY(FUi->Errors.empty());
    }

    void anArithmeticErrorInTheMiddleOfARunLeavesTheWindowUsable()
    {
        // Spherical alone under weighted least squares: the start at the lag of value 0 starts
        // from a sill of 0, a model that is 0 at every lag.
        Load("a zero lag in the middle\n1 10 0.5 10\n2 20 0.8 20\n3 30 0 30\n4 40 0.9 40\n");
        ClickCell(1, 1);
        auto* method = Control<QComboBox>("ComboBox2");
        method->setFocus();
        QTest::keyClick(method, Qt::Key_Down);
        const QString fitErrorBefore = FitError();
        bool iterated = false;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] { iterated = iterated || FForm->Session().Running; });
        watcher.start(0);
        ClickButton("SpeedButton6");
        watcher.stop();
        QVERIFY(iterated);  // the first start ran as usual
        QCOMPARE(FUi->Errors, Strings{"Floating point division by zero"});
        QCOMPARE(FForm->Session().StartsMade, 1);
        QCOMPARE(Control<QProgressBar>("ProgressBar1")->value(), 1);
        QVERIFY(cell(2, 2).isEmpty());
        QVERIFY(cell(3, 2).isEmpty());
        QCOMPARE(FitError(), fitErrorBefore);
        QVERIFY(method->isEnabled());
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
        QVERIFY(Button("SpeedButton1")->isEnabled());
        QVERIFY(!FForm->Session().Running);
        QVERIFY(!FForm->RunActive());
        QCOMPARE(FUi->Messages.size(), std::size_t{1});  // only the load

        // The next run, under least squares, goes through.
        QTest::keyClick(method, Qt::Key_Up);
        ClickButton("SpeedButton6");
        QCOMPARE(FUi->Messages.back(), std::string("Finished excutation of KDL"));
        QCOMPARE(FForm->Session().StartsMade, 3);
        QVERIFY(!cell(3, 2).isEmpty());
        QCOMPARE(FUi->Errors.size(), std::size_t{1});
    }

    void closingDuringARunEndsTheProgramQuietly()
    {
        Load(kFiveLags);
        FUi->Messages.clear();
        FAbout->ShowBox();
        ClickButton("SpeedButton4");  // the plot, drawing after every start
        QTimer::singleShot(0, this, [&] {
            QTimer::singleShot(0, this, [&] { FForm->close(); });
            ClickButton("SpeedButton6");
        });
        QTimer watchdog;  // a run that does not end fails here instead of hanging
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        watchdog.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
        watchdog.stop();
        QVERIFY(FUi->Messages.empty());
        QVERIFY(FUi->Errors.empty());
        QVERIFY(!FForm->isVisible());
        QVERIFY(!FAbout->isVisible());
        QVERIFY(!FForm->plotWindow()->isVisible());
        QVERIFY(!FForm->Session().Running);
        QVERIFY(!FForm->RunActive());
    }

    void exportWritesTheTableTextsByteForByte()
    {
        kardel::ModelTable& table = FForm->modelTable();
        table.setCell(2, 1, "0.12345");
        table.setCell(2, 2, "0.85000");
        table.setCell(3, 2, "125.50000");
        ClickCell(1, 4);  // Gaussian
        table.setCell(2, 4, "0.30000");
        table.setCell(3, 4, "40.25000");
        FUi->SaveAnswers.push_back(SaveAnswer{FDir->filePath("model"), 1});
        ClickButton("SpeedButton2");
        QCOMPARE(FUi->SaveFilters.front(), (QStringList{"*.wgv", "*.*"}));

        QFile file(FDir->filePath("model.wgv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = QByteArray("2 0.12345").leftJustified(40) + "-nst, nugget\r\n" +
                                    QByteArray("1 0.85000 0 0 0").leftJustified(40) + "-it, cc, ang1, ang2, ang3\r\n" +
                                    QByteArray("125.50000 125.50000 125.50000").leftJustified(40) +
                                    "-a_hmax, a_hmin, a_vert\r\n" +
                                    QByteArray("3 0.30000 0 0 0").leftJustified(40) + "-it, cc, ang1, ang2, ang3\r\n" +
                                    QByteArray("40.25000 40.25000 40.25000").leftJustified(40) +
                                    "-a_hmax, a_hmin, a_vert\r\n";
        QCOMPARE(file.readAll(), expected);
        QCOMPARE(expected.size(), 318);
        QVERIFY(FUi->Messages.empty());
    }

    void exportFileNameRule_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("written");
        QTest::newRow("upper-case extension") << "model.WGV" << 1 << "model.WGV.wgv";
        QTest::newRow("wgv extension") << "model.wgv" << 1 << "model.wgv";
        QTest::newRow("ends in wgv without a dot") << "modelwgv" << 1 << "modelwgv";
        QTest::newRow("second filter") << "model.txt" << 2 << "model.txt";
    }

    void exportFileNameRule()
    {
        QFETCH(QString, chosen);
        QFETCH(int, filter);
        QFETCH(QString, written);
        FUi->SaveAnswers.push_back(SaveAnswer{FDir->filePath(chosen), filter});
        ClickButton("SpeedButton2");
        QCOMPARE(QDir(FDir->path()).entryList(QDir::Files), QStringList{written});
        // The dialog's question before replacing a file is about this same file.
        QCOMPARE(FUi->SaveTargets, std::vector<QString>{FDir->filePath(written)});
    }

    void exportWithoutAStructureOrAnAnswerWritesNothing()
    {
        FUi->SaveAnswers.push_back(std::nullopt);
        ClickButton("SpeedButton2");
        ClickCell(1, 2);  // only the nugget is left
        FUi->SaveAnswers.push_back(SaveAnswer{FDir->filePath("model.wgv"), 1});
        ClickButton("SpeedButton2");
        QCOMPARE(FUi->Messages, Strings{"Please select Model(s)"});
        QVERIFY(QDir(FDir->path()).entryList(QDir::Files).isEmpty());
    }

    void aboutShownTwiceIsOneNonModalBox()
    {
        ClickButton("SpeedButton3");
        ClickButton("SpeedButton3");
        int boxes = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<AboutBox*>(w) != nullptr) ++boxes;
        QCOMPARE(boxes, 1);
        QVERIFY(FAbout->isVisible());
        QVERIFY(!FAbout->isModal());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(FAbout->windowTitle(), QStringLiteral("About Kardel"));
        QCOMPARE(FAbout->size(), QSize(320, 239));
        QVERIFY(FAbout->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(FAbout->findChild<QLabel*>("Label2")->text(), QStringLiteral("Buld Date : January 22 2005"));

        // The main window still takes clicks while the box is shown.
        ClickCell(1, 3);
        QVERIFY(Grid()->isChecked(1, 3));

        // The mail link keeps its subject and leaves the box open.
        QTest::mouseClick(FAbout->findChild<QLabel*>("Label7"), Qt::LeftButton);
        QCOMPARE(FUi->Urls.size(), std::size_t{1});
        const QUrl url = FUi->Urls.front();
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), QStringLiteral("kardel@example.org"));
        QCOMPARE(url.query(), QStringLiteral("Subject=Kardel 6.0"));
        QVERIFY(FAbout->isVisible());

        // Enter presses OK, which only hides the box; About shows the same one again, centred on
        // the screen again after the user had moved it away.
        const QPoint screenCentre = FAbout->screen()->availableGeometry().center();
        FAbout->move(screenCentre / 4);
        QTest::keyClick(FAbout, Qt::Key_Return);
        QVERIFY(!FAbout->isVisible());
        ClickButton("SpeedButton3");
        QVERIFY(FAbout->isVisible());
        QVERIFY((FAbout->frameGeometry().center() - screenCentre).manhattanLength() <= 1);
        QCOMPARE(FForm->findChildren<AboutBox*>().size(), 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_MainWindow.moc"
