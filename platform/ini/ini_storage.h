#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Reading and replacing INI files on disk. Readers take no lock: a file is only ever replaced
// whole by a rename, so a reader sees either the old or the new content.
namespace ini::detail {

// The file's bytes; nothing when it is missing, not a regular file or cannot be read.
std::optional<QByteArray> readFile(const QString& fileName);

// Called with the file's bytes (nothing when the file does not exist yet); returns the new
// bytes, or nothing to leave the file as it is.
using Edit = std::function<std::optional<QByteArray>(const std::optional<QByteArray>& current)>;

// Read-modify-write under an exclusive lock shared by every program that writes the file.
// The new content goes to a temporary file in the same folder that replaces the file by an
// atomic rename and carries the old file's permission bits (only the owner's with ownerOnly).
// Throws ini::Error naming the file when it cannot be read or written; the file is then
// unchanged.
void rewriteFile(const QString& fileName, bool ownerOnly, const Edit& edit);

} // namespace ini::detail
