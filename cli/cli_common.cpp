/* cli_common.cpp: what several commands of the tool share: the recording
 * named on the command line, and the eleven timing results as JSON. */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "common/files.h"
#include "common/json.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "intl/intl.h"
#include "platform/sim/bench_sim.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "report/report_runs.h"

namespace {

// Null until CliSetCommand runs. Only the pointer is kept, so the string it points to must outlive
// every later message.
const char* cliCommand = nullptr;
// Nonzero makes WordMessage decline messages. It is a flag, not a depth: CliHoldMessages
// overwrites it, so a single 0 ends the hold however often 1 was stored.
std::atomic<int> messagesHeld{0};

/* The one place the tool's lines get their "telvbench COMMAND: " (just
 * "telvbench: " before a command is known). */
std::string WordLine(const char* format, va_list args)
{
    std::string line = cliCommand ? std::string("telvbench ") + cliCommand + ": " : std::string("telvbench: ");
    // Two passes: the first only measures the text, the second writes it. A va_list cannot be
    // walked twice, so the measuring pass uses up a copy and leaves args whole for the second.
    va_list measure;
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // Zero (an empty text) or a negative size (a formatting error) leaves the prefix alone as the
    // line.
    if (size > 0) {
        const size_t at = line.size();
        // One character more than the text, since vsnprintf also writes a terminating zero; the
        // second resize drops it again, or the string would end in a stray zero byte.
        line.resize(at + static_cast<size_t>(size) + 1);
        std::vsnprintf(&line[at], static_cast<size_t>(size) + 1, format, args);
        line.resize(at + static_cast<size_t>(size));
    }
    return line;
}

// Words one message box as a line in the caller's buffer and returns 1, or returns 0 with the
// buffer untouched while messages are held. CliEchoMessages hands it to the bench simulation.
int WordMessage(const char* caption, const char* text, char* line, size_t size)
{
    (void)caption;
    if (messagesHeld.load())
        return 0;
    // The text goes in as an argument of "%s", not as the format, so a percent sign in it is
    // printed as it stands.
    CopyText(line, size, CliWorded("%s", text).c_str());
    // A message of several lines becomes one: each CR or LF turns into a space, so a CR LF pair
    // leaves two.
    for (char* p = line; *p; p++)
        if (*p == '\n' || *p == '\r')
            *p = ' ';
    return 1;
}

/* One line per flaw of the report file at path (CliReadRuns). */
void TellFlaws(const char* path, const std::vector<ReportFlaw>& flaws)
{
    for (const ReportFlaw& f : flaws) {
        const std::string reason = ReportReasonTold(f.reason);   /* the record's English, worded for the user */
        // The kinds differ in which line they lead with: f.line is where the report concerned
        // begins, f.at the other place, such as the earlier report it repeats or the spot where
        // reading failed.
        if (f.kind == REPORT_FLAW_DUPLICATE)
            CliTell(_("%s: line %d: the same report as line %d (%s); counted once%s\n"), path, f.line, f.at,
                    f.reason.empty() ? _("saved twice") : reason.c_str(), f.reason.empty() ? "" : _(", as first saved"));
        else if (f.kind == REPORT_FLAW_GLUED)
            CliTell(_("%s: line %d: %s\n"), path, f.at, reason.c_str());
        else if (f.kind == REPORT_FLAW_SAME_START)
            CliTell(_("%s: line %d: the report of the same unit, date and start as line %d, with other values: not a "
                    "repetition, both kept\n"), path, f.line, f.at);
        else if (f.kind == REPORT_FLAW_OTHER_UNIT)
            CliTell(_("%s: line %d: a report of unit %s in the archive of unit %s (the file's name); read, as that "
                    "unit's\n"), path, f.line, Utf8FromCp1251(f.number).c_str(), Utf8FromCp1251(f.unit).c_str());
        else if (f.kind == REPORT_FLAW_STRAY)
            CliTell(_("%s: line %d: %s; skipped up to the next report\n"), path, f.at, reason.c_str());
        else
            CliTell(_("%s: line %d: %s; the report from line %d is skipped\n"), path, f.at, reason.c_str(), f.line);
    }
}

}  // namespace

void CliTellFlaws(const char* path, const std::vector<ReportFlaw>& flaws)
{
    TellFlaws(path, flaws);
}

void CliSetCommand(const char* command)
{
    cliCommand = command;
}

// Goes to stderr, which keeps stdout for results, so a command's JSON is not mixed with warnings.
void CliTell(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string line = WordLine(format, args);
    va_end(args);
    std::fputs(line.c_str(), stderr);
}

void CliTellTo(FILE* out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string line = WordLine(format, args);
    va_end(args);
    std::fputs(line.c_str(), out);
}

std::string CliWorded(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string line = WordLine(format, args);
    va_end(args);
    return line;
}

void CliTellWriteFailed(const char* path)
{
    CliTell(_("cannot write '%s': %s\n"), path, WriteFileReason());
}

