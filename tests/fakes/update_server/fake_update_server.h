#pragma once

#include "tests/fakes/loopback_service.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A stand-in for the update web server on loopback, for tests, the demo and the screenshots.
//
// It serves the files it was given under "/AutoUpdates/Mavo/Updates/" and answers anything
// else with 404. Every request is kept (and written as one JSON line to a log file when one is
// set). Faults are scripted per file name and hold for every request of that file.
namespace fakes {

struct UpdateFault {
    enum Kind {
        None,
        NotFound, // 404 although the file is there
        Hang,     // never answers
        Corrupt,  // the file with the byte at `offset` inverted
        Slow,     // the file in blocks of `blockBytes`, one every `delayMs`
        Html,     // 200 with an HTML page instead of the file
        Endless,  // 200 without a length, and bytes for as long as the client reads them
    };
    Kind kind = None;
    qint64 offset = 0;
    int blockBytes = 0;
    int delayMs = 0;
};

// "404", "hang", "corrupt:<offset>", "slow:<block bytes>:<delay ms>", "html", "endless"; anything
// else None.
UpdateFault parseUpdateFault(const QString& text);
QString updateFaultName(UpdateFault::Kind kind);

class UpdateServer final : public LoopbackService {
    Q_OBJECT
public:
    explicit UpdateServer(QObject* parent = nullptr);
    ~UpdateServer() override;

    QString updatesUrl() const; // baseUrl() + "/AutoUpdates/Mavo/Updates/"

    void setFile(const QString& name, const QByteArray& bytes);
    // Serves the file at `path` under `name`, read from the disk as the connection takes it (for
    // files too large to keep in memory). Faults other than 404 and hang do not apply to it.
    void setFileFromDisk(const QString& name, const QString& path);
    void removeFile(const QString& name);
    void setFault(const QString& name, const UpdateFault& fault);

    int requestCount() const { return int(requests().size()); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QMap<QString, QByteArray> m_files;
    QMap<QString, QString> m_diskFiles;
    QHash<QString, UpdateFault> m_faults;
};

// One entry of a test archive.
struct ZipEntry {
    enum Type { File, Folder, Link };
    QString name;    // stored as given
    QByteArray data; // a link's target for Link
    Type type = File;
    int unixMode = -1;              // permission bits stored with the entry; -1 for none (as from Windows)
    bool deflated = false;          // compressed; otherwise stored as it is
    QString sourceFile = QString(); // when not empty, the entry's data is this file's (for large entries)
};

// A zip archive of the entries, in order, stored without compression (unless an entry asks for
// it) so that a test can find and damage an entry's data.
QByteArray buildZip(const QList<ZipEntry>& entries);
// The same written to the file `path`; false on failure.
bool writeZipFile(const QString& path, const QList<ZipEntry>& entries);
// The archive with the unpacked size of the entry `name` given as `size` in both its headers,
// whatever its data holds (as a damaged or hostile archive may).
QByteArray withDeclaredSize(const QByteArray& zip, const QString& name, quint32 size);

} // namespace fakes
