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

// The archive goes to the disk as it arrives and is unpacked a block at a time: an update's
// peak memory stays the same whatever the archive's size, and an endless answer is cut at the
// limit.
struct MemoryCase {
    const char* name;
    const char* fault;    // on the archive
    const char* settings; // MAVO.INI [Setup] lines besides the server
    bool installed;
};

void PrintTo(const MemoryCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr qint64 kLargeArchiveBytes = 128 * 1024 * 1024;
constexpr qint64 kPeakLimitKb = 64 * 1024;

class UpdaterMemory : public ::testing::WithParamInterface<MemoryCase>, public UpdaterProcess {};

TEST_P(UpdaterMemory, StaysBelow64MbWhateverTheArchivesSize)
{
    const MemoryCase& c = GetParam();
    writeFile(path(QStringLiteral("MAVO.INI")),
              ("[Setup]\r\nAutoUpdatesServer=" + server.baseUrl() + "\r\n").toUtf8() + c.settings);
    // A large program file: the archive holds it stored, so the archive is as large.
    const QString work = testing_support::makeTempDir();
    const QString large = work + QStringLiteral("/Large.bin");
    QFile source(large);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    const QByteArray block = QByteArray(1024 * 1024, 'L');
    for (qint64 written = 0; written < kLargeArchiveBytes; written += block.size())
        ASSERT_EQ(source.write(block), block.size());
    source.close();
    const QString archive = work + QStringLiteral("/MAVOv7_Updates_06MAR2018A.zip");
    ASSERT_TRUE(
        fakes::writeZipFile(archive, {{QStringLiteral("Large.bin"), {}, fakes::ZipEntry::File, 0644, false, large},
                                      {QStringLiteral("A.bin"), "new A"}}));
    ASSERT_GT(QFileInfo(archive).size(), kLargeArchiveBytes);
    publishControl(QStringLiteral("06MAR2018A"));
    server.setFileFromDisk(QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"), archive);
    server.setFault(QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"), fakes::parseUpdateFault(QLatin1String(c.fault)));
    const auto before = installedStates();

    const QJsonObject report = runProbe({QStringLiteral("update")});
    EXPECT_EQ(report.value(QStringLiteral("result")).toBool(), c.installed)
        << report.value(QStringLiteral("errorText")).toString().toStdString();
    const qint64 peak = report.value(QStringLiteral("peakKb")).toInteger(-1);
    EXPECT_GT(peak, 0);
    RecordProperty("peakKb", int(peak));
    EXPECT_LT(peak, kPeakLimitKb) << "peak memory of the update: " << peak << " KB";
    if (c.installed) {
        EXPECT_EQ(QFileInfo(path(QStringLiteral("Large.bin"))).size(), kLargeArchiveBytes);
        EXPECT_TRUE(readFile(path(QStringLiteral("Large.bin"))) == readFile(large));
    } else {
        EXPECT_EQ(installedStates(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Updater, UpdaterMemory,
                         ::testing::Values(MemoryCase{"ALargeArchive", "", "", true},
                                           MemoryCase{"AnEndlessAnswerCutAtTheLimit", "endless",
                                                      "AutoUpdatesMaxArchiveMB=96\r\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
