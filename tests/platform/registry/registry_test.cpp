/*
 * Checks registry::Registry, which keeps registry-style keys and typed values in an INI store
 * under the user's config folder and maps the startup key onto desktop autostart entries. A
 * fixture points XDG_CONFIG_HOME at a fresh temporary folder for each test, so the store file and
 * the autostart folder start empty and can be read back directly. Tests open a key with openKey,
 * creating it or not, then write, read, type and delete values on that current key. Key paths and
 * value names match without regard to case. A key that cannot be created shows as openKey
 * returning false, and a refused write throws registry::Error.
 */
#include "platform/registry/registry.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using registry::DataType;
using registry::Registry;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// A key path several levels deep, ending in a part that contains a dot, used by most tests.
const QString kKey = QStringLiteral("Software\\KAJ\\MAVO\\ControlPanel\\FormInfo\\V2016.003");

// Every test gets a config folder of its own.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path is read when the registry functions are called, not once, as the config-folder
        // test shows by changing it partway through.
        m_config = testing_support::makeTempDir() + QStringLiteral("/config");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config));
    }

    // Reads the raw store so tests can check what was written, not only what the registry reads
    // back.
    QString storeText() const { return QString::fromUtf8(readFile(m_config + QStringLiteral("/KAJ/registry.ini"))); }
    QString entryPath(const QString& name) const
    {
        // An autostart entry file is named after its value name, with .desktop added.
        return m_config + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
    }

    QString m_config;
};

TEST_F(RegistryTest, StoreLivesInTheUsersConfigFolder)
{
    EXPECT_EQ(registry::configFolder(), m_config);
    EXPECT_EQ(registry::storeFileName(), m_config + QStringLiteral("/KAJ/registry.ini"));
    EXPECT_EQ(registry::autostartFolder(), m_config + QStringLiteral("/autostart"));

    // With XDG_CONFIG_HOME unset, or set to a relative path, the config folder falls back to
    // .config in the home folder.
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(registry::configFolder(), QDir::homePath() + QStringLiteral("/.config"));
    qputenv("XDG_CONFIG_HOME", "relative/config"); // not absolute: ignored
    EXPECT_EQ(registry::configFolder(), QDir::homePath() + QStringLiteral("/.config"));
}

TEST_F(RegistryTest, IntegersRoundTripAsThirtyTwoBitValues)
{
    Registry reg;
    ASSERT_TRUE(reg.openKey(kKey, true));
    // The values cover both ends of the 32-bit range; -2147483647 - 1 writes the minimum without a
    // literal that does not fit in int.
    const QList<qint32> values = {0, 1, -20, 2147483647, -2147483647 - 1};
    for (qint32 value : values) {
        SCOPED_TRACE(value);
        reg.writeInteger(QStringLiteral("Top"), value);
        EXPECT_EQ(reg.readInteger(QStringLiteral("Top")), value);
        EXPECT_EQ(reg.dataType(QStringLiteral("Top")), DataType::Integer);
    }
    // One section per key path, named by the path.
    EXPECT_TRUE(storeText().contains(QStringLiteral("[") + kKey + QStringLiteral("]"))) << storeText().toStdString();
}

TEST_F(RegistryTest, TextsRoundTripExactlyAndNeverReadAsIntegers)
{
    Registry reg;
    ASSERT_TRUE(reg.openKey(kKey, true));
    // These texts look like numbers, hold characters that mean something in INI files, break
    // lines, carry padding or use non-ASCII. Each must come back unchanged and stay string-typed,
    // and "0" must not read as an integer.
    const QStringList texts = {QString(),
                               QStringLiteral("0"),
                               QStringLiteral("  padded  "),
                               QStringLiteral("\"quoted\""),
                               QStringLiteral("50% off"),
                               QStringLiteral("two\r\nlines"),
                               QStringLiteral("sz:prefix"),
                               QStringLiteral("a=b; c # d [e]"),
                               QStringLiteral("C:\\Program Files\\MAVO"),
                               QStringLiteral("Zürich")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        reg.writeString(QStringLiteral("Text"), text);
        EXPECT_EQ(reg.readString(QStringLiteral("Text")), text);
        EXPECT_EQ(reg.dataType(QStringLiteral("Text")), DataType::String);
        EXPECT_FALSE(reg.readInteger(QStringLiteral("Text")).has_value());
    }
}

