// The processing pass: which rows it takes, the host record it writes field by field, its
// counters and status lines, and how it treats rows that fail.
#include "tests/callin/callin_test_support.h"
#include "tests/support/case_names.h"

#include "platform/tables/error.h"
#include "platform/tables/table.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/files.h"
#include "settings/global_settings.h"

#include <QFile>
#include <QTimer>

#include <algorithm>

using callintest::CallInEngineTest;
using fixtures::CallIn;
using fixtures::CallInTree;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// Plays the schedule steps from a script: what each step finds and returns. It calls the
// engine's own checks and texts where the schedule steps do.
struct MatchScript {
    // The three flags steer the three overridden steps, and each qint16 is written only on the
    // path that uses it. A default script lets the guess succeed and the shift load, then fails
    // the match with result 0.
    bool guessOk = true;
    qint16 guessResult = 0; // set when the guess fails
    bool loaded = true;
    qint16 loadResult = 0; // set when loading fails
    bool matched = false;
    bool autoHandled = false;
    qint16 matchResult = 0;
    // When set, FindSchRecAndLoadShift throws std::range_error before it looks at `loaded`. This
    // gives a failure that comes from outside the database.
    bool throwNonDatabase = false;
};

// Stands in for the engine's schedule steps. It still calls the engine's own employee lookup,
// authorisation check and texting, so those parts run for real while the outcome of each step
// comes from the script.
class ScriptedMatcher : public callin::ShiftMatcher {
public:
    explicit ScriptedMatcher(const MatchScript& script) : m_script(script) {}

    // The employee check comes before the script is consulted. Employee 99 therefore ends with
    // tqcrUnableToLocateEmp even when guessOk is true, which is why the test's `guessed` flag also
    // tests the employee id.
    bool BestGuessTimeZoneCalc(callin::Engine& engine) override
    {
        TVynDb_Dm& dm = engine.module();
        if (!engine.FindEmpExist(dm.CurrEmpId)) {
            dm.CurrAutoProcessResult = tqcrUnableToLocateEmp;
            return false;
        }
        if (!m_script.guessOk) {
            dm.CurrAutoProcessResult = m_script.guessResult;
            return false;
        }
        // On success the actual call-in date and time are copied from the local ones. The host row
        // then shows 10:20:00 as both local and actual time.
        dm.CurrTznMatchLevel = 2;
        dm.CurrActualCallInDate = dm.CurrLocalCallInDate;
        dm.CurrActualCallInTime = dm.CurrLocalCallInTime;
        return true;
    }

    // The throw precedes everything else, so a throwing script never writes a load result.
    bool FindSchRecAndLoadShift(callin::Engine& engine, bool) override
    {
        if (m_script.throwNonDatabase)
            throw std::range_error("Range check error");
        if (!m_script.loaded)
            engine.module().CurrAutoProcessResult = m_script.loadResult;
        return m_script.loaded;
    }

    // The script's result is stored before `matched` is checked. An unmatched script therefore
    // still leaves its own result, for example tqcrUnableToLocateSchId, which appears in the host
    // row as 22.
    bool CheckEarlyLateAndUpdateSch(callin::Engine& engine, bool, bool& AutoHandled) override
    {
        TVynDb_Dm& dm = engine.module();
        dm.CurrAutoProcessResult = m_script.matchResult;
        if (!m_script.matched)
            return false;
        // The matched shift's row.
        dm.CurrSchId = 7001;
        dm.CurrSchDate = EncodeDate(2024, 3, 4);
        dm.CurrTznId = 1;
        dm.CurrBrnId = 3;
        dm.CurrClnId = 1;
        dm.CurrSitID = 10;
        dm.CurrPstID = 100;
        dm.CurrSiteCode = QStringLiteral("MG");
        dm.CurrPostNo = 1;
        dm.CurrStartDateTime = EncodeDateTime(2024, 3, 4, 10, 0, 0, 0);
        dm.CurrEndDateTime = EncodeDateTime(2024, 3, 4, 18, 0, 0, 0);
        // Authorisation is decided by the engine against its own data, not by the script. This is
        // how the stranger's number produces the non-authorised text before the early/late one.
        dm.CurrCallerIdIsAuth = engine.IsAuthNumber(dm.CurrCallerId);
        if (!dm.CurrCallerIdIsAuth && GlbSndMsgNonAutNum)
            engine.SendMessageNotAuthNum();
        // This runs on every match. The case table shows which results lead to a text (early or
        // late, on or off) and which send nothing (on time, out of range, lunch and pay results).
        engine.SendMessageEarlyLate();
        // In the table, this flag becomes ProcessedType "A" when true and "M" when false. The
        // exception is the system-exception result, which is written as "M" even when the flag is
        // true.
        AutoHandled = m_script.autoHandled;
        return true;
    }

private:
    MatchScript m_script;
};

// One parameterised case for HostRowFieldByFieldAndTexts. It holds the input call, the script for
// the schedule steps, and everything the resulting host row and gateway must show.
struct Outcome {
    const char* name;
    qint32 empId;
    qint32 callType;
    QString callerId;
    MatchScript script;
    bool reviewOn; // the review setting of the case's kind (auto or manual)
    const char* status;
    const char* processedType;
    // Given as the stored number rather than the constant, so the table pins each constant's
    // stored code, for example tqcrLateOn as 17 and tqcrUnknown as 0.
    qint16 result;
    bool scheduleIds;  // the host row has the matched shift's ids
    QStringList texts; // "to|body" at the gateway, in order
};

// These are the expected bodies for Ann Lee's 10:20 call against the 10:00–18:00 shift. "On" kinds
// quote the schedule start time and "Off" kinds quote the end time.
const QString lateOnText = QStringLiteral(
    "NUV Ann Lee/Late On/Main Gate/Gate A/Call In Time 2024-03-04 10:20:00/Sch Start Time 2024-03-04 10:00:00");
