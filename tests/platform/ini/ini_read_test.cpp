/*
 * Tests how ini::IniFile reads settings: a hand-written sample with one awkward line per rule
 * drives the lookup of sections, keys and values, and separate tests cover missing paths, encoding
 * detection, case-blind file names and number parsing. Each test writes its bytes with writeFile
 * into a fresh temporary folder and reads them through a new IniFile, so no test sees another's
 * file. Expected results sit in tables of cases looped under SCOPED_TRACE, so a failure names its
 * case.
 */
#include "platform/ini/ini.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringEncoder>

#include <optional>

using testing_support::makeTempDir;
using testing_support::writeFile;

namespace {

// Holds a key before any section, a hash comment, padded and quoted values, duplicates differing
// only in case, lines lacking a name or an equals sign, a header without its closing bracket,
// control bytes, and Global reopened in lower case after Other Section.
const QByteArray kSample = "; written by hand\r\n"
                           "Stray=before any section\r\n"
                           "# Hash=comment\r\n"
                           "[Global]\r\n"
                           "  Path = /srv/host/   \r\n"
                           "Quoted = \"  spaced  \"\r\n"
                           "Half=\"open\r\n"
                           "Empty=\r\n"
                           "Dup=first\r\n"
                           "dup=second\r\n"
                           "No equals sign here\r\n"
                           "=no name\r\n"
                           "[ broken header\r\n"
                           "\x01\x02junk\r\n"
                           "Tab\t=\tx\t\r\n"
                           "Comment=a ; not a comment\r\n"
                           "  [Other Section]  \r\n"
                           "Key=other\r\n"
                           "[global]\r\n"
                           "Late=late\r\n"
                           "Dup=third\r\n";

class IniRead : public ::testing::Test {
protected:
    // Runs before each TEST_F, so every test reads its own untouched copy of the sample.
    void SetUp() override
    {
        m_path = makeTempDir() + QStringLiteral("/Sample.ini");
        writeFile(m_path, kSample);
    }
    QString m_path;
};

struct ReadCase {
    const char* name;
    const char* section;
    const char* key;
    // With nothing, the loop expects readString to return its default and valueExists to be false.
    std::optional<const char*> expected; // nothing: the default comes back
};

TEST_F(IniRead, ValuesFollowThePrivateProfileRules)
{
    // Dup=third in the reopened block does not override Dup=first, while Late from that block is
    // still found: blocks merge and the first value of a key wins.
    const ReadCase cases[] = {
        {"trimmed value", "Global", "Path", "/srv/host/"},
        {"names trimmed and matched without case", "  gLOBAL ", " PATH\t", "/srv/host/"},
        {"one pair of quotes removed, inner blanks kept", "Global", "Quoted", "  spaced  "},
        {"unpaired quote kept", "Global", "Half", "\"open"},
        {"present but empty", "Global", "Empty", ""},
        {"first duplicate wins", "Global", "DUP", "first"},
        {"tabs around the equals sign", "Global", "Tab", "x"},
        {"semicolon inside a value is text", "Global", "Comment", "a ; not a comment"},
        {"indented header", "other section", "Key", "other"},
        {"later block of the same section", "Global", "Late", "late"},
        {"key before any section is not read", "", "Stray", std::nullopt},
        {"comment line is not a key", "Global", "# Hash", std::nullopt},
        {"line without equals sign", "Global", "No equals sign here", std::nullopt},
        {"missing key", "Global", "Missing", std::nullopt},
        {"missing section", "Nowhere", "Path", std::nullopt},
        {"malformed header is not a section", "broken header", "Tab", std::nullopt},
    };
    const ini::IniFile ini(m_path);
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString section = QString::fromUtf8(c.section);
        const QString key = QString::fromUtf8(c.key);
        // The default "<default>" appears nowhere in the sample, so a returned default cannot pass
        // for a stored value.
        const QString expected = c.expected ? QString::fromUtf8(*c.expected) : QStringLiteral("<default>");
        EXPECT_EQ(ini.readString(section, key, QStringLiteral("<default>")), expected);
        // An empty value such as Empty= still counts as existing; only keys that fall back to the
        // default do not.
        EXPECT_EQ(ini.valueExists(section, key), c.expected.has_value());
    }
}

