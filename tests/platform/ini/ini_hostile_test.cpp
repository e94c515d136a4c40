// What a broken file or a hostile neighbour does to the INI engine: the program goes on, or
// fails with a message naming the file, in bounded time; nothing else is lost or rewritten.
#include "platform/ini/ini.h"
#include "platform/ini/ini_document.h"
#include "platform/ini/ini_storage.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::helperProgram;
using testing_support::makeTempDir;
using testing_support::modeOf;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

const QString S = QStringLiteral("S");
const QString K = QStringLiteral("K");

QString lockFileOf(const QString& path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName().toLower() + QStringLiteral(".lock");
}

// Shortens the writers' wait for the lock while a test runs.
class LockTimeout {
public:
    explicit LockTimeout(int ms) : m_old(ini::detail::lockTimeoutMs()) { ini::detail::setLockTimeoutMs(ms); }
    ~LockTimeout() { ini::detail::setLockTimeoutMs(m_old); }

private:
    int m_old;
};

// ini_tool holding the writers' lock of a file until it is told to let go.
class LockHolder {
public:
    explicit LockHolder(const QString& path, bool asNobody = false)
    {
        QStringList args;
        if (asNobody)
            args << QStringLiteral("--as-nobody");
        args << QStringLiteral("hold-lock") << path;
        m_process.start(helperProgram(QStringLiteral("ini_tool")), args);
        m_process.waitForStarted(30000);
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(30000);
        m_answer = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        if (m_answer.isEmpty() && m_process.state() != QProcess::Running)
            m_answer = QString::fromLocal8Bit(m_process.readAllStandardOutput()).trimmed();
    }
    ~LockHolder() { release(); }
    QString answer() const { return m_answer; }
    void release()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }

private:
    QProcess m_process;
    QString m_answer;
};

TEST(IniHostile, ALockKeptByAnotherProcessFailsTheWriteInBoundedTime)
{
    const QString path = makeTempDir() + QStringLiteral("/Language.INI");
    const QByteArray content = "[Setup]\r\nRecStrFileName=English.txt\r\n";
    writeFile(path, content);
    const LockTimeout timeout(300);

    LockHolder holder(path);
    ASSERT_EQ(holder.answer(), QStringLiteral("locked"));
    try {
        ini::IniFile(path).writeString(QStringLiteral("Setup"), QStringLiteral("RecStrFileName"),
                                       QStringLiteral("French.txt"));
        ADD_FAILURE() << "the write went ahead past a held lock";
    } catch (const ini::Error& error) {
        EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("locked"))) << error.message().toStdString();
    }
    EXPECT_EQ(readFile(path), content);
    EXPECT_EQ(ini::IniFile(path).readString(QStringLiteral("Setup"), QStringLiteral("RecStrFileName")),
              QStringLiteral("English.txt"))
        << "reads take no lock";

    holder.release();
    ini::IniFile(path).writeString(QStringLiteral("Setup"), QStringLiteral("RecStrFileName"),
                                   QStringLiteral("French.txt"));
    EXPECT_EQ(readFile(path), QByteArray("[Setup]\r\nRecStrFileName=French.txt\r\n"));
}

// Another user must not be able to take the lock at all: it could stop every program of the
// owner (Language.INI is written at every start).
TEST(IniHostile, TheLockFileIsClosedToOtherUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user (the helper drops to \"nobody\")";

    struct Case {
        const char* name;
        mode_t fileMode;
        ini::IniFile::Access access;
        mode_t oldLockMode; // 0: no lock file yet
        mode_t lockMode;
    };
    const Case cases[] = {
        {"shared file readable by all", 0644, ini::IniFile::Access::Shared, 0, 0640},
        {"group-writable file", 0664, ini::IniFile::Access::Shared, 0, 0660},
        {"owner-only file", 0600, ini::IniFile::Access::OwnerOnly, 0, 0600},
        {"lock file left open to all by an older writer", 0644, ini::IniFile::Access::Shared, 0666, 0640},
    };
    const QString base = testing_support::makeSharedTempDir(); // reachable by "nobody"
    const LockTimeout timeout(300);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = base + QStringLiteral("/case%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        const QString path = dir + QStringLiteral("/MAVO.INI");
        writeFile(path, "[S]\r\nK=1\r\n");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.fileMode), 0);
        if (c.oldLockMode) {
            writeFile(lockFileOf(path), {});
            ASSERT_EQ(::chmod(QFile::encodeName(lockFileOf(path)).constData(), c.oldLockMode), 0);
        }

        ini::IniFile(path, c.access).writeString(S, K, QStringLiteral("2"));
        EXPECT_EQ(modeOf(lockFileOf(path)), int(c.lockMode));

        LockHolder stranger(path, true);
        EXPECT_TRUE(stranger.answer().startsWith(QStringLiteral("refused"))) << stranger.answer().toStdString();
        ini::IniFile(path, c.access).writeString(S, K, QStringLiteral("3"));
        EXPECT_EQ(readFile(path), QByteArray("[S]\r\nK=3\r\n"));
    }
}

