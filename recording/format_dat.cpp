/* format_dat.cpp: the bench's .DAT recording with its .PAR: the probe of
 * the parameter file and its header. The data are raw 16-bit values
 * (bench_data.cpp). */
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/bytes.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/status.h"
#include "common/text.h"
#include "common/translated.h"
#include "platform/platform.h"
#include "recording/recording.h"
#include "recording/recording_parts.h"

using namespace recording_bench;

namespace {

/* The .PAR header text, zero-filled before every read and one byte or
 * more longer than what is read, so it is always terminated. */
char headerBuffer[HEADER_BUFFER_SIZE];

/* Checks the scale of a .PAR header: a finite number (0 and negative
 * values are usable: they give silence and a mirrored signal). */
int ScaleUsable(void)
{
    if (std::isfinite(recording.scale))
        return 1;
    char text[32];
    NumberText(recording.scale, text, sizeof text);
    ShowMessageFormatted("Недопустимый масштаб записи: scale = %s!", text);
    SetReason(_("header field scale is %s; it must be a finite number"), text);
    return 0;
}

}  // namespace

/* ===========================================================================
 * The probes
 * ========================================================================= */

int ProbeDatPar(void)
{
    if (RecordingExtensionOf(workFileExt) != RECORDING_DAT)
        return 0;

    /* The parameter file: the path with its last three characters replaced
     * by "par". A path too short for that, or too long for the buffer, has
     * no parameter file to find. */
    char parPath[PATH_TEXT_SIZE];
    const char* name = openingName ? openingName : "";
    size_t length = std::strlen(name);
    FILE* par = nullptr;
    int error = ENOENT;
    if (length >= 3 && length < sizeof parPath) {
        std::memcpy(parPath, name, length + 1);
        std::memcpy(parPath + length - 3, "par", 3);
        par = PlatformOpenRegularFile(parPath, &error);
    }
    if (!par) {
        ShowMessage("Не могу найти .PAR-файл!");
        if (error)
            SetReason(_("cannot open its .par file: %s"), std::strerror(error));
        else
            SetReason(_("its .par file is not a regular file: a folder, a device or a pipe"));
        return 0;
    }
    std::memset(headerBuffer, 0, sizeof headerBuffer);
    size_t readSize = std::fread(headerBuffer, 1, PAR_READ_SIZE, par);
    std::fclose(par);
    return AcceptParHeader(reinterpret_cast<const unsigned char*>(headerBuffer), readSize);
}

int AcceptParHeader(const unsigned char* par, size_t readSize)
{
    if (par != reinterpret_cast<const unsigned char*>(headerBuffer)) {
        std::memset(headerBuffer, 0, sizeof headerBuffer);
        std::memcpy(headerBuffer, par, readSize < size_t{PAR_READ_SIZE} ? readSize : size_t{PAR_READ_SIZE});
    }
    if (readSize == 0)
        ShowMessage("readSize = 0");
    if (std::memcmp(headerBuffer, "2571090,1618190", 16) != 0) {
        ShowMessage("Файл не соответствует формату .DAT/PAR (версии '2571090,1618190')!");
        SetReason(readSize ? _("its .par file lacks the signature \"2571090,1618190\"") : _("its .par file is empty"));
        return 0;
    }

    /* Fields the file lacks read as the buffer's zeros. */
    const unsigned char* h = reinterpret_cast<const unsigned char*>(headerBuffer);
    recording.dataOffset = 0;
    recording.channels = LoadU16LE(h + 48);
    recording.samplesPerChannel = LoadS32LE(h + 50);
    recording.fStep = LoadF32LE(h + 58);
    recording.scale = LoadF64LE(h + 130);
    if (!StepUsable() || !ScaleUsable() || !HeaderCountsFit())
        return 0;
    RunFlagsSet(RF_FMT_DAT);
    return 1;
}

