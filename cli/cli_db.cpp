/* cli_db.cpp: telvbench db [--db TARGET] COMMAND - the results database
 * (db/db.h): the target, import, assess, and run --db. The queries, the
 * pictures and the export are in cli_db_query.cpp.
 *
 * Exit status: 0 done; 1 the database could not be opened, reached or
 * written (its target and the reason on stderr; nothing of the file being
 * stored is left), or an output file could not be written; 2 bad
 * arguments or a refused input (a file or folder that cannot be read, a
 * file that is not reports: the other files are imported all the same).
 */
#include "cli/cli_db.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/cli.h"
#include "intl/intl.h"
#include "cli/cli_options.h"
#include "cli/cli_verdict_print.h"
#include "db/db.h"
#include "report/report_runs.h"
#include "verdict/assess.h"
#include "verdict/nominal_file.h"

// Carries out the db command: takes --db and its target out of the words, finds the sub-command in
// a table and hands it the rest. Import gathers files, reads each into runs with their texts, and
// gives both to DbStoreRuns; assess reads stored runs back in pages and sends them through that
// same call with a nominal file. Opening the target, reading a date and reading a nominal file
// with its digest are shared helpers, and run --db uses them to store a single fresh run. A
// refused input is noted in the status and the work goes on, while a database error ends it.
const char cliDbHelp[] =
    N_("usage: telvbench db [--db TARGET] COMMAND [options]\n"
    "\n"
    "The results database: every run of every bench, built from the archives\n"
    "and from run --db, never in their place (docs/database.md).\n"
    "\n"
    "TARGET: a file path (SQLite), or a PostgreSQL connection string\n"
    "(postgresql://... or host=... dbname=...). Default: TELVBENCH_DB, else\n"
    "$XDG_DATA_HOME/telvbench/results.sqlite (~/.local/share/... without it),\n"
    "made on first use.\n"
    "\n"
    "commands:\n"
    "  import [--nominal TYPE.ini] [--bench NAME] FILE|DIR...\n"
    "                 store the runs of last-report files and archives (a\n"
    "                 folder: its telv-* files and the *.txt that are reports,\n"
    "                 recursively); each run once, one transaction per file\n"
    "  assess --nominal TYPE.ini [--unit N]\n"
    "                 store each run's assessment against a nominal file\n"
    "  units [--type T] [--verdict V] [--since DATE] [--due DAYS]\n"
    "                 one line a unit (V: pass, fail, incomplete, none)\n"
    "  runs [--unit N] [--since DATE] [--until DATE] [--verdict V] [--nominal TYPE.ini]\n"
    "                 one line a run\n"
    "  stats --nominal TYPE.ini [--since DATE]\n"
    "                 per cell: count, minimum, median, maximum, out of band;\n"
    "                 the first-pass and the final yield\n"
    "  plot --unit N [--nominal TYPE.ini] -o OUT.svg\n"
    "                 the unit's characteristic or drift view, as plot draws it\n"
    "  protocol --unit N [--run K] [--nominal TYPE.ini] -o OUT.html\n"
    "                 the protocol of the unit's runs (or of run K), as protocol\n"
    "  export --csv DIR\n"
    "                 units.csv, runs.csv and cells.csv for a spreadsheet\n"
    "  pages -o DIR [--nominal TYPE.ini]... [--due DAYS]\n"
    "                 the shop's pages: every unit, its runs, drift and\n"
    "                 protocols, each type's spread (as telvbench pages)\n"
    "\n"
    "units, runs and stats print a table, or with --json / --csv. DATE:\n"
    "yyyy-mm-dd or dd.mm.yyyy.\n"
    "\n"
    "Exit status: 0 done, 1 the database could not be opened, reached or\n"
    "written (the target and the reason; nothing half-stored) or a file not\n"
    "written, 2 bad arguments or a refused input file (the others imported).\n"
    "\n"
    "examples:\n"
    "  telvbench db import /srv/bench/archives\n"
    "  telvbench db --db 'host=db.shop dbname=telv' units --due 365\n");

namespace {
/* The syntax of the sub-command the arguments name, for its --help. */
const CliSyntax* SubSyntax(int argc, char** argv);
}  // namespace

