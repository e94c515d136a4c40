// The local employee file following the host's: the merge's inserts, updates and deletions,
// its summary, the 15-minute throttle, and a local file left unharmed when the host file is
// missing, locked or changed during the run, or when a local write fails.
#include "tests/database/data_module/module_fixture.h"
#include "tests/support/case_names.h"

#include "platform/tables/table.h"
#include "settings/glb/nuv_integration.h"

using moduletest::ModuleTest;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// An employee as both files hold it: id, first name, last name, telephone password.
struct Emp {
    qint32 id;
    const char* first;
    const char* last;
    // Defaults to 1000, so most cases give only the id and the names.
    qint32 password = 1000;
};

// Column names shared by both employee files, used to seed rows through createTable.
QVariantMap empRow(const Emp& e)
{
    return {{"EmpID", e.id}, {"FirstName", e.first}, {"LastName", e.last}, {"VynPassword", e.password}};
}

QList<QVariantMap> empRows(const QList<Emp>& emps)
{
    QList<QVariantMap> rows;
    for (const Emp& e : emps)
        rows << empRow(e);
    return rows;
}

// The exact summary line the merge logs, counts in processed, updated, inserted, deleted order.
QString summary(int processed, int updated, int inserted, int deleted)
{
    return QStringLiteral("Records Processed: %1 Records Updated: %2 Records Inserted: %3 Records Deleted: %4")
        .arg(processed)
        .arg(updated)
        .arg(inserted)
        .arg(deleted);
}

class EmployeeSyncTest : public ModuleTest {
protected:
    // Writes both employee files, adds an empty local master, connects the databases and calls
    // InzActivityVars. Every test calls it once before any merge.
    void givenFiles(const QList<Emp>& host, const QList<Emp>& local)
    {
        m_hostFile = createTable(m_host, QStringLiteral("EmployeeMaster"), empRows(host));
        m_localFile = createTable(m_local, QStringLiteral("LocalEmployeeMaster"), empRows(local));
        createTable(m_local, QStringLiteral("LocalVYNMaster"));
        ASSERT_TRUE(m_dm->OpenDatabases());
        m_dm->InzActivityVars();
    }

    // Every local row as "id first last password", in id order.
    QStringList localRows() const
    {
        // Reads through a separate peer connection, so the rows are what the file holds, apart
        // from the module's own tables.
        fixtures::Peer peer(m_localFile);
        QStringList rows;
        // rowid orders duplicate ids stably, so duplicates would show up in a fixed order.
        for (const QVariantList& r : peer.exec(
                 QStringLiteral("SELECT EmpID, FirstName, LastName, VynPassword FROM data ORDER BY EmpID, rowid")))
            rows << QStringLiteral("%1 %2 %3 %4")
                        .arg(r.at(0).toString(), r.at(1).toString(), r.at(2).toString(), r.at(3).toString());
        return rows;
    }

    // Formats expected employees exactly as localRows does, so the two lists compare directly.
    static QStringList rowsOf(const QList<Emp>& emps)
    {
        QStringList rows;
        for (const Emp& e : emps)
            rows << QStringLiteral("%1 %2 %3 %4")
                        .arg(e.id)
                        .arg(QLatin1String(e.first), QLatin1String(e.last))
                        .arg(e.password);
        return rows;
    }

    QString m_hostFile;
    QString m_localFile;
};

// expected lists the local rows after the merge in id order; summary is the exact line the merge
// must log.
struct MergeCase {
    const char* name;
    QList<Emp> host;
    QList<Emp> local;
    QList<Emp> expected;
    QString summary;
};

class EmployeeMerge : public EmployeeSyncTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(EmployeeMerge, MakesTheLocalFileFollowTheHost)
{
    givenFiles(GetParam().host, GetParam().local);
    // Passing true runs the merge regardless of the throttle.
    m_dm->SynchronizeEmpFilesMainline(true);
    EXPECT_EQ(localRows(), rowsOf(GetParam().expected));
    const QStringList logged = textsOf(tgmsgDisplayStatusAndLog);
    EXPECT_TRUE(logged.contains(GetParam().summary)) << logged.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(textsOf(tgmsgDoCriticalError).isEmpty());
    // The merge closes both employee tables when it ends.
    EXPECT_FALSE(m_dm->EmpMast->active());
    EXPECT_FALSE(m_dm->VynEmpL->active());
}

// The greatest qint32 value.
constexpr qint32 kGreatestId = 2147483647;

