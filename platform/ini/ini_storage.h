#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Reading and replacing INI files on disk. Readers take no lock: a file is only ever replaced
// whole by a rename, so a reader sees either the old or the new content.
namespace ini::detail {

// The suite's INI files hold a few kilobytes; a file past this size is not one of them (or
// has been filled by mistake), and is refused rather than read into memory.
constexpr qsizetype maxFileSize = 4 * 1024 * 1024;

// The file's bytes; nothing when it is missing, not a regular file or cannot be read. A file
// larger than maxFileSize reads as nothing too, with a warning naming it (once per file).
std::optional<QByteArray> readFile(const QString& fileName);

// See ini::readProblem.
QString readProblem(const QString& fileName);

// Called with the file's bytes (nothing when the file does not exist yet); returns the new
// bytes, or nothing to leave the file as it is.
using Edit = std::function<std::optional<QByteArray>(const std::optional<QByteArray>& current)>;

// A temporary file of a writer that died before its rename is removed by the next writer once
// it is this old (seconds); younger, it may belong to a writer on another machine.
constexpr int staleTemporaryAgeS = 15 * 60;

// Read-modify-write under an exclusive lock shared by every program that writes the file.
// The lock file lies beside the file actually written (the target of a symbolic link), is
// never open to other users, and is waited for at most lockTimeoutMs(). The new content goes
// to a temporary file in the same folder that replaces the file by an atomic rename and
// carries the old file's permission bits (only the owner's with ownerOnly). Temporary files
// that earlier writers of the file left behind (killed before their rename) and that are older
// than staleTemporaryAgeS are removed; no other file is touched.
// Throws ini::Error naming the file when it cannot be read or written, when the lock is not
// had in time, or when the file (before or after the edit) is larger than maxFileSize; the
// file is then unchanged.
void rewriteFile(const QString& fileName, bool ownerOnly, const Edit& edit);

// How long a writer waits for another writer's lock (10 s; tests shorten it).
int lockTimeoutMs();
void setLockTimeoutMs(int timeoutMs);

} // namespace ini::detail
