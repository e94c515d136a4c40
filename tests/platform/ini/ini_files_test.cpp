/*
 * Tests how ini::IniFile writes files that several processes share. Two concurrent writers lose no
 * key, and a writer killed mid-save leaves the file whole. A later writer removes the killed
 * writer's temporary file only once that file is old enough. The save goes through a hidden
 * temporary file beside the target and then replaces the target. It must keep the permission bits
 * and a symbolic link, and it must give OwnerOnly files mode 0600. Most writers are separate
 * ini_tool processes, and failures show as ini::Error or as exit code 2 with the path in the text.
 */
#include "platform/ini/ini.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::helperProgram;
using testing_support::makeTempDir;
using testing_support::modeOf;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

void setMode(const QString& path, mode_t mode)
{
    // The path goes into the failure message so that a failed chmod names its file.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

class UmaskGuard {
public:
    // Sets the process umask for the guard's lifetime and restores the previous one on
    // destruction.
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }

private:
    mode_t m_old;
};

struct ToolRun {
    // Stays -1 when the tool crashed instead of exiting normally.
    int exitCode = -1;
    QString errors;
};

ToolRun runTool(const QStringList& args)
{
    QProcess process;
    process.start(helperProgram(QStringLiteral("ini_tool")), args);
    // Waits up to two minutes; a timeout adds a failure naming the arguments but still returns a
    // result.
    EXPECT_TRUE(process.waitForFinished(120000)) << args.join(QLatin1Char(' ')).toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// Each writer puts count keys (a0.. or b0..) into [Shared], and also a Last key in a section named
// after its prefix that holds the last index. Every key of both writers must survive.
TEST(IniFiles, TwoProcessesWritingAtOnceLoseNothing)
{
    const QString path = makeTempDir() + QStringLiteral("/MAVO.INI");
    writeFile(path, "; shared by every program\r\n[Global]\r\nUser=jo\r\n");
    const int count = 100;

    QProcess first;
    QProcess second;
    const QString tool = helperProgram(QStringLiteral("ini_tool"));
    // Both processes start before either is waited for, so their saves overlap.
    first.start(tool, {QStringLiteral("write-many"), path, QStringLiteral("Shared"), QStringLiteral("a"),
                       QString::number(count)});
    second.start(tool, {QStringLiteral("write-many"), path, QStringLiteral("Shared"), QStringLiteral("b"),
                        QString::number(count)});
    ASSERT_TRUE(first.waitForFinished(120000));
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    const ini::IniFile ini(path);
    EXPECT_EQ(ini.readSection(QStringLiteral("Shared")).size(), 2 * count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ini.readString(QStringLiteral("Shared"), QStringLiteral("a%1").arg(i)),
                  QStringLiteral("value %1").arg(i));
        EXPECT_EQ(ini.readString(QStringLiteral("Shared"), QStringLiteral("b%1").arg(i)),
                  QStringLiteral("value %1").arg(i));
    }
    EXPECT_EQ(ini.readInteger(QStringLiteral("a"), QStringLiteral("Last")), count - 1);
    EXPECT_EQ(ini.readInteger(QStringLiteral("b"), QStringLiteral("Last")), count - 1);
    // The leading comment, CRLF line ends and [Global] stay at the start of the file.
    EXPECT_TRUE(readFile(path).startsWith("; shared by every program\r\n[Global]\r\nUser=jo\r\n"));
}

