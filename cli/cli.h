/* cli.h: the subcommands of the command-line tool. Each takes the
 * arguments after its own name and returns the process exit status:
 * 0 on success, 2 for bad arguments or a refused input. */
#ifndef TELV_CLI_H
#define TELV_CLI_H

int CliTone(int argc, char** argv);
int CliAnalyze(int argc, char** argv);
int CliRun(int argc, char** argv);
int CliPlot(int argc, char** argv);

#endif
