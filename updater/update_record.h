#pragma once

#include "platform/posix/posix_file.h"

#include <QString>
#include <QStringList>

#include <optional>

class TUpdateFileList;
class UpdateProgressSink;

// The record of an update in progress, and the lock that keeps two updates of one program
// folder apart.
//
// Before the first file of an update is renamed to its backup name, the updater writes into the
// program folder the record kUpdateRecordName: the files it is about to back up (each exists and
// is renamed to its backup name) and the files the archive adds. The record is on disk whole
// (temporary file, fsync, rename, fsync of the folder) before any of those files changes, and it
// goes only once the update has completed or every backup is back. Old backups of the files it
// names are deleted before it is written, so that every backup the record names is the update's
// own: while the record is there, such a backup may be the only good copy of its file and is
// never deleted. A record found when the updater starts means that an update was killed: its
// backups are put back before anything else (RestoreFilesOfInterruptedUpdate).
//
// The record is JSON: {"archive": name, "backedUp": [names], "added": [names]}, each name
// relative to the program folder with '/' between folders.

extern const QString kUpdateRecordName; // "MAVOv7_Updates_InProgress.json"
extern const QString kUpdateLockName;   // "MAVOv7_Updates_InProgress.lock"
constexpr qint64 kMaxUpdateRecordBytes = 32 * 1024 * 1024;

struct UpdateRecord {
    QString archive;      // the archive's file name: named in the progress lines, deleted with the record
    QStringList backedUp; // files renamed to their backup names
    QStringList added;    // files the archive adds: nothing to put back
};

// The record of the files on `list`, all in `folder` (which ends with '/'): those the backup
// will rename (fileToBackUp) and the others; folders are left out. None, with the reason in
// `error`, for a file outside the folder.
std::optional<UpdateRecord> updateRecordOf(const QString& folder, const QString& archive, const TUpdateFileList& list,
                                           QString* error);
// Writes the record whole and on disk; false with the reason in `error`.
bool writeUpdateRecord(const QString& folder, const UpdateRecord& record, QString* error);
bool updateRecordExists(const QString& folder);
// Deletes the record, and makes the deletion last; false with the reason in `error`.
bool removeUpdateRecord(const QString& folder, QString* error);

// Puts back the backups of the update that the record in `folder` names: a backup that is there
// takes the place of the file (of the new file, whole or not, the update left there); a file
// whose backup is not there is the old one still (or again). The record's names are matched to
// the folder's files as an archive's entries are (ProgramFolderNames: in other letters or accent
// forms too; a trailing '/' is no part of a name), and two names of one file (sameFileKey) put it
// back once, with a line that says so. A name with neither its file nor its backup there has
// nothing to put back: such names are counted in one line. Files the update added stay, as after
// any restore.
//
// The record is checked whole before anything changes, and read without a document: time and
// memory are those of its bytes (at most kMaxUpdateRecordBytes) and of the files the folder
// holds, whatever it names; lines that name files come ten of a kind at most, then one that
// counts the rest. A record that is not one, names a file outside the folder, or whose names lead
// through more folders than the restore reads (links in the folder) is refused, with nothing
// changed.
//
// The record goes only when every file is back; otherwise each file that is not is reported by
// name, the record stays and the result is false. Lines through `sink`. `archive`, when given,
// gets the archive the record names (empty when the record cannot be read). The caller holds the
// folder's UpdateLock.
bool RestoreFilesOfInterruptedUpdate(const QString& folder, UpdateProgressSink& sink, QString* archive = nullptr);

// Flushes every folder that holds a file of `list`, so that the renames made in them are on disk
// before the next step.
void syncListedFolders(const TUpdateFileList& list);

// The lock of a program folder for an update: the file kUpdateLockName in it, locked while one
// updater changes the folder's files or puts an interrupted update's files back. It is taken
// without waiting (another updater's work may take long) and the file is deleted when the lock
// is let go.
class UpdateLock final {
public:
    UpdateLock() = default;
    ~UpdateLock() { release(); }
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    // False, with the reason in `error`, when another updater holds it or the lock file cannot
    // be made.
    bool acquire(const QString& folder, QString* error);
    bool held() const { return m_file.isValid(); }
    void release();

private:
    posix::FileDescriptor m_file;
    QString m_path;
};
