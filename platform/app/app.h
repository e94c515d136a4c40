#pragma once

#include <QApplication>

// The suite's application object.
//  - An exception escaping an event handler is caught here and shown like a standard error
//    box (through the ui seam); the program goes on.
//  - A quit asked before the event loop runs is remembered and honoured when it starts.
namespace app {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Ends the program: now when the event loop runs, else as soon as it starts.
    static void terminate();
    static bool terminated();

    // Runs the event loop (returns at once, with `exitCode`, when terminate() came first).
    static int run();

    // Text shown for an exception that escaped a handler.
    static QString describe(const std::exception& error);
};

} // namespace app
