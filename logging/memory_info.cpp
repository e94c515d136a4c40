/*
 * Implements the memory-usage monitor and the free helpers it shares with callers. TMemoryInfo
 * reads through its MemoryFigures object. GetMemoryUsed and GetMemoryStats turn any exception from
 * that object into zeros and clamp every byte figure through LimitMemSizeToPositive.
 * SetStartingMemoryInfo records the snapshot and restart point. Until it runs the restart point is
 * 0, so ShouldRestart reports true as soon as the heap holds anything. Captures live in
 * FMemInfoList in order of creation and are found by name. BeginCapture stores the heap figure,
 * and EndCapture folds the growth since then into the record's peak, total, average and minimum.
 */
#include "logging/memory_info.h"

#include "common/checked_math.h"
#include "common/strings.h"
#include "logging/logger_error.h"
#include "logging/memory_figures.h"

// ---- Free routines --------------------------------------------------------------------------

qint64 LimitMemSize(qint64 aint)
{
    // For example, 2^45 gives 2^44 and -2^50 gives -2^44.
    return qBound(-MaxMemSizeValue, aint, MaxMemSizeValue);
}

qint64 LimitMemSizeToPositive(qint64 aint)
{
    const qint64 limited = LimitMemSize(aint);
    return limited > 0 ? limited : 0;
}

namespace {

// The status's figures as the monitor keeps them, each clamped to positive.
void takeMemoryStatus(const logging::MemoryStatus& status, qint32& AMemoryLoad, qint64& ATotalPhys, qint64& AAvailPhys,
                      qint64& ATotalPageFile, qint64& AAvailPageFile, qint64& ATotalVirtual, qint64& AAvailVirtual,
                      qint64& AAvailExtendedVirtual)
{
    // The load percentage is taken as given, without clamping.
    AMemoryLoad = status.memoryLoad;
    ATotalPhys = LimitMemSizeToPositive(status.totalPhys);
    AAvailPhys = LimitMemSizeToPositive(status.availPhys);
    ATotalPageFile = LimitMemSizeToPositive(status.totalPageFile);
    AAvailPageFile = LimitMemSizeToPositive(status.availPageFile);
    ATotalVirtual = LimitMemSizeToPositive(status.totalVirtual);
    AAvailVirtual = LimitMemSizeToPositive(status.availVirtual);
    AAvailExtendedVirtual = LimitMemSizeToPositive(status.availExtendedVirtual);
}

} // namespace

qint64 GetApplicationMemoryUsed()
{
    try {
        // Uses a fresh SystemMemoryFigures rather than any monitor's source, and clamps without
        // flooring at 0.
        return LimitMemSize(logging::SystemMemoryFigures().heapInUse());
    } catch (...) {
        return 0;
    }
}

void GetMemoryStatsEx(qint32& AMemoryLoad, qint64& ATotalPhys, qint64& AAvailPhys, qint64& ATotalPageFile,
                      qint64& AAvailPageFile, qint64& ATotalVirtual, qint64& AAvailVirtual,
                      qint64& AAvailExtendedVirtual)
{
    // Unlike TMemoryInfo::GetMemoryStats, this passes an exception from systemStatus on to the
    // caller.
    takeMemoryStatus(logging::SystemMemoryFigures().systemStatus(), AMemoryLoad, ATotalPhys, AAvailPhys, ATotalPageFile,
                     AAvailPageFile, ATotalVirtual, AAvailVirtual, AAvailExtendedVirtual);
}

long double inttofloat(qint64 value)
{
    return static_cast<long double>(value);
}

namespace logging {

QString formatThousands(qint64 value)
{
    // Digits of the magnitude, built without negating (INT64_MIN has no positive twin).
    QString digits;
    qint64 rest = value;
    do {
        // For a negative value C++ gives a remainder of zero or below, hence the sign flip. For
        // example, -1234 % 10 is -4, which gives the digit '4'.
        const int digit = int(rest % 10);
        digits.prepend(QChar(u'0' + (digit < 0 ? -digit : digit)));
        rest /= 10;
    } while (rest != 0);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose count of remaining digits is a multiple of three.
        // For "1234567" that happens at i = 1 and i = 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += digits.at(i);
    }
    return value < 0 ? QLatin1Char('-') + grouped : grouped;
}

} // namespace logging

