/*
 * Tests tProjectVar and its fixed-layout TPVarRecord: the byte offset of every field in the
 * 6668-byte record, and the round trip through a record and through a shared block named after the
 * constructor argument. They also cover how short texts are cut to fit their slots and the refresh
 * message sent after a save. The later tests load and save the system, version and main ini files,
 * checking the messages recorded by ui::Script and the termination requests counted by the
 * fixture's hook. fillAll sets every field and carried lists the ones a record carries, so
 * together they compare a writer with a reader.
 */
#include "settings/project_vars.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include "common/share_str.h"
#include "common/waits.h"
#include "platform/bus/bus.h"
#include "platform/ui/ui.h"
#include "settings/startup.h"

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Closing line shared by every missing-file message that the loaders and SaveToMainIniFile report.
const QString kRunSetup = QStringLiteral("Run setup to reinstall the program correctly.");

// Every field with a value of its own.
void fillAll(tProjectVar& pv)
{
    // Every value is distinct and non-empty, so a field landing in another field's slot shows up
    // in the layout test, and the negative integers make their sign bytes visible.
    pv.Passed = true;
    pv.PgmNameWoExe = QStringLiteral("XVynEd");
    pv.SubSystemName = QStringLiteral("Sub");
    pv.UserId = QStringLiteral("JSMITH");
    pv.AuthStr = QStringLiteral("YNNY");
    pv.UserFirstName = QStringLiteral("Jane");
    pv.UserLastName = QStringLiteral("Smith");
    pv.ExePath = QStringLiteral("/opt/writer/");
    pv.DataPath = QStringLiteral("/srv/data/");
    pv.PassedString1 = QStringLiteral("p1");
    pv.PassedSmallInt1 = -2;
    pv.PassedLongInt1 = -305419896; // 0xEDCBA988
    pv.BrnID = 0x01020304;
    pv.BrnName = QStringLiteral("North");
    pv.CompanyName1 = QStringLiteral("Co1");
    pv.CompanyName2 = QStringLiteral("Co2");
    pv.Address1 = QStringLiteral("A1");
    pv.Address2 = QStringLiteral("A2");
    pv.Address3 = QStringLiteral("A3");
    pv.Address4 = QStringLiteral("A4");
    pv.Telephone1 = QStringLiteral("555-1");
    pv.Fax1 = QStringLiteral("555-2");
    pv.Product = QStringLiteral("Prod");
    pv.Version = QStringLiteral("2016.003");
    pv.UpdateNo = QStringLiteral("12");
}

// The carried fields, for comparing two objects (ExePath is not carried).
QStringList carried(const tProjectVar& pv)
{
    // Passed and the numbers are turned into text, so a single QStringList equality covers every
    // carried field and the failure output shows both lists.
    return {QString::number(pv.Passed),
            pv.PgmNameWoExe,
            pv.SubSystemName,
            pv.UserId,
            pv.AuthStr,
            pv.UserFirstName,
            pv.UserLastName,
            pv.DataPath,
            pv.PassedString1,
            QString::number(pv.PassedSmallInt1),
            QString::number(pv.PassedLongInt1),
            QString::number(pv.BrnID),
            pv.BrnName,
            pv.CompanyName1,
            pv.CompanyName2,
            pv.Address1,
            pv.Address2,
            pv.Address3,
            pv.Address4,
            pv.Telephone1,
            pv.Fax1,
            pv.Product,
            pv.Version,
            pv.UpdateNo};
}

QByteArray slot(const QByteArray& bytes, qsizetype offset)
{
    // The ShortTextSize bytes of the slot starting at offset; mid returns fewer bytes if the
    // record ends sooner, which then fails the comparison.
    return bytes.mid(offset, TPVarRecord::ShortTextSize);
}

