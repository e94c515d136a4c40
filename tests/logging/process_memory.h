#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// This process's memory as Linux reports it, for the viewer tests that bound what it takes.
namespace process_memory {

// A figure of /proc/self/status in KB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the peak of the process's memory (VmHWM) afresh; false where that is not allowed.
inline bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1 && clearRefs.flush();
}

} // namespace process_memory