TMemInfoRec::~TMemInfoRec() = default;

// ---- TMemoryInfo ----------------------------------------------------------------------------

TMemoryInfo::TMemoryInfo() : TMemoryInfo(std::make_shared<logging::SystemMemoryFigures>())
{
}

TMemoryInfo::TMemoryInfo(std::shared_ptr<logging::MemoryFigures> figures) : m_figures(std::move(figures))
{
    // InitVars also stamps the start time that the elapsed time in GetCurrentMemoryUsageStr is
    // counted from.
    InitVars();
}

TMemoryInfo::~TMemoryInfo()
{
    Clear();
}

void TMemoryInfo::InitVars()
{
    FAppMemoryUsed = 0;
    FMemoryLoadPer = 0;
    FTotalPhys = FAvailPhys = FTotalPageFile = FAvailPageFile = 0;
    FTotalVirtual = FAvailVirtual = FAvailExtendedVirtual = 0;
    FStartingAppMemoryUsed = FStartingAvailPhys = FStartingAvailVirtual = 0;
    FAppMemoryUsedRestartPoint = 0;
    FRestartMultiplier = 0;
    // The capture-report interval also starts counting at construction, not at the first capture.
    FStartTime = Now();
    FLastTimeLoggedCapture = FStartTime;
    FCaptureLoggingIntervalhrs = 6;
}

void TMemoryInfo::Clear()
{
    FMemInfoList.clear();
}

void TMemoryInfo::GetMemoryUsed()
{
    qint64 heap = 0;
    try {
        // A monitor built with a null source reads a heap of 0.
        heap = m_figures ? m_figures->heapInUse() : 0;
    } catch (...) {
        heap = 0;
    }
    FAppMemoryUsed = LimitMemSizeToPositive(heap);
}

void TMemoryInfo::GetMemoryStats()
{
    logging::MemoryStatus status;
    try {
        if (m_figures)
            status = m_figures->systemStatus();
    } catch (...) {
        status = {};
    }
    takeMemoryStatus(status, FMemoryLoadPer, FTotalPhys, FAvailPhys, FTotalPageFile, FAvailPageFile, FTotalVirtual,
                     FAvailVirtual, FAvailExtendedVirtual);
}

void TMemoryInfo::GetMemoryInfo()
{
    GetMemoryUsed();
    GetMemoryStats();
}

void TMemoryInfo::SetStartingMemoryInfo(qint32 ARestartMultiplier)
{
    // The snapshot comes from a fresh read, not from whatever figures were last taken.
    GetMemoryInfo();
    FStartingAppMemoryUsed = FAppMemoryUsed;
    FStartingAvailPhys = FAvailPhys;
    FStartingAvailVirtual = FAvailVirtual;
    // abs() and "below 3 gives 3" together: every value below 3 (negative ones too) is 3.
    FRestartMultiplier = ARestartMultiplier < 3 ? 3 : ARestartMultiplier;
    // For example, a starting heap of 100,000,000 bytes with multiplier 3 gives a restart point of
    // 300,000,000. A product beyond qint64 raises EIntOverflow before the clamp to 2^44 is
    // applied.
    FAppMemoryUsedRestartPoint =
        LimitMemSize(checkedMul(FStartingAppMemoryUsed, FRestartMultiplier, logging::overflowText));
}

bool TMemoryInfo::ShouldRestart()
{
    GetMemoryUsed();
    // Strictly greater, so a heap exactly at the restart point does not trigger.
    return FAppMemoryUsed > FAppMemoryUsedRestartPoint;
}

bool TMemoryInfo::ShouldLogCapture()
{
    // Refreshes FAppMemoryUsed as a side effect. The answer itself depends only on the time since
    // FLastTimeLoggedCapture.
    GetMemoryUsed();
    return HoursBetween(Now(), FLastTimeLoggedCapture) > FCaptureLoggingIntervalhrs;
}

// ---- Captures -------------------------------------------------------------------------------

