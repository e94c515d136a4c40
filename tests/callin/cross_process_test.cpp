// A call-in reaches the host exactly once, whatever other programs do to the files, when the
// program dies between writing the host row and deleting the local one or just after, when the
// journal cannot be changed, is damaged or cannot be read, and when two programs work on one
// local folder at once.
#include "tests/callin/callin_test_support.h"
#include "tests/support/case_names.h"

#include "callin/write_journal.h"
#include "platform/tables/session.h"
#include "settings/glb/call_processing.h"
#include "tests/support/disk_calls.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <cerrno>

#include <memory>
#include <ostream>

using callintest::CallInEngineTest;
using callintest::LockHolder;
using fixtures::CallIn;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

using callintest::hostCountByEmployee;
using callintest::journalEntries;
using callintest::killAPassAfterItsFirstHostWrite;
using callintest::waiting;

// "<employee> <local call time>" of each host row, in the host's order.
QStringList hostCallIns(const fixtures::CallInTree& tree)
{
    QStringList calls;
    for (const QVariantMap& row : tree.hostRows(QStringLiteral("VynlineMaster")))
        calls << row.value("EmpId").toString() + QLatin1Char(' ') + row.value("LocalCalledInTime").toString();
    return calls;
}

QString callInKey(const CallIn& c)
{
    return QString::number(c.empId) + QLatin1Char(' ') + QString::number(fixtures::CallInTree::storedTime(c.localTime));
}

// Makes a file immutable (not even its owner may change or remove it) until the object goes.
class Immutable {
public:
    static bool available(const QString& folder)
    {
        const QString probe = folder + QStringLiteral("/immutable-probe");
        testing_support::writeFile(probe, "x");
        const bool ok = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), probe}) == 0;
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), probe});
        QFile::remove(probe);
        return ok;
    }
    void set(const QString& file)
    {
        m_file = file;
        EXPECT_EQ(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), file}), 0);
    }
    void clear()
    {
        if (!m_file.isEmpty())
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_file});
        m_file.clear();
    }
    ~Immutable() { clear(); }

private:
    QString m_file;
};

const QString alreadyOnHost = QStringLiteral("Call-in already on the host; removing the local record");
const QString entryDropped = QStringLiteral("Write journal entry of an earlier call-in with this local key dropped");

} // namespace

TEST_F(CallInEngineTest, LockedHostTableLeavesCallInsUnharmedAndTheNextPassWritesThemOnce)
{
    tb::setBusyTimeout(300);
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(13, 5));
    const QList<QVariantMap> before = m_tree->localRows(QStringLiteral("LocalVYNMaster"));

    {
        LockHolder lock(m_tree->hostTable(QStringLiteral("VynlineMaster")));
        m_engine->AutoUpdateNuvFromLocalVynDb();

        EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")), before);
        EXPECT_TRUE(m_tree->hostRows(QStringLiteral("VynlineMaster")).isEmpty());
        EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Error Posting to VynMast Database")});
        // The call-in itself is not scheduled (no week file): only the host write fails.
        const QStringList failures =
            textsOf(tgmsgLogFailMsgWithDesc).filter(QStringLiteral("Exception Error in WriteToVynMast"));
        ASSERT_EQ(failures.size(), 1) << dump().toStdString();
        EXPECT_TRUE(failures.first().startsWith(QStringLiteral("Exception Error in WriteToVynMast (Post): ")));
        EXPECT_TRUE(failures.first().contains(QStringLiteral("84"))) << failures.first().toStdString();
        // One row tried, then the pass ended: it does not spin on the locked file.
        EXPECT_EQ(textsOf(tgmsgDisplayStatusAndLog),
                  QStringList{QStringLiteral("Auto Schedules Updates ended due to error(s)1 record(s) processed")});
        EXPECT_EQ(m_dm->ReadTimesCounter, 1);
    }

    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

TEST_F(CallInEngineTest, ProgramKilledBetweenHostWriteAndLocalDeleteNeverWritesTwice)
{
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(13, 5));

    ASSERT_NO_FATAL_FAILURE(callintest::killPeerPassAt(*m_tree, QStringLiteral("posted")));
    ASSERT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    ASSERT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 2);

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_TRUE(textsOf(tgmsgLogMsgWithDesc)
                    .contains(QStringLiteral("Call-in already on the host; removing the local record")));
    // The host row of the first call-in is the one the killed program wrote.
    EXPECT_EQ(m_tree->hostRows(QStringLiteral("VynlineMaster")).first().value("VYNActyHandlerID").toString(),
              QStringLiteral("PEER1"));
    EXPECT_EQ(journalEntries(m_engine->journalFile()), 0);
    // The killed program's folder lock went with it.
    EXPECT_TRUE(textsOf(tgmsgLogMsg).filter(QStringLiteral("skipped")).isEmpty());
}

