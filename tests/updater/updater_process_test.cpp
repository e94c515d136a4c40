#include "common/waits.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"
#include "tests/updater/updater_fixture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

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
    QJsonObject runProbe(const QStringList& arguments,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        const QString report = path(QStringLiteral("report.json"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments + QStringList{report});
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(waits::pumpUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QJsonObject object = QJsonDocument::fromJson(readFile(report)).object();
        QFile::remove(report);
        return object;
    }
    // Runs the probe until it has taken the step `stopAt` ("<step>:<n>", see the probe) and
    // kills it there with SIGKILL.
    void killProbeAt(const QStringList& arguments, const QString& stopAt)
    {
        const QString report = path(QStringLiteral("report.json"));
        const QString stopped = report + QStringLiteral(".stopped");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("UPDATER_PROBE_STOP_AT"), stopAt);
        process.setProcessEnvironment(environment);
        process.start(program, arguments + QStringList{report});
        ASSERT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(waits::pumpUntil(
            [&] { return QFileInfo::exists(stopped) || process.state() == QProcess::NotRunning; }, 60000));
        ASSERT_TRUE(QFileInfo::exists(stopped))
            << "the probe ended before " << stopAt.toStdString() << ": " << readFile(report).toStdString();
        process.kill(); // SIGKILL
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        QFile::remove(stopped);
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

constexpr qint64 kLargeArchiveBytes = 128 * 1024 * 1024;
constexpr qint64 kPeakLimitKb = 64 * 1024;

class UpdaterMemory : public ::testing::WithParamInterface<MemoryCase>, public UpdaterProcess {};

// The environment of the probe whose peak is measured. AddressSanitizer holds freed memory back
// in a quarantine (256 MB by default) that the peak would count: this probe gets none (the other
// tests' probes keep it, to catch a use after free).
QProcessEnvironment measuredProbeEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#if defined(__SANITIZE_ADDRESS__)
    QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!options.isEmpty())
        options += QLatin1Char(':');
    options += QStringLiteral("quarantine_size_mb=0");
    environment.insert(QStringLiteral("ASAN_OPTIONS"), options);
#endif
    return environment;
}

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

    const QJsonObject report = runProbe({QStringLiteral("update")}, measuredProbeEnvironment());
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
                         testing_support::caseName);

// ---- The record of an interrupted update, whatever it names ---------------------------------

constexpr int kRecordNames = 1000000;
// What the restore of that record may take beyond the restore of a record of the folder's own
// files: about three times the record's bytes (10.5 MB); a document of the record takes more.
constexpr qint64 kRecordGrowthLimitKb = 32 * 1024;

// A record of an update killed after A.bin was renamed to its backup and replaced, naming A.bin
// and `names` - 1 files the folder does not hold (compact, as a damaged or hand-made record may
// be: a million names take about 12 MB).
QByteArray interruptedRecord(int names)
{
    QByteArray record = R"({"added":[],"archive":"MAVOv7_Updates_06MAR2018A.zip","backedUp":["A.bin")";
    for (int i = 1; i < names; ++i)
        record += ",\"n" + QByteArray::number(i).rightJustified(7, '0') + '"';
    return record + "]}";
}

// A record naming a million files of which the folder holds one (damage, or a record made by
// hand: the updater writes one name per archive entry): the updater started as MAVO starts it
// puts that file back and counts the rest in one line, in memory about the record's size.
TEST_F(UpdaterProcess, ARecordOfAMillionNamesIsSettledWithOneLineInBoundedMemory)
{
    const auto before = installedStates();
    auto interrupt = [this](int names) {
        ASSERT_TRUE(QFile::rename(path(QStringLiteral("A.bin")), path(QStringLiteral("A.bin.upd_bak"))));
        writeFile(path(QStringLiteral("A.bin")), "new A, half of it");
        writeFile(path(QStringLiteral("MAVOv7_Updates_InProgress.json")), interruptedRecord(names));
    };
    interrupt(2);
    const QJsonObject small = runProbe({QStringLiteral("restore")}, measuredProbeEnvironment());
    ASSERT_TRUE(small.value(QStringLiteral("result")).toBool());
    interrupt(kRecordNames);

    const QJsonObject report = runProbe({QStringLiteral("restore")}, measuredProbeEnvironment());
    EXPECT_TRUE(report.value(QStringLiteral("result")).toBool())
        << report.value(QStringLiteral("errorText")).toString().left(1000).toStdString();
    QStringList lines;
    for (const QJsonValue& line : report.value(QStringLiteral("lines")).toArray())
        lines.append(line.toString());
    EXPECT_EQ(lines.filter(QStringLiteral("<IMG src=\"idx:0\" >")),
              QStringList{QStringLiteral("<IMG src=\"idx:0\" > 999999 files the record names are neither in the "
                                         "program folder nor under their backup names (\"n0000001\", \"n0000002\", "
                                         "\"n0000003\", ...): there is nothing to put back for them")});
    EXPECT_EQ(installedStates(), before);
    const qint64 baseline = small.value(QStringLiteral("peakKb")).toInteger(-1);
    const qint64 peak = report.value(QStringLiteral("peakKb")).toInteger(-1);
    EXPECT_GT(baseline, 0);
    RecordProperty("peakKb", int(peak));
    EXPECT_LT(peak - baseline, kRecordGrowthLimitKb)
        << "peak memory of the restore: " << peak << " KB, of a record of two names: " << baseline << " KB";
}

