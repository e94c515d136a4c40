/*
 * Runs the suite's common start-up and owns the globals it fills. commonStartUpWith undoes any
 * earlier run through commonShutDown and fixes the StartUpContext, which the helpers read through
 * context(). It then registers the named messages, creates ProjectVar, ChainedList and
 * UsrAthConst, and hands over to SetGlobalVariables. That routine derives the folder and file
 * names from the program folder, checks that MAVO.INI can be read, runs ReadIniToGlb and makes
 * sure of the Temp folder. It then takes the project variables either from a chaining program or
 * from the system files. Every failure goes through requestTerminate, which sets
 * g_terminateRequested, so the start-up returns false whenever any step asked to end, even when no
 * exception was thrown.
 */
#include "settings/startup.h"

#include <exception>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "common/caution.h"
#include "common/datasets.h"
#include "common/launching.h"
#include "common/layout_keys.h"
#include "common/strings.h"
#include "common/translation.h"
#include "common/waits.h"
#include "platform/app/termination.h"
#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"
#include "settings/glb/files.h"
#include "settings/glb/global.h"
#include "settings/global_settings.h"
#include "settings/project_vars.h"
#include "settings/settings_table.h"
#include "settings/user_rights.h"

bool Chained = false;
QString BrnID;
std::unique_ptr<tProjectVar> ProjectVar;
std::unique_ptr<TzChainedList> ChainedList;
std::unique_ptr<TzUsrAthConst> UsrAthConst;

QString MainIniFileName;
QString TempFilesPath;
QString GlbLocalDataDir;
bool InDevelopment = false;
bool QuitSystem = false;

QString VynCallHandlerFormCaption;
QString VynActyHandlerFormCaption;
QString VynEmpHandlerFormCaption;
QString VynCallHandlerLogNamePrefix;
QString VynActyHandlerLogNamePrefix;
QString CwHnLogNamePrefix;

quint16 VYNRestore = 0;
quint16 VYNCloseConnection = 0;
quint16 VYNOpenConnection = 0;
quint16 VYNEndConnectionNow = 0;
quint16 VYNEndConnectionWait = 0;
quint16 VYNCloseActyHandler = 0;
quint16 VYNOpenActyHandler = 0;
quint16 VYNEndActyHandlerNow = 0;
quint16 VYNEndActyHandlerWait = 0;
quint16 VYNOpenEmpHandler = 0;
quint16 VYNEndEmpHandlerNow = 0;
quint16 VYNEndEmpHandlerWait = 0;
quint16 VYNCloseEmpHandler = 0;
quint16 VYNCloseCallHandler = 0;
quint16 VYNOpenCallHandler = 0;
quint16 VYNEndCallHandlerNow = 0;
quint16 VYNEndCallHandlerWait = 0;
quint16 msgCloseSystem = 0;
quint16 msgRestoreWind = 0;
quint16 msgReleaseResources = 0;

