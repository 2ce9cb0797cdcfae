/* cli_pages.cpp: telvbench pages -o DIR [--due DAYS] [--nominal TYPE.ini]
 * ARCHIVE... - the shop's pages (site/site.h) of the runs of archive files,
 * without a database: every run of every file given, grouped by its
 * unit's number, each unit judged against the nominal file given before
 * its archive (--nominal applies to the files after it, up to the next
 * --nominal).
 *
 * Exit status 0 when every page was written or was up to date; 1 when a
 * file could not be written, or a file in the folder that the pages would
 * replace is not theirs (each named; it is left as it is); 2 for bad
 * arguments, a refused archive or nominal file (nothing written).
 */
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli/cli.h"
#include "intl/intl.h"
#include "cli/cli_options.h"
#include "cli/cli_verdict_print.h"
#include "common/files.h"
#include "platform/platform.h"
#include "site/site.h"

namespace {

/* What pages' arguments give; the --nominal files and the archives stay
 * in the operands, in the order given. */
struct PagesArgs {
    const char* dir;
    const char* due;
};

const CliOption pagesOptions[] = {
    {"-o", "DIR", offsetof(PagesArgs, dir),
     N_("the folder (made when missing)")},
    {"--due", "DAYS", offsetof(PagesArgs, due),
     N_("a unit is due DAYS days after its last test")},
    {"--nominal", "TYPE.ini", 0,
     N_("judge the archives after it against TYPE.ini"), nullptr, nullptr, nullptr, 1},
};

/* Today as "yyyy-mm-dd": the local date, or TELVBENCH_TODAY (for tests). */
std::string Today(void)
{
    const char* given = std::getenv("TELVBENCH_TODAY");
    if (given && *given)
        return given;
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", t);
    return buf;
}

}  // namespace

int CliSiteTell(const char* dir, int written, const SiteSummary& summary)
{
    for (const std::string& path : summary.foreign)
        CliTell(_("%s was not written by telvbench pages (or was changed since); left as it is\n"), path.c_str());
    if (!summary.failed.empty()) {
        CliTellWriteFailed(summary.failed.c_str());
        return 1;
    }
    std::printf(_("%s: %ld units, %ld runs; %ld files written, %ld up to date%s\n"), dir, summary.units, summary.runs,
                summary.written, summary.unchanged, summary.foreign.empty() ? "" : _(", some left as they are"));
    return written ? 0 : 1;
}

namespace {

/* The runs of the archives (path, the index of the nominal file that
 * judges it, -1 none), every run once, grouped by its unit, in the order
 * the files give. Returns 0 after the refusal of an archive. */
int ReadUnits(const std::vector<std::pair<std::string, int>>& archives, std::vector<SiteUnit>* units)
{
    std::map<std::string, size_t> unitOf;
    std::set<std::tuple<std::string, std::string, std::string, uint64_t>> seen;
    for (const auto& archive : archives) {
        std::vector<ReportRun> runs;
        std::vector<ReportFlaw> flaws;
        if (CliReadRuns(archive.first.c_str(), 0, &runs, &flaws) != CLI_RUNS_READ)
            return 0;
        for (ReportRun& run : runs) {
            if (!seen.insert(std::make_tuple(run.number, run.date, run.start, run.digest)).second)
                continue;
            auto it = unitOf.find(run.number);
            if (it == unitOf.end()) {
                it = unitOf.emplace(run.number, units->size()).first;
                units->push_back(SiteUnit());
                units->back().number = run.number;
                units->back().nominal = archive.second;
            }
            SiteRun site;
            site.run = run;
            site.source = archive.first;
            (*units)[it->second].runs.push_back(site);
        }
    }
    return 1;
}

/* The pages of units into dir: the folder made, then written. */
int WritePages(const char* dir, int due, const std::vector<SiteUnit>& units, const std::vector<Nominal>& nominals)
{
    int error = 0;
    if (!PlatformMakeFolders(dir, &error)) {
        CliTell(_("cannot make the folder %s: %s\n"), dir, std::strerror(error));
        return 1;
    }
    SiteOptions options;
    options.dir = dir;
    options.dueDays = due;
    options.today = Today();
    SiteSummary summary;
    const int written = SiteWrite(units, nominals, options, &summary);
    return CliSiteTell(dir, written, summary);
}

}  // namespace

int CliPages(int argc, char** argv)
{
    PagesArgs args = {};
    std::vector<const char*> operands;
    int due = 0;
    if (!CliParse(pagesSyntax, argc, argv, &args, &operands)) {
        CliTellUsage(pagesSyntax);
        return 2;
    }
    if (args.due && !CliParseCount(args.due, &due)) {
        CliTell(_("--due takes a count of days from 1, not '%s'\n"), args.due);
        return 2;
    }
    /* A --nominal judges the archives after it, up to the next one. */
    std::vector<Nominal> nominals;
    std::vector<std::pair<std::string, int>> archives;  /* path, nominal index */
    for (size_t i = 0; i < operands.size(); i++) {
        if (operands[i] != pagesOptions[2].name) {
            archives.push_back({operands[i], static_cast<int>(nominals.size()) - 1});
            continue;
        }
        const char* path = operands[++i];
        Nominal nominal;
        std::string error;
        if (!NominalReadFile(path, &nominal, &error)) {
            std::setlocale(LC_CTYPE, "");
            CliTell(_("%s; nothing written\n"), NominalErrorForTerminal(nominal, error, path).c_str());
            return 2;
        }
        nominals.push_back(nominal);
    }
    std::vector<SiteUnit> units;
    if (!ReadUnits(archives, &units))
        return 2;
    return WritePages(args.dir, due, units, nominals);
}

/* Its help, beside it. */
const CliSyntax pagesSyntax = {
    N_("usage: telvbench pages -o DIR [--due DAYS] [--nominal TYPE.ini] ARCHIVE...\n"
    "\n"
    "Writes the shop's pages of archive files into the folder DIR: index.html\n"
    "(every unit, its tests, its last test and outcome), a page per unit (its\n"
    "runs newest first, its drift view, each run's protocol) and a page per\n"
    "nominal file (each cell's spread, the yield by month). A nominal file\n"
    "judges the archives given after it. Written again, only the pages of\n"
    "units with new runs (and the index) are written; a file in DIR that these\n"
    "pages did not write is never replaced.\n"
    "\n"),
    pagesOptions, static_cast<int>(sizeof pagesOptions / sizeof pagesOptions[0]), 31,
    N_("\n"
    "Exit status: 0 written, 1 a file not written or left as it was (named),\n"
    "2 bad arguments or a refused file.\n"
    "\n"
    "example:\n"
    "  telvbench pages -o site --due 365 --nominal telv-2m.ini telv-*.txt\n"),
    -1, nullptr, N_("archive file"), "-o"};
