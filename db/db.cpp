/* db.cpp: the results database over its engines (db.h): the target, the
 * schema's version, storing a file's runs, and reading them back. */
#include "db/db.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <tuple>

#include "common/text.h"
#include "common/translated.h"
#include "db/db_schema.h"
#include "verdict/assess.h"
#include "verdict/nominal_file.h"

namespace {

/* ---------------------------------------------------------------------------
 * Texts of code page 1251, reversibly as UTF-8
 * ------------------------------------------------------------------------- */

enum { BYTE_MAP_CODES = 0x2200 };   /* above every character of code page 1251 (U+2122) */

// A one-to-one map between the 256 bytes and characters, so that a text stored through DbTextOf
// comes back byte for byte through DbBytesOf. Both arrays must agree: byte[cp[b]] == b for each b.
struct ByteMap {
    unsigned cp[256];                  /* the character of each byte */
    int16_t byte[BYTE_MAP_CODES];      /* and back: the byte of a character, -1 for none */
};

const ByteMap& Bytes(void)
{
    static const ByteMap map = [] {
        ByteMap m;
        for (int i = 0; i < BYTE_MAP_CODES; i++)
            m.byte[i] = -1;
        for (int b = 0; b < 256; b++) {
            unsigned cp = static_cast<unsigned>(b);
            if (b >= 0x80) {
                char one[2] = {static_cast<char>(b), 0};
                char utf8[8];
                Cp1251ToUtf8(utf8, sizeof utf8, one);
                const unsigned char* u = reinterpret_cast<const unsigned char*>(utf8);
                unsigned v = 0;
                // Falls back to the byte's own number when the conversion gives nothing that can
                // be mapped back: 0x98 converts to U+FFFD, which is beyond BYTE_MAP_CODES, and so
                // becomes U+0098. The test of m.byte[v] keeps two bytes from sharing one
                // character, which would lose the round trip.
                if (Utf8Sequence(u, u + std::strlen(utf8), &v) == 0 || v >= BYTE_MAP_CODES || v == '?' ||
                    m.byte[v] >= 0)
                    v = static_cast<unsigned>(b);   /* undefined in code page 1251: its C1 control */
                cp = v;
            }
            m.cp[b] = cp;
            m.byte[cp] = static_cast<int16_t>(b);
        }
        return m;
    }();
    return map;
}

void PutUtf8(std::string* out, unsigned cp)
{
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | (cp >> 6));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (cp >> 12));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

/* ---------------------------------------------------------------------------
 * Small helpers
 * ------------------------------------------------------------------------- */

std::string Hex16(uint64_t v)
{
    // Sixteen digits with leading zeros, so 255 gives "00000000000000ff". The run digests are
    // compared in this form, as text, by the SQL.
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

/* "yyyy-mm-dd hh:mm:ss" of a report's "dd.mm.yyyy" and "hh:mm:ss". */
std::string Started(const ReportRun& run)
{
    // A date too short to be taken apart is kept as it stands. Otherwise "05.03.2021" and
    // "14:07:09" become "2021-03-05 14:07:09", which sorts as text in the order of time; a unit's
    // first and last run and the since and until filters rely on that.
    if (run.date.size() < 10)
        return run.date + " " + run.start;
    return run.date.substr(6) + "-" + run.date.substr(3, 2) + "-" + run.date.substr(0, 2) + " " + run.start;
}

std::string UtcNow(void)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string Text(const std::string& cp1251) { return DbTextOf(cp1251.data(), cp1251.size()); }

/* A prepared statement freed at the end of its scope. */
struct Statement {
    // This struct owns st: the destructor finalizes it, so a Statement is kept in place or behind
    // a unique_ptr and not copied, as a copy would finalize st a second time. Parameters count
    // from 1 ($1), columns from 0.
    const DbEngine* engine;
    DbStatement* st = nullptr;
    Statement(Db* db, const char* sql, int* ok) : engine(db->engine)
    {
        // Several statements can share one ok: once a prepare has failed, the later ones are
        // skipped and keep a null st. A caller therefore tests ok once, after making them all and
        // before binding.
        if (*ok && !engine->prepare(db->conn, sql, &st))
            *ok = 0;
    }
    ~Statement() { engine->finalize(st); }
    int Text(int i, const std::string& v) { return engine->bindText(st, i, v.data(), v.size()); }
    /* v stays as it is until Reset (or Run): the engine may read it there. */
    int Kept(int i, const std::string& v) { return engine->bindTextKept(st, i, v.data(), v.size()); }
    int Kept(int i, const char* v) { return engine->bindTextKept(st, i, v, std::strlen(v)); }
    int Int(int i, int64_t v) { return engine->bindInt64(st, i, v); }
    int Null(int i) { return engine->bindNull(st, i); }
    int Step(int* row) { return engine->step(st, row); }
    int Reset(void) { return engine->reset(st); }
    int64_t ColInt(int c) { return engine->columnInt64(st, c); }
    int ColNull(int c) { return engine->columnNull(st, c); }
    std::string ColText(int c)
    {
        size_t size = 0;
        const char* t = engine->columnText(st, c, &size);
        return std::string(t, size);
    }
    /* Steps a statement without rows to its end, then resets it. */
    int Run(void)
    {
        int row = 0;
        const int ok = Step(&row);
        Reset();
        return ok;
    }
};

/* The schema's steps: step v brings a database of version v to v + 1. */
int MigrateStep(Db* db, int64_t from)
{
    // DbOpen calls this once for each version, inside its transaction. A version without a step
    // here gives 0, so raising DB_SCHEMA_VERSION needs a new branch, or DbOpen fails and rolls
    // back.
    if (from == 0)
        return db->engine->exec(db->conn, DbSchemaSql(*db->engine).c_str());
    if (from == 1)
        return db->engine->exec(db->conn, DbSchemaSql(*db->engine, dbSchemaStep2Text).c_str());
    return 0;
}

}  // namespace

/* ---------------------------------------------------------------------------
 * The target
 * ------------------------------------------------------------------------- */

int DbTargetIsPostgres(const char* target)
{
    if (std::strncmp(target, "postgresql://", 13) == 0 || std::strncmp(target, "postgres://", 11) == 0)
        return 1;
    /* libpq's keyword form: the first word is keyword=value, the keyword
     * letters and underscores only (so that a path like ./a=b is a file). */
    const char* p = target;
    while (*p == ' ' || *p == '\t')
        p++;
    const char* key = p;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_')
        p++;
    while (p > key && (*p == ' ' || *p == '\t'))
        p++;
    // At least one letter or underscore must stand before the '='. "host = db" is for PostgreSQL;
    // "./a=b" stops at the dot with p == key, and "my file" stops at the f, so both are files.
    return p > key && *p == '=';
}

