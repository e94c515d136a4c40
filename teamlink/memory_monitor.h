#pragma once

#include <QString>

#include <memory>

class TMemoryInfo;
class TzSingleFileLogger;

// Teamlink's memory log and monitor. With the memory log on (GlbCwHnMemLogging, read at every
// call) a log file of its own ("...MemoryInfo") takes the figures at the first showing, every
// line of the program's own start and end, and the capture report (the memory each named step
// of a pass used); the monitor says when memory has grown past its restart limit
// (GlbCwHnMemLogRestartLimit times the figure at the first showing) and when the periodic
// capture report is due. With the log off every call does nothing and answers false.
namespace teamlink {

class MemoryMonitor {
public:
    // The log file takes the program's version line; its folder, prefix and size limits are the
    // program log's settings as read at this moment.
    explicit MemoryMonitor(const QString& programVersion);
    ~MemoryMonitor();
    MemoryMonitor(const MemoryMonitor&) = delete;
    MemoryMonitor& operator=(const MemoryMonitor&) = delete;

    bool CanLogMemInfo() const;
    // Takes the starting figures (and with them the restart limit) and logs them.
    void LogMemInfoStart();
    void LogMemInfo(const QString& s);
    void LogMemInfoCaptureStr();
    void LogMemInfoBeginCapture(const QString& AName);
    void LogMemInfoEndCapture(const QString& AName);
    bool LogMemInfoShouldRestart();
    bool LogMemInfoShouldLogCapture();
    // The hours between two capture reports, as text; empty with the log off.
    QString LogMemInfoCaptureLoggingIntervalhrsStr() const;

    // Tests give the monitor figures of their own.
    void setMemoryInfo(std::unique_ptr<TMemoryInfo> info);

private:
    std::unique_ptr<TzSingleFileLogger> FMemInfoLogger;
    std::unique_ptr<TMemoryInfo> FMemInfo;
};

} // namespace teamlink
