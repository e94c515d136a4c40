// The delimited text file: how lines split, how files of any encoding and line ending read,
// the writing side, and the exact texts of its errors.
#include "editor/csv_file.h"

#include "common/files.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <memory>

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// Every expected error text below starts with this prefix, so a change to the prefix in TzCsvFile
// makes every error check in this file fail together.
const QString kHead = QStringLiteral("(TzCsvFile) Error  :\r");

// Every line of `bytes` as ReadValues gives it, one list per call until NoMoreValues.
QList<QStringList> readAll(const QByteArray& bytes)
{
    // Each call writes to a fresh temporary folder, so the cases never share a file or reader
    // state.
    const QString path = makeTempDir() + QStringLiteral("/in.txt");
    writeFile(path, bytes);
    TzCsvFile csv;
    csv.OpenForInput(path);
    QList<QStringList> lines;
    // NoMoreValues is asked before each read, so an empty file yields no lists at all, while a
    // blank line still yields one empty list.
    while (!csv.NoMoreValues()) {
        csv.ReadValues();
        lines << csv.Values();
    }
    csv.Close();
    return lines;
}

// Returns the message of a thrown EzCsvFileError, or "no error" when nothing is thrown, so a
// missing error shows as a readable mismatch; any other exception type escapes and fails the test.
QString errorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EzCsvFileError& e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

// One line without its line break, and the values the reader should split it into.
struct SplitCase {
    const char* name;
    QByteArray line;
    QStringList values;
};

class CsvSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CsvSplit, GivesTheValues)
{
    // The CR LF is added here so every case is a single terminated line, and the size check makes
    // sure the terminator does not produce a second, empty line.
    const QList<QStringList> lines = readAll(GetParam().line + "\r\n");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(), GetParam().values);
}

// Worked reading of the cases: a comma between quotes does not split, and the quotes stay in the
// value; only spaces may sit between a closing quote and the comma, since a tab or other text
// there makes the rest of the line one value; doubled quotes are kept as they are.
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
    testing_support::caseName);

// A whole file as bytes, and one expected value list per line in it.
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

// Both LF alone and CR alone end a line, and a last line without a break is still read. Bytes that
// are not valid UTF-8, such as the lone 0xFC, are read as Latin-1. The UTF-16 literals pass their
// length because they contain NUL bytes, which would otherwise end the array.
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
    testing_support::caseName);

TEST(CsvFileReader, LongLinesAndLineBreaksAcrossReadChunksReadWhole)
{
    // A value past the 32,767th character, and a CR LF split over the reader's chunks.
    const QByteArray longValue(70000, 'x');
    // The first line is 2 + 70000 + 4 = 70006 bytes long.
    QByteArray bytes = "1," + longValue + ",2\r\n";
    const qsizetype firstLine = bytes.size();
    // The second line's CR is the last byte of the second 64 KiB read, its LF the next one.
    bytes += QByteArray(2 * 65536 - 1 - firstLine, 'y') + "\r\nlast";
    const QList<QStringList> lines = readAll(bytes);
    // Three lines, not four, shows that a CR LF split over two reads is taken as one line break.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), (QStringList{"1", QString::fromLatin1(longValue), "2"}));
    // The value holds all 61065 filler bytes, with no CR attached to it.
    EXPECT_EQ(lines.at(1).first().size(), 2 * 65536 - 1 - firstLine);
    EXPECT_EQ(lines.at(2), QStringList{"last"});
}

// 20000 short lines, checked in order through the first value of each.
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
    // After the last line the line number equals the number of lines read, and the progress
    // counters agree.
    EXPECT_EQ(csv.lineNumber(), 20000);
    EXPECT_EQ(csv.bytesRead(), csv.bytesTotal());
    // At the end a read gives no values.
    csv.ReadValues();
    EXPECT_EQ(csv.ValueCount(), 0);
}

// The values a reader asked for a number of values keeps: the first ones, each split as usual.
struct WantedCase {
    const char* name;
    int wanted;
    QByteArray line;
    QStringList values;
};

