/* telvbench.cpp: the command-line tool. It runs the core on the simulated
 * bench: tones to WAV files, the analysis of recordings and whole test
 * runs. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "common/files.h"
#include "intl/intl.h"
#include "platform/sim/bench_sim.h"
#include "resources/version.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* help;
};

const char toneHelp[] =
    N_("usage: telvbench tone KIND [options] -o FILE\n"
    "\n"
    "Writes the exact 88,244-byte WAV image (0.5 s, 44,100 Hz, 16-bit stereo)\n"
    "that the program builds and plays for one of its tones.\n"
    "\n"
    "kinds:\n"
    "  calib1k                      the 1 kHz calibration dialog's tone\n"
    "  calib50                      the 50 Hz calibration dialog's tone\n"
    "  selective [--freq 440|1000] [--nonselective]\n"
    "                               the selective-mode dialog's tone (the right\n"
    "                               channel lags; with --nonselective the left)\n"
    "  characteristic --freq F --amplitude A [--hv]\n"
    "                               one characteristic-sweep burst (F 1..44100)\n"
    "  threshold --amplitude A [--left-count 0|88200] [--hv]\n"
    "                               one threshold-sweep burst\n"
    "options:\n"
    "  --ue T --ue50 T --uu50 T     the calibration texts (\"16384\" each by\n"
    "                               default, at most 7 characters): positive\n"
    "                               whole numbers, anything else is refused\n"
    "  --hv                         through the high-voltage amplifier\n"
    "  -o FILE                      the WAV file to write\n"
    "\n"
    "Exit status: 0 written, 1 not written (its path and the system's reason;\n"
    "an older FILE is left whole), 2 bad arguments.\n"
    "\n"
    "example:\n"
    "  telvbench tone characteristic --freq 1000 --amplitude 2000 -o burst.wav\n");

const char analyzeHelp[] =
    N_("usage: telvbench analyze FILE [--roles LIST] [--from-event] [--json] [--plot OUT.svg]\n"
    "\n"
    "Runs the operating-time analysis on one recording of the ADC recorder\n"
    "(.dat with its .par, .783, or .txt; the format comes from the extension)\n"
    "or on a COMTRADE recording (.cfg with its .dat, or .cff) and prints its\n"
    "header and the eleven instants, as the report prints them.\n"
    "\n"
    "options:\n"
    "  --roles LIST                 COMTRADE: the channels of the six roles,\n"
    "                               ozz=A8,ovz1=D1,ovz2=D2,ovz31=D3,ovz4=D4,okno=D5\n"
    "                               (An, Dn or a ch_id; by default the channel\n"
    "                               whose ch_id is the role's name; D3! takes\n"
    "                               D3 with the normal state other than its y)\n"
    "  --from-event                 take the windows that StartOZZ sets (the Okno\n"
    "                               search, the stretch of OVZ1 and OVZ2) from the\n"
    "                               event, not from the recording's start: the\n"
    "                               same durations whatever the pre-trigger\n"
    "  --json                       one JSON object instead (instants in samples)\n"
    "  --plot OUT.svg               also draw the recording: every channel, the\n"
    "                               timed channels' states and the instants\n"
    "\n"
    "A bench recording shorter than its header says is analysed with its\n"
    "missing samples as 0, and warned on stderr with the counts (in the JSON\n"
    "\"samplesMissing\").\n"
    "Exit status: 0 analysed, 1 the picture not written, 2 bad arguments, a\n"
    "refused recording, one that could not be analysed (\"No analysis\", the\n"
    "reason on stderr), or OUT.svg the recording itself (or its .par, .dat).\n"
    "\n"
    "example:\n"
    "  telvbench analyze samples/telv_ovz.783 --json\n");

const char plotHelp[] =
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
    "\n"
    "options:\n"
    "  -o OUT.svg                   the picture to write\n"
    "  --last N                     only the latest N runs of an archive\n"
    "  --nominal TYPE.ini           draw each output's band around its nominal\n"
    "                               and mark the cells out of band (a red ring\n"
    "                               and a cross)\n"
    "\n"
    "Exit status: 0 written, 1 not written (its path and the system's reason),\n"
    "2 bad arguments, a refused file, or OUT.svg one of the files read.\n"
    "\n"
    "example:\n"
    "  telvbench plot telv-1234.txt --last 5 -o drift.svg\n");

const char runHelp[] =
    N_("usage: telvbench run [options]\n"
    "\n"
    "A whole test run on the simulated bench: the sweeps of the chosen stages\n"
    "against a simulated unit that hears the tones played, the timing stage,\n"
    "and the report, written to the last-report file (and to the archive).\n"
    "The calibration (positive whole numbers), the unit's number and the\n"
    "archive's folder come from the profile ($TELVBENCH_PROFILE, or\n"
    "~/.config/telvbench/profile.ini; its folder is never made).\n"
    "\n"
    "The last-report file is --report FILE; by default telvbench.txt beside\n"
    "the program where that folder can be written, otherwise (an installed\n"
    "package) $XDG_STATE_HOME/telvbench/telvbench.txt, or\n"
    "~/.local/state/telvbench/telvbench.txt, which the run says on stderr.\n"
    "\"Report:\" and \"reportPath\" name only a file that was written.\n"
    "\n"
    "options:\n"
    "  --stages LIST      stages to run, e.g. 1,2,4 or 1-6 (default 1-5, and 6\n"
    "                     with --recording):\n"
    "                     1 50 Hz, 2 150-450 Hz, 3 1-10 kHz characteristics,\n"
    "                     4 the 12-50 V threshold, 5 the 6-50 V selective\n"
    "                     threshold, 6 the operating times of a recording\n"
    "  --recording FILE   the recording of stage 6 (.dat, .783 or .txt, or\n"
    "                     COMTRADE .cfg or .cff)\n"
    "  --roles LIST       COMTRADE: the six roles' channels, as for analyze\n"    "  --from-event       stage 6's windows from the event, as for analyze (or\n"
    "                     FromEvent=1 in the profile)\n"
    "  --report FILE      the last-report file (instead of the default above)\n"
    "  --archive          also append the report to the unit's archive file\n"
    "                     telv-NUMBER.txt (a folder that is none, such as the\n"
    "                     profile's default C:\\ here, is refused before the run)\n"
    "  --save-dir DIR     the archive's folder (instead of the profile's)\n"
    "  --device N         the unit's number (instead of the profile's)\n"
    "  --hv               through the high-voltage amplifier\n"
    "  --unit FILE        the simulated unit's description (INI; default: the\n"
    "                     built-in unit)\n"
    "  --speed X          playback speed: 1 real time, 10 ten times faster, 0 as\n"
    "                     fast as the machine goes (default $TELVBENCH_SIM_SPEED\n"
    "                     or 1)\n"
    "  --json             print one JSON object (records, timing, reportPath;\n"
    "                     with --sound pulse also the dropouts) instead of the\n"
    "                     report\n"
    "  --plot OUT.svg     also draw the run's characteristic (as telvbench plot;\n"
    "                     with --nominal, its bands)\n"
    "  --protocol FILE    also write the run's printable protocol (as telvbench\n"
    "                     protocol, with --nominal when given)\n"
    "  --nominal TYPE.ini assess the run against the unit type's nominal file\n"
    "                     (as telvbench assess): the verdict after the report,\n"
    "                     \"assessment\" in the JSON, exit status 3 if it fails,\n"
    "                     4 if it is incomplete\n"
    "  --sound KIND       sim: the simulated card, in steps of simulated time\n"
    "                     (the default); pulse: play through the PulseAudio\n"
    "                     server and let the unit hear its sink's monitor, in\n"
    "                     real time (prints the sound path's latency, and\n"
    "                     names every burst the sound dropped out in)\n"
    "  --check            only check, running nothing: the arguments, the\n"
    "                     profile's calibration, every file the run reads\n"
    "                     (unit, nominal, recording) and every place it writes\n"
    "                     (report, archive, plot, protocol): status 0 when they\n"
    "                     are good, 2 as a run refuses them\n"
    "\n"
    "Ctrl-C stops the run as the operator's stop does (the report is still\n"
    "written and says the run was stopped; the cells the stop cut are not\n"
    "measured); a second Ctrl-C leaves at once, without the report.\n"
    "Exit status: 0 report written (and, with --nominal, pass), 1 the report,\n"
    "the archive, the picture or the protocol not written (its path and the\n"
    "system's reason), 2 bad arguments, unit description, nominal file or\n"
    "profile, an output whose folder is missing or cannot be written (told\n"
    "before the run), or an output that is one of the files read, 5 stopped\n"
    "by Ctrl-C (report written), 3 report written but the run failed its\n"
    "--nominal, 4 its verdict is incomplete, 130 left by a second Ctrl-C; 1\n"
    "before 5 before 3 before 4.\n"
    "\n"
    "example:\n"
    "  telvbench run --stages 1-6 --recording samples/telv_ovz.783 --speed 0\n");

const char assessHelp[] =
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
    "\n"
    "options:\n"
    "  --nominal TYPE.ini           the unit type's nominal file\n"
    "  --last N                     only the latest N runs of an archive\n"
    "  --json                       one JSON object {\"runs\": [...],\n"
    "                               \"skipped\": [...], \"duplicates\": [...]}\n"
    "                               instead (the reports of FILE skipped, with\n"
    "                               line, at, cut and reason; those saved twice,\n"
    "                               with line and sameAs)\n"
    "\n"
    "Exit status: 0 every run passed, 3 a run failed, else 4 a run is\n"
    "incomplete, 2 bad arguments or a refused file (the message names the\n"
    "file and its line).\n"
    "\n"
    "example:\n"
    "  telvbench assess telv-1234.txt --nominal telv-2m.ini --last 1\n");

const char nominalHelp[] =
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
    "\n"
    "options:\n"
    "  --tolerance P%               the default band's relative part, e.g. 10%\n"
    "  --absolute A                 its absolute part in volts for the voltage\n"
    "                               sections, e.g. 0.05: the band is the larger\n"
    "  --absolute-time T            its absolute part in seconds for [timing],\n"
    "                               e.g. 0.005 (written 0.005s); without it the\n"
    "                               times use the percent alone\n"
    "  -o TYPE.ini                  the nominal file to write\n"
    "\n"
    "The file's tolerance line is 'tolerance = P% A Ts' (see assess --help).\n"
    "To name the stages a complete test needs, remove the ';' of its line\n"
    "'stages = 1-6' under [unit] and edit the list: without it every cell\n"
    "the file assesses must be measured for a pass.\n"
    "Exit status: 0 written, 1 not written (its path and the system's reason),\n"
    "2 bad arguments, a refused report, or TYPE.ini one of the FILEs.\n"
    "\n"
    "example:\n"
    "  telvbench nominal telv-1234.txt --tolerance 10% --absolute 0.05 -o telv-2m.ini\n");

const char protocolHelp[] =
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
    "\n"
    "options:\n"
    "  --nominal TYPE.ini           the unit type's nominal file (see assess)\n"
    "  --last N                     only the latest N runs of an archive\n"
    "  -o PROTOCOL.html             the page to write\n"
    "\n"
    "With --nominal the conclusion is pass (green), fail (red) or\n"
    "incomplete (amber, with what was not measured), and a report of the\n"
    "simulated bench is marked as a simulation.\n"
    "Exit status: 0 written (and, with --nominal, every run passed), 3 written\n"
    "but a run failed, else 4 a run is incomplete, 1 not written, 2 bad\n"
    "arguments or a refused report or nominal file.\n"
    "\n"
    "example:\n"
    "  telvbench protocol telv-1234.txt --nominal telv-2m.ini --last 1 -o protocol.html\n");

const char convertHelp[] =
    N_("usage: telvbench convert RECORDING -o OUT.cfg|OUT.cff [--rev 1999|2013]\n"
    "                         [--type binary|ascii|binary32|float32] [--roles LIST]\n"
    "                         [--allow-short]\n"
    "\n"
    "Writes a recording that the tool reads (.dat with its .par, .783, .txt, or\n"
    "COMTRADE .cfg/.cff) as COMTRADE for other viewers and tools: OUT.cfg with\n"
    "OUT.dat beside it, or the single file OUT.cff. The samples written are\n"
    "those the analysis reads (unit mV, a = 1, b = 0), so every one comes back\n"
    "exactly; the channels of the timed roles are named ozz, ovz1, ovz2,\n"
    "ovz31, ovz4 and okno, the others ch1, ch2, ... by their position (a\n"
    "COMTRADE recording keeps its names and its status channels).\n"
    "\n"
    "options:\n"
    "  -o OUT.cfg|OUT.cff           the file to write (.cff needs --rev 2013)\n"
    "  --rev 1999|2013              the revision (default 1999; 2013 for a\n"
    "                               COMTRADE recording whose names are not ASCII)\n"
    "  --type TYPE                  the data's file type: binary (the default),\n"
    "                               ascii, or with --rev 2013 binary32, float32\n"
    "  --roles LIST                 COMTRADE: the channels of the six roles, as\n"
    "                               for analyze; they are written under the\n"
    "                               roles' names\n"
    "  --allow-short                a bench recording shorter than its header\n"
    "                               says is written with its missing samples as\n"
    "                               0 (without it, it is refused)\n"
    "\n"
    "Exit status: 0 written, 1 not written (nothing is left behind), 2 bad\n"
    "arguments, a refused recording, an output that would replace it, or a\n"
    "file it would create (.cfg, .dat, .cff, any case) that exists and is not\n"
    "this conversion's earlier output.\n"
    "\n"
    "example:\n"
    "  telvbench convert samples/telv_ovz.DAT -o telv_ovz.cfg\n");

const Command commands[] = {
    {"tone", CliTone, toneHelp},
    {"analyze", CliAnalyze, analyzeHelp},
    {"run", CliRun, runHelp},
    {"plot", CliPlot, plotHelp},
    {"protocol", CliProtocol, protocolHelp},
    {"assess", CliAssess, assessHelp},
    {"nominal", CliNominal, nominalHelp},

    {"convert", CliConvert, convertHelp},
};

void Usage(FILE* out)
{
    std::fputs(_("usage: telvbench COMMAND [options]\n"
               "\n"
               "The bench software's command-line tool, on the simulated bench.\n"
               "\n"
               "commands:\n"
               "  tone      write the WAV image of one of the program's tones\n"
               "  analyze   measure operating times from a recording\n"
               "  run       a whole test run against a simulated unit\n"
               "  plot      draw the characteristic of a report or an archive file\n"
               "  protocol  write the printable test protocol of a report\n"
               "  assess    assess the runs of a report against a nominal file\n"
               "  nominal   make a nominal file from the runs of a reference unit\n"

               "  convert   write a recording as COMTRADE\n"
               "\n"
               "  telvbench COMMAND --help   describes a command, with an example\n"
               "  telvbench --version        the program's version\n"
               "\n"
               "exit status, the same for every command:\n"
               "  0    done (and, with a nominal file, the unit passed)\n"
               "  1    a file could not be written (its path and the system's reason\n"
               "       on stderr; an older file of that name is left whole)\n"
               "  2    bad arguments, a refused input file, or an output that is one\n"
               "       of the inputs (the same file by any name)\n"
               "  3    the unit failed its nominal file\n"
               "  4    the verdict is incomplete (something assessed was not measured)\n"
               "  5    the run was stopped by the operator (its report written)\n"
               "  130  a second Ctrl-C\n"
               "\n"
               "example:\n"
               "  telvbench run --stages 1,4 --speed 0\n"),
               out);
}

int IsHelp(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    IntlStart();
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    const char* name = argv[1];
    if (IsHelp(name)) {
        Usage(stdout);
        return 0;
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("telvbench %s\n", TELV_VERSION_RELEASE);
        return 0;
    }
    for (const Command& command : commands) {
        if (std::strcmp(name, command.name) != 0)
            continue;
        for (int i = 2; i < argc; i++) {
            if (IsHelp(argv[i])) {
                std::fputs(_(command.help), stdout);
                return 0;
            }
        }
        SimReset();
        /* A profile named by TELVBENCH_PROFILE in a folder that is missing
         * is an error: the tool never makes the folder. */
        char folder[1024];
        const char* named = std::getenv("TELVBENCH_PROFILE");
        if (named && *named && !SimProfileFolderExists(folder, sizeof folder)) {
            std::fprintf(stderr, _("telvbench %s: TELVBENCH_PROFILE=%s: the profile's folder '%s' does not exist "
                         "(the tool does not make it)\n"), name, named, folder);
            return 2;
        }
        /* Nor is a profile that is no regular file read (a FIFO would hold
         * the tool waiting) or replaced. */
        if (!SimProfileIsFileOrNone()) {
            std::fprintf(stderr, _("telvbench %s: the profile '%s' is not a regular file (a FIFO, a device or a "
                         "folder)\n"), name, SimProfilePath());
            return 2;
        }
        /* Ctrl-C during a write removes its NAME.tmp (common/files.h). */
        WriteTempOnInterrupt();
        return command.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, _("telvbench: unknown command '%s'\n"), name);
    Usage(stderr);
    return 2;
}
