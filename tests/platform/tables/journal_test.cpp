// Journal modes by file system, folders that cannot be written, and files that hold another
// table than the one opened by name.
#include "tests/platform/tables/tables_test_support.h"

#include "database/table_catalogue.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"

#include "tests/fixtures/table_fixtures.h"
#include "tests/support/disk_calls.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tablestest;

namespace {

constexpr qint64 ext4 = 0xEF53;
constexpr qint64 nfs = 0x6969;

// The messages of the table layer's log category while it lives.
class TableLog {
public:
    TableLog()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (context.category && QLatin1String(context.category) == QLatin1String("mavo.tables"))
                s_lines << text;
        });
    }
    ~TableLog() { qInstallMessageHandler(m_previous); }
    QStringList linesWith(const QString& text) const { return s_lines.filter(text); }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

QString journalMode(const QString& path)
{
    return fixtures::Peer(path).scalar(QStringLiteral("PRAGMA journal_mode")).toString().toLower();
}

void setJournalMode(const QString& path, const QString& mode)
{
    fixtures::Peer(path).exec(QStringLiteral("PRAGMA journal_mode=%1").arg(mode));
}

TEST_F(TablesTest, TheJournalModeFollowsTheFolderAndItsFileSystem)
{
    using tb::FolderUse;
    const struct {
        const char* label;
        FolderUse use;
        qint64 type;
        const char* before;
        const char* after;
        const char* logged;
        bool asksFileSystem;
    } cases[] = {
        {"private, local", FolderUse::Private, ext4, "wal", "wal", "WAL mode (local", true},
        {"private, local, a file in rollback mode", FolderUse::Private, ext4, "delete", "wal", "WAL mode (local", true},
        {"private, NFS", FolderUse::Private, nfs, "wal", "delete", "rollback-journal (delete) mode (network", true},
        {"private, SMB", FolderUse::Private, 0x517B, "wal", "delete", "rollback-journal (delete) mode (network", true},
        {"private, CIFS", FolderUse::Private, 0xFF534D42, "wal", "delete", "rollback-journal (delete) mode (network",
         true},
        {"private, SMB2", FolderUse::Private, 0xFE534D42, "wal", "delete", "rollback-journal (delete) mode (network",
         true},
        {"private, FUSE (sshfs or a local one)", FolderUse::Private, 0x65735546, "wal", "delete",
         "rollback-journal (delete) mode (network", true},
        // The host folder: the file server's own programs see a local disk.
        {"shared, local", FolderUse::Shared, ext4, "delete", "delete", "rollback-journal mode (a folder that several machines share)", false},
        {"shared, local, files left in WAL", FolderUse::Shared, ext4, "wal", "delete", "rollback-journal mode (a folder that several machines share)", false},
        {"shared, NFS, files left in WAL", FolderUse::Shared, nfs, "wal", "delete", "rollback-journal mode (a folder that several machines share)", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = m_folder + QStringLiteral("/case%1").arg(++n);
        const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
        const QString zone = fixtures::createTable(folder, zoneDef());
        setJournalMode(path, QString::fromLatin1(c.before));
        setJournalMode(zone, QString::fromLatin1(c.before));
        QStringList asked;
        tb::setFileSystemTypeFunction([&](const QString& f) {
            asked << f;
            return c.type;
        });
        TableLog log;

        const tb::Database database(QStringLiteral("Folder%1").arg(n), folder, c.use);
        tb::Table table(database.databaseName(), QStringLiteral("CallLog"));
        table.open();
        tb::Table other(database.databaseName(), QStringLiteral("Zone"));
        other.open();
        EXPECT_EQ(journalMode(path), c.after);
        EXPECT_EQ(journalMode(zone), c.after);
        EXPECT_EQ(asked.contains(QDir(folder).absolutePath()), c.asksFileSystem)
            << asked.join(QLatin1Char(' ')).toStdString();

        // Reads and writes work in either mode.
        table.edit();
        table.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Annie"));
        table.post();
        EXPECT_EQ(fixtures::Peer(path).scalar(QStringLiteral("SELECT \"Name\" FROM data WHERE rowid = 1")).toString(),
                  "Annie");

        // One line for the folder, whatever the number of its files.
        const QStringList lines = log.linesWith(QStringLiteral("Table files in ") + QDir(folder).absolutePath());
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.first().contains(QLatin1String(c.logged))) << lines.first().toStdString();
    }
}