// No options are listed, as CliDb parses --db separately. SubSyntax is declared ahead because its
// table names handlers that are defined further down.
const CliSyntax dbSyntax = {cliDbHelp, nullptr, 0, 0, "", 0, nullptr, nullptr, nullptr, SubSyntax};

namespace {

void Usage(void)
{
    std::fputs(_("usage: telvbench db [--db TARGET] import|assess|units|runs|stats|plot|protocol|export|pages ...\n"
               "  telvbench db --help   describes them, telvbench db NAME --help each\n"),
               stderr);
}

/* mkdir -p of the folders above path. */
int MakeParents(const std::string& path)
{
    // The search starts at 1 so that the leading slash of an absolute path does not yield an empty
    // name. For /home/u/data/x.sqlite it makes /home, /home/u and /home/u/data; the last part has
    // no slash after it and is left to the database.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        // A folder that already exists is the normal case. On any other failure errno is left for
        // the message in CliDbOpen.
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return 0;
    }
    return 1;
}

/* ---------------------------------------------------------------------------
 * The progress bar (a terminal only) and the kill of the tests
 * ------------------------------------------------------------------------- */

struct Progress {
    int shown = 0;         /* stderr is a terminal */
    // file counts the files finished, including those refused or passed over, so it reaches files
    // at the end.
    size_t files = 0, file = 0;
    long runs = 0;         /* stored so far */
    long killAfter = 0;    /* TELVBENCH_DB_KILL_AFTER */
};

// Redraws the bar over itself: the carriage return goes back to the start of the line and no line
// end is written.
void Draw(const Progress& p)
{
    if (!p.shown)
        return;
    const int width = 30;
    // Multiplying first keeps the fraction in whole numbers: 3 of 12 files give 30 * 3 / 12 = 7
    // marks. With no files the bar is full, which also avoids a division by zero.
    const int done = p.files ? static_cast<int>(width * p.file / p.files) : width;
    std::fputc('\r', stderr);
    // The precision cuts the row of marks to done, and the empty text padded to width - done fills
    // the remainder. The row must be at least width long, so change the two together.
    std::fprintf(stderr, _("[%.*s%*s] files %zu/%zu, runs %ld"), done, "##############################",
                 width - done, "", p.file, p.files, p.runs);
    std::fflush(stderr);
}

// DbStoreRuns is given this function with the Progress as its context; each call counts one run.
void OnStored(void* context)
{
    Progress* p = static_cast<Progress*>(context);
    p->runs++;
    /* For the tests only: a kill in the middle of a file's transaction,
     * after a known count of runs (docs/database.md). */
    if (p->killAfter && p->runs == p->killAfter)
        std::raise(SIGKILL);
    // Drawing at each run would be slow, and waiting for the end of the file would leave a large
    // archive without a sign of life.
    if (p->runs % 256 == 0)
        Draw(*p);
}

/* ---------------------------------------------------------------------------
 * The files an import takes
 * ------------------------------------------------------------------------- */

struct ImportFile {
    std::string path;
    // A telv-* file that Walk finds is marked 1 as well, so only a *.txt without that prefix gets
    // 0 and may be passed over in silence.
    int named;   /* 1 given by name (refused when it is not reports), 0 found in a folder */
};

// Only the name is lowered, so prefix must be given in lower case. A name shorter than the prefix
// ends the comparison at its terminating zero and does not match.
int HasPrefix(const char* name, const char* prefix)
{
    for (; *prefix; prefix++, name++)
        if (std::tolower(static_cast<unsigned char>(*name)) != *prefix)
            return 0;
    return 1;
}

int IsTxt(const char* name)
{
    const size_t n = std::strlen(name);
    // The length must exceed 4, so a file called just ".txt" does not count, while "a.TXT" does.
    return n > 4 && HasPrefix(name + n - 4, ".txt");
}

