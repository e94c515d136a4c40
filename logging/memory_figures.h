#pragma once

#include <QByteArray>
#include <QtGlobal>

// Where the memory monitor's figures come from. The monitor asks through this interface, so
// tests can script a sequence of figures.
namespace logging {

// The operating system's memory status, in bytes (memoryLoad in percent).
struct MemoryStatus {
    qint32 memoryLoad = 0;
    qint64 totalPhys = 0;
    qint64 availPhys = 0;
    qint64 totalPageFile = 0; // commit limit: physical memory plus swap
    qint64 availPageFile = 0;
    qint64 totalVirtual = 0; // the process's address space
    qint64 availVirtual = 0;
    qint64 availExtendedVirtual = 0;
};

class MemoryFigures {
public:
    virtual ~MemoryFigures();
    // Bytes the program's heap holds for it. May throw; the monitor then takes 0.
    virtual qint64 heapInUse() = 0;
    virtual MemoryStatus systemStatus() = 0;
};

// The running process on Linux: the heap from mallinfo2 (bytes in use in all arenas plus
// those in mapped chunks), the system from /proc/meminfo, /proc/self/status and the
// address-space limit. Under an allocator that mallinfo2 does not describe (sanitizers) the
// heap reads 0.
class SystemMemoryFigures final : public MemoryFigures {
public:
    qint64 heapInUse() override;
    MemoryStatus systemStatus() override;
};

// The status from the texts of /proc/meminfo and /proc/self/status (either may be empty) and
// the address-space limit in bytes (negative: none). Without MemAvailable the available
// memory is MemFree + Buffers + Cached.
MemoryStatus statusFromProc(const QByteArray& meminfo, const QByteArray& selfStatus, qint64 addressSpaceLimit);

} // namespace logging
