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
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "intl/intl.h"
#include "cli/cli_verdict_print.h"
#include "common/files.h"
#include "common/text.h"
#include "report/report_runs.h"
#include "verdict/nominal_file.h"
#include "verdict/nominal_make.h"

namespace {

/* The UTF-8 of a code page 1251 text (a unit's number, for a message, as
 * the reader's messages give it). */
std::string Utf8Of(const std::string& text)
{
    std::string out(text.size() * 3 + 1, '\0');
    Cp1251ToUtf8(&out[0], out.size(), text.c_str());
    out.resize(std::strlen(out.c_str()));
    return out;
}

void NominalUsage(void)
{
    std::fputs(_("usage: telvbench nominal FILE... --tolerance P% [--absolute A] [--absolute-time T] -o TYPE.ini\n"),
               stderr);
}

}  // namespace

/* ===========================================================================
 * telvbench nominal
 * ========================================================================= */

int CliNominal(int argc, char** argv)
{
    std::vector<const char*> paths;
    const char* out = nullptr;
    const char* tolerance = nullptr;
    const char* absolute = nullptr;
    const char* absoluteTime = nullptr;
    for (int i = 0; i < argc; i++) {
        const char** slot = std::strcmp(argv[i], "-o") == 0                ? &out
                            : std::strcmp(argv[i], "--tolerance") == 0     ? &tolerance
                            : std::strcmp(argv[i], "--absolute") == 0      ? &absolute
                            : std::strcmp(argv[i], "--absolute-time") == 0 ? &absoluteTime
                                                                           : nullptr;
        if (slot) {
            if (i + 1 >= argc || *slot) {
                std::fprintf(stderr, _("telvbench nominal: %s needs one value, given once\n"), argv[i]);
                NominalUsage();
                return 2;
            }
            *slot = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, _("telvbench nominal: unknown option '%s'\n"), argv[i]);
            NominalUsage();
            return 2;
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty() || !out || !tolerance) {
        NominalUsage();
        return 2;
    }
    /* The tolerance options are read as the file's own line will be. */
    std::string tolText = std::string(tolerance) + (absolute ? std::string(" ") + absolute : std::string()) +
                          (absoluteTime ? std::string(" ") + absoluteTime + "s" : std::string());
    {
        const size_t n = std::strlen(tolerance);
        const auto plain = [](const char* v) {
            const size_t k = std::strlen(v);
            return k > 0 && !std::strchr(v, '%') && v[k - 1] != 's' && v[k - 1] != 'S' &&
                   !std::strpbrk(v, " \t");
        };
        if (n == 0 || tolerance[n - 1] != '%' || (absolute && !plain(absolute)) ||
            (absoluteTime && !plain(absoluteTime))) {
            std::fputs(_("telvbench nominal: --tolerance takes a percent (10%), --absolute a number of volts "
                         "(0.05), --absolute-time a number of seconds (0.005)\n"),
                       stderr);
            return 2;
        }
        const std::string probe = "[unit]\ntolerance = " + tolText + "\n";
        Nominal check;
        std::string error;
        if (!NominalReadText(probe.data(), probe.size(), "--tolerance/--absolute", &check, &error)) {
            error = NominalErrorForTerminal(error, "--tolerance/--absolute");
            const size_t at = error.find(": line 2: ");
            std::fprintf(stderr, "telvbench nominal: %s\n",
                         (at == std::string::npos ? error
                                                  : "--tolerance/--absolute/--absolute-time: " + error.substr(at + 10))
                             .c_str());
            return 2;
        }
        tolText = NominalToleranceText(check);
    }

    if (!CliOutputIsNotInput("nominal", out, paths.data(), static_cast<int>(paths.size())))
        return 2;
    std::vector<ReportRun> runs;
    std::vector<std::string> sources;  /* one comment line per run */
    std::vector<std::string> where;    /* "PATH:line (date start)" of each run */
    NominalSeen seen;                  /* the runs taken: each counted once */
    for (const char* path : paths) {
        std::vector<ReportRun> some;
        std::vector<ReportFlaw> flaws;
        if (CliReadRuns("nominal", path, 0, &some, &flaws) != CLI_RUNS_READ)
            return 2;
        /* The same run in two files (the last report and the archive):
         * counted once. */
        std::vector<NominalRepeat> repeats;
        NominalDropRepeats(path, &some, &seen, &repeats);
        for (const NominalRepeat& same : repeats)
            std::fprintf(stderr, "telvbench nominal: %s: line %d: the same report as %s; counted once\n", path,
                         same.line, same.first.c_str());
        for (ReportRun& r : some) {
            where.push_back(std::string(path) + ":" + std::to_string(r.firstLine) + " (" + r.date + " " + r.start +
                            ")");
            char buf[64];
            std::snprintf(buf, sizeof buf, ":%d", r.firstLine);
            sources.push_back(std::string(";   ") + path + buf + "  ТЕЛВ № " + r.number + ", " + r.date + " " +
                              r.start);
            runs.push_back(std::move(r));
        }
    }

    NominalMade made;
    NominalMakeText(runs, sources, tolText, &made);
    /* What a reference that is not what it seems gives the file: told, as
     * its comments say it. */
    for (size_t i = 0; i < runs.size(); i++)
        if (!made.failed[i].empty())
            std::fprintf(stderr, "telvbench nominal: %s: a failed output of the reference unit: did not trip in a "
                         "row it measured in full: %s; left out of the medians\n",
                         where[i].c_str(), made.failed[i].c_str());
    for (size_t i = 0; i < runs.size(); i++)
        if (runs[i].otherUnit)
            std::fprintf(stderr, "telvbench nominal: %s: a run of unit %s in the archive of unit %s (the file's name): "
                         "taken as a reference run all the same (the file's comments say so)\n", where[i].c_str(),
                         Utf8Of(runs[i].number).c_str(), Utf8Of(runs[i].archiveUnit).c_str());
    for (const std::string& cell : made.leftOut)
        std::fprintf(stderr, "telvbench nominal: measured in no reference run, written '-' (not assessed): %s\n",
                     cell.c_str());
    if (made.simulated && made.simulated == static_cast<int>(runs.size()))
        std::fprintf(stderr, "telvbench nominal: the reference run%s of the simulated bench, not of a real unit "
                     "(the file's comments say so)\n", runs.size() == 1 ? " is" : "s are all");
    else if (made.simulated)
        std::fprintf(stderr, "telvbench nominal: %d of %d reference runs are of the simulated bench, not of a real "
                     "unit (the file's comments say so)\n", made.simulated, static_cast<int>(runs.size()));
    if (made.unnamed)
        std::fputs("telvbench nominal: a report with one threshold row that does not name it (written before "
                   "the rows were named) does not say which threshold it is; its row is left out\n",
                   stderr);

    if (!WriteFileWhole(out, made.utf8.data(), made.utf8.size())) {
        CliTellWriteFailed("nominal", out);
        return 1;
    }
    return 0;
}