/* A folder's files, recursively, in the order of their names. */
int Walk(const std::string& folder, std::vector<ImportFile>* out)
{
    // Returns 0 when this folder or one below it could not be opened; the files found elsewhere
    // are still in out, and the caller turns the 0 into status 2.
    DIR* d = opendir(folder.c_str());
    if (!d) {
        CliTell(_("cannot open the folder '%s': %s\n"), folder.c_str(), std::strerror(errno));
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    // The names are copied and the folder closed before going deeper, so a deep tree does not hold
    // one open handle per level. readdir promises no order, hence the sort.
    closedir(d);
    std::sort(names.begin(), names.end());
    int ok = 1;
    for (const std::string& name : names) {
        // "archives" and "archives/" give the same paths.
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat st;
        // lstat does not follow links: a symbolic link inside a folder is neither a folder nor a
        // regular file here and is left out, which also keeps a link to a parent from making the
        // walk endless. An entry that has vanished since the listing is passed over.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ok = Walk(path, out) && ok;
        else if (S_ISREG(st.st_mode) && (HasPrefix(name.c_str(), "telv-") || IsTxt(name.c_str())))
            out->push_back(ImportFile{path, HasPrefix(name.c_str(), "telv-")});
    }
    return ok;
}

/* Reads one file for import: 1 with its runs and their texts (taken in
 * the same reading, from the bytes each run was read from); 0 not stored
 * (told when told is 1). */
int ReadForImport(const ImportFile& file, std::vector<ReportRun>* runs, std::vector<std::string>* texts,
                  long* skipped, int* refused)
{
    std::vector<ReportFlaw> flaws;
    std::string error;
    const char* path = file.path.c_str();
    // A return of 0 has two meanings, told apart by *refused: set, the file counts as a refused
    // input; left as it was, the file was just not reports and the caller counts it as passed
    // over.
    switch (ReportReadFile(path, runs, &flaws, &error, texts)) {
    case REPORT_CANNOT_OPEN:
        CliTell(_("cannot open '%s': %s\n"), path, error.c_str());
        *refused = 1;
        return 0;
    case REPORT_NOT_REGULAR:
        CliTell(_("'%s' is not a regular file (a FIFO, a device or a folder)\n"), path);
        *refused = 1;
        return 0;
    case REPORT_CANNOT_READ:
        CliTell(_("cannot read '%s': %s\n"), path, ReportReasonTold(error).c_str());
        *refused = 1;
        return 0;
    case REPORT_REFUSED:
        /* A *.txt of the folder that is not reports is passed over. */
        if (file.named) {
            CliTell(_("%s: not reports (%s); nothing of it stored\n"), path, ReportReasonTold(error).c_str());
            *refused = 1;
        }
        return 0;
    case REPORT_READ:
        break;
    }
    CliTellFlaws(path, flaws);
    long skips = 0;
    // Not every flaw loses a report, so only the kinds that ReportFlawSkips counts are summed.
    for (const ReportFlaw& f : flaws)
        skips += ReportFlawSkips(f.kind);
    if (skips)
        CliTell(_("%s: %ld report(s) skipped, %zu read\n"), path, skips, runs->size());
    *skipped += skips;
    // A file with some reports skipped is still a success: the runs that could be read are stored.
    return 1;
}

}  // namespace

/* ---------------------------------------------------------------------------
 * The target
 * ------------------------------------------------------------------------- */

std::string CliDbTarget(const char* given, int* isDefault)
{
    *isDefault = 0;
    if (given)
        return given;
    const char* env = std::getenv("TELVBENCH_DB");
    // A variable set to nothing is treated as not set.
    if (env && *env)
        return env;
    *isDefault = 1;
    // Only an absolute XDG_DATA_HOME is taken, as the XDG rules ask; a relative one falls through
    // to HOME.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/')
        return std::string(data) + "/telvbench/results.sqlite";
    const char* home = std::getenv("HOME");
    // Without HOME the path is relative to the current folder.
    return std::string(home && *home ? home : ".") + "/.local/share/telvbench/results.sqlite";
}