class CsvWantedValues : public ::testing::TestWithParam<WantedCase> {};

TEST_P(CsvWantedValues, AreTheFirstOnes)
{
    const QString path = makeTempDir() + QStringLiteral("/in.txt");
    // A second line follows so the test can show that a limited read still consumes the whole
    // first line, with none of its extra values carried into the next read.
    writeFile(path, GetParam().line + "\r\nnext,line\r\n");
    TzCsvFile csv;
    // The limit is set before the file is opened.
    csv.setValuesWanted(GetParam().wanted);
    csv.OpenForInput(path);
    csv.ReadValues();
    EXPECT_EQ(csv.Values(), GetParam().values);
    csv.ReadValues();
    EXPECT_EQ(csv.Values(), (QStringList{"next", "line"}));
}

// With 2 wanted, " a , b ,c" keeps the trimmed "a" and "b"; a quoted comma still belongs to one
// value, and 0 means no limit.
INSTANTIATE_TEST_SUITE_P(
    Reader, CsvWantedValues,
    ::testing::Values(
        WantedCase{"MoreValuesThanWanted", 4, "12,1,05mar2018,08:30,extra,more", {"12", "1", "05mar2018", "08:30"}},
        WantedCase{"FewerValuesThanWanted", 4, "12,1", {"12", "1"}},
        WantedCase{"LastWantedValueTrimmed", 2, " a , b ,c", {"a", "b"}},
        WantedCase{"QuotedCommaInsideAWantedValue", 2, "a,\"b,c\" ,d", {"a", "\"b,c\""}},
        WantedCase{"UnclosedQuoteOfTheLastWantedValueRunsToTheEnd", 2, "a,\"b,c,d", {"a", "\"b,c,d"}},
        WantedCase{"NoLimit", 0, "a,b,c,d,e", {"a", "b", "c", "d", "e"}}),
    testing_support::caseName);

// Lines are measured in characters: a line of the longest length reads whole however many bytes
// its characters take, and one character more is refused with a text naming the line and file.
struct LongLineCase {
    const char* name;
    const char* character; // the line is this, repeated
    // The number of repetitions, and so the line's length in characters.
    qsizetype count;
};

// A file whose second line is `line`, read by a reader that wants four values, after its first.
std::unique_ptr<TzCsvFile> atLongLine(const LongLineCase& c, QString* path)
{
    *path = makeTempDir() + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".txt");
    // Each case gets its own file named after the case. The long line sits between two short
    // lines, so a read after it can show that reading goes on normally.
    writeFile(*path, "1,2\r\n" + QByteArray(c.character).repeated(c.count) + "\r\n3,4\r\n");
    auto csv = std::make_unique<TzCsvFile>();
    csv->setValuesWanted(4);
    csv->OpenForInput(*path);
    csv->ReadValues();
    // The first line has only two of the four wanted values, which shows that fewer values than
    // wanted is accepted.
    EXPECT_EQ(csv->Values(), (QStringList{"1", "2"}));
    return csv;
}

class CsvLongestLine : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(CsvLongestLine, ReadsWhole)
{
    QString path;
    const std::unique_ptr<TzCsvFile> csv = atLongLine(GetParam(), &path);
    csv->ReadValues();
    ASSERT_EQ(csv->ValueCount(), 1);
    // The length counts characters: for the two-byte case the line is twice kMaxLineLength bytes
    // and still reads whole.
    EXPECT_EQ(csv->GetValueAt(0).size(), TzCsvFile::kMaxLineLength);
    csv->ReadValues();
    // The line after the longest line still reads normally.
    EXPECT_EQ(csv->Values(), (QStringList{"3", "4"}));
}

// The single byte 0xE9 is not valid UTF-8, so that file is read as Latin-1, one character per
// byte.
INSTANTIATE_TEST_SUITE_P(Reader, CsvLongestLine,
                         ::testing::Values(LongLineCase{"TwoByteCharacters", "\xC3\xA9", TzCsvFile::kMaxLineLength},
                                           LongLineCase{"Latin1", "\xE9", TzCsvFile::kMaxLineLength}),
                         testing_support::caseName);

