// The missed call-in scan: which shifts are due, the texts at the gateway, each shift reported
// once (scan after scan, and across a restart of the program), the monitoring codes, the stored
// resume times, test mode and the week's turn.
#include "tests/callin/callin_test_support.h"
#include "tests/support/case_names.h"

#include "common/ini_access.h"
#include "common/waits.h"
#include "platform/tables/error.h"
#include "platform/tables/table.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/host_files.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

using callintest::CallInEngineTest;
using callintest::RuleSettings;
using fixtures::CallInTree;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

const QDate kWeek(2024, 3, 4); // Monday to Sunday
const QDate kNextWeek(2024, 3, 11);

constexpr qint32 kDayShift = 101;   // Ann, Mon 10:00-18:00, not checked in
constexpr qint32 kNightShift = 102; // Ann, Mon 02:00-10:00, checked in, not out

const QString kCheckInAdmin =
    QStringLiteral("+15559000100|NUV Ann Lee/Tel: 555-200-0012/Not Checked In/Main Gate/Gate A/2024-03-04 10:00:00");
const QString kCheckInEmp =
    QStringLiteral("+15552000012|NUV Ann Lee/You have NOT Checked In/Main Gate/Gate A/2024-03-04 10:00:00");
const QString kCheckOutAdmin =
    QStringLiteral("+15559000100|NUV Ann Lee/Tel: 555-200-0012/Not Called Out/Main Gate/Gate A/2024-03-04 10:00:00");
const QString kCheckOutEmp =
    QStringLiteral("+15552000012|NUV Ann Lee/You have NOT Called Out/Main Gate/Gate A/2024-03-04 10:00:00");

// A shift as the scan reads it: its dispatch-zone start and end.
QVariantMap scanRow(qint32 schId, const QDateTime& start, const QDateTime& end, const QString& checkIn = "U",
                    qint32 sitId = 10, qint32 pstId = 100, qint32 empId = 12)
{
    return {{"SchId", schId},
            {"EmpId", empId},
            {"ClnId", 1},
            {"SitId", sitId},
            {"PstId", pstId},
            {"PostNo", 1},
            {"CheckInStatus", checkIn},
            {"CheckOutStatus", "U"},
            {"MonStartDate", datetime::fromQDate(start.date())},
            {"MonStartTime", datetime::fromQTime(start.time())},
            {"MonEndDate", datetime::fromQDate(end.date())},
            {"MonEndTime", datetime::fromQTime(end.time())}};
}

QDateTime at(int d, int h, int n, int s = 0)
{
    return QDateTime(QDate(2024, 3, d), QTime(h, n, s));
}

class ScanTest : public CallInEngineTest {
protected:
    void SetUp() override
    {
        CallInEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        seedRecipients();
        GlbEnableSendSMS = true;
        GlbTestMode = false;
        GlbSendNotInsGraceTime = GlbSendNotOutsGraceTime = 15;
        GlbSendNotInsUpToTime = GlbSendNotOutsUpToTime = 120;
    }

    void standardWeek()
    {
        m_tree->createWeek(kWeek, {scanRow(kDayShift, at(4, 10, 0), at(4, 18, 0)),
                                   scanRow(kNightShift, at(4, 2, 0), at(4, 10, 0), QStringLiteral("C"))});
    }

    void scanAt(const QDateTime& now)
    {
        m_now = datetime::fromQDateTime(now);
        m_engine->CheckSchForNoCallIn();
    }

    QStringList sentTexts() const
    {
        QStringList texts;
        for (const auto& m : m_gateway->messages())
            texts << m.to + QLatin1Char('|') + m.body;
        return texts;
    }