// Opens the target for a sub-command. With create 0 a missing SQLite file is an error, so a query
// or an assess does not leave an empty database behind. On 0 the reason has been told and db is
// not to be used.
int CliDbOpen(const char* given, int create, Db* db)
{
    int isDefault = 0;
    const std::string target = CliDbTarget(given, &isDefault);
    const int sqlite = !DbTargetIsPostgres(target.c_str());
    struct stat st;
    // stat can only answer for a file. A PostgreSQL target counts as existing, which skips the
    // messages and folders meant for a new file and leaves the answer to DbOpen.
    const int exists = !sqlite || stat(target.c_str(), &st) == 0;
    if (!exists && !create) {
        CliTell(_("%s: no database there (db import makes it)\n"), target.c_str());
        return 0;
    }
    // Folders are made for the default place only; a path the user gave is opened as it is, so a
    // mistyped folder is not created.
    if (!exists && isDefault && !MakeParents(target)) {
        CliTell(_("%s: its folder cannot be made: %s\n"), target.c_str(), std::strerror(errno));
        return 0;
    }
    std::string error;
    if (DbOpen(target.c_str(), create, db, &error) != DB_OPENED) {
        CliTell("%s\n", error.c_str());
        return 0;
    }
    // exists was taken before the opening, which may have made the file.
    if (!exists)
        CliTell(_("the results database %s is made (first use)\n"), target.c_str());
    return 1;
}

// Brings both accepted forms to yyyy-mm-dd, where the order of the texts is the order of the
// dates. It checks the form, digits and separators, and leaves out untouched when it returns 0.
int CliDbDate(const char* text, std::string* out)
{
    auto Digits = [](const char* p, int n) {
        for (int i = 0; i < n; i++)
            if (p[i] < '0' || p[i] > '9')
                return 0;
        return 1;
    };
    // Must come first: the fixed offsets below rely on ten characters being there.
    if (std::strlen(text) != 10)
        return 0;
    if (Digits(text, 4) && text[4] == '-' && Digits(text + 5, 2) && text[7] == '-' && Digits(text + 8, 2)) {
        *out = text;
        return 1;
    }
    // 05.03.2024 becomes 2024-03-05.
    if (Digits(text, 2) && text[2] == '.' && Digits(text + 3, 2) && text[5] == '.' && Digits(text + 6, 4)) {
        *out = std::string(text + 6, 4) + "-" + std::string(text + 3, 2) + "-" + std::string(text, 2);
        return 1;
    }
    return 0;
}

int CliDbReadNominal(const char* path, Nominal* nominal, std::string* digest)
{
    std::string error;
    if (!NominalReadFile(path, nominal, &error)) {
        // The error text is prepared for the terminal, so the character set of the user's locale
        // is taken up before it is formed.
        std::setlocale(LC_CTYPE, "");
        CliTell("%s\n", NominalErrorForTerminal(*nominal, error, path).c_str());
        return 0;
    }
    /* The digest of the text the reader has just read (a small file). */
    FILE* f = std::fopen(path, "rb");
    // The digest is of the file's raw bytes, not of the parsed values, so a change in a comment or
    // in spacing gives a different text to digest.
    std::string text;
    char block[4096];
    size_t got;
    while (f && (got = std::fread(block, 1, sizeof block, f)) > 0)
        text.append(block, got);
    // Covers both a file that did not open and one that failed while being read; f must be closed
    // in the second case only.
    if (!f || std::ferror(f)) {
        CliTell(_("cannot read '%s': %s\n"), path, std::strerror(errno));
        if (f)
            std::fclose(f);
        return 0;
    }
    std::fclose(f);
    *digest = DbNominalDigest(text.data(), text.size());
    return 1;
}

// The parse step shared by the sub-commands: after a failure it adds the usage line, and the
// caller returns 2.
int CliDbParse(const CliSyntax& syntax, int argc, char** argv, void* into, std::vector<const char*>* operands)
{
    // A command without operands passes null, but CliParse still needs a list to write to.
    std::vector<const char*> none;
    if (CliParse(syntax, argc, argv, into, operands ? operands : &none))
        return 1;
    CliTellUsage(syntax);
    return 0;
}

/* ---------------------------------------------------------------------------
 * db import
 * ------------------------------------------------------------------------- */