std::string DbShowTarget(const char* target)
{
    std::string t = target;
    if (!DbTargetIsPostgres(target))
        return t;
    if (t.compare(0, 13, "postgresql://") == 0 || t.compare(0, 11, "postgres://") == 0) {
        const size_t scheme = t.find("://") + 3;
        const size_t at = t.find('@', scheme);
        const size_t slash = t.find('/', scheme);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            const size_t colon = t.find(':', scheme);
            if (colon != std::string::npos && colon < at)
                t.replace(colon + 1, at - colon - 1, "***");
        }
        /* A password among the parameters after '?'. */
        size_t q = t.find('?');
        while (q != std::string::npos) {
            const size_t name = q + 1;
            const size_t end = t.find('&', name);
            if (t.compare(name, 9, "password=") == 0)
                t.replace(name + 9, (end == std::string::npos ? t.size() : end) - name - 9, "***");
            q = t.find('&', name);
        }
        return t;
    }
    /* Keyword form: password = value, the value bare or in quotes. */
    std::string out;
    // Each pass copies one keyword with its spaces and '=' unchanged, then its value or "***". i
    // is where the pass starts, key and eq bound the keyword, and v is the start of the value.
    size_t i = 0;
    while (i < t.size()) {
        size_t key = i;
        while (key < t.size() && (t[key] == ' ' || t[key] == '\t'))
            key++;
        size_t eq = key;
        while (eq < t.size() && t[eq] != '=' && t[eq] != ' ' && t[eq] != '\t')
            eq++;
        const std::string name = t.substr(key, eq - key);
        size_t v = eq;
        while (v < t.size() && (t[v] == ' ' || t[v] == '\t'))
            v++;
        if (v < t.size() && t[v] == '=')
            v++;
        while (v < t.size() && (t[v] == ' ' || t[v] == '\t'))
            v++;
        size_t end = v;
        if (end < t.size() && t[end] == '\'') {
            end++;
            while (end < t.size() && t[end] != '\'') {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the value: 'a\'b' is one value of six characters, quotes included.
                if (t[end] == '\\' && end + 1 < t.size())
                    end++;
                end++;
            }
            if (end < t.size())
                end++;
        } else {
            while (end < t.size() && t[end] != ' ' && t[end] != '\t')
                end++;
        }
        out += t.substr(i, v - i);
        out += name == "password" ? std::string("***") : t.substr(v, end - v);
        if (end == i)
            end++;
        i = end;
    }
    return out;
}

/* ---------------------------------------------------------------------------
 * Opening, the schema
 * ------------------------------------------------------------------------- */

std::string DbError(const Db& db, const char* what)
{
    // The engine's reason is read through the open connection, so callers that want it build the
    // message before DbClose; after that conn is null and just the shown target and what are left.
    std::string out = db.shown + ": " + what;
    const char* reason = db.engine && db.conn ? db.engine->lastError(db.conn) : "";
    if (*reason)
        out += std::string(": ") + reason;
    return out;
}

// Opens the target and brings its schema to DB_SCHEMA_VERSION; a database already at that version
// is opened without a transaction. On any result but DB_OPENED conn ends null.
DbOpenResult DbOpen(const char* target, int create, Db* db, std::string* error)
{
    DbClose(db);
    db->shown = DbShowTarget(target);
    if (DbTargetIsPostgres(target)) {
#ifdef TELV_DB_POSTGRES
        db->engine = &dbPostgresEngine;
#else
        *error = db->shown + _(": PostgreSQL support not built (this telvbench was built without libpq; give a "
                                "file path for an SQLite database)");
        return DB_NOT_BUILT;
#endif
    } else {
        db->engine = &dbSqliteEngine;
    }
    if (!db->engine->open(target, db->shown.c_str(), create, &db->conn, error)) {
        db->conn = nullptr;
        return DB_OPEN_FAILED;
    }
    int64_t version = 0;
    if (!db->engine->schemaVersion(db->conn, &version)) {
        *error = DbError(*db, _("the schema's version could not be read"));
        DbClose(db);
        return DB_OPEN_FAILED;
    }
    if (version == DB_SCHEMA_VERSION)
        return DB_OPENED;
    /* Made or migrated by one writer at a time, in one transaction. */
    int ok = db->engine->begin(db->conn) && db->engine->lockSchema(db->conn) &&
             db->engine->schemaVersion(db->conn, &version);
    // version was read again after lockSchema, because another writer may have migrated the
    // database since the first read. What follows goes by this second value.
    if (ok && version > DB_SCHEMA_VERSION) {
        db->engine->rollback(db->conn);
        *error = db->shown + _(": the database's schema is version ") + std::to_string(version) +
                 _(", newer than version ") + std::to_string(DB_SCHEMA_VERSION) +
                 _(" that this telvbench knows: use a newer telvbench (nothing was changed)");
        DbClose(db);
        return DB_SCHEMA_NEWER;
    }
    // Keeps the version found under the lock. If another writer has already finished the work it
    // equals DB_SCHEMA_VERSION: the loop does nothing, setSchemaVersion is skipped and just the
    // commit is left.
    const int64_t from = version;
    for (; ok && version < DB_SCHEMA_VERSION; version++)
        ok = MigrateStep(db, version);
    // The new version number is written in the same transaction as the steps, so tables and number
    // change together or not at all.
    ok = ok && (from == DB_SCHEMA_VERSION || db->engine->setSchemaVersion(db->conn, DB_SCHEMA_VERSION)) &&
         db->engine->commit(db->conn);
    if (!ok) {
        *error = DbError(*db, from == 0 ? _("the tables could not be made") : _("the schema could not be migrated"));
        db->engine->rollback(db->conn);
        DbClose(db);
        return DB_OPEN_FAILED;
    }
    return DB_OPENED;
}

Db::~Db() { DbClose(this); }

void DbClose(Db* db)
{
    if (db->engine && db->conn)
        db->engine->close(db->conn);
    // Null marks the database as closed, so a second call, such as the destructor's after a
    // DbClose, closes nothing.
    db->conn = nullptr;
}

/* ---------------------------------------------------------------------------
 * Texts
 * ------------------------------------------------------------------------- */