qint32 TMemoryInfo::IndexOfCapture(const QString& AName) const
{
    for (size_t i = 0; i < FMemInfoList.size(); ++i) {
        // The first matching entry wins, and later entries with an equal name are never reached.
        if (UTrimEq(FMemInfoList[i].name, AName))
            return qint32(i);
    }
    return -1;
}

QString TMemoryInfo::CaptureName(qint32 index) const
{
    CheckMemInfoListBounds(index, "GetMemInfoRec");
    return FMemInfoList[size_t(index)].name;
}

qint32 TMemoryInfo::AddMemInfoRec(const QString& AName)
{
    try {
        // The name is stored with control characters trimmed. If the push fails, -1 is returned,
        // which the index-taking setters then reject with TzMemoryInfoError.
        FMemInfoList.push_back({strings::trimControls(AName), std::make_unique<TMemInfoRec>()});
    } catch (...) {
        return -1;
    }
    return qint32(FMemInfoList.size()) - 1;
}

qint32 TMemoryInfo::GetorAddMemInfoRecByName(const QString& AName)
{
    const qint32 index = IndexOfCapture(AName);
    // Reusing an existing entry keeps one record per name, so Begin and End with the same name
    // meet in the same record.
    return index >= 0 ? index : AddMemInfoRec(AName);
}

void TMemoryInfo::Error(const QString& detail) const
{
    // Every bounds failure goes through here, so its message always starts with this prefix.
    throw TzMemoryInfoError(QStringLiteral("(TzMemoryInfo) Error  :\r\r") + detail);
}

void TMemoryInfo::CheckMemInfoListBounds(qint32 index, const char* routine) const
{
    // The routine name only labels the error text and has no effect on the check.
    if (!indexInBounds(index, CaptureCount()))
        Error(indexOutOfBoundsText(index, QString::fromLatin1(routine)));
}

TMemInfoRec& TMemoryInfo::rec(qint32 index, const char* routine) const
{
    CheckMemInfoListBounds(index, routine);
    // The record is reached through a unique_ptr, so a const monitor can still hand out a mutable
    // record.
    return *FMemInfoList[size_t(index)].rec;
}

const TMemInfoRec& TMemoryInfo::GetMemInfoRec(qint32 index) const
{
    return rec(index, "GetMemInfoRec");
}

qint64 TMemoryInfo::GetBeginAppMemoryUsed(qint32 index) const
{
    return rec(index, "GetBeginAppMemoryUsed").FBeginAppMemoryUsed;
}

qint64 TMemoryInfo::GetTotDiffAppMemoryUsed(qint32 index) const
{
    return rec(index, "GetTotDiffAppMemoryUsed").FTotDiffAppMemoryUsed;
}

qint64 TMemoryInfo::GetPeakDiffAppMemoryUsed(qint32 index) const
{
    return rec(index, "GetPeakDiffAppMemoryUsed").FPeakDiffAppMemoryUsed;
}

qint64 TMemoryInfo::GetAvgDiffAppMemoryUsed(qint32 index) const
{
    return rec(index, "GetAvgDiffAppMemoryUsed").FAvgDiffAppMemoryUsed;
}

qint64 TMemoryInfo::GetMinDiffAppMemoryUsed(qint32 index) const
{
    return rec(index, "GetMinDiffAppMemoryUsed").FMinDiffAppMemoryUsed;
}

void TMemoryInfo::SetBeginAppMemoryUsed(qint32 index, qint64 value)
{
    rec(index, "SetBeginAppMemoryUsed").FBeginAppMemoryUsed = value;
}

void TMemoryInfo::SetTotDiffAppMemoryUsed(qint32 index, qint64 value)
{
    rec(index, "SetTotDiffAppMemoryUsed").FTotDiffAppMemoryUsed = value;
}

void TMemoryInfo::SetPeakDiffAppMemoryUsed(qint32 index, qint64 value)
{
    rec(index, "SetPeakDiffAppMemoryUsed").FPeakDiffAppMemoryUsed = value;
}

void TMemoryInfo::SetAvgDiffAppMemoryUsed(qint32 index, qint64 value)
{
    rec(index, "SetAvgDiffAppMemoryUsed").FAvgDiffAppMemoryUsed = value;
}

void TMemoryInfo::SetMinDiffAppMemoryUsed(qint32 index, qint64 value)
{
    rec(index, "SetMinDiffAppMemoryUsed").FMinDiffAppMemoryUsed = value;
}

