// What a failing disk, a text-mode copy or a hostile local user does to the write journal never
// writes a call-in twice nor touches another file: another program is killed after its host
// write, the journal is damaged (or a link takes its place, or a change to it was cut short by a
// full disk), and the next pass writes each call-in to the host once; call-ins with the same
// values stay two call-ins.
#include "tests/callin/callin_test_support.h"
#include "tests/support/case_names.h"

#include "callin/write_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ostream>

using callintest::CallInEngineTest;
using fixtures::CallIn;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

using callintest::hostCountByEmployee;
using callintest::journalEntries;
using callintest::killAPassAfterItsFirstHostWrite;
using callintest::waiting;

const QString foundThroughItsEntry = QStringLiteral("Call-in already on the host; removing the local record");
const QString foundByItsValues =
    QStringLiteral("Call-in found on the host by its values (the write journal was damaged)");

// ---- damage to the entry of a call-in already on the host ---------------------------------------

// Each line's end as a text-mode copy (or an editor) leaves it.
QByteArray withCrLf(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    return copy.replace("\n", "\r\n");
}

// A block of zeros over the whole file, its line ends included.
QByteArray zeroed(const QByteArray& bytes)
{
    return QByteArray(bytes.size(), '\0');
}

// Each line padded with blanks past the longest line read.
QByteArray padded(const QByteArray& bytes)
{
    QByteArray result;
    for (const QByteArray& line : bytes.split('\n'))
        if (!line.isEmpty())
            result += line + QByteArray(callin::WriteJournal::maxLineBytes, ' ') + '\n';
    return result;
}

// One byte of the entry changed: its check no longer fits.
QByteArray oneByteChanged(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    copy[copy.size() / 2] = copy[copy.size() / 2] == 'x' ? 'y' : 'x';
    return copy;
}

struct EntryDamageCase {
    const char* name;
    QByteArray (*damage)(const QByteArray& journal);
};

class EntryDamageTest : public CallInEngineTest, public ::testing::WithParamInterface<EntryDamageCase> {};

} // namespace

// Another program is killed after writing call-in 12 to the host, before deleting it locally;
// then its journal entry is damaged. The next pass finds 12 on the host all the same (through its
// entry, or by its values when the entry is lost), writes 13, and leaves the journal empty.
TEST_P(EntryDamageTest, NextPassWritesEachCallInOnce)
{
    ASSERT_NO_FATAL_FAILURE(killAPassAfterItsFirstHostWrite(*m_tree));
    const QString journal = m_engine->journalFile();
    ASSERT_EQ(journalEntries(journal), 1);
    testing_support::writeFile(journal, GetParam().damage(testing_support::readFile(journal)));

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_TRUE(textsOf(tgmsgLogMsgWithDesc).contains(foundThroughItsEntry)) << dump().toStdString();
    EXPECT_EQ(QFileInfo(journal).size(), 0);

    // The call-ins the damage could concern are settled: the next one is written without a
    // word about the journal.
    m_messages.clear();
    m_tree->addCallIn(waiting(14, 10));
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}, {14, 1}}));
    EXPECT_FALSE(dump().contains(QStringLiteral("journal"))) << dump().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Damages, EntryDamageTest,
                         ::testing::Values(EntryDamageCase{"LineEndsTurnedIntoCrLf", withCrLf},
                                           EntryDamageCase{"EntryZeroed", zeroed},
                                           EntryDamageCase{"EntryPaddedPastTheLongestLine", padded},
                                           EntryDamageCase{"OneByteOfTheEntryChanged", oneByteChanged}),
                         testing_support::caseName);

