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
#ifndef TELV_PICTURES_PROTOCOL_H
#define TELV_PICTURES_PROTOCOL_H

#include <cstddef>
#include <string>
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
 * repeated, are listed on the first page. Returns 1 when written, 0 when
 * not (WriteFileReason tells why; the caller words it). *outcome (when not
 * null) gets 3 when a run fails the nominal, else 4 when one is incomplete,
 * else 0. assessments (or null), with nominal, are the runs' assessments
 * already made (assessments[i] of runs[i]): each page, its picture and the
 * outcome use them, and no run is assessed again; without them each run is
 * assessed once. */
int ProtocolWriteRuns(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal,
                      const char* sourceName, const ProtocolRunFacts* facts, const char* outPath,
                      const std::vector<ReportFlaw>* flaws, int* outcome = nullptr,
                      const AssessRun* assessments = nullptr);

/* The same document into *out (the bytes ProtocolWriteRuns writes), for a
 * caller that writes it itself (the shop's pages, site/site.h). */
void ProtocolRunsHtml(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal, const char* sourceName,
                      const ProtocolRunFacts* facts, const std::vector<ReportFlaw>* flaws, std::string* out,
                      int* outcome = nullptr, const AssessRun* assessments = nullptr);

/* The file name of a path as the system gives it (after the last slash or
 * backslash), as UTF-8 for the page: the Windows build's arguments are
 * code page 1251, the Linux build's UTF-8. */
std::string ProtocolFileName(const char* path);

#endif