// Returns 1 when the output may be written. A negative answer from FileSameAsInput means no match;
// otherwise it is the index of the matching input, which the message names.
int CliOutputIsNotInput(const char* output, const char* const* inputs, int count)
{
    const int same = FileSameAsInput(output, inputs, count);
    if (same < 0)
        return 1;
    CliTell(_("the output '%s' is the input '%s' (the same file); nothing written\n"), output, inputs[same]);
    return 0;
}

void CliEchoMessages(void)
{
    SimSetMessageEcho(WordMessage);
}

void CliHoldMessages(int hold)
{
    messagesHeld.store(hold);
}

int CliSetRecording(const char* path)
{
    // The dot is looked for in the file name only, so one in a folder name is not taken for an
    // extension: "a.b/rec" gives an empty extension, "rec.v2.CFG" gives "CFG".
    const char* name = FileNameOf(path);
    const char* dot = std::strrchr(name, '.');
    CopyText(workFileExt, sizeof workFileExt, dot ? dot + 1 : "");
    if (!CopyText(workFile, sizeof workFile, path)) {
        CliTell(_("path longer than %d characters: %s\n"), static_cast<int>(sizeof workFile) - 1, path);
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
    // Everything else counts as text here, an unknown extension included, so a caller that must
    // refuse one has to check it separately.
    default: return RF_FMT_TXT;
    }
}

// Needs CliSetRecording and the timing stage to have run before it. The format bit is worked out
// again from workFileExt, and map is filled only to learn whether the channel count has a row; its
// contents are dropped.
int CliTimingAnalysed(const char* path)
{
    int32_t map[6];
    const int loaded = RunFlagsTest(RF_SAMPLES_READY);
    if (loaded && TimingChannelMap(CliFormatBit(workFileExt), recording.channels, map))
        return 1;
    if (!loaded)
        CliTell(_("%s: no analysis: the samples did not load (no data after the header, or a read that fell short)\n"),
                path);
    else
        CliTell(_("%s: no analysis: a recording of %d channels has no row in the channel map\n"), path,
                static_cast<int>(recording.channels));
    return 0;
}

long long CliTellSamplesMissing(const char* path)
{
    const long long missing = static_cast<long long>(recordingSamplesMissing);
    if (missing <= 0)
        return 0;
    // Widened before multiplying, because the product can pass 32 bits: 6 channels of 500000000
    // samples make 3000000000.
    const long long asked = static_cast<long long>(recording.channels) * recording.samplesPerChannel;
    CliTell(_("%s: warning: the recording is shorter than its header says: of its %lld samples (%d channels x %d) %lld "
            "are missing and read as 0\n"), path, asked, static_cast<int>(recording.channels),
            static_cast<int>(recording.samplesPerChannel), missing);
    return missing;
}

// Fills out with the path and the companion names beside it, and returns how many. The names are
// not checked for existence. The most is five, the size of the array: "rec.783" gives itself and
// four companions, "rec.dat" gives four names because its own spelling is left out.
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
    // Only the exact spelling is skipped. "rec.DAT" still lists "rec.dat", which can be another
    // file where case matters.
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
    // The table holds addresses, not values, so although it is static each call prints the results
    // as they stand at that moment.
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

// Accepts digits only, from 1 to 1000000: no sign, space or empty text, while leading zeros pass
// ("007" is 7). On refusal *out is left unchanged. text must not be null.
int CliParseCount(const char* text, int* out)
{
    long value = 0;
    if (!*text)
        return 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
        // Tested after every digit, so value is at most 1000000 before the next multiplication and
        // cannot overflow a 32-bit long, however long the text.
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

// Tells every failure itself, so callers need only return their exit status on anything but
// CLI_RUNS_READ.
int CliReadRuns(const char* path, int last, std::vector<ReportRun>* runs,
                std::vector<ReportFlaw>* flaws)
{
    std::string error;
    switch (ReportReadFile(path, runs, flaws, &error)) {
    case REPORT_CANNOT_OPEN:
        CliTell(_("cannot open '%s': %s\n"), path, error.c_str());
        return CLI_RUNS_REFUSED;
    case REPORT_NOT_REGULAR:
        CliTell(_("'%s' is not a regular file (a FIFO, a device or a folder)\n"), path);
        return CLI_RUNS_REFUSED;
    case REPORT_CANNOT_READ:
        CliTell(_("cannot read '%s': %s\n"), path, ReportReasonTold(error).c_str());
        return CLI_RUNS_REFUSED;
    case REPORT_REFUSED:
        CliTell(_("%s: %s; nothing written\n"), path, ReportReasonTold(error).c_str());
        return CLI_RUNS_REFUSED;
    case REPORT_READ:
        break;
    }
    // Trimming comes before telling because ReportKeepLast is given the flaws too; the lines
    // printed are those of the list it leaves. They appear even when no run is kept, ahead of the
    // refusal.
    const size_t kept = ReportKeepLast(runs, flaws, last);
    TellFlaws(path, *flaws);
    if (kept == 0) {
        CliTell(_("%s: the last %d report(s) asked for cannot be read; nothing written\n"), path, last);
        return CLI_RUNS_NONE_KEPT;
    }
    return CLI_RUNS_READ;
}
