/* report.h: the test report, built into one text buffer from the result
 * table and the timing results, written beside the program and appended to
 * the archive file named after the unit's serial number.
 *
 * The report is code page 1251 with CR LF line ends built into the text;
 * files are written in binary mode, so the bytes on disk are the bytes of
 * reportText on every system.
 *
 * WriteReport runs on the driver thread at the end of a run and on the UI
 * thread for the archive command between runs, never on both at once.
 */
#ifndef TELV_REPORT_H
#define TELV_REPORT_H

#include <cstddef>
#include <cstdint>

enum {
    REPORT_TEXT_SIZE = 8192,  /* reportText: at most 8,191 characters and the NUL */
    REPORT_PATH_SIZE = 1024,  /* reportPath */
    REPORT_TIMING_MARK_SIZE = 128,  /* the line of TimingStageMark and its NUL */
};

/* How the report paths are made on this system. The archive path gets
 * REPORT_PATH_SEPARATOR after the report folder unless the folder already
 * ends with it: a backslash on Windows, a slash on a POSIX system (where a
 * backslash is an ordinary character of a file name). The last-report path
 * is made from the program's path by REPORT_LAST_PATH_RULE: on Windows its
 * last three characters (the "exe" of the program) become "txt"; on a POSIX
 * system, whose program has no extension, ".txt" is appended. */
enum { LAST_PATH_REPLACE_EXTENSION = 0, LAST_PATH_APPEND_TXT = 1 };

#if defined(_WIN32)
#define REPORT_PATH_SEPARATOR '\\'
#define REPORT_LAST_PATH_RULE LAST_PATH_REPLACE_EXTENSION
#else
#define REPORT_PATH_SEPARATOR '/'
#define REPORT_LAST_PATH_RULE LAST_PATH_APPEND_TXT
#endif

/* The report as one NUL-terminated text; every WriteReport rebuilds it. */
extern char reportText[REPORT_TEXT_SIZE];

/* The path of the report file that WriteReport opened last, kept after it
 * returns ("" before the first report). The editor is opened on it. */
extern char reportPath[REPORT_PATH_SIZE];

/* ---------------------------------------------------------------------------
 * Writing the report
 * ------------------------------------------------------------------------- */

/* Builds the report and writes it: mode RF_ARCHIVE (0x8000) appends it to
 * the archive file "<saveDir>\telv-<deviceNumber>.txt" ("ab"); any other
 * mode rewrites the last-report file beside the program (reportLastPath
 * when set), through a temporary file beside it ("wb" on PATH.tmp, then
 * PlatformReplaceFile), so that a failed write leaves the old report
 * whole. Shows the
 * status "Формирование Отчёта", then "Сохранение Отчёта" (progress 98).
 * An archive that does not end with a line end (an editor took it off its
 * last line) gets CR LF (or the LF after a lone CR) before the report, so
 * that a report never begins on the archive's last line. Every write is
 * checked to its end: fwrite, fflush and fclose, then the file's size
 * against the bytes written (a system may report success for a write it
 * did not make: Wine on a full disk). A file that cannot be opened or a
 * short write shows "Сохранение Отчёта не удалось!" (an append is cut back
 * to the archive's old size, a new archive removed), and reportPath keeps
 * the path that was tried. A serial number
 * that would lead the archive out of its folder (ArchiveNameAcceptable),
 * or a path longer than reportPath holds, is refused with its own message
 * before anything is opened: nothing is written and reportPath keeps its
 * previous value (SaveReport). Returns 1 in every case. */
int WriteReport(uint32_t mode);

/* How many WriteReport calls since the process started could not write
 * their file completely (for the command-line tool's exit status). Written
 * by the thread that writes the report; read after it has ended. */
extern int reportSaveFailures;

/* The first REPORT_FAILURES_KEPT of those failures, in order, for the
 * command-line tool to tell in its own words: the mode (0 or RF_ARCHIVE),
 * the path tried ("" when none was chosen), the system's error number of
 * the open, the write or the close (0 when the failure was not the
 * system's: a refused name, a path too long, a report cut), whether it was
 * a report cut, and the message the program showed (null when the choice
 * of the file showed its own, or for a report cut). */
enum { REPORT_FAILURES_KEPT = 8 };
struct ReportSaveFailure {
    uint32_t mode;
    int error;
    int cut;      /* 1: written, but cut (the report did not fit its buffer) */
    char path[REPORT_PATH_SIZE];
    const char* message;
};
extern ReportSaveFailure reportSaveFailure[REPORT_FAILURES_KEPT];

/* The last-report file when not empty, instead of the one beside the
 * program (the command-line tool's choice: run --report, or its per-user
 * place when the program's folder cannot be written). The Windows program
 * leaves it empty. Set before a run, read by SaveReport. */
extern char reportLastPath[REPORT_PATH_SIZE];

