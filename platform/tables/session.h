#pragma once

#include <QList>
#include <QString>

#include <functional>

// The program's one table session: the databases known by name, every table object, and
// closing them together. Single-threaded, like the programs that use it.
namespace tb {

class Database;
class Table;

// How long a statement waits for another program's write lock before it fails with status
// 84. Applies to open tables at once.
int busyTimeout(); // milliseconds; 2000 unless set
void setBusyTimeout(int ms);

// Journal modes. A folder that several machines share (the host folder on a file server, which
// the server's own programs reach through a local path) keeps its files in rollback-journal mode
// on every machine, whatever file system that machine sees: WAL keeps its index in memory shared
// on one machine, and the mode is stored in the file itself, so one program that switched a file
// to WAL would lock every other machine out of it (or, on a share that maps the index file,
// corrupt it). That is every folder unless its database says otherwise (FolderUse), and every
// folder a table names by path. A file of such a folder found in WAL mode (left by an older
// build, a tool or a copy) is brought back to rollback-journal mode when it is opened, if no
// other connection has it open (one log line names it); otherwise the open fails with status 84
// and a text that names the file and what to do, and the next open tries again. In a folder this
// program cannot write, such a file is read as it stands when its -wal file holds nothing.
//
// A folder private to this workstation (its local tables) may use WAL, so that readers and the
// writer of several programs do not block each other: its files are put into WAL mode when a
// table opens them for writing on a local file system (only while no other connection has the
// file open), and into rollback-journal mode on a network file system (NFS, SMB/CIFS, FUSE:
// sshfs and the like are network ones).
enum class FolderUse {
    Shared,  // the host folder and any folder not known to be private: rollback journal always
    Private, // this workstation's own tables: WAL where the file system is local
};

// The type of the file system a folder lies on, as statfs gives it; tests put their own
// function in to play a network share. An empty function restores the real one.
using FileSystemTypeFunction = std::function<qint64(const QString& folder)>;
void setFileSystemTypeFunction(FileSystemTypeFunction function);
qint64 fileSystemType(const QString& folder);
bool isNetworkFileSystem(qint64 type);

// Read scopes: on a file in rollback-journal mode (a network share) the layer keeps the read
// transaction of its reads open across calls for a bounded scope, so that a walk does not pay
// a transaction's round trips to the file server for every row (connection.h says when a scope
// ends). Another program's write to the file waits for the scope's end.
//
// Ends every read scope of the program. Call it before anything that waits (a network post,
// a wait that handles events, a stop test that handles them): another program's write then
// does not wait for this one's wait.
void endReadScopes();
// The bounds of a scope: `reads` reads (rows read or served, checks of a file's stamp) and
// `ms` milliseconds (2,000 and 200 unless set).
void setReadScopeLimits(int reads, int ms);
int readScopeReads();
int readScopeMs();

class Session {
public:
    static Session& instance();

    // Closing closes every table and disconnects every database; opening a table opens the
    // session again.
    void open();
    void close();
    bool active() const { return m_active; }

    Database* findDatabase(const QString& name) const; // trimmed, case-insensitive
    QList<Table*> tables() const { return m_tables; }
    QList<Database*> databases() const { return m_databases; }

    // Close every table whose owner is `owner` / every table of the program. A table that
    // fails to close is skipped.
    void closeAllTables(const void* owner);
    void closeAllTables();

private:
    friend class Database;
    friend class Table;
    QList<Table*> m_tables;
    QList<Database*> m_databases;
    bool m_active = true;
};

Session& session();

// A database: a name the tables refer to and the folder of its table files.
class Database {
public:
    explicit Database(const QString& databaseName = {}, const QString& folder = {},
                      FolderUse use = FolderUse::Shared);
    ~Database(); // disconnects (closing its tables)
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QString databaseName() const { return m_name; }
    // Throws tb::Error(0) while connected, or when another database has the name.
    void setDatabaseName(const QString& name);

    QString folder() const { return m_folder; }
    void setFolder(const QString& folder); // Windows separators allowed; error while connected

    // Whether other machines share the folder (see FolderUse); error while connected.
    FolderUse folderUse() const { return m_use; }
    void setFolderUse(FolderUse use);

    // Throws tb::Error(35) when the folder does not exist. Opening one of its tables connects
    // it when needed.
    void connect();
    // Closes every table on this database (pending changes are discarded).
    void disconnect();
    bool connected() const { return m_connected; }

private:
    QString m_name;
    QString m_folder;
    FolderUse m_use = FolderUse::Shared;
    bool m_connected = false;
};

} // namespace tb
