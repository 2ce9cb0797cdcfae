/* cli_convert.cpp: telvbench convert RECORDING -o OUT.cfg|OUT.cff [--rev
 * 1999|2013] [--type binary|ascii|binary32|float32] - writes a recording
 * that the tool reads as COMTRADE (recording/convert.h loads it,
 * recording/comtrade_write.h writes it).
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
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "intl/intl.h"
#include "common/files.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "recording/comtrade_write.h"
#include "recording/convert.h"
#include "recording/recording.h"

namespace {

void Usage(void)
{
    std::fputs(_("usage: telvbench convert RECORDING -o OUT.cfg|OUT.cff [--rev 1999|2013] "
                 "[--type binary|ascii|binary32|float32] [--roles LIST] [--allow-short]\n"),
               stderr);
}

int TypeOf(const char* text)
{
    static const char* const names[] = {"ascii", "binary", "binary32", "float32"};
    for (int t = 0; t < 4; t++)
        if (std::strcmp(text, names[t]) == 0)
            return t;
    return -1;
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
                std::fputs(_("telvbench convert: -o needs one output file, given once\n"), stderr);
                Usage();
                return 2;
            }
            output = argv[++i];
        } else if (std::strcmp(arg, "--rev") == 0) {
            if (!hasValue || revisionGiven ||
                (std::strcmp(argv[i + 1], "1999") != 0 && std::strcmp(argv[i + 1], "2013") != 0)) {
                std::fputs(_("telvbench convert: --rev takes 1999 or 2013, given once\n"), stderr);
                Usage();
                return 2;
            }
            revision = std::strcmp(argv[++i], "2013") == 0 ? 2013 : 1999;
            revisionGiven = 1;
        } else if (std::strcmp(arg, "--type") == 0) {
            if (!hasValue || typeGiven || TypeOf(argv[i + 1]) < 0) {
                std::fputs(_("telvbench convert: --type takes binary, ascii, binary32 or float32, given once\n"),
                           stderr);
                Usage();
                return 2;
            }
            fileType = TypeOf(argv[++i]);
            typeGiven = 1;
        } else if (std::strcmp(arg, "--roles") == 0) {
            if (!hasValue || roles) {
                std::fputs(_("telvbench convert: --roles needs one list ozz=A1,ovz1=D1,..., given once\n"), stderr);
                Usage();
                return 2;
            }
            roles = argv[++i];
        } else if (std::strcmp(arg, "--allow-short") == 0) {
            allowShort = 1;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, _("telvbench convert: unknown option '%s'\n"), arg);
            Usage();
            return 2;
        } else if (path) {
            std::fputs(_("telvbench convert: one recording at a time\n"), stderr);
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
    int single = 0;
    std::string datPath;
    if (!ConvertOutputNames(output, &single, &datPath)) {
        std::fprintf(stderr, _("telvbench convert: %s: the output must be NAME.cfg (with NAME.dat) or NAME.cff\n"),
                     output);
        return 2;
    }
    if ((single || fileType == COMTRADE_BINARY32 || fileType == COMTRADE_FLOAT32) && revision != 2013) {
        std::fprintf(stderr, _("telvbench convert: %s needs --rev 2013\n"),
                     single ? _("a .cff file") : fileType == COMTRADE_FLOAT32 ? "float32" : "binary32");
        return 2;
    }
    if (std::strlen(output) >= PATH_TEXT_SIZE) {
        std::fprintf(stderr, "telvbench convert: path longer than %d characters: %s\n", PATH_TEXT_SIZE - 1, output);
        return 2;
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
        std::fputs(_("telvbench convert: --roles is for a COMTRADE recording (.cfg or .cff)\n"), stderr);
        return 2;
    }
    ComtradeOutput out;
    ComtradeOutputDefaults(&out);
    out.revision = revision;
    out.fileType = fileType;
    ConvertDeviceField(out.device, sizeof out.device, path, revision == 1999);

    /* The bench's formats through the stage's own readers; COMTRADE with
     * every channel. */
    ConvertNames names;
    std::string reason;
    if (comtrade) {
        std::vector<std::string> notes;
        const int loaded = ConvertLoadComtrade(path, roles, revisionGiven, &out, &notes, &reason);
        for (const std::string& note : notes)
            std::fprintf(stderr, "telvbench convert: %s: %s\n", path, note.c_str());
        if (!loaded) {
            std::fprintf(stderr, "telvbench convert: %s: %s\n", path, reason.c_str());
            return 2;
        }
    } else {
        if (!ConvertLoadBench(&reason)) {
            std::fprintf(stderr, "telvbench convert: %s: %s\n", path, reason.c_str());
            return 2;
        }
        /* The zeros of a short recording would look like samples in the
         * written file, which says nothing of them. */
        if (CliTellSamplesMissing("convert", path) > 0 && !allowShort) {
            std::fprintf(stderr, "telvbench convert: %s: refused (the recording is short; --allow-short writes "
                         "it with the missing samples as 0)\n", path);
            CloseWorkFile();
            ConvertRelease(0);
            return 2;
        }
        ConvertFillBench(&out, &names);
    }
    const int32_t channels = out.channels;
    revision = out.revision;

    /* Nothing written may replace a file that is not this conversion's
     * own earlier output (a bench recording X.DAT beside X.TXT, say). */
    int status = 0;
    const int earlier = ConvertPathExists(output) && ConvertEarlierOutput(&out, output, single);
    std::string taken;
    if (!ConvertTargetFree(output, earlier, &taken) || (!single && !ConvertTargetFree(datPath.c_str(), earlier, &taken))) {
        std::fprintf(stderr, "telvbench convert: %s: refused: %s exists and is no earlier output of this conversion "
                             "(not replaced: remove it or choose another name)\n", output, taken.c_str());
        status = 2;
    }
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
    ConvertRelease(comtrade);
    return status;
}