TEST_F(CallInEngineTest, FailedLocalDeleteIsRetriedAloneByTheNextPass)
{
    tb::setBusyTimeout(300);
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(13, 5));
    std::unique_ptr<LockHolder> lock;
    m_engine->setStepHook([&](callin::Engine::Step) {
        if (!lock)
            lock = std::make_unique<LockHolder>(m_tree->localTable(QStringLiteral("LocalVYNMaster")));
    });

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 2);
    EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Error Deleting VynMast Database record")});
    EXPECT_EQ(m_dm->ReadTimesCounter, 1);

    lock.reset();
    m_engine->setStepHook({});
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

TEST_F(CallInEngineTest, JournalEntryOfARowDeletedMeanwhileIsForgotten)
{
    const qint64 first = m_tree->addCallIn(waiting(12, 0));
    m_engine->setStepHook([&](callin::Engine::Step) {
        // Another program removes the row after the host write.
        fixtures::Peer(m_tree->localTable(QStringLiteral("LocalVYNMaster")))
            .exec(QStringLiteral("DELETE FROM data WHERE rowid = ?1"), {first});
    });
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    EXPECT_TRUE(textsOf(tgmsgLogMsgWithDesc).contains(QStringLiteral("Could not locate Local VYN ID for Deletion")));
    EXPECT_EQ(journalEntries(m_engine->journalFile()), 0);
}

// The week schedule's steps, after which the journal file cannot be written: a folder takes
// its place while the call-in is in hand.
class JournalBlockedInTheRow : public callin::WeekScheduleMatcher {
public:
    explicit JournalBlockedInTheRow(const QString& journal) : m_journal(journal) {}
    bool BestGuessTimeZoneCalc(callin::Engine& engine) override
    {
        EXPECT_TRUE(QDir().mkpath(m_journal));
        return WeekScheduleMatcher::BestGuessTimeZoneCalc(engine);
    }

private:
    QString m_journal;
};

TEST_F(CallInEngineTest, NoHostWriteWithoutItsJournalEntry)
{
    m_tree->addCallIn(waiting(12, 0));
    m_engine->setMatcher(std::make_unique<JournalBlockedInTheRow>(m_engine->journalFile()));

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_TRUE(m_tree->hostRows(QStringLiteral("VynlineMaster")).isEmpty());
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);
    EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Error Posting to VynMast Database")});
    EXPECT_EQ(m_dm->ReadSuccTimesCounter, 0);

    ASSERT_TRUE(QDir(m_engine->journalFile()).removeRecursively());
    m_engine->setMatcher({});
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
}

// The journal could be written when the host write failed, but no longer when the next pass
// wants to forget that write: the call-in waits, reported like any refused host write, and no
// error escapes the pass.
TEST_F(CallInEngineTest, JournalThatCannotBeClearedKeepsTheCallInAndEndsThePassCleanly)
{
    tb::setBusyTimeout(300);
    m_tree->addCallIn(waiting(12, 0));
    {
        LockHolder lock(m_tree->hostTable(QStringLiteral("VynlineMaster")));
        m_engine->AutoUpdateNuvFromLocalVynDb();
    }
    const QString journal = m_engine->journalFile();
    ASSERT_TRUE(QFile::exists(journal));
    // An immutable file: not even its owner may remove or replace it.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), journal}) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    struct Mutable {
        QString file;
        ~Mutable()
        {
            if (QFile::exists(file))
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
        }
    } mutableAgain{journal};
    m_messages.clear();

    EXPECT_NO_THROW(m_engine->AutoUpdateNuvFromLocalVynDb());
    EXPECT_TRUE(m_tree->hostRows(QStringLiteral("VynlineMaster")).isEmpty());
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);
    EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Error Posting to VynMast Database")})
        << dump().toStdString();

    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), journal});
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

