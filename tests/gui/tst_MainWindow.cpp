// The main window and the About box, driven with mouse and key events through a recording
// platform layer: start state, loading, the typed fit error, fitting runs, export, About.
#include <QApplication>
#include <QAction>
#include <QCheckBox>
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
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <clocale>
#include <algorithm>
#include <latch>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "core/model/Criteria.h"
#include "tests/gui/FormFixture.h"
#include "shell/FormatValue.h"
#include "core/fit/MultiStart.h"
#include "gui/Preferences.h"
#include "gui/PlotWindow.h"
#include "gui/WindowRunThreads.h"
#include "core/fit/WorkerThreads.h"
#include "shell/TypedModel.h"

using kardel::AboutBox;
using kardel::MainWindow;
using kardel::SaveAnswer;
using kardel::test::kFiveLags;
using kardel::test::kTwoLags;
using kardel::test::Strings;

namespace {

#if defined(__linux__)
// The calling thread's nice value (on Linux a value of each thread).
int NiceOfThisThread() { return getpriority(PRIO_PROCESS, 0); }

// The nice value of each thread of `threads`: every thread takes one of the tasks, which wait
// for one another.
std::vector<int> NiceOfEveryThread(kardel::WorkerThreads& threads)
{
    const std::size_t count = threads.size();
    std::vector<int> nice;
    std::mutex mutex;
    std::latch allTaken(static_cast<std::ptrdiff_t>(count));
    std::latch allDone(static_cast<std::ptrdiff_t>(count));
    for (std::size_t t = 0; t < count; ++t)
        threads.post([&] {
            allTaken.arrive_and_wait();
            {
                const std::lock_guard lock(mutex);
                nice.push_back(NiceOfThisThread());
            }
            allDone.count_down();
        });
    allDone.wait();
    return nice;
}
#endif

} // namespace
using kardel::test::RecordingUi;

class MainWindowTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private:
    int beeps_ = 0;

