/* assess.h: the verdict - each run's cells assessed against the nominal
 * file of its unit type (verdict/nominal_file.h).
 *
 * The band's edges: the exact band is nominal - band .. nominal + band with
 * band = max(|nominal| x relative / 100, absolute), worked out without
 * rounding. A measured value has no digit finer than the report prints, so
 * the edges kept (lower, upper) are the exact ones brought inward to the
 * printed resolution (lower rounded up, upper rounded down): every printed
 * value gets exactly the verdict of the exact band, and a value on an edge
 * passes.
 */
#ifndef TELV_VERDICT_ASSESS_H
#define TELV_VERDICT_ASSESS_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "report/report_runs.h"
#include "verdict/nominal_file.h"

/* ---------------------------------------------------------------------------
 * The assessment
 * ------------------------------------------------------------------------- */

enum AssessVerdict {
    ASSESS_PASS = 0,
    ASSESS_FAIL,
    ASSESS_NOT_MEASURED,   /* a cell: the report has no such row (its stage
                              did not run), the stop cut it, or its row
                              cannot be told; not counted for or against
                              the run's bands */
    ASSESS_INCOMPLETE,     /* a run: nothing out of band, but a cell the
                              nominal file asks for was not measured, the
                              run was stopped, or nothing was assessed */
};

/* "ГОДЕН", "НЕ ГОДЕН", "ПРОВЕРКА НЕПОЛНАЯ" (code page 1251) and "pass",
 * "fail", "incomplete" for a run's verdict. */
const char* AssessVerdictText(AssessVerdict verdict);
const char* AssessVerdictJson(AssessVerdict verdict);

/* Why a cell got its verdict. */
enum AssessReason {
    ASSESS_IN_BAND = 0,    /* measured inside the band (pass) */
    ASSESS_BELOW,          /* measured below lower (fail) */
    ASSESS_ABOVE,          /* measured above upper (fail) */
    ASSESS_NOT_TRIPPED,    /* a dash where a value is expected (fail) */
    ASSESS_TRIPPED,        /* a trip where none stands (fail) */
    ASSESS_NO_TRIP,        /* a dash where none stands (pass) */
    ASSESS_MISSING,        /* the report has no such row (not measured) */
    ASSESS_CUT,            /* a dash the operator's stop left (not measured) */
    ASSESS_NOT_IDENTIFIED, /* a threshold row the report does not name (an
                              old report's lone row): not measured */
    ASSESS_SHORT_RECORDING,/* a time of a recording whose samples were
                              missing (read as 0): not measured */
};

/* The words of a reason, code page 1251: "в допуске", "ниже допуска",
 * "выше допуска", "не сработал", "сработал", "нет срабатывания",
 * "не измерено", "не измерено (прервано)", "не опознан", "не измерено
 * (запись неполная)". */
const char* AssessReasonText(AssessReason reason);

/* One assessed cell. All numbers are exact integers at scale decimals (3
 * volts, 6 seconds); a has* field of 0 means the number is absent (JSON
 * null): measured for a dash or a missing row, nominal for "<=", ">=" and
 * none, lower for "<=" and none, upper for ">=" and none, deviation when
 * there is no measured value or no nominal (or the nominal is 0). */
struct AssessCell {
    AssessSection section;
    char row[12];            /* "50", "12-50", "OVZ1" */
    const char* output;      /* "3Io+".. for section 1, "3Uo" for a
                                threshold, "t" for a timing result */
    int scale;
    NominalKind kind;
    int hasMeasured;
    int64_t measured;
    int hasNominal;
    int64_t nominal;
    int hasLower;
    int64_t lower;
    int hasUpper;
    int64_t upper;
    int hasDeviation;
    int64_t deviation;       /* (measured - nominal) / |nominal| in
                                hundredths of a percent, rounded half away
                                from zero */
    AssessVerdict verdict;
    AssessReason reason;
    int reportLine;          /* the report's line of the cell, 0 if the report lacks it */
    int nominalLine;         /* the nominal file's line of the field */
};

/* One run's assessment. assessed counts the cells compared (pass or
 * fail), outOfBand those that failed (out of band, not tripped, tripped),
 * notMeasured the cells not measured (row missing, cut by the stop, row not
 * identified). The verdict: ASSESS_FAIL when a cell fails; else
 * ASSESS_INCOMPLETE when nothing was assessed, the run was stopped, a stage
 * the nominal file's "stages" names did not run (missingStages), or a cell
 * not measured counts (required: of a stage of "stages", or any when the
 * file has none); else ASSESS_PASS. */
struct AssessRun {
    AssessVerdict verdict;   /* ASSESS_PASS, ASSESS_FAIL or ASSESS_INCOMPLETE */
    int assessed;
    int outOfBand;
    int notMeasured;
    int notMeasuredRequired; /* of notMeasured, those that make it incomplete */
    unsigned missingStages;  /* stages of "stages" the report does not show */
    int stopped;             /* the report's stop line */
    int simulated;           /* the report's simulated bench mark */
    std::vector<AssessCell> cells;  /* characteristic rows in the nominal
                                       file's order, outputs in column order,
                                       then 12-50, 6-50, then timing */
};

/* Assesses run against nominal into *out (its cells replaced). A threshold
 * row whose name the report leaves open ("") is matched to neither name:
 * those cells are not identified. In a stopped run (stopStage S) the dashes
 * of the last row of stage S and of every later threshold stage are cut
 * (not measured), never "не сработал"; values measured stay. The times of
 * a section 3 whose recording was not analysed (timingMark) are "не
 * измерено", those of a recording with samples missing "не измерено
 * (запись неполная)": neither is ever "не сработал" or out of band. */
void AssessReport(const Nominal& nominal, const ReportRun& run, AssessRun* out);

/* How many times AssessReport has run in this process, for the tests that
 * show a run is assessed once. */
extern std::atomic<long> assessReportCalls;

/* The stage (1 to 6) that measures a cell. */
int AssessCellStage(const AssessCell& cell);

/* The band rule on one value: measured (present 0 for a dash) against
 * field at scale decimals, filling the numbers, verdict and reason of
 * *cell (the rest of *cell is left as it is). With present 0 it still
 * fills nominal, lower and upper: the way to get a field's band without a
 * run (to draw it, say). */
void AssessValue(const NominalValue& field, int scale, int present, int64_t measured, AssessCell* cell);

/* An exact number at scale decimals as text ("-0.500", "0.037500"); out
 * holds at least 32 bytes. Returns out. */
char* AssessNumberText(char* out, int64_t value, int scale);

/* What keeps an incomplete run from its verdict, as lines of code page
 * 1251 text: the stop, the stages of "stages" not run, nothing assessed,
 * then the cells not measured (a row's outputs with the same reason on one
 * line: "50 Гц: 3Io+, 3Uo- (не измерено (прервано))"). */
void AssessIncompleteReasons(const AssessRun& assessment, std::vector<std::string>* out);

#endif
