/*
 * Exercises the helpers that decide where the bus lives and whom it talks to. folderPath takes the
 * bus folder from an absolute XDG_RUNTIME_DIR, or else from a private .mavo-runtime folder under
 * HOME. prepareFolder creates a missing folder owner-only, and otherwise reports, without
 * repairing, any folder that is not an owner-only directory of the expected user. processStartTime
 * and isRunning tell a live process from an ended one or a reused pid. peerCredentials reads the
 * kernel's view of a socket's other end, and peerAllowed lets through only a matching uid.
 */
#include "platform/bus/bus.h"
#include "platform/bus/bus_folder.h"
#include "platform/bus/peer_credentials.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bus::detail;
using testing_support::makeTempDir;

namespace {

// Creates the folder with all its parents, then forces the exact mode with chmod, so the umask
// cannot change the bits a case depends on.
void makeFolder(const QString& path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

TEST(BusFolder, FollowsTheRuntimeFolderElseAPrivateFolderAtHome)
{
    // Both variables are saved so the rest of the test run sees the real environment again.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedHome = qgetenv("HOME");
    const QString home = makeTempDir();
    qputenv("HOME", QFile::encodeName(home));
    // The trailing slash is dropped: the expected path has a single separator before mavo-bus.
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242/");
    EXPECT_EQ(folderPath(), QStringLiteral("/run/user/4242/mavo-bus"));
    // A relative path does not count as a runtime folder, so the home fallback is used.
    qputenv("XDG_RUNTIME_DIR", "relative/path"); // not a usable runtime folder
    EXPECT_EQ(folderPath(), home + QStringLiteral("/.mavo-runtime/mavo-bus"));
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(folderPath(), home + QStringLiteral("/.mavo-runtime/mavo-bus"));
    // The fallback folder is created by folderPath itself, owner-only.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(home + QStringLiteral("/.mavo-runtime")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A folder at home that others may enter is refused, with the reason.
    ASSERT_EQ(::chmod(QFile::encodeName(home + QStringLiteral("/.mavo-runtime")).constData(), 0711), 0);
    // With mode 0711, group and others may pass through the folder. folderPath then returns an
    // empty string, and the optional out-parameter gets a message naming the folder and the
    // reason.
    QString error;
    EXPECT_EQ(folderPath(&error), QString());
    EXPECT_TRUE(error.contains(home + QStringLiteral("/.mavo-runtime"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("group or others"))) << error.toStdString();

    qputenv("HOME", savedHome);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    // Once the environment is restored, the public busFolder gives the same answer as the detail
    // function.
    EXPECT_EQ(bus::busFolder(), folderPath());
}

TEST(BusFolder, MissingFolderIsCreatedOwnerOnly)
{
    const QString path = makeTempDir() + QStringLiteral("/mavo-bus");
    // An empty string means success; the second argument is the uid the folder must belong to.
    EXPECT_EQ(prepareFolder(path, ::geteuid()), QString());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second call on the folder it created passes without changes.
    EXPECT_EQ(prepareFolder(path, ::geteuid()), QString()); // and accepted as it is next time
}

TEST(BusFolder, UnsafeFoldersAreRefusedWithTheReasonAndLeftAlone)
{
    const QString root = makeTempDir();
    struct Case {
        const char* what;
        QString path;
        uid_t owner;
        const char* reason;
    };
    makeFolder(root + QStringLiteral("/open"), 0755);
    makeFolder(root + QStringLiteral("/group"), 0770);
    makeFolder(root + QStringLiteral("/others-x"), 0701);
    makeFolder(root + QStringLiteral("/private"), 0700);
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/private"), root + QStringLiteral("/link")));
    testing_support::writeFile(root + QStringLiteral("/file"), "x");
    // Each case differs from an acceptable folder in one way: extra mode bits, a wrong owner (the
    // expected uid is shifted by one, so a folder of our own looks foreign), a symbolic link, a
    // regular file, or a missing parent, which prepareFolder does not create.
    const Case cases[] = {
        {"readable by all", root + QStringLiteral("/open"), ::geteuid(), "mode 755"},
        {"shared with the group", root + QStringLiteral("/group"), ::geteuid(), "mode 770"},
        {"passable by others", root + QStringLiteral("/others-x"), ::geteuid(), "mode 701"},
        {"another user's", root + QStringLiteral("/private"), ::geteuid() + 1, "belongs to user id"},
        {"a symbolic link to a good folder", root + QStringLiteral("/link"), ::geteuid(), "symbolic link"},
        {"a file", root + QStringLiteral("/file"), ::geteuid(), "not a folder"},
        {"under a missing parent", root + QStringLiteral("/none/mavo-bus"), ::geteuid(), "cannot be created"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString error = prepareFolder(c.path, c.owner);
        EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(root + QStringLiteral("/open")).constData(), &info), 0);
    // The refused 0755 folder keeps its mode: prepareFolder only reports it.
    EXPECT_EQ(info.st_mode & 0777, 0755u); // reported, not repaired
}

TEST(BusFolder, FolderOfAnotherUserIsRefusedForReal)
{
    // Only root can chown a folder to another uid, so the test skips otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    const QString path = makeTempDir() + QStringLiteral("/mavo-bus");
    makeFolder(path, 0700);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    EXPECT_TRUE(prepareFolder(path, ::geteuid()).contains(QLatin1String("belongs to user id 65534")));
}

TEST(ProcessStartTime, NamesOneLiveProcess)
{
    const auto own = processStartTime(::getpid());
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(isRunning(::getpid(), *own));
    // The start time is what tells processes apart: the same pid with a start time one higher
    // counts as a different, absent process.
    EXPECT_FALSE(isRunning(::getpid(), *own + 1)); // the same pid, another process
    // Pid 0 and negative pids yield no start time.
    EXPECT_FALSE(processStartTime(0).has_value());
    EXPECT_FALSE(processStartTime(-5).has_value());

    // A process that has ended counts as gone, before its parent reaps it and after.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    siginfo_t info{};
    // WNOWAIT collects the exit without reaping, so the child stays a zombie. It must already
    // count as gone; it is then reaped with waitpid and checked again.
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0); // now a zombie
    EXPECT_FALSE(processStartTime(child).has_value());
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(processStartTime(child).has_value());
}

TEST(PeerCredentials, KernelNamesTheOtherEndAndOnlyTheSameUserIsAllowed)
{
    int fds[2];
    // Both ends of the pair belong to this process, so the kernel reports this pid and effective
    // uid.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const auto peer = peerCredentials(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(peer->uid, ::geteuid());

    // Only equal uids pass, and uid 0 gets no exception on either side.
    EXPECT_TRUE(peerAllowed(1000, 1000));
    EXPECT_FALSE(peerAllowed(1001, 1000));
    EXPECT_FALSE(peerAllowed(0, 1000)); // not even root
    EXPECT_FALSE(peerAllowed(1000, 0));
    // An invalid descriptor yields no credentials.
    EXPECT_FALSE(peerCredentials(-1).has_value());

    EXPECT_EQ(expectedPeerUid(), ::geteuid());
    // The override replaces the expected uid until it is set back to nullopt, which returns to
    // geteuid.
    setExpectedPeerUidForTesting(::geteuid() + 7);
    EXPECT_EQ(expectedPeerUid(), ::geteuid() + 7);
    setExpectedPeerUidForTesting(std::nullopt);
    EXPECT_EQ(expectedPeerUid(), ::geteuid());
}
