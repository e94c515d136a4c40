// A test program that the tests of tests/runs run to see what a test program reports at its
// end: its cases leave things behind, or not, and its global environment may skip.
//   SAMPLE_ENVIRONMENT=skip-every-test   the environment skips every case the proper way
//   SAMPLE_ENVIRONMENT=gtest-skip        the environment skips with GTEST_SKIP, which
//                                        test_main refuses
// Each case prints what it left: "process <pid>" (a program that runs on whatever happens to
// its parent), "holder <pid>" and "block <system name>" (a program holding a block while its
// input stays open, that is while this program runs), "killed-block <system name>" (its
// holder killed), "file <path>".
#include "platform/shm/shm.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <cstdio>

namespace {

class SampleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const QByteArray mode = qgetenv("SAMPLE_ENVIRONMENT");
        if (mode == "skip-every-test") {
            testing_support::skipEveryTest("nothing to sample here");
            return;
        }
        if (mode == "gtest-skip")
            GTEST_SKIP() << "nothing to sample here";
    }
};

[[maybe_unused]] ::testing::Environment* const sampleEnvironment =
    ::testing::AddGlobalTestEnvironment(new SampleEnvironment);

// The processes left running, never deleted (reachable from here, so no leak check names them).
QList<QProcess*> kept;

void say(const char* what, const QString& value)
{
    std::printf("%s %s\n", what, qPrintable(value));
    std::fflush(stdout);
}

// Leaves a process, a block held by a process that keeps running, a block whose holder was
// killed, and a file beside a temporary folder.
void leaveThings()
{
    // The processes run on when the case ends.
    auto* sleeping = kept.emplace_back(new QProcess);
    sleeping->start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(sleeping->waitForStarted(30000));
    say("process", QString::number(sleeping->processId()));

    testing_support::LinePeer killed(QStringLiteral("shm_peer"));
    ASSERT_EQ(killed.send(QStringLiteral("open sample-killed 16")), QStringLiteral("open created 16"));
    killed.kill();
    say("killed-block", QString::fromLatin1(shm::systemName(QStringLiteral("sample-killed"))));

    auto* running = kept.emplace_back(new QProcess);
    running->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running->start(testing_support::helperProgram(QStringLiteral("shm_peer")), QStringList());
    ASSERT_TRUE(running->waitForStarted(30000));
    running->write("open sample-held 16\n");
    ASSERT_TRUE(running->waitForReadyRead(30000));
    ASSERT_EQ(running->readLine().trimmed(), QByteArray("open created 16"));
    say("holder", QString::number(running->processId()));
    say("block", QString::fromLatin1(shm::systemName(QStringLiteral("sample-held"))));

    const QString beside = testing_support::makeTempDir() + QStringLiteral(".lock");
    testing_support::writeFile(beside, "left");
    say("file", beside);
}

} // namespace

TEST(Sample, LeavesNothing)
{
    testing_support::LinePeer peer(QStringLiteral("shm_peer"));
    EXPECT_EQ(peer.send(QStringLiteral("open sample-clean 16")), QStringLiteral("open created 16"));
    testing_support::writeFile(testing_support::makeTempDir() + QStringLiteral("/inside"), "kept inside");
}

TEST(Sample, LeavesAProcessABlockAndAFile)
{
    leaveThings();
}

TEST(Sample, LeavesThemAndIsKilled)
{
    leaveThings();
    std::raise(SIGKILL);
}
