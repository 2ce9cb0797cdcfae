/* cli_analyze.cpp: telvbench analyze FILE [--roles LIST] [--from-event] [--json] [--plot OUT.svg]
 * - runs the timing stage on one recording and prints its header and the
 * eleven results (--from-event: with the windows taken from the event,
 * recording/timing.h; without it, a warning when the event lies far from
 * the bench recorder's pre-trigger); with --plot it also draws the recording and its results
 * (pictures/plot.h): a picture that cannot be written gives exit status 1
 * after the results, one that cannot be drawn 2, and a picture named as
 * the recording (or its .par or .dat, by identity) is refused with 2
 * before anything is read.
 *
 * The recording is opened as stage 6 opens it: its format comes from the
 * extension (the text after the last dot of the file name, any case), the
 * path goes through workFile. The readers' message boxes are not printed:
 * the refusal line, or "No analysis", says the same in the tool's words
 * (cli.h). Exit status 0 when the file was accepted and analysed, 2 for
 * bad arguments, a refused file, or one that could not be analysed ("No
 * analysis", its reason on stderr after the results); a refusal
 * names its reason (the system's reason for a file that cannot be opened,
 * the header field that failed, or the counts that the data cannot back).
 *
 * A COMTRADE recording (.cfg with its .dat, or .cff) is analysed on its
 * six role channels (--roles, or the channels whose ch_id is a role's
 * name); with a role missing the file's channels are listed and the exit
 * status is 2.
 *
 * The JSON form is one object on one line:
 *   {"format": "dat"|"783"|"txt"|"cfg"|"cff", "channels": int, "samplesPerChannel": int,
 *    "fStep": number, "scale": number, "analysed": bool, "samplesMissing": int,
 *    "results": {"OVZ1": int, ... "EndOVZ2": int}}
 * and for COMTRADE "comtrade": {...} before "results" (cli_comtrade.cpp).
 * with the results as counts of samples; channels is a COMTRADE file's own
 * count (its analog and status channels; the stage reads six of them);
 * fStep is printed with "%.9g" (the float as double: enough digits to give
 * the float back), scale with "%.17g" (the text form prints both in their
 * shortest exact form, "Scale: 32.768"); a value that is not finite prints
 * as null. analysed is false
 * when the samples did not load or the channel count has no row in the
 * channel map. samplesMissing counts the samples the header asks for that
 * a bench recording's data do not hold (read as 0, and warned on stderr
 * with the counts); 0 for a whole recording and for COMTRADE.
 */
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_options.h"
#include "intl/intl.h"
#include "common/files.h"
#include "pictures/plot.h"
#include "common/run_state.h"
#include "common/text.h"
#include "recording/comtrade.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "report/report.h"
#include "shell/settings.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

/* What analyze's arguments give. */
struct AnalyzeArgs {
    const char* roles;
    int fromEvent;
    int json;
    const char* plot;
};

const CliOption analyzeOptions[] = {
    {"--roles", N_("LIST"), offsetof(AnalyzeArgs, roles),
     N_("COMTRADE: the channels of the six roles,\n"
     "ozz=A8,ovz1=D1,ovz2=D2,ovz31=D3,ovz4=D4,okno=D5\n"
     "(An, Dn or a ch_id; by default the channel\n"
     "whose ch_id is the role's name; D3! takes\n"
     "D3 with the normal state other than its y)"), nullptr, nullptr, N_("list ozz=A1,ovz1=D1,...")},
    {"--from-event", nullptr, offsetof(AnalyzeArgs, fromEvent),
     N_("take the windows that StartOZZ sets (the Okno\n"
     "search, the stretch of OVZ1 and OVZ2) from the\n"
     "event, not from the recording's start: the\n"
     "same durations whatever the pre-trigger")},
    {"--json", nullptr, offsetof(AnalyzeArgs, json),
     N_("one JSON object instead (instants in samples)")},
    {"--plot", "OUT.svg", offsetof(AnalyzeArgs, plot),
     N_("also draw the recording: every channel, the\n"
     "timed channels' states and the instants"), nullptr, nullptr, N_("picture file")},
};

}  // namespace

