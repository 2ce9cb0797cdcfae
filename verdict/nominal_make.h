/* nominal_make.h: the nominal file of a unit type made from the reports of
 * a reference unit, as telvbench nominal writes it: each cell the median of
 * the runs that have its row ("-" when a run shows the dash), the
 * thresholds by their names, [timing] when a run timed, the default
 * tolerance, and comments that name the runs and explain the fields. */
#ifndef TELV_VERDICT_NOMINAL_MAKE_H
#define TELV_VERDICT_NOMINAL_MAKE_H

#include <string>
#include <vector>

#include "report/report_runs.h"
#include "verdict/assess.h"

/* The tolerance line's value of check's [unit] tolerance as the made file
 * writes it: "10%", then the absolute part in volts ("0.05") and in
 * seconds ("0.005s") when given. */
std::string NominalToleranceText(const Nominal& check);

/* The file's text, UTF-8 with its byte-order mark, of runs, with one
 * comment line of sources per run (code page 1251; the first 20 shown) and
 * the tolerance tolText. *unnamed gets 1 when a report's single threshold
 * row names no threshold (its row is left out). */
void NominalMakeText(const std::vector<ReportRun>& runs, const std::vector<std::string>& sources,
                     const std::string& tolText, std::string* out, int* unnamed);

#endif
