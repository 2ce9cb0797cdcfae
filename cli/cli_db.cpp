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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_options.h"
#include "intl/intl.h"
#include "cli/cli_verdict_print.h"
#include "db/db.h"
#include "report/report_runs.h"
#include "verdict/assess.h"
#include "verdict/nominal_file.h"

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

const CliSyntax dbSyntax = {cliDbHelp, nullptr, 0, 0, "", 0, nullptr};

namespace {

void Usage(void)
{
    std::fputs(_("usage: telvbench db [--db TARGET] import|assess|units|runs|stats|plot|protocol|export ...\n"
                 "  telvbench db --help   describes them\n"),
               stderr);
}

/* mkdir -p of the folders above path. */
int MakeParents(const std::string& path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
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
    size_t files = 0, file = 0;
    long runs = 0;         /* stored so far */
    long killAfter = 0;    /* TELVBENCH_DB_KILL_AFTER */
};

void Draw(const Progress& p)
{
    if (!p.shown)
        return;
    const int width = 30;
    const int done = p.files ? static_cast<int>(width * p.file / p.files) : width;
    std::fputc('\r', stderr);
    std::fprintf(stderr, _("[%.*s%*s] files %zu/%zu, runs %ld"), done, "##############################",
                 width - done, "", p.file, p.files, p.runs);
    std::fflush(stderr);
}

void OnStored(void* context)
{
    Progress* p = static_cast<Progress*>(context);
    p->runs++;
    /* For the tests only: a kill in the middle of a file's transaction,
     * after a known count of runs (docs/database.md). */
    if (p->killAfter && p->runs == p->killAfter)
        std::raise(SIGKILL);
    if (p->runs % 256 == 0)
        Draw(*p);
}

/* ---------------------------------------------------------------------------
 * The files an import takes
 * ------------------------------------------------------------------------- */

struct ImportFile {
    std::string path;
    int named;   /* 1 given by name (refused when it is not reports), 0 found in a folder */
};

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
    return n > 4 && HasPrefix(name + n - 4, ".txt");
}

