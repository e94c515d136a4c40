// Runs the updater the way MAVO does, from the folder this program was copied into, and writes
// what came out as JSON for the test that started it.
//
//   updater_probe check <first url segment> <program id> <report file>
//   updater_probe update <report file>
//   updater_probe restore <report file>     (what the updater window does when it opens)
//
// An update's report holds the process's peak memory ("peakKb", VmHWM) at its end.
//
// With UPDATER_PROBE_STOP_AT="<step>:<n>" in the environment the probe stops at the n-th time
// (from 1) the updater takes that step (recorded, backedUp, extracting, extracted, installed,
// restored): it writes the file "<report file>.stopped" and waits there for ever, so that the
// test can kill it at exactly that moment.
#include "updater/program_updater.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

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

// Stops the process for good at the step the environment names (see above).
void stopAtChosenStep(TProgramUpdater& updater, const QString& reportFile)
{
    const QStringList stopAt = qEnvironmentVariable("UPDATER_PROBE_STOP_AT").split(QLatin1Char(':'));
    if (stopAt.size() != 2)
        return;
    static const QStringList names{QStringLiteral("recorded"),   QStringLiteral("backedUp"),
                                   QStringLiteral("extracting"), QStringLiteral("extracted"),
                                   QStringLiteral("installed"),  QStringLiteral("restored")};
    const qsizetype wanted = names.indexOf(stopAt.at(0));
    const int times = stopAt.at(1).toInt();
    if (wanted < 0 || times < 1)
        ::_exit(3);
    updater.setStepObserver([=, seen = 0](UpdateStep step, const QString&) mutable {
        if (int(step) != wanted || ++seen != times)
            return;
        QFile marker(reportFile + QStringLiteral(".stopped"));
        if (!marker.open(QIODevice::WriteOnly))
            ::_exit(4);
        marker.close();
        for (;;)
            ::pause();
    });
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
    } else if ((args.value(1) == QLatin1String("update") || args.value(1) == QLatin1String("restore"))
               && args.size() == 3) {
        reportFile = args.at(2);
        TProgramUpdater updater(UpdaterSetup::fromProgramFolder());
        updater.setShowScreen(false);
        updater.setAction(utDoReleaseUpdate);
        stopAtChosenStep(updater, reportFile);
        report.insert(QStringLiteral("result"), args.at(1) == QLatin1String("update")
                                                    ? updater.RunUpdateAction()
                                                    : updater.RestoreInterruptedUpdate());
        report.insert(QStringLiteral("lines"), QJsonArray::fromStringList(updater.progressLines()));
        report.insert(QStringLiteral("errorText"), updater.errorStr());
        report.insert(QStringLiteral("peakKb"), peakKb());
    } else {
        return 2;
    }
    QFile file(reportFile + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(report).toJson()) < 0)
        return 1;
    file.close();
    return QFile::rename(reportFile + QStringLiteral(".part"), reportFile) ? 0 : 1;
}
