// Runs the tests linked with it with their folders on the stand-in network share
// (tests/fakes/share): every operation there, POSIX locks included, goes through FUSE to a
// local folder with a delay, and another process (tables_peer) writes through the same mount.
// Where FUSE cannot be mounted (no /dev/fuse, not root) every test is skipped with the reason.
// The cases carry the names of test_tables' own, so ctest names them "OnShare.<case>"
// (tests/platform/tables/CMakeLists.txt).
#include "tests/fakes/share/delayed_share.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

class OnTheShare : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (const QString reason = fakes::DelayedShare::unavailable(); !reason.isEmpty()) {
            testing_support::skipEveryTest("the stand-in share cannot be mounted here: " + reason.toStdString());
            return;
        }
        const QString backing = testing_support::makeTempDir();
        const QString mountPoint = testing_support::makeTempDir();
        // Cached reads: the layer's WAL cases map the -shm file, which an uncached FUSE file
        // cannot be. Locks and every other operation still go to the backing folder.
        // A short delay: these tests are about what is seen, not how fast (bench_share times).
        ASSERT_TRUE(m_share.mount(backing, mountPoint, 50, true)) << m_share.error().toStdString();
        m_mounted = true;
        m_oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(mountPoint));
        ASSERT_EQ(QDir::tempPath(), QDir(mountPoint).absolutePath());
    }
    void TearDown() override
    {
        if (!m_mounted)
            return;
        if (m_oldTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTemp);
        m_share.unmount();
    }

private:
    fakes::DelayedShare m_share;
    bool m_mounted = false;
    QByteArray m_oldTemp;
};

[[maybe_unused]] ::testing::Environment* const onTheShare = ::testing::AddGlobalTestEnvironment(new OnTheShare);

} // namespace
