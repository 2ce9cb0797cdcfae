/* nominal_file.h: the nominal file of a unit type and its reader.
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
 */
#ifndef TELV_VERDICT_NOMINAL_FILE_H
#define TELV_VERDICT_NOMINAL_FILE_H

#include <cstddef>
#include <cstdint>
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

/* Why the reader refused a file, in parts, for the part that talks to the
 * user to word it in the user's language: what is the English text (marked
 * N_(), looked up with _()), a format whose %s and %d stand for parts[0]
 * and parts[1] in order ("%%" for '%'); the parts are the file's own words
 * it quotes (code page 1251, as the file's lines are read) or numbers. */
struct NominalRefusal {
    int line = 0;            /* the line named ("NAME: line N: what"); 0 for the file as a whole */
    const char* what = "";   /* "" before a refusal */
    std::string parts[2];
};

/* what (refusal.what, or its translation) with its %s and %d filled from
 * refusal's parts, each through convert (code page 1251 into the encoding
 * of what; null: as they are). */
std::string NominalRefusalText(const char* what, const NominalRefusal& refusal,
                               std::string (*convert)(const std::string& cp1251));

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
    NominalRefusal refusal;                 /* after a refusal, its parts */
};

/* "12-50", "6-50": the names of nominal thresholds[0] and [1]. */
extern const char* const nominalThresholdNames[2];

/* Reads the nominal file at path. It must be a regular file (not a FIFO,
 * a device or a folder), not empty and a text (no NUL and no other control
 * character than tab, CR and LF). Returns 1 with *out filled; 0 with *error
 * "PATH: line N: what" (or "PATH: what" for the file as a whole) in English
 * and code page 1251, and out->refusal its parts. */
int NominalReadFile(const char* path, Nominal* out, std::string* error);

/* The same for text (size bytes) read from a file called name. */
int NominalReadText(const char* text, size_t size, const char* name, Nominal* out, std::string* error);

/* The frequency of a characteristic row of the stage tables (50, 150, 251,
 * 350, 450, 1000, 2000, 3000, 4000, 7000, 10000 Hz): 1 if frequency is one. */
int NominalIsStageFrequency(int32_t frequency);

/* 10 to the power n, for n from 0 to 18: the scale of a field's decimals. */
int64_t NominalPower10(int n);

#endif
