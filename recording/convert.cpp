/* convert.cpp: a recording made ready to be written as COMTRADE
 * (convert.h): the output's names and the files in its way, the bench
 * recording through its own reader, a COMTRADE recording with every
 * channel read block by block into arrays of its own. */
#include "recording/convert.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "common/translated.h"
#include "common/translated.h"
#include "platform/platform.h"
#include "recording/blocks.h"
#include "recording/comtrade.h"
#include "recording/comtrade_write.h"
#include "recording/recording.h"
#include "signal/numeric.h"

#if defined(_WIN32)
#include <cstdlib>
#endif

namespace {

// Turns a loaded recording into a filled ComtradeOutput and settles beforehand which files may be
// written. There are two loading paths: a bench recording goes through the work file into the
// shared recording, and a COMTRADE file is decoded in blocks into the static source below. Either
// way the output only borrows arrays and texts, so they must stay in place until the writing is
// done, and ConvertRelease comes last. A bench load that succeeds leaves the work file open for
// ConvertFillBench, which closes it. Loaders report failure by returning 0 with a reason, after
// giving back what they had taken.
std::string Said(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* A reason or a note formatted (in the user's language, as the texts
 * given are: common/translated.h). */
std::string Said(const char* format, ...)
{
    // Longer texts are cut at 767 bytes, since vsnprintf stops at the buffer's size and still
    // terminates it.
    char text[768];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

/* The open source, its arrays and their texts. */
struct ComtradeSource {
    // There is one static instance, so a second load overwrites the first. The pointer vectors at
    // the end hold the c_str() of the strings above them, and a ComtradeOutput points at those
    // vectors in turn: changing a string or resizing a vector after the load leaves the output
    // with dangling pointers.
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
    // The arrays have a stride of the whole recording, the block one of its own record count. With
    // 1000 records, channel 2 of a block that starts at record 300 goes to index 2 * 1000 + 300 =
    // 2300, but is read from 2 * block->count.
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
            // The mark, not this 0, tells the writer that the sample is missing. A clipped value
            // is only counted: it keeps its sample and gets no mark.
            if (gap[k])
                to[k] = 0;
            missing += kind == COMTRADE_VALUE_MISSING;
            clipped += kind == COMTRADE_VALUE_CLIPPED;
        }
        // Blocks may be decoded on several threads, so the totals are atomic. Counting locally
        // first costs one atomic addition per channel and block instead of one per sample.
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
            // A stored 0 or 1 is a state, and anything above 1 means missing: 1 gives sample 1 and
            // mark 0, 2 gives sample 0 and mark 1.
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
    // A channel in kV or V therefore gets "mV", and one in kA or A gets "mA", which matches the
    // samples TakeBlock stored.
    if (ComtradeUnitPower(uu) > 0)
        return ComtradeUnitKind(uu) == 'V' ? "mV" : "mA";
    return uu;
}

/* A time of the source as dd/mm/yyyy,hh:mm:ss.ssssss (2013: nanoseconds
 * when the time has them). */
void TimeField(char* out, size_t size, const ComtradeTime& t, int revision)
{
    // 123456789 ns is written as .123456789 in 2013 but cut, not rounded, to .123456 in 1999.
    // 123456000 ns gets six digits in both. The longer form takes 29 characters and a terminator,
    // which fits COMTRADE_TIME_SIZE.
    if (revision == 2013 && t.nanosecond % 1000 != 0)
        std::snprintf(out, size, "%02d/%02d/%04d,%02d:%02d:%02d.%09d", t.day, t.month, t.year, t.hour, t.minute,
                      t.second, static_cast<int>(t.nanosecond));
    else
        std::snprintf(out, size, "%02d/%02d/%04d,%02d:%02d:%02d.%06d", t.day, t.month, t.year, t.hour, t.minute,
                      t.second, static_cast<int>(t.nanosecond / 1000));
}

}  // namespace

// Returns 1 when output ends in a COMTRADE extension with a name before the dot, else 0. *single
// and *datPath are set in both cases; datPath stays empty for a .cff, which holds its data itself.
int ConvertOutputNames(const char* output, int* single, std::string* datPath)
{
    // The dot is looked for in the file name alone, so that one in a folder's name is not taken
    // for the start of an extension.
    const char* name = FileNameOf(output);
    const char* dot = std::strrchr(name, '.');
    *single = dot && RecordingExtensionOf(dot + 1) == RECORDING_CFF;
    datPath->clear();
    if (!dot || dot == name || !RecordingIsComtrade(dot + 1))
        return 0;
    if (!*single) {
        // The name is kept up to and including the dot. The first letter of the extension alone
        // decides the case: "run.cfg" gives "run.dat", while "run.CFG" and "run.Cfg" both give
        // "run.DAT".
        datPath->assign(output, static_cast<size_t>(dot + 1 - output));
        *datPath += dot[1] == 'C' ? "DAT" : "dat";
    }
    return 1;
}

// The device field is the source's file name without its folders. On Windows the name is turned
// from code page 1251 into UTF-8 first, because ComtradeFieldText would replace the bytes of a
// broken UTF-8 sequence with '_'.
void ConvertDeviceField(char* out, size_t size, const char* path, int ascii)
{
#if defined(_WIN32)
    ComtradeFieldText(out, size, Utf8FromCp1251(FileNameOf(path)).c_str(), ascii);
#else
    ComtradeFieldText(out, size, FileNameOf(path), ascii);
#endif
}

// Any failure of the call counts as "not there", whatever its cause. Outside Windows lstat looks
// at the link itself, so a symbolic link whose target is gone still counts as existing.
int ConvertPathExists(const char* path)
{
#if defined(_WIN32)
    struct _stat st;
    return _stat(path, &st) == 0;
#else
    struct stat st;
    return lstat(path, &st) == 0;
#endif
}

// Tells whether the file at path begins with the configuration that out would get now, which marks
// it as an earlier output of the same conversion. A file that cannot be opened is not one. The
// answer depends on out's present contents, so fill out completely before asking.
int ConvertEarlierOutput(const ComtradeOutput* out, const char* path, int cff)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 0;
    const size_t limit = static_cast<size_t>(COMTRADE_MAX_CFG_BYTES) + 256;
    // The one byte beyond the limit shows that the file is longer than the limit without asking
    // for its size.
    std::vector<unsigned char> bytes(limit + 1);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // A .cfg has to match as a whole, so one that is too long cannot be an earlier output. A .cff
    // goes on with its data after the configuration, so its beginning is enough.
    if (n > limit && !cff)
        return 0;
    return ComtradeConfigurationIs(out, bytes.data(), n > limit ? limit : n, cff);
}