// Starts writers of `path` (a real process each) and kills each with SIGKILL as soon as it has
// made its temporary file, until one leaves that file behind; its name, empty when none did.
QString killWriterMidSave(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Temporary files are named "." + file name + "." + … + ".tmp", as in
    // ".MAVO.INI.77.00c0ffee.tmp".
    const QString prefix = QLatin1Char('.') + QFileInfo(path).fileName() + QLatin1Char('.');
    const auto leftovers = [&] {
        return QDir(folder).entryList({prefix + QStringLiteral("*.tmp")},
                                      QDir::Files | QDir::Hidden | QDir::CaseSensitive);
    };
    // inotify reports each file created in the folder, so the kill comes right after the temporary
    // file appears rather than on a timer.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE), 0);
    QString left;
    // At most 50 writers are tried. If the kill lands after a save has already renamed its file
    // away, nothing is left behind and another writer is started.
    for (int attempt = 0; attempt < 50 && left.isEmpty(); ++attempt) {
        QProcess writer;
        writer.start(helperProgram(QStringLiteral("ini_tool")),
                     {QStringLiteral("write-many"), path, QStringLiteral("Killed"), QStringLiteral("k"),
                      QStringLiteral("1000000")});
        EXPECT_TRUE(writer.waitForStarted());
        bool killed = false;
        while (!killed) {
            pollfd ready{watch, POLLIN, 0};
            // Gives up on this writer after a minute without a creation event.
            if (::poll(&ready, 1, 60000) != 1)
                break;
            // Aligned so the cast to inotify_event is valid. Each event is the header plus len
            // bytes of name, and at advances by both.
            alignas(inotify_event) char events[4096];
            const ssize_t size = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < size && !killed;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                // Only a creation matching this file's temporary name triggers the kill.
                if (name.startsWith(prefix) && name.endsWith(QLatin1String(".tmp"))) {
                    writer.kill(); // SIGKILL
                    killed = true;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        writer.waitForFinished();
        // A SIGKILLed process ends as a crash.
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
        if (!leftovers().isEmpty())
            left = leftovers().first();
    }
    ::close(watch);
    return left;
}

// Whether `now` is a whole MAVO.INI: the bytes it had before the killed save, or what one of the
// killed writer's saves that finished made of them. On a loaded machine the kill can come after a
// save's rename, and the writer's next save is the one killed: the file then holds the finished
// one's keys ("[Killed]" k0.. and "[k]" Last), each line whole, after every byte it had.
bool isWhole(const QByteArray& now, const QByteArray& before)
{
    if (now == before)
        return true;
    // Otherwise, the file must start with every old byte and end on a complete line.
    if (!now.startsWith(before) || !now.endsWith("\r\n"))
        return false;
    // An added line may only be empty, the header [Killed] or [k], a key k<n>=value <n>, or
    // Last=<n>.
    static const QRegularExpression line(QStringLiteral("^(|\\[Killed\\]|\\[k\\]|k[0-9]+=value [0-9]+|Last=[0-9]+)$"));
    QList<QByteArray> added = now.mid(before.size()).split('\n');
    // Splitting on '\n' leaves an empty piece after the final "\r\n".
    added.removeLast(); // after the last line end
    for (QByteArray text : added) {
        // Each added line must still end in CR, which is removed before matching.
        if (!text.endsWith('\r'))
            return false;
        text.chop(1);
        if (!line.match(QString::fromLatin1(text)).hasMatch())
            return false;
    }
    return true;
}

void makeOlder(const QString& path, int seconds)
{
    // Sets both access and modification time to `seconds` ago; AT_SYMLINK_NOFOLLOW changes the
    // path itself, not a link's target.
    const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(IniFiles, AWriterKilledMidSaveLeavesTheFileWholeAndTheNextWriterRemovesWhatItLeft)
{
    const QString folder = makeTempDir();
    const QString path = folder + QStringLiteral("/MAVO.INI");
    // Large enough that a save takes a while.
    const QByteArray before = "; notes\r\n; " + QByteArray(2 * 1024 * 1024, 'x') + "\r\n[Global]\r\nUser=jo\r\n";
    writeFile(path, before);

    const QString left = killWriterMidSave(path);
    ASSERT_FALSE(left.isEmpty()) << "no writer was killed while it saved";
    // The file must hold either the old bytes or a finished save, never part of one.
    EXPECT_TRUE(isWhole(readFile(path), before)) << "the killed save left the file torn";

    // Files that are not a leftover of this file's writers, however old, and a young leftover
    // (a writer on another machine may still be writing it) stay.
    const QStringList others = {
        QStringLiteral(".MAVO.INI.notes.tmp"),         QStringLiteral(".MAVO.INI.123.0badcafe.txt"),
        QStringLiteral("MAVO.INI.123.0badcafe.tmp"),   QStringLiteral(".mavo.ini.123.0badcafe.tmp"),
        QStringLiteral(".OTHER.INI.123.0badcafe.tmp"), QStringLiteral(".MAVO.INI.12x.0badcafe.tmp"),
        QStringLiteral(".MAVO.INI.123.0BADCAFE.tmp")};
    // Each of these is a day old, so only its name can keep it. Each differs from a leftover's
    // form (dot, exact file name, decimal digits, lowercase hex digits, ".tmp") in one part.
    for (const QString& name : others) {
        writeFile(folder + QLatin1Char('/') + name, "keep");
        makeOlder(folder + QLatin1Char('/') + name, 24 * 3600);
    }
    // A leftover-shaped file with the current time must stay.
    const QString young = QStringLiteral(".MAVO.INI.77.00c0ffee.tmp");
    writeFile(folder + QLatin1Char('/') + young, "being written elsewhere");
    // A leftover 16 minutes old counts as old enough, and the first write below must remove it.
    const QString oldSibling = QStringLiteral(".MAVO.INI.78.00decade.tmp");
    writeFile(folder + QLatin1Char('/') + oldSibling, "left long ago");
    makeOlder(folder + QLatin1Char('/') + oldSibling, 16 * 60);

    // The next writer, a process of its own.
    const auto write = [&path](const QString& value) {
        return runTool({QStringLiteral("write"), path, QStringLiteral("Global"), QStringLiteral("Key"), value})
            .exitCode;
    };
    // Still young, the killed writer's file stays; once old enough the next writer removes it.
    ASSERT_EQ(write(QStringLiteral("one")), 0);
    // The killed writer's file is still new here, so it stays.
    EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + left));
    EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + oldSibling));

    // Aging it by 16 minutes lets the second writer remove it.
    makeOlder(folder + QLatin1Char('/') + left, 16 * 60);
    ASSERT_EQ(write(QStringLiteral("two")), 0);
    EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + left));
    for (const QString& name : others + QStringList{young})
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + name)) << name.toStdString();
    // The last write wins, and the key from before the kill survives.
    EXPECT_EQ(ini::IniFile(path).readString(QStringLiteral("Global"), QStringLiteral("Key")), QStringLiteral("two"));
    EXPECT_EQ(ini::IniFile(path).readString(QStringLiteral("Global"), QStringLiteral("User")), QStringLiteral("jo"));
}

