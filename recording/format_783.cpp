/* format_783.cpp: the bench's .783 recording: the probe of its 30-byte
 * header. The data are raw 16-bit values (bench_data.cpp). */
#include <cstring>

#include "common/bytes.h"
#include "common/run_state.h"
#include "common/status.h"
#include "common/text.h"
#include "common/translated.h"
#include "recording/recording.h"
#include "recording/recording_parts.h"

using namespace recording_bench;

int Probe783(void)
{
    if (RecordingExtensionOf(workFileExt) != RECORDING_783)
        return 0;
    FILE* f = recording.recordingFile;
    unsigned char h[HEADER_783_SIZE];
    if (!f || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, f) < sizeof h) {
        SetReason(_("shorter than the 30-byte .783 header"));
        return 0;
    }
    if (std::memcmp(h, ".DT1", 4) != 0) {
        ShowMessage("Файл не соответствует формату .783!");
        SetReason(_("the .783 header lacks its magic \".DT1\""));
        return 0;
    }
    recording.dataOffset = LoadS32LE(h + 4);
    recording.channels = LoadU16LE(h + 12);
    recording.samplesPerChannel = LoadS32LE(h + 26);

    /* The step is the integer quotient, remainder dropped (3,000 Hz gives
     * 333 us). A rate of 0 is not divided by; it and a rate above 1 MHz,
     * whose quotient is 0, leave no usable step and are refused as a .TXT
     * file with step 0 is. */
    uint32_t rate = LoadU32LE(h + 18);
    recording.fStep = rate ? static_cast<float>(1000000u / rate) : 0.0f;
    recording.scale = static_cast<double>(LoadU32LE(h + 22)) / 1000.0;
    if (recording.fStep == 0.0f) {
        ShowMessage("fStep = 0!");
        SetReason(_("header field rate (%u Hz) gives no sample step: it must be 1 to 1,000,000 Hz"),
                  static_cast<unsigned>(rate));
        return 0;
    }
    if (recording.dataOffset < 0) {
        ShowMessageFormatted("Файл не соответствует формату .783 (dataOffset= %d)!",
                             static_cast<int>(recording.dataOffset));
        SetReason(_("header field dataOffset is negative (%d)"), static_cast<int>(recording.dataOffset));
        return 0;
    }
    if (!HeaderCountsFit())
        return 0;
    RunFlagsSet(RF_FMT_783);
    return 1;
}