QByteArray shortTextImage(const QByteArray& text)
{
    // Expected slot image: one length byte, the text, then zeros up to ShortTextMax bytes of text,
    // so this only suits texts of at most ShortTextMax bytes.
    QByteArray image(1, char(text.size()));
    image += text;
    image += QByteArray(TPVarRecord::ShortTextMax - text.size(), '\0');
    return image;
}

// Each test gets block names of its own, and requests to end the program are counted.
class ProjectVars : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts each termination request instead of letting it end the test process; TearDown
        // clears the hook so it never outlives the fixture that owns m_terminations.
        settings::setTerminateHook([this] { ++m_terminations; });
    }
    void TearDown() override { settings::setTerminateHook({}); }

    int m_terminations = 0;
};

TEST_F(ProjectVars, RecordPutsEveryFieldAtItsOffset)
{
    tProjectVar pv(QStringLiteral("layout"));
    fillAll(pv);
    const QByteArray bytes = pv.toRecord().bytes();
    // Byte 0 is Passed, nine 256-byte slots run from 1 to 2304, a padding byte sits at 2305, and
    // the 2-, 4- and 4-byte integers fill 2306 to 2315. Twelve more slots start at 2316, followed
    // by five reserved slots: 26 * 256 + 12 = 6668.
    ASSERT_EQ(bytes.size(), 6668);

    // Passed set to true is stored as the single byte 1.
    EXPECT_EQ(bytes.at(0), '\1');
    const struct {
        qsizetype offset;
        QByteArray text;
    } texts[] = {
        {1, "XVynEd"},   {257, "Sub"},         {513, "JSMITH"}, {769, "YNNY"},      {1025, "Jane"},
        {1281, "Smith"}, {1793, "/srv/data/"}, {2049, "p1"},    {2316, "North"},    {2572, "Co1"},
        {2828, "Co2"},   {3084, "A1"},         {3340, "A2"},    {3596, "A3"},       {3852, "A4"},
        {4108, "555-1"}, {4364, "555-2"},      {4620, "Prod"},  {4876, "2016.003"}, {5132, "12"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.offset);
        EXPECT_EQ(slot(bytes, t.offset), shortTextImage(t.text));
    }
    // The integers are stored little-endian: -2 as FE FF, the long int as the bytes of 0xEDCBA988
    // lowest first, and BrnID 0x01020304 as 04 03 02 01.
    EXPECT_EQ(bytes.mid(2306, 2), QByteArray("\xFE\xFF", 2));
    EXPECT_EQ(bytes.mid(2308, 4), QByteArray("\x88\xA9\xCB\xED", 4));
    EXPECT_EQ(bytes.mid(2312, 4), QByteArray("\x04\x03\x02\x01", 4));
    // Five reserved texts, written empty; the ExePath slot and the padding byte carry nothing.
    EXPECT_EQ(bytes.mid(5388), QByteArray(5 * 256, '\0'));
    EXPECT_EQ(slot(bytes, 1537), QByteArray(256, '\0'));
    EXPECT_EQ(bytes.at(2305), '\0');
}

TEST_F(ProjectVars, ReadingARecordSetsEveryFieldButExePath)
{
    tProjectVar writer(QStringLiteral("roundtrip-a"));
    fillAll(writer);
    TPVarRecord record = writer.toRecord();
    // Whatever another writer left in the slots that are not carried is ignored.
    record.setShortText(TPVarRecord::ExePath, QStringLiteral("/elsewhere/"));

    tProjectVar reader(QStringLiteral("roundtrip-b"));
    reader.ExePath = QStringLiteral("/opt/reader/");
    // fromRecord must overwrite every carried field while leaving ExePath as the reader set it.
    reader.fromRecord(record);
    EXPECT_EQ(carried(reader), carried(writer));
    EXPECT_EQ(reader.ExePath, QStringLiteral("/opt/reader/"));
}

