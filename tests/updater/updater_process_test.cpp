#include "common/waits.h"
#include "tests/support/test_support.h"
#include "tests/updater/updater_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

// MAVO's program folder with the probe in MAVO's place, its settings naming the fake server.
class UpdaterProcess : public ::testing::Test, public UpdaterFixture {
protected:
    void SetUp() override
    {
        program = path(QStringLiteral("MAVO"));
        ASSERT_TRUE(QFile::copy(testing_support::helperProgram(QStringLiteral("updater_probe")), program));
        writeFile(path(QStringLiteral("MAVO.INI")),
                  ("[Global]\r\nIDHandle=MV01\r\n[Setup]\r\nAutoUpdatesServer=" + server.baseUrl() + "\r\n").toUtf8());
    }
    // Runs the probe, serving its requests meanwhile; its report.
    QJsonObject runProbe(const QStringList& arguments)
    {
        const QString report = path(QStringLiteral("report.json"));
        QProcess process;
        process.start(program, arguments + QStringList{report});
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(waits::pumpUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QJsonObject object = QJsonDocument::fromJson(readFile(report)).object();
        QFile::remove(report);
        return object;
    }

    QString program;
};

TEST_F(UpdaterProcess, ASilentCheckFindsTheServerAndTheVersionInTheProgramsOwnFolder)
{
    publishControl(QStringLiteral("05MAR2018A"), QStringLiteral("10MAR2018A"), true, QStringLiteral("site=acme\r\n"));
    QJsonObject report = runProbe({QStringLiteral("check"), QStringLiteral("acme"), QStringLiteral("MV01")});
    EXPECT_TRUE(report.value(QStringLiteral("result")).toBool());
    EXPECT_FALSE(report.value(QStringLiteral("errors")).toBool());
    EXPECT_EQ(report.value(QStringLiteral("type")).toInt(), int(uaTestUpdate));
    EXPECT_EQ(server.paths(), QStringList{QStringLiteral("/AutoUpdates/Mavo/Updates/AutoUpdates.ini")});

    report = runProbe({QStringLiteral("check"), QStringLiteral("other"), QStringLiteral("MV02")});
    EXPECT_EQ(report.value(QStringLiteral("type")).toInt(), int(uaNone));
}

TEST_F(UpdaterProcess, AnUpdateReplacesTheRunningProgramItself)
{
    publishControl(QStringLiteral("06MAR2018A"));
    const QByteArray newProgram = "#!/bin/sh\necho new MAVO\n";
    publishArchive(QStringLiteral("06MAR2018A"), {{QStringLiteral("MAVO"), newProgram, fakes::ZipEntry::File, 0700},
                                                  {QStringLiteral("A.bin"), "new A"}});
    const QByteArray oldProgram = readFile(program);
    const QFileDevice::Permissions oldMode = QFile::permissions(program);

    const QJsonObject report = runProbe({QStringLiteral("update")});
    EXPECT_TRUE(report.value(QStringLiteral("result")).toBool()) << QJsonDocument(report).toJson().toStdString();
    EXPECT_EQ(readFile(program), newProgram);
    EXPECT_EQ(QFile::permissions(program), oldMode); // the installed file's mode, not the archive's
    EXPECT_TRUE(readFile(path(QStringLiteral("MAVO.upd_bak"))) == oldProgram);
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin"))), "new A");
    EXPECT_EQ(installedNumber(), QStringLiteral("20180306A"));
}

} // namespace
