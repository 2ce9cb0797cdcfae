/* cli.h: the subcommands of the command-line tool. Each takes the
 * arguments after its own name and returns the process exit status:
 * 0 on success, 2 for bad arguments or a refused input. */
#ifndef TELV_CLI_H
#define TELV_CLI_H

int CliTone(int argc, char** argv);
int CliAnalyze(int argc, char** argv);
int CliRun(int argc, char** argv);
int CliPlot(int argc, char** argv);

/* The recording at path as stage 6 opens it: workFile, and workFileExt
 * from the text after the last dot of the file's name (not of a folder).
 * A path longer than workFile holds is told on stderr under the command's
 * name; returns 0 then, 1 otherwise. */
int CliSetRecording(const char* command, const char* path);

/* The program's message boxes on stderr, as the tool words them: one line
 * "telvbench COMMAND: text", the text's line breaks turned into blanks,
 * each message once; none while they are held. A command holds them where
 * it says the same in its own words (a recording refused with its reason,
 * or "no analysis"), the box's text being meant for the window. Holding
 * may change on any thread. */
void CliEchoMessages(const char* command);
void CliHoldMessages(int hold);

/* The eleven timing results as one JSON object, {"OVZ1": n, ...}, counts
 * of samples, on stdout. */
void CliPrintTimingJson(void);

#endif