// A journal holding no entry (a write cut short before its line was whole): the call-in goes.
TEST_F(CallInEngineTest, JournalOfATornLineAloneLetsTheCallInGoOnce)
{
    m_tree->addCallIn(waiting(12, 0));
    testing_support::writeFile(m_engine->journalFile(), "{not json");
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_EQ(textsOf(tgmsgLogFailMsg).filter(QStringLiteral("Write journal")),
              QStringList{QStringLiteral("Write journal ") + m_engine->journalFile()
                          + QStringLiteral(", line 1: left out, cut short at the end of the file")});
}

// ---- a damaged journal never lets a call-in reach the host twice ---------------------------------

// An entry for a local key no row has (removed long ago, or written by another folder's pass).
QByteArray lineOfAnotherCallIn(qint32 localVynId)
{
    callin::JournalEntry e;
    e.localVynId = localVynId;
    e.empId = 99;
    e.callType = 1;
    e.handlerId = QStringLiteral("OTHER");
    return callin::WriteJournal::entryLine(e);
}

QByteArray lineWithAWrongCheck()
{
    QByteArray line = lineOfAnotherCallIn(900000);
    line[0] = line[0] == '0' ? '1' : '0';
    return line;
}

QByteArray pastOneMegabyte()
{
    QByteArray bytes;
    for (qint32 id = 900000; bytes.size() <= 1024 * 1024; ++id)
        bytes += lineOfAnotherCallIn(id);
    return bytes;
}

QByteArray lineOfTwoMegabytes()
{
    return QByteArray(2 * 1024 * 1024, 'x') + '\n';
}

namespace {

struct JournalDamageCase {
    const char* name;
    QByteArray (*before)(); // what is put in front of the killed program's entry
    QString logged;         // the end of the one line the next pass logs about it
};

QString entriesPastOneMegabyte()
{
    // Those put in front, and the killed program's own.
    return QStringLiteral("entries in it: %1").arg(pastOneMegabyte().count('\n') + 1);
}

class DamagedJournalTest : public CallInEngineTest, public ::testing::WithParamInterface<JournalDamageCase> {};

} // namespace

// A program is killed after its host write, before its local delete; then its journal is
// damaged: the next pass finds the entry all the same, says once what it left out, and writes
// each call-in to the host once.
TEST_P(DamagedJournalTest, NextPassWritesEachCallInOnce)
{
    ASSERT_NO_FATAL_FAILURE(killAPassAfterItsFirstHostWrite(*m_tree));
    const QString journal = m_engine->journalFile();
    ASSERT_EQ(journalEntries(journal), 1);
    testing_support::writeFile(journal, GetParam().before() + testing_support::readFile(journal));

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_TRUE(textsOf(tgmsgLogMsgWithDesc).contains(alreadyOnHost)) << dump().toStdString();
    const QStringList aboutJournal = textsOf(tgmsgLogFailMsg).filter(QStringLiteral("Write journal"));
    ASSERT_EQ(aboutJournal.size(), 1) << dump().toStdString();
    EXPECT_TRUE(aboutJournal.first().startsWith(QStringLiteral("Write journal ") + journal))
        << aboutJournal.first().toStdString();
    EXPECT_TRUE(aboutJournal.first().endsWith(GetParam().logged)) << aboutJournal.first().toStdString();
    EXPECT_EQ(QFileInfo(journal).size(), 0);

    // Said once: what was left out is gone from the file.
    m_messages.clear();
    m_tree->addCallIn(waiting(14, 10));
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}, {14, 1}}));
    EXPECT_TRUE(textsOf(tgmsgLogFailMsg).filter(QStringLiteral("Write journal")).isEmpty()) << dump().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedJournalTest,
    ::testing::Values(JournalDamageCase{"LineWithAWrongCheckBeforeTheEntry", lineWithAWrongCheck,
                                        QStringLiteral(", line 1: left out, its check does not match")},
                      JournalDamageCase{"GrownPastOneMegabyte", pastOneMegabyte, entriesPastOneMegabyte()},
                      JournalDamageCase{"OneLineOfTwoMegabytes", lineOfTwoMegabytes,
                                        QStringLiteral(", line 1: left out, longer than 16384 bytes")}),
    testing_support::caseName);

// What keeps the journal from being read while it lives.
using Blocked = std::shared_ptr<void>;

Blocked folderInItsPlace(const QString& journal)
{
    const QString aside = journal + QStringLiteral(".aside");
    EXPECT_TRUE(QFile::rename(journal, aside));
    EXPECT_TRUE(QDir().mkpath(journal));
    return Blocked(nullptr, [journal, aside](void*) {
        EXPECT_TRUE(QDir().rmdir(journal));
        EXPECT_TRUE(QFile::rename(aside, journal));
    });
}

