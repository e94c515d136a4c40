// The shared POSIX file helpers: whole reads within a cap, the atomic save, lock files that
// refuse links, and locks with a deadline.
#include "platform/posix/posix_file.h"

#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>
#include <limits>
#include <ostream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// The bytes run a to z and repeat, so a dropped, doubled or reordered chunk changes the content.
// For example, size 28 gives the alphabet and then "ab".
QByteArray bytesOf(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// A limit at the type's maximum, where adding anything to it would overflow; the rows using it
// expect an ordinary whole read.
constexpr qsizetype kNoLimit = std::numeric_limits<qsizetype>::max();

struct ReadCase {
    const char* what;
    qsizetype fileSize;
    QByteArray already; // in the array before the read
    qsizetype limit;
    // A guess at the file's size; rows with 10 and 0 expect the read to go on past it to the
    // file's end.
    qsizetype sizeHint;
    bool ok;
};

// Counting "head" (4 bytes) and a 10-byte file: a limit of 14 fits exactly. A limit of 13 fails
// with EFBIG and leaves 13 bytes, the 4 kept plus 9 of the file.
const ReadCase kReadCases[] = {
    {"exactly the limit", 10, {}, 10, 4096, true},
    {"one byte over the limit", 11, {}, 10, 4096, false},
    {"a hint smaller than the file", 100000, {}, 1 << 20, 10, true},
    {"a hint of nothing", 5000, {}, 1 << 20, 0, true},
    {"an empty file", 0, {}, 10, 4096, true},
    {"no limit to speak of", 5000, {}, kNoLimit, 4096, true},
    {"no limit and a hint of nothing", 5000, {}, kNoLimit, 0, true},
    {"appended to bytes already read", 10, "head", 14, 4096, true},
    {"what is already there counts toward the limit", 10, "head", 13, 4096, false},
};

TEST(PosixReadAll, ReadsTheWholeFileWithinItsLimit)
{
    const QString folder = testing_support::makeTempDir();
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        const QString path = folder + QStringLiteral("/file");
        const QByteArray content = bytesOf(c.fileSize);
        testing_support::writeFile(path, content);
        const posix::FileDescriptor fd(posix::openFile(path, O_RDONLY));
        ASSERT_TRUE(fd.isValid());

        QByteArray out = c.already;
        // Cleared so that the EFBIG check sees the value readAll set, not one left by earlier
        // calls.
        errno = 0;
        const bool ok = posix::readAll(fd.get(), &out, c.limit, c.sizeHint);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(out.size(), c.already.size() + content.size());
            EXPECT_TRUE(out == c.already + content);
        } else {
            EXPECT_EQ(errno, EFBIG);
            EXPECT_EQ(out.size(), c.limit) << "keeps what fits, never more";
        }
    }
}

TEST(PosixReadAll, AReadErrorIsReportedWithItsErrno)
{
    const QString folder = testing_support::makeTempDir();
    // O_DIRECTORY lets a folder open but reading from it fails, which gives a real read error with
    // no special file.
    const posix::FileDescriptor fd(posix::openFile(folder, O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(fd.isValid());
    QByteArray out("kept");
    EXPECT_FALSE(posix::readAll(fd.get(), &out, 100));
    EXPECT_EQ(errno, EISDIR);
    // After a failed read the bytes already in the array are expected untouched.
    EXPECT_EQ(out, "kept");
}

TEST(PosixSave, ReplacesTheFileAsAWholeAndLeavesNoTemporaryFile)
{
    const QString folder = testing_support::makeTempDir();
    const QString path = folder + QStringLiteral("/settings.ini");
    // The old content is longer than the new, so a save that overwrote in place without truncating
    // would leave a tail behind.
    testing_support::writeFile(path, "old content that is longer than the new one");

    ASSERT_TRUE(posix::saveAtomically(path, "new", {}));
    EXPECT_EQ(testing_support::readFile(path), "new");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the default mode, whatever the umask";
    // Hidden entries are listed too, so a leftover temporary file of any name fails this.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.ini")});

    // SaveOptions.mode sets the new file's permissions in place of the default 0600 seen above.
    posix::SaveOptions shared;
    shared.mode = mode_t(0644);
    ASSERT_TRUE(posix::saveAtomically(path, "newer", shared));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(testing_support::readFile(path), "newer");
}

TEST(PosixSave, AFailedSaveLeavesTheOldFileAndNoTemporaryFile)
{
    const QString folder = testing_support::makeTempDir();
    const QString path = folder + QStringLiteral("/settings.ini");
    testing_support::writeFile(path, "old");
    // A folder in the way of the rename: the save fails at its last step.
    const QString blocked = folder + QStringLiteral("/blocked");
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));

    errno = 0;
    // The name to save to is a non-empty folder, so the final rename fails. The folder stays, the
    // other file keeps "old", and no temporary file remains.
    EXPECT_FALSE(posix::saveAtomically(blocked, "new", {}));
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_EQ(testing_support::readFile(path), "old");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.ini")});

    // A missing parent folder fails before anything is made, with ENOENT.
    EXPECT_FALSE(posix::saveAtomically(folder + QStringLiteral("/no-such-folder/file"), "new", {}));
    EXPECT_EQ(errno, ENOENT);
}

