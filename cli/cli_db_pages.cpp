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
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "intl/intl.h"
#include "cli/cli_db.h"
#include "cli/cli_options.h"
#include "common/workers.h"
#include "db/db.h"
#include "platform/platform.h"
#include "site/site.h"
#include "verdict/nominal_file.h"

namespace {

struct DbPagesArgs {
    const char* dir;
    const char* due;
};

const CliOption dbPagesOptions[] = {
    {"-o", "DIR", offsetof(DbPagesArgs, dir),
     N_("the folder (made when missing)")},
    {"--nominal", "TYPE.ini", 0,
     N_("a nominal file its type's units are judged\n"
     "against (given again for each type)"), nullptr, nullptr, nullptr, 1},
    {"--due", "DAYS", offsetof(DbPagesArgs, due),
     N_("a unit is due DAYS days after its last test")},
};

}  // namespace

const CliSyntax dbPagesSyntax = {
    N_("usage: telvbench db pages -o DIR [--nominal TYPE.ini]... [--due DAYS]\n"
    "\n"
    "Writes the shop's pages of every run the database holds into the folder\n"
    "DIR, as telvbench pages writes them. Each unit is judged against the\n"
    "nominal file of the type of its latest stored assessment (a unit without\n"
    "one: against the only nominal file given, else not judged).\n"
    "\n"),
    dbPagesOptions, static_cast<int>(sizeof dbPagesOptions / sizeof dbPagesOptions[0]), 23,
    N_("\n"
    "Exit status: 0 written or up to date, 1 the database not read or a file\n"
    "not written or left as it is (named), 2 bad arguments or a refused\n"
    "nominal file.\n"),
    0, nullptr, nullptr, "-o"};

