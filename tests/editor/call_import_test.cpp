// The call-in import: which lines become rows of the local call-in table, what every stored
// row holds, the message that names each line not imported by its number, the report's text
// when no line came in (another separator, another encoding, an empty file) or when the import
// stopped, and a row that cannot be stored. The import itself shows no box.
#include "editor/call_import.h"

#include "common/datetime.h"
#include "database/table_catalogue.h"
#include "editor/csv_file.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"
#include "platform/ui/ui.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>

using testing_support::makeTempDir;
using testing_support::writeFile;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// Employee ids present in the local employee table that SetUp builds.
constexpr qint32 kAnn = 12;
constexpr qint32 kBob = 13;
// The handler id given to the import; a stored row holds it as both VYNCallHandlerID and
// ChangedBy.
const QString kHandler = QStringLiteral("XV01");

class CallInImportTest : public ::testing::Test {
protected:
    // Creates an empty call-in table and a two-employee table in a temporary folder and opens both
    // through a tb::Database on that folder. It then fixes the clock so the stored change and
    // activity stamps are known.
    void SetUp() override
    {
        database::registerTableCatalogue();
        m_dir = makeTempDir();
        m_mstPath = fixtures::createTable(m_dir, *database::findTableDef(QStringLiteral("LocalVYNMaster")));
        fixtures::createTable(m_dir, *database::findTableDef(QStringLiteral("LocalEmployeeMaster")),
                              {{{"EmpID", kAnn}, {"FirstName", "Ann"}, {"LastName", "Smith"}},
                               {{"EmpID", kBob}, {"FirstName", "Bob"}, {"LastName", "Jones"}}});
        m_db = std::make_unique<tb::Database>(database::localDatabaseName, m_dir);
        m_mst = std::make_unique<tb::Table>(database::localDatabaseName, QStringLiteral("LocalVYNMaster"));
        m_emp = std::make_unique<tb::Table>(database::localDatabaseName, QStringLiteral("LocalEmployeeMaster"));
        // Employees are looked up by EmpID, and the table is read-only, so the import can only
        // read it.
        m_emp->setIndexName(QStringLiteral(" 0 - EmpID"));
        m_emp->setReadOnly(true);
        m_mst->open();
        m_emp->open();
        // The clock is fixed at 10:30:15, and the stored ChangedDt, ChangedTime, ActivityDate and
        // ActivityTime come from it.
        datetime::setNowFunction([] { return EncodeDateTime(2024, 3, 4, 10, 30, 15, 0); });
        // The import is created last, over tables that are already open.
        m_import = std::make_unique<editor::CallInImport>(*m_mst, *m_emp, kHandler);
    }

    void TearDown() override
    {
        datetime::resetNowFunction();
        // The import is destroyed before the tables it refers to, and the tables before their
        // database.
        m_import.reset();
        m_mst.reset();
        m_emp.reset();
        m_db.reset();
    }

    QString importPath() const { return m_dir + QStringLiteral("/calls.txt"); }

    // Imports a file of these bytes; returns the lines the report lists as not imported. The
    // import shows no box of its own.
    QStringList importBytes(const QByteArray& bytes)
    {
        writeFile(importPath(), bytes);
        // ui::Script records every message box shown while it lives, so an empty list proves the
        // import showed none.
        ui::Script boxes;
        TzCsvFile csv;
        m_import->ImportFile(csv, importPath());
        // The reader must be closed again once the import returns.
        EXPECT_EQ(csv.CsvFileState(), fsInActive);
        EXPECT_EQ(boxes.texts(), QStringList());
        // problems holds the listed lines that were not imported, each as "Line N: reason".
        return m_import->report().problems;
    }

    // The report's text after importing a file of these bytes, its file's path written "<file>".
    QString reportAfter(const QByteArray& bytes)
    {
        importBytes(bytes);
        // The temporary path is replaced so the expected texts do not depend on the folder.
        return m_import->report().text().replace(importPath(), QStringLiteral("<file>"));
    }