    // "<SchId> in" / "<SchId> out" for each row reported as missed, in the week's file.
    QStringList reported(const QDate& week = kWeek) const
    {
        QStringList marks;
        for (const QVariantMap& row : CallInTree::rows(m_tree->weekFile(week), QStringLiteral("ScheduleCurrent"))) {
            if (row.value("VynCheckedIn").toString() == QLatin1String("X"))
                marks << row.value("SchId").toString() + QStringLiteral(" in");
            if (row.value("VynCheckedOut").toString() == QLatin1String("X"))
                marks << row.value("SchId").toString() + QStringLiteral(" out");
        }
        return marks;
    }

    // A waiting call-in of Bob's that needs no schedule row.
    void addUnmatchedCallIn()
    {
        fixtures::CallIn c;
        c.empId = 13;
        c.callType = 5;
        c.localDate = EncodeDate(2024, 3, 4);
        c.localTime = EncodeTime(10, 1, 0, 0);
        m_tree->addCallIn(c);
    }

    QString setupFile(const QDate& week = kWeek) const
    {
        return m_tree->host() + CallInTree::weekFolderName(week) + QStringLiteral("/MavoSetup.ini");
    }

    QString stored(const QString& key, const QDate& week = kWeek) const
    {
        return GetIniStr(setupFile(week), QStringLiteral("Mavo"), key);
    }

private:
    RuleSettings m_rules;
};

TEST_F(ScanTest, MissedCheckInAndCheckOutAreReportedOnceWithTheirTexts)
{
    standardWeek();
    // A start (end) plus the grace time exactly at the time now is due; a second before is not.
    scanAt(at(4, 10, 14, 59));
    EXPECT_TRUE(sentTexts().isEmpty());
    EXPECT_TRUE(reported().isEmpty());

    scanAt(at(4, 10, 15));
    const QStringList once{kCheckInAdmin, kCheckInEmp, kCheckOutAdmin, kCheckOutEmp};
    EXPECT_EQ(sentTexts(), once) << dump().toStdString();
    EXPECT_EQ(reported(), (QStringList{QStringLiteral("101 in"), QStringLiteral("102 out")}));
    EXPECT_EQ(stored(QStringLiteral("LastCheckedNotCheckedinDateTime")), QStringLiteral("2024-03-04 10:00:00"));
    EXPECT_EQ(stored(QStringLiteral("LastCheckedNotCheckedoutDateTime")), QStringLiteral("2024-03-04 10:00:00"));

    scanAt(at(4, 10, 16));
    scanAt(at(4, 11, 0));
    EXPECT_EQ(sentTexts(), once);
    // The recorded texts: one row per text, none for the scan's own call data.
    EXPECT_EQ(m_tree->hostRows(QStringLiteral("CellPhoneMsgLog")).size(), 4);
}

// Asks a program hosting the engine, handling this program's events meanwhile (the fake gateway
// answers from here).
QString ask(testing_support::LinePeer& peer, const QString& command)
{
    QProcess& process = peer.process();
    process.write((command + QLatin1Char('\n')).toUtf8());
    if (!waits::pumpUntil([&process] { return process.canReadLine(); }, 30000))
        return QStringLiteral("no answer to ") + command;
    return QString::fromUtf8(process.readLine()).trimmed();
}

