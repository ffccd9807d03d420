// Start-up of the desktop program: the main window, the hidden About box, the event loop.
#include <QApplication>
#include <QTimer>

#include "gui/AboutBox.h"
#include "gui/Glyphs.h"
#include "gui/widgets/PlatformUi.h"
#include "gui/MainWindow.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The windows are laid out in fixed pixels; one style everywhere keeps every caption in its
    // place, whatever style the desktop would choose.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(kardel::KardelIcon());

    kardel::QtPlatformUi ui;
    kardel::MainWindow mainWindow(ui);
    kardel::AboutBox aboutBox(ui, &mainWindow);
    mainWindow.setAboutBox(&aboutBox);

    mainWindow.show();
    // A file named on the command line is loaded once the window stands, so that the load's
    // message box opens over it.
    // The name as the system gives it: bytes, which need not be text.
    QTimer::singleShot(0, &mainWindow, [&mainWindow, argc, argv] { mainWindow.openStartupArguments(argc, argv); });
    return QApplication::exec();
}
