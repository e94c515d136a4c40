// Runs the updater the way MAVO does, from the folder this program was copied into, and writes
// what came out as JSON for the test that started it.
//
//   updater_probe check <first url segment> <program id> <report file>
//   updater_probe update <report file>
//
// An update's report holds the process's peak memory ("peakKb", VmHWM) at its end.
#include "updater/program_updater.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The most memory the process has held (resident), in kilobytes; -1 when unknown.
qint64 peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    QJsonObject report;
    QString reportFile;
    if (args.value(1) == QLatin1String("check") && args.size() == 5) {
        bool errors = false, cancelled = false;
        TUpdatesTypeAvailable type = uaNone;
        QString errorText;
        report.insert(QStringLiteral("result"),
                      CheckForUpdates(errors, cancelled, type, args.at(2), args.at(3), errorText));
        report.insert(QStringLiteral("errors"), errors);
        report.insert(QStringLiteral("cancelled"), cancelled);
        report.insert(QStringLiteral("type"), int(type));
        report.insert(QStringLiteral("errorText"), errorText);
        reportFile = args.at(4);
    } else if (args.value(1) == QLatin1String("update") && args.size() == 3) {
        TProgramUpdater updater(UpdaterSetup::fromProgramFolder());
        updater.setShowScreen(false);
        updater.setAction(utDoReleaseUpdate);
        report.insert(QStringLiteral("result"), updater.RunUpdateAction());
        report.insert(QStringLiteral("lines"), QJsonArray::fromStringList(updater.progressLines()));
        report.insert(QStringLiteral("errorText"), updater.errorStr());
        report.insert(QStringLiteral("peakKb"), peakKb());
        reportFile = args.at(2);
    } else {
        return 2;
    }
    QFile file(reportFile + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(report).toJson()) < 0)
        return 1;
    file.close();
    return QFile::rename(reportFile + QStringLiteral(".part"), reportFile) ? 0 : 1;
}