TEST_F(ProjectVars, ShortTextsStayInsideTheirSlots)
{
    // 255 is the most a length byte can state, so it is both the longest text kept whole and the
    // length a longer text is cut to.
    const QString latin255(255, QLatin1Char('d'));
    const QString eAcute(200, QChar(0x00E9)); // two bytes each in UTF-8
    const struct {
        const char* name;
        QString value;
        QString readBack;
        int lengthByte;
    } cases[] = {
        {"exactly255", latin255, latin255, 255},
        {"longerIsCut", latin255 + QStringLiteral("overflow"), latin255, 255},
        {"accented", QStringLiteral("Z\u00FCrich/\u6771\u4EAC/"), QStringLiteral("Z\u00FCrich/\u6771\u4EAC/"), 15},
        {"cutBetweenCharacters", eAcute, QString(127, QChar(0x00E9)), 254},
    };
    // "Zürich/東京/" takes 1+2+4+1+6+1 = 15 UTF-8 bytes. The 200 é take 400 bytes, and a cut at 255
    // would split the 128th character, so the text is cut to 127 characters, 254 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPVarRecord record;
        // The neighbouring slot is written first and must survive a long DataPath write, which
        // shows the cut stays inside the DataPath slot.
        record.setShortText(TPVarRecord::PassedString1, QStringLiteral("next"));
        record.setShortText(TPVarRecord::DataPath, c.value);
        // The byte at a slot's offset is that slot's length byte.
        EXPECT_EQ(uchar(record.bytes().at(TPVarRecord::DataPath)), c.lengthByte);
        EXPECT_EQ(record.shortText(TPVarRecord::DataPath), c.readBack);
        EXPECT_EQ(record.shortText(TPVarRecord::PassedString1), QStringLiteral("next"));
    }

    // A short text another program stored in a single-byte code page still reads.
    QByteArray bytes = TPVarRecord().bytes();
    // A record built by hand with length 4 and bytes that are not valid UTF-8; the test expects
    // the 0xF6 byte to read as U+00F6.
    bytes[TPVarRecord::UserId] = 4;
    bytes.replace(TPVarRecord::UserId + 1, 4, QByteArray("J\xF6rg", 4));
    EXPECT_EQ(TPVarRecord(bytes).shortText(TPVarRecord::UserId), QStringLiteral("J\u00F6rg"));
}

TEST_F(ProjectVars, BlockCarriesTheVariablesToAnotherHolderOfTheSameBranch)
{
    tProjectVar writer(QStringLiteral("7"));
    // The block name is built from the argument, so holders given the same argument share one
    // block, whose length the test expects to be twice the record size.
    EXPECT_EQ(writer.ShareStr->MemName, QStringLiteral("Vyn_Global_Variable_File_7.PVR"));
    EXPECT_EQ(writer.ShareStr->MemLength, 2 * 6668);
    tProjectVar reader(QStringLiteral("7"));
    tProjectVar otherBranch(QStringLiteral("8"));

    // A block no unchained program has written reads as no user and no program.
    reader.CopyIn();
    EXPECT_EQ(reader.UserId, QString());
    EXPECT_EQ(reader.PgmNameWoExe, QString());

    fillAll(writer);
    // SavePvar writes this holder's record into the shared block, and the reader picks it up
    // through CopyIn while keeping its own ExePath.
    writer.SavePvar();
    reader.ExePath = QStringLiteral("/opt/reader/");
    reader.CopyIn();
    EXPECT_EQ(carried(reader), carried(writer));
    EXPECT_EQ(reader.ExePath, QStringLiteral("/opt/reader/"));

    // A holder given a different argument uses a different block and still sees nothing.
    otherBranch.CopyIn();
    EXPECT_EQ(otherBranch.UserId, QString());
}

