#include "common/files.h"
#include "platform/ui/ui.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Counts the operations that reach the files, optionally failing the first few of a kind.
class FaultScript {
public:
    FaultScript(TextFile::Operation failing = TextFile::Operation::Assign, int failures = 0, int code = 13)
    {
        TextFile::setFaultHook([=, this](TextFile::Operation operation, const QString&) {
            if (operation != failing)
                return 0;
            ++attempts;
            return attempts <= failures ? code : 0;
        });
    }
    ~FaultScript() { TextFile::setFaultHook(nullptr); }
    int attempts = 0;
};

// An event that proves the program's events were handled while a file operation waited.
void postFlag(bool& flag)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [&flag] { flag = true; });
}

TEST(TextFiles, WritesUtf8LinesWithCrLf)
{
    const QString path = makeTempDir() + QStringLiteral("/Log.txt");
    TextFile file;
    EXPECT_EQ(file.assign(path), 0);
    EXPECT_EQ(file.rewrite(), 0);
    EXPECT_EQ(file.writeln(QStringLiteral("first")), 0);
    EXPECT_EQ(file.writeln(QString::fromUtf16(u"caf\u00e9 \u0645")), 0);
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(readFile(path), QByteArray("first\r\ncaf\xc3\xa9 \xd9\x85\r\n"));

    // Append keeps what is there, under whatever case the name is given in.
    EXPECT_EQ(file.assign(QFileInfo(path).absolutePath() + QStringLiteral("/LOG.TXT")), 0);
    EXPECT_EQ(file.append(), 0);
    EXPECT_EQ(file.writeln(QString()), 0);
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(readFile(path), QByteArray("first\r\ncaf\xc3\xa9 \xd9\x85\r\n\r\n"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath() + QStringLiteral("/LOG.TXT")));

    // Rewrite truncates.
    file.assign(path);
    EXPECT_EQ(file.rewrite(), 0);
    EXPECT_EQ(file.writeln(QStringLiteral("new")), 0);
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(readFile(path), QByteArray("new\r\n"));
}

