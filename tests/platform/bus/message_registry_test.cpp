/*
 * Tests how MessageRegistry turns message names into 16-bit ids and back. intern numbers the
 * program's own names upward from 0xC000. learn numbers names that arrive from peers in a
 * separate, bounded table at the top of the id range. name maps an id back to the first spelling
 * seen; matching ignores case but not blanks, and 0 means a name was refused. The last test goes
 * through the program-wide bus functions, which share one table.
 */
#include "platform/bus/bus.h"
#include "platform/bus/message_registry.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QSet>

using bus::detail::MessageRegistry;

TEST(MessageRegistry, SameNameInAnyCaseGivesOneIdAndKeepsTheFirstSpelling)
{
    MessageRegistry registry;
    const quint16 restore = registry.intern(QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore"));
    const quint16 close = registry.intern(QStringLiteral("KAJ VYN System Close"));
    // Every id intern hands out lies at or above 0xC000; lower values are plain message numbers.
    EXPECT_GE(restore, 0xC000);
    EXPECT_NE(restore, close);
    // Case is ignored when matching, so both respellings find the first entry instead of making
    // new ones.
    EXPECT_EQ(registry.intern(QStringLiteral("kaj_mavo_launch_pgm_restore")), restore);
    EXPECT_EQ(registry.intern(QStringLiteral("KAJ_MAVO_LAUNCH_PGM_RESTORE")), restore);
    // The stored spelling is the first one interned, not the latest.
    EXPECT_EQ(registry.name(restore), QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore"));
    // Blanks belong to the name ("KAJ VYN ShowWindow " ends in one).
    const quint16 show = registry.intern(QStringLiteral("KAJ VYN ShowWindow "));
    // The trailing blank is not trimmed away, so the two names get different ids.
    EXPECT_NE(show, registry.intern(QStringLiteral("KAJ VYN ShowWindow")));
    EXPECT_EQ(registry.name(show), QStringLiteral("KAJ VYN ShowWindow "));
}

TEST(MessageRegistry, RefusesEmptyAndOverlongNamesAndUnknownIds)
{
    MessageRegistry registry;
    // The value 0 means refused: an empty name and a name one character over maxMessageNameLength
    // get no id, while exactly maxMessageNameLength characters is accepted.
    EXPECT_EQ(registry.intern(QString()), 0);
    EXPECT_EQ(registry.intern(QString(bus::maxMessageNameLength + 1, QLatin1Char('x'))), 0);
    EXPECT_NE(registry.intern(QString(bus::maxMessageNameLength, QLatin1Char('x'))), 0);
    // Id 0, an unregistered plain number such as 1129 and the top id 0xFFFF before anything is
    // learnt all give an empty name.
    EXPECT_EQ(registry.name(0), QString());
    EXPECT_EQ(registry.name(1129), QString());
    EXPECT_EQ(registry.name(0xFFFF), QString());
}

TEST(MessageRegistry, OwnIdsEndBelowTheLearntOnesWithoutWrappingOrReuse)
{
    MessageRegistry registry;
    QSet<quint16> seen;
    // Fills the own table exactly. The check at the end expects the last of these ids to be 0xFFFF
    // - learntCapacity, so the own range ends right below the learnt range.
    for (int i = 0; i < MessageRegistry::ownCapacity; ++i) {
        const quint16 id = registry.intern(QStringLiteral("message %1").arg(i));
        ASSERT_GE(id, 0xC000) << i;
        ASSERT_FALSE(seen.contains(id)) << i;
        seen.insert(id);
    }
    EXPECT_TRUE(seen.contains(quint16(0xFFFF - MessageRegistry::learntCapacity)));
    // Once the own range is full, a new name gets 0 instead of wrapping back to 0xC000 or taking a
    // used id.
    EXPECT_EQ(registry.intern(QStringLiteral("one too many")), 0);
    // Names known before the range ran out keep their ids.
    EXPECT_EQ(registry.intern(QStringLiteral("MESSAGE 7")), 0xC007);
    // Names from the wire still get ids of their own.
    EXPECT_GT(registry.learn(QStringLiteral("from the wire")), 0xFFFF - MessageRegistry::learntCapacity);
}

// A peer can send ever new names: they never take the program's own ids, and the table that
// numbers them stays small.
TEST(MessageRegistry, NamesFromOtherProgramsLiveInABoundedTableOfTheirOwn)
{
    MessageRegistry registry;
    // learn finds a name already interned, in any case, and returns its own id rather than making
    // a learnt entry.
    const quint16 own = registry.intern(QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore"));
    EXPECT_EQ(registry.learn(QStringLiteral("kaj_mavo_launch_pgm_restore")), own);

    const quint16 early = registry.learn(QStringLiteral("Seen Early"));
    // 20000 names is far beyond learntCapacity, so older learnt entries must give way. Each new
    // name still gets an id above the own range and can be looked up right after.
    for (int i = 0; i < 20000; ++i) {
        const quint16 id = registry.learn(QStringLiteral("Flood %1").arg(i));
        ASSERT_GT(id, 0xFFFF - MessageRegistry::learntCapacity) << i;
        ASSERT_EQ(registry.name(id), QStringLiteral("Flood %1").arg(i)) << i;
        if (i % 16 == 0) {
            // A name learnt again every 16 names stays in use, and the test expects it to keep its
            // id while the flood pushes others out.
            ASSERT_EQ(registry.learn(QStringLiteral("SEEN EARLY")), early) << "a name in use keeps its id";
        }
    }
    // After the flood the learnt table holds exactly learntCapacity names.
    EXPECT_EQ(registry.learntCount(), MessageRegistry::learntCapacity);
    EXPECT_EQ(registry.name(early), QStringLiteral("Seen Early"));
    EXPECT_EQ(registry.learn(QStringLiteral("Flood 19999")), registry.learn(QStringLiteral("flood 19999")));

    // The program's own table is untouched and still takes names; a learnt name the program
    // registers keeps the id it arrived with, for good.
    EXPECT_EQ(registry.intern(QStringLiteral("KAJ VYN System Close")), own + 1);
    // Interning a learnt name returns the id it arrived with. The 1000 learns that follow check
    // that it then stays put.
    EXPECT_EQ(registry.intern(QStringLiteral("Seen Early")), early);
    for (int i = 0; i < 1000; ++i)
        registry.learn(QStringLiteral("More %1").arg(i));
    EXPECT_EQ(registry.learn(QStringLiteral("Seen Early")), early);
    EXPECT_EQ(registry.name(early), QStringLiteral("Seen Early"));
}

TEST(MessageRegistry, ProgramWideFunctionsShareOneTable)
{
    // registerMessage and messageName use the one process-wide registry, so the uppercase spelling
    // finds the same id.
    const quint16 id = bus::registerMessage(QStringLiteral("Orvan Share Memory Data Refreshing."));
    EXPECT_EQ(bus::registerMessage(QStringLiteral("ORVAN SHARE MEMORY DATA REFRESHING.")), id);
    EXPECT_EQ(bus::messageName(id), QStringLiteral("Orvan Share Memory Data Refreshing."));
    EXPECT_EQ(bus::registerMessage(QString()), 0);
}