const CliSyntax analyzeSyntax = {
    N_("usage: telvbench analyze FILE [--roles LIST] [--from-event] [--json] [--plot OUT.svg]\n"
    "\n"
    "Runs the operating-time analysis on one recording of the ADC recorder\n"
    "(.dat with its .par, .783, or .txt; the format comes from the extension)\n"
    "or on a COMTRADE recording (.cfg with its .dat, or .cff) and prints its\n"
    "header and the eleven instants, as the report prints them.\n"
    "\n"),
    analyzeOptions, static_cast<int>(sizeof analyzeOptions / sizeof analyzeOptions[0]), 31,
    N_("\n"
    "A bench recording shorter than its header says is analysed with its\n"
    "missing samples as 0, and warned on stderr with the counts (in the JSON\n"
    "\"samplesMissing\").\n"
    "Exit status: 0 analysed, 1 the picture not written, 2 bad arguments, a\n"
    "refused recording, one that could not be analysed (\"No analysis\", the\n"
    "reason on stderr), or OUT.svg the recording itself (or its .par, .dat).\n"
    "\n"
    "example:\n"
    "  telvbench analyze samples/telv_ovz.783 --json\n"),
    1, N_("one recording at a time"), N_("recording")};

namespace {

/* The extension's format name as JSON prints it, or null for none. */
const char* FormatName(const char* ext)
{
    return RecordingExtensionName(RecordingExtensionOf(ext));
}

/* A number for JSON: format, or null when it is not finite. */
void PrintNumber(const char* format, double value)
{
    if (std::isfinite(value))
        std::printf(format, value);
    else
        std::fputs("null", stdout);
}

/* A system text on stdout, as UTF-8. The clang builds keep their literals
 * in UTF-8 already (cmake/Flags.cmake). */
void PrintCp1251(const char* text)
{
#if defined(__clang__)
    std::fputs(text, stdout);
#else
    static char utf8[3 * REPORT_TEXT_SIZE];   /* at most three bytes a character */
    Cp1251ToUtf8(utf8, sizeof utf8, text);
    std::fputs(utf8, stdout);
#endif
}

/* The recording's channel count: a COMTRADE file's own (its analog and
 * status channels, not the six roles the stage reads). */
int ChannelCount(const char* format)
{
    return CliIsComtrade(format) ? static_cast<int>(comtradeWork.cfg.totalChannels) : static_cast<int>(recording.channels);
}

/* A float in its shortest form that reads back as the same float. */
std::string ShortestFloat(float value)
{
    char text[40];
    for (int digits = 1; digits <= 9; digits++) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (!std::isfinite(value) || (std::strtof(text, nullptr) == value && !std::strchr(text, 'e')))
            return text;
    }
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

void PrintJson(const char* format, int analysed, long long missing)
{
    std::printf("{\"format\": \"%s\", \"channels\": %d, \"samplesPerChannel\": %d, \"fStep\": ", format,
                ChannelCount(format), static_cast<int>(recording.samplesPerChannel));
    PrintNumber("%.9g", static_cast<double>(recording.fStep));
    std::fputs(", \"scale\": ", stdout);
    PrintNumber("%.17g", recording.scale);
    std::printf(", \"analysed\": %s, \"samplesMissing\": %lld, ", analysed ? "true" : "false", missing);
    if (CliIsComtrade(format)) {
        std::fputs("\"comtrade\": ", stdout);
        CliComtradeJson();
        std::fputs(", ", stdout);
    }
    std::fputs("\"results\": ", stdout);
    CliPrintTimingJson();
    std::fputs("}\n", stdout);
}

void PrintText(const char* path, const char* format, int analysed)
{
    std::printf(_("Recording: %s\n"), path);
    std::printf(_("Format: %s\nChannels: %d\nSamples per channel: %d\nStep: %s us\nScale: %s\n"), format,
                ChannelCount(format), static_cast<int>(recording.samplesPerChannel),
                ShortestFloat(recording.fStep).c_str(), CliShortest(recording.scale).c_str());
    if (CliIsComtrade(format))
        CliComtradeText();
    if (!analysed)
        std::fputs(_("No analysis: the samples did not load or the channel count has no channel map row.\n"),
                   stdout);
    /* Section 3 of the report, built by the report's own code, with its
     * CR LF line ends as plain line feeds. */
    BuildTimingSection();
    std::string text;
    for (const char* p = reportText; *p; p++)
        if (*p != '\r')
            text.push_back(*p);
    PrintCp1251(text.c_str());
    std::fputs("\n", stdout);
}

/* A .dat refused as the bench's (no .par, or not its signature) that
 * has a .cfg beside it (the same name, extension in either case) is a
 * COMTRADE data file: says so, naming the .cfg to analyse. */
void TellComtradeBeside(const char* path)
{
    const size_t n = std::strlen(path);
    if (n < 4)
        return;
    for (const char* ext : {"cfg", "CFG"}) {
        std::string cfg(path, n - 3);
        cfg += ext;
        FILE* f = std::fopen(cfg.c_str(), "rb");
        if (f) {
            std::fclose(f);
            CliTell(_("%s is the data file of the COMTRADE recording %s beside it: analyze %s\n"), path, cfg.c_str(),
                    cfg.c_str());
            return;
        }
    }
}

/* --plot OUT.svg: the picture of the recording just analysed (plot.h), as
 * the exit status: 0 written, 1 not written, 2 no picture. */
int WritePicture(const char* outPath, const char* path)
{
    std::string svg;
    const char* reason = "";
    if (!PlotRecordingSvg(path, &svg, &reason)) {
        CliTell(_("%s: no picture: %s\n"), path, reason);
        return 2;
    }
    if (!WriteFileWhole(outPath, svg.data(), svg.size())) {
        CliTellWriteFailed(outPath);
        return 1;
    }
    return 0;
}

}  // namespace

