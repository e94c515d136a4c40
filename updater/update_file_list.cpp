/*
 * Keeps an ordered list of the files an update writes, each entry owning its record and a lookup
 * key, and moves those files to and from their backup names on disk. The backup renames each
 * existing file or link to its name plus the backup extension. It marks the record Renamed and
 * keeps the file's permission bits. After an error or cancellation, the restore reverses only the
 * records still marked Renamed. Both report through an UpdateProgressSink, so the expected order
 * is DeleteOldBackups, BackupFilesToBeUpdated and then, if needed, RestoreUpdatedFiles. Device and
 * inode pairs taken with lstat let the restore see that two names lead to one file.
 */
#include "updater/update_file_list.h"

#include "common/strings.h"
#include "common/translation.h"
#include "updater/html_routines.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <optional>

#include <sys/stat.h>

TUpdateFileListError::TUpdateFileListError(const QString& detail)
    : errors::Error(QStringLiteral("(TUpdateFileList) Error:\r") + detail)
{
}

TUpdateFileList::TUpdateFileList() : BakExtension(QStringLiteral(".upd_bak"))
{
}

TUpdateFileList::~TUpdateFileList()
{
    // Entries own their records through unique_ptr, so emptying the vector frees every record.
    Clear();
}

void TUpdateFileList::Clear()
{
    FRecList.clear();
}

int TUpdateFileList::Count() const
{
    return int(FRecList.size());
}

int TUpdateFileList::AddRec()
{
    FRecList.push_back(Entry{QString(), std::make_unique<TUpdateFileRec>()});
    // The new entry is always the last, so its index is Count minus one.
    return Count() - 1;
}

int TUpdateFileList::AddFile(const QString& aFname)
{
    const int index = AddRec();
    // Going through SetUpdFullFileName sets the name and its key in the same step.
    SetUpdFullFileName(index, strings::trimControls(aFname));
    return index;
}

void TUpdateFileList::checkIndex(int Index, const char* routine) const
{
    if (Index >= 0 && Index < Count())
        return;
    // For example, index 5 in a list of 3 from Rec gives "Index out of bounds :5", a CR, then "in
    // rtn: Get".
    throw TUpdateFileListError(_zS(QStringLiteral("Index out of bounds :")) + QString::number(Index) + QLatin1Char('\r')
                               + _zS(QStringLiteral("in rtn: ")) + QLatin1String(routine));
}

TUpdateFileRec& TUpdateFileList::Rec(int Index)
{
    checkIndex(Index, "Get");
    return *FRecList[size_t(Index)].rec;
}

const TUpdateFileRec& TUpdateFileList::Rec(int Index) const
{
    checkIndex(Index, "Get");
    return *FRecList[size_t(Index)].rec;
}

QString TUpdateFileList::UpdFullFileName(int Index) const
{
    checkIndex(Index, "GetUpdFullFileName");
    return FRecList[size_t(Index)].rec->UpdFullFileName;
}

void TUpdateFileList::SetUpdFullFileName(int Index, const QString& Name)
{
    checkIndex(Index, "SetUpdFullFileName");
    Entry& entry = FRecList[size_t(Index)];
    entry.rec->UpdFullFileName = Name;
    // Names must be set here and not through Rec(), because IndexByUpdFullFileName compares only
    // the stored key.
    entry.key = UTrim(Name);
}

void TUpdateFileList::DeleteRec(int Index)
{
    checkIndex(Index, "DeleteRec");
    // Every later entry moves down one index.
    FRecList.erase(FRecList.begin() + Index);
}

int TUpdateFileList::IndexByUpdFullFileName(const QString& UpdFullFileName) const
{
    const QString key = UTrim(UpdFullFileName);
    // Linear scan: with duplicate keys the first entry wins.
    for (int i = 0; i < Count(); ++i)
        if (FRecList[size_t(i)].key == key)
            return i;
    return -1;
}

int TUpdateFileList::IndexByFileName(const QString& InFileName) const
{
    for (int i = 0; i < Count(); ++i)
        if (UTrimEq(FRecList[size_t(i)].rec->UpdFullFileName, InFileName))
            return i;
    return -1;
}

void TUpdateFileList::GetUpdFullFileNameStrings(QStringList& iTstr) const
{
    iTstr.clear();
    for (const Entry& entry : FRecList)
        iTstr.append(entry.rec->UpdFullFileName);
}

size_t qHash(const FileIdentity& identity, size_t seed)
{
    // Hashes both fields, so equal identities always hash equal.
    return qHashMulti(seed, quint64(identity.device), quint64(identity.inode));
}

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat info;
    // lstat describes a link itself, so a link and its target get different identities; a missing
    // name gives none.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

bool nameTaken(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link is caught only by isSymLink.
    return info.exists() || info.isSymLink();
}

namespace {

// The permission bits of a regular file (not followed through a link); -1 for anything else.
int regularFileMode(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return int(info.st_mode & 0777);
}

const QString kBackingUp = QStringLiteral("Backing Up Files to be Updated");
const QString kRestoring = QStringLiteral("Restoring Files due Error/Cancellation");

bool closeStep(UpdateProgressSink& sink, const QString& title, bool failed, bool cancelled)
{
    // Failure is checked first, so it outranks a cancellation in the closing line.
    if (failed) {
        sink.AddFailureLine(title + QStringLiteral(" ended with <B>Error</B>"));
        return false;
    }
    if (cancelled) {
        sink.AddFailureLine(title + QStringLiteral(" was <B>Cancelled</B> by user"));
        return false;
    }
    sink.AddProgressLine(title + ToggleBold(QStringLiteral(" Completed successfully")), 0);
    return true;
}

bool deleteBackup(const QString& B, UpdateProgressSink& sink)
{
    // A backup name that holds nothing counts as deleted.
    if (!nameTaken(B) || QFile::remove(B))
        return true;
    sink.SetErrorsFound();
    sink.AddProgressLine(QStringLiteral("Unable to delete Backup file : ") + B, -1);
    return false;
}

} // namespace

