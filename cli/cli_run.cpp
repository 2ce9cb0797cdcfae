/* cli_run.cpp: telvbench run, a whole test run on the simulated bench.
 *
 * The run is the program's own: the driver thread, the monitor thread, the
 * sweeps, the timing stage and the report, started and stopped as the main
 * window does. The calibration texts, the unit's number and the report
 * folder come from the profile (as at the program's start), unless
 * --device or --save-dir are given; nothing is written back to the
 * profile. The unit behind the simulated port is the built-in one or the
 * description of --unit. With --sound pulse the bench plays through the
 * PulseAudio server and the unit hears its sink's monitor, in real time;
 * the sound path's account (latency, blocks, overruns) goes to stderr, and
 * every dropout the unit heard (sound lost inside a burst's tone) is named
 * there with its burst, and in the JSON as "dropouts".
 * --recording also takes a COMTRADE recording (.cfg or .cff), whose six
 * role channels --roles may give (as for analyze); a role missing is
 * refused with the file's channels listed.
 *
 * Output: the status line on stderr (live on a terminal, plain lines
 * otherwise), the program's messages on stderr as one line each under the
 * tool's name, the readers' held where the tool gives the recording's
 * refusal in its own words (cli.h); at the end the report on stdout and
 * where it was written, or with --json one object on one line:
 *   {"records": [{"kind": 1, "frequency": 50, "trip3IoPos": ..., "trip3IoNeg": ...,
 *                 "trip3UoPos": ..., "trip3UoNeg": ..., "trip3Uo": ...}, ...],
 *    "timing": {"OVZ1": ..., ... "EndOVZ2": ...}, "samplesMissing": N, "reportPath": "..."}
 * (latches as the records hold them, timing results in samples, the
 * samples stage 6's bench recording lacked (as analyze's), the path of
 * the file written last, UTF-8); with --nominal also "assessment"
 * before "reportPath"; with --sound pulse also, after "timing":
 *    "dropoutsHeard": N, "dropouts": [{"burst": K, "frequency": F, "amplitude": A,
 *                                      "at": S, "silenceMs": MS}, ...]
 * (K the burst's number in the run, 1 = the first; F and A its tone as the
 * sweep asked for it, A a peak as the latches hold it; S the seconds from
 * the start of its tone to the silence; the first 64 dropouts). With
 * --plot OUT.svg the run's report is also drawn as the characteristic
 * picture of telvbench plot (pictures/plot.h), with the bands of --nominal when
 * given. --check only checks the arguments and the unit description.
 *
 * Ctrl-C stops the run as the operator's stop does: it winds down and the
 * report is still written, saying the run was stopped (report/report.h);
 * the JSON says "stopped": true. A second Ctrl-C leaves at once with status
 * 130. TELVBENCH_STOP_AT_BURST=N stops it the same way as the N-th burst
 * begins, the same burst every time (for tests).
 *
 * With --nominal TYPE.ini the run's report is assessed against the unit
 * type's nominal file (verdict/assess.h): the verdict's table after the report,
 * or "assessment" (one run as telvbench assess --json prints it) in the
 * JSON before "reportPath". With --protocol FILE the printable protocol
 * of the run's report (pictures/protocol.h, against --nominal when given) is
 * written after it.
 *
 * The last-report file is --report FILE, or the program's path and ".txt"
 * where the program's folder can be written (always on Windows), or that
 * name in the per-user state folder ($XDG_STATE_HOME/telvbench, else
 * ~/.local/state/telvbench; said on stderr). Before anything runs the
 * profile's calibration texts, the place of every file the run writes
 * (the report, --plot, --protocol: no folder, in a folder that takes new
 * files), the archive's folder and number (--archive) and the outputs
 * against the inputs (by identity) are checked. A report that could not be written is told with its path and
 * the system's reason; "Report:", "Archive:" and "reportPath" (null when
 * none) name only files that were written.
 *
 * Exit status: 0 when the run ended and its report (and picture, protocol)
 * was written, and with --nominal it passed; 1 when a report file, the
 * picture or the protocol could not be written; 5 when the run was stopped
 * (its report written); 3 when it failed its --nominal, 4 when that verdict
 * is incomplete (1 before 5 before 3 before 4); 2 for bad arguments, a
 * refused nominal file, a refused profile, archive folder or recording, a
 * bad unit description, an output whose place cannot take it or an output
 * that is one of the inputs; 130
 * after a second Ctrl-C.
 */
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "verdict/assess.h"
#include "cli/cli_verdict_print.h"
#include "cli/cli.h"
#include "cli/cli_options.h"
#include "intl/intl.h"
#include "common/files.h"
#include "common/json.h"
#include "cli/cli_run_files.h"
#include "pictures/svg.h"
#include "shell/after_run.h"
#ifdef TELV_HAVE_DB
#include "cli/cli_db.h"
#endif
#include "pictures/plot.h"
#include "pictures/protocol.h"
#include "common/result_table.h"
#include "common/run_state.h"
#include "common/text.h"
#include "platform/platform.h"
#include "platform/sim/bench_sim.h"
#include "recording/comtrade.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "report/report.h"
#include "run/driver.h"
#include "run/threads.h"
#include "shell/settings.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

