// The texts about call-ins: numbers, authorised callers, recipients, what is recorded, and the
// texts themselves, sent to the fake service.
#include "tests/callin/callin_test_support.h"

#include "platform/tables/table.h"
#include "platform/ui/ui.h"
#include "settings/glb/call_processing.h"

using callintest::CallInEngineTest;
using fakes::FakeSmsGateway;

// The table pins down normalisation. Dashes go; spaces, dots and parentheses stay. A number
// without a leading plus gains +1, and after a plus any leading zeros drop: "+0044 20" gives "+44
// 20" and "+000" leaves just "+". "---" becomes empty rather than "+1", so nothing is prefixed
// when nothing is left.
TEST(CallInTexts, TransformValidNo)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"555-123-4567", "+15551234567"},
        {"+44-020-1234", "+440201234"},
        {"+0044 20", "+44 20"},
        {"(555) 123.4567", "+1(555) 123.4567"},
        {"+000", "+"},
        {"---", ""},
        {"", ""},
        {"+15551234567", "+15551234567"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callin::Engine::TransformValidNo(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The line break, the letters and the markup after the number are gone, while its digits, spaces,
// parentheses, dash and plus remain. 23 digits are cut to 20, and a null number stays null.
TEST(CallInTexts, CallerNumberAsATextShowsIt)
{
    EXPECT_EQ(callin::safeCallerNumber(QStringLiteral("+1 (555) 777-0000 x\r\nEVIL<b>")),
              QStringLiteral("+1 (555) 777-0000 "));
    EXPECT_EQ(callin::safeCallerNumber(QStringLiteral("12345678901234567890123")),
              QStringLiteral("12345678901234567890"));
    EXPECT_EQ(callin::safeCallerNumber(QString()), QString());
}

// IsAuthNumber reads the post, site and client from the data module's current fields, so each case
// sets them first. A caller passes when it matches an active stored number in the stored form
// (surrounding spaces allowed) or the normalised form. The caller itself is not normalised, so
// "5553000001" misses. A level with only inactive rows still counts as having a list, which is why
// post 200 refuses. Post 300, site 30 and client 3 have no rows at all and accept anyone.
TEST_F(CallInEngineTest, AuthorisedNumbers)
{
    seedRecipients(); // post 100: 555-300-0001 active; site 10: +15553000002 inactive
    struct Case {
        const char* name;
        qint32 post, site, client;
        QString caller;
        bool authorised;
    };
    const Case cases[] = {
        {"normalised form matches", 100, 10, 1, QStringLiteral("+15553000001"), true},
        {"stored form matches", 100, 10, 1, QStringLiteral(" 555-300-0001 "), true},
        {"caller side is not normalised", 100, 10, 1, QStringLiteral("5553000001"), false},
        {"blank caller", 100, 10, 1, QString(), false},
        {"inactive number", 100, 10, 1, QStringLiteral("+15553000002"), false},
        {"inactive rows still define the site", 200, 10, 1, QStringLiteral("+15550000000"), false},
        {"nothing defined", 300, 30, 3, QStringLiteral("+15557770000"), true},
    };
    for (const Case& c : cases) {
        m_dm->CurrPstID = c.post;
        m_dm->CurrSitID = c.site;
        m_dm->CurrClnId = c.client;
        EXPECT_EQ(m_engine->IsAuthNumber(c.caller), c.authorised) << c.name;
    }
    // A site number authorises a caller at a post that has numbers of its own.
    m_tree->addHostRows(QStringLiteral("VynAuthTelNo"),
                        {{{"Type", "S"}, {"Vynid", 10}, {"AuthTelNo", "+15553000003"}, {"Status", "active"}}});
    // Post 100 has an active number of its own, yet the site number is accepted too, so a post's
    // list does not hide its site's.
    m_dm->CurrPstID = 100;
    m_dm->CurrSitID = 10;
    EXPECT_TRUE(m_engine->IsAuthNumber(QStringLiteral("+15553000003")));
}

// Only the first level with an active number is texted, in the order post, site, client, default,
// and every active number there gets the text: client 1 has five. An inactive post falls through
// to its site; client 9 has none, so the default is used.
TEST_F(CallInEngineTest, OnlyTheFirstLevelWithARecipientGetsTheText)
{
    seedRecipients();
    struct Case {
        const char* name;
        qint32 post, site, client;
        QStringList to;
    };
    const Case cases[] = {
        {"post", 100, 10, 1, {QStringLiteral("+15559000100")}},
        {"inactive post goes to the site", 200, 10, 1, {QStringLiteral("+15559000010")}},
        {"client, all five",
         300,
         30,
         1,
         {QStringLiteral("+15559000001"), QStringLiteral("+15559000002"), QStringLiteral("+15559000003"),
          QStringLiteral("+15559000004"), QStringLiteral("+15559000005")}},
        {"default", 300, 30, 9, {QStringLiteral("+15559009999")}},
    };
    // gatewayTo() accumulates across the loop, so seen lets each case compare only the numbers its
    // own send added.
    qsizetype seen = 0;
    for (const Case& c : cases) {
        EXPECT_TRUE(m_engine->SendMessageByVynSendTable(QStringLiteral("NUV t"), c.post, c.client, c.site)) << c.name;
        EXPECT_EQ(gatewayTo().mid(seen), c.to) << c.name;
        seen = gatewayTo().size();
    }
    // One log row is written per recipient texted.
    EXPECT_EQ(m_tree->hostRows(QStringLiteral("CellPhoneMsgLog")).size(), seen);
}

// A number of only spaces counts as no recipient, and type "X" matches no level. With no seeded
// default, the send returns false and nothing reaches the gateway or the log.
TEST_F(CallInEngineTest, NoRecipientAnywhereSendsAndRecordsNothing)
{
    m_tree->addHostRows(QStringLiteral("VynSendToTelNo"),
                        {{{"Type", "P"}, {"VynID", 100}, {"SendToTelNo", "   "}, {"Status", "Active"}},
                         {{"Type", "X"}, {"VynID", 1}, {"SendToTelNo", "1"}, {"Status", "Active"}}});
    EXPECT_FALSE(m_engine->SendMessageByVynSendTable(QStringLiteral("NUV t"), 100, 1, 10));
    EXPECT_TRUE(m_gateway->requests().isEmpty());
    EXPECT_TRUE(m_tree->hostRows(QStringLiteral("CellPhoneMsgLog")).isEmpty());
}

TEST_F(CallInEngineTest, SentAndFailedTextsAreRecordedAndLogged)
{
    seedRecipients();
    // Status "ACTIVE ", in other case and with a trailing space, is still texted.
    m_tree->addHostRows(QStringLiteral("VynSendToTelNo"), {{{"Type", "P"},
                                                            {"VynID", 100},
                                                            {"Name", "Night desk"},
                                                            {"EmpID", 52},
                                                            {"SendToTelNo", "555-900-0101"},
                                                            {"Status", "ACTIVE "}}});
    // The fake fails on the normalised number, so that is the form handed to the gateway, not the
    // stored "555-900-0101".
    m_gateway->failFor(QStringLiteral("+15559000101"), FakeSmsGateway::Fault::InvalidNumber);
    m_dm->CurrCallType = 1;
    m_dm->CurrCallerId = QStringLiteral("+1555300000112345678901"); // longer than the log's 18

    // True is returned although one of the two texts failed.
    EXPECT_TRUE(m_engine->SendMessageByVynSendTable(QStringLiteral("NUV t"), 100, 1, 10));

    const QList<QVariantMap> sent = m_tree->hostRows(QStringLiteral("CellPhoneMsgLog"));
    // Rows follow sending order: the seeded post desk, marked S, then the night desk, marked U for
    // its failure.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).value("SendStatus").toString(), "S");
    EXPECT_EQ(sent.at(0).value("Name").toString(), "Post desk");
    EXPECT_EQ(sent.at(0).value("EmpID").toInt(), 50);
    EXPECT_EQ(sent.at(0).value("LastName").toString(), "Desk");
    EXPECT_EQ(sent.at(0).value("FirstName").toString(), "Pat");
    // CallerID keeps the first 18 of the caller's 23 characters: "+1555300000112345678901" becomes
    // "+15553000001123456".
    EXPECT_EQ(sent.at(0).value("CallerID").toString(), "+15553000001123456");
    EXPECT_EQ(sent.at(0).value("ChangedDate").toLongLong(), fixtures::CallInTree::storedDate(m_now));
    EXPECT_TRUE(sent.at(0).value("CallDate").isNull());
    EXPECT_EQ(sent.at(1).value("SendStatus").toString(), "U");
    EXPECT_EQ(sent.at(1).value("Name").toString(), "Night desk");

    // Only the failed text reaches the error log, with the stored recipient number and the cut
    // caller as sender.
    const QList<QVariantMap> errors = m_tree->hostRows(QStringLiteral("VynErrorMsglog"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().value("Type").toString(), "P");
    EXPECT_EQ(errors.first().value("VynID").toInt(), 100);
    EXPECT_EQ(errors.first().value("EmpID").toInt(), 52);
    EXPECT_EQ(errors.first().value("SendToTelNo").toString(), "555-900-0101");
    EXPECT_EQ(errors.first().value("SendFromTelNo").toString(), "+15553000001123456");
    EXPECT_EQ(errors.first().value("SendMsgDate").toLongLong(), fixtures::CallInTree::storedDate(m_now));
    EXPECT_EQ(errors.first().value("SendMsgTime").toLongLong(), fixtures::CallInTree::storedTime(TimeOf(m_now)));
    EXPECT_EQ(errors.first().value("ChangedDaTe").toLongLong(), fixtures::CallInTree::storedDate(m_now));

    // A logged line holds the stored number, CR LF and the text in parentheses; a failure adds CR
    // LF and the gateway's error text.
    EXPECT_EQ(textsOf(tgmsgLogMsg),
              QStringList{QStringLiteral("Message Sent Successfully to: 555-900-0100\r\n (NUV t)")});
    EXPECT_EQ(textsOf(tgmsgLogFailMsg),
              QStringList{QStringLiteral("Failed to send SMS message to: 555-900-0101\r\n (NUV t)\r\n21211: The 'To' "
                                         "number +15559000101 is not a valid phone number.")});
    for (const callintest::Message& m : m_messages)
        EXPECT_FALSE(m.text.contains(QStringLiteral("test-token"))) << m.text.toStdString();
}

// With InDevelopment set, each text goes to a box as "stored number: text" instead of the gateway.
// Post 300 and site 30 have no numbers, so client 1's five numbers each get a box, and every log
// row is still marked sent.
TEST_F(CallInEngineTest, DevelopmentModeShowsTextsInsteadOfSendingThem)
{
    seedRecipients();
    InDevelopment = true;
    ui::Script boxes;
    EXPECT_TRUE(m_engine->SendMessageByVynSendTable(QStringLiteral("NUV t"), 300, 1, 30));
    EXPECT_TRUE(m_gateway->requests().isEmpty());
    ASSERT_EQ(boxes.texts().size(), 5);
    EXPECT_EQ(boxes.texts().first(), QStringLiteral("555-900-0001: NUV t"));
    for (const QVariantMap& row : m_tree->hostRows(QStringLiteral("CellPhoneMsgLog")))
        EXPECT_EQ(row.value("SendStatus").toString(), "S");
}

// ---- the call-in texts --------------------------------------------------------------------------

namespace {

// Fills the current call-in fields the texts read. The early and late texts quote the local time
// 09:50, and the not-authorised text quotes the actual 08:50. The midnight shift end appears in
// the expected texts as the date alone.
void setCallIn(TVynDb_Dm& dm, qint16 callType, qint16 result, const QString& caller)
{
    dm.CurrEmpFirstName = QStringLiteral("Ann");
    dm.CurrEmpLastName = QStringLiteral("Lee");
    dm.CurrCallType = callType;
    dm.CurrAutoProcessResult = result;
    dm.CurrCallerId = caller;
    dm.CurrClnId = 1;
    dm.CurrSitID = 10;
    dm.CurrPstID = 100;
    dm.CurrPostNo = 1;
    dm.CurrLocalCallInDate = EncodeDate(2024, 3, 4);
    dm.CurrLocalCallInTime = EncodeTime(9, 50, 0, 0);
    dm.CurrActualCallInDate = EncodeDate(2024, 3, 4);
    dm.CurrActualCallInTime = EncodeTime(8, 50, 0, 0);
    dm.CurrStartDateTime = EncodeDateTime(2024, 3, 4, 10, 0, 0, 0);
    dm.CurrEndDateTime = EncodeDateTime(2024, 3, 5, 0, 0, 0, 0);
}

} // namespace

// A text is sent, and true returned, only for the four early or late results; on-time and
// presented-for-review results send nothing. On texts quote the scheduled start, off texts the
// end.
TEST_F(CallInEngineTest, EarlyAndLateTexts)
{
    seedRecipients();
    struct Case {
        qint16 callType;
        qint16 result;
        QString text; // empty: none sent
    };
    const Case cases[] = {
        {1, tqcrEarlyOn,
         QStringLiteral("NUV Ann Lee/Early On/Main Gate/Gate A/Call In Time 2024-03-04 09:50:00/Sch Start Time "
                        "2024-03-04 10:00:00")},
        {10, tqcrLateOn,
         QStringLiteral("NUV Ann Lee/Late On/Main Gate/Gate A/Call In Time 2024-03-04 09:50:00/Sch Start Time "
                        "2024-03-04 10:00:00")},
        {2, tqcrEarlyOff,
         QStringLiteral(
             "NUV Ann Lee/Early Off/Main Gate/Gate A/Call In Time 2024-03-04 09:50:00/Sch End Time 2024-03-05")},
        {11, tqcrLateOff,
         QStringLiteral(
             "NUV Ann Lee/Late Off/Main Gate/Gate A/Call In Time 2024-03-04 09:50:00/Sch End Time 2024-03-05")},
        {1, tqcrOnTimeOn, QString()},
        {2, tqcrOnTimeOff, QString()},
        {1, tqcrPresentedForReview, QString()},
    };
    for (const Case& c : cases) {
        // Counting first lets each case check only what its own call added.
        const qsizetype before = m_gateway->messages().size();
        setCallIn(*m_dm, c.callType, c.result, QStringLiteral("+15553000001"));
        EXPECT_EQ(m_engine->SendMessageEarlyLate(), !c.text.isEmpty()) << c.result;
        if (c.text.isEmpty()) {
            EXPECT_EQ(m_gateway->messages().size(), before);
        } else {
            ASSERT_EQ(m_gateway->messages().size(), before + 1);
            EXPECT_EQ(m_gateway->messages().last().body, c.text);
        }
    }
}

// The caller appears as safeCallerNumber leaves it, next to the actual call-in time; nothing after
// the line break reaches the log.
TEST_F(CallInEngineTest, NotAuthorisedTextShowsOnlyWhatANumberHolds)
{
    seedRecipients();
    setCallIn(*m_dm, 1, tqcrOnTimeOn, QStringLiteral("+1 (555) 777-0000 x\r\nEVIL<b>"));
    EXPECT_TRUE(m_engine->SendMessageNotAuthNum());
    ASSERT_EQ(m_gateway->messages().size(), 1);
    EXPECT_EQ(m_gateway->messages().first().body,
              QStringLiteral("NUV Ann Lee/Call in from Non Authorized Number +1 (555) 777-0000 /Main Gate/Gate A/Call "
                             "in Time 2024-03-04 08:50:00"));
    for (const QString& line : textsOf(tgmsgLogMsg))
        EXPECT_FALSE(line.contains(QStringLiteral("EVIL")));
}

// ---- missed call-ins ----------------------------------------------------------------------------

class MissedCallInTest : public CallInEngineTest {
protected:
    // The schedule row of `empId` in the current week, as the missed call-in scan stands on it.
    void standOnShift(qint32 empId)
    {
        // One schedule row for the employee at client 1, site 10, post 100. It starts at 10:00,
        // ends at the following midnight, and has "U" for both statuses.
        const QString file = m_tree->createWeek(QDate(2024, 3, 4), {{{"EmpId", empId},
                                                                     {"ClnId", 1},
                                                                     {"SitId", 10},
                                                                     {"PstId", 100},
                                                                     {"PostNo", 1},
                                                                     {"DayOfSch", 1},
                                                                     {"CheckInStatus", "U"},
                                                                     {"CheckOutStatus", "U"},
                                                                     {"MonStartDate", EncodeDate(2024, 3, 4)},
                                                                     {"MonStartTime", EncodeTime(10, 0, 0, 0)},
                                                                     {"MonEndDate", EncodeDate(2024, 3, 5)},
                                                                     {"MonEndTime", 0.0}}});
        ASSERT_TRUE(m_dm->OpenSchCurr(m_dm->SchCurr1, file, m_dm->schcurr1LastUsed)) << dump().toStdString();
        // The scan reads the current row, so the table must stand on it.
        m_dm->SchCurr1->first();
        // The last call-in processed: its call must not be recorded with the scan's texts.
        m_dm->CurrCallType = 2;
        m_dm->CurrCallerId = QStringLiteral("+15553000001");
    }

    // Each delivered message as "number|text" in sending order, so one comparison checks recipient
    // and wording together.
    QStringList sentTexts() const
    {
        QStringList texts;
        for (const auto& m : m_gateway->messages())
            texts << m.to + QLatin1Char('|') + m.body;
        return texts;
    }
};

// For a missed check-in (true), the post's administrators get a text quoting the employee's stored
// mobile. The employee then gets a second-person text at the normalised mobile. Both quote the
// scheduled start.
TEST_F(MissedCallInTest, CheckInToTheAdministratorsAndTheEmployee)
{
    seedRecipients();
    standOnShift(12);
    m_engine->SendMessageNoCalledin(true);

    EXPECT_EQ(
        sentTexts(),
        (QStringList{QStringLiteral("+15559000100|NUV Ann Lee/Tel: 555-200-0012/Not Checked In/Main Gate/Gate "
                                    "A/2024-03-04 10:00:00"),
                     QStringLiteral("+15552000012|NUV Ann Lee/You have NOT Checked In/Main Gate/Gate A/2024-03-04 "
                                    "10:00:00")}));
    const QList<QVariantMap> log = m_tree->hostRows(QStringLiteral("CellPhoneMsgLog"));
    ASSERT_EQ(log.size(), 2);
    // The administrators' text is recorded against its recipient, the employee's against
    // the employee; neither carries the last call-in's call.
    EXPECT_EQ(log.at(0).value("Name").toString(), "Post desk");
    // The employee's row has an empty Type and a zero Vynid.
    EXPECT_EQ(log.at(1).value("Type").toString(), "");
    EXPECT_EQ(log.at(1).value("Vynid").toInt(), 0);
    EXPECT_EQ(log.at(1).value("Name").toString(), "Ann Lee");
    EXPECT_EQ(log.at(1).value("EmpID").toInt(), 12);
    EXPECT_EQ(log.at(1).value("FirstName").toString(), "Ann");
    // Both rows have CallType 0 and an empty CallerID, although standOnShift left call type 2 and
    // a caller in the data module.
    for (const QVariantMap& row : log) {
        EXPECT_EQ(row.value("CallType").toInt(), 0);
        EXPECT_EQ(row.value("CallerID").toString(), "");
    }
    // The employee's success line ends with a full stop.
    EXPECT_EQ(textsOf(tgmsgLogMsg).last(),
              QStringLiteral("Message Sent Successfully to: 555-200-0012\r\n (NUV Ann Lee/You have NOT Checked In/Main "
                             "Gate/Gate A/2024-03-04 10:00:00)."));
}

// A missed check-out (false) says "Not Called Out" and quotes the end as a date. The employee's
// send fails, so messages() lists only the administrators' text. The failure lands in the error
// log with the stored mobile and no sender.
TEST_F(MissedCallInTest, CheckOutTextsTakeTheShiftEnd)
{
    seedRecipients();
    standOnShift(12);
    m_gateway->failFor(QStringLiteral("+15552000012"), FakeSmsGateway::Fault::ServerError);
    m_engine->SendMessageNoCalledin(false);

    EXPECT_EQ(sentTexts(),
              QStringList{QStringLiteral(
                  "+15559000100|NUV Ann Lee/Tel: 555-200-0012/Not Called Out/Main Gate/Gate A/2024-03-05")});
    // The employee's failed text: logged as a failure and recorded against the employee.
    const QList<QVariantMap> errors = m_tree->hostRows(QStringLiteral("VynErrorMsglog"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().value("SendToTelNo").toString(), "555-200-0012");
    EXPECT_EQ(errors.first().value("EmpID").toInt(), 12);
    EXPECT_EQ(errors.first().value("SendFromTelNo").toString(), "");
    EXPECT_EQ(textsOf(tgmsgLogFailMsg).size(), 1);
    EXPECT_TRUE(textsOf(tgmsgLogFailMsg).first().endsWith(QStringLiteral("HTTP 500 Internal Server Error")));
}

// Employee 13 has no mobile: the administrators are still texted, and the employee is skipped with
// one failure line naming the ID.
TEST_F(MissedCallInTest, EmployeeWithoutMobileGetsNoText)
{
    seedRecipients();
    standOnShift(13);
    m_engine->SendMessageNoCalledin(true);
    EXPECT_EQ(gatewayTo(), QStringList{QStringLiteral("+15559000100")});
    EXPECT_EQ(textsOf(tgmsgLogFailMsg),
              QStringList{QStringLiteral(
                  "Cannot send \"No call in\" message to Employee [ID: 13], employee mobile number is blank.")});
}

// An unknown employee stops everything for that row; not even the administrators are texted.
TEST_F(MissedCallInTest, UnknownEmployeeGetsNothingSent)
{
    seedRecipients();
    standOnShift(77);
    m_engine->SendMessageNoCalledin(true);
    EXPECT_TRUE(m_gateway->requests().isEmpty());
    EXPECT_EQ(textsOf(tgmsgLogFailMsg),
              QStringList{QStringLiteral("Failed to send \"No call in\" message: Employee [ID: 77] not found.")});
}

// The switches act separately. With the check-in admin switch off, only the employee hears of the
// missed check-in. With the check-out employee switch off, only the administrators hear of the
// missed check-out. gatewayTo() accumulates, hence two numbers.
TEST_F(MissedCallInTest, SwitchesDecideWhoIsTold)
{
    seedRecipients();
    standOnShift(12);
    GlbSendNotCalledinAdmin = false;
    m_engine->SendMessageNoCalledin(true);
    EXPECT_EQ(gatewayTo(), QStringList{QStringLiteral("+15552000012")});
    GlbSendNotCalledOutEmp = false;
    m_engine->SendMessageNoCalledin(false);
    EXPECT_EQ(gatewayTo(), (QStringList{QStringLiteral("+15552000012"), QStringLiteral("+15559000100")}));
}

// SetSMSResultToTable records against the row the send-to table stands on, found here through
// index "1" by type and ID, plus the data module's call type. A false result writes a "U" row and
// an error row with the stored number and an empty EventCode.
TEST_F(CallInEngineTest, ResultRecordedForTheCurrentRecipientAndCallIn)
{
    seedRecipients();
    tb::Table& sendTo = *m_dm->tblVynSendToTelNo;
    sendTo.open();
    sendTo.setIndexName(QStringLiteral("1"));
    ASSERT_TRUE(sendTo.findKey({QStringLiteral("S"), 10}));
    m_dm->CurrCallType = 10;
    m_dm->CurrCallerId = QStringLiteral("+15553000001");

    m_engine->SetSMSResultToTable(QStringLiteral("21211: not a number"), false);

    const QList<QVariantMap> log = m_tree->hostRows(QStringLiteral("CellPhoneMsgLog"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.first().value("Type").toString(), "S");
    EXPECT_EQ(log.first().value("Name").toString(), "Site office");
    EXPECT_EQ(log.first().value("SendStatus").toString(), "U");
    EXPECT_EQ(log.first().value("CallType").toInt(), 10);
    const QList<QVariantMap> errors = m_tree->hostRows(QStringLiteral("VynErrorMsglog"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().value("SendToTelNo").toString(), "555-900-0010");
    EXPECT_EQ(errors.first().value("EventCode").toString(), "");
}
