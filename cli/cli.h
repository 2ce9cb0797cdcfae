/* cli.h: the subcommands of the command-line tool. Each takes the
 * arguments after its own name and returns the process exit status, the
 * same for every command: 0 on success, 1 when a file could not be written
 * (its path and the system's reason told, CliTellWriteFailed), 2 for bad
 * arguments, a refused input or an output that is one of the inputs; 3
 * and 4 for a verdict that fails or is incomplete; 5 for a run the
 * operator stopped (cli_run.cpp). */
#ifndef TELV_CLI_H
#define TELV_CLI_H

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "report/report_runs.h"

struct Nominal;
struct AssessRun;
struct ProtocolRunFacts;

int CliTone(int argc, char** argv);
int CliAnalyze(int argc, char** argv);
int CliRun(int argc, char** argv);
int CliPlot(int argc, char** argv);
/* 0 every run passes, 3 a run fails, else 4 a run is incomplete
 * (cli_assess.cpp). */
int CliAssess(int argc, char** argv);
int CliNominal(int argc, char** argv);
int CliProtocol(int argc, char** argv);

int CliConvert(int argc, char** argv);
int CliPages(int argc, char** argv);

/* The end of a writing of the shop's pages (site/site.h):
 * each file left as it is told on stderr, a failed write told, the counts
 * on stdout. Returns the exit status: 0 when written (SiteWrite's 1), else
 * 1 (cli_pages.cpp). */
struct SiteSummary;
int CliSiteTell(const char* dir, int written, const SiteSummary& summary);

/* Each command's syntax: its options, each with its help line, and its
 * help's text around them, beside the command (cli_options.h). */
struct CliSyntax;
extern const CliSyntax toneSyntax;
extern const CliSyntax pagesSyntax;
extern const CliSyntax analyzeSyntax;
extern const CliSyntax runSyntax;
extern const CliSyntax plotSyntax;
extern const CliSyntax protocolSyntax;
extern const CliSyntax assessSyntax;
extern const CliSyntax nominalSyntax;
extern const CliSyntax convertSyntax;

/* The tool's words. Every line it tells begins "telvbench COMMAND: ",
 * COMMAND the one being run (set once by main with CliSetCommand before
 * the command runs; "telvbench: " before), and nowhere else is that
 * prefix written: the rooms below give their reasons back (a status, a
 * text), and the command words them here. CliTell prints format
 * (printf's) after the prefix on stderr, CliTellTo on out. */