TEST_F(ScanTest, RestartedProgramReportsOnlyWhatIsNew)
{
    standardWeek();
    const QStringList peerArguments{m_tree->host(), m_tree->local()};
    const QStringList once{kCheckInAdmin, kCheckInEmp, kCheckOutAdmin, kCheckOutEmp};
    {
        testing_support::LinePeer first(QStringLiteral("callin_peer"), peerArguments);
        EXPECT_EQ(ask(first, QStringLiteral("at 2024-03-04 10:15:00")), QStringLiteral("clock set"));
        EXPECT_EQ(ask(first, QStringLiteral("gateway ") + m_gateway->baseUrl().toString()),
                  QStringLiteral("gateway set"));
        EXPECT_EQ(ask(first, QStringLiteral("notify")), QStringLiteral("notifying"));
        EXPECT_EQ(ask(first, QStringLiteral("scan")), QStringLiteral("scanned"));
        EXPECT_EQ(sentTexts(), once);
        first.kill();
    }
    // A shift added meanwhile, due at 10:35.
    fixtures::addRows(m_tree->weekFile(kWeek), *tb::catalogue().find(QStringLiteral("ScheduleCurrent")),
                      {scanRow(103, at(4, 10, 20), at(4, 12, 0), QStringLiteral("U"), 10, 100, 13)});

    testing_support::LinePeer second(QStringLiteral("callin_peer"), peerArguments);
    ask(second, QStringLiteral("at 2024-03-04 10:40:00"));
    ask(second, QStringLiteral("gateway ") + m_gateway->baseUrl().toString());
    ask(second, QStringLiteral("notify"));
    EXPECT_EQ(ask(second, QStringLiteral("scan")), QStringLiteral("scanned"));
    EXPECT_EQ(ask(second, QStringLiteral("scan")), QStringLiteral("scanned"));
    second.quit();

    // Bob has no mobile number: his administrators' text only.
    EXPECT_EQ(sentTexts(),
              once
                  + QStringList{QStringLiteral(
                      "+15559000100|NUV Bob Roy/Tel: /Not Checked In/Main Gate/Gate A/2024-03-04 10:20:00")});
    EXPECT_EQ(reported(), (QStringList{QStringLiteral("101 in"), QStringLiteral("102 out"), QStringLiteral("103 in")}));
}

// Two programs of one installation scan at once: one scans, the other skips its turn, and each
// missed call-in is texted once.
TEST_F(ScanTest, TwoProgramsScanningAtOnceSendEachTextOnce)
{
    standardWeek();
    const QStringList peerArguments{m_tree->host(), m_tree->local()};
    testing_support::LinePeer first(QStringLiteral("callin_peer"), peerArguments);
    testing_support::LinePeer second(QStringLiteral("callin_peer"), peerArguments);
    for (testing_support::LinePeer* peer : {&first, &second}) {
        ASSERT_EQ(ask(*peer, QStringLiteral("at 2024-03-04 10:15:00")), QStringLiteral("clock set"));
        ASSERT_EQ(ask(*peer, QStringLiteral("gateway ") + m_gateway->baseUrl().toString()),
                  QStringLiteral("gateway set"));
        ASSERT_EQ(ask(*peer, QStringLiteral("notify")), QStringLiteral("notifying"));
    }

    // Both at once: neither waits for the other's answer before it starts.
    for (testing_support::LinePeer* peer : {&first, &second}) {
        peer->process().write("scan\n");
        ASSERT_TRUE(peer->process().waitForBytesWritten(30000));
    }
    EXPECT_TRUE(
        waits::pumpUntil([&] { return first.process().canReadLine() && second.process().canReadLine(); }, 60000));
    EXPECT_EQ(QString::fromUtf8(first.process().readLine()).trimmed(), QStringLiteral("scanned"));
    EXPECT_EQ(QString::fromUtf8(second.process().readLine()).trimmed(), QStringLiteral("scanned"));
    first.quit();
    second.quit();

    EXPECT_EQ(sentTexts(), (QStringList{kCheckInAdmin, kCheckInEmp, kCheckOutAdmin, kCheckOutEmp}));
    EXPECT_EQ(reported(), (QStringList{QStringLiteral("101 in"), QStringLiteral("102 out")}));
    EXPECT_EQ(m_tree->hostRows(QStringLiteral("CellPhoneMsgLog")).size(), 4);
}

TEST_F(ScanTest, ShiftsBeyondTheLookBackLimitAreLeftUnmarked)
{
    m_tree->createWeek(kWeek, {scanRow(201, at(4, 8, 29), at(4, 20, 0)), scanRow(202, at(4, 8, 30), at(4, 20, 0))});
    scanAt(at(4, 10, 30));
    EXPECT_EQ(reported(), QStringList{QStringLiteral("202 in")});
}

