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
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_options.h"
#include "intl/intl.h"
#include "common/files.h"
#include "pictures/protocol.h"
#include "pictures/svg.h"
#include "report/report_runs.h"
#include "verdict/assess.h"
#include "cli/cli_verdict_print.h"

namespace {

/* What protocol's arguments give. */
struct ProtocolArgs {
    const char* nominal;
    const char* last;
    const char* out;
};

const CliOption protocolOptions[] = {
    {"--nominal", "TYPE.ini", offsetof(ProtocolArgs, nominal),
     N_("the unit type's nominal file (see assess)")},
    {"--last", "N", offsetof(ProtocolArgs, last),
     N_("only the latest N runs of an archive")},
    {"-o", "PROTOCOL.html", offsetof(ProtocolArgs, out),
     N_("the page to write")},
};

}  // namespace

const CliSyntax protocolSyntax = {
    N_("usage: telvbench protocol FILE [--nominal TYPE.ini] [--last N] -o PROTOCOL.html\n"
    "\n"
    "Writes the printable test protocol of a report: one self-contained HTML\n"
    "page per run (A4 portrait, in Russian, no script, the system's fonts):\n"
    "the unit's number and type, the date and time of the run, the nominal\n"
    "file and its default band, the calibration (Ue, Ue50, Uu50) and whether\n"
    "the high-voltage amplifier was in (not recorded in a report: run\n"
    "--protocol knows them), the recording of the timing stage, the program's\n"
    "version, the characteristic, the thresholds and the operating times with\n"
    "nominal, band and verdict per cell (a sign as well as a colour), the\n"
    "characteristic picture with its band, the overall verdict in large type\n"
    "and lines for the operator's and the inspector's signatures. Without\n"
    "--nominal it is a clean print of the report and its picture, one sheet\n"
    "a run. FILE is the last-report file or an archive file; an archive gives\n"
    "one page per run. Open the page in a browser and print it.\n"
    "\n"),
    protocolOptions, static_cast<int>(sizeof protocolOptions / sizeof protocolOptions[0]), 31,
    N_("\n"
    "With --nominal the conclusion is pass (green), fail (red) or\n"
    "incomplete (amber, with what was not measured), and a report of the\n"
    "simulated bench is marked as a simulation.\n"
    "Exit status: 0 written (and, with --nominal, every run passed), 3 written\n"
    "but a run failed, else 4 a run is incomplete, 1 not written, 2 bad\n"
    "arguments or a refused report or nominal file.\n"
    "\n"
    "example:\n"
    "  telvbench protocol telv-1234.txt --nominal telv-2m.ini --last 1 -o protocol.html\n"),
    1, N_("one report file at a time"), N_("report file"), "-o"};

int ProtocolWriteFile(const char* path, const char* nominalPath, int lastRuns, const char* outPath)
{
    Nominal nominal;
    std::string error;
    if (nominalPath && !NominalReadFile(nominalPath, &nominal, &error)) {
        std::setlocale(LC_CTYPE, "");
        CliTell(_("%s; nothing written\n"), NominalErrorForTerminal(nominal, error, nominalPath).c_str());
        return 2;
    }
    const char* const inputs[] = {path, nominalPath};
    if (!CliOutputIsNotInput(outPath, inputs, 2))
        return 2;
    std::vector<ReportRun> runs;
    std::vector<ReportFlaw> flaws;
    if (CliReadRuns(path, lastRuns, &runs, &flaws) != CLI_RUNS_READ)
        return 2;
    int outcome = 0;
    if (!ProtocolWriteRuns(runs, 0, nominalPath ? &nominal : nullptr, ProtocolFileName(path).c_str(), nullptr,
                           outPath, &flaws, &outcome)) {
        CliTellWriteFailed(outPath);
        return 1;
    }
    return outcome;
}

int CliProtocol(int argc, char** argv)
{
    ProtocolArgs args = {};
    std::vector<const char*> operands;
    if (!CliParse(protocolSyntax, argc, argv, &args, &operands)) {
        CliTellUsage(protocolSyntax);
        return 2;
    }
    int last = 0;
    if (!CliLastCount(args.last, &last))
        return 2;
    return ProtocolWriteFile(operands[0], args.nominal, last, args.out);
}