bool fileToBackUp(const QString& path)
{
    const QFileInfo info(path);
    // isFile follows links; isSymLink adds links to folders and dangling links, while real folders
    // are left out.
    return info.isFile() || info.isSymLink();
}

bool DeleteOldBackups(const TUpdateFileList& list, UpdateProgressSink& sink)
{
    for (int i = 0; i < list.Count(); ++i) {
        const QString F = list.UpdFullFileName(i);
        // Stops at the first backup that cannot be deleted; names with nothing to back up are
        // skipped.
        if (fileToBackUp(F) && !deleteBackup(list.backupName(F), sink))
            return false;
    }
    return true;
}

bool BackupFilesToBeUpdated(TUpdateFileList& list, UpdateProgressSink& sink)
{
    sink.AddProgressLine(QStringLiteral("     ---------------------------"), 0);
    sink.AddProgressLine(QStringLiteral("     ") + kBackingUp, 0);
    for (int i = 0; i < list.Count(); ++i) {
        TUpdateFileRec& rec = list.Rec(i);
        const QString F = rec.UpdFullFileName;
        const QString B = list.backupName(F);
        if (!fileToBackUp(F)) {
            rec.Exists = false;
            continue;
        }
        rec.Exists = true;
        // The mode is read before the rename, while the file is still under its own name.
        rec.Mode = regularFileMode(F);
        if (!deleteBackup(B, sink))
            break;
        if (!QFile::rename(F, B)) {
            sink.SetErrorsFound();
            sink.AddProgressLine(
                QStringLiteral("Unable to rename file : ") + F + QStringLiteral(" to Backup file : ") + B, -1);
            // The loop stops here, and the files renamed so far keep Renamed set for the restore.
            break;
        }
        rec.Renamed = true;
        sink.StepTaken(UpdateStep::BackedUp, F);
    }
    // ErrorsFound reads the sink's flag, so an error flagged before this call also makes the
    // result false.
    return closeStep(sink, kBackingUp, sink.ErrorsFound(), sink.WasCancelled());
}

bool RestoreUpdatedFiles(TUpdateFileList& list, UpdateProgressSink& sink)
{
    return RestoreUpdatedFiles(list, sink, kRestoring);
}

bool RestoreUpdatedFiles(TUpdateFileList& list, UpdateProgressSink& sink, const QString& title)
{
    sink.AddProgressLine(QStringLiteral("     ---------------------------"), 0);
    sink.AddProgressLine(QStringLiteral("     ") + title, 0);
    // The restore runs because of an error or a cancellation; its closing line tells only
    // whether every file came back.
    bool failed = false;
    // The files put back so far. A name that leads to one of them (two names of one file, through
    // a link or in other letters on a file system that ignores case) is never deleted: that would
    // delete the old file just put back.
    QSet<FileIdentity> putBack;
    for (int i = 0; i < list.Count(); ++i) {
        TUpdateFileRec& rec = list.Rec(i);
        if (!rec.Renamed)
            continue;
        const QString F = rec.UpdFullFileName;
        const QString B = list.backupName(F);
        // If F now leads to a file already restored, deleting F would destroy that restored file.
        if (const std::optional<FileIdentity> identity = identityOf(F); identity && putBack.contains(*identity)) {
            // Its own backup still exists but cannot be put back without that deletion, so Renamed
            // stays set and the restore fails.
            if (nameTaken(B)) {
                failed = true;
                sink.SetErrorsFound();
                sink.AddProgressLine(QStringLiteral("Unable to restore backup file : ") + B
                                         + QStringLiteral(" ; its file is a file put back already : ") + F,
                                     -1);
            } else {
                // With no backup left, the entry counts as back.
                rec.Renamed = false;
                sink.AddFailureLine(QStringLiteral("%1 is a file put back already").arg(htmlText(F)));
            }
            continue;
        }
        // QFile::rename does not overwrite an existing name, so the new file is removed first.
        if (nameTaken(F) && !QFile::remove(F)) {
            failed = true;
            sink.SetErrorsFound();
            sink.AddProgressLine(QStringLiteral("Unable to delete file to restore backup : ") + F, -1);
            // The loop continues rather than stopping, so one stuck file does not keep the others
            // under their backup names.
            continue;
        }
        if (!QFile::rename(B, F)) {
            failed = true;
            sink.SetErrorsFound();
            sink.AddProgressLine(
                QStringLiteral("Unable to rename Backup file : ") + B + QStringLiteral(" to restore file : ") + F, -1);
            continue;
        }
        rec.Renamed = false;
        // The identity is taken after the rename, so it belongs to the restored old file.
        if (const std::optional<FileIdentity> identity = identityOf(F))
            putBack.insert(*identity);
        sink.StepTaken(UpdateStep::Restored, F);
    }
    // A restore is never reported as cancelled; only failure decides its result.
    return closeStep(sink, title, failed, false);
}
