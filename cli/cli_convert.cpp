/* cli_convert.cpp: telvbench convert RECORDING -o OUT.cfg|OUT.cff [--rev
 * 1999|2013] [--type binary|ascii|binary32|float32] - writes a recording
 * that the tool reads as COMTRADE (recording/comtrade_write.h).
 *
 * The recording is opened as stage 6 opens it (its format from its
 * extension) and its samples are loaded; they are written as they are, so
 * that the analysis of the written file reads the very same samples. OUT.cfg
 * gets its .dat beside it (OUT.dat, OUT.DAT for an upper-case OUT.CFG);
 * OUT.cff is one file and needs --rev 2013, as binary32 and float32 do.
 * A bench recording whose data are shorter than its header says is
 * refused (the zeros that fill it would be written as samples) unless
 * --allow-short is given; either way the counts are told on stderr.
 * Exit status 0 when written, 1 when the output could not be written
 * (nothing is left behind), 2 for bad arguments, a refused recording or
 * an output that would overwrite the recording (compared by identity: the
 * same file under another name, a symbolic or a hard link).
 */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli/cli.h"
#include "common/files.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "platform/platform.h"
#include "recording/comtrade.h"
#include "recording/comtrade_write.h"
#include "recording/recording.h"
#include "signal/numeric.h"
#include <thread>

#if defined(_WIN32)
#include <cstdlib>
#endif

namespace {

void Usage(void)
{
    std::fputs("usage: telvbench convert RECORDING -o OUT.cfg|OUT.cff [--rev 1999|2013] "
               "[--type binary|ascii|binary32|float32] [--roles LIST] [--allow-short]\n",
               stderr);
}

/* The file name of a path (after its last slash or backslash). */
const char* BaseName(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c; c++)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}

/* 1 when something (a file, a folder, ...) is at path. */
int PathExists(const char* path)
{
#if defined(_WIN32)
    struct _stat st;
    return _stat(path, &st) == 0;
#else
    struct stat st;
    return lstat(path, &st) == 0;
#endif
}

/* 1 when the file at path is an earlier output of this conversion: its
 * configuration (a .cff's CFG part) is the one written now, byte for
 * byte. */
int EarlierOutput(const ComtradeOutput* out, const char* path, int cff)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 0;
    const size_t limit = static_cast<size_t>(COMTRADE_MAX_CFG_BYTES) + 256;
    std::vector<unsigned char> bytes(limit + 1);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (n > limit && !cff)
        return 0;
    return ComtradeConfigurationIs(out, bytes.data(), n > limit ? limit : n, cff);
}

/* Every file the conversion would create (target, in any case of its
 * three-letter extension) that exists is refused, naming it, unless it is
 * the target itself and earlier says the output there is an earlier one
 * of this conversion. Returns 1 when nothing stands in the way. */
int TargetFree(const char* output, const char* target, int earlier)
{
    const size_t n = std::strlen(target);
    if (n < 4)
        return 1;
    std::string variant(target);
    for (int bits = 0; bits < 8; bits++) {
        for (int c = 0; c < 3; c++) {
            const char letter = target[n - 3 + c];
            const char lower = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
            variant[n - 3 + c] = bits & (1 << c) && lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A')
                                                                                 : lower;
        }
        if (!PathExists(variant.c_str()))
            continue;
        if (earlier && PlatformSameFile(variant.c_str(), target))
            continue;
        std::fprintf(stderr, "telvbench convert: %s: refused: %s exists and is no earlier output of this conversion "
                             "(not replaced: remove it or choose another name)\n", output, variant.c_str());
        return 0;
    }
    return 1;
}

/* The device field: the recording's file name, as UTF-8 (the Windows
 * build's names are code page 1251). */
void DeviceField(char* out, size_t size, const char* path, int ascii)
{
    const char* name = BaseName(path);
#if defined(_WIN32)
    static char utf8[3 * PATH_TEXT_SIZE];
    Cp1251ToUtf8(utf8, sizeof utf8, name);
    name = utf8;
#endif
    ComtradeFieldText(out, size, name, ascii);
}

int TypeOf(const char* text)
{
    static const char* const names[] = {"ascii", "binary", "binary32", "float32"};
    for (int t = 0; t < 4; t++)
        if (std::strcmp(text, names[t]) == 0)
            return t;
    return -1;
}

