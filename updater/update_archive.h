#pragma once

#include "updater/folder_names.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct zip;

// Reading and unpacking update archives (zip) for the updater.

// The classes of unpacking failures and the texts that name them.
enum TAbErrorClass {
    ecAbbrevia = 0, // the archive library's own error, by its code
    ecInOutError = 1,
    ecFilerError = 2,
    ecFileCreateError = 3,
    ecFileOpenError = 4,
    ecCabError = 5,
    ecOther = 6,
};
// The text of a failure: the archive library's message for ecAbbrevia, else the class's name.
QString AbbreviaErrorText(int ErrorClass, int ErrorCode);

class UpdateArchive final {
public:
    struct Entry {
        qint64 index = 0;
        QString name; // as stored
        bool folder = false;
        bool link = false; // a symbolic link: never unpacked
        int unixMode = -1; // permission bits stored with the entry, -1 when none
        qint64 size = -1;  // unpacked size as the archive's directory gives it, -1 when unknown
    };
    struct Failure {
        int errorClass = ecOther;
        int errorCode = 0;
        QString text = QString(); // when not empty, the text of the failure in place of the class's
    };

    UpdateArchive() = default;
    ~UpdateArchive();
    UpdateArchive(const UpdateArchive&) = delete;
    UpdateArchive& operator=(const UpdateArchive&) = delete;

    // Opens the archive and reads its list of entries; false with `failure` set when the file
    // is missing or not a readable archive.
    bool open(const QString& path, Failure* failure);
    void close();
    const QList<Entry>& entries() const { return m_entries; }

    enum class Outcome { Done, Stopped, Failed };
    // Writes the entry's data to `target` through a temporary file in the same folder, which
    // takes the target's name only when all of it was read and checked: a failure or a stop
    // never leaves a partial file. Folders are created as needed. `keepGoing` is asked between
    // blocks; false stops the extraction. The file gets the permission bits `mode` (when not
    // -1) before it takes its name. An entry that holds more data than its size in the
    // archive's directory fails as soon as the excess is read, whatever the headers say.
    Outcome extract(const Entry& entry, const QString& target, int mode, const std::function<bool()>& keepGoing,
                    Failure* failure);

private:
    zip* m_archive = nullptr;
    QList<Entry> m_entries;
};

// The archive's entry list checked as a whole before anything is renamed or written. Each entry
// gets its target (ProgramFolderNames::target, then trimmed as the update file list keeps names), or is
// refused: a path outside the folder, a link, a size the directory does not give or above
// `maxUnpackedBytes`, the same file as an earlier entry, the backup name of an entry (its target
// + `backupExtension`), a path through a file or a backup name of another entry, or one of the
// `reservedNames` (files the updater keeps in the folder for itself). Names are compared by
// sameFileKey. When the sizes together exceed
// `maxUnpackedBytes` the archive itself is refused.
struct ArchiveRefusal {
    QString name;   // the entry's stored name, or the archive's for the total size
    QString reason; // "Entry refused, ..." or "Archive refused, ..."
};
struct ArchivePlan {
    QStringList targets; // one per entry, in archive order; empty for a refused entry
    QList<ArchiveRefusal> refusals;
    qint64 totalBytes = 0; // the unpacked size of every file entry together
};
ArchivePlan planArchive(const QString& folder, const QString& archiveName, const QList<UpdateArchive::Entry>& entries,
                        qint64 maxUnpackedBytes, const QString& backupExtension,
                        const QStringList& reservedNames = QStringList());