// ---- An update killed at the worst moments ----------------------------------------------------
//
// The probe is killed (SIGKILL) at a chosen step of an update; then another run starts in the
// same folder. Every installed file's hash and mode must be the complete old version or the
// complete new version, the whole folder one or the other: never a mix, never a lost file.

const QString kKillNumber = QStringLiteral("06MAR2018A");
const QString kKillArchive = QStringLiteral("MAVOv7_Updates_06MAR2018A.zip");
constexpr qsizetype kLargeBytes = 1024 * 1024; // unpacked in several blocks

// The state installedStates() gives a file.
QString stateOf(const QByteArray& bytes, const QString& mode)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) + QLatin1Char(' ')
           + mode;
}

// A folder's states, one "name: state" line each, for readable differences.
std::string listed(const QMap<QString, QString>& states)
{
    std::string text;
    for (auto it = states.begin(); it != states.end(); ++it)
        text += it.key().toStdString() + ": " + it.value().toStdString() + "\n";
    return text;
}

QString modeIn(const QString& state)
{
    return state.section(QLatin1Char(' '), 1);
}

class KilledUpdate : public UpdaterProcess {
protected:
    void SetUp() override
    {
        UpdaterProcess::SetUp();
        writeFile(path(QStringLiteral("Large.bin")), QByteArray(kLargeBytes, 'o'));
        QFile::setPermissions(path(QStringLiteral("Large.bin")), QFile::ReadOwner | QFile::WriteOwner);
        publish(kKillNumber, "new");
        before = installedStates();
    }
    // The archive of `number`: three files replaced (one large), a folder, a file added.
    static QList<fakes::ZipEntry> entries(const QByteArray& tag)
    {
        return {{QStringLiteral("A.bin"), tag + " A"},
                {QStringLiteral("Large.bin"), QByteArray(kLargeBytes, tag.at(0))},
                {QStringLiteral("sub/"), {}, fakes::ZipEntry::Folder},
                {QStringLiteral("sub/C.dll"), tag + " C"},
                {QStringLiteral("New.txt"), tag + " added", fakes::ZipEntry::File, 0640}};
    }
    void publish(const QString& number, const QByteArray& tag)
    {
        publishControl(number);
        publishArchive(number, entries(tag));
    }
    // The same archive with the added file's data damaged on the way: the update fails at its end.
    void damageNewTxt(const QString& number, const QByteArray& tag)
    {
        server.setFault(
            QStringLiteral("MAVOv7_Updates_") + number + QStringLiteral(".zip"),
            fakes::UpdateFault{fakes::UpdateFault::Corrupt, fakes::buildZip(entries(tag)).indexOf(tag + " added") + 2});
    }
    // The installed states without Version.ini (and its lock), which only a completed update
    // writes: the installed number is compared on its own.
    QMap<QString, QString> states() const
    {
        QMap<QString, QString> s = installedStates();
        s.remove(QStringLiteral("program/Version.ini"));
        s.remove(QStringLiteral("program/.version.ini.lock"));
        return s;
    }
    // The folder after a completed update of `tag` over the states `old`: each file replaced,
    // with its old mode, its old version under the backup name, the added file.
    static QMap<QString, QString> updated(QMap<QString, QString> old, const QByteArray& tag)
    {
        const QList<std::pair<QString, QByteArray>> replaced{
            {QStringLiteral("A.bin"), tag + " A"},
            {QStringLiteral("Large.bin"), QByteArray(kLargeBytes, tag.at(0))},
            {QStringLiteral("sub/C.dll"), tag + " C"},
            {QStringLiteral("New.txt"), tag + " added"}};
        QMap<QString, QString> s = old;
        for (const auto& [name, bytes] : replaced) {
            const QString key = QStringLiteral("program/") + name;
            const QString was = old.value(key);
            if (!was.isEmpty())
                s.insert(key + QStringLiteral(".upd_bak"), was);
            s.insert(key, stateOf(bytes, was.isEmpty() ? QStringLiteral("0640") : modeIn(was)));
        }
        s.remove(QStringLiteral("program/Version.ini"));
        s.remove(QStringLiteral("program/.version.ini.lock"));
        return s;
    }
    // `old` with the files an interrupted update of `tag` added and left (whole): they stay, as
    // after any restore.
    static QMap<QString, QString> withAdded(QMap<QString, QString> old, const QStringList& added, const QByteArray& tag)
    {
        for (const QString& name : added)
            old.insert(QStringLiteral("program/") + name, stateOf(tag + " added", QStringLiteral("0640")));
        old.remove(QStringLiteral("program/Version.ini"));
        old.remove(QStringLiteral("program/.version.ini.lock"));
        return old;
    }