std::string DbTextOf(const char* bytes, size_t size)
{
    /* Each byte's UTF-8, made once (a report's text is converted for each
     * run an import stores): its length and its bytes. */
    struct Utf8Of {
        // From 1 to 3. The bytes behind it are zeros; the conversion loop copies them along, and
        // the next character overwrites them or the final resize cuts them off.
        unsigned char size;
        char bytes[3];
    };
    static const std::vector<Utf8Of> utf8 = [] {
        const ByteMap& m = Bytes();
        std::vector<Utf8Of> table(256);
        for (int b = 0; b < 256; b++) {
            std::string one;
            PutUtf8(&one, m.cp[b]);
            table[static_cast<size_t>(b)].size = static_cast<unsigned char>(one.size());
            std::memcpy(table[static_cast<size_t>(b)].bytes, one.data(), one.size());
        }
        return table;
    }();
    // Three bytes for each input byte is the most PutUtf8 makes here. The room also allows the
    // fixed copy of three bytes: before byte i, to is at most 3 * i in, so the copy ends within
    // size * 3.
    std::string out(size * 3, '\0');
    char* to = &out[0];
    for (size_t i = 0; i < size; i++) {
        const Utf8Of& u = utf8[static_cast<unsigned char>(bytes[i])];
        // Copies three bytes whatever the length, then moves on by u.size. The bytes 41 C0 give 41
        // and D0 90, so to ends at 3 of the 6 bytes.
        std::memcpy(to, u.bytes, 3);
        to += u.size;
    }
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

// Undoes DbTextOf through the same ByteMap. Other input is taken too: a byte that starts no valid
// UTF-8 sequence, or a character no byte maps to, becomes a '?', and reading goes on behind it.
std::string DbBytesOf(const char* text, size_t size)
{
    const ByteMap& m = Bytes();
    std::string out;
    out.reserve(size);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + size;
    while (p < end) {
        unsigned cp = *p;
        size_t n = 1;
        if (*p >= 0x80) {
            n = Utf8Sequence(p, end, &cp);
            if (n == 0) {
                n = 1;
                cp = '?';
            }
        }
        // The range test has to come first: cp can be as high as 0x10FFFF, while the byte array
        // ends at BYTE_MAP_CODES.
        const int b = cp < BYTE_MAP_CODES ? m.byte[cp] : -1;
        out += b < 0 ? '?' : static_cast<char>(b);
        p += n;
    }
    return out;
}

// Digests are stored as nominal_digest and compared there as text. A change to the constants, or
// to the order of xor and multiply, would therefore cut stored assessments and figures off from
// their nominal file.
std::string DbNominalDigest(const char* text, size_t size)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; i++) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits of h. The
        // product below wraps modulo 2^64, as unsigned arithmetic does.
        h ^= static_cast<unsigned char>(text[i]);
        h *= 0x100000001B3ull;
    }
    return Hex16(h);
}

/* ---------------------------------------------------------------------------
 * Storing
 * ------------------------------------------------------------------------- */

namespace {

// The work of one DbStoreRuns transaction: the prepared statements, used again for each run, and
// the figures summed until Figures writes them.
struct Store {
    Db* db;
    // Stands before the statements because members are initialised in the order they are declared:
    // a failing statement clears ok through its pointer, and an ok set to 1 after that would hide
    // it.
    int ok = 1;
    Statement run, find, assessment;
    explicit Store(Db* d)
        : db(d),
          run(d,
              "INSERT INTO runs (number, date, start, digest, started, saved, simulated, stop_stage, timing_mark, "
              "timing_note, recording, source_file, source_line, bench, imported, report) VALUES ($1, $2, $3, $4, "
              "$5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16) ON CONFLICT DO NOTHING RETURNING id",
              &ok),
          find(d, "SELECT id FROM runs WHERE number = $1 AND date = $2 AND start = $3 AND digest = $4", &ok),
          assessment(d,
                     "INSERT INTO assessments (run_id, type, nominal_digest, nominal_file, verdict, assessed_cells, "
                     "out_of_band, not_measured, assessed) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT "
                     "DO NOTHING RETURNING id",
                     &ok)

    {
    }

    /* A run's cells in one statement (a round trip, on a server), one
     * prepared statement for each count of cells a run has. */
    struct CellRow {
        // section and position place the cell in its report. value counts when present is set;
        // otherwise NULL is stored.
        int section;
        int64_t position, frequency;
        std::string name;
        const char* output;
        int present;
        int64_t value;
        int line;
    };
    std::map<size_t, std::unique_ptr<Statement>> cellStatements;

    // Kept apart from cellStatements because the key is the count alone, and the same count there
    // belongs to another table.
    std::map<size_t, std::unique_ptr<Statement>> assessmentCellStatements;

    /* INSERT INTO head VALUES of count rows of columns parameters each,
     * prepared once for each count. */
    Statement* Rows(std::map<size_t, std::unique_ptr<Statement>>* cache, const char* head, int columns, size_t count)
    {
        // Row i takes the parameters from i * columns + 1 on: with 8 columns the second row is $9
        // to $16. The callers bind by the same arithmetic.
        std::unique_ptr<Statement>& st = (*cache)[count];
        if (!st) {
            std::string sql = std::string("INSERT INTO ") + head + " VALUES ";
            for (size_t i = 0; i < count; i++) {
                sql += i ? ", (" : "(";
                for (int c = 1; c <= columns; c++)
                    sql += "$" + std::to_string(i * static_cast<size_t>(columns) + static_cast<size_t>(c)) +
                           (c < columns ? ", " : ")");
            }
            int made = 1;
            // A failed prepare empties the entry again, so the caller gets null and a later call
            // tries anew. The pointer returned stays owned by the cache.
            st = std::make_unique<Statement>(db, sql.c_str(), &made);
            if (!made)
                st.reset();
        }
        return st.get();
    }

    Statement* CellsStatement(size_t count)
    {
        return Rows(&cellStatements, "cells (run_id, section, position, frequency, name, output, value, line)", 8,
                    count);
    }

    // Stores the run's cells in up to three sections, with positions counted from 0 in each. All
    // rows are gathered first, because their number decides the statement. A run with no cells is
    // a success.
    int Cells(int64_t id, const ReportRun& r)
    {
        std::vector<CellRow> cells;
        cells.reserve(r.rows.size() * REPORT_OUTPUTS + r.thresholds.size() + REPORT_TIMINGS);
        // Counting over rows and outputs makes a cell's position its row index times
        // REPORT_OUTPUTS plus the output's index.
        int64_t position = 0;
        for (const ReportRow& row : r.rows)
            for (int o = 0; o < REPORT_OUTPUTS; o++)
                cells.push_back(CellRow{ASSESS_CHARACTERISTIC, position++, row.frequency, std::to_string(row.frequency),
                                        reportOutputNames[o], row.cells[o].present, row.cells[o].milli, row.line});
        position = 0;
        for (const ReportThreshold& t : r.thresholds)
            cells.push_back(CellRow{ASSESS_THRESHOLD, position++, t.frequency, t.name, "3Uo", t.cell.present,
                                    t.cell.milli, t.line});
        if (r.hasTiming)
            for (int i = 0; i < REPORT_TIMINGS; i++)
                cells.push_back(CellRow{ASSESS_TIMING, i, 0, reportTimingNames[i], "t", r.timing[i].present,
                                        r.timing[i].micro, r.timingLine});
        if (cells.empty())
            return 1;
        Statement* st = CellsStatement(cells.size());
        if (!st)
            return 0;
        // Kept binds pointers to names inside cells, so the vector must not change between here
        // and Run.
        for (size_t i = 0; i < cells.size(); i++) {
            const CellRow& c = cells[i];
            // The number of parameters before this row: 0 for the first, 8 for the second, whose
            // run_id is then $9. The 8 must match the columns given in CellsStatement.
            const int at = static_cast<int>(i * 8);
            if (!(st->Int(at + 1, id) && st->Int(at + 2, c.section) && st->Int(at + 3, c.position) &&
                  st->Int(at + 4, c.frequency) && st->Kept(at + 5, c.name) && st->Kept(at + 6, c.output) &&
                  (c.present ? st->Int(at + 7, c.value) : st->Null(at + 7)) && st->Int(at + 8, c.line)))
                return 0;
        }
        return st->Run();
    }

