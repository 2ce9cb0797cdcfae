/* plot.h: the command-line tool's pictures, written as self-contained SVG.
 *
 * The characteristic: from one report, or from every report of an archive
 * file, the tripping voltages of 3Io+, 3Io-, 3Uo+ and 3Uo- against
 * frequency, one set of lines per run (the oldest palest), with the
 * thresholds of section 2 beside the chart. Both axes are logarithmic
 * (the voltage axis in whole decades), unless a cell is at or below 0:
 * then the voltage axis is linear and says so. Reports are read from their
 * bytes as the program writes them: code page 1251, CR LF line ends, one
 * report after another in an archive.
 *
 * The recording: every channel of the recording of the timing stage as a
 * min/max envelope per pixel column, the binarised state of each timed
 * channel, and the eleven results as markers on the time axis.
 *
 * Each function that writes a picture returns the command's exit status: 0
 * when it wrote it, 1 when it could not be written (the path and the
 * system's reason on stderr), 2 when its source was refused (a message
 * on stderr, nothing written); on failure no output file is left behind
 * and an older one is left whole.
 */
#ifndef TELV_CLI_PLOT_H
#define TELV_CLI_PLOT_H

#include <cstddef>
#include <string>
#include <vector>

#include "report/report_runs.h"

/* Draws the characteristic of the reports in text (size bytes; an archive
 * or a last-report file's contents, or reportText) into outPath. lastRuns >
 * 0 keeps only the latest lastRuns reports (the last ones of the text); 0
 * keeps them all. sourceName names the text in messages. A text that holds
 * no report, or a report whose layout is broken, is refused with a message
 * that names the line, and nothing is written. */
int PlotReportText(const char* text, size_t size, const char* sourceName, const char* outPath, int lastRuns);

/* The same for the report or archive file at path. */
int PlotReportFile(const char* path, const char* outPath, int lastRuns);

/* The same for reports already read (report_runs.h), oldest first. */
int PlotReportRuns(const std::vector<ReportRun>& runs, const char* outPath, int lastRuns);

/* The same with the band of nominal (assess.h; null for none) drawn around
 * each output's nominal curve and the cells that fail it marked (a red ring
 * and a cross sign). More than PLOT_OVERLAY_RUNS_MAX runs (pictures/plot_draw.h)
 * give the drift view instead: each output's tripping voltage over the
 * runs, one lane per frequency, per named threshold and per operating time
 * (section 3), each lane's cells out of band counted, and the runs they
 * are in. */
struct Nominal;
int PlotReportRunsNominal(const std::vector<ReportRun>& runs, const Nominal* nominal, const char* outPath, int lastRuns);
int PlotReportFileNominal(const char* path, const Nominal* nominal, const char* outPath, int lastRuns);

/* The picture of runs[first..] with nominal (or null) as SVG text into
 * *out; widthMm > 0 gives a picture to inline in a printed page (no XML
 * declaration, its width and height in millimetres). */
void PlotReportSvg(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal, double widthMm,
                   std::string* out);

/* Makes the next TimingStage keep what the recording picture needs (the
 * channels' envelopes and binarised states, taken from its channel arrays
 * as soon as they are read). Call before TimingStage. */
void PlotRecordingCapture(void);

/* Draws the recording kept by the last TimingStage after
 * PlotRecordingCapture, with the stage's eleven results, into outPath.
 * sourceName (the recording's path, in the system's encoding) gives the
 * title its file name. Refused when the stage read no samples. */
int PlotRecordingWrite(const char* outPath, const char* sourceName);

#endif
