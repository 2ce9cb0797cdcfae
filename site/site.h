/* site.h: the shop's pages - the runs of every unit written as a static
 * site of plain HTML and SVG files that any browser opens from a folder or
 * a share, offline, and prints.
 *
 * The folder holds:
 * - index.html: every unit in one table (type, number, tests, the last
 *   test's date and bench, its outcome as the protocol words it, due or
 *   overdue when a test interval is given), the counts above it, a filter
 *   box and column sorting by a small script of its own (inline; with
 *   scripts off the table is whole and readable);
 * - unit-N.html, one page a unit: its runs newest first, each with its
 *   outcome and its cells out of band or not measured, its drift view
 *   unit-N.svg (the bytes plot gives of its archive) and each run's
 *   protocol run-N-YYYYMMDD-HHMMSS-D.html (the bytes protocol gives of that
 *   run alone), linked;
 * - type-T.html, one page a nominal file: its units, linked; per cell the
 *   count, minimum, median, maximum and out of band of its units' runs, a
 *   picture of each voltage cell's values against its band on a
 *   logarithmic axis, and the first-pass and overall yield by month.
 * N and T are the unit's number and the nominal file's name (without
 * ".ini"), spelt with the letters a to z, the digits and '-' as they are
 * and every other byte as _XX (its hex code), so that a name is safe on
 * any file system
 * (Windows' shares do not tell case apart) and in a link; every text of
 * a page (numbers, file names, types) is escaped as text.
 *
 * Written again, the folder changes only where its inputs did: each page
 * of the writer's own (index, unit and type pages) ends with the line
 * "<!-- telvbench pages INPUTS PAGE -->", INPUTS the digest of what the
 * page was made from and PAGE the digest of the page's bytes before that
 * line; a unit page also lists the other files it wrote (its picture and
 * protocols) with the digests of their bytes and inputs. A unit whose
 * inputs are the same is passed over, and so is a file that its unit page
 * lists with the same inputs and that is still there (a file is looked
 * into only when it is to be replaced); the index is written every time. A
 * file is replaced only when it is the writer's own: a page whose last
 * line gives the digest of its bytes, or a file its unit page lists with
 * the digest of the bytes it still has. Anything else (a file of the same
 * name put there by someone, or a page edited since) is left as it is and
 * told. Every file is written beside itself (NAME.tmp) and then renamed
 * into its place, so that a reader never sees half a page. Files of runs
 * that are gone are left in the folder. With SiteOptions' keep (db pages)
 * the folder also holds pages-state.txt (SiteKept below), from which the
 * units not read again are written.
 */
#ifndef TELV_SITE_SITE_H
#define TELV_SITE_SITE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "report/report_runs.h"
#include "verdict/nominal_file.h"

/* One run as the one reader gives it, with where it comes from. */
struct SiteRun {
    ReportRun run;
    std::string text;     /* the report's exact text (bytes as the file holds them) */
    std::string source;   /* the file it was read from (a path in the system's encoding) */
    std::string bench;    /* the bench that made it (UTF-8), "" when not known */
};

/* One unit: its runs in the order its archive holds them (the drift view
 * draws them so), and the nominal file it is judged against. */
struct SiteKept;
struct SiteUnit {
    std::string number;   /* code page 1251, as its reports give it */
    int nominal = -1;     /* index into the nominal files, -1 for none */
    std::vector<SiteRun> runs;
    /* db pages: the database's key of its runs and the type it is judged
     * by (both kept in the state file); kept, when the unit was not read
     * again: what the last writing kept of it (runs then empty). */
    std::string key, type;
    const SiteKept* kept = nullptr;
};

/* What a writing of db pages keeps of each unit for the next one, in the
 * folder's pages-state.txt (sealed as the pages are, replaced only when it
 * is the writer's own): the key its runs had, the type it was judged by,
 * what its index row shows, the inputs of its unit page and its type
 * page's figures against the nominal file of the digest kept. A unit whose
 * key is the same and whose nominal file and unit page are as kept is not
 * read again. */
struct SiteKept {
    std::string number, key, type;
    uint64_t inputs = 0, nominal = 0;
    long runs = 0;
    int lastVerdict = -1, hasLast = 0;
    SiteRun last;          /* its latest run's date, start, simulated and bench */
    std::string figures;   /* its type page figures (site_type.cpp), "" without a nominal file */
};

struct SiteOptions {
    const char* dir = nullptr;   /* the folder, which must exist */
    int dueDays = 0;             /* > 0: a unit is due when its last test is older than this */
    std::string today;           /* "yyyy-mm-dd", what due is counted from */
    int keep = 0;                /* 1: write pages-state.txt (db pages) */
};

/* What a writing did. */
struct SiteSummary {
    long units = 0, runs = 0;
    long written = 0;     /* files written */
    long unchanged = 0;   /* files whose inputs were the same: not written */
    std::vector<std::string> foreign;  /* files left as they are: not the writer's own */
    std::string failed;   /* the file that could not be written, or "" */
};

/* Writes the site of units judged against nominals into options.dir.
 * Returns 1 when every file was written or was already up to date and no
 * file was in the way; 0 when a file could not be written (*summary's
 * failed; WriteFileReason tells why: the writing stops there, the files
 * written are whole) or a file was left alone (foreign). */
int SiteWrite(const std::vector<SiteUnit>& units, const std::vector<Nominal>& nominals, const SiteOptions& options,
              SiteSummary* summary);

/* The units pages-state.txt in dir keeps, by their key; none (and 0) when
 * it is missing, damaged or not the writer's own: then every unit is read. */
int SiteReadKept(const char* dir, std::map<std::string, SiteKept>* out);

/* 1 when what is kept of a unit still holds for the folder: judged against
 * nominal (null for none) it is judged against now, and its unit page is
 * there with the inputs kept. */
int SiteKeptHolds(const char* dir, const SiteKept& kept, const Nominal* nominal);

/* The name part a unit's number (code page 1251) or a file's name (UTF-8)
 * gets in the site's file names (see above). */
std::string SiteNamePart(const std::string& bytes);

#endif