    /* The figures db stats reads (assessed_values, assessed_units) of the
     * transaction's new assessments, added up here and written by Figures
     * before the commit, in the order of their keys: two writers at once
     * on a server take the locks of those rows in one order, and wait for
     * each other instead of deadlocking. */
    struct ValueFigures {
        int64_t cells = 0, failed = 0;
    };
    std::map<std::tuple<int64_t, int, int64_t>, ValueFigures> valueFigures;   /* position, has a value, value */
    struct UnitFigures {
        std::string firstStarted, firstVerdict, lastStarted, lastVerdict;
        int64_t firstRun = 0, lastRun = 0, runs = 0, passed = 0, firstAssessment = 0;
    };
    std::map<std::string, UnitFigures> unitFigures;   /* by the unit's number */

    // Assess calls this for an assessment that was really inserted; counting one that was there
    // before would add it twice to the stored sums.
    void Count(int64_t id, int64_t aid, const std::string& number, const std::string& started, const AssessRun& a)
    {
        for (size_t i = 0; i < a.cells.size(); i++) {
            const AssessCell& c = a.cells[i];
            // A cell without a measurement is counted under flag 0 and value 0, apart from a
            // measured 0 under flag 1.
            ValueFigures& v = valueFigures[std::make_tuple(static_cast<int64_t>(i), c.hasMeasured ? 1 : 0,
                                                           c.hasMeasured ? static_cast<int64_t>(c.measured) : 0)];
            v.cells++;
            v.failed += c.verdict == ASSESS_FAIL;
        }
        const std::string verdict = AssessVerdictJson(a.verdict);
        UnitFigures& u = unitFigures[number];
        // runs == 0 marks a unit new to the map, whose empty fields must not be compared; that is
        // why runs is raised after the three tests. Equal times are decided by the lower id here
        // and by the higher one for the last run.
        if (u.runs == 0 || started < u.firstStarted || (started == u.firstStarted && id < u.firstRun)) {
            u.firstStarted = started;
            u.firstRun = id;
            u.firstVerdict = verdict;
        }
        if (u.runs == 0 || started > u.lastStarted || (started == u.lastStarted && id > u.lastRun)) {
            u.lastStarted = started;
            u.lastRun = id;
            u.lastVerdict = verdict;
        }
        if (u.runs == 0 || aid < u.firstAssessment)
            u.firstAssessment = aid;
        u.runs++;
        u.passed += a.verdict == ASSESS_PASS;
    }

    /* Adds the transaction's figures to those stored. */
    int Figures(const std::string& digest)
    {
        // With nothing newly assessed, for instance when no nominal file was given, the two
        // statements are not even prepared.
        if (valueFigures.empty() && unitFigures.empty())
            return 1;
        int made = 1;
        // excluded is the row that met a stored one with the same key. A stored count of 10 and a
        // new one of 3 become 13; the first row for a key is inserted as it is.
        Statement value(db,
                        "INSERT INTO assessed_values (nominal_digest, position, has_value, measured, cells, failed) "
                        "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (nominal_digest, position, has_value, measured) "
                        "DO UPDATE SET cells = assessed_values.cells + excluded.cells, failed = assessed_values.failed "
                        "+ excluded.failed",
                        &made);
        /* A unit's first run is the one of the lowest (started, id), its
         * last the one of the highest. */
        const char* earlier = "(excluded.first_started < assessed_units.first_started OR (excluded.first_started = "
                              "assessed_units.first_started AND excluded.first_run < assessed_units.first_run))";
        const char* later = "(excluded.last_started > assessed_units.last_started OR (excluded.last_started = "
                            "assessed_units.last_started AND excluded.last_run > assessed_units.last_run))";
        std::string sql =
            "INSERT INTO assessed_units (nominal_digest, number, first_started, first_run, first_verdict, "
            "last_started, last_run, last_verdict, runs, passed, first_assessment) VALUES ($1, $2, $3, $4, $5, $6, "
            "$7, $8, $9, $10, $11) ON CONFLICT (nominal_digest, number) DO UPDATE SET ";
        // The three columns of the first run change together, by one condition. Expressions in SET
        // read the row as it was before the update, so setting first_started does not disturb the
        // tests for the other two.
        for (const char* column : {"first_started", "first_run", "first_verdict"})
            sql += std::string(column) + " = CASE WHEN " + earlier + " THEN excluded." + column +
                   " ELSE assessed_units." + column + " END, ";
        for (const char* column : {"last_started", "last_run", "last_verdict"})
            sql += std::string(column) + " = CASE WHEN " + later + " THEN excluded." + column +
                   " ELSE assessed_units." + column + " END, ";
        sql += "runs = assessed_units.runs + excluded.runs, passed = assessed_units.passed + excluded.passed, "
               "first_assessment = CASE WHEN excluded.first_assessment < assessed_units.first_assessment THEN "
               "excluded.first_assessment ELSE assessed_units.first_assessment END";
        Statement unit(db, sql.c_str(), &made);
        int ok = made;
        for (auto v = valueFigures.begin(); ok && v != valueFigures.end(); ++v)
            ok = value.Text(1, digest) && value.Int(2, std::get<0>(v->first)) && value.Int(3, std::get<1>(v->first)) &&
                 value.Int(4, std::get<2>(v->first)) && value.Int(5, v->second.cells) &&
                 value.Int(6, v->second.failed) && value.Run();
        for (auto u = unitFigures.begin(); ok && u != unitFigures.end(); ++u) {
            const UnitFigures& f = u->second;
            ok = unit.Text(1, digest) && unit.Text(2, u->first) && unit.Text(3, f.firstStarted) &&
                 unit.Int(4, f.firstRun) && unit.Text(5, f.firstVerdict) && unit.Text(6, f.lastStarted) &&
                 unit.Int(7, f.lastRun) && unit.Text(8, f.lastVerdict) && unit.Int(9, f.runs) &&
                 unit.Int(10, f.passed) && unit.Int(11, f.firstAssessment) && unit.Run();
        }
        return ok;
    }

