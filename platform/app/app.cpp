/*
 * Runs the suite's application object: every event passes through notify, which turns an escaping
 * exception into an error box, while quitting and the event loop are left to the termination
 * functions.
 */
#include "platform/app/app.h"

#include "platform/app/termination.h"
#include "platform/error/error.h"
#include "platform/ui/ui.h"
#include "platform/ui/widget_presenter.h"

#include <QWidget>

#include <cxxabi.h>

namespace app {

namespace {

void report(const QString& text)
{
    ui::showError(text, QCoreApplication::applicationName());
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    ui::installWidgetPresenter();
}

// A handler that threw has not finished with the event, so false is returned as for an event
// nobody took; describe, and so errors::errorText, decides what the box says, and the program goes
// on with the next event.
bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const abi::__forced_unwind&) {
        throw; // thread cancellation must go on unwinding
    } catch (const std::exception& error) {
        report(describe(error));
    } catch (...) {
        report(QStringLiteral("An unknown error occurred."));
    }
    return false;
}

void Application::terminate(int exitCode)
{
    app::terminate(exitCode);
}

bool Application::terminated()
{
    return app::terminated();
}

int Application::run(QWidget* mainWindow)
{
    if (app::terminated())
        return app::terminationExitCode();
    if (mainWindow)
        mainWindow->show();
    // Showing the window may run start-up work that asks to end.
    return app::runEventLoop();
}

QString Application::describe(const std::exception& error)
{
    return errors::errorText(error);
}

} // namespace app
