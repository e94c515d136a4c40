/*
 * Imports call-in records from a comma-separated file into the local call-in table, checking each
 * line's employee ID against the local employee table, its call type, and its ddmmmyyyy date and
 * hh:mm time. ImportFile resets the report, checks that both tables are open, caps the reader at
 * four values and passes every read line to ImportLine. ImportLine counts the line, rejects short
 * or invalid lines with a listed problem, and appends a row through InsertCallRecord. ImportReport
 * gathers the counts, the first kListed problems and any stop reason, and text() turns them into a
 * message that names the likeliest cause when nothing was imported.
 */
#include "editor/call_import.h"

#include "common/strings.h"
#include "editor/csv_file.h"
#include "platform/error/error.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/text/ascii.h"

#include <limits>
#include <utility>

namespace {

// Index m holds month m+1; monthNumber depends on this order.
const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The month 1..12 of an abbreviation in any case; 0 when it is none.
int monthNumber(const QString& abbreviation)
{
    const QString upper = strings::upperAscii(abbreviation);
    for (int m = 0; m < 12; ++m) {
        if (upper == QLatin1String(kMonths[m]))
            return m + 1;
    }
    // 0 means no match; MonthAbbrToNumStr maps it to January, and the date parser treats it as a
    // failure.
    return 0;
}

// One or more digits.
bool allDigits(const QString& text)
{
    // The emptiness check makes "" fail whatever ascii::allDigits returns for it.
    return !text.isEmpty() && ascii::allDigits(text);
}

// "1 line", "2 lines".
QString counted(qint64 n, const char* one, const char* many)
{
    // Only exactly 1 takes the singular: counted(1, "line", "lines") gives "1 line", and
    // counted(0, …) gives "0 lines".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

} // namespace

QString MonthAbbrToNumStr(const QString& MonthAbbr)
{
    const int month = monthNumber(MonthAbbr);
    // An unknown abbreviation yields "01" rather than an error: "mar" gives 3, so "03", while
    // "xyz" gives 0, which becomes month 1, so "01".
    return ZeroPadNumStr(2, 0, month == 0 ? 1 : month);
}

QString ZeroPadNumStr(qint16 Width, qint16 Decimals, double Value)
{
    // Negative Decimals are clamped to 0. Width counts the whole text, point included:
    // ZeroPadNumStr(5, 1, 3.5) gives "3.5", padded to "003.5".
    QString text = QString::number(Value, 'f', qMax<qint16>(Decimals, 0)).trimmed();
    // Padding only grows the text; a value already wider than Width comes back uncut.
    while (text.size() < Width)
        text.prepend(QLatin1Char('0'));
    return text;
}

namespace editor {

// Short values come back unchanged; longer ones are cut and tagged with their full size, e.g. a
// 10-character value at length 4 becomes its first 4 characters plus "...(10 characters)".
QString shownValue(const QString& value, qsizetype length)
{
    if (value.size() <= length)
        return value;
    return value.left(length) + QStringLiteral("...(%1 characters)").arg(value.size());
}

QString ImportReport::text(int listed) const
{
    // A report that complete() accepts gives an empty text, so the caller has nothing to show.
    if (complete())
        return {};
    const QString file = shownValue(fileName, kShownFileName);
    // The cut-off is compared with notImported(), not with problems.size(): with listed 5 and 12
    // lines not imported, five problems are shown, then "... and 7 more".
    const auto firstProblems = [&] {
        QString list = problems.mid(0, listed).join(QLatin1Char('\n'));
        if (notImported() > listed)
            list += QStringLiteral("\n... and %1 more").arg(notImported() - listed);
        return list;
    };
    QStringList paragraphs;
    // Branches run from the most specific cause to the most general; the three shortLines == lines
    // cases apply only when every counted line had fewer than four values.
    if (!stoppedBecause.isEmpty() && lines == 0) {
        // Stopped before any line: the reason says it all.
    } else if (lines == 0) {
        // No counted lines means ImportLine never received a non-empty list of values.
        paragraphs << QStringLiteral(
                          "No call-in was imported: %1 holds no values (it is empty, or its lines are blank).")
                          .arg(file);
    } else if (shortLines == lines && !foreignEncoding.isEmpty()) {
        // Not one line had four values: the file as a whole is not what the import reads.
        paragraphs << QStringLiteral("No call-in was imported: %1 looks like %2 text, an encoding the import does "
                                     "not read.")
                          .arg(file, foreignEncoding);
    } else if (shortLines == lines && (semicolonLines > 0 || tabLines > 0)) {
        // The counts come from noteShortLine's re-splitting; a tie between semicolon and tab lines
        // is reported as semicolons.
        paragraphs << QStringLiteral("No call-in was imported: no line of %1 has 4 values separated by commas; its "
                                     "values are separated by %2.")
                          .arg(file,
                               semicolonLines >= tabLines ? QStringLiteral("semicolons (;)") : QStringLiteral("tabs"));
    } else if (shortLines == lines) {
        // The listed problems follow the trailing newline, so each short line can be seen.
        paragraphs << QStringLiteral("No call-in was imported: no line of %1 has the 4 values of a call-in (employee "
                                     "ID, call type, date, time) separated by commas.\n")
                              .arg(file)
                          + firstProblems();
    } else if (notImported() > 0) {
        paragraphs << QStringLiteral("%1 of the %2 read from %3 %4 not imported:\n")
                              .arg(QString::number(notImported()), counted(lines, "line", "lines"), file,
                                   notImported() == 1 ? QStringLiteral("was") : QStringLiteral("were"))
                          + firstProblems();
    } else {
        // The count of stored rows is set against the lines read; any stop reason follows as a
        // paragraph of its own.
        paragraphs << QStringLiteral("Imported %1 of the %2 read from %3.")
                          .arg(QString::number(stored), counted(lines, "line", "lines"), file);
    }
    // The stop reason always comes last, and it stands alone when the import stopped before any
    // line was read.
    if (!stoppedBecause.isEmpty())
        paragraphs << stoppedBecause;
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString ImportReport::details() const
{
    // Unlike text(), this lists every kept problem and counts only the lines beyond the kept ones.
    QString list = problems.join(QLatin1Char('\n'));
    if (notImported() > problems.size())
        list += QStringLiteral("\n... and %1 more lines not imported, not listed").arg(notImported() - problems.size());
    return list;
}

// Accepts at most one leading sign, then one or more digits only: "-42" gives -42, while " 42",
// "+", "" and "4 2" fail. value is written only on success.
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
    // toLongLong fails on magnitudes beyond qint64, so such a value fails instead of wrapping.
    if (!ok)
        return false;
    value = negative ? -magnitude : magnitude;
    return true;
}

// Only references to the tables are kept, so both must outlive the import.
CallInImport::CallInImport(tb::Table& VynMstL, tb::Table& VynEmpL, const QString& handlerId)
    : m_vynMstL(VynMstL)
    , m_vynEmpL(VynEmpL)
    , m_handlerId(handlerId)
{
}

void CallInImport::reject(const QString& message)
{
    // Every rejection is counted, but only the first kListed get a line of description.
    ++m_report.rejected;
    if (m_report.problems.size() < ImportReport::kListed)
        m_report.problems << QStringLiteral("Line %1: ").arg(m_lineNumber) + message;
}

void CallInImport::noteShortLine(const QStringList& values)
{
    ++m_report.shortLines;
    // Read as one text again: what a file separated otherwise would have given.
    const QString line = values.join(QLatin1Char(','));
    // A line that yields four values with semicolons (or, below, with tabs) marks the file as
    // separated that way, which text() then reports.
    if (TzCsvFile::splitLine(line, QLatin1Char(';'), QLatin1Char('"'), 4).size() >= 4)
        ++m_report.semicolonLines;
    if (TzCsvFile::splitLine(line, QLatin1Char('\t'), QLatin1Char('"'), 4).size() >= 4)
        ++m_report.tabLines;
    if (m_report.problems.size() < ImportReport::kListed)
        m_report.problems << QStringLiteral("Line %1: %2, 4 are needed: %3")
                                 .arg(QString::number(m_lineNumber),
                                      values.size() == 1 ? QStringLiteral("only 1 value")
                                                         : QStringLiteral("only %1 values").arg(values.size()),
                                      shownValue(line));
}

// m_lineNumber is set first so that every problem message cites this line.
void CallInImport::ImportLine(const QStringList& values, qint64 lineNumber)
{
    m_lineNumber = lineNumber;
    // A blank line gives no values and is neither counted nor reported.
    if (values.isEmpty())
        return;
    ++m_report.lines;
    if (values.size() < 4) {
        noteShortLine(values);
        return;
    }
    const QString& empText = values.at(0);
    const QString& callTypeText = values.at(1);
    const QString& dateText = values.at(2);
    const QString& timeText = values.at(3);

    qint64 number = 0;
    // The range check runs on the 64-bit value so that the cast to qint32 below cannot wrap.
    if (!strictInteger(empText, number) || number < std::numeric_limits<qint32>::min()
        || number > std::numeric_limits<qint32>::max()) {
        reject(QStringLiteral("Invalid Emp Id:") + shownValue(empText));
        return;
    }
    InputEmpId = qint32(number);
    // An ID that is well formed but not in the employee table gets the same message as a malformed
    // one.
    if (!LookupEmployee()) {
        reject(QStringLiteral("Invalid Emp Id:") + shownValue(empText));
        return;
    }
    // The range is checked on the number as written, before it is kept in 16 bits.
    if (!strictInteger(callTypeText, number) || number < 1 || number > 4) {
        reject(QStringLiteral("Invalid calltype:") + shownValue(callTypeText));
        return;
    }
    InputCallType = qint16(number);
    if (!ParseCallDateTime(dateText, timeText)) {
        reject(QStringLiteral("Invalid Date and /or time :") + shownValue(dateText) + QLatin1Char(' ')
               + shownValue(timeText));
        return;
    }
    // A false result means either the row was rejected or a stop reason was set, and ImportFile
    // checks for the latter.
    if (InsertCallRecord())
        ++m_report.stored;
}

bool CallInImport::LookupEmployee()
{
    // On a match the names are copied so that the inserted row carries them.
    if (m_vynEmpL.findKey({InputEmpId})) {
        EmpFirstName = m_vynEmpL.fieldByName(QStringLiteral("FirstName")).asString();
        EmpLastName = m_vynEmpL.fieldByName(QStringLiteral("LastName")).asString();
        return true;
    }
    // Clearing them keeps a previous employee's names from reaching a later row.
    EmpFirstName.clear();
    EmpLastName.clear();
    return false;
}

bool CallInImport::ParseCallDateTime(const QString& DateStr, const QString& TimeStr)
{
    // ddmmmyyyy
    if (DateStr.size() != 9)
        return false;
    // The layout is fixed: day at positions 0–1, the month abbreviation at 2–4 (any case), the
    // year at 5–8.
    const QString day = DateStr.mid(0, 2);
    const QString year = DateStr.mid(5, 4);
    const int month = monthNumber(DateStr.mid(2, 3));
    if (!allDigits(day) || !allDigits(year) || month == 0)
        return false;
    TDateTime date = 0.0;
    // TryEncodeDate decides whether day, month and year form a real date.
    if (!TryEncodeDate(year.toInt(), month, day.toInt(), date))
        return false;

    // hh:mm, the separator any character but a digit
    if (TimeStr.size() != 5 || strings::isAsciiDigit(TimeStr.at(2)))
        return false;
    // "09:30" and "09.30" both pass; "09301" fails because position 2 is a digit.
    const QString hour = TimeStr.mid(0, 2);
    const QString minute = TimeStr.mid(3, 2);
    if (!allDigits(hour) || !allDigits(minute))
        return false;
    TDateTime time = 0.0;
    // Seconds and milliseconds are always 0.
    if (!TryEncodeTime(hour.toInt(), minute.toInt(), 0, 0, time))
        return false;

    // Both members are set only after both parts parse, so a failed line leaves the previous
    // values.
    LocalCallInDate = date;
    LocalCallInTime = time;
    return true;
}

tb::Field& CallInImport::callField(const char* name)
{
    // Fields stay the same objects while the table's definition does: each is looked up once.
    if (m_fieldsOf != m_vynMstL.definition()) {
        // A changed definition invalidates every cached field pointer, so the cache starts over.
        m_fields.clear();
        m_fieldsOf = m_vynMstL.definition();
    }
    tb::Field*& field = m_fields[name];
    // A name is looked up in the table only on its first use under the current definition.
    if (!field)
        field = &m_vynMstL.fieldByName(QLatin1String(name));
    return *field;
}

bool CallInImport::InsertCallRecord()
{
    tb::Table& t = m_vynMstL;
    const auto f = [this](const char* name) -> tb::Field& { return callField(name); };
    try {
        // Now is read once so that the change, activity and time stamps of the row all agree.
        const TDateTime now = Now();
        const TDateTime today = DateOf(now);
        const TDateTime timeNow = TimeOf(now);
        // append opens a pending row that is stored only by post.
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
            // A failure of cancel itself is swallowed so that the original error decides what
            // happens next.
            t.cancel();
        } catch (...) {
        }
        // A row another program held locked past the wait, or changed, is this row's failure: the
        // next line may be stored. Any other failure (the table closed, read-only, gone, not a
        // table, the disk) would fail every line after it the same way: the import stops there.
        const int status = e.status();
        // Only these three statuses count as trouble with a single row; any other status ends the
        // import.
        if (status == tb::StatusLocked || status == tb::StatusRowChanged || status == tb::StatusDuplicateKey)
            reject(QStringLiteral("Exception Error: ") + e.message());
        else
            m_report.stoppedBecause =
                QStringLiteral("The import stopped at line %1, as the local call-in table could not be written: %2")
                    .arg(QString::number(m_lineNumber), e.message());
        return false;
    }
}

void CallInImport::ImportFile(TzCsvFile& CsvFile, const QString& InputFileName,
                              const std::function<void(qint64, qint64)>& progress)
{
    // Each file starts from an empty report.
    m_report = ImportReport();
    m_report.fileName = InputFileName;
    // The destructor closes the file on every way out, exceptions included, and swallows close
    // errors so they cannot replace an exception already in flight.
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

    // The employee table is checked first, so when both are closed the report names it.
    for (const auto& [table, what] : {std::pair<tb::Table*, const char*>{&m_vynEmpL, "employee"},
                                      std::pair<tb::Table*, const char*>{&m_vynMstL, "call-in"}}) {
        if (!table->active()) {
            m_report.stoppedBecause = QStringLiteral("No call-in was imported, as the local %1 table (%2) is not open.")
                                          .arg(QLatin1String(what), table->tableName());
            return;
        }
    }

    // Values beyond the fourth mean nothing to the import: the reader does not keep them.
    CsvFile.setValuesWanted(4);
    // A failure to open the file escapes before the try below, so it leaves no stop reason in the
    // report.
    CsvFile.OpenForInput(InputFileName);
    m_report.foreignEncoding = CsvFile.foreignEncoding();
    try {
        while (!CsvFile.NoMoreValues()) {
            CsvFile.ReadValues();
            // lastLine is recorded before the line is imported so the reader's catch below can say
            // after which line it failed.
            m_report.lastLine = CsvFile.lineNumber();
            try {
                // InsertCallRecord catches its own table errors, so a tb::Error that reaches here
                // comes from the employee lookup.
                ImportLine(CsvFile.Values(), CsvFile.lineNumber());
            } catch (const tb::Error& e) {
                // The employee table cannot be read: no later line could be checked either.
                m_report.stoppedBecause =
                    QStringLiteral("The import stopped at line %1, as the local employee table could not be read: %2")
                        .arg(QString::number(CsvFile.lineNumber()), e.message());
                return;
            }
            // InsertCallRecord sets a stop reason on table failures that would repeat on every
            // later line.
            if (!m_report.stoppedBecause.isEmpty())
                return;
            // Progress is reported in bytes after each line.
            if (progress)
                progress(CsvFile.bytesRead(), CsvFile.bytesTotal());
        }
    } catch (const std::exception& e) {
        // A lastLine of 0 means the failure happened on the first read.
        m_report.stoppedBecause =
            (m_report.lastLine == 0 ? QStringLiteral("The import stopped at its first line: ")
                                    : QStringLiteral("The import stopped after line %1: ").arg(m_report.lastLine))
            + errors::errorText(e);
        // The error is rethrown to the caller, and the report still holds the stop reason.
        throw;
    }
}

} // namespace editor
