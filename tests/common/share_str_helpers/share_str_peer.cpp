// A second program for the shared-memory string tests, driven line by line on standard input;
// each command answers one line on standard output:
//   open <name> <length>  -> "open created|opened <application window handle>"
//   set <hex bytes>       -> "set"             (SetValue)
//   get                   -> "get <hex bytes>" (GetValue)
//   refreshes             -> "refreshes <count> <second parameter of the last>"
// Failures answer "error <text>".
#include <QCoreApplication>
#include <QSocketNotifier>

#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

#include "common/share_str.h"
#include "platform/bus/bus.h"

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::unique_ptr<TShareStr> shared;
    int refreshes = 0;
    qint64 lastSender = 0;
    // Refresh announcements are counted whether or not a block is open; lastSender keeps the
    // second parameter of the latest one only.
    QObject::connect(bus::applicationWindow(), &bus::Window::messageReceived, &application,
                     [&](const bus::Message& message) {
                         if (message.id == msgRefreshShareData) {
                             ++refreshes;
                             lastSender = message.lParam;
                         }
                     });

    // Holds input read but not yet ended by a newline, so a command split across two reads runs
    // once its newline arrives.
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[65536];
        // A read of 0 means standard input was closed, and a negative one means it failed; either
        // ends the event loop, so the program exits when the test closes its end.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, size_t(n));
        // Runs every complete line in the buffer: for "get\nse", get runs and "se" waits for the
        // rest of its line.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const QByteArray line = QByteArray::fromStdString(pending.substr(0, end));
            pending.erase(0, end + 1);
            const QList<QByteArray> words = line.split(' ');
            // value() gives an empty array for a missing word, so a bare "open" passes an empty
            // name and length 0.
            const QByteArray command = words.value(0);
            try {
                if (command == "open") {
                    // Each open replaces the previous TShareStr, destroying it first.
                    shared = std::make_unique<TShareStr>(QString::fromUtf8(words.value(1)), words.value(2).toInt());
                    // std::endl flushes, so the test sees each answer as soon as it is written.
                    std::cout << "open " << (shared->created() ? "created " : "opened ")
                              << bus::applicationWindow()->handle() << std::endl;
                } else if (command == "set") {
                    shared->SetValue(QByteArray::fromHex(words.value(1)));
                    std::cout << "set" << std::endl;
                } else if (command == "get") {
                    QByteArray value;
                    shared->GetValue(value);
                    std::cout << "get " << value.toHex().toStdString() << std::endl;
                } else if (command == "refreshes") {
                    std::cout << "refreshes " << refreshes << ' ' << lastSender << std::endl;
                } else {
                    std::cout << "error unknown command" << std::endl;
                }
            } catch (const std::exception& error) {
                std::cout << "error " << error.what() << std::endl;
            }
        }
    });
    return application.exec();
}