/* ===========================================================================
 * Arguments
 * ========================================================================= */

struct RunOptions {
    unsigned stages = 0;          /* bit s - 1 for stage s */
    int stagesGiven = 0;
    const char* recording = nullptr;
    int archive = 0;
    const char* saveDir = nullptr;
    const char* device = nullptr;
    int hv = 0;
    const char* unit = nullptr;
    double speed = -1.0;          /* -1: the bench's default */
    int json = 0;
    const char* plot = nullptr;   /* --plot: the picture of the run's report */
    int soundServer = 0;          /* --sound pulse: the real sound path */
    const char* nominal = nullptr;  /* --nominal: the unit type's nominal file */
    const char* protocol = nullptr; /* --protocol: the printable protocol */
    const char* roles = nullptr;    /* --roles: a COMTRADE recording's six channels */
    int check = 0;                /* --check: the arguments and the unit only */
    const char* report = nullptr;   /* --report: the last-report file */
};

/* ===========================================================================
 * The bursts a dropout hit
 * ========================================================================= */

enum { DROPOUTS_SHOWN = 64 };

/* The tone of each burst, by the number of its port mark: recorded on the
 * driver thread as the mark is written (the sweep has set the frequency
 * and the amplitude before), read after the run. */
struct MarkedBurst {
    int32_t frequency;
    int32_t amplitude;
};
std::vector<MarkedBurst> markedBursts;

/* TELVBENCH_STOP_AT_BURST=N: the operator's stop as the N-th burst's port
 * mark is written (on the driver thread, so the same burst every time):
 * the stop of a test, where a Ctrl-C would land wherever the clock says. */
long stopAtBurst;

/* The simulated bench's events during a run (SimSetHook). */
void OnBenchEvent(int event, long count)
{
    /* The timing stage's messages (announced at 90 %, up to the report's
     * saving at 100 %) are held: the run tells a refused recording in its
     * own words when it ends, and the report shows its times missing. So
     * are the report's own (at 98 %, to the run's end): the run tells a
     * report that could not be written with its path and the system's
     * reason (ReportSaveFailure). */
    if (event == SIM_EVENT_PROGRESS) {
        CliHoldMessages(count == 90 || count == 98);
        return;
    }
    if (event != SIM_EVENT_MARK || count < 1)
        return;
    if (count == stopAtBurst && (RunFlagsLoad() & RF_RUNNING)) {
        SimEndStatusLine();
        CliTell(_("stopping at the burst TELVBENCH_STOP_AT_BURST names\n"));
        StopRun();
    }
    if (markedBursts.size() < static_cast<size_t>(count))
        markedBursts.resize(static_cast<size_t>(count), MarkedBurst{0, 0});
    markedBursts[static_cast<size_t>(count - 1)] =
        MarkedBurst{runState.frequency.load(), runState.amplitude.load()};
}

struct Dropouts {
    int heard = 0;                 /* in all */
    int kept = 0;                  /* in the arrays */
    long burst[DROPOUTS_SHOWN];
    double at[DROPOUTS_SHOWN];
    double silence[DROPOUTS_SHOWN];
};

MarkedBurst BurstOf(long mark)
{
    if (mark < 1 || static_cast<size_t>(mark) > markedBursts.size())
        return MarkedBurst{0, 0};
    return markedBursts[static_cast<size_t>(mark - 1)];
}

