/*
 * Checks the static table from settings::keys() against the rules the reader and the console rely
 * on. Each row must be unique by file and by case-insensitive section and name. Each global may be
 * filled by at most one row, which settings::keyOf must map back to. Limits may sit only on
 * integer rows. Further tests pin the exact rows where reading and console writing differ, the
 * location, defaults and limits of rows outside the main reader, and the limits applied on
 * reading. The last test drives settings::accepted and settings::valueRead to show that what a
 * limit puts in place survives being read again.
 */
#include "settings/glb/call_processing.h"
#include "settings/glb/global.h"
#include "settings/glb/setup.h"
#include "settings/settings_table.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include <set>
#include <utility>

using settings::File;
using settings::Key;
using settings::KeyId;
using settings::Kind;
using settings::Limit;

namespace {

// Trace label for a row: the file enum as a number, then the section in brackets (or "<computed>"
// when the row has a null section), then the key name.
QString describe(const Key& key)
{
    return QStringLiteral("%1 [%2] %3")
        .arg(int(key.file))
        .arg(key.section ? QString::fromLatin1(key.section) : QStringLiteral("<computed>"),
             QString::fromLatin1(key.name));
}

// A row whose target holds a KeyId names no global; any other alternative of the variant is a
// pointer to the global the row fills.
bool fillsAGlobal(const Key& key)
{
    return !std::holds_alternative<KeyId>(key.value.target);
}

// Collects the names of the rows that select accepts, in table order, so comparing against a fixed
// QStringList also fixes the order of those rows.
QStringList names(bool (*select)(const Key&))
{
    QStringList found;
    for (const Key& key : settings::keys())
        if (select(key))
            found << QString::fromLatin1(key.name);
    return found;
}

} // namespace

TEST(SettingsTable, EachKeyHasOneRowAndEachGlobalOneKey)
{
    // Keyed by file number and lowercased "section/name", so two rows that differ only in letter
    // case count as duplicates; a null section is keyed as an empty one, giving "/name".
    std::set<std::pair<int, QString>> seen;
    QSet<const void*> globals;
    for (const Key& key : settings::keys()) {
        SCOPED_TRACE(describe(key).toStdString());
        const QString where = (key.section ? QString::fromLatin1(key.section) : QString()) + QLatin1Char('/')
                              + QString::fromLatin1(key.name);
        EXPECT_TRUE(seen.insert({int(key.file), where.toLower()}).second) << "described twice";
        if (fillsAGlobal(key)) {
            // Turns whichever pointer alternative is held into an untyped address, so globals of
            // different types can share one set; the KeyId branch is never taken here because
            // fillsAGlobal has already ruled it out.
            const void* global = std::visit(
                [](auto target) -> const void* {
                    if constexpr (std::is_same_v<decltype(target), KeyId>)
                        return nullptr;
                    else
                        return target;
                },
                key.value.target);
            EXPECT_FALSE(globals.contains(global)) << "a global filled by two keys";
            globals.insert(global);
            // Compared by address, so keyOf must return a pointer to this very row in the table,
            // not to an equal copy.
            EXPECT_EQ(settings::keyOf(global), &key);
        }
    }
}

TEST(SettingsTable, KeysReadOrWrittenForTheGlobalsFillAGlobal)
{
    for (const Key& key : settings::keys()) {
        SCOPED_TRACE(describe(key).toStdString());
        // A row that the main reader reads or that the console writes needs a global to carry its
        // value.
        if (key.reads() || key.consoleWrites()) {
            EXPECT_TRUE(fillsAGlobal(key));
        }
        // A Within range only makes sense for numbers, so every such row must be of integer kind.
        if (key.limit.rule == Limit::Rule::Within) {
            EXPECT_EQ(key.value.kind, Kind::Integer);
        }
    }
}

