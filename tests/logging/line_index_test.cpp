// The viewer's index of a file's lines: every line found where a plain split of the file finds
// it, whatever the slices it is read in and the order lines are asked for; the memory it holds
// grows by 16 bytes for every 1,024 lines or 64 KB; its limits stop it with a reason; only a
// regular file is opened, never waiting.
#include "logging/line_index.h"

#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include <sys/stat.h>

namespace {

using logging::LineIndex;
using testing_support::PrintTo;

// Where each line begins and ends (before CR LF or LF), as a plain split of the whole file finds
// it; a last line without a line end is a line.
struct Split {
    std::vector<qint64> begins;
    std::vector<qint64> ends;
};

Split plainSplit(const QByteArray& bytes)
{
    Split split;
    qint64 begin = 0;
    for (qint64 i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != '\n')
            continue;
        split.begins.push_back(begin);
        split.ends.push_back(i > begin && bytes.at(i - 1) == '\r' ? i - 1 : i);
        begin = i + 1;
    }
    if (begin < bytes.size()) {
        split.begins.push_back(begin);
        split.ends.push_back(bytes.size() > begin && bytes.back() == '\r' ? bytes.size() - 1 : bytes.size());
    }
    return split;
}

QByteArray repeated(const QByteArray& piece, qint64 times)
{
    return piece.repeated(times);
}

struct Content {
    const char* name;
    QByteArray bytes;
};

void PrintTo(const Content& content, std::ostream* out)
{
    *out << content.name;
}

const QByteArray kLongLine = QByteArray(LineIndex::markSpan + 5000, 'x');

const Content kContents[] = {
    {"Empty", ""},
    {"OneLineFeed", "\n"},
    {"CrLfLines", "first\r\nsecond\r\n\r\nlast\r\n"},
    {"LastLineWithoutItsEnd", "a\nbb\nccc"},
    {"CarriageReturnAtTheEnd", "a\r\nx\r"},
    {"CarriageReturnInsideALine", "a\rb\r\nc\n"},
    {"EmptyLinesPastSeveralMarks", repeated("\n", 3 * LineIndex::markLines + 7)},
    {"CrLfEmptyLinesPastSeveralMarks", repeated("\r\n", 2 * LineIndex::markLines + 1)},
    {"LinesLongerThanTheMarkSpan", repeated(kLongLine + "\r\n", 3)},
    {"ShortLinesAroundALongOne",
     repeated("[Fri 15Mar2024 14:25:30] short\r\n", 1500) + kLongLine + "\r\n" + repeated("s\n", 2500)},
    {"LongLastLineWithoutItsEnd", "a\n" + kLongLine},
};

class LineIndexLines : public ::testing::TestWithParam<Content> {
protected:
    QString write(const QByteArray& bytes)
    {
        const QString path = testing_support::makeTempDir() + QStringLiteral("/file.log");
        testing_support::writeFile(path, bytes);
        return path;
    }
};

