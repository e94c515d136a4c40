// The write journal's file: what a pass reads back after a crash at any point of a change, the
// form earlier versions wrote, how the file stays small, and what damage from outside does:
// bad lines are left out and reported, never the lines after them (a carriage return before a
// line end is no damage); a file that cannot be read at all, or a link in its place, refuses
// every change; a change cut short by a full disk leaves nothing the next one joins; the record
// of a damage stays until cleared.
#include "callin/write_journal.h"
#include "tests/support/case_names.h"
#include "tests/support/disk_calls.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>
#include <ostream>

#include <sys/stat.h>

using callin::JournalEntry;
using callin::WriteJournal;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

JournalEntry entry(qint32 localVynId)
{
    JournalEntry e;
    e.localVynId = localVynId;
    e.hostFloor = 1000 + localVynId;
    e.empId = 12;
    e.localCallMs = 3'918'240'000'000LL + localVynId;
    e.callType = 1;
    e.callerId = QStringLiteral("+1555 \"odd\"\n");
    e.localActivityMs = 3'918'200'000'000LL;
    e.stampMs = 3'918'250'000'000LL + localVynId;
    e.handlerId = QStringLiteral("TST01");
    return e;
}

QList<qint32> idsOf(const QList<JournalEntry>& entries)
{
    QList<qint32> ids;
    for (const JournalEntry& e : entries)
        ids << e.localVynId;
    return ids;
}

QList<qint32> idsOnFile(const QString& file)
{
    WriteJournal reader;
    reader.setFile(file);
    return idsOf(reader.entries());
}

QList<qint32> idsFrom(qint32 first, qint32 last)
{
    QList<qint32> ids;
    for (qint32 id = first; id <= last; ++id)
        ids << id;
    return ids;
}

QByteArray linesOf(const QList<qint32>& ids)
{
    QByteArray bytes;
    for (const qint32 id : ids)
        bytes += WriteJournal::entryLine(entry(id));
    return bytes;
}

// An entry's line whose check no longer fits it.
QByteArray badLine(qint32 localVynId)
{
    QByteArray line = WriteJournal::entryLine(entry(localVynId));
    line[0] = line[0] == '0' ? '1' : '0';
    return line;
}

// The entries of ids 1, 2, ... written until the file is past `bytes`: their last id.
qint32 lastIdPast(qint64 bytes)
{
    return qint32(bytes / WriteJournal::entryLine(entry(1)).size()) + 1;
}

void cutTail(const QString& file, qsizetype bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.resize(QFileInfo(file).size() - bytes));
}

struct FileCase {
    const char* name;
    std::function<void(WriteJournal&, const QString& file)> steps;
    QList<qint32> expected; // the entries read back from the file
};

class JournalFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(JournalFileTest, ReadsBackWhatWasWritten)
{
    const QString file = testing_support::makeTempDir() + QStringLiteral("/VynMstL.written");
    WriteJournal journal;
    journal.setFile(file);
    GetParam().steps(journal, file);
    EXPECT_EQ(idsOnFile(file), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Journal, JournalFileTest,
    ::testing::Values(FileCase{"Added",
                               [](WriteJournal& j, const QString&) {
                                   j.add(entry(1));
                                   j.add(entry(2));
                               },
                               {1, 2}},
                      FileCase{"OneRemoved",
                               [](WriteJournal& j, const QString&) {
                                   j.add(entry(1));
                                   j.add(entry(2));
                                   j.remove(1);
                               },
                               {2}},
                      FileCase{"AddedAgainReplaces",
                               [](WriteJournal& j, const QString&) {
                                   j.add(entry(1));
                                   j.add(entry(2));
                                   j.add(entry(1));
                               },
                               {2, 1}},
                      // A crash in the middle of an append: the line cut short is the entry being written,
                      // whose host row was never posted; what comes after it is read again.
                      FileCase{"TornLastLineIsLeftOut",
                               [](WriteJournal& j, const QString& file) {
                                   j.add(entry(1));
                                   j.add(entry(2));
                                   cutTail(file, 5);
                               },
                               {1}},
                      FileCase{"AppendAfterATornLineIsRead",
                               [](WriteJournal& j, const QString& file) {
                                   j.add(entry(1));
                                   j.add(entry(2));
                                   cutTail(file, 5);
                                   j.reload();
                                   j.add(entry(3));
                               },
                               {1, 3}},
                      FileCase{"LineWithAWrongCheckIsLeftOutAndReadingGoesOn",
                               [](WriteJournal& j, const QString& file) {
                                   j.add(entry(1));
                                   j.add(entry(2));
                                   j.add(entry(3));
                                   QByteArray bytes = testing_support::readFile(file);
                                   bytes[bytes.indexOf('\n') + 20] ^= 1;
                                   testing_support::writeFile(file, bytes);
                               },
                               {1, 3}},
                      FileCase{"FirstLineDamaged",
                               [](WriteJournal& j, const QString& file) {
                                   testing_support::writeFile(file, badLine(1) + linesOf({2}));
                                   j.reload();
                                   j.add(entry(3));
                               },
                               {2, 3}},
                      FileCase{"LongLineIsLeftOutAndReadingGoesOn",
                               [](WriteJournal&, const QString& file) {
                                   testing_support::writeFile(file, linesOf({1}) + QByteArray(2 * 1024 * 1024, 'x')
                                                                        + '\n' + linesOf({2}));
                               },
                               {1, 2}},
                      FileCase{"SeveralRemovedAtOnce",
                               [](WriteJournal& j, const QString&) {
                                   j.add(entry(1));
                                   j.add(entry(2));
                                   j.add(entry(3));
                                   j.remove(QList<qint32>{3, 1, 7});
                               },
                               {2}},
                      FileCase{"EarlierVersionsArray",
                               [](WriteJournal& j, const QString& file) {
                                   testing_support::writeFile(
                                       file,
                                       R"([{"localVynId":5,"hostFloor":"7","empId":12,"localCallMs":"99","callType":1,)"
                                       R"("callerId":"+1","stampMs":"100","handlerId":"TST01"}])");
                                   j.reload();
                                   ASSERT_EQ(idsOf(j.entries()), QList<qint32>{5});
                                   EXPECT_FALSE(j.entries().first().localActivityMs.has_value());
                                   EXPECT_EQ(j.entries().first().stampMs, 100);
                                   j.add(entry(6));
                               },
                               {5, 6}},
                      FileCase{
                          "TornOnlyLineIsLeftOut",
                          [](WriteJournal&, const QString& file) { testing_support::writeFile(file, "{not json"); },
                          {}},
                      // A text-mode copy (or an editor) puts a carriage return before each line end.
                      FileCase{"CarriageReturnsBeforeTheLineEnds",
                               [](WriteJournal& j, const QString& file) {
                                   j.add(entry(1));
                                   j.add(entry(2));
                                   testing_support::writeFile(file,
                                                              testing_support::readFile(file).replace("\n", "\r\n"));
                                   j.reload();
                                   EXPECT_EQ(j.damage(), QStringList());
                                   j.add(entry(3));
                                   j.remove(2);
                               },
                               {1, 3}}),
    testing_support::caseName);

TEST(WriteJournal, EntryKeepsEveryValue)
{
    struct Case {
        QString callerId;
        QString handlerId;
        std::optional<qint64> localActivityMs;
    };
    const Case cases[] = {
        {QStringLiteral("+1555 \"odd\"\n"), QStringLiteral("TST01"), 3'918'200'000'000LL},
        {QStringLiteral("back\\slash\ttab\r\x01\x1f/"), QStringLiteral("H\\\"1"), std::nullopt},
        {QStringLiteral("caf\u00e9 \u20ac \U0001F4DE"), QString(), 0},
        {QString(), QStringLiteral("\u00e9t\u00e9"), -1},
    };
    for (const Case& c : cases) {
        const QString file = testing_support::makeTempDir() + QStringLiteral("/VynMstL.written");
        JournalEntry written = entry(4);
        written.callerId = c.callerId;
        written.handlerId = c.handlerId;
        written.localActivityMs = c.localActivityMs;
        WriteJournal journal;
        journal.setFile(file);
        journal.add(written);
        WriteJournal reader;
        reader.setFile(file);
        // entries() hands out a copy: the entry is read from a list kept here, not from a
        // temporary that is gone by the next line.
        const QList<JournalEntry> entries = reader.entries();
        ASSERT_EQ(entries.size(), 1);
        const JournalEntry& read = entries.first();
        EXPECT_EQ(read.localVynId, written.localVynId);
        EXPECT_EQ(read.hostFloor, written.hostFloor);
        EXPECT_EQ(read.empId, written.empId);
        EXPECT_EQ(read.localCallMs, written.localCallMs);
        EXPECT_EQ(read.callType, written.callType);
        EXPECT_EQ(read.callerId, written.callerId);
        EXPECT_EQ(read.localActivityMs, written.localActivityMs);
        EXPECT_EQ(read.stampMs, written.stampMs);
        EXPECT_EQ(read.handlerId, written.handlerId);
    }
}

// The last entry removed empties the file where it is: the file stays, so that the next entry
// needs no new name on disk.
TEST(WriteJournal, LastEntryRemovedLeavesTheFileEmpty)
{
    const QString file = testing_support::makeTempDir() + QStringLiteral("/VynMstL.written");
    WriteJournal journal;
    journal.setFile(file);
    journal.add(entry(1));
    journal.remove(1);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QFileInfo(file).size(), 0);
    journal.remove(1); // nothing to remove: nothing happens
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

// An entry that stays (its call-in waits) while many others come and go: the file is rewritten
// with the entries alone before it grows past the limit.
TEST(WriteJournal, FileStaysSmallWhileAnEntryStays)
{
    const QString file = testing_support::makeTempDir() + QStringLiteral("/VynMstL.written");
    WriteJournal journal;
    journal.setFile(file);
    journal.add(entry(1));
    qint64 largest = 0;
    for (qint32 id = 2; id < 1000; ++id) {
        journal.add(entry(id));
        journal.remove(id);
        largest = std::max(largest, QFileInfo(file).size());
    }
    EXPECT_LE(largest, WriteJournal::compactBytes + 1024);
    EXPECT_EQ(idsOnFile(file), QList<qint32>{1});
}

// ---- damage from outside ------------------------------------------------------------------------

struct DamageCase {
    const char* name;
    QByteArray bytes;
    QList<qint32> expected; // the entries read
    // What reading reports, "<file>" standing for the file's path.
    QStringList damage;
};

QByteArray manyBadLines(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += badLine(100 + i);
    return bytes;
}

QStringList badLineNotes(int first, int last)
{
    QStringList notes;
    for (int line = first; line <= last; ++line)
        notes << QStringLiteral("Write journal <file>, line %1: left out, its check does not match").arg(line);
    return notes;
}

QByteArray grownPastOneMegabyte()
{
    return linesOf({1, 2}).repeated(int(lastIdPast(512 * 1024)));
}

const QByteArray hugeGarbage = QByteArray(5 * 1024 * 1024, '\n');

class JournalDamageTest : public ::testing::TestWithParam<DamageCase> {};

// Each line left out is reported with its number, the first ten of them, and the rest in one
// line; once tidied, the file holds the entries alone and reads without a word.
TEST_P(JournalDamageTest, IsReportedByLineOnceAndTidiedAway)
{
    const QString file = testing_support::makeTempDir() + QStringLiteral("/VynMstL.written");
    testing_support::writeFile(file, GetParam().bytes);
    WriteJournal journal;
    journal.setFile(file);
    EXPECT_EQ(journal.readError(), QString());
    EXPECT_EQ(idsOf(journal.entries()), GetParam().expected);
    QStringList damage = GetParam().damage;
    damage.replaceInStrings(QStringLiteral("<file>"), file);
    EXPECT_EQ(journal.damage(), damage);

    journal.tidy();
    EXPECT_EQ(testing_support::readFile(file), linesOf(GetParam().expected));
    journal.reload();
    EXPECT_EQ(idsOf(journal.entries()), GetParam().expected);
    EXPECT_EQ(journal.damage(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Journal, JournalDamageTest,
    ::testing::Values(
        DamageCase{"BadLineBeforeTheEntries", badLine(9) + linesOf({1, 2}), {1, 2}, badLineNotes(1, 1)},
        DamageCase{"BadLineBetweenTheEntries", linesOf({1}) + badLine(9) + linesOf({2}), {1, 2}, badLineNotes(2, 2)},
        DamageCase{"TornLastLine",
                   linesOf({1, 2}).chopped(5),
                   {1},
                   {QStringLiteral("Write journal <file>, line 2: left out, cut short at the end of the file")}},
        DamageCase{"LineOfTwoMegabytes",
                   QByteArray(2 * 1024 * 1024, 'x') + '\n' + linesOf({1}),
                   {1},
                   {QStringLiteral("Write journal <file>, line 1: left out, longer than 16384 bytes")}},
        DamageCase{"LongLastLineWithoutItsEnd",
                   linesOf({1}) + QByteArray(WriteJournal::maxLineBytes + 1, 'x'),
                   {1},
                   {QStringLiteral("Write journal <file>, line 2: left out, longer than 16384 bytes")}},
        DamageCase{"ManyBadLines",
                   linesOf({1}) + manyBadLines(25) + linesOf({2}),
                   {1, 2},
                   badLineNotes(2, 11) << QStringLiteral("Write journal <file>: 15 more lines left out")},
        DamageCase{"FiveMegabytesOfEmptyLines",
                   hugeGarbage + linesOf({1}),
                   {1},
                   badLineNotes(1, 10)
                       << QStringLiteral("Write journal <file>: %1 more lines left out").arg(hugeGarbage.size() - 10)},
        // Two entries written again and again.
        DamageCase{"MoreThanAMegabyteOfWholeLines",
                   grownPastOneMegabyte(),
                   {1, 2},
                   {QStringLiteral("Write journal <file>: %1 bytes read; entries in it: 2")
                        .arg(grownPastOneMegabyte().size())}}),
    testing_support::caseName);

struct UnreadableCase {
    const char* name;
    std::function<void(const QString& file)> make;
    QString readError;
};

class UnreadableJournalTest : public ::testing::TestWithParam<UnreadableCase> {};

// Nothing is read, and nothing may be written over what could not be read.
TEST_P(UnreadableJournalTest, ReadsNoEntryAndRefusesEveryChange)
{
    const QString file = testing_support::makeTempDir() + QStringLiteral("/VynMstL.written");
    GetParam().make(file);
    const QFileInfo before(file);
    WriteJournal journal;
    journal.setFile(file);
    EXPECT_EQ(journal.readError(), GetParam().readError);
    EXPECT_TRUE(journal.entries().isEmpty());
    EXPECT_TRUE(journal.damage().isEmpty());
    EXPECT_THROW(journal.add(entry(1)), std::runtime_error);
    journal.tidy();
    const QFileInfo after(file);
    EXPECT_EQ(after.isFile(), before.isFile());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(journal.entries().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Journal, UnreadableJournalTest,
    ::testing::Values(
        UnreadableCase{"FolderInItsPlace", [](const QString& file) { ASSERT_TRUE(QDir().mkpath(file)); },
                       QStringLiteral("it is a folder")},
        // Read without waiting for a writer that never comes.
        UnreadableCase{"FifoInItsPlace",
                       [](const QString& file) { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); },
                       QStringLiteral("it is not a plain file")},
        UnreadableCase{"DamagedArrayOfEarlierVersions",
                       [](const QString& file) { testing_support::writeFile(file, R"([{"localVynId":5,)"); },
                       QStringLiteral("the whole-array form of earlier versions, damaged at byte 17")},
        UnreadableCase{"ArrayOfEarlierVersionsOverItsLimit",
                       [](const QString& file) {
                           testing_support::writeFile(file, '[' + QByteArray(WriteJournal::maxArrayBytes, ' ') + ']');
                       },
                       QStringLiteral("the whole-array form of earlier versions, larger than 1048576 bytes")},
        // Whatever a link points to is neither read nor written (the test's checks of the file
        // follow the link to it).
        UnreadableCase{"LinkToAFileElsewhere",
                       [](const QString& file) {
                           const QString target = testing_support::makeTempDir() + QStringLiteral("/notes.txt");
                           testing_support::writeFile(target, "The dispatcher's own notes.\n");
                           ASSERT_TRUE(QFile::link(target, file));
                       },
                       QStringLiteral("it is a symbolic link")},
        UnreadableCase{"DanglingLink",
                       [](const QString& file) {
                           ASSERT_TRUE(QFile::link(testing_support::makeTempDir() + QStringLiteral("/missing"), file));
                       },
                       QStringLiteral("it is a symbolic link")},
        UnreadableCase{"MoreEntriesThanAPassEverKeeps",
                       [](const QString& file) {
                           testing_support::writeFile(file, linesOf(idsFrom(1, WriteJournal::maxEntries + 1)));
                       },
                       QStringLiteral("it holds more than 100000 entries")}),
    testing_support::caseName);

// A link put in the journal's place after it was read (whose changes then follow its reading) is
// neither written through, emptied through nor replaced: each change is refused, and the file
// linked to keeps its bytes.
TEST(WriteJournal, LinkPutInItsPlaceAfterReadingIsNeverWrittenThrough)
{
    const QString file = testing_support::makeTempDir() + QStringLiteral("/VynMstL.written");
    const QString target = testing_support::makeTempDir() + QStringLiteral("/notes.txt");
    const QByteArray notes = "The dispatcher's own notes.\n";
    testing_support::writeFile(target, notes);
    testing_support::writeFile(file, badLine(9) + linesOf({1}));
    WriteJournal journal;
    journal.setFile(file);
    ASSERT_EQ(idsOf(journal.entries()), QList<qint32>{1});
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::link(target, file));

    EXPECT_THROW(journal.tidy(), std::runtime_error); // a rewrite
    EXPECT_THROW(journal.add(entry(2)), std::runtime_error);
    EXPECT_THROW(journal.remove(1), std::runtime_error); // the last entry: the file emptied

    EXPECT_EQ(testing_support::readFile(target), notes);
    EXPECT_TRUE(QFileInfo(file).isSymLink());
}

// A change that fails part way (a full disk) leaves nothing the next change would join: what is
// read back is whole lines, the next entry included.
struct FullDiskCase {
    const char* name;
    QList<qint32> before;                      // the entries written first
    std::function<void(WriteJournal&)> change; // fails with 10 bytes free
    QList<qint32> expected;                    // read back once entry 13 is added
};

class JournalFullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(JournalFullDiskTest, NextEntryIsReadBack)
{
    const QString folder = testing_support::makeTempDir();
    const QString file = folder + QStringLiteral("/VynMstL.written");
    WriteJournal journal;
    journal.setFile(file);
    for (const qint32 id : GetParam().before)
        journal.add(entry(id));
    {
        const disk_calls::FullDisk full(disk_calls::canonical(folder), 10);
        EXPECT_THROW(GetParam().change(journal), std::runtime_error);
    }
    journal.add(entry(13));

    WriteJournal reader;
    reader.setFile(file);
    EXPECT_EQ(idsOf(reader.entries()), GetParam().expected);
    EXPECT_EQ(reader.damage(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Journal, JournalFullDiskTest,
                         ::testing::Values(
                             // The entry of 11 stays on file (the removal failed), which is harmless: it names a row
                             // that is gone.
                             FullDiskCase{
                                 "RemovalCutShort", {11, 12}, [](WriteJournal& j) { j.remove(11); }, {11, 12, 13}},
                             FullDiskCase{"RemovalOfSeveralCutShort",
                                          {10, 11, 12},
                                          [](WriteJournal& j) {
                                              j.remove(QList<qint32>{10, 11});
                                          },
                                          {10, 11, 12, 13}},
                             FullDiskCase{"EntryCutShort", {11}, [](WriteJournal& j) { j.add(entry(12)); }, {11, 13}}),
                         testing_support::caseName);

// The record of a damage and the host rows claimed while it stands are kept in the file, through
// rewrites, until cleared.
TEST(WriteJournal, DamageRecordAndClaimsAreKeptUntilCleared)
{
    const QString file = testing_support::makeTempDir() + QStringLiteral("/VynMstL.written");
    testing_support::writeFile(file, linesOf({1, 2}) + badLine(9));
    WriteJournal journal;
    journal.setFile(file);
    ASSERT_TRUE(journal.leftOut());
    ASSERT_FALSE(journal.damageRecord().has_value());
    journal.markDamage({7, 5000, 300});
    journal.markDamage({6, 6000, 200}); // joined: the larger bound of each
    const callin::JournalDamage joined{7, 6000, 300};
    journal.remove(1, 250);
    journal.remove(2, 260); // the last entry: the file keeps the record and the claims
    journal.add(entry(3));

    const auto expectKept = [&](const QList<qint32>& ids) {
        WriteJournal reader;
        reader.setFile(file);
        EXPECT_FALSE(reader.leftOut());
        EXPECT_EQ(reader.damageRecord(), std::optional(joined));
        EXPECT_EQ(reader.claims(), (QHash<qint64, qint32>{{250, 1}, {260, 2}}));
        EXPECT_EQ(idsOf(reader.entries()), ids);
    };
    expectKept({3});
    // Rewritten whole once large: still there.
    for (qint32 id = 100; id < 400; ++id) {
        journal.add(entry(id));
        journal.remove(id);
    }
    EXPECT_LE(QFileInfo(file).size(), WriteJournal::compactBytes + 1024);
    expectKept({3});

    journal.remove(3);
    journal.clearDamage();
    EXPECT_EQ(QFileInfo(file).size(), 0);
    journal.reload();
    EXPECT_FALSE(journal.damageRecord().has_value());
    EXPECT_TRUE(journal.claims().isEmpty());
}

// An entry whose line would be too long to be read back is never written: its host write would
// have nothing to announce it.
TEST(WriteJournal, EntryTooLongToBeReadBackIsRefused)
{
    const QString file = testing_support::makeTempDir() + QStringLiteral("/VynMstL.written");
    WriteJournal journal;
    journal.setFile(file);
    journal.add(entry(1));
    JournalEntry tooLong = entry(2);
    tooLong.handlerId = QString(WriteJournal::maxLineBytes, QLatin1Char('H'));
    EXPECT_THROW(journal.add(tooLong), std::runtime_error);
    EXPECT_EQ(idsOf(journal.entries()), QList<qint32>{1});
    EXPECT_EQ(idsOnFile(file), QList<qint32>{1});
}

TEST(WriteJournal, FileThatCannotBeWrittenRefusesTheEntryAndKeepsTheJournal)
{
    const QString folder = testing_support::makeTempDir();
    const QString file = folder + QStringLiteral("/VynMstL.written");
    WriteJournal journal;
    journal.setFile(file);
    journal.add(entry(1));
    WriteJournal blocked;
    blocked.setFile(folder + QStringLiteral("/missing/VynMstL.written"));
    EXPECT_THROW(blocked.add(entry(2)), std::runtime_error);
    EXPECT_TRUE(blocked.entries().isEmpty());
    EXPECT_EQ(idsOf(journal.entries()), QList<qint32>{1});
}

} // namespace