TEST_F(IniRead, ListsSectionsAndKeysOnceInFileOrder)
{
    const ini::IniFile ini(m_path);
    // Global is listed once, in its first spelling, though its header occurs twice; "[ broken
    // header" is no section.
    EXPECT_EQ(ini.readSections(), (QStringList{QStringLiteral("Global"), QStringLiteral("Other Section")}));
    EXPECT_TRUE(ini.sectionExists(QStringLiteral(" OTHER SECTION ")));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("broken header")));
    // Keys in file order with case duplicates merged: dup is dropped, Late from the second Global
    // block is appended, and the lines without a name or equals sign are absent.
    EXPECT_EQ(
        ini.readSection(QStringLiteral("global")),
        (QStringList{QStringLiteral("Path"), QStringLiteral("Quoted"), QStringLiteral("Half"), QStringLiteral("Empty"),
                     QStringLiteral("Dup"), QStringLiteral("Tab"), QStringLiteral("Comment"), QStringLiteral("Late")}));
    // Lines come back as name=value after trimming and unquoting; index 4 is Dup carrying the
    // first of its values.
    EXPECT_EQ(ini.readSectionValues(QStringLiteral("Global")).value(1), QStringLiteral("Quoted=  spaced  "));
    EXPECT_EQ(ini.readSectionValues(QStringLiteral("Global")).value(4), QStringLiteral("Dup=first"));
    EXPECT_EQ(ini.readSectionValues(QStringLiteral("Other Section")), QStringList{QStringLiteral("Key=other")});
    EXPECT_TRUE(ini.readSection(QStringLiteral("Nowhere")).isEmpty());
}

TEST(IniReadMissing, MissingFileOrFolderReadsAsDefaultsAndIsNotCreated)
{
    const QString dir = makeTempDir();
    // A missing file, missing folders, a folder itself and an empty path must all read as
    // defaults.
    for (const QString& path :
         {dir + QStringLiteral("/Absent.ini"), dir + QStringLiteral("/no/such/Absent.ini"), dir, QString()}) {
        SCOPED_TRACE(path.toStdString());
        const ini::IniFile ini(path);
        EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")), QStringLiteral("d"));
        EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("K"), 42), 42);
        EXPECT_TRUE(ini.readBool(QStringLiteral("S"), QStringLiteral("K"), true));
        EXPECT_TRUE(ini.readSections().isEmpty());
        EXPECT_FALSE(ini.sectionExists(QStringLiteral("S")));
    }
    // Reading never creates the file it was asked for.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Absent.ini")));
}

TEST(IniReadEncoding, Latin1FileIsReadWhenNotValidUtf8)
{
    const QString dir = makeTempDir();
    // The byte 0xE9 followed by a newline is not valid UTF-8, so this file can only give José
    // through the Latin-1 fallback; the second file spells the same name in UTF-8 after its mark.
    writeFile(dir + QStringLiteral("/latin.ini"), "[Names]\nWho=Jos\xe9\n");
    writeFile(dir + QStringLiteral("/utf8.ini"), "\xEF\xBB\xBF[Names]\nWho=Jos\xc3\xa9\n");
    EXPECT_EQ(
        ini::IniFile(dir + QStringLiteral("/latin.ini")).readString(QStringLiteral("Names"), QStringLiteral("Who")),
        QStringLiteral("Jos\u00e9"));
    EXPECT_EQ(
        ini::IniFile(dir + QStringLiteral("/utf8.ini")).readString(QStringLiteral("Names"), QStringLiteral("Who")),
        QStringLiteral("Jos\u00e9"));
}

