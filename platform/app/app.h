#pragma once

#include <QApplication>

#include <exception>

// The suite's application object.
//  - An exception escaping an event handler is caught here and shown like a standard error
//    box (through the ui seam, titled with the application's name); the program goes on.
//  - A quit asked before the event loop runs is remembered and honoured when it starts
//    (platform/app/termination.h, which code without widgets calls).
//  - Boxes and cursors go through the widget presenter of the dialog seam.
namespace app {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // app::terminate() and app::terminated().
    static void terminate(int exitCode = 0);
    static bool terminated();

    // Shows `mainWindow` (when given) and runs the event loop. When terminate() came first,
    // returns at once with its exit code and the window is never shown.
    static int run(QWidget* mainWindow = nullptr);

    // Text shown for an exception that escaped a handler.
    static QString describe(const std::exception& error);
};

} // namespace app