TEST(IniFiles, RewriteKeepsThePermissionBits)
{
    const QString dir = makeTempDir();
    // 0604 gives others more than the group, so the mode must be copied bit for bit and not
    // rebuilt from the umask.
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664), mode_t(0604)}) {
        SCOPED_TRACE(mode);
        // The mode is in the name in octal, for example kept640.ini.
        const QString path = dir + QStringLiteral("/kept%1.ini").arg(mode, 0, 8);
        writeFile(path, "[S]\r\nK=1\r\n");
        setMode(path, mode);
        ini::IniFile(path).writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2"));
        EXPECT_EQ(modeOf(path), int(mode));
        // Only the value changes; the line ends stay CRLF.
        EXPECT_EQ(readFile(path), QByteArray("[S]\r\nK=2\r\n"));
    }
}

TEST(IniFiles, NewFileGetsTheUsualPermissions)
{
    const QString dir = makeTempDir();
    for (mode_t mask : {mode_t(022), mode_t(027)}) {
        SCOPED_TRACE(mask);
        UmaskGuard guard(mask);
        const QString path = dir + QStringLiteral("/new%1.ini").arg(mask, 0, 8);
        ini::IniFile(path).writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
        // A new file gets 0666 minus the umask: 022 gives 0644 and 027 gives 0640.
        EXPECT_EQ(modeOf(path), int(0666 & ~mask));
    }
}