TEST_F(ScanTest, AllNotificationsOffTouchesNothing)
{
    standardWeek();
    GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = GlbSendNotCalledOutAdmin = GlbSendNotCalledOutEmp = false;
    scanAt(at(4, 11, 0));
    EXPECT_FALSE(m_dm->SchCurr1->active());
    EXPECT_FALSE(QFile::exists(setupFile()));
    EXPECT_TRUE(reported().isEmpty());
}

TEST_F(ScanTest, AdministratorsOnlyLeaveTheEmployeeOut)
{
    standardWeek();
    GlbSendNotCalledinEmp = GlbSendNotCalledOutEmp = false;
    scanAt(at(4, 10, 15));
    EXPECT_EQ(sentTexts(), (QStringList{kCheckInAdmin, kCheckOutAdmin}));
}

// ---- monitoring codes -------------------------------------------------------------------------

struct CodesCase {
    const char* name;
    const char* client; // SendToTelNo of the "X", "Y", "Z" rows; nullptr: no row
    const char* site;
    const char* post;
    bool checkIn; // the missed check-in is reported
    bool checkOut;
};

const CodesCase codesCases[] = {
    {"NoCodesReportBoth", nullptr, nullptr, nullptr, true, true},
    {"ClientCheckOutsOnlyWhateverTheOthersSay", "3", "1", "1", false, true},
    {"SiteZeroReportsNeither", nullptr, "0", nullptr, false, false},
    {"PostCheckInsOnly", nullptr, nullptr, " 2 ", true, false},
    {"EveryLevelMustAllow", "1", "2", "3", false, false},
    {"AllBoth", "1", "1", "1", true, true},
};

class MonitoringCodesTest : public ScanTest, public ::testing::WithParamInterface<CodesCase> {};

TEST_P(MonitoringCodesTest, WhatIsReported)
{
    const CodesCase& c = GetParam();
    QList<QVariantMap> codes;
    if (c.client)
        codes.append({{"Type", "X"}, {"VynID", 1}, {"SendToTelNo", c.client}});
    if (c.site)
        codes.append({{"Type", "Y"}, {"VynID", 10}, {"SendToTelNo", c.site}});
    if (c.post)
        codes.append({{"Type", "Z"}, {"VynID", 100}, {"SendToTelNo", c.post}});
    m_tree->addHostRows(QStringLiteral("VynSendToTelNo"), codes);
    standardWeek();
    scanAt(at(4, 10, 15));

    QStringList expected;
    if (c.checkIn)
        expected << QStringLiteral("101 in");
    if (c.checkOut)
        expected << QStringLiteral("102 out");
    EXPECT_EQ(reported(), expected);
    EXPECT_EQ(sentTexts().size(), 2 * expected.size());
}

INSTANTIATE_TEST_SUITE_P(Codes, MonitoringCodesTest, ::testing::ValuesIn(codesCases), testing_support::caseName);

// ---- where a part starts ----------------------------------------------------------------------

struct ResumeCase {
    const char* name;
    const char* storedCheckIn; // "" for none
    bool reportsTheTenOClockShift;
};

// The scan runs at 10:30 on Monday 4 March; the shift started at 10:00.
const ResumeCase resumeCases[] = {
    {"NothingStored", "", true},
    {"ResumesAfterTheStoredStart", "2024-03-04 10:05:00", false},
    {"StoredTimeInTheFutureStartsFromTheBeginning", "2024-03-04 12:00:00", true},
    {"StoredTimeBeforeTheWeekStartsFromTheBeginning", "2024-03-01 10:05:00", true},
    {"UnreadableStartsFromTheBeginning", "tomorrow", true},
    {"EmptyDateStartsFromTheBeginning", "1899-12-30", true},
};