void CliSetCommand(const char* command);
void CliTell(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void CliTellTo(FILE* out, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* The line CliTell would print, as a text (for a signal handler, which
 * cannot word it when it runs). */
std::string CliWorded(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* The one message of a file that could not be written: "cannot write
 * 'PATH': REASON" (WriteFileReason, common/files.h). Every command then
 * exits with status 1. */
void CliTellWriteFailed(const char* path);

/* 1 when output is none of the count inputs (null entries are skipped),
 * compared by identity (FileSameAsInput, common/files.h). Otherwise tells
 * "the output 'OUTPUT' is the input 'INPUT' (the same file); nothing
 * written" and returns 0; the command then exits with status 2. */
int CliOutputIsNotInput(const char* output, const char* const* inputs, int count);

/* The recording at path as stage 6 opens it: workFile, and workFileExt
 * from the text after the last dot of the file's name (not of a folder).
 * A path longer than workFile holds is told on stderr under the command's
 * name; returns 0 then, 1 otherwise. */
int CliSetRecording(const char* path);

/* The program's message boxes on stderr, as the tool words them: one line
 * "telvbench COMMAND: text" (CliTell's prefix), the text's line breaks turned into blanks,
 * each message once; none while they are held. A command holds them where
 * it says the same in its own words (a recording refused with its reason,
 * or "no analysis"), the box's text being meant for the window. Holding
 * may change on any thread. */
void CliEchoMessages(void);
void CliHoldMessages(int hold);

/* The recording's format bit (RF_FMT_*) for an extension as
 * workFileExt holds it (any case; .txt for one the tool does not know). */
uint32_t CliFormatBit(const char* ext);

/* After the timing stage of the recording in workFile: 1 when it was
 * analysed (the samples loaded and its channel count has a row in the
 * channel map). Otherwise says why on stderr:
 * "telvbench COMMAND: PATH: no analysis: REASON". */
int CliTimingAnalysed(const char* path);

/* After the read of a bench recording whose data are shorter than its
 * header says (recordingSamplesMissing > 0): the warning on stderr, with
 * the counts. Returns the missing count. */
long long CliTellSamplesMissing(const char* path);

/* After an analysis whose event lies far from the bench recorder's
 * pre-trigger (TimingEventFar) with the windows not taken from the event:
 * the warning on stderr, naming the option (option: "--from-event", or
 * the profile's key too for run). */
void CliTellEventFar(const char* path, const char* option);

/* Every file a recording at path is read from, as far as it can be told
 * from its name: path itself, and the companions beside it (NAME.par,
 * NAME.dat in either case) that a .DAT or a COMTRADE .cfg reads. Fills
 * out[] (count at most 5) and returns the count; outputs are compared with
 * them by identity (CliOutputIsNotInput). */
int CliRecordingInputs(const char* path, std::string out[5]);

/* A UTF-8 text as a JSON string on stdout: quoted, '"' and '\\' escaped,
 * control characters as \u00XX. */
void CliPrintJsonUtf8(const char* utf8);

/* A run count as --last takes it: a whole decimal text from 1 to
 * 1,000,000. Returns 1 and sets *out, or 0 (*out untouched). */
int CliParseCount(const char* text, int* out);

/* The eleven timing results as one JSON object, {"OVZ1": n, ...}, counts
 * of samples, on stdout. */
void CliPrintTimingJson(void);

/* COMTRADE recordings (cli_comtrade.cpp), from comtradeWork after the
 * timing stage: 1 when ext is "cfg" or "cff" (any case); the header and
 * the roles as a JSON object (each role with its missing samples, an
 * analog one with its clipped samples, a status one with the normal
 * state taken), or as text lines; on stderr a revision year read as an
 * older one, the record count against endsamp, a cut last record and
 * each role's missing and clipped samples (after a read); and, when the last probe found
 * fewer than six roles, the file's channels (index, ch_id, unit) and the
 * missing roles on stderr. */
int CliIsComtrade(const char* ext);
void CliComtradeJson(void);
void CliComtradeText(void);
void CliComtradeWarnings(const char* path);
void CliComtradeMissingRoles(const char* path);

/* A number in its shortest form that reads back exactly ("32.768", not
 * "32.768000000000001"; "%.17g" for one that is not finite), as a text or
 * on stdout (cli_comtrade.cpp). */
std::string CliShortest(double value);
void CliPrintShortest(double value);

/* One line on stderr per flaw of the report file at path, as every
 * command that reads reports tells them. */
void CliTellFlaws(const char* path, const std::vector<ReportFlaw>& flaws);

/* Reads the report or archive file at path, keeps the runs
 * that --last asks for (last 0: all) and warns of the reports skipped or
 * repeated among them (report_runs.h), a line each flaw: "PATH: line N:
 * what; the report from line M is skipped" or "PATH: line N: the same
 * report as line M (saved twice); counted once" (or "(saved again at
 * hh:mm:ss); counted once, as first saved"), and one line for each flaw
 * only told (a glued header line, a report of the same start with other
 * values, a report of another unit, naming both units). CLI_RUNS_READ when runs are left;
 * CLI_RUNS_REFUSED after a message when the file cannot be read or is
 * refused; CLI_RUNS_NONE_KEPT after a message when no run is left. */
enum { CLI_RUNS_REFUSED = 0, CLI_RUNS_READ = 1, CLI_RUNS_NONE_KEPT = 2 };
int CliReadRuns(const char* path, int last, std::vector<ReportRun>* runs,
                std::vector<ReportFlaw>* flaws);

/* The characteristic (cli_plot.cpp, pictures/plot.h) of every one of runs
 * (--last is taken when they are read) with the band of nominal (or null)
 * written to outPath: 0 written, 1 not written (the path and the system's reason
 * told). assessments (or null): the runs'
 * assessments already made (PlotReportSvg). */
int CliPlotRuns(const std::vector<ReportRun>& runs, const Nominal* nominal, const char* outPath,
                const AssessRun* assessments = nullptr);

/* The protocol (cli_protocol.cpp, pictures/protocol.h). Of the report or
 * archive file at path against the nominal file at nominalPath (null for
 * none), the latest lastRuns runs (0: all): the exit status of telvbench
 * protocol - 0 written (and every run passes against a nominal), 3 written
 * but a run fails, else 4 written but a run is incomplete, 1 not written,
 * 2 a refused report or nominal file (nothing written). run --protocol
 * writes its run's through shell/after_run.h. */
int ProtocolWriteFile(const char* path, const char* nominalPath, int lastRuns, const char* outPath);

#endif
