// Cost of a program's settings read - 100 values read one by one from a MAVO.INI of a few
// hundred lines, each read opening the file again so that other programs' writes are seen -
// beside a plain baseline measured in the same run: opening and reading the same file 100
// times. The ratio has its target beside it. For comparison, the same reads parsing the file
// every time (as the engine did before it kept the parsed form of unchanged bytes). The figures are medians over the rounds (after
// one that warms up); each round times both, one after the other, under the same load.
//
//   bench_ini [rounds]
#include "platform/ini/ini.h"
#include "platform/ini/ini_document.h"
#include "platform/ini/ini_storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int reads = 100;
constexpr double target = 4.0; // at most this many times reading the bytes alone

QByteArray settingsFile()
{
    QByteArray bytes = "; MAVO settings\r\n";
    for (int section = 0; section < 20; ++section) {
        bytes += "\r\n[Section" + QByteArray::number(section) + "]\r\n";
        for (int key = 0; key < 15; ++key)
            bytes += "Key" + QByteArray::number(key) + " = value of key " + QByteArray::number(key) + " in section "
                     + QByteArray::number(section) + "\r\n";
    }
    return bytes;
}

qint64 plainReads(const QByteArray& path)
{
    QElapsedTimer timer;
    timer.start();
    char buffer[65536];
    qint64 total = 0;
    for (int i = 0; i < reads; ++i) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            total += n;
        ::close(fd);
    }
    const qint64 elapsed = timer.nsecsElapsed();
    if (total == 0)
        std::printf("nothing read\n");
    return elapsed;
}

qint64 settingsRead(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const ini::IniFile file(path);
    qint64 found = 0;
    for (int i = 0; i < reads; ++i)
        found += file.readString(QStringLiteral("Section%1").arg(i % 20), QStringLiteral("Key%1").arg(i % 15)).size();
    const qint64 elapsed = timer.nsecsElapsed();
    if (found == 0)
        std::printf("no value found\n");
    return elapsed;
}

qint64 parsingEveryRead(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    qint64 found = 0;
    for (int i = 0; i < reads; ++i) {
        const auto document = ini::detail::Document::parse(ini::detail::readFile(path).value_or(QByteArray()));
        found += document.value(QStringLiteral("Section%1").arg(i % 20), QStringLiteral("Key%1").arg(i % 15))
                     .value_or(QString())
                     .size();
    }
    const qint64 elapsed = timer.nsecsElapsed();
    if (found == 0)
        std::printf("no value found\n");
    return elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/MAVO.INI");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(settingsFile()) < 0)
        return 1;
    file.close();
    const QByteArray native = QFile::encodeName(path);

    std::vector<double> plain, settings, ratios, parsing;
    for (int round = 0; round <= rounds; ++round) {
        const double p = double(plainReads(native)) / 1e3;
        const double s = double(settingsRead(path)) / 1e3;
        const double e = double(parsingEveryRead(path)) / 1e3;
        if (round == 0)
            continue; // warms up
        parsing.push_back(e / p);
        plain.push_back(p);
        settings.push_back(s);
        ratios.push_back(s / p);
    }
    std::printf("settings read of %d values from a %lld-byte file (%d rounds, medians)\n", reads,
                static_cast<long long>(settingsFile().size()), rounds);
    std::printf("  plain open+read of the file %d times: %9.1f us\n", reads, median(plain));
    std::printf("  %d values through ini::IniFile:       %9.1f us\n", reads, median(settings));
    std::printf("  ratio %.2f (target: at most %.1f)\n", median(ratios), target);
    std::printf("  for comparison, parsing the file on every read: ratio %.2f\n", median(parsing));
    return 0;
}
