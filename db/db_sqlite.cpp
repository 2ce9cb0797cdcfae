/* db_sqlite.cpp: the SQLite engine of the results database (db_engine.h):
 * one file on this PC, in WAL mode with a busy timeout, so that two
 * writers at once (two imports, an import and a run) queue and both
 * complete. */
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/translated.h"
#include "db/db_engine.h"

/* How long a writer waits for another's transaction before it gives up
 * ("database is locked"): an import's transaction is one file's runs. */
enum { SQLITE_BUSY_MS = 60000 };

struct DbConnection {
    sqlite3* db;
    std::string shown;
    std::string error;
};

struct DbStatement {
    DbConnection* owner;
    sqlite3_stmt* st;
    int started;   /* 1 once stepped since the last reset */
    std::vector<int> index;   /* index[N]: SQLite's index of parameter $N, 0 when none */
};

namespace {

void SetError(DbConnection* c, const char* what)
{
    c->error = what;
    c->error += ": ";
    c->error += sqlite3_errmsg(c->db);
}

int Exec(DbConnection* c, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(c->db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        c->error = message ? message : sqlite3_errmsg(c->db);
        sqlite3_free(message);
        return 0;
    }
    return 1;
}

/* WAL mode, set once in the database file. Another connection's write
 * can make the change answer "database is locked" at once, without the
 * busy handler (the change needs the file alone): it is asked again, up
 * to the busy timeout, as the handler would wait. */
int SetWal(DbConnection* c)
{
    for (int waited = 0;; waited += 10) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c->db, "PRAGMA journal_mode=WAL", -1, &st, nullptr) != SQLITE_OK) {
            SetError(c, _("WAL mode"));
            return 0;
        }
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            return 1;
        if (rc != SQLITE_BUSY || waited >= SQLITE_BUSY_MS) {
            SetError(c, _("WAL mode could not be set"));
            return 0;
        }
        sqlite3_sleep(10);
    }
}

int Open(const char* target, const char* shown, int create, DbConnection** out, std::string* error)
{
    *out = nullptr;
    struct stat st;
    if (stat(target, &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = std::string(shown) + _(": not a database file (a folder, a FIFO or a device)");
        return 0;
    }
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    DbConnection* c = new DbConnection{nullptr, shown, std::string()};
    if (sqlite3_open_v2(target, &c->db, flags, nullptr) != SQLITE_OK) {
        *error = std::string(shown) + ": " + (c->db ? sqlite3_errmsg(c->db) : _("cannot be opened"));
        sqlite3_close(c->db);
        delete c;
        return 0;
    }
    sqlite3_busy_timeout(c->db, SQLITE_BUSY_MS);
    sqlite3_extended_result_codes(c->db, 0);
    /* The first read tells a file that is not a database; WAL lets readers
     * read while one writes; foreign keys as the schema declares them.
     * synchronous=NORMAL: in WAL mode a commit is written to the WAL
     * without waiting for the disk, which is synced at each checkpoint; a
     * committed transaction survives the program's kill or crash, and the
     * database stays whole after a power cut, which may lose the last
     * commits before it (an import made again stores them: the archives
     * stay the record). The WAL is copied back into the database (a
     * checkpoint, and its sync) once it holds 16384 pages (64 MB) rather
     * than SQLite's 1000: an import of many archives checkpoints once
     * every few files instead of after each. */
    if (!Exec(c, "SELECT count(*) FROM sqlite_master") || !SetWal(c) ||
        !Exec(c, "PRAGMA foreign_keys=ON") || !Exec(c, "PRAGMA synchronous=NORMAL") ||
        !Exec(c, "PRAGMA cache_size=-32768") || !Exec(c, "PRAGMA wal_autocheckpoint=16384")) {
        *error = std::string(shown) + ": " + c->error;
        sqlite3_close(c->db);
        delete c;
        return 0;
    }
    if (sqlite3_db_readonly(c->db, "main") == 1) {
        *error = std::string(shown) + _(": the database is read-only (no right to write it)");
        sqlite3_close(c->db);
        delete c;
        return 0;
    }
    *out = c;
    return 1;
}

void Close(DbConnection* c)
{
    if (!c)
        return;
    sqlite3_close(c->db);
    delete c;
}

int Begin(DbConnection* c) { return Exec(c, "BEGIN IMMEDIATE"); }
int Commit(DbConnection* c) { return Exec(c, "COMMIT"); }
void Rollback(DbConnection* c)
{
    if (!sqlite3_get_autocommit(c->db)) {
        std::string keep = c->error;
        Exec(c, "ROLLBACK");
        c->error = keep;
    }
}

int Prepare(DbConnection* c, const char* sql, DbStatement** out)
{
    *out = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c->db, sql, -1, &st, nullptr) != SQLITE_OK) {
        SetError(c, _("a statement could not be prepared"));
        return 0;
    }
    /* "$N" by its name, once: a statement numbers its parameters as
     * PostgreSQL does, whatever order they first appear in. */
    DbStatement* s = new DbStatement{c, st, 0, std::vector<int>()};
    const int count = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= count; i++) {
        const char* name = sqlite3_bind_parameter_name(st, i);
        const int n = name && name[0] == '$' ? std::atoi(name + 1) : 0;
        if (n > 0 && n <= 1000) {
            if (s->index.size() <= static_cast<size_t>(n))
                s->index.resize(static_cast<size_t>(n) + 1, 0);
            s->index[static_cast<size_t>(n)] = i;
        }
    }
    *out = s;
    return 1;
}

