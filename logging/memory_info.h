#pragma once

#include "common/datetime.h"
#include "platform/error/error.h"

#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

namespace logging {
class MemoryFigures;
}

// Every memory figure the monitor keeps is clamped to ±2^44 bytes.
inline constexpr qint64 MaxMemSizeValue = qint64(1) << 44;

// `aint` clamped to -MaxMemSizeValue..MaxMemSizeValue.
qint64 LimitMemSize(qint64 aint);
// LimitMemSize(aint) when above 0, else 0.
qint64 LimitMemSizeToPositive(qint64 aint);
// Bytes the program's heap holds (clamped); 0 when it cannot be read.
qint64 GetApplicationMemoryUsed();
// The operating system's memory status, each figure clamped to positive.
void GetMemoryStatsEx(qint32& AMemoryLoad, qint64& ATotalPhys, qint64& AAvailPhys, qint64& ATotalPageFile,
                      qint64& AAvailPageFile, qint64& ATotalVirtual, qint64& AAvailVirtual,
                      qint64& AAvailExtendedVirtual);
long double inttofloat(qint64 value);

// Raised for a capture index outside the list:
// "(TzMemoryInfo) Error  :\r\rIndex out of bounds :<n>\rin rtn: <routine>".
class TzMemoryInfoError : public errors::Error {
public:
    using errors::Error::Error;
};

// One named capture: growth statistics of one step of work, in bytes.
class TMemInfoRec {
public:
    virtual ~TMemInfoRec();
    qint64 BeginAppMemoryUsed() const { return FBeginAppMemoryUsed; }
    qint64 PeakDiffAppMemoryUsed() const { return FPeakDiffAppMemoryUsed; }
    qint64 TotDiffAppMemoryUsed() const { return FTotDiffAppMemoryUsed; }
    qint64 MinDiffAppMemoryUsed() const { return FMinDiffAppMemoryUsed; }
    qint64 AvgDiffAppMemoryUsed() const { return FAvgDiffAppMemoryUsed; }

private:
    friend class TMemoryInfo;
    qint64 FBeginAppMemoryUsed = 0;
    qint64 FPeakDiffAppMemoryUsed = 0;
    qint64 FTotDiffAppMemoryUsed = 0;
    qint64 FMinDiffAppMemoryUsed = 0;
    qint64 FAvgDiffAppMemoryUsed = 0;
};

// The memory-usage monitor: how much the program's heap holds, a snapshot taken at start-up,
// the restart point derived from it, statistics per named step of work (captures), and report
// texts. It writes nothing itself.
//
// Numbers in the texts have no decimals and ',' between thousands. An overflow of the restart
// point or of a capture's sums raises logging::EIntOverflow.
class TMemoryInfo {
public:
    TMemoryInfo(); // the running process's figures
    explicit TMemoryInfo(std::shared_ptr<logging::MemoryFigures> figures);
    virtual ~TMemoryInfo();
    TMemoryInfo(const TMemoryInfo&) = delete;
    TMemoryInfo& operator=(const TMemoryInfo&) = delete;

    // Takes the starting snapshot; the restart point is the starting heap use times the
    // multiplier (values below 3 give 3).
    void SetStartingMemoryInfo(qint32 ARestartMultiplier);
    void BeginCapture(const QString& AName);
    void EndCapture(const QString& AName);
    // The heap holds more than the restart point.
    bool ShouldRestart();
    // More whole hours than CaptureLoggingIntervalhrs since the last capture report.
    bool ShouldLogCapture();

    QString GetStartingMemoryInfoStr() const;
    // The current usage and one line per capture; restarts the capture-report interval.
    QString GetCaptureStr();
    QString GetAllMemoryInfoStr();

    qint32 CaptureLoggingIntervalhrs() const { return FCaptureLoggingIntervalhrs; }
    qint32 RestartMultiplier() const { return FRestartMultiplier; }
    qint64 AppMemoryUsed() const { return FAppMemoryUsed; }
    qint64 AppMemoryUsedRestartPoint() const { return FAppMemoryUsedRestartPoint; }
    qint64 StartingAppMemoryUsed() const { return FStartingAppMemoryUsed; }
    qint64 StartingAvailPhys() const { return FStartingAvailPhys; }
    qint64 StartingAvailVirtual() const { return FStartingAvailVirtual; }
    qint32 MemoryLoadPer() const { return FMemoryLoadPer; }
    TDateTime StartTime() const { return FStartTime; }
    TDateTime LastTimeLoggedCapture() const { return FLastTimeLoggedCapture; }

    qint32 CaptureCount() const { return qint32(FMemInfoList.size()); }
    QString CaptureName(qint32 index) const;
    // The capture's index (trimmed name, letter case aside), -1 when there is none.
    qint32 IndexOfCapture(const QString& AName) const;
    const TMemInfoRec& GetMemInfoRec(qint32 index) const;
    qint64 GetBeginAppMemoryUsed(qint32 index) const;
    qint64 GetTotDiffAppMemoryUsed(qint32 index) const;
    qint64 GetPeakDiffAppMemoryUsed(qint32 index) const;
    qint64 GetAvgDiffAppMemoryUsed(qint32 index) const;
    qint64 GetMinDiffAppMemoryUsed(qint32 index) const;

    QString GetCurrentMemoryUsageStr() const;
    static QString FormatMemLine(const QString& acaption, qint64 avalue);

private:
    struct Capture {
        QString name;
        std::unique_ptr<TMemInfoRec> rec;
    };

    void InitVars();
    void Clear();
    void GetMemoryUsed();
    void GetMemoryStats();
    void GetMemoryInfo();
    QString GetMemoryUsageStr();
    QString GetACaptureStr(qint32 index) const;
    qint32 AddMemInfoRec(const QString& AName);
    qint32 GetorAddMemInfoRecByName(const QString& AName);
    void CheckMemInfoListBounds(qint32 index, const char* routine) const;
    TMemInfoRec& rec(qint32 index, const char* routine) const;
    void SetBeginAppMemoryUsed(qint32 index, qint64 value);
    void SetTotDiffAppMemoryUsed(qint32 index, qint64 value);
    void SetPeakDiffAppMemoryUsed(qint32 index, qint64 value);
    void SetAvgDiffAppMemoryUsed(qint32 index, qint64 value);
    void SetMinDiffAppMemoryUsed(qint32 index, qint64 value);
    [[noreturn]] void Error(const QString& detail) const;

    std::shared_ptr<logging::MemoryFigures> m_figures;

    qint64 FAppMemoryUsed = 0;
    qint32 FMemoryLoadPer = 0;
    qint64 FTotalPhys = 0;
    qint64 FAvailPhys = 0;
    qint64 FTotalPageFile = 0;
    qint64 FAvailPageFile = 0;
    qint64 FTotalVirtual = 0;
    qint64 FAvailVirtual = 0;
    qint64 FAvailExtendedVirtual = 0;
    qint64 FStartingAppMemoryUsed = 0;
    qint64 FStartingAvailPhys = 0;
    qint64 FStartingAvailVirtual = 0;
    TDateTime FStartTime = 0;
    TDateTime FLastTimeLoggedCapture = 0;
    qint32 FCaptureLoggingIntervalhrs = 6;
    qint64 FAppMemoryUsedRestartPoint = 0;
    qint32 FRestartMultiplier = 0;
    std::vector<Capture> FMemInfoList;
};

namespace logging {
// "1,234,567": the number with ',' between thousands.
QString formatThousands(qint64 value);
} // namespace logging