/* A folder's files, recursively, in the order of their names. */
int Walk(const std::string& folder, std::vector<ImportFile>* out)
{
    DIR* d = opendir(folder.c_str());
    if (!d) {
        std::fprintf(stderr, _("telvbench db import: cannot open the folder '%s': %s\n"), folder.c_str(),
                     std::strerror(errno));
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    int ok = 1;
    for (const std::string& name : names) {
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ok = Walk(path, out) && ok;
        else if (S_ISREG(st.st_mode) && (HasPrefix(name.c_str(), "telv-") || IsTxt(name.c_str())))
            out->push_back(ImportFile{path, HasPrefix(name.c_str(), "telv-")});
    }
    return ok;
}

/* Reads one file for import: 1 with its runs and their texts; 0 not
 * stored (told when told is 1). */
int ReadForImport(const ImportFile& file, std::vector<ReportRun>* runs, std::vector<std::string>* texts,
                  long* skipped, int* refused)
{
    std::vector<ReportFlaw> flaws;
    std::string error;
    const char* path = file.path.c_str();
    switch (ReportReadFile(path, runs, &flaws, &error)) {
    case REPORT_CANNOT_OPEN:
        std::fprintf(stderr, _("telvbench db import: cannot open '%s': %s\n"), path, error.c_str());
        *refused = 1;
        return 0;
    case REPORT_NOT_REGULAR:
        std::fprintf(stderr, _("telvbench db import: '%s' is not a regular file (a FIFO, a device or a folder)\n"),
                     path);
        *refused = 1;
        return 0;
    case REPORT_CANNOT_READ:
        std::fprintf(stderr, _("telvbench db import: cannot read '%s': %s\n"), path, error.c_str());
        *refused = 1;
        return 0;
    case REPORT_REFUSED:
        /* A *.txt of the folder that is not reports is passed over. */
        if (file.named) {
            std::fprintf(stderr, _("telvbench db import: %s: not reports (%s); nothing of it stored\n"), path,
                         error.c_str());
            *refused = 1;
        }
        return 0;
    case REPORT_READ:
        break;
    }
    CliTellFlaws(path, flaws);
    long skips = 0;
    for (const ReportFlaw& f : flaws)
        skips += ReportFlawSkips(f.kind);
    if (skips)
        std::fprintf(stderr, _("telvbench db import: %s: %ld report(s) skipped, %zu read\n"), path, skips,
                     runs->size());
    *skipped += skips;
    if (!DbReportTexts(path, *runs, texts, &error)) {
        std::fprintf(stderr, _("telvbench db import: %s; nothing of it stored\n"), error.c_str());
        *refused = 1;
        return 0;
    }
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
    if (env && *env)
        return env;
    *isDefault = 1;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/')
        return std::string(data) + "/telvbench/results.sqlite";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/telvbench/results.sqlite";
}

int CliDbOpen(const char* command, const char* given, int create, Db* db)
{
    int isDefault = 0;
    const std::string target = CliDbTarget(given, &isDefault);
    const int sqlite = !DbTargetIsPostgres(target.c_str());
    struct stat st;
    const int exists = !sqlite || stat(target.c_str(), &st) == 0;
    if (!exists && !create) {
        std::fprintf(stderr, _("telvbench %s: %s: no database there (db import makes it)\n"), command,
                     target.c_str());
        return 0;
    }
    if (!exists && isDefault && !MakeParents(target)) {
        std::fprintf(stderr, _("telvbench %s: %s: its folder cannot be made: %s\n"), command, target.c_str(),
                     std::strerror(errno));
        return 0;
    }
    std::string error;
    if (DbOpen(target.c_str(), create, db, &error) != DB_OPENED) {
        std::fprintf(stderr, _("telvbench %s: %s\n"), command, error.c_str());
        return 0;
    }
    if (!exists)
        std::fprintf(stderr, _("telvbench %s: the results database %s is made (first use)\n"), command,
                     target.c_str());
    return 1;
}

int CliDbDate(const char* text, std::string* out)
{
    auto Digits = [](const char* p, int n) {
        for (int i = 0; i < n; i++)
            if (p[i] < '0' || p[i] > '9')
                return 0;
        return 1;
    };
    if (std::strlen(text) != 10)
        return 0;
    if (Digits(text, 4) && text[4] == '-' && Digits(text + 5, 2) && text[7] == '-' && Digits(text + 8, 2)) {
        *out = text;
        return 1;
    }
    if (Digits(text, 2) && text[2] == '.' && Digits(text + 3, 2) && text[5] == '.' && Digits(text + 6, 4)) {
        *out = std::string(text + 6, 4) + "-" + std::string(text + 3, 2) + "-" + std::string(text, 2);
        return 1;
    }
    return 0;
}

int CliDbReadNominal(const char* command, const char* path, Nominal* nominal, std::string* digest)
{
    std::string error;
    if (!NominalReadFile(path, nominal, &error)) {
        std::setlocale(LC_CTYPE, "");
        std::fprintf(stderr, _("telvbench %s: %s\n"), command, NominalErrorForTerminal(error, path).c_str());
        return 0;
    }
    /* The digest of the text the reader has just read (a small file). */
    FILE* f = std::fopen(path, "rb");
    std::string text;
    char block[4096];
    size_t got;
    while (f && (got = std::fread(block, 1, sizeof block, f)) > 0)
        text.append(block, got);
    if (!f || std::ferror(f)) {
        std::fprintf(stderr, _("telvbench %s: cannot read '%s': %s\n"), command, path, std::strerror(errno));
        if (f)
            std::fclose(f);
        return 0;
    }
    std::fclose(f);
    *digest = DbNominalDigest(text.data(), text.size());
    return 1;
}

/* ---------------------------------------------------------------------------
 * db import
 * ------------------------------------------------------------------------- */

namespace {

int Import(const char* target, int argc, char** argv)
{
    const char* nominalPath = nullptr;
    const char* bench = nullptr;
    std::vector<const char*> inputs;
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        const char** value = std::strcmp(arg, "--nominal") == 0 ? &nominalPath
                             : std::strcmp(arg, "--bench") == 0 ? &bench
                                                                : nullptr;
        if (value) {
            if (i + 1 >= argc || *value) {
                std::fprintf(stderr, _("telvbench db import: %s needs one value, given once\n"), arg);
                return 2;
            }
            *value = argv[++i];
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, _("telvbench db import: unknown option '%s'\n"), arg);
            return 2;
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty()) {
        std::fputs(_("telvbench db import: no file or folder given\n"), stderr);
        return 2;
    }
    Nominal nominal;
    std::string nominalDigest;
    if (nominalPath && !CliDbReadNominal("db import", nominalPath, &nominal, &nominalDigest))
        return 2;
    int status = 0;
    std::vector<ImportFile> files;
    for (const char* input : inputs) {
        struct stat st;
        if (stat(input, &st) != 0) {
            std::fprintf(stderr, _("telvbench db import: cannot open '%s': %s\n"), input, std::strerror(errno));
            status = 2;
        } else if (S_ISDIR(st.st_mode)) {
            if (!Walk(input, &files))
                status = 2;
        } else {
            files.push_back(ImportFile{input, 1});
        }
    }
    Db db;
    if (!CliDbOpen("db import", target, 1, &db))
        return 1;
    Progress progress;
    progress.shown = isatty(STDERR_FILENO);
    progress.files = files.size();
    const char* kill = std::getenv("TELVBENCH_DB_KILL_AFTER");
    progress.killAfter = kill ? std::atol(kill) : 0;
    long read = 0, added = 0, already = 0, skipped = 0, passedOver = 0;
    DbRunSource source;
    source.bench = bench ? bench : "";
    for (const ImportFile& file : files) {
        std::vector<ReportRun> runs;
        std::vector<std::string> texts;
        int refused = 0;
        if (progress.shown)
            std::fputs("\r\033[K", stderr);
        if (!ReadForImport(file, &runs, &texts, &skipped, &refused)) {
            if (refused)
                status = 2;
            else
                passedOver++;
            progress.file++;
            Draw(progress);
            continue;
        }
        read += static_cast<long>(runs.size());
        /* The source as a path that names it from anywhere. */
        char* absolute = realpath(file.path.c_str(), nullptr);
        source.file = absolute ? absolute : file.path;
        std::free(absolute);
        source.line = 1;
        std::string error;
        if (!DbStoreRuns(&db, runs, texts, source, nominalPath ? &nominal : nullptr, nominalDigest, &added, &already,
                         OnStored, &progress, &error)) {
            if (progress.shown)
                std::fputs("\r\033[K", stderr);
            std::fprintf(stderr, _("telvbench db import: %s: %s\n"), file.path.c_str(), error.c_str());
            DbClose(&db);
            return 1;
        }
        progress.file++;
        Draw(progress);
    }
    DbClose(&db);
    if (progress.shown)
        std::fputs("\r\033[K", stderr);
    std::printf(_("%zu file(s), %ld run(s) read, %ld new, %ld already there, %ld skipped"), files.size(), read, added,
                already, skipped);
    if (passedOver)
        std::printf(_(", %ld file(s) not reports passed over"), passedOver);
    std::printf("\n");
    return status;
}

/* ---------------------------------------------------------------------------
 * db assess
 * ------------------------------------------------------------------------- */

int Assess(const char* target, int argc, char** argv)
{
    const char* nominalPath = nullptr;
    const char* unit = nullptr;
    for (int i = 0; i < argc; i++) {
        const char** value = std::strcmp(argv[i], "--nominal") == 0 ? &nominalPath
                             : std::strcmp(argv[i], "--unit") == 0  ? &unit
                                                                    : nullptr;
        if (!value || i + 1 >= argc || *value) {
            std::fprintf(stderr, value ? _("telvbench db assess: %s needs one value, given once\n")
                                       : _("telvbench db assess: unknown argument '%s'\n"),
                         argv[i]);
            return 2;
        }
        *value = argv[++i];
    }
    if (!nominalPath) {
        std::fputs(_("telvbench db assess: --nominal TYPE.ini is required\n"), stderr);
        return 2;
    }
    Nominal nominal;
    std::string digest;
    if (!CliDbReadNominal("db assess", nominalPath, &nominal, &digest))
        return 2;
    Db db;
    if (!CliDbOpen("db assess", target, 0, &db))
        return 1;
    /* A thousand runs at a time, in the order of their ids, each thousand
     * stored again in one transaction as an import with --nominal stores
     * them: each run is there already, and gets its assessment against
     * this file. */
    DbRunFilter filter;
    filter.number = unit ? unit : "";
    filter.withReport = 1;
    filter.limit = 1000;
    std::vector<DbRun> stored;
    std::vector<ReportRun> runs;
    std::vector<std::string> texts;
    std::string error;
    long total = 0, added = 0, already = 0, counts[4] = {0, 0, 0, 0};
    for (;;) {
        if (!DbReadRuns(&db, filter, &stored, &error)) {
            std::fprintf(stderr, _("telvbench db assess: %s\n"), error.c_str());
            return 1;
        }
        if (stored.empty())
            break;
        filter.afterId = stored.back().id;
        if (!DbReportRuns(stored, &runs, &error)) {
            std::fprintf(stderr, _("telvbench db assess: %s: the runs from id %lld: %s\n"), db.shown.c_str(),
                         static_cast<long long>(stored.front().id), error.c_str());
            return 1;
        }
        texts.clear();
        for (size_t i = 0; i < runs.size(); i++) {
            AssessRun a;
            AssessReport(nominal, runs[i], &a);
            counts[a.verdict]++;
            texts.push_back(stored[i].report);
        }
        DbRunSource source;
        if (!DbStoreRuns(&db, runs, texts, source, &nominal, digest, &added, &already, nullptr, nullptr, &error)) {
            std::fprintf(stderr, _("telvbench db assess: %s\n"), error.c_str());
            return 1;
        }
        total += static_cast<long>(runs.size());
    }
    DbClose(&db);
    std::printf(_("%ld run(s) assessed against %s: %ld pass, %ld fail, %ld incomplete\n"), total, nominalPath,
                counts[ASSESS_PASS], counts[ASSESS_FAIL], counts[ASSESS_INCOMPLETE]);
    return 0;
}

}  // namespace