// Returns 1 when no file stands at target under any upper or lower case spelling of its last three
// letters, else 0 with the spelling found in *taken. When earlier is set, target itself may exist.
int ConvertTargetFree(const char* target, int earlier, std::string* taken)
{
    const size_t n = std::strlen(target);
    if (n < 4)
        return 1;
    std::string variant(target);
    // Each bit of the counter puts one letter in upper case: for "run.cfg", 0 gives "run.cfg", 1
    // "run.Cfg", 5 "run.CfG" and 7 "run.CFG". A character that is not a letter stays the same in
    // all eight.
    for (int bits = 0; bits < 8; bits++) {
        for (int c = 0; c < 3; c++) {
            const char letter = target[n - 3 + c];
            const char lower = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
            variant[n - 3 + c] = bits & (1 << c) && lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A')
                                                                                 : lower;
        }
        if (!ConvertPathExists(variant.c_str()))
            continue;
        // Where the file system ignores case, every spelling leads to the same file, so an earlier
        // output would block itself without this test. A separate file that differs only in case
        // still counts as taken.
        if (earlier && PlatformSameFile(variant.c_str(), target))
            continue;
        *taken = variant;
        return 0;
    }
    return 1;
}

// Reads workFile into recording.samples. On success the samples belong to the caller until
// ConvertRelease(0) and the work file is still open; on failure both are given back.
int ConvertLoadBench(std::string* reason)
{
    // Emptied first, so that a reason left by an earlier call is not reported for this file.
    recordingReason[0] = '\0';
    if (!OpenWorkFile(workFile)) {
        *reason = Said(_("refused (%s)"),
                       recordingReason[0] ? recordingReason : _("not a valid recording of its format"));
        return 0;
    }
    if (!RecordingDataFits()) {
        *reason = Said(_("refused (%s)"), recordingReason);
        CloseWorkFile();
        return 0;
    }
    const int64_t bytes = RecordingSampleBytes(recording.channels, recording.samplesPerChannel);
    // sampleBytes has 32 bits. A size of 0 or less, or above INT32_MAX, becomes 0, which skips the
    // allocation and ends in the refusal below.
    recording.sampleBytes = bytes > 0 && bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : 0;
    recording.samples = recording.sampleBytes
                            ? static_cast<int16_t*>(PlatformAllocate(static_cast<size_t>(recording.sampleBytes)))
                            : nullptr;
    if (!recording.samples) {
        *reason = Said(_("no memory for %lld bytes of samples"), static_cast<long long>(recording.sampleBytes));
        CloseWorkFile();
        return 0;
    }
    PlatformAdviseFill(recording.samples, static_cast<size_t>(recording.sampleBytes));
    // A successful return is not enough: the samples count as read only once RF_SAMPLES_READY is
    // set too.
    if (!ReadWorkFile() || !RunFlagsTest(RF_SAMPLES_READY)) {
        *reason = _("refused (its samples could not be read)");
        PlatformRelease(recording.samples);
        recording.samples = nullptr;
        CloseWorkFile();
        return 0;
    }
    return 1;
}

