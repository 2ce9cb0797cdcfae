/* cli_verdict_print.h: the verdict of a run printed by assess and by
 * run --nominal: its table, the flaws of a file's reader, a nominal file's
 * refusal, its JSON. */
#ifndef TELV_CLI_VERDICT_PRINT_H
#define TELV_CLI_VERDICT_PRINT_H

#include <cstdio>
#include <string>
#include <vector>

#include "report/report_runs.h"
#include "verdict/assess.h"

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

/* A refusal of NominalReadFile or NominalReadText into nominal (*error,
 * beginning with the name the file was read as) for a terminal: name left
 * as it was given (a path, in the system's own encoding), the reason in
 * the user's language (nominal.refusal looked up with _()) and the file's
 * words it quotes - code page 1251 - in the terminal's encoding
 * (OsTerminalCodePage), as the table is printed. */
std::string NominalErrorForTerminal(const Nominal& nominal, const std::string& error, const char* name);

/* The same reason alone, without the name and the line. */
std::string NominalWhyForTerminal(const Nominal& nominal);

/* One run as the JSON object {"device", "date", "time", "line",
 * "simulated", "stopped", "verdict" ("pass", "fail", "incomplete"),
 * "assessed", "outOfBand", "notMeasured", "missingStages": [N, ...],
 * "cells": [...], "notMeasuredCells": [{"section", "row", "output",
 * "reason"}, ...]} (UTF-8, no line feed). Cells not measured are left out
 * of "cells" and listed in "notMeasuredCells". */
void AssessPrintJson(FILE* out, const ReportRun& run, const AssessRun& assessment);

#endif