    // (EmpId, CallType, LocalCalledInDate, LocalCalledInTime) of every stored row, in order.
    QList<QVariantList> storedRows()
    {
        // Reads the table file directly through fixtures::Peer rather than through the component.
        fixtures::Peer peer(m_mstPath);
        return peer.exec(
            QStringLiteral("SELECT EmpId, CallType, LocalCalledInDate, LocalCalledInTime FROM data ORDER BY VynId"));
    }

    // A date as a day number, the integer part of EncodeDate.
    static qint64 day(int y, int m, int d) { return qint64(EncodeDate(y, m, d)); }
    // Milliseconds of the day, for example ms(8, 30) = (8*60+30)*60000 = 30600000.
    static qint64 ms(int h, int n) { return (h * 60 + n) * 60000LL; }

    QString m_dir;
    QString m_mstPath;
    std::unique_ptr<tb::Database> m_db;
    std::unique_ptr<tb::Table> m_mst;
    std::unique_ptr<tb::Table> m_emp;
    std::unique_ptr<editor::CallInImport> m_import;
};

TEST_F(CallInImportTest, GoodLineStoresEveryFieldOfTheRow)
{
    // Blanks after the commas are accepted.
    EXPECT_EQ(importBytes("12, 1, 05mar2018, 08:30\r\n"), QStringList());
    const qint64 today = day(2024, 3, 4);
    // The 10:30:15 clock gives ms(10, 30) + 15000 = 37800000 + 15000 = 37815000.
    const qint64 now = ms(10, 30) + 15000;
    // Stored values: dates as day numbers, times as milliseconds of the day.
    const QList<std::pair<const char*, QVariant>> expected = {{"VynId", 1},
                                                              {"Status", "O"},
                                                              {"ProcessedType", "A"},
                                                              {"EmpId", kAnn},
                                                              {"EmpFirstName", "Ann"},
                                                              {"EmpLastName", "Smith"},
                                                              {"ActualCalledInDate", day(2018, 3, 5)},
                                                              {"LocalCalledInDate", day(2018, 3, 5)},
                                                              {"ActualCalledInTime", ms(8, 30)},
                                                              {"LocalCalledInTime", ms(8, 30)},
                                                              {"CallType", 1},
                                                              {"CallerID", ""},
                                                              {"VYNCallHandlerID", kHandler},
                                                              {"ChangedBy", kHandler},
                                                              {"ChangedDt", today},
                                                              {"ChangedTime", now},
                                                              {"Comments", ""},
                                                              {"ClnId", 0},
                                                              {"SitID", 0},
                                                              {"SiteCode", ""},
                                                              {"PostNo", 0},
                                                              {"SchId", 0},
                                                              {"SchDate", 0},
                                                              {"ActivityState", "C"},
                                                              {"ActivityDate", today},
                                                              {"ActivityTime", now},
                                                              {"VYNActyHandlerID", ""},
                                                              {"OriginalProcessType", "A"},
                                                              {"CompanyId", 1},
                                                              {"TznId", 0},
                                                              {"BrnId", 0},
                                                              {"AutoProcessResult", 1},
                                                              {"TznMatchLevel", 1},
                                                              {"CallInCodeId", 1},
                                                              {"MessageAttached", "N"},
                                                              {"MessageRead", "N"},
                                                              {"MessageReadBy", ""},
                                                              {"MessageReadDt", 0},
                                                              {"MessageReadTime", 0},
                                                              {"AttachedMessageId", ""},
                                                              {"PstId", 0}};
    // The column list is built from the expected names, so the query's column order matches the
    // list.
    QStringList columns;
    for (const auto& [name, value] : expected)
        columns << QString::fromLatin1(name);
    fixtures::Peer peer(m_mstPath);
    const QList<QVariantList> rows = peer.exec("SELECT " + columns.join(", ") + " FROM data");
    ASSERT_EQ(rows.size(), 1);
    for (int i = 0; i < expected.size(); ++i) {
        // Values are compared as text so integer and string variants can match, and the field name
        // labels any failure.
        EXPECT_EQ(rows.first().at(i).toString(), expected.at(i).second.toString()) << expected.at(i).first;
        // A NULL column must also fail, because its text could equal an empty expected value.
        EXPECT_FALSE(rows.first().at(i).isNull()) << expected.at(i).first;
    }
}

