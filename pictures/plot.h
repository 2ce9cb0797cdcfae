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
 * The pictures are drawn into memory; the caller writes them (the
 * command line: cli/cli_plot.cpp, cli/cli_analyze.cpp).
 */
#ifndef TELV_PICTURES_PLOT_H
#define TELV_PICTURES_PLOT_H

#include <cstddef>
#include <string>
#include <vector>

#include "report/report_runs.h"

/* The picture of runs[first..] with nominal (assess.h; null for none): the
 * band drawn around each output's nominal curve and the cells that fail it
 * marked (a red ring and a cross sign). More than PLOT_OVERLAY_RUNS_MAX runs
 * (pictures/plot_draw.h) give the drift view instead: each output's
 * tripping voltage over the runs, one lane per frequency, per named
 * threshold and per operating time (section 3), each lane's cells out of
 * band counted, and the runs they are in. */
struct Nominal;
struct AssessRun;
/* It goes as SVG text into *out; widthMm > 0 gives a picture to inline in
 * a printed page (no XML declaration, its width and height in
 * millimetres). assessments (or null), when given with nominal, are the
 * runs' assessments against it already made (assessments[i] of runs[i]),
 * so that a run is not assessed again; without them the picture assesses
 * each run it shows once. */
void PlotReportSvg(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal, double widthMm,
                   std::string* out, const AssessRun* assessments = nullptr);

/* Makes the next TimingStage keep what the recording picture needs (the
 * channels' envelopes and binarised states, taken from its channel arrays
 * as soon as they are read). Call before TimingStage. */
void PlotRecordingCapture(void);

/* Draws the recording kept by the last TimingStage after
 * PlotRecordingCapture, with the stage's eleven results, as SVG text into
 * *out. sourceName (the recording's path, in the system's encoding) gives
 * the title its file name. Returns 1, or 0 with *reason (a static text)
 * when the stage read no samples or their step is not a positive number. */
int PlotRecordingSvg(const char* sourceName, std::string* out, const char** reason);

#endif
