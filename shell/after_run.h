/* after_run.h: the step after a run, the same for the command line's
 * "telvbench run" and the window: the run's report read back from memory
 * (the text the run has just written), assessed once against the nominal
 * file, and that one assessment handed to the picture (AfterRun's
 * assessment to PlotReportSvg) and the protocol. */
#ifndef TELV_SHELL_AFTER_RUN_H
#define TELV_SHELL_AFTER_RUN_H

#include <cstddef>
#include <string>
#include <vector>

#include "pictures/protocol.h"
#include "report/report_runs.h"
#include "verdict/assess.h"

/* The run read back and its assessment. */
struct AfterRun {
    std::vector<ReportRun> runs;    /* the report's runs (one for a report the run wrote) */
    const Nominal* nominal;         /* what they were assessed against, or null */
    AssessRun assessment;           /* of runs[0], when nominal */
};

/* Reads the report text (size bytes: reportText when the run has just
 * written it) into *out and, with nominal (null for none), assesses its
 * run once. stages (bit s - 1 for stage s) are the stages the run ran, to
 * name the threshold rows by (ReportNameThresholds); 0 leaves them as the
 * report names them, as a report read from its file is named. Returns 1;
 * 0 with *error when the text does not read or, with nominal, holds other
 * than one run. */
int AfterRunRead(const char* text, size_t size, unsigned stages, const Nominal* nominal, AfterRun* out,
                 std::string* error);

/* The protocol of the run read back, with its assessment, written to
 * outPath (ProtocolWriteRuns: sourceName, facts): 1 written, 0 after a
 * message. */
int AfterRunProtocol(const AfterRun& after, const char* sourceName, const ProtocolRunFacts* facts,
                     const char* outPath);

#endif