namespace {

// Pairs a message global with the name it is registered under; registerHandlerMessages writes each
// id through the pointer.
struct HandlerMessage {
    quint16* id;
    const char* name;
};

// In the order of registration.
const HandlerMessage kHandlerMessages[] = {
    {&VYNRestore, "KAJ_MAVO_Launch_Pgm_Restore"},
    {&VYNCloseConnection, "KAJ_MAVO_Close_Connection"},
    {&VYNOpenConnection, "KAJ_MAVO_Open_Connection"},
    {&VYNEndConnectionNow, "KAJ_MAVO_End_Connection_Now"},
    {&VYNEndConnectionWait, "KAJ_MAVO_End_Connection_Wait"},
    {&VYNCloseActyHandler, "KAJ_MAVO_Close_ActyHandler"},
    {&VYNOpenActyHandler, "KAJ_MAVO_Open_ActyHandler"},
    {&VYNEndActyHandlerNow, "KAJ_MAVO_End_ActyHandler_Now"},
    {&VYNEndActyHandlerWait, "KAJ_MAVO_End_ActyHandler_Wait"},
    {&VYNOpenEmpHandler, "KAJ_MAVO_Open_EmployeeHandler"},
    {&VYNEndEmpHandlerNow, "KAJ_MAVO_End_EmployeeHandler_Now"},
    {&VYNEndEmpHandlerWait, "KAJ_MAVO_End_EmployeeHandler_Wait"},
    {&VYNCloseEmpHandler, "KAJ_MAVO_Close_EmployeeHandler"},
    {&VYNCloseCallHandler, "KAJ_MAVO_Close_CallHandler"},
    {&VYNOpenCallHandler, "KAJ_MAVO_Open_CallHandler"},
    {&VYNEndCallHandlerNow, "KAJ_MAVO_End_CallHandler_Now"},
    {&VYNEndCallHandlerWait, "KAJ_MAVO_End_CallHandler_Wait"},
};

// At each start the obsolete key is deleted and RegPath is set to kLayoutKey.
const QString kObsoleteLayoutKey = QStringLiteral(R"(Software\KAJ\MAVO\ControlPanel\FormInfo\V2016.002)");
const QString kLayoutKey = QStringLiteral(R"(Software\KAJ\MAVO\ControlPanel\FormInfo\V2016.003)");
const QString kRestart = QStringLiteral(".. Restart application or/and Windows");

// g_context is filled once, by commonStartUpWith or lazily by context(), and g_contextSet tells
// which. g_terminateRequested is cleared at each start and becomes its result.
// g_shutDownRegistered keeps a repeated start-up from adding commonShutDown as a post routine
// twice.
settings::StartUpContext g_context;
bool g_contextSet = false;
std::function<void()> g_terminateHook;
bool g_terminateRequested = false;
bool g_shutDownRegistered = false;

// Routines called without a start-up, such as GetThisProgramExeWithParms, still get the running
// process's context, taken through processContext on first use.
const settings::StartUpContext& context()
{
    if (!g_contextSet) {
        g_context = settings::processContext();
        g_contextSet = true;
    }
    return g_context;
}

QString programFolder()
{
    // For example, a programPath of "/opt/mavo/mavo" gives "/opt/mavo/"; the trailing separator
    // lets callers append file names directly.
    return paths::withTrailingSlash(QFileInfo(context().programPath).absolutePath());
}

QString programFileName()
{
    return QFileInfo(context().programPath).fileName();
}

void registerStartUpMessages()
{
    msgCloseSystem = RegStr(QStringLiteral("KAJ VYN System Close"));
    // The name carries the full program path, so each installed copy of a program registers a
    // message of its own.
    msgRestoreWind = RegStr(QStringLiteral("KAJ VYN ShowWindow ") + context().programPath);
    msgReleaseResources = RegStr(QStringLiteral("KAJ VYN Release Resource"));
}

// Callers return right after this, because with a terminate hook set requestTerminate comes back
// and the start-up would otherwise go on.
void failStartUp(const QString& message)
{
    ui::showMessage(message);
    settings::requestTerminate();
}

// The unchained start's boxes come up with the normal cursor, not the start-up's hourglass.
void failUnchainedStartUp(const QString& message)
{
    const common::ScopedCursor normal(Qt::ArrowCursor);
    failStartUp(message);
}

// False when the start-up must stop: the folder is missing and was not (or could not be) made.
bool ensureTempFolder()
{
    if (paths::dirExists(TempFilesPath))
        return true;
    // The folder is made only when Caution returns true.
    if (Caution(QStringLiteral("Cannot Find Temporary Files Directory :") + TempFilesPath + QStringLiteral("\r")
                + QStringLiteral(".. Create ?"))) {
        // mkdir makes only the Temp level itself, inside the program folder.
        if (QDir().mkdir(paths::resolve(TempFilesPath)))
            return true;
        ui::showMessage(QStringLiteral("Cannot create Temporary Directory .. Exiting Appplication"));
    }
    // Reached both when the creation is declined and when it fails; the false result stops
    // SetGlobalVariables before the project variables are taken.
    settings::requestTerminate();
    return false;
}

// A chained start: the chaining program left its user and data folder in the block.
void GetPassedVariables()
{
    ProjectVar->CopyIn();
    ProjectVar->Passed = false;

    // A block counts as passed only when its UserId is not empty once control characters are
    // trimmed.
    ProjectVar->Passed = !strings::trimControls(ProjectVar->UserId).isEmpty();
    if (!ProjectVar->Passed) {
        // Stop here: a block nobody wrote carries no program name either, and one box says it.
        failStartUp(QStringLiteral("Unable to Pass data between modules\r") + kRestart);
        return;
    }
    // The passed program name must match this program's file name as UTrimEq compares them;
    // otherwise a single box shows both names, the passed user and the data path.
    if (UTrimEq(programFileName(), ProjectVar->PgmNameWoExe))
        return;
    failStartUp(QStringLiteral("Program Name error: Unable to Pass data between modules\rPassed Name: ")
                + ProjectVar->PgmNameWoExe + QStringLiteral("\r") + QStringLiteral("Application Name: ")
                + programFileName() + QStringLiteral("\r") + QStringLiteral("Passed User Id: ") + ProjectVar->UserId
                + QStringLiteral("\r") + QStringLiteral("Passed datapath: ") + ProjectVar->DataPath
                + QStringLiteral("\r") + kRestart);
}

// An unchained start: the data folder from MAVO.ini, the rest from the system files; the
// result goes to the block for programs started chained later.
void SetProjectVariables()
{
    if (!paths::fileExists(MainIniFileName)) {
        failUnchainedStartUp(QStringLiteral("Unable to locate Main\rini file:") + MainIniFileName + QStringLiteral("\r")
                             + QStringLiteral("Run setup to reinstall the program correctly."));
        return;
    }
    // The row supplies the section and key; the value gets "/" separators and is cut to
    // ShortTextMax so that it fits the block's record.
    const QString path = settings::readText(settings::key(settings::KeyId::DataPath), MainIniFileName);
    ProjectVar->DataPath = paths::fromWindows(path).left(TPVarRecord::ShortTextMax);
    // The comparison is made after conversion and truncation, so only a stored value of exactly
    // "ERROR" stops the start here.
    if (ProjectVar->DataPath == QLatin1String("ERROR")) {
        failUnchainedStartUp(QStringLiteral("Unable read System Data Path in\rini file:") + MainIniFileName
                             + QStringLiteral("\r") + QStringLiteral(".. This problem must be resolved ")
                             + QStringLiteral("before using the system !!!"));
        return;
    }

    // MAVOSys.ini is looked for in the data folder and Version.ini in the program folder; SavePvar
    // then stores the result for programs started chained later.
    const QString systemVarsFile = ProjectVar->DataPath + QStringLiteral("MAVOSys.ini");
    const QString versionFile = ProjectVar->ExePath + QStringLiteral("Version.ini");
    ProjectVar->LoadFromSystemFiles(systemVarsFile, MainIniFileName, versionFile);
    ProjectVar->SavePvar();
}

} // namespace

