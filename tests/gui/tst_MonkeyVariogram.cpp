// A monkey test of the Experimental variogram window: random key presses (every key, with and
// without modifiers), clicks, double clicks, drags on the map and wheel turns at random places of
// its controls, from a fixed seed, with a point data file opened and computations running. The
// open and save dialogs answer from the recording platform layer (now and then with another
// data file or a cancel), so none waits. Afterwards no computation may be left going, the red
// line must say what the settings as they stand say, and nothing may have reached the user as
// an unexpected error.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <cmath>

#include "gui/DirectionsWindow.h"
#include "gui/VariogramWindow.h"
#include "tests/gui/FormFixture.h"
#include "tests/gui/MonkeyInput.h"

namespace {

constexpr std::uint32_t kMonkeySeed = 20270102;
constexpr int kDefaultEventCount = 8000;  // the build may set another count (KARDEL_MONKEY_EVENTS)

std::uint32_t Seed()
{
    const QByteArray set = qgetenv("KARDEL_MONKEY_SEED");
    bool ok = false;
    const uint seed = set.toUInt(&ok);
    return ok ? seed : kMonkeySeed;
}

// 400 points with a text column, a missing-value code and a trend.
QByteArray Points()
{
    QByteArray csv = "name,x,y,z,v\n";
    for (int i = 0; i < 400; ++i) {
        const double x = (i * 37) % 101, y = (i * 53) % 97, z = i % 7;
        const double v = i % 41 == 0 ? -999 : 0.02 * x + std::sin(0.2 * y) + 0.1 * ((i * 13) % 7);
        csv += QStringLiteral("n%1,%2,%3,%4,%5\n").arg(i).arg(x).arg(y).arg(z).arg(v).toUtf8();
    }
    return csv;
}

} // namespace

class MonkeyVariogramTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private:
    const std::uint32_t seed_ = Seed();
    kardel::test::MonkeyInput monkey_{seed_};
    int done_ = 0;
    int total_ = 0;
    int stepsDuringComputations_ = 0;
    QString points_, other_;

    kardel::VariogramWindow* Vario() const { return form_->variogramWindow(); }
    bool Chance(int percent) { return monkey_.Chance(percent); }

    void QueueAnswers()
    {
        while (ui_->openAnswers.size() < 2)
            ui_->openAnswers.push_back(Chance(30) ? std::optional<QString>() : Chance(50) ? points_ : other_);
        while (ui_->saveAnswers.size() < 2)
            ui_->saveAnswers.push_back(Chance(50) ? std::optional<kardel::SaveAnswer>()
                                                  : kardel::SaveAnswer{dir_->filePath(QStringLiteral("saved")), 1});
    }

    void Step()
    {
        if (done_ >= total_) return;
        ++done_;
        QTimer::singleShot(0, this, [this] { Step(); });
        if (Vario()->computing()) ++stepsDuringComputations_;
        QueueAnswers();
        if (QApplication::activePopupWidget() != nullptr && Chance(20)) QApplication::activePopupWidget()->close();
        if (!Vario()->isVisible()) Vario()->show();
        // The other windows that Use opens stay out of the way: the monkey plays with this one.
        if (form_->directionsWindow() != nullptr && form_->directionsWindow()->isVisible()) form_->directionsWindow()->hide();
        // The computation that the settle timer would start once typing pauses, which it
        // never does at this pace: the next events come while it runs.
        if (done_ % 30 == 0) Vario()->recomputeNow();
        const std::vector<QWidget*> windows{Vario()};
        if (Chance(50))
            monkey_.RandomKey(windows);
        else
            monkey_.RandomMouse(windows);
    }

private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    void init() { QVERIFY(CreateForm()); }
    void cleanup() { DestroyForm(); }

    void theVariogramWindowSurvivesRandomInputAndStaysConsistent()
    {
        total_ = kardel::test::MonkeyEventCount(kDefaultEventCount);
        qInfo("monkey: seed %u, %d events", seed_, total_);
        points_ = WriteFile(QStringLiteral("points.csv"), Points());
        other_ = WriteFile(QStringLiteral("small.dat"), "small\n3\nx\ny\nv\n0 0 1\n1 0 2\n0 1 3\n1 1 5\n");
        form_->setRunJobs(2);
        Load(Points(), QStringLiteral("points.csv"));
        QVERIFY(Vario() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(Vario()));
        Vario()->setJobs(2);
        QTRY_VERIFY_WITH_TIMEOUT(Vario()->redrawCount() > 0, 20000);  // the picture of the file as opened

        QTimer::singleShot(0, this, [this] { Step(); });
        QElapsedTimer clock;
        clock.start();
        while (done_ < total_ && clock.elapsed() < 240000) QApplication::processEvents();
        QVERIFY(done_ >= total_);
        if (QApplication::activePopupWidget() != nullptr) QApplication::activePopupWidget()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!form_->runActive(), 20000);
        qInfo("monkey: %d events during computations, %d pictures, %zu messages, %zu errors", stepsDuringComputations_,
              Vario()->redrawCount(), ui_->messages.size(), ui_->errors.size());
        for (const std::string& error : ui_->errors) qInfo("monkey: error reported: %s", error.c_str());
        for (const std::string& message : ui_->messages) qInfo("monkey: message: %s", message.c_str());
        qInfo("monkey: %d directions, file %s, red line: %s", Vario()->directionsTable->rowCount(),
              qPrintable(Vario()->dataFileEdit->text()), qPrintable(Vario()->problemLabel->text()));
        QVERIFY(ui_->errors.empty());
        QVERIFY(stepsDuringComputations_ > 0);

        // The settings as they stand: computed to the end, or their problem in the red line.
        Vario()->recomputeNow();
        QTRY_VERIFY_WITH_TIMEOUT(!Vario()->computing(), 20000);
        QCOMPARE(Vario()->problemLabel->text(), QString::fromStdString(Vario()->setup().problem));
        if (Vario()->setup().valid() && !Vario()->table().names.empty()) {
            QVERIFY(Vario()->result().has_value());
            QCOMPARE(Vario()->result()->blocks.size(),
                     Vario()->setup().options.directions.size() * Vario()->setup().options.variograms.size());
        }
    }
};

QTEST_MAIN(MonkeyVariogramTest)
#include "tst_MonkeyVariogram.moc"
