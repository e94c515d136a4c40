#include "editor/call_import.h"

#include "common/strings.h"
#include "editor/csv_file.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/text/ascii.h"
#include "platform/ui/ui.h"

#include <limits>

namespace {

const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The month 1..12 of an abbreviation in any case; 0 when it is none.
int monthNumber(const QString& abbreviation)
{
    const QString upper = strings::upperAscii(abbreviation);
    for (int m = 0; m < 12; ++m) {
        if (upper == QLatin1String(kMonths[m]))
            return m + 1;
    }
    return 0;
}

// One or more digits.
bool allDigits(const QString& text)
{
    return !text.isEmpty() && ascii::allDigits(text);
}

} // namespace

QString MonthAbbrToNumStr(const QString& MonthAbbr)
{
    const int month = monthNumber(MonthAbbr);
    return ZeroPadNumStr(2, 0, month == 0 ? 1 : month);
}

QString ZeroPadNumStr(qint16 Width, qint16 Decimals, double Value)
{
    QString text = QString::number(Value, 'f', qMax<qint16>(Decimals, 0)).trimmed();
    while (text.size() < Width)
        text.prepend(QLatin1Char('0'));
    return text;
}

namespace editor {

bool strictInteger(const QString& text, qint64& value)
{
    QString digits = text;
    bool negative = false;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits.remove(0, 1);
    }
    if (!allDigits(digits))
        return false;
    bool ok = false;
    const qint64 magnitude = digits.toLongLong(&ok);
    if (!ok)
        return false;
    value = negative ? -magnitude : magnitude;
    return true;
}

CallInImport::CallInImport(tb::Table& VynMstL, tb::Table& VynEmpL, const QString& handlerId)
    : m_vynMstL(VynMstL)
    , m_vynEmpL(VynEmpL)
    , m_handlerId(handlerId)
{
}

void CallInImport::reject(const QString& message)
{
    ++m_rejected;
    ui::showMessage(message);
}

void CallInImport::ImportLine(const QStringList& values)
{
    if (values.size() < 4)
        return;
    const QString& empText = values.at(0);
    const QString& callTypeText = values.at(1);
    const QString& dateText = values.at(2);
    const QString& timeText = values.at(3);

    qint64 number = 0;
    if (!strictInteger(empText, number) || number < std::numeric_limits<qint32>::min()
        || number > std::numeric_limits<qint32>::max()) {
        reject(QStringLiteral("Invalid Emp Id:") + empText);
        return;
    }
    InputEmpId = qint32(number);
    if (!LookupEmployee()) {
        reject(QStringLiteral("Invalid Emp Id:") + empText);
        return;
    }
    // The range is checked on the number as written, before it is kept in 16 bits.
    if (!strictInteger(callTypeText, number) || number < 1 || number > 4) {
        reject(QStringLiteral("Invalid calltype:") + callTypeText);
        return;
    }
    InputCallType = qint16(number);
    if (!ParseCallDateTime(dateText, timeText)) {
        reject(QStringLiteral("Invalid Date and /or time :") + dateText + QLatin1Char(' ') + timeText);
        return;
    }
    if (InsertCallRecord())
        ++m_stored;
}

bool CallInImport::LookupEmployee()
{
    if (m_vynEmpL.findKey({InputEmpId})) {
        EmpFirstName = m_vynEmpL.fieldByName(QStringLiteral("FirstName")).asString();
        EmpLastName = m_vynEmpL.fieldByName(QStringLiteral("LastName")).asString();
        return true;
    }
    EmpFirstName.clear();
    EmpLastName.clear();
    return false;
}

bool CallInImport::ParseCallDateTime(const QString& DateStr, const QString& TimeStr)
{
    // ddmmmyyyy
    if (DateStr.size() != 9)
        return false;
    const QString day = DateStr.mid(0, 2);
    const QString year = DateStr.mid(5, 4);
    const int month = monthNumber(DateStr.mid(2, 3));
    if (!allDigits(day) || !allDigits(year) || month == 0)
        return false;
    TDateTime date = 0.0;
    if (!TryEncodeDate(year.toInt(), month, day.toInt(), date))
        return false;

    // hh:mm, the separator any character but a digit
    if (TimeStr.size() != 5 || strings::isAsciiDigit(TimeStr.at(2)))
        return false;
    const QString hour = TimeStr.mid(0, 2);
    const QString minute = TimeStr.mid(3, 2);
    if (!allDigits(hour) || !allDigits(minute))
        return false;
    TDateTime time = 0.0;
    if (!TryEncodeTime(hour.toInt(), minute.toInt(), 0, 0, time))
        return false;

    LocalCallInDate = date;
    LocalCallInTime = time;
    return true;
}