const QString earlyOffText = QStringLiteral(
    "NUV Ann Lee/Early Off/Main Gate/Gate A/Call In Time 2024-03-04 10:20:00/Sch End Time 2024-03-04 18:00:00");
const QString earlyOnText = QStringLiteral(
    "NUV Ann Lee/Early On/Main Gate/Gate A/Call In Time 2024-03-04 10:20:00/Sch Start Time 2024-03-04 10:00:00");
const QString lateOffText = QStringLiteral(
    "NUV Ann Lee/Late Off/Main Gate/Gate A/Call In Time 2024-03-04 10:20:00/Sch End Time 2024-03-04 18:00:00");
// Note the lower-case "in" in "Call in Time", unlike the early/late texts.
const QString notAuthText = QStringLiteral(
    "NUV Ann Lee/Call in from Non Authorized Number +15557770000/Main Gate/Gate A/Call in Time 2024-03-04 10:20:00");
// This is the recipient half of an expected "to|body" entry, with the separator already attached.
const QString postDesk = QStringLiteral("+15559000100|");

// Each helper builds a script that departs from the default at exactly one step: matched,
// matched-but-refused, failed guess, or failed load.
MatchScript matched(qint16 result, bool autoHandled)
{
    MatchScript s;
    s.matched = true;
    s.autoHandled = autoHandled;
    s.matchResult = result;
    return s;
}

MatchScript notMatched(qint16 result)
{
    MatchScript s;
    s.matchResult = result;
    return s;
}

MatchScript failedGuess(qint16 result)
{
    MatchScript s;
    s.guessOk = false;
    s.guessResult = result;
    return s;
}

MatchScript notLoaded(qint16 result)
{
    MatchScript s;
    s.loaded = false;
    s.loadResult = result;
    return s;
}

// Only `authorised` is expected to pass the engine's authorisation check for post 100. `stranger`
// is the number that triggers notAuthText.
const QString authorised = QStringLiteral("+15553000001");
const QString stranger = QStringLiteral("+15557770000");

// Rows without schedule ids stop before a shift is matched. For them, SchId, SchDate, TznId and
// BrnId stay empty or zero in the host row while the call's own post fields remain.
const Outcome outcomes[] = {
    {"LateCheckInAutoReviewed",
     12,
     1,
     authorised,
     matched(tqcrLateOn, true),
     true,
     "O",
     "A",
     17,
     true,
     {postDesk + lateOnText}},
    {"OnTimeSiteCheckInAutoClosed", 12, 10, authorised, matched(tqcrOnTimeOn, true), false, "C", "A", 16, true, {}},
    {"EarlyCheckOutRuleOffReviewed",
     12,
     2,
     authorised,
     matched(tqcrEarlyOff, false),
     true,
     "O",
     "M",
     8,
     true,
     {postDesk + earlyOffText}},
    {"OnTimeSiteCheckOutRuleOffClosed",
     12,
     11,
     authorised,
     matched(tqcrOnTimeOff, false),
     false,
     "C",
     "M",
     8,
     true,
     {}},
    {"IncidentIsUnknownType", 12, 5, authorised, {}, true, "O", "M", 9, false, {}},
    {"UnknownEmployee", 99, 1, authorised, {}, true, "O", "M", 6, false, {}},
    {"UnauthorisedNumberRefused",
     12,
     1,
     stranger,
     matched(tqcrNotUpdSchFromNonAuthNum, true),
     true,
     "O",
     "A",
     30,
     true,
     {postDesk + notAuthText}},
    {"ScheduleWeekMissing", 12, 1, authorised, notLoaded(tqcrUnableToOpenCurrSchedule), true, "O", "M", 10, false, {}},
    {"NotScheduledToWork", 12, 2, authorised, notLoaded(tqcrNotScheduledtoWork), true, "O", "M", 5, false, {}},
    {"ShiftNotMatched", 12, 1, authorised, notMatched(tqcrUnknown), true, "O", "M", 0, false, {}},
    {"EarlyCheckInAutoReviewed",
     12,
     1,
     authorised,
     matched(tqcrEarlyOn, true),
     true,
     "O",
     "A",
     15,
     true,
     {postDesk + earlyOnText}},
    {"LateCheckOutAutoClosed",
     12,
     2,
     authorised,
     matched(tqcrLateOff, true),
     false,
     "C",
     "A",
     20,
     true,
     {postDesk + lateOffText}},
    {"EarlySiteCheckOutAutoClosed",
     12,
     11,
     authorised,
     matched(tqcrEarlyOff, true),
     false,
     "C",
     "A",
     18,
     true,
     {postDesk + earlyOffText}},
    {"OnTimeCheckOutAutoReviewed", 12, 2, authorised, matched(tqcrOnTimeOff, true), true, "O", "A", 19, true, {}},
    {"MatchOutOfRangeRefused",
     12,
     1,
     authorised,
     matched(tqcrMatchedSchDatesOutOfRange, true),
     true,
     "O",
     "A",
     25,
     true,
     {}},
    {"LunchNeedsAdjusting",
     12,
     1,
     authorised,
     matched(tqcrLunchHrsNeedsAdjustment, true),
     false,
     "C",
     "A",
     26,
     true,
     {}},
    {"PayWouldRise", 12, 2, authorised, matched(tqcrPayHrsMoreIfMatchIsApplied, true), true, "O", "A", 27, true, {}},
    {"ScheduleZoneUnusable", 12, 11, authorised, matched(tqcrUnableToDoSchTznCalc, true), true, "O", "A", 28, true, {}},
    {"PreviousWeekMissing", 12, 1, authorised, notLoaded(tqcrUnableToOpenPrevSchedule), true, "O", "M", 11, false, {}},
    {"NextWeekMissing", 12, 2, authorised, notLoaded(tqcrUnableToOpenNextSchedule), true, "O", "M", 12, false, {}},
    {"NoShiftRecords", 12, 10, authorised, notLoaded(tqcrNoShiftRecordsFound), true, "O", "M", 31, false, {}},
    {"ShiftRowGone", 12, 1, authorised, notMatched(tqcrUnableToLocateSchId), true, "O", "M", 22, false, {}},
    {"ZoneDiffersFromTheGuess",
     12,
     11,
     authorised,
     notMatched(tqcrBestGuessAndSchTznIdMisMatch),
     true,
     "O",
     "M",
     24,
     false,
     {}},
    {"TimeZoneCalculationFailed", 12, 2, authorised, failedGuess(tqcrUnableToDoTznCalc), true, "O", "M", 13, false, {}},
    {"TimeZoneUnknown", 12, 1, authorised, failedGuess(tqcrUnableLocateTznId), true, "O", "M", 14, false, {}},
    {"ScheduleUpdateFailed", 12, 1, authorised, matched(tqcrSystemExceptionError, true), false, "O", "M", 29, true, {}},
    {"RowFailingOutsideTheDatabase",
     12,
     1,
     authorised,
     [] {
         // This is the only case that throws a non-database exception. The row still reaches the
         // host for a dispatcher with result 29 and status O/M. Because the guess succeeded first,
         // the actual date and time are filled in.
         MatchScript s;
         s.throwNonDatabase = true;
         return s;
     }(),
     true,
     "O",
     "M",
     29,
     false,
     {}},
};

