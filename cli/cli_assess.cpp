/* cli_assess.cpp: telvbench assess FILE --nominal TYPE.ini [--last N]
 * [--json] - each run of a last-report or archive file assessed against
 * the unit type's nominal file (telvbench nominal, which makes one, is in
 * cli_nominal.cpp).
 *
 * assess prints, per run (oldest first), the table of every assessed cell
 * and the run's verdict ГОДЕН, НЕ ГОДЕН or ПРОВЕРКА НЕПОЛНАЯ (with what
 * was not measured) and its counts, then how many reports the reader
 * skipped or counted once (when any), in the terminal's encoding as run
 * prints the report; with --json one object {"runs": [...]} on one line,
 * UTF-8. Exit status 0 when every run passes, 3 when a run fails, else 4
 * when a run is incomplete, 2 for bad arguments, a refused nominal file or
 * a refused report file (one line on stderr naming the file and its
 * line).
 */
#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "verdict/assess.h"
#include "cli/cli_verdict_print.h"
#include "cli/cli.h"
#include "cli/cli_options.h"
#include "intl/intl.h"
#include "common/files.h"
#include "report/report_runs.h"
#include "common/text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

/* Line feeds as on Linux, so that both builds print the same bytes. */
void BinaryStdout(void)
{
#if defined(_WIN32)
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

/* What assess's arguments give. */
struct AssessArgs {
    const char* nominal;
    const char* last;
    int json;
};

const CliOption assessOptions[] = {
    {"--nominal", "TYPE.ini", offsetof(AssessArgs, nominal),
     N_("the unit type's nominal file")},
    {"--last", "N", offsetof(AssessArgs, last),
     N_("only the latest N runs of an archive")},
    {"--json", nullptr, offsetof(AssessArgs, json),
     N_("one JSON object {\"runs\": [...],\n"
     "\"skipped\": [...], \"duplicates\": [...]}\n"
     "instead (the reports of FILE skipped, with\n"
     "line, at, cut and reason; those saved twice,\n"
     "with line and sameAs)")},
};

}  // namespace

const CliSyntax assessSyntax = {
    N_("usage: telvbench assess FILE --nominal TYPE.ini [--last N] [--json]\n"
    "\n"
    "Assesses every run of a report against the unit type's nominal file: for\n"
    "each run a table of the assessed cells (row, output, measured, nominal,\n"
    "lower and upper edge of the band, deviation in %, verdict) and the run's\n"
    "verdict with the counts of cells assessed, out of band and not measured\n"
    "(rows the run's report does not have, dashes a stop cut, a threshold row\n"
    "an old report does not name). FILE is the last-report file or an\n"
    "archive file, as telvbench plot reads them. A cell passes when lower <=\n"
    "measured <= upper, compared on the decimals the report prints; a dash\n"
    "where a value is expected fails (not tripped), a trip where the nominal\n"
    "says none fails (tripped).\n"
    "The verdict: pass when every cell the file assesses was measured\n"
    "and is in its band; fail when a measured cell is not;\n"
    "incomplete when nothing failed but a cell was not\n"
    "measured, a stage of 'stages' did not run, the run was stopped, or no\n"
    "cell was assessed. A report of the simulated bench is shown as\n"
    "a simulation. After the tables a line counts the reports of FILE that\n"
    "were skipped (cut or damaged) or counted once, with their lines.\n"
    "\n"
    "The nominal file (UTF-8 or code page 1251, ';' comments):\n"
    "  [unit]\n"
    "  type = TELV-2M\n"
    "  tolerance = 10% 0.050 0.005s the default band: the larger of the\n"
    "                              percent (its % is required; 10 % and\n"
    "                              +-10% are 10%) and the\n"
    "                              absolute part, volts for the voltages,\n"
    "                              seconds (with s) for [timing]; without\n"
    "                              Ns the times use the percent alone\n"
    "  stages = 1-6                the stages a complete test needs (optional;\n"
    "                              without it every assessed cell must be\n"
    "                              measured)\n"
    "  [characteristic]            Hz = 3Io+ 3Io- 3Uo+ 3Uo- (volts)\n"
    "  50   = 12.250 12.850 11.650 13.450\n"
    "  150  = 22.100 23.200+-5% 21.300 -\n"
    "  [threshold]                 12-50, 6-50 (volts, RMS)\n"
    "  12-50 = 19.876\n"
    "  [timing]                    OVZ1 ... EndOVZ2 (seconds)\n"
    "  OVZ2 = <=0.130\n"
    "A value may carry its own band (+-N% or +-N in the section's unit), be a\n"
    "limit (<=N, >=N), be - (not assessed) or none (the output must not\n"
    "trip). A characteristic row has exactly four fields. A time band's lower\n"
    "edge is clamped at 0 s.\n"
    "\n"),
    assessOptions, static_cast<int>(sizeof assessOptions / sizeof assessOptions[0]), 31,
    N_("\n"
    "Exit status: 0 every run passed, 3 a run failed, else 4 a run is\n"
    "incomplete, 2 bad arguments or a refused file (the message names the\n"
    "file and its line).\n"
    "\n"
    "example:\n"
    "  telvbench assess telv-1234.txt --nominal telv-2m.ini --last 1\n"),
    1, N_("one report file at a time"), N_("report file"), "--nominal"};

/* ===========================================================================
 * telvbench assess
 * ========================================================================= */

int CliAssess(int argc, char** argv)
{
    AssessArgs args = {};
    std::vector<const char*> operands;
    if (!CliParse(assessSyntax, argc, argv, &args, &operands)) {
        CliTellUsage(assessSyntax);
        return 2;
    }
    int last = 0;
    if (!CliLastCount(args.last, &last))
        return 2;
    const char* path = operands[0];
    const char* nominalPath = args.nominal;
    const int json = args.json;
    std::setlocale(LC_CTYPE, "");
    Nominal nominal;
    std::string error;
    if (!NominalReadFile(nominalPath, &nominal, &error)) {
        CliTell("%s\n", NominalErrorForTerminal(nominal, error, nominalPath).c_str());
        return 2;
    }
    std::vector<ReportRun> runs;
    std::vector<ReportFlaw> flaws;
    if (CliReadRuns(path, last, &runs, &flaws) != CLI_RUNS_READ)
        return 2;
    const size_t first = 0;

    BinaryStdout();
    int failed = 0, incomplete = 0;
    AssessRun assessment;
    if (json)
        std::fputs("{\"runs\": [", stdout);
    for (size_t i = first; i < runs.size(); i++) {
        AssessReport(nominal, runs[i], &assessment);
        failed |= assessment.verdict == ASSESS_FAIL;
        incomplete |= assessment.verdict == ASSESS_INCOMPLETE;
        if (json) {
            if (i > first)
                std::fputs(", ", stdout);
            AssessPrintJson(stdout, runs[i], assessment);
        } else {
            if (i > first)
                std::fputc('\n', stdout);
            AssessPrintTable(stdout, runs[i], assessment);
        }
    }
    if (json) {
        std::string tail = "], ";
        ReportFlawsJson(&tail, flaws);
        tail += "}\n";
        std::fputs(tail.c_str(), stdout);
    } else {
        AssessPrintFlaws(stdout, flaws);
    }
    if (std::fflush(stdout) != 0)
        return 1;
    return failed ? 3 : incomplete ? 4 : 0;
}
