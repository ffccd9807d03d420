// The platform layer: the choice of the text editor, the error report, and the save dialog's
// question before a file is replaced.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <map>
#include <stdexcept>

#include "core/data/Errors.h"
#include "gui/widgets/LocalFileDialog.h"
#include "tests/gui/RecordingUi.h"


class PlatformUiTest : public QObject {
    Q_OBJECT

private slots:
    void editorCommands_data()
    {
        QTest::addColumn<QString>("visual");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QStringList>("expected");  // each command's words joined by "|", the path as "FILE"
        const QStringList desktop{"gedit", "xdg-open", "x-terminal-emulator"};
        // The quoted "a b" stays one word. Programs from the search path follow the user's command
        // with their full path, the opener before gedit; the terminal is not offered as an editor
        // itself.
        QTest::newRow("the user's own command, with its words")
            << "/opt/bin/my-edit --line 1 \"a b\"" << "" << desktop
            << QStringList{"/opt/bin/my-edit|--line|1|a b|FILE", "/usr/bin/xdg-open|FILE", "/usr/bin/gedit|FILE"};
        // Nothing is on the search path here, yet both commands are expected: the variables'
        // programs are taken as written, without a lookup.
        QTest::newRow("VISUAL before EDITOR")
            << "kate -n" << "mousepad" << QStringList{}
            << QStringList{"kate|-n|FILE", "mousepad|FILE"};
        // vim has to run inside a terminal, so it becomes an argument after -e. The terminal was
        // looked up and shows its full path; vim keeps the name the user gave.
        QTest::newRow("a terminal editor in the desktop's terminal")
            << "" << "vim -R" << desktop
            << QStringList{"/usr/bin/x-terminal-emulator|-e|vim|-R|FILE", "/usr/bin/xdg-open|FILE", "/usr/bin/gedit|FILE"};
        // The -nw form needs a terminal and drops out when none is found, while plain emacs from
        // EDITOR stays because it can open its own window.
        QTest::newRow("emacs in the terminal, without a terminal to start it in")
            << "emacs -nw" << "emacs" << QStringList{"xdg-open"}
            << QStringList{"emacs|FILE", "/usr/bin/xdg-open|FILE"};
        // The expected order differs from the order of onPath, so the preference has to come from
        // the code and not from the search path.
        QTest::newRow("neither variable: the desktop's opener, then the editors found")
            << "" << "" << QStringList{"mousepad", "xdg-open"}
            << QStringList{"/usr/bin/xdg-open|FILE", "/usr/bin/mousepad|FILE"};
        // A VISUAL of blanks counts as unset, and an empty list of commands is a valid result.
        QTest::newRow("nothing to start") << "  " << "" << QStringList{} << QStringList{};
    }

    void editorCommands()
    {
        QFETCH(QString, visual);
        QFETCH(QString, editor);
        QFETCH(QStringList, onPath);
        QFETCH(QStringList, expected);
        // Reading any variable other than these two makes at() throw, which fails the test.
        const std::map<std::string, QString> env{{"VISUAL", visual}, {"EDITOR", editor}};
        const QString path = QStringLiteral("/data/my lags; rm -rf x/run 1.out");
        // Both lookups are replaced, so the result does not depend on the environment or the
        // programs of the machine running the test.
        const auto commands = kardel::EditorCommands(
            path, [&](const char* name) { return env.at(name); },
            [&](const QString& name) { return onPath.contains(name) ? QStringLiteral("/usr/bin/") + name : QString(); });
        QStringList words;
        for (const auto& command : commands) {
            // The path, spaces and all, is always the last argument, whole.
            QVERIFY(!command.arguments.isEmpty());
            QCOMPARE(command.arguments.back(), path);
            // Drops the path already checked above and joins the rest: the arguments --line, 1, "a
            // b" and the path give "/opt/bin/my-edit|--line|1|a b|FILE".
            words << (QStringList{command.program} + command.arguments.mid(0, command.arguments.size() - 1) +
                      QStringList{QStringLiteral("FILE")})
                         .join(u'|');
        }
        QCOMPARE(words, expected);
    }

    void theFirstEditorThatStartsIsTheOneStarted()
    {
        const std::vector<kardel::EditorCommand> commands{{"missing", {"f"}}, {"gedit", {"f"}}, {"kate", {"f"}}};
        QStringList tried;
        // Makes a starter that succeeds for one program only and records each attempt. The name is
        // captured by copy, so the starter does not depend on the temporary string it was made
        // from.
        const auto startOnly = [&](const QString& which) {
            return [&, which](const kardel::EditorCommand& command) {
                tried << command.program;
                return command.program == which;
            };
        };
        QVERIFY(kardel::StartFirstEditor(commands, startOnly(QStringLiteral("gedit"))));
        // kate is missing from the list because the search ends at the first success.
        QCOMPARE(tried, (QStringList{"missing", "gedit"}));
        tried.clear();
        QVERIFY(!kardel::StartFirstEditor(commands, startOnly(QStringLiteral("none"))));
        QCOMPARE(tried.size(), 3);
    }