TEST_F(TablesTest, APrivateFileLeavesWalOnlyWhenNoOtherConnectionHasItOpen)
{
    const QString path = makeCallLog();
    setJournalMode(path, QStringLiteral("wal"));
    const tb::Database database(QStringLiteral("Private"), m_folder, tb::FolderUse::Private);
    tb::setFileSystemTypeFunction([](const QString&) { return nfs; });
    TableLog log;
    {
        // Another program has the file open in WAL mode: it stays so, and the table works.
        fixtures::Peer other(path);
        other.scalar(QStringLiteral("SELECT count(*) FROM data"));
        tb::Table table(database.databaseName(), QStringLiteral("CallLog"));
        table.open();
        EXPECT_EQ(name(table), "Ann");
        table.edit();
        table.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Annie"));
        table.post();
        EXPECT_EQ(other.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), "wal");
        EXPECT_EQ(log.linesWith(QStringLiteral("stays in WAL mode")).size(), 1);
    }
    // Alone with it, the next open changes it.
    tb::Table table(database.databaseName(), QStringLiteral("CallLog"));
    table.open();
    EXPECT_EQ(name(table), "Annie");
    EXPECT_EQ(journalMode(path), "delete");
}

// A file of a shared folder found in WAL mode (left by an older program, a tool or a copy) is
// brought back to rollback-journal mode when it opens, with what its -wal file holds, whatever
// file system this machine sees and also for reading only: in WAL mode it could not be read on
// a share. One log line names it.
TEST_F(TablesTest, ASharedFileLeftInWalIsBroughtBackWithWhatItsLogHolds)
{
    const struct {
        const char* label;
        qint64 type;
        bool killed; // the other program was killed: its last change is only in the -wal file
        bool readOnlyTable;
    } cases[] = {
        {"closed cleanly, local disk", ext4, false, false},
        {"killed, its change in the -wal file, local disk", ext4, true, false},
        {"killed, its change in the -wal file, NFS", nfs, true, false},
        {"killed, opened for reading only", nfs, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = m_folder + QStringLiteral("/case%1").arg(++n);
        const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
        {
            WalHolder other(path, QStringLiteral("UPDATE data SET \"Name\" = 'Annie' WHERE rowid = 1"));
            if (c.killed)
                other.kill();
        }
        ASSERT_EQ(QFileInfo(path + QStringLiteral("-wal")).size() > 0, c.killed);
        tb::setFileSystemTypeFunction([&](const QString&) { return c.type; });
        TableLog log;

        tb::Table table(folder, QStringLiteral("CallLog"));
        table.setReadOnly(c.readOnlyTable);
        table.open();
        EXPECT_EQ(name(table), "Annie");
        EXPECT_EQ(namesForward(table).size(), 6);
        table.close();
        EXPECT_EQ(journalMode(path), "delete");
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
        const QStringList lines = log.linesWith(QStringLiteral("brought back to rollback-journal mode"));
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.first().contains(path)) << lines.first().toStdString();
    }
}

// Another program holds a shared file open in WAL mode: it cannot be brought back, so it is not
// read (on a share it could not be, or the machines would not see each other's changes); the
// open fails at once with a text that names the file, the cause and what to do, and works once
// the other program lets go.
TEST_F(TablesTest, ASharedFileAnotherProgramHoldsInWalIsRefusedUntilReleased)
{
    const QString path = makeCallLog();
    tb::setFileSystemTypeFunction([](const QString&) { return ext4; });
    WalHolder other(path, QStringLiteral("UPDATE data SET \"Name\" = 'Annie' WHERE rowid = 1"));

    tb::Table table(m_folder, QStringLiteral("CallLog"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            table.open();
            ADD_FAILURE() << "a shared file was opened in WAL mode";
        } catch (const tb::Error& e) {
            EXPECT_EQ(e.status(), tb::StatusLocked);
            EXPECT_EQ(e.fileName(), path);
            EXPECT_TRUE(e.text().contains(QLatin1String("WAL mode"))) << e.message().toStdString();
            EXPECT_TRUE(e.text().contains(QLatin1String("another program has it open"))) << e.message().toStdString();
            EXPECT_TRUE(e.text().contains(QLatin1String("close the programs"))) << e.message().toStdString();
        }
        EXPECT_FALSE(table.active());
        EXPECT_EQ(journalMode(path), "wal");
    }

    other.release();
    table.open();
    EXPECT_EQ(name(table), "Annie");
    EXPECT_EQ(journalMode(path), "delete");
}

