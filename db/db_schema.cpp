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

std::string DbSchemaSql(const DbEngine& engine) {
    std::string out;
    const char* p = dbSchemaText;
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
