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
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_options.h"
#include "intl/intl.h"
#include "common/files.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "recording/comtrade_write.h"
#include "recording/convert.h"
#include "recording/recording.h"

namespace {

/* What convert's arguments give. */
struct ConvertArgs {
    const char* out;
    const char* rev;
    const char* type;
    const char* roles;
    int allowShort;
};

int TypeOf(const char* text)
{
    static const char* const names[] = {"ascii", "binary", "binary32", "float32"};
    for (int t = 0; t < 4; t++)
        if (std::strcmp(text, names[t]) == 0)
            return t;
    return -1;
}

const CliOption convertOptions[] = {
    {"-o", "OUT.cfg|OUT.cff", offsetof(ConvertArgs, out),
     N_("the file to write (.cff needs --rev 2013)"), nullptr, nullptr, N_("output file")},
    {"--rev", "1999|2013", offsetof(ConvertArgs, rev),
     N_("the revision (default 1999; 2013 for a\n"
     "COMTRADE recording whose names are not ASCII)"), nullptr, "1999|2013"},
    {"--type", N_("TYPE"), offsetof(ConvertArgs, type),
     N_("the data's file type: binary (the default),\n"
     "ascii, or with --rev 2013 binary32, float32"), nullptr, "binary|ascii|binary32|float32"},
    {"--roles", N_("LIST"), offsetof(ConvertArgs, roles),
     N_("COMTRADE: the channels of the six roles, as\n"
     "for analyze; they are written under the\n"
     "roles' names"), nullptr, nullptr, N_("list ozz=A1,ovz1=D1,...")},
    {"--allow-short", nullptr, offsetof(ConvertArgs, allowShort),
     N_("a bench recording shorter than its header\n"
     "says is written with its missing samples as\n"
     "0 (without it, it is refused)")},
};

/* Nothing written may replace the recording or its .par (or a .cfg's
 * .dat). 1 when no output is one of them. */
int OutputsApart(const char* path, const char* output, int single, const std::string& datPath)
{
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
        if (target && !CliOutputIsNotInput(target, sources, 4))
            return 0;
    return 1;
}

/* The recording into out: the bench's formats through the stage's own
 * readers (out then names the channels with names, which must outlive
 * it), COMTRADE with every channel. 0 after its message when it is
 * refused (a short bench recording without --allow-short too). */
int LoadRecording(const char* path, const ConvertArgs& args, int comtrade, ComtradeOutput* out, ConvertNames* names)
{
    std::string reason;
    if (comtrade) {
        std::vector<std::string> notes;
        const int loaded = ConvertLoadComtrade(path, args.roles, args.rev != nullptr, out, &notes, &reason);
        for (const std::string& note : notes)
            CliTell("%s: %s\n", path, note.c_str());
        if (!loaded) {
            CliTell("%s: %s\n", path, reason.c_str());
            return 0;
        }
        return 1;
    }
    if (!ConvertLoadBench(&reason)) {
        CliTell("%s: %s\n", path, reason.c_str());
        return 0;
    }
    /* The zeros of a short recording would look like samples in the
     * written file, which says nothing of them. */
    if (CliTellSamplesMissing(path) > 0 && !args.allowShort) {
        CliTell(_("%s: refused (the recording is short; --allow-short writes it with the missing samples as 0)\n"),
                path);
        CloseWorkFile();
        ConvertRelease(0);
        return 0;
    }
    ConvertFillBench(out, names);
    return 1;
}

/* Writes out to output (and datPath): the exit status. Nothing written may
 * replace a file that is not this conversion's own earlier output (a
 * bench recording X.DAT beside X.TXT, say). */
int WriteOutput(const char* path, const char* output, int single, const std::string& datPath,
                const ComtradeOutput& out)
{
    const int earlier = ConvertPathExists(output) && ConvertEarlierOutput(&out, output, single);
    std::string taken;
    if (!ConvertTargetFree(output, earlier, &taken) || (!single && !ConvertTargetFree(datPath.c_str(), earlier, &taken))) {
        CliTell(_("%s: refused: %s exists and is no earlier output of this conversion (not replaced: remove it or choose "
                "another name)\n"), output, taken.c_str());
        return 2;
    }
    if (!WriteComtrade(&out, output, single ? nullptr : datPath.c_str())) {
        if (comtradeWriteRefused)
            CliTell(_("%s: cannot be written so (%s)\n"), path, comtradeWriteReason);
        else
            CliTell(_("%s: not written (%s)\n"), output, comtradeWriteReason);
        return comtradeWriteRefused ? 2 : 1;
    }
    if (single)
        std::printf(_("%s: COMTRADE %d %s, %d channels of %d samples\n"), output, out.revision,
                    ComtradeTypeName(out.fileType), static_cast<int>(out.channels),
                    static_cast<int>(out.samplesPerChannel));
    else
        std::printf(_("%s and %s: COMTRADE %d %s, %d channels of %d samples\n"), output, datPath.c_str(), out.revision,
                    ComtradeTypeName(out.fileType), static_cast<int>(out.channels),
                    static_cast<int>(out.samplesPerChannel));
    return 0;
}

}  // namespace