// The same settings in each encoding and line end a file may come in; UTF-16 without its mark is
// told by its NUL bytes, as the call-in import tells it.
TEST(IniReadEncoding, EveryEncodingAndLineEndReadsAlike)
{
    // The emoji lies outside the Basic Multilingual Plane, so UTF-16 cases carry a surrogate pair
    // and UTF-8 a four-byte sequence.
    const QString text = QStringLiteral("; by hand\r\n[Global]\r\nIdlTime = 5\r\nWho=Jos\u00e9 \U0001F600\r\n");
    // Without the mark the reader must recognise UTF-16 from the zero byte each ASCII character
    // brings.
    auto utf16 = [](const QString& t, bool bigEndian, bool mark = true) {
        QStringEncoder encoder(bigEndian ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE,
                               mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
        return QByteArray(encoder.encode(t));
    };
    // Works on a copy, so text keeps its CR LF ends for the cases that use it directly.
    auto lineEnds = [&text](const char* eol) {
        return QString(text).replace(QStringLiteral("\r\n"), QString::fromLatin1(eol));
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"UTF-8, CR LF", text.toUtf8()},
        {"UTF-8 with its mark, CR alone", "\xEF\xBB\xBF" + lineEnds("\r").toUtf8()},
        {"UTF-16LE, CR LF", utf16(text, false)},
        {"UTF-16LE, LF", utf16(lineEnds("\n"), false)},
        {"UTF-16BE, CR alone", utf16(lineEnds("\r"), true)},
        {"UTF-16LE without its mark, CR LF", utf16(text, false, false)},
        {"UTF-16BE without its mark, LF", utf16(lineEnds("\n"), true, false)},
    };
    const QString dir = makeTempDir();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QStringLiteral("/case%1.ini").arg(n++);
        writeFile(path, c.bytes);
        const ini::IniFile ini(path);
        // " IdlTime = 5" must trim to 5 in every encoding and line end.
        EXPECT_EQ(ini.readInteger(QStringLiteral("Global"), QStringLiteral("IdlTime")), 5);
        EXPECT_EQ(ini.readString(QStringLiteral("Global"), QStringLiteral("Who")),
                  QStringLiteral("Jos\u00e9 \U0001F600"));
        EXPECT_EQ(ini.readSections(), QStringList{QStringLiteral("Global")});
        EXPECT_EQ(ini.readSection(QStringLiteral("Global")),
                  (QStringList{QStringLiteral("IdlTime"), QStringLiteral("Who")}));
    }
}

TEST(IniReadPaths, FileNameIsResolvedWithoutRegardToCase)
{
    const QString dir = makeTempDir();
    writeFile(dir + QStringLiteral("/Host/nuvsys.ini"), "[Global]\nULEX=https://ulex.example/\n");
    // Folder and file are both spelt differently from Host/nuvsys.ini on disk, so each path part
    // is matched without case.
    const ini::IniFile ini(dir + QStringLiteral("/HOST/NuvSys.INI"));
    EXPECT_EQ(ini.readString(QStringLiteral("Global"), QStringLiteral("ULEX")),
              QStringLiteral("https://ulex.example/"));
}

// Each row is checked against both readers, whose rules differ on text that is not a number.
struct NumberCase {
    const char* stored; // nullptr: key missing
    int integer;        // readInteger with default 7
    bool boolean;       // readBool with default true
};

TEST(IniReadNumbers, IntegersAndBooleans)
{
    // Decimal must fit a signed int (2147483648 gives the default); hex takes up to 32 bits and
    // wraps, so 0xFFFFFFFF is -1 while 0x100000000 gives the default. readBool is true only for a
    // value reading as 1, e.g. "0x1"; a present but unparsable value such as "abc" gives false,
    // not the default.
    const NumberCase cases[] = {
        {"1", 1, true},
        {" 1 ", 1, true},
        {"\"1\"", 1, true},
        {"0x1", 1, true},
        {"0", 0, false},
        {"2", 2, false},
        {"-12", -12, false},
        {"+5", 5, false},
        {"0x1F", 31, false},
        {"0XfF", 255, false},
        {"0xFFFFFFFF", -1, false},
        {"-0x10", -16, false},
        {"2147483647", 2147483647, false},
        {"-2147483648", -2147483647 - 1, false},
        {"2147483648", 7, false},
        {"0x100000000", 7, false},
        {"99999999999999999999", 7, false},
        {"abc", 7, false},
        {"Y", 7, false},
        {"true", 7, false},
        {"12abc", 7, false},
        {"1.5", 7, false},
        {"1 2", 7, false},
        {"0x", 7, false},
        {"$1F", 7, false},
        {"-", 7, false},
        {"", 7, false},
        {"\xd9\xa1", 7, false}, // an Arabic-Indic digit one is no digit here
        {nullptr, 7, true},
    };
    const QString path = makeTempDir() + QStringLiteral("/numbers.ini");
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "<missing>");
        // One file is rewritten for every case, and a new IniFile reads it each time.
        writeFile(path, c.stored ? QByteArray("[N]\r\nV=") + c.stored + "\r\n" : QByteArray("[N]\r\n"));
        const ini::IniFile ini(path);
        EXPECT_EQ(ini.readInteger(QStringLiteral("N"), QStringLiteral("V"), 7), c.integer);
        EXPECT_EQ(ini.readBool(QStringLiteral("N"), QStringLiteral("V"), true), c.boolean);
    }
}

} // namespace