TEST(IniFiles, OwnerOnlyFilesKeepOutGroupAndOthers)
{
    const QString dir = makeTempDir();
    // With umask 0, any narrowing to 0600 must come from OwnerOnly itself.
    UmaskGuard guard(0); // the mode must not come from the umask

    const QString fresh = dir + QStringLiteral("/MAVO.INI");
    ini::IniFile(fresh, ini::IniFile::Access::OwnerOnly)
        .writeString(QStringLiteral("S"), QStringLiteral("Password"), QStringLiteral("x"));
    EXPECT_EQ(modeOf(fresh), 0600);

    const QString widened = dir + QStringLiteral("/old.ini");
    writeFile(widened, "[S]\r\nK=1\r\n");
    setMode(widened, 0644);
    // OwnerOnly narrows an existing 0644 file to 0600.
    ini::IniFile(widened, ini::IniFile::Access::OwnerOnly)
        .writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2"));
    EXPECT_EQ(modeOf(widened), 0600);

    // Also when the write changes no byte.
    setMode(widened, 0664);
    // The same value is written again, so no byte changes, yet the mode must still be narrowed.
    ini::IniFile(widened, ini::IniFile::Access::OwnerOnly)
        .writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2"));
    EXPECT_EQ(modeOf(widened), 0600);
    EXPECT_EQ(readFile(widened), QByteArray("[S]\r\nK=2\r\n"));
}

TEST(IniFiles, WritingThroughASymbolicLinkKeepsTheLink)
{
    const QString dir = makeTempDir();
    writeFile(dir + QStringLiteral("/real/target.ini"), "[S]\r\nK=1\r\n");
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/real/target.ini"), dir + QStringLiteral("/link.ini")));
    // The link must remain a link while its target gets the new content.
    ini::IniFile(dir + QStringLiteral("/link.ini"))
        .writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2"));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/link.ini")).isSymLink());
    EXPECT_EQ(readFile(dir + QStringLiteral("/real/target.ini")), QByteArray("[S]\r\nK=2\r\n"));
}

TEST(IniFiles, MissingFolderOrAFolderInPlaceOfTheFileIsAnError)
{
    const QString dir = makeTempDir();
    QDir().mkpath(dir + QStringLiteral("/Folder.ini"));
    // Both a missing parent folder and a directory in place of the file must raise ini::Error
    // naming the path.
    for (const QString& path : {dir + QStringLiteral("/missing/MAVO.INI"), dir + QStringLiteral("/Folder.ini")}) {
        SCOPED_TRACE(path.toStdString());
        try {
            ini::IniFile(path).writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
            ADD_FAILURE() << "no error";
        } catch (const ini::Error& error) {
            EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
        }
    }
    // The failed write creates no folder and leaves the directory as it was.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/missing")));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/Folder.ini")).isDir());
}

// Run by a user the permissions bind (root's own tests drop to "nobody" in the helper).
TEST(IniFiles, UnwritableFileOrFolderIsAnErrorAndTheFileStaysAsItWas)
{
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
    };
    const Case cases[] = {
        {"read-only file in a writable folder", 0777, 0444},
        {"writable file in a read-only folder", 0555, 0666},
        {"file that cannot be read", 0777, 0222},
    };
    const QByteArray content = "; keep\r\n[S]\r\nK=1\r\n";
    // Tools running as "nobody" must be able to reach this folder.
    const QString base = testing_support::makeSharedTempDir(); // reachable by "nobody"
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = base + QStringLiteral("/case%1").arg(n++);
        const QString path = dir + QStringLiteral("/MAVO.INI");
        writeFile(path, content);
        setMode(path, c.fileMode);
        // Sets the folder's mode last, after the file inside it has been written and given its
        // mode.
        setMode(dir, c.folderMode);

        // --as-nobody makes the tool run as "nobody", so the permissions bind even when the tests
        // run as root.
        const ToolRun run = runTool({QStringLiteral("--as-nobody"), QStringLiteral("write"), path, QStringLiteral("S"),
                                     QStringLiteral("K"), QStringLiteral("2")});
        // Exit code 2 marks a write that failed with an error naming the path.
        EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(path)) << run.errors.toStdString();

        // Restores readable modes so the test can check the content and list the folder.
        setMode(dir, 0755);
        setMode(path, 0644);
        EXPECT_EQ(readFile(path), content);
        // Only MAVO.INI remains, so the failed attempt left no temporary file.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 1); // no temporary file left
    }
}

} // namespace
