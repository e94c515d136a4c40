/*
 * Implements the file layer: TextFile keeps a POSIX descriptor and reports each operation as an
 * errno-style code, and the Retry wrappers repeat those operations through retryIo.
 * StreamFileCopy, MkMultiDir and BackupFileWithHist work on whole files and folders. Names go
 * through paths::resolve, or for TextFile are first tried as given, so a file is found whatever
 * the case of its name. One process-wide fault hook is consulted at the start of every public
 * TextFile operation, so an operation can be failed before any file is touched. BackupFileWithHist
 * shifts the numbered copies by renaming them and then copies the file into slot 0 with
 * StreamFileCopy.
 */
#include "common/files.h"

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "common/strings.h"
#include "common/waits.h"
#include "platform/paths/paths.h"
#include "platform/posix/posix_file.h"
#include "platform/ui/ui.h"

namespace {

// A single hook shared by every TextFile, made on first use and empty until setFaultHook sets it.
TextFile::FaultHook& faultHook()
{
    static TextFile::FaultHook hook;
    return hook;
}

// New files get the usual permissions (0666 less the umask), as other programs' files do.
int openFile(const QString& path, int flags)
{
    return posix::openFile(path, flags, 0666);
}

} // namespace

// Keeps the system error number beside the message for errorCode().
EInOutError::EInOutError(int errorCode, const QString& message) : errors::Error(message), m_errorCode(errorCode)
{
}

// ---- TextFile -------------------------------------------------------------------------------

TextFile::~TextFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TextFile::setFaultHook(FaultHook hook)
{
    faultHook() = std::move(hook);
}

int TextFile::fault(Operation operation) const
{
    const FaultHook& hook = faultHook();
    // No hook means no fault, which is code 0.
    return hook ? hook(operation, m_fileName) : 0;
}

int TextFile::assign(const QString& fileName)
{
    // The name is stored before the hook is asked, so it stays bound even when the hook fails the
    // call. An open descriptor is closed only on success.
    m_fileName = fileName;
    if (const int code = fault(Operation::Assign))
        return code;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    return 0;
}

int TextFile::open(int flags)
{
    // Any descriptor still open is closed first, so a failed open leaves the file closed.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // An empty name fails with ENOENT without a system call.
    if (m_fileName.isEmpty())
        return ENOENT;
    int fd;
    if (flags & O_CREAT) {
        // A file to be made takes the spelling of a file that exists under another case.
        fd = openFile(paths::resolve(m_fileName), flags);
    } else {
        // The name as given first: an existing file opens without a look at the folder.
        // Only a name that is not found is matched without regard to case. A file opened
        // again and again (a log, once per line) keeps its name in the system's form.
        if (m_pathOf != m_fileName) {
            // The system form of the name is rebuilt only when the name has changed since the last
            // open.
            m_path = QFile::encodeName(paths::fromWindows(m_fileName));
            m_pathOf = m_fileName;
        }
        do {
            fd = ::open(m_path.constData(), flags | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        // When the name is not found as given, it is matched without regard to case. When that
        // gives the same spelling, the first error stands.
        if (fd < 0) {
            const int code = errno;
            const QString given = paths::fromWindows(m_fileName);
            const QString resolved = paths::resolve(given);
            if (resolved == given)
                return code;
            fd = openFile(resolved, flags);
        }
    }
    if (fd < 0)
        return errno;
    m_fd = fd;
    return 0;
}

int TextFile::rewrite()
{
    if (const int code = fault(Operation::Rewrite))
        return code;
    // Truncates an existing file or creates a missing one; with O_CREAT, open takes the resolved
    // spelling.
    return open(O_WRONLY | O_CREAT | O_TRUNC);
}

int TextFile::append()
{
    if (const int code = fault(Operation::Append))
        return code;
    // There is no O_CREAT here, so a file that does not exist fails instead of being made.
    return open(O_WRONLY | O_APPEND);
}

int TextFile::writeln(const QString& text)
{
    if (const int code = fault(Operation::Writeln))
        return code;
    // The hook comes before the open test, so an injected code wins over NotOpen.
    if (m_fd < 0)
        return NotOpen;
    QByteArray bytes = text.toUtf8();
    bytes.append("\r\n", 2);
    qsizetype written = 0;
    off_t start = -1; // where the line begins in the file; looked up only after a short write
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            // Take a half-written line back, so the next try does not leave a fragment of it
            // in front of the whole line; only when nobody else has written after it.
            struct stat after {};
            // Trace: the file held 100 bytes and the first write took 10 bytes of a 30-byte line,
            // so start is 100. If a later write fails while the size is still 110, the file is cut
            // back to 100 and the position moves with it. A larger size means something else wrote
            // after the fragment, and the fragment is kept.
            if (written > 0 && start >= 0 && ::fstat(m_fd, &after) == 0 && after.st_size == start + written) {
                if (::ftruncate(m_fd, start) == 0)
                    ::lseek(m_fd, start, SEEK_SET);
            }
            return code;
        }
        // Only a first write that fell short looks up the position. The offset after that write,
        // less the n bytes just written, is where the line began; with O_APPEND that is the old
        // end of the file.
        if (written == 0 && n < bytes.size()) {
            const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
            if (end >= 0)
                start = end - n;
        }
        written += n;
    }
    return 0;
}