// ---- The start-up's routines ----------------------------------------------------------------

bool SeeIfChained()
{
    Chained = settings::isChained(context().arguments);
    return Chained;
}

QString GetBrnID()
{
    // Also sets Chained; branchIdFrom checks chaining again on its own, so the result does not
    // depend on that side effect.
    SeeIfChained();
    return settings::branchIdFrom(context().arguments);
}

void SetGlobalVariables()
{
    // The wait cursor covers the whole routine and is restored on every return.
    const common::ScopedCursor hourglass(Qt::WaitCursor);
    InDevelopment = false;
    // ProjectVar is normally created by commonStartUpWith; it is created here only when this
    // routine runs on its own.
    if (!ProjectVar)
        ProjectVar = std::make_unique<tProjectVar>(BrnID);

    const QString exeFolder = programFolder();
    ProjectVar->ExePath = exeFolder.left(TPVarRecord::ShortTextMax);
    SeeIfChained();

    GlbIDHandle.clear();
    GlbExePath = exeFolder;
    settings::setHandlerIdentities();
    // Both names are set before ReadIniToGlb, since settings::fileOf gives them as the rows'
    // files.
    MainIniName = GlbExePath + QStringLiteral("MAVO.INI");
    VersionIniName = GlbExePath + QStringLiteral("Version.INI");
    settings::registerHandlerMessages();
    QuitSystem = false;

    // A settings file that is there but cannot be read would leave every setting at its
    // default, and the boxes that followed would tell of a log folder or a data path instead
    // of the file: its own reason is given, and the start ends.
    if (const QString problem = ini::readProblem(MainIniName); !problem.isEmpty()) {
        failUnchainedStartUp(QStringLiteral("Unable to read Main\rini file:") + paths::resolve(MainIniName)
                             + QStringLiteral("\r") + problem + QStringLiteral("\r")
                             + QStringLiteral(".. This problem must be resolved ")
                             + QStringLiteral("before using the system !!!"));
        return;
    }
    ReadIniToGlb();

    // Names the same file as MainIniName, spelled "MAVO.ini"; SetProjectVariables checks for it
    // and reads the data path from it.
    MainIniFileName = ProjectVar->ExePath + QStringLiteral("MAVO") + QStringLiteral(".ini");
    TempFilesPath = ProjectVar->ExePath + QStringLiteral("Temp/");
    if (!ensureTempFolder())
        return;

    // A program running from the build's development folder gets user "ADMIN" and rights "Y".
    if (settings::isDevelopmentFolder(ProjectVar->ExePath, context().developmentFolder)) {
        InDevelopment = true;
        ProjectVar->UserId = QStringLiteral("ADMIN");
        ProjectVar->AuthStr = QStringLiteral("Y");
    }

    if (Chained)
        GetPassedVariables();
    else
        SetProjectVariables();

    // Runs even after GetPassedVariables or SetProjectVariables asked to terminate;
    // commonStartUpWith still reports that failure through g_terminateRequested.
    GlbLocalDataDir = ProjectVar->DataPath;
}