TEST_F(CallInImportTest, MixedFileStoresExactlyTheGoodLinesAndNamesEachRejectedOne)
{
    // 40000 characters make one line, and one date value, far longer than any normal value.
    const QByteArray longTail(40000, 'z');
    // The file begins with a UTF-8 byte order mark, which must not spoil the first line's employee
    // id.
    const QByteArray bytes = "\xEF\xBB\xBF"
                             "12,1,05mar2018,08:30\r\n"                // good
                             "13,2,05MAR2018,17:05,ignored,values\r\n" // good, extra values ignored
                             "\r\n"                                    // empty: nothing
                             "12,3,06Mar2018\r\n"                      // short: nothing
                             "\"12\",1,05mar2018,08:30\r\n"            // quoted id
                             "99,1,05mar2018,08:30\r\n"                // unknown employee
                             "12,5,05mar2018,08:30\r\n"                // call type out of range
                             "12,1,1jan1999,08:30\r\n"                 // one-digit day
                             "12,1,05mar2018,2341\r\n"                 // time without separator
                             "12,4,07apr2018,23.41,"
                             + longTail
                             + "\r\n" // good, over-long line
                               "12,1,05mar2018"
                             + longTail
                             + ",08:30\r\n"            // over-long date
                               "  ,  ,  ,  \r\n"       // empty values
                               "13,1,31dec2018,00:00"; // good, no line break
    const QStringList notImported = importBytes(bytes);
    // A long value is shown by its first 40 characters and its length.
    EXPECT_EQ(notImported,
              (QStringList{
                  "Line 4: only 3 values, 4 are needed: 12,3,06Mar2018",
                  "Line 5: Invalid Emp Id:\"12\"",
                  "Line 6: Invalid Emp Id:99",
                  "Line 7: Invalid calltype:5",
                  "Line 8: Invalid Date and /or time :1jan1999 08:30",
                  "Line 9: Invalid Date and /or time :05mar2018 2341",
                  "Line 11: Invalid Date and /or time :05mar2018" + QString(31, 'z') + "...(40009 characters) 08:30",
                  "Line 12: Invalid Emp Id:",
              }));
    EXPECT_EQ(storedRows(), (QList<QVariantList>{
                                {kAnn, 1, day(2018, 3, 5), ms(8, 30)},
                                {kBob, 2, day(2018, 3, 5), ms(17, 5)},
                                {kAnn, 4, day(2018, 4, 7), ms(23, 41)},
                                {kBob, 1, day(2018, 12, 31), ms(0, 0)},
                            }));
    EXPECT_EQ(m_import->storedCount(), 4);
    EXPECT_EQ(m_import->rejectedCount(), 7);
    const editor::ImportReport& report = m_import->report();
    EXPECT_EQ(report.lines, 12);
    EXPECT_EQ(report.shortLines, 1);
    EXPECT_EQ(report.lastLine, 13);
    // text(3) lists three problems and counts the other 5, and 8 not imported = 7 rejected + 1
    // short.
    EXPECT_EQ(report.text(3).replace(importPath(), "<file>"), "8 of the 12 lines read from <file> were not imported:\n"
                                                              "Line 4: only 3 values, 4 are needed: 12,3,06Mar2018\n"
                                                              "Line 5: Invalid Emp Id:\"12\"\n"
                                                              "Line 6: Invalid Emp Id:99\n"
                                                              "... and 5 more");
}

// Each case's name becomes its test name through testing_support::caseName.
struct AcceptedCase {
    const char* name;
    const char* line;
};

