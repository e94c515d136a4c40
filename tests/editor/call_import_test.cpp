// The call-in import: which lines become rows of the local call-in table, what every stored
// row holds, the message that names each rejected line, and a row that cannot be stored.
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

constexpr qint32 kAnn = 12;
constexpr qint32 kBob = 13;
const QString kHandler = QStringLiteral("XV01");

class CallInImportTest : public ::testing::Test {
protected:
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
        m_emp->setIndexName(QStringLiteral(" 0 - EmpID"));
        m_emp->setReadOnly(true);
        m_mst->open();
        m_emp->open();
        datetime::setNowFunction([] { return EncodeDateTime(2024, 3, 4, 10, 30, 15, 0); });
        m_import = std::make_unique<editor::CallInImport>(*m_mst, *m_emp, kHandler);
    }

    void TearDown() override
    {
        datetime::resetNowFunction();
        m_import.reset();
        m_mst.reset();
        m_emp.reset();
        m_db.reset();
    }

    // Imports a file of these bytes; returns the texts of the boxes shown.
    QStringList importBytes(const QByteArray& bytes)
    {
        const QString path = m_dir + QStringLiteral("/calls.txt");
        writeFile(path, bytes);
        ui::Script boxes;
        TzCsvFile csv;
        m_import->ImportFile(csv, path);
        EXPECT_EQ(csv.CsvFileState(), fsInActive);
        return boxes.texts();
    }

    // (EmpId, CallType, LocalCalledInDate, LocalCalledInTime) of every stored row, in order.
    QList<QVariantList> storedRows()
    {
        fixtures::Peer peer(m_mstPath);
        return peer.exec(
            QStringLiteral("SELECT EmpId, CallType, LocalCalledInDate, LocalCalledInTime FROM data ORDER BY VynId"));
    }

    static qint64 day(int y, int m, int d) { return qint64(EncodeDate(y, m, d)); }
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
    EXPECT_EQ(importBytes("12, 1, 05mar2018, 08:30\r\n"), QStringList());
    const qint64 today = day(2024, 3, 4);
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
    QStringList columns;
    for (const auto& [name, value] : expected)
        columns << QString::fromLatin1(name);
    fixtures::Peer peer(m_mstPath);
    const QList<QVariantList> rows = peer.exec("SELECT " + columns.join(", ") + " FROM data");
    ASSERT_EQ(rows.size(), 1);
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rows.first().at(i).toString(), expected.at(i).second.toString()) << expected.at(i).first;
        EXPECT_FALSE(rows.first().at(i).isNull()) << expected.at(i).first;
    }
}

TEST_F(CallInImportTest, MixedFileStoresExactlyTheGoodLinesAndNamesEachRejectedOne)
{
    const QByteArray longTail(40000, 'z');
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
    const QStringList boxes = importBytes(bytes);
    EXPECT_EQ(boxes, (QStringList{
                         "Invalid Emp Id:\"12\"",
                         "Invalid Emp Id:99",
                         "Invalid calltype:5",
                         "Invalid Date and /or time :1jan1999 08:30",
                         "Invalid Date and /or time :05mar2018 2341",
                         "Invalid Date and /or time :05mar2018" + QString::fromLatin1(longTail) + " 08:30",
                         "Invalid Emp Id:",
                     }));
    EXPECT_EQ(storedRows(), (QList<QVariantList>{
                                {kAnn, 1, day(2018, 3, 5), ms(8, 30)},
                                {kBob, 2, day(2018, 3, 5), ms(17, 5)},
                                {kAnn, 4, day(2018, 4, 7), ms(23, 41)},
                                {kBob, 1, day(2018, 12, 31), ms(0, 0)},
                            }));
    EXPECT_EQ(m_import->storedCount(), 4);
    EXPECT_EQ(m_import->rejectedCount(), 7);
}

struct AcceptedCase {
    const char* name;
    const char* line;
};

class AcceptedLines : public CallInImportTest, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedLines, AreStored)
{
    EXPECT_EQ(importBytes(QByteArray(GetParam().line) + "\r\n"), QStringList());
    EXPECT_EQ(storedRows().size(), 1);
}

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
    EXPECT_EQ(importBytes(GetParam().line + "\r\n"), QStringList{GetParam().message});
    EXPECT_EQ(storedRows().size(), 0);
}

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

TEST_F(CallInImportTest, EmployeeZeroIsNoMatchForTextIds)
{
    fixtures::addRows(m_dir + QStringLiteral("/VynEmpL.dat"),
                      *database::findTableDef(QStringLiteral("LocalEmployeeMaster")),
                      {{{"EmpID", 0}, {"FirstName", "Nobody"}}});
    EXPECT_EQ(importBytes("\"12\",1,05mar2018,08:30\r\nabc,1,05mar2018,08:30\r\n"),
              (QStringList{"Invalid Emp Id:\"12\"", "Invalid Emp Id:abc"}));
    EXPECT_TRUE(storedRows().isEmpty());
}

TEST_F(CallInImportTest, RowThatCannotBeStoredIsReportedAndLeavesNothingBehind)
{
    tb::setBusyTimeout(100);
    auto lock = std::make_unique<fixtures::HoldWriteLock>(m_mstPath);
    ui::Script boxes;
    // The first failure's box is answered once the other program has let go of the file.
    boxes.setFallback([&lock](const ui::Request& request) {
        lock.reset();
        return ui::defaultAnswer(request);
    });
    const QString path = m_dir + QStringLiteral("/calls.txt");
    writeFile(path, "12,1,05mar2018,08:30\r\n13,1,05mar2018,09:00\r\n");
    TzCsvFile csv;
    m_import->ImportFile(csv, path);
    tb::setBusyTimeout(2000);

    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().startsWith("Exception Error: Table error 84"))
        << boxes.texts().first().toStdString();
    EXPECT_EQ(m_mst->state(), tb::Table::State::Browse);
    EXPECT_EQ(storedRows(), (QList<QVariantList>{{kBob, 1, day(2018, 3, 5), ms(9, 0)}}));
}

TEST_F(CallInImportTest, MissingFileRaisesTheReaderErrorAndStoresNothing)
{
    TzCsvFile csv;
    ui::Script boxes;
    EXPECT_THROW(m_import->ImportFile(csv, m_dir + QStringLiteral("/none.txt")), EzCsvFileError);
    EXPECT_EQ(csv.CsvFileState(), fsInActive);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(storedRows().isEmpty());
}

struct TextRoutineCase {
    const char* name;
    QString result;
    QString expected;
};

class EditorTextRoutines : public ::testing::TestWithParam<TextRoutineCase> {};

TEST_P(EditorTextRoutines, GiveTheExpectedText)
{
    EXPECT_EQ(GetParam().result, GetParam().expected);
}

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
