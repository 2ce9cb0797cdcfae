/* cli_db_query.cpp: the questions to the results database (cli_db.h):
 * db units, runs, stats (a table on the terminal, --json, --csv), db plot
 * and db protocol (the same writers as plot and protocol, fed with the
 * stored reports read back by the one reader), and db export --csv.
 */
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cli/cli.h"
#include "intl/intl.h"
#include "cli/cli_db.h"
#include "cli/cli_options.h"
#include "common/files.h"
#include "db/db.h"
#include "pictures/protocol.h"
#include "verdict/assess.h"
#include "verdict/nominal_file.h"

namespace {

/* ---------------------------------------------------------------------------
 * A result table: a text table, CSV or JSON
 * ------------------------------------------------------------------------- */

struct Value {
    // The cell as it is shown in each format. With number 1 it goes into JSON without quotes, so
    // it must then already be a valid JSON number.
    std::string text;
    int number;   /* 1: a JSON number; 0: a string */
    int null;     /* 1: empty in the table and CSV, null in JSON */
};

// The column names serve as the table's head, the CSV header and the JSON keys. Each row must have
// a cell for each column: TableText and TableJsonMember index the rows by column without checking
// their length.
struct Table {
    const char* name;                  /* the JSON member: "units", "runs", "cells" */
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
};

Value Str(const std::string& s) { return Value{s, 0, 0}; }
Value Num(long long n) { return Value{std::to_string(n), 1, 0}; }
Value Null(void) { return Value{"", 0, 1}; }

/* Columns in characters (UTF-8: the bytes that do not continue one). */
size_t Width(const std::string& s)
{
    // A UTF-8 continuation byte has the top bits 10, so masking with 0xC0 gives 0x80. For "ü"
    // (bytes C3 BC) C3 is counted and BC is not, which gives 1. The byte length would be 2 and
    // would shift the columns after it.
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string TableText(const Table& t)
{
    std::vector<size_t> width(t.columns.size());
    for (size_t c = 0; c < t.columns.size(); c++) {
        width[c] = Width(t.columns[c]);
        // The width is taken over the head and all the rows, so it is at least that of any cell in
        // the column. The padding in Line relies on this: the subtraction there is unsigned and
        // would wrap if a cell were wider.
        for (const auto& row : t.rows)
            width[c] = std::max(width[c], Width(row[c].text));
    }
    std::string out;
    auto Line = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t c = 0; c < cells.size(); c++) {
            line += cells[c];
            // The last cell is not padded, so it adds no trailing blanks to a line. Elsewhere the
            // gap is two blanks past the widest cell: in a column of width 5, "12" is followed by
            // 5 - 2 + 2 = 5 blanks.
            if (c + 1 < cells.size())
                line += std::string(width[c] - Width(cells[c]) + 2, ' ');
        }
        out += line + "\n";
    };
    Line(t.columns);
    for (const auto& row : t.rows) {
        std::vector<std::string> cells;
        for (const Value& v : row)
            cells.push_back(v.text);
        Line(cells);
    }
    return out;
}

