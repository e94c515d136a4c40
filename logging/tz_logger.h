#pragma once

#include "logging/rotating_log.h"

#include <memory>
#include <utility>
#include <vector>

class TMsgType;

namespace logging {
class FileNameLabel;
}

// Three parallel rotating log files in one folder: every line goes to the normal file, errors
// also to the error file and warnings also to the warning file. File names:
//   <folder><prefix>[_Current]_<yymmddhhnnss>_<ddd_ddmmmyyyy>_Normal.Log (_Error, _Warning)
// One size limit and one count limit apply to each kind separately; see RotatingLog for the
// rules and the properties.
//
// Errors: logging::Error "TzLogger.<method> Error:\r\n<detail>" ends the logging call that
// met it (the entry is not written; entries written for earlier kinds of the same call stay).
class TzLogger final : public logging::RotatingLog {
public:
    TzLogger();
    ~TzLogger() override;

    // The folder and the kind's current file; asking may make the kind's first file.
    QString GetNormalFullFileName() { return GetFullFileName(fKNormal); }
    QString GetErrorFullFileName() { return GetFullFileName(fKError); }
    QString GetWarningFullFileName() { return GetFullFileName(fKWarning); }
    QString NormalFullFileName() { return GetNormalFullFileName(); }
    QString ErrorFullFileName() { return GetErrorFullFileName(); }
    QString WarningFullFileName() { return GetWarningFullFileName(); }
    QString GetFullFileName(TFileKind kind) { return RotatingLog::GetFullFileName(kind); }

    // Views echo each kind's entries; labels show each kind's current full file name. Not
    // owned; nullptr unsets.
    logging::LogView* NormalLogView() const { return FNrmLogView; }
    void SetNormalLogView(logging::LogView* view) { FNrmLogView = view; }
    logging::LogView* ErrorLogView() const { return FErrLogView; }
    void SetErrorLogView(logging::LogView* view) { FErrLogView = view; }
    logging::LogView* WarningLogView() const { return FWrnLogView; }
    void SetWarningLogView(logging::LogView* view) { FWrnLogView = view; }
    logging::FileNameLabel* NormalFileNameLabel() const { return FNrmFileNameLabel; }
    void SetNormalFileNameLabel(logging::FileNameLabel* label)
    {
        FNrmFileNameLabel = label;
        labelChanged(fKNormal);
    }
    logging::FileNameLabel* ErrorFileNameLabel() const { return FErrFileNameLabel; }
    void SetErrorFileNameLabel(logging::FileNameLabel* label)
    {
        FErrFileNameLabel = label;
        labelChanged(fKError);
    }
    logging::FileNameLabel* WarningFileNameLabel() const { return FWrnFileNameLabel; }
    void SetWarningFileNameLabel(logging::FileNameLabel* label)
    {
        FWrnFileNameLabel = label;
        labelChanged(fKWarning);
    }

    // Stamped text into the normal file.
    void LogMsg(const QString& AMsg, TLineIndentLevel ALevel);
    void LogNormalMsg(const QString& AMsg, TLineIndentLevel ALevel);
    // "<Processed>: text", stamped, into the normal file; counts "P".
    void LogProcessMsg(const QString& AMsg, TLineIndentLevel ALevel);
    // "<Error>: text", stamped, into the normal and the error file; counts "E" once.
    void LogErrorMsg(const QString& AMsg, TLineIndentLevel ALevel);
    // "<Warning>: text", stamped, into the normal and the warning file; counts "W" once.
    void LogWarningMsg(const QString& AMsg, TLineIndentLevel ALevel);
    // The text without type; stamped only when aTimeStamped.
    void LogNormalPLainMsg(const QString& AMsg, TLineIndentLevel ALevel, bool aTimeStamped);
    void LogErrorPLainMsg(const QString& AMsg, TLineIndentLevel ALevel, bool aTimeStamped);
    void LogWarningPLainMsg(const QString& AMsg, TLineIndentLevel ALevel, bool aTimeStamped);
    void LogAllPlainMsg(const QString& AMsg, TLineIndentLevel ALevel, bool aTimeStamped);
    // "Line Types Logged : Error Lines: <E> Warning Lines: <W>" into all three, stamped.
    void LogMsgAllErrWrnCounts();

    // The sum of all types' counts (raises logging::EIntOverflow past 32 bits).
    qint32 GrandTotal() const;
    // The count of the type, 0 for a blank or unknown abbreviation.
    qint32 GetMsgCount(const QString& AAbbr) const;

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
    void AddMsgType(const QString& AAbbr, const QString& ADescr);
    TMsgType* findMsgType(const QString& AAbbr) const;
    TMsgType& GetMsgType(const QString& AAbbr) const;
    QString GetTitle() const;
    logging::FileNameLabel* kindLabel(int kind) const;

    TFileSet FFileSet;
    logging::LogView* FNrmLogView = nullptr;
    logging::LogView* FErrLogView = nullptr;
    logging::LogView* FWrnLogView = nullptr;
    logging::FileNameLabel* FNrmFileNameLabel = nullptr;
    logging::FileNameLabel* FErrFileNameLabel = nullptr;
    logging::FileNameLabel* FWrnFileNameLabel = nullptr;
    std::vector<std::unique_ptr<TMsgType>> FMsgTypes;
};