TEST_F(TablesTest, AReadOnlyOpenNeverChangesAPrivateFile)
{
    const struct {
        const char* label;
        qint64 type;
        const char* mode;
    } cases[] = {
        {"WAL on a network share", nfs, "wal"},
        {"rollback journal on a local disk", ext4, "delete"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = m_folder + QStringLiteral("/case%1").arg(++n);
        const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
        setJournalMode(path, QString::fromLatin1(c.mode));
        const QByteArray before = testing_support::readFile(path);
        tb::setFileSystemTypeFunction([&](const QString&) { return c.type; });

        const tb::Database database(QStringLiteral("Private%1").arg(n), folder, tb::FolderUse::Private);
        tb::Table table(database.databaseName(), QStringLiteral("CallLog"));
        table.setReadOnly(true);
        table.open();
        EXPECT_EQ(namesForward(table).size(), 6);
        table.close();
        EXPECT_EQ(journalMode(path), c.mode);
        EXPECT_TRUE(testing_support::readFile(path) == before) << "the file was changed";
    }
}

TEST_F(TablesTest, OpeningByNameChecksTheTableTheFileHolds)
{
    const QString path = makeCallLog();
    fixtures::Peer(path).exec(QStringLiteral("UPDATE tb_meta SET value = 'Person' WHERE key = 'table'"));
    const QByteArray before = testing_support::readFile(path);
    tb::Table table(m_folder, QStringLiteral("CallLog"));
    try {
        table.open();
        ADD_FAILURE() << "a file of another table opened";
    } catch (const tb::Error& e) {
        EXPECT_EQ(e.status(), tb::StatusNotTableFile);
        EXPECT_TRUE(e.text().contains(QLatin1String("Person"))) << e.message().toStdString();
    }
    EXPECT_FALSE(table.active());
    EXPECT_TRUE(testing_support::readFile(path) == before) << "the file was changed";

    // The name in the file compares as names do: trimmed, in any case.
    fixtures::Peer(path).exec(QStringLiteral("UPDATE tb_meta SET value = ' calllog ' WHERE key = 'table'"));
    table.open();
    EXPECT_EQ(name(table), "Ann");
}

// Runs a program as a user who cannot write the folder: "nobody" when the tests run as root (who
// may write anywhere), else this user after the folder lost its write permission. Nobody runs a
// copy of the program, since the build tree may lie in a folder that only its owner may enter.
QString runWithoutWriteAccess(QString program, const QStringList& args, int* exitCode)
{
    QProcess tool;
    if (geteuid() == 0) {
        program = testing_support::programForOtherUsers(program);
        tool.setChildProcessModifier([] {
            const gid_t nobodyGroup = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobodyGroup) != 0 || setuid(65534) != 0)
                _exit(99);
        });
    }
    tool.start(program, args);
    EXPECT_TRUE(tool.waitForFinished(20000)) << program.toStdString() << ": " << tool.errorString().toStdString();
    *exitCode = tool.exitCode();
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
}

// A shared folder this user cannot write (a host folder shared read-only) is read: its files
// are in rollback-journal mode, and one left in WAL mode whose -wal file holds nothing is read
// as it stands. One whose -wal file holds changes cannot be read without writing the folder:
// status 46, with what to do. Read by another program through the table layer, as the host
// folder's readers read it, and by tbtool.
TEST_F(TablesTest, ASharedFolderThatCannotBeWrittenIsRead)
{
    const tb::TableDef& zones = *database::findTableDef(QStringLiteral("TimeZoneMaster"));
    const QList<QVariantMap> threeZones{{{QStringLiteral("TznCode"), QStringLiteral("EST")}},
                                        {{QStringLiteral("TznCode"), QStringLiteral("CST")}},
                                        {{QStringLiteral("TznCode"), QStringLiteral("PST")}}};
    const QString reader = testing_support::helperProgram(QStringLiteral("table_reader"));
    // Tables where the other user can reach them (the test's own folder may be closed to others).
    const QString shared = testing_support::makeSharedTempDir();
    const struct {
        const char* label;
        bool leftInWal;
        bool changesInItsLog; // another program holds it open with a change in its -wal file
        int exitCode;
        const char* output;
    } cases[] = {
        {"a file in rollback-journal mode", false, false, 0, "rows 3"},
        {"a file left in WAL mode", true, false, 0, "rows 3"},
        {"a file in WAL mode with changes in its -wal file", true, true, 1,
         "Table error 46: The file is in WAL mode with changes in its -wal file"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = shared + QStringLiteral("/case%1").arg(++n);
        const QString path = fixtures::createTable(folder, zones, threeZones);
        std::unique_ptr<WalHolder> writer;
        if (c.leftInWal)
            writer = std::make_unique<WalHolder>(path, QStringLiteral("UPDATE data SET \"Description\" = 'Zone'"));
        if (!c.changesInItsLog)
            writer.reset();
        ::chmod(QFile::encodeName(folder).constData(), 0555);

        int exitCode = -1;
        const QString output =
            runWithoutWriteAccess(reader, {folder, QStringLiteral("TimeZoneMaster")}, &exitCode);
        EXPECT_EQ(exitCode, c.exitCode) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String(c.output))) << output.toStdString();
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }

    // The developer tool reads such a file too.
    const QString folder = shared + QStringLiteral("/tool");
    const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    int exitCode = -1;
    const QString output = runWithoutWriteAccess(QStringLiteral(TBTOOL_PATH), {QStringLiteral("list"), path}, &exitCode);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("rows\t6"))) << output.toStdString();
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

