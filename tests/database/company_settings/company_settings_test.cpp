/*
 * Drives the data module's reading of company settings (ReadInCompanyIniVars) and its variable
 * reset (InzVars) against a temporary host folder holding an nuvsys.ini and a one-row
 * TimeZoneMaster table. Each test writes the ini through nuvsys() and calls the module. It then
 * checks the critical-error messages the fixture collected, the Pvar_ values the module holds,
 * whether a TimeZoneCalc1 was built, and the shared schrtns state. schrtns::resetForTesting runs
 * around each test and inside loops, because that state outlives a single call. The last test
 * checks the early and late tolerances by classifying probe times against one shift.
 */
#include "tests/database/data_module/module_fixture.h"

#include "scheduling/employee_shifts.h"
#include "scheduling/schedule_routines.h"
#include "scheduling/time_zone_calc.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/database_setup.h"

#include <QFile>

#include <functional>
#include <stdexcept>

using moduletest::Message;
using moduletest::ModuleTest;

namespace {

// The dispatch office's zone in the host's zone table: five hours behind, region 1 summer time.
constexpr int kDispatchZone = 3;

// Builds an ini with CRLF line ends. The arguments fill StartDayOfWeek, VynlineSystem Enabled,
// TimeZones Enabled, DispatchTimeZone and DaylightSavingRegion; the other keys are fixed. The
// first .arg fills %1, so startDay goes into %1 and enabled into %2, even though enabled comes
// first in the parameter list. Region is passed as text so that a letter can be written.
QByteArray nuvsys(int enabled, int startDay, int timeZones, int dispatchZone, const char* region = "0")
{
    return QStringLiteral("[SCHEDULE]\r\nStartDayOfWeek=%1\r\nTimeInclusiveHrsCalc=1\r\n"
                          "[VynlineSystem]\r\nEnabled=%2\r\n"
                          "[TimeZones]\r\nEnabled=%3\r\nDispatchTimeZone=%4\r\nDaylightSavingRegion=%5\r\n"
                          "[Branches]\r\nEnabled=1\r\n"
                          "[VYN]\r\nSID=AC0001\r\nToken=tok-secret\r\nAuthTelNo=+15550100\r\n")
        .arg(startDay)
        .arg(enabled)
        .arg(timeZones)
        .arg(dispatchZone)
        .arg(QString::fromLatin1(region))
        .toUtf8();
}

// Adds to the module fixture a host TimeZoneMaster whose only row is kDispatchZone, so zone 3
// resolves and any other dispatch zone, such as 99, is unknown.
class CompanySettingsTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // Clears the schrtns globals so that isInitialised() starts false and shows only what this
        // test's calls set up.
        schrtns::resetForTesting();
        m_iniFile = m_host + QStringLiteral("nuvsys.ini");
        createTable(m_host, QStringLiteral("TimeZoneMaster"),
                    {{{QStringLiteral("TznID"), kDispatchZone},
                      {QStringLiteral("TznCode"), QStringLiteral("EST")},
                      {QStringLiteral("GmtOffsetSign"), QStringLiteral("-")},
                      {QStringLiteral("GmtOffset"), EncodeTime(5, 0, 0, 0)},
                      {QStringLiteral("DayLightSaving"), QStringLiteral("Y")}}});
    }

    void TearDown() override
    {
        schrtns::resetForTesting();
        ModuleTest::TearDown();
    }

    void writeIni(const QByteArray& content) { testing_support::writeFile(m_iniFile, content); }

    QString m_iniFile;
};