// What ReadIniToGlb reads and what the console writes differ only by these keys.
TEST(SettingsTable, ReaderAndWriterDifferOnlyWhereTheyShould)
{
    // Each comparison pins an exact list in table order; adding a row with the same flags, or
    // reordering the table, fails it until the list here is updated.
    EXPECT_EQ(names([](const Key& k) { return k.file == File::MainIni && k.reads() && !k.consoleWrites(); }),
              (QStringList{QStringLiteral("IniFileName"), QStringLiteral("TraceViewFileName"),
                           QStringLiteral("UlexWebHandlerReStartLastDate"),
                           QStringLiteral("NuvActyHandlerReStartLastDate"), QStringLiteral("EmpSyncReStartLastDate")}));
    EXPECT_EQ(names([](const Key& k) { return k.consoleWrites() && !k.reads(); }),
              QStringList{QStringLiteral("EnableSendSMS")});
    EXPECT_EQ(names([](const Key& k) { return k.file != File::MainIni && k.consoleWrites(); }),
              QStringList{QStringLiteral("TestSiteId")});
    EXPECT_EQ(names([](const Key& k) { return k.file == File::HostNuvsys && !k.reads(); }),
              (QStringList{QStringLiteral("ClnUpdateTime"), QStringLiteral("SitUpdateTime"),
                           QStringLiteral("PstUpdateTime")}));
}

