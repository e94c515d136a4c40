#pragma once

#include <QString>

// File names on Linux are case-sensitive; the suite's files were not. Every existence check
// and every open of a named file goes through resolve(), so that a check and the open that
// follows agree on which file is meant.
namespace paths {

// Turns the Windows separators of a stored path into '/'. A trailing separator stays.
QString fromWindows(const QString& path);

// The existing file or folder that `path` names, resolved component by component: an exact
// match first, else the one case-insensitive match. Components that do not exist (or match
// several entries) keep the spelling given, so a file created at the result gets the
// spelling the caller used. A trailing '/' is kept.
QString resolve(const QString& path);

bool fileExists(const QString& path); // an existing regular file (after resolve)
bool dirExists(const QString& path);  // an existing folder (after resolve)

// Folder of the running executable, with a trailing '/'.
QString programDir();
// Full path of the running executable.
QString programPath();

// `dir` with exactly one trailing '/' (an empty text stays empty).
QString withTrailingSlash(const QString& dir);

} // namespace paths
