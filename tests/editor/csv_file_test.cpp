// The delimited text file: how lines split, how files of any encoding and line ending read,
// the writing side, and the exact texts of its errors.
#include "editor/csv_file.h"

#include "common/files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

const QString kHead = QStringLiteral("(TzCsvFile) Error  :\r");

// Every line of `bytes` as ReadValues gives it, one list per call until NoMoreValues.
QList<QStringList> readAll(const QByteArray& bytes)
{
    const QString path = makeTempDir() + QStringLiteral("/in.txt");
    writeFile(path, bytes);
    TzCsvFile csv;
    csv.OpenForInput(path);
    QList<QStringList> lines;
    while (!csv.NoMoreValues()) {
        csv.ReadValues();
        lines << csv.Values();
    }
    csv.Close();
    return lines;
}

QString errorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EzCsvFileError& e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

struct SplitCase {
    const char* name;
    QByteArray line;
    QStringList values;
};

class CsvSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CsvSplit, GivesTheValues)
{
    const QList<QStringList> lines = readAll(GetParam().line + "\r\n");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(), GetParam().values);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, CsvSplit,
    ::testing::Values(SplitCase{"Plain", "12,1,05mar2018,08:30", {"12", "1", "05mar2018", "08:30"}},
                      SplitCase{"ValuesTrimmed", "  12 ,\t1 , 05mar2018 ,08:30  ", {"12", "1", "05mar2018", "08:30"}},
                      SplitCase{"QuotedCommaKeepsQuotesLosesBlanks", "a,  \"b, c\"  ,d", {"a", "\"b, c\"", "d"}},
                      SplitCase{"UnclosedQuoteRunsToTheEnd", "a,\"b,c,d", {"a", "\"b,c,d"}},
                      SplitCase{"TextAfterClosingQuoteRunsToTheEnd", "a,\"b\"x,c,d", {"a", "\"b\"x,c,d"}},
                      SplitCase{"BlanksBetweenClosingQuoteAndSeparator", "\"b\"   ,c", {"\"b\"", "c"}},
                      SplitCase{"TabAfterClosingQuoteRunsToTheEnd", "\"b\"\t,c", {"\"b\"\t,c"}},
                      SplitCase{"LeadingSeparatorGivesEmptyFirst", ",a,b", {"", "a", "b"}},
                      SplitCase{"TrailingSeparatorGivesEmptyLast", "a,b,", {"a", "b", ""}},
                      SplitCase{"DoubledQuotesAreNoEscape", "\"say \"\"hi\"\"\",x", {"\"say \"\"hi\"\"\"", "x"}},
                      SplitCase{"QuoteInsideUnquotedValue", "a\"b,c", {"a\"b", "c"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FileCase {
    const char* name;
    QByteArray bytes;
    QList<QStringList> lines;
};

class CsvFileRead : public ::testing::TestWithParam<FileCase> {};

TEST_P(CsvFileRead, GivesTheLines)
{
    EXPECT_EQ(readAll(GetParam().bytes), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, CsvFileRead,
    ::testing::Values(FileCase{"Empty", "", {}},
                      FileCase{"LastLineWithoutBreak", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
                      FileCase{"LineFeedsOnly", "a\nb\n", {{"a"}, {"b"}}},
                      FileCase{"CarriageReturnsOnly", "a\rb\r", {{"a"}, {"b"}}},
                      FileCase{"BlankAndAllBlankLinesGiveNoValues", "a\r\n\r\n   \t \r\nb\r\n", {{"a"}, {}, {}, {"b"}}},
                      FileCase{"Utf8ByteOrderMarkIsNotPartOfTheFirstValue",
                               "\xEF\xBB\xBF"
                               "12,x\r\n",
                               {{"12", "x"}}},
                      FileCase{"Utf8Text", "M\xC3\xBCller,1\r\n", {{QString::fromUtf8("M\xC3\xBCller"), "1"}}},
                      FileCase{"Latin1TextWhenNotUtf8", "M\xFCller,1\r\n", {{QString::fromUtf8("M\xC3\xBCller"), "1"}}},
                      FileCase{"Utf16LittleEndian",
                               QByteArray("\xFF\xFE"
                                          "1\0,\0a\0\r\0\n\0"
                                          "2\0",
                                          14),
                               {{"1", "a"}, {"2"}}},
                      FileCase{"Utf16BigEndian",
                               QByteArray("\xFE\xFF\0"
                                          "1\0,\0b",
                                          8),
                               {{"1", "b"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvFileReader, LongLinesAndLineBreaksAcrossReadChunksReadWhole)
{
    // A value past the 32,767th character, and a CR LF split over the reader's chunks.
    const QByteArray longValue(70000, 'x');
    QByteArray bytes = "1," + longValue + ",2\r\n";
    const qsizetype firstLine = bytes.size();
    // The second line's CR is the last byte of the second 64 KiB read, its LF the next one.
    bytes += QByteArray(2 * 65536 - 1 - firstLine, 'y') + "\r\nlast";
    const QList<QStringList> lines = readAll(bytes);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), (QStringList{"1", QString::fromLatin1(longValue), "2"}));
    EXPECT_EQ(lines.at(1).first().size(), 2 * 65536 - 1 - firstLine);
    EXPECT_EQ(lines.at(2), QStringList{"last"});
}

TEST(CsvFileReader, ManyLinesCountAndProgressReachTheEnd)
{
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += QByteArray::number(i) + ",v\r\n";
    const QString path = makeTempDir() + QStringLiteral("/many.txt");
    writeFile(path, bytes);
    TzCsvFile csv;
    csv.OpenForInput(path);
    int read = 0;
    while (!csv.NoMoreValues()) {
        csv.ReadValues();
        EXPECT_EQ(csv.GetValueAt(0), QString::number(read));
        ++read;
    }
    EXPECT_EQ(read, 20000);
    EXPECT_EQ(csv.lineNumber(), 20000);
    EXPECT_EQ(csv.bytesRead(), csv.bytesTotal());
    // At the end a read gives no values.
    csv.ReadValues();
    EXPECT_EQ(csv.ValueCount(), 0);
}

TEST(CsvFileValues, SetValueAtExtendsTheList)
{
    TzCsvFile csv;
    csv.SetValueAt(3, QStringLiteral("d"));
    EXPECT_EQ(csv.Values(), (QStringList{"", "", "", "d"}));
    EXPECT_EQ(csv.ValueCount(), 4);
}

struct ValidityCase {
    const char* name;
    QString value;
    bool invalid;
};

class CsvOutputValidity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(CsvOutputValidity, IsChecked)
{
    TzCsvFile csv;
    csv.AddValue(GetParam().value);
    EXPECT_EQ(csv.IsAnInvalidOutputValue(0), GetParam().invalid);
    EXPECT_EQ(csv.AnInvalidOutputValueExist(), GetParam().invalid);
}

INSTANTIATE_TEST_SUITE_P(Writer, CsvOutputValidity,
                         ::testing::Values(ValidityCase{"NoComma", "abc", false},
                                           ValidityCase{"CommaUnquoted", "a,b", true},
                                           ValidityCase{"CommaQuoted", "\"a,b\"", false},
                                           ValidityCase{"CommaOpenQuoteOnly", "\"a,b", true},
                                           ValidityCase{"CommaLoneQuote", "\",", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CsvFileWriter, WritesJoinedLinesWithCrLf)
{
    const QString path = makeTempDir() + QStringLiteral("/out.csv");
    TzCsvFile csv;
    EXPECT_FALSE(csv.AnInvalidOutputValueExist());
    csv.OpenForOutput(path);
    csv.AddValue(QStringLiteral("a"));
    csv.AddValueQuoted(QStringLiteral("b,\"c"));
    csv.AddValueInteger(-42);
    csv.AddValueDouble(QStringLiteral("#,##0.00"), 1234567.891);
    csv.AddValueDouble(QStringLiteral("0.0"), -0.04);
    csv.AddValueDouble(QStringLiteral("0"), 2.5);
    EXPECT_EQ(csv.OutputLine(), QStringLiteral("a,\"b,\"c\",-42,1,234,567.89,0.0,3"));
    csv.WriteValues();
    csv.WriteValues();
    csv.Close();
    EXPECT_EQ(readFile(path), QByteArray("a,\"b,\"c\",-42,1,234,567.89,0.0,3\r\n"
                                         "a,\"b,\"c\",-42,1,234,567.89,0.0,3\r\n"));
}

TEST(CsvFileLifeCycle, CloseTwiceAndReopenAnotherFile)
{
    const QString dir = makeTempDir();
    writeFile(dir + QStringLiteral("/a.txt"), "a\r\n");
    writeFile(dir + QStringLiteral("/b.txt"), "b\r\n");
    TzCsvFile csv;
    csv.Close();
    csv.OpenForInput(dir + QStringLiteral("/a.txt"));
    EXPECT_EQ(csv.CsvFileState(), fsOpenForInput);
    csv.ReadValues();
    csv.Close();
    csv.Close();
    EXPECT_EQ(csv.CsvFileState(), fsInActive);
    EXPECT_EQ(csv.ValueCount(), 0);
    csv.OpenForInput(dir + QStringLiteral("/b.txt"));
    csv.ReadValues();
    EXPECT_EQ(csv.Values(), QStringList{"b"});
}

TEST(CsvFileLifeCycle, DestroyingFlushesAnOpenOutputFile)
{
    const QString path = makeTempDir() + QStringLiteral("/out.csv");
    {
        TzCsvFile csv;
        csv.OpenForOutput(path);
        csv.AddValue(QStringLiteral("x"));
        csv.WriteValues();
    }
    EXPECT_EQ(readFile(path), QByteArray("x\r\n"));
}

TEST(CsvFileErrors, MisuseRaisesTheExactTexts)
{
    const QString dir = makeTempDir();
    const QString a = dir + QStringLiteral("/a.txt");
    writeFile(a, "a\r\n");
    TzCsvFile csv;
    EXPECT_EQ(errorText([&] { csv.GetValueAt(-1); }), kHead + "Index out of bounds :-1\rin rtn: Get");
    EXPECT_EQ(errorText([&] { csv.GetValueAt(0); }), kHead + "Index out of bounds :0\rin rtn: Get");
    EXPECT_EQ(errorText([&] { csv.SetValueAt(-2, {}); }), kHead + "Index out of bounds :-2\rin rtn: Get");
    EXPECT_EQ(errorText([&] { csv.IsAnInvalidOutputValue(-1); }),
              kHead + "Index out of bounds :-1\rin rtn: IsAnInvalidOutputValue");
    EXPECT_EQ(errorText([&] { csv.NoMoreValues(); }),
              kHead + " File must be opened for input to perform an EOF operation");
    EXPECT_EQ(errorText([&] { csv.ReadValues(); }),
              kHead + " File must be opened for input to perform an EOF operation");
    EXPECT_EQ(errorText([&] { csv.WriteValues(); }),
              kHead + " File must be opened for output to perform a write operation");
    EXPECT_EQ(errorText([&] { csv.OpenForInput(dir + "/missing.txt"); }),
              kHead + "File : " + dir + "/missing.txt does not exists .. Cannot open for input");
    EXPECT_EQ(csv.CsvFileState(), fsInActive);

    csv.OpenForInput(a);
    EXPECT_EQ(errorText([&] { csv.OpenForOutput(dir + "/b.txt"); }),
              kHead + "File : " + a + " currently open .. Close before performing this operation");
    EXPECT_FALSE(QFile::exists(dir + "/b.txt"));
    csv.Close();

    csv.OpenForOutput(dir + "/b.txt");
    EXPECT_EQ(errorText([&] { csv.WriteValues(); }), kHead + "no Values to Write");
}

TEST(CsvFileErrors, UnreadableFileIsAnInputOutputError)
{
    const QString dir = makeTempDir();
    TzCsvFile csv;
    // A folder is no file to read.
    EXPECT_THROW(csv.OpenForInput(dir), EzCsvFileError);
    EXPECT_THROW(csv.OpenForOutput(dir), EInOutError);
    EXPECT_EQ(csv.CsvFileState(), fsInActive);
}

} // namespace
