#pragma once

#include "common/datetime.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class TzCsvFile;

namespace tb {
class Field;
class Table;
struct TableDef;
} // namespace tb

// The call-in import of the editor: lines of a comma-separated file, each "employee id, call
// type, local date, local time", become rows of the local call-in table LocalVYNMaster in
// activity state "C", where the call-in engine picks them up.
//
// Every line with values is checked value by value, strictly: it must have four values (more
// are ignored), the employee id must be a whole number of the local employee table, the call
// type a whole number from 1 to 4, the date "ddmmmyyyy" (two digits, a month abbreviation
// JAN..DEC in any case, four digits, a real calendar day) and the time "hh:mm" (two digits,
// one character that is not a digit, two digits, at most 23:59). A line that fails is not
// imported and the import goes on with the next one; so does a row that cannot be stored because
// another program held the table locked or changed the row ("Exception Error: " and the table's
// message). A pending insert that failed is cancelled, so nothing half-filled is ever stored.
// Blank lines are passed over.
//
// Nothing is shown while the file is read: each line not imported is noted in the import's
// report ("Line 7: Invalid calltype:5"), which the caller shows once at the end (ImportReport).
// The import stops before its first line when a table is not open, and at the line where the
// employee table cannot be read or the call-in table cannot be written for any other reason (it
// would fail every later line alike), saying so in the report in one sentence. Everything runs
// on the calling thread.

// "01".."12" for "JAN".."DEC": the text upper-cased (a..z only), not trimmed, compared whole;
// "01" for any other text.
QString MonthAbbrToNumStr(const QString& MonthAbbr);
// `Value` with `Decimals` decimals, trimmed, padded on the left with "0" up to `Width`; a text
// already as long as the width or longer comes back unchanged.
QString ZeroPadNumStr(qint16 Width, qint16 Decimals, double Value);

namespace editor {

// What an import did, told to the user once at its end: how many lines came in, which did not
// and why, and why the import ended early when it did. Values from the file are shown as read,
// a long one by its beginning and its length (shownValue), so that no box grows wider than a
// screen.
struct ImportReport {
    // Problems kept for the list; further ones are only counted.
    static constexpr int kListed = 1000;

    QString fileName;
    qint64 lines = 0;      // lines with values (blank lines are no call-ins and do not count)
    qint64 stored = 0;     // rows stored
    qint64 shortLines = 0; // lines with fewer than 4 values
    qint64 rejected = 0;   // lines with 4 values that were refused or could not be stored
    // Of the short lines, those that ';' or a tab would split into 4 values.
    qint64 semicolonLines = 0;
    qint64 tabLines = 0;
    QString foreignEncoding; // what the file looks like when the reader does not read it ("EBCDIC")
    QStringList problems;    // the first kListed lines not imported, "Line <n>: <why>"
    QString stoppedBecause;  // one sentence, when the import did not read the file to its end
    qint64 lastLine = 0;     // the number of the last line read (blank lines count)

    qint64 notImported() const { return shortLines + rejected; }
    // Every line with values came in and the file was read to its end: nothing to tell beyond
    // the count.
    bool complete() const { return stoppedBecause.isEmpty() && notImported() == 0 && lines > 0; }
    // The text of the box: why nothing came in (one sentence), or how many lines did not with
    // the first `listed` of them; then why the import stopped, when it did. Empty when complete.
    QString text(int listed = 10) const;
    // Every line listed, one a line (and how many more were not kept): for the box's details.
    QString details() const;
};

// A value as a message shows it: as it was read, or, when it is longer than kShownLength
// characters, its beginning and its length ("1111111111...(1048576 characters)").
inline constexpr qsizetype kShownLength = 40;
// The same for the name of the import file.
inline constexpr qsizetype kShownFileName = 120;
QString shownValue(const QString& value, qsizetype length = kShownLength);

class CallInImport {
public:
    // The call-in table to append to and the employee table to look ids up in (on its index
    // by EmpID); both must be open when lines are imported. `handlerId` stamps the rows
    // (VYNCallHandlerID and ChangedBy).
    CallInImport(tb::Table& VynMstL, tb::Table& VynEmpL, const QString& handlerId);

    // What the line in hand read as.
    qint32 InputEmpId = 0;
    QString EmpFirstName;
    QString EmpLastName;
    TDateTime LocalCallInDate = 0.0;
    TDateTime LocalCallInTime = 0.0;
    qint16 InputCallType = 0;

    // Imports the values of one line (`lineNumber` names it in the report). A failure to read
    // the employee table passes to the caller as tb::Error.
    void ImportLine(const QStringList& values, qint64 lineNumber = 0);
    bool LookupEmployee();
    bool ParseCallDateTime(const QString& DateStr, const QString& TimeStr);
    bool InsertCallRecord();

    // Reads the file to its end, importing line by line; the reader is closed whatever
    // happens. The reader's errors (file missing, not read, a line too long) pass to the
    // caller; the lines stored before them stay, and a failure after the first line is told in
    // the report too. `progress` runs after every line (bytes read, file size).
    void ImportFile(TzCsvFile& CsvFile, const QString& InputFileName,
                    const std::function<void(qint64 done, qint64 total)>& progress = {});

    // What the last ImportFile did (or the lines imported since construction).
    const ImportReport& report() const { return m_report; }
    int storedCount() const { return int(m_report.stored); }
    int rejectedCount() const { return int(m_report.rejected); }

private:
    void reject(const QString& message);
    void noteShortLine(const QStringList& values);
    tb::Field& callField(const char* name); // a field of the call-in table, by its literal name

    tb::Table& m_vynMstL;
    tb::Table& m_vynEmpL;
    QString m_handlerId;
    qint64 m_lineNumber = 0;
    ImportReport m_report;
    const tb::TableDef* m_fieldsOf = nullptr;
    std::map<const char*, tb::Field*> m_fields; // by the address of the literal name
};

// A whole number written with digits only (an optional sign before them, nothing else, no
// blanks); false when it is not one or does not fit 64 bits.
bool strictInteger(const QString& text, qint64& value);

} // namespace editor
