#pragma once

#include <QHash>
#include <QString>

#include <memory>

// How the updater finds the program folder's files from the names an archive's entries and the
// record of an update give them.

// The key under which targets are compared: two targets with one key are one file of the
// program folder to the updater, whether they differ in letter case or in the Unicode form of
// their accents (composed or not). Without a folder's trailing '/'. The archive's entries and
// the names in the record of an update are compared by it.
QString sameFileKey(const QString& target);

// The program folder's names, found as the updater finds them: component by component, the
// exact name first, else the one entry of its folder with the same key (sameFileKey: in other
// letters or in the other form of its accents). Each folder is read once and kept while the
// object lives (folders reached by two paths, through a link, are kept once), so that many names
// cost a look-up each rather than a read of their folder each: the folder must not change
// meanwhile.
//
// With a limit, no more than that many folders are read (and paths followed to where they lead)
// whatever the names: a name that would need more finds nothing, and overLimit() says so. The
// names a long list can hold cost memory and time only when they lead through existing folders,
// and distinct existing folders are what the program folder holds, but for links.
class ProgramFolderNames final {
public:
    // `folder` is the program folder, ending with '/'. `maxFolderReads` < 0: no limit.
    explicit ProgramFolderNames(const QString& folder, qsizetype maxFolderReads = -1);
    ~ProgramFolderNames();
    ProgramFolderNames(const ProgramFolderNames&) = delete;
    ProgramFolderNames& operator=(const ProgramFolderNames&) = delete;

    struct Listing;
    struct Target {
        QString path;                    // empty when refused
        QString reason;                  // why it was refused
        bool taken = false;              // something has this name (a file, a folder or a link, not followed)
        QString folderPath;              // the folder of its last component, ending with '/'
        const Listing* folder = nullptr; // that folder's entries; null when it is no folder there
    };
    // Where the entry `name` lands: the folder and the entry's path, separators turned to '/',
    // its components matched to existing files and folders; a folder entry keeps its trailing
    // '/'. Refused, with the reason, when it would land outside the program folder: an absolute
    // path, a drive letter, a ".." component, an empty name, or a path through a link that
    // leads out of the folder.
    Target target(const QString& name);

    // Whether something has the name `name` (not followed) in the folder of `in`'s last component.
    bool taken(const Target& in, const QString& name) const;
    // The path of the entry of that folder that `name` stands for (its exact name, else the one
    // with its key); empty when there is none.
    QString existing(const Target& in, const QString& name) const;

    // Whether a name needed more folders read than the limit allows.
    bool overLimit() const { return m_overLimit; }
    qsizetype maxFolderReads() const { return m_maxReads; }

private:
    // The listing of the folder `dir` (ending with '/'); null when it is no folder that can
    // be opened.
    const Listing* listingOf(const QString& dir);
    // The entry of `listing` (of the folder `dir`) that `name` stands for; empty when none.
    static QString entryOf(const QString& dir, const Listing* listing, const QString& name);
    // `path` with its links followed, as QFileInfo::canonicalFilePath gives it; empty when
    // there is nothing there.
    QString canonicalOf(const QString& path);
    bool withinBudget();

    QString m_folder; // with its trailing '/'
    QString m_root;   // the folder's canonical path
    qsizetype m_maxReads;
    qsizetype m_reads = 0;
    bool m_overLimit = false;
    QHash<QString, std::shared_ptr<const Listing>> m_byPath; // null: no folder there
    QHash<QString, std::shared_ptr<const Listing>> m_byIdentity;
    QHash<QString, QString> m_canonical;
    QString m_lastDir; // the folder of the last listing asked for, and that listing
    const Listing* m_lastListing = nullptr;
};

// Where the archive entry `name` lands in `folder` (which ends with '/'):
// ProgramFolderNames::target for one name. Empty, with the reason in `reason`, when refused.
QString archiveEntryTarget(const QString& folder, const QString& name, QString* reason = nullptr);