TEST(TextFiles, OperationsReportResultCodesInsteadOfFailing)
{
    const QString dir = makeTempDir();
    TextFile file;
    EXPECT_EQ(file.writeln(QStringLiteral("x")), TextFile::NotOpen);
    EXPECT_EQ(file.close(), TextFile::NotOpen);
    EXPECT_EQ(file.rewrite(), ENOENT); // no name yet
    file.assign(dir + QStringLiteral("/missing.txt"));
    EXPECT_EQ(file.append(), ENOENT); // append never creates
    EXPECT_FALSE(file.isOpen());
    file.assign(dir + QStringLiteral("/no/such/folder/x.txt"));
    EXPECT_NE(file.rewrite(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/no")));
}

TEST(RetryingWrites, SucceedOnceTheTargetBecomesWritable)
{
    // The log folder appears only while the first try waits.
    const QString dir = makeTempDir() + QStringLiteral("/late");
    TextFile file;
    ASSERT_TRUE(AssignFileRetry(file, dir + QStringLiteral("/x.log")));
    bool handled = false;
    postFlag(handled);
    QTimer::singleShot(0, QCoreApplication::instance(), [dir] { QDir().mkpath(dir); });
    EXPECT_TRUE(RewriteFileRetry(file));
    EXPECT_TRUE(handled);
    EXPECT_TRUE(WritelnRetry(file, QStringLiteral("line")));
    EXPECT_TRUE(CloseFileRetry(file));
    EXPECT_EQ(readFile(dir + QStringLiteral("/x.log")), QByteArray("line\r\n"));
}

TEST(RetryingWrites, TryAgainUntilAnOperationSucceeds)
{
    const QString path = makeTempDir() + QStringLiteral("/x.log");
    writeFile(path, "old\r\n");
    TextFile file;
    file.assign(path);
    FaultScript faults(TextFile::Operation::Append, 3);
    bool handled = false;
    postFlag(handled);
    EXPECT_TRUE(AppendFileRetry(file));
    EXPECT_EQ(faults.attempts, 4);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(WritelnRetry(file, QStringLiteral("new")));
    EXPECT_TRUE(CloseFileRetry(file));
    EXPECT_EQ(readFile(path), QByteArray("old\r\nnew\r\n"));
}

TEST(RetryingWrites, GiveUpAfterTenTries)
{
    // Every write to /dev/full fails with "no space left".
    TextFile file;
    file.assign(QStringLiteral("/dev/full"));
    ASSERT_TRUE(AppendFileRetry(file));
    FaultScript counter(TextFile::Operation::Writeln);
    bool handled = false;
    postFlag(handled);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(WritelnRetry(file, QStringLiteral("lost")));
    EXPECT_EQ(counter.attempts, 10);
    EXPECT_GE(clock.elapsed(), 50); // ten pauses of more than 5 ms
    EXPECT_TRUE(handled);
    EXPECT_TRUE(CloseFileRetry(file));
    EXPECT_FALSE(CloseFileRetry(file)); // closing twice is an error each try
}

TEST(RetryingWrites, ExceptionsCountAsFailedTries)
{
    int tries = 0;
    EXPECT_FALSE(files::retryIo([&]() -> int {
        ++tries;
        throw std::runtime_error("boom");
    }));
    EXPECT_EQ(tries, 10);
    tries = 0;
    EXPECT_TRUE(files::retryIo([&] { return ++tries < 3 ? 5 : 0; }));
    EXPECT_EQ(tries, 3);
}

// Limits the size of files this process may write, like a full disk, until it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        set(bytes);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    void lift() { setrlimit(RLIMIT_FSIZE, &m_old); }
    void set(rlim_t bytes)
    {
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(RetryingWrites, AHalfWrittenLineIsTakenBackSoARetryDoesNotDoubleIt)
{
    const QString path = makeTempDir() + QStringLiteral("/x.log");
    writeFile(path, "first\r\n");
    TextFile file;
    file.assign(path);
    ASSERT_EQ(file.append(), 0);
    {
        FileSizeLimit limit(10); // room for 3 more bytes only
        EXPECT_EQ(file.writeln(QStringLiteral("second line")), EFBIG);
        EXPECT_EQ(readFile(path), QByteArray("first\r\n"));

        // The disk gets room while the first try waits.
        QTimer::singleShot(0, QCoreApplication::instance(), [&limit] { limit.lift(); });
        EXPECT_TRUE(WritelnRetry(file, QStringLiteral("second line")));
    }
    EXPECT_TRUE(CloseFileRetry(file));
    EXPECT_EQ(readFile(path), QByteArray("first\r\nsecond line\r\n"));
}

// ---- Folders ---------------------------------------------------------------------------------

TEST(Folders, MkMultiDirCreatesEachMissingFolderInOrder)
{
    const QString root = makeTempDir();
    EXPECT_TRUE(MkMultiDir(root + QStringLiteral("/a/b/c")));
    EXPECT_TRUE(DirExists(root + QStringLiteral("/a/b/c")));
    // Windows separators, a trailing separator and existing parts in another case.
    EXPECT_TRUE(MkMultiDir(root + QStringLiteral("\\A\\B\\d\\")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/a/b/d")).isDir());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/A")));
    EXPECT_TRUE(DirExists(root + QStringLiteral("/A/B/D")));
    EXPECT_FALSE(DirExists(root + QStringLiteral("/a/x")));
    EXPECT_FALSE(DirExists(QString()));
}

TEST(Folders, MkMultiDirStopsAtTheFirstFailure)
{
    const QString root = makeTempDir();
    writeFile(root + QStringLiteral("/file"), "x");
    EXPECT_FALSE(MkMultiDir(root + QStringLiteral("/file/b/c")));
    EXPECT_FALSE(DirExists(root + QStringLiteral("/file/b")));
    EXPECT_FALSE(DirExists(root + QStringLiteral("/file")));

    // The first part of a relative path is taken as existing and never made.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));
    EXPECT_FALSE(MkMultiDir(QStringLiteral("rel/b")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/rel")));
    QDir().mkdir(root + QStringLiteral("/rel"));
    EXPECT_TRUE(MkMultiDir(QStringLiteral("rel/b")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/rel/b")).isDir());
    // A path of one part makes nothing.
    EXPECT_TRUE(MkMultiDir(QStringLiteral("single")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/single")));
    QDir::setCurrent(previous);
}

// ---- Copies and backups ----------------------------------------------------------------------

TEST(Copies, StreamFileCopyCopiesEveryByteAndTruncatesTheTarget)
{
    const QString dir = makeTempDir();
    QByteArray content;
    for (int i = 0; i < 200000; ++i)
        content += static_cast<char>(i % 251);
    writeFile(dir + QStringLiteral("/Source.bin"), content);
    writeFile(dir + QStringLiteral("/target.bin"), QByteArray(300000, 'x'));
    StreamFileCopy(dir + QStringLiteral("/source.BIN"), dir + QStringLiteral("/TARGET.bin"));
    EXPECT_EQ(readFile(dir + QStringLiteral("/target.bin")), content);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/TARGET.bin")));
}

TEST(Copies, StreamFileCopyErrorsNameTheFileAndDestroyNothing)
{
    const QString dir = makeTempDir();
    try {
        StreamFileCopy(dir + QStringLiteral("/missing.txt"), dir + QStringLiteral("/target.txt"));
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("Cannot open file \"") + dir + QStringLiteral("/missing.txt\"")))
            << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/target.txt")));

    writeFile(dir + QStringLiteral("/data.txt"), "keep me");
    EXPECT_THROW(StreamFileCopy(dir + QStringLiteral("/data.txt"), dir + QStringLiteral("/none/target.txt")),
                 EFCreateError);
    // Copying a file onto itself (under another spelling) must not empty it.
    EXPECT_THROW(StreamFileCopy(dir + QStringLiteral("/data.txt"), dir + QStringLiteral("/DATA.TXT")), EFCreateError);
    EXPECT_EQ(readFile(dir + QStringLiteral("/data.txt")), QByteArray("keep me"));
}

class Backups : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempDir();
        file = dir + QStringLiteral("/data.txt");
        writeFile(file, "current");
    }
    QString backup(int n) const { return dir + QStringLiteral("/data.bk") + QString::number(n); }
    void makeBackups(std::initializer_list<int> numbers)
    {
        for (int n : numbers)
            writeFile(backup(n), "copy " + QByteArray::number(n));
    }
    QByteArray content(int n) const { return readFile(backup(n)); }

    QString dir;
    QString file;
    ui::Script boxes;
};

TEST_F(Backups, ShiftsAPartialHistory)
{
    makeBackups({0, 1});
    EXPECT_TRUE(BackupFileWithHist(2, file, QStringLiteral(".bk")));
    EXPECT_EQ(content(0), QByteArray("current"));
    EXPECT_EQ(content(1), QByteArray("copy 0"));
    EXPECT_EQ(content(2), QByteArray("copy 1"));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(Backups, DropsTheOldestOfAFullHistory)
{
    makeBackups({0, 1, 2});
    EXPECT_TRUE(BackupFileWithHist(2, file, QStringLiteral(" .bk ")));
    EXPECT_EQ(content(0), QByteArray("current"));
    EXPECT_EQ(content(1), QByteArray("copy 0"));
    EXPECT_EQ(content(2), QByteArray("copy 1"));
    EXPECT_FALSE(QFileInfo::exists(backup(3)));
}

TEST_F(Backups, AGapEndsTheShift)
{
    makeBackups({0, 2, 3});
    EXPECT_TRUE(BackupFileWithHist(5, file, QStringLiteral(".bk")));
    EXPECT_EQ(content(0), QByteArray("current"));
    EXPECT_EQ(content(1), QByteArray("copy 0"));
    EXPECT_EQ(content(2), QByteArray("copy 2"));
    EXPECT_EQ(content(3), QByteArray("copy 3"));
    EXPECT_FALSE(QFileInfo::exists(backup(4)));
}

TEST_F(Backups, FirstBackupWithHistoryZero)
{
    EXPECT_TRUE(BackupFileWithHist(0, file, QStringLiteral(".bk")));
    EXPECT_EQ(content(0), QByteArray("current"));
    EXPECT_TRUE(BackupFileWithHist(0, file, QStringLiteral(".bk")));
    EXPECT_FALSE(QFileInfo::exists(backup(1)));
}

TEST_F(Backups, AMissingFileNeedsNoBackupWhateverTheArguments)
{
    for (quint8 maxHist : {0, 2, 10, 200}) {
        for (const char* extension : {".bk", ".back", ""}) {
            EXPECT_TRUE(BackupFileWithHist(maxHist, dir + QStringLiteral("/none.txt"), QString::fromLatin1(extension)));
        }
    }
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("data.txt")});
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(Backups, BadArgumentsShowAMessageAndChangeNothing)
{
    makeBackups({0});
    EXPECT_FALSE(BackupFileWithHist(10, file, QStringLiteral(".bk")));
    EXPECT_FALSE(BackupFileWithHist(2, file, QStringLiteral(".back")));
    EXPECT_EQ(boxes.texts(),
              (QStringList{QStringLiteral("Backup Variable Max History :10 out of range"),
                           QStringLiteral("Backup Extension :.back must be length 3 (including period)")}));
    EXPECT_EQ(content(0), QByteArray("copy 0"));
    EXPECT_FALSE(QFileInfo::exists(backup(1)));
}

// Keeps a file from being deleted while it lives: the immutable flag holds for every user, root
// included; where the file system has no such flag, a read-only folder does it for other users.
class Undeletable {
public:
    explicit Undeletable(const QString& file) : m_file(file), m_folder(QFileInfo(file).absolutePath())
    {
        if (testing_support::setImmutable(m_file, true)) {
            m_how = How::Immutable;
        } else if (::geteuid() != 0 && ::chmod(QFile::encodeName(m_folder).constData(), 0500) == 0) {
            m_how = How::ReadOnlyFolder;
        }
    }
    ~Undeletable()
    {
        if (m_how == How::Immutable)
            testing_support::setImmutable(m_file, false);
        else if (m_how == How::ReadOnlyFolder)
            ::chmod(QFile::encodeName(m_folder).constData(), 0700);
    }
    bool active() const { return m_how != How::None; }

private:
    enum class How { None, Immutable, ReadOnlyFolder };
    QString m_file;
    QString m_folder;
    How m_how = How::None;
};

TEST_F(Backups, AFailedDeleteOfTheOldestAbortsWithAMessage)
{
    makeBackups({0, 1, 2});
    {
        Undeletable oldest(backup(2));
        if (!oldest.active())
            GTEST_SKIP() << "no way to keep a file from being deleted here";
        EXPECT_FALSE(BackupFileWithHist(2, file, QStringLiteral(".bk")));
    }
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Error Deleting File :\r") + backup(2)
                                         + QStringLiteral("\r.. During Backup .. process aborted")});
    for (int n : {0, 1, 2}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(content(n), "copy " + QByteArray::number(n)) << "nothing rotated, nothing copied";
    }
}

TEST_F(Backups, AFailedRenameAbortsWithAMessage)
{
    makeBackups({0});
    QDir().mkdir(backup(1)); // a folder where the free slot should be: not a file, so slot 1 is "free"
    QDir().mkdir(backup(1) + QStringLiteral("/inside"));
    EXPECT_FALSE(BackupFileWithHist(2, file, QStringLiteral(".bk")));
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(boxes.texts().first(), QStringLiteral("Error renaming Files :\r") + backup(0) + QStringLiteral("\rto\r")
                                         + backup(1) + QStringLiteral("\r.. During Backup .. process aborted"));
    EXPECT_EQ(content(0), QByteArray("copy 0"));
}

} // namespace