/* Each dropout on stderr with its burst: the records of that row may be
 * wrong (a gap in a tone can make the unit measure a wrong frequency). */
void TellDropouts(const Dropouts& d)
{
    for (int i = 0; i < d.kept; i++) {
        const MarkedBurst b = BurstOf(d.burst[i]);
        CliTell(_("the sound dropped out in burst %ld (%d Hz, amplitude %d): %.1f ms of silence %.3f s into its tone; "
                "that row's records may be wrong\n"), d.burst[i], b.frequency, b.amplitude, d.silence[i] * 1000.0,
                d.at[i]);
    }
    if (d.heard > d.kept)
        CliTell(_("and %d more dropouts\n"), d.heard - d.kept);
}

int Refuse(const char* format, const char* detail)
{
    const char* worded = _(format);
    std::string text(std::strlen(worded) + std::strlen(detail) + 1, '\0');
    std::snprintf(&text[0], text.size(), worded, detail);
    CliTell(_("%s (telvbench run --help)\n"), text.c_str());
    return 0;
}

/* "1,2,4", "1-6", "1-3,6": stages 1 to 6. */
int ParseStages(const char* text, unsigned* stages)
{
    *stages = 0;
    const char* p = text;
    for (;;) {
        if (*p < '1' || *p > '6')
            return Refuse(N_("--stages: '%s' is not a list of stages 1 to 6 such as 1,2,4 or 1-6"), text);
        int first = *p++ - '0';
        int last = first;
        if (*p == '-') {
            p++;
            if (*p < '1' || *p > '6' || *p - '0' < first)
                return Refuse(N_("--stages: '%s' is not a list of stages 1 to 6 such as 1,2,4 or 1-6"),
                              text);
            last = *p++ - '0';
        }
        for (int s = first; s <= last; s++)
            *stages |= 1u << (s - 1);
        if (*p == '\0')
            return 1;
        if (*p++ != ',')
            return Refuse(N_("--stages: '%s' is not a list of stages 1 to 6 such as 1,2,4 or 1-6"), text);
    }
}

int ParseSpeed(const char* text, double* speed)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= 0.0) || v > 1.0e6)
        return Refuse(N_("--speed: '%s' is not a number from 0 (no waiting) to 1000000"), text);
    *speed = v;
    return 1;
}

/* What run's arguments give, as given (RunOptions holds them read). */
struct RunArgs {
    const char* stages;
    const char* recording;
    const char* roles;
    int fromEvent;
    const char* report;
    int archive;
    const char* saveDir;
    const char* device;
    int hv;
    const char* unit;
    const char* speed;
    int json;
    const char* plot;
    const char* protocol;
    const char* nominal;
    const char* sound;
    int check;
    const char* db;   /* taken out before the table is read (CliDbTakeRunOption) */
};