    QMap<QString, QString> before;
};

// Where the update is killed. The archive's order: A.bin (one block), Large.bin (four blocks),
// sub/, sub/C.dll, New.txt.
struct KillCase {
    const char* name;
    const char* stopAt;
    QStringList added = QStringList(); // the files the killed update had added when it was killed
};

const KillCase kKillCases[] = {
    {"OnceTheUpdateIsRecorded", "recorded:1"},
    {"AfterTwoBackups", "backedUp:2"},
    {"MidwayThroughALargeFile", "extracting:3"},
    {"AfterTwoFilesAreUnpacked", "extracted:2"},
    {"WithEveryFileInPlace", "installed:1", {QStringLiteral("New.txt")}},
};

class KilledUpdateThenCheck : public ::testing::WithParamInterface<KillCase>, public KilledUpdate {};

TEST_P(KilledUpdateThenCheck, TheNextCheckPutsTheOldVersionBackWhole)
{
    killProbeAt({QStringLiteral("update")}, QLatin1String(GetParam().stopAt));
    ASSERT_TRUE(QFileInfo::exists(path(kKillArchive)));
    const QJsonObject report = runProbe({QStringLiteral("check"), QStringLiteral("acme"), QStringLiteral("MV01")});
    EXPECT_TRUE(report.value(QStringLiteral("result")).toBool()) << QJsonDocument(report).toJson().toStdString();
    EXPECT_EQ(listed(states()), listed(withAdded(before, GetParam().added, "new")));
    EXPECT_EQ(installedNumber(), QStringLiteral("20180305A"));
    // The killed update's archive is of no use any more: it goes with the record.
    EXPECT_FALSE(QFileInfo::exists(path(kKillArchive)));
}

INSTANTIATE_TEST_SUITE_P(Updater, KilledUpdateThenCheck, ::testing::ValuesIn(kKillCases), testing_support::caseName);

class KilledUpdateThenFailedUpdate : public ::testing::WithParamInterface<KillCase>, public KilledUpdate {};

// The next update fails too: what its restore brings back must be the old version, not the
// half-installed one (the old backup is the only good copy).
TEST_P(KilledUpdateThenFailedUpdate, LeavesTheOldVersionWhole)
{
    killProbeAt({QStringLiteral("update")}, QLatin1String(GetParam().stopAt));
    damageNewTxt(kKillNumber, "new");
    const QJsonObject report = runProbe({QStringLiteral("update")});
    EXPECT_FALSE(report.value(QStringLiteral("result")).toBool());
    EXPECT_EQ(listed(states()), listed(withAdded(before, GetParam().added, "new")));
    EXPECT_EQ(installedNumber(), QStringLiteral("20180305A"));
    EXPECT_FALSE(QFileInfo::exists(path(kKillArchive)));
}

INSTANTIATE_TEST_SUITE_P(Updater, KilledUpdateThenFailedUpdate, ::testing::ValuesIn(kKillCases),
                         testing_support::caseName);

class KilledUpdateThenUpdate : public ::testing::WithParamInterface<KillCase>, public KilledUpdate {};

TEST_P(KilledUpdateThenUpdate, TheNextUpdateInstallsTheNewVersionWhole)
{
    killProbeAt({QStringLiteral("update")}, QLatin1String(GetParam().stopAt));
    const QJsonObject report = runProbe({QStringLiteral("update")});
    EXPECT_TRUE(report.value(QStringLiteral("result")).toBool()) << QJsonDocument(report).toJson().toStdString();
    EXPECT_EQ(listed(states()), listed(updated(withAdded(before, GetParam().added, "new"), "new")));
    EXPECT_EQ(installedNumber(), QStringLiteral("20180306A"));
}