/* ---------------------------------------------------------------------------
 * telvbench db
 * ------------------------------------------------------------------------- */

int CliDb(int argc, char** argv)
{
    const char* target = nullptr;
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--db") == 0) {
            if (i + 1 >= argc || target) {
                std::fputs(_("telvbench db: --db needs one value, given once\n"), stderr);
                return 2;
            }
            target = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (rest.empty()) {
        Usage();
        return 2;
    }
    const char* name = rest[0];
    const int n = static_cast<int>(rest.size()) - 1;
    char** args = rest.data() + 1;
    /* Its messages say "telvbench db NAME: ...". */
    static std::string command;
    command = std::string("db ") + name;
    CliSetCommand(command.c_str());
    if (std::strcmp(name, "import") == 0)
        return Import(target, n, args);
    if (std::strcmp(name, "assess") == 0)
        return Assess(target, n, args);
    if (std::strcmp(name, "units") == 0)
        return CliDbUnits(target, n, args);
    if (std::strcmp(name, "runs") == 0)
        return CliDbRuns(target, n, args);
    if (std::strcmp(name, "stats") == 0)
        return CliDbStats(target, n, args);
    if (std::strcmp(name, "plot") == 0)
        return CliDbPlot(target, n, args);
    if (std::strcmp(name, "protocol") == 0)
        return CliDbProtocol(target, n, args);
    if (std::strcmp(name, "export") == 0)
        return CliDbExport(target, n, args);
    if (std::strcmp(name, "pages") == 0)
        return CliDbPages(target, n, args);
    std::fprintf(stderr, _("telvbench db: unknown command '%s'\n"), name);
    Usage();
    return 2;
}

