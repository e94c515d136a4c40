// The start-up inside the test process: command-line routines, the Temp folder question,
// development mode, the registered names and the handler-window routines.
#include "settings/startup.h"
#include "tests/settings/startup/startup_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include "common/layout.h"
#include "common/share_str.h"
#include "platform/bus/bus.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "settings/glb/files.h"
#include "settings/glb/global.h"
#include "settings/project_vars.h"
#include "settings/user_rights.h"

using startuptest::Install;
using startuptest::makeInstall;

namespace {

// Start-ups run here with a program path of the test's choosing; requests to end the program
// are counted instead of ending the test.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each request to end the program is counted instead of ending the test process.
        settings::setTerminateHook([this] { ++m_terminations; });
    }
    void TearDown() override
    {
        // Runs even when a test fails partway, so the next test starts without this one's objects.
        settings::commonShutDown();
        settings::setTerminateHook({});
    }

    bool start(const Install& install, const QStringList& arguments = {}, const QString& developmentFolder = {})
    {
        settings::StartUpContext context;
        context.programPath = install.program;
        // As on a real command line, the first argument is the program path. An empty
        // developmentFolder means none is configured.
        context.arguments = QStringList{install.program} + arguments;
        context.developmentFolder = developmentFolder;
        return settings::commonStartUpWith(context);
    }

    int m_terminations = 0;
};

QString tempQuestion(const Install& install)
{
    return QStringLiteral("Cannot Find Temporary Files Directory :") + install.programDir
           + QStringLiteral("Temp/\r.. Create ?");
}

TEST(StartUpCommandLine, ChainedAndBranchIdentifier)
{
    const struct {
        const char* name;
        QStringList arguments; // after the program
        bool chained;
        QString branch;
    } cases[] = {
        {"none", {}, false, {}},
        {"chained", {QStringLiteral("/CHAINED")}, true, {}},
        {"lowerCase", {QStringLiteral("/chained")}, true, {}},
        {"blanksInOneParameter", {QStringLiteral("  /CHAINED ")}, true, {}},
        {"furtherLetters", {QStringLiteral("/CHAINEDX")}, false, {}},
        {"branchInSameParameter", {QStringLiteral("/CHAINED/BRNID5")}, false, {}},
        {"branchWithoutChained", {QStringLiteral("/BRNID12")}, false, {}},
        {"branch", {QStringLiteral("/CHAINED"), QStringLiteral("/BRNID12")}, true, QStringLiteral("12")},
        {"branchAnyCaseWithBlanks",
         {QStringLiteral("/brnid 12 "), QStringLiteral("/Chained")},
         true,
         QStringLiteral("12")},
        {"branchInsideParameter", {QStringLiteral("/CHAINED"), QStringLiteral("x/BrnId7")}, true, QStringLiteral("7")},
        {"firstBranchCounts",
         {QStringLiteral("/CHAINED"), QStringLiteral("/BRNID1"), QStringLiteral("/BRNID2")},
         true,
         QStringLiteral("1")},
        {"emptyBranch", {QStringLiteral("/CHAINED"), QStringLiteral("/BRNID")}, true, {}},
    };
    // Read from these cases: /CHAINED counts only as a whole parameter, in any case and once
    // trimmed of blanks. /BRNID may appear anywhere inside a parameter, its value is trimmed, and
    // the first one wins. A branch is given only when the start is chained, and an empty value
    // gives no branch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The program path itself is never a parameter, whatever it contains.
        const QStringList arguments = QStringList{QStringLiteral("/CHAINED/brnid9/XVynEd")} + c.arguments;
        EXPECT_EQ(settings::isChained(arguments), c.chained);
        EXPECT_EQ(settings::branchIdFrom(arguments), c.branch);
    }
}

TEST_F(StartUp, ChainedStartTakesItsBranchBlockFromTheCommandLine)
{
    const Install install = makeInstall(QStringLiteral("XVynEd"), false);
    // The chaining program of branch 12 hands over its user.
    tProjectVar chaining(QStringLiteral("12"));
    chaining.PgmNameWoExe = QStringLiteral("XVynEd");
    chaining.UserId = QStringLiteral("JSMITH");
    chaining.DataPath = install.dataDir;
    chaining.SavePvar();

    ui::Script script;
    // The branch parameter has a blank before its value, and the value is trimmed to "12".
    EXPECT_TRUE(start(install, {QStringLiteral("/CHAINED"), QStringLiteral("/BRNID 12")}));
    EXPECT_TRUE(Chained);
    EXPECT_EQ(BrnID, QStringLiteral("12"));
    EXPECT_EQ(ProjectVar->ShareStr->MemName, QStringLiteral("Vyn_Global_Variable_File_12.PVR"));
    EXPECT_TRUE(ProjectVar->Passed);
    EXPECT_EQ(ProjectVar->UserId, QStringLiteral("JSMITH"));
    EXPECT_EQ(GlbLocalDataDir, install.dataDir);
    // The script answers nothing, so an empty list of texts means no box was shown.
    EXPECT_TRUE(script.texts().isEmpty());
    EXPECT_EQ(m_terminations, 0);
}