int ParameterIndex(DbStatement* s, int index)
{
    const int at = index > 0 && static_cast<size_t>(index) < s->index.size() ? s->index[static_cast<size_t>(index)] : 0;
    if (at == 0)
        s->owner->error = _("the statement has no parameter $") + std::to_string(index);
    return at;
}

int Bound(DbStatement* s, int rc)
{
    if (rc != SQLITE_OK) {
        SetError(s->owner, _("a value could not be bound"));
        return 0;
    }
    return 1;
}

int BindText(DbStatement* s, int index, const char* text, size_t size)
{
    const int at = ParameterIndex(s, index);
    return at && Bound(s, sqlite3_bind_text64(s->st, at, text, size, SQLITE_TRANSIENT, SQLITE_UTF8));
}

int BindTextKept(DbStatement* s, int index, const char* text, size_t size)
{
    const int at = ParameterIndex(s, index);
    return at && Bound(s, sqlite3_bind_text64(s->st, at, text, size, SQLITE_STATIC, SQLITE_UTF8));
}

int BindInt64(DbStatement* s, int index, int64_t value)
{
    const int at = ParameterIndex(s, index);
    return at && Bound(s, sqlite3_bind_int64(s->st, at, value));
}

int BindNull(DbStatement* s, int index)
{
    const int at = ParameterIndex(s, index);
    return at && Bound(s, sqlite3_bind_null(s->st, at));
}

int Step(DbStatement* s, int* row)
{
    *row = 0;
    const int rc = sqlite3_step(s->st);
    s->started = 1;
    if (rc == SQLITE_ROW) {
        *row = 1;
        return 1;
    }
    if (rc == SQLITE_DONE)
        return 1;
    SetError(s->owner, _("a statement failed"));
    sqlite3_reset(s->st);
    return 0;
}

int Reset(DbStatement* s)
{
    sqlite3_reset(s->st);
    sqlite3_clear_bindings(s->st);
    s->started = 0;
    return 1;
}

int ColumnNull(DbStatement* s, int column) { return sqlite3_column_type(s->st, column) == SQLITE_NULL; }
int64_t ColumnInt64(DbStatement* s, int column) { return sqlite3_column_int64(s->st, column); }
const char* ColumnText(DbStatement* s, int column, size_t* size)
{
    const unsigned char* text = sqlite3_column_text(s->st, column);
    if (size)
        *size = text ? static_cast<size_t>(sqlite3_column_bytes(s->st, column)) : 0;
    return text ? reinterpret_cast<const char*>(text) : "";
}

void Finalize(DbStatement* s)
{
    if (!s)
        return;
    sqlite3_finalize(s->st);
    delete s;
}

const char* LastError(DbConnection* c) { return c->error.c_str(); }

int SchemaVersion(DbConnection* c, int64_t* version)
{
    *version = 0;
    DbStatement* s = nullptr;
    if (!Prepare(c, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'telv_schema'", &s))
        return 0;
    int row = 0;
    int ok = Step(s, &row);
    const int exists = ok && row && ColumnInt64(s, 0) > 0;
    Finalize(s);
    if (!ok || !exists)
        return ok;
    if (!Prepare(c, "SELECT max(version) FROM telv_schema", &s))
        return 0;
    ok = Step(s, &row);
    if (ok && row)
        *version = ColumnInt64(s, 0);
    Finalize(s);
    return ok;
}

int SetSchemaVersion(DbConnection* c, int64_t version)
{
    DbStatement* s = nullptr;
    int row = 0;
    if (!Exec(c, "DELETE FROM telv_schema") || !Prepare(c, "INSERT INTO telv_schema (version) VALUES ($1)", &s))
        return 0;
    const int ok = BindInt64(s, 1, version) && Step(s, &row);
    Finalize(s);
    return ok;
}

int LockSchema(DbConnection*) { return 1; }

}  // namespace

const DbEngine dbSqliteEngine = {
    "SQLite",
    "INTEGER PRIMARY KEY",
    Open,
    Close,
    Exec,
    Begin,
    Commit,
    Rollback,
    Prepare,
    BindText,
    BindTextKept,
    BindInt64,
    BindNull,
    Step,
    Reset,
    ColumnNull,
    ColumnInt64,
    ColumnText,
    Finalize,
    LastError,
    SchemaVersion,
    SetSchemaVersion,
    LockSchema,
};
