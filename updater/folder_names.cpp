/*
 * Resolves archive entry names to paths in the program folder the way a file system that ignores
 * letter case and accent form would, and refuses names that would land outside that folder.
 * target() splits a name into components and walks them from the folder down. listingOf reads each
 * folder once into a Listing of names and keys, entryOf picks the exact name or the single entry
 * with the same sameFileKey, and canonicalOf follows links to check that the nearest existing
 * folder stays under the canonical root. Listings are cached both by path and by device and inode.
 * Every folder read and canonical look-up counts against an optional budget, and once that budget
 * is overrun the object stays marked for its lifetime. taken and existing query the Listing held
 * in a Target, so the object must still be alive and the folder unchanged when they are called.
 */
#include "updater/folder_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Trailing slashes are dropped, so "Docs/" and "docs" share the key "docs"; non-ASCII names are
// normalized to NFC before folding, so an accented letter stored composed or as a letter plus a
// combining accent gives one key.
QString sameFileKey(const QString& target)
{
    QStringView key(target);
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    // Plain ASCII has one form: only its letters' case is folded.
    const bool ascii = std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? key.toString().toCaseFolded()
                 : key.toString().normalized(QString::NormalizationForm_C).toCaseFolded();
}

struct ProgramFolderNames::Listing {
    bool readable = true;          // false: a folder whose entries cannot be listed, only looked up by name
    QSet<QString> names;           // every entry
    QHash<QString, QString> byKey; // the entry of each key; empty when several entries share it
};

