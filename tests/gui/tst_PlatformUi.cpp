// The platform layer without windows: the choice of the text editor and the error report.
#include <QTest>

#include <map>
#include <stdexcept>

#include "Errors.h"
#include "RecordingUi.h"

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
