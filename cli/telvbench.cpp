/* telvbench.cpp: the command-line tool. It runs the core on the simulated
 * bench: tones to WAV files, the analysis of recordings and whole test
 * runs. */
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "platform/sim/bench_sim.h"
#include "resources/version.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* help;
};

const char toneHelp[] =
    "usage: telvbench tone KIND [options] -o FILE\n"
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
    "                               default, at most 7 characters)\n"
    "  --hv                         through the high-voltage amplifier\n"
    "  -o FILE                      the WAV file to write\n"
    "\n"
    "example:\n"
    "  telvbench tone characteristic --freq 1000 --amplitude 2000 -o burst.wav\n";

const char analyzeHelp[] =
    "usage: telvbench analyze FILE [--json] [--plot OUT.svg]\n"
    "\n"
    "Runs the operating-time analysis on one recording of the ADC recorder\n"
    "(.dat with its .par, .783, or .txt; the format comes from the extension)\n"
    "and prints its header and the eleven instants, as the report prints them.\n"
    "\n"
    "options:\n"
    "  --json                       one JSON object instead (instants in samples)\n"
    "  --plot OUT.svg               also draw the recording: every channel, the\n"
    "                               timed channels' states and the instants\n"
    "\n"
    "example:\n"
    "  telvbench analyze samples/telv_ovz.783 --json\n";

const char plotHelp[] =
    "usage: telvbench plot FILE -o OUT.svg [--last N]\n"
    "\n"
    "Draws the sensitivity characteristic of a report as an SVG picture: the\n"
    "tripping voltages of 3Io+, 3Io-, 3Uo+ and 3Uo- against frequency, with\n"
    "the thresholds beside the chart. FILE is the last-report file or an\n"
    "archive file (code page 1251, CR LF, as the program writes them); an\n"
    "archive gives one characteristic per run, the oldest palest. A file that\n"
    "holds no report, or a broken one, is refused naming the line.\n"
    "\n"
    "options:\n"
    "  -o OUT.svg                   the picture to write\n"
    "  --last N                     only the latest N runs of an archive\n"
    "\n"
    "example:\n"
    "  telvbench plot telv-1234.txt --last 5 -o drift.svg\n";

const char runHelp[] =
    "usage: telvbench run [options]\n"
    "\n"
    "A whole test run on the simulated bench: the sweeps of the chosen stages\n"
    "against a simulated unit that hears the tones played, the timing stage,\n"
    "and the report, written beside the program (and to the archive). The\n"
    "calibration, the unit's number and the report folder come from the\n"
    "profile ($TELVBENCH_PROFILE, or ~/.config/telvbench/profile.ini).\n"
    "\n"
    "options:\n"
    "  --stages LIST      stages to run, e.g. 1,2,4 or 1-6 (default 1-5, and 6\n"
    "                     with --recording):\n"
    "                     1 50 Hz, 2 150-450 Hz, 3 1-10 kHz characteristics,\n"
    "                     4 the 12-50 V threshold, 5 the 6-50 V selective\n"
    "                     threshold, 6 the operating times of a recording\n"
    "  --recording FILE   the recording of stage 6 (.dat, .783 or .txt)\n"
    "  --archive          also append the report to the unit's archive file\n"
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
    "  --plot OUT.svg     also draw the run's characteristic (as telvbench plot)\n"
    "  --sound KIND       sim: the simulated card, in steps of simulated time\n"
    "                     (the default); pulse: play through the PulseAudio\n"
    "                     server and let the unit hear its sink's monitor, in\n"
    "                     real time (prints the sound path's latency, and\n"
    "                     names every burst the sound dropped out in)\n"
    "  --check            only check the arguments and the unit description:\n"
    "                     status 0 when they are good, 2 as a run refuses them\n"
    "\n"
    "Ctrl-C stops the run as the operator's stop does (the report is still\n"
    "written); a second Ctrl-C leaves at once, without the report.\n"
    "Exit status: 0 report written, 1 report (or picture) not written, 2 bad\n"
    "arguments or unit description, 130 left by a second Ctrl-C.\n"
    "\n"
    "example:\n"
    "  telvbench run --stages 1-6 --recording samples/telv_ovz.783 --speed 0\n";

const Command commands[] = {
    {"tone", CliTone, toneHelp},
    {"analyze", CliAnalyze, analyzeHelp},
    {"run", CliRun, runHelp},
    {"plot", CliPlot, plotHelp},
};

void Usage(FILE* out)
{
    std::fputs("usage: telvbench COMMAND [options]\n"
               "\n"
               "The bench software's command-line tool, on the simulated bench.\n"
               "\n"
               "commands:\n"
               "  tone      write the WAV image of one of the program's tones\n"
               "  analyze   measure operating times from a recording\n"
               "  run       a whole test run against a simulated unit\n"
               "  plot      draw the characteristic of a report or an archive file\n"
               "\n"
               "  telvbench COMMAND --help   describes a command, with an example\n"
               "  telvbench --version        the program's version\n"
               "\n"
               "example:\n"
               "  telvbench run --stages 1,4 --speed 0\n",
               out);
}

int IsHelp(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

}  // namespace

int main(int argc, char** argv)
{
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
        std::printf("telvbench %s\n", TELV_VERSION_TEXT);
        return 0;
    }
    for (const Command& command : commands) {
        if (std::strcmp(name, command.name) != 0)
            continue;
        for (int i = 2; i < argc; i++) {
            if (IsHelp(argv[i])) {
                std::fputs(command.help, stdout);
                return 0;
            }
        }
        SimReset();
        return command.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "telvbench: unknown command '%s'\n", name);
    Usage(stderr);
    return 2;
}
