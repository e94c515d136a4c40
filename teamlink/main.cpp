// Teamlink: uploads the host's changed employees (and clients, sites and posts) to the ULEX
// service, pass after pass, until the console or the user stops it.
#include "database/data_module.h"
#include "platform/app/app.h"
#include "settings/about_box.h"
#include "settings/startup.h"
#include "teamlink/emp_handler_form.h"
#include "teamlink/session_end.h"

#include <QSessionManager>

int main(int argc, char** argv)
{
    app::Application application(argc, argv);
    if (!settings::commonStartUp())
        return app::Application::run();

    QCoreApplication::setApplicationName(QStringLiteral("MAVO - Crewlink"));
    TEmpHandlerMainForm window;
    TAboutBox about(&window);
    new TVynDb_Dm(&application);
    // A second instance has handed over to the running one: no event loop, no run.
    if (QuitSystem)
        return 0;

    // A log-off or shutdown. The session manager first asks (its commit request): the close
    // query answers, and refuses while a run goes on. SIGTERM comes once the session really
    // ends: the program ends then, wherever its run is.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager& manager) {
        if (!window.WMQueryEndSession())
            manager.cancel();
    });
    teamlink::onTerminationSignal(&window, [&window] { window.WMEndSession(); });
    return app::Application::run(&window);
}