namespace {

// The option table reaches these members by their offsets, so renaming or retyping one concerns
// dbImportOptions too. A member stays null when its option is not given, which is why the struct
// starts zeroed.
struct ImportArgs {
    const char* nominal;
    const char* bench;
};

const CliOption dbImportOptions[] = {
    {"--nominal", "TYPE.ini", offsetof(ImportArgs, nominal),
     N_("store each run's assessment against TYPE.ini too")},
    {"--bench", "NAME", offsetof(ImportArgs, bench),
     N_("the bench the files come from")},
};

const CliSyntax dbImportSyntax = {
    N_("usage: telvbench db import [--nominal TYPE.ini] [--bench NAME] FILE|DIR...\n"
    "\n"
    "Stores the runs of last-report files and archives (a folder: its telv-*\n"
    "files and the *.txt that are reports, recursively); each run once, one\n"
    "transaction per file.\n"
    "\n"),
    dbImportOptions, static_cast<int>(sizeof dbImportOptions / sizeof dbImportOptions[0]), 23,
    N_("\n"
    "Exit status: 0 done, 1 the database not opened or written (nothing of the\n"
    "file half-stored), 2 bad arguments or a refused file (the others stored).\n"),
    -1, nullptr, N_("file or folder")};

/* The files of the inputs (a folder walked); *status 2 when one of them
 * cannot be opened (told). */
std::vector<ImportFile> ImportFiles(const std::vector<const char*>& inputs, int* status)
{
    std::vector<ImportFile> files;
    for (const char* input : inputs) {
        struct stat st;
        // stat follows links here, unlike the walk: a link the user names is taken for what it
        // points to.
        if (stat(input, &st) != 0) {
            CliTell(_("cannot open '%s': %s\n"), input, std::strerror(errno));
            *status = 2;
        } else if (S_ISDIR(st.st_mode)) {
            if (!Walk(input, &files))
                *status = 2;
        } else {
            // A FIFO or a device also gets here and is refused when ReadForImport reads it.
            files.push_back(ImportFile{input, 1});
        }
    }
    return files;
}

/* What an import has counted, as it ends with. */
struct ImportCounts {
    // passedOver counts files; the others count runs or reports.
    long read = 0, added = 0, already = 0, skipped = 0, passedOver = 0;
};

/* Stores the runs of the files, one transaction each. Returns 1, or 0
 * after the message of a database that could not be written. */
int StoreFiles(Db* db, const std::vector<ImportFile>& files, const char* bench, const Nominal* nominal,
               const std::string& nominalDigest, ImportCounts* counts, int* status)
{
    Progress progress;
    // With stderr sent to a file or a pipe no bar is drawn, and no control characters get into the
    // log.
    progress.shown = isatty(STDERR_FILENO);
    progress.files = files.size();
    const char* kill = std::getenv("TELVBENCH_DB_KILL_AFTER");
    // Unset or not a number gives 0, which turns the kill off.
    progress.killAfter = kill ? std::atol(kill) : 0;
    DbRunSource source;
    source.bench = bench ? bench : "";
    for (const ImportFile& file : files) {
        std::vector<ReportRun> runs;
        std::vector<std::string> texts;
        int refused = 0;
        // Clears the bar first, so that a message about the next file starts on an empty line.
        if (progress.shown)
            std::fputs("\r\033[K", stderr);
        if (ReadForImport(file, &runs, &texts, &counts->skipped, &refused)) {
            counts->read += static_cast<long>(runs.size());
            /* The source as a path that names it from anywhere. */
            char* absolute = realpath(file.path.c_str(), nullptr);
            // realpath gives null when it cannot resolve the path; the path as given is stored
            // then. Its result is allocated with malloc, and free accepts the null as well.
            source.file = absolute ? absolute : file.path;
            std::free(absolute);
            source.line = 1;
            std::string error;
            if (!DbStoreRuns(db, runs, texts, source, nominal, nominalDigest, &counts->added, &counts->already,
                             OnStored, &progress, &error)) {
                if (progress.shown)
                    std::fputs("\r\033[K", stderr);
                CliTell("%s: %s\n", file.path.c_str(), error.c_str());
                // Stops at the first database error. Files stored before it keep their runs, each
                // having had its own transaction.
                return 0;
            }
        } else if (refused) {
            *status = 2;
        } else {
            counts->passedOver++;
        }
        progress.file++;
        Draw(progress);
    }
    if (progress.shown)
        std::fputs("\r\033[K", stderr);
    return 1;
}

// The order of the steps matters: arguments and nominal file are checked and the inputs gathered
// before the database is opened, so a bad option or nominal file does not create one.
int Import(const char* target, int argc, char** argv)
{
    ImportArgs args = {};
    std::vector<const char*> inputs;
    if (!CliDbParse(dbImportSyntax, argc, argv, &args, &inputs))
        return 2;
    Nominal nominal;
    std::string nominalDigest;
    if (args.nominal && !CliDbReadNominal(args.nominal, &nominal, &nominalDigest))
        return 2;
    int status = 0;
    const std::vector<ImportFile> files = ImportFiles(inputs, &status);
    Db db;
    if (!CliDbOpen(target, 1, &db))
        return 1;
    ImportCounts n;
    // A null nominal means the runs are stored without an assessment.
    const int stored =
        StoreFiles(&db, files, args.bench, args.nominal ? &nominal : nullptr, nominalDigest, &n, &status);
    DbClose(&db);
    // A database error gives 1 even when an input was refused before; otherwise the 2 set by a
    // refused input stays, though the other files are stored.
    if (!stored)
        return 1;
    std::printf(_("%zu file(s), %ld run(s) read, %ld new, %ld already there, %ld skipped"), files.size(), n.read,
                n.added, n.already, n.skipped);
    if (n.passedOver)
        std::printf(_(", %ld file(s) not reports passed over"), n.passedOver);
    std::printf("\n");
    return status;
}

/* ---------------------------------------------------------------------------
 * db assess
 * ------------------------------------------------------------------------- */

struct AssessArgs {
    const char* nominal;
    const char* unit;
};

const CliOption dbAssessOptions[] = {
    {"--nominal", "TYPE.ini", offsetof(AssessArgs, nominal),
     N_("the nominal file the runs are assessed against")},
    {"--unit", "N", offsetof(AssessArgs, unit),
     N_("only the runs of unit N")},
};

const CliSyntax dbAssessSyntax = {
    N_("usage: telvbench db assess --nominal TYPE.ini [--unit N]\n"
    "\n"
    "Stores each stored run's assessment against a nominal file (a run keeps\n"
    "one per nominal file), and counts the verdicts.\n"
    "\n"),
    dbAssessOptions, static_cast<int>(sizeof dbAssessOptions / sizeof dbAssessOptions[0]), 23,
    N_("\n"
    "Exit status: 0 done, 1 the database not opened, read or written, 2 bad\n"
    "arguments or a refused nominal file.\n"),
    0, nullptr, nullptr, "--nominal"};

/* Each stored run (of unit, when not empty) assessed against nominal and
 * stored again with its assessment, a thousand at a time in the order of
 * their ids, each thousand in one transaction as an import with --nominal
 * stores them. Returns 1 with the count of each verdict and the total, or
 * 0 after the message. */
int AssessStored(Db* db, const char* unit, const Nominal& nominal, const std::string& digest, long counts[4],
                 long* total)
{
    DbRunFilter filter;
    filter.number = unit ? unit : "";
    // The runs are read again from their stored report text, so only those that have one can be
    // assessed.
    filter.withReport = 1;
    filter.limit = 1000;
    std::vector<DbRun> stored;
    std::vector<ReportRun> runs;
    std::vector<std::string> texts;
    std::string error;
    long added = 0, already = 0;
    for (;;) {
        if (!DbReadRuns(db, filter, &stored, &error)) {
            CliTell("%s\n", error.c_str());
            return 0;
        }
        // The one way out with success. 2500 runs are read as 1000, 1000 and 500, and the fourth,
        // empty page ends the loop.
        if (stored.empty())
            return 1;
        // The next page starts after the last id seen. Without this the loop would read the same
        // thousand again and not end.
        filter.afterId = stored.back().id;
        if (!DbReportRuns(stored, &runs, &error)) {
            CliTell(_("%s: the runs from id %lld: %s\n"), db->shown.c_str(), static_cast<long long>(stored.front().id),
                    error.c_str());
            return 0;
        }
        texts.clear();
        // runs[i] must be the run of stored[i]: the text sent back to the database is taken by the
        // same index.
        for (size_t i = 0; i < runs.size(); i++) {
            // This assessment serves only the counting; DbStoreRuns gets the nominal file and its
            // digest for the one it stores.
            AssessRun a;
            AssessReport(nominal, runs[i], &a);
            counts[a.verdict]++;
            texts.push_back(stored[i].report);
        }
        DbRunSource source;
        // added and already are needed by the call but not reported, and there is no progress to
        // show, hence the two nulls.
        if (!DbStoreRuns(db, runs, texts, source, &nominal, digest, &added, &already, nullptr, nullptr, &error)) {
            CliTell("%s\n", error.c_str());
            return 0;
        }
        *total += static_cast<long>(runs.size());
    }
}

int Assess(const char* target, int argc, char** argv)
{
    AssessArgs args = {};
    if (!CliDbParse(dbAssessSyntax, argc, argv, &args, nullptr))
        return 2;
    Nominal nominal;
    std::string digest;
    if (!CliDbReadNominal(args.nominal, &nominal, &digest))
        return 2;
    Db db;
    // create is 0: with no database there are no runs to assess.
    if (!CliDbOpen(target, 0, &db))
        return 1;
    // The verdict is the index into counts, so the array must have a place for each verdict value.
    // Three of the four are printed, and the total can be larger than their sum.
    long total = 0, counts[4] = {0, 0, 0, 0};
    const int assessed = AssessStored(&db, args.unit, nominal, digest, counts, &total);
    DbClose(&db);
    if (!assessed)
        return 1;
    std::printf(_("%ld run(s) assessed against %s: %ld pass, %ld fail, %ld incomplete\n"), total, args.nominal,
                counts[ASSESS_PASS], counts[ASSESS_FAIL], counts[ASSESS_INCOMPLETE]);
    return 0;
}

}  // namespace

