#pragma once

#include <QProcess>
#include <QString>

// A stand-in network share on this machine: the folder `backing` seen at `mountPoint` through
// the FUSE file system of tests/fakes/share/delayed_share.c, every operation (locks included)
// held for a set time. Mounting needs /dev/fuse and root; where either is missing, unavailable()
// says so and tests skip with that line.
//
// The mount goes with the object (a lazy unmount: files still open there keep working until
// closed), and with the process that made it, however that ends: the share's program ends
// with its starter. A mount left by a share program that was itself killed is taken away by
// the next mount (removeDeadMounts()).
namespace fakes {

class DelayedShare {
public:
    DelayedShare() = default;
    ~DelayedShare();
    DelayedShare(const DelayedShare&) = delete;
    DelayedShare& operator=(const DelayedShare&) = delete;

    // Why no share can be mounted here, as one line; empty when one can.
    static QString unavailable();
    // Mounts `backing` at `mountPoint` (both existing folders; the mount point empty), each
    // operation delayed by `delayUs` microseconds; reads and writes go to the backing folder
    // every time unless `cached` (the kernel's page cache, which memory-mapped files need).
    // False, with the reason in error(), when the share is not mounted within 10 seconds.
    bool mount(const QString& backing, const QString& mountPoint, int delayUs = 250, bool cached = false);
    void unmount();
    bool mounted() const { return !m_mountPoint.isEmpty(); }
    QString error() const { return m_error; }

    // The file system type statfs gives for a folder on the share (as for any FUSE mount).
    static constexpr qint64 fileSystemType = 0x65735546;
    // Unmounts shares of this kind whose program is gone ("transport endpoint is not
    // connected"); shares in use by other processes are left alone.
    static void removeDeadMounts();

private:
    QProcess m_program;
    QString m_mountPoint;
    QString m_error;
};

} // namespace fakes