class AcceptedLines : public CallInImportTest, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedLines, AreStored)
{
    // A single good line must give exactly one row, a complete report and an empty report text.
    EXPECT_EQ(importBytes(QByteArray(GetParam().line) + "\r\n"), QStringList());
    EXPECT_EQ(storedRows().size(), 1);
    EXPECT_TRUE(m_import->report().complete());
    EXPECT_EQ(m_import->report().text(), "");
}

// Month capitals, a real leap day, a dot before the minutes, leading zeros and a plus sign on the
// id are all accepted.
INSTANTIATE_TEST_SUITE_P(Import, AcceptedLines,
                         ::testing::Values(AcceptedCase{"MonthCapitalised", "12,1,05Mar2018,08:30"},
                                           AcceptedCase{"LeapDay", "12,1,29feb2020,08:30"},
                                           AcceptedCase{"DotBeforeTheMinutes", "12,1,05mar2018,23.59"},
                                           AcceptedCase{"IdWithLeadingZeros", "0012,1,05mar2018,08:30"},
                                           AcceptedCase{"IdWithPlusSign", "+12,4,05mar2018,08:30"}),
                         testing_support::caseName);

struct RejectedCase {
    const char* name;
    QByteArray line;
    QString message;
};

class RejectedLines : public CallInImportTest, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedLines, AreNamedAndNotStored)
{
    EXPECT_EQ(importBytes("\r\n" + GetParam().line + "\r\n"), QStringList{"Line 2: " + GetParam().message});
    EXPECT_EQ(storedRows().size(), 0);
}

// 4294967308 is 2^32 + 12, which would be Ann if the id were cut to 32 bits. 65537 is 2^16 + 1 and
// -65535 is 1 - 2^16, so both would become call type 1 if cut to 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Import, RejectedLines,
    ::testing::Values(
        RejectedCase{"IdWithLetters", "12a,1,05mar2018,08:30", "Invalid Emp Id:12a"},
        RejectedCase{"IdBeyond32Bits", "4294967308,1,05mar2018,08:30", "Invalid Emp Id:4294967308"},
        RejectedCase{"IdWithInnerBlank", "1 2,1,05mar2018,08:30", "Invalid Emp Id:1 2"},
        RejectedCase{"CallTypeZero", "12,0,05mar2018,08:30", "Invalid calltype:0"},
        RejectedCase{"CallTypeText", "12,in,05mar2018,08:30", "Invalid calltype:in"},
        RejectedCase{"CallTypeWrapsTo1In16Bits", "12,65537,05mar2018,08:30", "Invalid calltype:65537"},
        RejectedCase{"CallTypeNegative", "12,-65535,05mar2018,08:30", "Invalid calltype:-65535"},
        RejectedCase{"UnknownMonth", "12,1,05xyz2018,08:30", "Invalid Date and /or time :05xyz2018 08:30"},
        RejectedCase{"DayZero", "12,1,00mar2018,08:30", "Invalid Date and /or time :00mar2018 08:30"},
        RejectedCase{"ThirtyFirstApril", "12,1,31apr2018,08:30", "Invalid Date and /or time :31apr2018 08:30"},
        RejectedCase{"NotLeapYear", "12,1,29feb2019,08:30", "Invalid Date and /or time :29feb2019 08:30"},
        RejectedCase{"YearZero", "12,1,05mar0000,08:30", "Invalid Date and /or time :05mar0000 08:30"},
        RejectedCase{"TwoDigitYear", "12,1,05mar18,08:30", "Invalid Date and /or time :05mar18 08:30"},
        RejectedCase{"Hour24", "12,1,05mar2018,24:00", "Invalid Date and /or time :05mar2018 24:00"},
        RejectedCase{"Minute60", "12,1,05mar2018,08:60", "Invalid Date and /or time :05mar2018 08:60"},
        RejectedCase{"OneDigitHour", "12,1,05mar2018,8:30", "Invalid Date and /or time :05mar2018 8:30"},
        RejectedCase{"DigitAsSeparator", "12,1,05mar2018,08130", "Invalid Date and /or time :05mar2018 08130"},
        RejectedCase{"SecondsGiven", "12,1,05mar2018,08:30:00", "Invalid Date and /or time :05mar2018 08:30:00"},
        RejectedCase{"MarkupShownAsText", "<b>12</b>,1,05mar2018,08:30", "Invalid Emp Id:<b>12</b>"}),
    testing_support::caseName);

