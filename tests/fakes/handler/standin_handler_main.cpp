// A stand-in for the outside handler programs the console starts, for tests and the demo only
// (the suite ships no such program). Its identity comes from the name it is installed under:
//
//   VynCaHn   the ULEX web handler: class "TVYNCallHandlerMainForm", "MAVO - ULEX WEB Handler"
//   NuvAvHn   the NUV activity handler: "TVYNActyHandlerMainForm", "MAVO - NUV Activity Handler"
//   Dbmender  the database utility: no window; it notes its start and ends
//
// A handler shows a window of its class and caption on the bus, broadcasts
// "KAJ_MAVO_Open_Connection" and its own open notice when it starts, obeys its end messages
// (and "KAJ_MAVO_End_Connection_Wait"/"_Now") by closing a second later (as a handler that
// finishes the task in hand; copies arriving meanwhile are logged too), comes to the front on
// "KAJ_MAVO_Launch_Pgm_Restore", and broadcasts its own close notice and
// "KAJ_MAVO_Close_Connection" once its window has left the bus.
//
// Every message it receives goes to "<program folder>/<name>.messages.log", one line each:
//   <milliseconds since start> <message name> <wParam> <lParam>
// with the lines "started <arguments>" and "ended" around them.
#include "platform/bus/bus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace {

struct Identity {
    QString name;
    QString className;
    QString caption;
    QString open;
    QString close;
    QString endWait;
    QString endNow;
};

const Identity identities[] = {
    {"VynCaHn", "TVYNCallHandlerMainForm", "MAVO - ULEX WEB Handler", "KAJ_MAVO_Open_CallHandler",
     "KAJ_MAVO_Close_CallHandler", "KAJ_MAVO_End_CallHandler_Wait", "KAJ_MAVO_End_CallHandler_Now"},
    {"NuvAvHn", "TVYNActyHandlerMainForm", "MAVO - NUV Activity Handler", "KAJ_MAVO_Open_ActyHandler",
     "KAJ_MAVO_Close_ActyHandler", "KAJ_MAVO_End_ActyHandler_Wait", "KAJ_MAVO_End_ActyHandler_Now"},
};

class Journal {
public:
    explicit Journal(const QString& path) : m_file(path) { m_clock.start(); }
    void line(const QString& text)
    {
        if (m_file.open(QIODevice::Append | QIODevice::WriteOnly)) {
            m_file.write(QString::number(m_clock.elapsed()).toUtf8() + ' ' + text.toUtf8() + '\n');
            m_file.close();
        }
    }

private:
    QFile m_file;
    QElapsedTimer m_clock;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QFileInfo self(QCoreApplication::applicationFilePath());
    const QString name = self.fileName();
    Journal journal(self.absolutePath() + QLatin1Char('/') + name + QStringLiteral(".messages.log"));
    journal.line(QStringLiteral("started ") + application.arguments().mid(1).join(QLatin1Char(' ')));

    if (name == QLatin1String("Dbmender")) {
        journal.line(QStringLiteral("ended"));
        return 0;
    }
    const Identity* identity = nullptr;
    for (const Identity& candidate : identities)
        if (candidate.name == name)
            identity = &candidate;
    if (!identity) {
        journal.line(QStringLiteral("unknown program name"));
        return 2;
    }

    const quint16 restore = bus::registerMessage(QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore"));
    const quint16 openConnection = bus::registerMessage(QStringLiteral("KAJ_MAVO_Open_Connection"));
    const quint16 closeConnection = bus::registerMessage(QStringLiteral("KAJ_MAVO_Close_Connection"));
    const quint16 endConnectionWait = bus::registerMessage(QStringLiteral("KAJ_MAVO_End_Connection_Wait"));
    const quint16 endConnectionNow = bus::registerMessage(QStringLiteral("KAJ_MAVO_End_Connection_Now"));
    const quint16 open = bus::registerMessage(identity->open);
    const quint16 close = bus::registerMessage(identity->close);
    const quint16 endWait = bus::registerMessage(identity->endWait);
    const quint16 endNow = bus::registerMessage(identity->endNow);

    QWidget window;
    window.setWindowTitle(identity->caption);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(
        new QLabel(QStringLiteral("Stand-in for ") + name + QStringLiteral(" (tests and demo only)"), &window));
    auto* received = new QPlainTextEdit(&window);
    received->setReadOnly(true);
    layout->addWidget(received);
    window.resize(420, 240);

    auto busWindow = std::make_unique<bus::Window>(identity->className, identity->caption);
    const bus::WindowHandle own = busWindow->handle();
    bool closing = false;
    busWindow->setHandler([&](const bus::Message& message) {
        const QString text =
            bus::messageName(message.id) + QStringLiteral(" %1 %2").arg(message.wParam).arg(message.lParam);
        journal.line(text);
        received->appendPlainText(text);
        if (message.id == restore) {
            window.showNormal();
            window.raise();
            window.activateWindow();
        } else if (message.id == endWait || message.id == endNow || message.id == endConnectionWait
                   || message.id == endConnectionNow) {
            if (!closing) {
                closing = true;
                QTimer::singleShot(1000, &window, [&window] { window.close(); });
            }
        }
    });
    bus::broadcast(openConnection, 0, qint64(own));
    bus::broadcast(open, 0, qint64(own));
    if (name == QLatin1String("NuvAvHn"))
        window.showMinimized();
    else
        window.show();
    const int result = application.exec();

    // The window leaves the bus before anyone is told it closed.
    busWindow.reset();
    bus::broadcast(close, 0, qint64(own));
    bus::broadcast(closeConnection, 0, qint64(own));
    journal.line(QStringLiteral("ended"));
    return result;
}
