/* report_runs.h: the one reader of reports, shared by every command that
 * reads a last-report file or an archive (plot, assess, nominal, protocol).
 *
 * A report is read from its bytes as the program writes them: code page
 * 1251, CR LF line ends, the header line, the log tag line, an empty line,
 * the start line, two empty lines, then sections 1, 2 and 3 (each optional,
 * in this order, each followed by one empty line), the closing line and one
 * empty line. An archive is such reports one after another.
 *
 * The operator opens the archive in notepad, so the reader forgives what an
 * editor does to it: LF line ends as well as CR LF, spaces and tabs added
 * at or removed from a line's end, any number of empty lines between the
 * reports and at the end (the closing line ends a report), a line of the
 * operator's typed between reports (a note: passed over), and the file
 * saved again as UTF-8, with or without its BOM (a line that is valid
 * UTF-8 is read as the same text in code page 1251; a line that is not is
 * code page 1251 as written, so the reports the program appends after such
 * a save are read too; overlong and surrogate sequences are not UTF-8), and
 * the line end taken off the file's last line: a report's header line that
 * follows other text on its line (appended by an older program, which did
 * not add the line end) begins a report all the same, told as glued. Inside
 * a report every line is the report's own.
 *
 * Inside a report every row stands where a run writes it: section 1 holds
 * one row for each frequency a stage played, rising (reportRowFrequencies),
 * and section 2 at most the two threshold stages' rows, at 50 Hz; a row
 * twice, rows out of order, a frequency no stage writes, a line of section
 * 3 twice or sections out of order damage the report (so that no route
 * judges one of two rows and passes over the other).
 *
 * A report that is cut (the file, or the next report's header line, comes
 * before its closing line) or damaged (a line of it is not what belongs
 * there) is skipped: a flaw names its first line and the line of the fault,
 * and the reading goes on at the next header line. Report lines found
 * outside any report (a report whose header line is lost) and lines that
 * are not text are skipped the same way. A run is what it measured: a
 * report whose lines but its closing line repeat an earlier report's (the
 * archive button pressed again, later) is kept once, as first saved (its
 * line and closing time), the repetition a flaw of its own; another report
 * of the same unit, date and start whose values differ is read too, and
 * told. Read from an archive named for one unit (telv-NUMBER.txt), a report
 * of another unit is read, marked (otherUnit, archiveUnit) and told. Only
 * a file without one whole report is refused, with one message that names
 * the line ("line N: what").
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
 * ("6-50", stage 5). A section 2 of one row leaves it unnamed: the report
 * alone cannot tell which threshold it is. A caller that knows
 * which stages ran (run) names them itself with ReportNameThresholds.
 *
 * The marks the writer adds where the report would otherwise mislead
 * (report/report.h) are read too: a row of section 2 that ends with
 * "\t(12-50)" or "\t(6-50)" has that name; the header's " [симуляция]"
 * sets simulated; the line "Проверка прервана оператором ..." before the
 * closing line (and its empty line) sets stopStage; a line "Запись не
 * проанализирована: ..." or "Запись неполная: ..." under section 3's
 * recording line sets timingMark and timingNote.
 */
#ifndef TELV_REPORT_RUNS_H
#define TELV_REPORT_RUNS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum { REPORT_OUTPUTS = 4, REPORT_TIMINGS = 11 };

/* "3Io+", "3Io-", "3Uo+", "3Uo-": the outputs in the order of section 1's
 * columns. */
extern const char* const reportOutputNames[REPORT_OUTPUTS];

/* The frequencies of section 1's rows, in the order the stages write them
 * (stage 1: 50 Hz; stage 2: 150 to 450 Hz; stage 3: 1 to 10 kHz), as the
 * stage tables of run/sweep.cpp hold them: a row at another frequency, a
 * row twice or rows out of this order make a report damaged. */
enum { REPORT_ROW_FREQUENCIES = 11 };
extern const int32_t reportRowFrequencies[REPORT_ROW_FREQUENCIES];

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

/* What section 3 says of its recording (report.h, TimingStageMark): only
 * REPORT_TIMING_WHOLE holds times that were measured. */
enum ReportTimingMark {
    REPORT_TIMING_WHOLE = 0,     /* no line: the whole recording was analysed */
    REPORT_TIMING_NOT_ANALYSED,  /* "Запись не проанализирована: ...": every
                                    time a dash, none measured */
    REPORT_TIMING_SHORT,         /* "Запись неполная: ...": samples were
                                    missing and read as 0, so no time is a
                                    measurement */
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
    std::string recording;  /* section 3's recording, as its line names it
                               (code page 1251), or "" without section 3 */
    ReportTime timing[REPORT_TIMINGS];        /* in reportTimingNames order */
    uint64_t digest;     /* of the report's lines as read but its closing line: equal for a report
                            saved twice, whenever the second save was */
    std::string saved;   /* hh:mm:ss of the closing line: when the report was saved */
    int lastLine = 0;    /* line of the closing line, counted from 1 (firstLine..lastLine are the
                            report's lines in the file) */
    int simulated = 0;   /* 1: the header line's " [симуляция]" mark */
    int otherUnit = 0;   /* 1: read from an archive whose file name ("telv-N.txt") names another
                            unit than number (a REPORT_FLAW_OTHER_UNIT tells it too) */
    std::string archiveUnit;  /* otherUnit: the unit the archive's file name gives (code page 1251), for
                                 the tools that name it (nominal, the pictures, the protocol); else "" */
    int stopStage = 0;   /* 0, or the stage of the line "Проверка прервана
                            оператором на этапе N" (1 to 5; 7 for "... после
                            этапа 5"): the run was stopped */
    int timingMark = 0;  /* ReportTimingMark: section 3's line under its
                            recording line, or REPORT_TIMING_WHOLE without */
    std::string timingNote;  /* that line as it stands (code page 1251), ""
                                without */
};