/* Step 2 of WriteReport: rebuilds reportText from the run's results (the
 * header with deviceNumber and runClock, sections 1 and 2 from ResultTable,
 * section 3 when RF_STAGE_TIMING is set, the closing line with the current
 * local time). Returns 1 if the whole report fitted, 0 if it was cut.
 *
 * Four marks, each only where the report would otherwise mislead (a run
 * of stages 1 to 6 in full, not stopped, on the real bench, its whole
 * recording analysed, has none):
 *   - the simulated bench (PlatformBenchIsSimulated) adds " [симуляция]"
 *     before the dashes that end the header line;
 *   - a section 2 of one row, which cannot tell the 12-50 V threshold from
 *     the 6-50 V one by its place, gets "\t(12-50)" or "\t(6-50)" after
 *     its cell, from runState.stagesRun;
 *   - a stopped run (runState.stopStage) gets the line "Проверка прервана
 *     оператором на этапе N" (or "... после этапа 5") and an empty line
 *     before the closing line;
 *   - a stage 6 that did not analyse its whole recording (timingStageEnd)
 *     gets the line of TimingStageMark right under section 3's recording
 *     line, before its empty line: its times are no measurement. */
int BuildReport(void);

/* Steps 4 to 7 of WriteReport: chooses the file for mode, opens it and
 * writes reportText as it stands. When reportText was cut (an AppendText
 * since the last BuildReport did not fit), the part that fitted is still
 * written and "Отчёт не поместился в буфер и сохранён не полностью." is
 * shown as well. Returns 1 if the file was written completely, 0 otherwise
 * (after its message). */
int SaveReport(uint32_t mode);

/* ---------------------------------------------------------------------------
 * Appending to reportText
 * ------------------------------------------------------------------------- */

/* Formats its arguments with format (snprintf) and appends the result at
 * the end of reportText. The report passes one text or one integer, or a
 * few integers for the date and the times. Never writes past reportText: a
 * result that does not fit is cut at the buffer's end, the report is marked
 * as cut and later appends add nothing until BuildReport starts over.
 * Returns 1 if the whole result was appended, 0 if it was cut or dropped. */
int AppendText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* One voltage cell: "\t-----" for 0, otherwise "\t%2.3f" of value / 1000.0
 * (millivolts as volts). Returns what AppendText returns. */
int AppendVolts(int32_t value);

/* One time cell: "--------  " for 0, otherwise "%f  " of
 * (double)value * (double)fStep / 1000000.0 (a count of samples as seconds,
 * fStep of the loaded recording in microseconds; product first). Returns
 * what AppendText returns. */
int AppendSeconds(int32_t value);

/* ---------------------------------------------------------------------------
 * Pieces of the report, exposed for tests
 * ------------------------------------------------------------------------- */

/* The mark of section 2's rows when the section starting at result record
 * first has exactly one row: "(12-50)" when stage 4 ran, else "(6-50)"
 * when stage 5 ran (runState.stagesRun); null otherwise. */
const char* ThresholdRowMark(int first);

/* The line section 3 gets when the last stage 6 did not analyse its whole
 * recording (timingStageEnd), into out (size bytes, REPORT_TIMING_MARK_SIZE
 * hold every one), code page 1251, without a line end:
 *   "Запись не проанализирована: файл не принят"          (TIMING_REFUSED)
 *   "Запись не проанализирована: отсчёты не загружены"    (TIMING_NOT_LOADED)
 *   "Запись не проанализирована: нет строки карты каналов для N каналов"
 *                                                         (TIMING_NO_MAP_ROW)
 *   "Запись неполная: нет M из S отсчётов (прочитаны как 0)"  (TIMING_SHORT:
 *     M samples missing of the S = channels x samplesPerChannel asked for)
 * Returns 1 with the line; 0 (out "") for a whole recording analysed. The
 * reader (report_runs.h) knows both beginnings. */
int TimingStageMark(char* out, size_t size);

/* Replaces reportText by section 3 alone, the timing results laid out as
 * the report prints them, without the mark line (for the command-line
 * tool's analysis, which says the same on stderr). Returns 1 if it
 * fitted. */
int BuildTimingSection(void);

/* The value printed in section 2 for a threshold latch: trip3Uo divided by
 * 1.414213562373 in double precision, rounded to a float and cut toward
 * zero. */
int32_t ThresholdRms(int32_t trip3Uo);

/* Builds the archive path into out (size bytes): dir, then separator unless
 * dir already ends with that same character, then "telv-", number and
 * ".txt". Returns 1 if it fitted; 0 otherwise (out then holds a cut text
 * that must not be used). */
int BuildArchivePath(char* out, size_t size, const char* dir, const char* number, char separator);

/* Builds the last-report path from the program's path into out (size
 * bytes). LAST_PATH_REPLACE_EXTENSION replaces the last three characters,
 * whatever they are, by "txt" (a path of fewer than three characters is
 * refused); LAST_PATH_APPEND_TXT appends ".txt" (an empty path is refused).
 * Returns 1 if it fitted and was not refused, 0 otherwise. */
int BuildLastReportPath(char* out, size_t size, const char* program, int rule);

/* 1 if number may stand in the archive's file name "telv-<number>.txt"
 * without changing the folder it is made in: 0 if it holds a path
 * separator ('/' or '\\'), ':', a wildcard ('*' or '?') or a control
 * character (0x00-0x1F, 0x7F). Everything else passes, the empty number
 * included; a name that the file system still refuses fails when the file
 * is opened. */
int ArchiveNameAcceptable(const char* number);

#endif