void TMemoryInfo::BeginCapture(const QString& AName)
{
    GetMemoryUsed();
    // An unknown name creates its capture here.
    SetBeginAppMemoryUsed(GetorAddMemInfoRecByName(AName), FAppMemoryUsed);
}

void TMemoryInfo::EndCapture(const QString& AName)
{
    GetMemoryUsed();
    // EndCapture without a matching BeginCapture creates a record with a begin of 0, so the diff
    // is the whole current heap.
    const qint32 index = GetorAddMemInfoRecByName(AName);
    const qint64 diff = LimitMemSize(FAppMemoryUsed - GetBeginAppMemoryUsed(index));
    const qint64 oldPeak = GetPeakDiffAppMemoryUsed(index);
    const qint64 oldTotal = GetTotDiffAppMemoryUsed(index);
    const qint64 oldAvg = GetAvgDiffAppMemoryUsed(index);
    const qint64 oldMin = GetMinDiffAppMemoryUsed(index);

    // The peak starts at 0, so it stays 0 until some step grows by 0 or more.
    if (diff >= oldPeak)
        SetPeakDiffAppMemoryUsed(index, diff);
    SetTotDiffAppMemoryUsed(index, LimitMemSize(checkedAdd(oldTotal, diff, logging::overflowText)));
    // A zero diff still counts toward the peak and total but leaves the average and minimum as
    // they are.
    if (diff == 0)
        return;
    // A running average that halves the weight of older steps each time.
    SetAvgDiffAppMemoryUsed(index,
                            oldAvg == 0 ? diff : LimitMemSize(checkedAdd(oldAvg, diff, logging::overflowText)) / 2);
    // A minimum of 0 is also treated as unset, and negative diffs qualify. For example, diffs of
    // 500 then 200 leave a minimum of 200.
    if (oldMin == 0 || diff < oldMin)
        SetMinDiffAppMemoryUsed(index, diff);
}

// ---- Report texts ---------------------------------------------------------------------------

QString TMemoryInfo::FormatMemLine(const QString& acaption, qint64 avalue)
{
    // For example, ("  Peak: ", 1234567) gives "  Peak: 1,234,567 bytes".
    return acaption + logging::formatThousands(avalue) + QStringLiteral(" bytes");
}

QString TMemoryInfo::GetStartingMemoryInfoStr() const
{
    const QString crlf = QStringLiteral("\r\n");
    // Reports only the stored starting snapshot and restart settings, with no fresh read.
    return QStringLiteral("Starting Memory Info: \r\n")
           + FormatMemLine(QStringLiteral("Memory Used Used by this program: "), FStartingAppMemoryUsed) + crlf
           + FormatMemLine(QStringLiteral("       Available physical memory: "), FStartingAvailPhys) + crlf
           + FormatMemLine(QStringLiteral("        Available Virtual Memory: "), FStartingAvailVirtual) + crlf
           + FormatMemLine(QStringLiteral("      Restart Memory Usage Point: "), FAppMemoryUsedRestartPoint) + crlf
           + QStringLiteral(" Restart Memory Usage Multiplier: ") + QString::number(FRestartMultiplier)
           + QStringLiteral(" times starting size") + crlf + QStringLiteral("        Capture Logging Interval: ")
           + QString::number(FCaptureLoggingIntervalhrs) + QStringLiteral(" hours");
}