/* What a file's reader passed over, besides empty lines and notes, and
 * what it read but tells. The first four are reports not read (or read
 * once); the last three are read, and only told. */
enum ReportFlawKind {
    REPORT_FLAW_CUT = 0,    /* a report that ends before its closing line: skipped */
    REPORT_FLAW_DAMAGED,    /* a line that does not belong where it stands: its report skipped */
    REPORT_FLAW_DUPLICATE,  /* a report that repeats an earlier one: counted once */
    REPORT_FLAW_STRAY,      /* outside any report, a report's line (its header lost) or bytes that are
                               not text: skipped up to the next header line */
    REPORT_FLAW_GLUED,      /* a report whose header line follows other text on its line (appended
                               to a file an editor left without a line end at its end): read */
    REPORT_FLAW_SAME_START, /* a report of the same unit, date and start as an earlier one whose
                               values differ: not a repetition, both read */
    REPORT_FLAW_OTHER_UNIT, /* in an archive named for one unit (telv-N.txt), a report of another:
                               read (its run's otherUnit is 1) */
};

/* One flaw, in the order of the file. */
struct ReportFlaw {
    int kind;            /* ReportFlawKind */
    int line;            /* the report's first line (its header, or the first of what is left) */
    int at;              /* the line of the fault; for a duplicate or a report of the same start, the
                            first line of the earlier report */
    std::string reason;  /* what is wrong at line at (English, as the files that hold it keep it:
                            assess --json; ReportReasonTold words it for the user); for a duplicate
                            empty, or "saved again at hh:mm:ss" when its closing time is later */
    std::string number = std::string();  /* REPORT_FLAW_OTHER_UNIT: the report's unit (code page 1251) */
    std::string unit = std::string();    /* REPORT_FLAW_OTHER_UNIT: the unit of the file's name */
};

/* 1 for the kinds of flaw whose report was not read (cut, damaged,
 * stray); 0 for a duplicate and for the kinds only told. */
int ReportFlawSkips(int kind);

/* The printed text of a cell: "-----" for a dash, else the number with
 * three decimals as the report prints it ("7.150", "-0.500"). out holds at
 * least 24 bytes; returns out. */
char* ReportVoltText(char* out, ReportVolt cell);

/* The printed text of a time cell: "--------" for a dash, else the number
 * with six decimals ("0.037500"). out holds at least 32 bytes; returns out. */
char* ReportTimeText(char* out, ReportTime cell);

/* Reads every whole report of text (size bytes: a last-report or archive
 * file's contents, or reportText) into *runs, oldest first (as they stand),
 * and what was skipped or repeated into *flaws (null: not kept). Returns 1
 * when at least one report was read; 0 when none was, with *error set to
 * "line N: what" (N counted from 1, the first report's fault when there was
 * one) and *runs emptied. */
int ReportReadText(const char* text, size_t size, std::vector<ReportRun>* runs, std::vector<ReportFlaw>* flaws,
                   std::string* error);

/* A reason of the reader - a flaw's (ReportFlaw::reason) or a refusal's
 * (ReportReadText's "line N: what") - in the user's language, for a
 * terminal or a window to tell (_(): in the encoding of the part that set
 * the translation). The reasons themselves stay English, as the files
 * that hold them (assess --json) keep them; a text the reader did not make
 * (the system's reason) is given back as it is. */
std::string ReportReasonTold(const std::string& reason);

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
 * be opened or read. With texts (null: not kept), (*texts)[i] is run i's
 * exact text, taken from the very bytes its run was read from: its lines
 * firstLine..lastLine as the file holds them, bytes and line ends, from
 * its header on (a BOM or the text its header is glued to left out; a
 * closing line that the next report's header follows ended with CR LF).
 * Read alone, such a text gives its run again. */
ReportFileResult ReportReadFile(const char* path, std::vector<ReportRun>* runs, std::vector<ReportFlaw>* flaws,
                                std::string* error, std::vector<std::string>* texts = nullptr);

/* The unit an archive's file name gives: 1 with *number set (code page
 * 1251, converted from a name in UTF-8) when the last part of path is
 * "telv-NUMBER.txt" (as the archive is named; the letters in any case), 0
 * otherwise (a last-report file, a copy under another name). */
int ReportArchiveUnit(const char* path, std::string* number);

/* The runs asked for by --last N (last 0: all): the latest N reports of the
 * file, the skipped ones counted among them (so that an older run never
 * stands in for the latest when that one is cut). Drops the runs and flaws
 * before them (a duplicate goes with the report it repeats). Returns the
 * count of runs left. */
size_t ReportKeepLast(std::vector<ReportRun>* runs, std::vector<ReportFlaw>* flaws, int last);

/* Appends the JSON of flaws: "skipped": [{"line": M, "at": N, "cut":
 * true|false, "reason": "..."}, ...], "duplicates": [{"line": M, "sameAs":
 * K}, ...], "glued": [{"line": M}, ...], "sameStart": [{"line": M,
 * "sameStartAs": K}, ...], "otherUnit": [{"line": M, "number": "12",
 * "archive": "4711"}, ...] (five members of an object, without braces). */
void ReportFlawsJson(std::string* out, const std::vector<ReportFlaw>& flaws);

/* Names the threshold rows of run from the threshold stages that wrote
 * them: with ran12 and ran6 (1 when stage 4, stage 5 ran) the rows in order
 * get "12-50" then "6-50" for the stages that ran; rows beyond those stages
 * stay unnamed. */
void ReportNameThresholds(ReportRun* run, int ran12, int ran6);

#endif
