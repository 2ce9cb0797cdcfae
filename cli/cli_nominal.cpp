/* cli_nominal.cpp: telvbench nominal FILE... --tolerance P% [--absolute A]
 * [--absolute-time T] -o TYPE.ini - a nominal file from reference runs.
 *
 * --absolute gives the volts' absolute part, --absolute-time the seconds'
 * (written with its 's').
 *
 * nominal writes the median of the given runs for each cell (of an even
 * count, the lower of the two middle values: always a value a run printed)
 * over the runs that measured it, counted as assess counts them: a dash the
 * operator's stop cut is not measured, a dash in a row measured in full is
 * a failed output of the reference unit (told on stderr), a cell no run
 * measured is "-" (told); the runs of the simulated bench are told, and a
 * run of another unit than its archive's name (taken all the same). In
 * UTF-8 with a BOM and CR LF line ends (for notepad), with comments and the
 * type line to edit.
 * Exit status 0 when written, 1 when the file could not be written, 2 for
 * bad arguments or a refused report file; nothing is written then.
 */
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_options.h"
#include "intl/intl.h"
#include "cli/cli_verdict_print.h"
#include "common/files.h"
#include "common/text.h"
#include "report/report_runs.h"
#include "verdict/nominal_file.h"
#include "verdict/nominal_make.h"

namespace {

/* What nominal's arguments give. */
struct NominalArgs {
    const char* tolerance;
    const char* absolute;
    const char* absoluteTime;
    const char* out;
};

const CliOption nominalOptions[] = {
    {"--tolerance", "P%", offsetof(NominalArgs, tolerance),
     N_("the default band's relative part, e.g. 10%")},
    {"--absolute", "A", offsetof(NominalArgs, absolute),
     N_("its absolute part in volts for the voltage\n"
     "sections, e.g. 0.05: the band is the larger")},
    {"--absolute-time", "T", offsetof(NominalArgs, absoluteTime),
     N_("its absolute part in seconds for [timing],\n"
     "e.g. 0.005 (written 0.005s); without it the\n"
     "times use the percent alone")},
    {"-o", "TYPE.ini", offsetof(NominalArgs, out),
     N_("the nominal file to write")},
};

}  // namespace

const CliSyntax nominalSyntax = {
    N_("usage: telvbench nominal FILE... --tolerance P% [--absolute A]\n"
    "                         [--absolute-time T] -o TYPE.ini\n"
    "\n"
    "Writes a nominal file for telvbench assess from the runs of a reference\n"
    "unit: each cell is the median of the runs that measured it (of an even\n"
    "count, the lower middle value), counted as assess counts them: a dash\n"
    "the operator's stop cut is not measured; a dash in a run that was not\n"
    "stopped is a failed output of the reference unit, told on stderr and\n"
    "left out of the median; a cell no run measured is written as - (not\n"
    "assessed) and told. Runs of the simulated bench are told, and the\n"
    "file's comments say so. The file is ready to edit: UTF-8, CR LF, with\n"
    "comments and the type's line. Assessing the runs against it passes\n"
    "when they lie within the band.\n"
    "\n"),
    nominalOptions, static_cast<int>(sizeof nominalOptions / sizeof nominalOptions[0]), 31,
    N_("\n"
    "The file's tolerance line is 'tolerance = P% A Ts' (see assess --help).\n"
    "To name the stages a complete test needs, remove the ';' of its line\n"
    "'stages = 1-6' under [unit] and edit the list: without it every cell\n"
    "the file assesses must be measured for a pass.\n"
    "Exit status: 0 written, 1 not written (its path and the system's reason),\n"
    "2 bad arguments, a refused report, or TYPE.ini one of the FILEs.\n"
    "\n"
    "example:\n"
    "  telvbench nominal telv-1234.txt --tolerance 10% --absolute 0.05 -o telv-2m.ini\n"),
    -1, nullptr, N_("report file"), "--tolerance -o"};

/* ===========================================================================
 * telvbench nominal
 * ========================================================================= */

