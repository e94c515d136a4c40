#pragma once

// Internal to the table layer: the state behind tb::Table.

#include "platform/tables/connection.h"
#include "platform/tables/field.h"
#include "platform/tables/keyset.h"
#include "platform/tables/table.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace tb {

namespace detail {
// A row as stored: its rowid and one value per stored field, in catalogue order.
struct Row {
    qint64 rowid = 0;
    QVariantList values;
};

// True while nobody (this program's other table objects and connections included) has
// committed a change to the connection's file since `stamp` (and `wal`, when there is one) was
// taken: rows read after that are then what a fresh read would give. Looks at the WAL index
// header first, which costs no read transaction; keeps the header seen for the next time.
bool stillCurrent(Connection& connection, std::optional<WalHeader>& wal, const DataStamp& stamp);

// Key values as bytes, for looking them up (the same values give the same bytes).
QByteArray keyBytes(const QVariantList& values);

// Rows found by key (or found missing), kept between calls while their file is unchanged:
// the rows of a small lookup table are not read again for every record that refers to them.
// The file's stamp is taken before the first kept row is read, so it is never newer than any
// of them; once the file has changed, everything kept is dropped. Holds a bounded number of
// keys: a table looked up with ever new keys starts again rather than growing, and when few
// finds were served while the keys filled it, keeping does not pay (random keys over a big
// table): callers that ask worthKeeping() then keep nothing for as many finds before trying again.
template <typename Value> class KeptRows {
public:
    static constexpr qsizetype capacity = 4096;

    // False while keeping rests; each call counts as one find.
    bool worthKeeping()
    {
        if (m_resting == 0)
            return true;
        --m_resting;
        return false;
    }

    // What was kept for `key`, while the file is as it was; null when nothing is kept for it.
    const std::optional<Value>* find(Connection& connection, const QByteArray& key)
    {
        if (m_rows.isEmpty())
            return nullptr;
        if (!stillCurrent(connection, m_wal, m_stamp)) {
            clear();
            return nullptr;
        }
        const auto found = m_rows.constFind(key);
        if (found == m_rows.constEnd())
            return nullptr;
        ++m_served;
        return &*found;
    }
    // Call before reading a row to keep.
    void beforeRead(Connection& connection)
    {
        if (!m_rows.isEmpty())
            return;
        m_wal = connection.walHeader();
        m_stamp = connection.dataStamp();
    }
    void keep(const QByteArray& key, std::optional<Value> value)
    {
        if (m_rows.size() >= capacity) {
            m_rows.clear(); // the stamp stays: it is older than every row read since
            const bool paid = m_served >= capacity / 8;
            m_served = 0;
            if (!paid) {
                m_resting = capacity;
                return;
            }
        }
        m_rows.insert(key, std::move(value));
    }
    void clear() { m_rows.clear(); }

private:
    QHash<QByteArray, std::optional<Value>> m_rows;
    qsizetype m_served = 0;  // finds served since the rows last filled the capacity
    qsizetype m_resting = 0; // finds left before keeping again
    std::optional<WalHeader> m_wal;
    DataStamp m_stamp;
};
} // namespace detail

struct Table::Private {
    using Row = detail::Row;
    using Direction = detail::Direction;

    explicit Private(Table* table) : q(table) {}

    Table* q;

    // Set-up.
    QString databaseName;
    QString tableName;
    QString indexName;
    bool readOnly = false;
    const void* owner = nullptr;
    bool ownerSet = false;
    std::function<void(Table&)> beforePost;

    // Definition and fields.
    std::optional<TableDef> def;
    QList<int> storedPos;      // per field: its stored column, -1 for lookup/calculated fields
    QList<int> storedFields;   // per stored column: the field
    QStringList storedColumns; // per stored column: its quoted name
    QString selectFrom;        // SELECT rowid, "A", "B" ... FROM data
    Row emptyRow;              // a new row: every stored field empty
    QString insertSql;         // INSERT INTO data ("A", "B" ...) VALUES (?1, ?2 ...) RETURNING rowid, "A", ...
    QList<int> storedTypes;    // per stored column: the SQLite storage classes it may hold (bits)
    std::vector<std::unique_ptr<Field>> fieldObjects;
    QList<Field*> fields;