// Joins the engine fixture with gtest's parameter interface so that each Outcome runs as its own
// named test.
class CallInOutcomeTest : public CallInEngineTest, public ::testing::WithParamInterface<Outcome> {};

} // namespace

// Seeds one call-in, runs a single pass, and compares every listed host column. It then checks the
// texts sent and the host log rows recorded for them.
TEST_P(CallInOutcomeTest, HostRowFieldByFieldAndTexts)
{
    const Outcome& c = GetParam();
    seedRecipients();
    // Both the auto and the manual review settings, for check-in and check-out alike, take the
    // case's value. This way, whichever setting the engine consults matches the case.
    GlbCheckinAutoDispatchReview = GlbCheckOutAutoDispatchReview = c.reviewOn;
    GlbCheckinManualDispatchReview = GlbCheckOutManualDispatchReview = c.reviewOn;
    m_engine->setMatcher(std::make_unique<ScriptedMatcher>(c.script));

    CallIn call;
    call.empId = c.empId;
    call.firstName = QStringLiteral("Ann");
    call.lastName = QStringLiteral("Lee");
    call.callType = c.callType;
    call.localDate = EncodeDate(2024, 3, 4);
    call.localTime = EncodeTime(10, 20, 0, 0);
    call.callerId = c.callerId;
    call.clnId = 1;
    call.sitId = 10;
    call.pstId = 100;
    call.siteCode = QStringLiteral("MG");
    call.postNo = 1;
    call.comments = QStringLiteral("gate was open");
    call.callInCodeId = 4;
    call.attachedMessageId = QStringLiteral("MSG-1");
    const qint64 vynId = m_tree->addCallIn(call);
    // The pass's clock is set at 10:30:15.250. That moment becomes ChangedDt/ChangedTime and
    // ActivityDate/ActivityTime, with the milliseconds kept in the stored time.
    m_now = EncodeDateTime(2024, 3, 4, 10, 30, 15, 250);

    m_engine->AutoUpdateNuvFromLocalVynDb();

    // The local row is gone after the pass in every case, failures included. A failed row leaves
    // the queue by being written to the host for a dispatcher.
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty()) << dump().toStdString();
    const QList<QVariantMap> host = m_tree->hostRows(QStringLiteral("VynlineMaster"));
    ASSERT_EQ(host.size(), 1) << dump().toStdString();
    const QVariantMap& row = host.first();
    const QVariantMap local =
        CallInTree::rows(m_tree->localTable(QStringLiteral("LocalVYNMaster")), QStringLiteral("LocalVYNMaster"))
            .value(0);
    Q_UNUSED(vynId);

    // Dates and times are compared in the host's stored form, so the expectations go through the
    // same conversions as CallInTree.
    const qint64 today = CallInTree::storedDate(EncodeDate(2024, 3, 4));
    // True only when the guess step ran to its end. For example, TimeZoneUnknown has guessOk
    // false, so ActualCalledInDate must be null and ActualCalledInTime 0.
    const bool guessed = c.script.guessOk && c.empId != 99;
    const qint64 stampTime = CallInTree::storedTime(EncodeTime(10, 30, 15, 250));
    // Only these columns are checked. Fields under "Copied unchanged" come from the local row as
    // the fixture seeds it, not from the call set up above.
    QVariantMap expected{
        {"Status", QString::fromLatin1(c.status)},
        {"ProcessedType", QString::fromLatin1(c.processedType)},
        {"AutoProcessResult", c.result},
        // Known once the schedule zone is; otherwise the local row's (empty here).
        {"ActualCalledInDate", guessed ? QVariant(today) : QVariant()},
        {"ActualCalledInTime", guessed ? CallInTree::storedTime(EncodeTime(10, 20, 0, 0)) : 0},
        {"ChangedBy", "TST01"},
        {"ChangedDt", today},
        {"ChangedTime", stampTime},
        {"ClnId", 1},
        {"SitID", 10},
        {"SiteCode", "MG"},
        {"PstId", 100},
        {"PostNo", 1},
        {"SchId", c.scheduleIds ? 7001 : 0},
        {"SchDate", c.scheduleIds ? QVariant(today) : QVariant()},
        {"VYNActyHandlerID", "TST01"},
        {"ActivityState", "D"},
        {"ActivityDate", today},
        {"ActivityTime", stampTime},
        {"TznId", c.scheduleIds ? 1 : 0},
        {"BrnId", c.scheduleIds ? 3 : 0},
        {"EmpId", c.empId},
        {"EmpFirstName", "Ann"},
        {"EmpLastName", "Lee"},
        {"LocalCalledInDate", today},
        {"LocalCalledInTime", CallInTree::storedTime(EncodeTime(10, 20, 0, 0))},
        {"CallType", c.callType},
        {"CallerID", c.callerId},
        // Copied unchanged from the local row.
        {"VYNCallHandlerID", "CH01"},
        {"Comments", "gate was open"},
        {"OriginalProcessType", "M"},
        {"CompanyId", 1},
        {"CallInCodeId", 4},
        {"MessageAttached", ""},
        {"MessageRead", ""},
        {"MessageReadBy", ""},
        {"MessageReadDt", QVariant()},
        {"MessageReadTime", QVariant()},
        {"AttachedMessageId", "MSG-1"},
    };
    // Null-ness is compared first, then string forms. This lets an int 7001 match a stored "7001",
    // while a null expected value just requires a null column.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant actual = row.value(it.key());
        EXPECT_EQ(actual.isNull(), it.value().isNull()) << it.key().toStdString();
        if (!it.value().isNull()) {
            EXPECT_EQ(actual.toString(), it.value().toString()) << it.key().toStdString();
        }
    }

    // Messages are joined as "to|body" in the order the gateway received them, so the order of two
    // texts for one row is part of the check.
    QStringList texts;
    for (const auto& m : m_gateway->messages())
        texts << m.to + QLatin1Char('|') + m.body;
    EXPECT_EQ(texts, c.texts);
    // A text that went out is on record as sent to its recipient.
    const QList<QVariantMap> sent = m_tree->hostRows(QStringLiteral("CellPhoneMsgLog"));
    // The log must hold exactly one row per text that went out. Each row is marked sent ("S"), of
    // type "P", and carries the case's call type and caller id.
    ASSERT_EQ(sent.size(), c.texts.size());
    for (const QVariantMap& s : sent) {
        EXPECT_EQ(s.value("SendStatus").toString(), "S");
        EXPECT_EQ(s.value("Type").toString(), "P");
        EXPECT_EQ(s.value("Vynid").toInt(), 100);
        EXPECT_EQ(s.value("CallType").toInt(), c.callType);
        EXPECT_EQ(s.value("CallerID").toString(), c.callerId);
    }
}

