#include "updater/update_record.h"

#include "platform/paths/paths.h"
#include "updater/html_routines.h"
#include "updater/update_archive.h"
#include "updater/update_file_list.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const QString kUpdateRecordName = QStringLiteral("MAVOv7_Updates_InProgress.json");
const QString kUpdateLockName = QStringLiteral("MAVOv7_Updates_InProgress.lock");

namespace {

const QString kArchiveKey = QStringLiteral("archive");
const QString kBackedUpKey = QStringLiteral("backedUp");
const QString kAddedKey = QStringLiteral("added");

QString recordPath(const QString& folder)
{
    return folder + kUpdateRecordName;
}

QJsonArray namesArray(const QStringList& names)
{
    return QJsonArray::fromStringList(names);
}

// A name of the record: relative, '/' between folders, no "." or ".." parts, not the updater's
// own files.
bool plainRelativeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.compare(kUpdateRecordName, Qt::CaseInsensitive) == 0
        || name.compare(kUpdateLockName, Qt::CaseInsensitive) == 0)
        return false;
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

std::optional<QStringList> namesOf(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        names.append(item.toString());
    }
    return names;
}

// The file of the program folder that the record's `name` stands for, found as the archive's
// entries are (archiveEntryTarget). While a file is under its backup name only, that backup
// is matched in other letters too, so that a name recorded in other letters than the file's
// still finds it.
QString recordedFile(const QString& folder, const QString& name, const TUpdateFileList& list)
{
    const QString target = archiveEntryTarget(folder, name);
    if (nameTaken(target) || nameTaken(list.backupName(target)))
        return target;
    const QString backup = paths::resolve(list.backupName(target));
    if (backup.endsWith(list.BakExtension) && nameTaken(backup))
        return backup.chopped(list.BakExtension.size());
    return target;
}

} // namespace

std::optional<UpdateRecord> updateRecordOf(const QString& folder, const QString& archive, const TUpdateFileList& list,
                                           QString* error)
{
    UpdateRecord record;
    record.archive = archive;
    for (int i = 0; i < list.Count(); ++i) {
        const QString file = list.UpdFullFileName(i);
        if (file.endsWith(QLatin1Char('/')))
            continue;
        const QString name = file.mid(folder.size());
        if (!file.startsWith(folder) || !plainRelativeName(name)) {
            if (error)
                *error = QStringLiteral("the file %1 is not a file of the program folder %2").arg(file, folder);
            return std::nullopt;
        }
        (fileToBackUp(file) ? record.backedUp : record.added).append(name);
    }
    return record;
}

bool writeUpdateRecord(const QString& folder, const UpdateRecord& record, QString* error)
{
    const QByteArray bytes = QJsonDocument(QJsonObject{{kArchiveKey, record.archive},
                                                       {kBackedUpKey, namesArray(record.backedUp)},
                                                       {kAddedKey, namesArray(record.added)}})
                                 .toJson(QJsonDocument::Indented);
    // A record that could not be read back would keep every update out.
    if (bytes.size() > kMaxUpdateRecordBytes) {
        if (error)
            *error = QStringLiteral("the list of files is larger than %1 bytes").arg(kMaxUpdateRecordBytes);
        return false;
    }
    posix::SaveOptions options;
    options.mode = mode_t(0644);
    if (!posix::saveAtomically(recordPath(folder), bytes, options)) {
        if (error)
            *error = posix::errorText(errno);
        return false;
    }
    return true;
}

bool updateRecordExists(const QString& folder)
{
    struct stat info;
    return ::lstat(QFile::encodeName(recordPath(folder)).constData(), &info) == 0;
}

std::optional<UpdateRecord> readUpdateRecord(const QString& folder, QString* error)
{
    auto refuse = [error](const QString& why) -> std::optional<UpdateRecord> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const posix::FileDescriptor file(posix::openFile(recordPath(folder), O_RDONLY | O_NOFOLLOW));
    if (!file.isValid())
        return refuse(posix::errorText(errno));
    QByteArray bytes;
    if (!posix::readAll(file.get(), &bytes, kMaxUpdateRecordBytes))
        return refuse(errno == EFBIG ? QStringLiteral("it is larger than %1 bytes").arg(kMaxUpdateRecordBytes)
                                     : posix::errorText(errno));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (!document.isObject())
        return refuse(QStringLiteral("it is not a record of files (%1)").arg(parseError.errorString()));
    const QJsonObject object = document.object();
    const std::optional<QStringList> backedUp = namesOf(object.value(kBackedUpKey));
    const std::optional<QStringList> added = namesOf(object.value(kAddedKey));
    if (!object.value(kArchiveKey).isString() || !backedUp || !added)
        return refuse(QStringLiteral("it is not a record of files"));
    for (const QString& name : *backedUp + *added) {
        QString reason;
        if (!plainRelativeName(name) || archiveEntryTarget(folder, name, &reason).isEmpty())
            return refuse(
                QStringLiteral("it names the file \"%1\", which is not a file of the program folder").arg(name));
    }
    return UpdateRecord{object.value(kArchiveKey).toString(), *backedUp, *added};
}