    // Judges one run with AssessReport, then stores the assessment first, because the cells need
    // its new id, adds to the figures through Count and writes the cells in one statement. A 0
    // makes DbStoreRuns roll the whole file back.
    int Assess(int64_t id, const ReportRun& r, const std::string& number, const Nominal& nominal,
               const std::string& digest, const std::string& now)
    {
        AssessRun a;
        AssessReport(nominal, r, &a);
        int row = 0;
        if (!(assessment.Int(1, id) && assessment.Text(2, nominal.type) && assessment.Text(3, digest) &&
              assessment.Text(4, nominal.path) && assessment.Text(5, AssessVerdictJson(a.verdict)) &&
              assessment.Int(6, a.assessed) && assessment.Int(7, a.outOfBand) && assessment.Int(8, a.notMeasured) &&
              assessment.Text(9, now) && assessment.Step(&row)))
            return 0;
        // RETURNING gives a row when the insert took place, so aid stays 0 on a conflict. The id
        // is read before the next Step, which leaves this row.
        const int64_t aid = row ? assessment.ColInt(0) : 0;
        int more = row;
        while (more && assessment.Step(&more)) {
        }
        assessment.Reset();
        if (!aid)
            return 1;   /* judged against this nominal file before */
        Count(id, aid, number, Started(r), a);
        if (a.cells.empty())
            return 1;
        Statement* st = Rows(&assessmentCellStatements,
                             "assessment_cells (assessment_id, position, section, row_name, output, measured, "
                             "lower_edge, upper_edge, verdict)",
                             9, a.cells.size());
        if (!st)
            return 0;
        for (size_t i = 0; i < a.cells.size(); i++) {
            const AssessCell& c = a.cells[i];
            // DbReadStats looks for 'fail' in the stored text, so the words must stay as they are.
            const char* verdict = c.verdict == ASSESS_PASS ? "pass" : c.verdict == ASSESS_FAIL ? "fail"
                                                                                                 : "not measured";
            const int at = static_cast<int>(i * 9);
            if (!(st->Int(at + 1, aid) && st->Int(at + 2, static_cast<int64_t>(i)) && st->Int(at + 3, c.section) &&
                  st->Kept(at + 4, c.row) && st->Kept(at + 5, c.output) &&
                  (c.hasMeasured ? st->Int(at + 6, c.measured) : st->Null(at + 6)) &&
                  (c.hasLower ? st->Int(at + 7, c.lower) : st->Null(at + 7)) &&
                  (c.hasUpper ? st->Int(at + 8, c.upper) : st->Null(at + 8)) && st->Kept(at + 9, verdict)))
                return 0;
        }
        return st->Run();
    }
};

}  // namespace

// Stores one file's runs in a single transaction, all or nothing. texts must have an entry for
// each run at the same index. A run already stored is still assessed when nominal is given, so an
// archive can be judged later against another nominal file. added and already are added to, not
// set, and that after the commit.
int DbStoreRuns(Db* db, const std::vector<ReportRun>& runs, const std::vector<std::string>& texts,
                const DbRunSource& source, const Nominal* nominal, const std::string& nominalDigest,
                long* added, long* already, void (*onStored)(void* context), void* context, std::string* error)
{
    long newRuns = 0, oldRuns = 0;
    if (!db->engine->begin(db->conn)) {
        *error = DbError(*db, _("a transaction could not be begun"));
        return 0;
    }
    int ok = 1;
    {
        // The block ends the Store, and with it the prepared statements, before the commit or
        // rollback below.
        Store s(db);
        ok = s.ok;
        const std::string now = UtcNow();
        const std::string file = DbTextOf(source.file.data(), source.file.size());
        for (size_t i = 0; ok && i < runs.size(); i++) {
            const ReportRun& r = runs[i];
            // These texts are named variables because Kept needs them in place until Reset; a
            // temporary inside the call would be gone before Step.
            const std::string number = Text(r.number), digest = Hex16(r.digest);
            const std::string text = DbTextOf(texts[i].data(), texts[i].size());
            const std::string started = Started(r), timingNote = Text(r.timingNote), recording = Text(r.recording);
            int row = 0;
            ok = s.run.Kept(1, number) && s.run.Kept(2, r.date) && s.run.Kept(3, r.start) && s.run.Kept(4, digest) &&
                 s.run.Kept(5, started) && s.run.Kept(6, r.saved) && s.run.Int(7, r.simulated) &&
                 s.run.Int(8, r.stopStage) && s.run.Int(9, r.timingMark) && s.run.Kept(10, timingNote) &&
                 s.run.Kept(11, recording) && s.run.Kept(12, file) &&
                 s.run.Int(13, source.line ? source.line + r.firstLine - 1 : 0) && s.run.Kept(14, source.bench) &&
                 s.run.Kept(15, now) && s.run.Kept(16, text) && s.run.Step(&row);
            // On a conflict the insert returns no row, so id 0 means that the run is already
            // stored. The id is read before the statement is stepped on to its end.
            int64_t id = ok && row ? s.run.ColInt(0) : 0;
            int more = row;
            while (ok && more)
                ok = s.run.Step(&more);
            // Done after a failure too, and before the kept texts go out of scope at the end of
            // this pass.
            s.run.Reset();
            if (!ok)
                break;
            if (id) {
                newRuns++;
                ok = s.Cells(id, r);
            } else {
                oldRuns++;
                // An old run's id is needed just for an assessment, so without a nominal file the
                // lookup is left out.
                if (nominal) {
                    ok = s.find.Text(1, number) && s.find.Text(2, r.date) && s.find.Text(3, r.start) &&
                         s.find.Text(4, digest) && s.find.Step(&row);
                    id = ok && row ? s.find.ColInt(0) : 0;
                    more = row;
                    while (ok && more)
                        ok = s.find.Step(&more);
                    s.find.Reset();
                }
            }
            if (ok && nominal && id)
                ok = s.Assess(id, r, number, *nominal, nominalDigest, now);
            // Called for old runs as well as new, and before the commit: it tells progress, not
            // that the run is kept, since a later failure still takes everything back.
            if (ok && onStored)
                onStored(context);
        }
        ok = ok && s.Figures(nominalDigest);
    }
    // A failed commit is treated like a failed insert, and the message is taken before the
    // rollback, which could replace the engine's reason.
    if (!ok || !db->engine->commit(db->conn)) {
        *error = DbError(*db, _("nothing of the file was stored"));
        db->engine->rollback(db->conn);
        return 0;
    }
    *added += newRuns;
    *already += oldRuns;
    return 1;
}

/* ---------------------------------------------------------------------------
 * Reading back
 * ------------------------------------------------------------------------- */