Blocked readError(const QString& journal)
{
    return std::make_shared<disk_calls::FailingReads>(disk_calls::canonical(journal), EIO);
}

struct UnreadableJournalCase {
    const char* name;
    Blocked (*block)(const QString& journal);
    const char* reason; // as the log line gives it
};

void PrintTo(const UnreadableJournalCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnreadableJournalPassTest : public CallInEngineTest,
                                  public ::testing::WithParamInterface<UnreadableJournalCase> {};

// A journal that cannot be read at all stops every pass before it writes anything, with one log
// line each, until it can be read.
TEST_P(UnreadableJournalPassTest, StopsThePassUntilItCanBeRead)
{
    ASSERT_NO_FATAL_FAILURE(killAPassAfterItsFirstHostWrite(*m_tree));
    const QString journal = m_engine->journalFile();
    {
        const Blocked blocked = GetParam().block(journal);
        for (int pass = 0; pass < 2; ++pass) {
            m_messages.clear();
            m_engine->AutoUpdateNuvFromLocalVynDb();
            EXPECT_EQ(textsOf(tgmsgLogFailMsg),
                      QStringList{QStringLiteral("Call-in processing skipped: cannot read the write journal ")
                                  + QDir::toNativeSeparators(journal) + QStringLiteral(": ")
                                  + QString::fromUtf8(GetParam().reason)})
                << dump().toStdString();
            EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
            EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 2);
            EXPECT_EQ(m_dm->ReadTimesCounter, 0);
            EXPECT_TRUE(QFileInfo::exists(journal));
        }
    }

    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_TRUE(textsOf(tgmsgLogMsgWithDesc).contains(alreadyOnHost)) << dump().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Journals, UnreadableJournalPassTest,
                         ::testing::Values(UnreadableJournalCase{"FolderInItsPlace", folderInItsPlace,
                                                                 "it is a folder"},
                                           UnreadableJournalCase{"ReadError", readError, "Input/output error"}),
                         [](const ::testing::TestParamInfo<UnreadableJournalCase>& info) { return info.param.name; });

// ---- an entry is trusted only for the call-in it was written for -------------------------------

namespace {

struct FreedKeyCase {
    const char* name;
    CallIn next; // the call-in that gets the local key given out again
};

class FreedKeyTest : public CallInEngineTest, public ::testing::WithParamInterface<FreedKeyCase> {};

} // namespace

CallIn importedAgain()
{
    // The same call-in as the first one (the same file imported again), arrived later.
    CallIn c = waiting(12, 0);
    c.activityDate = EncodeDate(2024, 3, 4);
    c.activityTime = EncodeTime(10, 29, 0, 0);
    return c;
}

// The program stops right after deleting the local row, before it removes the journal entry;
// the next call-in takes the freed local key and must reach the host all the same.
TEST_P(FreedKeyTest, StopAfterTheLocalDeleteThenANewCallInWithTheFreedKey)
{
    const qint64 firstKey = m_tree->addCallIn(waiting(12, 0));
    ASSERT_NO_FATAL_FAILURE(callintest::killPeerPassAt(*m_tree, QStringLiteral("deleted")));
    ASSERT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    ASSERT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    ASSERT_EQ(journalEntries(m_engine->journalFile()), 1);
    ASSERT_EQ(m_tree->addCallIn(GetParam().next), firstKey);

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCallIns(*m_tree), (QStringList{callInKey(waiting(12, 0)), callInKey(GetParam().next)}))
        << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_FALSE(textsOf(tgmsgLogMsgWithDesc).contains(alreadyOnHost)) << dump().toStdString();
    EXPECT_EQ(textsOf(tgmsgLogMsgWithDesc).count(entryDropped), 1);
    EXPECT_EQ(journalEntries(m_engine->journalFile()), 0);
}

INSTANTIATE_TEST_SUITE_P(CallIns, FreedKeyTest,
                         ::testing::Values(FreedKeyCase{"AnotherEmployee", waiting(13, 7)},
                                           FreedKeyCase{"SameCallInImportedAgain", importedAgain()}),
                         testing_support::caseName);

