/* protocol.h: the printable test protocol - one page per run of a report
 * or an archive, as one self-contained HTML file (UTF-8, no script, nothing
 * referred to outside, the system's fonts, A4 portrait) in Russian: the
 * header (unit, type, date and time, the nominal file with its type and
 * default band, the calibration values and the high-voltage amplifier as
 * the run used them, the recording of the timing stage, the program's
 * version), the
 * characteristic with nominal, band and verdict per cell, the thresholds and
 * the timing results assessed the same way, the characteristic picture with
 * its band, the overall verdict, and the lines for the operator's and the
 * inspector's signatures. Without a nominal it is a clean print of the
 * report and its picture.
 */
#ifndef TELV_CLI_PROTOCOL_H
#define TELV_CLI_PROTOCOL_H

#include <cstddef>
#include <vector>

#include "verdict/assess.h"
#include "report/report_runs.h"

/* What the run knew beyond its report: the three calibration texts "Ue",
 * "Ue50", "Uu50" (code page 1251, as the profile holds them) and whether
 * the high-voltage amplifier was in. A report does not hold them, so the
 * protocol of a report read from a file says "не записано" for them. */
struct ProtocolRunFacts {
    const char* calibration[3];
    int amplifier;
};

/* Writes the protocol of runs[first..] against nominal (null for none) to
 * outPath, whole (nothing is left behind on failure). sourceName names the
 * report in the pages' footers (UTF-8); facts (null when not known) what
 * the run used; flaws (or null), the reports of the file skipped or
 * repeated, are listed on the first page. Returns 1 when written, 0 after a
 * message on stderr. *outcome (when not null) gets 3 when a run fails the
 * nominal, else 4 when one is incomplete, else 0. */
int ProtocolWriteRuns(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal,
                      const char* sourceName, const ProtocolRunFacts* facts, const char* outPath,
                      const std::vector<ReportFlaw>* flaws, int* outcome = nullptr);

/* run --protocol: the protocol of the report text just written (size
 * bytes), whose thresholds come from stage 4 (ran12 1) and stage 5 (ran6
 * 1), against nominal (or null), with what the run used (facts). Returns 1
 * when written, 0 after a message on stderr. */
int ProtocolWriteReport(const char* text, size_t size, const Nominal* nominal, int ran12, int ran6,
                        const ProtocolRunFacts& facts, const char* outPath);

/* telvbench protocol: reads the report or archive file at path and the
 * nominal file at nominalPath (null for none), keeps the latest lastRuns
 * runs (0: all; report_runs.h counts the skipped ones among them), warns of
 * the reports skipped or repeated and writes the protocol. Returns the exit
 * status: 0 written (and every run ГОДЕН against a nominal), 3 written but
 * a run fails, else 4 written but a run is incomplete, 1 not written, 2 a
 * refused report or nominal file (nothing written). */
int ProtocolWriteFile(const char* path, const char* nominalPath, int lastRuns, const char* outPath);

#endif