// Only a field with a comma, a quote or a line break is put in quotes, and a quote inside it is
// doubled: a"b becomes "a""b". Other fields pass unchanged.
std::string CsvField(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A null cell has an empty text, so it becomes an empty field between its commas. Rows end in CR
// LF, as the header line of TableCsv does.
std::string CsvRow(const std::vector<Value>& row)
{
    std::string out;
    for (size_t c = 0; c < row.size(); c++)
        out += (c ? "," : "") + CsvField(row[c].text);
    return out + "\r\n";
}

// Without rows the result is the header line alone. CliDbExport uses that to get the header of
// runs.csv.
std::string TableCsv(const Table& t)
{
    std::string out;
    for (size_t c = 0; c < t.columns.size(); c++)
        out += (c ? "," : "") + CsvField(t.columns[c]);
    out += "\r\n";
    for (const auto& row : t.rows)
        out += CsvRow(row);
    return out;
}

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Gives only the member, "name": [...], without the braces around it, so that CliDbStats can put
// its own counts beside it in one object. PrintTable adds the braces for the other commands. A
// table without rows gives an empty array.
std::string TableJsonMember(const Table& t)
{
    std::string out = JsonString(t.name) + ": [";
    for (size_t r = 0; r < t.rows.size(); r++) {
        out += r ? ", {" : "{";
        for (size_t c = 0; c < t.columns.size(); c++) {
            const Value& v = t.rows[r][c];
            // null is tested first: Null() has number 0 too, and would otherwise be printed as the
            // string "".
            out += (c ? ", " : "") + JsonString(t.columns[c]) + ": " +
                   (v.null ? std::string("null") : v.number ? v.text : JsonString(v.text));
        }
        out += "}";
    }
    return out + "]";
}

enum { FORMAT_TABLE = 0, FORMAT_JSON, FORMAT_CSV };

void PrintTable(const Table& t, int format)
{
    const std::string out = format == FORMAT_CSV    ? TableCsv(t)
                            : format == FORMAT_JSON ? "{" + TableJsonMember(t) + "}\n"
                                                    : TableText(t);
    std::fwrite(out.data(), 1, out.size(), stdout);
}

/* ---------------------------------------------------------------------------
 * Options: each command's own table of them, read by the one parser
 * ------------------------------------------------------------------------- */

/* The words given (null: not given), as the tables place them. */
struct QueryArgs {
    const char* unit = nullptr;
    const char* since = nullptr;
    const char* until = nullptr;
    const char* verdict = nullptr;
    const char* type = nullptr;
    const char* due = nullptr;
    const char* nominal = nullptr;
    const char* run = nullptr;
    const char* out = nullptr;
    // The --csv of db export takes a folder and is placed here. The --csv of the other commands is
    // a flag and goes to csv below.
    const char* csvDir = nullptr;
    // These two belong to options without an argument, so they are numbers and not texts. Parse
    // skips them when it looks for empty values.
    int json = 0;
    int csv = 0;
};

/* And what they say, checked. */
struct Options : QueryArgs {
    int format = FORMAT_TABLE;
    // Both are in the form yyyy-mm-dd, in which the order of the texts is the order of the days,
    // so they can be compared as strings. They stay empty when the option is not given.
    std::string sinceDate, untilDate;
    // 0 is also a valid value of --due, so whether the option was given is read from due and not
    // from here.
    long dueDays = 0;
    // Stays 0 without --run. A given id is at least 1, because Parse has Number refuse a leading
    // 0.
    long long runId = 0;
};

// The offset is counted from QueryArgs, not from Options, so the parser must be handed a pointer
// to the QueryArgs part. Parse casts for that reason, both for the parser and for its own look at
// the values.
#define QUERY_OPTION(name, arg, member, help) {name, arg, offsetof(QueryArgs, member), help}
const CliOption optUnit = QUERY_OPTION("--unit", "N", unit, N_("the unit's number"));
const CliOption optSince = QUERY_OPTION("--since", "DATE", since, N_("tested on DATE or later"));
const CliOption optUntil = QUERY_OPTION("--until", "DATE", until, N_("tested on DATE or earlier"));
// Spelled out because the macro has no place for the list of words. "none" is the word Shown gives
// for an empty verdict.
const CliOption optVerdict = {"--verdict", "V", offsetof(QueryArgs, verdict), N_("pass, fail, incomplete or none"),
                              nullptr, "pass|fail|incomplete|none"};
const CliOption optType = QUERY_OPTION("--type", "T", type, N_("of the type T"));
const CliOption optDue = QUERY_OPTION("--due", "DAYS", due, N_("only the units last tested more than DAYS ago"));
const CliOption optNominal = QUERY_OPTION("--nominal", "TYPE.ini", nominal, N_("as assessed against TYPE.ini"));
const CliOption optRun = QUERY_OPTION("--run", "K", run, N_("only the run of id K (as db runs prints it)"));
// optNominal, optBand and optJudge are the same option and fill the same member. They differ only
// in the help, since each command uses the nominal file for something else.
const CliOption optBand = QUERY_OPTION("--nominal", "TYPE.ini", nominal, N_("draw each output's band of TYPE.ini"));
const CliOption optJudge = QUERY_OPTION("--nominal", "TYPE.ini", nominal, N_("judge the runs against TYPE.ini"));
const CliOption optOutSvg = QUERY_OPTION("-o", "OUT.svg", out, N_("the picture to write"));
const CliOption optOutHtml = QUERY_OPTION("-o", "OUT.html", out, N_("the protocol to write"));
const CliOption optCsvDir = QUERY_OPTION("--csv", "DIR", csvDir, N_("the folder of units.csv, runs.csv, cells.csv"));
const CliOption optJson = {"--json", nullptr, offsetof(QueryArgs, json), N_("print JSON")};
const CliOption optCsv = {"--csv", nullptr, offsetof(QueryArgs, csv), N_("print CSV")};
#undef QUERY_OPTION

// An option missing from a command's table leaves its member at the default, so the checks in
// Parse pass over it. This lets one Parse serve all the commands here.
const CliOption unitsOptions[] = {optType, optVerdict, optSince, optDue, optJson, optCsv};
const CliOption runsOptions[] = {optUnit, optSince, optUntil, optVerdict, optNominal, optJson, optCsv};
const CliOption statsOptions[] = {optNominal, optSince, optJson, optCsv};
const CliOption dbPlotOptions[] = {optUnit, optBand, optOutSvg};
const CliOption dbProtocolOptions[] = {optUnit, optRun, optJudge, optOutHtml};
const CliOption exportOptions[] = {optCsvDir};

}  // namespace

