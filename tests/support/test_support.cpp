/*
 * Support code for test programs: GoogleTest printers for Qt values, temporary folders, file and
 * permission helpers, a helper process driven by lines, JSON report readers and the environment
 * set-up that test_main uses. A static list of QTemporaryDir owns every temporary folder, so the
 * folders outlive main and test_main can still check what was left beside them; they are removed
 * when statics are destroyed at exit. madeTempDirs reads that same list. programForOtherUsers
 * caches its copies by path, so each program is copied only once per process.
 */
#include "tests/support/test_support.h"

#include "tests/support/case_names.h"
#include "tests/support/leftovers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// toStdString gives UTF-8; quotes are put around the value, but quotes inside it are not escaped.
void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

void PrintTo(const QByteArray& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

void PrintTo(const QStringList& value, std::ostream* os)
{
    *os << '[';
    for (qsizetype i = 0; i < value.size(); ++i)
        *os << (i ? ", " : "") << '"' << value.at(i).toStdString() << '"';
    *os << ']';
}

namespace testing_support {

// Every byte that is not an ASCII letter or digit becomes '_', so "a-b c" gives "a_b_c", and a
// multi-byte UTF-8 character gives one underscore per byte.
std::string testName(std::string name)
{
    for (char& ch : name) {
        const bool letterOrDigit = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!letterOrDigit)
            ch = '_';
    }
    return name;
}

namespace {

// Records a skip as each case starts, before its fixture is made: the case is then neither
// set up nor run, and counts as skipped.
class SkipEveryTest : public ::testing::EmptyTestEventListener {
public:
    explicit SkipEveryTest(std::string reason) : m_reason(std::move(reason)) {}
    void OnTestStart(const ::testing::TestInfo&) override { GTEST_SKIP() << m_reason; }

private:
    std::string m_reason;
};

// A function-local static is made on first use, whatever the order in which other statics start
// up.
std::vector<std::unique_ptr<QTemporaryDir>>& tempDirs()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    return dirs;
}

QString makeTempDirIn(const QString& base)
{
    std::vector<std::unique_ptr<QTemporaryDir>>& dirs = tempDirs();
    // QTemporaryDir fills the XXXXXX with random characters and creates the folder at once;
    // isValid reports whether that worked.
    dirs.push_back(std::make_unique<QTemporaryDir>(base + QStringLiteral("/mavo-test-XXXXXX")));
    EXPECT_TRUE(dirs.back()->isValid()) << base.toStdString();
    // Entered in the run's record, so that the folder is still found at the end of the run if this
    // program is killed.
    leftovers::recordFolder(dirs.back()->path());
    return dirs.back()->path();
}

// Whether every user may pass `folder` and every folder above it.
bool othersMayPass(const QString& folder)
{
    // Walks from the folder up to /, one parent at a time. For /tmp/a it checks /tmp/a, then /tmp,
    // then /. stat follows links, so a linked folder is judged by its target.
    QString path = QFileInfo(folder).absoluteFilePath();
    while (true) {
        struct stat st {};
        // Only the others' execute bit is required: it lets them pass through a folder to a name
        // they know, even without read permission.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH))
            return false;
        if (path == QLatin1String("/"))
            return true;
        path = QFileInfo(path).absolutePath();
    }
}

} // namespace

void skipEveryTest(const std::string& reason)
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipEveryTest(reason));
}

QStringList madeTempDirs()
{
    QStringList paths;
    for (const std::unique_ptr<QTemporaryDir>& dir : tempDirs())
        paths << dir->path();
    return paths;
}

QString makeTempDir()
{
    return makeTempDirIn(QDir::tempPath());
}

QString makeSharedTempDir()
{
    QString base;
    // Candidates are tried in order: Qt's temporary folder (TMPDIR, else /tmp), then /tmp, then
    // /var/tmp. The first that every user may pass wins.
    for (const QString& candidate : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        if (othersMayPass(candidate)) {
            base = candidate;
            break;
        }
    }
    EXPECT_FALSE(base.isEmpty()) << "no temporary folder that every user may enter";
    // With no candidate the test has already failed, but it still gets a private folder so that it
    // can go on.
    if (base.isEmpty())
        return makeTempDir();
    const QString folder = makeTempDirIn(base);
    // Opened to 0755 so that other users may enter the folder and read what is in it.
    EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0) << folder.toStdString();
    return folder;
}