    // Open state.
    bool active = false;
    std::shared_ptr<detail::Connection> conn;
    QHash<QString, std::shared_ptr<detail::Connection>> lookupConns;
    QSet<QString> lookupPaths; // lookup files found under the name given
    // What a lookup field needs, worked out once from the catalogue (lookup.cpp).
    struct LookupPlan {
        bool usable = false;
        const TableDef* other = nullptr;
        QList<const FieldDef*> own;    // key fields of the table looked from
        QList<int> ownIndex;           // their field numbers there
        QList<const FieldDef*> theirs; // key fields of the other table
        const FieldDef* result = nullptr;
        QList<int> otherStoredPos; // per field of the other table: its stored column, or -1
        int columnCount = 0;
        QString sql;
    };
    const LookupPlan& lookupPlan(const FieldDef& field, const TableDef& from);
    QHash<const FieldDef*, LookupPlan> lookupPlans;
    quint64 lookupPlansGeneration = 0; // of the catalogue the plans come from
    QString lookupFolder;              // the folder of the open file, with its slash
    Database* database = nullptr;
    FolderUse folderUse = FolderUse::Shared; // of the open table's folder, for its lookups too
    QString filePath;
    const IndexDef* index = nullptr;
    detail::KeyOrder order;
    QList<int> keyStored;             // stored columns of the key fields
    QList<const FieldDef*> keyFields; // the key fields, in order

    State state = State::Inactive;
    bool hasRow = false;
    Row row;
    bool eof = true;
    bool bof = true;
    // The WAL index header read before the latest read of this table's rows (none without WAL).
    std::optional<detail::WalHeader> lastReadWal;
    // The header read before the read that gave the current position (the row, or that there is
    // none): while the file's header is still the same, nobody has committed since, and the
    // row is what reading it again would give. setRow() and setNoRow() take lastReadWal, so
    // they are only ever given what the latest read gave, or rows found current by a stamp
    // check made after it (a page's rows).
    std::optional<detail::WalHeader> rowWal;
    // The position is the first of the index and range, as moveToFirst() left it.
    bool atFirst = false;
    bool positionCurrent() const;

    bool ranged = false;
    QVariantList low;
    QVariantList high;

    Row buffer;               // the row being edited or inserted
    bool savedHasRow = false; // where an insert returns to when cancelled
    Row savedRow;
    bool savedEof = true;
    bool savedBof = true;

    QHash<int, QVariant> lookupCache; // field -> logical value, for the row shown
    // Rows of lookup fields' tables by file and lookup field (lookup.cpp).
    QHash<std::pair<QString, const FieldDef*>, detail::KeptRows<QVariantList>> lookupRows;
    // Rows found by findKey, by index and key (kept while the table goes from one index to
    // another and back).
    detail::KeptRows<Row> foundRows;

    // Navigation statements by index, then by kind, direction, inclusiveness, number of values
    // and which of them are NULL: prepared once per index on the open connection, and kept
    // while the table goes from one index to another and back.
    QHash<int, QHash<quint64, std::shared_ptr<detail::Prepared>>> prepared;
    // Writing statements, prepared once on the open connection: the delete, and an update per
    // set of columns it changes (a post writes only the columns the edit changed).
    std::unique_ptr<detail::Prepared> deleteStatement;
    QHash<QByteArray, std::shared_ptr<detail::Prepared>> updateStatements;

    // Rows following the current one in one direction, read together with the file's stamp.
    // While the stamp is unchanged nobody has written the file, so they are what a fresh read
    // would give.
    struct Page {
        bool valid = false;
        Direction direction = Direction::Forward;
        qint64 after = 0; // rowid of the row the next one to serve follows
        std::vector<Row> rows;
        size_t next = 0;
        bool complete = false; // nothing lies beyond these rows (within the range)
        detail::DataStamp stamp;
        // The WAL index header read before the rows (or since found to go with them): while
        // it is unchanged, the rows are current without asking the file.
        std::optional<detail::WalHeader> wal;
    };
    bool pageCurrent();
    // FindKey on a part of the key, outside a range: puts the table on the first row of the
    // key, keeping the next `size` - 1 rows after it as the page; false (nothing moved) when
    // no row has the key; nothing when the rows read hold a damaged one (the plain find then
    // tells).
    std::optional<bool> findPaged(const QVariantList& values, int size);
    // FindKey outside a range from the rows of the page, when they follow the current row, the
    // key lies after it and the file has not changed: finds walking forward through a table
    // in key order (one lookup per record of another table's walk) read it a page at a time.
    // Nothing when the page cannot tell. `forward` tells whether the key lies after the
    // current row's.
    std::optional<bool> findInPage(const QVariantList& values, bool& forward);
    // FindKey outside a range by reading: a page of rows when the finds walk forward, else the
    // rows found earlier while the file is unchanged, else the row itself.
    bool findKept(const QVariantList& values, bool walking);
    int forwardFinds = 0; // finds in a row whose key lay after the current row's
    // How many such finds make a walk worth a page. Finds with random keys also come in runs
    // after the current row now and then: when the page read for one serves not even the next
    // find, it takes twice as many before the next page (up to kMostFindsBeforePage), and a
    // page that serves a find brings it back to kFindsBeforePage.
    static constexpr int kFindsBeforePage = 3;
    static constexpr int kMostFindsBeforePage = 48;
    int findsBeforePage = kFindsBeforePage;
    bool pageReadForFind = false; // the page was read ahead by the latest find
    Page page;