/* Each command's syntax and help (cli_db.h). */
#define QUERY_OPTIONS(table) table, static_cast<int>(sizeof table / sizeof table[0]), 23
const char queryTail[] = N_("\nDATE: yyyy-mm-dd or dd.mm.yyyy. Exit status: 0 done, 1 the database not\n"
                            "opened or read, 2 bad arguments or a refused nominal file.\n");
const char writeTail[] = N_("\nExit status: 0 written, 1 the database not opened or read or the file not\n"
                            "written, 2 bad arguments, a refused nominal file or no such run.\n");

const CliSyntax dbUnitsSyntax = {
    N_("usage: telvbench db units [--type T] [--verdict V] [--since DATE] [--due DAYS] [--json|--csv]\n"
    "\n"
    "One line a unit: its type, number, tests, first and last test, outcome\n"
    "and bench.\n"
    "\n"),
    QUERY_OPTIONS(unitsOptions), queryTail, 0, nullptr};

const CliSyntax dbRunsSyntax = {
    N_("usage: telvbench db runs [--unit N] [--since DATE] [--until DATE] [--verdict V]\n"
    "       [--nominal TYPE.ini] [--json|--csv]\n"
    "\n"
    "One line a run.\n"
    "\n"),
    QUERY_OPTIONS(runsOptions), queryTail, 0, nullptr};

// CliDbStats counts on --nominal being there: it puts o.nominal into a message as a string, and
// the digest of that file selects the runs.
const CliSyntax dbStatsSyntax = {
    N_("usage: telvbench db stats --nominal TYPE.ini [--since DATE] [--json|--csv]\n"
    "\n"
    "Per cell: count, minimum, median, maximum, out of band; the first-pass\n"
    "and the final yield of the runs assessed against TYPE.ini.\n"
    "\n"),
    QUERY_OPTIONS(statsOptions), queryTail, 0, nullptr, nullptr, "--nominal"};

// Both --unit and -o are needed further on: UnitRuns prints o.unit in its message, and CliDbPlot
// hands o.out on as the file to write.
const CliSyntax dbPlotSyntax = {
    N_("usage: telvbench db plot --unit N [--nominal TYPE.ini] -o OUT.svg\n"
    "\n"
    "The unit's characteristic or drift view, as telvbench plot draws it.\n"
    "\n"),
    QUERY_OPTIONS(dbPlotOptions), writeTail, 0, nullptr, nullptr, "--unit -o"};

const CliSyntax dbProtocolSyntax = {
    N_("usage: telvbench db protocol --unit N [--run K] [--nominal TYPE.ini] -o OUT.html\n"
    "\n"
    "The protocol of the unit's runs (or of run K), as telvbench protocol.\n"
    "\n"),
    QUERY_OPTIONS(dbProtocolOptions),
    N_("\nExit status: 0 written (and, with --nominal, every run passed), 3 written\n"
    "but a run failed, else 4 a run is incomplete, 1 the database not opened or\n"
    "read or the file not written, 2 bad arguments, a refused nominal file or\n"
    "no such run.\n"), 0, nullptr, nullptr, "--unit -o"};