// caseName turns each Outcome's name into the test's suffix, so a failure report names the case.
INSTANTIATE_TEST_SUITE_P(Outcomes, CallInOutcomeTest, ::testing::ValuesIn(outcomes), testing_support::caseName);

// ---- order, counters and status lines ---------------------------------------------------------

namespace {

// Builds a minimal call-in for 2024-03-04 at the given time. activityState keeps its default,
// which the pass treats as waiting; the next test changes it to show the others are skipped.
CallIn waiting(qint32 empId, int hour, int minute, qint32 callType = 1)
{
    CallIn c;
    c.empId = empId;
    c.firstName = QStringLiteral("E%1").arg(empId);
    c.callType = callType;
    c.localDate = EncodeDate(2024, 3, 4);
    c.localTime = EncodeTime(hour, minute, 0, 0);
    return c;
}

// Returns host EmpIds in stored order. Tests use this order to see the order in which rows were
// written.
QList<qint32> hostEmployees(const CallInTree& tree)
{
    QList<qint32> ids;
    for (const QVariantMap& r : tree.hostRows(QStringLiteral("VynlineMaster")))
        ids << r.value("EmpId").toInt();
    return ids;
}

} // namespace

// Rows are seeded out of time order, plus two in other states. The pass must take only the waiting
// rows, ordered by local time, with the two 8:00 ties kept in insertion order: 1, 2, then 3.
TEST_F(CallInEngineTest, TakesWaitingRowsOldestFirstAndLeavesOtherStates)
{
    m_tree->addCallIn(waiting(3, 9, 30));
    m_tree->addCallIn(waiting(1, 8, 0));
    CallIn done = waiting(7, 7, 0);
    done.activityState = QStringLiteral("D");
    m_tree->addCallIn(done);
    CallIn before = waiting(6, 6, 0); // a state that sorts before the waiting one
    before.activityState = QStringLiteral("B");
    m_tree->addCallIn(before);
    CallIn sameTime = waiting(2, 8, 0); // ties keep the order they were added in
    m_tree->addCallIn(sameTime);

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostEmployees(*m_tree), (QList<qint32>{1, 2, 3}));
    QList<qint32> left;
    for (const QVariantMap& r : m_tree->localRows(QStringLiteral("LocalVYNMaster")))
        left << r.value("EmpId").toInt();
    // The order of the rows left behind is not part of the rule, so it is sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (QList<qint32>{6, 7}));
    // The count equals the three rows taken, not the five present. The "started" line appears once
    // per pass, not once per row, and the final current-activity message is empty.
    EXPECT_EQ(m_dm->ReadTimesCounter, 3);
    EXPECT_EQ(textsOf(tgmsgLogMsg).count(QStringLiteral("Auto Schedule Update started, found new records...")), 1);
    EXPECT_EQ(textsOf(tgmsgDisplayCurrentActivity).last(), QString());
}

