/* site_parts.h: the site's pages as HTML text (site_pages.cpp: the index
 * and the unit page; site_type.cpp: the type page), for site.cpp, which
 * decides which to write. Texts in the pages are UTF-8, every text of a
 * run or a file escaped. */
#ifndef TELV_SITE_SITE_PARTS_H
#define TELV_SITE_SITE_PARTS_H

#include <string>
#include <vector>

#include "site/site.h"
#include "verdict/assess.h"

/* One run's row of a unit page: the run, its assessment (null without a
 * nominal file), its protocol's file name. */
struct SiteRunRow {
    const SiteRun* site;
    const AssessRun* assessment;
    std::string protocol;
};

/* The page of unit: rows newest first, its drift view's file name. */
void SiteUnitPage(const SiteUnit& unit, const Nominal* nominal, const std::vector<SiteRunRow>& rows,
                  const std::string& drift, std::string* out);

/* One unit's row of the index. */
struct SiteIndexRow {
    const SiteUnit* unit;
    const Nominal* nominal;
    std::string page;          /* its page's file name */
    long runs;                 /* its runs */
    const SiteRun* last;       /* its latest run, or null */
    int lastVerdict;           /* that run's AssessVerdict, -1 when not assessed */
};

void SiteIndexPage(const std::vector<SiteIndexRow>& rows, const std::vector<Nominal>& nominals,
                   const SiteOptions& options, std::string* out);

/* The file name of nominal file n's page: "type-" and the SiteNamePart of
 * its file name without ".ini", with "-2", "-3" ... after it when an
 * earlier nominal file has the same name. */
std::string SiteTypePageName(const std::vector<Nominal>& nominals, size_t n);

/* The page of the type of nominal, over the runs of units (each unit's
 * runs assessed here; runs of the simulated bench are counted apart, not
 * in the figures). */
void SiteTypePage(const Nominal& nominal, const std::vector<const SiteUnit*>& units, std::string* out);
/* The same, a kept unit's figures taken from what is kept; *figures (when
 * not null) gets each unit's figures as pages-state.txt keeps them. */
void SiteTypePageKept(const Nominal& nominal, const std::vector<const SiteUnit*>& units, std::string* out,
                      std::vector<std::string>* figures);
/* A unit's figures against nominal, as pages-state.txt keeps them. */
std::string SiteFiguresText(const Nominal& nominal, const SiteUnit& unit);

/* What the pages share: the document's start (title, style) and end, a
 * code page 1251 or UTF-8 text escaped, an outcome's class and words. */
void SiteBegin(std::string* out, const std::string& titleUtf8, const char* extraStyle);
void SiteEnd(std::string* out);
std::string SiteEscape(const std::string& utf8);
std::string SiteEscapeCp1251(const std::string& text);
std::string SiteUtf8(const std::string& cp1251);
std::string SiteTypeName(const Nominal* nominal);      /* its type, or its file's name, or "—" */
const char* SiteVerdictClass(int verdict);           /* "pass", "fail", "incomplete", "none" */
std::string SiteVerdictWords(int verdict, int simulated);  /* "ГОДЕН (симуляция)", "не оценено" */

#endif
