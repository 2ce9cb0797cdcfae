/* cli_db.h: telvbench db - the results database on the command line
 * (db/db.h, docs/database.md), and the hook of run --db. Built on the
 * native builds only (TELV_HAVE_DB). */
#ifndef TELV_CLI_DB_H
#define TELV_CLI_DB_H

#include <cstddef>
#include <string>
#include <vector>

struct Db;
struct Nominal;

int CliDb(int argc, char** argv);
extern const char cliDbHelp[];
/* Its help for the command table; each sub-command has its own syntax
 * (cli_options.h), beside it. */
struct CliSyntax;
extern const CliSyntax dbSyntax;

/* run --db [TARGET]: taken out of run's arguments (TARGET is the next
 * argument when it does not begin with '-'). Returns 0 after a message
 * when --db is given twice. */
struct CliDbRunOption {
    int given = 0;
    const char* target = nullptr;   /* null: the default target */
};
int CliDbTakeRunOption(int* argc, char** argv, CliDbRunOption* option);

/* Stores the run whose report text (size bytes) run has just written to
 * source (the archive or the last-report file, or null when neither was
 * written), with its assessment against nominal (path nominalPath) when
 * not null. Returns 1 stored (or there already), 0 after telling the
 * target and the reason on stderr (CliTell, under run). */
int CliDbStoreRun(const CliDbRunOption& option, const char* text, size_t size, const char* source,
                  const Nominal* nominal, const char* nominalPath);

/* The shared parts of the db commands (cli_db.cpp). */
/* The target: --db, else TELVBENCH_DB, else the per-user file. */
std::string CliDbTarget(const char* given, int* isDefault);
/* Opens it (create 1: make the file); on failure the message on stderr
 * (CliTell: under the command being run). Returns 1 opened. */
int CliDbOpen(const char* given, int create, Db* db);
/* A date as the queries take it, "yyyy-mm-dd" or "dd.mm.yyyy", into
 * "yyyy-mm-dd"; 0 when it is neither. */
int CliDbDate(const char* text, std::string* out);

/* The sub-commands, each with its syntax and help beside it. */
extern const CliSyntax dbUnitsSyntax, dbRunsSyntax, dbStatsSyntax, dbPlotSyntax, dbProtocolSyntax, dbExportSyntax,
    dbPagesSyntax;
int CliDbUnits(const char* target, int argc, char** argv);
int CliDbRuns(const char* target, int argc, char** argv);
int CliDbStats(const char* target, int argc, char** argv);
int CliDbExport(const char* target, int argc, char** argv);
int CliDbPlot(const char* target, int argc, char** argv);
int CliDbProtocol(const char* target, int argc, char** argv);
int CliDbPages(const char* target, int argc, char** argv);   /* cli_db_pages.cpp */

/* The nominal file at path read, with the digest of its text
 * (DbNominalDigest). Returns 1, or 0 after a message. */
int CliDbReadNominal(const char* path, Nominal* nominal, std::string* digest);

/* A db command's arguments read by the one parser (CliParse) with its
 * syntax; on a refusal its usage follows the message. Returns 1 read. */
struct CliSyntax;
int CliDbParse(const CliSyntax& syntax, int argc, char** argv, void* into, std::vector<const char*>* operands);

#endif
