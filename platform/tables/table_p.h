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
    QSet<QString> lookupPaths;         // lookup files found under the name given
    QHash<QString, QString> lookupSql; // lookup statements by table and key fields
    Database* database = nullptr;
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

    bool ranged = false;
    QVariantList low;
    QVariantList high;

    Row buffer;               // the row being edited or inserted
    bool savedHasRow = false; // where an insert returns to when cancelled
    Row savedRow;
    bool savedEof = true;
    bool savedBof = true;

    QHash<int, QVariant> lookupCache; // field -> logical value, for the row shown

    // Navigation statements by index, then by kind, direction, inclusiveness, number of values
    // and which of them are NULL: prepared once per index on the open connection, and kept
    // while the table goes from one index to another and back.
    QHash<int, QHash<quint64, std::shared_ptr<detail::Prepared>>> prepared;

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
    // key, keeping the rows after it as the page; false (nothing moved) when no row has the
    // key; nothing when the rows read hold a damaged one (the plain find then tells).
    std::optional<bool> findPaged(const QVariantList& values);
    Page page;

    // What FindKey on a whole key (outside a range) found, by index and key, with the WAL index header
    // read before the first of them was read: while the header is unchanged nobody has written
    // the file, so the same key finds the same row (or none) again without asking the file.
    // Only for files in WAL mode; a bounded number of keys; dropped with the statements.
    struct Found {
        std::optional<detail::WalHeader> wal;
        QHash<QString, std::optional<Row>> rows;
    };
    // The row (or none) found for the key before, when the file is unchanged since; nothing
    // when it must be read, `key` then naming what to keep it under (empty: do not keep it).
    std::optional<std::optional<Row>> foundBefore(const QVariantList& values, QString* key);
    Found found;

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
    QVariantList positionOf(const Row& r) const;
    // Where a key lies against the range: -1 before it, 1 after it, 0 within it or no range.
    int rangeSide(const QVariantList& key) const;
    bool inRange(const Row& r) const { return rangeSide(keyOf(r)) == 0; }
    void clearRange();
    QVariantList toKeyValues(const QVariantList& given) const;
    // Runs the first step of an INSERT or UPDATE, naming a key violation as such; true when it
    // gave a row (RETURNING).
    bool runWrite(detail::Statement& statement) const;

    void setRow(Row r, bool atBof, bool atEof);
    void setNoRow();
    void moveToFirst();                  // the first row with bof, or no row
    void moveToLast();                   // the last row with eof, or no row
    bool step(Direction direction);      // next() / prior(): false at the end, which is flagged
    void moveAfterGone(const Row& gone); // to the row following a vanished row's position
    bool editing() const { return state == State::Edit || state == State::Insert; }
    void discardPending();
    void setState(State newState);

    const Row* shownRow() const;
    QVariant storedValue(int fieldIndex) const;
    QVariant logicalValue(int fieldIndex);
    void writeValue(int fieldIndex, const QVariant& value);
    QVariantList logicalValues(const Row& r);

    // lookup.cpp
    QVariant lookupValue(int fieldIndex, const Row& r);
    void releaseLookups();
};

} // namespace tb
