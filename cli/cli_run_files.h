/* cli_run_files.h: the files of telvbench run (cli_run.cpp): the
 * last-report file chosen, the profile's calibration, the archive and the
 * outputs checked before the run starts, and the report's saves that
 * failed told after it. Each check returns 1, or 0 after one message on
 * stderr under "telvbench run". */
#ifndef TELV_CLI_RUN_FILES_H
#define TELV_CLI_RUN_FILES_H

/* Chooses the last-report file into reportLastPath (report.h): report
 * (--report) when given; else the program's path and ".txt" where the
 * program's folder can be written, as always on Windows; else that name in
 * the per-user state folder ($XDG_STATE_HOME/telvbench, an absolute path,
 * else ~/.local/state/telvbench), made as needed and told on stderr. */
int RunChooseLastReport(const char* report);

/* The profile's calibration texts Ue, Ue50, Uu50: each a positive whole
 * number (CalibrationTextUsable), the key named otherwise. */
int RunCheckCalibration(void);

/* --archive: the unit's number can name the archive file, and the
 * archive's folder (saveDir) is a folder that takes new files; otherwise
 * the folder (or number) and how to set it (--save-dir or SaveDir, --device
 * or TelvNum) are named. */
int RunCheckArchive(void);

/* A file the run will write at path (what names it: "--plot", "the
 * report") can be made there: path is no folder and its folder takes new
 * files. */
int RunCheckOutputPlace(const char* what, const char* path);

/* Every file the run will write, checked by RunCheckOutputPlace before any
 * tone: reportLastPath (named "--report" when report gives it, else "the
 * report"), plot and protocol (null for none). All are checked; 0 when
 * one cannot be made, each told. */
int RunCheckOutputPlaces(const char* report, const char* plot, const char* protocol);

/* No file the run writes (plot, protocol, reportLastPath, and the archive
 * when archiving; null for none) is one of the files it reads (the
 * recording and its companions, nominal, unit; null for none), by
 * identity; nor is one written over another. */
int RunCheckOutputsApart(const char* recording, const char* nominal, const char* unit, const char* plot,
                         const char* protocol, int archiving);

/* The report's saves since failuresBefore (reportSaveFailures) that
 * failed, each once in the tool's words with its path and the system's
 * reason; clears *lastWritten for a failed last report and
 * *archiveWritten for a failed archive. */
void RunTellSaveFailures(int failuresBefore, int* lastWritten, int* archiveWritten);

#endif