const CliOption runOptions[] = {
    {"--stages", N_("LIST"), offsetof(RunArgs, stages),
     N_("stages to run, e.g. 1,2,4 or 1-6 (default 1-5, and 6\n"
     "with --recording):\n"
     "1 50 Hz, 2 150-450 Hz, 3 1-10 kHz characteristics,\n"
     "4 the 12-50 V threshold, 5 the 6-50 V selective\n"
     "threshold, 6 the operating times of a recording")},
    {"--recording", N_("FILE"), offsetof(RunArgs, recording),
     N_("the recording of stage 6 (.dat, .783 or .txt, or\n"
     "COMTRADE .cfg or .cff)")},
    {"--roles", N_("LIST"), offsetof(RunArgs, roles),
     N_("COMTRADE: the six roles' channels, as for analyze")},
    {"--from-event", nullptr, offsetof(RunArgs, fromEvent),
     N_("stage 6's windows from the event, as for analyze (or\n"
     "FromEvent=1 in the profile)")},
    {"--report", N_("FILE"), offsetof(RunArgs, report),
     N_("the last-report file (instead of the default above)")},
    {"--archive", nullptr, offsetof(RunArgs, archive),
     N_("also append the report to the unit's archive file\n"
     "telv-NUMBER.txt (a folder that is none, such as the\n"
     "profile's default C:\\ here, is refused before the run)")},
    {"--save-dir", N_("DIR"), offsetof(RunArgs, saveDir),
     N_("the archive's folder (instead of the profile's)")},
    {"--device", "N", offsetof(RunArgs, device),
     N_("the unit's number (instead of the profile's)")},
    {"--hv", nullptr, offsetof(RunArgs, hv),
     N_("through the high-voltage amplifier")},
    {"--unit", N_("FILE"), offsetof(RunArgs, unit),
     N_("the simulated unit's description (INI; default: the\n"
     "built-in unit)")},
    {"--speed", "X", offsetof(RunArgs, speed),
     N_("playback speed: 1 real time, 10 ten times faster, 0 as\n"
     "fast as the machine goes (default $TELVBENCH_SIM_SPEED\n"
     "or 1)")},
    {"--json", nullptr, offsetof(RunArgs, json),
     N_("print one JSON object (records, timing, reportPath;\n"
     "with --sound pulse also the dropouts) instead of the\n"
     "report")},
    {"--plot", "OUT.svg", offsetof(RunArgs, plot),
     N_("also draw the run's characteristic (as telvbench plot;\n"
     "with --nominal, its bands)")},
    {"--protocol", N_("FILE"), offsetof(RunArgs, protocol),
     N_("also write the run's printable protocol (as telvbench\n"
     "protocol, with --nominal when given)")},
    {"--nominal", "TYPE.ini", offsetof(RunArgs, nominal),
     N_("assess the run against the unit type's nominal file\n"
     "(as telvbench assess): the verdict after the report,\n"
     "\"assessment\" in the JSON, exit status 3 if it fails,\n"
     "4 if it is incomplete")},
#ifdef TELV_HAVE_DB
    {"--db", "[TARGET]", offsetof(RunArgs, db),
     N_("after the report and the archive, store the run (with\n"
     "its assessment) in the results database (telvbench\n"
     "db); a database that fails is status 1, the run's\n"
     "files written")},
#endif
    {"--sound", N_("KIND"), offsetof(RunArgs, sound),
     N_("sim: the simulated card, in steps of simulated time\n"
     "(the default); pulse: play through the PulseAudio\n"
     "server and let the unit hear its sink's monitor, in\n"
     "real time (prints the sound path's latency, and\n"
     "names every burst the sound dropped out in)")},
    {"--check", nullptr, offsetof(RunArgs, check),
     N_("only check, running nothing: the arguments, the\n"
     "profile's calibration, every file the run reads\n"
     "(unit, nominal, recording) and every place it writes\n"
     "(report, archive, plot, protocol): status 0 when they\n"
     "are good, 2 as a run refuses them")},
};

int ParseRunOptions(int argc, char** argv, RunOptions* o)
{
    RunArgs a = {};
    std::vector<const char*> operands;
    if (!CliParse(runSyntax, argc, argv, &a, &operands))
        return 0;
    if (a.stages && !ParseStages(a.stages, &o->stages))
        return 0;
    o->stagesGiven = a.stages != nullptr;
    if (a.speed && !ParseSpeed(a.speed, &o->speed))
        return 0;
    if (a.sound && std::strcmp(a.sound, "pulse") != 0 && std::strcmp(a.sound, "sim") != 0)
        return Refuse(N_("--sound: '%s' is neither sim (the simulated card) nor pulse"), a.sound);
    o->soundServer = a.sound && std::strcmp(a.sound, "pulse") == 0;
    o->recording = a.recording;
    o->archive = a.archive;
    o->saveDir = a.saveDir;
    o->device = a.device;
    o->hv = a.hv;
    o->unit = a.unit;
    o->json = a.json;
    o->plot = a.plot;
    o->nominal = a.nominal;
    o->protocol = a.protocol;
    o->roles = a.roles;
    o->check = a.check;
    o->report = a.report;
    if (a.fromEvent)
        timingFromEvent = 1;   /* stage 6's windows from the event (recording/timing.h) */
    if (!o->stagesGiven)
        o->stages = o->recording ? 0x3Fu : 0x1Fu;
    if ((o->stages & 0x20u) && !o->recording)
        return Refuse("%s", _("stage 6 needs --recording FILE"));
    if (o->roles && !o->recording)
        return Refuse("%s", _("--roles is for the COMTRADE recording of --recording"));
    if (o->recording && !(o->stages & 0x20u))
        return Refuse("%s", _("--recording is for stage 6, which --stages leaves out"));
    if (o->soundServer && o->speed >= 0.0)
        return Refuse("%s", _("--speed is for the simulated card; --sound pulse plays in real time"));
    if (o->device && std::strlen(o->device) >= DEVICE_NUMBER_SIZE)
        return Refuse(N_("--device: '%s' is longer than 11 characters"), o->device);
    if (o->device && !ArchiveNameAcceptable(o->device))
        return Refuse(N_("--device: '%s' holds a character a unit's number cannot (/ \\ : * ? or a control "
                      "character)"), o->device);
    if (o->report && (o->report[0] == '\0' || std::strlen(o->report) >= REPORT_PATH_SIZE))
        return Refuse(N_("--report: '%s' is empty or longer than 1,023 characters"), o->report);
    if (o->saveDir && std::strlen(o->saveDir) >= PATH_TEXT_SIZE)
        return Refuse(N_("--save-dir: '%s' is longer than 1,023 characters"), o->saveDir);
    return 1;
}

