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
// A line with fewer than four values is skipped without a word. Every other line is checked
// value by value, strictly: the employee id must be a whole number of the local employee
// table, the call type a whole number from 1 to 4, the date "ddmmmyyyy" (two digits, a month
// abbreviation JAN..DEC in any case, four digits, a real calendar day) and the time "hh:mm"
// (two digits, one character that is not a digit, two digits, at most 23:59). The first value
// that fails names the line in a message box ("Invalid Emp Id:", "Invalid calltype:",
// "Invalid Date and /or time :" followed by the values as read) and the import goes on with
// the next line. A row that cannot be stored is reported as "Exception Error: " and the
// table's message; its pending insert is cancelled, so nothing half-filled is ever stored.
//
// Boxes go through the dialog seam (platform/ui/ui.h). Everything runs on the calling thread.

// "01".."12" for "JAN".."DEC": the text upper-cased (a..z only), not trimmed, compared whole;
// "01" for any other text.
QString MonthAbbrToNumStr(const QString& MonthAbbr);
// `Value` with `Decimals` decimals, trimmed, padded on the left with "0" up to `Width`; a text
// already as long as the width or longer comes back unchanged.
QString ZeroPadNumStr(qint16 Width, qint16 Decimals, double Value);

namespace editor {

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

    // Imports the current values of the reader (one line).
    void ImportLine(const QStringList& values);
    bool LookupEmployee();
    bool ParseCallDateTime(const QString& DateStr, const QString& TimeStr);
    bool InsertCallRecord();

    // Reads the file to its end, importing line by line; the reader is closed whatever
    // happens. The reader's errors (file missing, unreadable) pass to the caller; the lines
    // stored before them stay. `progress` runs after every line (bytes read, file size).
    void ImportFile(TzCsvFile& CsvFile, const QString& InputFileName,
                    const std::function<void(qint64 done, qint64 total)>& progress = {});

    // Counts of the last ImportFile (or of the lines imported since construction).
    int storedCount() const { return m_stored; }
    int rejectedCount() const { return m_rejected; }

private:
    void reject(const QString& message);
    tb::Field& callField(const char* name); // a field of the call-in table, by its literal name

    tb::Table& m_vynMstL;
    tb::Table& m_vynEmpL;
    QString m_handlerId;
    int m_stored = 0;
    int m_rejected = 0;
    const tb::TableDef* m_fieldsOf = nullptr;
    std::map<const char*, tb::Field*> m_fields; // by the address of the literal name
};

// A whole number written with digits only (an optional sign before them, nothing else, no
// blanks); false when it is not one or does not fit 64 bits.
bool strictInteger(const QString& text, qint64& value);

} // namespace editor