/* ---------------------------------------------------------------------------
 * telvbench db
 * ------------------------------------------------------------------------- */

namespace {

/* --db TARGET, wherever it stands, read by the one parser. */
struct DbArgs {
    const char* target;
};

const CliOption dbOptions[] = {
    {"--db", "TARGET", offsetof(DbArgs, target), nullptr},
};

// Used only on the words CliDb has set apart, so it has no help text or operands of its own.
const CliSyntax dbTargetSyntax = {"", dbOptions, 1, 0, "", 0, nullptr};

struct SubCommand {
    const char* name;
    // target is null when --db was not given, and argv starts after the sub-command's name.
    int (*run)(const char* target, int argc, char** argv);
    const CliSyntax* syntax;
};

// Both the dispatch in CliDb and the help in SubSyntax read this table. A new command needs a row
// here, and a mention in Usage and cliDbHelp.
const SubCommand subCommands[] = {
    {"import", Import, &dbImportSyntax},
    {"assess", Assess, &dbAssessSyntax},
    {"units", CliDbUnits, &dbUnitsSyntax},
    {"runs", CliDbRuns, &dbRunsSyntax},
    {"stats", CliDbStats, &dbStatsSyntax},
    {"plot", CliDbPlot, &dbPlotSyntax},
    {"protocol", CliDbProtocol, &dbProtocolSyntax},
    {"export", CliDbExport, &dbExportSyntax},
    {"pages", CliDbPages, &dbPagesSyntax},
};

/* The sub-command the arguments name (the first word that is no --db nor
 * its value), for `telvbench db NAME --help`. */
const CliSyntax* SubSyntax(int argc, char** argv)
{
    // The first word that is not --db or its value decides: "--db x import --help" finds import,
    // while "--help import" stops at --help and returns null.
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--db") == 0) {
            i++;
            continue;
        }
        for (const SubCommand& sub : subCommands)
            if (std::strcmp(argv[i], sub.name) == 0)
                return sub.syntax;
        return nullptr;
    }
    return nullptr;
}

}  // namespace