// The keys a program reads for itself: where they are, their defaults and limits.
TEST(SettingsTable, KeysReadByTheirOwnProgram)
{
    // One expected row per KeyId. A null section or defaultText stands for a row without one, and
    // lowest and highest are 0 wherever the rule does not use them.
    struct Case {
        KeyId id;
        const char* section;
        const char* name;
        Kind kind;
        const char* defaultText;
        int defaultNumber;
        Limit::Rule rule;
        int lowest;
        int highest;
    };
    const Case cases[] = {
        {KeyId::DataPath, "DATA", "path", Kind::Text, "ERROR", 0, Limit::Rule::None, 0, 0},
        {KeyId::SplashGaugeStep, nullptr, "LoadResource_GaugeStep", Kind::Integer, nullptr, 100,
         Limit::Rule::RaiseBelow, 1, 0},
        {KeyId::SmsGatewayUrl, "Call Processing", "SMSGatewayURL", Kind::Text, nullptr, 0, Limit::Rule::None, 0, 0},
        {KeyId::AutoUpdatesServer, "Setup", "AutoUpdatesServer", Kind::Text, "https://updates.example.com", 0,
         Limit::Rule::None, 0, 0},
        {KeyId::AutoUpdatesMaxArchiveMB, "Setup", "AutoUpdatesMaxArchiveMB", Kind::Integer, nullptr, 512,
         Limit::Rule::Within, 1, 65536},
        {KeyId::AutoUpdatesMaxUnpackedMB, "Setup", "AutoUpdatesMaxUnpackedMB", Kind::Integer, nullptr, 512,
         Limit::Rule::Within, 1, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Key& key = settings::key(c.id);
        EXPECT_EQ(key.file, File::MainIni);
        // Comparing as QString lets a null section on either side match an expected null, which a
        // plain strcmp could not take.
        EXPECT_EQ(QString::fromLatin1(key.section), QString::fromLatin1(c.section));
        EXPECT_STREQ(key.name, c.name);
        EXPECT_EQ(key.value.kind, c.kind);
        EXPECT_EQ(QString::fromLatin1(key.value.defaultText), QString::fromLatin1(c.defaultText));
        EXPECT_EQ(key.value.defaultNumber, c.defaultNumber);
        EXPECT_EQ(key.limit.rule, c.rule);
        EXPECT_EQ(key.limit.lowest, c.lowest);
        EXPECT_EQ(key.limit.highest, c.highest);
        // Every row here must be marked settings::NotRead, which keeps it out of what the main
        // reader reads.
        EXPECT_EQ(key.use, unsigned(settings::NotRead));
    }
}

// The limits ReadIniToGlb applies, as the rows give them: under `lowest` reads as `replacement`
// (RaiseBelow), or outside `lowest` to `highest` as the row's default (Within).
TEST(SettingsTable, ReadLimits)
{
    using enum Limit::Rule;
    struct Case {
        const void* global;
        Limit::Rule rule;
        int lowest;
        int highest;
        int replacement;
    };
    // For RaiseBelow rows, highest is 0 and unused; for example, GlbEmpSyncIdlTime reads any value
    // below 10 as 15.
    const Case cases[] = {
        {&GlbNuvActyHandlerIdlTime, RaiseBelow, 1, 0, 2},  {&GlbUlexWebHandlerIdlTime, RaiseBelow, 1, 0, 2},
        {&GlbEmpSyncIdlTime, RaiseBelow, 10, 0, 15},       {&GlbMaximumLogKiloBytes, RaiseBelow, 10, 0, 10},
        {&GlbMaxLogFilesToKeep, RaiseBelow, 1, 0, 100},    {&GlbUlHnMemLogRestartLimit, RaiseBelow, 1, 0, 3},
        {&GlbAvHnMemLogRestartLimit, RaiseBelow, 1, 0, 3}, {&GlbCwHnMemLogRestartLimit, RaiseBelow, 1, 0, 3},
        {&GlbSendNotInsUpToTime, RaiseBelow, 1, 0, 120},   {&GlbSendNotOutsUpToTime, RaiseBelow, 1, 0, 120},
    };
    // Counts every row that fills a global and has a limit, so a newly limited global fails this
    // test until a case is added; limited rows named only by a KeyId are outside the count.
    int limited = 0;
    for (const Key& key : settings::keys())
        if (fillsAGlobal(key) && key.limit.rule != Limit::Rule::None)
            ++limited;
    EXPECT_EQ(limited, int(std::size(cases)));
    for (const Case& c : cases) {
        const Key* key = settings::keyOf(c.global);
        // ASSERT ends the test before key is dereferenced when a global has no row.
        ASSERT_NE(key, nullptr);
        SCOPED_TRACE(key->name);
        EXPECT_EQ(key->limit.rule, c.rule);
        EXPECT_EQ(key->limit.lowest, c.lowest);
        EXPECT_EQ(key->limit.highest, c.highest);
        EXPECT_EQ(key->limit.replacement, c.replacement);
    }
}

// Whatever a limit puts in place of a value it keeps as it is, so that a value read, saved by
// the console and read again stays; and what it accepts is the range the console's Setup allows.
TEST(SettingsTable, EveryLimitKeepsWhatItPutsInPlace)
{
    for (const Key& key : settings::keys()) {
        if (key.limit.rule == Limit::Rule::None)
            continue;
        SCOPED_TRACE(describe(key).toStdString());
        EXPECT_EQ(key.value.kind, Kind::Integer);
        const settings::Accepted range = settings::accepted(key);
        EXPECT_EQ(range.lowest, key.limit.lowest);
        EXPECT_LE(range.lowest, range.highest);
        // One below the accepted range forces the limit to put something in place, and reading
        // that result again must return it unchanged; for example, GlbEmpSyncIdlTime reads 9 as
        // 15, and 15 as 15.
        const int putInPlace = settings::valueRead(key, range.lowest - 1);
        EXPECT_EQ(settings::valueRead(key, putInPlace), putInPlace);
        EXPECT_EQ(settings::valueRead(key, range.lowest), range.lowest);
        EXPECT_EQ(settings::valueRead(key, range.highest), range.highest);
        // Within rows also cap from above and fall back to the row's default: for
        // AutoUpdatesMaxArchiveMB, both 0 and 65537 read as 512.
        if (key.limit.rule == Limit::Rule::Within) {
            EXPECT_EQ(range.highest, key.limit.highest);
            EXPECT_EQ(settings::valueRead(key, range.highest + 1), key.value.defaultNumber);
            EXPECT_EQ(putInPlace, key.value.defaultNumber);
        } else {
            // RaiseBelow rows use their own replacement, and their upper end comes only from
            // settings::accepted, which is why highest is not compared with limit.highest in this
            // branch.
            EXPECT_EQ(putInPlace, key.limit.replacement);
        }
    }
}