// The closing line reflects only the last row processed. With 99 in the middle the pass "ended
// normally" even though one row failed. Note that the error wording has no space before the count.
TEST_F(CallInEngineTest, StatusLineAndCountersFollowTheLastRow)
{
    // Employee 99 is unknown: its row is written for a dispatcher but counts as failed.
    struct Case {
        QList<qint32> employees;
        QString line;
        qint32 failed;
    };
    // The host table accumulates across cases: 3 + 3 + 1 rows, checked after the loop.
    const Case cases[] = {
        {{12, 99, 13}, QStringLiteral("Auto Schedules Updates ended normally 3 record(s) processed"), 1},
        {{12, 13, 99}, QStringLiteral("Auto Schedules Updates ended due to error(s)3 record(s) processed"), 1},
        {{99}, QStringLiteral("Auto Schedules Updates ended due to error(s)1 record(s) processed"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        m_messages.clear();
        // The counters are checked per case, so InzVars runs before each case and messages are
        // cleared with it.
        m_dm->InzVars();
        m_engine->setMatcher(std::make_unique<ScriptedMatcher>(matched(tqcrOnTimeOn, true)));
        int minute = 0;
        for (qint32 emp : c.employees)
            m_tree->addCallIn(waiting(emp, 9, minute++));
        m_engine->AutoUpdateNuvFromLocalVynDb();
        EXPECT_EQ(textsOf(tgmsgDisplayStatusAndLog), QStringList{c.line});
        EXPECT_EQ(m_dm->ReadFailTimesCounter, c.failed);
        EXPECT_EQ(m_dm->ReadSuccTimesCounter, c.employees.size() - c.failed);
        EXPECT_EQ(textsOf(tgmsgLogMsgWithDesc).count(QStringLiteral("Sucessfully Processed")),
                  c.employees.size() - c.failed);
        EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    }
    // Every row reached the host once; the unknown employees' with result 6.
    const QList<QVariantMap> host = m_tree->hostRows(QStringLiteral("VynlineMaster"));
    // A row that failed for a dispatcher still reaches the host exactly once. Result 6 is
    // tqcrUnableToLocateEmp as written for employee 99; 16 is the on-time check-in.
    ASSERT_EQ(host.size(), 7);
    for (const QVariantMap& row : host)
        EXPECT_EQ(row.value("AutoProcessResult").toInt(), row.value("EmpId").toInt() == 99 ? 6 : 16);
}

// An empty queue still announces the scan and then clears the activity line. No row is counted and
// no status line is shown.
TEST_F(CallInEngineTest, NothingWaitingShowsNoStatusLine)
{
    m_messages.clear();
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_TRUE(textsOf(tgmsgDisplayStatusAndLog).isEmpty());
    EXPECT_EQ(textsOf(tgmsgDisplayCurrentActivity),
              (QStringList{QStringLiteral("Scanning For Call In Records to Update"), QString()}));
    EXPECT_EQ(m_dm->ReadTimesCounter, 0);
}

// This checks that per-row state from a matched row does not leak into the next one. If the second
// row inherited CurrPstID 100 from the first match, its host row would show the wrong post.
TEST_F(CallInEngineTest, UnmatchedRowKeepsItsOwnPostAfterAMatchedOne)
{
    // The first row is matched to post 100; the second is not matched and must keep post 300.
    class FirstOnly : public ScriptedMatcher {
    public:
        FirstOnly() : ScriptedMatcher(matched(tqcrOnTimeOn, true)) {}
        bool FindSchRecAndLoadShift(callin::Engine& engine, bool checkIn) override
        {
            // The short-circuit means the base step runs only on the first call. On later calls,
            // false is returned without the script writing any load result.
            return ++m_calls == 1 && ScriptedMatcher::FindSchRecAndLoadShift(engine, checkIn);
        }
        int m_calls = 0;
    };
    m_engine->setMatcher(std::make_unique<FirstOnly>());
    m_tree->addCallIn(waiting(12, 9, 0));
    CallIn second = waiting(13, 9, 5);
    second.pstId = 300;
    second.sitId = 30;
    m_tree->addCallIn(second);

    m_engine->AutoUpdateNuvFromLocalVynDb();

    const QList<QVariantMap> host = m_tree->hostRows(QStringLiteral("VynlineMaster"));
    ASSERT_EQ(host.size(), 2);
    EXPECT_EQ(host.at(0).value("PstId").toInt(), 100);
    EXPECT_EQ(host.at(1).value("PstId").toInt(), 300);
    EXPECT_EQ(host.at(1).value("SitID").toInt(), 30);
}

// Another connection deletes the first row after the pass has picked it. The pass must skip it
// with a log line rather than write a host row for something no longer in the queue.
TEST_F(CallInEngineTest, RowDeletedByAnotherProgramAfterItWasPickedIsNotWritten)
{
    const qint64 first = m_tree->addCallIn(waiting(12, 9, 0));
    m_tree->addCallIn(waiting(13, 9, 5));
    // Runs inside the pass's event handling, right after the first row was picked.
    bool deleted = false;
    // A zero-delay single-shot fires only when the pass processes events. That happens mid-pass,
    // after the first row was selected.
    QTimer::singleShot(0, [&] {
        fixtures::Peer(m_tree->localTable(QStringLiteral("LocalVYNMaster")))
            .exec(QStringLiteral("DELETE FROM data WHERE rowid = ?1"), {first});
        deleted = true;
    });

    m_engine->AutoUpdateNuvFromLocalVynDb();

    ASSERT_TRUE(deleted);
    // Only 13 reaches the host. The deleted row leaves no host row, and the local table ends empty
    // because 13 was removed normally.
    EXPECT_EQ(hostEmployees(*m_tree), QList<qint32>{13});
    EXPECT_TRUE(textsOf(tgmsgLogMsgWithDesc).contains(QStringLiteral("Could not locate Local VYN ID for update")));
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

// Setting Aborted mid-row lets that row finish and be written. The pass then stops before the next
// one, which stays local for a later pass.
TEST_F(CallInEngineTest, AbortDuringARowFinishesThatRowOnly)
{
    m_tree->addCallIn(waiting(12, 9, 0));
    m_tree->addCallIn(waiting(13, 9, 5));
    QTimer::singleShot(0, [&] { m_dm->Aborted = true; });

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostEmployees(*m_tree), QList<qint32>{12});
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);
}

// A pass started from inside another pass's event processing must return at once. Otherwise both
// would take the same rows; instead each employee appears once and there is one status line.
TEST_F(CallInEngineTest, NestedPassFromAnEventReturnsAtOnce)
{
    m_tree->addCallIn(waiting(12, 9, 0));
    m_tree->addCallIn(waiting(13, 9, 5));
    int nested = 0;
    QTimer::singleShot(0, [&] {
        ++nested;
        m_engine->AutoUpdateNuvFromLocalVynDb();
    });

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(nested, 1);
    EXPECT_EQ(hostEmployees(*m_tree), (QList<qint32>{12, 13}));
    EXPECT_EQ(textsOf(tgmsgDisplayStatusAndLog).size(), 1);
}

// ---- failures keep the row and end the pass -----------------------------------------------------

TEST_F(CallInEngineTest, MissingHostFileKeepsRowsAndEndsThePassAfterOneRow)
{
    // The host file is moved away so that the first write fails. Both rows must stay local, the
    // pass must stop after that one attempt, and one critical error must be raised.
    m_tree->addCallIn(waiting(12, 9, 0));
    m_tree->addCallIn(waiting(13, 9, 5));
    const QString hostFile = m_tree->hostTable(QStringLiteral("VynlineMaster"));
    ASSERT_TRUE(QFile::rename(hostFile, hostFile + QStringLiteral(".away")));

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 2);
    EXPECT_EQ(textsOf(tgmsgDoCriticalError).size(), 1) << dump().toStdString();
    EXPECT_EQ(textsOf(tgmsgDisplayStatusAndLog),
              QStringList{QStringLiteral("Auto Schedules Updates ended due to error(s)1 record(s) processed")});

    // With the file back, the next pass writes both kept rows in their original order. Nothing was
    // lost or duplicated by the failed pass.
    ASSERT_TRUE(QFile::rename(hostFile + QStringLiteral(".away"), hostFile));
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostEmployees(*m_tree), (QList<qint32>{12, 13}));
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

