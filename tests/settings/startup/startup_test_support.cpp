/*
 * Builds a throwaway program and data folder layout for the start-up tests and fingerprints a
 * directory tree so a test can compare it before and after a run. makeInstall makes a fresh
 * temporary root, writes three INI files into it and can copy the probe executable in as the
 * program. The mavo.ini it writes points the log path and the data path back into that same root.
 * snapshot walks any root and records, per entry, whether it is a folder or a file, plus a file's
 * SHA-256 and modification time.
 */
#include "tests/settings/startup/startup_test_support.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace startuptest {

Install makeInstall(const QString& programName, bool copyProbe)
{
    Install install;
    // Every call gets its own temporary root. The folder strings end in '/', so a plain name can
    // be appended to them directly, as `program` is.
    install.root = testing_support::makeTempDir();
    install.programDir = install.root + QStringLiteral("/prog/");
    install.dataDir = install.root + QStringLiteral("/data/");
    install.program = install.programDir + programName;
    // mkpath also creates the prog folder itself, since Temp sits inside it.
    QDir().mkpath(install.programDir + QStringLiteral("Temp"));
    QDir().mkpath(install.dataDir);
    QDir().mkpath(install.root + QStringLiteral("/logs"));

    // The INI lines end in CR LF, and the paths go in as UTF-8 bytes. LogFilePath therefore reads
    // root + "/logs/", the folder made just above.
    testing_support::writeFile(install.programDir + QStringLiteral("mavo.ini"),
                               "[Global]\r\nEmpSyncIdlTime=20\r\nLogFilePath=" + install.root.toUtf8()
                                   + "/logs/\r\n[DATA]\r\nPath=" + install.dataDir.toUtf8() + "\r\n");
    testing_support::writeFile(install.programDir + QStringLiteral("VERSION.ini"),
                               "[Version]\r\nVersionNo=2016.003\r\nUpdateNo=12\r\n");
    testing_support::writeFile(install.dataDir + QStringLiteral("mavosys.INI"), "[Branches]\r\nBrnID=42\r\n");

    if (copyProbe) {
        const QString probe = testing_support::helperProgram(QStringLiteral("startup_probe"));
        // EXPECT rather than ASSERT: a failed copy marks the test failed, but the install is still
        // returned.
        EXPECT_TRUE(QFile::copy(probe, install.program)) << probe.toStdString();
        // Owner read, write and execute bits, so the copy can be run whatever mode the built probe
        // had.
        QFile::setPermissions(install.program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return install;
}

QMap<QString, QString> snapshot(const QString& root)
{
    QMap<QString, QString> entries;
    // Hidden and System bring in dot files and special entries, and NoDotAndDotDot drops "." and
    // "..". Subdirectories makes the walk cover the whole tree.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString state = info.isDir() ? QStringLiteral("dir") : QStringLiteral("file");
        if (info.isFile()) {
            QFile file(info.filePath());
            // A file that cannot be opened gets no hash, so its state is just "file <mtime>".
            if (file.open(QIODevice::ReadOnly))
                state +=
                    QLatin1Char(' ')
                    + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
            // The time in milliseconds makes a rewrite with identical bytes still show as a change
            // whenever it moves the modification time.
            state += QLatin1Char(' ') + QString::number(info.lastModified().toMSecsSinceEpoch());
        }
        // Keys are relative to root, such as "prog/mavo.ini". QMap keeps them sorted, so two
        // snapshots compare directly with ==.
        entries.insert(QDir(root).relativeFilePath(info.filePath()), state);
    }
    return entries;
}

} // namespace startuptest