// An employee row with id 0 is added, so a text id read as 0 would find a match; both lines must
// still be refused.
TEST_F(CallInImportTest, EmployeeZeroIsNoMatchForTextIds)
{
    fixtures::addRows(m_dir + QStringLiteral("/VynEmpL.dat"),
                      *database::findTableDef(QStringLiteral("LocalEmployeeMaster")),
                      {{{"EmpID", 0}, {"FirstName", "Nobody"}}});
    EXPECT_EQ(importBytes("\"12\",1,05mar2018,08:30\r\nabc,1,05mar2018,08:30\r\n"),
              (QStringList{"Line 1: Invalid Emp Id:\"12\"", "Line 2: Invalid Emp Id:abc"}));
    EXPECT_TRUE(storedRows().isEmpty());
}

// While another connection holds the write lock, the first line's insert fails after the 100 busy
// timeout. The progress callback then releases the lock, so the second line is stored.
TEST_F(CallInImportTest, RowThatCannotBeStoredIsReportedAndLeavesNothingBehind)
{
    tb::setBusyTimeout(100);
    auto lock = std::make_unique<fixtures::HoldWriteLock>(m_mstPath);
    ui::Script boxes;
    const QString path = m_dir + QStringLiteral("/calls.txt");
    writeFile(path, "12,1,05mar2018,08:30\r\n13,1,05mar2018,09:00\r\n");
    TzCsvFile csv;
    // The other program lets go of the file once the first line has failed.
    m_import->ImportFile(csv, path, [&lock](qint64, qint64) { lock.reset(); });
    tb::setBusyTimeout(2000);

    EXPECT_TRUE(boxes.texts().isEmpty());
    const QStringList notImported = m_import->report().problems;
    ASSERT_EQ(notImported.size(), 1);
    // The failing line is named with the table's error 84.
    EXPECT_TRUE(notImported.first().startsWith("Line 1: Exception Error: Table error 84"))
        << notImported.first().toStdString();
    // The failed insert does not leave the table in an insert or edit state.
    EXPECT_EQ(m_mst->state(), tb::Table::State::Browse);
    EXPECT_EQ(storedRows(), (QList<QVariantList>{{kBob, 1, day(2018, 3, 5), ms(9, 0)}}));
}

TEST_F(CallInImportTest, MissingFileRaisesTheReaderErrorAndStoresNothing)
{
    TzCsvFile csv;
    ui::Script boxes;
    // A missing file makes ImportFile throw the reader's error, and the reader is still left
    // inactive.
    EXPECT_THROW(m_import->ImportFile(csv, m_dir + QStringLiteral("/none.txt")), EzCsvFileError);
    EXPECT_EQ(csv.CsvFileState(), fsInActive);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(storedRows().isEmpty());
}

// Where no line has four values, one sentence says why the file as a whole brought nothing: the
// separator it uses instead of the comma, an encoding that is not read, or nothing in it.
struct WholeFileCase {
    const char* name;
    QByteArray bytes;
    QString text;
};

class NothingImported : public CallInImportTest, public ::testing::WithParamInterface<WholeFileCase> {};

TEST_P(NothingImported, IsToldInOneSentence)
{
    EXPECT_EQ(reportAfter(GetParam().bytes), GetParam().text);
    EXPECT_TRUE(storedRows().isEmpty());
    EXPECT_EQ(m_import->report().stored, 0);
}

