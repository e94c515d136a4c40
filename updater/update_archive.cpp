/*
 * Reads zip archives through libzip, checks the archive's entry list as a whole and unpacks single
 * entries for the updater. open fills one Entry per archive entry with its name, folder and link
 * flags, permission bits and stated size; planArchive turns that list into targets or refusals
 * before anything is written; extract then writes one entry through a QSaveFile, holding the data
 * read to the stated size. Failures carry an error class and a code that AbbreviaErrorText turns
 * into text, with withReason adding the system's reason. extract needs a successful open, and
 * Entry.index refers to the archive currently open.
 */
#include "updater/update_archive.h"

#include "common/strings.h"
#include "platform/paths/paths.h"
#include "updater/saved_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <zip.h>

QString AbbreviaErrorText(int ErrorClass, int ErrorCode)
{
    switch (ErrorClass) {
    case ecAbbrevia: {
        zip_error_t error;
        // The library's message is derived from the code alone; it is copied into a QString before
        // zip_error_fini releases the error.
        zip_error_init_with_code(&error, ErrorCode);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        return text;
    }
    case ecInOutError:
        return QStringLiteral("I/O error");
    case ecFilerError:
        return QStringLiteral("Filer Error");
    case ecFileCreateError:
        return QStringLiteral("File Create Error (possibly file in use)");
    case ecFileOpenError:
        return QStringLiteral("File Open Error");
    case ecCabError:
        return QStringLiteral("Cab Error");
    case ecOther:
        return QStringLiteral("Other Error");
    default:
        return QStringLiteral("Unknown Abbrevia error");
    }
}

namespace {

// The text of a failure of the class `errorClass` with the system's reason beside it.
QString withReason(int errorClass, const QString& reason)
{
    // Only the ecAbbrevia text depends on the code, so 0 does for the classes used here: "I/O
    // error (No space left on device)".
    return QStringLiteral("%1 (%2)").arg(AbbreviaErrorText(errorClass, 0), reason);
}

} // namespace

UpdateArchive::~UpdateArchive()
{
    close();
}

void UpdateArchive::close()
{
    // Safe to call repeatedly; the pointer and the entry list are reset either way.
    if (m_archive)
        zip_discard(m_archive);
    m_archive = nullptr;
    m_entries.clear();
}