int DbReadRuns(Db* db, const DbRunFilter& filter, std::vector<DbRun>* out, std::string* error)
{
    out->clear();
    // A lambda without captures, as DbEachRun takes a plain function pointer; the vector comes
    // through context. It answers 1 each time, so a 0 from DbEachRun is an error and the partly
    // filled list is dropped.
    auto Keep = [](void* context, DbRun* run) {
        static_cast<std::vector<DbRun>*>(context)->push_back(std::move(*run));
        return 1;
    };
    if (!DbEachRun(db, filter, Keep, out, error)) {
        out->clear();
        return 0;
    }
    return 1;
}

int DbEachRun(Db* db, const DbRunFilter& filter, int (*each)(void* context, DbRun* run), void* context,
              std::string* error)
{
    /* The program's own clauses, numbered as they are added; every value
     * is bound. */
    std::vector<std::string> values;
    // Integers are numbered behind all the texts, by values.size() + ints.size() + 1, so each text
    // must be added before the first integer. With a number and afterId set, the digest is $1, the
    // number $2 and afterId $3; a text added later would take $3 too.
    std::vector<int64_t> ints;
    std::string where;
    auto Add = [&](const char* clause, const std::string& value) {
        values.push_back(value);
        where += (where.empty() ? " WHERE " : " AND ") + std::string(clause) + "$" + std::to_string(values.size());
    };
    std::string sql =
        "SELECT r.id, r.number, r.date, r.start, r.started, r.saved, r.simulated, r.stop_stage, r.source_file, "
        "r.source_line, r.bench, ";
    // Bound as $1 in each case, so the clause for no digest has to mention $1 as well. It is then
    // true for each assessment, and the latest one by id is taken whatever its nominal file.
    values.push_back(filter.nominalDigest);
    const char* which = filter.nominalDigest.empty() ? "CAST($1 AS TEXT) = ''" : "a.nominal_digest = $1";
    sql += std::string("(SELECT a.verdict FROM assessments a WHERE a.run_id = r.id AND ") + which +
           " ORDER BY a.id DESC LIMIT 1), (SELECT a.type FROM assessments a WHERE a.run_id = r.id AND " + which +
           " ORDER BY a.id DESC LIMIT 1), " + (filter.withReport ? "r.report" : "''") + " FROM runs r";
    if (!filter.number.empty())
        Add("r.number = ", filter.number);
    if (!filter.since.empty())
        Add("r.started >= ", filter.since);
    // Makes a bare day inclusive: as text "2021-03-05 23:59:59" is below "2021-03-05 99", because
    // '2' sorts before '9'.
    if (!filter.until.empty())
        Add("r.started <= ", filter.until + " 99");
    if (filter.afterId) {
        where += (where.empty() ? " WHERE " : " AND ") + std::string("r.id > CAST($") +
                 std::to_string(values.size() + ints.size() + 1) + " AS BIGINT)";
        ints.push_back(filter.afterId);
    }
    if (filter.runId) {
        where += (where.empty() ? " WHERE " : " AND ") + std::string("r.id = CAST($") +
                 std::to_string(values.size() + ints.size() + 1) + " AS BIGINT)";
        ints.push_back(filter.runId);
    }
    // With a limit the runs come in order of id, so that a caller can go on from the last id
    // through afterId; without one they come in order of time.
    sql += where + (filter.limit ? " ORDER BY r.id LIMIT " + std::to_string(filter.limit) : " ORDER BY r.started, r.id");
    int ok = 1;
    Statement s(db, sql.c_str(), &ok);
    for (size_t i = 0; ok && i < values.size(); i++)
        ok = s.Text(static_cast<int>(i + 1), values[i]);
    for (size_t i = 0; ok && i < ints.size(); i++)
        ok = s.Int(static_cast<int>(values.size() + i + 1), ints[i]);
    int row = 0;
    while (ok && (ok = s.Step(&row)) && row) {
        DbRun r;
        r.id = s.ColInt(0);
        r.number = s.ColText(1);
        r.date = s.ColText(2);
        r.start = s.ColText(3);
        r.started = s.ColText(4);
        r.saved = s.ColText(5);
        r.simulated = static_cast<int>(s.ColInt(6));
        r.stopStage = static_cast<int>(s.ColInt(7));
        r.sourceFile = s.ColText(8);
        r.sourceLine = s.ColInt(9);
        r.bench = s.ColText(10);
        r.verdict = s.ColText(11);
        r.type = s.ColText(12);
        // The report returns to its code page 1251 bytes, while the other texts stay UTF-8 as
        // stored.
        if (filter.withReport) {
            const std::string text = s.ColText(13);
            r.report = DbBytesOf(text.data(), text.size());
        }
        // The verdict is tested here and not in the SQL, so LIMIT has counted the row by then.
        // When each answers 0 the reading stops with 0 and *error untouched, which tells a stop
        // from a failure.
        const std::string shown = r.verdict.empty() ? "none" : r.verdict;
        if ((filter.verdict.empty() || filter.verdict == shown) && !each(context, &r))
            return 0;
    }
    if (!ok)
        *error = DbError(*db, _("the runs could not be read"));
    return ok;
}

// Joins the stored reports into one text and has ReportReadText parse it again. line is the number
// of the line where the next report would begin, and must stay in step with the line ends put into
// text.
int DbReportRuns(const std::vector<DbRun>& stored, std::vector<ReportRun>* runs, std::string* error)
{
    runs->clear();
    std::string text;
    long line = 1;
    const std::string* file = nullptr;
    for (const DbRun& r : stored) {
        /* Each report at its source line while the lines run forward in one
         * file, so that the pages name the lines the archive has. */
        if (r.sourceLine > line && (!file || *file == r.sourceFile))
            for (; line < r.sourceLine; line++)
                text += "\r\n";
        /* A report glued to the closing line of the one before (its line
         * end lost) stands there again. */
        if (file && *file == r.sourceFile && r.sourceLine == line - 1 && !text.empty() && text.back() == '\n') {
            text.pop_back();
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            line--;
        }
        file = &r.sourceFile;
        text += r.report;
        if (!r.report.empty() && r.report.back() != '\n')
            text += "\r\n";
        line += static_cast<long>(std::count(r.report.begin(), r.report.end(), '\n')) +
                (!r.report.empty() && r.report.back() != '\n');
    }
    std::vector<ReportFlaw> flaws;
    // Each stored report must give exactly one run, since the loop below pairs them by index.
    // error should be empty on entry: a message already in it would be kept.
    if (stored.empty() || !ReportReadText(text.data(), text.size(), runs, &flaws, error) ||
        runs->size() != stored.size()) {
        if (error->empty())
            *error = _("a stored report does not read back as its run");
        runs->clear();
        return 0;
    }
    for (size_t i = 0; i < runs->size(); i++) {
        std::string unit;
        // The name is stored as UTF-8 and is turned back into its own bytes for the test. A unit
        // in the archive's name that differs from the report's number is noted on the run, not
        // refused.
        const std::string file = DbBytesOf(stored[i].sourceFile.data(), stored[i].sourceFile.size());
        if (ReportArchiveUnit(file.c_str(), &unit) && unit != (*runs)[i].number) {
            (*runs)[i].otherUnit = 1;
            (*runs)[i].archiveUnit = unit;
        }
    }
    return 1;
}

