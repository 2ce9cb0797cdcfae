/* assess.h: the verdict - the nominal file of a unit type, its reader, and
 * each run's cells assessed against it.
 *
 * The nominal file is a text the engineer keeps per unit type (UTF-8, a BOM
 * allowed, or code page 1251 when it is not valid UTF-8; LF or CR LF; ';'
 * starts a comment):
 *
 *   [unit]
 *   type = ТЕЛВ-2М
 *   tolerance = 10% 0.050 0.005s   ; the default band
 *   stages = 1-6                   ; the stages a complete test needs
 *   [characteristic]               ; Hz = 3Io+ 3Io- 3Uo+ 3Uo- (volts)
 *   50   = 12.250 12.850 11.650 13.450
 *   150  = 22.100 23.200±5% 21.300 -
 *   [threshold]                    ; 12-50 and 6-50 (volts, RMS)
 *   12-50 = 19.876
 *   [timing]                       ; the eleven results (seconds)
 *   OVZ2 = <=0.130
 *
 * The default tolerance is a relative part that carries its '%' (a number
 * without it is refused: "10" is no percent), then optionally an absolute
 * part in volts for the voltage sections (a plain number: "0.050") and
 * one in seconds for [timing] (a number ending in 's': "0.005s"), in any
 * order after the percent. Without an absolute part in seconds the timing
 * cells use the relative part alone; the volts never serve the seconds.
 * "stages" (a list such as 1-6 or 1,4,5) names the stages a complete test
 * needs: a run that lacks one of them, or any of their assessed cells, is
 * incomplete, and cells of other stages it did not run are not held
 * against it. Without "stages", every cell the file assesses must be
 * measured.
 *
 * A value is a number with an optional tolerance of its own (±N%, ±N, "+-"
 * for "±"; N in the section's unit), or one-sided (<=N at most, >=N at
 * least), or "-" (not assessed), or "none"/"нет" (must not trip: the
 * report must show its dash). A band is the larger of its relative and its
 * absolute part; a value with a tolerance of its own uses only that part.
 * A characteristic row has exactly four fields ("-" for one not assessed);
 * a row or field left out is not assessed. A time band whose lower edge
 * would fall below 0 s is clamped at 0 (no time is negative).
 *
 * Every number is an exact integer of decimals: volts in thousandths (as
 * the report prints them), seconds in millionths, percents in thousandths
 * of a percent. Numbers with more decimals than that are refused.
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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "report/report_runs.h"

/* ---------------------------------------------------------------------------
 * The nominal file
 * ------------------------------------------------------------------------- */

/* The sections a cell belongs to. */
enum AssessSection {
    ASSESS_CHARACTERISTIC = 0,  /* section 1: volts, amplitude, 3 decimals */
    ASSESS_THRESHOLD = 1,       /* section 2: volts, RMS, 3 decimals */
    ASSESS_TIMING = 2,          /* section 3: seconds, 6 decimals */
};

/* "characteristic", "threshold", "timing". */
const char* AssessSectionName(AssessSection section);

/* The decimals of a section's values: 3 for volts, 6 for seconds. */
int AssessScale(AssessSection section);

/* What a field of the nominal file asks. */
enum NominalKind {
    NOMINAL_SKIP = 0,   /* "-", or not given: not assessed */
    NOMINAL_BAND,       /* value with a band: lower <= measured <= upper */
    NOMINAL_AT_MOST,    /* "<=N": measured <= N */
    NOMINAL_AT_LEAST,   /* ">=N": measured >= N */
    NOMINAL_NONE,       /* "none" / "нет": the report shows a dash */
};

/* A band's parts: relative in thousandths of a percent ("10%" is 10000,
 * at most 999.999 %), absolute in millionths of the section's unit ("0.050"
 * is 50000: 0.050 V, or 0.050 s in [timing]); -1 for a part not given. A
 * band is the larger of the parts given. The default band of [unit] serves
 * all three sections. */
struct NominalTolerance {
    int64_t relative;
    int64_t absolute;
};

/* One field of the nominal file. value is in the section's unit at its
 * scale (thousandths of a volt, millionths of a second); for NOMINAL_BAND
 * tolerance is the value's own (own 1) or the file's default (own 0). line
 * is the nominal file's line (from 1), 0 when the field is not given. */
struct NominalValue {
    NominalKind kind;
    int64_t value;
    int own;
    NominalTolerance tolerance;
    int line;
};