class ResumeTest : public ScanTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeTest, CheckInPartStartsThere)
{
    const ResumeCase& c = GetParam();
    standardWeek();
    if (*c.storedCheckIn)
        SetIniStr(setupFile(), QStringLiteral("Mavo"), QStringLiteral("LastCheckedNotCheckedinDateTime"),
                  QString::fromLatin1(c.storedCheckIn));
    GlbSendNotCalledOutAdmin = GlbSendNotCalledOutEmp = false;
    scanAt(at(4, 10, 30));
    EXPECT_EQ(reported().contains(QStringLiteral("101 in")), c.reportsTheTenOClockShift);
}

INSTANTIATE_TEST_SUITE_P(Resume, ResumeTest, ::testing::ValuesIn(resumeCases), testing_support::caseName);

TEST_F(ScanTest, StoredTimesRoundTripAndMidnightHasNoTime)
{
    const QString folder = m_tree->host() + CallInTree::weekFolderName(kWeek) + QLatin1Char('/');
    m_tree->createWeek(kWeek);
    TDateTime value = 0;
    EXPECT_TRUE(m_engine->LoadFromIniLastCheckedNotCheckedinDateTime(folder, value));
    EXPECT_EQ(value, 0.0);
    ASSERT_TRUE(m_engine->SaveToIniLastCheckedNotCheckedinDateTime(folder, EncodeDateTime(2024, 3, 5, 0, 0, 0, 0)));
    ASSERT_TRUE(m_engine->SaveToIniLastCheckedNotCheckedoutDateTime(folder, EncodeDateTime(2024, 3, 5, 7, 45, 0, 0)));
    EXPECT_EQ(stored(QStringLiteral("LastCheckedNotCheckedinDateTime")), QStringLiteral("2024-03-05"));
    EXPECT_FALSE(m_engine->LoadFromIniLastCheckedNotCheckedinDateTime(folder, value));
    EXPECT_EQ(value, EncodeDateTime(2024, 3, 5, 0, 0, 0, 0));
    EXPECT_FALSE(m_engine->LoadFromIniLastCheckedNotCheckedoutDateTime(folder, value));
    EXPECT_EQ(value, EncodeDateTime(2024, 3, 5, 7, 45, 0, 0));
    // A folder that is not there cannot be written.
    EXPECT_FALSE(
        m_engine->SaveToIniLastCheckedNotCheckedinDateTime(m_tree->host() + QStringLiteral("nowhere/"), value));
}

// ---- test mode, the week's turn, a missing week -------------------------------------------

TEST_F(ScanTest, TestModeMarksOtherSitesWithoutAText)
{
    GlbTestMode = true;
    GlbTestSiteId = 20;
    m_tree->createWeek(kWeek, {scanRow(301, at(4, 10, 0), at(4, 18, 0)),
                               scanRow(302, at(4, 10, 0), at(4, 18, 0), QStringLiteral("U"), 20, 200, 13)});
    GlbSendNotCalledOutAdmin = GlbSendNotCalledOutEmp = false;
    scanAt(at(4, 10, 15));
    EXPECT_EQ(reported(), (QStringList{QStringLiteral("301 in"), QStringLiteral("302 in")}));
    // Bob's shift at the test site: its client's five recipients (the post's one is inactive).
    ASSERT_EQ(sentTexts().size(), 5) << dump().toStdString();
    for (const QString& text : sentTexts())
        EXPECT_TRUE(text.contains(QStringLiteral("NUV Bob Roy/Tel: /Not Checked In/Back Lot/Gate B/")))
            << text.toStdString();
}

