/*
 * Keeps the program-wide registry of Database and Table objects that Session holds, plus free
 * settings (busy timeout, a replaceable file-system type probe, read-scope limits) that forward to
 * the connection layer. Database and Table constructors append themselves to the Session lists and
 * their destructors remove them. Closing walks copies of those lists and skips entries that have
 * gone, because closing a table may create or delete tables. Database names are checked against
 * every registered Database through Session::findDatabase, so a non-blank name is held by at most
 * one of them.
 */
#include "platform/tables/session.h"

#include "platform/tables/connection.h"
#include "platform/tables/error.h"
#include "platform/tables/table.h"

#include "platform/paths/paths.h"

#include <QFile>

#include <sys/vfs.h>

namespace tb {

namespace {
// Value that busyTimeout returns; setBusyTimeout clamps it to zero or more before storing it.
int g_busyTimeout = 2000;

// A function-local static, so the hook exists on first use whatever the order of static
// initialisation; it starts empty, which makes fileSystemType call statfs.
FileSystemTypeFunction& fileSystemTypeSlot()
{
    static FileSystemTypeFunction function;
    return function;
}
} // namespace

void setFileSystemTypeFunction(FileSystemTypeFunction function)
{
    fileSystemTypeSlot() = std::move(function);
}

qint64 fileSystemType(const QString& folder)
{
    // A non-empty replacement decides alone; statfs is then not called at all.
    if (const FileSystemTypeFunction& replaced = fileSystemTypeSlot())
        return replaced(folder);
    struct statfs info {};
    // On statfs failure the result is 0, which matches none of the cases in isNetworkFileSystem,
    // so a folder that cannot be examined counts as local.
    if (statfs(QFile::encodeName(folder).constData(), &info) != 0)
        return 0;
    return qint64(info.f_type);
}

bool isNetworkFileSystem(qint64 type)
{
    switch (type) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    // A FUSE file system may be a network one (sshfs and the like) and says nothing of where
    // its files lie. WAL there would let two machines write the file without seeing each
    // other's index; a rollback journal is only slower where the files are in fact local.
    case 0x65735546: // FUSE
        return true;
    default:
        return false;
    }
}

int busyTimeout()
{
    return g_busyTimeout;
}

void setBusyTimeout(int ms)
{
    // setBusyTimeout(-5) stores 0; open connections get the clamped value, so they agree with what
    // busyTimeout returns.
    g_busyTimeout = ms < 0 ? 0 : ms;
    detail::Connection::applyBusyTimeout(g_busyTimeout);
}

void endReadScopes()
{
    detail::Connection::endReadScopes();
}

void setReadScopeLimits(int reads, int ms)
{
    detail::Connection::setReadScopeLimits(reads, ms);
}

int readScopeReads()
{
    return detail::Connection::readScopeReads();
}

int readScopeMs()
{
    return detail::Connection::readScopeMs();
}

Session& Session::instance()
{
    static Session session;
    return session;
}

Session& session()
{
    return Session::instance();
}

void Session::open()
{
    // Only sets the flag; Database::connect and Table::open call it, so any use after close makes
    // the session active again.
    m_active = true;
}

void Session::close()
{
    // Tables are closed first, then each database is disconnected.
    closeAllTables();
    for (Database* database : QList<Database*>(m_databases))
        database->disconnect();
    m_active = false;
}

Database* Session::findDatabase(const QString& name) const
{
    // A blank name never matches, so unnamed databases never clash with each other in
    // setDatabaseName.
    if (name.trimmed().isEmpty())
        return nullptr;
    // The first registered database whose name compares equal wins.
    for (Database* database : m_databases)
        if (sameName(database->databaseName(), name))
            return database;
    return nullptr;
}

void Session::closeAllTables(const void* owner)
{
    // Closing may run code that creates or deletes tables; walk a copy and skip the gone.
    for (Table* table : QList<Table*>(m_tables)) {
        // A null owner matches tables whose owner() is null, that is, tables with no parent and no
        // setOwner call.
        if (!m_tables.contains(table) || table->owner() != owner)
            continue;
        // A failure is swallowed, so the remaining tables are still closed.
        try {
            table->close();
        } catch (...) {
        }
    }
}

void Session::closeAllTables()
{
    for (Table* table : QList<Table*>(m_tables)) {
        if (!m_tables.contains(table))
            continue;
        try {
            table->close();
        } catch (...) {
        }
    }
}

// --- Database ----------------------------------------------------------------------------

Database::Database(const QString& databaseName, const QString& folder, FolderUse use) : m_folder(folder), m_use(use)
{
    // The name is checked before this object is registered; a duplicate name throws from the
    // constructor and leaves nothing in the list.
    setDatabaseName(databaseName);
    session().m_databases.append(this);
}

Database::~Database()
{
    // Tables are closed while the database is still findable.
    disconnect();
    session().m_databases.removeOne(this);
}

void Database::setDatabaseName(const QString& name)
{
    if (m_connected)
        throw Error(StatusMisuse, QStringLiteral("Cannot rename database %1 while it is connected").arg(m_name));
    // Finding this same object is allowed, so a database may re-set its own name with other
    // spacing or case.
    const Database* other = session().findDatabase(name);
    if (other && other != this)
        throw Error(StatusMisuse, QStringLiteral("Duplicate database name %1").arg(name.trimmed()));
    m_name = name.trimmed();
}

void Database::setFolder(const QString& folder)
{
    // Setting the same folder while connected is accepted and changes nothing.
    if (m_connected && folder != m_folder)
        throw Error(StatusMisuse,
                    QStringLiteral("Cannot change the folder of database %1 while it is connected").arg(m_name));
    m_folder = folder;
}

void Database::setFolderUse(FolderUse use)
{
    if (m_connected && use != m_use)
        throw Error(StatusMisuse,
                    QStringLiteral("Cannot change how the folder of database %1 is used while it is connected").arg(m_name));
    m_use = use;
}

void Database::connect()
{
    if (m_connected)
        return;
    // Connecting opens no file; it only checks that the folder exists.
    if (!paths::dirExists(m_folder))
        throw Error(StatusFolderMissing, QStringLiteral("Folder not found: %1").arg(m_folder), m_name);
    session().open();
    m_connected = true;
}

void Database::disconnect()
{
    // Walks a copy, because a table's close may add or remove tables; entries gone since the copy
    // was taken are skipped.
    for (Table* table : QList<Table*>(session().m_tables)) {
        if (session().m_tables.contains(table) && table->database() == this) {
            try {
                table->close();
            } catch (...) {
            }
        }
    }
    // Cleared even when some table failed to close.
    m_connected = false;
}

} // namespace tb
