// The main window's desktop conveniences: shortcuts and the keyboard, Enter in the table,
// dropped files, the command line, the recent files, the dialogs' folders, tooltips and the
// kept window places.
#include <sys/stat.h>

#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <clocale>
#include <functional>

#include "core/io/VariogramReader.h"
#include "gui/PlotWindow.h"
#include "tests/gui/FormFixture.h"

using kardel::SaveAnswer;
using kardel::test::kFiveLags;
using kardel::test::kTwoLags;
using kardel::test::Strings;

namespace {

const std::string kLoaded = kardel::kFileLoadedText;
// The message of a load of "title\n1 1 x 10\n": the one message and where the fault stands.
const std::string kErrors =
    std::string(kardel::kFileErrorsText) + "\nLine 2, column 5: Malformed number in the variogram file: 'x'";

} // namespace

class DesktopTest : public QObject, protected kardel::test::MainWindowFixture {
    Q_OBJECT

private:
    // Sends the key to the control with the focus, as a keyboard does, so a control that takes the
    // key for itself is part of the test. The main window gets it when nothing has the focus.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : form_.get();
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }

    // A new main window over the same settings, as at the program's next start.
    void Restart()
    {
        // close() sends the close event a user's closing would; deleting the window alone sends
        // none. The reset comes before make_unique so that the old window is gone before the new
        // one is built over the same settings.
        form_->close();
        form_.reset();
        form_ = std::make_unique<kardel::MainWindow>(*ui_);
        // The previous About box was built on the window just deleted, so about_ must point to a
        // new one before a test uses it again.
        about_ = new kardel::AboutBox(*ui_, form_.get());
        form_->setAboutBox(about_);
        form_->show();
        // A failure here returns from Restart only; the calling test goes on, though it is marked
        // as failed.
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    QMenu* RecentMenu() const { return Button("SpeedButton1")->menu(); }
    QStringList RecentEntries(QList<bool>* enabled = nullptr) const
    {
        // Emitting the signal by hand runs what is connected to it, as opening the menu would,
        // without a popup that waits for the user. The actions are read only afterwards.
        // `enabled`, if given, gets one flag per text, in the same order.
        emit RecentMenu()->aboutToShow();
        QStringList texts;
        for (QAction* action : RecentMenu()->actions()) {
            texts << action->text();
            if (enabled != nullptr) *enabled << action->isEnabled();
        }
        return texts;
    }

    // Follows the order of a real drag: the drop is sent only if the enter event was accepted. The
    // result tells just that: true does not mean the file was read without errors. sendEvent
    // returns after delivery, so the mime data can live on the stack.
    bool Drop(const QList<QUrl>& urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at(20, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &drop);
        return true;
    }

private slots:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }
    void init()
    {
        QVERIFY(CreateForm());
        // Shortcuts match only in the active window, and focusWidget() is null while no window is
        // active, so being exposed is not enough.
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }
    void cleanup() { DestroyForm(); }

    void shortcutsPressTheirButtons()
    {
        Load(kTwoLags);
        // A queued nullopt is a dialog the user cancels: its filters are recorded but nothing is
        // loaded. An empty queue would instead count in unexpectedDialogs, which is checked to be
        // 0 at the end.
        ui_->openAnswers.push_back(std::nullopt);
        Key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(ui_->openFilters.size(), std::size_t{2});  // the load above, then Ctrl+O

        ui_->saveAnswers.push_back(std::nullopt);
        Key(Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(ui_->saveFilters.size(), std::size_t{1});

        Key(Qt::Key_P, Qt::ControlModifier);
        QVERIFY(form_->plotWindow() != nullptr && form_->plotWindow()->isVisible());
        // The plot window may have become the active one; without this the next key could go to it
        // instead of the main window. The same holds after the About box below.
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));

        Key(Qt::Key_F1);
        QVERIFY(about_->isVisible());
        about_->hide();
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));

        Load(kFiveLags);
        Key(Qt::Key_F5);
        // The message can be checked at once because the key press returns only after the run has
        // ended.
        QCOMPARE(ui_->messages.back(), std::string("Finished excutation of KDL"));
        QVERIFY(ui_->errors.empty());
        QCOMPARE(ui_->unexpectedDialogs, 0);
    }

    // A line edit takes Ctrl+E (end of line) and others for its own editing: the window's keys win
    // in every control, the file box and the Fit Error box among them.
    void everyShortcutWorksFromEveryControl_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("file box") << "Edit1";
        QTest::newRow("Fit Error box") << "Edit6";
        QTest::newRow("Method") << "ComboBox2";
        QTest::newRow("table") << "AdvStringGrid1";
        // Which keys a line edit takes depends on the platform's key bindings (Ctrl+E is its end of
        // line under X11): a control that takes every key for itself shows the rule on any platform.
        QTest::newRow("a control that takes every key") << "GreedyEdit";
    }
    void everyShortcutWorksFromEveryControl()
    {
        QFETCH(QString, control);
        Load(kTwoLags);
        if (control == QStringLiteral("GreedyEdit")) {
            struct GreedyEdit final : QLineEdit {
                using QLineEdit::QLineEdit;
                bool event(QEvent* event) override
                {
                    if (event->type() == QEvent::ShortcutOverride) {
                        event->accept();
                        return true;
                    }
                    return QLineEdit::event(event);
                }
            };
            auto* greedy = new GreedyEdit(Control<QWidget>("GroupBox5"));
            greedy->setObjectName(control);
            greedy->setGeometry(90, 88, 100, 20);
            greedy->show();
        }
        const struct {
            const char* button;
            int key;
            Qt::KeyboardModifiers modifiers;
        } keys[] = {{"SpeedButton1", Qt::Key_O, Qt::ControlModifier}, {"SpeedButton2", Qt::Key_E, Qt::ControlModifier},
                    {"SpeedButton4", Qt::Key_P, Qt::ControlModifier}, {"DirectionsButton", Qt::Key_D, Qt::ControlModifier},
                    {"SpeedButton3", Qt::Key_F1, Qt::NoModifier}, {"RefineButton", Qt::Key_F6, Qt::NoModifier}};
        for (const auto& k : keys) {
            auto* focus = form_->findChild<QWidget*>(control);
            QVERIFY(focus != nullptr);
            form_->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form_.get()));
            focus->setFocus();
            ui_->openAnswers.push_back(std::nullopt);
            ui_->saveAnswers.push_back(std::nullopt);
            QSignalSpy clicked(Button(k.button), &QToolButton::clicked);
            QTest::keyClick(focus, static_cast<Qt::Key>(k.key), k.modifiers);
            QVERIFY2(clicked.count() == 1, k.button);
        }
    }

    // A name that is not UTF-8 is bytes: it loads from the command line and a drop alike, and
    // the file box shows it as well as it can.
    void aNameThatIsNotUtf8Loads()
    {
        const std::string name = QFile::encodeName(dir_->path()).toStdString() + "/caf\xe9.out";
        {
            std::FILE* file = std::fopen(name.c_str(), "wb");
            QVERIFY(file != nullptr);
            std::fputs(kTwoLags, file);
            std::fclose(file);
        }
        const char* argv[] = {"kardel", name.c_str()};
        form_->openStartupArguments(2, argv);
        QCOMPARE(ui_->messages.back(), kLoaded);
        QCOMPARE(form_->data().lags.count(), 2);
        QVERIFY(Control<QLineEdit>("Edit1")->text().startsWith(dir_->path()));
        QVERIFY(Control<QLineEdit>("Edit1")->text().endsWith(QStringLiteral(".out")));

        Load(kFiveLags);
        QCOMPARE(form_->data().lags.count(), 5);
        const QByteArray url = "file://" + QByteArray::fromStdString(name).toPercentEncoding("/");
        QVERIFY(Drop({QUrl::fromEncoded(url)}));
        QCOMPARE(ui_->messages.back(), kLoaded);
        QCOMPARE(form_->data().lags.count(), 2);
        QVERIFY(ui_->errors.empty());
    }

    // A settings file that is a pipe is not read: the window opens, loads and closes without it.
    void aSettingsFileThatIsAPipeIsPassedBy()
    {
        const QString folder = dir_->filePath(QStringLiteral("settings/kardel"));
        QVERIFY(QDir().mkpath(folder));
        const QString settings = folder + QStringLiteral("/kardel.ini");
        QFile::remove(settings);
        QVERIFY(::mkfifo(QFile::encodeName(settings).constData(), 0600) == 0);
        Restart();
        Load(kTwoLags);
        QCOMPARE(ui_->messages.back(), kLoaded);
        QCOMPARE(RecentEntries(), QStringList{tr("No files opened yet")});
        form_->close();
        QVERIFY(QFileInfo(settings).isFile() == false);
    }

    // F5 and Escape while a run iterates cancel it; Ctrl+O then opens no dialog (Browse is off).
    void aRunIsCancelledFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("F5") << int(Qt::Key_F5);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void aRunIsCancelledFromTheKeyboard()
    {
        QFETCH(int, key);
        // Long enough that the keys arrive while the run computes on its threads.
        form_->setRunJobs(2);  // pooled, and long enough to act while it computes, however loaded the machine
        LoadSample("examples/lags-200.out");
        // Taken after the sample is loaded, since that load opens a dialog too.
        const std::size_t dialogsBefore = ui_->openFilters.size();
        // Armed before the F5 below, which does not return until the run is over. A progress of at
        // least 1 shows that the run is under way. Ctrl+O goes first, while the run is still
        // active; after the cancelling key Browse could be enabled again.
        When([&] { return StartsCombined() >= 1; }, [&] {
            Key(Qt::Key_O, Qt::ControlModifier);
            Key(key);
        });
        // This press starts the run; in the "F5" row the same key then also cancels it from the
        // action above.
        Key(Qt::Key_F5);
        QCOMPARE(ui_->messages.back(), std::string("Canceled by User!"));
        QCOMPARE(ui_->openFilters.size(), dialogsBefore);
        QVERIFY(!form_->runActive());
        Key(Qt::Key_Escape);  // no run: nothing happens
        QCOMPARE(ui_->messages.back(), std::string("Canceled by User!"));
    }

    void escapeInTheTableCancelsTheEditAlone()
    {
        Load(kTwoLags);
        ClickCell(2, 1);
        QTest::keyClicks(Grid(), QStringLiteral("7"));
        QVERIFY(Grid()->isEditing());
        // The key goes to whatever holds the focus during the edit. The typed 7 must be dropped,
        // leaving the cell as empty as it was.
        Key(Qt::Key_Escape);
        QVERIFY(!Grid()->isEditing());
        QVERIFY(cell(2, 1).isEmpty());
    }

    void everyButtonIsReachedWithTabAndPressedWithSpace()
    {
        QCOMPARE(QApplication::focusWidget(), Control<QWidget>("Edit1"));  // the start focus stays where it was
        Control<QLineEdit>("Edit1")->setFocus(Qt::TabFocusReason);
        QStringList reached;
        // Twelve presses leave room for the controls between the buttons. Only tool buttons are
        // noted, and their order is not checked.
        for (int i = 0; i < 12; ++i) {
            Key(Qt::Key_Tab);
            if (qobject_cast<QToolButton*>(QApplication::focusWidget()) != nullptr)
                reached << QApplication::focusWidget()->objectName();
        }
        for (const char* name : {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton5", "SpeedButton6"})
            QVERIFY2(reached.contains(QLatin1String(name)), name);

        Button("SpeedButton3")->setFocus(Qt::TabFocusReason);
        // A tool button fires when Space is released; keyClick sends both press and release.
        Key(Qt::Key_Space);
        QVERIFY(about_->isVisible());
    }

    void enterEndsTheEditAndMovesToTheNextEditableCell()
    {
        Load(kTwoLags);
        ClickCell(2, 1);
        // The cells expected after each Enter, as column and row, starting from (2, 1). The first
        // Enter skips (3, 1) and goes to (2, 2), then (3, 2), (2, 3) and so on. Text is thus typed
        // into (2, 1) to (3, 3), and the last Enter ends on (2, 4) with nothing typed there.
        const std::vector<std::pair<int, int>> path = {{2, 2}, {3, 2}, {2, 3}, {3, 3}, {2, 4}};
        for (const auto& [col, row] : path) {
            // No click in between: the keys go to the current cell, so a wrong move would also put
            // the next text in the wrong place.
            QTest::keyClicks(Grid(), QStringLiteral("1"));
            Key(Qt::Key_Return);
            QVERIFY(!Grid()->isEditing());
            QCOMPARE(Grid()->currentCol(), col);  // the merged a header of the nugget is stepped over
            QCOMPARE(Grid()->currentRow(), row);
        }
        QCOMPARE(cell(2, 1), QStringLiteral("1"));
        QCOMPARE(cell(3, 3), QStringLiteral("1"));
        // the Fit Error follows the committed cells, each error reported once
        QVERIFY(!FitError().isEmpty());
        QVERIFY(ui_->errors.empty());
    }

    void aDroppedFileLoadsAsBrowseWould()
    {
        const QString good = WriteFile(QStringLiteral("dropped.out"), kTwoLags);
        QVERIFY(Drop({QUrl::fromLocalFile(good)}));
        QCOMPARE(Control<QLineEdit>("Edit1")->text(), good);
        QCOMPARE(ui_->messages, Strings{kLoaded});
        QCOMPARE(form_->data().lags.count(), 2);

        // The drop is accepted although the contents are faulty, as those matter only when the
        // file is loaded; the error arrives as a message.
        QVERIFY(Drop({QUrl::fromLocalFile(WriteFile(QStringLiteral("bad.out"), "title\n1 1 x 10\n"))}));
        QCOMPARE(ui_->messages.back(), kErrors);
        QVERIFY(!Drop({QUrl(QStringLiteral("https://example.org/lags.out"))}));  // no local file: refused
        // Still the two messages of the local files: the refused link added none.
        QCOMPARE(ui_->messages.size(), std::size_t{2});
    }

    void aDropDuringARunIsRefused()
    {
        Load(kFiveLags);
        const QString other = WriteFile(QStringLiteral("other.out"), kTwoLags);
        // Starts as true, so the test also fails if the timer never fires during the run.
        bool accepted = true;
        // Queued before the click that starts the run and fired by the event loop turning inside
        // it. The click in the lambda presses the same button again to stop the run, which lets
        // the outer click return.
        QTimer::singleShot(0, this, [&] {
            accepted = Drop({QUrl::fromLocalFile(other)});
            ClickButton("SpeedButton6");
        });
        ClickButton("SpeedButton6");
        QVERIFY(!accepted);
        QVERIFY(Control<QLineEdit>("Edit1")->text() != other);
    }

    void theStartupArgumentLoadsAsBrowseWould_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("afterDashes");
        QTest::addColumn<QString>("message");
        QTest::newRow("good file") << QByteArray(kTwoLags) << false << QString::fromStdString(kLoaded);
        QTest::newRow("after --") << QByteArray(kTwoLags) << true << QString::fromStdString(kLoaded);
        // Edit1 must show the path for this row too: a file with errors is still named there.
        QTest::newRow("bad file") << QByteArray("title\n1 1 x 10\n") << false << QString::fromStdString(kErrors);
    }
    void theStartupArgumentLoadsAsBrowseWould()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, afterDashes);
        QFETCH(QString, message);
        const QString path = WriteFile(QStringLiteral("start.out"), bytes);
        // a relative name is taken from the working directory
        const QString saved = QDir::currentPath();
        QDir::setCurrent(QFileInfo(path).absolutePath());
        QStringList arguments{QStringLiteral("kardel")};
        if (afterDashes) arguments << QStringLiteral("--");
        form_->openStartupArguments(arguments << QStringLiteral("start.out"));
        // Restored before the checks, since a failing QCOMPARE returns at once and would leave
        // later tests in the temporary folder.
        QDir::setCurrent(saved);
        QCOMPARE(Control<QLineEdit>("Edit1")->text(), QFileInfo(path).absoluteFilePath());
        QCOMPARE(ui_->messages, Strings{message.toStdString()});
        QVERIFY(ui_->errors.empty());
    }

    void noStartupArgumentLoadsNothing()
    {
        form_->openStartupArguments({QStringLiteral("kardel")});
        form_->openStartupArguments({QStringLiteral("kardel"), QStringLiteral("--")});
        QVERIFY(ui_->messages.empty());
        QVERIFY(Control<QLineEdit>("Edit1")->text().isEmpty());
    }

    void theRecentFilesKeepTheLastTenLoadsNewestFirst()
    {
        QCOMPARE(RecentEntries().size(), 1);  // "No files opened yet", disabled
        QVERIFY(!RecentMenu()->actions().front()->isEnabled());
        QStringList loaded;
        for (int i = 0; i < 12; ++i) {
            loaded.prepend(WriteFile(QStringLiteral("lags%1.out").arg(i), kTwoLags));
            ui_->openAnswers.push_back(loaded.front());
            ClickButton("SpeedButton1");
        }
        ui_->openAnswers.push_back(loaded.at(3));  // loaded again: to the front, once
        ClickButton("SpeedButton1");
        loaded.move(3, 0);
        Load("title\n1 1 x 10\n", QStringLiteral("failed.out"));  // a failed load is not kept
        Load("", QStringLiteral("empty.out"));                      // nor a file without a lag line
        QCOMPARE(ui_->messages.back(), std::string(kardel::kFileErrorsText) + "\n" + kardel::kEmptyFileText);
        Load("Semivariogram tail:Zn head:Zn\n", QStringLiteral("title-only.out"));
        QCOMPARE(ui_->messages.back(), std::string(kardel::kFileErrorsText) + "\n" + kardel::kNoLagLineText);
        QCOMPARE(RecentEntries(), loaded.mid(0, 10));
    }

    void aMissingRecentFileIsGreyedAndNoErrorAtStartUp()
    {
        const QString kept = WriteFile(QStringLiteral("kept.out"), kTwoLags);
        const QString gone = WriteFile(QStringLiteral("gone.out"), kTwoLags);
        // `gone` is loaded last and so stands at the top of the menu.
        for (const QString& path : {kept, gone}) {
            ui_->openAnswers.push_back(path);
            ClickButton("SpeedButton1");
        }
        QVERIFY(QFile::remove(gone));
        // The recorder outlives the restart, so the messages of the two loads must go before the
        // check that starting up adds none.
        ui_->messages.clear();
        Restart();
        QVERIFY(ui_->messages.empty());
        QVERIFY(ui_->errors.empty());
        QList<bool> enabled;
        // The parentheses keep the macro from splitting its arguments at the comma inside the
        // braces. This call also fills `enabled`, so the flags line up with {gone, kept}.
        QCOMPARE(RecentEntries(&enabled), (QStringList{gone, kept}));
        QCOMPARE(enabled, (QList<bool>{false, true}));

        // a kept file chosen from the menu loads as Browse would
        RecentMenu()->actions().at(1)->trigger();
        QCOMPARE(Control<QLineEdit>("Edit1")->text(), kept);
        QCOMPARE(ui_->messages, Strings{kLoaded});
    }

    void theDialogsStartInTheFolderOfTheLoadOrTheLastExport()
    {
        QDir(dir_->path()).mkpath(QStringLiteral("in"));
        QDir(dir_->path()).mkpath(QStringLiteral("out"));
        ui_->openAnswers.push_back(std::nullopt);
        ClickButton("SpeedButton1");
        QCOMPARE(ui_->openFolders.back(), QString());  // nothing loaded yet: the working directory

        LoadSample("examples/gaussian-20.out");
        ui_->openAnswers.push_back(WriteFile(QStringLiteral("in/lags.out"), kTwoLags));
        ClickButton("SpeedButton1");
        QCOMPARE(ui_->openFolders.back(), QFileInfo(QStringLiteral(KARDEL_SOURCE_DIR "/examples")).absoluteFilePath());
        ui_->saveAnswers.push_back(std::nullopt);
        ClickButton("SpeedButton2");
        QCOMPARE(ui_->saveFolders.back(), dir_->filePath(QStringLiteral("in")));

        TypeCell(2, 1, QStringLiteral("1"));
        form_->modelTable().setCell(2, 2, "0.5");
        form_->modelTable().setCell(3, 2, "10");
        ui_->saveAnswers.push_back(SaveAnswer{dir_->filePath(QStringLiteral("out/model")), 1});
        ClickButton("SpeedButton2");
        QVERIFY(QFile::exists(dir_->filePath(QStringLiteral("out/model.wgv"))));
        ui_->saveAnswers.push_back(std::nullopt);
        ClickButton("SpeedButton2");
        QCOMPARE(ui_->saveFolders.back(), dir_->filePath(QStringLiteral("out")));
        ui_->openAnswers.push_back(std::nullopt);
        ClickButton("SpeedButton1");
        QCOMPARE(ui_->openFolders.back(), dir_->filePath(QStringLiteral("out")));
    }

    void everyControlHasATooltipAndTheGlyphButtonsNameTheirKeys()
    {
        for (const char* name : {"GroupBox1", "Label1", "Edit1", "SpeedButton1", "SpeedButton5", "GroupBox2",
                                 "AdvStringGrid1", "SpeedButton2", "GroupBox5", "Label5", "ComboBox2", "Label2", "Edit6",
                                 "Label8", "SpinEdit1", "SpeedButton6", "SpeedButton3", "SpeedButton4", "DirectionsButton",
                                 "ProgressBar1"})
            QVERIFY2(!Control<QWidget>(name)->toolTip().isEmpty(), name);
        // SpeedButton6 is listed twice because its tooltip has to name both F5 and Esc.
        const std::pair<const char*, const char*> keys[] = {
            {"SpeedButton1", "Ctrl+O"}, {"SpeedButton2", "Ctrl+E"}, {"SpeedButton6", "F5"},
            {"SpeedButton3", "F1"},     {"SpeedButton4", "Ctrl+P"}, {"SpeedButton6", "Esc"},
            {"DirectionsButton", "Ctrl+D"}};
        for (const auto& [name, key] : keys) QVERIFY2(Button(name)->toolTip().contains(QLatin1String(key)), name);
    }

    void theFitErrorTooltipHoldsTheValueThenTheCriterion()
    {
        auto* box = Control<QLineEdit>("Edit6");
        QVERIFY(box->toolTip().startsWith(QLatin1String("Least Square: ")));
        QVERIFY(box->toolTip().contains(QLatin1String("units of the normalised variogram")));
        Load(kTwoLags);
        ClickCell(1, 2);
        TypeCell(2, 1, QStringLiteral("1"));
        // section(…, 0, 0) is the first line, which repeats the box's text; section(…, 1) is
        // everything after it. Before a model was typed the tooltip began with the criterion
        // itself.
        QCOMPARE(box->toolTip().section(QLatin1Char('\n'), 0, 0), box->text());
        QVERIFY(box->toolTip().section(QLatin1Char('\n'), 1).startsWith(QLatin1String("Least Square: ")));
        auto* method = Control<QComboBox>("ComboBox2");
        method->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which is for choices made by the user, so the
        // test emits it to have the window act on the new method.
        emit method->activated(1);
        QCOMPARE(box->toolTip().section(QLatin1Char('\n'), 0, 0), box->text());
        QVERIFY(box->toolTip().section(QLatin1Char('\n'), 1).startsWith(QLatin1String("Weight Lest Square: ")));
    }

    void theWindowsComeBackWhereTheyWere()
    {
        const QPoint mainPlace = form_->pos() + QPoint(-40, 30);
        form_->move(mainPlace);
        form_->resize(700, 306);  // widened: the next start has the window's own size again
        ClickButton("SpeedButton4");
        kardel::PlotWindow* plot = form_->plotWindow();
        QVERIFY(QTest::qWaitForWindowExposed(plot));
        const QRect plotPlace(plot->geometry().topLeft() + QPoint(15, 25), plot->size() + QSize(60, 40));
        plot->setGeometry(plotPlace);
        Restart();
        QCOMPARE(form_->pos(), mainPlace);
        QCOMPARE(form_->size(), QSize(547, 306));
        ClickButton("SpeedButton4");
        QVERIFY(QTest::qWaitForWindowExposed(form_->plotWindow()));
        QCOMPARE(form_->plotWindow()->geometry(), plotPlace);
    }
};

QTEST_MAIN(DesktopTest)
#include "tst_Desktop.moc"
