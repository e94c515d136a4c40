// The single-instance lock: one holder at a time, free again once given up; no lock without a
// private runtime folder.
#include "teamlink/single_instance.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

using Result = teamlink::InstanceLock::Result;

TEST(InstanceLock, OneHolderAtATimeAndFreeOnceGivenUp)
{
    teamlink::InstanceLock first;
    teamlink::InstanceLock second;
    ASSERT_EQ(first.acquire(), Result::Acquired) << first.problem().toStdString();
    EXPECT_TRUE(first.held());
    EXPECT_EQ(second.acquire(), Result::HeldElsewhere);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(first.acquire(), Result::Acquired) << "taking it again keeps it";

    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.acquire(), Result::Acquired);
    EXPECT_EQ(first.acquire(), Result::HeldElsewhere);
    // The file is the user's own, closed to everybody else.
    EXPECT_EQ(QFile::permissions(teamlink::InstanceLock::path()) & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST(InstanceLock, WithoutAPrivateRuntimeFolderThereIsNoLockAndItSaysWhy)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QString runtime = testing_support::makeTempDir();
    const QString open = runtime + QStringLiteral("/mavo-teamlink");
    ASSERT_TRUE(QDir().mkpath(open));
    // Others may write into the lock's folder: a lock there could be taken by anybody.
    ASSERT_TRUE(QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    teamlink::InstanceLock lock;
    EXPECT_EQ(lock.acquire(), Result::Unavailable);
    EXPECT_FALSE(lock.problem().isEmpty());
    EXPECT_FALSE(lock.held());
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