/* ===========================================================================
 * Ctrl-C
 * ========================================================================= */

std::atomic<int> interrupts;
char againText[128];    /* what a second Ctrl-C tells, worded before the run */
size_t againSize;

extern "C" void OnInterrupt(int)
{
    if (interrupts.fetch_add(1) >= 1) {
        WriteTempRemoveAll();   /* a report, a picture or a protocol being written */
#if defined(_WIN32)
        _write(2, againText, static_cast<unsigned>(againSize));
#else
        ssize_t ignored = write(2, againText, againSize);
        (void)ignored;
#endif
        std::_Exit(130);
    }
    std::signal(SIGINT, OnInterrupt);
}

/* ===========================================================================
 * Setting up the bench and the run
 * ========================================================================= */

/* The recording of stage 6, checked as check box 7006 checks it: opened
 * once (which records it as LastFile), then closed again. A refusal gives
 * the reader's reason, as analyze does, instead of the window's message. */
int ChooseRecording(const char* path)
{
    if (!CliSetRecording(path))
        return 0;
    RunFlagsClear(RF_STAGE_TIMING);
    comtradeEnabled = 1;
    recordingReason[0] = '\0';
    CliHoldMessages(1);
    const int opened = OpenWorkFile(workFile);
    CliHoldMessages(0);
    if (!opened) {
        const int known = RecordingExtensionOf(workFileExt) != RECORDING_EXTENSIONS;
        CliTell(_("--recording %s: refused (%s)\n"), path,
                !known ? _("the extension is none of .dat, .783, .txt, .cfg, .cff") : recordingReason);
        if (CliIsComtrade(workFileExt))
            CliComtradeMissingRoles(path);
        return 0;
    }
    if (CliIsComtrade(workFileExt))
        CliComtradeWarnings(path);
    RunFlagsSet(RF_STAGE_TIMING);
    CloseWorkFile();
    return 1;
}

/* --check: the arguments, the profile's texts, every file the run will
 * read (the unit description, the nominal file, the recording) and every
 * place it will write (the report, the archive, the picture, the
 * protocol) are checked as the run would use them, and nothing runs.
 * Returns the status. */
int CheckOnly(const RunOptions& o)
{
    CliEchoMessages();
    LoadSettings();
    if (o.device)
        CopyText(deviceNumber, sizeof deviceNumber, o.device);
    if (o.saveDir)
        CopyText(saveDir, sizeof saveDir, o.saveDir);
    int ok = RunCheckCalibration();
    int tripping = -1;
    if (o.unit) {
        UnitDescription unit;
        char error[UNIT_ERROR_SIZE];
        if (!UnitLoadFile(o.unit, &unit, error)) {
            CliTell(_("--unit %s\n"), error);
            ok = 0;
        } else {
            tripping = 0;
            for (const UnitOutput& output : unit.outputs)
                tripping += output.points > 0;
        }
    }
    if (o.nominal) {
        Nominal nominal;
        std::string error;
        if (!NominalReadFile(o.nominal, &nominal, &error)) {
            CliTell("%s\n", NominalErrorForTerminal(nominal, error, o.nominal).c_str());
            ok = 0;
        }
    }
    comtradeRolesText = o.roles;
    if (o.recording && !ChooseRecording(o.recording))
        ok = 0;
    if (!RunChooseLastReport(o.report) || !RunCheckOutputPlaces(o.report, o.plot, o.protocol))
        ok = 0;
    if (o.archive && !RunCheckArchive())
        ok = 0;
    if (ok && !RunCheckOutputsApart(o.recording, o.nominal, o.unit, o.plot, o.protocol, o.archive))
        ok = 0;
    if (!ok)
        return 2;
    if (tripping < 0)
        CliTellTo(stdout, _("the arguments are good (the built-in unit); the report goes to '%s'\n"), reportLastPath);
    else
        CliTellTo(stdout, _("the arguments are good; --unit %s: a unit description with pickups for %d of the 5 outputs; "
                  "the report goes to '%s'\n"), o.unit, tripping, reportLastPath);
    return 0;
}