/* Loads the recording named by workFile: opened, checked against its
 * data, arrays allocated and read. Returns 1 with the recording open and
 * its samples loaded; 0 after telling why on stderr (nothing left open). */
int LoadRecording(const char* path)
{
    recordingReason[0] = '\0';
    if (!OpenWorkFile(workFile)) {
        std::fprintf(stderr, "telvbench convert: %s: refused (%s)\n", path,
                     recordingReason[0] ? recordingReason : "not a valid recording of its format");
        return 0;
    }
    if (!RecordingDataFits()) {
        std::fprintf(stderr, "telvbench convert: %s: refused (%s)\n", path, recordingReason);
        CloseWorkFile();
        return 0;
    }
    const int64_t bytes = RecordingSampleBytes(recording.channels, recording.samplesPerChannel);
    recording.sampleBytes = bytes > 0 && bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : 0;
    recording.samples = recording.sampleBytes
                            ? static_cast<int16_t*>(PlatformAllocate(static_cast<size_t>(recording.sampleBytes)))
                            : nullptr;
    if (!recording.samples) {
        std::fprintf(stderr, "telvbench convert: %s: no memory for %d bytes of samples\n", path,
                     static_cast<int>(recording.sampleBytes));
        CloseWorkFile();
        return 0;
    }
    PlatformAdviseFill(recording.samples, static_cast<size_t>(recording.sampleBytes));
    if (!ReadWorkFile() || !RunFlagsTest(RF_SAMPLES_READY)) {
        std::fprintf(stderr, "telvbench convert: %s: refused (its samples could not be read)\n", path);
        PlatformRelease(recording.samples);
        recording.samples = nullptr;
        CloseWorkFile();
        return 0;
    }
    return 1;
}

/* ---------------------------------------------------------------------------
 * A COMTRADE recording: every channel, analog and status
 * ------------------------------------------------------------------------- */

/* The open source, its arrays and their texts. */
struct ComtradeSource {
    ComtradeFile file;
    int16_t* samples;           /* (A + D) x records, channel-major */
    uint8_t* missing;           /* the same: 1 where the file holds no value */
    int64_t records;
    std::vector<std::string> names, units, phases, circuits;
    std::vector<ComtradeSide> sides;
    std::vector<int> normals;
    std::vector<const char*> namePointers, unitPointers, phasePointers, circuitPointers;
    std::unique_ptr<std::atomic<int64_t>[]> missingCount, clippedCount;   /* per channel */
} source;

/* A block of decoded records into the arrays: an analog value as the
 * timing stage takes it (ComtradeSampleOf), a status channel's 0 or 1 as
 * stored; a missing value marked (its sample 0), and counted, as a
 * clipped one is. */
void TakeBlock(const ComtradeBlock* block, void* context)
{
    ComtradeSource* s = static_cast<ComtradeSource*>(context);
    const ComtradeConfig& cfg = s->file.cfg;
    const int64_t n = s->records;
    for (int32_t i = 0; i < cfg.analogCount; i++) {
        int16_t* to = s->samples + static_cast<int64_t>(i) * n + block->first;
        uint8_t* gap = s->missing + static_cast<int64_t>(i) * n + block->first;
        const double* from = block->analog + static_cast<int64_t>(i) * block->count;
        int64_t missing = 0, clipped = 0;
        for (int32_t k = 0; k < block->count; k++) {
            int kind;
            to[k] = ComtradeSampleOf(&cfg.analog[i], from[k], &kind);
            gap[k] = kind == COMTRADE_VALUE_MISSING;
            if (gap[k])
                to[k] = 0;
            missing += kind == COMTRADE_VALUE_MISSING;
            clipped += kind == COMTRADE_VALUE_CLIPPED;
        }
        if (missing)
            s->missingCount[static_cast<size_t>(i)].fetch_add(missing);
        if (clipped)
            s->clippedCount[static_cast<size_t>(i)].fetch_add(clipped);
    }
    for (int32_t j = 0; j < cfg.statusCount; j++) {
        const int64_t c = cfg.analogCount + j;
        int16_t* to = s->samples + c * n + block->first;
        uint8_t* gap = s->missing + c * n + block->first;
        const uint8_t* from = block->status + static_cast<int64_t>(j) * block->count;
        int64_t missing = 0;
        for (int32_t k = 0; k < block->count; k++) {
            gap[k] = from[k] > 1;
            to[k] = from[k] == 1;
            missing += gap[k];
        }
        if (missing)
            s->missingCount[static_cast<size_t>(c)].fetch_add(missing);
    }
}