// A call type of 70000 is larger than a qint16 can hold. The row must still reach the host with
// its full value, as a system-exception row for a dispatcher, and the next row must be processed
// normally.
TEST_F(CallInEngineTest, CallTypeTooLargeForItsCodeGoesToADispatcherWhole)
{
    m_tree->addCallIn(waiting(12, 9, 0, 70000));
    m_tree->addCallIn(waiting(13, 9, 5));

    m_engine->AutoUpdateNuvFromLocalVynDb();

    const QList<QVariantMap> host = m_tree->hostRows(QStringLiteral("VynlineMaster"));
    ASSERT_EQ(host.size(), 2) << dump().toStdString();
    EXPECT_EQ(host.at(0).value("CallType").toInt(), 70000);
    EXPECT_EQ(host.at(0).value("AutoProcessResult").toInt(), tqcrSystemExceptionError);
    EXPECT_EQ(host.at(0).value("Status").toString(), "O");
    EXPECT_EQ(host.at(0).value("ProcessedType").toString(), "M");
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

// ---- the two public lookups ---------------------------------------------------------------------

TEST_F(CallInEngineTest, FindEmpExistLooksInTheHostEmployeeFile)
{
    // Employees 12 and 14 are in the fixture's host employee file; 99 is not, which is the basis
    // of every "unknown employee" case above.
    EXPECT_TRUE(m_engine->FindEmpExist(12));
    EXPECT_TRUE(m_engine->FindEmpExist(14));
    EXPECT_FALSE(m_engine->FindEmpExist(99));
}

// With zones off in the seeded settings, the conversion returns true and leaves both date and time
// as given.
TEST_F(CallInEngineTest, UTCTimeToLocalTimeWithZonesOff)
{
    TDateTime date = 0.0;
    TDateTime time = 0.0;
    ASSERT_TRUE(m_engine->UTCTimeToLocalTime(EncodeDate(2024, 1, 10), EncodeTime(15, 0, 0, 0), date, time));
    // The company has no daylight-saving region: the time stays.
    EXPECT_EQ(DateToStr(date), QStringLiteral("2024-01-10"));
    EXPECT_EQ(TimeToStr(time), QStringLiteral("15:00:00"));
}

TEST_F(CallInEngineTest, UTCTimeToLocalTimeWithAnUnknownDispatchZone)
{
    fixtures::NuvSettings settings;
    settings.timeZonesEnabled = true;
    settings.dispatchTimeZone = 9;
    m_tree->writeNuvsys(settings);
    // The settings are re-read so that the engine sees the newly written zone settings before
    // converting.
    m_dm->ReadInCompanyIniVars();
    TDateTime date = 0.0;
    TDateTime time = 0.0;
    // An unknown dispatch zone makes the conversion fail. It sets the result to
    // tqcrUnableLocateTznId and logs a failure with a description.
    EXPECT_FALSE(m_engine->UTCTimeToLocalTime(EncodeDate(2024, 7, 10), EncodeTime(15, 0, 0, 0), date, time));
    EXPECT_EQ(m_dm->CurrAutoProcessResult, tqcrUnableLocateTznId);
    EXPECT_FALSE(textsOf(tgmsgLogFailMsgWithDesc).isEmpty());
}

TEST_F(CallInEngineTest, UTCTimeToLocalTimeInTheDispatchZone)
{
    fixtures::NuvSettings settings;
    settings.timeZonesEnabled = true;
    settings.dispatchTimeZone = 1;
    settings.daylightSavingRegion = 1;
    m_tree->writeNuvsys(settings);
    // The ASSERT stops the test if the settings cannot be read, since the conversions below depend
    // on zone 1 being loaded.
    ASSERT_TRUE(m_dm->ReadInCompanyIniVars()) << dump().toStdString();
    TDateTime date = 0.0;
    TDateTime time = 0.0;
    // Five hours behind, one less in summer.
    ASSERT_TRUE(m_engine->UTCTimeToLocalTime(EncodeDate(2024, 7, 10), EncodeTime(15, 0, 0, 0), date, time));
    EXPECT_EQ(DateToStr(date) + QLatin1Char(' ') + TimeToStr(time), QStringLiteral("2024-07-10 11:00:00"));
    // In winter the offset is five hours, so 02:00 UTC on 10 January becomes 21:00 on the 9th. The
    // date rolls back along with the time.
    ASSERT_TRUE(m_engine->UTCTimeToLocalTime(EncodeDate(2024, 1, 10), EncodeTime(2, 0, 0, 0), date, time));
    EXPECT_EQ(DateToStr(date) + QLatin1Char(' ') + TimeToStr(time), QStringLiteral("2024-01-09 21:00:00"));
}

// ---- outside input and failures that end the pass -------------------------------------------

TEST_F(CallInEngineTest, OddCallerNumbersAreStoredAsGivenAndTextedSafely)
{
    seedRecipients();
    // Every caller below is matched as on time. Only the caller number varies between rows, so any
    // difference in storage or texting comes from the number.
    m_engine->setMatcher(std::make_unique<ScriptedMatcher>(matched(tqcrOnTimeOn, true)));
    const QStringList callers = {
        QStringLiteral("CALLME-NOW"),
        QStringLiteral("  555 300 0001 "),
        QStringLiteral("+"),
        QString(),
        QStringLiteral("+1555'); DROP TABLE data;--"),
        QStringLiteral("+1555\r\nBCC: x"),
        QStringLiteral("1234567890123456789012345678901234567890123456789012345"),
    };
    int minute = 0;
    for (const QString& caller : callers) {
        CallIn c = waiting(12, 9, minute++);
        c.callerId = caller;
        c.pstId = 100;
        c.sitId = 10;
        c.clnId = 1;
        m_tree->addCallIn(c);
    }

    m_engine->AutoUpdateNuvFromLocalVynDb();

    const QList<QVariantMap> host = m_tree->hostRows(QStringLiteral("VynlineMaster"));
    ASSERT_EQ(host.size(), callers.size()) << dump().toStdString();
    for (qsizetype i = 0; i < callers.size(); ++i) {
        // The expected stored value is the first 50 characters with trailing spaces removed.
        // Leading spaces stay, as in "  555 300 0001", and the 55-digit number is cut at 50.
        QString stored = callers.at(i).left(50);
        while (stored.endsWith(QLatin1Char(' ')))
            stored.chop(1);
        EXPECT_EQ(host.at(i).value("CallerID").toString(), stored);
    }
    // None is authorised for post 100: each brought its text, with only a number's characters.
    ASSERT_EQ(m_gateway->messages().size(), callers.size());
    for (const auto& m : m_gateway->messages()) {
        EXPECT_EQ(m.to, QStringLiteral("+15559000100"));
        // Takes the text between "Non Authorized Number " and the next '/'. That is the caller
        // number as it was placed in the body.
        const QString number =
            m.body.section(QStringLiteral("Non Authorized Number "), 1).section(QLatin1Char('/'), 0, 0);
        // The number in the body must already be in the form safeCallerNumber produces, so
        // filtering it again changes nothing.
        EXPECT_EQ(number, callin::safeCallerNumber(number)) << m.body.toStdString();
        EXPECT_FALSE(m.body.contains(QLatin1Char('\n')));
    }
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

// A locked schedule row is treated as temporary: the pass ends at once, nothing is written to the
// host, and both call-ins wait. No success is counted.
TEST_F(CallInEngineTest, LockedScheduleRowEndsThePassAndTheCallInWaits)
{
    class LockedSchedule : public ScriptedMatcher {
    public:
        LockedSchedule() : ScriptedMatcher(matched(tqcrOnTimeOn, true)) {}
        bool CheckEarlyLateAndUpdateSch(callin::Engine&, bool, bool&) override
        {
            throw tb::Error(tb::StatusLocked, QStringLiteral("database is locked"));
        }
    };
    m_engine->setMatcher(std::make_unique<LockedSchedule>());
    m_tree->addCallIn(waiting(12, 9, 0));
    m_tree->addCallIn(waiting(13, 9, 5));

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_TRUE(m_tree->hostRows(QStringLiteral("VynlineMaster")).isEmpty());
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 2);
    // Exactly one failure line is expected, so the pass must not go on to the second row and fail
    // again.
    ASSERT_EQ(textsOf(tgmsgLogFailMsgWithDesc).size(), 1);
    EXPECT_TRUE(textsOf(tgmsgLogFailMsgWithDesc)
                    .first()
                    .startsWith(QStringLiteral("Exception Error in AutoUpdateNuvFromLocalVynDb : Table error 84")));
    EXPECT_EQ(m_dm->ReadSuccTimesCounter, 0);

    // With the lock gone, a later pass processes both waiting rows in order. The locked failure
    // cost nothing but time.
    m_engine->setMatcher(std::make_unique<ScriptedMatcher>(matched(tqcrOnTimeOn, true)));
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostEmployees(*m_tree), (QList<qint32>{12, 13}));
}

