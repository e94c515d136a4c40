/*
 * Builds, sends and records the SMS texts of call-in processing. Missed call-in texts start from
 * the current row of SchCurr1: SendMessageNoCalledin positions EmpMast on that row's employee,
 * which the text builders read, then sends the admin text through the send-to table and the
 * employee text straight to the mobile. Call-in texts (a non-authorised number, early or late) go
 * through the same send-to table walk. Every send runs sendText, then SendSMS and the HTTP
 * gateway, and each attempt is logged and written by recordText. While the scan's admin texts go
 * out, m_textCall holds empty call data instead of the current call's.
 */
#include "callin/callin_engine.h"

#include "common/datetime.h"
#include "common/http_exchange.h"
#include "common/strings.h"
#include "database/data_module.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/ui/ui.h"
#include "settings/code_lists.h"
#include "settings/glb/call_processing.h"
#include "settings/startup.h"

namespace callin {

namespace {

const QString textTag = QStringLiteral("NUV ");
// Status value a send-to or authorised number row must hold to be used; it is compared with
// UTrimEq.
const QString active = QStringLiteral("Active");

// A date and a time of day as the texts show them: the time left out at midnight exactly.
QString whenText(TDateTime date, TDateTime time)
{
    // A date that IsZeroDate accepts is replaced by 0.0, so the sum is then the time of day alone.
    return DateTimeToStr((IsZeroDate(date) ? 0.0 : date) + time);
}

// Log lines carry numbers that came from outside on one line.
QString oneLine(const QString& text)
{
    // Replacing CR and LF with spaces keeps one send on one log entry: "12\r\n34" becomes "12
    // 34".
    QString result = text;
    result.replace(QLatin1Char('\r'), QLatin1Char(' '));
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

QString fieldText(tb::Table& table, const char* name)
{
    return table.fieldByName(QString::fromLatin1(name)).asString();
}

qint32 fieldInt(tb::Table& table, const char* name)
{
    return table.fieldByName(QString::fromLatin1(name)).asInteger();
}

} // namespace

// Keeps only ASCII digits and + - space ( ) . and stops once 20 characters are kept; the cap
// counts kept characters, not input ones. Example: "+1 (555) abc-12" gives "+1 (555) -12".
QString safeCallerNumber(const QString& number)
{
    QString result;
    for (const QChar c : number) {
        if (strings::isAsciiDigit(c) || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char(' ')
            || c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('.'))
            result.append(c);
        if (result.size() == 20)
            break;
    }
    return result;
}

// A '+' followed by 1 to 15 ASCII digits, 2 to 16 characters in all. "+15551234567" passes; "+1
// 555" fails on the space.
bool isDialableNumber(const QString& number)
{
    if (number.size() < 2 || number.size() > 16 || number.at(0) != QLatin1Char('+'))
        return false;
    for (qsizetype i = 1; i < number.size(); ++i)
        if (!strings::isAsciiDigit(number.at(i)))
            return false;
    return true;
}

// Removes dashes, then puts "+1" before a number without a leading '+', or strips zeros after the
// '+'. Examples: "555-0100" gives "+15550100"; "+0044 20" gives "+44 20", which isDialableNumber
// later refuses for its space. Other characters are not checked here.
QString Engine::TransformValidNo(const QString& ATelNo)
{
    QString number = ATelNo;
    number.remove(QLatin1Char('-'));
    // Nothing left: nothing to put a prefix on; the send refuses it.
    if (number.isEmpty())
        return number;
    if (number.at(0) != QLatin1Char('+'))
        return QStringLiteral("+1") + number;
    number.remove(0, 1);
    qsizetype zeros = 0;
    while (zeros < number.size() && number.at(zeros) == QLatin1Char('0'))
        ++zeros;
    return QLatin1Char('+') + number.mid(zeros);
}

void Engine::prepareTable(tb::Table* table, int indexNumber)
{
    // The index is selected on every call, even when the table is already open.
    table->useIndex(indexNumber);
    if (!table->active())
        table->open();
}

// ---- the texts ------------------------------------------------------------------------------------

QString Engine::NoCalledinEmpText(bool IsCheckin)
{
    // Reads the current EmpMast record, so EmpMast must already be positioned on this row's
    // employee. SendMessageNoCalledin does that. A check-in shows the shift's start, a check-out
    // its end.
    tb::Table& row = *m_dm.SchCurr1;
    tb::Table& emp = *m_dm.EmpMast;
    const qint32 sitId = fieldInt(row, "SitId");
    return textTag + fieldText(emp, "FirstName") + QLatin1Char(' ') + fieldText(emp, "LastName")
           + (IsCheckin ? QStringLiteral("/You have NOT Checked In") : QStringLiteral("/You have NOT Called Out"))
           + QLatin1Char('/') + m_dm.GetSiteName(sitId) + QLatin1Char('/')
           + m_dm.GetPostName(sitId, fieldInt(row, "PostNo")) + QLatin1Char('/')
           + (IsCheckin ? whenText(row.fieldByName(QStringLiteral("MonStartDate")).asDateTime(),
                                   row.fieldByName(QStringLiteral("MonStartTime")).asDateTime())
                        : whenText(row.fieldByName(QStringLiteral("MonEndDate")).asDateTime(),
                                   row.fieldByName(QStringLiteral("MonEndTime")).asDateTime()));
}

QString Engine::NoCalledinAdminText(bool IsCheckin, const QString& MobileNo)
{
    // Same as the employee text plus the employee's mobile number, which is empty when the
    // employee has none.
    tb::Table& row = *m_dm.SchCurr1;
    tb::Table& emp = *m_dm.EmpMast;
    const qint32 sitId = fieldInt(row, "SitId");
    return textTag + fieldText(emp, "FirstName") + QLatin1Char(' ') + fieldText(emp, "LastName")
           + QStringLiteral("/Tel: ") + MobileNo
           + (IsCheckin ? QStringLiteral("/Not Checked In") : QStringLiteral("/Not Called Out")) + QLatin1Char('/')
           + m_dm.GetSiteName(sitId) + QLatin1Char('/') + m_dm.GetPostName(sitId, fieldInt(row, "PostNo"))
           + QLatin1Char('/')
           + (IsCheckin ? whenText(row.fieldByName(QStringLiteral("MonStartDate")).asDateTime(),
                                   row.fieldByName(QStringLiteral("MonStartTime")).asDateTime())
                        : whenText(row.fieldByName(QStringLiteral("MonEndDate")).asDateTime(),
                                   row.fieldByName(QStringLiteral("MonEndTime")).asDateTime()));
}

QString Engine::NotAuthNumText()
{
    // The caller's number comes from the telephone network: only what a number can hold
    // goes into a text.
    return textTag + m_dm.CurrEmpFirstName + QLatin1Char(' ') + m_dm.CurrEmpLastName
           + QStringLiteral("/Call in from Non Authorized Number ") + safeCallerNumber(m_dm.CurrCallerId)
           + QLatin1Char('/') + m_dm.GetSiteName(m_dm.CurrSitID) + QLatin1Char('/')
           + m_dm.GetPostName(m_dm.CurrSitID, m_dm.CurrPostNo) + QStringLiteral("/Call in Time ")
           + whenText(m_dm.CurrActualCallInDate, m_dm.CurrActualCallInTime);
}

QString Engine::EarlyLateText()
{
    // Check-out call types show the scheduled end time; every other type shows the scheduled
    // start.
    const bool checkOut = m_dm.CurrCallType == tqctCheckOut || m_dm.CurrCallType == tqctSiteCheckOut;
    return textTag + m_dm.CurrEmpFirstName + QLatin1Char(' ') + m_dm.CurrEmpLastName + QLatin1Char('/')
           + m_dm.GetProcessResultDesc(m_dm.CurrAutoProcessResult) + QLatin1Char('/') + m_dm.GetSiteName(m_dm.CurrSitID)
           + QLatin1Char('/') + m_dm.GetPostName(m_dm.CurrSitID, m_dm.CurrPostNo) + QStringLiteral("/Call In Time ")
           + whenText(m_dm.CurrLocalCallInDate, m_dm.CurrLocalCallInTime)
           + (checkOut ? QStringLiteral("/Sch End Time ") + DateTimeToStr(m_dm.CurrEndDateTime)
                       : QStringLiteral("/Sch Start Time ") + DateTimeToStr(m_dm.CurrStartDateTime));
}

// ---- missed call-ins ----------------------------------------------------------------------------

void Engine::SendMessageNoCalledin(bool IsCheckin)
{
    tb::Table& emp = *m_dm.EmpMast;
    // Index 0 is used to find the employee by the row's EmpId. Without a match, neither the admin
    // text nor the employee text goes out.
    prepareTable(&emp, 0);
    const qint32 empId = fieldInt(*m_dm.SchCurr1, "EmpId");
    if (!emp.findKey({empId})) {
        m_dm.LogFailMsg(QStringLiteral("Failed to send \"No call in\" message: Employee [ID: ") + QString::number(empId)
                        + QStringLiteral("] not found."));
        return;
    }
    const QString mobile = m_dm.GetEmpMobileNumber(empId);
    // The admin text is sent before the blank-mobile check, so admins are told even when the
    // employee cannot be.
    SendMessageNoCalledinToAdmin(IsCheckin, mobile);
    if (!mobile.isEmpty())
        SendMessageNoCalledinToEmp(IsCheckin, mobile);
    else
        m_dm.LogFailMsg(QStringLiteral("Cannot send \"No call in\" message to Employee [ID: ") + QString::number(empId)
                        + QStringLiteral("], employee mobile number is blank."));
}

bool Engine::SendMessageNoCalledinToEmp(bool IsCheckin, const QString& MobileNo)
{
    if (!(IsCheckin ? GlbSendNotCalledinEmp : GlbSendNotCalledOutEmp))
        return false;
    // The text is built before the blank-number check, but only sent when a number is present.
    const QString msg = NoCalledinEmpText(IsCheckin);
    if (MobileNo.trimmed().isEmpty())
        return false;

    // The employee is the recipient; the scan has no call of its own to record.
    tb::Table& emp = *m_dm.EmpMast;
    TextRecipient recipient;
    // Only the employee fields are filled in; type and VynID stay as TextRecipient leaves them.
    recipient.empId = fieldInt(emp, "EmpID");
    recipient.firstName = fieldText(emp, "FirstName");
    recipient.lastName = fieldText(emp, "LastName");
    recipient.name = recipient.firstName + QLatin1Char(' ') + recipient.lastName;
    recipient.telNo = MobileNo;

    QString result;
    const bool sent = sendText(MobileNo, msg, result);
    recordText(result, sent, recipient, TextCallData{});
    logSendResult(sent, MobileNo, msg, result, true);
    // True means a send was attempted, not that it succeeded; the outcome goes to the log and the
    // message log.
    return true;
}

bool Engine::SendMessageNoCalledinToAdmin(bool IsCheckin, const QString& MobileNo)
{
    if (!(IsCheckin ? GlbSendNotCalledinAdmin : GlbSendNotCalledOutAdmin))
        return false;
    const QString msg = NoCalledinAdminText(IsCheckin, MobileNo);
    tb::Table& row = *m_dm.SchCurr1;
    // The scan has no call of its own to record with these texts; whatever way the sending
    // ends (a log row refused, say), the texts of later call-ins carry their own call again.
    struct ScanCall {
        // m_textCall is engaged only while this object lives, and SendMessageRtn reads it. The
        // destructor clears it on return and on an exception alike.
        std::optional<TextCallData>& call;
        explicit ScanCall(std::optional<TextCallData>& c) : call(c) { call = TextCallData{}; }
        ~ScanCall() { call.reset(); }
        ScanCall(const ScanCall&) = delete;
        ScanCall& operator=(const ScanCall&) = delete;
    } const scanCall(m_textCall);
    return SendMessageByVynSendTable(msg, fieldInt(row, "PstId"), fieldInt(row, "ClnId"), fieldInt(row, "SitId"));
}

// ---- recipients ---------------------------------------------------------------------------------

bool Engine::SendMessageByVynSendTable(const QString& Msg, qint32 PstId, qint32 ClnId, qint32 SitId)
{
    // Tries the post, site and client levels in that order and stops at the first level where a
    // number was attempted. If none was, the "D" rows are used. Example: with no active post row
    // and two active site rows, both site numbers get the text and the client level is never
    // looked at.
    tb::Table& sendTo = *m_dm.tblVynSendToTelNo;
    prepareTable(&sendTo, 1);
    const struct {
        const char* type;
        qint32 id;
    } levels[] = {{"P", PstId}, {"S", SitId}, {"C", ClnId}};
    bool sent = false;
    for (const auto& level : levels) {
        const QString type = QString::fromLatin1(level.type);
        sendTo.setRange({type, level.id}, {type, level.id});
        sent = SendMessageRtn(Msg);
        if (sent)
            break;
    }
    if (!sent) {
        const QString defaults = QStringLiteral("D");
        sendTo.setRange({defaults}, {defaults});
        sent = SendMessageRtn(Msg);
    }
    // The range is dropped so that later lookups on this table, such as findKey, see every row.
    sendTo.cancelRange();
    return sent;
}

bool Engine::SendMessageRtn(const QString& Msg)
{
    // Walks the current range and texts each active row with a non-blank number. The result is
    // true if any send was attempted, whatever its outcome.
    tb::Table& sendTo = *m_dm.tblVynSendToTelNo;
    bool attempted = false;
    for (sendTo.first(); !sendTo.eof(); sendTo.next()) {
        const QString number = fieldText(sendTo, "SendToTelNo");
        if (!UTrimEq(fieldText(sendTo, "Status"), active) || number.trimmed().isEmpty())
            continue;
        // Taken before the send: events handled while it waits may move the table.
        const TextRecipient recipient = currentSendToRecipient();
        const qint64 place = sendTo.recordId();
        QString result;
        const bool sent = sendText(number, Msg, result);
        // The scan's empty call data is used while it is set; otherwise the current call's type
        // and caller id are recorded.
        recordText(result, sent, recipient,
                   m_textCall ? *m_textCall : TextCallData{m_dm.CurrCallType, m_dm.CurrCallerId});
        logSendResult(sent, number, Msg, result, false);
        attempted = true;
        // The table is put back on the row it was on, since events handled during the send may
        // move it. If that row can no longer be reached, the walk ends.
        if (sendTo.recordId() != place && !sendTo.gotoRecord(place))
            break;
    }
    return attempted;
}

TextRecipient Engine::currentSendToRecipient()
{
    tb::Table& sendTo = *m_dm.tblVynSendToTelNo;
    TextRecipient r;
    r.type = fieldText(sendTo, "Type");
    r.vynId = fieldInt(sendTo, "VynID");
    r.name = fieldText(sendTo, "Name");
    r.empId = fieldInt(sendTo, "EmpID");
    // These send-to field names contain spaces, unlike the message log's fields.
    r.lastName = fieldText(sendTo, "Last Name");
    r.firstName = fieldText(sendTo, "First Name");
    r.telNo = fieldText(sendTo, "SendToTelNo");
    return r;
}

void Engine::logSendResult(bool success, const QString& telNo, const QString& msg, const QString& resultText,
                           bool closeWithDot)
{
    // closeWithDot only adds a final dot after the bracket; the employee texts pass true.
    if (success)
        m_dm.LogMsg(QStringLiteral("Message Sent Successfully to: ") + oneLine(telNo) + QStringLiteral("\r\n")
                    + QStringLiteral(" (") + oneLine(msg)
                    + (closeWithDot ? QStringLiteral(").") : QStringLiteral(")")));
    else
        m_dm.LogFailMsg(QStringLiteral("Failed to send SMS message to: ") + oneLine(telNo) + QStringLiteral("\r\n")
                        + QStringLiteral(" (") + oneLine(msg) + QStringLiteral(")") + QStringLiteral("\r\n")
                        + oneLine(resultText));
}

// ---- authorised numbers -------------------------------------------------------------------------

bool Engine::IsAuthNumber(const QString& ATelNo)
{
    // A number is authorised if it matches an active number at the post, site or client level.
    // When no level has any row at all, every number is accepted. Rows of any status count as
    // defined, so a level holding only inactive rows makes an unmatched number refused.
    tb::Table& auth = *m_dm.tblVynAuthTelNo;
    prepareTable(&auth, 1);
    const struct {
        const char* type;
        qint32 id;
    } levels[] = {{"P", m_dm.CurrPstID}, {"S", m_dm.CurrSitID}, {"C", m_dm.CurrClnId}};
    bool noneDefined = true;
    for (const auto& level : levels) {
        const QString type = QString::fromLatin1(level.type);
        auth.setRange({type, level.id}, {type, level.id});
        if (!auth.isEmpty())
            noneDefined = false;
        if (IsAuthNumberRtn(ATelNo)) {
            auth.cancelRange();
            return true;
        }
    }
    auth.cancelRange();
    return noneDefined;
}

bool Engine::IsAuthNumberRtn(const QString& ATelNo)
{
    tb::Table& auth = *m_dm.tblVynAuthTelNo;
    for (auth.first(); !auth.eof(); auth.next()) {
        const QString number = fieldText(auth, "AuthTelNo");
        if (!UTrimEq(fieldText(auth, "Status"), active) || number.trimmed().isEmpty())
            continue;
        // The caller's number is compared both with the stored number as written and with it
        // transformed. A stored "555-0100" matches a caller "+15550100"; the caller's number
        // itself is not transformed.
        if (UTrimEq(ATelNo, number) || UTrimEq(ATelNo, TransformValidNo(number)))
            return true;
    }
    return false;
}

// ---- call-in texts ------------------------------------------------------------------------------

bool Engine::SendMessageNotAuthNum()
{
    return SendMessageByVynSendTable(NotAuthNumText(), m_dm.CurrPstID, m_dm.CurrClnId, m_dm.CurrSitID);
}

bool Engine::SendMessageEarlyLate()
{
    // Only the four early or late results send a text; any other result returns false without
    // sending.
    switch (m_dm.CurrAutoProcessResult) {
    case tqcrEarlyOn:
    case tqcrLateOn:
    case tqcrEarlyOff:
    case tqcrLateOff:
        break;
    default:
        return false;
    }
    return SendMessageByVynSendTable(EarlyLateText(), m_dm.CurrPstID, m_dm.CurrClnId, m_dm.CurrSitID);
}

// ---- sending and recording ----------------------------------------------------------------------

bool Engine::sendText(const QString& telNo, const QString& msg, QString& resultText)
{
    resultText.clear();
    // In development the text is shown on screen instead and counts as sent.
    if (InDevelopment) {
        ui::showMessage(telNo + QStringLiteral(": ") + msg);
        return true;
    }
    return SendSMS(telNo, msg, resultText);
}

net::Session& Engine::network()
{
    // The session is created on first use and then shared by every gateway built for a send.
    if (!m_network)
        m_network = std::make_unique<net::Session>();
    return *m_network;
}

bool Engine::SendSMS(const QString& ToTelNo, const QString& SendMsg, QString& SendSmsResultStr)
{
    SendSmsResultStr.clear();
    // Without a connection no gateway is built, and the failure text explains why.
    if (!InternetIsAvailable()) {
        SendSmsResultStr =
            QStringLiteral("Internet connection is not available, please check the internet connection.");
        return false;
    }
    try {
        const SmsAccount account{m_dm.Pvar_SID, m_dm.Pvar_Token, m_dm.Pvar_AuthTelNo};
        // A gateway is built for each send from the account values held in m_dm.
        const auto gateway =
            std::make_unique<HttpSmsGateway>(account, gatewayBaseUrl(), m_gatewayTimeoutMs, &network());
        // The number goes through TransformValidNo first, so both "555-0100" and "+1555..." reach
        // the dial check in the same form.
        const QString number = TransformValidNo(ToTelNo);
        // A number the service cannot dial is never handed to it.
        if (!isDialableNumber(number)) {
            SendSmsResultStr = QStringLiteral("Invalid telephone number: ") + safeCallerNumber(number);
            return false;
        }
        return gateway->sendMessage(number, SendMsg, SendSmsResultStr);
    } catch (const std::exception& e) {
        QString why = QString::fromUtf8(e.what());
        // The token is masked in the exception text, since this text is written to the log. An
        // empty token is skipped, as replacing it would do nothing useful.
        if (!m_dm.Pvar_Token.isEmpty())
            why.replace(m_dm.Pvar_Token, QStringLiteral("***"));
        SendSmsResultStr = QStringLiteral("Exception Error in SendSMS : ") + why;
        return false;
    }
}

void Engine::SetSMSResultToTable(const QString& SendSmsResultStr, bool SendSuccess)
{
    // Records against whatever send-to row is current and the current call.
    recordText(SendSmsResultStr, SendSuccess, currentSendToRecipient(),
               TextCallData{m_dm.CurrCallType, m_dm.CurrCallerId});
}

// The result text is not stored. Every attempt gets a message log row, and a failed one also gets
// an error log row.
void Engine::recordText(const QString&, bool success, const TextRecipient& recipient, const TextCallData& call)
{
    tb::Table& log = *m_dm.tblCellPhnMsgLog;
    if (!log.active())
        log.open();
    try {
        log.insert();
        log.fieldByName(QStringLiteral("Type")).setAsString(recipient.type);
        log.fieldByName(QStringLiteral("Vynid")).setAsInteger(recipient.vynId);
        log.fieldByName(QStringLiteral("Name")).setAsString(recipient.name);
        log.fieldByName(QStringLiteral("SendStatus")).setAsString(success ? QStringLiteral("S") : QStringLiteral("U"));
        log.fieldByName(QStringLiteral("EmpID")).setAsInteger(recipient.empId);
        log.fieldByName(QStringLiteral("LastName")).setAsString(recipient.lastName);
        log.fieldByName(QStringLiteral("FirstName")).setAsString(recipient.firstName);
        log.fieldByName(QStringLiteral("CallType")).setAsInteger(call.callType);
        log.fieldByName(QStringLiteral("CallerID")).setAsString(call.callerId);
        log.post();
    } catch (...) {
        // A half-made row is cancelled so the table is not left in insert state for the next
        // insert, then the exception goes on to the caller.
        if (log.state() == tb::Table::State::Insert)
            log.cancel();
        throw;
    }
    if (success)
        return;

    tb::Table& errors = *m_dm.tblVynErrorMsglog;
    if (!errors.active())
        errors.open();
    // One Now() call gives both the date and the time, so the two fields cannot disagree across
    // midnight.
    const TDateTime now = Now();
    try {
        errors.insert();
        errors.fieldByName(QStringLiteral("Type")).setAsString(recipient.type);
        errors.fieldByName(QStringLiteral("VynID")).setAsInteger(recipient.vynId);
        errors.fieldByName(QStringLiteral("EmpID")).setAsInteger(recipient.empId);
        errors.fieldByName(QStringLiteral("SendFromTelNo")).setAsString(call.callerId);
        errors.fieldByName(QStringLiteral("SendToTelNo")).setAsString(recipient.telNo);
        errors.fieldByName(QStringLiteral("SendMsgDate")).setAsDateTime(DateOf(now));
        errors.fieldByName(QStringLiteral("SendMsgTime")).setAsDateTime(TimeOf(now));
        errors.post();
    } catch (...) {
        if (errors.state() == tb::Table::State::Insert)
            errors.cancel();
        throw;
    }
}

} // namespace callin
