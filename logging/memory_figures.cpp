/*
 * Reads the memory figures of the running Linux process. heapInUse picks its source at build time:
 * AddressSanitizer's allocated-byte count, 0 under ThreadSanitizer, and mallinfo2 otherwise.
 * systemStatus reads the address-space rlimit and the texts of /proc/meminfo and
 * /proc/self/status, then passes them to statusFromProc. That function parses both texts with
 * procFields and turns the kilobyte fields into byte figures, saturating at qint64's maximum
 * rather than wrapping.
 */
#include "logging/memory_figures.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <algorithm>
#include <limits>

#include <malloc.h>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's count of the bytes its allocator has handed out and not taken back (its
// public interface; GCC installs no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace logging {

namespace {

// x86-64 user address space, when no limit is set.
constexpr qint64 defaultAddressSpace = qint64(1) << 47;

// "Key:   1234 kB" lines, values in kilobytes.
QHash<QByteArray, qint64> procFields(const QByteArray& text)
{
    QHash<QByteArray, qint64> fields;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon and lines whose key would be empty.
        if (colon <= 0)
            continue;
        // simplified collapses the run of spaces, so the first part is the number and the trailing
        // "kB" is ignored. For example, "MemTotal:   16384 kB" gives MemTotal = 16384.
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const qint64 value = parts.value(0).toLongLong(&ok);
        // A line whose value does not parse is dropped. A repeated key keeps its last value, since
        // insert replaces.
        if (ok)
            fields.insert(line.left(colon).trimmed(), value);
    }
    return fields;
}

QByteArray readProcFile(const char* name)
{
    QFile file(QString::fromLatin1(name));
    // An unreadable file yields empty text, so every field taken from it reads 0.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

qint64 kilobytes(qint64 kb)
{
    // Saturates: any kb above max/1024 would overflow when multiplied, so it gives the maximum
    // instead.
    return kb > std::numeric_limits<qint64>::max() / 1024 ? std::numeric_limits<qint64>::max() : kb * 1024;
}

} // namespace

MemoryFigures::~MemoryFigures() = default;

qint64 SystemMemoryFigures::heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator takes the C library's place, whose figures then stay zero.
    return qint64(std::min(__sanitizer_get_current_allocated_bytes(), size_t(std::numeric_limits<qint64>::max())));
#elif defined(__SANITIZE_THREAD__)
    return 0;
#else
    const struct mallinfo2 info = mallinfo2();
    // Bytes in use in the arenas plus bytes in mmap'd chunks.
    const size_t total = info.uordblks + info.hblkhd;
    return total > size_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(total);
#endif
}

MemoryStatus SystemMemoryFigures::systemStatus()
{
    struct rlimit limit {};
    qint64 addressSpace = -1;
    // An unlimited or unreadable limit leaves -1, which statusFromProc reads as no limit.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        addressSpace = limit.rlim_cur > rlim_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                                   : qint64(limit.rlim_cur);
    return statusFromProc(readProcFile("/proc/meminfo"), readProcFile("/proc/self/status"), addressSpace);
}

MemoryStatus statusFromProc(const QByteArray& meminfo, const QByteArray& selfStatus, qint64 addressSpaceLimit)
{
    const QHash<QByteArray, qint64> mem = procFields(meminfo);
    const QHash<QByteArray, qint64> self = procFields(selfStatus);
    MemoryStatus status;
    const qint64 totalKb = mem.value("MemTotal");
    const qint64 availKb = mem.contains("MemAvailable")
                               ? mem.value("MemAvailable")
                               : mem.value("MemFree") + mem.value("Buffers") + mem.value("Cached");
    status.totalPhys = kilobytes(totalKb);
    // Available memory is capped at the total, so the load below cannot go negative.
    status.availPhys = kilobytes(qMin(availKb, totalKb));
    // For example, a total of 16,000,000 kB with 4,000,000 kB available gives (12,000,000 * 100) /
    // 16,000,000 = 75 percent. A missing MemTotal gives 0.
    status.memoryLoad = totalKb > 0 ? qint32((totalKb - qMin(availKb, totalKb)) * 100 / totalKb) : 0;
    status.totalPageFile = kilobytes(totalKb + mem.value("SwapTotal"));
    // The commit limit minus the memory already committed, floored at 0.
    status.availPageFile = qMax<qint64>(0, status.totalPageFile - kilobytes(mem.value("Committed_AS")));
    status.totalVirtual = addressSpaceLimit >= 0 ? addressSpaceLimit : defaultAddressSpace;
    // VmSize is the process's current virtual size in kB, taken from its own status file.
    status.availVirtual = qMax<qint64>(0, status.totalVirtual - kilobytes(self.value("VmSize")));
    // No Linux source is read for this figure, so it is always 0.
    status.availExtendedVirtual = 0;
    return status;
}

} // namespace logging