int CliDb(int argc, char** argv)
{
    /* --db and its value (or the word after it) taken out of the rest. */
    std::vector<char*> given, rest;
    // "import --db x.sqlite a.txt" is split into --db x.sqlite and import a.txt, so the target may
    // stand before or after the name.
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--db") != 0) {
            rest.push_back(argv[i]);
            continue;
        }
        given.push_back(argv[i]);
        // A --db at the very end goes alone to the parser, which has to deal with the absent
        // value.
        if (i + 1 < argc)
            given.push_back(argv[++i]);
    }
    DbArgs args = {};
    std::vector<const char*> none;
    if (!CliParse(dbTargetSyntax, static_cast<int>(given.size()), given.data(), &args, &none))
        return 2;
    if (rest.empty()) {
        Usage();
        return 2;
    }
    const char* name = rest[0];
    for (const SubCommand& sub : subCommands) {
        if (std::strcmp(name, sub.name) != 0)
            continue;
        /* Its messages say "telvbench db NAME: ...". */
        static std::string command;
        // Static, so that the text behind the pointer given to CliSetCommand is still there for
        // messages after this block.
        command = std::string("db ") + name;
        CliSetCommand(command.c_str());
        return sub.run(args.target, static_cast<int>(rest.size()) - 1, rest.data() + 1);
    }
    CliTell(_("unknown command '%s'\n"), name);
    Usage();
    return 2;
}

