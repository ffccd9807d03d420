// A monkey test of the main window, the plot window and the About box: random key presses
// (every key, with and without modifiers), clicks, double clicks and wheel turns at random
// places, from a fixed seed, with a file loaded and during fitting runs. Every dialog goes
// through the recording platform layer (the plot's own dialogs through fakes), so none waits.
// Afterwards the table's texts must follow the float editor's rules and the Fit Error box must
// show the value of the typed model.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <clocale>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/model/Criteria.h"
#include "gui/PlotWindow.h"
#include "shell/TypedModel.h"
#include "tests/gui/FormFixture.h"

namespace {

constexpr std::uint32_t kMonkeySeed = 20261214;
constexpr int kDefaultEventCount = 30000;  // the build may set another count (KARDEL_MONKEY_EVENTS)

int EventCount()
{
    const QByteArray set = qgetenv("KARDEL_MONKEY_EVENTS");
    bool ok = false;
    const int count = set.toInt(&ok);
    return ok && count > 0 ? count : kDefaultEventCount;
}

// Every key the keyboard can send: the printable ones, the function keys and the special keys.
std::vector<int> AllKeys()
{
    std::vector<int> keys;
    for (int key = Qt::Key_Space; key <= Qt::Key_AsciiTilde; ++key) keys.push_back(key);
    for (int key = Qt::Key_Escape; key <= Qt::Key_ScrollLock; ++key) keys.push_back(key);
    for (int key = Qt::Key_F1; key <= Qt::Key_F35; ++key) keys.push_back(key);
    for (int key : {int(Qt::Key_Menu), int(Qt::Key_Help), int(Qt::Key_Direction_L), int(Qt::Key_Direction_R),
                    int(Qt::Key_Back), int(Qt::Key_Forward), int(Qt::Key_Copy), int(Qt::Key_Paste), int(Qt::Key_Cut),
                    int(Qt::Key_Undo), int(Qt::Key_Redo), int(Qt::Key_Select), int(Qt::Key_Cancel)})
        keys.push_back(key);
    return keys;
}

} // namespace

class MonkeyTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private:
    std::mt19937 random_{kMonkeySeed};
    std::vector<int> keys_ = AllKeys();
    int done_ = 0;
    int total_ = 0;
    int runsStarted_ = 0;
    int stepsDuringRuns_ = 0;

    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    bool Chance(int percent) { return Pick(100) < percent; }

    Qt::KeyboardModifiers Modifiers()
    {
        Qt::KeyboardModifiers modifiers;
        if (Chance(50)) return modifiers;  // half the events without any
        if (Chance(40)) modifiers |= Qt::ShiftModifier;
        if (Chance(40)) modifiers |= Qt::ControlModifier;
        if (Chance(25)) modifiers |= Qt::AltModifier;
        if (Chance(10)) modifiers |= Qt::MetaModifier;
        return modifiers;
    }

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

    void RandomKey()
    {
        const std::vector<QWidget*> windows = ShownWindows();
        QWidget* window = windows[static_cast<std::size_t>(Pick(static_cast<int>(windows.size())))];
        QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
        const int code = keys_[static_cast<std::size_t>(Pick(static_cast<int>(keys_.size())))];
        const Qt::KeyboardModifiers modifiers = Modifiers();
        // The text a keyboard sends with the key (the testlib's own table knows only some keys).
        QString text;
        if (code >= Qt::Key_Space && code <= Qt::Key_AsciiTilde) {
            text = QString(QChar(code));
            if (!(modifiers & Qt::ShiftModifier)) text = text.toLower();
        } else if (code == Qt::Key_Return || code == Qt::Key_Enter) {
            text = QStringLiteral("\r");
        } else if (code == Qt::Key_Tab) {
            text = QStringLiteral("\t");
        } else if (code == Qt::Key_Backspace) {
            text = QStringLiteral("\b");
        }
        QTest::sendKeyEvent(QTest::Click, target, static_cast<Qt::Key>(code), text, modifiers);
    }

    void RandomMouse()
    {
        const std::vector<QWidget*> windows = ShownWindows();
        QWidget* window = windows[static_cast<std::size_t>(Pick(static_cast<int>(windows.size())))];
        const QPoint inWindow(Pick(window->width()), Pick(window->height()));
        QWidget* target = window->childAt(inWindow);
        if (target == nullptr) target = window;
        const QPoint at = target->mapFrom(window, inWindow);
        const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        const Qt::MouseButton button = buttons[Pick(5)];
        switch (Pick(4)) {
        case 0:
        case 1: QTest::mouseClick(target, button, Modifiers(), at); break;
        case 2: QTest::mouseDClick(target, button, Modifiers(), at); break;
        default: {
            const QPoint global = target->mapToGlobal(at);
            const int delta = (Chance(50) ? 1 : -1) * 120 * (1 + Pick(3));
            QWheelEvent wheel(QPointF(at), QPointF(global), QPoint(), QPoint(0, delta), Qt::NoButton, Modifiers(),
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
            break;
        }
        }
    }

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
            form_->plotButton->click();
        if (done_ % 400 == 0 && !form_->runActive()) {
            ++runsStarted_;
            form_->runButton->click();  // returns when the run is over; the events go on inside it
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
        total_ = EventCount();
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
            QCOMPARE(FitError(), QString::fromStdString(kardel::FitErrorText(value, form_->roundDigits())));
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
