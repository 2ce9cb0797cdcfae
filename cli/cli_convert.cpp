/* cli_convert.cpp: telvbench convert RECORDING -o OUT.cfg|OUT.cff [--rev
 * 1999|2013] [--type binary|ascii|binary32|float32] - writes a recording
 * that the tool reads as COMTRADE (recording/comtrade_write.h).
 *
 * The recording is opened as stage 6 opens it (its format from its
 * extension) and its samples are loaded; they are written as they are, so
 * that the analysis of the written file reads the very same samples. OUT.cfg
 * gets its .dat beside it (OUT.dat, OUT.DAT for an upper-case OUT.CFG);
 * OUT.cff is one file and needs --rev 2013, as binary32 and float32 do.
 * Exit status 0 when written, 1 when the output could not be written
 * (nothing is left behind), 2 for bad arguments, a refused recording or
 * an output that would overwrite the recording.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli/cli.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "platform/platform.h"
#include "recording/comtrade_write.h"
#include "recording/recording.h"

#if defined(_WIN32)
#include <cstdlib>
#endif

namespace {

void Usage(void)
{
    std::fputs("usage: telvbench convert RECORDING -o OUT.cfg|OUT.cff [--rev 1999|2013] "
               "[--type binary|ascii|binary32|float32]\n",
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

/* 1 when both paths name one existing file. */
int SameFile(const char* a, const char* b)
{
#if defined(_WIN32)
    /* Names are compared whole, ignoring case, as the file system does. */
    char fa[PATH_TEXT_SIZE * 2], fb[PATH_TEXT_SIZE * 2];
    struct _stat sa, sb;
    if (_stat(a, &sa) != 0 || _stat(b, &sb) != 0)
        return 0;
    if (!_fullpath(fa, a, sizeof fa) || !_fullpath(fb, b, sizeof fb))
        return 0;
    return _stricmp(fa, fb) == 0;
#else
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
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

}  // namespace

int CliConvert(int argc, char** argv)
{
    const char* path = nullptr;
    const char* output = nullptr;
    int revision = 1999;
    int fileType = COMTRADE_BINARY;
    int revisionGiven = 0, typeGiven = 0;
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
    const char* const sources[] = {path, SameTextIgnoringCase(workFileExt, "dat") ? par.c_str() : nullptr};
    const char* const targets[] = {output, single ? nullptr : datPath.c_str()};
    for (const char* source : sources) {
        for (const char* target : targets) {
            if (source && target && SameFile(source, target)) {
                std::fprintf(stderr, "telvbench convert: %s would overwrite the recording's own file %s\n", target,
                             source);
                return 2;
            }
        }
    }

    if (!LoadRecording(path))
        return 2;
    const int32_t channels = recording.channels;
    std::vector<char> nameTexts(static_cast<size_t>(channels) * 16);
    std::vector<const char*> names(static_cast<size_t>(channels));
    ComtradeBenchNames(RunFlagsLoad() & RF_FMT_MASK, channels, nameTexts.data(), names.data());
    CloseWorkFile();

    ComtradeOutput out;
    ComtradeOutputDefaults(&out);
    out.samples = recording.samples;
    out.channels = recording.channels;
    out.samplesPerChannel = recording.samplesPerChannel;
    out.fStep = recording.fStep;
    out.revision = revision;
    out.fileType = fileType;
    DeviceField(out.device, sizeof out.device, path, revision == 1999);
    out.names = names.data();

    int status = 0;
    if (!ComtradeWriteFits(&out)) {
        std::fprintf(stderr, "telvbench convert: %s: cannot be written so (%s)\n", path, comtradeWriteReason);
        status = 2;
    } else if (!WriteComtrade(&out, output, single ? nullptr : datPath.c_str())) {
        std::fprintf(stderr, "telvbench convert: %s: not written (%s)\n", output, comtradeWriteReason);
        status = 1;
    } else if (single) {
        std::printf("%s: COMTRADE %d %s, %d channels of %d samples\n", output, revision, ComtradeTypeName(fileType),
                    static_cast<int>(channels), static_cast<int>(recording.samplesPerChannel));
    } else {
        std::printf("%s and %s: COMTRADE %d %s, %d channels of %d samples\n", output, datPath.c_str(), revision,
                    ComtradeTypeName(fileType), static_cast<int>(channels),
                    static_cast<int>(recording.samplesPerChannel));
    }
    PlatformRelease(recording.samples);
    recording.samples = nullptr;
    return status;
}