    // --- helpers (table.cpp) ---
    [[noreturn]] void fail(int status, const QString& text) const;
    Error withContext(const Error& e) const;
    void requireActive() const;
    void requireWritable() const;
    void requireIndex() const;
    void setDefinition(const TableDef& definition);
    void selectIndex(const QString& name);
    QString resolveFolder(Database** database) const;

    Row readRow(const detail::Statement& statement) const;
    [[noreturn]] void failDamaged(const detail::Statement& statement, int column) const;
    enum class Sql { Seek, Equal, Ends, ByRowid };
    detail::Prepared& statementFor(Sql kind, Direction direction, bool inclusive, const QVariantList& values);
    // Runs a navigation statement with `values` bound and gives up to `limit` rows; with
    // `page` set, also stops at the first row outside the range and takes the file's stamp
    // in the same read transaction. `complete` tells whether the statement ran out.
    std::vector<Row> fetch(detail::Prepared& statement, const QVariantList& values, int limit, Page* page = nullptr);
    std::optional<Row> fetchOne(detail::Prepared& statement, const QVariantList& values);
    std::optional<Row> fetchByRowid(qint64 rowid);
    std::optional<Row> seek(const QVariantList& values, Direction direction, bool inclusive);
    void dropStatements();
    // The first (Forward) or last (Backward) row of the index, within the range when one is set.
    std::optional<Row> endRow(Direction direction);
    std::optional<Row> firstRow() { return endRow(Direction::Forward); }
    std::optional<Row> lastRow() { return endRow(Direction::Backward); }
    QVariantList keyOf(const Row& r) const;
    // detail::comparePrefix(keyOf(r), values), without making the key.
    int compareKey(const Row& r, const QVariantList& values) const;
    QVariantList positionOf(const Row& r) const;
    // Where a key lies against the range: -1 before it, 1 after it, 0 within it or no range.
    int rangeSide(const QVariantList& key) const;
    bool inRange(const Row& r) const { return !ranged || rangeSide(keyOf(r)) == 0; }
    void clearRange();
    QVariantList toKeyValues(const QVariantList& given) const;
    // Runs the first step of an INSERT or UPDATE, naming a key violation as such; true when it
    // gave a row (RETURNING).
    bool runWrite(detail::Statement& statement) const;
    // The UPDATE that writes the columns marked in `changed` (one byte per stored column) of
    // the row that still holds every value it was read with.
    detail::Prepared& updateStatementFor(const QByteArray& changed);

    void setRow(Row r, bool atBof, bool atEof);
    // Stands on the first of `fresh`'s rows (read forward from it) and keeps the rows after it as
    // the page.
    void standOnPageStart(Page&& fresh, bool atBof);
    void setNoRow();
    void moveToFirst();                  // the first row with bof, or no row (a range's with a page)
    void moveToLast();                   // the last row with eof, or no row
    bool step(Direction direction);      // next() / prior(): false at the end, which is flagged
    void moveAfterGone(const Row& gone); // to the row following a vanished row's position
    bool editing() const { return state == State::Edit || state == State::Insert; }
    void discardPending();
    void setState(State newState);

    const Row* shownRow() const;
    QVariant storedValue(int fieldIndex) const;
    const QVariant* storedAt(int fieldIndex) const; // in the row shown; null as Field::storedInPlace
    QVariant logicalValue(int fieldIndex);
    void writeValue(int fieldIndex, const QVariant& value);
    QVariantList logicalValues(const Row& r);

    // lookup.cpp
    QVariant lookupValue(int fieldIndex, const Row& r);
    void releaseLookups();
};

} // namespace tb