// A pass that finds the damage and dies before it reaches the call-in the lost entry was for
// (here: it writes an older call-in first and is killed after that host write) leaves the damage
// to the next program, although it rewrote the journal without the lines it left out.
TEST_F(CallInEngineTest, DamageSeenByAProgramKilledBeforeItSettlesIsLeftToTheNext)
{
    ASSERT_NO_FATAL_FAILURE(killAPassAfterItsFirstHostWrite(*m_tree));
    const QString journal = m_engine->journalFile();
    testing_support::writeFile(journal, zeroed(testing_support::readFile(journal)));
    // A call-in that arrived before the others (a call handler passing on calls it held back).
    CallIn older = waiting(11, 30);
    older.activityDate = EncodeDate(2024, 3, 4);
    older.activityTime = EncodeTime(8, 0, 0, 0);
    m_tree->addCallIn(older);
    ASSERT_NO_FATAL_FAILURE(callintest::killPeerPassAt(*m_tree, QStringLiteral("posted")));
    ASSERT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{11, 1}, {12, 1}}));

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{11, 1}, {12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_TRUE(textsOf(tgmsgLogMsgWithDesc).contains(foundByItsValues)) << dump().toStdString();
    EXPECT_EQ(QFileInfo(journal).size(), 0);
}

// ---- a change cut short by a full disk ------------------------------------------------------------

// Another program's disk fills up as it removes the entry of call-in 11 (the change fails part
// way); with room again it writes 12 to the host and is killed before deleting it locally. The
// entry of 12 was not joined to what the failed change left: the next pass finds 12 on the host.
// (The journal holds a third entry meanwhile, of call-in 13, whose host write was refused
// earlier: the removal is an appended line, not the file emptied.)
TEST_F(CallInEngineTest, ChangeCutShortByAFullDiskDoesNotSpoilTheNextEntry)
{
    m_tree->addCallIn(waiting(13, 10));
    {
        callintest::LockHolder lock(m_tree->hostTable(QStringLiteral("VynlineMaster")));
        testing_support::LinePeer refused(QStringLiteral("callin_peer"), {m_tree->host(), m_tree->local()});
        ASSERT_EQ(refused.send(QStringLiteral("pass")), QStringLiteral("done"));
        refused.quit();
    }
    ASSERT_EQ(journalEntries(m_engine->journalFile()), 1);
    ASSERT_TRUE(m_tree->hostRows(QStringLiteral("VynlineMaster")).isEmpty());
    // Two call-ins that arrived before it.
    for (const qint32 empId : {11, 12}) {
        CallIn c = waiting(empId, empId - 11);
        c.activityDate = EncodeDate(2024, 3, 4);
        c.activityTime = EncodeTime(8, empId - 11, 0, 0);
        m_tree->addCallIn(c);
    }

    testing_support::LinePeer peer(QStringLiteral("callin_peer"), {m_tree->host(), m_tree->local()});
    ASSERT_EQ(peer.send(QStringLiteral("pause both")), QStringLiteral("pausing"));
    ASSERT_EQ(peer.send(QStringLiteral("pass")), QStringLiteral("posted"));
    ASSERT_EQ(peer.send(QStringLiteral("go")), QStringLiteral("deleted"));
    // Ten bytes free: the removal of 11's entry fails part way, and is reported.
    ASSERT_EQ(peer.send(QStringLiteral("full 10")), QStringLiteral("full"));
    ASSERT_EQ(peer.send(QStringLiteral("go")), QStringLiteral("posted"));
    peer.kill();
    ASSERT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{11, 1}, {12, 1}}));
    ASSERT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 2);

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{11, 1}, {12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_TRUE(textsOf(tgmsgLogMsgWithDesc).contains(foundThroughItsEntry)) << dump().toStdString();
    EXPECT_TRUE(textsOf(tgmsgLogFailMsg).filter(QStringLiteral("Write journal")).isEmpty()) << dump().toStdString();
}

// ---- a link in the journal's place ----------------------------------------------------------------

namespace {

const QByteArray notes = "The dispatcher's own notes.\n";

struct JournalLinkCase {
    const char* name;
    bool targetExists;
};

class JournalLinkTest : public CallInEngineTest, public ::testing::WithParamInterface<JournalLinkCase> {};

} // namespace

