/*
 * Implements a three-kind rotating logger (normal, error, warning) on top of RotatingLog. The
 * constructor registers the message types "E", "W" and "P", and the protected overrides give
 * RotatingLog each kind's file-set record, file-name tail, title, echo view and label. Every typed
 * entry passes through formatAndCount, which adds the type's description and counts the entry.
 * Errors and warnings are written twice, first uncounted to the normal file and then counted to
 * their own file, so each call adds exactly one to its type's count. Failures are reported through
 * RaiseError.
 */
#include "logging/tz_logger.h"

#include "common/strings.h"
#include "logging/log_views.h"
#include "logging/logger_error.h"
#include "logging/msg_type.h"

TzLogger::TzLogger() : RotatingLog(3)
{
    ValidatePath();
    // Abbreviations are matched later without regard to case, so "e" finds this type.
    AddMsgType(QStringLiteral("E"), QStringLiteral("Error"));
    AddMsgType(QStringLiteral("W"), QStringLiteral("Warning"));
    AddMsgType(QStringLiteral("P"), QStringLiteral("Processed"));
}

TzLogger::~TzLogger() = default;

QString TzLogger::className() const
{
    return QStringLiteral("TzLogger");
}

// Every kind's rotation state lives in the one FFileSet, looked up by kind number.
TFileSetRec& TzLogger::kindState(int kind)
{
    return FFileSet.getFileSetRec(kind);
}

QString TzLogger::kindNameTail(int kind) const
{
    // Any kind other than error or warning, including an out-of-range one, gets the normal tail.
    switch (kind) {
    case fKError:
        return QStringLiteral("_Error");
    case fKWarning:
        return QStringLiteral("_Warning");
    default:
        return QStringLiteral("_Normal");
    }
}

QString TzLogger::kindPatternTail(int kind) const
{
    return kindNameTail(kind);
}

QString TzLogger::GetTitle() const
{
    return logging::underscoreRule() + QStringLiteral("\r\n")
           + logging::titleBody(UserNameToUseInTitle(), ProgramNameToUseInTitle(), ProgramVersion())
           + QStringLiteral("\r\n");
}

QString TzLogger::titleBlock() const
{
    return GetTitle();
}

logging::LogView* TzLogger::kindView(int kind) const
{
    switch (kind) {
    case fKNormal:
        return FNrmLogView;
    case fKError:
        return FErrLogView;
    case fKWarning:
        return FWrnLogView;
    default:
        return nullptr;
    }
}

logging::FileNameLabel* TzLogger::kindLabel(int kind) const
{
    switch (kind) {
    case fKNormal:
        return FNrmFileNameLabel;
    case fKError:
        return FErrFileNameLabel;
    case fKWarning:
        return FWrnFileNameLabel;
    default:
        return nullptr;
    }
}

void TzLogger::UpdateFileNameLabels()
{
    // Asking each kind for its name makes its first file, also for a kind without a label:
    // the first line of any kind makes the files of all three.
    bool shown = false;
    for (int kind = fKNormal; kind <= fKWarning; ++kind) {
        logging::FileNameLabel* label = kindLabel(kind);
        // A kind is skipped only when it has no label and already has a current file; a kind
        // without a file still goes on to GetFullFileName so that its first file gets made.
        if (!label && !kindState(kind).CurrFileName.isEmpty())
            continue; // nothing to make, nothing to show
        const QString fullName = RotatingLog::GetFullFileName(kind);
        // A label is left as it is while isChoosing(kind) holds and the kind has no current file
        // name.
        if (label && !(isChoosing(kind) && kindState(kind).CurrFileName.isEmpty()))
            shown = showFileName(kind, label, fullName) || shown;
    }
    // Pending events are processed once, and only when at least one label reported a change.
    if (shown)
        logging::processPendingEvents();
}

// ---- Message types --------------------------------------------------------------------------

void TzLogger::AddMsgType(const QString& AAbbr, const QString& ADescr)
{
    // A blank abbreviation is ignored without any error, but a blank description or a duplicate
    // abbreviation (compared after trimming and without regard to case) is raised.
    const QString abbr = strings::trimControls(AAbbr);
    if (abbr.isEmpty())
        return;
    if (strings::trimControls(ADescr).isEmpty())
        RaiseError(QStringLiteral("AddMsgType"), QStringLiteral("Blank Message Type description not allowed"));
    if (findMsgType(abbr))
        RaiseError(QStringLiteral("AddMsgType"),
                   QStringLiteral("Message Type already exists: %1 -- %2").arg(abbr, ADescr));
    // The abbreviation is stored trimmed; the description is stored as given.
    FMsgTypes.push_back(std::make_unique<TMsgType>(abbr, ADescr));
}

TMsgType* TzLogger::findMsgType(const QString& AAbbr) const
{
    const QString abbr = strings::trimControls(AAbbr);
    for (const auto& type : FMsgTypes) {
        // A linear search that ignores case; with three types the cost is negligible.
        if (QString::compare(type->Abbr, abbr, Qt::CaseInsensitive) == 0)
            return type.get();
    }
    return nullptr;
}