TEST_F(RegistryTest, ValueNamesKeepEveryCharacterAndMatchWithoutCase)
{
    Registry reg;
    ASSERT_TRUE(reg.openKey(kKey, true));
    // The names hold INI special characters, leading or trailing blanks, and one is empty; every
    // one must work as a separate value name.
    const QStringList names = {QStringLiteral("Name: Width"), QStringLiteral("a=b"),
                               QStringLiteral("[x]"),         QStringLiteral(";comment"),
                               QStringLiteral("#hash"),       QStringLiteral(" lead"),
                               QStringLiteral("trail "),      QStringLiteral("100%"),
                               QStringLiteral("@"),           QString()};
    // Each name gets its position as its value, from 1 up, so "[x]", the third name, holds 3.
    qint32 n = 0;
    for (const QString& name : names)
        reg.writeInteger(name, ++n);
    n = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(reg.readInteger(name), ++n);
    }
    // valueNames returns the names in the order they were written, with their case kept.
    EXPECT_EQ(reg.valueNames(), names);
    // A name differing only in case finds the same value: "name: WIDTH" reads the 1 written under
    // "Name: Width".
    EXPECT_EQ(reg.readInteger(QStringLiteral("name: WIDTH")), 1);

    // deleteValue reports true only when something was removed, so a second delete of the same
    // name returns false.
    EXPECT_TRUE(reg.deleteValue(QStringLiteral("a=b")));
    EXPECT_FALSE(reg.valueExists(QStringLiteral("a=b")));
    EXPECT_FALSE(reg.deleteValue(QStringLiteral("a=b")));
    // Deleting a neighbour leaves "[x]" with the 3 it got from its position.
    EXPECT_EQ(reg.readInteger(QStringLiteral("[x]")), 3);
}

