// A program on the bus that tests drive as a real process.
//
// Arguments (any order, repeatable where it makes sense):
//   --name TEXT            application name (so the application window's caption)
//   --register NAME        registers NAME first; prints  ID <tab> NAME <tab> id
//   --window CLASS CAPTION creates a window;        prints  WINDOW <tab> handle <tab> CLASS <tab> CAPTION
//   --nest OUTER INNER     the handler of OUTER waits, handling events, until INNER has been
//                          handled; prints BEGIN <tab> OUTER, then END <tab> OUTER
// Then it prints  APP <tab> handle,  SOCKET <tab> path,  BUSERROR <tab> text (when off the
// bus) and  READY.  Every message reaching a window prints
//   MSG <tab> target <tab> name <tab> id <tab> wParam <tab> lParam <tab> from
// (name "#<id>" for a plain number). Commands on standard input, one per line, tab-separated:
//   find CLASS CAPTION         -> FOUND <tab> handle
//   post HANDLE NAME W L       -> POSTED <tab> 1|0   (NAME "#1129" posts a plain number)
//   broadcast NAME W L         -> BROADCAST
//   caption HANDLE TEXT        -> CAPTION
//   register NAME              -> ID <tab> NAME <tab> id
//   windows                    -> WINDOWS <tab> count (every window of every live program)
//   sleep MS                   -> SLEEPING, then blocks MS milliseconds handling nothing, -> SLEPT
//   quit                       -> ends the program
// End of input ends it too.
#include "platform/bus/bus.h"
#include "platform/bus/connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

void say(const QStringList& fields)
{
    const QByteArray line = fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

quint16 idFor(const QString& name)
{
    if (name.startsWith(QLatin1Char('#')))
        return quint16(name.mid(1).toUInt());
    return bus::registerMessage(name);
}

struct Nest {
    QString outer;
    QString inner;
};

struct Peer {
    std::vector<std::unique_ptr<bus::Window>> windows;
    QList<Nest> nests;
    QStringList handled; // names handled so far, in order

    void onMessage(bus::WindowHandle target, const bus::Message& message)
    {
        const QString name =
            message.id >= bus::firstRegisteredId ? bus::messageName(message.id) : QStringLiteral("#%1").arg(message.id);
        say({QStringLiteral("MSG"), QString::number(target), name, QString::number(message.id),
             QString::number(message.wParam), QString::number(message.lParam), QString::number(message.from)});
        handled.append(name);
        for (const Nest& nest : std::as_const(nests)) {
            if (name == nest.outer)
                waitInside(nest);
        }
    }

    void waitInside(const Nest& nest)
    {
        say({QStringLiteral("BEGIN"), nest.outer});
        const qsizetype before = handled.size();
        QTimer wake;
        wake.start(20);
        QElapsedTimer elapsed;
        elapsed.start();
        while (!handled.mid(before).contains(nest.inner) && elapsed.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        say({QStringLiteral("END"), nest.outer});
    }

    void command(const QString& line)
    {
        const QStringList f = line.split(QLatin1Char('\t'));
        const QString& verb = f.value(0);
        if (verb == QLatin1String("find")) {
            say({QStringLiteral("FOUND"), QString::number(bus::findWindow(f.value(1), f.value(2)))});
        } else if (verb == QLatin1String("post")) {
            const bool posted = bus::postMessage(f.value(1).toULongLong(), idFor(f.value(2)), f.value(3).toLongLong(),
                                                 f.value(4).toLongLong());
            say({QStringLiteral("POSTED"), posted ? QStringLiteral("1") : QStringLiteral("0")});
        } else if (verb == QLatin1String("broadcast")) {
            bus::broadcast(idFor(f.value(1)), f.value(2).toLongLong(), f.value(3).toLongLong());
            say({QStringLiteral("BROADCAST")});
        } else if (verb == QLatin1String("caption")) {
            const bus::WindowHandle handle = f.value(1).toULongLong();
            for (const auto& window : windows) {
                if (window->handle() == handle)
                    window->setCaption(f.value(2));
            }
            say({QStringLiteral("CAPTION")});
        } else if (verb == QLatin1String("register")) {
            say({QStringLiteral("ID"), f.value(1), QString::number(bus::registerMessage(f.value(1)))});
        } else if (verb == QLatin1String("windows")) {
            say({QStringLiteral("WINDOWS"), QString::number(bus::windows().size())});
        } else if (verb == QLatin1String("sleep")) {
            say({QStringLiteral("SLEEPING")});
            QThread::msleep(f.value(1).toULong());
            say({QStringLiteral("SLEPT")});
        } else if (verb == QLatin1String("quit")) {
            QCoreApplication::exit(0);
        } else {
            say({QStringLiteral("UNKNOWN"), line});
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Peer peer;
    const QStringList args = app.arguments();

    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--name") && i + 1 < args.size()) {
            QCoreApplication::setApplicationName(args.at(++i));
        } else if (arg == QLatin1String("--register") && i + 1 < args.size()) {
            const QString name = args.at(++i);
            say({QStringLiteral("ID"), name, QString::number(bus::registerMessage(name))});
        } else if (arg == QLatin1String("--nest") && i + 2 < args.size()) {
            peer.nests.append(Nest{args.at(i + 1), args.at(i + 2)});
            i += 2;
        }
    }

    bus::Window* appWindow = bus::applicationWindow();
    appWindow->setHandler(
        [&peer, appWindow](const bus::Message& message) { peer.onMessage(appWindow->handle(), message); });
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--window") && i + 2 < args.size()) {
            auto window = std::make_unique<bus::Window>(args.at(i + 1), args.at(i + 2));
            bus::Window* raw = window.get();
            raw->setHandler([&peer, raw](const bus::Message& message) { peer.onMessage(raw->handle(), message); });
            say({QStringLiteral("WINDOW"), QString::number(raw->handle()), raw->className(), raw->caption()});
            peer.windows.push_back(std::move(window));
            i += 2;
        }
    }

    say({QStringLiteral("APP"), QString::number(appWindow->handle())});
    say({QStringLiteral("SOCKET"), bus::Connection::instance().socketPath()});
    if (!bus::busError().isEmpty())
        say({QStringLiteral("BUSERROR"), bus::busError()});

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            peer.command(line);
        }
    });

    say({QStringLiteral("READY")});
    return app.exec();
}