class CsvTooLongLine : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(CsvTooLongLine, IsRefused)
{
    QString path;
    const std::unique_ptr<TzCsvFile> csv = atLongLine(GetParam(), &path);
    // The second line is the long one. The limit is written out in the expected text, so it must
    // agree with kMaxLineLength. The comma case shows that the limit holds even though only four
    // values are wanted.
    EXPECT_EQ(errorText([&] { csv->ReadValues(); }),
              kHead + "Line 2 of " + path + " is longer than 16777216 characters");
}

INSTANTIATE_TEST_SUITE_P(Reader, CsvTooLongLine,
                         ::testing::Values(LongLineCase{"Commas", ",", TzCsvFile::kMaxLineLength + 1},
                                           LongLineCase{"Latin1", "\xE9", TzCsvFile::kMaxLineLength + 1},
                                           LongLineCase{"ThreeByteCharacters", "\xE2\x82\xAC",
                                                        TzCsvFile::kMaxLineLength + 1}),
                         testing_support::caseName);

// A file that is not text is refused when it is opened, with one text that names it; a UTF-16
// file with its byte-order mark is text.
struct NotTextCase {
    const char* name;
    QByteArray bytes;
    const char* why;
};

// Each case gives the file's bytes and the reason that should appear in parentheses in the error.
class CsvNotText : public ::testing::TestWithParam<NotTextCase> {};

TEST_P(CsvNotText, IsRefusedWhenOpened)
{
    const QString path = makeTempDir() + QStringLiteral("/calls.txt");
    writeFile(path, GetParam().bytes);
    TzCsvFile csv;
    EXPECT_EQ(errorText([&] { csv.OpenForInput(path); }),
              kHead + "File : " + path + " is not a text file (" + GetParam().why + ") .. Cannot open for input");
    // A refused file leaves the reader inactive.
    EXPECT_EQ(csv.CsvFileState(), fsInActive);
}

// The reasons, in the exact words the reader puts inside the parentheses of its error.
const char* const kUtf16Why = "it looks like UTF-16 text without a byte-order mark";
const char* const kNulWhy = "it holds NUL bytes";
const char* const kUtf32Why = "it is UTF-32 text, an encoding this reader does not read";
const char* const kUnmarkedUtf32Why =
    "it looks like UTF-32 text without a byte-order mark, an encoding this reader does not read";

// `text` in UTF-32 of the byte order, after `mark`.
QByteArray utf32(const QByteArray& mark, const QString& text, bool littleEndian)
{
    QByteArray bytes = mark;
    // toUcs4 joins surrogate pairs, so a character outside the basic plane still becomes a single
    // four-byte unit.
    for (const char32_t c : text.toUcs4()) {
        // For example, 'A' (0x41) gives units {0, 0, 0, 0x41}, which little-endian writes as 0x41,
        // 0, 0, 0.
        const char units[4] = {char(c >> 24), char((c >> 16) & 0xFF), char((c >> 8) & 0xFF), char(c & 0xFF)};
        for (int i = 0; i < 4; ++i)
            bytes += units[littleEndian ? 3 - i : i];
    }
    return bytes;
}

// Sample lines reused by each UTF-32 case.
const QString kCallInLines = QStringLiteral("101,1,05mar2018,08:30\r\n102,2,05mar2018,17:05\r\n");

