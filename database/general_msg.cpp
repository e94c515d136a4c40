/*
 * Reporting routines of the module: each wrapper tags its text with one message kind and passes it
 * to DoGeneralMsgEvent, which calls whatever sink is bound at that moment. DisplayCurrentEmployee
 * and AbortOperation also let the event loop run, so the window can repaint and a stop request can
 * set Aborted before it is read. GetCurrVynRecDesc builds the call-in description from the Curr
 * fields and the two code lists.
 */
#include "database/data_module.h"

#include "common/datetime.h"
#include "common/strings.h"
#include "settings/code_lists.h"
#include "settings/glb/nuv_integration.h"

#include <QCoreApplication>

void TVynDb_Dm::DoGeneralMsgEvent(TGeneralMsgTypes AGMSgType, const QString& AMsg)
{
    // A copy: the sink may rebind or clear the event while it runs.
    const TGeneralMsgEvent handler = FGeneralMsg;
    if (handler)
        handler(AGMSgType, AMsg);
}

void TVynDb_Dm::DisplayCurrentActivity(const QString& Msg)
{
    DoGeneralMsgEvent(tgmsgDisplayCurrentActivity, Msg);
}

void TVynDb_Dm::DisplayActivityTime(const QString& Msg)
{
    DoGeneralMsgEvent(tgmsgDisplayActivityTime, Msg);
}

void TVynDb_Dm::DisplayStatus(const QString& S)
{
    DoGeneralMsgEvent(tgmsgDisplayStatus, S);
}

void TVynDb_Dm::DisplayStatusAndLog(const QString& S)
{
    DoGeneralMsgEvent(tgmsgDisplayStatusAndLog, S);
}

void TVynDb_Dm::DoCriticalError(const QString& S)
{
    DoGeneralMsgEvent(tgmsgDoCriticalError, S);
}

void TVynDb_Dm::LogMsg(const QString& LogStr)
{
    DoGeneralMsgEvent(tgmsgLogMsg, LogStr);
}

void TVynDb_Dm::LogMsgWithDesc(const QString& LogStr)
{
    DoGeneralMsgEvent(tgmsgLogMsgWithDesc, LogStr);
}

void TVynDb_Dm::LogFailMsgWithDesc(const QString& LogStr)
{
    DoGeneralMsgEvent(tgmsgLogFailMsgWithDesc, LogStr);
}

void TVynDb_Dm::LogFailMsg(const QString& LogStr)
{
    DoGeneralMsgEvent(tgmsgLogFailMsg, LogStr);
}

void TVynDb_Dm::DisplayCurrentEmployee()
{
    DisplayStatus(strings::trimControls(CurrEmpFirstName) + QLatin1Char(' ') + strings::trimControls(CurrEmpLastName));
    // Lets the window paint the new status line before control goes back to a long-running loop.
    QCoreApplication::processEvents();
}

bool TVynDb_Dm::AbortOperation()
{
    // Aborted is read only after pending events have run, so a stop queued during a loop is seen
    // on this call; the employee merge calls this once per host row.
    QCoreApplication::processEvents();
    return Aborted;
}

QString TVynDb_Dm::GetProcessResultDesc(qint16 AAutoProcessResult) const
{
    // Needs uVynProcessResult to exist before any call; the text for a code is whatever that list
    // returns.
    return uVynProcessResult->GetText(AAutoProcessResult);
}

QString TVynDb_Dm::GetCurrVynRecDesc() const
{
    // Without host integration the description is a fixed text instead of the call-in fields.
    if (GlbNotIntegratedWithNUVMode)
        return QStringLiteral("Non NUV Integrated Mode");

    // Names lose control characters, and the time is formatted as hours and minutes after the
    // date, e.g. CurrVynId 12 and CurrEmpId 7 begin the text with " VYN Id: 12, Employee: (ID: 7)
    // ".
    const QString desc = QStringLiteral(" VYN Id: ") + QString::number(CurrVynId) + QStringLiteral(", Employee: (ID: ")
                         + QString::number(CurrEmpId) + QStringLiteral(") ") + strings::trimControls(CurrEmpFirstName)
                         + QLatin1Char(' ') + strings::trimControls(CurrEmpLastName)
                         + QStringLiteral(", Local Call In Date/Time: ") + DateToStr(CurrLocalCallInDate)
                         + FormatDateTime(QStringLiteral(" hh:nn"), CurrLocalCallInTime)
                         + QStringLiteral(" Call Type: (") + QString::number(CurrCallType) + QStringLiteral(") ")
                         + uVynCallType->GetText(CurrCallType) + QStringLiteral(" ProcessResult: (")
                         + QString::number(CurrAutoProcessResult) + QStringLiteral(") ");
    // The result description comes first on a line of its own (CR LF), and the detail line
    // follows, ending with the result's number.
    return QStringLiteral("Process Result: ") + GetProcessResultDesc(CurrAutoProcessResult) + QStringLiteral("\r\n")
           + desc;
}