/* 1 when a text holds a byte beyond ASCII (1999 cannot hold it). */
int BeyondAscii(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
        if (*p >= 0x80)
            return 1;
    return 0;
}

/* The unit of the samples: the thousandths that ComtradeSample makes of
 * V, A, kV and kA, else the channel's own unit. */
std::string SampleUnit(const char* uu)
{
    if (std::strcmp(uu, "V") == 0 || std::strcmp(uu, "kV") == 0)
        return "mV";
    if (std::strcmp(uu, "A") == 0 || std::strcmp(uu, "kA") == 0)
        return "mA";
    return uu;
}

/* A time of the source as dd/mm/yyyy,hh:mm:ss.ssssss (2013: nanoseconds
 * when the time has them). */
void TimeField(char* out, size_t size, const ComtradeTime& t, int revision)
{
    if (revision == 2013 && t.nanosecond % 1000 != 0)
        std::snprintf(out, size, "%02d/%02d/%04d,%02d:%02d:%02d.%09d", t.day, t.month, t.year, t.hour, t.minute,
                      t.second, static_cast<int>(t.nanosecond));
    else
        std::snprintf(out, size, "%02d/%02d/%04d,%02d:%02d:%02d.%06d", t.day, t.month, t.year, t.hour, t.minute,
                      t.second, static_cast<int>(t.nanosecond / 1000));
}

/* Opens and reads every channel of the COMTRADE recording at path, and
 * fills out's arrays, missing samples, names, units, phases, circuits,
 * station, device, times and time codes. The channels of the six roles
 * (found by name or by rolesText) are named by their roles; another
 * channel that bears a role's name becomes "chN"; a status channel that
 * rolesText marks with "!" gets the other normal state. When the
 * revision was not given and a text is not ASCII, out becomes 2013 (1999
 * holds ASCII only), said on stderr; with --rev 1999 its characters
 * beyond ASCII become '_', said too. Returns 1, or 0 after telling why
 * on stderr (status 2). */
