// tables_peer lock <file>: takes the file's write lock (BEGIN IMMEDIATE), prints "locked",
// keeps it until a line arrives on standard input, then commits and prints "released".
// tables_peer insert <file> <text>: adds one row whose "Name" is <text> (bound) and prints its rowid.
// tables_peer exec <file> <sql>...: runs each statement (the test's own text) as a transaction
// of its own and prints "done".
// tables_peer insert-many <file> <count> <busy-ms>: adds <count> rows named "Written <n>", one
// transaction each with a short pause between, waiting at most <busy-ms> for the write lock;
// prints the number added. Fails on the first insert that times out.
// tables_peer wal <file> [<sql>]: puts the file into WAL mode (as an older program or a tool
// might), runs <sql> if given, prints "holding" and keeps the file open until a line arrives;
// then closes it and prints "released". Killed while it holds the file, it leaves the -wal file
// with whatever <sql> wrote.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int fail(sqlite3* db, const char* doing)
{
    std::fprintf(stderr, "%s: %s\n", doing, db ? sqlite3_errmsg(db) : "no connection");
    sqlite3_close_v2(db);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return fail(db, "open");
    sqlite3_busy_timeout(db, 5000);

    if (std::strcmp(argv[1], "lock") == 0) {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(db, "begin");
        std::printf("locked\n");
        std::fflush(stdout);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) {
            // The test went away; give the lock back anyway.
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(db, "commit");
        std::printf("released\n");
        std::fflush(stdout);
    } else if (std::strcmp(argv[1], "insert") == 0 && argc == 4) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT INTO data(\"Name\") VALUES (?1)", -1, &statement, nullptr) != SQLITE_OK)
            return fail(db, "prepare");
        sqlite3_bind_text(statement, 1, argv[3], -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) != SQLITE_DONE) {
            sqlite3_finalize(statement);
            return fail(db, "insert");
        }
        sqlite3_finalize(statement);
        std::printf("%lld\n", static_cast<long long>(sqlite3_last_insert_rowid(db)));
        std::fflush(stdout);
    } else if (std::strcmp(argv[1], "exec") == 0) {
        for (int i = 3; i < argc; ++i)
            if (sqlite3_exec(db, argv[i], nullptr, nullptr, nullptr) != SQLITE_OK)
                return fail(db, argv[i]);
        std::printf("done\n");
        std::fflush(stdout);
    } else if (std::strcmp(argv[1], "insert-many") == 0 && argc == 5) {
        const int count = std::atoi(argv[3]);
        sqlite3_busy_timeout(db, std::atoi(argv[4]));
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT INTO data(\"State\", \"Name\") VALUES ('Z', 'Written ' || ?1)", -1,
                               &statement, nullptr)
            != SQLITE_OK)
            return fail(db, "prepare");
        for (int i = 0; i < count; ++i) {
            sqlite3_bind_int(statement, 1, i);
            if (sqlite3_step(statement) != SQLITE_DONE) {
                sqlite3_finalize(statement);
                return fail(db, "insert");
            }
            sqlite3_reset(statement);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sqlite3_finalize(statement);
        std::printf("%d\n", count);
        std::fflush(stdout);
    } else if (std::strcmp(argv[1], "wal") == 0 && (argc == 3 || argc == 4)) {
        char mode[16] = {};
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr) != SQLITE_OK)
            return fail(db, "prepare");
        if (sqlite3_step(statement) == SQLITE_ROW)
            std::snprintf(mode, sizeof mode, "%s", reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        if (std::strcmp(mode, "wal") != 0)
            return fail(db, "journal_mode=WAL");
        if (argc == 4 && sqlite3_exec(db, argv[3], nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(db, argv[3]);
        // A read holds the file open in WAL mode (its shared lock stays while it is open).
        if (sqlite3_exec(db, "SELECT count(*) FROM data", nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(db, "read");
        std::printf("holding\n");
        std::fflush(stdout);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) {
            // The test went away; close anyway.
        }
        sqlite3_close_v2(db);
        std::printf("released\n");
        std::fflush(stdout);
        return 0;
    } else {
        sqlite3_close_v2(db);
        return 2;
    }
    sqlite3_close_v2(db);
    return 0;
}
