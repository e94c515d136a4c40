/*
 * Turns Windows-style paths into ones with forward slashes, and finds each part of a path on disk
 * regardless of letter case, so a name spelled in any case reaches the one entry that exists.
 * resolve walks the path one part at a time. At each part it keeps the exact entry if there is
 * one, otherwise the single case-insensitive match. From the first part with no unique match
 * onward, the rest is kept as given. fileExists and dirExists test the resolved path, and
 * withTrailingSlash tidies folder paths.
 */
#include "platform/paths/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace paths {

QString fromWindows(const QString& path)
{
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

namespace {

// The one entry of `dir` whose name is `name`: exact first, else the single case-insensitive
// match. Empty when there is none or several.
QString matchEntry(const QString& dir, const QString& name)
{
    // `dir` is either empty (the first part of a relative path) or ends in '/', so plain
    // concatenation forms the entry's path.
    if (QFileInfo::exists(dir + name))
        return name;
    QString found;
    const QStringList entries = QDir(dir.isEmpty() ? QStringLiteral(".") : dir)
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) {
            // Two entries that differ only in case make the name ambiguous, so none is chosen.
            if (!found.isEmpty())
                return {};
            found = entry;
        }
    }
    return found;
}

} // namespace

QString resolve(const QString& path)
{
    const QString given = fromWindows(path);
    // A path that already exists is returned as it is, with no folder listed.
    if (given.isEmpty() || QFileInfo::exists(given))
        return given;

    const bool trailing = given.endsWith(QLatin1Char('/')) && given.size() > 1;
    const QStringList parts = given.split(QLatin1Char('/'));
    QString result;
    bool resolving = true;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        if (i > 0)
            result += QLatin1Char('/');
        // Empty parts (from a leading '/' or "//"), "." and ".." are copied without lookup.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            result += part;
            continue;
        }
        if (resolving) {
            const QString dir = result;
            const QString match = matchEntry(dir, part);
            if (!match.isEmpty()) {
                result += match;
                continue;
            }
            // Once a part has no single match, the folders below it cannot be listed, so every
            // later part is appended as spelled.
            resolving = false;
        }
        result += part;
    }
    if (trailing && !result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

bool fileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(resolve(path));
    return info.exists() && !info.isDir();
}

bool dirExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(resolve(path)).isDir();
}

QString programDir()
{
    return withTrailingSlash(QCoreApplication::applicationDirPath());
}

QString programPath()
{
    return QCoreApplication::applicationFilePath();
}

QString withTrailingSlash(const QString& dir)
{
    if (dir.isEmpty())
        return dir;
    QString result = fromWindows(dir);
    // For example, "a///" becomes "a/", while a lone "/" is kept.
    while (result.size() > 1 && result.endsWith(QLatin1String("//")))
        result.chop(1);
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

} // namespace paths
