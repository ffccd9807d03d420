// A monkey test of the Directions window and its plot: random key presses (every key, with and
// without modifiers), clicks, double clicks and wheel turns at random places of the role boxes,
// the angle boxes, the structure table, Method, Run, Export and Plot, from a fixed seed, with a
// file of three directions loaded and during joint runs. Every dialog goes through the recording
// platform layer (the plot's own dialogs through fakes), so none waits. Afterwards the table's
// texts must follow the float editor's rules, the Fit Error boxes must show the texts of the
// typed model and no run may be left going.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <vector>

#include "core/fit/FitOptions.h"
#include "core/model/Criteria.h"
#include "gui/DirectionsWindow.h"
#include "gui/PlotWindow.h"
#include "shell/DirectionsTable.h"
#include "shell/TypedModel.h"
#include "tests/gui/FormFixture.h"
#include "tests/gui/MonkeyInput.h"

namespace {

constexpr std::uint32_t kMonkeySeed = 20261222;
constexpr int kDefaultEventCount = 20000;  // the build may set another count (KARDEL_MONKEY_EVENTS)

// The fixed seed, or another one for a look further (KARDEL_MONKEY_SEED).
std::uint32_t Seed()
{
    const QByteArray set = qgetenv("KARDEL_MONKEY_SEED");
    bool ok = false;
    const uint seed = set.toUInt(&ok);
    return ok ? seed : kMonkeySeed;
}

} // namespace

class MonkeyDirectionsTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private:
    const std::uint32_t seed_ = Seed();
    kardel::test::MonkeyInput monkey_{seed_};
    int done_ = 0;
    int total_ = 0;
    int runsStarted_ = 0;
    int stepsDuringRuns_ = 0;

    int Pick(int count) { return monkey_.Pick(count); }
    bool Chance(int percent) { return monkey_.Chance(percent); }


    std::vector<QWidget*> ShownWindows() const
    {
        std::vector<QWidget*> windows{Directions()};
        kardel::PlotWindow* plot = Directions()->plotWindow();
        if (plot != nullptr && plot->isVisible()) windows.push_back(plot);
        return windows;
    }

    // The plot's own picture dialog and message box answer at once.
    void QuietPlot()
    {
        kardel::PlotWindow* plot = Directions()->plotWindow();
        if (plot == nullptr) return;
        plot->setSaveDialog([](QWidget*) { return QString(); });
        plot->setMessageBox([](QWidget*, const QString&) {});
    }

    // Answers waiting for the save dialog that Export opens.
    void QueueAnswers()
    {
        while (ui_->saveAnswers.size() < 2)
            ui_->saveAnswers.push_back(Chance(50) ? std::optional<kardel::SaveAnswer>()
                                                  : kardel::SaveAnswer{dir_->filePath(QStringLiteral("model")), 1});
    }

    void RandomKey() { monkey_.RandomKey(ShownWindows()); }

    void RandomMouse() { monkey_.RandomMouse(ShownWindows()); }

    // Most joint runs should fit something rather than stop at a message: before every other
    // start the roles go back to their defaults and the spherical structure is ticked, as a user
    // would set them.
    void PrepareRun()
    {
        if (!Chance(50)) return;
        kardel::DirectionsWindow* window = Directions();
        const std::vector<std::optional<kardel::Role>> roles = kardel::DefaultRoles(window->blocks());
        const std::vector<QComboBox*> boxes = RoleBoxes();
        for (std::size_t block = 0; block < boxes.size(); ++block) {
            QComboBox* box = boxes[block];
            const int item = kardel::ItemOfRole(roles[block]);
            if (box->currentIndex() == item) continue;
            box->setCurrentIndex(item);
            emit box->activated(item);
        }
        kardel::StringGrid* grid = DirectionsGrid();
        if (!grid->isChecked(kardel::kCheckColumn, kardel::kSphericalRow))
            QTest::mouseClick(grid, Qt::LeftButton, {}, grid->checkBoxRect(kardel::kCheckColumn, kardel::kSphericalRow).center());
    }

    // One random event; the next one is due at once, also while this one waits in a run.
    void Step()
    {
        if (done_ >= total_) return;
        ++done_;
        QTimer::singleShot(0, this, [this] { Step(); });
        if (Directions()->runActive()) ++stepsDuringRuns_;
        QuietPlot();
        QueueAnswers();
        // Popups (the role and Method lists, context menus) close now and then.
        if (QApplication::activePopupWidget() != nullptr && Chance(20)) QApplication::activePopupWidget()->close();
        // A closed window comes back, the plot now and then, and a joint run is started when none
        // is going.
        if (!Directions()->isVisible()) Directions()->show();
        if (done_ % 300 == 0 && (Directions()->plotWindow() == nullptr || !Directions()->plotWindow()->isVisible()))
            DirectionsPush("DirectionsPlotButton")->click();
        if (done_ % 250 == 0 && !Directions()->runActive()) {
            ++runsStarted_;
            PrepareRun();
            DirectionsPush("DirectionsRunButton")->click();  // returns when the run is over; the events go on inside it
            return;
        }
        if (done_ % 37 == 0) TriggerDirectionsMenu("DirectionsUndoAction");
        if (done_ % 53 == 0) TriggerDirectionsMenu("DirectionsRedoAction");
        if (done_ % 250 == 125 && !Directions()->runActive()) {
            ++runsStarted_;
            PrepareRun();
            DirectionsPush("DirectionsRefineButton")->click();
            return;
        }
        if (Chance(50))
            RandomKey();
        else
            RandomMouse();
    }

