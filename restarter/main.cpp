// Bootwarden: starts a program again after that program has closed itself.
//   Bootwarden "<command line>" "<program name>" "<restart action>"
#include <QStringList>

#include "common/datasets.h"
#include "common/translation.h"
#include "platform/app/app.h"
#include "restarter/pgm_restarter.h"

int main(int argc, char** argv)
{
    QStringList parameters;
    for (int i = 1; i < argc; ++i)
        parameters << QString::fromLocal8Bit(argv[i]);

    // Qt is given the program's name alone: the parameters belong to the program restarted,
    // and one that looks like a Qt option ("-platform x", "-style ...") must reach it intact
    // rather than be taken, or make this program fail to start.
    int qtArgc = 1;
    app::Application application(qtArgc, argv);
    // Only the common routines' own start-up; none of the shared start-up of the other programs.
    initTranslation();
    initDataMessages();

    QCoreApplication::setApplicationName(QStringLiteral("KAJ Program Restarter"));
    TfrmPgmRestarter window(parameters);
    QObject::connect(&window, &TfrmPgmRestarter::closed, &application, [] { app::Application::terminate(); });
    const int result = app::Application::run(&window);
    return window.launchFailed() ? 1 : result;
}
