// The model table's grid on its own: which user actions raise which events, the float
// editor's key rules, check boxes and the merged header cell.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "gui/widgets/StringGrid.h"

using kardel::TFloatKeyVerdict;
using kardel::TStringGrid;

Q_DECLARE_METATYPE(TFloatKeyVerdict)

class TStringGridTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> FWindow;
    TStringGrid* FGrid = nullptr;
    QLineEdit* FOther = nullptr;  // another control to move the focus to
    QStringList FEvents;
    int FBeeps = 0;

    void Click(int col, int row) { QTest::mouseClick(FGrid, Qt::LeftButton, {}, FGrid->CellRect(col, row).center()); }

private slots:
    void init()
    {
        // The model table's shape: check boxes in column 1, (3,0)-(3,1) merged, float columns 2 and 3.
        FWindow = std::make_unique<QWidget>();
        FGrid = new TStringGrid(4, 6, FWindow.get());
        for (int col = 0; col < 4; ++col) FGrid->SetColWidth(col, col == 1 ? 25 : 64);
        for (int row = 0; row < 6; ++row) FGrid->SetRowHeight(row, 21);
        FGrid->setGeometry(0, 0, 223, 132);
        for (int row = 1; row < 6; ++row) FGrid->AddCheckBox(1, row, false);
        FGrid->MergeCells(3, 0, 1, 2);
        FGrid->SetCell(3, 0, QStringLiteral("\r         h"));
        FOther = new QLineEdit(FWindow.get());
        FOther->setGeometry(0, 140, 100, 20);
        FEvents.clear();
        FBeeps = 0;
        FGrid->OnBeep = [this] { ++FBeeps; };
        FGrid->OnGetEditorType = [](int col, int, kardel::TEditorType& kind) {
            if (col >= 2) kind = kardel::edFloat;
        };
        FGrid->OnCellsChanged = [this](int col, int row) { FEvents << QStringLiteral("changed %1,%2").arg(col).arg(row); };
        FGrid->OnCellChanging = [this](int fc, int fr, int tc, int tr) {
            FEvents << QStringLiteral("moving %1,%2>%3,%4").arg(fc).arg(fr).arg(tc).arg(tr);
        };
        FGrid->OnCheckBoxClick = [this](int col, int row, bool on) {
            FEvents << QStringLiteral("box %1,%2 %3").arg(col).arg(row).arg(on ? "on" : "off");
        };
        FWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
        FGrid->setFocus();
    }

    void cleanup() { FWindow.reset(); }

    void floatEditorVerdict_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<TFloatKeyVerdict>("verdict");
        const auto ok = TFloatKeyVerdict::Accept;
        const auto silent = TFloatKeyVerdict::RefuseSilently;
        const auto beep = TFloatKeyVerdict::RefuseWithBeep;
        QTest::newRow("digit") << "12" << 1 << 0 << QChar(u'7') << ok;
        QTest::newRow("first point") << "1" << 1 << 0 << QChar(u'.') << ok;
        QTest::newRow("first comma") << "1" << 1 << 0 << QChar(u',') << ok;
        QTest::newRow("second point") << "1.5" << 3 << 0 << QChar(u'.') << silent;
        QTest::newRow("comma after point") << "1.5" << 3 << 0 << QChar(u',') << silent;
        QTest::newRow("point over the selected comma") << "1,5" << 1 << 1 << QChar(u'.') << ok;
        QTest::newRow("minus at the start") << "5" << 0 << 0 << QChar(u'-') << ok;
        QTest::newRow("minus after a digit") << "5" << 1 << 0 << QChar(u'-') << beep;
        QTest::newRow("second minus") << "-5" << 0 << 0 << QChar(u'-') << beep;
        QTest::newRow("minus over the whole text") << "-5" << 0 << 2 << QChar(u'-') << ok;
        QTest::newRow("exponent") << "1.5" << 3 << 0 << QChar(u'e') << beep;
        QTest::newRow("plus") << "" << 0 << 0 << QChar(u'+') << beep;
        QTest::newRow("space") << "1" << 1 << 0 << QChar(u' ') << beep;
    }

    void floatEditorVerdict()
    {
        QFETCH(QString, text);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QChar, key);
        QFETCH(TFloatKeyVerdict, verdict);
        QCOMPARE(kardel::FloatEditorVerdict(text, selStart, selLength, key), verdict);
    }

    void typingIntoAFloatCellStoresTheTextAndDropsRefusedKeys()
    {
        Click(2, 1);
        QTest::keyClicks(FGrid, QStringLiteral("1.5e3"));
        QVERIFY(FGrid->IsEditing());
        QCOMPARE(FGrid->Cell(2, 1), QStringLiteral("1.53"));  // stored while typing, before any commit
        QCOMPARE(FBeeps, 1);
        QTest::keyClicks(FGrid, QStringLiteral(",-"));  // refused silently, then with a beep
        QCOMPARE(FGrid->Cell(2, 1), QStringLiteral("1.53"));
        QCOMPARE(FBeeps, 2);
        QCOMPARE(FEvents, QStringList{QStringLiteral("moving 1,1>2,1")});
    }

    void cellsChangedOnlyWhenACommittedTextDiffers()
    {
        Click(2, 1);
        FEvents.clear();
        QTest::keyClicks(FGrid, QStringLiteral("12"));
        QVERIFY(FEvents.isEmpty());  // typing alone raises nothing
        QTest::keyClick(FGrid, Qt::Key_Return);
        QCOMPARE(FEvents, QStringList{QStringLiteral("changed 2,1")});

        FEvents.clear();
        QTest::keyClick(FGrid, Qt::Key_F2);
        QTest::keyClick(FGrid, Qt::Key_Return);  // unchanged text
        QTest::keyClick(FGrid, Qt::Key_F2);
        QTest::keyClicks(FGrid, QStringLiteral("9"));
        QTest::keyClick(FGrid, Qt::Key_Escape);  // cancelled: the old text comes back
        QCOMPARE(FGrid->Cell(2, 1), QStringLiteral("12"));
        QVERIFY(FEvents.isEmpty());

        // Leaving the cell commits the edit before the move.
        QTest::keyClicks(FGrid, QStringLiteral("4"));
        QTest::keyClick(FGrid, Qt::Key_Down);
        QCOMPARE(FEvents, (QStringList{QStringLiteral("changed 2,1"), QStringLiteral("moving 2,1>2,2")}));
        QCOMPARE(FGrid->Cell(2, 1), QStringLiteral("4"));
    }

    void editingOpensOnTextCellsOnly()
    {
        QTest::mouseDClick(FGrid, Qt::LeftButton, {}, FGrid->CellRect(2, 3).center());
        QVERIFY(FGrid->IsEditing());
        QTest::keyClick(FGrid, Qt::Key_Escape);
        QVERIFY(!FGrid->IsEditing());
        Click(1, 4);
        QTest::keyClick(FGrid, Qt::Key_F2);  // a check-box cell
        QVERIFY(!FGrid->IsEditing());
        QTest::mouseDClick(FGrid, Qt::LeftButton, {}, FGrid->CellRect(0, 2).center());  // a header
        QVERIFY(!FGrid->IsEditing());
        QCOMPARE(FGrid->CurrentCol(), 1);
    }

    void theEditorLosingTheFocusCommits()
    {
        QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
        Click(3, 2);
        FEvents.clear();
        QTest::keyClicks(FGrid, QStringLiteral("7"));
        FOther->setFocus(Qt::MouseFocusReason);
        QCOMPARE(FEvents, QStringList{QStringLiteral("changed 3,2")});
        QVERIFY(!FGrid->IsEditing());
    }

    void everyMoveRaisesCellChangingAndClicksOnTheCurrentCellDoNot()
    {
        Click(2, 2);
        Click(2, 2);  // already current
        QTest::keyClick(FGrid, Qt::Key_Right);
        QTest::keyClick(FGrid, Qt::Key_Right);  // nothing right of column 3
        QTest::keyClick(FGrid, Qt::Key_Up);     // (3,1) belongs to the header: no move
        Click(0, 3);                            // a header cell
        QCOMPARE(FEvents, (QStringList{QStringLiteral("moving 1,1>2,2"), QStringLiteral("moving 2,2>3,2")}));
    }

    void aClickOnACheckBoxMovesFirstThenToggles()
    {
        Click(1, 3);
        QVERIFY(FGrid->IsChecked(1, 3));
        QTest::keyClick(FGrid, Qt::Key_Space);
        QVERIFY(!FGrid->IsChecked(1, 3));
        QCOMPARE(FEvents, (QStringList{QStringLiteral("moving 1,1>1,3"), QStringLiteral("box 1,3 on"),
                                       QStringLiteral("box 1,3 off")}));
        QTest::keyClicks(FGrid, QStringLiteral("5"));  // a check-box cell is never edited as text
        QVERIFY(!FGrid->IsEditing());
        QVERIFY(FGrid->Cell(1, 3).isEmpty());
    }

    void writesByTheProgramRaiseNothing()
    {
        Click(2, 1);
        FEvents.clear();
        FGrid->SetCell(2, 1, QStringLiteral("0.5"));
        FGrid->SetChecked(1, 2, true);
        FGrid->SetCell(3, 4, QStringLiteral("10"));
        QVERIFY(FEvents.isEmpty());
        QVERIFY(FGrid->IsChecked(1, 2));
    }

    void aMergedBlockIsOneHeaderCell()
    {
        QCOMPARE(FGrid->Cell(3, 1), QStringLiteral("\r         h"));
        QCOMPARE(FGrid->CellRect(3, 1), FGrid->CellRect(3, 0));
        QCOMPARE(FGrid->CellRect(3, 0).height(), 2 * 21 + 1);
        QVERIFY(FGrid->IsFixedCell(3, 1));
        FGrid->SetCell(3, 1, QStringLiteral("x"));  // writes the block's top-left cell
        QCOMPARE(FGrid->Cell(3, 0), QStringLiteral("x"));
        Click(3, 1);
        QCOMPARE(FGrid->CurrentCol(), 1);
        QVERIFY(FEvents.isEmpty());
    }
};

QTEST_MAIN(TStringGridTest)
#include "tst_StringGrid.moc"