private slots:
    void initTestCase()
    {
        // Cell texts convert by the C library's locale: a "." separator here.
        std::setlocale(LC_NUMERIC, "C");
    }

    void init()
    {
        QVERIFY(CreateForm());
        beeps_ = 0;
        Grid()->beepSound = [this] { ++beeps_; };
    }

    void cleanup() { DestroyForm(); }

    void startStateIsTheFreshWindow()
    {
        QCOMPARE(form_->windowTitle(), QStringLiteral("Kardel 6.0 "));
        QCOMPARE(form_->size(), QSize(547, 306));
        QCOMPARE(form_->minimumSize(), QSize(547, 306));
        QCOMPARE(form_->maximumHeight(), 306);
        QVERIFY(!(form_->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form_->windowFlags() & Qt::WindowMinimizeButtonHint);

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
        for (int col = 0; col < 4; ++col) QCOMPARE(Grid()->colWidth(col), widths[col]);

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
        QCOMPARE(RoundDigits(), 5);
        QVERIFY(Control<QLabel>("Label8")->isHidden());
        auto* progress = Control<QProgressBar>("ProgressBar1");
        QCOMPARE(progress->maximum(), 100);
        QCOMPARE(progress->value(), 0);
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
        for (const char* name : {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton5", "SpeedButton6",
                                 "DirectionsButton"})
            QCOMPARE(Button(name)->focusPolicy(), Qt::StrongFocus);  // reached with Tab, pressed with Space
        QVERIFY(!about_->isVisible());
    }

    // A wider window keeps the layout: the file box, the value columns and the progress bar grow,
    // the options and the buttons stay at the right edge, and a long value can be read whole.
    void aWiderWindowGrowsTheValueColumns()
    {
        const QRect runAt = Button("SpeedButton6")->geometry();
        const int ccWidth = Grid()->cellRect(2, 1).width();
        form_->resize(847, 306);
        QTRY_COMPARE(form_->width(), 847);
        QCOMPARE(Button("SpeedButton6")->geometry(), runAt.translated(300, 0));
        QCOMPARE(Grid()->cellRect(2, 1).width(), ccWidth + 150);
        QCOMPARE(Control<QLineEdit>("Edit1")->width(), 416 + 300);
        QCOMPARE(Control<QProgressBar>("ProgressBar1")->width(), 521 + 300);
        for (const char* name : {"GroupBox1", "GroupBox2", "GroupBox5"}) {
            const QWidget* box = Control<QWidget>(name);
            QVERIFY2(form_->rect().contains(box->geometry()), name);
        }
        QVERIFY(!Control<QWidget>("GroupBox2")->geometry().intersects(Control<QWidget>("GroupBox5")->geometry()));
        form_->resize(547, 306);
        QTRY_COMPARE(Button("SpeedButton6")->geometry(), runAt);
        QCOMPARE(Grid()->cellRect(2, 1).width(), ccWidth);
    }

    void everyCaptionFitsItsControl()
    {
        // The speed buttons' glyph and caption, the Run button in its Cancel look as well.
        const auto fits = [](QToolButton* button) {
            const int content = button->iconSize().width() + 4 + button->fontMetrics().horizontalAdvance(button->text());
            QVERIFY2(content <= button->width() - 4, qPrintable(button->objectName() + ": " + button->text()));
        };
        for (const char* name : {"SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton6", "DirectionsButton"})
            fits(Button(name));
        // The Cancel look while a run iterates.
        Load(kFiveLags);
        form_->setRunJobs(1);
        bool cancelLookSeen = false;
        When([this] { return RunIterating(); }, [&] {
            QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Cancel"));
            fits(Button("SpeedButton6"));
            cancelLookSeen = true;
            ClickButton("SpeedButton6");
        });
        ClickButton("SpeedButton6");
        QVERIFY(cancelLookSeen);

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
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        Control<QLineEdit>("Edit1")->setFocus(Qt::TabFocusReason);
        QStringList order;
        for (int i = 0; i < 14; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // The buttons sit where they stand in the window; file, method, Fit Error and table keep their order.
        QCOMPARE(order, (QStringList{"Edit1", "SpeedButton1", "SpeedButton5", "ComboBox2", "PermissibleCheckBox", "Edit6", "AdvStringGrid1",
                                     "SpeedButton2", "SpeedButton6", "SpeedButton3", "SpeedButton4", "DirectionsButton",
                                     "VariogramButton", "Edit1"}));
    }

    void browseLoadsTheChosenFileAndReports_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("count");
        QTest::newRow("good file") << QByteArray(kTwoLags) << "File is Loaded Successfully." << 2;
        QTest::newRow("bad number") << QByteArray("title\n1 1 x 10\n") 
                                    << "There are some Errors at your input File!\nLine 2, column 5: Malformed number in the "
                                       "variogram file: 'x'"
                                    << 0;
    }

    void browseLoadsTheChosenFileAndReports()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(int, count);
        Load(bytes, QStringLiteral("my lags.out"));
        QCOMPARE(Control<QLineEdit>("Edit1")->text(), dir_->filePath("my lags.out"));
        QCOMPARE(ui_->messages, Strings{message.toStdString()});
        QCOMPARE(ui_->openFilters.front(), (QStringList{"*.out", "*.*"}));
        QCOMPARE(form_->data().lags.count(), count);

        // A cancelled dialog changes nothing.
        ui_->openAnswers.push_back(std::nullopt);
        ClickButton("SpeedButton1");
        QCOMPARE(Control<QLineEdit>("Edit1")->text(), dir_->filePath("my lags.out"));
        QCOMPARE(ui_->messages.size(), std::size_t{1});
    }

    void editorButtonOpensAnExistingFileOnly()
    {
        ClickButton("SpeedButton5");  // empty file box
        Load(kTwoLags, QStringLiteral("with space.out"));
        ClickButton("SpeedButton5");
        QFile::remove(dir_->filePath("with space.out"));
        ClickButton("SpeedButton5");  // deleted meanwhile
        QCOMPARE(ui_->editors, std::vector<QString>{dir_->filePath("with space.out")});
        QVERIFY(ui_->errors.empty());
    }

    void anEditorThatCannotBeStartedIsReported()
    {
        Load(kTwoLags);
        ui_->editorStarts = false;
        ClickButton("SpeedButton5");
        QCOMPARE(ui_->errors, Strings{kardel::kNoEditorStartedText});
    }

    void untickingClearsTheRowsParameters()
    {
        form_->modelTable().setCell(2, 1, "0.1");
        form_->modelTable().setCell(2, 2, "0.5");
        form_->modelTable().setCell(3, 2, "10");
        ClickCell(1, 2);
        QVERIFY(!Grid()->isChecked(1, 2));
        QVERIFY(cell(2, 2).isEmpty());
        QVERIFY(cell(3, 2).isEmpty());
        ClickCell(1, 1);
        QVERIFY(cell(2, 1).isEmpty());
        QCOMPARE(cell(3, 1), QStringLiteral("\r         h"));  // the nugget's a cell is the header

        form_->modelTable().setCell(2, 3, "0.7");
        ClickCell(1, 3);  // ticking leaves the cells as they are
        QVERIFY(Grid()->isChecked(1, 3));
        QCOMPARE(cell(2, 3), QStringLiteral("0.7"));
    }

    void typingOneDotFiveEThreeLeavesOneDotFiveThree()
    {
        ClickCell(2, 1);
        QTest::keyClicks(Grid(), QStringLiteral("1.5e3"));
        QCOMPARE(cell(2, 1), QStringLiteral("1.53"));
        QCOMPARE(beeps_, 1);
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
        form_->modelTable().setCell(2, 1, "1");
        QCOMPARE(FitError(), QStringLiteral("1.25000"));
        ClickCell(2, 3);
        QCOMPARE(FitError(), QStringLiteral("0.25000"));
        QVERIFY(ui_->errors.empty());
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
        QVERIFY(ui_->errors.empty());
    }

    void aClickOnACheckBoxReportsAConversionErrorOnce()
    {
        Load(kTwoLags);
        TypeCell(2, 1, QStringLiteral("1,5"));
        QCOMPARE(ui_->errors.size(), std::size_t{1});
        ClickCell(1, 4);  // the move and the tick meet the same text
        QCOMPARE(ui_->errors.size(), std::size_t{2});
        ClickCell(1, 1);  // unticking the row of the text: the move reports it, the tick reckons without it
        QCOMPARE(ui_->errors.size(), std::size_t{3});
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
        form_->modelTable().setCell(col, 3, text.toStdString());
        QCOMPARE(Grid()->colWidth(col), 64);
        const QStringList shown = Grid()->shownLines(col, 3);
        QCOMPARE(shown.size(), 1);
        const int room = Grid()->cellRect(col, 3).width() - 2;
        if (Grid()->fontMetrics().horizontalAdvance(text) <= room) {
            QCOMPARE(shown.front(), text);
        } else {
            QVERIFY2(shown.front().endsWith(QChar(0x2026)), qPrintable(shown.front()));
            QVERIFY(text.startsWith(shown.front().chopped(1)));
        }
        QVERIFY(Grid()->fontMetrics().horizontalAdvance(shown.front()) <= room);
        QHelpEvent help(QEvent::ToolTip, Grid()->cellRect(col, 3).center(),
                        Grid()->mapToGlobal(Grid()->cellRect(col, 3).center()));
        QCoreApplication::sendEvent(Grid(), &help);
        QTRY_COMPARE(QToolTip::text(), text);
        QToolTip::hideText();
    }

    void headerTooltipsShowTheirWords()
    {
        QCOMPARE(Grid()->cellToolTip(3, 1), QStringLiteral("h"));
        QCOMPARE(Grid()->cellToolTip(2, 0), QStringLiteral("Cc"));
        QCOMPARE(Grid()->cellToolTip(0, 3), QStringLiteral("Exponential"));
        QVERIFY(Grid()->cellToolTip(1, 3).isEmpty());  // a check box
        QVERIFY(Grid()->cellToolTip(2, 4).isEmpty());  // an empty cell
    }

    void aLongFitErrorShowsItsStart()
    {
        Load(kTwoLags);
        form_->modelTable().setCell(2, 1, "100000000000000000000");
        ClickCell(1, 2);  // spherical unticked: the nugget alone is the model
        auto* box = Control<QLineEdit>("Edit6");
        QVERIFY2(box->text().size() > 30, qPrintable(box->text()));
        QCOMPARE(box->cursorPosition(), 0);
        // the whole value, then what it measures
        QCOMPARE(box->toolTip().section(QLatin1Char('\n'), 0, 0), box->text());
        QVERIFY(box->toolTip().contains(QStringLiteral("normalised variogram")));
        QVERIFY(ui_->errors.empty());
    }

    void aTextThatDoesNotConvertReachesTheErrorReport()
    {
        Load(kTwoLags);
        ClickCell(1, 2);
        TypeCell(2, 1, QStringLiteral("1"));
        QCOMPARE(FitError(), QStringLiteral("0.25000"));
        TypeCell(2, 1, QStringLiteral("1,5"));
        QCOMPARE(ui_->errors, Strings{"'1,5' is not a valid floating point value"});
        QCOMPARE(FitError(), QStringLiteral("?"));  // the model cannot be read: it has no value
    }

    // A load measures the table's model on the new lags, as every other change does: another
    // file, a block of a file of several, and a failed load ("?").
    void aLoadMeasuresTheTablesModelOnTheNewLags_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("block");  // picked from a file of several blocks; -1: a file of one
        QTest::newRow("another file") << QByteArray(kFiveLags) << -1;
        QTest::newRow("a block") << QByteArray("first\n1 1 1 10\n2 2 2 20\nsecond\n1 5 0.5 10\n2 9 3 20\n3 12 4 30\n") << 1;
        QTest::newRow("a failed load") << QByteArray("not lags\n1 x 0.5 10\n") << -1;
    }
    void aLoadMeasuresTheTablesModelOnTheNewLags()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, block);
        Load(kTwoLags);
        ClickCell(1, 2);
        TypeCell(2, 1, QStringLiteral("1"));
        QCOMPARE(FitError(), QStringLiteral("0.25000"));
        form_->setBlockChooser([block](const std::vector<kardel::VariogramBlock>&) {
            return kardel::BlockChoice{kardel::BlockChoice::Kind::Block, static_cast<std::size_t>(block)};
        });
        Load(bytes, QStringLiteral("new.out"));
        const std::string expected = kardel::FitErrorText(
            kardel::ComputeTableFitError(form_->modelTable(), form_->data(), kardel::Criterion::LeastSquares), 5);
        QCOMPARE(FitError().toStdString(), expected);
        QVERIFY(FitError() != QStringLiteral("0.25000"));
        if (form_->data().lags.count() == 0) QCOMPARE(FitError(), QStringLiteral("?"));
        QCOMPARE(cell(2, 1), QStringLiteral("1"));  // the table stays the user's
    }

    // A run that made no start leaves no summary, neither its own nor an earlier run's; a
    // summary's time is the computation's, not the time its closing message stood open.
    void aRunWithoutAStartLeavesNoSummaryAndTheTimeIsTheComputations()
    {
        Load(kFiveLags);
        ui_->onMessage = [](const std::string& text) {
            if (text == "Finished excutation of KDL") QThread::msleep(300);
        };
        ClickButton("SpeedButton6");
        QVERIFY(form_->lastRunReport().has_value());
        QVERIFY(form_->lastRunReport()->report.seconds < 0.3);
        ui_->onMessage = nullptr;

        Load("not lags\n1 x 0.5 10\n", QStringLiteral("bad.out"));
        ClickButton("SpeedButton6");
        QCOMPARE(ui_->messages.back(), std::string("Please enter Input File Name"));
        QVERIFY(!form_->lastRunReport().has_value());
        QCOMPARE(form_->runController().lastSummary().startsMade, 0);
    }

    // Only a regular file is read: a pipe is refused at once instead of waiting for a writer.
    void aNameThatIsNotARegularFileIsRefused()
    {
        const QString fifo = dir_->filePath(QStringLiteral("pipe.out"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        for (const QString& path : {fifo, dir_->path()}) {
            ui_->messages.clear();
            ui_->openAnswers.push_back(path);
            ClickButton("SpeedButton1");
            QCOMPARE(ui_->messages, Strings{std::string(kardel::kFileErrorsText) + "\n" + kardel::kNotARegularFileText});
            QCOMPARE(form_->data().lags.count(), 0);
        }
    }

    void runToTheEndWritesTheBestResult()
    {
        Load(kFiveLags);
        bool runningWhileBoxOpen = false;
        ui_->onMessage = [&](const std::string&) { runningWhileBoxOpen = form_->runController().running(); };
        ClickButton("SpeedButton6");
        QCOMPARE(ui_->messages.back(), std::string("Finished excutation of KDL"));
        QVERIFY(runningWhileBoxOpen);
        QVERIFY(!form_->runController().running());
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
        QVERIFY(ui_->errors.empty());
    }

    void permissibleBoxIsOffAtStartKeptInTheSettingsAndFitsOnlyVariograms()
    {
        auto* box = Control<QCheckBox>("PermissibleCheckBox");
        QVERIFY(!box->isChecked());
        QCOMPARE(box->text(), QStringLiteral("Permissible models only"));
        // A falling variogram: the default fit's best has a negative spherical contribution.
        Load("falling\n1 10 1.00 100\n2 20 0.90 120\n3 30 0.80 130\n4 40 0.72 110\n5 50 0.66 90\n");
        ClickButton("SpeedButton6");
        QVERIFY2(cell(2, 2).toDouble() < 0, qPrintable(cell(2, 2)));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QVERIFY(box->isChecked());
        QVERIFY(kardel::PermissibleFitChosen(QStringLiteral("main")));
        ClickButton("SpeedButton6");
        QCOMPARE(ui_->messages.back(), std::string("Finished excutation of KDL"));
        for (const int row : {1, 2}) QVERIFY2(cell(2, row).toDouble() >= 0, qPrintable(cell(2, row)));
        QVERIFY(box->isEnabled());
        QVERIFY(ui_->errors.empty());
    }

    void cancelDuringARunWritesTheBestSoFar()
    {
        form_->setRunJobs(2);  // pooled, and long enough to act while it computes, however loaded the machine
        LoadSample("examples/lags-200.out");
        QString captionWhileIterating;
        bool browseEnabledDuringRun = true;
        int combinedAtCancel = -1;
        When([&] { return StartsCombined() >= 1; }, [&] {
            captionWhileIterating = Button("SpeedButton6")->text();
            browseEnabledDuringRun = Button("SpeedButton1")->isEnabled();
            combinedAtCancel = StartsCombined();
            ClickButton("SpeedButton6");
        });
        ClickButton("SpeedButton6");
        QCOMPARE(captionWhileIterating, QStringLiteral("Cancel"));
        QVERIFY(!browseEnabledDuringRun);
        QVERIFY(Button("SpeedButton1")->isEnabled());
        QCOMPARE(ui_->messages.back(), std::string("Canceled by User!"));
        QVERIFY(!form_->runController().running());
        // What was combined and what was in progress at the click, and no start begun after it.
        const kardel::FitSummary& summary = form_->runController().lastSummary();
        QCOMPARE(summary.end, kardel::RunEnd::Cancelled);
        QVERIFY(summary.startsMade >= combinedAtCancel);
        QVERIFY(summary.startsMade < 199);
        QCOMPARE(StartsCombined(), summary.starts.back().lag);
        QVERIFY(!cell(2, 1).isEmpty());
        QVERIFY(!cell(3, 2).isEmpty());
        QCOMPARE(FitError().toStdString(), kardel::FormatValue(summary.bestError, 5));
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
    }

    void aClickWhileCancellingStartsNoSecondRun()
    {
        LoadSample("examples/lags-200.out");
        When([&] { return RunIterating(); }, [&] {
            ClickButton("SpeedButton6");  // Cancel
            ClickButton("SpeedButton6");  // still inside the cancelling run: ignored
        });
        ClickButton("SpeedButton6");
        QCOMPARE(ui_->messages.size(), std::size_t{2});  // the load, then the one closing message
        QCOMPARE(ui_->messages.back(), std::string("Canceled by User!"));
        QVERIFY(!form_->runActive());
    }

    void runWithoutDataOrModelsOnlyReports()
    {
        form_->modelTable().setCell(2, 1, "0.3");
        ClickButton("SpeedButton6");
        QCOMPARE(ui_->messages, Strings{"Please enter Input File Name"});
        QCOMPARE(cell(2, 1), QStringLiteral("0.3"));

        Load(kTwoLags);
        ClickCell(1, 1);
        ClickCell(1, 2);
        ClickButton("SpeedButton6");
        QCOMPARE(ui_->messages.back(), std::string("Please Select Variogram Model(s)"));
        QCOMPARE(ui_->messages.size(), std::size_t{3});
        QVERIFY(Control<QComboBox>("ComboBox2")->isEnabled());
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
        QVERIFY(Button("SpeedButton1")->isEnabled());
    }

    void aFileWithoutAStartLagSaysSoInsteadOfACancel()
    {
        for (const char* bytes : {"one lag\n1 10 1 10\n", "distances 0\n1 0 1 10\n2 0 2 20\n"}) {
            Load(bytes);
            ClickButton("SpeedButton6");
            QCOMPARE(ui_->messages.back(), std::string(kardel::kNoStartMadeText));
            QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
            QVERIFY(Control<QComboBox>("ComboBox2")->isEnabled());
            QVERIFY(!form_->runActive());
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
        ui_->errors.clear();
        for (int attempt = 0; attempt < 2; ++attempt) {  // the next click starts a new run
            ClickButton("SpeedButton6");
            QCOMPARE(ui_->errors.size(), std::size_t(attempt + 1));
            QCOMPARE(ui_->errors.back(), std::string("Floating point division by zero"));
            QVERIFY(method->isEnabled());
            QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
            QVERIFY(Button("SpeedButton1")->isEnabled());
            QVERIFY(!form_->runController().running());
            QVERIFY(!form_->runActive());
        }
        QCOMPARE(ui_->messages.size(), std::size_t{1});  // only the load
    }

    void aClickAfterACancelledRunStartsANewOne()
    {
        LoadSample("examples/lags-200.out");
        When([&] { return RunIterating(); }, [&] { ClickButton("SpeedButton6"); });  // the second click: Cancel
        ClickButton("SpeedButton6");
        QCOMPARE(ui_->messages.back(), std::string("Canceled by User!"));

        QString captionInNewRun;
        When([&] { return RunIterating(); }, [&] { captionInNewRun = Button("SpeedButton6")->text(); });
        ClickButton("SpeedButton6");  // the third click: a whole new run
        QCOMPARE(captionInNewRun, QStringLiteral("Cancel"));
        QCOMPARE(ui_->messages, (Strings{"File is Loaded Successfully.", "Canceled by User!", "Finished excutation of KDL"}));
        QCOMPARE(form_->runController().lastSummary().startsMade, 199);
        QCOMPARE(StartsCombined(), 199);
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
        QVERIFY(!form_->runActive());
    }

    void untickingEveryRowDuringARunEndsItAtTheNextStart()
    {
        LoadSample("examples/lags-200.out");
        int startsWhenUnticked = -1;
        When([&] { return StartsCombined() >= 1; }, [&] {
            startsWhenUnticked = StartsCombined();
            ClickCell(1, 1);
            ClickCell(1, 2);
        });
        ClickButton("SpeedButton6");
        QVERIFY(startsWhenUnticked >= 1);
        // The starts combined before the click stand; the next one finds no row ticked.
        QCOMPARE(ui_->messages, (Strings{"File is Loaded Successfully.", "Please Select Variogram Model(s)"}));
        QCOMPARE(form_->runController().lastSummary().startsMade, startsWhenUnticked);
        QCOMPARE(StartsCombined(), startsWhenUnticked);
        for (int row = 1; row <= 5; ++row) {
            QVERIFY(cell(2, row).isEmpty());  // no result is written
            if (row > 1) QVERIFY(cell(3, row).isEmpty());
        }
        QCOMPARE(FitError(), QStringLiteral("?"));  // from the move onto the spherical check box
        QVERIFY(Control<QComboBox>("ComboBox2")->isEnabled());
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
        QVERIFY(Button("SpeedButton1")->isEnabled());
        QVERIFY(!form_->runController().running());
        QVERIFY(!form_->runActive());
        QVERIFY(ui_->errors.empty());
    }

    // A tick during a run applies from the next start combined after the click: the result is the
    // run whose types change at that lag, and the starts computed ahead with the old rows are
    // computed again. The best start keeps its own layout: the row unticked lies between the
    // others, so that each value lands in its own row only when the result is read in the layout
    // of the start that found it (here one before the click, with the spherical structure).
    void aTickDuringARunWritesEachValueIntoItsOwnRow()
    {
        LoadSample("examples/lags-200.out");
        ClickCell(1, 3);  // exponential on: nugget, spherical, exponential
        int combinedAtTick = -1;
        When([&] { return StartsCombined() >= 2; }, [&] {
            combinedAtTick = StartsCombined();
            ClickCell(1, 2);  // spherical off, between the nugget and the exponential
        });
        ClickButton("SpeedButton6");
        QCOMPARE(ui_->messages.back(), std::string("Finished excutation of KDL"));
        QVERIFY(combinedAtTick >= 2 && combinedAtTick < 199);

        using kardel::StructureType;
        kardel::StructureTypeSet before{}, after{};
        after[kardel::Index(StructureType::Nugget)] = after[kardel::Index(StructureType::Exponential)] = true;
        before = after;
        before[kardel::Index(StructureType::Spherical)] = true;
        // The run whose types change after start combinedAtTick (the core's tests show it to be the
        // sequential run that reads the new ticks there), on every core to keep the test short.
        struct Cut final : kardel::FitCallback {
            std::int32_t last = 0;
            kardel::FitSummary kept;
            void startFinished(const kardel::StartResult& start, const kardel::FitSummary& soFar) override
            {
                if (start.lag <= last) kept = soFar;
            }
        } cut;
        cut.last = combinedAtTick;
        const int jobs = std::max(1, QThread::idealThreadCount());
        (void)kardel::RunMultiStart(form_->data().lags, kardel::StartPlan::Fixed(before), {.jobs = jobs}, cut);
        kardel::FitCallback quiet;
        const kardel::FitSummary expected = kardel::ContinueMultiStart(
            cut.kept, combinedAtTick + 1, form_->data().lags, kardel::StartPlan::Fixed(after), {.jobs = jobs}, quiet);
        const kardel::FitSummary& got = form_->runController().lastSummary();
        QCOMPARE(got.bestError, expected.bestError);
        QVERIFY(got.bestParameters == expected.bestParameters);
        QCOMPARE(got.startsMade, expected.startsMade);
        QCOMPARE(got.evaluations, expected.evaluations);
        QCOMPARE(FitError().toStdString(), kardel::FormatValue(expected.bestError, 5));
        // The cells hold the best model, each structure in its own row (the spherical values too,
        // in their row, where the best start had them).
        QCOMPARE(expected.bestModel.count, 3);  // found before the click
        kardel::MemoryModelTable written;
        kardel::WriteModel(written, expected.bestModel, form_->data().maxGamma(), 5);
        for (int row = 1; row < kardel::kTableRows; ++row)
            for (const int col : {2, 3})
                if (col == 2 || row > 1) QCOMPARE(cell(col, row).toStdString(), written.cell(col, row));
    }

    // The window's run on every core writes the cells and the Fit Error of the sequential run.
    void aWindowRunWritesTheCellsOfTheSequentialRun_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("weighted");
        QTest::addColumn<bool>("exponential");
        QTest::newRow("spherical-18, LS") << "examples/spherical-18.out" << false << false;
        QTest::newRow("gaussian-20, WLS") << "examples/gaussian-20.out" << true << false;
        QTest::newRow("nested-25, LS, three structures") << "examples/nested-25.out" << false << true;
        QTest::newRow("lags-200, LS") << "examples/lags-200.out" << false << false;
    }

    void aWindowRunWritesTheCellsOfTheSequentialRun()
    {
        QFETCH(QString, file);
        QFETCH(bool, weighted);
        QFETCH(bool, exponential);
        LoadSample(qPrintable(file));
        if (exponential) ClickCell(1, 3);
        if (weighted) {
            auto* method = Control<QComboBox>("ComboBox2");
            method->setFocus();
            QTest::keyClick(method, Qt::Key_Down);
        }
        std::vector<int> progressSeen;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] { progressSeen.push_back(StartsCombined()); });
        sampler.start(0);
        ClickButton("SpeedButton6");
        sampler.stop();
        QCOMPARE(ui_->messages.back(), std::string("Finished excutation of KDL"));
        QVERIFY(std::is_sorted(progressSeen.begin(), progressSeen.end()));  // in start order

        // The same click on a table in memory, every start on the calling thread.
        kardel::MemoryModelTable table;
        if (exponential) table.setChecked(kardel::kExponentialRow, true);
        kardel::RecordingMessageSink messages;
        kardel::RunController sequential(messages);
        kardel::FitOptions options;
        options.criterion = weighted ? kardel::Criterion::WeightedLeastSquares : kardel::Criterion::LeastSquares;
        options.jobs = 1;
        sequential.click(table, form_->data(), options);
        QCOMPARE(messages.messages.back(), std::string("Finished excutation of KDL"));
        for (int row = 1; row < kardel::kTableRows; ++row)
            for (const int col : {2, 3})
                if (col == 2 || row > 1) QCOMPARE(cell(col, row).toStdString(), table.cell(col, row));
        QCOMPARE(FitError().toStdString(), sequential.fitErrorText());
        QCOMPARE(form_->runController().lastSummary().evaluations, sequential.lastSummary().evaluations);
    }

    void aRunComputesOnTheWindowsThreadsScheduledBehindTheGuiThread()
    {
#if defined(__linux__)
        // A pooled run on more threads than the window's runs have made so far: it must make them.
        const auto jobs = static_cast<int>(kardel::WindowRunThreads().size()) + 2;
        form_->setRunJobs(jobs);
        LoadSample("examples/lags-200.out");  // a start for each of many more threads than there are cores
        ClickButton("SpeedButton6");
        QCOMPARE(ui_->messages.back(), std::string("Finished excutation of KDL"));
        QCOMPARE(kardel::WindowRunThreads().size(), static_cast<std::size_t>(jobs));

        // Every one of them a step behind this thread; the threads of the command line's runs are not.
        const int guiNice = NiceOfThisThread();
        const std::vector<int> windowNice = NiceOfEveryThread(kardel::WindowRunThreads());
        QCOMPARE(windowNice, std::vector<int>(windowNice.size(), std::min(guiNice + kardel::kWindowRunNiceIncrement, 19)));
        kardel::WorkerThreads& shared = kardel::WorkerThreads::Shared();
        (void)shared.reserve(1);
        const std::vector<int> sharedNice = NiceOfEveryThread(shared);
        QCOMPARE(sharedNice, std::vector<int>(sharedNice.size(), guiNice));
#else
        QSKIP("the threads' scheduling is set on Linux only");
#endif
    }

    // The value cells are the run's while it computes: typing changes nothing (the run writes
    // its result over them at the end), and an export names the cell it cannot write.
    void duringARunTheValueCellsAreReadOnly()
    {
        form_->setRunJobs(2);  // pooled, and long enough to act while it computes, however loaded the machine
        LoadSample("examples/lags-200.out");
        ClickCell(1, 1);  // spherical alone
        bool clearedAtStart = false;
        bool editorOpened = true;
        QString cellAfterTyping = QStringLiteral("unset");
        When([&] { return RunIterating(); }, [&] {
            clearedAtStart = cell(2, 2).isEmpty() && cell(3, 2).isEmpty();
            ClickCell(2, 2);
            QTest::keyClick(Grid(), Qt::Key_F2);
            editorOpened = Grid()->isEditing();
            QTest::keyClicks(Grid(), QStringLiteral("300"));
            QTest::keyClick(Grid(), Qt::Key_Return);
            cellAfterTyping = cell(2, 2);
            ui_->saveAnswers.push_back(SaveAnswer{dir_->filePath("during-run"), 1});
            ClickButton("SpeedButton2");
            ClickButton("SpeedButton6");
        });
        ClickButton("SpeedButton6");
        QVERIFY(clearedAtStart);
        QVERIFY(!editorOpened);
        QCOMPARE(cellAfterTyping, QString());
        QVERIFY(!QFile::exists(dir_->filePath("during-run.wgv")));
        QCOMPARE(ui_->messages.size(), std::size_t{3});
        QCOMPARE(ui_->messages[1], std::string("The Cc of the Spherical row is empty: type a number or untick the row."));
        QCOMPARE(ui_->messages.back(), std::string("Canceled by User!"));
        // On a loaded machine the cancel may come before the first start has ended: then there is
        // no result to show.
        const kardel::FitSummary& summary = form_->runController().lastSummary();
        if (summary.hasResult()) {
            QCOMPARE(FitError(), QString::fromStdString(kardel::FormatValue(summary.bestError, 5)));
            bool ok = false;
            (void)cell(3, 2).toDouble(&ok);
            QVERIFY(ok);
        } else {
            QCOMPARE(FitError(), QStringLiteral("?"));
        }
        QVERIFY(ui_->errors.empty());
        // Once the run has ended the cells take edits again.
        TypeCell(2, 2, QStringLiteral("0.5"));
        QCOMPARE(cell(2, 2), QStringLiteral("0.5"));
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
        connect(&watcher, &QTimer::timeout, this, [&] { iterated = iterated || form_->runController().running(); });
        watcher.start(0);
        ClickButton("SpeedButton6");
        watcher.stop();
        QVERIFY(iterated);  // the first start ran as usual
        QCOMPARE(ui_->errors, Strings{"Floating point division by zero"});
        QCOMPARE(form_->runController().lastSummary().startsMade, 1);
        QCOMPARE(Control<QProgressBar>("ProgressBar1")->value(), 1);
        QVERIFY(cell(2, 2).isEmpty());
        QVERIFY(cell(3, 2).isEmpty());
        QCOMPARE(FitError(), fitErrorBefore);
        QVERIFY(method->isEnabled());
        QCOMPARE(Button("SpeedButton6")->text(), QStringLiteral("Run"));
        QVERIFY(Button("SpeedButton1")->isEnabled());
        QVERIFY(!form_->runController().running());
        QVERIFY(!form_->runActive());
        QCOMPARE(ui_->messages.size(), std::size_t{1});  // only the load

        // The next run, under least squares, goes through.
        QTest::keyClick(method, Qt::Key_Up);
        ClickButton("SpeedButton6");
        QCOMPARE(ui_->messages.back(), std::string("Finished excutation of KDL"));
        QCOMPARE(form_->runController().lastSummary().startsMade, 3);
        QVERIFY(!cell(3, 2).isEmpty());
        QCOMPARE(ui_->errors.size(), std::size_t{1});
    }

    void closingDuringARunEndsTheProgramQuietly()
    {
        LoadSample("examples/lags-200.out");
        ClickCell(1, 3);  // three structures: a run of seconds
        ui_->messages.clear();
        about_->showBox();
        ClickButton("SpeedButton4");  // the plot, drawing after every start
        QTimer::singleShot(0, this, [&] {
            When([&] { return StartsCombined() >= 1; }, [&] { form_->close(); });
            ClickButton("SpeedButton6");
        });
        QTimer watchdog;  // a run that does not end fails here instead of hanging
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        watchdog.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
        watchdog.stop();
        QVERIFY(ui_->messages.empty());
        QVERIFY(ui_->errors.empty());
        QVERIFY(!form_->isVisible());
        QVERIFY(!about_->isVisible());
        QVERIFY(!form_->plotWindow()->isVisible());
        QVERIFY(!form_->runController().running());
        QVERIFY(!form_->runActive());
        QCOMPARE(form_->runController().lastSummary().end, kardel::RunEnd::Cancelled);
    }

    void exportWritesTheTableTextsByteForByte()
    {
        kardel::ModelTable& table = form_->modelTable();
        table.setCell(2, 1, "0.12345");
        table.setCell(2, 2, "0.85000");
        table.setCell(3, 2, "125.50000");
        ClickCell(1, 4);  // Gaussian
        table.setCell(2, 4, "0.30000");
        table.setCell(3, 4, "40.25000");
        ui_->saveAnswers.push_back(SaveAnswer{dir_->filePath("model"), 1});
        ClickButton("SpeedButton2");
        QCOMPARE(ui_->saveFilters.front(), (QStringList{"*.wgv", "*.*"}));

        QFile file(dir_->filePath("model.wgv"));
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
        QVERIFY(ui_->messages.empty());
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
        form_->modelTable().setCell(2, 1, "0.1");
        form_->modelTable().setCell(2, 2, "0.9");
        form_->modelTable().setCell(3, 2, "10");
        ui_->saveAnswers.push_back(SaveAnswer{dir_->filePath(chosen), filter});
        ClickButton("SpeedButton2");
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{written});
        // The dialog's question before replacing a file is about this same file.
        QCOMPARE(ui_->saveTargets, std::vector<QString>{dir_->filePath(written)});
    }

    void exportWithoutAStructureOrAnAnswerWritesNothing()
    {
        ui_->saveAnswers.push_back(std::nullopt);
        ClickButton("SpeedButton2");
        ClickCell(1, 2);  // only the nugget is left
        ui_->saveAnswers.push_back(SaveAnswer{dir_->filePath("model.wgv"), 1});
        ClickButton("SpeedButton2");
        QCOMPARE(ui_->messages, Strings{"Please select Model(s)"});
        QVERIFY(QDir(dir_->path()).entryList(QDir::Files).isEmpty());
    }

    // Undo and redo across a cell edit, a tick, a method change and a Run: each brings back the
    // ticks, the values, the method and the Fit Error of the step; a load starts a new history.
    void undoAndRedoWalkBackOverARunAndACellEdit()
    {
        Load(kardel::test::kFiveLags);
        TypeCell(2, 1, QStringLiteral("0.1"));  // nugget
        TypeCell(2, 2, QStringLiteral("0.8"));  // spherical
        TypeCell(3, 2, QStringLiteral("40"));
        const QString typedError = FitError();
        QVERIFY(typedError != QStringLiteral("?"));
        ClickCell(1, 3);  // exponential ticked, then a Run under the other criterion
        auto* method = Control<QComboBox>("ComboBox2");
        method->setCurrentIndex(1);
        emit method->activated(1);
        ClickButton("SpeedButton6");
        const QString runError = FitError();
        const QString runSpherical = cell(2, 2);
        QVERIFY(runError != typedError);

        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        Grid()->setFocus();
        QTest::keyClick(Grid(), Qt::Key_Z, Qt::ControlModifier);  // the run undone
        QCOMPARE(cell(2, 2), QStringLiteral("0.8"));
        QVERIFY(Grid()->isChecked(1, 3));
        QCOMPARE(method->currentIndex(), 1);
        UndoModel();  // the method
        UndoModel();  // the tick
        QCOMPARE(method->currentIndex(), 0);
        QVERIFY(!Grid()->isChecked(1, 3));
        QCOMPARE(FitError(), typedError);
        UndoModel();  // the range typed
        QCOMPARE(cell(3, 2), QString());
        QCOMPARE(FitError(), QStringLiteral("?"));

        // Redo, from the keys and from the table's menu, brings the run back digit for digit.
        QTest::keyClick(Grid(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(cell(3, 2), QStringLiteral("40"));
        RedoModel();
        RedoModel();
        auto* redo = form_->findChild<QAction*>(QStringLiteral("RedoModelAction"));
        QVERIFY(redo != nullptr);
        redo->trigger();
        QCOMPARE(cell(2, 2), runSpherical);
        QCOMPARE(FitError(), runError);
        QVERIFY(!form_->modelHistory().canRedo());

        // Fifty steps and more are kept.
        for (int i = 0; i < 60; ++i) TypeCell(2, 1, QString::number(0.01 * (i + 1)));
        for (int i = 0; i < 60; ++i) UndoModel();
        QCOMPARE(cell(2, 2), runSpherical);
        QCOMPARE(FitError(), runError);

        Load(kardel::test::kFiveLags, QStringLiteral("other.out"));
        QVERIFY(!form_->modelHistory().canUndo());
    }

    // A session saved and opened again brings back the table, the ticks and the method on its
    // variogram file; a session whose file moved says so and keeps the window as it is.
    void aSessionRoundTripsAndOneWhoseFileMovedSaysSo()
    {
        Load(kardel::test::kFiveLags, QStringLiteral("lags.out"));
        ClickCell(1, 3);  // exponential
        TypeCell(2, 1, QStringLiteral("0.1"));
        TypeCell(2, 3, QStringLiteral("0.8"));
        TypeCell(3, 3, QStringLiteral("20"));
        auto* method = Control<QComboBox>("ComboBox2");
        method->setCurrentIndex(1);
        emit method->activated(1);
        const QString fitError = FitError();
        const QString session = dir_->filePath(QStringLiteral("work"));
        ui_->saveAnswers.push_back(kardel::SaveAnswer{session, 1});
        form_->findChild<QAction*>(QStringLiteral("SaveSessionAction"))->trigger();
        QVERIFY(QFile::exists(session + QStringLiteral(".kardel")));  // the extension is added
        QCOMPARE(form_->savedLineText(), QStringLiteral("Saved to ") + session + QStringLiteral(".kardel"));
        // Export says where its file went as well.
        ClickCell(1, 2);  // the spherical, without values, unticked
        ui_->saveAnswers.push_back(kardel::SaveAnswer{dir_->filePath(QStringLiteral("model")), 1});
        ClickButton("SpeedButton2");
        QCOMPARE(form_->savedLineText(), QStringLiteral("Saved to ") + dir_->filePath(QStringLiteral("model.wgv")));
        UndoModel();  // the spherical ticked again, as the session has it

        Load(kardel::test::kTwoLags, QStringLiteral("other.out"));
        method->setCurrentIndex(0);
        emit method->activated(0);
        ui_->messages.clear();
        ui_->openAnswers.push_back(session + QStringLiteral(".kardel"));
        form_->findChild<QAction*>(QStringLiteral("OpenSessionAction"))->trigger();
        QVERIFY(Control<QLineEdit>("Edit1")->text().endsWith(QStringLiteral("lags.out")));
        QVERIFY(Grid()->isChecked(1, 3));
        QCOMPARE(cell(2, 3), QStringLiteral("0.8"));
        QCOMPARE(cell(3, 3), QStringLiteral("20"));
        QCOMPARE(method->currentIndex(), 1);
        QCOMPARE(FitError(), fitError);
        QVERIFY(form_->modelHistory().canUndo());  // the session is a step after the file's load

        // The variogram file moves away: the session says what it looked for.
        QVERIFY(QFile::rename(dir_->filePath(QStringLiteral("lags.out")), dir_->filePath(QStringLiteral("moved.out"))));
        Load(kardel::test::kTwoLags, QStringLiteral("other.out"));
        ui_->messages.clear();
        ui_->openAnswers.push_back(session + QStringLiteral(".kardel"));
        form_->findChild<QAction*>(QStringLiteral("OpenSessionAction"))->trigger();
        QCOMPARE(ui_->messages.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(ui_->messages.front()).contains(QStringLiteral("was not found")));
        QVERIFY(Control<QLineEdit>("Edit1")->text().endsWith(QStringLiteral("other.out")));
    }

    void aboutShownTwiceIsOneNonModalBox()
    {
        ClickButton("SpeedButton3");
        ClickButton("SpeedButton3");
        int boxes = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<AboutBox*>(w) != nullptr) ++boxes;
        QCOMPARE(boxes, 1);
        QVERIFY(about_->isVisible());
        QVERIFY(!about_->isModal());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(about_->windowTitle(), QStringLiteral("About Kardel"));
        QCOMPARE(about_->size(), QSize(320, 239));
        QVERIFY(about_->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(about_->findChild<QLabel*>("Label2")->text(), QStringLiteral("Buld Date : January 22 2005"));

        // The main window still takes clicks while the box is shown.
        ClickCell(1, 3);
        QVERIFY(Grid()->isChecked(1, 3));

        // The mail link keeps its subject and leaves the box open.
        QTest::mouseClick(about_->findChild<QLabel*>("Label7"), Qt::LeftButton);
        QCOMPARE(ui_->urls.size(), std::size_t{1});
        const QUrl url = ui_->urls.front();
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), QStringLiteral("kardel@example.org"));
        QCOMPARE(url.query(), QStringLiteral("Subject=Kardel 6.0"));
        QVERIFY(about_->isVisible());

        // Enter presses OK, which only hides the box; About shows the same one again, centred on
        // the screen again after the user had moved it away.
        const QPoint screenCentre = about_->screen()->availableGeometry().center();
        about_->move(screenCentre / 4);
        QTest::keyClick(about_, Qt::Key_Return);
        QVERIFY(!about_->isVisible());
        ClickButton("SpeedButton3");
        QVERIFY(about_->isVisible());
        QVERIFY((about_->frameGeometry().center() - screenCentre).manhattanLength() <= 1);
        QCOMPARE(form_->findChildren<AboutBox*>().size(), 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_MainWindow.moc"