TEST_F(StartUp, UnchainedStartSetsTheGlobalsAndRetiresTheOldLayoutKey)
{
    // The layout key of the previous version. Because Version.ini gives 2016.003, the start-up
    // removes the V2016.002 key and points RegPath at the new one.
    const QString obsolete = QStringLiteral(R"(Software\KAJ\MAVO\ControlPanel\FormInfo\V2016.002\MainForm)");
    {
        registry::Registry registry;
        ASSERT_TRUE(registry.openKey(obsolete, true));
        registry.writeInteger(QStringLiteral("NeedSaveStatus"), 1);
    }
    const Install install = makeInstall(QStringLiteral("Teamlink"), false);

    ui::Script script;
    // A parameter that is not a switch leaves the start unchained and without a branch.
    EXPECT_TRUE(start(install, {QStringLiteral("http://ulex.example/api")}));
    EXPECT_TRUE(script.texts().isEmpty());
    EXPECT_EQ(m_terminations, 0);

    EXPECT_FALSE(Chained);
    EXPECT_EQ(BrnID, QString());
    EXPECT_FALSE(InDevelopment);
    EXPECT_FALSE(QuitSystem);
    EXPECT_EQ(GlbExePath, install.programDir);
    EXPECT_EQ(MainIniName, install.programDir + QStringLiteral("MAVO.INI"));
    EXPECT_EQ(VersionIniName, install.programDir + QStringLiteral("Version.INI"));
    EXPECT_EQ(MainIniFileName, install.programDir + QStringLiteral("MAVO.ini"));
    EXPECT_EQ(TempFilesPath, install.programDir + QStringLiteral("Temp/"));
    EXPECT_EQ(GlbEmpSyncIdlTime, 20); // the settings were read from the file on disk
    EXPECT_EQ(ProjectVar->ExePath, install.programDir);
    EXPECT_EQ(ProjectVar->DataPath, install.dataDir);
    EXPECT_EQ(GlbLocalDataDir, install.dataDir);
    EXPECT_EQ(ProjectVar->BrnID, 42);
    EXPECT_EQ(ProjectVar->Version, QStringLiteral("2016.003"));
    EXPECT_EQ(ProjectVar->UpdateNo, QStringLiteral("12"));
    EXPECT_FALSE(ProjectVar->Passed);
    EXPECT_EQ(ProjectVar->UserId, QString());
    ASSERT_TRUE(ChainedList);
    ASSERT_TRUE(UsrAthConst);
    EXPECT_EQ(UsrAthConst->Count(), 0);

    EXPECT_EQ(RegPath, QStringLiteral(R"(Software\KAJ\MAVO\ControlPanel\FormInfo\V2016.003)"));
    EXPECT_FALSE(
        registry::Registry().keyExists(QStringLiteral(R"(Software\KAJ\MAVO\ControlPanel\FormInfo\V2016.002)")));

    // The variables went to the block for programs started chained later.
    tProjectVar reader{QString()};
    reader.CopyIn();
    EXPECT_EQ(reader.DataPath, install.dataDir);
    EXPECT_EQ(reader.BrnID, 42);

    // The start-up's undoing frees the objects and empties its texts.
    settings::commonShutDown();
    EXPECT_FALSE(ProjectVar);
    EXPECT_FALSE(ChainedList);
    EXPECT_FALSE(UsrAthConst);
    EXPECT_EQ(GlbLocalDataDir, QString());
}