int SetUpBench(const RunOptions& o)
{
    if (o.unit) {
        UnitDescription unit;
        char error[UNIT_ERROR_SIZE];
        if (!UnitLoadFile(o.unit, &unit, error)) {
            CliTell(_("--unit %s\n"), error);
            return 0;
        }
        SimUseUnit(&unit);
    }
    if (o.speed >= 0.0)
        SimSetSpeed(o.speed);
    SimSetAmplifier(o.hv);
    SimSetStatusEcho(SIM_ECHO_LINES);
    CliEchoMessages();
    SimSetHook(OnBenchEvent);

    AppStartup();
    if (o.device)
        CopyText(deviceNumber, sizeof deviceNumber, o.device);
    if (o.saveDir)
        CopyText(saveDir, sizeof saveDir, o.saveDir);
    runState.hvMode.store(o.hv ? 1 : 0);
    for (int stage = 1; stage <= 5; stage++)
        if (o.stages & (1u << (stage - 1)))
            RunFlagsSet(RunFlagOfCheckbox(7000 + stage));
    if (o.archive)
        RunFlagsSet(RF_ARCHIVE);
    comtradeRolesText = o.roles;
    if (o.recording && !ChooseRecording(o.recording))
        return 0;
    char error[256];
    if (o.soundServer && !SimUseSoundServer(error, sizeof error)) {
        CliTell(_("--sound pulse: %s\n"), error);
        return 0;
    }
    return 1;
}

/* Runs the program's run and waits for it to end, turning the first
 * Ctrl-C into the operator's stop. Returns 1 when it ran. */
int PerformRun(void)
{
    const char* stopAt = std::getenv("TELVBENCH_STOP_AT_BURST");
    stopAtBurst = stopAt ? std::atol(stopAt) : 0;
    interrupts.store(0);
    againText[0] = '\n';
    CopyText(againText + 1, sizeof againText - 1, CliWorded(_("interrupted again; the report was not written\n")).c_str());
    againSize = std::strlen(againText);
    void (*before)(int) = std::signal(SIGINT, OnInterrupt);
    if (!StartRun()) {
        std::signal(SIGINT, before);
        return 0;
    }
    int stopped = 0;
    while (RunInProgress()) {
        if (!stopped && interrupts.load() > 0) {
            stopped = 1;
            SimEndStatusLine();
            CliTell(_("stopping; the run winds down and its report is still written (Ctrl-C again leaves at once)\n"));
            StopRun();
        }
        PlatformWaitServingUi(10);
    }
    std::signal(SIGINT, before);   /* Ctrl-C during the writes after the run (telvbench.cpp) */
    SimEndStatusLine();
    return 1;
}

/* ===========================================================================
 * Output
 * ========================================================================= */

void PrintJsonText(const char* cp1251)
{
    std::string text;
    JsonAppendCp1251(&text, cp1251);
    std::fputs(text.c_str(), stdout);
}

