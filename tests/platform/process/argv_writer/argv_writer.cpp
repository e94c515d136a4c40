// Started by the launching tests: writes what it was started with as JSON to the file named by
// its first argument (written to a temporary name, then renamed, so a reader never sees half):
// {"arguments": [every argument after the first], "pid": n, "cwd": "...",
//  "descriptors": [open descriptor numbers]}.
// Then it stays for the number of milliseconds in MAVO_TEST_LINGER_MS (default: none).
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QJsonArray arguments;
    for (int i = 2; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QJsonArray descriptors;
    const QStringList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds)
        descriptors.append(fd.toInt());
    QJsonObject report{{QStringLiteral("arguments"), arguments},
                       {QStringLiteral("pid"), qint64(::getpid())},
                       {QStringLiteral("cwd"), QDir::currentPath()},
                       {QStringLiteral("descriptors"), descriptors}};

    const QString target = QFile::decodeName(argv[1]);
    const QString temporary = target + QStringLiteral(".part");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 3;
    file.write(QJsonDocument(report).toJson());
    file.close();
    if (!QFile::rename(temporary, target))
        return 4;
    // Holds none of its starter's pipes while it lingers (a test runner waits for them).
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    const int linger = qEnvironmentVariableIntValue("MAVO_TEST_LINGER_MS");
    if (linger > 0)
        QThread::msleep(linger);
    return 0;
}