TEST_F(StartUp, MessagesAndHandlerIdentitiesAreRegistered)
{
    const Install install = makeInstall(QStringLiteral("MAVO"), false);
    ui::Script script;
    ASSERT_TRUE(start(install));

    const struct {
        quint16 id;
        QString name;
    } messages[] = {
        {VYNRestore, QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore")},
        {VYNCloseConnection, QStringLiteral("KAJ_MAVO_Close_Connection")},
        {VYNOpenConnection, QStringLiteral("KAJ_MAVO_Open_Connection")},
        {VYNEndConnectionNow, QStringLiteral("KAJ_MAVO_End_Connection_Now")},
        {VYNEndConnectionWait, QStringLiteral("KAJ_MAVO_End_Connection_Wait")},
        {VYNCloseActyHandler, QStringLiteral("KAJ_MAVO_Close_ActyHandler")},
        {VYNOpenActyHandler, QStringLiteral("KAJ_MAVO_Open_ActyHandler")},
        {VYNEndActyHandlerNow, QStringLiteral("KAJ_MAVO_End_ActyHandler_Now")},
        {VYNEndActyHandlerWait, QStringLiteral("KAJ_MAVO_End_ActyHandler_Wait")},
        {VYNOpenEmpHandler, QStringLiteral("KAJ_MAVO_Open_EmployeeHandler")},
        {VYNEndEmpHandlerNow, QStringLiteral("KAJ_MAVO_End_EmployeeHandler_Now")},
        {VYNEndEmpHandlerWait, QStringLiteral("KAJ_MAVO_End_EmployeeHandler_Wait")},
        {VYNCloseEmpHandler, QStringLiteral("KAJ_MAVO_Close_EmployeeHandler")},
        {VYNCloseCallHandler, QStringLiteral("KAJ_MAVO_Close_CallHandler")},
        {VYNOpenCallHandler, QStringLiteral("KAJ_MAVO_Open_CallHandler")},
        {VYNEndCallHandlerNow, QStringLiteral("KAJ_MAVO_End_CallHandler_Now")},
        {VYNEndCallHandlerWait, QStringLiteral("KAJ_MAVO_End_CallHandler_Wait")},
        {msgCloseSystem, QStringLiteral("KAJ VYN System Close")},
        {msgRestoreWind, QStringLiteral("KAJ VYN ShowWindow ") + install.program},
        {msgReleaseResources, QStringLiteral("KAJ VYN Release Resource")},
    };
    QSet<quint16> ids;
    for (const auto& m : messages) {
        SCOPED_TRACE(m.name.toStdString());
        // Zero would mean the name was never registered.
        EXPECT_NE(m.id, 0);
        EXPECT_EQ(bus::messageName(m.id), m.name);
        ids.insert(m.id);
    }
    // 20 entries and 20 distinct ids: no two names share a message.
    EXPECT_EQ(ids.size(), 20);

    EXPECT_EQ(VynCallHandlerFormCaption, QStringLiteral("MAVO - ULEX WEB Handler"));
    EXPECT_EQ(VynActyHandlerFormCaption, QStringLiteral("MAVO - NUV Activity Handler"));
    EXPECT_EQ(VynEmpHandlerFormCaption, QStringLiteral("MAVO - Crewlink"));
    EXPECT_EQ(VynCallHandlerLogNamePrefix, QStringLiteral("UlHn"));
    EXPECT_EQ(VynActyHandlerLogNamePrefix, QStringLiteral("AvHn"));
    EXPECT_EQ(CwHnLogNamePrefix, QStringLiteral("CwHn"));
}

TEST_F(StartUp, MissingTempFolderIsCreatedOnlyWhenTheUserAgrees)
{
    const struct {
        const char* name;
        ui::Button answer;
        bool tempIsAFile; // a file of that name keeps the folder from being made
        bool goesOn;
        QStringList extraTexts;
    } cases[] = {
        {"declined", ui::No, false, false, {}},
        {"accepted", ui::Yes, false, true, {}},
        {"cannotCreate",
         ui::Yes,
         true,
         false,
         {QStringLiteral("Cannot create Temporary Directory .. Exiting Appplication")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Install install = makeInstall(QStringLiteral("XVynEd"), false);
        QDir(install.programDir).rmdir(QStringLiteral("Temp"));
        // A file named Temp keeps the folder from being created even after the user agrees.
        if (c.tempIsAFile)
            testing_support::writeFile(install.programDir + QStringLiteral("Temp"), "not a folder");
        m_terminations = 0;

        ui::Script script;
        script.answer(c.answer);
        EXPECT_EQ(start(install), c.goesOn);
        EXPECT_EQ(script.texts(), QStringList{tempQuestion(install)} + c.extraTexts);
        // The question always offers Yes and No.
        EXPECT_EQ(script.requests().first().buttons, unsigned(ui::Yes | ui::No));
        EXPECT_EQ(m_terminations, c.goesOn ? 0 : 1);
        EXPECT_EQ(QFileInfo(install.programDir + QStringLiteral("Temp")).isDir(),
                  c.answer == ui::Yes && !c.tempIsAFile);
        if (c.goesOn) {
            EXPECT_EQ(GlbLocalDataDir, install.dataDir);
        } else {
            // Stopped before the project variables were taken: nothing read, nothing shared.
            EXPECT_EQ(ProjectVar->DataPath, QString());
            EXPECT_EQ(GlbLocalDataDir, QString());
            // Reads the raw shared block to show that a stopped start saved no variables into it.
            QByteArray block;
            ProjectVar->ShareStr->GetValue(block);
            EXPECT_EQ(block.left(4), QByteArray("#\0#\0", 4));
        }
        settings::commonShutDown();
    }
}

TEST_F(StartUp, DevelopmentModeOnlyInTheBuildsDevelopmentFolder)
{
    const Install install = makeInstall(QStringLiteral("XVynEd"), false);
    // This creates the upper-cased folder, with its Temp, so that start-up succeeds in every case.
    // The folder comparison itself ignores letter case, a trailing slash and surrounding blanks.
    const QString upperCased = install.root + QStringLiteral("/PROG/");
    QDir().mkpath(upperCased + QStringLiteral("Temp"));
    const struct {
        const char* name;
        QString developmentFolder;
        bool development;
    } cases[] = {
        {"noFolderConfigured", {}, false},
        {"programFolder", install.programDir, true},
        {"withoutTrailingSlash", install.root + QStringLiteral("/prog"), true},
        {"otherLetterCase", upperCased, true},
        {"surroundedByBlanks", QStringLiteral("  ") + install.programDir + QStringLiteral(" "), true},
        {"otherFolder", install.dataDir, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Script script;
        EXPECT_TRUE(start(install, {}, c.developmentFolder));
        EXPECT_EQ(InDevelopment, c.development);
        // In development, an unchained start gives the user ADMIN with rights "Y".
        EXPECT_EQ(ProjectVar->UserId, c.development ? QStringLiteral("ADMIN") : QString());
        EXPECT_EQ(ProjectVar->AuthStr, c.development ? QStringLiteral("Y") : QString());
        settings::commonShutDown();
    }

    // This build names no development folder, so the programs never grant the user.
    EXPECT_EQ(settings::processContext().developmentFolder, QStringLiteral(MAVO_DEVELOPMENT_FOLDER));
    // An empty configured folder never matches.
    EXPECT_FALSE(settings::isDevelopmentFolder(install.programDir, QString()));
    // A relative path is refused even when it names itself.
    EXPECT_FALSE(settings::isDevelopmentFolder(QStringLiteral("prog/"), QStringLiteral("prog/")));
}

TEST_F(StartUp, ChainedStartInTheDevelopmentFolderTakesThePassedUser)
{
    const Install install = makeInstall(QStringLiteral("XVynEd"), false);
    // The default block, which a chained start without /BRNID reads.
    tProjectVar chaining{QString()};
    chaining.PgmNameWoExe = QStringLiteral("XVynEd");
    chaining.UserId = QStringLiteral("JSMITH");
    chaining.AuthStr = QStringLiteral("N");
    chaining.SavePvar();

    ui::Script script;
    EXPECT_TRUE(start(install, {QStringLiteral("/CHAINED")}, install.programDir));
    EXPECT_TRUE(InDevelopment);
    EXPECT_EQ(ProjectVar->UserId, QStringLiteral("JSMITH"));
    // A chained start in the development folder keeps the passed user and rights instead of
    // granting ADMIN.
    EXPECT_EQ(ProjectVar->AuthStr, QStringLiteral("N"));
}

TEST_F(StartUp, ABlockThatCannotBeHadEndsTheStartWithItsReason)
{
    // A runtime folder whose block folder others may enter is refused by the shared memory.
    const QString runtime = testing_support::makeTempDir();
    QDir().mkpath(runtime + QStringLiteral("/mavo-shm"));
    // The folder is opened to group and others, which the shared memory refuses.
    QFile::setPermissions(runtime + QStringLiteral("/mavo-shm"), QFile::Permissions(0x7777));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const Install install = makeInstall(QStringLiteral("XVynEd"), false);

    ui::Script script;
    const bool started = start(install);
    // Restored right after the start and before the checks, so later tests use the real runtime
    // folder.
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_FALSE(started);
    EXPECT_EQ(script.texts(),
              QStringList{QStringLiteral("Unable to create shared memory. Error #13.\rThe folder %1/mavo-shm is not "
                                         "private to this user: group or others have access to it (mode 777; it "
                                         "must be 700)")
                              .arg(runtime)});
    EXPECT_EQ(m_terminations, 1);
}

TEST_F(StartUp, RestartCommandIsTheProgramAndItsOwnArgumentsOnce)
{
    Install install = makeInstall(QStringLiteral("Teamlink"), false);
    // A blank in the program path and quotes in an argument test the quoting of the rebuilt
    // command.
    install.program = install.programDir + QStringLiteral("my progs/Teamlink");
    const QStringList arguments = {QStringLiteral("http://ulex.example/api?a=1"), QStringLiteral("say \"hi\" now")};
    ui::Script script;
    start(install, arguments);

    const QString command = GetThisProgramExeWithParms();
    // Splitting the command must give back the program and its arguments exactly once each.
    EXPECT_EQ(process::splitCommand(command), QStringList{install.program} + arguments);
    // A second call returns the same command, so the arguments are not appended again.
    EXPECT_EQ(GetThisProgramExeWithParms(), command);

    // The text is wrapped in double quotes with the inner quotes left as they are; an empty string
    // becomes "".
    EXPECT_EQ(DblQuoteStr(QStringLiteral("a \"b\" c")), QStringLiteral("\"a \"b\" c\""));
    EXPECT_EQ(DblQuoteStr(QString()), QStringLiteral("\"\""));
}

// Another program's window on the bus, in a process of its own.
class HandlerPeer {
public:
    HandlerPeer(const QString& className, const QString& caption)
    {
        m_process.start(testing_support::helperProgram(QStringLiteral("startup_handler_peer")), {className, caption});
        EXPECT_TRUE(m_process.waitForStarted(30000));
        const QString ready = readLine();
        EXPECT_TRUE(ready.startsWith(QStringLiteral("READY "))) << ready.toStdString();
        // The handle is the number after "READY ". A missing or wrong line already failed the
        // check above, and it leaves 0 here.
        handle = ready.mid(6).toULongLong();
    }
    ~HandlerPeer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // Reached only when `finish` was not, for example after a failed assertion.
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    // Ends the peer with a message of its own and gives every message it saw, in order.
    QStringList finish()
    {
        // The same name the peer registered, so both processes get the same id.
        const quint16 quit = bus::registerMessage(QStringLiteral("Startup Test Peer Quit"));
        EXPECT_TRUE(bus::postMessage(handle, quit, 0, 0));
        EXPECT_TRUE(m_process.waitForFinished(30000));
        // The peer prints each message before acting on it, so its output ends with the quit line.
        return QString::fromUtf8(m_process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bus::WindowHandle handle = 0;

private:
    QString readLine()
    {
        while (!m_process.canReadLine()) {
            // After 30 s without output it gives an empty string, which then fails the READY
            // check.
            if (!m_process.waitForReadyRead(30000))
                return {};
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
};

TEST(HandlerWindow, WithoutTeamlinksWindowNothingIsPosted)
{
    // Only the handler identities and messages are set up, without a full start-up.
    settings::setHandlerIdentities();
    settings::registerHandlerMessages();
    // Same class, another caption: not Teamlink's window.
    HandlerPeer other(QString::fromLatin1(VynEmpHandlerFormClassName), QStringLiteral("MAVO - Crewlink (old)"));
    // The window is found by its class and exact caption, so a different caption finds nothing,
    // and nothing reaches the peer except the quit.
    EXPECT_EQ(GetEmpHandlerWinHD(), 0u);
    EXPECT_FALSE(IsEmpHandlerActive());
    EXPECT_FALSE(BringEmpHandlerWindowToTop());
    EXPECT_EQ(other.finish(), QStringList{QStringLiteral("MSG Startup Test Peer Quit 0 0")});
}

TEST(HandlerWindow, TeamlinksWindowIsAskedToRestoreTwice)
{
    settings::setHandlerIdentities();
    settings::registerHandlerMessages();
    HandlerPeer teamlink(QString::fromLatin1(VynEmpHandlerFormClassName), QStringLiteral("MAVO - Crewlink"));
    EXPECT_EQ(GetEmpHandlerWinHD(), teamlink.handle);
    EXPECT_TRUE(IsEmpHandlerActive());
    EXPECT_TRUE(BringEmpHandlerWindowToTop());
    // The checks above delivered KAJ_MAVO_Launch_Pgm_Restore twice, with zero parameters, before
    // the quit.
    EXPECT_EQ(teamlink.finish(), (QStringList{QStringLiteral("MSG KAJ_MAVO_Launch_Pgm_Restore 0 0"),
                                              QStringLiteral("MSG KAJ_MAVO_Launch_Pgm_Restore 0 0"),
                                              QStringLiteral("MSG Startup Test Peer Quit 0 0")}));
}

} // namespace