namespace {

bool within(const QString& path, const QString& folder)
{
    // The '/' test keeps a sibling such as /p/bin2 from counting as inside /p/bin.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool nameThere(const QString& path)
{
    // A name with a NUL in it would be cut short there on its way to the system.
    if (path.contains(QChar(u'\0')))
        return false;
    struct stat info;
    // lstat does not follow links, so a dangling link still counts as a name that is there.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

// m_root is empty when the folder does not exist, since canonicalFilePath gives nothing then;
// target refuses every name in that case.
ProgramFolderNames::ProgramFolderNames(const QString& folder, qsizetype maxFolderReads)
    : m_folder(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'))
    , m_root(QFileInfo(folder).canonicalFilePath())
    , m_maxReads(maxFolderReads)
{
}

ProgramFolderNames::~ProgramFolderNames() = default;

bool ProgramFolderNames::withinBudget()
{
    // Each folder read and each new canonical look-up spends one unit: with a limit of 2, the
    // third is refused and m_overLimit stays set for the rest of the object's life.
    if (m_maxReads < 0)
        return true;
    if (m_reads >= m_maxReads) {
        m_overLimit = true;
        return false;
    }
    ++m_reads;
    return true;
}

const ProgramFolderNames::Listing* ProgramFolderNames::listingOf(const QString& dir)
{
    // Names of one folder tend to come together.
    if (m_lastListing && dir == m_lastDir)
        return m_lastListing;
    // A cache hit spends nothing from the budget.
    if (const auto known = m_byPath.constFind(dir); known != m_byPath.constEnd()) {
        m_lastDir = dir;
        m_lastListing = known->get();
        return m_lastListing;
    }
    if (!withinBudget())
        return nullptr;
    const QByteArray encoded = QFile::encodeName(dir);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures are cached as well, so a folder that is not there is not tried again; most errors
    // store a null listing.
    if (fd < 0) {
        std::shared_ptr<Listing> listing;
        struct stat info;
        // A folder that may be passed through but not read: its entries are looked up by name.
        if (errno == EACCES && ::stat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            listing = std::make_shared<Listing>();
            listing->readable = false;
        }
        // m_byPath keeps the shared listing alive, so the pointer returned stays valid while the
        // object lives.
        m_byPath.insert(dir, listing);
        return listing.get();
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        m_byPath.insert(dir, nullptr);
        return nullptr;
    }
    // Device and inode identify the folder itself, so a folder reached through a link under
    // another path shares the listing read first and costs no second read.
    const QString identity = QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
    if (const auto same = m_byIdentity.constFind(identity); same != m_byIdentity.constEnd()) {
        ::close(fd);
        m_byPath.insert(dir, *same);
        return same->get();
    }
    auto listing = std::make_shared<Listing>();
    // fdopendir takes over fd, so closedir closes it; fd is closed here only when fdopendir fails,
    // and the folder is then treated as unreadable.
    if (DIR* entries = ::fdopendir(fd)) {
        while (const dirent* entry = ::readdir(entries)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            const QString name = QFile::decodeName(entry->d_name);
            listing->names.insert(name);
            const QString key = sameFileKey(name);
            // A second entry with the same key blanks the mapping, so in a folder holding both
            // "Readme" and "README", the name "readme" matches neither; the exact names still
            // match through names.
            if (const auto other = listing->byKey.find(key); other != listing->byKey.end())
                other->clear();
            else
                listing->byKey.insert(key, name);
        }
        ::closedir(entries);
    } else {
        ::close(fd);
        listing->readable = false;
    }
    // A freshly read listing is not stored as the last one; the next request finds it through
    // m_byPath.
    m_byIdentity.insert(identity, listing);
    m_byPath.insert(dir, listing);
    return listing.get();
}

QString ProgramFolderNames::entryOf(const QString& dir, const Listing* listing, const QString& name)
{
    if (!listing)
        return QString();
    if (listing->names.contains(name))
        return name;
    // An unreadable folder cannot be searched by key, so only the exact name is tried, with lstat.
    if (!listing->readable)
        return nameThere(dir + name) ? name : QString();
    // Empty both when no entry has the key and when several entries do.
    return listing->byKey.value(sameFileKey(name));
}

QString ProgramFolderNames::canonicalOf(const QString& path)
{
    if (const auto known = m_canonical.constFind(path); known != m_canonical.constEnd())
        return *known;
    // An empty answer caused by the budget is not cached; an empty canonical path for a file that
    // is not there is cached.
    if (!withinBudget())
        return QString();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    m_canonical.insert(path, canonical);
    return canonical;
}

ProgramFolderNames::Target ProgramFolderNames::target(const QString& name)
{
    Target result;
    auto refuse = [&result](const QString& why) {
        result.reason = why;
        return result;
    };
    QString path = name;
    // Backslash separators count as '/', so "bin\tool" and "bin/tool" land in the same place.
    if (path.contains(QLatin1Char('\\')))
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path == QLatin1String("/"))
        return refuse(QStringLiteral("the entry has no name"));
    if (path.startsWith(QLatin1Char('/')))
        return refuse(QStringLiteral("an absolute path"));
    // A letter followed by a colon, as in "C:tools", is refused even without a separator after it.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).unicode() < 0x80 && path.at(0).isLetter())
        return refuse(QStringLiteral("a path with a drive"));
    const bool isFolder = path.endsWith(QLatin1Char('/'));
    QVarLengthArray<QStringView, 8> parts;
    // Empty parts and "." are dropped, so "a//./b" becomes a then b; ".." is refused wherever it
    // appears, even when a later part would climb back in.
    for (const QStringView part : QStringView(path).tokenize(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return refuse(QStringLiteral("a path that leaves the program folder"));
        if (part != QLatin1String("."))
            parts.append(part);
    }
    if (parts.isEmpty())
        return refuse(QStringLiteral("the entry has no name"));
    if (m_root.isEmpty())
        return refuse(QStringLiteral("the program folder does not exist"));

    // Each component as the folder spells it, while there is one; the rest as given.
    QString resolved = m_folder;
    QVarLengthArray<qsizetype, 8> foundEnds; // where each component found ends in `resolved`
    bool resolving = true;
    // Trace for folder "/p/" holding "docs/README.txt" and the name "Docs/readme.TXT": "Docs"
    // matches docs by key and resolved becomes "/p/docs", ending at 7; "readme.TXT" matches
    // README.txt, giving "/p/docs/README.txt", ending at 18, and resolving stays true.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            resolved += QLatin1Char('/');
        if (resolving) {
            // resolved ends with '/' here, as listingOf expects: m_folder does, and a '/' was
            // appended before every later part.
            const Listing* listing = listingOf(resolved);
            const QString part = parts[i].toString();
            const QString match = entryOf(resolved, listing, part);
            // The last part's folder is recorded only while resolving, so a Target whose path
            // leaves the existing folders before its last part keeps a null folder.
            if (i == parts.size() - 1)
                result.folder = listing;
            if (!match.isEmpty()) {
                resolved += match;
                foundEnds.append(resolved.size());
                continue;
            }
            // After the first part with no match, the folders below it do not exist, so the rest
            // is appended as given and never read.
            resolving = false;
        }
        resolved += parts[i];
    }
    if (isFolder)
        resolved += QLatin1Char('/');

    // Links in the folder may lead elsewhere: the nearest existing folder on the way (the
    // entry's own folder, or the folder entry itself) must still be inside the program folder.
    const qsizetype wayDepth = isFolder ? parts.size() : parts.size() - 1;
    QString way = m_root;
    // Starts at the deepest found folder on the way and walks up, and the first one that
    // canonicalizes decides; when none is found, way stays the root and the check passes. If
    // "/p/docs" is a link to "/etc", way becomes "/etc" and the name is refused.
    for (qsizetype k = qMin(qsizetype(foundEnds.size()), wayDepth) - 1; k >= 0; --k) {
        const QString canonical = canonicalOf(resolved.left(foundEnds[k]));
        if (!canonical.isEmpty()) {
            way = canonical;
            break;
        }
    }
    // Checked before the link test, because a canonical look-up refused by the budget returns
    // empty and lets the loop settle on a shallower folder.
    if (m_overLimit)
        return refuse(QStringLiteral("its path leads through more than the %1 folders read for one list of names")
                          .arg(m_maxReads));
    if (!within(way, m_root))
        return refuse(QStringLiteral("a path through a link that leaves the program folder"));
    result.path = resolved;
    // True only when every part matched an existing entry.
    result.taken = resolving;
    // For a folder entry the search starts before its trailing '/': "/p/docs/" gives "/p/", and a
    // file "/p/docs/a.txt" gives "/p/docs/".
    result.folderPath = resolved.left(resolved.lastIndexOf(QLatin1Char('/'), isFolder ? -2 : -1) + 1);
    return result;
}

bool ProgramFolderNames::taken(const Target& in, const QString& name) const
{
    if (!in.folder)
        return false;
    // Only the exact name is checked, not its key; an unreadable folder is asked through lstat.
    return in.folder->readable ? in.folder->names.contains(name) : nameThere(in.folderPath + name);
}

QString ProgramFolderNames::existing(const Target& in, const QString& name) const
{
    const QString entry = in.folder ? entryOf(in.folderPath, in.folder, name) : QString();
    return entry.isEmpty() ? entry : in.folderPath + entry;
}

QString archiveEntryTarget(const QString& folder, const QString& name, QString* reason)
{
    // A fresh object for each call, with no read limit, so nothing is cached between calls.
    ProgramFolderNames names(folder);
    const ProgramFolderNames::Target target = names.target(name);
    if (reason)
        *reason = target.reason;
    return target.path;
}