bus::WindowHandle GetEmpHandlerWinHD()
{
    // Exact class and caption; an empty caption names a window without one, not any window.
    const QString className = QString::fromLatin1(VynEmpHandlerFormClassName);
    // The first window that matches is returned; 0 stands for none.
    for (const bus::WindowInfo& window : bus::windows()) {
        if (window.className == className && window.caption == VynEmpHandlerFormCaption)
            return window.handle;
    }
    return 0;
}

bool IsEmpHandlerActive()
{
    return GetEmpHandlerWinHD() != 0;
}

bool BringEmpHandlerWindowToTop()
{
    const bus::WindowHandle window = GetEmpHandlerWinHD();
    if (window == 0)
        return false;
    // VYNRestore stays 0 until it is registered; registering it here lets the call work before the
    // start-up has run.
    if (VYNRestore == 0)
        settings::registerHandlerMessages();
    bus::postMessage(window, VYNRestore, 0, 0);
    delayMilSecs(500);
    bus::postMessage(window, VYNRestore, 0, 0);
    return true;
}

QString DblQuoteStr(const QString& s)
{
    // For example, a"b gives "a"b".
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString GetThisProgramExeWithParms()
{
    // The program's own path and arguments once, so a restarted program's command line does
    // not grow by one path at every restart, and any blank or quote survives the restarter.
    const settings::StartUpContext& ctx = context();
    // Element 0, the program as it was invoked, is dropped and replaced by the full programPath.
    return process::joinCommand(QStringList{ctx.programPath} + ctx.arguments.mid(1));
}

namespace settings {

bool isChained(const QStringList& arguments)
{
    // Element 0 is the program itself, so the search starts at 1.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (UTrimEq(arguments.at(i), QStringLiteral("/CHAINED")))
            return true;
    }
    return false;
}

QString branchIdFrom(const QStringList& arguments)
{
    if (!isChained(arguments))
        return {};
    const QString marker = QStringLiteral("/BRNID");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // Only the index comes from the uppercased copy, and the value is cut from the original
        // argument; for example, "x/brnid07" gives at = 1 and the result "07".
        const qsizetype at = strings::upperAscii(arguments.at(i)).indexOf(marker);
        if (at >= 0)
            return strings::trimControls(arguments.at(i).mid(at + marker.size()));
    }
    return {};
}

