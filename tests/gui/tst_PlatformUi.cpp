// The platform layer: the choice of the text editor, the error report, and the save dialog's
// question before a file is replaced.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <stdexcept>

#include "core/data/Errors.h"
#include "tests/gui/RecordingUi.h"

using kardel::ChooseEditorCommand;

class TPlatformUiTest : public QObject {
    Q_OBJECT

private slots:
    void editorChoice_data()
    {
        QTest::addColumn<QString>("visual");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QString>("program");     // empty: nothing to start
        QTest::addColumn<QStringList>("leading");  // arguments before the path
        const QStringList desktop{"vim", "gedit", "mousepad", "xdg-open"};
        QTest::newRow("graphical VISUAL") << "mousepad" << "" << desktop << "/usr/bin/mousepad" << QStringList{};
        QTest::newRow("terminal VISUAL, graphical EDITOR with options")
            << "vim" << "kate -n" << QStringList{"vim", "kate"} << "/usr/bin/kate" << QStringList{"-n"};
        QTest::newRow("emacs in the terminal is passed over")
            << "emacs -nw" << "" << QStringList{"emacs", "gedit"} << "/usr/bin/gedit" << QStringList{};
        QTest::newRow("VISUAL not installed") << "geany" << "" << desktop << "/usr/bin/gedit" << QStringList{};
        QTest::newRow("no editor but the desktop opener")
            << "" << "nano" << QStringList{"nano", "xdg-open"} << "/usr/bin/xdg-open" << QStringList{};
        QTest::newRow("nothing to start") << "" << "vi" << QStringList{"vi"} << "" << QStringList{};
    }

    void editorChoice()
    {
        QFETCH(QString, visual);
        QFETCH(QString, editor);
        QFETCH(QStringList, onPath);
        QFETCH(QString, program);
        QFETCH(QStringList, leading);
        const std::map<std::string, QString> env{{"VISUAL", visual}, {"EDITOR", editor}};
        const QString path = QStringLiteral("/data/my lags; rm -rf x/run 1.out");
        const auto command = ChooseEditorCommand(
            path, [&](const char* name) { return env.at(name); },
            [&](const QString& name) { return onPath.contains(name) ? QStringLiteral("/usr/bin/") + name : QString(); });
        if (program.isEmpty()) {
            QVERIFY(!command);
            return;
        }
        QVERIFY(command);
        QCOMPARE(command->Program, program);
        // The path, spaces and all, is one argument after the editor's own options.
        QCOMPARE(command->Arguments, leading + QStringList{path});
    }

    void guardedReportsTheErrorsOwnMessageAndReturns()
    {
        kardel::test::TRecordingUi ui;
        bool after = false;
        kardel::Guarded(ui, [] { throw kardel::EConvertError("1,5"); });
        kardel::Guarded(ui, [] { throw kardel::EZeroDivide(); });
        kardel::Guarded(ui, [&] { after = true; });
        QCOMPARE(ui.Errors, (std::vector<std::string>{"'1,5' is not a valid floating point value",
                                                      "Floating point division by zero"}));
        QVERIFY(after);
        QVERIFY(ui.Messages.empty());
    }

    void saveDialogAsksAboutTheFileThatIsWritten_data()
    {
        QTest::addColumn<QString>("existing");  // a file in the folder before the dialog, or none
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("asked");  // the file the question names, or none
        QTest::newRow("extension added to the chosen name") << "model.wgv" << "model" << 1 << "model.wgv";
        QTest::newRow("the chosen name itself") << "model.wgv" << "model.wgv" << 1 << "model.wgv";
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
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name == nullptr) qFatal("no file name box in the save dialog");
                if (++dialogs > 2) {  // a dialog that keeps coming back fails below instead of hanging
                    dialog->reject();
                    return;
                }
                if (dialogs == 1) {
                    dialog->setDirectory(dir.path());
                    dialog->selectNameFilter(filters.value(filter - 1));
                    name->setText(chosen);
                } else {
                    nameShownAgain = name->text();
                }
                QTest::keyClick(dialog, Qt::Key_Return);  // Save
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                questions << box->text();
                box->button(questions.size() == 1 ? QMessageBox::No : QMessageBox::Yes)->click();
            }
        });
        user.start(20);
        kardel::TQtPlatformUi ui;
        const auto answer = ui.AskSaveFile(filters, 1, [](const QString& name, int index) {
            return index == 1 && !name.endsWith(QLatin1String("wgv")) ? name + QStringLiteral(".wgv") : name;
        });
        user.stop();

        QVERIFY(answer);
        QCOMPARE(answer->Path, dir.filePath(chosen));
        QCOMPARE(answer->FilterIndex, filter);
        if (asked.isEmpty()) {
            QCOMPARE(dialogs, 1);
            QVERIFY(questions.isEmpty());
        } else {
            QCOMPARE(dialogs, 2);
            QCOMPARE(nameShownAgain, chosen);
            QCOMPARE(questions.size(), 2);
            for (const QString& question : questions)
                QVERIFY2(question.startsWith(asked + " already exists"), qPrintable(question));
        }
    }

    void fitFontToWidthCondensesOnlyWhenNeeded()
    {
        QFont font = kardel::UiFont(QStringLiteral("No Such Family"), 11);
        QCOMPARE(font.pixelSize(), 11);
        const QString sample = QStringLiteral("Exponential");
        const int natural = QFontMetrics(font).horizontalAdvance(sample);
        QCOMPARE(kardel::FitFontToWidth(font, sample, natural + 5).stretch(), 100);
        const QFont narrow = kardel::FitFontToWidth(font, sample, natural * 9 / 10);
        QVERIFY(QFontMetrics(narrow).horizontalAdvance(sample) <= natural * 9 / 10);
    }
};

QTEST_MAIN(TPlatformUiTest)
#include "tst_PlatformUi.moc"