int TextFile::close()
{
    if (const int code = fault(Operation::Close))
        return code;
    if (m_fd < 0)
        return NotOpen;
    const int result = ::close(m_fd);
    m_fd = -1; // released by the kernel even when close reports an error
    // EINTR from close counts as success, since the descriptor is gone either way.
    return result == 0 || errno == EINTR ? 0 : errno;
}

// ---- Files and folders ----------------------------------------------------------------------

void StreamFileCopy(const QString& sourcefilename, const QString& targetfilename)
{
    const QString source = paths::resolve(sourcefilename);
    const QString target = paths::resolve(targetfilename);

    const posix::FileDescriptor in(openFile(source, O_RDONLY));
    if (in.get() < 0)
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(source, posix::errorText(errno)));

    // Creating the target truncates it: when it is the source itself that would destroy the
    // data being copied.
    struct stat sourceStat {};
    struct stat targetStat {};
    // The same device and inode means both names lead to one file, even through different
    // spellings or links. A target that does not exist yet fails the stat, which skips the test.
    if (::fstat(in.get(), &sourceStat) == 0 && ::stat(QFile::encodeName(target).constData(), &targetStat) == 0
        && sourceStat.st_dev == targetStat.st_dev && sourceStat.st_ino == targetStat.st_ino) {
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". It is the file being copied").arg(target));
    }

    const posix::FileDescriptor out(openFile(target, O_WRONLY | O_CREAT | O_TRUNC));
    if (out.get() < 0)
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, posix::errorText(errno)));

    // Copies in 64 KiB pieces; a read of 0 marks the end of the source.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EReadError(QStringLiteral("Stream read error (\"%1\"). %2").arg(source, posix::errorText(errno)));
        if (n == 0)
            break;
        if (!posix::writeAll(out.get(), QByteArrayView(buffer, n)))
            throw EWriteError(QStringLiteral("Stream write error (\"%1\"). %2").arg(target, posix::errorText(errno)));
    }
}

bool DirExists(const QString& FileSpecs)
{
    return paths::dirExists(FileSpecs);
}

bool MkMultiDir(const QString& xPath)
{
    // Trace for "/data/logs/today": the parts are "", "data", "logs" and "today", so "/data",
    // "/data/logs" and "/data/logs/today" are checked and made in turn.
    const QStringList parts = paths::fromWindows(xPath).split(QLatin1Char('/'));
    QString path = parts.first();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        path += QLatin1Char('/') + parts.at(i);
        if (paths::dirExists(path))
            continue;
        // Another program may have made it in the meantime; that counts as made.
        if (!QDir().mkdir(paths::resolve(path)) && !paths::dirExists(path))
            return false;
    }
    return true;
}

// ---- Retrying text-file operations ----------------------------------------------------------