QString TMemoryInfo::GetCurrentMemoryUsageStr() const
{
    const QString crlf = QStringLiteral("\r\n");
    const QString current = QStringLiteral("                                    Current: ");
    const QString difference = QStringLiteral("                                 Difference: ");

    // qAbs keeps the elapsed time positive even if the clock has moved back since start-up.
    const qint64 elapsedMs = qAbs(datetime::toMilliseconds(Now()) - datetime::toMilliseconds(FStartTime));
    const qint64 dayMs = qint64(24) * 60 * 60 * 1000;
    // For example, 90,061,000 ms gives 1 day, then a remainder of 3,661,000 ms, which is 1 hour
    // and 1 min.
    const qint64 partOfDay = elapsedMs % dayMs;

    return QStringLiteral("Memory Statistics: \r\n")
           + FormatMemLine(QStringLiteral("Memory Used Used by this program - Starting: "), FStartingAppMemoryUsed)
           + crlf + FormatMemLine(current, FAppMemoryUsed) + crlf
           + FormatMemLine(difference, FAppMemoryUsed - FStartingAppMemoryUsed) + crlf
           + FormatMemLine(QStringLiteral("       Available physical memory - Starting: "), FStartingAvailPhys) + crlf
           + FormatMemLine(current, FAvailPhys) + crlf + FormatMemLine(difference, FAvailPhys - FStartingAvailPhys)
           + crlf
           + FormatMemLine(QStringLiteral("        Available Virtual Memory - Starting: "), FStartingAvailVirtual)
           + crlf + FormatMemLine(current, FAvailVirtual) + crlf
           + FormatMemLine(difference, FAvailVirtual - FStartingAvailVirtual) + crlf
           + QStringLiteral("         Elasped Time Since Program Restart: ") + QString::number(elapsedMs / dayMs)
           + QStringLiteral(" days ") + QString::number(partOfDay / (60 * 60 * 1000)) + QStringLiteral(" hours ")
           + QString::number(partOfDay % (60 * 60 * 1000) / (60 * 1000)) + QStringLiteral(" mins");
}

QString TMemoryInfo::GetMemoryUsageStr()
{
    // Refreshes every figure so the current column is up to date before formatting.
    GetMemoryInfo();
    return GetCurrentMemoryUsageStr();
}

QString TMemoryInfo::GetACaptureStr(qint32 index) const
{
    // rec performs the bounds check before FMemInfoList is indexed directly on the next line.
    const TMemInfoRec& capture = rec(index, "GetMemInfoRec");
    return RightFit(FMemInfoList[size_t(index)].name, 30)
           + LeftFit(FormatMemLine(QStringLiteral("  Peak: "), capture.FPeakDiffAppMemoryUsed), 25)
           + LeftFit(FormatMemLine(QStringLiteral("   Min: "), capture.FMinDiffAppMemoryUsed), 25)
           + LeftFit(FormatMemLine(QStringLiteral("   Avg: "), capture.FAvgDiffAppMemoryUsed), 25)
           + LeftFit(FormatMemLine(QStringLiteral(" Total: "), capture.FTotDiffAppMemoryUsed), 25);
}

QString TMemoryInfo::GetCaptureStr()
{
    const QString crlf = QStringLiteral("\r\n");
    QString text = GetMemoryUsageStr() + crlf + QStringLiteral("Capture Info:") + crlf;
    for (qint32 i = 0; i < CaptureCount(); ++i)
        text += GetACaptureStr(i) + crlf;
    // The interval restarts only after the text is built, so ShouldLogCapture then waits a full
    // interval again.
    FLastTimeLoggedCapture = Now();
    return text;
}

QString TMemoryInfo::GetAllMemoryInfoStr()
{
    // Takes a fresh reading of both the heap and the system status before formatting.
    GetMemoryInfo();
    const QString bytes = QStringLiteral(" bytes\r\n");
    using logging::formatThousands;
    return QStringLiteral("Memory Statistics\r\n        Memory Used by this program: ")
           + formatThousands(FAppMemoryUsed) + bytes + QStringLiteral("                      Memory in use: ")
           + formatThousands(FMemoryLoadPer) + QStringLiteral("%\r\n")
           + QStringLiteral("                    Physical memory: ") + formatThousands(FTotalPhys) + bytes
           + QStringLiteral("          Available physical memory: ") + formatThousands(FAvailPhys) + bytes
           + QStringLiteral("                  Paging file size : ") + formatThousands(FTotalPageFile) + bytes
           + QStringLiteral("          Available in Paging file : ") + formatThousands(FAvailPageFile) + bytes
           + QStringLiteral("               Total Virtual Memory: ") + formatThousands(FTotalVirtual) + bytes
           + QStringLiteral("           Available Virtual Memory: ") + formatThousands(FAvailVirtual) + bytes
           + QStringLiteral("         Total Free Extended Memory: ") + formatThousands(FAvailExtendedVirtual) + bytes;
}