bool UpdateArchive::open(const QString& path, Failure* failure)
{
    // Any archive held before is dropped first, so a failed open leaves the object empty.
    close();
    int code = 0;
    const QByteArray name = QFile::encodeName(path);
    m_archive = zip_open(name.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_archive) {
        if (failure)
            *failure = Failure{QFileInfo::exists(path) ? int(ecAbbrevia) : int(ecFileOpenError), code};
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* stored = zip_get_name(m_archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        Entry entry;
        entry.index = i;
        // libzip gives the name, with its encoding guessed, as UTF-8; a name it cannot give
        // becomes empty.
        entry.name = QString::fromUtf8(stored ? stored : "");
        entry.folder = entry.name.endsWith(QLatin1Char('/')) || entry.name.endsWith(QLatin1Char('\\'));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(m_archive, zip_uint64_t(i), 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX) {
            // The Unix mode sits in the upper 16 bits of the external attributes: a regular file
            // with permissions 0755 stores 0100755 there.
            const mode_t mode = mode_t(attributes >> 16);
            entry.link = S_ISLNK(mode);
            entry.folder = entry.folder || S_ISDIR(mode);
            // Only the permission bits are kept, and only when some mode bit below the type is
            // set; otherwise unixMode stays -1.
            if (mode & 07777)
                entry.unixMode = int(mode & 0777);
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The size stays -1 when libzip gives none or it does not fit in a qint64.
        if (zip_stat_index(m_archive, zip_uint64_t(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
            && stat.size <= zip_uint64_t(std::numeric_limits<qint64>::max()))
            entry.size = qint64(stat.size);
        m_entries.append(entry);
    }
    return true;
}

UpdateArchive::Outcome UpdateArchive::extract(const Entry& entry, const QString& target, int mode,
                                              const std::function<bool()>& keepGoing, Failure* failure)
{
    // Records the failure and yields Failed, so it can stand in a return expression.
    auto fail = [failure](int errorClass, int code, const QString& text = QString()) {
        if (failure)
            *failure = Failure{errorClass, code, text};
        return Outcome::Failed;
    };
    if (entry.folder)
        return QDir().mkpath(target) ? Outcome::Done : fail(ecFileCreateError, 0);
    // Parent folders of a file are created before any data is read.
    if (!QDir().mkpath(QFileInfo(target).path()))
        return fail(ecFileCreateError, 0);

    zip_file_t* source = zip_fopen_index(m_archive, zip_uint64_t(entry.index), 0);
    if (!source)
        return fail(ecAbbrevia, zip_error_code_zip(zip_get_error(m_archive)));
    // The QSaveFile writes a temporary file and only replaces the target on commit.
    QSaveFile file(target);
    if (!file.open(kSavedFileMode)) {
        zip_fclose(source);
        return fail(ecFileCreateError, int(file.error()), withReason(ecFileCreateError, file.errorString()));
    }
    // One 256 KiB buffer is reused for every block; it is not zeroed first, since each read
    // overwrites what is used.
    QByteArray block(256 * 1024, Qt::Uninitialized);
    Outcome outcome = Outcome::Done;
    qint64 written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(source, block.data(), zip_uint64_t(block.size()));
        if (n < 0) {
            outcome = fail(ecAbbrevia, zip_error_code_zip(zip_file_get_error(source)));
            break;
        }
        if (n == 0)
            break;
        // The size was checked against the limits before anything was unpacked: more data
        // than that is never written.
        if (entry.size < 0 || n > entry.size - written) {
            outcome = fail(
                ecOther, 0,
                QStringLiteral("the entry holds more than the %1 bytes the archive gives as its size").arg(entry.size));
            break;
        }
        written += n;
        if (!writeWhole(file, QByteArrayView(block.constData(), n))) {
            outcome = fail(ecInOutError, int(file.error()), withReason(ecInOutError, file.errorString()));
            break;
        }
        // Asked after each block is written; an empty function never stops the extraction.
        if (keepGoing && !keepGoing()) {
            outcome = Outcome::Stopped;
            break;
        }
    }
    // The source is closed on every way out of the loop.
    zip_fclose(source);
    // An entry that ends short of its stated size fails too.
    if (outcome == Outcome::Done && written != entry.size)
        outcome = fail(ecOther, 0,
                       QStringLiteral("the entry holds %1 bytes, not the %2 the archive gives as its size")
                           .arg(written)
                           .arg(entry.size));
    // The file takes its name with its mode already set, so that it is never in place without it.
    if (outcome == Outcome::Done && mode >= 0) {
        // The mode goes on the temporary file's handle, masked to the permission bits, before the
        // file is committed.
        if (::fchmod(file.handle(), mode_t(mode & 0777)) != 0) {
            const int error = errno;
            outcome = fail(ecInOutError, error,
                           QStringLiteral("Unable to give the file its mode %1 : %2")
                               .arg(mode & 0777, 4, 8, QLatin1Char('0'))
                               .arg(QString::fromLocal8Bit(std::strerror(error))));
        }
    }
    if (outcome != Outcome::Done) {
        // Cancelling discards the temporary file and leaves the target as it was.
        file.cancelWriting();
        return outcome;
    }
    // commitToDisk has already cancelled on a failed flush or sync; only its reason is left to
    // report.
    if (const QString reason = commitToDisk(file); !reason.isEmpty())
        return fail(ecInOutError, int(file.error()), withReason(ecInOutError, reason));
    return Outcome::Done;
}

// Two passes. The first gives each entry a target, a refusal for its own properties, and a
// comparison key; the second compares the keys of all kept entries to refuse duplicates, backup
// names, paths through files and reserved names.
ArchivePlan planArchive(const QString& folder, const QString& archiveName, const QList<UpdateArchive::Entry>& entries,
                        qint64 maxUnpackedBytes, const QString& backupExtension, const QStringList& reservedNames)
{
    ArchivePlan plan;
    auto refuse = [&plan](const QString& name, const QString& reason) {
        plan.refusals.append(ArchiveRefusal{name, QStringLiteral("Entry refused, ") + reason});
    };
    QStringList keys;
    ProgramFolderNames names(folder);
    for (const UpdateArchive::Entry& entry : entries) {
        QString reason;
        QString target;
        // The checks run in this order and the first that applies gives the reason; the size
        // checks skip folders.
        if (entry.link)
            reason = QStringLiteral("a link");
        else if (!entry.folder && entry.size < 0)
            reason = QStringLiteral("its size is not known");
        else if (!entry.folder && entry.size > maxUnpackedBytes)
            reason = QStringLiteral("it unpacks to %1 bytes, more than the limit of %2 bytes")
                         .arg(entry.size)
                         .arg(maxUnpackedBytes);
        else if (const ProgramFolderNames::Target found = names.target(entry.name); found.path.isEmpty())
            reason = found.reason;
        else
            target = strings::trimControls(found.path);
        // A refused entry still appends an empty target, keeping targets at the same indexes as
        // entries.
        if (target.isEmpty())
            refuse(entry.name, reason);
        else if (!entry.folder)
            plan.totalBytes += qMin(entry.size, std::numeric_limits<qint64>::max() - plan.totalBytes);
        plan.targets.append(target);
        // An empty key excludes the entry from every check in the second pass.
        keys.append(target.isEmpty() ? QString() : sameFileKey(target));
    }

    // Which entry first names each file or folder, and whose backup each backup name is.
    QHash<QString, qsizetype> firstByKey;
    QHash<QString, qsizetype> fileByKey;
    QHash<QString, qsizetype> backupByKey;
    const QString backupKey = backupExtension.toCaseFolded();
    QSet<QString> reservedKeys;
    // Where the names inside the program folder begin in a key (the folder's form may change in it).
    const qsizetype folderKeySize = sameFileKey(folder).size() + 1;
    for (const QString& name : reservedNames)
        reservedKeys.insert(sameFileKey(paths::resolve(paths::withTrailingSlash(folder) + name)));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (keys[i].isEmpty())
            continue;
        // insert overwrites, but with the value already there when there is one, so each key keeps
        // the index of its first entry.
        firstByKey.insert(keys[i], firstByKey.value(keys[i], i));
        if (!entries[i].folder) {
            fileByKey.insert(keys[i], fileByKey.value(keys[i], i));
            // A file's backup key is its own key with the case-folded extension appended, and it
            // points to the first file with that target.
            backupByKey.insert(keys[i] + backupKey, backupByKey.value(keys[i] + backupKey, i));
        }
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (keys[i].isEmpty())
            continue;
        const QString& name = entries[i].name;
        // Each entry gets at most one refusal from this pass: reserved name, then duplicate, then
        // backup name, then path through another entry.
        if (reservedKeys.contains(keys[i])) {
            refuse(name, QStringLiteral("a name the updater keeps for a file of its own"));
            continue;
        }
        // Only the later entries of a duplicate are refused; the first keeps its target.
        if (const qsizetype first = firstByKey.value(keys[i]); first != i) {
            refuse(name, QStringLiteral("the same file as the entry ") + entries[first].name);
            continue;
        }
        if (const auto backup = backupByKey.constFind(keys[i]); backup != backupByKey.constEnd()) {
            refuse(name, QStringLiteral("the backup name of the entry ") + entries[*backup].name);
            continue;
        }
        // The folders on the way inside the program folder: neither a file nor a backup name.
        for (qsizetype slash = keys[i].indexOf(QLatin1Char('/'), folderKeySize); slash > 0;
             slash = keys[i].indexOf(QLatin1Char('/'), slash + 1)) {
            const QString up = keys[i].left(slash);
            if (const auto file = fileByKey.constFind(up); file != fileByKey.constEnd()) {
                refuse(name, QStringLiteral("a path through the entry %1, which is a file").arg(entries[*file].name));
                break;
            }
            if (const auto backup = backupByKey.constFind(up); backup != backupByKey.constEnd()) {
                refuse(name, QStringLiteral("a path through the backup name of the entry ") + entries[*backup].name);
                break;
            }
        }
    }
    // The archive-wide refusal comes in addition to any entry refusals; the saturated total keeps
    // this comparison meaningful.
    if (plan.totalBytes > maxUnpackedBytes)
        plan.refusals.append(ArchiveRefusal{
            archiveName,
            QStringLiteral("Archive refused, its files unpack to %1 bytes, more than the limit of %2 bytes")
                .arg(plan.totalBytes)
                .arg(maxUnpackedBytes)});
    return plan;
}
