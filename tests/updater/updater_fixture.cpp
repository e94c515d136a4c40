/*
 * Builds a program folder named "program" inside a fresh temporary folder, seeds it with an old
 * version's files, and starts the fake update server. setup() hands the updater that folder and
 * the server's address. Tests publish a control file and zip archives through the server, run the
 * updater, then compare the folder's contents before and after. installedFiles() and
 * installedStates() drop what a run downloads, so only installed content is compared.
 */
#include "tests/updater/updater_fixture.h"

#include "common/ini_access.h"
#include "tests/support/test_support.h"
#include "updater/update_record.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using testing_support::makeTempDir;
using testing_support::writeFile;

UpdaterFixture::UpdaterFixture() : dir(makeTempDir() + QStringLiteral("/program/"))
{
    writeFile(path(QStringLiteral("Version.ini")), "[VERSION]\r\nVersionNo=2016.3\r\nUpdateNo=20180305A\r\n");
    writeFile(path(QStringLiteral("A.bin")), "old A");
    // Qt's permission flags are hex nibbles, owner, user, group and other, not octal mode bits.
    QFile::setPermissions(path(QStringLiteral("A.bin")), QFile::Permissions(0x7755)); // rwxr-xr-x
    writeFile(path(QStringLiteral("sub/C.dll")), "old C");
    writeFile(path(QStringLiteral("Keep.txt")), "not in any archive");
    // A zero return from start() is recorded as a failure, but construction goes on.
    EXPECT_NE(server.start(), 0);
}

UpdaterSetup UpdaterFixture::setup() const
{
    // The copy keeps any limits a test set, while the folder, server address and timeout always
    // come from the fixture.
    UpdaterSetup s = limits;
    s.programFilesDir = dir;
    s.serverAddress = server.baseUrl();
    s.timeoutMs = timeoutMs;
    return s;
}

void UpdaterFixture::publishControl(const QString& release, const QString& test, bool testing, const QString& testUsers)
{
    QString text = QStringLiteral("[Release]\r\nUpdateNo=%1\r\n[Test]\r\nUpdateNo=%2\r\nTestingEnabled=%3\r\n")
                       .arg(release, test, testing ? QStringLiteral("1") : QStringLiteral("0"));
    // A default null string leaves the section out; an empty but non-null string still writes an
    // empty [TestUsers] header.
    if (!testUsers.isNull())
        text += QStringLiteral("[TestUsers]\r\n") + testUsers;
    server.setFile(QStringLiteral("AutoUpdates.ini"), text.toUtf8());
}

QString UpdaterFixture::publishArchive(const QString& number, const QList<fakes::ZipEntry>& entries)
{
    // For example, number "06MAR2018A" gives "MAVOv7_Updates_06MAR2018A.zip".
    const QString name = QStringLiteral("MAVOv7_Updates_") + number + QStringLiteral(".zip");
    const QByteArray bytes = fakes::buildZip(entries);
    // An empty archive is flagged as a failure but still published.
    EXPECT_FALSE(bytes.isEmpty());
    server.setFile(name, bytes);
    return name;
}

QString UpdaterFixture::publishStandardArchive(const QString& number)
{
    // Each file's bytes carry the number, so archives of different numbers install different
    // contents.
    return publishArchive(number, {{QStringLiteral("A.bin"), "new A " + number.toUtf8()},
                                   {QStringLiteral("sub/"), {}, fakes::ZipEntry::Folder},
                                   {QStringLiteral("sub/C.dll"), "new C " + number.toUtf8()},
                                   {QStringLiteral("New.txt"), "added", fakes::ZipEntry::File, 0640}});
}

QMap<QString, QByteArray> UpdaterFixture::snapshot() const
{
    QMap<QString, QByteArray> files;
    // dir ends with '/', so absolutePath() gives ".../program" and "/.." reaches the temporary
    // folder; names come out as "program/A.bin".
    const QString root = QFileInfo(dir).absolutePath() + QStringLiteral("/..");
    QDirIterator it(QFileInfo(root).canonicalFilePath(),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QString base = QFileInfo(root).canonicalFilePath() + QLatin1Char('/');
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo info(file);
        const QString name = file.mid(base.size());
        // Links are tested first because isFile() follows a link to its target.
        if (info.isSymLink())
            files.insert(name, "-> " + info.symLinkTarget().toUtf8());
        else if (info.isFile())
            files.insert(name, testing_support::readFile(file));
        else
            files.insert(name + QLatin1Char('/'), QByteArray());
    }
    return files;
}

QMap<QString, QByteArray> UpdaterFixture::installedFiles() const
{
    QMap<QString, QByteArray> files = snapshot();
    for (auto it = files.begin(); it != files.end();) {
        // Matching is by suffix on the whole relative name, so such files are dropped at any
        // depth.
        if (it.key().endsWith(QLatin1String("AutoUpdates.ini")) || it.key().endsWith(QLatin1String(".zip")))
            it = files.erase(it);
        else
            ++it;
    }
    return files;
}

QMap<QString, QString> UpdaterFixture::installedStates() const
{
    QMap<QString, QString> states;
    const QString root = QFileInfo(QFileInfo(dir).absolutePath() + QStringLiteral("/..")).canonicalFilePath();
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The +1 skips the '/' after the root.
        const QString name = file.mid(root.size() + 1);
        if (name.endsWith(QLatin1String("AutoUpdates.ini")) || name.endsWith(QLatin1String(".zip")))
            continue;
        struct stat info;
        // lstat does not follow links, so a link is reported as a link; an entry that cannot be
        // read is left out.
        if (::lstat(QFile::encodeName(file).constData(), &info) != 0)
            continue;
        // Keeps the permission, setuid, setgid and sticky bits as four octal digits, e.g.
        // rwxr-xr-x gives "0755".
        const QString mode = QStringLiteral("%1").arg(int(info.st_mode & 07777), 4, 8, QLatin1Char('0'));
        if (S_ISLNK(info.st_mode))
            states.insert(name, QStringLiteral("-> ") + QFileInfo(file).symLinkTarget());
        else if (S_ISDIR(info.st_mode))
            states.insert(name, QStringLiteral("folder ") + mode);
        else
            states.insert(
                name, QString::fromLatin1(
                          QCryptographicHash::hash(testing_support::readFile(file), QCryptographicHash::Sha256).toHex())
                          + QLatin1Char(' ') + mode);
    }
    return states;
}

QString UpdaterFixture::installedNumber() const
{
    // The constructor seeds this as "20180305A".
    return GetIniStr(dir + QStringLiteral("Version.ini"), QStringLiteral("VERSION"), QStringLiteral("UpdateNo"));
}

void UpdaterFixture::leaveInterruptedUpdate()
{
    // A failed ASSERT returns from this method at once, leaving the later steps undone.
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("A.bin")), path(QStringLiteral("A.bin.upd_bak"))));
    writeFile(path(QStringLiteral("A.bin")), "new A, half of it");
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("sub/C.dll")), path(QStringLiteral("sub/C.dll.upd_bak"))));
    QString error;
    // The record lists New.txt as added although it was never written, as when a kill comes before
    // the file is unpacked.
    ASSERT_TRUE(writeUpdateRecord(dir,
                                  UpdateRecord{QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"),
                                               {QStringLiteral("A.bin"), QStringLiteral("sub/C.dll")},
                                               {QStringLiteral("New.txt")}},
                                  &error))
        << error.toStdString();
}