int DbReadUnits(Db* db, std::vector<DbUnit>* out, std::string* error)
{
    out->clear();
    /* The counts from the index of (number, started); then each unit's
     * last run, and the type of its latest run that was assessed. */
    int ok = 1;
    {
        Statement s(db, "SELECT number, count(*), min(started), max(started) FROM runs GROUP BY number ORDER BY number",
                    &ok);
        int row = 0;
        while (ok && (ok = s.Step(&row)) && row) {
            DbUnit u;
            u.number = s.ColText(0);
            u.tests = static_cast<long>(s.ColInt(1));
            u.first = s.ColText(2);
            u.last = s.ColText(3);
            out->push_back(u);
        }
    }
    Statement last(db,
                   "SELECT r.bench, (SELECT a.verdict FROM assessments a WHERE a.run_id = r.id ORDER BY a.id DESC "
                   "LIMIT 1) FROM runs r WHERE r.number = $1 ORDER BY r.started DESC, r.id DESC LIMIT 1",
                   &ok);
    Statement type(db,
                   "SELECT a.type FROM runs r JOIN assessments a ON a.run_id = r.id WHERE r.number = $1 ORDER BY "
                   "r.started DESC, r.id DESC, a.id DESC LIMIT 1",
                   &ok);
    // Both statements are run again for each unit: bind, step, read the columns while the row is
    // current, step to the end, Reset.
    for (size_t i = 0; ok && i < out->size(); i++) {
        DbUnit& u = (*out)[i];
        int row = 0;
        ok = last.Text(1, u.number) && last.Step(&row);
        if (ok && row) {
            u.bench = last.ColText(0);
            u.outcome = last.ColText(1);
        }
        while (ok && row)
            ok = last.Step(&row);
        last.Reset();
        ok = ok && type.Text(1, u.number) && type.Step(&row);
        if (ok && row)
            u.type = type.ColText(0);
        while (ok && row)
            ok = type.Step(&row);
        type.Reset();
    }
    if (!ok) {
        *error = DbError(*db, _("the units could not be read"));
        out->clear();
    }
    return ok;
}

namespace {

/* db stats over every run assessed against a nominal file, from the
 * figures kept with the assessments (assessed_units, assessed_values): a
 * row a unit and a row a cell's value, the same counts as the pass over
 * every cell that DbReadStats makes for a range of dates. */
int ReadStatsFigures(Db* db, const std::string& nominalDigest, DbStats* out, std::string* error)
{
    int ok = 1;
    int64_t first = 0;
    {
        Statement s(db,
                    "SELECT count(*), sum(CASE WHEN first_verdict = 'pass' THEN 1 ELSE 0 END), sum(CASE WHEN "
                    "last_verdict = 'pass' THEN 1 ELSE 0 END), sum(runs), sum(passed), min(first_assessment) FROM "
                    "assessed_units WHERE nominal_digest = $1",
                    &ok);
        ok = ok && s.Text(1, nominalDigest);
        int row = 0;
        if (ok && (ok = s.Step(&row)) && row) {
            out->units = static_cast<long>(s.ColInt(0));
            out->firstPassed = static_cast<long>(s.ColInt(1));
            out->lastPassed = static_cast<long>(s.ColInt(2));
            out->runs = static_cast<long>(s.ColInt(3));
            out->runsPassed = static_cast<long>(s.ColInt(4));
            first = s.ColInt(5);
            while (ok && row)
                ok = s.Step(&row);
        }
    }
    /* The cells' names from the first assessment (see DbReadStats). */
    {
        Statement s(db, "SELECT position, section, row_name, output FROM assessment_cells WHERE assessment_id = $1 "
                        "ORDER BY position",
                    &ok);
        ok = ok && s.Int(1, first);
        int row = 0;
        // Takes positions just while they run 0, 1, 2 without a gap, so that a cell's index in
        // out->cells is its position.
        while (ok && (ok = s.Step(&row)) && row)
            if (s.ColInt(0) == static_cast<int64_t>(out->cells.size()))
                out->cells.push_back(DbCellStats{static_cast<int>(s.ColInt(1)), s.ColText(2), s.ColText(3), 0, 0, 0,
                                                 0, 0});
    }
    /* Each cell's values in ascending order, each with its count: the
     * median is the value where the count passes the lower middle. */
    std::vector<std::vector<std::pair<int64_t, int64_t>>> values(out->cells.size());
    {
        Statement s(db,
                    "SELECT position, has_value, measured, cells, failed FROM assessed_values WHERE nominal_digest = "
                    "$1 ORDER BY position, has_value, measured",
                    &ok);
        ok = ok && s.Text(1, nominalDigest);
        int row = 0;
        while (ok && (ok = s.Step(&row)) && row) {
            const int64_t position = s.ColInt(0);
            if (position < 0 || position >= static_cast<int64_t>(out->cells.size()))
                continue;
            DbCellStats& c = out->cells[static_cast<size_t>(position)];
            // count takes in measured cells alone. The query's order by value makes each list
            // ascending, which the median below relies on.
            if (s.ColInt(1)) {
                c.count += static_cast<long>(s.ColInt(3));
                values[static_cast<size_t>(position)].push_back(std::make_pair(s.ColInt(2), s.ColInt(3)));
            }
            c.outOfBand += static_cast<long>(s.ColInt(4));
        }
    }
    if (!ok) {
        *error = DbError(*db, _("the assessments could not be read"));
        return 0;
    }
    for (size_t i = 0; i < out->cells.size(); i++) {
        const std::vector<std::pair<int64_t, int64_t>>& v = values[i];
        DbCellStats& c = out->cells[i];
        if (v.empty() || c.count <= 0)
            continue;
        c.minimum = v.front().first;
        c.maximum = v.back().first;
        int64_t below = 0;
        // The index of the lower middle value in the sorted list. With 10 twice and 12 three
        // times, count is 5 and middle 2: the first pair covers indexes 0 and 1, below becomes 2,
        // and the second pair gives 12.
        const int64_t middle = (static_cast<int64_t>(c.count) - 1) / 2;
        for (const std::pair<int64_t, int64_t>& value : v) {
            if (middle < below + value.second) {
                c.median = value.first;
                break;
            }
            below += value.second;
        }
    }
    return 1;
}

}  // namespace

