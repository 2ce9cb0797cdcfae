/* plot_draw.h: what the characteristic picture (plot_report.cpp), the
 * drift view (plot_drift.cpp) and the protocol share: the outputs' colours,
 * the band of a nominal field, and the drift view itself.
 */
#ifndef TELV_PICTURES_PLOT_DRAW_H
#define TELV_PICTURES_PLOT_DRAW_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "verdict/assess.h"
#include "report/report_runs.h"
#include "pictures/svg.h"

/* An archive of more runs than this (after --last) is drawn as the drift
 * view: beyond it the overlaid lines of the characteristic and the panel of
 * thresholds run together. */
enum { PLOT_OVERLAY_RUNS_MAX = 20 };

/* The colours of 3Io+, 3Io-, 3Uo+, 3Uo- as #RRGGBB; the 3Uo threshold is
 * drawn in plotThresholdColour. */
extern const uint32_t plotOutputColours[REPORT_OUTPUTS];
extern const uint32_t plotThresholdColour;

/* The band a nominal field draws, in the field's scale (thousandths of a
 * volt). drawn is 0 for a field that draws none ("-", not given, none);
 * a one-sided field has only the edge it names. */
struct PlotBand {
    int drawn;
    int64_t nominal;   /* the line inside the band (for <= and >= its edge) */
    int hasLower, hasUpper;
    int64_t lower, upper;
};

/* The band of field (null for none) at scale decimals. */
PlotBand PlotBandOf(const NominalValue* field, int scale);

/* The nominal field of section 1's row at frequency for output (0..3), or
 * null when the nominal has none (or nominal is null). */
const NominalValue* PlotCharacteristicField(const Nominal* nominal, int32_t frequency, int output);

/* The assessed cell that judges a printed cell of the report: of section,
 * on the report's line reportLine (ReportRow, ReportThreshold line; a
 * timing cell's is the run's timingLine), of row ("50", "12-50", "OVZ1")
 * and of output ("3Io+"..; null for a threshold or a time), or null when
 * the assessment holds none for it. The line ties the printed cell to the
 * one row the assessment read: a cell the assessment did not take (a row
 * printed twice, say) is never given another row's verdict, and nothing
 * here judges a cell again. */
const AssessCell* PlotAssessedCell(const AssessRun& assessment, AssessSection section, int reportLine,
                                   const char* row, const char* output);

/* The line of the verdicts of runs[first..] against nominal, at (20, y):
 * one run's outcome ("Оценка: ГОДЕН"), several runs' count of each
 * outcome ("Оценки: ГОДЕН 3, НЕ ГОДЕН 1, ПРОВЕРКА НЕПОЛНАЯ 0"), in the
 * colour of the worst, then " · симуляция" when tellSimulated and a run is
 * of the simulated bench. Returns 1, or 0 when it has nothing to say
 * (neither) and draws nothing. assessments (or null) as for PlotReportSvg. */
int PlotVerdictLine(Svg* svg, const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal, double y,
                    int tellSimulated, const AssessRun* assessments = nullptr);

/* A phrase of a picture's title (UTF-8): plain (simulated 0), or the
 * count of the runs of the simulated bench (1) or of another unit than
 * their archive's name (2), drawn in its own colour. */
struct PlotTitlePiece {
    std::string text;
    int simulated;
};

/* Draws a title of phrases at (20, 30) in bold 16 px type, in lines 20 px
 * apart that keep within the picture's 1000 px (by SvgTextWidth's
 * estimate, 20 px of margin each side): a phrase that does not fit the
 * rest of a line starts the next, one longer than a line breaks between
 * its words, a word longer than a line between its characters. Returns
 * how far below 30 its last line stands (0 for one line). */
double PlotTitle(Svg* svg, const std::vector<PlotTitlePiece>& phrases);

/* "ТЕЛВ № 4711, 12" (UTF-8): each unit's number of runs[first..] once, in
 * order, the first most of them, then " и ещё N" for the others; a number
 * read from another unit's archive with that unit: "12 (в архиве № 4711)". */
std::string PlotUnitsText(const std::vector<ReportRun>& runs, size_t first, size_t most);

/* Draws the drift view of runs[first..] into svg (after its SvgBegin):
 * one lane per frequency of section 1, per named threshold and per
 * operating time of section 3 that a run measured, the runs in
 * their order across, with the bands of nominal (null for none). Returns
 * the picture's height in pixels (its width is 1000). */
int PlotDriftDraw(Svg* svg, const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal);

#endif