TMsgType& TzLogger::GetMsgType(const QString& AAbbr) const
{
    TMsgType* type = findMsgType(AAbbr);
    if (!type)
        RaiseError(QStringLiteral("GetMsgType"),
                   QStringLiteral("Message Type abbreviation not found: %1").arg(strings::trimControls(AAbbr)));
    return *type;
}

QString TzLogger::formatAndCount(const QString& abbr, const QString& msg, bool count)
{
    // With a blank abbreviation the message is returned unchanged and nothing is counted.
    if (strings::trimControls(abbr).isEmpty())
        return msg;
    // An unknown abbreviation raises here, before anything is counted.
    TMsgType& type = GetMsgType(abbr);
    if (count)
        type.IncCount();
    // For example, abbreviation "W" with "disk low" gives "<Warning>: disk low".
    return QStringLiteral("<%1>: %2").arg(type.Descr, msg);
}

qint32 TzLogger::GetMsgCount(const QString& AAbbr) const
{
    // Unlike GetMsgType, this never raises: a blank or unknown abbreviation yields 0.
    if (strings::trimControls(AAbbr).isEmpty())
        return 0;
    const TMsgType* type = findMsgType(AAbbr);
    return type ? type->MsgCount() : 0;
}

qint32 TzLogger::GrandTotal() const
{
    qint32 total = 0;
    // checkedAdd raises on 32-bit overflow instead of letting the sum wrap.
    for (const auto& type : FMsgTypes)
        total = checkedAdd(total, type->MsgCount(), logging::overflowText);
    return total;
}

// ---- Logging --------------------------------------------------------------------------------

void TzLogger::LogMsg(const QString& AMsg, TLineIndentLevel ALevel)
{
    LogMsgRtn(fKNormal, AMsg, ALevel, EntryForm::Typed);
}

void TzLogger::LogNormalMsg(const QString& AMsg, TLineIndentLevel ALevel)
{
    LogMsgRtn(fKNormal, AMsg, ALevel, EntryForm::Typed);
}

void TzLogger::LogProcessMsg(const QString& AMsg, TLineIndentLevel ALevel)
{
    LogMsgRtn(fKNormal, AMsg, ALevel, EntryForm::Typed, QStringLiteral("P"), true);
}

void TzLogger::LogErrorMsg(const QString& AMsg, TLineIndentLevel ALevel)
{
    // The normal-file copy is not counted and the error-file copy is, so "E" rises by one per
    // call. If the second write raises, the normal entry stays written.
    LogMsgRtn(fKNormal, AMsg, ALevel, EntryForm::Typed, QStringLiteral("E"), false);
    LogMsgRtn(fKError, AMsg, ALevel, EntryForm::Typed, QStringLiteral("E"), true);
}

void TzLogger::LogWarningMsg(const QString& AMsg, TLineIndentLevel ALevel)
{
    LogMsgRtn(fKNormal, AMsg, ALevel, EntryForm::Typed, QStringLiteral("W"), false);
    LogMsgRtn(fKWarning, AMsg, ALevel, EntryForm::Typed, QStringLiteral("W"), true);
}

void TzLogger::LogNormalPLainMsg(const QString& AMsg, TLineIndentLevel ALevel, bool aTimeStamped)
{
    // Plain entries carry no type, so they never change any count.
    LogMsgRtn(fKNormal, AMsg, ALevel, aTimeStamped ? EntryForm::PlainStamped : EntryForm::Plain);
}

void TzLogger::LogErrorPLainMsg(const QString& AMsg, TLineIndentLevel ALevel, bool aTimeStamped)
{
    LogMsgRtn(fKError, AMsg, ALevel, aTimeStamped ? EntryForm::PlainStamped : EntryForm::Plain);
}

void TzLogger::LogWarningPLainMsg(const QString& AMsg, TLineIndentLevel ALevel, bool aTimeStamped)
{
    LogMsgRtn(fKWarning, AMsg, ALevel, aTimeStamped ? EntryForm::PlainStamped : EntryForm::Plain);
}

void TzLogger::LogAllPlainMsg(const QString& AMsg, TLineIndentLevel ALevel, bool aTimeStamped)
{
    // Written in this order: normal, error, warning.
    LogNormalPLainMsg(AMsg, ALevel, aTimeStamped);
    LogErrorPLainMsg(AMsg, ALevel, aTimeStamped);
    LogWarningPLainMsg(AMsg, ALevel, aTimeStamped);
}

void TzLogger::LogMsgAllErrWrnCounts()
{
    // Both counts are read before anything is written, and plain entries are uncounted, so this
    // report does not change the totals; for example "Line Types Logged : Error Lines: 2 Warning
    // Lines: 0".
    LogAllPlainMsg(QStringLiteral("Line Types Logged : Error Lines: ")
                       + QString::number(GetMsgCount(QStringLiteral("E"))) + QStringLiteral(" Warning Lines: ")
                       + QString::number(GetMsgCount(QStringLiteral("W"))),
                   ilRoot, true);
}
