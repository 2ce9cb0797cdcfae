/* nominal_make.h: the nominal file of a unit type made from the reports of
 * a reference unit, as telvbench nominal writes it. Each run's cells are
 * counted as the assessment counts them (AssessReport): a cell the run
 * measured gives its value, a dash where the run measured the row in full
 * is a failed output of the reference unit (told, no value), a dash the
 * operator's stop cut is not measured (no value). Each cell is the median
 * of the values; a cell no run measured is written "-" and told. The
 * thresholds by their names, [timing] when a run timed, the default
 * tolerance, and comments that name the runs (marking those of the
 * simulated bench, those stopped and their failed outputs, those of another
 * unit than their archive's name) and explain the fields.
 *
 * A run of another unit than its archive's name (telv-4711.txt holding a
 * run of № 12) is a reference run all the same: it is a real measurement,
 * and the engineer chose the file; the number may be the operator's typing
 * slip or the archive the wrong one, which only the engineer can tell. The
 * file's comments say so, at its head and on the run's line. */
#ifndef TELV_VERDICT_NOMINAL_MAKE_H
#define TELV_VERDICT_NOMINAL_MAKE_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/report_runs.h"
#include "verdict/assess.h"

/* The tolerance line's value of check's [unit] tolerance as the made file
 * writes it: "10%", then the absolute part in volts ("0.05") and in
 * seconds ("0.005s") when given. */
std::string NominalToleranceText(const Nominal& check);

/* The runs taken so far from the files given, by their digest
 * (ReportRun::digest), each with "PATH:line" where it was read. */
struct NominalSeen {
    std::unordered_map<uint64_t, std::string> where;
};

/* A run read twice (the last report and the archive hold the same run):
 * the line of the one dropped, and "PATH:line" of the one taken. */
struct NominalRepeat {
    int line;
    std::string first;
};

/* Drops from some (the runs read from path, in order) each run taken
 * before, from an earlier file or earlier in this one, so that a run is
 * counted once; remembers the others in *seen. Each run dropped is added
 * to *repeats, in order. */
void NominalDropRepeats(const char* path, std::vector<ReportRun>* some, NominalSeen* seen,
                        std::vector<NominalRepeat>* repeats);

/* What the making found, for the command to tell: the file's cells that
 * no run measured, the failed outputs of each run, the runs of the
 * simulated bench. Labels and reasons are in the user's language (_():
 * "450 Hz 3Io-", "12-50 V", "OVZ1" in English), for the terminal only; the
 * file's own comments say the same in Russian. */
struct NominalMade {
    std::string utf8;                   /* the file's text */
    int unnamed = 0;                    /* 1: a report's single threshold row names no
                                           threshold (its row is left out) */
    int simulated = 0;                  /* runs of the simulated bench */
    int otherUnit = 0;                  /* runs of another unit than their archive's file
                                           name gives (ReportRun::otherUnit): taken all the
                                           same, and told */
    std::vector<std::string> failed;    /* per run, "" or the cells whose output did not
                                           trip in a row it measured in full:
                                           "450 Hz 3Io-, 12-50 V" */
    std::vector<std::string> leftOut;   /* cells written "-" as no run measured them, with
                                           why: "50 Hz 3Uo- (did not trip in 1 run)" */
};

/* The file's text, UTF-8 with its byte-order mark, of runs, with one
 * comment line of sources per run (sources[i] of runs[i], code page 1251;
 * the first 20 shown) and the tolerance tolText, and what it found. */
void NominalMakeText(const std::vector<ReportRun>& runs, const std::vector<std::string>& sources,
                     const std::string& tolText, NominalMade* out);

#endif