TEST_F(ProjectVars, SavingAnnouncesTheWriteWithTheApplicationWindow)
{
    bus::Window* application = bus::applicationWindow();
    ASSERT_NE(application, nullptr);
    QList<bus::Message> seen;
    // Only refresh messages are recorded; other traffic through the bus hook is ignored.
    bus::setMessageHook([&](bus::Window*, const bus::Message& message) {
        if (message.id == msgRefreshShareData)
            seen.append(message);
    });
    tProjectVar pv(QStringLiteral("announce"));
    pv.SavePvar();
    // The announcement may arrive through the event loop, so events are pumped until one is seen
    // or the 20000 wait runs out.
    EXPECT_TRUE(waits::pumpUntil([&] { return !seen.isEmpty(); }, 20000));
    // The hook is cleared before the ASSERT, so a failure cannot leave it capturing messages for
    // later tests.
    bus::setMessageHook({});
    ASSERT_FALSE(seen.isEmpty());
    // The message carries 0 in wParam and the application window's handle in lParam.
    EXPECT_EQ(seen.first().wParam, 0);
    EXPECT_EQ(seen.first().lParam, qint64(application->handle()));
}

// A block too small for the record (made by a program that asked for less) would put the
// record's end outside it: it is an error, and the block is left as it was.
TEST_F(ProjectVars, ABlockMadeSmallerByAnotherProgramIsAnError)
{
    // 100 characters: a value area of 200 bytes, well short of the record.
    TShareStr small(tProjectVar::blockName(QStringLiteral("small")), 100);
    // A snapshot of the block taken before the constructor tries to use it, to show afterwards
    // that nothing was written.
    QByteArray before;
    small.GetValue(before);
    try {
        // Constructing a holder with the same name must throw rather than use the small block.
        tProjectVar pv(QStringLiteral("small"));
        ADD_FAILURE() << "a block too small for the record was used";
    } catch (const std::runtime_error& error) {
        // The exact text is pinned, so any change to the constructor's message fails here.
        EXPECT_STREQ(error.what(), "Unable to create shared memory. Error #22.");
    }
    QByteArray after;
    small.GetValue(after);
    EXPECT_EQ(after, before);
}

TEST_F(ProjectVars, SystemFilesAreReadWhateverTheirLetterCase)
{
    const QString dir = makeTempDir();
    // The files on disk differ in letter case from the paths passed to LoadFromSystemFiles, so
    // each lookup must ignore case to find them.
    writeFile(dir + QStringLiteral("/mavosys.INI"), "[Branches]\r\nBrnID=42\r\n");
    writeFile(dir + QStringLiteral("/VERSION.ini"), "[Version]\r\nVersionNo=2016.003\r\nUpdateNo=12\r\n");
    writeFile(dir + QStringLiteral("/mavo.ini"), "[DATA]\r\nPath=/srv/data/\r\n");

    ui::Script script;
    tProjectVar pv(QStringLiteral("load"));
    pv.LoadFromSystemFiles(dir + QStringLiteral("/MAVOSys.ini"), dir + QStringLiteral("/MAVO.ini"),
                           dir + QStringLiteral("/Version.ini"));
    EXPECT_EQ(pv.BrnID, 42);
    EXPECT_EQ(pv.Version, QStringLiteral("2016.003"));
    EXPECT_EQ(pv.UpdateNo, QStringLiteral("12"));
    // No message and no termination request, since every file was found.
    EXPECT_TRUE(script.texts().isEmpty());
    EXPECT_EQ(m_terminations, 0);
}