int DbReadStats(Db* db, const std::string& nominalDigest, const std::string& since, DbStats* out,
                std::string* error)
{
    *out = DbStats{};
    // The kept figures carry no range of dates, so a since needs the passes below over the runs
    // and cells themselves.
    if (since.empty())
        return ReadStatsFigures(db, nominalDigest, out, error);
    int ok = 1;
    const std::string range = since.empty() ? "" : " AND r.started >= $2";
    {
        Statement s(db,
                    ("SELECT r.number, a.verdict FROM assessments a JOIN runs r ON r.id = a.run_id WHERE "
                     "a.nominal_digest = $1" + range + " ORDER BY r.number, r.started, r.id")
                        .c_str(),
                    &ok);
        ok = ok && s.Text(1, nominalDigest) && (since.empty() || s.Text(2, since));
        int row = 0;
        std::string unit, last;
        // Rows come unit by unit in order of time: a unit's first verdict is on the row where
        // number changes, its last is known when the next unit begins or the loop ends. Pass, fail
        // for one unit and pass for another give firstPassed 2 and lastPassed 1.
        while (ok && (ok = s.Step(&row)) && row) {
            const std::string number = s.ColText(0), verdict = s.ColText(1);
            out->runs++;
            out->runsPassed += verdict == "pass";
            if (number != unit || out->units == 0) {
                if (out->units)
                    out->lastPassed += last == "pass";
                out->units++;
                out->firstPassed += verdict == "pass";
                unit = number;
            }
            last = verdict;
        }
        if (out->units)
            out->lastPassed += last == "pass";
    }
    /* The cells of one nominal file stand at the same positions in each
     * of its assessments (its rows, then the thresholds and times): their
     * names from the first, their values from all, a position a cell. */
    {
        Statement s(db,
                    "SELECT position, section, row_name, output FROM assessment_cells WHERE assessment_id = (SELECT "
                    "min(id) FROM assessments WHERE nominal_digest = $1) ORDER BY position",
                    &ok);
        ok = ok && s.Text(1, nominalDigest);
        int row = 0;
        while (ok && (ok = s.Step(&row)) && row)
            if (s.ColInt(0) == static_cast<int64_t>(out->cells.size()))
                out->cells.push_back(DbCellStats{static_cast<int>(s.ColInt(1)), s.ColText(2), s.ColText(3), 0, 0, 0,
                                                 0, 0});
    }
    std::vector<std::vector<int64_t>> values(out->cells.size());
    {
        Statement s(db,
                    ("SELECT c.position, c.measured, CASE WHEN c.verdict = 'fail' THEN 1 ELSE 0 END FROM "
                     "assessment_cells c JOIN assessments a ON a.id = c.assessment_id" +
                     std::string(since.empty() ? "" : " JOIN runs r ON r.id = a.run_id") +
                     " WHERE a.nominal_digest = $1" + range)
                        .c_str(),
                    &ok);
        ok = ok && s.Text(1, nominalDigest) && (since.empty() || s.Text(2, since));
        int row = 0;
        while (ok && (ok = s.Step(&row)) && row) {
            const int64_t position = s.ColInt(0);
            if (position < 0 || position >= static_cast<int64_t>(out->cells.size()))
                continue;
            DbCellStats& c = out->cells[static_cast<size_t>(position)];
            if (!s.ColNull(1)) {
                c.count++;
                values[static_cast<size_t>(position)].push_back(s.ColInt(1));
            }
            c.outOfBand += s.ColInt(2) != 0;
        }
    }
    if (!ok) {
        *error = DbError(*db, _("the assessments could not be read"));
        return 0;
    }
    /* The median is the lower middle value: an exact integer of a report. */
    for (size_t i = 0; i < out->cells.size(); i++) {
        std::vector<int64_t>& v = values[i];
        DbCellStats& c = out->cells[i];
        if (v.empty())
            continue;
        std::sort(v.begin(), v.end());
        c.minimum = v.front();
        c.maximum = v.back();
        // Four values give index 1 and five give index 2, the same choice as in ReadStatsFigures.
        c.median = v[(v.size() - 1) / 2];
    }
    return 1;
}

// Passes the stored cells on in order of run, section and position. The name and output pointers
// are good during the call alone, and value means something when hasValue is set. A 0 from each
// ends the reading with 0 and leaves *error alone.
int DbEachCell(Db* db, int (*each)(void* context, int64_t runId, int section, int64_t position, int64_t frequency,
                                   const char* name, const char* output, int hasValue, int64_t value),
               void* context, std::string* error)
{
    int ok = 1;
    Statement s(db,
                "SELECT run_id, section, position, frequency, name, output, value FROM cells ORDER BY run_id, "
                "section, position",
                &ok);
    int row = 0;
    while (ok && (ok = s.Step(&row)) && row) {
        const std::string name = s.ColText(4), output = s.ColText(5);
        if (!each(context, s.ColInt(0), static_cast<int>(s.ColInt(1)), s.ColInt(2), s.ColInt(3), name.c_str(),
                  output.c_str(), !s.ColNull(6), s.ColInt(6)))
            return 0;
    }
    if (!ok)
        *error = DbError(*db, _("the cells could not be read"));
    return ok;
}

// Gives each unit a text that changes when a run or an assessment is added: count of runs, newest
// run id, count of assessments, newest assessment id. Three runs up to id 41 with two assessments
// up to id 57 give "3 41 2 57"; a unit not assessed ends in "0 0".
int DbReadUnitKeys(Db* db, std::vector<DbUnitKey>* out, std::string* error)
{
    out->clear();
    int ok = 1;
    std::map<std::string, std::string> assessed;
    {
        Statement s(db,
                    "SELECT r.number, count(*), max(a.id) FROM assessments a JOIN runs r ON r.id = a.run_id GROUP BY "
                    "r.number",
                    &ok);
        int row = 0;
        while (ok && (ok = s.Step(&row)) && row)
            assessed[s.ColText(0)] = std::to_string(s.ColInt(1)) + " " + std::to_string(s.ColInt(2));
    }
    // Lists the units by the start of their first run; equal starts are decided by the lowest run
    // id, which is column 4.
    Statement s(db,
                "SELECT g.number, g.n, g.newest, (SELECT min(r.id) FROM runs r WHERE r.number = g.number AND "
                "r.started = g.first) FROM (SELECT number, count(*) AS n, max(id) AS newest, min(started) AS first "
                "FROM runs GROUP BY number) g ORDER BY g.first, 4",
                &ok);
    int row = 0;
    while (ok && (ok = s.Step(&row)) && row) {
        DbUnitKey k;
        k.number = s.ColText(0);
        const auto it = assessed.find(k.number);
        k.key = std::to_string(s.ColInt(1)) + " " + std::to_string(s.ColInt(2)) + " " +
                (it == assessed.end() ? std::string("0 0") : it->second);
        out->push_back(std::move(k));
    }
    if (!ok) {
        out->clear();
        *error = DbError(*db, _("the runs could not be read"));
    }
    return ok;
}