bool removeUpdateRecord(const QString& folder, QString* error)
{
    if (::unlink(QFile::encodeName(recordPath(folder)).constData()) != 0 && errno != ENOENT) {
        if (error)
            *error = posix::errorText(errno);
        return false;
    }
    posix::syncFolder(folder);
    return true;
}

bool RestoreFilesOfInterruptedUpdate(const QString& folder, UpdateProgressSink& sink)
{
    const QString path = recordPath(folder);
    const QString kept = QStringLiteral("No update runs until every file of the interrupted update is back (its "
                                        "record is kept: %1)")
                             .arg(htmlText(path));
    sink.AddProgressLine(QStringLiteral("---------------------------"), 0);
    QString error;
    const std::optional<UpdateRecord> record = readUpdateRecord(folder, &error);
    if (!record) {
        sink.SetErrorsFound();
        sink.AddProgressLine(
            QStringLiteral("The record of an interrupted update cannot be read : %1 (%2)").arg(path, error), -1);
        sink.AddFailureLine(kept);
        return false;
    }
    sink.AddProgressLine(QStringLiteral("An earlier update did not finish: %1").arg(htmlText(record->archive)), 0);

    // A file with its backup there: the backup is the old file. Without its backup: the old file
    // itself, never renamed or already put back. Neither there: the restore names it. A file the
    // record names twice (in other letters, say) is put back once: a second restore of it would
    // delete what the first put back.
    TUpdateFileList list;
    QHash<QString, int> firstByKey; // the index in `list` of each file's first name
    QStringList listedNames;        // the name of each file of `list` in the record
    for (const QString& name : record->backedUp) {
        const QString target = recordedFile(folder, name, list);
        const QString key = sameFileKey(target);
        if (const auto first = firstByKey.constFind(key); first != firstByKey.constEnd()) {
            sink.AddFailureLine(
                QStringLiteral("The record names the file %1 twice (\"%2\" and \"%3\"): it is put back "
                               "once")
                    .arg(htmlText(list.UpdFullFileName(*first)), htmlText(listedNames.at(*first)), htmlText(name)));
            continue;
        }
        firstByKey.insert(key, list.Count());
        listedNames.append(name);
        TUpdateFileRec& rec = list.Rec(list.AddFile(target));
        rec.Exists = true;
        rec.Renamed = nameTaken(list.backupName(rec.UpdFullFileName)) || !nameTaken(rec.UpdFullFileName);
    }
    if (!RestoreUpdatedFiles(list, sink, QStringLiteral("Restoring Files of an Interrupted Update"))) {
        sink.AddFailureLine(kept);
        return false;
    }
    syncListedFolders(list);
    if (!removeUpdateRecord(folder, &error)) {
        sink.SetErrorsFound();
        sink.AddProgressLine(
            QStringLiteral("Unable to delete the record of the interrupted update : %1 (%2)").arg(path, error), -1);
        return false;
    }
    return true;
}

void syncListedFolders(const TUpdateFileList& list)
{
    QSet<QString> folders;
    for (int i = 0; i < list.Count(); ++i) {
        QString file = list.UpdFullFileName(i);
        while (file.endsWith(QLatin1Char('/')))
            file.chop(1);
        folders.insert(QFileInfo(file).absolutePath());
    }
    for (const QString& folder : std::as_const(folders))
        posix::syncFolder(folder);
}

bool UpdateLock::acquire(const QString& folder, QString* error)
{
    release();
    const QString path = folder + kUpdateLockName;
    auto fail = [&](const QString& why) {
        m_file.reset();
        if (error)
            *error = QStringLiteral("%1 (lock file %2)").arg(why, path);
        return false;
    };
    // The holder deletes the file before it lets the lock go: a lock taken on a file that is no
    // longer under the name is worth nothing, so the name is checked after locking.
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_file.reset(posix::openLockFile(path, 0644));
        if (!m_file.isValid())
            return fail(posix::openErrorText(path, errno));
        if (!posix::lockFile(m_file.get(), LOCK_EX | LOCK_NB))
            return fail(errno == EWOULDBLOCK ? QStringLiteral("another program is updating the program folder")
                                             : posix::errorText(errno));
        struct stat locked, named;
        if (::fstat(m_file.get(), &locked) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
            && locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            m_path = path;
            return true;
        }
    }
    return fail(QStringLiteral("the lock file keeps changing"));
}

void UpdateLock::release()
{
    if (!m_file.isValid())
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    m_file.reset();
}
