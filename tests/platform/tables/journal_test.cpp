// Journal modes by file system, folders that cannot be written, and files that hold another
// table than the one opened by name.
#include "tests/platform/tables/tables_test_support.h"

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

TEST_F(TablesTest, TheJournalModeFollowsTheFileSystem)
{
    const struct {
        const char* label;
        qint64 type;
        const char* before;
        const char* after;
    } cases[] = {
        {"local", ext4, "wal", "wal"},
        {"local, a file in rollback mode", ext4, "delete", "wal"},
        {"NFS", nfs, "wal", "delete"},
        {"SMB", 0x517B, "wal", "delete"},
        {"CIFS", 0xFF534D42, "wal", "delete"},
        {"SMB2", 0xFE534D42, "wal", "delete"},
        {"FUSE (sshfs or a local one)", 0x65735546, "wal", "delete"},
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

        tb::Table table(folder, QStringLiteral("CallLog"));
        table.open();
        tb::Table other(folder, QStringLiteral("Zone"));
        other.open();
        EXPECT_EQ(journalMode(path), c.after);
        EXPECT_EQ(journalMode(zone), c.after);
        EXPECT_TRUE(asked.contains(QDir(folder).absolutePath())) << asked.join(QLatin1Char(' ')).toStdString();

        // Reads and writes work in either mode.
        table.edit();
        table.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Annie"));
        table.post();
        EXPECT_EQ(fixtures::Peer(path).scalar(QStringLiteral("SELECT \"Name\" FROM data WHERE rowid = 1")).toString(),
                  "Annie");

        // One line for the folder, whatever the number of its files.
        const QStringList lines = log.linesWith(QDir(folder).absolutePath());
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.first().contains(c.type == ext4 ? QLatin1String("WAL mode (local")
                                                          : QLatin1String("rollback-journal")))
            << lines.first().toStdString();
    }
}

TEST_F(TablesTest, AFileLeavesWalOnlyWhenNoOtherConnectionHasItOpen)
{
    const QString path = makeCallLog();
    tb::setFileSystemTypeFunction([](const QString&) { return nfs; });
    TableLog log;
    {
        // Another program has the file open in WAL mode: it stays so, and the table works.
        fixtures::Peer other(path);
        other.scalar(QStringLiteral("SELECT count(*) FROM data"));
        tb::Table table(m_folder, QStringLiteral("CallLog"));
        table.open();
        EXPECT_EQ(name(table), "Ann");
        table.edit();
        table.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Annie"));
        table.post();
        EXPECT_EQ(other.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), "wal");
        EXPECT_EQ(log.linesWith(QStringLiteral("stays in WAL mode")).size(), 1);
    }
    // Alone with it, the next open changes it.
    tb::Table table(m_folder, QStringLiteral("CallLog"));
    table.open();
    EXPECT_EQ(name(table), "Annie");
    EXPECT_EQ(journalMode(path), "delete");
}

TEST_F(TablesTest, AReadOnlyOpenNeverChangesTheFile)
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

        tb::Table table(folder, QStringLiteral("CallLog"));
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

// Runs tbtool as a user who cannot write the folder: "nobody" when the tests run as root (who
// may write anywhere), else this user after the folder lost its write permission. Nobody runs a
// copy of tbtool, since the build tree may lie in a folder that only its owner may enter.
QString runToolWithoutWriteAccess(const QStringList& args, int* exitCode)
{
    QProcess tool;
    QString program = QStringLiteral(TBTOOL_PATH);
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

TEST_F(TablesTest, AFolderThatCannotBeWrittenIsReadOrReportedAsStatus46)
{
    // Tables where the other user can reach them (the test's own folder may be closed to others).
    const QString shared = testing_support::makeSharedTempDir();
    const struct {
        const char* label;
        bool writerHasItOpen; // then the -wal and -shm files are there to read through
    } cases[] = {
        {"nobody has the file open", false},
        {"a writer has the file open", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = shared + QStringLiteral("/case%1").arg(++n);
        const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
        std::unique_ptr<fixtures::Peer> writer;
        if (c.writerHasItOpen) {
            writer = std::make_unique<fixtures::Peer>(path);
            writer->exec(QStringLiteral("UPDATE data SET \"Name\" = 'Annie' WHERE rowid = 1"));
        }
        ::chmod(QFile::encodeName(folder).constData(), 0555);

        int exitCode = -1;
        const QString output = runToolWithoutWriteAccess({QStringLiteral("list"), path}, &exitCode);
        if (c.writerHasItOpen) {
            EXPECT_EQ(exitCode, 0) << output.toStdString();
            EXPECT_TRUE(output.contains(QLatin1String("rows\t6"))) << output.toStdString();
        } else {
            EXPECT_EQ(exitCode, 1);
            EXPECT_TRUE(output.startsWith(QLatin1String("Table error 46: Folder not writable")))
                << output.toStdString();
        }

        if (geteuid() != 0) {
            // The same through the table layer, for this user.
            tb::Table table(folder, QStringLiteral("CallLog"));
            if (c.writerHasItOpen) {
                table.open();
                EXPECT_EQ(name(table), "Annie");
                table.edit();
                table.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Ann"));
                EXPECT_TB_STATUS(table.post(), tb::StatusReadOnly);
            } else {
                EXPECT_TB_STATUS(table.open(), tb::StatusReadOnly);
            }
        }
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

        tb::Table table(folder, QStringLiteral("CallLog"));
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
