// MAVO: the console that starts, shows, stops and aborts the handler programs, edits the
// shared settings and tests the ULEX login.
#include "console/main_form.h"
#include "console/splash.h"
#include "database/data_module.h"
#include "platform/app/app.h"
#include "settings/startup.h"

#include <memory>

int main(int argc, char** argv)
{
    app::Application application(argc, argv);
    if (!settings::commonStartUp())
        return app::Application::run();

    auto splash = std::make_unique<TSplashForm>();
    splash->show();
    splash->repaint();
    splash->FormActivate();
    // Creating the main window finds a console that already runs (it is then asked to come
    // to the front, and QuitSystem is set).
    TMAVOMainForm window;
    new TVynDb_Dm(&application);
    splash->close();
    splash.reset();
    if (QuitSystem)
        return 0;
    return app::Application::run(&window);
}