/* A [characteristic] row: the frequency (one of the stage tables') and the
 * fields of 3Io+, 3Io-, 3Uo+, 3Uo-. */
struct NominalRow {
    int32_t frequency;
    int line;
    NominalValue cells[REPORT_OUTPUTS];
};

/* A whole nominal file as read. */
struct Nominal {
    std::string path;            /* as given, for messages */
    std::string type;            /* [unit] type, UTF-8 ("" when not given) */
    std::string typeCp1251;      /* the same in code page 1251 ('?' where it
                                    has no letter) */
    NominalTolerance tolerance;  /* [unit] tolerance: 10% 0.050 unless given */
    int64_t timeAbsolute;        /* its absolute part in seconds (millionths),
                                    -1 when not given */
    unsigned stages;             /* [unit] stages: bit s - 1 for stage s;
                                    0 when not given (every cell counts) */
    std::vector<NominalRow> rows;           /* [characteristic], in file order */
    NominalValue thresholds[2];             /* [threshold] 12-50, 6-50 */
    NominalValue timing[REPORT_TIMINGS];    /* [timing], reportTimingNames order */
};

/* "12-50", "6-50": the names of nominal thresholds[0] and [1]. */
extern const char* const nominalThresholdNames[2];

/* Reads the nominal file at path. It must be a regular file (not a FIFO,
 * a device or a folder), not empty and a text (no NUL and no other control
 * character than tab, CR and LF). Returns 1 with *out filled; 0 with *error
 * "PATH: line N: what" (or "PATH: what" for the file as a whole). */
int NominalReadFile(const char* path, Nominal* out, std::string* error);

/* The same for text (size bytes) read from a file called name. */
int NominalReadText(const char* text, size_t size, const char* name, Nominal* out, std::string* error);

/* The frequency of a characteristic row of the stage tables (50, 150, 251,
 * 350, 450, 1000, 2000, 3000, 4000, 7000, 10000 Hz): 1 if frequency is one. */
int NominalIsStageFrequency(int32_t frequency);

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

/* ---------------------------------------------------------------------------
 * Printing (shared by assess and run --nominal)
 * ------------------------------------------------------------------------- */

/* What keeps an incomplete run from its verdict, as lines of code page
 * 1251 text: the stop, the stages of "stages" not run, nothing assessed,
 * then the cells not measured (a row's outputs with the same reason on one
 * line: "50 Гц: 3Io+, 3Uo- (не измерено (прервано))"). */
void AssessIncompleteReasons(const AssessRun& assessment, std::vector<std::string>* out);

/* The run's table and verdict for a terminal: a title with the unit's
 * number, date and time, one line per cell (row, output, measured, nominal,
 * lower, upper, deviation %, verdict), then "ГОДЕН" or "НЕ ГОДЕН" and the
 * counts. The code page 1251 texts go out in the terminal's encoding
 * (OsTerminalCodePage: UTF-8, 1251 or 866), as run prints the report. */
void AssessPrintTable(FILE* out, const ReportRun& run, const AssessRun& assessment);

/* After the tables of a file's runs: one line saying how many reports the
 * reader skipped (cut or damaged), how many stray fragments and how many
 * repetitions it passed over, with their first lines ("Пропущено в файле:
 * отчётов - 2 (строки 14, 57); ..."), in the terminal's encoding; nothing
 * when flaws is empty. The warnings on stderr give the reasons. */
void AssessPrintFlaws(FILE* out, const std::vector<ReportFlaw>& flaws);

/* A refusal of NominalReadFile or NominalReadText (*error, beginning with
 * the name the file was read as) for a terminal: name left as it was given
 * (a path, in the system's own encoding), the rest - code page 1251, with
 * the file's names and lines it quotes - in the terminal's encoding
 * (OsTerminalCodePage), as the table is printed. */
std::string NominalErrorForTerminal(const std::string& error, const char* name);

/* One run as the JSON object {"device", "date", "time", "line",
 * "simulated", "stopped", "verdict" ("pass", "fail", "incomplete"),
 * "assessed", "outOfBand", "notMeasured", "missingStages": [N, ...],
 * "cells": [...], "notMeasuredCells": [{"section", "row", "output",
 * "reason"}, ...]} (UTF-8, no line feed). Cells not measured are left out
 * of "cells" and listed in "notMeasuredCells". */
void AssessPrintJson(FILE* out, const ReportRun& run, const AssessRun& assessment);

#endif
