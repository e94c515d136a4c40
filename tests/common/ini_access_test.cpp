/*
 * Tests the INI helpers GetIniStr, GetIniInt, GetIniBoolean and SetIniStr against a file in a
 * fresh temporary folder that the fixture writes before each test. The tests check that section
 * and key names are trimmed and matched without regard to case, and that a missing file, section
 * or key reads as empty, zero or false. They also check which values count as integers or as true.
 * On the write side, they check that SetIniStr changes only the one line it targets, adds files,
 * sections and keys as needed, and raises ini::Error without touching anything when the target
 * cannot be written.
 */
#include "common/ini_access.h"
#include "platform/ini/ini.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

class IniAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempDir();
        iniName = dir + QStringLiteral("/MAVO.INI");
        // CRLF endings, the leading comment and the blank line let the write tests check that
        // untouched bytes survive; Mixed, PaddedOne and Empty cover the edge cases of number and
        // flag parsing.
        writeFile(iniName, "; settings\r\n"
                           "[Setup]\r\n"
                           "Name=Console One\r\n"
                           "Count=42\r\n"
                           "Negative=-7\r\n"
                           "Word=abc\r\n"
                           "Mixed=12ab\r\n"
                           "\r\n"
                           "[Flags]\r\n"
                           "One=1\r\n"
                           "PaddedOne= 1 \r\n"
                           "Zero=0\r\n"
                           "Two=2\r\n"
                           "Yes=Y\r\n"
                           "True=true\r\n"
                           "Empty=\r\n");
    }

    QString dir;
    QString iniName;
};