INSTANTIATE_TEST_SUITE_P(Updater, KilledUpdateThenUpdate, ::testing::ValuesIn(kKillCases), testing_support::caseName);

const QString kDone = QStringLiteral("<IMG src=\"idx:1\" > ");
const QString kFailed = QStringLiteral("<IMG src=\"idx:0\" > ");

// What the updater window does when it opens: the files come back, with lines that say so.
TEST_F(KilledUpdate, OpeningTheUpdaterPutsTheFilesBackAndSaysSo)
{
    killProbeAt({QStringLiteral("update")}, QStringLiteral("extracted:2"));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("MAVOv7_Updates_InProgress.json"))));
    const QJsonObject report = runProbe({QStringLiteral("restore")});
    EXPECT_TRUE(report.value(QStringLiteral("result")).toBool()) << QJsonDocument(report).toJson().toStdString();
    QStringList lines;
    for (const QJsonValue& line : report.value(QStringLiteral("lines")).toArray())
        lines.append(line.toString());
    EXPECT_EQ(lines,
              (QStringList{kDone + QStringLiteral("---------------------------"),
                           kDone + QStringLiteral("An earlier update did not finish: MAVOv7_Updates_06MAR2018A.zip"),
                           kDone + QStringLiteral("     ---------------------------"),
                           kDone + QStringLiteral("     Restoring Files of an Interrupted Update"),
                           kDone
                               + QStringLiteral("Restoring Files of an Interrupted Update<B> Completed "
                                                "successfully</B>")}));
    EXPECT_EQ(listed(states()), listed(withAdded(before, {}, "new")));
    EXPECT_FALSE(QFileInfo::exists(path(kKillArchive)));
}

// Killed again while it puts the files back, the updater puts the rest back the next time.
TEST_F(KilledUpdate, AKillWhileTheFilesArePutBackIsUndoneTheNextTime)
{
    killProbeAt({QStringLiteral("update")}, QStringLiteral("extracted:2"));
    killProbeAt({QStringLiteral("restore")}, QStringLiteral("restored:1"));
    EXPECT_TRUE(runProbe({QStringLiteral("restore")}).value(QStringLiteral("result")).toBool());
    EXPECT_EQ(listed(states()), listed(withAdded(before, {}, "new")));
}

// An update that fails puts its backups back itself; killed half-way through that, the next
// start finishes the work.
TEST_F(KilledUpdate, AKillWhileAFailedUpdatePutsTheFilesBackIsUndoneTheNextTime)
{
    damageNewTxt(kKillNumber, "new");
    killProbeAt({QStringLiteral("update")}, QStringLiteral("restored:2"));
    EXPECT_TRUE(runProbe({QStringLiteral("restore")}).value(QStringLiteral("result")).toBool());
    EXPECT_EQ(listed(states()), listed(withAdded(before, {}, "new")));
}

// The backups a completed update leaves are old backups for the next update, deleted before it
// makes its own; a second update killed half-way comes back to the first one's files.
TEST_F(KilledUpdate, TheBackupsOfACompletedUpdateAreStillReplacedByTheNextOnesAndNeverRestored)
{
    ASSERT_TRUE(runProbe({QStringLiteral("update")}).value(QStringLiteral("result")).toBool());
    const QMap<QString, QString> first = states();
    ASSERT_EQ(listed(first), listed(updated(before, "new")));
    QMap<QString, QString> firstWithoutBackups = first;
    for (const QString& name : first.keys())
        if (name.endsWith(QLatin1String(".upd_bak")))
            firstWithoutBackups.remove(name);

    const QString second = QStringLiteral("07MAR2018A");
    publish(second, "2nd");
    killProbeAt({QStringLiteral("update")}, QStringLiteral("backedUp:1"));
    EXPECT_TRUE(runProbe({QStringLiteral("restore")}).value(QStringLiteral("result")).toBool());
    EXPECT_EQ(listed(states()), listed(firstWithoutBackups));

    EXPECT_TRUE(runProbe({QStringLiteral("update")}).value(QStringLiteral("result")).toBool());
    EXPECT_EQ(listed(states()), listed(updated(firstWithoutBackups, "2nd")));
    EXPECT_EQ(installedNumber(), QStringLiteral("20180307A"));
}

} // namespace
