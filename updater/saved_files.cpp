/*
 * Helpers for a QSaveFile opened unbuffered: writeWhole keeps writing until every byte is taken or
 * a write returns zero or less. commitToDisk flushes, fsyncs the handle and only then commits,
 * cancelling on a flush or sync failure so the target keeps its old content.
 */
#include "updater/saved_files.h"

#include "platform/posix/posix_file.h"

#include <QSaveFile>

#include <cerrno>

#include <unistd.h>

bool writeWhole(QSaveFile& file, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 n = file.write(data, left);
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

QString commitToDisk(QSaveFile& file)
{
    if (!file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    int synced;
    // A sync interrupted by a signal is retried.
    do
        synced = ::fsync(file.handle());
    while (synced != 0 && errno == EINTR);
    if (synced != 0) {
        const QString reason = posix::errorText(errno);
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}
