/* db.h: the results database - every run of every bench in one database,
 * built from the archives and from run, never in their place
 * (docs/database.md). Written once over the engine interface
 * (db/db_engine.h): SQLite by default, PostgreSQL for a shop.
 *
 * A run is stored once, by its identity: the unit's number, the date and
 * the start of its report and the reader's digest of its lines
 * (report/report_runs.h), whichever file it comes from. Each run keeps its
 * source (file, line, bench), its marks, its cells as the report's exact
 * integers, and its report's lines exactly as the file holds them, so that
 * the one reader reads it back into the same run for the plot and the
 * protocol.
 */
#ifndef TELV_DB_DB_H
#define TELV_DB_DB_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/db_engine.h"
#include "report/report_runs.h"

struct Nominal;

/* An open database; closed by DbClose, or at the end of its scope. */
struct Db {
    const DbEngine* engine = nullptr;
    DbConnection* conn = nullptr;
    std::string shown;   /* the target as messages show it (DbShowTarget) */
    Db() = default;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();
};

/* What DbOpen found. */
enum DbOpenResult {
    DB_OPENED = 0,
    DB_OPEN_FAILED,     /* cannot be opened or reached, not a database, read-only: *error says */
    DB_NOT_BUILT,       /* a PostgreSQL target, and this program has no PostgreSQL engine */
    DB_SCHEMA_NEWER,    /* the database's schema is newer than this program's */
};

/* Opens the database at target (a file path: SQLite, made when create is
 * 1; a connection string: PostgreSQL) and brings its schema to
 * DB_SCHEMA_VERSION in one transaction: an empty database gets the tables,
 * an older schema is migrated forward, a newer one is refused (naming both
 * versions). *error (on failure) begins with the target as shown and never
 * holds a password. */
DbOpenResult DbOpen(const char* target, int create, Db* db, std::string* error);
void DbClose(Db* db);

/* The reason of the last failure, "TARGET: what". */
std::string DbError(const Db& db, const char* what);

/* Texts of code page 1251 (a report's bytes, a unit's number) as the
 * database holds them: each byte as its character in UTF-8 (a byte code
 * page 1251 leaves undefined as the C1 control of its value), so that
 * DbBytesOf gives the same bytes back. */
std::string DbTextOf(const char* bytes, size_t size);
std::string DbBytesOf(const char* text, size_t size);

/* A run with its exact report text (bytes, as the file holds them), and
 * where it comes from. */
struct DbRunSource {
    std::string file;    /* the file it was read from, as given */
    int line;            /* its first line there, or 0 when not known */
    std::string bench;   /* the bench that made it, or "" when not known */
};

/* One file's runs stored in one transaction: each new run with its cells
 * (and, with nominal, its assessment, nominalDigest telling the nominal
 * file's text apart); a run already there is left as it is (its
 * assessment against nominal added when it has none). texts[i] is run
 * i's exact report text. *added and *already count them. onStored (or
 * null) is called after each run. Returns 1 committed, 0 rolled back
 * (nothing of the file stored) with *error. */
int DbStoreRuns(Db* db, const std::vector<ReportRun>& runs, const std::vector<std::string>& texts,
                const DbRunSource& source, const Nominal* nominal, const std::string& nominalDigest,
                long* added, long* already, void (*onStored)(void* context), void* context, std::string* error);

/* The digest that tells a nominal file's text apart: 16 hex digits. */
std::string DbNominalDigest(const char* text, size_t size);

/* A stored run as read back. */
struct DbRun {
    int64_t id;
    std::string number;      /* UTF-8 as stored (DbTextOf of the report's bytes) */
    std::string date, start, started, saved;
    int simulated, stopStage;
    std::string sourceFile;
    int64_t sourceLine;
    std::string bench;
    std::string verdict;     /* of its latest assessment (or of the nominal asked for), "" without */
    std::string type;        /* that assessment's nominal type, "" without */
    std::string report;      /* the exact report text (bytes), only when asked for */
};

/* What the runs queries select: "" / 0 for any. since and until are
 * "yyyy-mm-dd" (until inclusive). */
struct DbRunFilter {
    std::string number;      /* UTF-8, as stored */
    std::string since, until;
    std::string verdict;     /* "pass", "fail", "incomplete", "none" */
    std::string nominalDigest;  /* the assessment of this nominal file, not the latest */
    int64_t runId = 0;
    int withReport = 0;      /* 1: fill report */
    int64_t afterId = 0;     /* only the runs whose id is greater */
    int limit = 0;           /* with it, at most limit runs in the order of their ids */
};

/* The runs filter selects, oldest first (by started, then as stored). */
int DbReadRuns(Db* db, const DbRunFilter& filter, std::vector<DbRun>* out, std::string* error);
/* The same one run at a time: each (returning 0 stops, and 0 is returned)
 * may take the run's texts. */
int DbEachRun(Db* db, const DbRunFilter& filter, int (*each)(void* context, DbRun* run), void* context,
              std::string* error);

/* The runs of out read back into the reader's runs, as their archive gives
 * them: their report texts one after another (each at its source line
 * when the lines allow), read by the one reader, each marked with the
 * unit of its source file's name as an archive's reader marks it. Returns
 * 1, or 0 with *error when a stored text no longer reads as one run. */
int DbReportRuns(const std::vector<DbRun>& stored, std::vector<ReportRun>* runs, std::string* error);

/* One unit's line (db units). */
struct DbUnit {
    std::string number, type;
    long tests = 0;
    std::string first, last;    /* started of its first and last run */
    std::string outcome;        /* the last run's verdict, "" when not assessed */
    std::string bench;          /* the last run's bench */
};
int DbReadUnits(Db* db, std::vector<DbUnit>* out, std::string* error);

/* Each unit's key (db pages): "RUNS NEWEST ASSESSMENTS LATEST", the count
 * of its runs and its newest run's id, of its runs' assessments and the
 * newest one's id. Runs are only added (with ever greater ids) and never
 * changed, so a unit whose key is the same has the same runs and the same
 * latest assessments. The units come in the order DbReadRuns first gives
 * each (by their first run's started, then its id). */
struct DbUnitKey {
    std::string number;   /* UTF-8, as stored */
    std::string key;
};
int DbReadUnitKeys(Db* db, std::vector<DbUnitKey>* out, std::string* error);

/* One cell's figures over the runs assessed against a nominal file (db
 * stats): values in the section's unit (thousandths of a volt, millionths
 * of a second). */
struct DbCellStats {
    int section;
    std::string row, output;
    long count;                 /* measured values */
    int64_t minimum, median, maximum;
    long outOfBand;
};
struct DbStats {
    std::vector<DbCellStats> cells;
    long units, firstPassed, lastPassed, runs, runsPassed;
};
int DbReadStats(Db* db, const std::string& nominalDigest, const std::string& since, DbStats* out,
                std::string* error);

/* Every cell of every run, for db export: one callback a cell. */
int DbEachCell(Db* db, int (*each)(void* context, int64_t runId, int section, int64_t position, int64_t frequency,
                                   const char* name, const char* output, int hasValue, int64_t value),
               void* context, std::string* error);

#endif