namespace {

/* The tolerance options read as the file's own line will be: its text in
 * *tolText, or 0 after the message. */
int ToleranceText(const NominalArgs& args, std::string* tolText)
{
    const char* tolerance = args.tolerance;
    const char* absolute = args.absolute;
    const char* absoluteTime = args.absoluteTime;
    *tolText = std::string(tolerance) + (absolute ? std::string(" ") + absolute : std::string()) +
               (absoluteTime ? std::string(" ") + absoluteTime + "s" : std::string());
    const size_t n = std::strlen(tolerance);
    const auto plain = [](const char* v) {
        const size_t k = std::strlen(v);
        return k > 0 && !std::strchr(v, '%') && v[k - 1] != 's' && v[k - 1] != 'S' && !std::strpbrk(v, " \t");
    };
    if (n == 0 || tolerance[n - 1] != '%' || (absolute && !plain(absolute)) ||
        (absoluteTime && !plain(absoluteTime))) {
        CliTell("%s",
                _("--tolerance takes a percent (10%), --absolute a number of volts "
                "(0.05), --absolute-time a number of seconds (0.005)\n"));
        return 0;
    }
    const std::string probe = "[unit]\ntolerance = " + *tolText + "\n";
    Nominal check;
    std::string error;
    if (!NominalReadText(probe.data(), probe.size(), "--tolerance/--absolute", &check, &error)) {
        /* The tolerance line is the probe's line 2: its reason is the options'. */
        CliTell("%s\n", (check.refusal.line == 2 ? "--tolerance/--absolute/--absolute-time: " + NominalWhyForTerminal(check)
                                                 : NominalErrorForTerminal(check, error, "--tolerance/--absolute"))
                            .c_str());
        return 0;
    }
    *tolText = NominalToleranceText(check);
    return 1;
}

/* The runs of every file, each counted once, with one comment line each
 * (sources) and "PATH:line (date start)" (where). 0 after the message when
 * a file is refused. */
int ReadReferenceRuns(const std::vector<const char*>& paths, std::vector<ReportRun>* runs,
                      std::vector<std::string>* sources, std::vector<std::string>* where)
{
    NominalSeen seen;                  /* the runs taken: each counted once */
    for (const char* path : paths) {
        std::vector<ReportRun> some;
        std::vector<ReportFlaw> flaws;
        if (CliReadRuns(path, 0, &some, &flaws) != CLI_RUNS_READ)
            return 0;
        /* The same run in two files (the last report and the archive):
         * counted once. */
        std::vector<NominalRepeat> repeats;
        NominalDropRepeats(path, &some, &seen, &repeats);
        for (const NominalRepeat& same : repeats)
            CliTell(_("%s: line %d: the same report as %s; counted once\n"), path, same.line, same.first.c_str());
        for (ReportRun& r : some) {
            where->push_back(std::string(path) + ":" + std::to_string(r.firstLine) + " (" + r.date + " " + r.start +
                             ")");
            char buf[64];
            std::snprintf(buf, sizeof buf, ":%d", r.firstLine);
            sources->push_back(std::string(";   ") + path + buf + "  ТЕЛВ № " + r.number + ", " + r.date + " " +
                               r.start);
            runs->push_back(std::move(r));
        }
    }
    return 1;
}

/* What a reference that is not what it seems gives the file: told, as its
 * comments say it. */
void TellMade(const NominalMade& made, const std::vector<ReportRun>& runs, const std::vector<std::string>& where)
{
    for (size_t i = 0; i < runs.size(); i++)
        if (!made.failed[i].empty())
            CliTell(_("%s: a failed output of the reference unit: did not trip in a row it measured in full: %s; left "
                    "out of the medians\n"), where[i].c_str(), made.failed[i].c_str());
    for (size_t i = 0; i < runs.size(); i++)
        if (runs[i].otherUnit)
            CliTell(_("%s: a run of unit %s in the archive of unit %s (the file's name): taken as a reference run all "
                    "the same (the file's comments say so)\n"), where[i].c_str(), Utf8FromCp1251(runs[i].number).c_str(),
                    Utf8FromCp1251(runs[i].archiveUnit).c_str());
    for (const std::string& cell : made.leftOut)
        CliTell(_("measured in no reference run, written '-' (not assessed): %s\n"), cell.c_str());
    if (made.simulated && made.simulated == static_cast<int>(runs.size()))
        CliTell("%s", runs.size() == 1 ? _("the reference run is of the simulated bench, not of a real unit (the "
                                           "file's comments say so)\n")
                                       : _("the reference runs are all of the simulated bench, not of a real unit "
                                           "(the file's comments say so)\n"));
    else if (made.simulated)
        CliTell(_("%d of %d reference runs are of the simulated bench, not of a real unit (the file's comments say so)\n"),
                made.simulated, static_cast<int>(runs.size()));
    if (made.unnamed)
        CliTell(_("a report with one threshold row that does not name it (written before the rows were named) does not "
                "say which threshold it is; its row is left out\n"));
}

}  // namespace

int CliNominal(int argc, char** argv)
{
    NominalArgs args = {};
    std::vector<const char*> paths;
    if (!CliParse(nominalSyntax, argc, argv, &args, &paths)) {
        CliTellUsage(nominalSyntax);
        return 2;
    }
    std::string tolText;
    if (!ToleranceText(args, &tolText) ||
        !CliOutputIsNotInput(args.out, paths.data(), static_cast<int>(paths.size())))
        return 2;
    std::vector<ReportRun> runs;
    std::vector<std::string> sources;  /* one comment line per run */
    std::vector<std::string> where;    /* "PATH:line (date start)" of each run */
    if (!ReadReferenceRuns(paths, &runs, &sources, &where))
        return 2;
    NominalMade made;
    NominalMakeText(runs, sources, tolText, &made);
    TellMade(made, runs, where);
    if (!WriteFileWhole(args.out, made.utf8.data(), made.utf8.size())) {
        CliTellWriteFailed(args.out);
        return 1;
    }
    return 0;
}
