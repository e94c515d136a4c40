#pragma once

#include "logging/rotating_log.h"

namespace logging {
class FileNameLabel;
}

// One kind of rotating log file, told apart from other logs of the same prefix by a suffix
// word:  <folder><prefix>[_Current]_<yymmddhhnnss>_<ddd_ddmmmyyyy>_<suffix>.Log
// Its files are found by the pattern <prefix>_*<suffix>.Log, so an empty suffix takes in
// every log file of the prefix (and counts them against the count limit). Everything else
// follows the rules of RotatingLog, with errors "TzSingleFileLogger.<method> Error:...".
class TzSingleFileLogger final : public logging::RotatingLog {
public:
    TzSingleFileLogger();
    ~TzSingleFileLogger() override;

    QString FileNameSuffix() const { return FFileNameSuffix; }
    void SetFileNameSuffix(const QString& AValue) { FFileNameSuffix = AValue; }

    // The folder followed by the current name; makes the first file when there is none yet.
    QString FullFileName() { return GetFullFileName(0); }

    qint32 MsgCount() const { return FMsgCount; }
    // The one message type ("P", "Processed" at first). A blank abbreviation changes nothing;
    // a blank description raises "SetMsgType" "Blank Message Type description not allowed".
    void SetMsgType(const QString& AAbbr, const QString& ADescr);
    QString MsgTypeAbbr() const { return FAbbr; }
    QString MsgTypeDescr() const { return FDescr; }

    logging::LogView* LogView() const { return FLogView; }
    void SetLogView(logging::LogView* view) { FLogView = view; }
    logging::FileNameLabel* FileNameLabel() const { return FFileNameLabel; }
    void SetFileNameLabel(logging::FileNameLabel* label)
    {
        FFileNameLabel = label;
        labelChanged(0);
    }

    // TFileSetRec-like state of the one file, for inspection.
    const TFileSetRec& fileState() const { return FState; }

    void LogMsg(const QString& AMsg, TLineIndentLevel ALevel);
    void LogPLainMsg(const QString& AMsg, TLineIndentLevel ALevel, bool aTimeStamped);
    // "<Processed>: text", stamped; counted (any non-blank abbreviation is this type).
    void LogProcessMsg(const QString& AMsg, TLineIndentLevel ALevel);
    // The "Record Counts:" block, never stamped.
    void LogMsgCounts();

    QString GetMsgCountStr() const;

protected:
    QString className() const override;
    TFileSetRec& kindState(int kind) override;
    QString kindNameTail(int kind) const override;
    QString kindPatternTail(int kind) const override;
    QString titleBlock() const override;
    logging::LogView* kindView(int kind) const override;
    void UpdateFileNameLabels() override;
    QString formatAndCount(const QString& abbr, const QString& msg, bool count) override;

private:
    qint32 FMsgCount = 0;
    QString FDescr;
    QString FAbbr;
    QString FFileNameSuffix;
    TFileSetRec FState;
    logging::LogView* FLogView = nullptr;
    logging::FileNameLabel* FFileNameLabel = nullptr;
};
