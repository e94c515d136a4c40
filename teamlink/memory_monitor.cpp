/*
 * Wraps a single-file logger and a TMemoryInfo behind one switch, CanLogMemInfo, which every
 * method checks first. With memory logging off, or either object missing, each call returns
 * without touching them, and the questions answer false or empty. The constructor configures the
 * logger once from the global log settings. LogMemInfoStart has to run before the restart and
 * capture questions can be answered, since it records the starting figures and the limit they are
 * compared against.
 */
#include "teamlink/memory_monitor.h"

#include "logging/memory_info.h"
#include "logging/single_file_logger.h"
#include "settings/glb/global.h"
#include "settings/glb/setup.h"
#include "settings/startup.h"

namespace teamlink {

MemoryMonitor::MemoryMonitor(const QString& programVersion)
    : FMemInfoLogger(std::make_unique<TzSingleFileLogger>())
    , FMemInfo(std::make_unique<TMemoryInfo>())
{
    // Both objects already exist here; with the log off at construction the logger keeps the
    // settings it was created with.
    if (!CanLogMemInfo())
        return;
    FMemInfoLogger->SetFileNamePrefix(CwHnLogNamePrefix);
    FMemInfoLogger->SetFileNameSuffix(QStringLiteral("MemoryInfo"));
    FMemInfoLogger->SetFilePath(GlbLogFilePath);
    FMemInfoLogger->SetProgramVersion(programVersion);
    // With automatic log changing off, 0 is passed for both the size limit and the number of files
    // kept.
    FMemInfoLogger->SetMaxAllowableFileSize(GlbAutoChangeLogWhenOverLoad ? GlbMaximumLogKiloBytes : 0);
    FMemInfoLogger->SetMaxFilesToKeep(GlbAutoChangeLogWhenOverLoad ? GlbMaxLogFilesToKeep : 0);
}

MemoryMonitor::~MemoryMonitor() = default;

bool MemoryMonitor::CanLogMemInfo() const
{
    return GlbCwHnMemLogging && FMemInfoLogger && FMemInfo;
}

void MemoryMonitor::LogMemInfoStart()
{
    if (!CanLogMemInfo())
        return;
    FMemInfo->SetStartingMemoryInfo(GlbCwHnMemLogRestartLimit);
    FMemInfoLogger->LogPLainMsg(FMemInfo->GetStartingMemoryInfoStr(), ilRoot, true);
}

void MemoryMonitor::LogMemInfo(const QString& s)
{
    if (CanLogMemInfo())
        FMemInfoLogger->LogPLainMsg(s, ilRoot, true);
}

void MemoryMonitor::LogMemInfoCaptureStr()
{
    if (CanLogMemInfo())
        FMemInfoLogger->LogPLainMsg(FMemInfo->GetCaptureStr(), ilRoot, true);
}

void MemoryMonitor::LogMemInfoBeginCapture(const QString& AName)
{
    if (CanLogMemInfo())
        FMemInfo->BeginCapture(AName);
}

void MemoryMonitor::LogMemInfoEndCapture(const QString& AName)
{
    if (CanLogMemInfo())
        FMemInfo->EndCapture(AName);
}

bool MemoryMonitor::LogMemInfoShouldRestart()
{
    return CanLogMemInfo() && FMemInfo->ShouldRestart();
}

bool MemoryMonitor::LogMemInfoShouldLogCapture()
{
    return CanLogMemInfo() && FMemInfo->ShouldLogCapture();
}

QString MemoryMonitor::LogMemInfoCaptureLoggingIntervalhrsStr() const
{
    return CanLogMemInfo() ? QString::number(FMemInfo->CaptureLoggingIntervalhrs()) : QString();
}

void MemoryMonitor::setMemoryInfo(std::unique_ptr<TMemoryInfo> info)
{
    // Passing null here makes CanLogMemInfo false, so every later call does nothing.
    FMemInfo = std::move(info);
}

} // namespace teamlink
