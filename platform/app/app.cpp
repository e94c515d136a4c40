#include "platform/app/app.h"

#include "platform/ui/ui.h"

#include <QWidget>

#include <cxxabi.h>

namespace app {

namespace {

bool g_terminated = false;
bool g_running = false;
int g_exitCode = 0;

void report(const QString& text)
{
    ui::showError(text, QCoreApplication::applicationName());
}

} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const abi::__forced_unwind&) {
        throw;  // thread cancellation must go on unwinding
    } catch (const std::exception& error) {
        report(describe(error));
    } catch (...) {
        report(QStringLiteral("An unknown error occurred."));
    }
    return false;
}

void Application::terminate(int exitCode)
{
    g_terminated = true;
    g_exitCode = exitCode;
    if (g_running)
        QCoreApplication::exit(exitCode);
}

bool Application::terminated()
{
    return g_terminated;
}

int Application::run(QWidget* mainWindow)
{
    if (g_terminated)
        return g_exitCode;
    if (mainWindow)
        mainWindow->show();
    // Showing the window may run start-up work that asks to end.
    if (g_terminated)
        return g_exitCode;
    g_running = true;
    const int result = QCoreApplication::exec();
    g_running = false;
    return result;
}

QString Application::describe(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace app
