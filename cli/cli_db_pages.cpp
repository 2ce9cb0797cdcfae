/* cli_db_pages.cpp: telvbench db pages -o DIR [--nominal TYPE.ini]...
 * [--due DAYS] - the shop's pages (site/site.h) of every run the database
 * holds, read back by the one reader as db plot and db protocol read them.
 *
 * Each unit is judged against the nominal file given whose type is the
 * type of its latest stored assessment; a unit without one is judged
 * against the only nominal file when one is given, and is not judged
 * otherwise (never against a type it was not assessed as).
 *
 * Exit status as telvbench pages (cli_pages.cpp): 0 written or up to date,
 * 1 the database could not be read, a file not written or one left as it
 * is, 2 bad arguments or a refused nominal file.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "intl/intl.h"
#include "cli/cli_db.h"
#include "db/db.h"
#include "platform/platform.h"
#include "site/site.h"
#include "verdict/nominal_file.h"

namespace {

void Usage(void)
{
    std::fputs(_("usage: telvbench db pages -o DIR [--nominal TYPE.ini]... [--due DAYS]\n"), stderr);
}

std::string Today(void)
{
    const char* given = std::getenv("TELVBENCH_TODAY");
    if (given && *given)
        return given;
    const std::time_t now = std::time(nullptr);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&now));
    return buf;
}

}  // namespace

int CliDbPages(const char* target, int argc, char** argv)
{
    const char* const command = "db pages";
    const char* dir = nullptr;
    int due = 0;
    std::vector<Nominal> nominals;
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        const int isOut = std::strcmp(arg, "-o") == 0, isDue = std::strcmp(arg, "--due") == 0;
        if (!isOut && !isDue && std::strcmp(arg, "--nominal") != 0) {
            std::fprintf(stderr, _("telvbench %s: unknown argument '%s'\n"), command, arg);
            Usage();
            return 2;
        }
        if (i + 1 >= argc || (isOut && dir) || (isDue && due)) {
            std::fprintf(stderr, _("telvbench %s: %s needs one value%s\n"), command, arg,
                         isOut || isDue ? _(", given once") : "");
            Usage();
            return 2;
        }
        const char* value = argv[++i];
        if (isOut) {
            dir = value;
        } else if (isDue) {
            if (!CliParseCount(value, &due)) {
                std::fprintf(stderr, _("telvbench %s: --due takes a count of days from 1, not '%s'\n"), command, value);
                return 2;
            }
        } else {
            Nominal nominal;
            std::string digest;
            if (!CliDbReadNominal(command, value, &nominal, &digest))
                return 2;
            nominals.push_back(nominal);
        }
    }
    if (!dir) {
        std::fprintf(stderr, _("telvbench %s: -o DIR is required\n"), command);
        Usage();
        return 2;
    }
    Db db;
    if (!CliDbOpen(command, target, 0, &db))
        return 1;
    DbRunFilter filter;
    filter.withReport = 1;
    std::vector<DbRun> stored;
    std::string error;
    const int read = DbReadRuns(&db, filter, &stored, &error);
    DbClose(&db);
    if (!read) {
        std::fprintf(stderr, _("telvbench %s: %s\n"), command, error.c_str());
        return 1;
    }
    /* The runs by unit, oldest first as the database gives them. */
    std::map<std::string, std::vector<DbRun>> byUnit;
    std::vector<std::string> order;
    for (DbRun& r : stored) {
        auto it = byUnit.find(r.number);
        if (it == byUnit.end()) {
            order.push_back(r.number);
            it = byUnit.emplace(r.number, std::vector<DbRun>()).first;
        }
        it->second.push_back(std::move(r));
    }
    stored.clear();
    std::vector<SiteUnit> units;
    for (const std::string& number : order) {
        const std::vector<DbRun>& of = byUnit[number];
        std::vector<ReportRun> runs;
        if (!DbReportRuns(of, &runs, &error)) {
            std::fprintf(stderr, _("telvbench %s: %s: unit %s: %s\n"), command, db.shown.c_str(), number.c_str(),
                         error.c_str());
            return 1;
        }
        SiteUnit unit;
        unit.number = runs.front().number;
        /* The type of its latest assessment, or the one nominal file. */
        std::string type;
        for (const DbRun& r : of)
            if (!r.type.empty())
                type = r.type;
        for (size_t n = 0; n < nominals.size() && !type.empty(); n++)
            if (nominals[n].type == type)
                unit.nominal = static_cast<int>(n);
        if (unit.nominal < 0 && type.empty() && nominals.size() == 1)
            unit.nominal = 0;
        for (size_t i = 0; i < runs.size(); i++) {
            SiteRun site;
            site.run = runs[i];
            site.text = of[i].report;
            site.source = DbBytesOf(of[i].sourceFile.data(), of[i].sourceFile.size());
            site.bench = of[i].bench;
            unit.runs.push_back(std::move(site));
        }
        units.push_back(std::move(unit));
        byUnit.erase(number);
    }
    int made = 0;
    if (!PlatformMakeFolders(dir, &made)) {
        std::fprintf(stderr, _("telvbench %s: cannot make the folder %s: %s\n"), command, dir, std::strerror(made));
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