const CliSyntax dbExportSyntax = {
    N_("usage: telvbench db export --csv DIR\n"
    "\n"
    "units.csv, runs.csv and cells.csv for a spreadsheet.\n"
    "\n"),
    QUERY_OPTIONS(exportOptions),
    N_("\nExit status: 0 written, 1 the database not opened or read or a file not\n"
    "written (the files written before it stay).\n"), 0, nullptr, nullptr, "--csv"};

#undef QUERY_OPTIONS

namespace {

/* A count or an id: 1 with the number at most most, 0 otherwise. */
int Number(const char* text, char first, long long most, long long* out)
{
    // strtoll reports an overflow only through errno and does not clear it on success, so it is
    // set to 0 before the call.
    char* end = nullptr;
    errno = 0;
    *out = std::strtoll(text, &end, 10);
    // The test of the first character refuses what strtoll would accept: leading blanks, a sign,
    // and an empty text. With first '1' it also refuses "0" and "07". !*end refuses trailing
    // characters, as in "12x". For --due, "100001" reads well but is above most. *out is written
    // even when the result is 0, so the caller must not use it then.
    return *text >= first && *text <= '9' && !*end && !errno && *out <= most;
}

/* The arguments by the command's syntax, and what they say checked.
 * Returns 0 after a message. */
int Parse(Options* o, const CliSyntax& syntax, int argc, char** argv)
{
    if (!CliDbParse(syntax, argc, argv, static_cast<QueryArgs*>(o), nullptr))
        return 0;
    // Reads each option's text through the same offset the parser stored it by. An empty value
    // must be refused here: db runs --unit "" would otherwise give the same empty filter as no
    // --unit, and list the runs of other units too.
    for (int k = 0; k < syntax.count; k++) {
        const CliOption& option = syntax.options[k];
        const char* value = option.arg ? *reinterpret_cast<const char* const*>(
                                             reinterpret_cast<const char*>(static_cast<QueryArgs*>(o)) + option.at)
                                       : nullptr;
        if (value && !*value) {
            CliTell(_("%s needs a value, not an empty text\n"), option.name);
            return 0;
        }
    }
    if (o->json && o->csv) {
        CliTell(_("--json and --csv: one output format\n"));
        return 0;
    }
    o->format = o->json ? FORMAT_JSON : o->csv ? FORMAT_CSV : FORMAT_TABLE;
    if ((o->since && !CliDbDate(o->since, &o->sinceDate)) || (o->until && !CliDbDate(o->until, &o->untilDate))) {
        // The test above does not say which date was refused, so since is tried again: if it fails
        // it is the one named, otherwise it must be until.
        CliTell(_("'%s' is not a date yyyy-mm-dd or dd.mm.yyyy\n"),
                o->since && !CliDbDate(o->since, &o->sinceDate) ? o->since : o->until);
        return 0;
    }
    long long days = 0;
    if (o->due && !Number(o->due, '0', 100000, &days)) {
        CliTell(_("--due takes a count of days from 0 to 100000, not '%s'\n"), o->due);
        return 0;
    }
    // Fits a long of any size, as Number has limited it to 100000. Without --due it is 0.
    o->dueDays = static_cast<long>(days);
    if (o->run && !Number(o->run, '1', LLONG_MAX, &o->runId)) {
        CliTell(_("--run takes a run's id as db runs prints it, not '%s'\n"), o->run);
        return 0;
    }
    return 1;
}

/* "yyyy-mm-dd" days before today (UTC). */
std::string DaysAgo(long days)
{
    // The cast stands before the multiplication so that the product is formed in time_t: 100000
    // days are 8640000000 seconds, more than 32 bits hold.
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

// The word for a missing verdict, the same one --verdict accepts, so UnitsTable can compare the
// shown word with the option directly.
std::string Shown(const std::string& verdict) { return verdict.empty() ? "none" : verdict; }

/* The unit's number as given, as the database holds it (UTF-8). */
std::string UnitText(const char* unit) { return unit ? unit : ""; }

// Filters the units in memory; a unit must pass all the options given. o.dueDays counts only when
// due is 1. The due column is added to the head here and to the rows below under the same
// condition, which keeps both the same length.
Table UnitsTable(const std::vector<DbUnit>& units, const Options& o, int due)
{
    Table t{"units", {"type", "number", "tests", "first", "last", "outcome", "bench"}, {}};
    if (due)
        t.columns.push_back("due");
    // A unit is due when its last test lies before this day. With --due 30 on the 31st of a month
    // the cutoff is the 1st: a test on the 1st is not yet due, one on the day before is. An empty
    // last date sorts before any cutoff and so counts as due.
    const std::string cutoff = due ? DaysAgo(o.dueDays) : std::string();
    for (const DbUnit& u : units) {
        if (o.type && u.type != o.type)
            continue;
        if (o.verdict && Shown(u.outcome) != o.verdict)
            continue;
        if (o.since && u.last < o.sinceDate)
            continue;
        const int isDue = due && u.last < cutoff;
        if (due && !isDue)
            continue;
        std::vector<Value> row = {Str(u.type), Str(u.number), Num(u.tests), Str(u.first), Str(u.last),
                                  Str(Shown(u.outcome)), Str(u.bench)};
        // Units that are not due were skipped above, so the column holds nothing but "yes".
        if (due)
            row.push_back(Str("yes"));
        t.rows.push_back(row);
    }
    return t;
}

// The order of the cells must match the column names in RunsTable. AddRun writes the same cells to
// runs.csv under a header made from those names, so a new column goes into both places.
std::vector<Value> RunRow(const DbRun& r)
{
    return {Num(r.id), Str(r.number), Str(r.date), Str(r.start), Str(r.saved), Str(Shown(r.verdict)), Str(r.type),
            Num(r.simulated), Num(r.stopStage), Str(r.sourceFile), Num(r.sourceLine), Str(r.bench)};
}

Table RunsTable(const std::vector<DbRun>& runs)
{
    Table t{"runs",
            {"id", "number", "date", "start", "saved", "verdict", "type", "simulated", "stopped", "source", "line",
             "bench"},
            {}};
    for (const DbRun& r : runs)
        t.rows.push_back(RunRow(r));
    return t;
}

// Without --nominal this returns 1 and leaves nominal and digest untouched. The callers then hold
// an empty digest and must look at o.nominal before using nominal.
int ReadNominalDigest(const Options& o, Nominal* nominal, std::string* digest)
{
    return !o.nominal || CliDbReadNominal(o.nominal, nominal, digest);
}

/* The stored runs of --unit (and --run) with their texts, read back. */
int UnitRuns(Db* db, const Options& o, const std::string& digest, std::vector<DbRun>* stored,
             std::vector<ReportRun>* runs)
{
    // Returns the exit status for the command: 0 with at least one run in stored and runs, 1 when
    // the database or a stored text could not be read, 2 when no run matches.
    DbRunFilter filter;
    filter.number = UnitText(o.unit);
    filter.runId = o.runId;
    filter.nominalDigest = digest;
    // The texts must be asked for, since DbReportRuns below makes the runs from them.
    filter.withReport = 1;
    std::string error;
    if (!DbReadRuns(db, filter, stored, &error)) {
        CliTell("%s\n", error.c_str());
        return 1;
    }
    // An unknown unit or id counts as a bad argument and ends here. The callers rely on it:
    // CliDbProtocol takes stored.back() without looking whether there is one.
    if (stored->empty()) {
        CliTell(_("%s: no run of unit %s%s%s\n"), db->shown.c_str(), o.unit, o.run ? _(" with id ") : "",
                o.run ? o.run : "");
        return 2;
    }
    if (!DbReportRuns(*stored, runs, &error)) {
        CliTell("%s: %s\n", db->shown.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

/* ===========================================================================
 * The commands
 * ========================================================================= */

int CliDbUnits(const char* target, int argc, char** argv)
{
    Options o;
    if (!Parse(&o, dbUnitsSyntax, argc, argv))
        return 2;
    Db db;
    if (!CliDbOpen(target, 0, &db))
        return 1;
    std::vector<DbUnit> units;
    std::string error;
    if (!DbReadUnits(&db, &units, &error)) {
        CliTell("%s\n", error.c_str());
        return 1;
    }
    // The units are read whole and filtered here, unlike db runs, which hands its conditions to
    // the database.
    PrintTable(UnitsTable(units, o, o.due != nullptr), o.format);
    return 0;
}

int CliDbRuns(const char* target, int argc, char** argv)
{
    Options o;
    if (!Parse(&o, dbRunsSyntax, argc, argv))
        return 2;
    Nominal nominal;
    DbRunFilter filter;
    // The file is read before the database is opened, so a refused one ends with 2 whatever the
    // state of the database. Only its digest is used, to pick the runs; nominal itself is not
    // needed afterwards.
    if (!ReadNominalDigest(o, &nominal, &filter.nominalDigest))
        return 2;
    Db db;
    if (!CliDbOpen(target, 0, &db))
        return 1;
    // Options not given go into the filter as empty texts.
    filter.number = UnitText(o.unit);
    filter.since = o.sinceDate;
    filter.until = o.untilDate;
    filter.verdict = o.verdict ? o.verdict : "";
    std::vector<DbRun> runs;
    std::string error;
    if (!DbReadRuns(&db, filter, &runs, &error)) {
        CliTell("%s\n", error.c_str());
        return 1;
    }
    PrintTable(RunsTable(runs), o.format);
    return 0;
}

int CliDbStats(const char* target, int argc, char** argv)
{
    Options o;
    if (!Parse(&o, dbStatsSyntax, argc, argv))
        return 2;
    Nominal nominal;
    std::string digest;
    if (!ReadNominalDigest(o, &nominal, &digest))
        return 2;
    Db db;
    if (!CliDbOpen(target, 0, &db))
        return 1;
    DbStats stats;
    std::string error;
    if (!DbReadStats(&db, digest, o.sinceDate, &stats, &error)) {
        CliTell("%s\n", error.c_str());
        return 1;
    }
    // Only a message: the command goes on, prints its output and returns 0, so a script still gets
    // valid JSON or CSV.
    if (stats.runs == 0)
        CliTell(_("%s: no run is assessed against %s (db assess --nominal %s assesses them)\n"), db.shown.c_str(),
                o.nominal, o.nominal);
    Table t{"cells", {"section", "row", "output", "count", "minimum", "median", "maximum", "out_of_band"}, {}};
    for (const DbCellStats& c : stats.cells) {
        // One buffer for each of the three numbers of a row. Value holds a std::string and so has
        // its own copy, which is why the buffers may end with each turn of the loop.
        char text[3][32];
        const int scale = AssessScale(static_cast<AssessSection>(c.section));
        // A cell without measurements gets null for its minimum, median and maximum, not 0, which
        // would read as a measured value. The count and the number out of band are printed in
        // either case.
        t.rows.push_back({Str(AssessSectionName(static_cast<AssessSection>(c.section))), Str(c.row), Str(c.output),
                          Num(c.count), c.count ? Value{AssessNumberText(text[0], c.minimum, scale), 1, 0} : Null(),
                          c.count ? Value{AssessNumberText(text[1], c.median, scale), 1, 0} : Null(),
                          c.count ? Value{AssessNumberText(text[2], c.maximum, scale), 1, 0} : Null(),
                          Num(c.outOfBand)});
    }
    // Both yields are out of the number of units, not of runs. If 10 units took 13 runs, with 8
    // passing at first and 9 in the end, it shows 8/10 and 9/10, and 13 only as the runs.
    char line[512];
    std::snprintf(line, sizeof line,
                  _("units %ld, first-pass yield %ld/%ld, final yield %ld/%ld (the last test of each unit), runs "
                    "%ld, passed %ld\n"),
                  stats.units, stats.firstPassed, stats.units, stats.lastPassed, stats.units, stats.runs,
                  stats.runsPassed);
    // JSON carries the counts as members beside the cells. The summary line is printed only below
    // the text table, because in CSV it would be read as one more row.
    if (o.format == FORMAT_JSON) {
        std::printf("{\"units\": %ld, \"firstPassed\": %ld, \"lastPassed\": %ld, \"runs\": %ld, \"runsPassed\": %ld, "
                    "%s}\n",
                    stats.units, stats.firstPassed, stats.lastPassed, stats.runs, stats.runsPassed,
                    TableJsonMember(t).c_str());
    } else {
        PrintTable(t, o.format);
        if (o.format == FORMAT_TABLE)
            std::fputs(line, stdout);
    }
    return 0;
}

int CliDbPlot(const char* target, int argc, char** argv)
{
    Options o;
    if (!Parse(&o, dbPlotSyntax, argc, argv))
        return 2;
    Nominal nominal;
    std::string digest;
    if (!ReadNominalDigest(o, &nominal, &digest))
        return 2;
    // Keeps -o from naming the nominal file, which would be overwritten by the picture. The check
    // comes before the database is opened and before anything is written.
    const char* const inputs[] = {o.nominal};
    if (!CliOutputIsNotInput(o.out, inputs, 1))
        return 2;
    Db db;
    if (!CliDbOpen(target, 0, &db))
        return 1;
    std::vector<DbRun> stored;
    std::vector<ReportRun> runs;
    // The digest is passed empty, so --nominal does not narrow the runs here: it only gives the
    // band to draw. The database is closed before the status is looked at, so that both outcomes
    // close it.
    const int status = UnitRuns(&db, o, std::string(), &stored, &runs);
    DbClose(&db);
    if (status)
        return status;
    return CliPlotRuns(runs, o.nominal ? &nominal : nullptr, o.out);
}

int CliDbProtocol(const char* target, int argc, char** argv)
{
    Options o;
    if (!Parse(&o, dbProtocolSyntax, argc, argv))
        return 2;
    Nominal nominal;
    std::string digest;
    if (!ReadNominalDigest(o, &nominal, &digest))
        return 2;
    const char* const inputs[] = {o.nominal};
    if (!CliOutputIsNotInput(o.out, inputs, 1))
        return 2;
    Db db;
    if (!CliDbOpen(target, 0, &db))
        return 1;
    std::vector<DbRun> stored;
    std::vector<ReportRun> runs;
    // As in db plot, the empty digest keeps runs that were assessed against another file or not at
    // all; --nominal is what they are judged by now. Only --run narrows them further.
    const int status = UnitRuns(&db, o, std::string(), &stored, &runs);
    DbClose(&db);
    if (status)
        return status;
    /* The pages name the file the latest run was read from, as protocol
     * names its archive. */
    const std::string source = DbBytesOf(stored.back().sourceFile.data(), stored.back().sourceFile.size());
    // Filled in by ProtocolWriteRuns and returned as the exit status, so it must keep to the
    // values the help of dbProtocolSyntax lists. A file that was not written returns 1 instead.
    int outcome = 0;
    const std::vector<ReportFlaw> none;
    if (!ProtocolWriteRuns(runs, 0, o.nominal ? &nominal : nullptr, ProtocolFileName(source.c_str()).c_str(), nullptr,
                           o.out, &none, &outcome)) {
        CliTellWriteFailed(o.out);
        return 1;
    }
    return outcome;
}

namespace {

/* runs.csv and cells.csv, written a row at a time as the database gives
 * them (a shop's database is not held whole). */
struct CellsCsv {
    FILE* f;
    // Turns 0 at the first failed write and stays 0. WriteCsvRows uses it to tell a failed write
    // from a failed reading of the database.
    int ok;
    std::string row;
};

// The callback for DbEachRun, with the CellsCsv as its context. It returns ok, so a failed write
// is passed back to the reading as 0.
int AddRun(void* context, DbRun* run)
{
    CellsCsv* c = static_cast<CellsCsv*>(context);
    c->row = CsvRow(RunRow(*run));
    c->ok = c->ok && WriteFilePut(c->f, c->row.data(), c->row.size());
    return c->ok;
}

/* DIR/name from its header and the rows of each (DbEachRun, DbEachCell):
 * 1 written, 0 after a message. */
template <typename Each>
int WriteCsvRows(Db* db, const std::string& dir, const char* name, const std::string& header,
                 Each each)
{
    const std::string path = dir + "/" + name;
    CellsCsv rows{WriteFileOpen(path.c_str()), 1, std::string()};
    if (!rows.f) {
        CliTellWriteFailed(path.c_str());
        return 0;
    }
    std::string error;
    rows.ok = WriteFilePut(rows.f, header.data(), header.size());
    // When the header could not be written, each is not called and read is 0.
    const int read = rows.ok && each(&rows, &error);
    // Called after a failure as well, with 0 as its last argument, so that the opened file is
    // finished on either path.
    if (!WriteFileCommit(rows.f, path.c_str(), rows.ok && read)) {
        // Only rows.ok with read 0 means that the database failed, and only then does error hold
        // the reason. If a row could not be written both are 0, and if the commit failed both are
        // 1; these two are told as a failed write.
        if (rows.ok && !read)
            CliTell(_("%s; %s not written\n"), error.c_str(), path.c_str());
        else
            CliTellWriteFailed(path.c_str());
        return 0;
    }
    // Printed only after the commit, so stdout lists just the files that were completed.
    std::printf("%s\n", path.c_str());
    return 1;
}

// The callback for DbEachCell. The order of the fields must match the header text in CliDbExport.
// The value is the stored whole number, not scaled as db stats does it, and a cell without one
// leaves the last field empty, which keeps it apart from a value of 0.
int AddCell(void* context, int64_t runId, int section, int64_t position, int64_t frequency, const char* name,
            const char* output, int hasValue, int64_t value)
{
    CellsCsv* c = static_cast<CellsCsv*>(context);
    c->row = std::to_string(runId) + "," + AssessSectionName(static_cast<AssessSection>(section)) + "," +
             std::to_string(position) + "," + std::to_string(frequency) + "," + CsvField(name) + "," +
             CsvField(output) + "," + (hasValue ? std::to_string(value) : std::string()) + "\r\n";
    c->ok = c->ok && WriteFilePut(c->f, c->row.data(), c->row.size());
    return c->ok;
}

// For a text already complete in memory, as the units are. The longer tables go through
// WriteCsvRows.
int WriteCsv(const std::string& dir, const char* name, const std::string& text)
{
    const std::string path = dir + "/" + name;
    if (!WriteFileWhole(path.c_str(), text.data(), text.size())) {
        CliTellWriteFailed(path.c_str());
        return 0;
    }
    std::printf("%s\n", path.c_str());
    return 1;
}

}  // namespace

int CliDbExport(const char* target, int argc, char** argv)
{
    Options o;
    if (!Parse(&o, dbExportSyntax, argc, argv))
        return 2;
    struct stat st;
    // A missing folder is made, an existing path must be a folder. mkdir makes only the last part
    // of the path, so a missing parent folder is an error. This happens before the database is
    // opened, so a new folder stays behind, empty, if opening fails.
    if (stat(o.csvDir, &st) != 0 ? mkdir(o.csvDir, 0777) != 0 : !S_ISDIR(st.st_mode)) {
        CliTell(_("'%s' is not a folder and cannot be made one: %s\n"), o.csvDir, std::strerror(errno ? errno : ENOTDIR));
        return 1;
    }
    Db db;
    if (!CliDbOpen(target, 0, &db))
        return 1;
    std::vector<DbUnit> units;
    std::string error;
    if (!DbReadUnits(&db, &units, &error)) {
        CliTell("%s\n", error.c_str());
        return 1;
    }
    // Options at their defaults filter nothing, so units.csv gets every unit read, and with due 0
    // no due column.
    Options all;
    const std::string dir = o.csvDir;
    // Taken from a table without rows, so the header follows the column names in RunsTable and
    // need not be kept in step by hand.
    const std::string runsHeader = TableCsv(RunsTable(std::vector<DbRun>()));
    // The files are written in this order and the first failure skips the rest, since && does not
    // evaluate what follows.
    const int ok =
        WriteCsv(dir, "units.csv", TableCsv(UnitsTable(units, all, 0))) &&
        WriteCsvRows(&db, dir, "runs.csv", runsHeader,
                     [&](CellsCsv* rows, std::string* why) { return DbEachRun(&db, DbRunFilter(), AddRun, rows, why); }) &&
        WriteCsvRows(&db, dir, "cells.csv", "run_id,section,position,frequency,name,output,value\r\n",
                     [&](CellsCsv* rows, std::string* why) { return DbEachCell(&db, AddCell, rows, why); });
    return ok ? 0 : 1;
}
