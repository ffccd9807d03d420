// A monkey test of the main window, the plot window and the About box: random key presses
// (every key, with and without modifiers), clicks, double clicks and wheel turns at random
// places, from a fixed seed, with a file loaded and during fitting runs. Every dialog goes
// through the recording platform layer (the plot's own dialogs through fakes), so none waits.
// Afterwards the table's texts must follow the float editor's rules and the Fit Error box must
// show the value of the typed model.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <clocale>
#include <cstdlib>
#include <vector>

#include "core/model/Criteria.h"
#include "gui/PlotWindow.h"
#include "shell/TypedModel.h"
#include "tests/gui/FormFixture.h"
#include "tests/gui/MonkeyInput.h"

namespace {

constexpr std::uint32_t kMonkeySeed = 20261214;
constexpr int kDefaultEventCount = 30000;  // the build may set another count (KARDEL_MONKEY_EVENTS)

} // namespace

class MonkeyTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private:
    kardel::test::MonkeyInput monkey_{kMonkeySeed};
    int done_ = 0;
    int total_ = 0;
    int runsStarted_ = 0;
    int stepsDuringRuns_ = 0;

    int Pick(int count) { return monkey_.Pick(count); }
    bool Chance(int percent) { return monkey_.Chance(percent); }


    std::vector<QWidget*> ShownWindows() const
    {
        std::vector<QWidget*> windows{form_.get()};
        if (about_->isVisible()) windows.push_back(about_);
        if (form_->plotWindow() != nullptr && form_->plotWindow()->isVisible()) windows.push_back(form_->plotWindow());
        return windows;
    }

    // The plot's own picture dialog and message box answer at once.
    void QuietPlot()
    {
        kardel::PlotWindow* plot = form_->plotWindow();
        if (plot == nullptr) return;
        plot->setSaveDialog([](QWidget*) { return QString(); });
        plot->setMessageBox([](QWidget*, const QString&) {});
    }

    // Answers waiting for the file dialogs that the monkey may open: a load, an export.
    void QueueAnswers()
    {
        while (ui_->openAnswers.size() < 2)
            ui_->openAnswers.push_back(Chance(50) ? std::optional<QString>() : std::optional<QString>(sample_));
        while (ui_->saveAnswers.size() < 2)
            ui_->saveAnswers.push_back(Chance(50) ? std::optional<kardel::SaveAnswer>()
                                                  : kardel::SaveAnswer{dir_->filePath(QStringLiteral("model")), 1});
    }

    void RandomKey() { monkey_.RandomKey(ShownWindows()); }

    void RandomMouse() { monkey_.RandomMouse(ShownWindows()); }

    // One random event; the next one is due at once, also while this one waits in a run.
    void Step()
    {
        if (done_ >= total_) return;
        ++done_;
        QTimer::singleShot(0, this, [this] { Step(); });
        if (form_->runActive()) ++stepsDuringRuns_;
        QuietPlot();
        QueueAnswers();
        // Popups (the Method list, context menus, the recent files) close now and then.
        if (QApplication::activePopupWidget() != nullptr && Chance(20)) QApplication::activePopupWidget()->close();
        // The other windows come back now and then, and a run is started when none is going.
        if (done_ % 500 == 0 && !about_->isVisible()) about_->showBox();
        if (done_ % 700 == 0 && (form_->plotWindow() == nullptr || !form_->plotWindow()->isVisible()))
            Button("SpeedButton4")->click();
        if (done_ % 400 == 0 && !form_->runActive()) {
            ++runsStarted_;
            Button("SpeedButton6")->click();  // returns when the run is over; the events go on inside it
            return;
        }
        // Undo and redo now and then, also while a run computes (they wait for its end).
        // The comparison is kept and cleared now and then.
        if (form_->plotWindow() != nullptr && done_ % 150 == 75)
            emit(done_ % 300 == 75 ? form_->plotWindow()->keepRequested() : form_->plotWindow()->clearKeptRequested());
        // Sessions are saved and opened now and then (the dialogs take the queued answers).
        if (done_ % 1000 == 500 && !form_->runActive())
            form_->findChild<QAction*>(QString::fromLatin1(done_ % 2000 == 500 ? "SaveSessionAction" : "OpenSessionAction"))->trigger();
        if (done_ % 37 == 0) UndoModel();
        if (done_ % 53 == 0) RedoModel();
        // Refine from whatever the table holds: a run, or the message of an incomplete model.
        if (done_ % 400 == 200 && !form_->runActive()) {
            ++runsStarted_;
            Button("RefineButton")->click();
            return;
        }
        if (Chance(50))
            RandomKey();
        else
            RandomMouse();
    }

    QString sample_;

