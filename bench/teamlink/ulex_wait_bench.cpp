// CPU time the ULEX client spends while it waits for slow replies, beside a plain
// QNetworkAccessManager wait in a QEventLoop doing the same requests (a login, then the post)
// against the same fake service in the same run. The baseline keeps one network client for the
// run; the client a connection for each post's login and data. A wait that spins would cost a core for the whole delay; an
// event-driven one costs next to nothing.
//
//   bench_ulex_wait [posts] [reply delay ms]
#include "bench/plain_http.h"
#include "settings/glb/ulex_login.h"
#include "teamlink/ulex_client.h"
#include "tests/fakes/ulex/fake_ulex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

constexpr double target = 1.5; // client CPU per post at most this many times the baseline's

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
};

Figures measure(int posts, const std::function<void()>& post)
{
    QElapsedTimer wall;
    const double cpu0 = cpuMs();
    wall.start();
    for (int i = 0; i < posts; ++i)
        post();
    return {double(wall.elapsed()), cpuMs() - cpu0};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int posts = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int delayMs = argc > 2 ? std::max(1, atoi(argv[2])) : 300;

    fakes::UlexService service;
    service.setAccount(QStringLiteral("default"), QStringLiteral("bench"), QStringLiteral("bench-pw"));
    if (service.start() == 0) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    // Every data post answers late; logins at once. Requests alternate login, post.
    for (int n = 2; n <= 4 * posts + 2; n += 2)
        service.setFault(n, fakes::parseUlexFault(QStringLiteral("slow:%1").arg(delayMs)));
    GLbUrlWeb = service.baseUrl();
    GlbUserName = QStringLiteral("bench");
    GlbPassword = QStringLiteral("bench-pw");
    GlbTencyName = QStringLiteral("default");
    const QString record = QStringLiteral("{\"nuvClientId\":\"1\",\"name\":\"Bench\"}");

    const Figures client = measure(posts, [&] {
        QString reply;
        if (!postClient(GLbUrlWeb, record, reply, false))
            std::fprintf(stderr, "post failed: %s\n", qPrintable(reply));
    });
    // One network client for every post (its login and its data).
    QNetworkAccessManager manager;
    const Figures plain = measure(posts, [&] {
        const QByteArray login = benchsupport::plainPost(manager, GLbUrlWeb + QLatin1String(ulex::loginPath),
                                                         MakeJosn(GlbUserName, GlbPassword, GlbTencyName).toUtf8(), {});
        const QByteArray ticket = QJsonDocument::fromJson(login)
                                      .object()
                                      .value(QStringLiteral("result"))
                                      .toObject()
                                      .value(QStringLiteral("ticket"))
                                      .toString()
                                      .toUtf8();
        benchsupport::plainPost(manager, GLbUrlWeb + QLatin1String(ulex::clientsPath), ('[' + record + ']').toUtf8(),
                                ticket);
    });

    std::printf("%d posts, each reply %d ms late\n", posts, delayMs);
    std::printf("%-32s %10s %12s %10s\n", "", "wall ms", "CPU ms/post", "CPU/wall");
    std::printf("%-32s %10.0f %12.2f %9.1f%%\n", "ULEX client (pumping wait)", client.wallMs, client.cpuMs / posts,
                100.0 * client.cpuMs / client.wallMs);
    std::printf("%-32s %10.0f %12.2f %9.1f%%\n", "baseline (QEventLoop wait)", plain.wallMs, plain.cpuMs / posts,
                100.0 * plain.cpuMs / plain.wallMs);
    const double ratio = client.cpuMs / std::max(0.01, plain.cpuMs);
    std::printf("CPU ratio client/baseline: %.2f (target <= %.1f) %s\n", ratio, target,
                ratio <= target ? "ok" : "OVER TARGET");
    return 0;
}