// The outcome of one call of FindShift on a single shift from 09:00 to 17:00.
qint16 classify(TzEmpoyeeShifts& shifts, bool checkIn, qint64 minutesFromReference)
{
    // Builds one shift from 09:00 to 17:00. The probe is minutesFromReference from the start for a
    // check-in, or from the end for a check-out, and the result is FindShift's code.
    const TDateTime start = EncodeDateTime(2024, 5, 6, 9, 0, 0, 0);
    const TDateTime end = EncodeDateTime(2024, 5, 6, 17, 0, 0, 0);
    // shifts is the module's EmpoyeeShifts, so it is cleared first to drop the shift left by the
    // previous probe.
    shifts.ClearShifts();
    shifts.SetIsCheckIn(checkIn);
    const qint32 i = shifts.AddShift();
    shifts.SetStartDateTime(i, start);
    shifts.SetEndDateTime(i, end);
    shifts.SetSchId(i, 1);
    qint16 code = -1;
    bool alternate = false;
    qint32 schId = 0;
    shifts.FindShift(IncMinute(checkIn ? start : end, minutesFromReference), code, alternate, schId);
    return code;
}

} // namespace

TEST_F(CompanySettingsTest, EveryRefusalIsOneCriticalErrorWithItsOwnText)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<QString()> expected;
    };
    const QString inFile = QStringLiteral("in NUV System Variables file : ");
    // Each case arranges one refusal from a clean start. When several conditions fail, only the
    // first the module checks is reported; Enabled=0 with StartDayOfWeek=0 gives only the VYN
    // message.
    const Case cases[] = {
        {"host folder missing", [this] { FirstCompanyDBPath = m_host + QStringLiteral("gone/"); },
         [this] {
             return QStringLiteral("NUV Database Data Directory: \"") + m_host
                    + QStringLiteral("gone/\" does not exist.");
         }},
        {"no host folder set", [this] { FirstCompanyDBPath.clear(); },
         [] { return QStringLiteral("NUV Database Data Directory: \"\" does not exist."); }},
        {"nuvsys.ini missing", [this] {},
         [this] {
             return QStringLiteral("NUV System Variables file: \"") + m_iniFile + QStringLiteral("\" does not exist.");
         }},
        {"call-in system off and start day zero: only the first is said", [this] { writeIni(nuvsys(0, 0, 1, 0)); },
         [this, inFile] { return QStringLiteral("VYN Not enabled") + inFile + m_iniFile; }},
        {"call-in system switch not 1", [this] { writeIni(nuvsys(2, 1, 0, 0)); },
         [this, inFile] { return QStringLiteral("VYN Not enabled") + inFile + m_iniFile; }},
        {"week start day zero", [this] { writeIni(nuvsys(1, 0, 0, 0)); },
         [this, inFile] { return QStringLiteral("Schedule Start Day is Zero") + inFile + m_iniFile; }},
        {"week start day missing", [this] { writeIni("[VynlineSystem]\r\nEnabled=1\r\n"); },
         [this, inFile] { return QStringLiteral("Schedule Start Day is Zero") + inFile + m_iniFile; }},
        {"week start day past Saturday", [this] { writeIni(nuvsys(1, 8, 0, 0)); },
         [this, inFile] {
             return QStringLiteral("Schedule Start Day is not a day of the week (1 to 7)") + inFile + m_iniFile;
         }},
        {"week start day beyond a signed 16-bit day", [this] { writeIni(nuvsys(1, 40000, 0, 0)); },
         [this, inFile] {
             // 40000 is refused with this range message, whereas -1 and 70000 throw
             // std::range_error in AWeekStartDayBeyondItsFieldIsARangeErrorNotAWrap.
             return QStringLiteral("Schedule Start Day is not a day of the week (1 to 7)") + inFile + m_iniFile;
         }},
        {"time zones without a dispatch zone", [this] { writeIni(nuvsys(1, 1, 1, 0)); },
         [this, inFile] {
             return QStringLiteral("Time Zones Enabled and Dispatch Time Zone is Zero") + inFile + m_iniFile;
         }},
        {"second company, whatever nuvsys.ini holds",
         [this] {
             writeIni(nuvsys(1, 1, 1, kDispatchZone));
             // The alternate company is refused even when every other setting is valid.
             GlbIsAltDatabaseEnabled = true;
         },
         [] { return QStringLiteral("Alternate Company not supported .. for now"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the ini, host path, alternate-company flag and captured messages, so a case
        // cannot inherit the previous case's arrangement.
        QFile::remove(m_iniFile);
        FirstCompanyDBPath = m_host;
        GlbIsAltDatabaseEnabled = false;
        m_messages.clear();
        c.arrange();

        EXPECT_FALSE(m_dm->ReadInCompanyIniVars());

        // Exactly one message of kind tgmsgDoCriticalError. A refusal also leaves no calculator
        // and leaves schrtns uninitialised.
        EXPECT_EQ(m_messages, (QList<Message>{{tgmsgDoCriticalError, c.expected()}}));
        EXPECT_FALSE(m_dm->TimeZoneCalc1);
        EXPECT_FALSE(schrtns::isInitialised());
    }
}

TEST_F(CompanySettingsTest, AcceptedSettingsAreHeldAndSetUpTheCalculations)
{
    struct Case {
        const char* name;
        int timeZones;
        int dispatchZone;
        const char* region;
        qint32 heldRegion;
        qint32 sysRegion; // the calculator's region: the dispatch zone's when time zones are on
    };
    // heldRegion is DaylightSavingRegion as the module holds it, with the letter "Y" read as 0.
    // sysRegion comes from the dispatch zone's row when time zones are on, so zone 3 gives 1
    // although the ini says 0.
    const Case cases[] = {
        {"time zones off with no dispatch zone", 0, 0, "2", 2, 2},
        {"region stored as a letter reads as 0", 0, 0, "Y", 0, 0},
        {"time zones on with a known dispatch zone", 1, kDispatchZone, "0", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset between cases, so isInitialised() shows that this case's call set it up.
        schrtns::resetForTesting();
        m_messages.clear();
        writeIni(nuvsys(1, 2, c.timeZones, c.dispatchZone, c.region));

        EXPECT_TRUE(m_dm->ReadInCompanyIniVars());

        EXPECT_TRUE(m_messages.isEmpty());
        EXPECT_EQ(m_dm->NUVDataDir, m_host);
        EXPECT_EQ(m_dm->Pvar_SchStartDow1, 2);
        EXPECT_TRUE(m_dm->PVar_TimeInclusiveHrsCalc1);
        EXPECT_TRUE(m_dm->Pvar_VYNEnabled1);
        EXPECT_EQ(m_dm->Pvar_TimeZonesEnabled1, c.timeZones == 1);
        EXPECT_EQ(m_dm->Pvar_DispatchTimeZone1, c.dispatchZone);
        EXPECT_EQ(m_dm->Pvar_DaylightSavingRegion1, c.heldRegion);
        EXPECT_TRUE(m_dm->Pvar_BranchesEnabled1);
        EXPECT_EQ(m_dm->Pvar_SID, "AC0001");
        EXPECT_EQ(m_dm->Pvar_Token, "tok-secret");
        EXPECT_EQ(m_dm->Pvar_AuthTelNo, "+15550100");
        ASSERT_TRUE(m_dm->TimeZoneCalc1);
        EXPECT_EQ(m_dm->TimeZoneCalc1->SysDaylightSavingRegion(), c.sysRegion);
        EXPECT_TRUE(schrtns::isInitialised());
        EXPECT_TRUE(schrtns::timeInclusiveHrsCalc());
        EXPECT_EQ(schrtns::schStartDow(), 2);
    }
}

TEST_F(CompanySettingsTest, AnUnknownDispatchZoneIsACriticalErrorThatLeavesTheResultTrue)
{
    writeIni(nuvsys(1, 1, 1, 99));

    // Unlike a refusal, the result stays true. The message text comes from the calculator, so only
    // its mention of 99 is pinned.
    EXPECT_TRUE(m_dm->ReadInCompanyIniVars());

    ASSERT_TRUE(m_dm->TimeZoneCalc1);
    const QString error = m_dm->TimeZoneCalc1->ErrorMsg();
    EXPECT_TRUE(error.contains(QStringLiteral("99"))) << error.toStdString();
    EXPECT_EQ(m_messages, (QList<Message>{{tgmsgDoCriticalError, error}}));
    EXPECT_TRUE(schrtns::isInitialised());
}

TEST_F(CompanySettingsTest, ATimeZoneTableThatCannotBeReadPassesItsTableErrorToTheCaller)
{
    // Time zones on and no TimeZoneMaster file: the calculator's table error is not a refusal
    // of the settings; the caller gets it with its status.
    QFile::remove(m_host + QStringLiteral("TimeZoneMaster.dat"));
    writeIni(nuvsys(1, 1, 1, kDispatchZone));
    // The missing table surfaces as a thrown tb::Error with StatusFileMissing, not as a message.
    // No messages are raised, schrtns stays uninitialised, and the read does not create the file.
    try {
        m_dm->ReadInCompanyIniVars();
        ADD_FAILURE() << "reading the settings must fail";
    } catch (const tb::Error& e) {
        EXPECT_EQ(e.status(), tb::StatusFileMissing) << e.message().toStdString();
    }
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_FALSE(schrtns::isInitialised());
    EXPECT_FALSE(QFile::exists(m_host + QStringLiteral("TimeZoneMaster.dat")));
}

TEST_F(CompanySettingsTest, EachCallReadsTheFileAgainAndReplacesTheCalculator)
{
    writeIni(nuvsys(1, 2, 0, 0, "2"));
    ASSERT_TRUE(m_dm->ReadInCompanyIniVars());
    ASSERT_TRUE(m_dm->TimeZoneCalc1);
    EXPECT_EQ(m_dm->TimeZoneCalc1->SysDaylightSavingRegion(), 2);

    // The customer switches time zones on and moves the week start.
    writeIni(nuvsys(1, 5, 1, kDispatchZone, "2"));
    ASSERT_TRUE(m_dm->ReadInCompanyIniVars());
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(m_dm->Pvar_SchStartDow1, 5);
    EXPECT_EQ(schrtns::schStartDow(), 5);
    EXPECT_EQ(m_dm->TimeZoneCalc1->SysDaylightSavingRegion(), 1); // the dispatch zone's region

    // A refusal afterwards keeps the settings read and the last calculator.
    writeIni(nuvsys(0, 5, 1, kDispatchZone, "2"));
    // The refusal still updates Pvar_VYNEnabled1 to the new false value, while the calculator from
    // the previous successful read remains.
    EXPECT_FALSE(m_dm->ReadInCompanyIniVars());
    EXPECT_FALSE(m_dm->Pvar_VYNEnabled1);
    EXPECT_TRUE(m_dm->TimeZoneCalc1);
}

TEST_F(CompanySettingsTest, AHostFolderWithoutItsTrailingSeparatorGetsOne)
{
    writeIni(nuvsys(1, 7, 0, 0));
    // Drops the trailing separator, so NUVDataDir must add it back to equal m_host.
    FirstCompanyDBPath = m_host.chopped(1);

    EXPECT_TRUE(m_dm->ReadInCompanyIniVars());

    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(m_dm->NUVDataDir, m_host);
    EXPECT_EQ(m_dm->Pvar_SchStartDow1, 7);
    EXPECT_EQ(schrtns::schStartDow(), 7);
}

TEST_F(CompanySettingsTest, AWeekStartDayBeyondItsFieldIsARangeErrorNotAWrap)
{
    // -1 and 70000 are expected to throw std::range_error and raise no critical error, unlike 8
    // and 40000, which are refused with a message.
    for (const int value : {-1, 70000}) {
        SCOPED_TRACE(value);
        schrtns::resetForTesting();
        m_messages.clear();
        writeIni(nuvsys(1, value, 0, 0));
        EXPECT_THROW(m_dm->ReadInCompanyIniVars(), std::range_error);
        EXPECT_TRUE(textsOf(tgmsgDoCriticalError).isEmpty());
        EXPECT_FALSE(schrtns::isInitialised());
    }
}

TEST_F(CompanySettingsTest, InzVarsHandsEachToleranceToItsOwnSetterAndRestartsThePeriods)
{
    struct Saved {
        int* global;
        int value;
    };
    // Gives each of the eight tolerance globals a distinct value, so a value passed to the wrong
    // setter shifts some probe result.
    const Saved tolerances[] = {
        {&GlbInsEarlyBeforeStartTime, 10}, {&GlbInsEarlyBeforeGraceTime, 20}, {&GlbInsLateAfterstartTime, 5},
        {&GlbInsLateAfterGraceTime, 7},    {&GlbOutsEarlyBeforeEndTime, 3},   {&GlbOutsEarlyBeforeGraceTime, 11},
        {&GlbOutsLateAfterEndTime, 13},    {&GlbOutsLateAfterGraceTime, 17},
    };
    QList<int> saved;
    for (const Saved& s : tolerances) {
        saved << *s.global;
        *s.global = s.value;
    }
    // Non-zero counters and a true flag, so the checks below show that InzVars resets them.
    m_dm->ReadTimesCounter = 4;
    m_dm->ReadFailTimesCounter = 5;
    m_dm->ReadSuccTimesCounter = 6;
    m_dm->CheckOnceIfVynEmpLEmpty = true;

    m_dm->InzVars();

    // The globals are restored right after InzVars and before any check, so a failing check does
    // not leave them changed for later tests.
    for (qsizetype i = 0; i < saved.size(); ++i)
        *tolerances[i].global = saved.at(i);

    EXPECT_EQ(m_dm->EndOfDayTime, EncodeTime(23, 59, 59, 999));
    EXPECT_EQ(m_dm->ReadTimesCounter, 0);
    EXPECT_EQ(m_dm->ReadFailTimesCounter, 0);
    EXPECT_EQ(m_dm->ReadSuccTimesCounter, 0);
    // Both period timestamps restart at m_now.
    EXPECT_EQ(m_dm->LastTimeClosedTables, m_now);
    EXPECT_EQ(m_dm->LastTimeSyncEmpFiles, m_now);
    EXPECT_FALSE(m_dm->CheckOnceIfVynEmpLEmpty);

    // Each window edge shows one tolerance: check-in early 30..10 before the start, on time to
    // 5 after, late to 12 after; check-out early 14..3 before the end, on time to 13 after,
    // late to 30 after.
    struct Probe {
        bool checkIn;
        qint64 minutes;
        qint16 code;
    };
    // The window edges are sums of the tolerances set above. Early check-in starts 10+20=30
    // minutes before, late check-in ends 5+7=12 after, early check-out starts 3+11=14 before, and
    // late check-out ends 13+17=30 after. Codes are 15, 16 and 17 for early, on-time and late
    // check-in, 18, 19 and 20 for check-out, and 0 outside every window.
    const Probe probes[] = {
        {true, -31, 0},  {true, -30, 15}, {true, -11, 15}, {true, -10, 16},  {true, 5, 16},   {true, 6, 17},
        {true, 12, 17},  {true, 13, 0},   {false, -15, 0}, {false, -14, 18}, {false, -4, 18}, {false, -3, 19},
        {false, 13, 19}, {false, 14, 20}, {false, 30, 20}, {false, 31, 0},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(p.checkIn ? "in" : "out").arg(p.minutes).toStdString());
        EXPECT_EQ(classify(*m_dm->EmpoyeeShifts, p.checkIn, p.minutes), p.code);
    }
}
