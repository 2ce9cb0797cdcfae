/* cli_protocol.cpp: telvbench protocol FILE [--nominal TYPE.ini] [--last N]
 * -o PROTOCOL.html - the printable test protocol of a last-report file or
 * an archive file, one page per run (pictures/protocol.h).
 *
 * Exit status 0 when the protocol was written (and, against a nominal
 * file, every run passes); 3 when it was written but a run fails, else 4
 * when it was written but a run is incomplete; 1 when it could not be
 * written; 2 for bad arguments, a refused report file or a refused nominal
 * file (one message on stderr naming the line), and PROTOCOL.html is then
 * left as it was.
 */
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "intl/intl.h"
#include "common/files.h"
#include "pictures/protocol.h"
#include "pictures/svg.h"
#include "report/report_runs.h"
#include "verdict/assess.h"
#include "cli/cli_verdict_print.h"

namespace {

void Usage(void)
{
    std::fputs(_("usage: telvbench protocol FILE [--nominal TYPE.ini] [--last N] -o PROTOCOL.html\n"), stderr);
}

}  // namespace

int ProtocolWriteFile(const char* path, const char* nominalPath, int lastRuns, const char* outPath)
{
    Nominal nominal;
    std::string error;
    if (nominalPath && !NominalReadFile(nominalPath, &nominal, &error)) {
        std::setlocale(LC_CTYPE, "");
        std::fprintf(stderr, "telvbench protocol: %s; nothing written\n",
                     NominalErrorForTerminal(error, nominalPath).c_str());
        return 2;
    }
    const char* const inputs[] = {path, nominalPath};
    if (!CliOutputIsNotInput("protocol", outPath, inputs, 2))
        return 2;
    std::vector<ReportRun> runs;
    std::vector<ReportFlaw> flaws;
    if (CliReadRuns("protocol", path, lastRuns, &runs, &flaws) != CLI_RUNS_READ)
        return 2;
    int outcome = 0;
    if (!ProtocolWriteRuns(runs, 0, nominalPath ? &nominal : nullptr, ProtocolFileName(path).c_str(), nullptr,
                           outPath, &flaws, &outcome)) {
        CliTellWriteFailed("protocol", outPath);
        return 1;
    }
    return outcome;
}

int CliProtocol(int argc, char** argv)
{
    const char* path = nullptr;
    const char* out = nullptr;
    const char* nominal = nullptr;
    int last = 0;
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        const char** value = std::strcmp(arg, "-o") == 0          ? &out
                             : std::strcmp(arg, "--nominal") == 0 ? &nominal
                                                                  : nullptr;
        if (value || std::strcmp(arg, "--last") == 0) {
            if (i + 1 >= argc || (value ? *value != nullptr : last != 0)) {
                std::fprintf(stderr, _("telvbench protocol: %s needs one value, given once\n"), arg);
                Usage();
                return 2;
            }
            if (value) {
                *value = argv[++i];
            } else if (!CliParseCount(argv[++i], &last)) {
                std::fprintf(stderr, _("telvbench protocol: --last takes a count from 1, not '%s'\n"), argv[i]);
                return 2;
            }
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, _("telvbench protocol: unknown option '%s'\n"), arg);
            Usage();
            return 2;
        } else if (path) {
            std::fputs(_("telvbench protocol: one report file at a time\n"), stderr);
            Usage();
            return 2;
        } else {
            path = arg;
        }
    }
    if (!path || !out) {
        Usage();
        return 2;
    }
    return ProtocolWriteFile(path, nominal, last, out);
}