// In these cases processed equals host rows plus deleted local rows. The first case has 3 host
// rows and 1 deletion, giving 4. It updates 2's last name, inserts 1 and 4, and deletes 3. A local
// id above the host's greatest, like 9 in the second case, is neither deleted nor counted.
INSTANTIATE_TEST_SUITE_P(
    Sync, EmployeeMerge,
    ::testing::Values(
        MergeCase{"InsertsUpdatesAndDeletes",
                  {{1, "Ann", "Ames"}, {2, "Bob", "Birch"}, {4, "Dan", "Dale"}},
                  {{2, "Bob", "Burch"}, {3, "Cy", "Cole"}},
                  {{1, "Ann", "Ames"}, {2, "Bob", "Birch"}, {4, "Dan", "Dale"}},
                  summary(4, 1, 2, 1)},
        MergeCase{"LocalRowsBeyondTheHostsGreatestIdStay",
                  {{1, "Ann", "Ames"}, {2, "Bob", "Birch"}},
                  {{1, "Ann", "Ames"}, {2, "Bob", "Birch"}, {9, "Old", "Hand"}},
                  {{1, "Ann", "Ames"}, {2, "Bob", "Birch"}, {9, "Old", "Hand"}},
                  summary(2, 0, 0, 0)},
        MergeCase{"LetterCaseOfAFirstNameIsAChange",
                  {{1, "ann", "Ames"}},
                  {{1, "Ann", "Ames"}},
                  {{1, "ann", "Ames"}},
                  summary(1, 1, 0, 0)},
        MergeCase{"PasswordIsCompared",
                  {{1, "Ann", "Ames", 4321}},
                  {{1, "Ann", "Ames", 1234}},
                  {{1, "Ann", "Ames", 4321}},
                  summary(1, 1, 0, 0)},
        MergeCase{"EmptyLocalGetsEveryHostRow",
                  {{3, "Cy", "Cole"}, {1, "Ann", "Ames"}},
                  {},
                  {{1, "Ann", "Ames"}, {3, "Cy", "Cole"}},
                  summary(2, 0, 2, 0)},
        MergeCase{"EmptyHostChangesNothing", {}, {{1, "Ann", "Ames"}}, {{1, "Ann", "Ames"}}, summary(0, 0, 0, 0)},
        // The end of the local file is not an employee id: the host's greatest possible id
        // is inserted, and the last local row keeps its own employee.
        MergeCase{"GreatestIdNeverOverwritesTheLastLocalRow",
                  {{5, "Eve", "East"}, {kGreatestId, "Max", "Most"}},
                  {{5, "Eve", "East"}},
                  {{5, "Eve", "East"}, {kGreatestId, "Max", "Most"}},
                  summary(2, 0, 1, 0)}),
    testing_support::caseName);

// A local row equal to its host row is not rewritten, so its ChangedBy keeps the peer's marker,
// which the before-post stamp would blank.
TEST_F(EmployeeSyncTest, EqualRowsAreNotWritten)
{
    givenFiles({{1, "Ann", "Ames"}}, {});
    // The local row is written by a peer after setup so it carries a ChangedBy the module itself
    // never writes.
    fixtures::Peer(m_localFile)
        .exec(QStringLiteral("INSERT INTO data (EmpID, FirstName, LastName, VynPassword, ChangedBy)"
                             " VALUES (1, 'Ann', 'Ames', 1000, 'OLD')"));
    m_dm->SynchronizeEmpFilesMainline(true);
    EXPECT_EQ(fixtures::Peer(m_localFile).scalar(QStringLiteral("SELECT ChangedBy FROM data")).toString(), "OLD");
}

// A host value that storing changes (trailing blanks, longer than the local field) is copied as
// the local file stores it, and counts as unchanged from then on: a second run writes nothing.
struct StoredFormCase {
    const char* name;
    const char* column;
    QString hostValue;
    QString localValue;
};

class EmployeeStoredForm : public EmployeeSyncTest, public ::testing::WithParamInterface<StoredFormCase> {};

TEST_P(EmployeeStoredForm, IsWrittenOnceAndThenLeftAlone)
{
    givenFiles({{1, "Ann", "Ames"}, {2, "Bob", "Birch"}}, {{1, "Ann", "Ames"}, {2, "Bob", "Birch"}});
    // Only employee 2 on the host gets the raw value, so the first run must count exactly one
    // update.
    fixtures::Peer(m_hostFile)
        .exec(QStringLiteral("UPDATE data SET %1 = ?1 WHERE EmpID = 2").arg(QLatin1String(GetParam().column)),
              {GetParam().hostValue});
    m_dm->SynchronizeEmpFilesMainline(true);
    EXPECT_TRUE(textsOf(tgmsgDisplayStatusAndLog).contains(summary(2, 1, 0, 0)));
    const QString query = QStringLiteral("SELECT %1 FROM data WHERE EmpID = 2").arg(QLatin1String(GetParam().column));
    EXPECT_EQ(fixtures::Peer(m_localFile).scalar(query).toString(), GetParam().localValue);

    // Marking every local row lets the second run prove it rewrote nothing.
    fixtures::Peer(m_localFile).exec(QStringLiteral("UPDATE data SET ChangedBy = 'OLD'"));
    m_messages.clear();
    m_dm->SynchronizeEmpFilesMainline(true);
    EXPECT_TRUE(textsOf(tgmsgDisplayStatusAndLog).contains(summary(2, 0, 0, 0)))
        << textsOf(tgmsgDisplayStatusAndLog).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(
        fixtures::Peer(m_localFile).scalar(QStringLiteral("SELECT ChangedBy FROM data WHERE EmpID = 2")).toString(),
        "OLD");
}