/* ---------------------------------------------------------------------------
 * run --db
 * ------------------------------------------------------------------------- */

int CliDbTakeRunOption(int* argc, char** argv, CliDbRunOption* option)
{
    int out = 0;
    for (int i = 0; i < *argc; i++) {
        if (std::strcmp(argv[i], "--db") != 0) {
            argv[out++] = argv[i];
            continue;
        }
        if (option->given) {
            std::fputs(_("telvbench run: --db given twice\n"), stderr);
            return 0;
        }
        option->given = 1;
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
    if (!ReportReadText(text, size, &runs, nullptr, &error) || runs.size() != 1) {
        std::fprintf(stderr, _("telvbench run: --db: the run's report does not read back (%s); not stored\n"),
                     error.c_str());
        return 0;
    }
    std::string digest;
    Nominal read;
    if (nominal && !CliDbReadNominal("run", nominalPath, &read, &digest))
        return 0;
    Db db;
    if (!CliDbOpen("run", option.target, 1, &db)) {
        std::fputs(_("telvbench run: --db: the run is not stored (its report is written; db import stores it "
                   "later)\n"),
                   stderr);
        return 0;
    }
    DbRunSource from;
    from.file = source ? source : "";
    from.line = 0;
    /* The bench is this machine, by its host name. */
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0)
        from.bench = host;
    long added = 0, already = 0;
    const int ok = DbStoreRuns(&db, runs, std::vector<std::string>{std::string(text, size)}, from,
                               nominal ? &read : nullptr, digest, &added, &already, nullptr, nullptr, &error);
    DbClose(&db);
    if (!ok) {
        std::fprintf(stderr, _("telvbench run: --db: %s (its report is written; db import stores it later)\n"),
                     error.c_str());
        return 0;
    }
    return 1;
}