void PrintJson(const ReportRun* run, const AssessRun* assessment, const Dropouts* dropouts, const char* written)
{
#if defined(_WIN32)
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);   /* line feeds, as on Linux */
#endif
    std::fputs("{\"records\": ", stdout);
    WriteResultRecordsJson(stdout);
    std::fputs(", \"timing\": ", stdout);
    CliPrintTimingJson();
    std::printf(", \"samplesMissing\": %lld", static_cast<long long>(recordingSamplesMissing));
    if (dropouts) {
        std::printf(", \"dropoutsHeard\": %d, \"dropouts\": [", dropouts->heard);
        for (int i = 0; i < dropouts->kept; i++) {
            const MarkedBurst b = BurstOf(dropouts->burst[i]);
            std::printf("%s{\"burst\": %ld, \"frequency\": %d, \"amplitude\": %d, \"at\": %.3f, "
                        "\"silenceMs\": %.2f}",
                        i ? ", " : "", dropouts->burst[i], b.frequency, b.amplitude, dropouts->at[i],
                        dropouts->silence[i] * 1000.0);
        }
        std::fputs("]", stdout);
    }
    if (assessment) {
        std::fputs(", \"assessment\": ", stdout);
        AssessPrintJson(stdout, *run, *assessment);
    }
    std::fputs(runState.stopStage ? ", \"stopped\": true" : ", \"stopped\": false", stdout);
    std::fputs(", \"reportPath\": ", stdout);
    if (written)
        PrintJsonText(written);
    else
        std::fputs("null", stdout);
    std::fputs("}\n", stdout);
}

/* The report as the editor would show it, in the terminal's encoding, with
 * plain line feeds; then the files it went to (null: not written). */
void PrintReport(const char* lastReport, const char* archived)
{
    std::string text;
    for (const char* p = reportText; *p; p++)
        if (*p != '\r')
            text.push_back(*p);
    SimPrintText(stdout, text.c_str());
    std::fputs("\n", stdout);
    if (lastReport) {
        std::fputs(_("Report: "), stdout);
        SimPrintText(stdout, lastReport);
        std::fputs("\n", stdout);
    }
    if (archived) {
        std::fputs(_("Archive: "), stdout);
        SimPrintText(stdout, archived);
        std::fputs("\n", stdout);
    }
}

}  // namespace

const CliSyntax runSyntax = {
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
    "\n"),
    runOptions, static_cast<int>(sizeof runOptions / sizeof runOptions[0]), 21,
    N_("\n"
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
    "  telvbench run --stages 1-6 --recording samples/telv_ovz.783 --speed 0\n"),
    0, nullptr};

/* ===========================================================================
 * telvbench run
 * ========================================================================= */