private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    void init() { QVERIFY(CreateForm()); }
    void cleanup() { DestroyForm(); }

    void theWindowsSurviveRandomInputAndStayConsistent()
    {
        total_ = kardel::test::MonkeyEventCount(kDefaultEventCount);
        qInfo("monkey: seed %u, %d events", kMonkeySeed, total_);
        sample_ = QStringLiteral(KARDEL_SOURCE_DIR "/examples/gaussian-20.out");
        ui_->openAnswers.push_back(sample_);
        ClickButton("SpeedButton1");
        QCOMPARE(form_->data().lags.count(), 20);
        ClickButton("SpeedButton4");
        QuietPlot();
        ClickButton("SpeedButton3");

        QTimer::singleShot(0, this, [this] { Step(); });
        QElapsedTimer clock;
        clock.start();
        while ((done_ < total_ || form_->runActive()) && clock.elapsed() < 600000) QApplication::processEvents();
        QVERIFY(done_ >= total_ && !form_->runActive());
        QApplication::processEvents();
        qInfo("monkey: %d runs started by the test, %d events during runs, %zu messages, %zu errors", runsStarted_,
              stepsDuringRuns_, ui_->messages.size(), ui_->errors.size());
        for (const std::string& error : ui_->errors) qInfo("monkey: error reported: %s", error.c_str());
        QVERIFY(runsStarted_ > 0);
        QVERIFY(stepsDuringRuns_ > 0);

        // End an open edit as a user would, then look at what the table holds.
        if (QApplication::activePopupWidget() != nullptr) QApplication::activePopupWidget()->close();
        if (Grid()->isEditing()) QTest::keyClick(Grid()->editor(), Qt::Key_Return);
        for (int row = kardel::kNuggetRow; row <= kardel::kPowerRow; ++row)
            for (int col : {kardel::kCcColumn, kardel::kRangeColumn}) {
                if (Grid()->isFixedCell(col, row)) continue;  // the nugget's a: the merged header
                const QString text = cell(col, row);
                QVERIFY2(kardel::IsFloatEditorText(text), qPrintable(QStringLiteral("%1,%2: %3").arg(col).arg(row).arg(text)));
                QVERIFY2(text.lastIndexOf(u'-') <= 0, qPrintable(text));  // a minus only in front
            }

        // The Fit Error box against the typed model, recomputed as a choice of the method does.
        auto* method = Control<QComboBox>("ComboBox2");
        const std::size_t errorsBefore = ui_->errors.size();
        emit method->activated(method->currentIndex());
        try {
            const double value = kardel::ComputeTableFitError(form_->modelTable(), form_->data(),
                                                              kardel::CriterionFromIndex(method->currentIndex()));
            QCOMPARE(FitError(), QString::fromStdString(kardel::FitErrorText(value, RoundDigits())));
            QCOMPARE(ui_->errors.size(), errorsBefore);
        } catch (const std::exception& e) {
            // a table that does not make a model: the same error reached the user
            QCOMPARE(ui_->errors.size(), errorsBefore + 1);
            QCOMPARE(ui_->errors.back(), std::string(e.what()));
        }
        QCOMPARE(form_->data().lags.count(), 20);
    }
};

QTEST_MAIN(MonkeyTest)
#include "tst_Monkey.moc"
