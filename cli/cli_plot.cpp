/* cli_plot.cpp: telvbench plot FILE -o OUT.svg [--last N] [--nominal
 * TYPE.ini] - the characteristic picture of a last-report file or an
 * archive file, with the band of a nominal file (assess.h).
 *
 * FILE holds one report or, as an archive, several one after another (code
 * page 1251, CR LF, as the program writes them). The picture shows one set
 * of lines per report, the oldest palest; --last N keeps the latest N
 * reports (N from 1). More runs than one chart shows give the drift view
 * (plot.h). Exit status 0 when the picture was written; 1 when it could
 * not be written (the path and the system's reason); 2 for bad arguments,
 * a refused file (one line on stderr naming the line of FILE that is
 * wrong), a --last N whose reports none can be read, or an OUT.svg that is
 * FILE or the nominal file itself; OUT.svg is then left as it was.
 */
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
#include "pictures/plot.h"
#include "report/report_runs.h"

namespace {

void Usage(void)
{
    std::fputs(_("usage: telvbench plot FILE -o OUT.svg [--last N] [--nominal TYPE.ini]\n"), stderr);
}

}  // namespace

int CliPlotRuns(const char* command, const std::vector<ReportRun>& runs, const Nominal* nominal, const char* outPath,
                const AssessRun* assessments)
{
    std::string svg;
    PlotReportSvg(runs, 0, nominal, 0.0, &svg, assessments);
    if (!WriteFileWhole(outPath, svg.data(), svg.size())) {
        CliTellWriteFailed(command, outPath);
        return 1;
    }
    return 0;
}

int CliPlot(int argc, char** argv)
{
    const char* path = nullptr;
    const char* out = nullptr;
    const char* nominalPath = nullptr;
    int last = 0;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--nominal") == 0) {
            if (i + 1 >= argc || nominalPath) {
                std::fputs(_("telvbench plot: --nominal needs one value, given once\n"), stderr);
                Usage();
                return 2;
            }
            nominalPath = argv[++i];
        } else if (std::strcmp(argv[i], "-o") == 0 || std::strcmp(argv[i], "--last") == 0) {
            const int isOut = argv[i][1] == 'o';
            if (i + 1 >= argc || (isOut ? out != nullptr : last != 0)) {
                std::fprintf(stderr, _("telvbench plot: %s needs one value, given once\n"), argv[i]);
                Usage();
                return 2;
            }
            if (isOut) {
                out = argv[++i];
            } else if (!CliParseCount(argv[++i], &last)) {
                std::fprintf(stderr, _("telvbench plot: --last takes a count from 1, not '%s'\n"), argv[i]);
                return 2;
            }
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, _("telvbench plot: unknown option '%s'\n"), argv[i]);
            Usage();
            return 2;
        } else if (path) {
            std::fputs(_("telvbench plot: one report file at a time\n"), stderr);
            Usage();
            return 2;
        } else {
            path = argv[i];
        }
    }
    if (!path || !out) {
        std::fputs(!path ? _("telvbench plot: no report file given\n")
                         : _("telvbench plot: -o OUT.svg is required\n"),
                   stderr);
        Usage();
        return 2;
    }
    Nominal nominal;
    std::string error;
    if (nominalPath && !NominalReadFile(nominalPath, &nominal, &error)) {
        std::setlocale(LC_CTYPE, "");
        std::fprintf(stderr, "telvbench plot: %s; nothing written\n",
                     NominalErrorForTerminal(error, nominalPath).c_str());
        return 2;
    }
    const char* const inputs[] = {path, nominalPath};
    if (!CliOutputIsNotInput("plot", out, inputs, 2))
        return 2;
    std::vector<ReportRun> runs;
    std::vector<ReportFlaw> flaws;
    switch (CliReadRuns("plot", path, last, &runs, &flaws)) {
    case CLI_RUNS_REFUSED:
    case CLI_RUNS_NONE_KEPT:   /* --last N of reports none of which reads: as assess and protocol */
        return 2;
    }
    return CliPlotRuns("plot", runs, nominalPath ? &nominal : nullptr, out);
}
