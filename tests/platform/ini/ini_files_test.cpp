#include "platform/ini/ini.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::helperProgram;
using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }

private:
    mode_t m_old;
};

struct ToolRun {
    int exitCode = -1;
    QString errors;
};

ToolRun runTool(const QStringList& args)
{
    QProcess process;
    process.start(helperProgram(QStringLiteral("ini_tool")), args);
    EXPECT_TRUE(process.waitForFinished(120000)) << args.join(QLatin1Char(' ')).toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(IniFiles, TwoProcessesWritingAtOnceLoseNothing)
{
    const QString path = makeTempDir() + QStringLiteral("/MAVO.INI");
    writeFile(path, "; shared by every program\r\n[Global]\r\nUser=jo\r\n");
    const int count = 100;

    QProcess first;
    QProcess second;
    const QString tool = helperProgram(QStringLiteral("ini_tool"));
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
    EXPECT_TRUE(readFile(path).startsWith("; shared by every program\r\n[Global]\r\nUser=jo\r\n"));
}

TEST(IniFiles, RewriteKeepsThePermissionBits)
{
    const QString dir = makeTempDir();
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664), mode_t(0604)}) {
        SCOPED_TRACE(mode);
        const QString path = dir + QStringLiteral("/kept%1.ini").arg(mode, 0, 8);
        writeFile(path, "[S]\r\nK=1\r\n");
        setMode(path, mode);
        ini::IniFile(path).writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2"));
        EXPECT_EQ(modeOf(path), mode);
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
        EXPECT_EQ(modeOf(path), 0666 & ~mask);
    }
}

TEST(IniFiles, OwnerOnlyFilesKeepOutGroupAndOthers)
{
    const QString dir = makeTempDir();
    UmaskGuard guard(0); // the mode must not come from the umask

    const QString fresh = dir + QStringLiteral("/MAVO.INI");
    ini::IniFile(fresh, ini::IniFile::Access::OwnerOnly)
        .writeString(QStringLiteral("S"), QStringLiteral("Password"), QStringLiteral("x"));
    EXPECT_EQ(modeOf(fresh), mode_t(0600));

    const QString widened = dir + QStringLiteral("/old.ini");
    writeFile(widened, "[S]\r\nK=1\r\n");
    setMode(widened, 0644);
    ini::IniFile(widened, ini::IniFile::Access::OwnerOnly)
        .writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2"));
    EXPECT_EQ(modeOf(widened), mode_t(0600));

    // Also when the write changes no byte.
    setMode(widened, 0664);
    ini::IniFile(widened, ini::IniFile::Access::OwnerOnly)
        .writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2"));
    EXPECT_EQ(modeOf(widened), mode_t(0600));
    EXPECT_EQ(readFile(widened), QByteArray("[S]\r\nK=2\r\n"));
}

TEST(IniFiles, WritingThroughASymbolicLinkKeepsTheLink)
{
    const QString dir = makeTempDir();
    writeFile(dir + QStringLiteral("/real/target.ini"), "[S]\r\nK=1\r\n");
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/real/target.ini"), dir + QStringLiteral("/link.ini")));
    ini::IniFile(dir + QStringLiteral("/link.ini"))
        .writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2"));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/link.ini")).isSymLink());
    EXPECT_EQ(readFile(dir + QStringLiteral("/real/target.ini")), QByteArray("[S]\r\nK=2\r\n"));
}

TEST(IniFiles, MissingFolderOrAFolderInPlaceOfTheFileIsAnError)
{
    const QString dir = makeTempDir();
    QDir().mkpath(dir + QStringLiteral("/Folder.ini"));
    for (const QString& path : {dir + QStringLiteral("/missing/MAVO.INI"), dir + QStringLiteral("/Folder.ini")}) {
        SCOPED_TRACE(path.toStdString());
        try {
            ini::IniFile(path).writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
            ADD_FAILURE() << "no error";
        } catch (const ini::Error& error) {
            EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
        }
    }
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
    const QString base = makeTempDir();
    setMode(base, 0755);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = base + QStringLiteral("/case%1").arg(n++);
        const QString path = dir + QStringLiteral("/MAVO.INI");
        writeFile(path, content);
        setMode(path, c.fileMode);
        setMode(dir, c.folderMode);

        const ToolRun run = runTool({QStringLiteral("--as-nobody"), QStringLiteral("write"), path, QStringLiteral("S"),
                                     QStringLiteral("K"), QStringLiteral("2")});
        EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(path)) << run.errors.toStdString();

        setMode(dir, 0755);
        setMode(path, 0644);
        EXPECT_EQ(readFile(path), content);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 1); // no temporary file left
    }
}

} // namespace
