/*
 * Google Test cases for TzUsrAthConst, loading files of RghtApos= and RghtCnst= lines. The fixture
 * writes each text into a file in a new temporary folder, and loadError turns a thrown
 * TzUsrAthConstError into its message. The cases cover parsing with every line end, case-free
 * sorting and lookup, the range checks on positions, what a failed or unreadable load leaves
 * behind, and index bounds. One `rights` object is reused across the loads of a test, so later
 * expectations also check that each load replaces what came before.
 */
#include "settings/user_rights.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>

#include <unistd.h>

#include "common/files.h"

namespace {

// Every TzUsrAthConstError message checked here starts with this text, followed by the specific
// message.
const QString kPrefix = QStringLiteral(" Error:\r");

class UserRightsTest : public ::testing::Test {
protected:
    // Each call makes a new temporary folder, so two files given the same name never overwrite
    // each other.
    QString write(const QByteArray& text, const QString& name = QStringLiteral("Rights.txt"))
    {
        const QString file = testing_support::makeTempDir() + QLatin1Char('/') + name;
        testing_support::writeFile(file, text);
        return file;
    }
    // The error LoadFromFile raises, or an empty text.
    static QString loadError(TzUsrAthConst& rights, const QString& file)
    {
        try {
            rights.LoadFromFile(file);
        } catch (const TzUsrAthConstError& error) {
            // The message is also checked against what(), so callers that only see std::exception
            // get the same text.
            EXPECT_EQ(QString::fromUtf8(error.what()), error.message());
            return error.message();
        }
        return {};
    }
    TzUsrAthConst rights;
};

TEST_F(UserRightsTest, LoadsNamesWithTheirPositionsSortedWithoutCase)
{
    // The same entries with each kind of line end.
    const QByteArray lines[] = {"; rights of the console",
                                "RghtCnst=Orphan",
                                "RghtApos=12",
                                "RghtCnst=Read_Only",
                                "  rghtcnst =  Edit Schedule  ",
                                "Other=ignored",
                                "RghtCnstX=ignored too",
                                "RGHTAPOS = 3",
                                "RghtCnst=Admin",
                                "RghtCnst=read_only"};
    // `rights` is reused for all three line ends. A count of 5 in each round therefore shows that
    // every load replaces the list instead of adding to it.
    for (const QByteArray& lineEnd : {QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r")}) {
        SCOPED_TRACE(lineEnd.toStdString() == "\r\n" ? "CR LF" : lineEnd.toStdString() == "\n" ? "LF" : "CR");
        QByteArray text;
        for (const QByteArray& line : lines)
            text += line + lineEnd;
        rights.LoadFromFile(write(text));

        // Five: only the RghtCnst lines, with the key matched without case and blanks trimmed. The
        // comment line, Other and RghtCnstX are skipped.
        EXPECT_EQ(rights.Count(), 5);
        // 12 rather than 3, the value of the later position line: the test expects the largest
        // position read, not the latest.
        EXPECT_EQ(rights.LastAuthPos(), 12);
        QStringList names;
        QList<qint32> positions;
        for (qint32 i = 0; i < rights.Count(); ++i) {
            names << rights.Names(i);
            positions << rights.Positions(i);
        }
        // A name listed twice stays twice; a name before any position line gets 0.
        EXPECT_EQ(names,
                  QStringList({QStringLiteral("Admin"), QStringLiteral("Edit Schedule"), QStringLiteral("Orphan"),
                               QStringLiteral("Read_Only"), QStringLiteral("read_only")}));
        // Traced: Orphan comes before any position line, so 0. Read_Only and Edit Schedule follow
        // 12, and Admin and read_only follow 3. The sort ignores case, and the two equal names
        // keep their file order.
        EXPECT_EQ(positions, QList<qint32>({3, 12, 0, 12, 3}));
    }
}

TEST_F(UserRightsTest, LookupIgnoresCaseAndBlanks)
{
    rights.LoadFromFile(
        write("RghtApos=7\r\nRghtCnst=Read_Only\r\nRghtCnst=Setup\r\nRghtApos=9\r\nRghtCnst=read_only\r\n"));
    // All three expect 7, because Read_Only and Setup follow RghtApos=7. The read_only under 9 is
    // never returned, since the first equal name wins.
    const std::pair<const char*, qint32> cases[] = {{" read_ONLY ", 7}, {"SETUP", 7}, {"\tsetup\r", 7}};
    for (const auto& [name, position] : cases) {
        SCOPED_TRACE(name);
        // The lookup trims spaces, tabs and CR around the name before comparing without case.
        const qint32 index = rights.IndexByAuConstName(QString::fromUtf8(name));
        ASSERT_GE(index, 0);
        EXPECT_EQ(rights.Positions(index), position);
    }
    EXPECT_EQ(rights.IndexByAuConstName(QStringLiteral("Read_Only")), 0); // the first of two equal names
    EXPECT_EQ(rights.IndexByAuConstName(QStringLiteral("Missing")), -1);
    EXPECT_EQ(rights.IndexByAuConstName(QString()), -1);
}

TEST_F(UserRightsTest, BadPositionLinesRaiseWithTheWholeLine)
{
    const QString less = QStringLiteral("Password Authorization Constants File; Position part less than 1, entry: ");
    const QString greater =
        QStringLiteral("Password Authorization Constants File; Position part greater than 250, entry: ");
    const QString notInt =
        QStringLiteral("Password Authorization Constants File; Position part is not an integer, entry: ");
    const std::pair<const char*, QString> cases[] = {
        {"RghtApos=0", less},
        {"RghtApos=", less},
        {"RghtApos", less},
        {"RghtApos=251", greater},
        {"RghtApos=99999999999", greater}, // never wraps round into range
        {"RghtApos=4294967297", greater},
        {"RghtApos=x1", notInt},
        {"RghtApos=-5", notInt},
        {"RghtApos=1 2", notInt},
        {"rghtapos = 12a", notInt},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        // The bad line is padded with two blanks on each side. The expected message ends with the
        // unpadded line, so the message carries the trimmed line.
        const QByteArray text = QByteArray("RghtApos=1\r\nRghtCnst=Kept\r\n  ") + line + "  \r\nRghtCnst=Never\r\n";
        EXPECT_EQ(loadError(rights, write(text)), kPrefix + message + QString::fromUtf8(line));
        // What came before the bad line stays; nothing after it is read.
        EXPECT_EQ(rights.Count(), 1);
        EXPECT_EQ(rights.Names(0), QStringLiteral("Kept"));
    }
    // Both bounds, 1 and 250, are accepted, and so are leading zeros.
    for (const char* line : {"RghtApos=1", "RghtApos=250", "RghtApos=007"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(loadError(rights, write(QByteArray(line) + "\r\n")).isEmpty());
    }
}

TEST_F(UserRightsTest, AFailedLoadKeepsItsEntriesFindable)
{
    // RghtApos=0 raises after two names have already been read.
    EXPECT_FALSE(loadError(rights, write("RghtApos=5\nRghtCnst=Zed\nRghtCnst=alpha\nRghtApos=0\n")).isEmpty());
    ASSERT_EQ(rights.Count(), 2);
    // After a failure the list stays in file order, and lookup still works on that unsorted list.
    EXPECT_EQ(rights.Names(0), QStringLiteral("Zed")); // unsorted
    EXPECT_EQ(rights.IndexByAuConstName(QStringLiteral(" ALPHA ")), 1);
    EXPECT_EQ(rights.IndexByAuConstName(QStringLiteral("zed")), 0);
    EXPECT_EQ(rights.LastAuthPos(), 5);
}

TEST_F(UserRightsTest, MissingFileRaisesAndKeepsTheContents)
{
    rights.LoadFromFile(write("RghtApos=2\nRghtCnst=Setup\n"));
    // The new temporary folder is empty, so this file is surely absent.
    const QString missing = testing_support::makeTempDir() + QStringLiteral("/NoSuch.txt");
    EXPECT_EQ(loadError(rights, missing),
              kPrefix + QStringLiteral("Password Authorization Constants File does not exists, File name : ")
                  + missing);
    EXPECT_EQ(rights.Count(), 1);

    // The file name is found without regard to case, as the rest of the suite finds its files.
    const QString file = write("RghtApos=4\nRghtCnst=Reports\n", QStringLiteral("Rights.txt"));
    // left(size - 10) cuts off "Rights.txt", which is ten characters, and keeps the folder's
    // trailing '/'.
    rights.LoadFromFile(file.left(file.size() - 10) + QStringLiteral("RIGHTS.TXT"));
    ASSERT_EQ(rights.Count(), 1); // replaced, not added to
    EXPECT_EQ(rights.Names(0), QStringLiteral("Reports"));
}

TEST_F(UserRightsTest, AFileThatCannotBeReadRaisesItsInputOutputErrorWithItsName)
{
    struct Case {
        const char* name;
        QString file;
        int errorCode;
    };
    // The memory file of this process exists, but reading it from its start fails.
    QList<Case> cases{{"read fails", QStringLiteral("/proc/self/mem"), EIO}};
    if (::geteuid() != 0) { // the administrator reads any file
        const QString locked = write("RghtApos=2\nRghtCnst=Setup\n", QStringLiteral("Locked.txt"));
        // An empty permission set removes every bit, so for an ordinary user the open fails with
        // EACCES.
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
        cases.append({"open refused", locked, EACCES});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good file is loaded first, so the Count of 0 below shows that a read error clears the
        // list. A missing file, by contrast, keeps it.
        rights.LoadFromFile(write("RghtApos=2\nRghtCnst=Setup\n"));
        try {
            rights.LoadFromFile(c.file);
            ADD_FAILURE() << "no error raised";
        } catch (const EInOutError& error) {
            // EInOutError carries the errno value, checked here as EIO or EACCES.
            EXPECT_EQ(error.errorCode(), c.errorCode);
            EXPECT_TRUE(error.message().startsWith(
                QStringLiteral("I/O error %1 reading \"%2\": ").arg(c.errorCode).arg(c.file)))
                << error.message().toStdString();
            EXPECT_EQ(QString::fromUtf8(error.what()), error.message());
        }
        EXPECT_EQ(rights.Count(), 0);
        EXPECT_EQ(rights.IndexByAuConstName(QStringLiteral("Setup")), -1);
    }
}

TEST_F(UserRightsTest, EntriesOutsideTheListRaise)
{
    rights.LoadFromFile(write("RghtApos=2\nRghtCnst=Setup\n"));
    // With one entry, 1 is just past the end, and -1 is just before the start.
    for (qint32 i : {-1, 1, 250}) {
        SCOPED_TRACE(i);
        try {
            rights.Names(i);
            ADD_FAILURE() << "no error raised";
        } catch (const TzUsrAthConstError& error) {
            EXPECT_EQ(error.message(), kPrefix + QStringLiteral("List index out of bounds (%1)").arg(i));
        }
        EXPECT_THROW(rights.Positions(i), TzUsrAthConstError);
    }
    // ClearList empties the list and lookup alike.
    rights.ClearList();
    EXPECT_EQ(rights.Count(), 0);
    EXPECT_EQ(rights.IndexByAuConstName(QStringLiteral("Setup")), -1);
}

} // namespace