// A demo file as a spreadsheet saves it with another separator.
QByteArray separatedBy(char separator)
{
    // Six good lines, so once the comma is replaced no line has four comma-separated values.
    QByteArray lines = "12,1,05mar2018,08:30\r\n13,2,05mar2018,17:05\r\n12,1,06mar2018,08:28\r\n"
                       "13,2,06mar2018,17:01\r\n12,1,07mar2018,08:31\r\n13,2,07mar2018,17:00\r\n";
    lines.replace(',', separator);
    return lines;
}

// Text in EBCDIC (code page 037): digits F0..F9, letters C1..E9 and 81..A9, comma 6B, colon 7A,
// lines ending in CR LF as 0D 25.
QByteArray ebcdic(const QByteArray& ascii)
{
    QByteArray out;
    for (const char c : ascii) {
        if (c >= '0' && c <= '9')
            out += char(0xF0 + (c - '0'));
        else if (c >= 'a' && c <= 'i')
            out += char(0x81 + (c - 'a'));
        else if (c >= 'j' && c <= 'r')
            out += char(0x91 + (c - 'j'));
        else if (c >= 's' && c <= 'z')
            out += char(0xA2 + (c - 's'));
        else if (c == ',')
            out += char(0x6B);
        else if (c == ':')
            out += char(0x7A);
        else if (c == '\n')
            out += char(0x25);
        else
            out += c; // CR is 0D in both
    }
    return out;
}

// Semicolon and tab separators are named, EBCDIC is recognised, a file of short lines lists each
// of them, and empty or blank-only files give the same sentence.
INSTANTIATE_TEST_SUITE_P(
    Import, NothingImported,
    ::testing::Values(
        WholeFileCase{"SemicolonSeparated", separatedBy(';'),
                      "No call-in was imported: no line of <file> has 4 values separated by commas; its values are "
                      "separated by semicolons (;)."},
        WholeFileCase{"TabSeparated", separatedBy('\t'),
                      "No call-in was imported: no line of <file> has 4 values separated by commas; its values are "
                      "separated by tabs."},
        WholeFileCase{"SemicolonsAndQuotes", "\"12\";\"1\";\"05mar2018\";\"08:30\"\r\n",
                      "No call-in was imported: no line of <file> has 4 values separated by commas; its values are "
                      "separated by semicolons (;)."},
        WholeFileCase{"Ebcdic", ebcdic(separatedBy(',')),
                      "No call-in was imported: <file> looks like EBCDIC text, an encoding the import does not read."},
        WholeFileCase{"TooFewValues", "12,1\r\n\r\n13,2,05mar2018\r\n14\r\n",
                      "No call-in was imported: no line of <file> has the 4 values of a call-in (employee ID, call "
                      "type, date, time) separated by commas.\n"
                      "Line 1: only 2 values, 4 are needed: 12,1\n"
                      "Line 3: only 3 values, 4 are needed: 13,2,05mar2018\n"
                      "Line 4: only 1 value, 4 are needed: 14"},
        WholeFileCase{"Empty", "",
                      "No call-in was imported: <file> holds no values (it is empty, or its lines are blank)."},
        WholeFileCase{"OnlyBlankLines", "\r\n  \r\n\t\n",
                      "No call-in was imported: <file> holds no values (it is empty, or its lines are blank)."}),
    testing_support::caseName);

// Lines with too few values among good ones are counted and listed, by their numbers, with
// the lines refused.
TEST_F(CallInImportTest, ShortLinesAmongGoodOnesAreListedWithTheirNumbers)
{
    EXPECT_EQ(reportAfter("12,1,05mar2018,08:30\r\n13;2;05mar2018;17:05\r\n12,1\r\n12,9,05mar2018,08:30\r\n"),
              "3 of the 4 lines read from <file> were not imported:\n"
              "Line 2: only 1 value, 4 are needed: 13;2;05mar2018;17:05\n"
              "Line 3: only 2 values, 4 are needed: 12,1\n"
              "Line 4: Invalid calltype:9");
    EXPECT_EQ(storedRows().size(), 1);
    // Short lines and refused lines are counted apart: 2 + 1 = 3 not imported.
    EXPECT_EQ(m_import->report().shortLines, 2);
    EXPECT_EQ(m_import->report().rejected, 1);
}