// Every case must find the same entry, so tabs, CR and LF around names are trimmed like blanks,
// and "setup"/"NAME" shows lookup ignores letter case.
TEST_F(IniAccessTest, NamesAreTrimmedOfBlanksAndControlCharacters)
{
    struct Case {
        const char* group;
        const char* key;
    };
    const Case cases[] = {
        {"Setup", "Name"},
        {"  Setup  ", "  Name  "},
        {"\tSetup\r\n", "\tName\t"},
        {"setup", "NAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.key);
        EXPECT_EQ(GetIniStr(iniName, QString::fromLatin1(c.group), QString::fromLatin1(c.key)),
                  QStringLiteral("Console One"));
        // The key's own surrounding blanks are trimmed too, so " Count " still reads 42.
        EXPECT_EQ(GetIniInt(iniName, QString::fromLatin1(c.group), QStringLiteral(" Count ")), 42);
    }
}

TEST_F(IniAccessTest, MissingFileSectionOrKeyReadsEmptyOrZero)
{
    const QString missingFile = dir + QStringLiteral("/Nowhere.ini");
    struct Case {
        QString file;
        const char* group;
        const char* key;
    };
    // An absent file, an absent section, an absent key and empty names all take the same fallback
    // path.
    const Case cases[] = {
        {missingFile, "Setup", "Name"},
        {iniName, "NoSection", "Name"},
        {iniName, "Setup", "NoKey"},
        {iniName, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.key);
        const QString group = QString::fromLatin1(c.group);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(GetIniStr(c.file, group, key), QString());
        EXPECT_EQ(GetIniInt(c.file, group, key), 0);
        EXPECT_FALSE(GetIniBoolean(c.file, group, key));
    }
    // Checked after the loop, so none of the three readers created the absent file.
    EXPECT_FALSE(QFile::exists(missingFile)) << "reading must not create the file";
}

TEST_F(IniAccessTest, IntegersReadOnlyWholeNumbers)
{
    struct Case {
        const char* key;
        int expected;
    };
    const Case cases[] = {
        {"Count", 42}, {"Negative", -7}, {"Word", 0}, {"Mixed", 0}, {"Name", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetIniInt(iniName, QStringLiteral("Setup"), QString::fromLatin1(c.key)), c.expected);
    }
}

TEST_F(IniAccessTest, BooleanIsTrueOnlyForTheNumberOne)
{
    struct Case {
        const char* key;
        bool expected;
    };
    // Only a value reading as the number 1 is true, and " 1 " shows blanks around the value are
    // ignored; "Y", "true", 2 and an empty value are all false.
    const Case cases[] = {
        {"One", true},  {"PaddedOne", true}, {"Zero", false},  {"Two", false},
        {"Yes", false}, {"True", false},     {"Empty", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetIniBoolean(iniName, QStringLiteral(" Flags "), QString::fromLatin1(c.key)), c.expected);
    }
}

TEST_F(IniAccessTest, SetIniStrOnMissingFileCreatesTheOneSectionAndKey)
{
    const QString fresh = dir + QStringLiteral("/Language.INI");
    // Names carry blanks and a tab so the test can show they are stored trimmed in the new file.
    SetIniStr(fresh, QStringLiteral(" Setup "), QStringLiteral("\tRecStrFileName "), QStringLiteral("German.txt"));

    ASSERT_TRUE(QFile::exists(fresh));
    // Reading through ini::IniFile shows the file holds exactly one section with one key, which
    // the helpers alone could not prove.
    ini::IniFile file(fresh);
    EXPECT_EQ(file.readSections(), QStringList{QStringLiteral("Setup")});
    EXPECT_EQ(file.readSection(QStringLiteral("Setup")), QStringList{QStringLiteral("RecStrFileName")});
    EXPECT_EQ(GetIniStr(fresh, QStringLiteral("Setup"), QStringLiteral("RecStrFileName")),
              QStringLiteral("German.txt"));
}

TEST_F(IniAccessTest, SetIniStrWritesTheValueUntrimmedAndKeepsTheRest)
{
    const QByteArray before = readFile(iniName);
    // The lower-case, padded names match the existing "Setup" and "Count", so the existing line is
    // rewritten with its own spelling instead of a new key being added.
    SetIniStr(iniName, QStringLiteral("  setup "), QStringLiteral(" count"), QStringLiteral("  7  "));

    const QByteArray after = readFile(iniName);
    EXPECT_TRUE(after.contains("Count=  7  \r\n")) << after.constData();
    QByteArray expected = before;
    // Building the expected bytes from the original file proves the comment, blank line and CRLF
    // endings are untouched and the value keeps its blanks.
    expected.replace("Count=42\r\n", "Count=  7  \r\n");
    EXPECT_EQ(after, expected) << "only the one line changes";
    // Reading back "  7  " as 7 shows integer reads trim blanks that the write kept.
    EXPECT_EQ(GetIniInt(iniName, QStringLiteral("Setup"), QStringLiteral("Count")), 7);
}

TEST_F(IniAccessTest, SetIniStrAddsSectionAndKeyToAnExistingFile)
{
    // "Global" is a new section while "NewKey" goes into an existing one; the final check shows
    // existing entries are kept.
    SetIniStr(iniName, QStringLiteral("Global"), QStringLiteral("LogFilePath"), QStringLiteral("/var/log/mavo/"));
    SetIniStr(iniName, QStringLiteral("Setup"), QStringLiteral("NewKey"), QStringLiteral("x"));

    EXPECT_EQ(GetIniStr(iniName, QStringLiteral("Global"), QStringLiteral("LogFilePath")),
              QStringLiteral("/var/log/mavo/"));
    EXPECT_EQ(GetIniStr(iniName, QStringLiteral("Setup"), QStringLiteral("NewKey")), QStringLiteral("x"));
    EXPECT_EQ(GetIniStr(iniName, QStringLiteral("Setup"), QStringLiteral("Name")), QStringLiteral("Console One"));
}

TEST_F(IniAccessTest, EachCallSeesTheFileAsItIsNow)
{
    EXPECT_EQ(GetIniInt(iniName, QStringLiteral("Setup"), QStringLiteral("Count")), 42);
    // A rewrite with LF endings between two reads shows that each call reads the file again and
    // that LF-only lines are accepted.
    writeFile(iniName, "[Setup]\nCount=43\n");
    EXPECT_EQ(GetIniInt(iniName, QStringLiteral("Setup"), QStringLiteral("Count")), 43);
}

TEST_F(IniAccessTest, SetIniStrThatCannotWriteRaisesAndChangesNothing)
{
    // A folder that does not exist cannot take the file, whoever runs the test.
    const QString unwritable = dir + QStringLiteral("/missing-folder/MAVO.INI");
    EXPECT_THROW(SetIniStr(unwritable, QStringLiteral("Setup"), QStringLiteral("Name"), QStringLiteral("x")),
                 ini::Error);
    EXPECT_FALSE(QFile::exists(unwritable));

    // A folder in place of the file: the write fails and the folder stays.
    const QString folderInstead = dir + QStringLiteral("/Folder.INI");
    // Writing a file inside Folder.INI makes that path a directory, so SetIniStr meets a folder
    // where it expects a file.
    writeFile(folderInstead + QStringLiteral("/inside.txt"), "keep");
    EXPECT_THROW(SetIniStr(folderInstead, QStringLiteral("Setup"), QStringLiteral("Name"), QStringLiteral("x")),
                 ini::Error);
    // The directory's contents are unchanged after the failed write.
    EXPECT_EQ(readFile(folderInstead + QStringLiteral("/inside.txt")), QByteArray("keep"));
}

} // namespace
