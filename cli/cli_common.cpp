/* cli_common.cpp: what several commands of the tool share: the recording
 * named on the command line, and the eleven timing results as JSON. */
#include <atomic>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "common/json.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "platform/sim/bench_sim.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "report/report_runs.h"

namespace {

const char* messageCommand = "telvbench";
std::atomic<int> messagesHeld{0};

int WordMessage(const char* caption, const char* text, char* line, size_t size)
{
    (void)caption;
    if (messagesHeld.load())
        return 0;
    FormatText(line, size, "telvbench %s: %s", messageCommand, text);
    for (char* p = line; *p; p++)
        if (*p == '\n' || *p == '\r')
            *p = ' ';
    return 1;
}

}  // namespace

void CliEchoMessages(const char* command)
{
    messageCommand = command;
    SimSetMessageEcho(WordMessage);
}

void CliHoldMessages(int hold)
{
    messagesHeld.store(hold);
}

int CliSetRecording(const char* command, const char* path)
{
    const char* name = FileNameOf(path);
    const char* dot = std::strrchr(name, '.');
    CopyText(workFileExt, sizeof workFileExt, dot ? dot + 1 : "");
    if (!CopyText(workFile, sizeof workFile, path)) {
        std::fprintf(stderr, "telvbench %s: path longer than %d characters: %s\n", command,
                     static_cast<int>(sizeof workFile) - 1, path);
        return 0;
    }
    return 1;
}

uint32_t CliFormatBit(const char* ext)
{
    switch (RecordingExtensionOf(ext)) {
    case RECORDING_DAT: return RF_FMT_DAT;
    case RECORDING_783: return RF_FMT_783;
    case RECORDING_CFG:
    case RECORDING_CFF: return RF_FMT_CFG;
    default: return RF_FMT_TXT;
    }
}

int CliTimingAnalysed(const char* command, const char* path)
{
    int32_t map[6];
    const int loaded = RunFlagsTest(RF_SAMPLES_READY);
    if (loaded && TimingChannelMap(CliFormatBit(workFileExt), recording.channels, map))
        return 1;
    if (!command)
        return 0;
    if (!loaded)
        std::fprintf(stderr, "telvbench %s: %s: no analysis: the samples did not load (no data after the header, "
                     "or a read that fell short)\n", command, path);
    else
        std::fprintf(stderr, "telvbench %s: %s: no analysis: a recording of %d channels has no row in the channel "
                     "map\n", command, path, static_cast<int>(recording.channels));
    return 0;
}

long long CliTellSamplesMissing(const char* command, const char* path)
{
    const long long missing = static_cast<long long>(recordingSamplesMissing);
    if (missing <= 0)
        return 0;
    const long long asked = static_cast<long long>(recording.channels) * recording.samplesPerChannel;
    std::fprintf(stderr, "telvbench %s: %s: warning: the recording is shorter than its header says: of its %lld "
                 "samples (%d channels x %d) %lld are missing and read as 0\n", command, path, asked,
                 static_cast<int>(recording.channels), static_cast<int>(recording.samplesPerChannel), missing);
    return missing;
}

int CliRecordingInputs(const char* path, std::string out[5])
{
    int count = 0;
    out[count++] = path;
    const char* name = FileNameOf(path);
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return count;
    const std::string base(path, static_cast<size_t>(dot - path));
    static const char* const companions[] = {".par", ".PAR", ".dat", ".DAT"};
    for (const char* companion : companions)
        if (!SameTextIgnoringCase(dot, companion) || std::strcmp(dot, companion) != 0)
            out[count++] = base + companion;
    return count;
}

void CliPrintTimingJson(void)
{
    struct Result {
        const char* name;
        const int32_t* value;
    };
    static const Result results[] = {
        {"OVZ1", &OVZ1},           {"OVZ2", &OVZ2},         {"OVZ31", &OVZ31},
        {"OVZ32", &OVZ32},         {"OVZ4", &OVZ4},         {"Okno", &Okno},
        {"StartOZZ", &StartOZZ},   {"EndOZZ", &EndOZZ},     {"StartOkno", &StartOkno},
        {"StartOVZ4", &StartOVZ4}, {"EndOVZ2", &EndOVZ2},
    };
    std::fputc('{', stdout);
    for (size_t i = 0; i < sizeof results / sizeof results[0]; i++)
        std::printf("%s\"%s\": %d", i ? ", " : "", results[i].name,
                    static_cast<int>(*results[i].value));
    std::fputc('}', stdout);
}

int CliParseCount(const char* text, int* out)
{
    long value = 0;
    if (!*text)
        return 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
        if (value > 1000000)
            return 0;
    }
    if (value < 1)
        return 0;
    *out = static_cast<int>(value);
    return 1;
}

void CliPrintJsonUtf8(const char* utf8)
{
    std::string text;
    JsonAppendText(&text, utf8);
    std::fputs(text.c_str(), stdout);
}

int CliReadRuns(const char* command, const char* path, int last, std::vector<ReportRun>* runs,
                std::vector<ReportFlaw>* flaws)
{
    std::string error;
    switch (ReportReadFile(path, runs, flaws, &error)) {
    case REPORT_CANNOT_OPEN:
        std::fprintf(stderr, "telvbench %s: cannot open '%s': %s\n", command, path, error.c_str());
        return CLI_RUNS_REFUSED;
    case REPORT_NOT_REGULAR:
        std::fprintf(stderr, "telvbench %s: '%s' is not a regular file (a FIFO, a device or a folder)\n", command,
                     path);
        return CLI_RUNS_REFUSED;
    case REPORT_CANNOT_READ:
        std::fprintf(stderr, "telvbench %s: cannot read '%s': %s\n", command, path, error.c_str());
        return CLI_RUNS_REFUSED;
    case REPORT_REFUSED:
        std::fprintf(stderr, "telvbench %s: %s: %s; nothing written\n", command, path, error.c_str());
        return CLI_RUNS_REFUSED;
    case REPORT_READ:
        break;
    }
    const size_t kept = ReportKeepLast(runs, flaws, last);
    ReportWarnFlaws(command, path, *flaws);
    if (kept == 0) {
        std::fprintf(stderr, "telvbench %s: %s: the last %d report(s) asked for cannot be read; nothing written\n",
                     command, path, last);
        return CLI_RUNS_NONE_KEPT;
    }
    return CLI_RUNS_READ;
}
