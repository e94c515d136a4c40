#include "updater/update_archive.h"

#include "platform/paths/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/stat.h>
#include <zip.h>

QString AbbreviaErrorText(int ErrorClass, int ErrorCode)
{
    switch (ErrorClass) {
    case ecAbbrevia: {
        zip_error_t error;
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

bool within(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString refuse(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return QString();
}

} // namespace

QString archiveEntryTarget(const QString& folder, const QString& name, QString* reason)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path == QLatin1String("/"))
        return refuse(reason, QStringLiteral("the entry has no name"));
    if (path.startsWith(QLatin1Char('/')))
        return refuse(reason, QStringLiteral("an absolute path"));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(path).hasMatch())
        return refuse(reason, QStringLiteral("a path with a drive"));
    const bool isFolder = path.endsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part == QLatin1String(".."))
            return refuse(reason, QStringLiteral("a path that leaves the program folder"));
    QString relative = QDir::cleanPath(parts.join(QLatin1Char('/')));
    if (relative.isEmpty() || relative == QLatin1String("."))
        return refuse(reason, QStringLiteral("the entry has no name"));

    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return refuse(reason, QStringLiteral("the program folder does not exist"));
    const QString target =
        paths::resolve(paths::withTrailingSlash(folder) + relative + (isFolder ? QStringLiteral("/") : QString()));

    // Links in the folder may lead elsewhere: the nearest existing folder on the way must
    // still be inside the program folder.
    QString probe = isFolder ? target.chopped(1) : QFileInfo(target).path();
    while (!QFileInfo::exists(probe) && probe.size() > 1)
        probe = QFileInfo(probe).path();
    if (!within(QFileInfo(probe).canonicalFilePath(), root))
        return refuse(reason, QStringLiteral("a path through a link that leaves the program folder"));
    return target;
}

UpdateArchive::~UpdateArchive()
{
    close();
}

void UpdateArchive::close()
{
    if (m_archive)
        zip_discard(m_archive);
    m_archive = nullptr;
    m_entries.clear();
}

bool UpdateArchive::open(const QString& path, Failure* failure)
{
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
        entry.name = QString::fromUtf8(stored ? stored : "");
        entry.folder = entry.name.endsWith(QLatin1Char('/')) || entry.name.endsWith(QLatin1Char('\\'));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(m_archive, zip_uint64_t(i), 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX) {
            const mode_t mode = mode_t(attributes >> 16);
            entry.link = S_ISLNK(mode);
            entry.folder = entry.folder || S_ISDIR(mode);
            if (mode & 07777)
                entry.unixMode = int(mode & 0777);
        }
        m_entries.append(entry);
    }
    return true;
}

UpdateArchive::Outcome UpdateArchive::extract(const Entry& entry, const QString& target, int mode,
                                              const std::function<bool()>& keepGoing, Failure* failure)
{
    auto fail = [failure](int errorClass, int code) {
        if (failure)
            *failure = Failure{errorClass, code};
        return Outcome::Failed;
    };
    if (entry.folder)
        return QDir().mkpath(target) ? Outcome::Done : fail(ecFileCreateError, 0);
    if (!QDir().mkpath(QFileInfo(target).path()))
        return fail(ecFileCreateError, 0);

    zip_file_t* source = zip_fopen_index(m_archive, zip_uint64_t(entry.index), 0);
    if (!source)
        return fail(ecAbbrevia, zip_error_code_zip(zip_get_error(m_archive)));
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        zip_fclose(source);
        return fail(ecFileCreateError, int(file.error()));
    }
    QByteArray block(256 * 1024, Qt::Uninitialized);
    Outcome outcome = Outcome::Done;
    for (;;) {
        const zip_int64_t n = zip_fread(source, block.data(), zip_uint64_t(block.size()));
        if (n < 0) {
            outcome = fail(ecAbbrevia, zip_error_code_zip(zip_file_get_error(source)));
            break;
        }
        if (n == 0)
            break;
        if (file.write(block.constData(), n) != n) {
            outcome = fail(ecInOutError, int(file.error()));
            break;
        }
        if (keepGoing && !keepGoing()) {
            outcome = Outcome::Stopped;
            break;
        }
    }
    zip_fclose(source);
    if (outcome != Outcome::Done) {
        file.cancelWriting();
        return outcome;
    }
    if (!file.commit())
        return fail(ecInOutError, int(file.error()));
    if (mode >= 0)
        ::chmod(QFile::encodeName(target).constData(), mode_t(mode & 0777));
    return Outcome::Done;
}