// A database failure that is not a lock (here the host's own trigger refusing every text log
// row) belongs to the call-in in hand: kept local it would stop every later pass at the same
// place and send its texts again each time. It goes to a dispatcher instead; the queue goes on.
TEST_F(CallInEngineTest, DatabaseFailureOtherThanALockGoesToADispatcherOnce)
{
    seedRecipients();
    {
        // This trigger on the host text log refuses every insert. The peer exists only inside this
        // block, before the pass begins.
        fixtures::Peer peer(m_tree->hostTable(QStringLiteral("CellPhoneMsgLog")));
        peer.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON data BEGIN SELECT RAISE(ABORT, 'refused'); "
                                 "END"));
    }
    m_engine->setMatcher(std::make_unique<ScriptedMatcher>(matched(tqcrOnTimeOn, true)));
    CallIn first = waiting(12, 9, 0);
    first.callerId = stranger; // brings the non-authorised text, whose log row is refused
    first.pstId = 100;
    first.sitId = 10;
    first.clnId = 1;
    m_tree->addCallIn(first);
    CallIn second = waiting(13, 9, 5);
    second.callerId = authorised;
    m_tree->addCallIn(second);

    // Two passes show that the failed call-in is not retried. If it had stayed local, the second
    // pass would send its text again.
    m_engine->AutoUpdateNuvFromLocalVynDb();
    m_engine->AutoUpdateNuvFromLocalVynDb();

    const QList<QVariantMap> host = m_tree->hostRows(QStringLiteral("VynlineMaster"));
    ASSERT_EQ(host.size(), 2) << dump().toStdString();
    EXPECT_EQ(host.at(0).value("EmpId").toInt(), 12);
    EXPECT_EQ(host.at(0).value("AutoProcessResult").toInt(), tqcrSystemExceptionError);
    EXPECT_EQ(host.at(0).value("Status").toString() + host.at(0).value("ProcessedType").toString(),
              QStringLiteral("OM"));
    EXPECT_EQ(host.at(1).value("EmpId").toInt(), 13);
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    // The text went out once, not once per pass.
    EXPECT_EQ(m_gateway->messages().size(), 1);
    EXPECT_EQ(textsOf(tgmsgLogFailMsgWithDesc).filter(QStringLiteral("refused")).size(), 1) << dump().toStdString();
    // After the refused insert the log table is back in browse state. It is not left mid-insert
    // for the rows that follow.
    EXPECT_EQ(m_dm->tblCellPhnMsgLog->state(), tb::Table::State::Browse);
    // Written for a dispatcher, but not a success: the pass counts it and says so.
    EXPECT_EQ(m_dm->ReadFailTimesCounter, 1);
    EXPECT_EQ(m_dm->ReadSuccTimesCounter, 1);
    EXPECT_EQ(textsOf(tgmsgDisplayStatusAndLog),
              QStringList{QStringLiteral("Auto Schedules Updates ended normally 2 record(s) processed")});
}