namespace {

/* After the timing stage: why stage 6 gave no times, and the warnings of
 * its recording. */
void TellStageSix(const RunOptions& o)
{
    if (o.recording && recordingReason[0]) {
        CliTell(_("stage 6: %s: refused (%s); the report has no times\n"), o.recording, recordingReason);
    } else if (o.recording) {
        const std::string stage = std::string(_("stage 6: ")) + o.recording;
        if (!CliTimingAnalysed(stage.c_str()))
            CliTell(_("stage 6: the report has no times\n"));
        CliTellSamplesMissing(stage.c_str());
        CliTellEventFar(stage.c_str(), _("--from-event (or FromEvent=1 in the profile)"));
    }
}

/* After the run: the report's fate told, the run read back and assessed
 * once for the table, the picture and the protocol. The exit status: 1 a
 * write failed, 5 stopped, 3 or 4 the verdict, else 0. */
int AfterTheRun(const RunOptions& o, const Nominal& nominal, const Dropouts* dropouts, int failuresBefore,
                int stored(const char* written, const Nominal* nominal))
{
    /* Report: and reportPath name only a file that was written. */
    int lastWritten = 1, archiveWritten = o.archive;
    RunTellSaveFailures(failuresBefore, &lastWritten, &archiveWritten);
    const int failed = reportSaveFailures != failuresBefore;
    const char* written = archiveWritten ? reportPath : lastWritten ? reportLastPath : nullptr;
    /* The run's report read back from memory once and assessed once
     * against --nominal (shell/after_run.h), for the table, the picture and
     * the protocol; the threshold rows are named by the stages that ran. */
    AfterRun after;
    std::string readError;
    const int readBack = (!o.nominal && !o.plot && !o.protocol) ||
                         AfterRunRead(reportText, std::strlen(reportText), o.stages, o.nominal ? &nominal : nullptr,
                                      &after, &readError);
    if (!readBack && o.nominal) {
        CliTell(_("the run's report cannot be assessed: %s\n"), readError.c_str());
        return 1;
    }
    const std::vector<ReportRun>& runs = after.runs;
    const AssessRun& assessment = after.assessment;
    if (o.json) {
        PrintJson(o.nominal ? &runs[0] : nullptr, o.nominal ? &assessment : nullptr,
                  o.soundServer ? dropouts : nullptr, written);
    } else {
        PrintReport(lastWritten ? reportLastPath : nullptr, archiveWritten ? reportPath : nullptr);
        if (o.nominal) {
            std::fputs("\n", stdout);
            AssessPrintTable(stdout, runs[0], assessment);
        }
    }
    std::fflush(stdout);
    if (!readBack && o.plot)
        CliTell(_("the run's report: %s; nothing written\n"), readError.c_str());
    const int drawn = !o.plot || (readBack && CliPlotRuns(runs, o.nominal ? &nominal : nullptr, o.plot,
                                                          o.nominal ? &assessment : nullptr) == 0);
    if (!readBack && o.protocol)
        CliTell(_("--protocol: the run's report: %s; nothing written\n"), readError.c_str());
    const ProtocolRunFacts facts = {{calibText1k, calibText50, calibTextHv}, o.hv};
    const int protocolled = !o.protocol ||
                            (readBack && AfterRunProtocol(after, SVG_UTF8("отчёт проверки, записанный сейчас"),
                                                          &facts, o.protocol));
    if (!protocolled && readBack)
        CliTellWriteFailed(o.protocol);
    const int kept = stored(written, o.nominal ? &nominal : nullptr);
    if (failed || !drawn || !protocolled || !kept)
        return 1;
    if (runState.stopStage)
        return 5;
    if (!o.nominal)
        return 0;
    return assessment.verdict == ASSESS_FAIL ? 3 : assessment.verdict == ASSESS_INCOMPLETE ? 4 : 0;
}

#ifdef TELV_HAVE_DB
CliDbRunOption runDb;   /* --db [TARGET] */
const char* runNominalPath;

/* The run stored in the results database after its files (--db). */
int StoreInDatabase(const char* written, const Nominal* nominal)
{
    return !runDb.given ||
           CliDbStoreRun(runDb, reportText, std::strlen(reportText), written, nominal, runNominalPath);
}
#else
int StoreInDatabase(const char*, const Nominal*)
{
    return 1;
}
#endif

}  // namespace

int CliRun(int argc, char** argv)
{
    RunOptions o;
#ifdef TELV_HAVE_DB
    if (!CliDbTakeRunOption(&argc, argv, &runDb))
        return 2;
#endif
    if (!ParseRunOptions(argc, argv, &o))
        return 2;
#ifdef TELV_HAVE_DB
    runNominalPath = o.nominal;
#endif
    std::setlocale(LC_CTYPE, "");
    if (o.check)
        return CheckOnly(o);
    if (!SetUpBench(o))
        return 2;
    /* Every file the run writes is checked before any tone, as --check
     * checks it: a place that cannot take it is refused now, not found
     * after the whole run. */
    if (!RunCheckCalibration() || !RunChooseLastReport(o.report) ||
        !RunCheckOutputPlaces(o.report, o.plot, o.protocol) || (o.archive && !RunCheckArchive()) ||
        !RunCheckOutputsApart(o.recording, o.nominal, o.unit, o.plot, o.protocol, o.archive))
        return 2;
    Nominal nominal;
    if (o.nominal) {
        std::string error;
        if (!NominalReadFile(o.nominal, &nominal, &error)) {
            CliTell("%s\n", NominalErrorForTerminal(nominal, error, o.nominal).c_str());
            return 2;
        }
    }

    const int failuresBefore = reportSaveFailures;

    const int ran = PerformRun();
    static Dropouts dropouts;
    if (o.soundServer) {
        char summary[256];
        SimStopSoundServer(summary, sizeof summary);
        CliTell(_("sound path: %s\n"), summary);
        dropouts.heard = SimSoundServerDropouts(dropouts.burst, dropouts.at, dropouts.silence,
                                                DROPOUTS_SHOWN);
        dropouts.kept = dropouts.heard < DROPOUTS_SHOWN ? dropouts.heard : DROPOUTS_SHOWN;
        TellDropouts(dropouts);
    }
    if (!ran)
        return 1;
    TellStageSix(o);
    return AfterTheRun(o, nominal, &dropouts, failuresBefore, StoreInDatabase);
}
