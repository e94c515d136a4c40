/*
 * Keeps one kind of rotating log file on top of RotatingLog. Every kind-indexed hook (kindState,
 * kindNameTail, kindPatternTail, kindView) ignores its argument and answers with this object's
 * single state, suffix and view, and every entry point passes kind 0 to LogMsgRtn. formatAndCount
 * prefixes typed entries with the one message type's description and, when asked, raises
 * FMsgCount. GetMsgCountStr and LogMsgCounts report that count.
 */
#include "logging/single_file_logger.h"

#include "common/strings.h"
#include "logging/log_views.h"
#include "logging/logger_error.h"

namespace {

// Width of the count column in the Record Counts block; for example 42 becomes seven blanks
// followed by "42".
constexpr int n_CntLen = 9;

// The count right-aligned in n_CntLen characters; a longer number is written whole.
QString FormatCounter(qint32 count)
{
    return QString::number(count).rightJustified(n_CntLen, QLatin1Char(' '));
}

} // namespace

TzSingleFileLogger::TzSingleFileLogger()
    : RotatingLog(1)
    , FDescr(QStringLiteral("Processed"))
    , FAbbr(QStringLiteral("P"))
{
    ValidatePath();
}

TzSingleFileLogger::~TzSingleFileLogger() = default;

QString TzSingleFileLogger::className() const
{
    return QStringLiteral("TzSingleFileLogger");
}

TFileSetRec& TzSingleFileLogger::kindState(int /*kind*/)
{
    return FState;
}

QString TzSingleFileLogger::kindNameTail(int /*kind*/) const
{
    // The name tail puts an underscore before the suffix while the pattern tail uses the bare
    // suffix, so a pattern ending in "*suffix" also matches names ending in "_suffix".
    return QLatin1Char('_') + FFileNameSuffix;
}

QString TzSingleFileLogger::kindPatternTail(int /*kind*/) const
{
    return FFileNameSuffix;
}

QString TzSingleFileLogger::titleBlock() const
{
    const QString rule = logging::underscoreRule();
    return rule + QStringLiteral("\r\n")
           + logging::titleBody(UserNameToUseInTitle(), ProgramNameToUseInTitle(), ProgramVersion())
           + QStringLiteral("\r\n") + rule;
}

logging::LogView* TzSingleFileLogger::kindView(int /*kind*/) const
{
    return FLogView;
}

void TzSingleFileLogger::UpdateFileNameLabels()
{
    // Unlike TzLogger, an unset label asks for no name (and so makes no file).
    if (!FFileNameLabel)
        return;
    // While a file is being chosen and none is current yet, returning here avoids GetFullFileName,
    // which would make the first file.
    if (isChoosing(0) && FState.CurrFileName.isEmpty())
        return;
    showFileName(0, FFileNameLabel, GetFullFileName(0));
}

void TzSingleFileLogger::SetMsgType(const QString& AAbbr, const QString& ADescr)
{
    const QString abbr = strings::trimControls(AAbbr);
    if (abbr.isEmpty())
        return;
    // Checked only after the abbreviation, so a blank abbreviation returns before a blank
    // description can raise.
    if (strings::trimControls(ADescr).isEmpty())
        RaiseError(QStringLiteral("SetMsgType"), QStringLiteral("Blank Message Type description not allowed"));
    FAbbr = abbr;
    // The abbreviation is stored trimmed, the description as given.
    FDescr = ADescr;
}

QString TzSingleFileLogger::formatAndCount(const QString& abbr, const QString& msg, bool count)
{
    // A blank abbreviation passes the message through unformatted and uncounted. Any other
    // abbreviation is written as FDescr, not as itself, e.g. "<Processed>: done".
    if (strings::trimControls(abbr).isEmpty())
        return msg;
    if (count)
        FMsgCount = checkedAdd(FMsgCount, 1, logging::overflowText);
    return QStringLiteral("<%1>: %2").arg(FDescr, msg);
}

void TzSingleFileLogger::LogMsg(const QString& AMsg, TLineIndentLevel ALevel)
{
    LogMsgRtn(0, AMsg, ALevel, EntryForm::Typed);
}

void TzSingleFileLogger::LogPLainMsg(const QString& AMsg, TLineIndentLevel ALevel, bool aTimeStamped)
{
    LogMsgRtn(0, AMsg, ALevel, aTimeStamped ? EntryForm::PlainStamped : EntryForm::Plain);
}

void TzSingleFileLogger::LogProcessMsg(const QString& AMsg, TLineIndentLevel ALevel)
{
    // The only entry point that passes an abbreviation and asks for counting.
    LogMsgRtn(0, AMsg, ALevel, EntryForm::Typed, FAbbr, true);
}

QString TzSingleFileLogger::GetMsgCountStr() const
{
    // For a count of 3 the second line is four blanks, FormatCounter's eight blanks and "3", then
    // " Processed".
    const QString counts = QStringLiteral("Record Counts: \r\n")
                           + QStringLiteral("    %1 %2").arg(FormatCounter(FMsgCount), FDescr) + QStringLiteral("\r\n");
    const QString rule = logging::underscoreRule();
    return rule + QStringLiteral("\r\n") + strings::trimControls(counts) + QStringLiteral("\r\n") + rule;
}

void TzSingleFileLogger::LogMsgCounts()
{
    // A plain entry without stamp: the stamp settings stay as they are, so entries logged by
    // handlers that run while this one is written keep their stamps.
    LogMsgRtn(0, GetMsgCountStr(), ilRoot, EntryForm::Plain);
}
