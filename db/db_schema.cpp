/* db_schema.cpp: the results database's tables (db_schema.h). */
#include "db/db_schema.h"

#include <cstring>

/* telv_schema: one row, the schema's version.
 * runs: one row a run (a report), its identity unique; report holds its
 *   lines exactly as the file has them, each byte of code page 1251 as its
 *   character in UTF-8 (reversible: DbReportBytes gives the bytes back).
 * cells: the run's values: section 1 (frequency, output), section 2
 *   (threshold row), section 3 (timing result); value null for a dash.
 * assessments: a run judged against a nominal file, told apart by the
 *   digest of the nominal file's text; assessment_cells its cells. */
const char dbSchemaText[] =
    "CREATE TABLE IF NOT EXISTS telv_schema (\n"
    "  version BIGINT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS runs (\n"
    "  id {ID},\n"
    "  number TEXT NOT NULL,\n"
    "  date TEXT NOT NULL,\n"
    "  start TEXT NOT NULL,\n"
    "  digest TEXT NOT NULL,\n"
    "  started TEXT NOT NULL,\n"
    "  saved TEXT NOT NULL,\n"
    "  simulated BIGINT NOT NULL,\n"
    "  stop_stage BIGINT NOT NULL,\n"
    "  timing_mark BIGINT NOT NULL,\n"
    "  timing_note TEXT NOT NULL,\n"
    "  recording TEXT NOT NULL,\n"
    "  source_file TEXT NOT NULL,\n"
    "  source_line BIGINT NOT NULL,\n"
    "  bench TEXT NOT NULL,\n"
    "  imported TEXT NOT NULL,\n"
    "  report TEXT NOT NULL,\n"
    "  UNIQUE (number, date, start, digest)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS runs_number ON runs (number, started);\n"
    "CREATE INDEX IF NOT EXISTS runs_started ON runs (started);\n"
    "CREATE TABLE IF NOT EXISTS cells (\n"
    "  run_id BIGINT NOT NULL REFERENCES runs (id),\n"
    "  section BIGINT NOT NULL,\n"
    "  position BIGINT NOT NULL,\n"
    "  frequency BIGINT NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  output TEXT NOT NULL,\n"
    "  value BIGINT,\n"
    "  line BIGINT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS assessments (\n"
    "  id {ID},\n"
    "  run_id BIGINT NOT NULL REFERENCES runs (id),\n"
    "  type TEXT NOT NULL,\n"
    "  nominal_digest TEXT NOT NULL,\n"
    "  nominal_file TEXT NOT NULL,\n"
    "  verdict TEXT NOT NULL,\n"
    "  assessed_cells BIGINT NOT NULL,\n"
    "  out_of_band BIGINT NOT NULL,\n"
    "  not_measured BIGINT NOT NULL,\n"
    "  assessed TEXT NOT NULL,\n"
    "  UNIQUE (run_id, nominal_digest)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS assessments_type ON assessments (type, run_id);\n"
    "CREATE TABLE IF NOT EXISTS assessment_cells (\n"
    "  assessment_id BIGINT NOT NULL REFERENCES assessments (id),\n"
    "  position BIGINT NOT NULL,\n"
    "  section BIGINT NOT NULL,\n"
    "  row_name TEXT NOT NULL,\n"
    "  output TEXT NOT NULL,\n"
    "  measured BIGINT,\n"
    "  lower_edge BIGINT,\n"
    "  upper_edge BIGINT,\n"
    "  verdict TEXT NOT NULL,\n"
    "  PRIMARY KEY (assessment_id, position)\n"
    ");\n";

/* Version 2. cells and assessment_cells keep the id of their run or
 * assessment without a declared foreign key: the program writes a run's
 * cells with it, in its transaction, with the id its insert returned (the
 * key made once per run), where a declared key would look up, and on
 * PostgreSQL lock, the run's row again for each of its fifty-odd cells.
 * assessed_values: per nominal file's digest and cell, each measured value
 * (has_value 0: the cells without one) with how many cells hold it and
 * how many of them failed; assessed_units: per digest and unit, its first
 * and last assessed run (by started, then id) with their verdicts, its
 * assessed runs, those that passed, and its lowest assessment id. Both are
 * added to with each assessment stored, in its transaction, so that db
 * stats reads a few rows a cell and a unit instead of every cell. */