// In the third case 48 x's, two blanks and "yz" make 52 characters. The 50-character local field
// keeps 48 x's and two blanks, and the trailing blanks are then dropped.
INSTANTIATE_TEST_SUITE_P(Sync, EmployeeStoredForm,
                         ::testing::Values(StoredFormCase{"TrailingBlanksOfAFirstName", "FirstName", "Robert   ",
                                                          "Robert"},
                                           StoredFormCase{"LastNameLongerThanTheLocalField", "LastName",
                                                          QString(60, QLatin1Char('L')), QString(50, QLatin1Char('L'))},
                                           StoredFormCase{"LongNameWithBlanksAtTheCut", "LastName",
                                                          QString(48, QLatin1Char('x')) + QStringLiteral("  yz"),
                                                          QString(48, QLatin1Char('x'))}),
                         testing_support::caseName);

// Without force, the first call runs only because the local file is empty. Later unforced calls
// need 15 minutes since the last run, so 14 is too soon, while force runs at once.
TEST_F(EmployeeSyncTest, RunsOnFirstCallOnlyWhenLocalIsEmptyThenEveryFifteenMinutes)
{
    givenFiles({{1, "Ann", "Ames"}}, {});
    m_dm->SynchronizeEmpFilesMainline(false);
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Ames"}}));
    EXPECT_TRUE(textsOf(tgmsgDisplayStatusAndLog).contains("Local Employee Master File Found to be empty"));

    fixtures::Peer(m_hostFile).exec(QStringLiteral("UPDATE data SET LastName = 'Moved'"));
    advanceMinutes(14);
    m_dm->SynchronizeEmpFilesMainline(false);
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Ames"}}));
    advanceMinutes(1);
    m_dm->SynchronizeEmpFilesMainline(false);
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Moved"}}));

    fixtures::Peer(m_hostFile).exec(QStringLiteral("UPDATE data SET LastName = 'Forced'"));
    m_dm->SynchronizeEmpFilesMainline(false);
    // Straight after a run, an unforced call is throttled.
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Moved"}}));
    m_dm->SynchronizeEmpFilesMainline(true);
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Forced"}}));
}

// With local rows present, the first unforced call is skipped even 60 minutes after setup, and the
// second call at the same moment runs.
TEST_F(EmployeeSyncTest, FirstCallWithALocalFileDoesNothing)
{
    givenFiles({{1, "Ann", "Ames"}, {2, "Bob", "Birch"}}, {{1, "Ann", "Ames"}});
    advanceMinutes(60);
    m_dm->SynchronizeEmpFilesMainline(false);
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Ames"}}));
    m_dm->SynchronizeEmpFilesMainline(false);
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Ames"}, {2, "Bob", "Birch"}}));
}

// The global is set after the databases are open and still stops the merge, which leaves the empty
// local file untouched.
TEST_F(EmployeeSyncTest, NotIntegratedModeDoesNothing)
{
    givenFiles({{1, "Ann", "Ames"}}, {});
    GlbNotIntegratedWithNUVMode = true;
    m_dm->SynchronizeEmpFilesMainline(true);
    EXPECT_TRUE(localRows().isEmpty());
}

// The host file is deleted after the databases are open. The merge reports the failed open as one
// critical error and removes no local row.
TEST_F(EmployeeSyncTest, MissingHostFileLeavesTheLocalFileAlone)
{
    givenFiles({{1, "Ann", "Ames"}}, {{1, "Ann", "Ames"}, {7, "Gus", "Gray"}});
    ASSERT_TRUE(QFile::remove(m_hostFile));
    m_dm->SynchronizeEmpFilesMainline(true);
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Ames"}, {7, "Gus", "Gray"}}));
    ASSERT_EQ(textsOf(tgmsgDoCriticalError).size(), 1);
    EXPECT_TRUE(textsOf(tgmsgDoCriticalError).first().startsWith("Unable to open Employee Master file at location"));
}

