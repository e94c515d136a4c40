#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "platform/bus/bus.h"

class TzChainedList;
class TzUsrAthConst;
class tProjectVar;

// The common start-up of MAVO, Teamlink and XVynEd: it registers the system's
// named messages, reads the branch identifier from the command line, creates the program-wide
// objects, reads every setting, makes sure of the Temp folder and takes the project variables
// from the system files or from a chaining program.
//
// A program calls settings::commonStartUp() once, after the common library's own start-up
// (translation, data messages) and before it creates its first window, and runs its body only
// when the result is true. A failed start shows its message and asks the application to end;
// it never writes a file.

// ---- Globals set by the start-up (they live until the program ends) -------------------------

extern bool Chained;  // "/CHAINED" is a parameter
extern QString BrnID; // text after "/BRNID", only when chained
extern std::unique_ptr<tProjectVar> ProjectVar;
extern std::unique_ptr<TzChainedList> ChainedList;
extern std::unique_ptr<TzUsrAthConst> UsrAthConst; // created empty, never loaded

extern QString MainIniFileName; // ProjectVar->ExePath + "MAVO.ini"
extern QString TempFilesPath;   // ProjectVar->ExePath + "Temp/"
extern QString GlbLocalDataDir; // ProjectVar->DataPath after the start-up
extern bool InDevelopment;
extern bool QuitSystem; // set by the second-instance tests of Teamlink and MAVO

// Handler identities: a handler runs while a window of its class with its caption exists.
// The captions are translated when the start-up runs.
inline constexpr char VynCallHandlerFormClassName[] = "TVYNCallHandlerMainForm";
inline constexpr char VynActyHandlerFormClassName[] = "TVYNActyHandlerMainForm";
inline constexpr char VynEmpHandlerFormClassName[] = "TEmpHandlerMainForm";
extern QString VynCallHandlerFormCaption;   // "MAVO - ULEX WEB Handler"
extern QString VynActyHandlerFormCaption;   // "MAVO - NUV Activity Handler"
extern QString VynEmpHandlerFormCaption;    // "MAVO - Crewlink"
extern QString VynCallHandlerLogNamePrefix; // "UlHn"
extern QString VynActyHandlerLogNamePrefix; // "AvHn"
extern QString CwHnLogNamePrefix;           // "CwHn"

// Registered messages; 0 until the start-up registers them.
extern quint16 VYNRestore;            // "KAJ_MAVO_Launch_Pgm_Restore"
extern quint16 VYNCloseConnection;    // "KAJ_MAVO_Close_Connection"
extern quint16 VYNOpenConnection;     // "KAJ_MAVO_Open_Connection"
extern quint16 VYNEndConnectionNow;   // "KAJ_MAVO_End_Connection_Now"
extern quint16 VYNEndConnectionWait;  // "KAJ_MAVO_End_Connection_Wait"
extern quint16 VYNCloseActyHandler;   // "KAJ_MAVO_Close_ActyHandler"
extern quint16 VYNOpenActyHandler;    // "KAJ_MAVO_Open_ActyHandler"
extern quint16 VYNEndActyHandlerNow;  // "KAJ_MAVO_End_ActyHandler_Now"
extern quint16 VYNEndActyHandlerWait; // "KAJ_MAVO_End_ActyHandler_Wait"
extern quint16 VYNOpenEmpHandler;     // "KAJ_MAVO_Open_EmployeeHandler"
extern quint16 VYNEndEmpHandlerNow;   // "KAJ_MAVO_End_EmployeeHandler_Now"
extern quint16 VYNEndEmpHandlerWait;  // "KAJ_MAVO_End_EmployeeHandler_Wait"
extern quint16 VYNCloseEmpHandler;    // "KAJ_MAVO_Close_EmployeeHandler"
extern quint16 VYNCloseCallHandler;   // "KAJ_MAVO_Close_CallHandler"
extern quint16 VYNOpenCallHandler;    // "KAJ_MAVO_Open_CallHandler"
extern quint16 VYNEndCallHandlerNow;  // "KAJ_MAVO_End_CallHandler_Now"
extern quint16 VYNEndCallHandlerWait; // "KAJ_MAVO_End_CallHandler_Wait"
extern quint16 msgCloseSystem;        // "KAJ VYN System Close"
extern quint16 msgRestoreWind;        // "KAJ VYN ShowWindow " + the program's full path
extern quint16 msgReleaseResources;   // "KAJ VYN Release Resource"

// ---- The start-up's routines ----------------------------------------------------------------

// Sets Chained: some parameter after the program, trimmed and in any case, is "/CHAINED".
bool SeeIfChained();
// When chained, the rest of the first parameter containing "/BRNID" (any case) after those
// six characters, trimmed; otherwise empty.
QString GetBrnID();
// The second half of the start-up (called by it); see settings::commonStartUp.
void SetGlobalVariables();

// Teamlink's main window (class "TEmpHandlerMainForm", caption VynEmpHandlerFormCaption,
// both compared exactly); 0 when there is none.
bus::WindowHandle GetEmpHandlerWinHD();
bool IsEmpHandlerActive();
// Posts VYNRestore (parameters 0) to Teamlink's window, waits 500 ms handling events and
// posts it again. False, posting nothing, when there is no such window.
bool BringEmpHandlerWindowToTop();

// `s` between double quotes; quotes inside are not escaped.
QString DblQuoteStr(const QString& s);
// The command that starts this program again as it was started: its full path and its own
// arguments, once, quoted so that process::splitCommand gives them back unchanged.
QString GetThisProgramExeWithParms();

namespace settings {

// Runs the start-up described at the top of this header. False when it asked the
// application to terminate: the program body must then not run. A second call starts afresh.
bool commonStartUp();
// The start-up's undoing: frees ChainedList, UsrAthConst and ProjectVar, in that order, and empties
// the texts. Runs by itself when the application object goes.
void commonShutDown();

// Asks the application to end (app::terminate, or the hook below) and notes it
// for the start-up's result.
void requestTerminate();
// Test seam: replaces what requestTerminate does; an empty function restores the default.
void setTerminateHook(std::function<void()> hook);

// The command-line routines on a given argument list (element 0 is the program).
bool isChained(const QStringList& arguments);
QString branchIdFrom(const QStringList& arguments);

// Whether `exePath` is the build's development folder. Never true when that folder is empty.
bool isDevelopmentFolder(const QString& exePath, const QString& developmentFolder);

// What the start-up works from. commonStartUp() takes the running program's path and
// arguments and the development folder the build was configured with (MAVO_DEVELOPMENT_FOLDER,
// empty by default); tests pass their own through commonStartUpWith.
struct StartUpContext {
    QString programPath;       // full path of the executable
    QStringList arguments;     // element 0 is the program
    QString developmentFolder; // empty: no development mode
};
StartUpContext processContext();
bool commonStartUpWith(const StartUpContext& context);

// Steps of SetGlobalVariables, for programs' tests that need them without a full start-up.
void setHandlerIdentities();    // captions (translated) and log prefixes
void registerHandlerMessages(); // the 17 "KAJ_MAVO_..." messages, in their order

} // namespace settings