TEST_F(RegistryTest, HandWrittenValuesReadByTheirLook)
{
    // The store is written by hand with CRLF line ends. A value's type is decided only by how its
    // text looks.
    writeFile(m_config + QStringLiteral("/KAJ/registry.ini"), "[Software\\KAJ\\Test]\r\n"
                                                              "NeedSaveStatus=0\r\n"
                                                              "Big=4294967295\r\n"
                                                              "Signed=-5\r\n"
                                                              "Word=hello\r\n"
                                                              "Hex=0x10\r\n"
                                                              "Huge=99999999999\r\n");
    Registry reg;
    // A lowercase path opens the section written with mixed case.
    ASSERT_TRUE(reg.openKey(QStringLiteral("software\\kaj\\test"), false));
    EXPECT_EQ(reg.readInteger(QStringLiteral("NeedSaveStatus")), 0);
    // 4294967295 fills all 32 bits, and those bits read as the signed value -1.
    EXPECT_EQ(reg.readInteger(QStringLiteral("Big")), -1); // a double-word's bits
    EXPECT_EQ(reg.readInteger(QStringLiteral("Signed")), -5);
    // Hex notation and numbers too large for 32 bits are not integers: they read as strings.
    for (const char* text : {"Word", "Hex", "Huge"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(reg.readInteger(QLatin1String(text)).has_value());
        EXPECT_EQ(reg.dataType(QLatin1String(text)), DataType::String);
    }
    EXPECT_EQ(reg.readString(QStringLiteral("Word")), QStringLiteral("hello"));
    EXPECT_FALSE(reg.valueExists(QStringLiteral("Missing")));
    EXPECT_EQ(reg.dataType(QStringLiteral("Missing")), DataType::None);
}

TEST_F(RegistryTest, KeysExistThroughTheirValuesOrSubKeys)
{
    Registry reg;
    // An empty store has no keys, and opening without creating fails.
    EXPECT_FALSE(reg.keyExists(QStringLiteral("Software\\KAJ")));
    EXPECT_FALSE(reg.openKey(QStringLiteral("Software\\KAJ"), false));
    // Leading, trailing and doubled backslashes are dropped from the path, as currentPath shows.
    ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\\\KAJ\\MAVO\\"), true));
    EXPECT_EQ(reg.currentPath(), QStringLiteral("Software\\KAJ\\MAVO"));
    // Writing X makes this key and each of its parents count as existing.
    reg.writeInteger(QStringLiteral("X"), 1);

    for (const char* path : {"Software", "Software\\KAJ", "SOFTWARE\\kaj\\mavo", "Software\\KAJ\\MAVO\\"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(reg.keyExists(QLatin1String(path)));
    }
    // Part of a key name does not match a key, and a subkey that was never written does not exist.
    for (const char* path : {"Software\\KA", "Software\\KAJ\\MAVO\\Sub", "Software\\KAJ\\MAV"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(reg.keyExists(QLatin1String(path)));
    }
    EXPECT_TRUE(reg.openKey(QStringLiteral("software\\kaj"), false));
    // An empty path cannot be opened for creating, so no value can be written at the root.
    EXPECT_FALSE(reg.openKey(QString(), true)); // values never go to the root
}

TEST_F(RegistryTest, DeleteKeyRemovesTheKeyAndItsSubKeysOnly)
{
    Registry reg;
    const QString old = QStringLiteral("Software\\KAJ\\MAVO\\ControlPanel\\FormInfo\\V2016.002");
    // The keys are old, a deep subkey of old, a sibling named old plus "1", and kKey. Each gets a
    // value so that it exists.
    for (const QString& key : {old, old + QStringLiteral("\\Main\\Main\\FormState"), old + QStringLiteral("1"), kKey}) {
        ASSERT_TRUE(reg.openKey(key, true));
        reg.writeInteger(QStringLiteral("Value"), 7);
    }
    // deleteKey matches the path without regard to case.
    EXPECT_TRUE(reg.deleteKey(old.toLower()));
    EXPECT_FALSE(reg.keyExists(old));
    EXPECT_FALSE(reg.keyExists(old + QStringLiteral("\\Main")));
    EXPECT_TRUE(reg.keyExists(old + QStringLiteral("1"))); // a sibling that only shares the start
    EXPECT_TRUE(reg.keyExists(kKey));
    // A second delete finds nothing and returns false.
    EXPECT_FALSE(reg.deleteKey(old));
    EXPECT_FALSE(reg.deleteKey(QString())); // never the whole store
    EXPECT_TRUE(reg.keyExists(kKey));
}

TEST_F(RegistryTest, AnUnwritableStoreRefusesToCreateKeys)
{
    // The folder of the store is taken by a file, which stops even a privileged user.
    writeFile(m_config + QStringLiteral("/KAJ"), "not a folder");
    Registry reg;
    // A file sits where the store's folder belongs, so creating the key fails and leaves no
    // current key. A write then throws, and the file is left as it was.
    EXPECT_FALSE(reg.openKey(kKey, true));
    EXPECT_FALSE(reg.hasCurrentKey());
    EXPECT_THROW(reg.writeInteger(QStringLiteral("Top"), 1), registry::Error);
    EXPECT_FALSE(reg.keyExists(kKey));
    EXPECT_EQ(readFile(m_config + QStringLiteral("/KAJ")), QByteArray("not a folder"));
}

TEST_F(RegistryTest, StartupKeyIsRecognisedInAnyCase)
{
    // Case and leading or trailing backslashes do not matter, but the last part must be exactly
    // Run: RunOnce and a subkey of Run do not match.
    for (const char* path :
         {"Software\\Microsoft\\Windows\\Currentversion\\Run", "SOFTWARE\\microsoft\\windows\\CurrentVersion\\run\\",
          "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(registry::isStartupKey(QLatin1String(path)));
    }
    EXPECT_FALSE(registry::isStartupKey(QStringLiteral("Software\\Microsoft\\Windows\\Currentversion\\RunOnce")));
    EXPECT_FALSE(registry::isStartupKey(QStringLiteral("Software\\Microsoft\\Windows\\Currentversion\\Run\\Sub")));
}

TEST_F(RegistryTest, StartupValueIsAnAutostartEntry)
{
    Registry reg;
    // The startup key opens without creating even though nothing is stored in it.
    ASSERT_TRUE(reg.openKey(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"), false));
    EXPECT_FALSE(reg.valueExists(QStringLiteral("RemoteVynlineSystem")));

    // Writing a string under the startup key creates an autostart entry rather than a store line.
    ASSERT_TRUE(reg.openKey(registry::startupKey(), true));
    reg.writeString(QStringLiteral("RemoteVynlineSystem"), QStringLiteral("/opt/kaj apps/MAVO"));
    const QString file = entryPath(QStringLiteral("RemoteVynlineSystem"));
    ASSERT_TRUE(QFileInfo::exists(file));
    const QString text = QString::fromUtf8(readFile(file));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n"))) << text.toStdString();
    // The program path is quoted in the Exec line.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/kaj apps/MAVO\"\n"))) << text.toStdString();

    EXPECT_TRUE(reg.valueExists(QStringLiteral("RemoteVynlineSystem")));
    // Reading finds the entry by a lowercased name and returns the path without the quotes.
    EXPECT_EQ(reg.readString(QStringLiteral("remotevynlinesystem")), QStringLiteral("/opt/kaj apps/MAVO"));
    EXPECT_EQ(reg.valueNames(), QStringList{QStringLiteral("RemoteVynlineSystem")});
    // The value lives only in the autostart entry; the store holds nothing for it.
    EXPECT_TRUE(storeText().isEmpty()); // nothing of it in the registry file

    // Deleting the value removes the entry file, and a second delete returns false.
    EXPECT_TRUE(reg.deleteValue(QStringLiteral("RemoteVynlineSystem")));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(reg.valueExists(QStringLiteral("RemoteVynlineSystem")));
    EXPECT_FALSE(reg.deleteValue(QStringLiteral("RemoteVynlineSystem")));
}

TEST_F(RegistryTest, StartupProgramPathsAreQuotedForTheDesktop)
{
    struct Case {
        const char* path;
        const char* exec;
    };
    // The expected lines are C strings. Inside the quotes, a quote, $, backtick or backslash gets
    // a backslash, and every backslash is then doubled again; % becomes %%. So a quote becomes \\"
    // and a backslash becomes four backslashes.
    const Case cases[] = {
        {"/usr/bin/MAVO", "Exec=\"/usr/bin/MAVO\""},
        {"/opt/say \"hi\"/MAVO", "Exec=\"/opt/say \\\\\"hi\\\\\"/MAVO\""},
        {"/opt/$HOME/`x`/MAVO", "Exec=\"/opt/\\\\$HOME/\\\\`x\\\\`/MAVO\""},
        {"/opt/back\\slash/MAVO", "Exec=\"/opt/back\\\\\\\\slash/MAVO\""},
        {"/opt/100%/MAVO", "Exec=\"/opt/100%%/MAVO\""},
    };
    Registry reg;
    ASSERT_TRUE(reg.openKey(registry::startupKey(), true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        reg.writeString(QStringLiteral("Entry"), QString::fromUtf8(c.path));
        const QString text = QString::fromUtf8(readFile(entryPath(QStringLiteral("Entry"))));
        EXPECT_TRUE(text.contains(QStringLiteral("\n") + QString::fromUtf8(c.exec) + QStringLiteral("\n")))
            << text.toStdString();
        // Reading undoes every level of escaping and gives the path exactly as written.
        EXPECT_EQ(reg.readString(QStringLiteral("Entry")), QString::fromUtf8(c.path));
    }
}

TEST_F(RegistryTest, StartupEntriesRefuseNamesThatLeaveTheFolder)
{
    Registry reg;
    ASSERT_TRUE(reg.openKey(registry::startupKey(), true));
    // The value name becomes a file name in the autostart folder. Names with a slash, dot names,
    // empty names and names with a line break are refused, are never found and cannot be deleted.
    for (const char* name : {"../evil", "a/b", "", ".", "..", "line\nbreak"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(reg.writeString(QString::fromUtf8(name), QStringLiteral("/usr/bin/MAVO")), registry::Error);
        EXPECT_FALSE(reg.valueExists(QString::fromUtf8(name)));
        EXPECT_FALSE(reg.deleteValue(QString::fromUtf8(name)));
    }
    // A program path containing a line break is refused, and the startup key takes no integers.
    EXPECT_THROW(reg.writeString(QStringLiteral("Entry"), QStringLiteral("/usr/bin/MAVO\n--evil")), registry::Error);
    EXPECT_THROW(reg.writeInteger(QStringLiteral("Entry"), 1), registry::Error);
    // Nothing was written, neither outside the autostart folder nor inside it.
    EXPECT_FALSE(QFileInfo::exists(m_config + QStringLiteral("/evil.desktop")));
    EXPECT_TRUE(QDir(registry::autostartFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(RegistryTest, HiddenOrEmptyAutostartEntriesDoNotCount)
{
    // The entries are hidden, have an empty Exec, have an Exec with arguments, or lack the Desktop
    // Entry group. Only the one with arguments counts.
    writeFile(entryPath(QStringLiteral("Hidden")), "[Desktop Entry]\nType=Application\nExec=/usr/bin/x\nHidden=true\n");
    writeFile(entryPath(QStringLiteral("Empty")), "[Desktop Entry]\nType=Application\nExec=\n");
    writeFile(entryPath(QStringLiteral("Args")), "[Desktop Entry]\nType=Application\nExec=/usr/bin/x --flag\n");
    writeFile(entryPath(QStringLiteral("OtherGroup")), "[Desktop Action x]\nExec=/usr/bin/x\n");
    Registry reg;
    ASSERT_TRUE(reg.openKey(registry::startupKey(), false));
    EXPECT_FALSE(reg.valueExists(QStringLiteral("Hidden")));
    EXPECT_FALSE(reg.valueExists(QStringLiteral("Empty")));
    EXPECT_FALSE(reg.valueExists(QStringLiteral("OtherGroup")));
    // An Exec with arguments reads back as its text as written.
    EXPECT_EQ(reg.readString(QStringLiteral("Args")), QStringLiteral("/usr/bin/x --flag"));
    EXPECT_EQ(reg.valueNames(), QStringList{QStringLiteral("Args")});
}

TEST_F(RegistryTest, AnUnwritableAutostartFolderCannotBeOpenedForWriting)
{
    // A file sits at the autostart path. Opening for writing fails, opening for reading succeeds
    // with no values, and a write throws.
    writeFile(m_config + QStringLiteral("/autostart"), "not a folder");
    Registry reg;
    EXPECT_FALSE(reg.openKey(registry::startupKey(), true));
    ASSERT_TRUE(reg.openKey(registry::startupKey(), false)); // reading finds nothing
    EXPECT_FALSE(reg.valueExists(QStringLiteral("RemoteVynlineSystem")));
    EXPECT_THROW(reg.writeString(QStringLiteral("RemoteVynlineSystem"), QStringLiteral("/usr/bin/MAVO")),
                 registry::Error);
}

} // namespace