private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    void init() { QVERIFY(CreateForm()); }
    void cleanup() { DestroyForm(); }

    void theDirectionsWindowSurvivesRandomInputAndStaysConsistent()
    {
        total_ = kardel::test::MonkeyEventCount(kDefaultEventCount);
        qInfo("monkey: seed %u, %d events", seed_, total_);
        form_->setBlockChooser([](const std::vector<kardel::VariogramBlock>&) {
            return kardel::BlockChoice{kardel::BlockChoice::Kind::Directions, 0};
        });
        ui_->openAnswers.push_back(QStringLiteral(KARDEL_SOURCE_DIR "/tests/fixtures/three-directions.out"));
        ClickButton("SpeedButton1");
        QVERIFY(Directions() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(Directions()));
        QVERIFY(Directions()->data() != nullptr);
        Directions()->setRunJobs(2);
        DirectionsPush("DirectionsPlotButton")->click();
        QuietPlot();

        QTimer::singleShot(0, this, [this] { Step(); });
        QElapsedTimer clock;
        clock.start();
        while ((done_ < total_ || Directions()->runActive()) && clock.elapsed() < 600000) QApplication::processEvents();
        QVERIFY(done_ >= total_);
        QVERIFY(!Directions()->runActive());
        QApplication::processEvents();
        QVERIFY(!Directions()->runActive());
        qInfo("monkey: %d runs started by the test, %d events during runs, %zu messages, %zu errors", runsStarted_,
              stepsDuringRuns_, ui_->messages.size(), ui_->errors.size());
        for (const std::string& error : ui_->errors) qInfo("monkey: error reported: %s", error.c_str());
        QVERIFY(runsStarted_ > 0);
        QVERIFY(stepsDuringRuns_ > 0);
        QVERIFY(DirectionsPush("DirectionsRunButton")->isEnabled());
        QCOMPARE(DirectionsPush("DirectionsRunButton")->text(), QString::fromLatin1(kardel::kRunCaptionTextOfDirections));

        // End an open edit as a user would, then look at what the table holds.
        if (QApplication::activePopupWidget() != nullptr) QApplication::activePopupWidget()->close();
        kardel::StringGrid* grid = DirectionsGrid();
        if (grid->isEditing()) QTest::keyClick(grid->editor(), Qt::Key_Return);
        for (int row = kardel::kNuggetRow; row <= kardel::kPowerRow; ++row) {
            std::vector<int> columns{kardel::kCcColumn};
            for (const kardel::Role role : kardel::kRoles) columns.push_back(kardel::RangeColumnOf(role));
            for (int col : columns) {
                if (grid->isFixedCell(col, row)) continue;  // the nugget's ranges: the headers
                const QString text = grid->cell(col, row);
                QVERIFY2(kardel::IsFloatEditorText(text), qPrintable(QStringLiteral("%1,%2: %3").arg(col).arg(row).arg(text)));
                QVERIFY2(text.lastIndexOf(u'-') <= 0, qPrintable(text));  // a minus only in front
            }
        }

        // The Fit Error boxes against the typed model, recomputed as a choice of the method does.
        QComboBox* method = InDirections<QComboBox>("DirectionsMethodBox");
        const std::size_t errorsBefore = ui_->errors.size();
        emit method->activated(method->currentIndex());
        try {
            const kardel::DirectionalFitErrorTexts texts = kardel::ComputeDirectionalFitErrorTexts(
                Directions()->table(), Directions()->data(), kardel::CriterionFromIndex(method->currentIndex()),
                kardel::kDefaultRoundDigits);
            QCOMPARE(DirectionsFitErrorEdit()->text(), QString::fromStdString(texts.total));
            for (const kardel::Role role : kardel::kRoles)
                QCOMPARE(RoleErrorEdit(role)->text(), QString::fromStdString(texts.perRole[kardel::Index(role)]));
            QCOMPARE(ui_->errors.size(), errorsBefore);
        } catch (const std::exception& e) {
            // a table that does not make a model: the same error reached the user
            QCOMPARE(ui_->errors.size(), errorsBefore + 1);
            QCOMPARE(ui_->errors.back(), std::string(e.what()));
        }
        QCOMPARE(NumberedInDirections<QLabel>("BlockLabel").size(), std::size_t{3});
        QVERIFY(Directions()->isVisible());
    }
};

QTEST_MAIN(MonkeyDirectionsTest)
#include "tst_MonkeyDirections.moc"
