// The main block: the main window (its constructor runs the start-up), the hidden help window,
// then the event loop. The first question's picture is decoded meanwhile, from the start.
#include <QApplication>
#include <QIcon>

#include "platform/folders.h"
#include "platform/random.h"
#include "ui/HowToChooseU1.h"
#include "ui/application.h"
#include "ui/first_picture.h"
#include "ui/orv14u1.h"
#include "ui/qt_prompts.h"

int main(int argc, char** argv)
{
    // Seeded from the clock once: the window's start-up seeds its generator with this state
    // again, so the first question is known before Qt is, and its picture is under way while Qt
    // and the window are set up.
    orv14::StdRandomSource seeded;
    seeded.Randomize();
    const auto programFolder = [] { return orv14::ExecutableFolder(); };
    orv14::StartedPictures pictures = orv14::StartFirstPicture(programFolder, seeded);

    // On a Wayland desktop with Xwayland, the window goes through Xwayland unless the user chose a
    // platform: only there can it open where it was left and put its questions where they belong.
    // Where DISPLAY names no running X server, Qt goes on to Wayland, as a plain Qt program would.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orv14"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("orv14"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("orv14")));

    orv14::Application application;
    orv14::QtPrompts prompts(application);
    orv14::RepeatableRandom random(seeded);
    const auto endLoop = [] { QCoreApplication::exit(0); };
    // No decimal separator given: the window takes the system locale's.
    orv14::Torv14f1 mainWindow({prompts, random, programFolder, {}}, application, endLoop, endLoop,
                               std::move(pictures));
    orv14::THowToChooseF1 helpWindow;
    mainWindow.SetHelpWindow(&helpWindow);
    // Closing the main window ends the program, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);
    mainWindow.show();
    return app.exec();
}