int LoadComtrade(const char* path, const char* rolesText, int revisionGiven, ComtradeOutput* out)
{
    ComtradeFile& f = source.file;
    std::memset(&f, 0, sizeof f);
    if (!ComtradeOpen(&f, path)) {
        std::fprintf(stderr, "telvbench convert: %s: refused (%s)\n", path, f.reason);
        ComtradeClose(&f);
        return 0;
    }
    ComtradeRole roles[COMTRADE_ROLES];
    if (ComtradeFindRoles(&f, rolesText, roles) < 0) {
        std::fprintf(stderr, "telvbench convert: %s: refused (%s)\n", path, f.reason);
        ComtradeClose(&f);
        return 0;
    }
    const ComtradeConfig& cfg = f.cfg;
    const int32_t channels = cfg.analogCount + cfg.statusCount;
    source.records = f.data.records;
    const int64_t bytes = static_cast<int64_t>(channels) * source.records * 2;
    if (channels <= 0 || source.records <= 0 || source.records > INT32_MAX || bytes > recordingSampleLimit) {
        std::fprintf(stderr, "telvbench convert: %s: refused (%d channels of %lld records: %s)\n", path,
                     static_cast<int>(channels), static_cast<long long>(source.records),
                     channels <= 0 || source.records <= 0 ? "nothing to write" : "too large to convert");
        ComtradeClose(&f);
        return 0;
    }
    source.samples = static_cast<int16_t*>(PlatformAllocate(static_cast<size_t>(bytes)));
    source.missing = static_cast<uint8_t*>(PlatformAllocate(static_cast<size_t>(bytes / 2)));
    if (!source.samples || !source.missing) {
        std::fprintf(stderr, "telvbench convert: %s: no memory for %lld bytes of samples\n", path,
                     static_cast<long long>(bytes + bytes / 2));
        PlatformRelease(source.samples);
        PlatformRelease(source.missing);
        source.samples = nullptr;
        source.missing = nullptr;
        ComtradeClose(&f);
        return 0;
    }
    PlatformAdviseFill(source.samples, static_cast<size_t>(bytes));
    source.missingCount.reset(new std::atomic<int64_t>[static_cast<size_t>(channels)]);
    source.clippedCount.reset(new std::atomic<int64_t>[static_cast<size_t>(channels)]);
    for (int32_t i = 0; i < channels; i++) {
        source.missingCount[static_cast<size_t>(i)].store(0);
        source.clippedCount[static_cast<size_t>(i)].store(0);
    }
    unsigned cores = std::thread::hardware_concurrency();
    int threads = f.data.bytes < (16LL << 20) || !cores ? 1 : cores < 8 ? static_cast<int>(cores) : 8;
    if (!ComtradeReadBlocks(&f, TakeBlock, &source, threads)) {
        std::fprintf(stderr, "telvbench convert: %s: refused (%s)\n", path, f.reason);
        PlatformRelease(source.samples);
        PlatformRelease(source.missing);
        source.samples = nullptr;
        source.missing = nullptr;
        ComtradeClose(&f);
        return 0;
    }
    int64_t missingTotal = 0;
    for (int32_t i = 0; i < channels; i++) {
        const int64_t missing = source.missingCount[static_cast<size_t>(i)].load();
        const int64_t clipped = source.clippedCount[static_cast<size_t>(i)].load();
        const int analog = i < cfg.analogCount;
        const int index = analog ? cfg.analog[i].index : cfg.status[i - cfg.analogCount].index;
        missingTotal += missing;
        if (missing)
            std::fprintf(stderr, "telvbench convert: %s: %c%d: %lld of %lld samples missing: written as missing%s\n",
                         path, analog ? 'A' : 'D', index, static_cast<long long>(missing),
                         static_cast<long long>(source.records),
                         analog || out->fileType == COMTRADE_ASCII ? "" : " (binary types: the normal state)");
        if (clipped)
            std::fprintf(stderr, "telvbench convert: %s: A%d: %lld of %lld samples do not fit the 16-bit thousandths "
                                 "of the unit: clipped to -32768\n", path, index, static_cast<long long>(clipped),
                         static_cast<long long>(source.records));
    }

    /* The texts 1999 cannot hold: 2013, unless 1999 was asked for. */
    int wide = BeyondAscii(cfg.station) || BeyondAscii(cfg.device);
    for (int32_t i = 0; i < channels; i++) {
        const int analog = i < cfg.analogCount;
        const ComtradeAnalog* a = analog ? &cfg.analog[i] : nullptr;
        const ComtradeStatus* d = analog ? nullptr : &cfg.status[i - cfg.analogCount];
        wide = wide || BeyondAscii(analog ? a->chId : d->chId) || BeyondAscii(analog ? a->ph : d->ph) ||
               BeyondAscii(analog ? a->ccbm : d->ccbm) || (analog && BeyondAscii(a->uu));
    }
    if (wide && !revisionGiven && out->revision == 1999) {
        out->revision = 2013;
        std::fprintf(stderr, "telvbench convert: %s: its names are not all ASCII, which revision 1999 cannot hold: "
                             "written as 2013 (--rev 1999 writes them with '_')\n", path);
    } else if (wide && out->revision == 1999) {
        std::fprintf(stderr, "telvbench convert: %s: its names are not all ASCII: revision 1999 holds them with '_' "
                             "for every other character (--rev 2013 keeps them)\n", path);
    }

    /* Names, units, phases and circuits as field texts (UTF-8 in 2013,
     * ASCII in 1999). */
    const int ascii = out->revision == 1999;
    source.names.assign(static_cast<size_t>(channels), std::string());
    source.units.assign(static_cast<size_t>(cfg.analogCount), std::string());
    source.phases.assign(static_cast<size_t>(channels), std::string());
    source.circuits.assign(static_cast<size_t>(channels), std::string());
    char utf8[4 * COMTRADE_FIELD_SIZE], field[COMTRADE_FIELD_SIZE];
    for (int32_t i = 0; i < channels; i++) {
        const int analog = i < cfg.analogCount;
        const char* id = analog ? cfg.analog[i].chId : cfg.status[i - cfg.analogCount].chId;
        const char* ph = analog ? cfg.analog[i].ph : cfg.status[i - cfg.analogCount].ph;
        const char* ccbm = analog ? cfg.analog[i].ccbm : cfg.status[i - cfg.analogCount].ccbm;
        source.names[static_cast<size_t>(i)] = ComtradeFieldText(field, sizeof field,
                                                                 ComtradeTextUtf8(&f, id, utf8, sizeof utf8), ascii);
        source.phases[static_cast<size_t>(i)] = ComtradeFieldText(field, sizeof field,
                                                                  ComtradeTextUtf8(&f, ph, utf8, sizeof utf8), ascii);
        source.circuits[static_cast<size_t>(i)] =
            ComtradeFieldText(field, sizeof field, ComtradeTextUtf8(&f, ccbm, utf8, sizeof utf8), ascii);
    }
    ComtradeFieldText(out->station, sizeof out->station, ComtradeTextUtf8(&f, cfg.station, utf8, sizeof utf8), ascii);
    if (cfg.device[0])
        ComtradeFieldText(out->device, sizeof out->device, ComtradeTextUtf8(&f, cfg.device, utf8, sizeof utf8), ascii);
    if (out->revision == 2013) {
        CopyText(out->timeCode, sizeof out->timeCode, cfg.timeCode);
        CopyText(out->localCode, sizeof out->localCode, cfg.localCode);
        CopyText(out->tmqCode, sizeof out->tmqCode, cfg.tmqCode);
        out->leapsec = cfg.leapsec;
    }
    for (int32_t i = 0; i < cfg.analogCount; i++) {
        const std::string unit = SampleUnit(cfg.analog[i].uu);
        source.units[static_cast<size_t>(i)] =
            ComtradeFieldText(field, sizeof field, ComtradeTextUtf8(&f, unit.c_str(), utf8, sizeof utf8), ascii);
    }
    std::vector<int> roleOf(static_cast<size_t>(channels), -1);
    for (int r = 0; r < COMTRADE_ROLES; r++)
        if (roles[r].kind)
            roleOf[static_cast<size_t>(roles[r].kind == 'A' ? roles[r].channel : cfg.analogCount + roles[r].channel)] = r;
    for (int32_t i = 0; i < channels; i++) {
        std::string& name = source.names[static_cast<size_t>(i)];
        if (roleOf[static_cast<size_t>(i)] >= 0) {
            name = comtradeRoleNames[roleOf[static_cast<size_t>(i)]];
            continue;
        }
        for (int r = 0; r < COMTRADE_ROLES; r++)
            if (SameTextIgnoringCase(name.c_str(), comtradeRoleNames[r]))
                name = "ch" + std::to_string(i + 1);
    }
    source.sides.clear();
    for (int32_t i = 0; i < cfg.analogCount; i++)
        source.sides.push_back(ComtradeSide{cfg.analog[i].primary, cfg.analog[i].secondary, cfg.analog[i].ps});
    source.normals.clear();
    for (int32_t j = 0; j < cfg.statusCount; j++)
        source.normals.push_back(cfg.status[j].normal);
    for (int r = 0; r < COMTRADE_ROLES; r++)
        if (roles[r].kind == 'D')
            source.normals[static_cast<size_t>(roles[r].channel)] = roles[r].normal;   /* "!" */
    source.namePointers.clear();
    source.unitPointers.clear();
    source.phasePointers.clear();
    source.circuitPointers.clear();
    for (const std::string& name : source.names)
        source.namePointers.push_back(name.c_str());
    for (const std::string& unit : source.units)
        source.unitPointers.push_back(unit.c_str());
    for (int32_t i = 0; i < channels; i++) {
        source.phasePointers.push_back(source.phases[static_cast<size_t>(i)].c_str());
        source.circuitPointers.push_back(source.circuits[static_cast<size_t>(i)].c_str());
    }

    out->samples = source.samples;
    out->channels = channels;
    out->samplesPerChannel = static_cast<int32_t>(source.records);
    out->fStep = RoundToFloat(1000000.0 / cfg.sampleRate);
    out->statusChannels = cfg.statusCount;
    out->names = source.namePointers.data();
    out->units = source.unitPointers.data();
    out->sides = source.sides.data();
    out->normalStates = source.normals.data();
    out->phases = source.phasePointers.data();
    out->circuits = source.circuitPointers.data();
    out->missing = missingTotal ? source.missing : nullptr;
    TimeField(out->firstTime, sizeof out->firstTime, cfg.firstTime, out->revision);
    TimeField(out->triggerTime, sizeof out->triggerTime, cfg.triggerTime, out->revision);
    ComtradeClose(&f);
    return 1;
}

}  // namespace