// Before the company settings are read, a pass does not open the local table. Both the pass and a
// time conversion fail with log lines, in call order: the pass first, then the conversion.
TEST(CallInEngine, BeforeTheCompanySettingsAreReadNothingIsTouched)
{
    TVynDb_Dm dm;
    QList<TGeneralMsgTypes> failures;
    dm.setOnGeneralMsg([&](TGeneralMsgTypes kind, const QString&) {
        if (kind == tgmsgLogFailMsg || kind == tgmsgLogFailMsgWithDesc)
            failures << kind;
    });
    callin::Engine engine(dm);
    engine.AutoUpdateNuvFromLocalVynDb();
    EXPECT_FALSE(dm.VynMstL->active());
    TDateTime date = 0.0;
    TDateTime time = 0.0;
    // Half a day is passed as the UTC time. The call must fail without any settings to convert
    // with.
    EXPECT_FALSE(engine.UTCTimeToLocalTime(EncodeDate(2024, 7, 10), 0.5, date, time));
    EXPECT_EQ(failures, (QList<TGeneralMsgTypes>{tgmsgLogFailMsg, tgmsgLogFailMsgWithDesc}));
}

TEST(CallInEngine, GatewayAddressComesFromTheSettingsFile)
{
    // MainIniName is global, so it is saved here. EXPECT rather than ASSERT is used throughout,
    // which lets the restore at the end run even when a check fails.
    const QString saved = MainIniName;
    const QString ini = testing_support::makeTempDir() + QStringLiteral("/MAVO.INI");
    TVynDb_Dm dm;
    callin::Engine engine(dm);

    MainIniName = ini;
    // With no file at the new path, the gateway address falls back to the public Twilio API.
    EXPECT_EQ(engine.gatewayBaseUrl(), QUrl(QStringLiteral("https://api.twilio.com")));
    // The file's value has spaces around it. The expectation shows they are trimmed before the URL
    // is built.
    testing_support::writeFile(ini, "[Call Processing]\r\nSMSGatewayURL = http://127.0.0.1:8099/ \r\n");
    EXPECT_EQ(engine.gatewayBaseUrl(), QUrl(QStringLiteral("http://127.0.0.1:8099/")));
    // An address set in code takes precedence over the one in the settings file.
    engine.setGatewayBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:1")));
    EXPECT_EQ(engine.gatewayBaseUrl(), QUrl(QStringLiteral("http://127.0.0.1:1")));
    MainIniName = saved;
}