// The journal entry cannot be removed after the local delete (the file refuses every change):
// the next call-in with the freed key is not taken for the first one. While the journal stays
// unchangeable, that call-in cannot be written either and waits; then it goes, once.
TEST_F(CallInEngineTest, JournalThatCannotBeRemovedThenANewCallInWithTheFreedKey)
{
    if (!Immutable::available(m_tree->local()))
        GTEST_SKIP() << "chattr +i is not available here";
    const qint64 firstKey = m_tree->addCallIn(waiting(12, 0));
    Immutable immutable;
    m_engine->setStepHook([&](callin::Engine::Step step) {
        if (step == callin::Engine::Step::LocalRowDeleted)
            immutable.set(m_engine->journalFile());
    });

    m_engine->AutoUpdateNuvFromLocalVynDb();
    m_engine->setStepHook({});
    ASSERT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    ASSERT_EQ(textsOf(tgmsgLogFailMsg).filter(QStringLiteral("Exception Error in WriteToVynMast (Journal)")).size(), 1)
        << dump().toStdString();
    ASSERT_EQ(journalEntries(m_engine->journalFile()), 1);
    ASSERT_EQ(m_tree->addCallIn(waiting(13, 7)), firstKey);
    m_messages.clear();

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    EXPECT_FALSE(textsOf(tgmsgLogMsgWithDesc).contains(alreadyOnHost)) << dump().toStdString();
    EXPECT_EQ(textsOf(tgmsgLogMsgWithDesc).count(entryDropped), 1);
    EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Error Posting to VynMast Database")});

    immutable.clear();
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCallIns(*m_tree), (QStringList{callInKey(waiting(12, 0)), callInKey(waiting(13, 7))}))
        << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_EQ(journalEntries(m_engine->journalFile()), 0);
}

// Two identical waiting call-ins (the same call posted twice), the host table locked while the
// second is posted: the next pass does not take the first one's host row for the second. The
// test's clock stands still, so both writes also fall on the same millisecond.
TEST_F(CallInEngineTest, TwoIdenticalCallInsWithTheHostLockedForTheSecondBothReachTheHost)
{
    tb::setBusyTimeout(300);
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(12, 0));
    std::unique_ptr<LockHolder> lock;
    m_engine->setStepHook([&](callin::Engine::Step step) {
        if (step == callin::Engine::Step::HostRowPosted && !lock)
            lock = std::make_unique<LockHolder>(m_tree->hostTable(QStringLiteral("VynlineMaster")));
    });

    m_engine->AutoUpdateNuvFromLocalVynDb();
    m_engine->setStepHook({});
    lock.reset();
    ASSERT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    ASSERT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);
    ASSERT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Error Posting to VynMast Database")});

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 2}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_FALSE(textsOf(tgmsgLogMsgWithDesc).contains(alreadyOnHost)) << dump().toStdString();
    const QList<QVariantMap> host = m_tree->hostRows(QStringLiteral("VynlineMaster"));
    EXPECT_NE(host.at(0).value("ActivityTime"), host.at(1).value("ActivityTime"));
}

// ---- one program at a time on a local folder ------------------------------------------------------

// Another program is in the middle of a pass: this one's pass and scan skip their turn with one
// line each and touch nothing; once the other is done, everything is on the host once.
TEST_F(CallInEngineTest, PassAndScanSkipWhileAnotherProgramIsAtWorkOnTheFolder)
{
    callintest::RuleSettings rules;
    GlbEnableSendSMS = true;
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(13, 5));
    testing_support::LinePeer peer(QStringLiteral("callin_peer"), {m_tree->host(), m_tree->local()});
    ASSERT_EQ(peer.send(QStringLiteral("pause")), QStringLiteral("pausing"));
    ASSERT_EQ(peer.send(QStringLiteral("pass")), QStringLiteral("posted"));

    m_engine->AutoUpdateNuvFromLocalVynDb();
    m_engine->CheckSchForNoCallIn();

    const QString folder = QDir::toNativeSeparators(m_tree->local());
    EXPECT_EQ(
        textsOf(tgmsgLogMsg).filter(QStringLiteral("skipped")),
        (QStringList{
            QStringLiteral("Call-in processing skipped: another program is at work on the call-ins of ") + folder,
            QStringLiteral("Missed call-in scan skipped: another program is at work on the call-ins of ") + folder}))
        << dump().toStdString();
    EXPECT_EQ(m_dm->ReadTimesCounter, 0);
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 2);
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));

    EXPECT_EQ(peer.send(QStringLiteral("go")), QStringLiteral("posted"));
    EXPECT_EQ(peer.send(QStringLiteral("go")), QStringLiteral("done"));
    peer.quit();
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}}));
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