bool isDevelopmentFolder(const QString& exePath, const QString& developmentFolder)
{
    // Separators and the trailing one aside, the folders compare as the suite compares names
    // (UTrimEq): surrounding blanks and the letter case of a..z do not count.
    const auto normalised = [](const QString& path) {
        const QString trimmed = strings::trimControls(paths::fromWindows(path));
        // cleanPath folds "." and ".." and repeated separators, and the trailing slash makes
        // "/dev/mavo" and "/dev/mavo/" compare equal.
        return trimmed.isEmpty() ? trimmed : paths::withTrailingSlash(QDir::cleanPath(trimmed));
    };
    const QString folder = normalised(developmentFolder);
    // An empty or relative development folder never matches.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return false;
    return UTrimEq(normalised(exePath), folder);
}

StartUpContext processContext()
{
    StartUpContext ctx;
    ctx.programPath = paths::programPath();
    ctx.arguments = QCoreApplication::arguments();
    ctx.developmentFolder = QStringLiteral(MAVO_DEVELOPMENT_FOLDER);
    return ctx;
}

bool commonStartUp()
{
    return commonStartUpWith(processContext());
}

bool commonStartUpWith(const StartUpContext& startUpContext)
{
    // Shutting down first lets a second call start afresh with new objects and empty texts.
    commonShutDown();
    g_context = startUpContext;
    g_contextSet = true;
    g_terminateRequested = false;
    if (!g_shutDownRegistered) {
        // qAddPostRoutine runs commonShutDown when the application object is destroyed.
        qAddPostRoutine(commonShutDown);
        g_shutDownRegistered = true;
    }

    try {
        // The common routines' own messages come first, as they register theirs before this start-up.
        initDataMessages();
        registerStartUpMessages();
        BrnID = GetBrnID();
        ProjectVar = std::make_unique<tProjectVar>(BrnID);
        ChainedList = std::make_unique<TzChainedList>();
        UsrAthConst = std::make_unique<TzUsrAthConst>();

        try {
            // A failure to delete is swallowed, so that it cannot end the start-up.
            RegDeleteKey(kObsoleteLayoutKey);
        } catch (const std::exception&) {
            // The obsolete key may stay; nothing reads it.
        }
        RegPath = kLayoutKey;

        // Both are reset before the work begins; SetGlobalVariables then recomputes Chained from
        // the arguments.
        ProjectVar->Passed = false;
        Chained = false;
        SetGlobalVariables();
    } catch (const std::exception& error) {
        // Without its project variables the program cannot run: say why and end.
        ui::showError(QString::fromUtf8(error.what()));
        requestTerminate();
    }
    // True only when no step, thrown or not, called requestTerminate.
    return !g_terminateRequested;
}

void commonShutDown()
{
    // Frees the objects in the order the header promises, then empties the texts the start-up set.
    ChainedList.reset();
    UsrAthConst.reset();
    ProjectVar.reset();
    BrnID.clear();
    MainIniFileName.clear();
    TempFilesPath.clear();
    GlbLocalDataDir.clear();
    VynCallHandlerFormCaption.clear();
    VynActyHandlerFormCaption.clear();
    VynEmpHandlerFormCaption.clear();
    VynCallHandlerLogNamePrefix.clear();
    VynActyHandlerLogNamePrefix.clear();
    CwHnLogNamePrefix.clear();
}

void requestTerminate()
{
    g_terminateRequested = true;
    // Tests install a hook so that the process is not ended.
    if (g_terminateHook)
        g_terminateHook();
    else
        app::terminate();
}

void setTerminateHook(std::function<void()> hook)
{
    g_terminateHook = std::move(hook);
}

void setHandlerIdentities()
{
    // _zS gives the translated text; GetEmpHandlerWinHD compares the translated caption exactly.
    VynCallHandlerFormCaption = _zS(QStringLiteral("MAVO - ULEX WEB Handler"));
    VynActyHandlerFormCaption = _zS(QStringLiteral("MAVO - NUV Activity Handler"));
    VynEmpHandlerFormCaption = _zS(QStringLiteral("MAVO - Crewlink"));
    VynCallHandlerLogNamePrefix = QStringLiteral("UlHn");
    VynActyHandlerLogNamePrefix = QStringLiteral("AvHn");
    CwHnLogNamePrefix = QStringLiteral("CwHn");
}

void registerHandlerMessages()
{
    // Each RegStr result goes into its global in the table's order.
    for (const HandlerMessage& message : kHandlerMessages)
        *message.id = RegStr(QString::fromLatin1(message.name));
}

} // namespace settings