namespace files {

bool retryIo(const std::function<int()>& operation, int tries, int pauseMs)
{
    // A tries value of 0 or less runs nothing and gives false. The pause follows every failed try,
    // the last one included.
    for (; tries > 0; --tries) {
        int code = -1;
        try {
            code = operation();
        } catch (...) {
            // An exception counts as a failed try with code -1.
            code = -1;
        }
        if (code == 0)
            return true;
        delayMilSecs(pauseMs);
    }
    return false;
}

QByteArray readFileContent(const QString& fileName)
{
    const QString path = paths::resolve(fileName);
    // Builds the exception for a system error number. Its message names the file as given, not as
    // resolved.
    const auto failure = [&](int code) {
        return EInOutError(
            code, QStringLiteral("I/O error %1 reading \"%2\": %3").arg(code).arg(fileName, posix::errorText(code)));
    };
    const posix::FileDescriptor in(openFile(path, O_RDONLY));
    if (in.get() < 0)
        throw failure(errno);
    QByteArray content;
    // No limit of its own: more than memory could ever hold (and far from overflowing).
    constexpr qsizetype noLimit = std::numeric_limits<qsizetype>::max() / 4;
    if (!posix::readAll(in.get(), &content, noLimit))
        throw failure(errno);
    return content;
}

QString changeFileExt(const QString& fileName, const QString& extension)
{
    // The file name part begins after the last '/' or '\', so a dot before that belongs to a
    // folder. "dir.v2/data" gets the extension added, "a/data.txt" with ".bk0" gives "a/data.bk0",
    // and ".profile" is replaced whole.
    const qsizetype slash = qMax(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return fileName.left(dot) + extension;
    return fileName + extension;
}

} // namespace files

bool WritelnRetry(TextFile& atextfile, const QString& AMsg)
{
    // The lambda holds the file and the message by reference, which is sound because retryIo runs
    // it at once, inside this call.
    return files::retryIo([&] { return atextfile.writeln(AMsg); });
}

bool AssignFileRetry(TextFile& atextfile, const QString& Afilename)
{
    return files::retryIo([&] { return atextfile.assign(Afilename); });
}

bool RewriteFileRetry(TextFile& atextfile)
{
    return files::retryIo([&] { return atextfile.rewrite(); });
}

bool AppendFileRetry(TextFile& atextfile)
{
    return files::retryIo([&] { return atextfile.append(); });
}

bool CloseFileRetry(TextFile& atextfile)
{
    return files::retryIo([&] { return atextfile.close(); });
}

// ---- Numbered backups -----------------------------------------------------------------------

bool BackupFileWithHist(quint8 MaxHist, const QString& FileToBackup, const QString& BkExt)
{
    // A missing file means there is nothing to back up, which counts as done.
    if (!paths::fileExists(FileToBackup))
        return true;
    // MaxHist is at most 9, so each copy's number is one digit.
    if (MaxHist >= 10) {
        ui::showMessage(QStringLiteral("Backup Variable Max History :") + QString::number(MaxHist)
                        + QStringLiteral(" out of range"));
        return false;
    }
    const QString extension = strings::trimControls(BkExt);
    // The extension must be three characters, such as ".bk"; only the length is checked.
    if (extension.size() != 3) {
        ui::showMessage(QStringLiteral("Backup Extension :") + extension
                        + QStringLiteral(" must be length 3 (including period)"));
        return false;
    }

    const QString file = paths::resolve(FileToBackup);
    auto backup = [&](int number) {
        return paths::resolve(files::changeFileExt(file, extension + QString::number(number)));
    };

    // Finds the first missing number, counting from 0. Trace with MaxHist 3 and copies 0 and 1
    // present: freeSlot is 2, then copy 1 moves to 2 and copy 0 to 1. Copy 3, past the gap, is
    // untouched.
    int freeSlot = 0;
    while (freeSlot <= MaxHist && paths::fileExists(backup(freeSlot)))
        ++freeSlot;
    // When all places from 0 to MaxHist are taken, the oldest copy is deleted so its place can
    // receive the copy below it.
    if (freeSlot > MaxHist) {
        const QString oldest = backup(MaxHist);
        if (!QFile::remove(oldest)) {
            ui::showMessage(QStringLiteral("Error Deleting File :\r") + oldest + QStringLiteral("\r")
                            + QStringLiteral(".. During Backup .. process aborted"));
            return false;
        }
        freeSlot = MaxHist;
    }
    // Renames run from the top down, so each one goes to a name that is free at that moment.
    for (int n = freeSlot; n >= 1; --n) {
        const QString from = backup(n - 1);
        const QString to = backup(n);
        if (!QFile::rename(from, to)) {
            ui::showMessage(QStringLiteral("Error renaming Files :\r") + from + QStringLiteral("\r")
                            + QStringLiteral("to") + QStringLiteral("\r") + to + QStringLiteral("\r")
                            + QStringLiteral(".. During Backup .. process aborted"));
            return false;
        }
    }
    // The file is copied, not moved, so it stays in place. Errors here are thrown, not shown as a
    // message.
    StreamFileCopy(file, backup(0));
    return true;
}