TEST(PosixLock, ALockHeldElsewhereIsWaitedForOnlyUntilTheDeadline)
{
    const QString path = testing_support::makeTempDir() + QStringLiteral("/lock");
    testing_support::writeFile(path, {});
    // flock belongs to the open file, so two opens in one process contend like two programs.
    const posix::FileDescriptor holder(posix::openFile(path, O_RDONLY));
    const posix::FileDescriptor waiter(posix::openFile(path, O_RDONLY));
    ASSERT_TRUE(holder.isValid() && waiter.isValid());

    ASSERT_TRUE(posix::lockFile(holder.get(), LOCK_EX));
    errno = 0;
    // Waits up to the given deadline of 50 while the holder keeps the lock, then fails with
    // EWOULDBLOCK.
    EXPECT_FALSE(posix::lockFile(waiter.get(), LOCK_EX, 50));
    EXPECT_EQ(errno, EWOULDBLOCK);
    // A shared, non-blocking request is refused too while an exclusive lock is held.
    EXPECT_FALSE(posix::lockFile(waiter.get(), LOCK_SH | LOCK_NB));

    ASSERT_TRUE(posix::lockFile(holder.get(), LOCK_UN));
    // Once the holder unlocks, the same call with the same deadline succeeds.
    EXPECT_TRUE(posix::lockFile(waiter.get(), LOCK_EX, 50));
}

// What is at a lock file's name before it is opened.
struct LockFileCase {
    const char* name;
    // Builds what sits at the lock name before the open, given the lock path and a second path a
    // link may point to.
    std::function<void(const QString& lockFile, const QString& target)> make;
    bool opens;
    int error;              // errno when it does not open
    const char* errorText;  // openErrorText then
    bool targetExistsAfter; // the file a link points to
};

class PosixLockFileTest : public ::testing::TestWithParam<LockFileCase> {};

TEST_P(PosixLockFileTest, OpensOnlyAPlainFileAtItsOwnName)
{
    const QString folder = testing_support::makeTempDir();
    const QString lockFile = folder + QStringLiteral("/VynMstL.lock");
    const QString target = folder + QStringLiteral("/elsewhere");
    GetParam().make(lockFile, target);
    errno = 0;
    const posix::FileDescriptor fd(posix::openLockFile(lockFile, 0644));
    // Captured right after the open so that the later calls below cannot overwrite it.
    const int error = errno;
    EXPECT_EQ(fd.isValid(), GetParam().opens);
    EXPECT_EQ(fd.isValid() ? 0 : error, GetParam().error);
    EXPECT_EQ(fd.isValid() ? QString() : posix::openErrorText(lockFile, error),
              QString::fromUtf8(GetParam().errorText));
    // A valid descriptor must also take an exclusive non-blocking lock; when the open failed, this
    // side is false and must match opens being false.
    EXPECT_EQ(fd.isValid() && posix::lockFile(fd.get(), LOCK_EX | LOCK_NB), GetParam().opens);
    // Opening through a link must not create its target, and a target that already existed must
    // still be there.
    EXPECT_EQ(QFileInfo::exists(target), GetParam().targetExistsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Posix, PosixLockFileTest,
    ::testing::Values(
        LockFileCase{"MissingFileIsMade", [](const QString&, const QString&) {}, true, 0, "", false},
        LockFileCase{"PlainFile", [](const QString& lock, const QString&) { testing_support::writeFile(lock, {}); },
                     true, 0, "", false},
        LockFileCase{"ReadOnlyFile",
                     [](const QString& lock, const QString&) {
                         testing_support::writeFile(lock, {});
                         // Read permission only; the row still expects the open and the lock to
                         // succeed.
                         QFile::setPermissions(lock, QFile::ReadOwner);
                     },
                     true, 0, "", false},
        // Opened without blocking, as there is nobody at its other end.
        LockFileCase{"Fifo",
                     [](const QString& lock, const QString&) {
                         ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
                     },
                     true, 0, "", false},
        LockFileCase{"DanglingLink",
                     [](const QString& lock, const QString& target) { ASSERT_TRUE(QFile::link(target, lock)); }, false,
                     ELOOP, "it is a symbolic link", false},
        LockFileCase{"LinkToAFile",
                     [](const QString& lock, const QString& target) {
                         testing_support::writeFile(target, {});
                         ASSERT_TRUE(QFile::link(target, lock));
                     },
                     false, ELOOP, "it is a symbolic link", true},
        LockFileCase{
            "MissingFolder",
            [](const QString& lock, const QString&) { ASSERT_TRUE(QDir(QFileInfo(lock).path()).removeRecursively()); },
            false, ENOENT, "No such file or directory", false}),
    testing_support::caseName);

} // namespace
