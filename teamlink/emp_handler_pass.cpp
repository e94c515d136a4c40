// The main window's run: one pass of uploads, the restart checks and the idle wait; the
// restarts through the restarter; the memory log and monitor.
#include "teamlink/emp_handler_form.h"

#include "common/checked_math.h"
#include "common/launching.h"
#include "database/data_module.h"
#include "logging/memory_info.h"
#include "logging/single_file_logger.h"
#include "settings/glb/files.h"
#include "settings/glb/global.h"
#include "settings/glb/setup.h"
#include "settings/global_settings.h"
#include "settings/startup.h"
#include "teamlink/single_instance.h"
#include "teamlink/status_label.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include <stdexcept>

namespace {

const QString restartAction = QStringLiteral("Clean up and renew process");

TVynDb_Dm& dataModule()
{
    if (!VynDb_Dm)
        throw std::runtime_error("The data module does not exist");
    return *VynDb_Dm;
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// ---- one pass ----------------------------------------------------------------------------------

bool TEmpHandlerMainForm::PerformActivitiesOnePass()
{
    if (StopRequested())
        return false;
    if (m_pass)
        return m_pass(*this);

    const QString exceptionHead = QStringLiteral("Exception Error in PerformActivitiesOnePass : ");
    try {
        runStep(QStringLiteral("WebUrl_InzProcessing"), [this] { WebUrl_InzProcessing(); });
        if (StopRequested())
            return false;
        runStep(QStringLiteral("UrlLine_ProcessCallMainLine"), [this] { UrlLine_ProcessCallMainLine(); });
        if (StopRequested())
            return false;
        if (GlbAutoUpdateClientData) {
            struct Walk {
                const char* name;
                void (TEmpHandlerMainForm::*routine)();
            };
            static const Walk walks[] = {
                {"UrlLine_UpdateClientMainLine", &TEmpHandlerMainForm::UrlLine_UpdateClientMainLine},
                {"UrlLine_UpdateSiteMainLine", &TEmpHandlerMainForm::UrlLine_UpdateSiteMainLine},
                {"UrlLine_UpdatePostMainLine", &TEmpHandlerMainForm::UrlLine_UpdatePostMainLine},
            };
            for (const Walk& walk : walks) {
                TotalCounter = 0;
                TotalSuccededCounter = 0;
                TotalFailedCounter = 0;
                runStep(QString::fromLatin1(walk.name), [this, &walk] { (this->*walk.routine)(); });
                if (StopRequested())
                    return false;
            }
        }
        CheckandDoRestartIfNeeded();
        if (StopRequested())
            return false;
        CheckandDoMemoryActions();
        if (StopRequested())
            return false;
    } catch (const std::exception& error) {
        LogFailMsgWithDesc(exceptionHead + errorText(error));
    } catch (...) {
        LogFailMsgWithDesc(exceptionHead + QStringLiteral("unknown error"));
    }

    // The wait follows an error too: a fault that lasts is retried once per idle period, never
    // in a tight loop. A stop ends the wait within a second.
    bool waited = false;
    const qint64 seconds = checkedMul(qint64(GlbEmpSyncIdlTime), qint64(60));
    try {
        runStep(QStringLiteral("IdleForSecs"), [&] { waited = IdleForSecs(seconds); });
    } catch (const std::exception& error) {
        LogFailMsgWithDesc(exceptionHead + errorText(error));
        waited = IdleForSecs(seconds);
    }
    if (!waited || StopRequested())
        return false;
    return true;
}

bool TEmpHandlerMainForm::WebUrl_InzProcessing()
{
    ClearAbortedFlag();
    TotalCounter = 0;
    TotalSuccededCounter = 0;
    TotalFailedCounter = 0;
    ActivityInProgress = true;
    WaitToEndMsgPanel->clear();
    CancelRequested = false;
    DisplayStatistics();
    return true;
}

void TEmpHandlerMainForm::runStep(const QString& name, const std::function<void()>& step)
{
    // A step that raises leaves its capture begun; the next begin of that name starts afresh.
    LogMemInfoBeginCapture(name);
    step();
    LogMemInfoEndCapture(name);
}

void TEmpHandlerMainForm::UrlLine_ProcessCallMainLine()
{
    teamlink::UploadWalk(teamlink::UploadKind::Employees, *this, dataModule());
}

void TEmpHandlerMainForm::UrlLine_UpdateClientMainLine()
{
    teamlink::UploadWalk(teamlink::UploadKind::Clients, *this, dataModule());
}

void TEmpHandlerMainForm::UrlLine_UpdateSiteMainLine()
{
    teamlink::UploadWalk(teamlink::UploadKind::Sites, *this, dataModule());
}

void TEmpHandlerMainForm::UrlLine_UpdatePostMainLine()
{
    teamlink::UploadWalk(teamlink::UploadKind::Posts, *this, dataModule());
}

void TEmpHandlerMainForm::ShowRecordName(const QString& name)
{
    EmployeeNameLb->setText(name);
}

// ---- restarts ----------------------------------------------------------------------------------

void TEmpHandlerMainForm::CheckandDoRestartIfNeeded()
{
    // A last restart date of 0 (none stored) restarts at the first pass after the time. Days
    // and times compare as whole days and milliseconds: two texts of the same time of day may
    // differ in their last binary digits.
    const qint64 today = qint64(DateOf(Date()));
    const qint64 lastDay = qint64(DateOf(GlbEmpSyncReStartLastDate));
    if (today > lastDay && datetime::toMilliseconds(Time()) > datetime::toMilliseconds(TimeOf(GlbEmpSyncReStartTime)))
        DoRestart(QStringLiteral("at scheduled time"));
}

void TEmpHandlerMainForm::CheckandDoMemoryActions()
{
    if (LogMemInfoShouldRestart()) {
        LogMemInfoCaptureStr();
        DoRestart(QStringLiteral("due to memory usage"));
    } else if (LogMemInfoShouldLogCapture()) {
        LogMemInfo(QStringLiteral("Scheduled Logging Memory after ") + LogMemInfoCaptureLoggingIntervalhrsStr()
                   + QStringLiteral("\r\n"));
        LogMemInfoCaptureStr();
    }
}

QStringList TEmpHandlerMainForm::restartArguments() const
{
    // The command is this program's path and the arguments it was started with, each once:
    // restarting a restarted program gives the same command, blanks and quotes intact.
    return {GetThisProgramExeWithParms(), pnlTitle->text(), restartAction};
}

void TEmpHandlerMainForm::DoRestart(const QString& ARestartReason)
{
    LogAllMsg(QStringLiteral(">>> Restarting program ") + ARestartReason + QStringLiteral(" to ") + restartAction);
    const bool exitWasEnabled = ExitBtn->isEnabled();
    setButtons(StartBtn->isEnabled(), CancelBtn->isEnabled(), true);
    GlbEmpSyncReStartLastDate = Date();
    WriteEmpSyncReStartLastDateToIni();
    const QString restarter = GlbExePath + QStringLiteral("Bootwarden");
    const QStringList arguments = restartArguments();
    // The restarter is started before anything is stopped: when it cannot be started, nothing
    // has changed but the stored date (one try a day), and the failure goes to the caller: a
    // pass logs it and goes on to its next pass, the ReStart button shows it.
    try {
        LaunchPgm1(restarter, arguments);
    } catch (...) {
        setButtons(StartBtn->isEnabled(), CancelBtn->isEnabled(), exitWasEnabled);
        throw;
    }
    // The new instance looks for a running one (the lock, then the class and caption) while
    // this one may still be closing: from here on this window is no longer the running one.
    if (m_instanceLock)
        m_instanceLock->release();
    if (m_bus)
        m_bus->setCaption(designTimeCaption());
    FPgmWillEndAsExpected = true;
    StopActivities(true, false);
    QCoreApplication::processEvents();
    close();
}

void TEmpHandlerMainForm::btnRestartClick()
{
    DoRestart(QStringLiteral("by User request"));
}

// ---- memory log and monitor --------------------------------------------------------------------

bool TEmpHandlerMainForm::CanLogMemInfo() const
{
    return GlbCwHnMemLogging && FMemInfoLogger && FMemInfo;
}

void TEmpHandlerMainForm::LogMemInfoStart()
{
    if (!CanLogMemInfo())
        return;
    FMemInfo->SetStartingMemoryInfo(GlbCwHnMemLogRestartLimit);
    FMemInfoLogger->LogPLainMsg(FMemInfo->GetStartingMemoryInfoStr(), ilRoot, true);
}

void TEmpHandlerMainForm::LogMemInfo(const QString& s)
{
    if (CanLogMemInfo())
        FMemInfoLogger->LogPLainMsg(s, ilRoot, true);
}

void TEmpHandlerMainForm::LogMemInfoCaptureStr()
{
    if (CanLogMemInfo())
        FMemInfoLogger->LogPLainMsg(FMemInfo->GetCaptureStr(), ilRoot, true);
}

void TEmpHandlerMainForm::LogMemInfoBeginCapture(const QString& AName)
{
    if (CanLogMemInfo())
        FMemInfo->BeginCapture(AName);
}

void TEmpHandlerMainForm::LogMemInfoEndCapture(const QString& AName)
{
    if (CanLogMemInfo())
        FMemInfo->EndCapture(AName);
}

bool TEmpHandlerMainForm::LogMemInfoShouldRestart()
{
    return CanLogMemInfo() && FMemInfo->ShouldRestart();
}

bool TEmpHandlerMainForm::LogMemInfoShouldLogCapture()
{
    return CanLogMemInfo() && FMemInfo->ShouldLogCapture();
}

QString TEmpHandlerMainForm::LogMemInfoCaptureLoggingIntervalhrsStr() const
{
    return CanLogMemInfo() ? QString::number(FMemInfo->CaptureLoggingIntervalhrs()) : QString();
}

void TEmpHandlerMainForm::setMemoryInfo(std::unique_ptr<TMemoryInfo> info)
{
    FMemInfo = std::move(info);
}