// 10,000 lines with a bad date: no box at all while the file is read, one report at the end
// that lists the first of them and counts the rest; the list kept is bounded.
TEST_F(CallInImportTest, TenThousandBadLinesMakeOneBoundedList)
{
    constexpr int kLines = 10000;
    QByteArray bytes;
    for (int i = 0; i < kLines; ++i)
        bytes += "12,1,05xyz2018,08:30\r\n";
    EXPECT_EQ(importBytes(bytes).size(), editor::ImportReport::kListed);
    const editor::ImportReport& report = m_import->report();
    EXPECT_EQ(report.rejected, kLines);
    EXPECT_EQ(report.problems.first(), "Line 1: Invalid Date and /or time :05xyz2018 08:30");
    EXPECT_EQ(report.problems.last(), "Line 1000: Invalid Date and /or time :05xyz2018 08:30");
    // text(2) lists two problems and counts the other 10000 - 2 = 9998.
    EXPECT_EQ(report.text(2).replace(importPath(), "<file>"),
              "10000 of the 10000 lines read from <file> were not imported:\n"
              "Line 1: Invalid Date and /or time :05xyz2018 08:30\n"
              "Line 2: Invalid Date and /or time :05xyz2018 08:30\n"
              "... and 9998 more");
    // details() ends with the last kept line and counts the 9000 lines beyond the 1000 kept.
    EXPECT_TRUE(report.details().endsWith("Line 1000: Invalid Date and /or time :05xyz2018 08:30\n"
                                          "... and 9000 more lines not imported, not listed"));
    EXPECT_TRUE(storedRows().isEmpty());
}

// A value of a megabyte is shown by its beginning and its length: the message stays short.
TEST_F(CallInImportTest, LongValueIsShownShortenedWithItsLength)
{
    // The id is 1048576 characters long; the message shows its first 40 characters and its length,
    // and the whole text stays under 300 characters.
    const QByteArray megabyte(1024 * 1024, '1');
    EXPECT_EQ(importBytes(megabyte + ",1,05mar2018,08:30\r\n"),
              QStringList{"Line 1: Invalid Emp Id:" + QString(40, '1') + "...(1048576 characters)"});
    EXPECT_LT(m_import->report().text().size(), 300);
}

// A table that is not open stops the import before its first line, in one sentence.
TEST_F(CallInImportTest, ClosedTableStopsTheImportBeforeItsFirstLine)
{
    // With the employee table closed before the import, no line is read and lastLine stays 0.
    m_emp->close();
    EXPECT_EQ(reportAfter("12,1,05mar2018,08:30\r\n"),
              "No call-in was imported, as the local employee table (LocalEmployeeMaster) is not open.");
    EXPECT_EQ(m_import->report().lastLine, 0);
    EXPECT_TRUE(storedRows().isEmpty());
}

// The employee table failing half-way stops the import at that line, saying why; the rows
// stored before it stay.
TEST_F(CallInImportTest, EmployeeTableThatCannotBeReadStopsTheImportAtItsLine)
{
    writeFile(importPath(), "12,1,05mar2018,08:30\r\n13,1,05mar2018,09:00\r\n12,2,05mar2018,17:00\r\n");
    ui::Script boxes;
    TzCsvFile csv;
    m_import->ImportFile(csv, importPath(), [this](qint64, qint64) { m_emp->close(); });
    const editor::ImportReport& report = m_import->report();
    EXPECT_EQ(report.text().replace(importPath(), "<file>").replace(m_dir, "<dir>"),
              "Imported 1 of the 2 lines read from <file>.\n\n"
              "The import stopped at line 2, as the local employee table could not be read: Table error 0: Cannot "
              "perform this operation on a closed table (LocalEmployeeMaster, <dir>/VynEmpL.dat)");
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(storedRows(), (QList<QVariantList>{{kAnn, 1, day(2018, 3, 5), ms(8, 30)}}));
}