tb::Field& CallInImport::callField(const char* name)
{
    // Fields stay the same objects while the table's definition does: each is looked up once.
    if (m_fieldsOf != m_vynMstL.definition()) {
        m_fields.clear();
        m_fieldsOf = m_vynMstL.definition();
    }
    tb::Field*& field = m_fields[name];
    if (!field)
        field = &m_vynMstL.fieldByName(QLatin1String(name));
    return *field;
}

bool CallInImport::InsertCallRecord()
{
    tb::Table& t = m_vynMstL;
    const auto f = [this](const char* name) -> tb::Field& { return callField(name); };
    try {
        const TDateTime now = Now();
        const TDateTime today = DateOf(now);
        const TDateTime timeNow = TimeOf(now);
        t.append();
        f("Status").setAsString(QStringLiteral("O"));
        f("ProcessedType").setAsString(QStringLiteral("A"));
        f("EmpId").setAsInteger(InputEmpId);
        f("EmpFirstName").setAsString(EmpFirstName);
        f("EmpLastName").setAsString(EmpLastName);
        f("ActualCalledInDate").setAsDateTime(LocalCallInDate);
        f("LocalCalledInDate").setAsDateTime(LocalCallInDate);
        f("ActualCalledInTime").setAsDateTime(LocalCallInTime);
        f("LocalCalledInTime").setAsDateTime(LocalCallInTime);
        f("CallType").setAsInteger(InputCallType);
        f("CallerID").setAsString(QString());
        f("VYNCallHandlerID").setAsString(m_handlerId);
        f("ChangedBy").setAsString(m_handlerId);
        f("ChangedDt").setAsDateTime(today);
        f("ChangedTime").setAsDateTime(timeNow);
        f("Comments").setAsString(QString());
        f("ClnId").setAsInteger(0);
        f("SitID").setAsInteger(0);
        f("SiteCode").setAsString(QString());
        f("PostNo").setAsInteger(0);
        f("SchId").setAsInteger(0);
        f("SchDate").setAsDateTime(0.0);
        f("ActivityState").setAsString(QStringLiteral("C"));
        f("ActivityDate").setAsDateTime(today);
        f("ActivityTime").setAsDateTime(timeNow);
        f("VYNActyHandlerID").setAsString(QString());
        f("OriginalProcessType").setAsString(QStringLiteral("A"));
        f("CompanyId").setAsInteger(1);
        f("TznId").setAsInteger(0);
        f("BrnId").setAsInteger(0);
        f("AutoProcessResult").setAsInteger(1);
        f("TznMatchLevel").setAsInteger(1);
        f("CallInCodeId").setAsInteger(1);
        f("MessageAttached").setAsString(QStringLiteral("N"));
        f("MessageRead").setAsString(QStringLiteral("N"));
        f("MessageReadBy").setAsString(QString());
        f("MessageReadDt").setAsDateTime(0.0);
        f("MessageReadTime").setAsDateTime(0.0);
        f("AttachedMessageId").setAsString(QString());
        t.post();
        return true;
    } catch (const tb::Error& e) {
        // The row is stored whole or not at all: a failed row leaves no pending insert behind.
        try {
            t.cancel();
        } catch (...) {
        }
        ++m_rejected;
        ui::showMessage(QStringLiteral("Exception Error: ") + e.message());
        return false;
    }
}

void CallInImport::ImportFile(TzCsvFile& CsvFile, const QString& InputFileName,
                              const std::function<void(qint64, qint64)>& progress)
{
    m_stored = 0;
    m_rejected = 0;
    struct Closer {
        TzCsvFile& csv;
        ~Closer()
        {
            try {
                csv.Close();
            } catch (...) {
            }
        }
    } closer{CsvFile};

    // Values beyond the fourth mean nothing to the import: the reader does not keep them.
    CsvFile.setValuesWanted(4);
    CsvFile.OpenForInput(InputFileName);
    while (!CsvFile.NoMoreValues()) {
        CsvFile.ReadValues();
        ImportLine(CsvFile.Values());
        if (progress)
            progress(CsvFile.bytesRead(), CsvFile.bytesTotal());
    }
}

} // namespace editor