// Read in slices of every size, each line is where the plain split finds it, asked for forwards
// and backwards, and its bytes read back.
TEST_P(LineIndexLines, AreWhereAPlainSplitFindsThem)
{
    const QByteArray& bytes = GetParam().bytes;
    const Split expected = plainSplit(bytes);
    const QString path = write(bytes);
    for (const qint64 slice : {qint64(7), qint64(4096), qint64(bytes.size()) + 1}) {
        SCOPED_TRACE(slice);
        LineIndex index;
        ASSERT_TRUE(index.open(path)) << index.errorString().toStdString();
        while (!index.finished())
            index.indexMore(slice);
        EXPECT_EQ(index.stopReason(), QString());
        ASSERT_EQ(index.completeLines(), qint64(expected.begins.size()));
        for (std::size_t line = 0; line < expected.begins.size(); ++line) {
            EXPECT_EQ(index.lineBegin(qint64(line)), expected.begins[line]) << line;
            EXPECT_EQ(index.lineEnd(qint64(line)), expected.ends[line]) << line;
        }
        for (std::size_t line = expected.begins.size(); line-- > 0;) {
            const qint64 begin = index.lineBegin(qint64(line));
            ASSERT_EQ(begin, expected.begins[line]) << line;
            ASSERT_EQ(index.read(begin, index.lineEnd(qint64(line)) - begin),
                      bytes.mid(begin, expected.ends[line] - expected.begins[line]))
                << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Viewer, LineIndexLines, ::testing::ValuesIn(kContents), testing_support::caseName);

// The index of 20 MB of empty lines (20 million lines) holds less than a megabyte: 16 bytes for
// every 1,024 lines, grown in steps.
TEST(LineIndexMemory, GrowsBy16BytesForEvery1024Lines)
{
    const qint64 lines = 20 * 1024 * 1024;
    const QString path = testing_support::makeTempDir() + QStringLiteral("/empty.log");
    testing_support::writeFile(path, QByteArray(lines, '\n'));
    LineIndex index;
    ASSERT_TRUE(index.open(path));
    while (!index.finished())
        index.indexMore(4 * 1024 * 1024);
    EXPECT_EQ(index.completeLines(), lines);
    EXPECT_EQ(index.lineBegin(lines - 1), lines - 1);
    EXPECT_LT(index.heldBytes(), 1024 * 1024);
}

struct LimitCase {
    const char* name;
    LineIndex::Limits limits;
    qint64 lines;   // indexed
    qint64 indexed; // bytes
    const char* reason;
};

void PrintTo(const LimitCase& limit, std::ostream* out)
{
    *out << limit.name;
}

class LineIndexLimits : public ::testing::TestWithParam<LimitCase> {};

// 5,000 lines of "line\n": indexing stops at the limit, with its reason, and what is indexed
// reads as before.
TEST_P(LineIndexLimits, StopIndexingWithTheirReason)
{
    const LimitCase& limit = GetParam();
    const QString path = testing_support::makeTempDir() + QStringLiteral("/lines.log");
    testing_support::writeFile(path, QByteArray("line\n").repeated(5000));
    LineIndex index;
    ASSERT_TRUE(index.open(path, limit.limits));
    while (!index.finished())
        index.indexMore(1000);
    EXPECT_EQ(index.completeLines(), limit.lines);
    EXPECT_EQ(index.indexedBytes(), limit.indexed);
    EXPECT_EQ(index.stopReason(), QString::fromUtf8(limit.reason));
    EXPECT_EQ(index.lineBegin(limit.lines - 1), 5 * (limit.lines - 1));
    EXPECT_EQ(index.read(index.lineBegin(limit.lines - 1), 4), QByteArray("line"));
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, LineIndexLimits,
    ::testing::Values(LimitCase{"Lines", {10, 1000}, 10, 50, "it holds more than 10 lines"},
                      // Marks at lines 0 and 1,024; line 2,048 would need a third.
                      LimitCase{"Marks", {1000000, 2}, 2048, 2048 * 5, "its index would hold more than 2 marks"}),
    testing_support::caseName);

// A file that becomes shorter while it is indexed ends where it ends; lines asked for past what
// the file still holds read as nothing.
TEST(LineIndexChangedFile, ShorterFileEndsTheIndexWhereItEnds)
{
    const QString path = testing_support::makeTempDir() + QStringLiteral("/lines.log");
    testing_support::writeFile(path, QByteArray("line\n").repeated(5000));
    LineIndex index;
    ASSERT_TRUE(index.open(path));
    index.indexMore(1000);
    ASSERT_TRUE(QFile::resize(path, 2002));
    while (!index.finished())
        index.indexMore(1000);
    EXPECT_EQ(index.stopReason(), QString());
    EXPECT_EQ(index.completeLines(), 401); // 400 whole lines and "li"
    EXPECT_EQ(index.lineEnd(400), 2002);
    ASSERT_TRUE(QFile::resize(path, 10));
    EXPECT_EQ(index.read(index.lineBegin(300), 4), QByteArray());
}

struct Unopened {
    const char* name;
    int kind; // 0 FIFO, 1 folder, 2 missing
    const char* error;
};

void PrintTo(const Unopened& item, std::ostream* out)
{
    *out << item.name;
}

class LineIndexOpen : public ::testing::TestWithParam<Unopened> {};

// What is not a regular file is refused at once (a FIFO without a writer would keep an open
// waiting), saying what it is.
TEST_P(LineIndexOpen, RefusesAnythingButARegularFile)
{
    const Unopened& item = GetParam();
    const QString path = testing_support::makeTempDir() + QStringLiteral("/x.log");
    const QByteArray name = QFile::encodeName(path);
    if (item.kind == 0) {
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    }
    if (item.kind == 1) {
        ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
    }
    LineIndex index;
    EXPECT_FALSE(index.open(path));
    EXPECT_FALSE(index.isOpen());
    EXPECT_EQ(index.errorString(), QString::fromUtf8(item.error));
}

INSTANTIATE_TEST_SUITE_P(Viewer, LineIndexOpen,
                         ::testing::Values(Unopened{"Fifo", 0, "it is a named pipe (FIFO), not a regular file"},
                                           Unopened{"Folder", 1, "it is a folder, not a regular file"},
                                           Unopened{"Missing", 2, "No such file or directory"}),
                         testing_support::caseName);

} // namespace
