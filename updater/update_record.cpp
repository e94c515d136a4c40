#include "updater/update_record.h"

#include "updater/folder_names.h"
#include "updater/html_routines.h"
#include "updater/json_object_scan.h"
#include "updater/update_file_list.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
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
    for (const QStringView part : QStringView(name).tokenize(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// The restore of a record reads at most this many folders of the program folder (and follows as
// many paths to where they lead): a record whose names need more is refused.
constexpr qsizetype kMaxFolderReads = 4096;
// A name longer than a path can be names no file the updater could have renamed.
constexpr qsizetype kMaxNameLength = 4096;
// Lines of one kind that name their files; the rest are counted in one line.
constexpr int kNamedLines = 10;
// How much of a name of the record a line shows.
constexpr qsizetype kShownNameLength = 200;

// A name of the record as a line shows it (plain text): a long one cut short.
QString shownName(const QString& name)
{
    if (name.size() <= kShownNameLength)
        return name;
    return name.left(kShownNameLength) + QStringLiteral("... (%1 characters)").arg(name.size());
}

// The record read in one pass (JsonObjectScan) and what its restore will do, worked out before
// anything changes: the record is checked whole first, and a record that cannot be trusted
// changes nothing. Only the names whose backup is there are kept (the files to put back, which
// the folder holds); every other name is counted: memory and time stay those of what the folder
// holds and of the record's bytes, whatever its names.
class RecordPlan final : public JsonObjectScan {
public:
    explicit RecordPlan(const QString& folder) : m_names(folder, kMaxFolderReads) {}

    // Reads the record; false, with the reason in `error`, when it cannot be trusted.
    bool read(QByteArrayView bytes, QString* error)
    {
        const QJsonParseError parsed = scan(bytes);
        if (parsed.error != QJsonParseError::NoError)
            *error = QStringLiteral("it is not a record of files (%1)").arg(parsed.errorString());
        else if (m_notRecord || m_seen.size() != 3)
            *error = QStringLiteral("it is not a record of files");
        else if (!m_badName.isNull())
            *error = QStringLiteral("it names the file \"%1\", which is not a file of the program folder")
                         .arg(shownName(m_badName));
        else if (m_names.overLimit())
            *error = QStringLiteral("its names lead through more than %1 folders").arg(m_names.maxFolderReads());
        else
            return true;
        return false;
    }

    QString archive() const { return m_archive; }
    TUpdateFileList& files() { return m_list; }

    // The lines that say what the record names besides the files to put back (warnings).
    QStringList warnings() const
    {
        QStringList lines = m_twice;
        if (m_moreTwice > 0)
            lines.append(
                QStringLiteral("The record names %1 more files twice: each is put back once").arg(m_moreTwice));
        if (m_moreThroughLinks > 0)
            lines.append(QStringLiteral("The record names %1 more files through links to files it names already: "
                                        "each is put back once")
                             .arg(m_moreThroughLinks));
        if (m_nothingThere == 1)
            lines.append(QStringLiteral("The file \"%1\" the record names is neither in the program folder nor under "
                                        "its backup name: there is nothing to put back for it")
                             .arg(m_nothingThereNames.first()));
        else if (m_nothingThere > 1)
            lines.append(QStringLiteral("%1 files the record names are neither in the program folder nor under "
                                        "their backup names (\"%2\"%3): there is nothing to put back for them")
                             .arg(m_nothingThere)
                             .arg(m_nothingThereNames.join(QStringLiteral("\", \"")),
                                  m_nothingThere > m_nothingThereNames.size() ? QStringLiteral(", ...") : QString()));
        return lines;
    }

    bool wanted(const QString& key) override { return key == kArchiveKey || key == kBackedUpKey || key == kAddedKey; }

    void member(const QString& key, Kind kind, const QString& text) override
    {
        // Each once: the record is written whole, never with a member twice.
        if (m_seen.contains(key))
            m_notRecord = true;
        m_seen.insert(key);
        if (key == kArchiveKey)
            m_archive = text;
        if (kind != (key == kArchiveKey ? Kind::Text : Kind::Array))
            m_notRecord = true;
    }

    void item(const QString& key, const QString* text) override
    {
        if (!text)
            m_notRecord = true;
        // Once the record is refused there is nothing more to work out.
        if (m_notRecord || !m_badName.isNull() || m_names.overLimit())
            return;
        if (key == kBackedUpKey)
            backedUp(*text);
        else
            added(*text);
    }

private:
    // The target of the record's `name`, checked; none when the name is refused, or when it is
    // too long to name a file (`nothingThere` set).
    std::optional<ProgramFolderNames::Target> target(const QString& name, bool* nothingThere)
    {
        *nothingThere = false;
        if (name.size() > kMaxNameLength) {
            *nothingThere = true;
            return std::nullopt;
        }
        // A trailing '/' is no part of a file's name (sameFileKey drops it too).
        QStringView stem(name);
        while (stem.endsWith(QLatin1Char('/')))
            stem.chop(1);
        const QString file = stem.size() == name.size() ? name : stem.toString();
        ProgramFolderNames::Target found;
        if (plainRelativeName(file))
            found = m_names.target(file);
        if (found.path.isEmpty()) {
            if (!m_names.overLimit())
                m_badName = name;
            return std::nullopt;
        }
        return found;
    }

    void added(const QString& name)
    {
        bool nothingThere;
        target(name, &nothingThere);
    }

    // A file the update renamed to its backup name (when it got that far). With its backup there,
    // the backup is the old file; without it, the file there is the old one, never renamed or
    // put back already; with neither, there is nothing to put back.
    void backedUp(const QString& name)
    {
        bool nothingThere;
        const std::optional<ProgramFolderNames::Target> found = target(name, &nothingThere);
        if (nothingThere)
            noteNothingThere(name);
        if (!found)
            return;
        const QString& bak = m_list.BakExtension;
        QString file = found->path;
        bool fileThere = found->taken;
        const QString backupName = file.mid(found->folderPath.size()) + bak;
        bool backupThere = m_names.taken(*found, backupName);
        // A name recorded in other letters than the file finds it through its backup while the
        // file is under the backup name only.
        if (!fileThere && !backupThere) {
            const QString backup = m_names.existing(*found, backupName);
            if (backup.endsWith(bak)) {
                file = backup.chopped(bak.size());
                fileThere = m_names.taken(*found, file.mid(found->folderPath.size()));
                backupThere = true;
            }
        }
        if (!backupThere) {
            if (!fileThere)
                noteNothingThere(name);
            return;
        }
        // A file the record names twice is put back once: a second restore of it would delete
        // what the first put back.
        const QString key = sameFileKey(file);
        if (const auto first = m_firstByKey.constFind(key); first != m_firstByKey.constEnd()) {
            if (m_twice.size() < kNamedLines)
                m_twice.append(QStringLiteral("The record names the file %1 twice (\"%2\" and \"%3\"): it is put back "
                                              "once")
                                   .arg(htmlText(m_list.UpdFullFileName(*first)),
                                        htmlText(shownName(m_listedNames.at(*first))), htmlText(shownName(name))));
            else
                ++m_moreTwice;
            return;
        }
        // Another name of a file named already, through a link in the folder: the restore takes
        // it as put back already, and says so for the first few.
        if (const std::optional<FileIdentity> backup = identityOf(file + m_list.BakExtension)) {
            if (m_backups.contains(*backup) && m_throughLinks++ >= kNamedLines) {
                ++m_moreThroughLinks;
                return;
            }
            m_backups.insert(*backup);
        }
        m_firstByKey.insert(key, m_list.Count());
        m_listedNames.append(name);
        TUpdateFileRec& rec = m_list.Rec(m_list.AddFile(file));
        rec.Exists = true;
        rec.Renamed = true;
    }

    void noteNothingThere(const QString& name)
    {
        if (m_nothingThereNames.size() < 3)
            m_nothingThereNames.append(htmlText(shownName(name)));
        ++m_nothingThere;
    }

    ProgramFolderNames m_names;
    QSet<QString> m_seen;
    bool m_notRecord = false;
    QString m_badName;
    QString m_archive;
    TUpdateFileList m_list;           // the files to put back
    QHash<QString, int> m_firstByKey; // the index in m_list of each file's first name
    QStringList m_listedNames;        // the name of each file of m_list in the record
    QSet<FileIdentity> m_backups;     // the backups of m_list
    QStringList m_twice;
    qint64 m_moreTwice = 0;
    qint64 m_throughLinks = 0;
    qint64 m_moreThroughLinks = 0;
    qint64 m_nothingThere = 0;
    QStringList m_nothingThereNames;
};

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

namespace {

// The record's bytes, in one allocation of their size (a growing buffer would hold twice the
// record for a moment); false, with the reason in `error`, when they cannot be read or are more
// than kMaxUpdateRecordBytes.
bool readRecordBytes(const QString& path, QByteArray* bytes, QString* error)
{
    const posix::FileDescriptor file(posix::openFile(path, O_RDONLY | O_NOFOLLOW));
    struct stat info;
    if (!file.isValid() || ::fstat(file.get(), &info) != 0) {
        *error = posix::errorText(errno);
        return false;
    }
    if (!posix::readAll(file.get(), bytes, kMaxUpdateRecordBytes,
                        qsizetype(std::clamp<qint64>(info.st_size, 0, kMaxUpdateRecordBytes)))) {
        *error = errno == EFBIG ? QStringLiteral("it is larger than %1 bytes").arg(kMaxUpdateRecordBytes)
                                : posix::errorText(errno);
        return false;
    }
    return true;
}

} // namespace

bool RestoreFilesOfInterruptedUpdate(const QString& folder, UpdateProgressSink& sink, QString* archive)
{
    const QString path = recordPath(folder);
    const QString kept = QStringLiteral("No update runs until every file of the interrupted update is back (its "
                                        "record is kept: %1)")
                             .arg(htmlText(path));
    if (archive)
        archive->clear();
    sink.AddProgressLine(QStringLiteral("---------------------------"), 0);
    RecordPlan plan(folder);
    QString error;
    QByteArray bytes;
    if (!readRecordBytes(path, &bytes, &error) || !plan.read(bytes, &error)) {
        sink.SetErrorsFound();
        sink.AddProgressLine(
            QStringLiteral("The record of an interrupted update cannot be read : %1 (%2)").arg(path, error), -1);
        sink.AddFailureLine(kept);
        return false;
    }
    bytes = QByteArray();
    if (archive)
        *archive = plan.archive();
    sink.AddProgressLine(
        QStringLiteral("An earlier update did not finish: %1").arg(htmlText(shownName(plan.archive()))), 0);
    for (const QString& line : plan.warnings())
        sink.AddFailureLine(line);

    TUpdateFileList& list = plan.files();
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