struct ConcurrentCase {
    const char* name;
    QString first; // file names the two writers use, in one temporary folder
    QString second;
};

// Writers that name the file differently still take turns: none loses another's value.
TEST(IniHostile, WritersNamingOneFileDifferentlyLoseNothing)
{
    const ConcurrentCase cases[] = {
        {"a link and its target", QStringLiteral("link.ini"), QStringLiteral("real/target.ini")},
        {"two links to one file", QStringLiteral("link.ini"), QStringLiteral("other-link.ini")},
        {"two spellings of the name", QStringLiteral("real/TARGET.INI"), QStringLiteral("real/target.ini")},
    };
    const int count = 100;
    for (const ConcurrentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = makeTempDir();
        const QString target = dir + QStringLiteral("/real/target.ini");
        writeFile(target, "; shared\r\n[Global]\r\nUser=jo\r\n");
        ASSERT_TRUE(QFile::link(target, dir + QStringLiteral("/link.ini")));
        ASSERT_TRUE(QFile::link(QStringLiteral("link.ini"), dir + QStringLiteral("/other-link.ini")));

        QProcess first;
        QProcess second;
        const QString tool = helperProgram(QStringLiteral("ini_tool"));
        first.start(tool, {QStringLiteral("write-many"), dir + QLatin1Char('/') + c.first, QStringLiteral("Shared"),
                           QStringLiteral("a"), QString::number(count)});
        second.start(tool, {QStringLiteral("write-many"), dir + QLatin1Char('/') + c.second, QStringLiteral("Shared"),
                            QStringLiteral("b"), QString::number(count)});
        ASSERT_TRUE(first.waitForFinished(120000));
        ASSERT_TRUE(second.waitForFinished(120000));
        EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

        EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/link.ini")).isSymLink());
        const ini::IniFile ini(target);
        EXPECT_EQ(ini.readSection(QStringLiteral("Shared")).size(), 2 * count);
        EXPECT_EQ(ini.readInteger(QStringLiteral("a"), QStringLiteral("Last")), count - 1);
        EXPECT_EQ(ini.readInteger(QStringLiteral("b"), QStringLiteral("Last")), count - 1);
        EXPECT_TRUE(readFile(target).startsWith("; shared\r\n[Global]\r\nUser=jo\r\n"));
    }
}

TEST(IniHostile, OversizedFilesAreRefusedWithoutReadingThemWhole)
{
    const QString dir = makeTempDir();
    const QString big = dir + QStringLiteral("/big.ini");
    QByteArray bytes = "[S]\r\nK=1\r\n";
    const QByteArray filler = "; padding padding padding padding padding padding padding padding\r\n";
    while (bytes.size() <= ini::detail::maxFileSize)
        bytes += filler;
    writeFile(big, bytes);

    const ini::IniFile ini(big);
    EXPECT_EQ(ini.readString(S, K, QStringLiteral("default")), QStringLiteral("default"));
    EXPECT_FALSE(ini.sectionExists(S));
    try {
        ini::IniFile(big).writeString(S, K, QStringLiteral("2"));
        ADD_FAILURE() << "an oversized file was rewritten";
    } catch (const ini::Error& error) {
        EXPECT_TRUE(error.message().contains(big)) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("MB"))) << error.message().toStdString();
    }
    EXPECT_EQ(readFile(big), bytes);

    // A value that would take a small file past the limit is refused too.
    const QString small = dir + QStringLiteral("/small.ini");
    writeFile(small, "[S]\r\nK=1\r\n");
    EXPECT_THROW(
        ini::IniFile(small).writeString(S, QStringLiteral("Huge"), QString(ini::detail::maxFileSize, QLatin1Char('x'))),
        ini::Error);
    EXPECT_EQ(readFile(small), QByteArray("[S]\r\nK=1\r\n"));
    EXPECT_EQ(ini::IniFile(small).readString(S, K), QStringLiteral("1"));
}