// A UTF-32 little-endian mark begins with the same FF FE as the UTF-16 mark, so those cases check
// that the reader tells the two apart. A single NUL after 60000 ordinary bytes must still be
// found. Ω and € lie above 0xFF, so their units have a non-zero third byte and are still
// recognised as UTF-32.
INSTANTIATE_TEST_SUITE_P(
    Reader, CsvNotText,
    ::testing::Values(
        NotTextCase{"Utf16LittleEndianWithoutMark", QByteArray("1\0,\0a\0\r\0\n\0", 10), kUtf16Why},
        NotTextCase{"Utf16BigEndianWithoutMark",
                    QByteArray("\0"
                               "1\0,\0b\0\r\0\n",
                               10),
                    kUtf16Why},
        NotTextCase{"BinaryWithNulBytes",
                    QByteArray("\x7F"
                               "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                               16),
                    kNulWhy},
        NotTextCase{"NulAfterAUtf8Mark",
                    QByteArray("\xEF\xBB\xBF"
                               "12,1\0",
                               8),
                    kNulWhy},
        NotTextCase{"NulLateInTheFirstBlock", QByteArray(60000, 'a') + QByteArray(1, '\0'), kNulWhy},
        NotTextCase{"Utf32LittleEndianWithMark", utf32(QByteArray("\xFF\xFE\0\0", 4), kCallInLines, true), kUtf32Why},
        NotTextCase{"Utf32BigEndianWithMark", utf32(QByteArray("\0\0\xFE\xFF", 4), kCallInLines, false), kUtf32Why},
        NotTextCase{"Utf32LittleEndianWithoutMark", utf32({}, kCallInLines, true), kUnmarkedUtf32Why},
        NotTextCase{"Utf32BigEndianWithoutMark", utf32({}, kCallInLines, false), kUnmarkedUtf32Why},
        NotTextCase{"Utf32WithLettersBeyondLatin1",
                    utf32({}, QString::fromUtf8("\xCE\xA9\xE2\x82\xAC,1,05mar2018,08:30\r\n"), true),
                    kUnmarkedUtf32Why}),
    testing_support::caseName);

// A file whose first block looks like EBCDIC is read as 8-bit text and says what it looks like;
// 8-bit text of any other kind says nothing.
struct EncodingCase {
    // The expected foreignEncoding text, which is empty when the file is plain 8-bit text.
    const char* name;
    QByteArray bytes;
    const char* foreign;
};

class CsvForeignEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(CsvForeignEncoding, IsNamedWhenTheFileOpens)
{
    const QString path = makeTempDir() + QStringLiteral("/calls.txt");
    writeFile(path, GetParam().bytes);
    TzCsvFile csv;
    // Opening succeeds in every case; the encoding is only reported, never refused.
    csv.OpenForInput(path);
    EXPECT_EQ(csv.foreignEncoding(), GetParam().foreign);
    csv.Close();
}

// The Latin-1 case has only high bytes in its names, and it must not be taken for EBCDIC.
INSTANTIATE_TEST_SUITE_P(
    Reader, CsvForeignEncoding,
    ::testing::Values(
        // "101,1,05MAR2018,08:30" CR LF in code page 037
        EncodingCase{"Ebcdic",
                     "\xF1\xF0\xF1\x6B\xF1\x6B\xF0\xF5\xD4\xC1\xD9\xF2\xF0\xF1\xF8\x6B\xF0\xF8\x7A\xF3\xF0\x0D\x25",
                     "EBCDIC"},
        // the same with EBCDIC's own line end (NL, 0x15)
        EncodingCase{"EbcdicWithNewLines", "\xF1\xF0\xF1\x6B\xF1\x6B\xF0\xF5\x94\x81\x99\xF2\xF0\xF1\xF8\x15",
                     "EBCDIC"},
        EncodingCase{"Ascii", "101,1,05mar2018,08:30\r\n", ""},
        EncodingCase{"Utf8", "101,1,05mar2018,08:30,M\xC3\xBCller\r\n", ""},
        EncodingCase{"Latin1WithAccentedNames", "101,\xD1\xFA\xF1\xE9\xE7,\xF0\xF8\xF9\r\n", ""},
        EncodingCase{"Empty", "", ""}),
    testing_support::caseName);

// A file this program holds open (a table file chosen by mistake) is not opened a second time.
TEST(CsvFileReader, FileThisProgramHoldsOpenIsRefused)
{
    // The name looks like a table file, but the refusal comes from the open handle below: once it
    // is closed, the same file opens.
    const QString path = makeTempDir() + QStringLiteral("/VynMstL.dat");
    writeFile(path, "12,1,05mar2018,08:30\r\n");
    QFile held(path);
    // The file is held open inside this same process.
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    TzCsvFile csv;
    EXPECT_EQ(errorText([&] { csv.OpenForInput(path); }),
              kHead + "File : " + path + " is in use by this program (a table file?) .. Cannot open for input");
    EXPECT_EQ(csv.CsvFileState(), fsInActive);
    held.close();
    // After the handle is released, the same path opens, so the refusal depended only on the
    // handle.
    csv.OpenForInput(path);
    EXPECT_EQ(csv.CsvFileState(), fsOpenForInput);
}

// The mark takes 2 bytes and 32766 units take 65532 more, so the emoji's high surrogate fills
// bytes 65534–65535 and its low surrogate starts the next 64 KiB read.
TEST(CsvFileReader, Utf16WithItsMarkReadsAcrossReadChunks)
{
    // A character of two UTF-16 units whose bytes lie on both sides of a 64 KiB read.
    QString text;
    // The loop stops at the first size of at least 32766 and the truncate removes any overshoot.
    // Here 6 divides 32766 evenly, so the emoji starts its own line.
    while (text.size() < 32766)
        text += QStringLiteral("12,1\r\n");
    text.truncate(32766);
    text += QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(",x\r\nlast");
    QByteArray bytes("\xFF\xFE");
    // Iterating a QString gives UTF-16 units, so the emoji contributes two. Each unit is written
    // low byte first to match the FF FE mark.
    for (const QChar c : std::as_const(text)) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    const QList<QStringList> lines = readAll(bytes);
    ASSERT_GE(lines.size(), 2);
    // The second-last line must be exactly the emoji and "x", with no unit lost or doubled at the
    // read boundary.
    EXPECT_EQ(lines.at(lines.size() - 2).last(), "x");
    EXPECT_TRUE(lines.at(lines.size() - 2).first().endsWith(QString::fromUtf8("\xF0\x9F\x98\x80")));
    EXPECT_EQ(lines.last(), QStringList{"last"});
}

TEST(CsvFileValues, SetValueAtExtendsTheList)
{
    TzCsvFile csv;
    // Setting index 3 on an empty list pads indices 0 to 2 with empty strings.
    csv.SetValueAt(3, QStringLiteral("d"));
    EXPECT_EQ(csv.Values(), (QStringList{"", "", "", "d"}));
    EXPECT_EQ(csv.ValueCount(), 4);
}

// A value to add, and whether the writer should flag it as invalid output.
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

// A comma is accepted only when the value both starts and ends with a quote. That is why "\"," (a
// quote, then a comma) is still invalid.
INSTANTIATE_TEST_SUITE_P(Writer, CsvOutputValidity,
                         ::testing::Values(ValidityCase{"NoComma", "abc", false},
                                           ValidityCase{"CommaUnquoted", "a,b", true},
                                           ValidityCase{"CommaQuoted", "\"a,b\"", false},
                                           ValidityCase{"CommaOpenQuoteOnly", "\"a,b", true},
                                           ValidityCase{"CommaLoneQuote", "\",", true}),
                         testing_support::caseName);

TEST(CsvFileWriter, WritesJoinedLinesWithCrLf)
{
    const QString path = makeTempDir() + QStringLiteral("/out.csv");
    TzCsvFile csv;
    // A reader with no values has no invalid value.
    EXPECT_FALSE(csv.AnInvalidOutputValueExist());
    csv.OpenForOutput(path);
    csv.AddValue(QStringLiteral("a"));
    // The value is wrapped in quotes without doubling the quote inside it, giving "b,"c".
    csv.AddValueQuoted(QStringLiteral("b,\"c"));
    csv.AddValueInteger(-42);
    // "#,##0.00" groups thousands and rounds to two decimals. -0.04 in "0.0" prints as 0.0 with no
    // minus sign, and 2.5 in "0" rounds to 3.
    csv.AddValueDouble(QStringLiteral("#,##0.00"), 1234567.891);
    csv.AddValueDouble(QStringLiteral("0.0"), -0.04);
    csv.AddValueDouble(QStringLiteral("0"), 2.5);
    // OutputLine joins the values with commas and has no line end.
    EXPECT_EQ(csv.OutputLine(), QStringLiteral("a,\"b,\"c\",-42,1,234,567.89,0.0,3"));
    csv.WriteValues();
    // Writing does not clear the values, so the second call writes the same line again.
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
    // Closing a reader that was never opened raises no error.
    csv.Close();
    csv.OpenForInput(dir + QStringLiteral("/a.txt"));
    EXPECT_EQ(csv.CsvFileState(), fsOpenForInput);
    csv.ReadValues();
    csv.Close();
    // A second Close is harmless, and closing also empties the value list.
    csv.Close();
    EXPECT_EQ(csv.CsvFileState(), fsInActive);
    EXPECT_EQ(csv.ValueCount(), 0);
    // After closing, the same object can open and read another file.
    csv.OpenForInput(dir + QStringLiteral("/b.txt"));
    csv.ReadValues();
    EXPECT_EQ(csv.Values(), QStringList{"b"});
}

TEST(CsvFileLifeCycle, DestroyingFlushesAnOpenOutputFile)
{
    const QString path = makeTempDir() + QStringLiteral("/out.csv");
    {
        // No Close is called; leaving the scope destroys the object, and the line must still reach
        // the file.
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
    // GetValueAt(0) on an empty list is also out of bounds.
    EXPECT_EQ(errorText([&] { csv.GetValueAt(-1); }), kHead + "Index out of bounds :-1\rin rtn: Get");
    EXPECT_EQ(errorText([&] { csv.GetValueAt(0); }), kHead + "Index out of bounds :0\rin rtn: Get");
    // SetValueAt reports the same "rtn: Get" text as GetValueAt.
    EXPECT_EQ(errorText([&] { csv.SetValueAt(-2, {}); }), kHead + "Index out of bounds :-2\rin rtn: Get");
    EXPECT_EQ(errorText([&] { csv.IsAnInvalidOutputValue(-1); }),
              kHead + "Index out of bounds :-1\rin rtn: IsAnInvalidOutputValue");
    EXPECT_EQ(errorText([&] { csv.NoMoreValues(); }),
              kHead + " File must be opened for input to perform an EOF operation");
    // ReadValues on a closed reader raises the same text as NoMoreValues.
    EXPECT_EQ(errorText([&] { csv.ReadValues(); }),
              kHead + " File must be opened for input to perform an EOF operation");
    EXPECT_EQ(errorText([&] { csv.WriteValues(); }),
              kHead + " File must be opened for output to perform a write operation");
    EXPECT_EQ(errorText([&] { csv.OpenForInput(dir + "/missing.txt"); }),
              kHead + "File : " + dir + "/missing.txt does not exists .. Cannot open for input");
    EXPECT_EQ(csv.CsvFileState(), fsInActive);

    csv.OpenForInput(a);
    // Opening for output while a file is open for input is refused, the error names the open file,
    // and the new file is not created.
    EXPECT_EQ(errorText([&] { csv.OpenForOutput(dir + "/b.txt"); }),
              kHead + "File : " + a + " currently open .. Close before performing this operation");
    EXPECT_FALSE(QFile::exists(dir + "/b.txt"));
    csv.Close();

    csv.OpenForOutput(dir + "/b.txt");
    // Writing with an empty value list is refused even though the file is open for output.
    EXPECT_EQ(errorText([&] { csv.WriteValues(); }), kHead + "no Values to Write");
}

TEST(CsvFileErrors, UnreadableFileIsAnInputOutputError)
{
    const QString dir = makeTempDir();
    TzCsvFile csv;
    // A folder is no file to read.
    EXPECT_THROW(csv.OpenForInput(dir), EzCsvFileError);
    EXPECT_THROW(csv.OpenForOutput(dir), EInOutError);
    // Neither failure leaves the reader in an open state.
    EXPECT_EQ(csv.CsvFileState(), fsInActive);
}

} // namespace
