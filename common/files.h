#pragma once

#include "platform/error/error.h"

#include <functional>
#include <stdexcept>

#include <QByteArray>
#include <QString>

// File routines: whole-file copy, folder test and creation, numbered backups, and text files
// whose operations retry on an I/O error (the log files use them for every line).
// Every named file is found through paths::resolve, so names match whatever their case.

// Errors of the file-stream layer (StreamFileCopy). The message names the file.
class EStreamError : public errors::Error {
public:
    using errors::Error::Error;
};
class EFOpenError : public EStreamError { // "Cannot open file \"<name>\". <reason>"
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError { // "Cannot create file \"<name>\". <reason>"
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// The run-time's input/output error of a text file being read: errorCode() is the system's
// error number, and the message names the file and says what went wrong.
class EInOutError : public errors::Error {
public:
    EInOutError(int errorCode, const QString& message);
    int errorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

// A text file written line by line, in place of the run-time's text file: every operation
// reports its outcome as an I/O result code (0 = success, otherwise an errno value, or
// NotOpen) instead of raising. Lines are UTF-8 and end with CR LF. A line goes to the file
// with one write, and a write that fails half-way is taken back, so a retried line is never
// doubled.
class TextFile {
public:
    static constexpr int NotOpen = 103; // the run-time's "file not open"

    TextFile() = default;
    ~TextFile(); // closes an open file (result ignored)
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    int assign(const QString& fileName); // binds the name; closes a file still open first
    int rewrite();                       // creates or truncates, opens for writing
    int append();                        // opens an existing file for writing at its end
    int writeln(const QString& text);    // text + CR LF
    int close();

    QString fileName() const { return m_fileName; }
    bool isOpen() const { return m_fd >= 0; }

    // Test seam: when set, consulted before every operation; a non-zero result fails the
    // operation with that code without touching the file.
    enum class Operation { Assign, Rewrite, Append, Writeln, Close };
    using FaultHook = std::function<int(Operation, const QString& fileName)>;
    static void setFaultHook(FaultHook hook);

private:
    int open(int flags);
    int fault(Operation operation) const;

    QString m_fileName;
    QString m_pathOf;  // the name m_path was made from
    QByteArray m_path; // m_fileName with '/' separators, encoded for the system
    int m_fd = -1;
};

// Copies the whole of one file to another (created, or truncated). Throws EFOpenError when the
// source cannot be opened, EFCreateError when the target cannot be created (also when both
// name the same file, which would otherwise destroy it), EReadError/EWriteError on a failure
// during the copy (a partly written target may remain).
void StreamFileCopy(const QString& sourcefilename, const QString& targetfilename);

bool DirExists(const QString& FileSpecs);

// Creates every missing folder along the path, in order. The first part (the root of an absolute
// path, or the first folder of a relative one) is taken as existing. False as soon as one
// folder cannot be created.
bool MkMultiDir(const QString& xPath);

// Each tries its operation up to 10 times, 5 ms apart, handling the program's events while it
// waits; false when all tries failed (the file then stays as the last try left it).
bool WritelnRetry(TextFile& atextfile, const QString& AMsg);
bool AssignFileRetry(TextFile& atextfile, const QString& Afilename);
bool RewriteFileRetry(TextFile& atextfile);
bool AppendFileRetry(TextFile& atextfile);
bool CloseFileRetry(TextFile& atextfile);

// Keeps numbered copies of a file: with BkExt ".bk" the copies of data.txt are data.bk0
// (newest) to data.bk<MaxHist>. Shifts the existing copies up one place (dropping the oldest
// when all places are taken; a gap in the numbering ends the shift there) and copies the file
// to number 0. True also when there is no file. A MaxHist of 10 or more, an extension that is
// not 3 characters long, or a failed delete or rename shows a message and gives false; an
// error of the final copy is thrown (see StreamFileCopy).
bool BackupFileWithHist(quint8 MaxHist, const QString& FileToBackup, const QString& BkExt);

namespace files {

// The retry loop behind the routines above: runs `operation` (an I/O result code, 0 = done) up
// to `tries` times, waiting `pauseMs` with delayMilSecs between tries. Exceptions thrown by the
// operation count as failed tries.
bool retryIo(const std::function<int()>& operation, int tries = 10, int pauseMs = 5);

// The whole content of a file read for its lines. A file that cannot be opened or read raises
// EInOutError "I/O error <number> reading \"<file>\": <reason>"; nothing half-read is returned.
QByteArray readFileContent(const QString& fileName);

// The run-time's ChangeFileExt: `fileName` with its extension (from the last '.' of the file
// name part) replaced by `extension`, or `extension` added when there is none.
QString changeFileExt(const QString& fileName, const QString& extension);

} // namespace files