// Call it once, after ConvertLoadBench has succeeded, since it closes the work file. The names
// belong to the ConvertNames given and the samples to recording, so both must outlive the use of
// out.
void ConvertFillBench(ComtradeOutput* out, ConvertNames* names)
{
    // ComtradeBenchNames needs 16 bytes per channel and leaves pointers into texts. Both vectors
    // get their final size before the call, because a later resize could move what the pointers
    // lead to.
    names->texts.resize(static_cast<size_t>(recording.channels) * 16);
    names->names.resize(static_cast<size_t>(recording.channels));
    ComtradeBenchNames(RunFlagsLoad() & RF_FMT_MASK, recording.channels, names->texts.data(), names->names.data());
    CloseWorkFile();
    out->samples = recording.samples;
    out->channels = recording.channels;
    out->samplesPerChannel = recording.samplesPerChannel;
    out->fStep = recording.fStep;
    out->names = names->names.data();
}

// Works in a fixed order: open, find the roles, check the size, read the samples, settle the
// revision, build the texts, and only then take pointers to them. It may change out->revision and
// adds to notes what the user should know. A previous load has to be released first, since its
// array pointers are overwritten here.
int ConvertLoadComtrade(const char* path, const char* rolesText, int revisionGiven, ComtradeOutput* out,
                        std::vector<std::string>* notes, std::string* reason)
{
    ComtradeFile& f = source.file;
    std::memset(&f, 0, sizeof f);
    if (!ComtradeOpen(&f, path)) {
        *reason = Said(_("refused (%s)"), f.reason);
        ComtradeClose(&f);
        return 0;
    }
    ComtradeRole roles[COMTRADE_ROLES];
    if (ComtradeFindRoles(&f, rolesText, roles) < 0) {
        *reason = Said(_("refused (%s)"), f.reason);
        ComtradeClose(&f);
        return 0;
    }
    /* The records are written one after another: absent ones (numbers or
     * time stamps that skip) would be closed up, moving every later time. */
    if (f.data.absent) {
        *reason = Said(f.data.byStamp ? _("refused (its time stamps skip %lld records: convert writes whole recordings; "
                                          "analyze reads them as gaps)")
                                      : _("refused (its sample numbers skip %lld records: convert writes whole "
                                          "recordings; analyze reads them as gaps)"),
                       static_cast<long long>(f.data.absent));
        ComtradeClose(&f);
        return 0;
    }
    const ComtradeConfig& cfg = f.cfg;
    const int32_t channels = cfg.analogCount + cfg.statusCount;
    source.records = f.data.records;
    // Two bytes per sample, computed in 64 bits: 4 channels of 1,000,000 records take 8,000,000
    // bytes. The marks need one byte per sample, so half as much again.
    const int64_t bytes = static_cast<int64_t>(channels) * source.records * 2;
    // samplesPerChannel of the output is a 32-bit count, hence the limit on records besides the
    // one on bytes.
    if (channels <= 0 || source.records <= 0 || source.records > INT32_MAX || bytes > recordingSampleLimit) {
        *reason = Said(_("refused (%d channels of %lld records: %s)"), static_cast<int>(channels),
                       static_cast<long long>(source.records),
                       channels <= 0 || source.records <= 0 ? _("nothing to write") : _("too large to convert"));
        ComtradeClose(&f);
        return 0;
    }
    /* A refusal from here on gives the samples' memory back. */
    const auto refuse = [&f, reason](const std::string& why) {
        *reason = why;
        PlatformRelease(source.samples);
        PlatformRelease(source.missing);
        source.samples = nullptr;
        source.missing = nullptr;
        ComtradeClose(&f);
        return 0;
    };
    source.samples = static_cast<int16_t*>(PlatformAllocate(static_cast<size_t>(bytes)));
    source.missing = static_cast<uint8_t*>(PlatformAllocate(static_cast<size_t>(bytes / 2)));
    if (!source.samples || !source.missing)
        return refuse(Said(_("no memory for %lld bytes of samples"), static_cast<long long>(bytes + bytes / 2)));
    PlatformAdviseFill(source.samples, static_cast<size_t>(bytes));
    source.missingCount.reset(new std::atomic<int64_t>[static_cast<size_t>(channels)]);
    source.clippedCount.reset(new std::atomic<int64_t>[static_cast<size_t>(channels)]);
    for (int32_t i = 0; i < channels; i++) {
        // Before C++20 a new array of atomics starts with indeterminate values, so each counter is
        // set before TakeBlock adds to it.
        source.missingCount[static_cast<size_t>(i)].store(0);
        source.clippedCount[static_cast<size_t>(i)].store(0);
    }
    if (!ComtradeReadBlocks(&f, TakeBlock, &source, BlockThreads(f.data.bytes)))
        return refuse(Said(_("refused (%s)"), f.reason));
    int64_t missingTotal = 0;
    for (int32_t i = 0; i < channels; i++) {
        const int64_t missing = source.missingCount[static_cast<size_t>(i)].load();
        const int64_t clipped = source.clippedCount[static_cast<size_t>(i)].load();
        const int analog = i < cfg.analogCount;
        // The notes name a channel by the index its own line in the source gives, not by its
        // position in the arrays.
        const int index = analog ? cfg.analog[i].index : cfg.status[i - cfg.analogCount].index;
        missingTotal += missing;
        if (missing)
            notes->push_back(Said(_("%c%d: %lld of %lld samples missing: written as missing%s"), analog ? 'A' : 'D',
                                  index, static_cast<long long>(missing), static_cast<long long>(source.records),
                                  analog || out->fileType == COMTRADE_ASCII ? "" : _(" (binary types: the normal state)")));
        // The letter can be a fixed A, as TakeBlock counts clipped values for analog channels
        // only.
        if (clipped)
            notes->push_back(Said(_("A%d: %lld of %lld samples do not fit the 16-bit thousandths of the unit: clipped to "
                                    "-32768"), index, static_cast<long long>(clipped),
                                  static_cast<long long>(source.records)));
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
    // The revision must be final before anything below: it decides whether the field texts are
    // ASCII, whether the time codes are copied and how many digits the times get.
    if (wide && !revisionGiven && out->revision == 1999) {
        out->revision = 2013;
        notes->push_back(_("its names are not all ASCII, which revision 1999 cannot hold: "
                           "written as 2013 (--rev 1999 writes them with '_')"));
    } else if (wide && out->revision == 1999) {
        notes->push_back(_("its names are not all ASCII: revision 1999 holds them with '_' "
                           "for every other character (--rev 2013 keeps them)"));
    }

    /* Names, units, phases and circuits as field texts (UTF-8 in 2013,
     * ASCII in 1999). */
    const int ascii = out->revision == 1999;
    source.names.assign(static_cast<size_t>(channels), std::string());
    source.units.assign(static_cast<size_t>(cfg.analogCount), std::string());
    source.phases.assign(static_cast<size_t>(channels), std::string());
    source.circuits.assign(static_cast<size_t>(channels), std::string());
    // Both buffers are used again for every field, which works because each result is copied into
    // a std::string before the next call.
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
    // An empty device in the source leaves the one the caller has already put into out.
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
    // For each channel the role it holds, or -1. Status channels follow the analog ones, so with 3
    // analog channels a role on status channel 1 is entered at 3 + 1 = 4.
    std::vector<int> roleOf(static_cast<size_t>(channels), -1);
    for (int r = 0; r < COMTRADE_ROLES; r++)
        if (roles[r].kind)
            roleOf[static_cast<size_t>(roles[r].kind == 'A' ? roles[r].channel : cfg.analogCount + roles[r].channel)] = r;
    for (int32_t i = 0; i < channels; i++) {
        std::string& name = source.names[static_cast<size_t>(i)];
        // A channel with a role takes the role's name, whatever the source called it.
        if (roleOf[static_cast<size_t>(i)] >= 0) {
            name = comtradeRoleNames[roleOf[static_cast<size_t>(i)]];
            continue;
        }
        // A channel without a role must not carry a role's name, or two channels could claim the
        // same role in the output. If the fifth channel has such a name, in any case, it becomes
        // "ch5".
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
    // Runs after the source's normal states are in place, so that the role's own setting replaces
    // the one from the file.
    for (int r = 0; r < COMTRADE_ROLES; r++)
        if (roles[r].kind == 'D')
            source.normals[static_cast<size_t>(roles[r].channel)] = roles[r].normal;   /* "!" */
    // Pointers are taken only now that every string has its final text, since the renaming above
    // may move a string's characters.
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
    // The source gives a rate and the output wants a step in microseconds: 10,000 samples per
    // second become 100.
    out->fStep = RoundToFloat(1000000.0 / cfg.sampleRate);
    out->statusChannels = cfg.statusCount;
    out->names = source.namePointers.data();
    out->units = source.unitPointers.data();
    out->sides = source.sides.data();
    out->normalStates = source.normals.data();
    out->phases = source.phasePointers.data();
    out->circuits = source.circuitPointers.data();
    // Without a missing sample the output gets no marks at all. The array itself stays allocated
    // until ConvertRelease.
    out->missing = missingTotal ? source.missing : nullptr;
    TimeField(out->firstTime, sizeof out->firstTime, cfg.firstTime, out->revision);
    TimeField(out->triggerTime, sizeof out->triggerTime, cfg.triggerTime, out->revision);
    // The file can be closed here because out holds copies or points into source, not into the
    // file's configuration.
    ComtradeClose(&f);
    return 1;
}

// Pass 1 after ConvertLoadComtrade and 0 after ConvertLoadBench, once the writing is over:
// out->samples, and out->missing where set, point into the memory released here.
void ConvertRelease(int comtrade)
{
    if (comtrade) {
        PlatformRelease(source.samples);
        PlatformRelease(source.missing);
        source.samples = nullptr;
        source.missing = nullptr;
    } else {
        PlatformRelease(recording.samples);
        recording.samples = nullptr;
    }
}