const char dbSchemaStep2Text[] =
    "CREATE TABLE cells_v2 (\n"
    "  run_id BIGINT NOT NULL,\n"
    "  section BIGINT NOT NULL,\n"
    "  position BIGINT NOT NULL,\n"
    "  frequency BIGINT NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  output TEXT NOT NULL,\n"
    "  value BIGINT,\n"
    "  line BIGINT NOT NULL\n"
    ");\n"
    "INSERT INTO cells_v2 SELECT run_id, section, position, frequency, name, output, value, line FROM cells;\n"
    "DROP TABLE cells;\n"
    "ALTER TABLE cells_v2 RENAME TO cells;\n"
    "CREATE TABLE assessment_cells_v2 (\n"
    "  assessment_id BIGINT NOT NULL,\n"
    "  position BIGINT NOT NULL,\n"
    "  section BIGINT NOT NULL,\n"
    "  row_name TEXT NOT NULL,\n"
    "  output TEXT NOT NULL,\n"
    "  measured BIGINT,\n"
    "  lower_edge BIGINT,\n"
    "  upper_edge BIGINT,\n"
    "  verdict TEXT NOT NULL,\n"
    "  PRIMARY KEY (assessment_id, position)\n"
    ");\n"
    "INSERT INTO assessment_cells_v2 SELECT assessment_id, position, section, row_name, output, measured, "
    "lower_edge, upper_edge, verdict FROM assessment_cells;\n"
    "DROP TABLE assessment_cells;\n"
    "ALTER TABLE assessment_cells_v2 RENAME TO assessment_cells;\n"
    "CREATE TABLE assessed_values (\n"
    "  nominal_digest TEXT NOT NULL,\n"
    "  position BIGINT NOT NULL,\n"
    "  has_value BIGINT NOT NULL,\n"
    "  measured BIGINT NOT NULL,\n"
    "  cells BIGINT NOT NULL,\n"
    "  failed BIGINT NOT NULL,\n"
    "  PRIMARY KEY (nominal_digest, position, has_value, measured)\n"
    ");\n"
    "INSERT INTO assessed_values (nominal_digest, position, has_value, measured, cells, failed) SELECT "
    "a.nominal_digest, c.position, CASE WHEN c.measured IS NULL THEN 0 ELSE 1 END, COALESCE(c.measured, 0), "
    "count(*), sum(CASE WHEN c.verdict = 'fail' THEN 1 ELSE 0 END) FROM assessment_cells c JOIN assessments a ON "
    "a.id = c.assessment_id GROUP BY a.nominal_digest, c.position, CASE WHEN c.measured IS NULL THEN 0 ELSE 1 END, "
    "COALESCE(c.measured, 0);\n"
    "CREATE TABLE assessed_units (\n"
    "  nominal_digest TEXT NOT NULL,\n"
    "  number TEXT NOT NULL,\n"
    "  first_started TEXT NOT NULL,\n"
    "  first_run BIGINT NOT NULL,\n"
    "  first_verdict TEXT NOT NULL,\n"
    "  last_started TEXT NOT NULL,\n"
    "  last_run BIGINT NOT NULL,\n"
    "  last_verdict TEXT NOT NULL,\n"
    "  runs BIGINT NOT NULL,\n"
    "  passed BIGINT NOT NULL,\n"
    "  first_assessment BIGINT NOT NULL,\n"
    "  PRIMARY KEY (nominal_digest, number)\n"
    ");\n"
    "INSERT INTO assessed_units (nominal_digest, number, first_started, first_run, first_verdict, last_started, "
    "last_run, last_verdict, runs, passed, first_assessment) SELECT d, u, fs, fr, fv, ls, lr, lv, n, p, fa FROM ("
    "SELECT a.nominal_digest AS d, r.number AS u, first_value(r.started) OVER w AS fs, first_value(r.id) OVER w AS "
    "fr, first_value(a.verdict) OVER w AS fv, last_value(r.started) OVER w AS ls, last_value(r.id) OVER w AS lr, "
    "last_value(a.verdict) OVER w AS lv, count(*) OVER w AS n, sum(CASE WHEN a.verdict = 'pass' THEN 1 ELSE 0 END) "
    "OVER w AS p, min(a.id) OVER w AS fa, row_number() OVER w AS k FROM assessments a JOIN runs r ON r.id = "
    "a.run_id WINDOW w AS (PARTITION BY a.nominal_digest, r.number ORDER BY r.started, r.id ROWS BETWEEN "
    "UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING)) o WHERE k = 1;\n";

std::string DbSchemaSql(const DbEngine& engine, const char* text) {
    std::string out;
    const char* p = text;
    while (*p) {
        const char* id = strstr(p, "{ID}");
        if (!id) {
            out += p;
            break;
        }
        out.append(p, (size_t)(id - p));
        out += engine.autoId;
        p = id + 4;
    }
    return out;
}