// A held write lock on the host file does not stop the merge from reading it and updating the
// local file, and nothing critical is reported.
TEST_F(EmployeeSyncTest, LockedHostFileIsStillReadAndFollowed)
{
    givenFiles({{1, "Ann", "Ames"}, {2, "Bob", "Birch"}}, {{2, "Bob", "Burch"}});
    tb::setBusyTimeout(100);
    fixtures::HoldWriteLock lock(m_hostFile);
    m_dm->SynchronizeEmpFilesMainline(true);
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Ames"}, {2, "Bob", "Birch"}}));
    EXPECT_TRUE(textsOf(tgmsgDoCriticalError).isEmpty());
}

// A write lock on the local file makes the first update fail. The merge reports it, logs no
// summary but still logs its end, and closes both tables. The local file keeps its old rows.
TEST_F(EmployeeSyncTest, LockedLocalFileStopsTheMergeWithNothingHalfWritten)
{
    givenFiles({{1, "Ann", "Ames"}, {2, "Bob", "Birch"}}, {{1, "Ann", "Old"}, {2, "Bob", "Birch"}});
    tb::setBusyTimeout(100);
    {
        fixtures::HoldWriteLock lock(m_localFile);
        m_dm->SynchronizeEmpFilesMainline(true);
    }
    EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{"Edit Error while updating Local Vyn Employee Database"});
    ASSERT_EQ(textsOf(tgmsgLogFailMsgWithDesc).size(), 1);
    EXPECT_TRUE(
        textsOf(tgmsgLogFailMsgWithDesc).first().startsWith("Exception Error in UpdateVynEmpL : Table error 84"));
    for (const QString& text : textsOf(tgmsgDisplayStatusAndLog))
        EXPECT_FALSE(text.startsWith("Records Processed")) << text.toStdString();
    EXPECT_TRUE(textsOf(tgmsgDisplayStatusAndLog).contains("Synchronizing Ended"));
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Old"}, {2, "Bob", "Birch"}}));
    EXPECT_FALSE(m_dm->VynEmpL->active());
    EXPECT_FALSE(m_dm->EmpMast->active());
}

TEST_F(EmployeeSyncTest, HostChangesDuringTheRunAreFollowedWhereTheWalkHasNotPassed)
{
    givenFiles({{1, "Ann", "Ames"}, {2, "Bob", "Birch"}, {4, "Dan", "Dale"}, {6, "Fay", "Ford"}},
               {{1, "Ann", "Ames"}, {2, "Bob", "Birch"}, {4, "Dan", "Dale"}, {6, "Fay", "Ford"}});
    // While the walk stands on employee 1, another program edits 2, deletes 4 and adds 5.
    m_dm->setOnGeneralMsg([this](TGeneralMsgTypes kind, const QString& text) {
        m_messages.append({kind, text});
        // Fires on the progress message after the first row. The host edits to 2, 4 and 5 lie
        // ahead of the walk, so the local file gets Brook, loses 4 and gains 5.
        if (text == QLatin1String("Records Syncronized: 1")) {
            fixtures::Peer host(m_hostFile);
            host.exec(QStringLiteral("UPDATE data SET LastName = 'Brook' WHERE EmpID = 2"));
            host.exec(QStringLiteral("DELETE FROM data WHERE EmpID = 4"));
            host.exec(QStringLiteral(
                "INSERT INTO data (EmpID, FirstName, LastName, VynPassword) VALUES (5, 'Eli', 'Eve', 1000)"));
        }
    });
    m_dm->SynchronizeEmpFilesMainline(true);
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Ames"}, {2, "Bob", "Brook"}, {5, "Eli", "Eve"}, {6, "Fay", "Ford"}}));
}

TEST_F(EmployeeSyncTest, StopRequestEndsTheWalkWithTheSummarySoFar)
{
    givenFiles({{1, "Ann", "Ames"}, {2, "Bob", "Birch"}, {3, "Cy", "Cole"}}, {});
    m_dm->setOnGeneralMsg([this](TGeneralMsgTypes kind, const QString& text) {
        m_messages.append({kind, text});
        // Setting Aborted on the second progress message ends the walk after two rows, and the
        // summary still reports 2 processed and 2 inserted.
        if (text == QLatin1String("Records Syncronized: 2"))
            m_dm->Aborted = true;
    });
    m_dm->SynchronizeEmpFilesMainline(true);
    EXPECT_EQ(localRows(), rowsOf({{1, "Ann", "Ames"}, {2, "Bob", "Birch"}}));
    EXPECT_TRUE(textsOf(tgmsgDisplayStatusAndLog).contains(summary(2, 0, 2, 0)));
}

TEST_F(EmployeeSyncTest, UnknownActionIsACriticalError)
{
    givenFiles({}, {});
    ASSERT_TRUE(m_dm->OpenVynEmpL());
    // An action string the routine does not recognise returns false and raises a critical error
    // quoting it.
    EXPECT_FALSE(m_dm->UpdateVynEmpL(QStringLiteral("u")));
    EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{"Unknown Action :u in UpdateVynEmpL Procedure"});
}

} // namespace
