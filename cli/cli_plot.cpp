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
#include "pictures/plot.h"
#include "report/report_runs.h"

namespace {

/* What plot's arguments give. */
struct PlotArgs {
    const char* out;
    const char* last;
    const char* nominal;
};

const CliOption plotOptions[] = {
    {"-o", "OUT.svg", offsetof(PlotArgs, out),
     N_("the picture to write")},
    {"--last", "N", offsetof(PlotArgs, last),
     N_("only the latest N runs of an archive")},
    {"--nominal", "TYPE.ini", offsetof(PlotArgs, nominal),
     N_("draw each output's band around its nominal\n"
     "and mark the cells out of band (a red ring\n"
     "and a cross)")},
};

}  // namespace

const CliSyntax plotSyntax = {
    N_("usage: telvbench plot FILE -o OUT.svg [--last N] [--nominal TYPE.ini]\n"
    "\n"
    "Draws the sensitivity characteristic of a report as an SVG picture: the\n"
    "tripping voltages of 3Io+, 3Io-, 3Uo+ and 3Uo- against frequency, with\n"
    "the thresholds beside the chart. Both axes are logarithmic (a report\n"
    "with a cell at or below 0 gets a linear voltage axis that says so).\n"
    "FILE is the last-report file or an archive file (code page 1251, CR LF,\n"
    "as the program writes them; LF line ends, blanks at line ends, empty\n"
    "lines and notes between the reports and a save as UTF-8 are read too);\n"
    "an archive gives one characteristic per run, the oldest palest. A report\n"
    "that is cut or damaged is skipped with a warning naming its line, a\n"
    "report saved twice is counted once, and a file without one whole report\n"
    "is refused naming the line. --last N counts the skipped reports among\n"
    "the latest N. More than 20 runs give the drift view instead: each\n"
    "output's tripping voltage over the runs, one lane per frequency, per\n"
    "threshold and per operating time.\n"
    "\n"),
    plotOptions, static_cast<int>(sizeof plotOptions / sizeof plotOptions[0]), 31,
    N_("\n"
    "Exit status: 0 written, 1 not written (its path and the system's reason),\n"
    "2 bad arguments, a refused file, or OUT.svg one of the files read.\n"
    "\n"
    "example:\n"
    "  telvbench plot telv-1234.txt --last 5 -o drift.svg\n"),
    1, N_("one report file at a time"), N_("report file"), "-o"};

int CliPlotRuns(const std::vector<ReportRun>& runs, const Nominal* nominal, const char* outPath,
                const AssessRun* assessments)
{
    std::string svg;
    PlotReportSvg(runs, 0, nominal, 0.0, &svg, assessments);
    if (!WriteFileWhole(outPath, svg.data(), svg.size())) {
        CliTellWriteFailed(outPath);
        return 1;
    }
    return 0;
}

int CliPlot(int argc, char** argv)
{
    PlotArgs args = {};
    std::vector<const char*> operands;
    int last = 0;
    if (!CliParse(plotSyntax, argc, argv, &args, &operands)) {
        CliTellUsage(plotSyntax);
        return 2;
    }
    if (!CliLastCount(args.last, &last))
        return 2;
    const char* path = operands[0];
    const char* out = args.out;
    const char* nominalPath = args.nominal;
    Nominal nominal;
    std::string error;
    if (nominalPath && !NominalReadFile(nominalPath, &nominal, &error)) {
        std::setlocale(LC_CTYPE, "");
        CliTell(_("%s; nothing written\n"), NominalErrorForTerminal(nominal, error, nominalPath).c_str());
        return 2;
    }
    const char* const inputs[] = {path, nominalPath};
    if (!CliOutputIsNotInput(out, inputs, 2))
        return 2;
    std::vector<ReportRun> runs;
    std::vector<ReportFlaw> flaws;
    switch (CliReadRuns(path, last, &runs, &flaws)) {
    case CLI_RUNS_REFUSED:
    case CLI_RUNS_NONE_KEPT:   /* --last N of reports none of which reads: as assess and protocol */
        return 2;
    }
    return CliPlotRuns(runs, nominalPath ? &nominal : nullptr, out);
}