TEST_F(ScanTest, ShiftOfTheOldWeekDueAfterTheTurnIsReported)
{
    // Sunday 22:00 to Monday 06:00 lives in the old week's file; its end falls due at 06:15 on
    // the new week's first morning.
    m_tree->createWeek(kWeek, {scanRow(401, at(10, 22, 0), at(11, 6, 0), QStringLiteral("C"))});
    m_tree->createWeek(kNextWeek, {scanRow(501, at(11, 8, 0), at(11, 16, 0))});
    scanAt(at(11, 6, 20));
    EXPECT_EQ(reported(kWeek), QStringList{QStringLiteral("401 out")});
    EXPECT_TRUE(reported(kNextWeek).isEmpty());
    EXPECT_EQ(sentTexts().size(), 2) << dump().toStdString();
    EXPECT_EQ(stored(QStringLiteral("LastCheckedNotCheckedoutDateTime"), kWeek), QStringLiteral("2024-03-11 06:00:00"));

    scanAt(at(11, 6, 30));
    EXPECT_EQ(sentTexts().size(), 2);
}

// The scan and the pass share the week tables and the current call-in: one asked for from an
// event handled inside the other (while a text waits for the gateway, say) returns at once.
TEST_F(ScanTest, PassAskedForDuringAScanWaitsForTheNextTurn)
{
    standardWeek();
    addUnmatchedCallIn();
    int nested = 0;
    m_dm->setOnGeneralMsg([this, &nested](TGeneralMsgTypes kind, const QString& text) {
        m_messages.append({kind, text});
        if (text.startsWith(QStringLiteral("Message Sent Successfully")) && nested++ == 0)
            m_engine->AutoUpdateNuvFromLocalVynDb();
    });
    scanAt(at(4, 10, 15));
    EXPECT_EQ(nested, 4);
    EXPECT_EQ(reported(), (QStringList{QStringLiteral("101 in"), QStringLiteral("102 out")}));
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);

    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

TEST_F(ScanTest, ScanAskedForDuringAPassWaitsForTheNextTurn)
{
    standardWeek();
    addUnmatchedCallIn();
    m_now = datetime::fromQDateTime(at(4, 10, 15));
    bool asked = false;
    m_dm->setOnGeneralMsg([this, &asked](TGeneralMsgTypes kind, const QString& text) {
        m_messages.append({kind, text});
        if (kind == tgmsgLogMsg && text.startsWith(QStringLiteral("Auto Schedule Update started"))) {
            asked = true;
            m_engine->CheckSchForNoCallIn();
        }
    });
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(reported().isEmpty());
    EXPECT_TRUE(sentTexts().isEmpty());

    m_engine->CheckSchForNoCallIn();
    EXPECT_EQ(reported(), (QStringList{QStringLiteral("101 in"), QStringLiteral("102 out")}));
}

// A scan whose text could not be recorded ends with the failure; the texts of the call-ins
// processed after it are still recorded with their own call.
TEST_F(ScanTest, FailedScanLeavesNothingBehindForTheNextCallInsTexts)
{
    standardWeek();
    const QString log = m_tree->hostTable(QStringLiteral("CellPhoneMsgLog"));
    fixtures::Peer(log).exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON data BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_THROW(scanAt(at(4, 10, 15)), tb::Error);
    fixtures::Peer(log).exec(QStringLiteral("DROP TRIGGER refuse"));

    m_dm->CurrCallType = 1;
    m_dm->CurrCallerId = QStringLiteral("+15557770000");
    EXPECT_TRUE(m_engine->SendMessageByVynSendTable(QStringLiteral("NUV t"), 100, 1, 10));
    const QList<QVariantMap> rows = m_tree->hostRows(QStringLiteral("CellPhoneMsgLog"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("CallType").toInt(), 1);
    EXPECT_EQ(rows.first().value("CallerID").toString(), QStringLiteral("+15557770000"));
}

TEST_F(ScanTest, MissingWeekFileDoesNothing)
{
    scanAt(at(4, 10, 30));
    EXPECT_FALSE(QFile::exists(setupFile()));
    EXPECT_TRUE(sentTexts().isEmpty());
    EXPECT_EQ(textsOf(tgmsgLogFailMsg).filter(QStringLiteral("Schedule File not found")).size(), 1);
}

} // namespace
