/*
 * Checks shm::SharedBlock, a named shared-memory block that several processes can hold at once,
 * and shm::NamedMutex, a named lock between processes. Most tests pair this process with shm_peer,
 * driven by one-line commands through LinePeer, so that a second real process can open, write,
 * read, lock or be killed. The tests require these rules: the first holder creates the block and
 * runs its initialiser, later holders get the existing size, and the last holder removes the
 * block. Block names in /dev/shm include a key kept in a private state folder under the runtime
 * folder. Blocks and state files must be open to their user only.
 */
#include "platform/shm/shm.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <memory>

#include <sys/stat.h>

using testing_support::helperProgram;
using testing_support::makeTempDir;

namespace {

// The shm_peer program: a second holder in a real process.
class Peer : public testing_support::LinePeer {
public:
    Peer() : LinePeer(QStringLiteral("shm_peer")) {}
};

// Several tests expect to create a block under this name anew, which works only if every holder
// from an earlier test has let it go.
const QString blockName = QStringLiteral("Vyn_Global_Variable_File_7.PVR");

// An initialiser runs only in the holder that creates the block. Filling with '#' shows which
// bytes were never written.
void fillHash(char* data, qsizetype size)
{
    std::fill(data, data + size, '#');
}

} // namespace

TEST(SharedBlock, TwoProcessesShareOneBlock)
{
    shm::SharedBlock mine(blockName, 32, fillHash);
    EXPECT_TRUE(mine.created());
    EXPECT_EQ(mine.read(0, 32), QByteArray(32, '#'));

    Peer peer;
    // Asking for more than the block holds gives an error naming both sizes. Asking for less opens
    // the block at its real size, without running the initialiser again.
    const QString tooSmall = peer.send(QStringLiteral("open %1 64").arg(blockName));
    EXPECT_TRUE(tooSmall.startsWith(QStringLiteral("error "))) << tooSmall.toStdString();
    EXPECT_TRUE(tooSmall.contains(QStringLiteral("32 bytes, fewer than the 64"))) << tooSmall.toStdString();
    EXPECT_EQ(peer.send(QStringLiteral("open %1 16").arg(blockName)), QStringLiteral("open opened 32"))
        << "the block keeps the size it was created with, and the initialiser does not run again";
    EXPECT_EQ(mine.write(4, "from-test"), 9);
    EXPECT_EQ(peer.send(QStringLiteral("read 4 9")),
              QStringLiteral("read ") + QString::fromLatin1(QByteArray("from-test").toHex()));
    EXPECT_EQ(peer.send(QStringLiteral("write 0 peer")), QStringLiteral("wrote 4"));
    // The peer wrote "peer" at 0 and this process wrote "from-test" at 4 to 12, so bytes 13 to 15
    // still hold the initialiser's '#'.
    EXPECT_EQ(mine.read(0, 16), QByteArray("peer") + QByteArray("from-test") + QByteArray(3, '#'));
}

TEST(SharedBlock, GoneWithTheLastHolderEvenWhenAHolderWasKilled)
{
    Peer killed;
    ASSERT_EQ(killed.send(QStringLiteral("open %1 16").arg(blockName)), QStringLiteral("open created 16"));
    ASSERT_EQ(killed.send(QStringLiteral("write 0 data")), QStringLiteral("wrote 4"));
    Peer survivor;
    ASSERT_EQ(survivor.send(QStringLiteral("open %1 16").arg(blockName)), QStringLiteral("open opened 16"));
    killed.kill();

    {
        // Opened without an initialiser, the block must not be created, since survivor still holds
        // it.
        shm::SharedBlock mine(blockName, 16);
        EXPECT_FALSE(mine.created());
        EXPECT_EQ(mine.read(0, 4), QByteArray("data")) << "the contents live while one holder remains";
        // Once survivor quits, mine is the last holder, and the block still exists until mine
        // goes.
        survivor.quit();
        EXPECT_TRUE(shm::exists(blockName));
    }
    EXPECT_FALSE(shm::exists(blockName)) << "the last holder removes the block";

    // The block is new after the last holder has gone, so the initialiser runs again.
    shm::SharedBlock fresh(blockName, 16, fillHash);
    EXPECT_TRUE(fresh.created());
    EXPECT_EQ(fresh.read(0, 16), QByteArray(16, '#'));
}