void CliTellEventFar(const char* path, const char* option)
{
    if (TimingFromEvent() || !TimingEventFar())
        return;
    CliTell(_("%s: warning: the event begins %.3f s into the recording (StartOZZ), more than 20 %% off the bench "
            "recorder's pre-trigger of %.3f s, which the windows taken from StartOZZ assume (the Okno search from 2 x "
            "StartOZZ, OVZ1 and OVZ2 from StartOZZ / 2); %s takes them from the event\n"), path,
            static_cast<double>(StartOZZ) * static_cast<double>(recording.fStep) / 1000000.0,
            TIMING_BENCH_PRETRIGGER_MS / 1000.0, option);
}

int CliAnalyze(int argc, char** argv)
{
    AnalyzeArgs args = {};
    std::vector<const char*> operands;
    if (!CliParse(analyzeSyntax, argc, argv, &args, &operands)) {
        CliTellUsage(analyzeSyntax);
        return 2;
    }
    const char* path = operands[0];
    const int json = args.json;
    const char* plot = args.plot;
    const char* roles = args.roles;
    if (args.fromEvent)
        timingFromEvent = 1;

    if (!CliSetRecording(path))
        return 2;
    const char* format = FormatName(workFileExt);
    comtradeEnabled = 1;
    comtradeRolesText = roles;
    if (roles && !(format && CliIsComtrade(format))) {
        CliTell(_("--roles is for a COMTRADE recording (.cfg or .cff)\n"));
        return 2;
    }

    /* A refused file says why: the system's reason when it cannot be
     * opened, the header field that failed, or the counts its data cannot
     * back (the stage then ends without analysis). */
    if (plot) {
        std::string inputs[5];
        const char* names[5];
        const int count = CliRecordingInputs(path, inputs);
        for (int i = 0; i < count; i++)
            names[i] = inputs[i].c_str();
        if (!CliOutputIsNotInput(plot, names, count))
            return 2;
    }
    RunFlagsClear(RF_SAMPLES_READY);
    recordingReason[0] = '\0';
    CliEchoMessages();
    CliHoldMessages(1);
    if (plot)
        PlotRecordingCapture();
    if (!TimingStage() || !format || recordingReason[0]) {
        CliTell(_("%s: refused (%s)\n"), path,
                !format ? _("the extension is none of .dat, .783, .txt, .cfg, .cff")
                : recordingReason[0] ? recordingReason
                                     : _("not a valid recording of its format"));
        if (format && CliIsComtrade(format))
            CliComtradeMissingRoles(path);
        if (format && SameTextIgnoringCase(format, "dat"))
            TellComtradeBeside(path);
        return 2;
    }

    /* The stage closed the recording, which cleared its format bit; the
     * samples-ready bit tells whether the read succeeded. */
    const int analysed = CliTimingAnalysed(path);
    const long long missing = CliTellSamplesMissing(path);
    if (analysed)
        CliTellEventFar(path, "--from-event");
    if (CliIsComtrade(format))
        CliComtradeWarnings(path);
    if (json) {
#if defined(_WIN32)
        /* The same bytes as on Linux: a line feed, not CR LF. */
        std::fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        PrintJson(format, analysed, missing);
    }
    else
        PrintText(path, format, analysed);
    const int drawn = plot ? WritePicture(plot, path) : 0;
    if (drawn)
        return drawn;
    return analysed ? 0 : 2;
}