int CliConvert(int argc, char** argv)
{
    const char* path = nullptr;
    const char* output = nullptr;
    int revision = 1999;
    int fileType = COMTRADE_BINARY;
    int revisionGiven = 0, typeGiven = 0;
    const char* roles = nullptr;
    int allowShort = 0;
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        const int hasValue = i + 1 < argc;
        if (std::strcmp(arg, "-o") == 0) {
            if (!hasValue || output) {
                std::fputs("telvbench convert: -o needs one output file, given once\n", stderr);
                Usage();
                return 2;
            }
            output = argv[++i];
        } else if (std::strcmp(arg, "--rev") == 0) {
            if (!hasValue || revisionGiven ||
                (std::strcmp(argv[i + 1], "1999") != 0 && std::strcmp(argv[i + 1], "2013") != 0)) {
                std::fputs("telvbench convert: --rev takes 1999 or 2013, given once\n", stderr);
                Usage();
                return 2;
            }
            revision = std::strcmp(argv[++i], "2013") == 0 ? 2013 : 1999;
            revisionGiven = 1;
        } else if (std::strcmp(arg, "--type") == 0) {
            if (!hasValue || typeGiven || TypeOf(argv[i + 1]) < 0) {
                std::fputs("telvbench convert: --type takes binary, ascii, binary32 or float32, given once\n",
                           stderr);
                Usage();
                return 2;
            }
            fileType = TypeOf(argv[++i]);
            typeGiven = 1;
        } else if (std::strcmp(arg, "--roles") == 0) {
            if (!hasValue || roles) {
                std::fputs("telvbench convert: --roles needs one list ozz=A1,ovz1=D1,..., given once\n", stderr);
                Usage();
                return 2;
            }
            roles = argv[++i];
        } else if (std::strcmp(arg, "--allow-short") == 0) {
            allowShort = 1;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "telvbench convert: unknown option '%s'\n", arg);
            Usage();
            return 2;
        } else if (path) {
            std::fputs("telvbench convert: one recording at a time\n", stderr);
            Usage();
            return 2;
        } else {
            path = arg;
        }
    }
    if (!path || !output) {
        Usage();
        return 2;
    }

    /* The output: OUT.cfg (with OUT.dat) or OUT.cff. */
    const char* name = BaseName(output);
    const char* dot = std::strrchr(name, '.');
    const int single = dot && SameTextIgnoringCase(dot + 1, "cff");
    if (!dot || dot == name || (!single && !SameTextIgnoringCase(dot + 1, "cfg"))) {
        std::fprintf(stderr, "telvbench convert: %s: the output must be NAME.cfg (with NAME.dat) or NAME.cff\n",
                     output);
        return 2;
    }
    if ((single || fileType == COMTRADE_BINARY32 || fileType == COMTRADE_FLOAT32) && revision != 2013) {
        std::fprintf(stderr, "telvbench convert: %s needs --rev 2013\n",
                     single ? "a .cff file" : fileType == COMTRADE_FLOAT32 ? "float32" : "binary32");
        return 2;
    }
    if (std::strlen(output) >= PATH_TEXT_SIZE) {
        std::fprintf(stderr, "telvbench convert: path longer than %d characters: %s\n", PATH_TEXT_SIZE - 1, output);
        return 2;
    }
    std::string datPath;
    if (!single) {
        datPath.assign(output, static_cast<size_t>(dot + 1 - output));
        datPath += dot[1] == 'C' ? "DAT" : "dat";
    }

    /* Nothing written may replace the recording or its .par. */
    if (!CliSetRecording("convert", path))
        return 2;
    std::string par(path);
    if (par.size() >= 3)
        par.replace(par.size() - 3, 3, "par");
    std::string sourceDat(path), sourceDatUpper(path);
    if (sourceDat.size() >= 3) {
        sourceDat.replace(sourceDat.size() - 3, 3, "dat");
        sourceDatUpper.replace(sourceDatUpper.size() - 3, 3, "DAT");
    }
    const int fromCfg = SameTextIgnoringCase(workFileExt, "cfg");
    const char* const sources[] = {path, SameTextIgnoringCase(workFileExt, "dat") ? par.c_str() : nullptr,
                                   fromCfg ? sourceDat.c_str() : nullptr, fromCfg ? sourceDatUpper.c_str() : nullptr};
    const char* const targets[] = {output, single ? nullptr : datPath.c_str()};
    for (const char* target : targets)
        if (target && !CliOutputIsNotInput("convert", target, sources, 4))
            return 2;

    const int comtrade = SameTextIgnoringCase(workFileExt, "cfg") || SameTextIgnoringCase(workFileExt, "cff");
    if (roles && !comtrade) {
        std::fputs("telvbench convert: --roles is for a COMTRADE recording (.cfg or .cff)\n", stderr);
        return 2;
    }
    ComtradeOutput out;
    ComtradeOutputDefaults(&out);
    out.revision = revision;
    out.fileType = fileType;
    DeviceField(out.device, sizeof out.device, path, revision == 1999);

    /* The bench's formats through the stage's own readers; COMTRADE with
     * every channel. */
    std::vector<char> nameTexts;
    std::vector<const char*> names;
    if (comtrade) {
        if (!LoadComtrade(path, roles, revisionGiven, &out))
            return 2;
    } else {
        if (!LoadRecording(path))
            return 2;
        /* The zeros of a short recording would look like samples in the
         * written file, which says nothing of them. */
        if (CliTellSamplesMissing("convert", path) > 0 && !allowShort) {
            std::fprintf(stderr, "telvbench convert: %s: refused (the recording is short; --allow-short writes "
                         "it with the missing samples as 0)\n", path);
            CloseWorkFile();
            PlatformRelease(recording.samples);
            recording.samples = nullptr;
            return 2;
        }
        nameTexts.resize(static_cast<size_t>(recording.channels) * 16);
        names.resize(static_cast<size_t>(recording.channels));
        ComtradeBenchNames(RunFlagsLoad() & RF_FMT_MASK, recording.channels, nameTexts.data(), names.data());
        CloseWorkFile();
        out.samples = recording.samples;
        out.channels = recording.channels;
        out.samplesPerChannel = recording.samplesPerChannel;
        out.fStep = recording.fStep;
        out.names = names.data();
    }
    const int32_t channels = out.channels;
    revision = out.revision;

    /* Nothing written may replace a file that is not this conversion's
     * own earlier output (a bench recording X.DAT beside X.TXT, say). */
    int status = 0;
    const int earlier = PathExists(output) && EarlierOutput(&out, output, single);
    if (!TargetFree(output, output, earlier) || (!single && !TargetFree(output, datPath.c_str(), earlier)))
        status = 2;
    else if (!WriteComtrade(&out, output, single ? nullptr : datPath.c_str())) {
        if (comtradeWriteRefused)
            std::fprintf(stderr, "telvbench convert: %s: cannot be written so (%s)\n", path, comtradeWriteReason);
        else
            std::fprintf(stderr, "telvbench convert: %s: not written (%s)\n", output, comtradeWriteReason);
        status = comtradeWriteRefused ? 2 : 1;
    } else if (single) {
        std::printf("%s: COMTRADE %d %s, %d channels of %d samples\n", output, revision, ComtradeTypeName(fileType),
                    static_cast<int>(channels), static_cast<int>(out.samplesPerChannel));
    } else {
        std::printf("%s and %s: COMTRADE %d %s, %d channels of %d samples\n", output, datPath.c_str(), revision,
                    ComtradeTypeName(fileType), static_cast<int>(channels),
                    static_cast<int>(out.samplesPerChannel));
    }
    if (comtrade) {
        PlatformRelease(source.samples);
        PlatformRelease(source.missing);
        source.samples = nullptr;
        source.missing = nullptr;
    } else {
        PlatformRelease(recording.samples);
        recording.samples = nullptr;
    }
    return status;
}
