// The fake ULEX service as a program of its own, for tests of whole programs and for the demo.
//
//   fake_ulex_service [--tenancy T] [--user U] [--password P] [--log FILE]
//                     [--fault N=KIND]... [--ticket-lifetime-ms MS] [--cookies N]
//
// Driven by lines on its standard input, each answered with one line:
//   port            -> "PORT <port>"
//   count           -> "COUNT <requests so far>"
//   tickets         -> "TICKETS <ticket> ..." (for tests that look for them where they must not be)
//   fault N KIND    -> "OK"
//   fault * KIND    -> "OK" (every request without a fault of its own; "none" heals it)
//   cookies N       -> "OK" (every answer sets N cookies from now on)
//   quit, or the end of the input, ends it.
#include "tests/fakes/ulex/fake_ulex.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void answer(const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    fakes::UlexService service;
    QString tenancy = QStringLiteral("default"), user = QStringLiteral("admin"), password = QStringLiteral("secret");
    const QStringList args = application.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& option = args.at(i);
        const QString& value = args.at(i + 1);
        if (option == QLatin1String("--tenancy"))
            tenancy = value;
        else if (option == QLatin1String("--user"))
            user = value;
        else if (option == QLatin1String("--password"))
            password = value;
        else if (option == QLatin1String("--log"))
            service.setLogFile(value);
        else if (option == QLatin1String("--ticket-lifetime-ms"))
            service.setTicketLifetimeMs(value.toLongLong());
        else if (option == QLatin1String("--cookies"))
            service.setCookiesPerAnswer(value.toInt());
        else if (option == QLatin1String("--fault"))
            service.setFault(value.section(QLatin1Char('='), 0, 0).toInt(),
                             fakes::parseUlexFault(value.section(QLatin1Char('='), 1)));
    }
    service.setAccount(tenancy, user, password);
    if (service.start() == 0) {
        std::fputs("fake_ulex_service: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QStringList words =
                QString::fromUtf8(pending.left(end)).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            pending.remove(0, end + 1);
            const QString command = words.value(0);
            if (command == QLatin1String("port"))
                answer(QStringLiteral("PORT %1").arg(service.port()));
            else if (command == QLatin1String("count"))
                answer(QStringLiteral("COUNT %1").arg(service.requestCount()));
            else if (command == QLatin1String("tickets"))
                answer(QStringLiteral("TICKETS ") + service.issuedTickets().join(QLatin1Char(' ')));
            else if (command == QLatin1String("fault") && words.size() >= 3) {
                if (words.at(1) == QLatin1String("*"))
                    service.setDefaultFault(fakes::parseUlexFault(words.at(2)));
                else
                    service.setFault(words.at(1).toInt(), fakes::parseUlexFault(words.at(2)));
                answer(QStringLiteral("OK"));
            } else if (command == QLatin1String("cookies") && words.size() >= 2) {
                service.setCookiesPerAnswer(words.at(1).toInt());
                answer(QStringLiteral("OK"));
            } else if (command == QLatin1String("quit")) {
                answer(QStringLiteral("BYE"));
                QCoreApplication::quit();
            } else {
                answer(QStringLiteral("ERROR unknown command"));
            }
        }
    });
    return application.exec();
}
