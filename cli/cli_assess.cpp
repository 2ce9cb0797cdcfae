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
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "verdict/assess.h"
#include "cli/cli_verdict_print.h"
#include "cli/cli.h"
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

void AssessUsage(void)
{
    std::fputs(_("usage: telvbench assess FILE --nominal TYPE.ini [--last N] [--json]\n"), stderr);
}

}  // namespace

/* ===========================================================================
 * telvbench assess
 * ========================================================================= */

int CliAssess(int argc, char** argv)
{
    const char* path = nullptr;
    const char* nominalPath = nullptr;
    int last = 0, json = 0;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--nominal") == 0 || std::strcmp(argv[i], "--last") == 0) {
            const int isNominal = argv[i][2] == 'n';
            if (i + 1 >= argc || (isNominal ? nominalPath != nullptr : last != 0)) {
                std::fprintf(stderr, _("telvbench assess: %s needs one value, given once\n"), argv[i]);
                AssessUsage();
                return 2;
            }
            if (isNominal) {
                nominalPath = argv[++i];
            } else if (!CliParseCount(argv[++i], &last)) {
                std::fprintf(stderr, _("telvbench assess: --last takes a count from 1, not '%s'\n"), argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--json") == 0) {
            json = 1;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, _("telvbench assess: unknown option '%s'\n"), argv[i]);
            AssessUsage();
            return 2;
        } else if (path) {
            std::fputs(_("telvbench assess: one report file at a time\n"), stderr);
            AssessUsage();
            return 2;
        } else {
            path = argv[i];
        }
    }
    if (!path || !nominalPath) {
        std::fputs(!path ? _("telvbench assess: no report file given\n")
                         : _("telvbench assess: --nominal TYPE.ini is required\n"),
                   stderr);
        AssessUsage();
        return 2;
    }
    std::setlocale(LC_CTYPE, "");
    Nominal nominal;
    std::string error;
    if (!NominalReadFile(nominalPath, &nominal, &error)) {
        std::fprintf(stderr, "telvbench assess: %s\n", NominalErrorForTerminal(error, nominalPath).c_str());
        return 2;
    }
    std::vector<ReportRun> runs;
    std::vector<ReportFlaw> flaws;
    if (CliReadRuns("assess", path, last, &runs, &flaws) != CLI_RUNS_READ)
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