TEST(SharedBlock, BlockOfAKilledLastHolderIsRenewed)
{
    Peer peer;
    ASSERT_EQ(peer.send(QStringLiteral("open %1 16").arg(blockName)), QStringLiteral("open created 16"));
    ASSERT_EQ(peer.send(QStringLiteral("write 0 stale")), QStringLiteral("wrote 5"));
    peer.kill();

    // The only holder was killed, so this open creates the block afresh: the new size is 8 instead
    // of 16, and the content is initialised again.
    shm::SharedBlock mine(blockName, 8, fillHash);
    EXPECT_TRUE(mine.created()) << "no holder is left, so the block starts afresh";
    EXPECT_EQ(mine.size(), 8);
    EXPECT_EQ(mine.read(0, 8), QByteArray(8, '#'));
}

// A runtime folder that goes (a test's, a session's) takes with it the key to its blocks' names:
// whoever removes it first removes the blocks that no holder has any more, and only those.
TEST(SharedBlock, BlocksOfAFolderWhoseHoldersAreGoneAreRemovedOnRequest)
{
    Peer killed;
    ASSERT_EQ(killed.send(QStringLiteral("open killed-holder 16")), QStringLiteral("open created 16"));
    killed.kill();
    Peer holder;
    ASSERT_EQ(holder.send(QStringLiteral("open live-holder 16")), QStringLiteral("open created 16"));
    const QByteArray killedBlock = shm::systemName(QStringLiteral("killed-holder"));
    const QByteArray heldBlock = shm::systemName(QStringLiteral("live-holder"));
    ASSERT_TRUE(QFileInfo::exists(QString::fromLatin1("/dev/shm" + killedBlock))) << "a killed holder leaves its block";

    // removeUnheldBlocks removes blocks that no process holds and returns the system names of
    // those it left because they were still held.
    EXPECT_EQ(shm::removeUnheldBlocks(shm::stateFolder()), QStringList{QString::fromLatin1(heldBlock)});
    EXPECT_FALSE(QFileInfo::exists(QString::fromLatin1("/dev/shm" + killedBlock)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromLatin1("/dev/shm" + heldBlock)));
    EXPECT_EQ(holder.send(QStringLiteral("write 0 alive")), QStringLiteral("wrote 5"));
    EXPECT_EQ(holder.send(QStringLiteral("read 0 5")), QStringLiteral("read ") + QString::fromLatin1(QByteArray("alive").toHex()));

    holder.quit();
    // After the holder has quit, no held block is left to report, and the block is gone.
    EXPECT_EQ(shm::removeUnheldBlocks(shm::stateFolder()), QStringList());
    EXPECT_FALSE(QFileInfo::exists(QString::fromLatin1("/dev/shm" + heldBlock)));

    // A folder that never had a block has no key, and gets none.
    const QString empty = makeTempDir() + QStringLiteral("/mavo-shm");
    ASSERT_TRUE(QDir().mkpath(empty));
    EXPECT_EQ(shm::removeUnheldBlocks(empty), QStringList());
    EXPECT_EQ(QDir(empty).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST(SharedBlock, ReadsAndWritesStayInsideTheBlock)
{
    shm::SharedBlock block(QStringLiteral("bounds"), 10);
    struct Case {
        const char* name;
        qsizetype offset;
        QByteArray bytes;
        qsizetype written;
    };
    // Writes are cut off at the block's end: at offset 7, only 3 of 6 bytes fit. An offset at the
    // end or negative, or empty bytes, writes nothing.
    const Case cases[] = {
        {"fits", 0, "0123456789", 10},         {"longer than the block", 0, QByteArray(1000, 'x'), 10},
        {"runs past the end", 7, "abcdef", 3}, {"starts at the end", 10, "z", 0},
        {"negative offset", -1, "z", 0},       {"empty", 3, QByteArray(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(block.write(c.offset, c.bytes), c.written);
    }
    // The 1000 x's filled all ten bytes over the digits, then "abc" replaced bytes 7 to 9.
    EXPECT_EQ(block.read(0, 10), QByteArray("xxxxxxxabc"));
    // Reads are cut off the same way: from offset 8 only 2 bytes remain. Reads from the end or
    // from a negative offset are empty.
    EXPECT_EQ(block.read(8, 100), QByteArray("bc"));
    EXPECT_EQ(block.read(10, 1), QByteArray());
    EXPECT_EQ(block.read(-5, 3), QByteArray());

    // A zero-size block is allowed and holds nothing. A negative size throws.
    shm::SharedBlock empty(QStringLiteral("empty"), 0);
    EXPECT_EQ(empty.write(0, "a"), 0);
    EXPECT_EQ(empty.read(0, 1), QByteArray());
    EXPECT_THROW(shm::SharedBlock(QStringLiteral("negative"), -1), shm::Error);
}

TEST(SharedBlock, NamesFromOutsideCannotLeaveThePrivateFolder)
{
    // Names that climb folders, hold a slash or backslash, or are far longer than a file name may
    // be. "a_b" sits next to "a/b" so the two must still map to different blocks.
    const QString names[] = {QStringLiteral("../../etc/passwd"),
                             QStringLiteral("a/b"),
                             QStringLiteral("a_b"),
                             QStringLiteral("/dev/shm/x"),
                             QString(QLatin1Char('\\')) + QStringLiteral("x"),
                             QString(300, QLatin1Char('n'))};
    QSet<QByteArray> seen;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray system = shm::systemName(name);
        // Every system name is one leading slash and then a single name shorter than 255 bytes, so
        // it stays directly in /dev/shm.
        EXPECT_EQ(system.count('/'), 1);
        EXPECT_TRUE(system.startsWith('/'));
        EXPECT_LT(system.size(), 255);
        EXPECT_FALSE(shm::fileStem(name).contains(QLatin1Char('/')));
        EXPECT_FALSE(seen.contains(system)) << "different names never share a block";
        seen.insert(system);
        shm::SharedBlock block(name, 4);
        EXPECT_TRUE(block.created());
    }
    // Each file left in the state folder by these blocks is readable and writable by its owner
    // only.
    for (const QString& file : QDir(shm::stateFolder()).entryList(QDir::Files)) {
        struct stat info;
        ASSERT_EQ(::lstat(QFile::encodeName(shm::stateFolder() + QLatin1Char('/') + file).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file.toStdString();
    }
}

TEST(SharedBlock, BlockIsPrivateToTheUser)
{
    shm::SharedBlock block(blockName, 4);
    struct stat info;
    // The block in /dev/shm has mode 0600 and the state folder has mode 0700.
    ASSERT_EQ(::stat(("/dev/shm" + shm::systemName(blockName)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(shm::stateFolder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Block names live in /dev/shm, where every user may make names. Another user who knows
// this user's id, the folder's path and a block's name must not be able to make that block
// first: the name holds a key of the private folder, different for every such folder.
TEST(SharedBlock, BlockNamesCannotBeWorkedOutByOtherUsers)
{
    // Each round makes a new runtime folder at the same path. The same path and the same block
    // name must give a new system name each round, while one folder keeps giving the same name.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QString runtime = makeTempDir() + QStringLiteral("/runtime");
    QSet<QByteArray> seen;
    for (int folder = 0; folder < 3; ++folder) {
        ASSERT_TRUE(QDir().mkpath(runtime));
        // The runtime folder is made private, as a session's runtime folder is.
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QByteArray system = shm::systemName(blockName);
        EXPECT_EQ(shm::systemName(blockName), system) << "one folder, one name";
        EXPECT_FALSE(seen.contains(system)) << "the same public facts gave the same name again";
        seen.insert(system);
        {
            shm::SharedBlock block(blockName, 4);
            struct stat info {};
            EXPECT_EQ(::stat(("/dev/shm" + system).constData(), &info), 0);
        }
        // Hidden and system entries are listed too, so a key file with a dot name is checked as
        // well. Each entry must be a regular file, not a link, with mode 0600.
        for (const QString& file : QDir(shm::stateFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            struct stat info {};
            ASSERT_EQ(::lstat(QFile::encodeName(shm::stateFolder() + QLatin1Char('/') + file).constData(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode)) << file.toStdString();
            EXPECT_EQ(info.st_mode & 0777, 0600u) << file.toStdString();
        }
        // Removing the folder also removes its key, so the next round must make a new one.
        ASSERT_TRUE(QDir(runtime).removeRecursively());
    }
    qputenv("XDG_RUNTIME_DIR", saved);

    // Programs of the user still meet: a second process finds the block this one made.
    shm::SharedBlock mine(blockName, 8, fillHash);
    // With the runtime folder restored, the peer works out the same name and opens the block this
    // process created.
    Peer peer;
    EXPECT_EQ(peer.send(QStringLiteral("open ") + blockName + QStringLiteral(" 8")), QStringLiteral("open opened 8"));
}

TEST(SharedBlock, RefusesAStateFolderOthersCanEnter)
{
    // A mavo-shm folder open to everyone is refused: both SharedBlock and NamedMutex throw instead
    // of using it.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QString runtime = makeTempDir();
    ASSERT_TRUE(QDir(runtime).mkdir(QStringLiteral("mavo-shm")));
    ::chmod(QFile::encodeName(runtime + QStringLiteral("/mavo-shm")).constData(), 0777);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    EXPECT_THROW(shm::SharedBlock(QStringLiteral("x"), 4), shm::Error);
    EXPECT_THROW(shm::NamedMutex(QStringLiteral("x")), shm::Error);
    qputenv("XDG_RUNTIME_DIR", saved);
}

// Without a usable XDG_RUNTIME_DIR the lock files go to a private folder in the user's home,
// never to a name in /tmp that another user could make first.
TEST(SharedBlock, WithoutARuntimeFolderTheLocksGoToAPrivateFolderAtHome)
{
    const QString home = makeTempDir() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    for (const char* runtime : {"", "relative/runtime"}) {
        SCOPED_TRACE(runtime);
        // The peer gets this home with XDG_RUNTIME_DIR empty or relative. Both count as unusable,
        // so the peer uses .mavo-runtime in the home, which must have mode 0700.
        const QProcessEnvironment environment =
            testing_support::environmentWithRuntime(home, QString::fromLatin1(runtime));
        testing_support::LinePeer peer(QStringLiteral("shm_peer"), {}, environment);
        EXPECT_EQ(peer.send(QStringLiteral("where")), QStringLiteral("where %1/.mavo-runtime/mavo-shm").arg(home));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(home + QStringLiteral("/.mavo-runtime")).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(peer.send(QStringLiteral("open wherever 8")), QStringLiteral("open created 8"));
    }

    // A home folder others could have put there is refused, with the reason.
    ASSERT_EQ(::chmod(QFile::encodeName(home + QStringLiteral("/.mavo-runtime")).constData(), 0755), 0);
    // Once .mavo-runtime has been opened to mode 0755, the peer refuses it and its error names
    // group or others as the reason.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    testing_support::LinePeer peer(QStringLiteral("shm_peer"), {}, environment);
    const QString answer = peer.send(QStringLiteral("open wherever 8"));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("error "))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("group or others"))) << answer.toStdString();
}

TEST(NamedMutex, WaitsOnlyUpToItsTimeOut)
{
    const QString name = blockName + QStringLiteral("Mutex");
    Peer peer;
    // The lock is free, so a timeout of 0 is enough for the peer to take it.
    ASSERT_EQ(peer.send(QStringLiteral("lock %1 0").arg(name)), QStringLiteral("locked"));

    shm::NamedMutex mutex(name);
    // The 200 ms timeout runs out with the lock still held by the peer, and this mutex does not
    // count as locked.
    EXPECT_FALSE(mutex.lock(200)) << "held by the other program";
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_EQ(peer.send(QStringLiteral("unlock")), QStringLiteral("unlocked"));
    // The 30000 ms timeout only bounds the wait; the lock is taken as soon as the peer releases
    // it.
    EXPECT_TRUE(mutex.lock(30000));
    // While this process holds the lock, the peer cannot take it within 50 ms.
    EXPECT_EQ(peer.send(QStringLiteral("lock %1 50").arg(name)), QStringLiteral("timeout"));
    mutex.unlock();
    EXPECT_EQ(peer.send(QStringLiteral("lock %1 30000").arg(name)), QStringLiteral("locked"));

    // A holder that dies gives the lock back.
    peer.kill();
    // Killing the peer that holds the lock releases it, so this lock succeeds.
    EXPECT_TRUE(mutex.lock(30000));
    shm::NamedMutex second(name);
    // A second NamedMutex object on the same name in this process cannot take a lock the first
    // object holds.
    EXPECT_FALSE(second.lock(0)) << "not recursive, even inside one program";
}
