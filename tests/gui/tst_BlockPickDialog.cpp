// The choice of a block when the main window loads a file of several blocks: the dialog, and
// that the chosen block loads as the file holding it alone.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/VariogramBlocks.h"
#include "gui/BlockPickDialog.h"
#include "shell/LoadCommand.h"
#include "tests/gui/FormFixture.h"

using kardel::test::Strings;

namespace {

// Loads a fixture of three blocks through the main window and compares the lags it ends up with
// against a reference read from the bytes of the chosen block alone. Two tests give the choice
// through the window's askBlock hook; one leaves the hook unset and answers the real modal dialog
// from a timer. The window is built anew before each test, so a hook set in one does not reach the
// next.
const QString kFixture = QStringLiteral(KARDEL_SOURCE_DIR "/tests/fixtures/three-directions.out");

std::string FixtureBytes()
{
    QFile file(kFixture);
    if (!file.open(QIODevice::ReadOnly)) qFatal("no fixture");
    return file.readAll().toStdString();
}

// Block `index` (0-based) of the fixture, read from the bytes of a file holding that block alone.
void LoadAlone(std::size_t index, kardel::VariogramData& data)
{
    // The spans are offsets into `text`, and the view passed on points into it, so the string must
    // stay alive until the read is done. `index` is not checked against the number of spans.
    // substr takes a start and a length, hence end - begin: a span from 100 to 250 is cut as
    // substr(100, 150).
    const std::string text = FixtureBytes();
    const std::vector<kardel::VariogramBlockSpan> spans = kardel::SplitVariogramBlocks(text);
    kardel::ReadInputBytes(std::string_view(text).substr(spans[index].begin, spans[index].end - spans[index].begin), data);
}

// Compares without a tolerance: both sides come from the same digits, so any difference means that
// other text was read. The counts are compared first, which keeps b.lags.at(i) in range.
bool SameData(const kardel::VariogramData& a, const kardel::VariogramData& b)
{
    if (a.lags.count() != b.lags.count() || a.maxGamma() != b.maxGamma()) return false;
    for (std::int32_t i = 0; i < a.lags.count(); ++i) {
        const kardel::LagEntry x = a.lags.at(i), y = b.lags.at(i);
        if (x.distance != y.distance || x.gamma != y.gamma || x.pairs != y.pairs) return false;
    }
    return true;
}

} // namespace

// QObject has to be the first base for moc; the fixture is a protected base, so the slots reach
// ui_, form_ and the helpers directly.
class BlockPickDialogTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private slots:
    // The QApplication exists by now, and on Unix it takes the locale from the environment; with a
    // decimal comma the C functions would read "0.30" as 0.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    void init() { QVERIFY(CreateForm()); }
    void cleanup() { DestroyForm(); }

    void dialogListsEveryBlockAndTellsTheCurrentOne()
    {
        const std::vector<kardel::VariogramBlock> blocks = kardel::ReadVariogramBlocks(FixtureBytes());
        kardel::BlockPickDialog dialog(blocks);
        QCOMPARE(dialog.objectName(), QStringLiteral("BlockPickDialog"));
        QCOMPARE(dialog.blockList->count(), 3);
        // Rows count from 0 but the text numbers blocks from 1, so row 2 reads "3".
        QCOMPARE(dialog.blockList->item(2)->text(),
                 QStringLiteral("3  Semivariogram tail:Primary head:Primary direction  3  (8 lags, 1746 pairs)"));
        QCOMPARE(dialog.currentBlock(), std::optional<std::size_t>(0));
        dialog.blockList->setCurrentRow(1);
        QCOMPARE(dialog.currentBlock(), std::optional<std::size_t>(1));
    }

    void chosenBlockLoadsAsItsOwnFile()
    {
        for (std::size_t i = 0; i < 3; ++i) {
            ui_->messages.clear();
            form_->askBlock = [i](const std::vector<kardel::VariogramBlock>& blocks) {
                // Any other number of blocks cancels the load, so a wrong split shows as a missing
                // message below.
                return blocks.size() == 3 ? std::optional<std::size_t>(i) : std::nullopt;
            };
            form_->openFile(kFixture);
            QCOMPARE(ui_->messages, Strings{"File is Loaded Successfully."});
            kardel::VariogramData alone;
            LoadAlone(i, alone);
            QVERIFY(SameData(form_->data(), alone));
        }
    }

    void cancelledChoiceLeavesNoLagsAndNoMessage()
    {
        form_->askBlock = [](const std::vector<kardel::VariogramBlock>&) { return std::optional<std::size_t>(0); };
        form_->openFile(kFixture);
        // Lags must be there first, or the count of 0 after the cancelled choice would prove
        // nothing.
        QCOMPARE(form_->data().lags.count(), 11);
        ui_->messages.clear();
        form_->askBlock = [](const std::vector<kardel::VariogramBlock>&) { return std::optional<std::size_t>(); };
        form_->openFile(kFixture);
        QVERIFY(ui_->messages.empty());
        QCOMPARE(form_->data().lags.count(), 0);
        QCOMPARE(form_->data().maxGamma(), -1.0);
    }

    // Without an answer of the test's own, the modal dialog asks: pick the third block, OK.
    void theDialogAsksWhenNoAnswerIsSet()
    {
        bool answered = false;
        // Queued before openFile, which does not return while the dialog is open; the timer fires
        // in the dialog's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<kardel::BlockPickDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            dialog->blockList->setCurrentRow(2);
            QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            answered = true;
        });
        form_->openFile(kFixture);
        // A failed QVERIFY in the lambda leaves only the lambda, so this flag tells whether it ran
        // to its end.
        QVERIFY(answered);
        QCOMPARE(ui_->messages, Strings{"File is Loaded Successfully."});
        kardel::VariogramData alone;
        LoadAlone(2, alone);
        QVERIFY(SameData(form_->data(), alone));
    }
};

QTEST_MAIN(BlockPickDialogTest)
#include "tst_BlockPickDialog.moc"
