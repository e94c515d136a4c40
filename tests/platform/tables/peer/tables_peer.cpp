// tables_peer lock <file>: takes the file's write lock (BEGIN IMMEDIATE), prints "locked",
// keeps it until a line arrives on standard input, then commits and prints "released".
// tables_peer insert <file> <text>: adds one row whose "Name" is <text> (bound) and prints its rowid.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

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
    } else {
        sqlite3_close_v2(db);
        return 2;
    }
    sqlite3_close_v2(db);
    return 0;
}