QString programForOtherUsers(const QString& path)
{
    // An empty entry means not yet copied. A failed copy still stores its path, so later calls
    // return it without trying again.
    static std::map<QString, QString> copies;
    QString& copy = copies[path];
    if (copy.isEmpty()) {
        const QString candidate = makeSharedTempDir() + QLatin1Char('/') + QFileInfo(path).fileName();
        EXPECT_TRUE(QFile::copy(path, candidate)) << path.toStdString();
        EXPECT_EQ(::chmod(QFile::encodeName(candidate).constData(), 0755), 0) << candidate.toStdString();
        copy = candidate;
    }
    return copy;
}

int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // 07777 keeps the permission, set-id and sticky bits and drops the file-type bits; a regular
    // file of mode 0644 gives 0644.
    return int(info.st_mode & 07777);
}

bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first and only the immutable bit is changed, so the file's other flags
    // are written back as they were. A failed read also gives false.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

QString helperProgram(const QString& name)
{
    const QString path = QStringLiteral(SUITE_BINARY_DIR "/tests/bin/") + name;
    EXPECT_TRUE(QFileInfo(path).isExecutable()) << "missing helper program " << path.toStdString();
    return path;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // mkpath creates every missing folder above the file. ASSERT_* returns from this function
    // only, so a caller goes on after a failure unless it checks.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

LinePeer::LinePeer(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    m_process.setProcessEnvironment(environment);
    // The helper's error output goes straight to the test's own, and only its standard output is
    // read as answers.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(helperProgram(program), arguments);
    EXPECT_TRUE(m_process.waitForStarted(30000)) << program.toStdString();
}

LinePeer::~LinePeer()
{
    // Closing the input is the helper's cue to end; if it has not ended within 30 s it is killed.
    // The last wait then reaps it.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
    m_process.waitForFinished(30000);
}

QString LinePeer::send(const QString& command)
{
    m_process.write((command + QLatin1Char('\n')).toUtf8());
    // Waits until a whole line is buffered. Each wait lasts up to 30 s, so partial lines that keep
    // coming keep the loop going. Only one line is taken per command, and any extra line answers
    // the next send.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(30000))
            return QStringLiteral("no answer to ") + command;
    }
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

void LinePeer::quit()
{
    m_process.closeWriteChannel();
    EXPECT_TRUE(m_process.waitForFinished(30000));
}

void LinePeer::kill()
{
    m_process.kill();
    m_process.waitForFinished(30000);
}

QJsonObject waitForJsonFile(const QString& path, int timeoutMs)
{
    // Polls every 10 ms and reads the file as soon as it exists, so a file still half written
    // parses to an empty object, as a time-out does.
    QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(path) && !deadline.hasExpired())
        QThread::msleep(10);
    return QJsonDocument::fromJson(readFile(path)).object();
}

QStringList jsonStrings(const QJsonObject& report, const QString& key)
{
    QStringList strings;
    // A missing key or a value that is not an array gives no strings, and an element that is not a
    // string gives an empty string.
    const QJsonArray array = report.value(key).toArray();
    for (const QJsonValue& value : array)
        strings << value.toString();
    return strings;
}

QStringList reportedArguments(const QJsonObject& report)
{
    return jsonStrings(report, QStringLiteral("arguments"));
}

QStringList reportedArguments(const QString& reportPath)
{
    return reportedArguments(QJsonDocument::fromJson(readFile(reportPath)).object());
}

QProcessEnvironment environmentWithRuntime(const QString& home, const QString& runtime)
{
    // Starts from this process's environment, so variables such as XDG_CONFIG_HOME set by
    // usePrivateFolders are handed on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    if (runtime.isEmpty())
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}

void usePrivateFolders(const QString& home)
{
    QDir(home).mkpath(QStringLiteral("runtime"));
    QDir(home).mkpath(QStringLiteral("config"));
    // The runtime folder is made readable only by its owner. qputenv changes this process's
    // environment, which every process it starts afterwards inherits.
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home + QStringLiteral("/runtime")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
}

} // namespace testing_support
