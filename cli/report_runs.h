/* report_runs.h: the one reader of reports, shared by every command that
 * reads a last-report file or an archive (plot, assess, nominal).
 *
 * A report is read from its bytes as the program writes them: code page
 * 1251, CR LF line ends, the header line, the log tag line, an empty line,
 * the start line, two empty lines, then sections 1, 2 and 3 (each optional,
 * in this order, each followed by one empty line), the closing line and one
 * empty line. An archive is such reports one after another. Anything else
 * is refused with one message that names the line ("line N: what").
 *
 * Every value is kept as the exact integer of its printed decimals, so that
 * a comparison against a limit is exact: a voltage cell ("%2.3f" of volts)
 * in thousandths of a volt, a time cell ("%f" of seconds) in millionths of
 * a second. The lines are read one at a time, in place: memory follows the
 * runs read (under a kilobyte a run, about what its text takes), and a file
 * is never held whole.
 *
 * The threshold rows: section 2 prints both thresholds as "50 Гц", and the
 * report does not say which stage wrote a row. The stages run in order, so
 * when section 2 has exactly two rows the first is the 12-50 V threshold
 * (name "12-50", stage 4) and the second the 6-50 V selective threshold
 * ("6-50", stage 5). A section 2 of one row (or of more than two) leaves its
 * rows unnamed: the report alone cannot tell them apart. A caller that knows
 * which stages ran (run) names them itself with ReportNameThresholds.
 */
#ifndef TELV_CLI_REPORT_RUNS_H
#define TELV_CLI_REPORT_RUNS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum { REPORT_OUTPUTS = 4, REPORT_TIMINGS = 11 };

/* "3Io+", "3Io-", "3Uo+", "3Uo-": the outputs in the order of section 1's
 * columns. */
extern const char* const reportOutputNames[REPORT_OUTPUTS];

/* "OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ", "EndOZZ",
 * "StartOkno", "StartOVZ4", "EndOVZ2": section 3's eleven results, in the
 * order the report prints them. */
extern const char* const reportTimingNames[REPORT_TIMINGS];

/* One voltage cell as printed: present 0 for the dash cell "-----", else
 * milli is the printed number in thousandths of a volt ("7.150" is 7150).
 * A report prints a 32-bit count of millivolts, so milli is 32 bits. */
struct ReportVolt {
    int32_t milli;
    int32_t present;
};

/* One time cell as printed: present 0 for the eight dashes, else micro is
 * the printed number in millionths of a second ("0.037500" is 37500). */
struct ReportTime {
    int64_t micro;
    int32_t present;
};

/* A row of section 1: the frequency, the line it stands on (counted from 1
 * in the file) and the cells of 3Io+, 3Io-, 3Uo+, 3Uo-. */
struct ReportRow {
    int32_t frequency;
    int32_t line;
    ReportVolt cells[REPORT_OUTPUTS];
};

/* A row of section 2 (3Uo, RMS): name is "12-50", "6-50" or "" when the
 * report cannot tell (see above); a static text, never freed. */
struct ReportThreshold {
    int32_t frequency;
    int32_t line;
    ReportVolt cell;
    const char* name;
};

/* One report as read. */
struct ReportRun {
    std::string number;  /* the unit's serial number, code page 1251 */
    std::string date;    /* dd.mm.yyyy of the start */
    std::string start;   /* hh:mm:ss of the start */
    int firstLine;       /* line of the header, counted from 1 */
    std::vector<ReportRow> rows;              /* section 1, as printed */
    std::vector<ReportThreshold> thresholds;  /* section 2, as printed */
    int hasTiming;       /* 1 when the report has section 3 */
    int timingLine;      /* line of section 3's six time cells, or 0 */
    ReportTime timing[REPORT_TIMINGS];        /* in reportTimingNames order */
};

/* The printed text of a cell: "-----" for a dash, else the number with
 * three decimals as the report prints it ("7.150", "-0.500"). out holds at
 * least 24 bytes; returns out. */
char* ReportVoltText(char* out, ReportVolt cell);

/* The printed text of a time cell: "--------" for a dash, else the number
 * with six decimals ("0.037500"). out holds at least 32 bytes; returns out. */
char* ReportTimeText(char* out, ReportTime cell);

/* Reads every report of text (size bytes: a last-report or archive file's
 * contents, or reportText) into *runs, oldest first (as they stand). Returns
 * 1; 0 when the text holds no report or one is broken, with *error set to
 * "line N: what" (N counted from 1) and *runs emptied. */
int ReportReadText(const char* text, size_t size, std::vector<ReportRun>* runs, std::string* error);

/* What ReportReadFile found. */
enum ReportFileResult {
    REPORT_READ = 0,       /* *runs holds the file's reports */
    REPORT_CANNOT_OPEN,    /* the file could not be opened */
    REPORT_NOT_REGULAR,    /* a FIFO, a device or a folder: not read */
    REPORT_CANNOT_READ,    /* reading failed part way */
    REPORT_REFUSED,        /* not reports, or a broken one: *error says where */
};

/* The same for the file at path, read in blocks (the whole file is never
 * held). The messages are the same as for its bytes given to
 * ReportReadText. Only a regular file is read: anything else is refused at
 * once, without waiting for a FIFO's writer. */
/* *error gets the refusal, or the system's reason when the file could not
 * be opened or read. */
ReportFileResult ReportReadFile(const char* path, std::vector<ReportRun>* runs, std::string* error);

/* Names the threshold rows of run from the threshold stages that wrote
 * them: with ran12 and ran6 (1 when stage 4, stage 5 ran) the rows in order
 * get "12-50" then "6-50" for the stages that ran; rows beyond those stages
 * stay unnamed. */
void ReportNameThresholds(ReportRun* run, int ran12, int ran6);

#endif
