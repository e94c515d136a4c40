// The write journal's file: what a pass reads back after a crash at any point of a change, the
// form earlier versions wrote, and how the file stays small.
#include "callin/write_journal.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>

using callin::JournalEntry;
using callin::WriteJournal;

namespace {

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
                      FileCase{"LineWithAWrongCheckEndsTheReading",
                               [](WriteJournal& j, const QString& file) {
                                   j.add(entry(1));
                                   j.add(entry(2));
                                   QByteArray bytes = testing_support::readFile(file);
                                   bytes[bytes.indexOf('\n') + 3] ^= 1;
                                   testing_support::writeFile(file, bytes);
                               },
                               {1}},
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
                          "UnreadableCountsAsEmpty",
                          [](WriteJournal&, const QString& file) { testing_support::writeFile(file, "{not json"); },
                          {}}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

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

TEST(WriteJournal, OversizedFileCountsAsEmptyAndIsReplacedByTheNextEntry)
{
    const QString file = testing_support::makeTempDir() + QStringLiteral("/VynMstL.written");
    testing_support::writeFile(file, QByteArray(WriteJournal::maxFileBytes + 1, '\n'));
    WriteJournal journal;
    journal.setFile(file);
    EXPECT_TRUE(journal.entries().isEmpty());
    journal.add(entry(3));
    EXPECT_EQ(idsOnFile(file), QList<qint32>{3});
    EXPECT_LT(QFileInfo(file).size(), 1024);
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