// Why a file that is there cannot be read is told in a sentence; a readable or missing file
// has no problem.
TEST(IniHostile, AFileThatCannotBeReadSaysWhy)
{
    const QString dir = makeTempDir();
    writeFile(dir + QStringLiteral("/Small.INI"), "[S]\r\nK=1\r\n");
    writeFile(dir + QStringLiteral("/big.ini"), "[S]\r\n;" + QByteArray(ini::detail::maxFileSize, 'x') + "\r\n");
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("folder.ini")));
    const struct {
        const char* file;
        QString problem;
    } cases[] = {
        {"small.ini", QString()}, // found whatever the letter case
        {"missing.ini", QString()},
        {"no folder/missing.ini", QString()},
        {"big.ini", QStringLiteral("The file is larger than 4 MB and is not read.")},
        {"folder.ini", QStringLiteral("It is not a file.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ini::readProblem(dir + QLatin1Char('/') + QLatin1String(c.file)), c.problem);
    }
}

TEST(IniHostile, AFileItsReaderMayNotOpenSaysSo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may open any file";
    const QString locked = makeTempDir() + QStringLiteral("/locked.ini");
    writeFile(locked, "[S]\r\nK=1\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    EXPECT_EQ(ini::readProblem(locked), QStringLiteral("The file cannot be read: Permission denied."));
}

// A UTF-16 file cut short by a byte, or with half a surrogate pair, is read as far as it goes
// but never written: an edit would have to guess the encoding around the damage. So is a file
// with NUL bytes that do not make UTF-16 (a block of zeros, or UTF-16 of letters beyond Latin
// without its mark): 8-bit lines written into it could land in a file of another encoding.
TEST(IniHostile, ADamagedUtf16FileIsReadButNotWritten)
{
    const QByteArray good = QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0001\0\r\0\n\0", 22);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"odd number of bytes", good + "x", "an odd number of bytes"},
        {"lone high surrogate", good + QByteArray("\x3D\xD8", 2), "a broken surrogate pair"},
        {"lone low surrogate", good + QByteArray(";\0\x00\xDC", 4), "a broken surrogate pair"},
        {"without its mark, odd number of bytes", good.sliced(2) + "x", "an odd number of bytes"},
        {"8-bit text and a block of zeros", "[S]\r\nK=1\r\n" + QByteArray(64, '\0'), "it holds NUL bytes"},
    };
    const QString dir = makeTempDir();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QStringLiteral("/case%1.ini").arg(n++);
        writeFile(path, c.bytes);
        ini::IniFile ini(path);
        EXPECT_EQ(ini.readInteger(S, K), 1);
        const std::function<void()> edits[] = {
            [&] { ini.writeString(S, K, QStringLiteral("2")); },
            [&] { ini.writeString(QStringLiteral("New"), K, QStringLiteral("2")); },
            [&] { ini.deleteKey(S, K); },
            [&] { ini.eraseSection(S); },
        };
        for (const auto& edit : edits) {
            try {
                edit();
                ADD_FAILURE() << "a damaged file was written";
            } catch (const ini::Error& error) {
                EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
                EXPECT_TRUE(error.message().contains(QLatin1String(c.reason))) << error.message().toStdString();
            }
            EXPECT_EQ(readFile(path), c.bytes);
        }
    }
    // Nor does a write make such a file out of a sound one.
    const QString sound = dir + QStringLiteral("/sound.ini");
    writeFile(sound, good);
    EXPECT_THROW(ini::IniFile(sound).writeString(S, K, QString(QChar(0xD83D))), ini::Error);
    EXPECT_EQ(readFile(sound), good);
}

// A settings read asks for a hundred values one by one: a file is parsed once for all of them,
// whatever its size below the limit, also while another file is read in between.
TEST(IniHostile, AFileIsParsedOnceForAllItsValuesWhateverItsSize)
{
    const QString dir = makeTempDir();
    const QString small = dir + QStringLiteral("/Language.INI");
    writeFile(small, "[Setup]\r\nRecStrFileName=English.txt\r\n");
    struct Case {
        const char* name;
        qsizetype size;
    };
    const Case cases[] = {
        {"a few kilobytes", 4 * 1024},
        {"a few hundred kilobytes", 300 * 1024},
        {"a megabyte", 1024 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QStringLiteral("/MAVO%1.INI").arg(c.size);
        QByteArray bytes = "[S]\r\n";
        for (int i = 0; bytes.size() < c.size; ++i)
            bytes += "K" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
        writeFile(path, bytes);
        const ini::IniFile ini(path);
        const quint64 before = ini::detail::parseCount();
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(ini.readInteger(S, QStringLiteral("K%1").arg(i), -1), i);
            ASSERT_EQ(ini::IniFile(small).readString(QStringLiteral("Setup"), QStringLiteral("RecStrFileName")),
                      QStringLiteral("English.txt"));
        }
        EXPECT_LE(ini::detail::parseCount() - before, 2u) << "parsed again for each value";
    }
}

// Reads do not parse a file again while its bytes are unchanged; whatever another program
// writes - even a change that keeps the size, within the same clock tick - is seen at once.
TEST(IniHostile, EveryReadSeesTheLatestWriteOfAnyProgram)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/MAVO.INI");
    const QString twin = dir + QStringLiteral("/twin.ini");
    writeFile(path, "[S]\r\nK=1\r\n");
    writeFile(twin, "[S]\r\nK=1\r\n");
    const ini::IniFile ini(path);
    for (int i = 2; i <= 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ini.readInteger(S, K), i - 1);
        QProcess tool;
        tool.start(helperProgram(QStringLiteral("ini_tool")),
                   {QStringLiteral("write"), path, S, K, QString::number(i)});
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        EXPECT_EQ(ini.readInteger(S, K), i);
        EXPECT_EQ(ini::IniFile(twin).readInteger(S, K), 1) << "a file with the same bytes once is its own file";
    }
    // Rewritten in place by another program (no rename), same size.
    writeFile(path, "[S]\r\nK=0\r\n");
    EXPECT_EQ(ini.readInteger(S, K), 0);
    QFile::remove(path);
    EXPECT_EQ(ini.readInteger(S, K, -1), -1);
}

} // namespace
