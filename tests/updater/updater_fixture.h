#pragma once

#include "tests/fakes/update_server/fake_update_server.h"
#include "updater/program_updater.h"

#include <QMap>
#include <QString>

// The release the tests publish, and the marks that begin a progress line: a step done, a
// failure.
inline const QString kRelease = QStringLiteral("06MAR2018A");
inline const QString kDoneMark = QStringLiteral("<IMG src=\"idx:1\" > ");
inline const QString kFailedMark = QStringLiteral("<IMG src=\"idx:0\" > ");

// A program folder in a temporary folder, an update server on loopback, and helpers to
// publish control files and archives and to look at what a run left behind.
class UpdaterFixture {
public:
    UpdaterFixture();

    UpdaterSetup setup() const;
    QString path(const QString& name) const { return dir + name; }

    // Publishes "AutoUpdates.ini".
    void publishControl(const QString& release, const QString& test = {}, bool testing = false,
                        const QString& testUsers = {});
    // Publishes the archive of `number` with the entries given; its file name.
    QString publishArchive(const QString& number, const QList<fakes::ZipEntry>& entries);
    // The standard update: A.bin and sub/C.dll replaced, New.txt added.
    QString publishStandardArchive(const QString& number);

    // Every file below the program folder (relative name -> bytes), links as "-> target".
    QMap<QString, QByteArray> snapshot() const;
    // The snapshot without the files a run downloads.
    QMap<QString, QByteArray> installedFiles() const;
    // Every file and folder below the program folder's parent (relative name -> SHA-256 of the
    // bytes and the permission bits, "-> target" for a link, "folder <mode>" for a folder),
    // without the files a run downloads: what a run may change compared whole.
    QMap<QString, QString> installedStates() const;
    QString installedNumber() const;

    // Leaves the folder as an update killed half-way leaves it: A.bin renamed to its backup and
    // replaced, sub/C.dll renamed to its backup and not yet replaced, New.txt not yet added,
    // and the record that says so.
    void leaveInterruptedUpdate();

    QString dir; // the program folder, ending with '/'
    fakes::UpdateServer server;
    int timeoutMs = 5000;
    UpdaterSetup limits; // the size limits and deadlines given to the updater (defaults unless a test sets them)
};
