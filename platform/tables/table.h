#pragma once

#include "platform/tables/catalogue.h"
#include "platform/tables/dataset.h"
#include "platform/tables/values.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace tb {

class Database;
class Field;

// A place in a table that survives other programs' changes: the row's address and its key in
// the index that was current. Going to a bookmark whose row is gone goes to the row that now
// follows the saved key.
struct Bookmark {
    qint64 recordId = 0;
    QVariantList key;     // stored key values of the index current when it was taken
    int indexNumber = -1; // that index (-1: record order)
    bool valid = false;
    bool isValid() const { return valid; }
};

// A table of a database, in place of the old engine's table component.
//
// The table is named by its catalogue name (the file comes from the catalogue and the
// database's folder) or by a file path (absolute, or relative to the database's folder; the
// definition then comes from the file's tb_meta). The database is one of the session's
// databases by name, or else the text is taken as a folder.
//
// Navigation is keyset-based: each call runs short statements and finishes them, so no
// statement or transaction stays open between calls and other programs are never blocked;
// each move sees the file as it is at that moment. What the table already holds (the current
// row, the rows after it in a walk or range) is served again without reading only while the
// file's change stamp shows that nobody (this program included) has committed since it was
// read. A post writes the columns the edit changed. Every value is bound as a parameter.
//
// Cursor rules: first() sets bof, last() sets eof; next() past the last row sets eof and keeps
// the last row current, prior() before the first sets bof. An empty table or range has no
// current row and both flags set. After post() the posted row is current; after
// deleteRecord() the row that followed it (eof on the last row of the range when none
// follows). A pending edit or insert is never posted implicitly: navigating, refreshing,
// switching index or range, and closing discard it.
//
// Every operation on a closed table throws tb::Error(0); see error.h for the other statuses.
class Table : public DataSet {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Table(QObject* parent = nullptr);
    Table(const QString& databaseName, const QString& tableName, QObject* parent = nullptr);
    ~Table() override;

    // --- set-up (the table must be closed to change database or table) ---
    QString databaseName() const;
    void setDatabaseName(const QString& name);
    QString tableName() const; // as set
    void setTableName(const QString& name);
    bool readOnly() const;
    void setReadOnly(bool readOnly);
    // An index's name (" 7 - A+B+C", trimmed, any case) or its number ("7"); empty is index 0
    // when the table has one, else record order. Unknown names throw tb::Error(0) (at open
    // when the table is closed). Switching keeps the current row and cancels a range.
    QString indexName() const; // as set
    void setIndexName(const QString& name);
    // Puts the table on the index numbered `number` unless it is on it already, in which case
    // nothing changes (the row, a range and a pending edit stay, nothing is read); otherwise
    // as setIndexName(QString::number(number)), which on a closed table names the index it
    // opens on.
    void useIndex(int number);
    // The owner used by Session::closeAllTables(owner); the QObject parent unless set.
    const void* owner() const;
    void setOwner(const void* owner);
    // Runs at the start of post(); an exception from it aborts the post and keeps the edit.
    void setBeforePost(std::function<void(Table&)> handler);

    const TableDef* definition() const;   // null until known (path tables: once opened)
    QString fileName() const;             // the file of the open table
    Database* database() const;           // the session database in use, null when none
    const IndexDef* currentIndex() const; // null for record order

    // --- life cycle ---
    bool active() const override;
    void open() override; // positions on the first row
    void close() override;
    // Re-reads the current row; when it has gone, moves to the row that now follows its key.
    void refresh() override;
    State state() const;

    // --- navigation ---
    void first();
    void last();
    void next();
    void prior();
    bool eof() const;
    bool bof() const;
    bool isEmpty(); // of the range when one is set; reads the file
    // The first row whose leading key fields equal `key` (one value per key field, as many as
    // given). True and current when found; otherwise the position does not change.
    bool findKey(const QVariantList& key);
    // The first row at or after `key` (partial keys as for findKey); eof when none.
    void findNearest(const QVariantList& key);
    // Restricts navigation to rows whose key lies between low and high inclusive (each
    // compared on its own number of leading key fields) and moves to the first of them.
    void setRange(const QVariantList& low, const QVariantList& high);
    void cancelRange(); // keeps the current row
    bool hasRange() const;
    Bookmark bookmark() const;
    void gotoBookmark(const Bookmark& bookmark);
    // By record address (the rowid, which is the auto-increment value when there is one).
    qint64 recordId() const;          // 0 without a current row
    bool gotoRecord(qint64 recordId); // false (position unchanged) when not there

    // --- editing ---
    void edit(); // re-reads the row first; 80 when it has gone
    void insert();
    void append();
    void post();
    void cancel();
    void deleteRecord();
    // Puts every change committed to the table's file so far (by this program or another) on
    // disk, so that it survives a power cut or a crash of the system and not only a stop of
    // the program: one disk sync (see the file's journal mode in session.h). A commit alone
    // is durable against a stop of the program only. Throws tb::Error(2) when the sync fails.
    void makeDurable();

    // --- fields ---
    Field& fieldByName(const QString& name); // case-insensitive; tb::Error(0) when none
    Field* findField(const QString& name);   // null when none
    const QList<Field*>& fields() const;

    // --- for grids: the records of the current index and range in order, and one record's
    // logical field values (in field order, lookups included) without moving the cursor ---
    QList<qint64> recordIds();
    QVariantList recordValues(qint64 recordId);

signals:
    void opened();
    void closed();
    void currentChanged(); // another row became current, or the current row was re-read
    void rowsChanged();    // rows or their order may differ (post, delete, refresh, range, index)
    void stateChanged();

private:
    friend class Field;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tb