// A link at the journal's name (to a file of the user's, or to nothing) is refused like a journal
// that cannot be read: each pass stops before any host write with one line naming the file and
// the cause, and the file linked to is never read, written, emptied or made. Once the journal is
// back, the next pass writes each call-in once.
TEST_P(JournalLinkTest, StopsEveryPassAndTouchesNothingThroughIt)
{
    ASSERT_NO_FATAL_FAILURE(killAPassAfterItsFirstHostWrite(*m_tree));
    const QString journal = m_engine->journalFile();
    const QString aside = journal + QStringLiteral(".aside");
    ASSERT_TRUE(QFile::rename(journal, aside));
    const QString target = testing_support::makeTempDir() + QStringLiteral("/notes.txt");
    if (GetParam().targetExists)
        testing_support::writeFile(target, notes);
    ASSERT_TRUE(QFile::link(target, journal));

    for (int pass = 0; pass < 2; ++pass) {
        m_messages.clear();
        m_engine->AutoUpdateNuvFromLocalVynDb();
        EXPECT_EQ(textsOf(tgmsgLogFailMsg),
                  QStringList{QStringLiteral("Call-in processing skipped: cannot read the write journal ")
                              + QDir::toNativeSeparators(journal) + QStringLiteral(": it is a symbolic link")})
            << dump().toStdString();
        EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
        EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 2);
        EXPECT_EQ(m_dm->ReadTimesCounter, 0);
    }
    EXPECT_TRUE(QFileInfo(journal).isSymLink());
    EXPECT_EQ(QFileInfo::exists(target), GetParam().targetExists);
    EXPECT_EQ(testing_support::readFile(target), GetParam().targetExists ? notes : QByteArray());

    ASSERT_TRUE(QFile::remove(journal));
    ASSERT_TRUE(QFile::rename(aside, journal));
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_EQ(testing_support::readFile(target), GetParam().targetExists ? notes : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Links, JournalLinkTest,
                         ::testing::Values(JournalLinkCase{"ToAFileOfTheUsers", true},
                                           JournalLinkCase{"Dangling", false}),
                         testing_support::caseName);

// ---- two call-ins with the same values ------------------------------------------------------------

// The same call posted twice: another program writes the first to the host and is killed, and the
// journal is damaged. The first is found on the host, the second is written: two host rows.
TEST_F(CallInEngineTest, TwoIdenticalCallInsStayTwoWhenTheFirstOnesEntryIsLost)
{
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(12, 0));
    ASSERT_NO_FATAL_FAILURE(callintest::killPeerPassAt(*m_tree, QStringLiteral("posted")));
    ASSERT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    const QString journal = m_engine->journalFile();
    testing_support::writeFile(journal, zeroed(testing_support::readFile(journal)));

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 2}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_EQ(textsOf(tgmsgLogMsgWithDesc).count(foundByItsValues), 1) << dump().toStdString();
}

// A call-in identical to one whose host row was written before it arrived (the guard called twice
// within the minute) is another call-in, also while the journal is damaged: here the entry lost is
// that of call-in 13, written by the same program after the first call of 12.
TEST_F(CallInEngineTest, IdenticalCallInThatArrivedAfterTheFirstWasWrittenIsWrittenToo)
{
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(13, 5));
    {
        testing_support::LinePeer peer(QStringLiteral("callin_peer"), {m_tree->host(), m_tree->local()});
        ASSERT_EQ(peer.send(QStringLiteral("at 2024-03-04 10:00:00")), QStringLiteral("clock set"));
        ASSERT_EQ(peer.send(QStringLiteral("pause")), QStringLiteral("pausing"));
        ASSERT_EQ(peer.send(QStringLiteral("pass")), QStringLiteral("posted"));
        ASSERT_EQ(peer.send(QStringLiteral("go")), QStringLiteral("posted"));
        peer.kill();
    }
    ASSERT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}}));
    CallIn again = waiting(12, 0);
    again.activityDate = EncodeDate(2024, 3, 4);
    again.activityTime = EncodeTime(10, 15, 0, 0);
    m_tree->addCallIn(again);
    const QString journal = m_engine->journalFile();
    testing_support::writeFile(journal, zeroed(testing_support::readFile(journal)));

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 2}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_EQ(textsOf(tgmsgLogMsgWithDesc).count(foundByItsValues), 1) << dump().toStdString();
}