TEST_F(ProjectVars, IncompleteFilesGiveTheirDefaultsWithoutAMessage)
{
    const QString dir = makeTempDir();
    const QString sysVars = dir + QStringLiteral("/MAVOSys.ini");
    const QString version = dir + QStringLiteral("/Version.ini");
    writeFile(sysVars, "[Other]\r\nBrnID=5\r\n");
    const QString longVersion(300, QLatin1Char('9'));
    writeFile(version, "[VERSION]\r\nVersionNo=" + longVersion.toLatin1() + "\r\n");

    ui::Script script;
    tProjectVar pv(QStringLiteral("defaults"));
    // Set beforehand to show that BrnID outside its [Branches] section resets the field to 0
    // rather than keeping the old value.
    pv.BrnID = 77;
    pv.LoadFromSystemVars(sysVars);
    pv.LoadFromVersionVars(version);
    EXPECT_EQ(pv.BrnID, 0);
    // A 300-character VersionNo is cut to its first 255 characters, it is still found under
    // [VERSION], and an absent UpdateNo reads as "Error Reading".
    EXPECT_EQ(pv.Version, longVersion.left(255));
    EXPECT_EQ(pv.UpdateNo, QStringLiteral("Error Reading"));
    EXPECT_TRUE(script.texts().isEmpty());
    EXPECT_EQ(m_terminations, 0);
}

TEST_F(ProjectVars, EachMissingFileIsReportedAndTheOtherLoadersStillRun)
{
    const QString dir = makeTempDir();
    const QString sysVars = dir + QStringLiteral("/MAVOSys.ini");
    const QString mainIni = dir + QStringLiteral("/MAVO.ini");
    const QString version = dir + QStringLiteral("/Version.ini");

    ui::Script script;
    tProjectVar pv(QStringLiteral("missing"));
    // None of the three files exists. Each loader reports its own file and requests termination,
    // and because the hook lets execution continue, the messages come in the order system
    // variables, version, main.
    pv.LoadFromSystemFiles(sysVars, mainIni, version);
    EXPECT_EQ(
        script.texts(),
        (QStringList{QStringLiteral("Unable to locate System Variables\rini file:") + sysVars + QStringLiteral("\r")
                         + kRunSetup,
                     QStringLiteral("Unable to locate Version\rini file:") + version + QStringLiteral("\r") + kRunSetup,
                     QStringLiteral("Unable to locate Main\rini file:") + mainIni + QStringLiteral("\r") + kRunSetup}));
    EXPECT_EQ(m_terminations, 3);
    // Loading creates no file in the directory.
    EXPECT_TRUE(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ProjectVars, DataPathIsWrittenOnlyIntoAnExistingMainFile)
{
    const QString dir = makeTempDir();
    const QString mainIni = dir + QStringLiteral("/MAVO.INI");
    writeFile(mainIni, "; kept\r\n[Global]\r\nEmpSyncIdlTime=15\r\n[DATA]\r\nPath=/old/\r\n");

    ui::Script script;
    tProjectVar pv(QStringLiteral("save"));
    pv.DataPath = QStringLiteral("/srv/new/");
    // The path is passed in a different letter case from the file on disk; the existing file is
    // updated in place, keeping the comment and the other section.
    pv.SaveToMainIniFile(dir + QStringLiteral("/mavo.ini"));
    EXPECT_EQ(readFile(mainIni), QByteArray("; kept\r\n[Global]\r\nEmpSyncIdlTime=15\r\n[DATA]\r\nPath=/srv/new/\r\n"));
    // After the save the file has no read or write permission for group or others.
    EXPECT_EQ(QFileInfo(mainIni).permissions()
                  & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(script.texts().isEmpty());

    const QString missing = makeTempDir() + QStringLiteral("/MAVO.ini");
    // A main file that does not exist is reported just as a missing file is on load, requests
    // termination once, and is not created.
    pv.SaveToMainIniFile(missing);
    EXPECT_EQ(script.texts(), QStringList{QStringLiteral("Unable to locate Main\rini file:") + missing
                                          + QStringLiteral("\r") + kRunSetup});
    EXPECT_EQ(m_terminations, 1);
    EXPECT_FALSE(QFileInfo::exists(missing));

    // The hooks that take no part: nothing is checked, nothing is written.
    QString message = QStringLiteral("left over");
    // EditCheck accepts whatever message it is given.
    EXPECT_TRUE(pv.EditCheck(message));
    pv.SaveSystemVars(missing);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

} // namespace
