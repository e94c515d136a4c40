// A stand-in for another program's main window on the bus, for tests that find a window by
// class and caption and post to it.
//
// Arguments: <class name> <caption>. Prints "READY <handle>" once the window is on the bus,
// then "MSG <name> <wParam> <lParam>" for every message that reaches the window, and ends on
// the message "Startup Test Peer Quit" (or after two minutes).
#include <cstdio>

#include <QCoreApplication>
#include <QTimer>

#include "platform/bus/bus.h"

namespace {

void line(const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 3) {
        line(QStringLiteral("usage: startup_handler_peer <class> <caption>"));
        return 2;
    }
    bus::registerMessage(QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore"));
    const quint16 quit = bus::registerMessage(QStringLiteral("Startup Test Peer Quit"));

    bus::Window window(args.at(1), args.at(2));
    window.setHandler([&](const bus::Message& message) {
        line(QStringLiteral("MSG %1 %2 %3").arg(bus::messageName(message.id)).arg(message.wParam).arg(message.lParam));
        if (message.id == quit)
            QCoreApplication::quit();
    });
    line(QStringLiteral("READY %1").arg(window.handle()));
    QTimer::singleShot(120000, &application, &QCoreApplication::quit);
    return application.exec();
}
