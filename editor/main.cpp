// XVynEd: the local call-in table for browsing and editing, the local employee table for
// reference, and the import of call-ins from a comma-separated file.
#include "editor/editor_window.h"
#include "platform/app/app.h"
#include "settings/startup.h"

int main(int argc, char** argv)
{
    app::Application application(argc, argv);
    if (!settings::commonStartUp())
        return app::Application::run();
    TVyMsLEdForm window;
    return app::Application::run(&window);
}