// A private folder this user cannot write: a file in WAL mode is read through the -wal and -shm
// files of a writer that has it open, and is status 46 when nobody has.
TEST_F(TablesTest, APrivateFolderThatCannotBeWrittenIsReadThroughAWriterOrIsStatus46)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any folder";
    const struct {
        const char* label;
        bool writerHasItOpen;
    } cases[] = {
        {"nobody has the file open", false},
        {"a writer has the file open", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = m_folder + QStringLiteral("/case%1").arg(++n);
        const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
        setJournalMode(path, QStringLiteral("wal"));
        std::unique_ptr<fixtures::Peer> writer;
        if (c.writerHasItOpen) {
            writer = std::make_unique<fixtures::Peer>(path);
            writer->exec(QStringLiteral("UPDATE data SET \"Name\" = 'Annie' WHERE rowid = 1"));
        }
        ::chmod(QFile::encodeName(folder).constData(), 0555);
        const tb::Database database(QStringLiteral("Private%1").arg(n), folder, tb::FolderUse::Private);
        tb::Table table(database.databaseName(), QStringLiteral("CallLog"));
        if (c.writerHasItOpen) {
            table.open();
            EXPECT_EQ(name(table), "Annie");
            table.edit();
            table.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Ann"));
            EXPECT_TB_STATUS(table.post(), tb::StatusReadOnly);
        } else {
            EXPECT_TB_STATUS(table.open(), tb::StatusReadOnly);
        }
        table.close();
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
}

} // namespace

TEST_F(TablesTest, MakeDurableSyncsWhatHoldsTheCommitsInEitherJournalMode)
{
    const struct {
        const char* label;
        qint64 type;
        const char* mode;
        bool syncsFolder; // else the log
    } cases[] = {{"local", ext4, "wal", false}, {"NFS", nfs, "delete", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = m_folder + QStringLiteral("/durable%1").arg(++n);
        const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
        tb::setFileSystemTypeFunction([&](const QString&) { return c.type; });
        const QString canonicalFolder = disk_calls::canonical(folder);
        const QString synced = c.syncsFolder
                                   ? canonicalFolder
                                   : canonicalFolder + QStringLiteral("/") + QFileInfo(path).fileName() + "-wal";

        const tb::Database database(QStringLiteral("Durable%1").arg(n), folder, tb::FolderUse::Private);
        tb::Table table(database.databaseName(), QStringLiteral("CallLog"));
        EXPECT_TB_STATUS(table.makeDurable(), tb::StatusMisuse);
        table.open();
        ASSERT_EQ(journalMode(path), c.mode);
        table.edit();
        table.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Annie"));
        table.post();
        // The first sync of a new log also syncs its folder, once.
        table.makeDurable();

        table.edit();
        table.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Anna"));
        table.post();
        {
            disk_calls::Recording recording;
            table.makeDurable();
            const QList<disk_calls::Call> calls = recording.calls();
            ASSERT_EQ(calls.size(), 1);
            EXPECT_EQ(calls.first().kind, disk_calls::Call::Kind::Sync);
            EXPECT_EQ(calls.first().path, synced);
        }

        {
            const disk_calls::FailingSyncs failing(synced, EIO);
            try {
                table.makeDurable();
                ADD_FAILURE() << "a failed sync was taken for done";
            } catch (const tb::Error& e) {
                EXPECT_EQ(e.status(), tb::StatusIoError);
                EXPECT_TRUE(e.message().contains(QStringLiteral("Input/output error"))) << e.message().toStdString();
                EXPECT_EQ(e.fileName(), table.fileName());
            }
        }
        if (c.syncsFolder) {
            // A file system that cannot sync a folder keeps its entries its own way.
            const disk_calls::FailingSyncs failing(synced, EINVAL);
            EXPECT_NO_THROW(table.makeDurable());
        }
        table.makeDurable();
    }
}