// Two programs pass one folder of 60 waiting call-ins at once, each until nothing waits: every
// call-in is on the host exactly once, none is left locally, none is lost.
TEST_F(CallInEngineTest, TwoProgramsPassingOneFolderAtOnceWriteEveryCallInExactlyOnce)
{
    constexpr int kCallIns = 60;
    QStringList expected;
    for (int i = 0; i < kCallIns; ++i) {
        const CallIn c = waiting(12 + i % 3, i / 3);
        m_tree->addCallIn(c);
        expected << callInKey(c);
    }
    testing_support::LinePeer first(QStringLiteral("callin_peer"), {m_tree->host(), m_tree->local()});
    testing_support::LinePeer second(QStringLiteral("callin_peer"), {m_tree->host(), m_tree->local()});
    ASSERT_EQ(first.send(QStringLiteral("quiet")), QStringLiteral("quiet"));
    ASSERT_EQ(second.send(QStringLiteral("quiet")), QStringLiteral("quiet"));

    // Both at once: neither waits for the other's answer before it starts.
    first.process().write("drain\n");
    second.process().write("drain\n");
    ASSERT_TRUE(first.process().waitForBytesWritten(30000));
    ASSERT_TRUE(second.process().waitForBytesWritten(30000));
    QStringList answers;
    for (testing_support::LinePeer* peer : {&first, &second}) {
        QProcess& p = peer->process();
        while (!p.canReadLine() && p.waitForReadyRead(60000)) {}
        answers << QString::fromUtf8(p.readLine()).trimmed();
    }
    first.quit();
    second.quit();
    for (const QString& answer : answers)
        EXPECT_TRUE(answer.startsWith(QStringLiteral("drained "))) << answer.toStdString();

    QStringList written = hostCallIns(*m_tree);
    EXPECT_EQ(written.size(), kCallIns) << answers.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(QSet<QString>(written.begin(), written.end()).size(), written.size()) << "a call-in written twice";
    written.sort();
    expected.sort();
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_EQ(journalEntries(m_engine->journalFile()), 0);
}

// A link at the lock file's name (left dangling, or to a file elsewhere) is refused: neither the
// pass nor the scan makes or locks a file through it; each skips its turn with one log line.
namespace {

struct LockLinkCase {
    const char* name;
    void (*makeTarget)(const QString& target);
    bool targetExists;
};

class LockLinkTest : public CallInEngineTest, public ::testing::WithParamInterface<LockLinkCase> {};

} // namespace

TEST_P(LockLinkTest, PassAndScanRefuseALinkInPlaceOfTheLockFile)
{
    callintest::RuleSettings rules;
    GlbEnableSendSMS = true;
    m_tree->addCallIn(waiting(12, 0));
    const QString target = testing_support::makeTempDir() + QStringLiteral("/elsewhere.lock");
    GetParam().makeTarget(target);
    const QString lock = m_engine->lockFile();
    ASSERT_TRUE(QFile::link(target, lock));

    m_engine->AutoUpdateNuvFromLocalVynDb();
    m_engine->CheckSchForNoCallIn();

    const QString refused =
        QStringLiteral(" skipped: Cannot open the lock file ") + lock + QStringLiteral(": it is a symbolic link");
    EXPECT_EQ(textsOf(tgmsgLogFailMsg), (QStringList{QStringLiteral("Call-in processing") + refused,
                                                     QStringLiteral("Missed call-in scan") + refused}))
        << dump().toStdString();
    EXPECT_EQ(QFileInfo::exists(target), GetParam().targetExists);
    EXPECT_TRUE(QFileInfo(lock).isSymLink());
    EXPECT_EQ(m_dm->ReadTimesCounter, 0);
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);
    EXPECT_TRUE(m_tree->hostRows(QStringLiteral("VynlineMaster")).isEmpty());

    ASSERT_TRUE(QFile::remove(lock));
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    Links, LockLinkTest,
    ::testing::Values(LockLinkCase{"Dangling", [](const QString&) {}, false},
                      LockLinkCase{"ToAFileElsewhere",
                                   [](const QString& target) { testing_support::writeFile(target, {}); }, true}),
    testing_support::caseName);
