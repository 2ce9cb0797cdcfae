/* db_schema.h: the results database's tables, one text for both engines
 * (docs/database.md says what each column holds).
 *
 * Only two kinds of column: BIGINT (the report's exact integers:
 * thousandths of a volt, millionths of a second; counts; marks) and TEXT
 * (UTF-8). Dates and times are texts that sort as they read: a run's
 * started is "yyyy-mm-dd hh:mm:ss" of its report's date and start, an
 * import's or an assessment's time "yyyy-mm-ddThh:mm:ssZ" (UTC). A run is
 * stored once, by its identity: UNIQUE (number, date, start, digest), and
 * every insert of a run is INSERT ... ON CONFLICT DO NOTHING RETURNING id,
 * so two writers at once store it once.
 *
 * {ID} stands for the engine's own key (DbEngine autoId); DbSchemaSql
 * gives the text with it written in.
 */
#ifndef TELV_DB_DB_SCHEMA_H
#define TELV_DB_DB_SCHEMA_H

#include <cstdint>
#include <string>

#include "db/db_engine.h"

/* The version this program writes; a database of an older one is migrated
 * forward, one of a newer one refused. */
enum { DB_SCHEMA_VERSION = 2 };

/* The tables of version 1, CREATE ... IF NOT EXISTS statements separated
 * by ";\n", with {ID} in it: the first step of every database's way
 * (db.cpp, MigrateStep). A later version keeps this text as it is and adds
 * its own step from the version before, so that a new database and an
 * old one take the same steps. */
extern const char dbSchemaText[];

/* Version 1 to 2, in the same transaction as the steps before it: the
 * cells of runs and of assessments without a declared foreign key (a
 * table made anew, its rows copied: the one way both engines drop one),
 * and the figures db stats reads, per nominal file and cell value and per
 * nominal file and unit, filled from the assessments already stored. */
extern const char dbSchemaStep2Text[];

/* A step's text with {ID} replaced by engine.autoId. */
std::string DbSchemaSql(const DbEngine& engine, const char* text = dbSchemaText);

#endif
