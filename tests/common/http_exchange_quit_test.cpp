// A request under way when the program is asked to quit (common/http_exchange.h). A program of
// its own: once the quit is seen, no request is made in the process any more.
#include "common/http_exchange.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

namespace {

// A server that never answers holds a request up to its time-out, unless the program is
// asked to end: then the request ends at once, saying so, and a request after it is not made.
TEST(HttpExchangeAtTheEnd, AQuitEndsTheRequestUnderWayAndNoneIsMadeAfter)
{
    constexpr qint64 timeoutMs = 60000;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&silent, &QTcpServer::pendingConnectionAvailable, &silent, [&] {
        while (silent.nextPendingConnection())
            ++connections;
    });
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    const QUrl url(origin + QStringLiteral("/api/Login"));
    net::Bounds bounds;
    bounds.timeoutMs = timeoutMs;
    // The request has gone out and waits: the quit comes (as the last window's closing posts it).
    QTimer::singleShot(300,
                       [] { QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit)); });
    QElapsedTimer clock;
    clock.start();
    const net::Reply underWay = net::post(url, {}, "{}", bounds);
    EXPECT_LT(clock.elapsed(), timeoutMs / 2) << "the request waited for its time-out";
    EXPECT_EQ(underWay.end, net::Reply::End::Abandoned);
    const QString text = QStringLiteral(
        "the request to %1 was abandoned because the program is ending; it goes again when the program runs");
    EXPECT_EQ(underWay.errorText, text.arg(origin));
    EXPECT_EQ(connections, 1);

    const net::Reply after = net::post(url, {}, "{}", bounds);
    EXPECT_EQ(after.end, net::Reply::End::Abandoned);
    EXPECT_EQ(after.errorText, text.arg(origin));
    EXPECT_EQ(connections, 1) << "a request was made after the quit";
}

} // namespace