    // The real start, without a shell: a script named by VISUAL gets the path as one argument;
    // with nothing that can be started the answer is false.
    void startEditorRunsTheUsersCommand()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString marker = dir.filePath(QStringLiteral("args.txt"));
        // The space in the script's name means VISUAL must quote it, which tests the splitting
        // into words too.
        const QString script = dir.filePath(QStringLiteral("my edit.sh"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // printf repeats its format for each argument, so "-w" and the target come out as
        // "-w|target|". The script finds its folder by cutting its own name from $0, as PATH
        // offers it no other programs.
        file.write("#!/bin/sh\nprintf '%s|' \"$@\" > \"${0%/*}/args.txt\"\n");
        // The script must be written out and closed before it is started; Linux refuses to execute
        // a file still open for writing.
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray savedVisual = qgetenv("VISUAL");
        const QByteArray savedEditor = qgetenv("EDITOR");
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", dir.path().toLocal8Bit());  // no desktop opener, no editor on the search path
        qputenv("EDITOR", "");
        const QString target = dir.filePath(QStringLiteral("lags; $(touch x) 1.out"));
        kardel::QtPlatformUi ui;
        qputenv("VISUAL", ("\"" + script + "\" -w").toLocal8Bit());
        const bool started = ui.startEditor(target);
        // With EDITOR empty and nothing else on the search path, no fallback can turn this failure
        // into a success.
        qputenv("VISUAL", dir.filePath(QStringLiteral("no-such-editor")).toLocal8Bit());
        const bool startedMissing = ui.startEditor(target);
        // Restored before the checks, since a failing QVERIFY leaves the function at once and
        // later tests would run with the changed PATH.
        qputenv("VISUAL", savedVisual);
        qputenv("EDITOR", savedEditor);
        qputenv("PATH", savedPath);
        QVERIFY(started);
        QVERIFY(!startedMissing);
        // Gives an empty string until the script has created its file, so the comparison below can
        // poll it.
        const auto written = [&] {
            QFile args(marker);
            return args.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(args.readAll()) : QString();
        };
        QTRY_COMPARE(written(), QStringLiteral("-w|") + target + QStringLiteral("|"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x"))));
    }

    void guardedReportsTheErrorsOwnMessageAndReturns()
    {
        kardel::test::RecordingUi ui;
        bool after = false;
        kardel::Guarded(ui, [] { throw kardel::ConversionError("1,5"); });
        kardel::Guarded(ui, [] { throw kardel::ZeroDivideError(); });
        // An action that does not throw must simply run, also after earlier calls have reported
        // errors.
        kardel::Guarded(ui, [&] { after = true; });
        QCOMPARE(ui.errors, (std::vector<std::string>{"'1,5' is not a valid floating point value",
                                                      "Floating point division by zero"}));
        QVERIFY(after);
        QVERIFY(ui.messages.empty());
    }

    void saveDialogAsksAboutTheFileThatIsWritten_data()
    {
        QTest::addColumn<QString>("existing");  // a file in the folder before the dialog, or none
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("asked");  // the file the question names, or none
        // Under filter 1 "model" is completed to "model.wgv", so the question must name the
        // completed file and not the typed one.
        QTest::newRow("extension added to the chosen name") << "model.wgv" << "model" << 1 << "model.wgv";
        QTest::newRow("the chosen name itself") << "model.wgv" << "model.wgv" << 1 << "model.wgv";
        // Under filter 2 the name stays "model", which does not exist, so the existing model.wgv
        // raises no question.
        QTest::newRow("second filter adds nothing") << "model.wgv" << "model" << 2 << "";
        QTest::newRow("nothing to replace") << "" << "model" << 1 << "";
    }

    void saveDialogAsksAboutTheFileThatIsWritten()
    {
        QFETCH(QString, existing);
        QFETCH(QString, chosen);
        QFETCH(int, filter);
        QFETCH(QString, asked);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!existing.isEmpty()) {
            QFile file(dir.filePath(existing));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier model\r\n");
        }
        const QStringList filters{QStringLiteral("*.wgv"), QStringLiteral("*.*")};

        // Plays the user: types the name under the filter and saves; answers the first question
        // with No, which shows the dialog again as it was left, and the second with Yes.
        int dialogs = 0;
        QStringList questions;
        QString nameShownAgain;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            // Each tick acts on whichever modal window is in front, and does nothing when there is
            // none.
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                // This is the object name inside Qt's own file dialog; a native dialog would have
                // no such child.
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name == nullptr) qFatal("no file name box in the save dialog");
                if (++dialogs > 2) {  // a dialog that keeps coming back fails below instead of hanging
                    dialog->reject();
                    return;
                }
                if (dialogs == 1) {
                    dialog->setDirectory(dir.path());
                    // Filter numbers count from 1, the list from 0.
                    dialog->selectNameFilter(filters.value(filter - 1));
                    name->setText(chosen);
                } else {
                    nameShownAgain = name->text();
                }
                QTest::keyClick(dialog, Qt::Key_Return);  // Save
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                questions << box->text();
                // The question was appended just before, so a size of 1 means the first one.
                box->button(questions.size() == 1 ? QMessageBox::No : QMessageBox::Yes)->click();
            }
        });
        user.start(20);
        kardel::QtPlatformUi ui;
        // Completes the name as a caller would: "model" with index 1 gives "model.wgv", with index
        // 2 it stays "model".
        const auto answer = ui.askSaveFile(filters, 1, [](const QString& name, int index) {
            return index == 1 && !name.endsWith(QLatin1String("wgv")) ? name + QStringLiteral(".wgv") : name;
        }, QString());
        user.stop();

        QVERIFY(answer);
        // The answer carries the name as typed, even where the question was about the completed
        // one.
        QCOMPARE(answer->path, dir.filePath(chosen));
        QCOMPARE(answer->filterIndex, filter);
        if (asked.isEmpty()) {
            QCOMPARE(dialogs, 1);
            QVERIFY(questions.isEmpty());
        } else {
            // No brings the dialog back and Yes ends it, hence two dialogs and two questions.
            QCOMPARE(dialogs, 2);
            QCOMPARE(nameShownAgain, chosen);
            QCOMPARE(questions.size(), 2);
            for (const QString& question : questions)
                QVERIFY2(question.startsWith(asked + " already exists"), qPrintable(question));
        }
    }

    // The open dialog lists names as bytes: a name that is not UTF-8 is listed, shown as well as
    // it can be, and chosen as it is; folders come first and are entered, the filter applies to files.
    void theOpenDialogListsAndChoosesNamesThatAreNotText()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string folder = QFile::encodeName(dir.path()).toStdString();
        for (const char* name : {"caf\xe9.out", "a.out", "b.txt", ".hidden.out"}) {
            std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
            QVERIFY(file != nullptr);
            std::fclose(file);
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        using Entry = kardel::LocalFileDialog::Entry;
        QVERIFY(kardel::LocalFileDialog::List(folder, "*.out") ==
                (std::vector<Entry>{{"..", true}, {"sub", true}, {"a.out", false}, {"caf\xe9.out", false}}));
        QCOMPARE(kardel::LocalFileDialog::List(folder, "*").size(), std::size_t{5});

        kardel::LocalFileDialog dialog({QStringLiteral("*.out"), QStringLiteral("*.*")}, 1, folder);
        QCOMPARE(dialog.entryList->count(), 4);
        QListWidgetItem* cafe = dialog.entryList->item(3);
        QVERIFY(cafe->text().startsWith(QStringLiteral("caf")));
        dialog.entryList->setCurrentItem(cafe);
        QTest::mouseClick(dialog.openButton, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.selectedPath(), folder + "/caf\xe9.out");

        // A folder is entered, ".." leads back; a typed name is taken as typed.
        kardel::LocalFileDialog typed({QStringLiteral("*.out")}, 1, folder);
        emit typed.entryList->itemActivated(typed.entryList->item(1));
        QCOMPARE(typed.folder(), folder + "/sub");
        emit typed.entryList->itemActivated(typed.entryList->item(0));
        QCOMPARE(typed.folder(), folder);
        QTest::keyClicks(typed.nameEdit, QStringLiteral("new.out"));
        QTest::mouseClick(typed.openButton, Qt::LeftButton);
        QCOMPARE(typed.selectedPath(), folder + "/new.out");
    }

    void fitFontToWidthCondensesOnlyWhenNeeded()
    {
        // The family does not exist, so Qt substitutes a font; the widths are therefore measured
        // and not written as constants.
        QFont font = kardel::UiFont(QStringLiteral("No Such Family"), 11);
        QCOMPARE(font.pixelSize(), 11);
        const QString sample = QStringLiteral("Exponential");
        const int natural = QFontMetrics(font).horizontalAdvance(sample);
        // With room to spare the font must keep a stretch of 100, Qt's value for unstretched.
        QCOMPARE(kardel::FitFontToWidth(font, sample, natural + 5).stretch(), 100);
        const QFont narrow = kardel::FitFontToWidth(font, sample, natural * 9 / 10);
        QVERIFY(QFontMetrics(narrow).horizontalAdvance(sample) <= natural * 9 / 10);
    }
};

QTEST_MAIN(PlatformUiTest)
#include "tst_PlatformUi.moc"
