/* work_file.cpp: the recording of the timing stage opened by its name:
 * the regular-file check, the probe of its format by extension (the bench's
 * .DAT, .783, .TXT; COMTRADE's .cfg and .cff), its read and its close. */
#include <cstring>

#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/status.h"
#include "common/text.h"
#include "common/translated.h"
#include "platform/platform.h"
#include "recording/comtrade.h"
#include "recording/recording.h"
#include "recording/recording_parts.h"

using namespace recording_bench;

/* ===========================================================================
 * The extensions
 * ========================================================================= */

namespace {

// The position in this table is the extension's number: RecordingExtensionOf returns the index and
// RecordingIsComtrade compares it with RECORDING_CFG and RECORDING_CFF, so the order must match
// those constants.
const char* const kExtensions[RECORDING_EXTENSIONS] = {"dat", "783", "txt", "cfg", "cff"};

}  // namespace

int RecordingExtensionOf(const char* ext)
{
    for (int e = 0; e < RECORDING_EXTENSIONS; e++)
        if (SameTextIgnoringCase(ext, kExtensions[e]))
            return e;
    // One past the last index means no match; RecordingExtensionName answers null for it.
    return RECORDING_EXTENSIONS;
}

const char* RecordingExtensionName(int extension)
{
    return extension >= 0 && extension < RECORDING_EXTENSIONS ? kExtensions[extension] : nullptr;
}

int RecordingIsComtrade(const char* ext)
{
    const int e = RecordingExtensionOf(ext);
    return e == RECORDING_CFG || e == RECORDING_CFF;
}

/* ===========================================================================
 * Opening and closing
 * ========================================================================= */

int OpenWorkFile(const char* fname)
{
    // The old stream must be closed before its pointer is overwritten below, or its handle would
    // leak.
    if (recording.recordingFile)
        CloseWorkFile();
    RunFlagsClear(RF_FMT_MASK);
    // Emptied so that, after the probes, a non-empty text means one of them gave its own reason.
    recordingReason[0] = '\0';
    int error = 0;
    recording.recordingFile = PlatformOpenRegularFile(fname, &error);
    if (!recording.recordingFile) {
        ShowMessage("OpenWorkFile\nfopen( fname, \"rb\")");
        if (error)
            SetReason(_("cannot open it: %s"), std::strerror(error));
        else
            SetReason(_("not a regular file: a folder, a device or a pipe"));
        return 0;
    }
    openingName = fname;
    // The first probe that accepts ends the chain, so the later ones do not run.
    int accepted = ProbeDatPar() || Probe783() || ProbeTxt() || ProbeComtrade(fname);
    // The pointer borrows the caller's string, so it is set only while the probes run.
    openingName = nullptr;
    if (accepted) {
        CopyText(openPath, sizeof openPath, fname);
        PlatformProfileWrite(TELV_SECTION, "LastFile", fname);
        return 1;
    }
    if (!recordingReason[0])
        SetReason(_("not a valid recording of its format"));
    std::fclose(recording.recordingFile);
    recording.recordingFile = nullptr;
    return 0;
}

int CloseWorkFile(void)
{
    if (recording.recordingFile) {
        std::fclose(recording.recordingFile);
        recording.recordingFile = nullptr;
    }
    openPath[0] = '\0';
    // The format goes with the stream, so AnalyseWorkFile picks its channel map row before
    // closing.
    RunFlagsClear(RF_FMT_MASK);
    return 1;
}

int ReadWorkFile(void)
{
    RunFlagsClear(RF_SAMPLES_READY);
    recordingSamplesMissing = 0;
    SetStatus("Чтение файла", nullptr, nullptr, -1);
    FILE* f = recording.recordingFile;
    const uint32_t flags = RunFlagsLoad();
    // RF_SAMPLES_READY is already clear here, so AnalyseWorkFile skips the analysis after this
    // return.
    if (!f || !(flags & RF_FMT_MASK) || !recording.samples)
        return 0;
    if (flags & RF_FMT_CFG)
        return ReadComtradeWorkFile();
    // With COMTRADE handled above, neither binary bit set means text, passed as 1.
    return ReadBenchData(!(flags & (RF_FMT_DAT | RF_FMT_783)));
}