const CliSyntax convertSyntax = {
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
    "\n"),
    convertOptions, static_cast<int>(sizeof convertOptions / sizeof convertOptions[0]), 31,
    N_("\n"
    "Exit status: 0 written, 1 not written (nothing is left behind), 2 bad\n"
    "arguments, a refused recording, an output that would replace it, or a\n"
    "file it would create (.cfg, .dat, .cff, any case) that exists and is not\n"
    "this conversion's earlier output.\n"
    "\n"
    "example:\n"
    "  telvbench convert samples/telv_ovz.DAT -o telv_ovz.cfg\n"),
    1, N_("one recording at a time"), N_("recording"), "-o"};

int CliConvert(int argc, char** argv)
{
    ConvertArgs args = {};
    std::vector<const char*> operands;
    if (!CliParse(convertSyntax, argc, argv, &args, &operands)) {
        CliTellUsage(convertSyntax);
        return 2;
    }
    const char* path = operands[0];
    const char* output = args.out;
    const int revision = args.rev && std::strcmp(args.rev, "2013") == 0 ? 2013 : 1999;
    const int fileType = args.type ? TypeOf(args.type) : COMTRADE_BINARY;

    /* The output: OUT.cfg (with OUT.dat) or OUT.cff. */
    int single = 0;
    std::string datPath;
    if (!ConvertOutputNames(output, &single, &datPath)) {
        CliTell(_("%s: the output must be NAME.cfg (with NAME.dat) or NAME.cff\n"), output);
        return 2;
    }
    if ((single || fileType == COMTRADE_BINARY32 || fileType == COMTRADE_FLOAT32) && revision != 2013) {
        CliTell(_("%s needs --rev 2013\n"),
                single ? _("a .cff file") : fileType == COMTRADE_FLOAT32 ? "float32" : "binary32");
        return 2;
    }
    if (std::strlen(output) >= PATH_TEXT_SIZE) {
        CliTell(_("path longer than %d characters: %s\n"), PATH_TEXT_SIZE - 1, output);
        return 2;
    }
    if (!CliSetRecording(path) || !OutputsApart(path, output, single, datPath))
        return 2;
    const int comtrade = RecordingIsComtrade(workFileExt);
    if (args.roles && !comtrade) {
        CliTell(_("--roles is for a COMTRADE recording (.cfg or .cff)\n"));
        return 2;
    }
    ComtradeOutput out;
    ComtradeOutputDefaults(&out);
    out.revision = revision;
    out.fileType = fileType;
    ConvertDeviceField(out.device, sizeof out.device, path, revision == 1999);
    ConvertNames names;
    if (!LoadRecording(path, args, comtrade, &out, &names))
        return 2;
    const int status = WriteOutput(path, output, single, datPath, out);
    ConvertRelease(comtrade);
    return status;
}
