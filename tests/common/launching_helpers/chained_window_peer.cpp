// A program for the launching tests that the tests start as a chained program:
//   chained_window_peer <events file> [minimized]
// It shows a window (minimised when asked), is on the bus with its application window, follows
// bring-to-front requests, and appends lines to the events file:
//   "ready <pid>"                       once it can be found on the bus
//   "goto <request number> restored|raised"
// It ends after two minutes at the latest (tests kill it sooner).
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include "common/launching.h"
#include "common/launching_ui.h"
#include "platform/bus/bus.h"

namespace {

QString eventsFile;

void record(const QByteArray& line)
{
    QFile file(eventsFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line + '\n');
}

} // namespace

int main(int argc, char** argv)
{
    // Holds none of its starter's pipes (a test runner waits for them).
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    eventsFile = QFile::decodeName(argv[1]);
    const bool minimized = argc > 2 && QByteArray(argv[2]) == "minimized";

    QWidget window;
    window.setWindowTitle(QStringLiteral("chained"));
    if (minimized)
        window.showMinimized();
    else
        window.show();

    bus::Window* applicationWindow = bus::applicationWindow();
    // Looks at the window before the request is carried out, to say which way it went.
    QObject::connect(applicationWindow, &bus::Window::messageReceived, &window, [&window](const bus::Message& message) {
        if (message.id == msgGotoWindow()) {
            const bool restore = window.isMinimized() || !window.isVisible();
            record("goto " + QByteArray::number(message.wParam) + (restore ? " restored" : " raised"));
        }
    });
    acceptGotoWindowRequests(&window);
    record("ready " + QByteArray::number(::getpid()));
    QTimer::singleShot(120000, &application, &QCoreApplication::quit);
    return application.exec();
}