// The call-in table failing half-way for good (closed here; read-only, gone or damaged alike)
// stops the import at that line in one sentence, instead of a failure for every line after it.
TEST_F(CallInImportTest, CallInTableThatCannotBeWrittenStopsTheImportAtItsLine)
{
    writeFile(importPath(), "12,1,05mar2018,08:30\r\n13,1,05mar2018,09:00\r\n12,2,05mar2018,17:00\r\n");
    ui::Script boxes;
    TzCsvFile csv;
    m_import->ImportFile(csv, importPath(), [this](qint64, qint64) { m_mst->close(); });
    EXPECT_EQ(m_import->report().text().replace(importPath(), "<file>").replace(m_dir, "<dir>"),
              "Imported 1 of the 2 lines read from <file>.\n\n"
              "The import stopped at line 2, as the local call-in table could not be written: Table error 0: Cannot "
              "perform this operation on a closed table (LocalVYNMaster, <dir>/VynMstL.dat)");
    EXPECT_TRUE(m_import->report().problems.isEmpty());
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(storedRows(), (QList<QVariantList>{{kAnn, 1, day(2018, 3, 5), ms(8, 30)}}));
}

// A reader failure after the first line (a line too long) passes to the caller and is told in
// the report with the line it came after.
TEST_F(CallInImportTest, ReaderFailureHalfWayIsToldWithTheLineBeforeIt)
{
    QByteArray bytes = "12,1,05mar2018,08:30\r\n";
    bytes += QByteArray(TzCsvFile::kMaxLineLength + 1, 'x') + "\r\n";
    writeFile(importPath(), bytes);
    TzCsvFile csv;
    EXPECT_THROW(m_import->ImportFile(csv, importPath()), EzCsvFileError);
    // The report names the line after which the failure came, followed by the reader's own
    // message.
    EXPECT_EQ(m_import->report().text().replace(importPath(), "<file>"),
              "Imported 1 of the 1 line read from <file>.\n\n"
              "The import stopped after line 1: (TzCsvFile) Error  :\rLine 2 of <file> is longer than 16777216 "
              "characters");
    EXPECT_EQ(storedRows().size(), 1);
}

struct TextRoutineCase {
    const char* name;
    QString result;
    QString expected;
};

// Each case's result is computed when the suite is instantiated and compared with its expected
// text.
class EditorTextRoutines : public ::testing::TestWithParam<TextRoutineCase> {};

TEST_P(EditorTextRoutines, GiveTheExpectedText)
{
    EXPECT_EQ(GetParam().result, GetParam().expected);
}

// MonthAbbrToNumStr gives 01 for any text it does not know, a trailing blank included.
// ZeroPadNumStr pads to the width with the given number of decimals and leaves a number longer
// than the width unchanged.
INSTANTIATE_TEST_SUITE_P(Import, EditorTextRoutines,
                         ::testing::Values(TextRoutineCase{"MonthLower", MonthAbbrToNumStr("mar"), "03"},
                                           TextRoutineCase{"MonthLast", MonthAbbrToNumStr("DEC"), "12"},
                                           TextRoutineCase{"MonthWithBlankIsJanuary", MonthAbbrToNumStr("Mar "), "01"},
                                           TextRoutineCase{"UnknownMonthIsJanuary", MonthAbbrToNumStr("xyz"), "01"},
                                           TextRoutineCase{"PadSeven", ZeroPadNumStr(2, 0, 7), "07"},
                                           TextRoutineCase{"PadDecimals", ZeroPadNumStr(6, 2, 3.5), "003.50"},
                                           TextRoutineCase{"LongerThanWidthUnchanged", ZeroPadNumStr(2, 0, 1234),
                                                           "1234"}),
                         testing_support::caseName);

} // namespace