namespace {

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

/* The unit's runs (oldest first) read back as the site takes them, judged
 * against the nominal file of the type of its latest assessment, or the
 * one nominal file. Returns 0 with *error when a stored text no longer
 * reads as one run. */
/* The nominal file a unit of the type of its latest assessment (type, ""
 * none) is judged against, -1 none. */
int NominalOf(const std::string& type, const std::vector<Nominal>& nominals)
{
    int nominal = -1;
    for (size_t n = 0; n < nominals.size() && !type.empty(); n++)
        if (nominals[n].type == type)
            nominal = static_cast<int>(n);
    if (nominal < 0 && type.empty() && nominals.size() == 1)
        nominal = 0;
    return nominal;
}

int SiteUnitOf(std::vector<DbRun>& of, const std::vector<Nominal>& nominals, SiteUnit* unit, std::string* error)
{
    std::vector<ReportRun> runs;
    if (!DbReportRuns(of, &runs, error))
        return 0;
    unit->number = runs.front().number;
    std::string type;
    for (const DbRun& r : of)
        if (!r.type.empty())
            type = r.type;
    unit->type = type;
    unit->nominal = NominalOf(type, nominals);
    unit->runs.reserve(runs.size());
    for (size_t i = 0; i < runs.size(); i++) {
        SiteRun site;
        site.run = std::move(runs[i]);
        site.text = std::move(of[i].report);
        site.source = DbBytesOf(of[i].sourceFile.data(), of[i].sourceFile.size());
        site.bench = std::move(of[i].bench);
        unit->runs.push_back(std::move(site));
    }
    of.clear();
    of.shrink_to_fit();
    return 1;
}

/* The units' runs are read back on several threads, a unit by one (the
 * reading of the reports is most of a writing that finds little new). */
struct ReadBack {
    std::vector<std::vector<DbRun>>* stored;   /* by unit */
    const std::vector<Nominal>* nominals;
    std::vector<SiteUnit>* units;
    std::vector<std::string> numbers, errors;  /* by unit: its number, why it is not read */
    std::vector<char> failed;                  /* by unit: 1 not read */
    std::atomic<size_t> next;
};
ReadBack readBack;

void ReadBackUnits(void)
{
    ReadBack& b = readBack;
    for (;;) {
        const size_t u = b.next.fetch_add(1);
        if (u >= b.stored->size())
            return;
        std::vector<DbRun>& of = (*b.stored)[u];
        b.numbers[u] = of.front().number;
        if (!SiteUnitOf(of, *b.nominals, &(*b.units)[u], &b.errors[u]))
            b.failed[u] = 1;
    }
}

enum { READ_BACK_THREADS = 4, READ_BACK_STACK = 1 << 20 };

/* Every unit the database holds, in the order it first gives each: those
 * whose key and pages are as the folder's state keeps them (*kept) taken
 * from it, the others' runs read back. Returns 0 after the message. */
int StoredUnits(const char* target, const char* dir, const std::vector<Nominal>& nominals,
                std::vector<SiteUnit>* units, std::map<std::string, SiteKept>* kept)
{
    Db db;
    if (!CliDbOpen(target, 0, &db))
        return 0;
    std::vector<DbUnitKey> keys;
    std::string error;
    if (!DbReadUnitKeys(&db, &keys, &error)) {
        DbClose(&db);
        CliTell("%s\n", error.c_str());
        return 0;
    }
    SiteReadKept(dir, kept);
    units->assign(keys.size(), SiteUnit());
    std::map<std::string, size_t> unitOf;   /* the units to read: their number as stored, their place */
    for (size_t u = 0; u < keys.size(); u++) {
        SiteUnit& unit = (*units)[u];
        unit.key = keys[u].number + " " + keys[u].key;
        const auto it = kept->find(unit.key);
        if (it != kept->end()) {
            const int nominal = NominalOf(it->second.type, nominals);
            if (SiteKeptHolds(dir, it->second, nominal < 0 ? nullptr : &nominals[nominal])) {
                unit.number = it->second.number;
                unit.nominal = nominal;
                unit.type = it->second.type;
                unit.kept = &it->second;
                continue;
            }
        }
        unitOf.emplace(keys[u].number, u);
    }
    /* A few units are read each by itself; many, by one reading of all. */
    std::vector<std::vector<DbRun>> byUnit(unitOf.size());
    std::vector<size_t> placeOf;           /* by unit read: its place in units */
    std::map<size_t, size_t> readOf;       /* place in units: its unit read */
    for (const auto& u : unitOf)
        readOf.emplace(u.second, 0);
    for (auto& r : readOf) {
        r.second = placeOf.size();
        placeOf.push_back(r.first);
    }
    int read = 1;
    if (unitOf.size() * 4 < keys.size()) {
        for (const auto& u : unitOf) {
            DbRunFilter filter;
            filter.withReport = 1;
            filter.number = u.first;
            if (!(read = DbReadRuns(&db, filter, &byUnit[readOf[u.second]], &error)))
                break;
        }
    } else if (!unitOf.empty()) {
        DbRunFilter filter;
        filter.withReport = 1;
        auto Keep = [](void* context, DbRun* run) {
            auto* c = static_cast<std::pair<std::map<std::string, size_t>*, std::vector<std::vector<DbRun>>*>*>(context);
            const auto it = c->first->find(run->number);
            if (it != c->first->end())
                (*c->second)[it->second].push_back(std::move(*run));
            return 1;
        };
        std::map<std::string, size_t> slotOf;
        for (const auto& u : unitOf)
            slotOf.emplace(u.first, readOf[u.second]);
        std::pair<std::map<std::string, size_t>*, std::vector<std::vector<DbRun>>*> context(&slotOf, &byUnit);
        read = DbEachRun(&db, filter, Keep, &context, &error);
    }
    DbClose(&db);
    if (!read) {
        CliTell("%s\n", error.c_str());
        return 0;
    }
    for (size_t i = 0; i < byUnit.size(); i++)
        if (byUnit[i].empty()) {
            /* Keyed but not read: the database changed between the two readings. */
            error = db.shown + ": " + _("the runs could not be read");
            CliTell("%s\n", error.c_str());
            return 0;
        }
    std::vector<SiteUnit> fresh(byUnit.size());
    ReadBack& b = readBack;
    b.stored = &byUnit;
    b.nominals = &nominals;
    b.units = &fresh;
    b.numbers.assign(byUnit.size(), std::string());
    b.errors.assign(byUnit.size(), std::string());
    b.failed.assign(byUnit.size(), 0);
    b.next.store(0);
    const unsigned cores = std::thread::hardware_concurrency();
    const int threads = static_cast<int>(std::min<size_t>(byUnit.size(), cores < 2 ? 1 : std::min<unsigned>(cores, READ_BACK_THREADS)));
    if (threads <= 1)
        ReadBackUnits();
    else
        RunOnThreads(ReadBackUnits, threads, READ_BACK_STACK);
    for (size_t u = 0; u < byUnit.size(); u++)
        if (b.failed[u]) {
            CliTell(_("%s: unit %s: %s\n"), db.shown.c_str(), b.numbers[u].c_str(), b.errors[u].c_str());
            return 0;
        }
    for (size_t i = 0; i < fresh.size(); i++) {
        SiteUnit& unit = (*units)[placeOf[i]];
        fresh[i].key = unit.key;
        unit = std::move(fresh[i]);
    }
    return 1;
}

}  // namespace

int CliDbPages(const char* target, int argc, char** argv)
{
    DbPagesArgs args = {};
    std::vector<const char*> given;   /* "--nominal", TYPE.ini, ... */
    int due = 0;
    if (!CliDbParse(dbPagesSyntax, argc, argv, &args, &given))
        return 2;
    if (args.due && !CliParseCount(args.due, &due)) {
        CliTell(_("--due takes a count of days from 1, not '%s'\n"), args.due);
        return 2;
    }
    std::vector<Nominal> nominals;
    for (size_t i = 1; i < given.size(); i += 2) {
        Nominal nominal;
        std::string digest;
        if (!CliDbReadNominal(given[i], &nominal, &digest))
            return 2;
        nominals.push_back(nominal);
    }
    std::vector<SiteUnit> units;
    std::map<std::string, SiteKept> kept;
    if (!StoredUnits(target, args.dir, nominals, &units, &kept))
        return 1;
    int made = 0;
    if (!PlatformMakeFolders(args.dir, &made)) {
        CliTell(_("cannot make the folder %s: %s\n"), args.dir, std::strerror(made));
        return 1;
    }
    SiteOptions options;
    options.dir = args.dir;
    options.dueDays = due;
    options.today = Today();
    options.keep = 1;
    SiteSummary summary;
    const int written = SiteWrite(units, nominals, options, &summary);
    return CliSiteTell(args.dir, written, summary);
}