/* ---------------------------------------------------------------------------
 * run --db
 * ------------------------------------------------------------------------- */

int CliDbTakeRunOption(int* argc, char** argv, CliDbRunOption* option)
{
    // Closes the gaps in argv in place. out does not run ahead of i, so no word is overwritten
    // before it is read; *argc is shortened only on success.
    int out = 0;
    for (int i = 0; i < *argc; i++) {
        if (std::strcmp(argv[i], "--db") != 0) {
            argv[out++] = argv[i];
            continue;
        }
        if (option->given) {
            CliTell(_("--db given twice\n"));
            return 0;
        }
        option->given = 1;
        // The target is optional: a word starting with '-' is taken as the next option, and the
        // target is then left as the caller set it. Any other word after --db is taken as the
        // target, so a recording's name must not follow a bare --db.
        if (i + 1 < *argc && argv[i + 1][0] != '-')
            option->target = argv[++i];
    }
    *argc = out;
    return 1;
}

int CliDbStoreRun(const CliDbRunOption& option, const char* text, size_t size, const char* source,
                  const Nominal* nominal, const char* nominalPath)
{
    std::vector<ReportRun> runs;
    std::string error;
    // Reads the report back with the reader an import uses, so what is stored matches what a later
    // import would read. Anything but exactly one run is refused.
    if (!ReportReadText(text, size, &runs, nullptr, &error) || runs.size() != 1) {
        CliTell(_("--db: the run's report does not read back (%s); not stored\n"), ReportReasonTold(error).c_str());
        return 0;
    }
    std::string digest;
    // The file is read again because the digest is needed with it. The caller's nominal only tells
    // whether there is one; the run is assessed against this fresh copy.
    Nominal read;
    if (nominal && !CliDbReadNominal(nominalPath, &read, &digest))
        return 0;
    Db db;
    if (!CliDbOpen(option.target, 1, &db)) {
        CliTell(_("--db: the run is not stored (its report is written; db import stores it later)\n"));
        return 0;
    }
    DbRunSource from;
    from.file = source ? source : "";
    from.line = 0;
    /* The bench is this machine, by its host name. */
    char host[256] = "";
    // One byte less than the buffer, which starts zeroed: a host name cut short still ends with a
    // zero. If the call fails, the bench stays as the source had it.
    if (gethostname(host, sizeof host - 1) == 0)
        from.bench = host;
    long added = 0, already = 0;
    // One text for the one run, as DbStoreRuns takes the two lists side by side.
    const int ok = DbStoreRuns(&db, runs, std::vector<std::string>{std::string(text, size)}, from,
                               nominal ? &read : nullptr, digest, &added, &already, nullptr, nullptr, &error);
    // Closed before the result is looked at, so both outcomes release the database.
    DbClose(&db);
    if (!ok) {
        CliTell(_("--db: %s (its report is written; db import stores it later)\n"), error.c_str());
        return 0;
    }
    return 1;
}
