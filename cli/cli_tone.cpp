/* cli_tone.cpp: telvbench tone, which writes the 88,244-byte WAV image that
 * the program builds and plays for one of its tones.
 *
 *   telvbench tone KIND [options] -o FILE
 *
 *   calib1k                        the 1 kHz calibration dialog's tone
 *   calib50                        the 50 Hz calibration dialog's tone
 *   selective [--freq 440|1000] [--nonselective]
 *                                  the selective-mode dialog's tone (440 Hz
 *                                  by default; the right channel lags, with
 *                                  --nonselective the left)
 *   characteristic --freq F --amplitude A [--hv]
 *                                  one characteristic-sweep burst, fades
 *                                  applied (F from 1 to 44100)
 *   threshold --amplitude A [--left-count 0|88200] [--hv]
 *                                  one threshold-sweep burst (left count 0
 *                                  by default)
 *   --ue T --ue50 T --uu50 T       the three calibration texts ("16384"
 *                                  each by default), at most 7 characters,
 *                                  turned into the factors as at start-up
 *
 * Options come in any order, each at most once; an option that does not
 * belong to the kind is refused. Numbers are whole decimal integers in the
 * 32-bit range (an amplitude may be 0 or negative). On success nothing is
 * printed and the status is 0, but for a tone whose samples lie past
 * 16-bit full scale (written wrapped, as the program plays them), which is
 * said on stderr. Bad arguments or an unwritable file give one
 * line on stderr and status 2, and FILE is left as it was: the image goes
 * to FILE.tmp first and is renamed over FILE only when it is complete.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "intl/intl.h"
#include "common/files.h"
#include "common/text.h"
#include "run/sweep_tones.h"
#include "shell/dialog_tones.h"
#include "shell/settings.h"
#include "signal/tone.h"

namespace {

/* Option bits: which options a kind takes, and which were given. */
enum : unsigned {
    OPT_FREQ = 1u << 0,
    OPT_AMPLITUDE = 1u << 1,
    OPT_HV = 1u << 2,
    OPT_NONSELECTIVE = 1u << 3,
    OPT_LEFT_COUNT = 1u << 4,
};

enum ToneKind { KIND_CALIB1K, KIND_CALIB50, KIND_SELECTIVE, KIND_CHARACTERISTIC, KIND_THRESHOLD };

struct KindRow {
    const char* name;
    ToneKind kind;
    unsigned allowed;   /* options the kind takes */
    unsigned required;  /* options it cannot do without */
};

const KindRow kindTable[] = {
    {"calib1k", KIND_CALIB1K, 0, 0},
    {"calib50", KIND_CALIB50, 0, 0},
    {"selective", KIND_SELECTIVE, OPT_FREQ | OPT_NONSELECTIVE, 0},
    {"characteristic", KIND_CHARACTERISTIC, OPT_FREQ | OPT_AMPLITUDE | OPT_HV, OPT_FREQ | OPT_AMPLITUDE},
    {"threshold", KIND_THRESHOLD, OPT_AMPLITUDE | OPT_LEFT_COUNT | OPT_HV, OPT_AMPLITUDE},
};

struct OptionRow {
    const char* name;
    unsigned bit;
};

const OptionRow kindOptions[] = {
    {"--freq", OPT_FREQ},
    {"--amplitude", OPT_AMPLITUDE},
    {"--hv", OPT_HV},
    {"--nonselective", OPT_NONSELECTIVE},
    {"--left-count", OPT_LEFT_COUNT},
};

struct ToneRequest {
    const KindRow* kind;
    unsigned given;            /* OPT_* bits seen */
    int32_t freq;
    int32_t amplitude;
    int32_t leftCount;
    const char* calibTexts[3]; /* --ue, --ue50, --uu50 */
    const char* outPath;
};

int Fail(const char* message, const char* detail)
{
    if (detail)
        std::fprintf(stderr, _("telvbench tone: %s '%s'\n"), _(message), detail);
    else
        std::fprintf(stderr, _("telvbench tone: %s\n"), _(message));
    return 2;
}

/* Parses a whole text as a decimal integer in the 32-bit range: an optional
 * sign, then only digits. Returns 1 and the value, or 0. */
int ParseInt32(const char* text, int32_t* out)
{
    const char* p = text;
    int negative = 0;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    if (*p == '\0')
        return 0;
    int64_t value = 0;
    for (; *p; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
        if (value > 2147483648LL)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return 0;
    *out = static_cast<int32_t>(value);
    return 1;
}

/* Reads the arguments into *request. Returns 0 on success, otherwise the
 * exit status 2 after its message. */
int ParseArguments(int argc, char** argv, ToneRequest* request)
{
    static const char* const calibOptions[3] = {"--ue", "--ue50", "--uu50"};
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;

        if (std::strcmp(arg, "-o") == 0) {
            if (!value || !*value)
                return Fail(N_("-o needs a file name"), nullptr);
            if (request->outPath)
                return Fail(N_("option given twice:"), arg);
            request->outPath = value;
            i++;
            continue;
        }
        int calib = -1;
        for (int c = 0; c < 3; c++)
            if (std::strcmp(arg, calibOptions[c]) == 0)
                calib = c;
        if (calib >= 0) {
            if (!value)
                return Fail(N_("option needs a value:"), arg);
            if (request->calibTexts[calib])
                return Fail(N_("option given twice:"), arg);
            if (!CalibrationTextUsable(value))
                return Fail((std::string(arg) + ": a calibration text is a positive whole number (16384 by "
                             "default), not").c_str(), value);
            if (std::strlen(value) > CALIB_TEXT_SIZE - 1)
                return Fail(N_("calibration text longer than 7 characters:"), value);
            request->calibTexts[calib] = value;
            i++;
            continue;
        }
        const OptionRow* option = nullptr;
        for (const OptionRow& row : kindOptions)
            if (std::strcmp(arg, row.name) == 0)
                option = &row;
        if (option) {
            if (request->given & option->bit)
                return Fail(N_("option given twice:"), arg);
            request->given |= option->bit;
            if (option->bit == OPT_HV || option->bit == OPT_NONSELECTIVE)
                continue;
            if (!value)
                return Fail(N_("option needs a value:"), arg);
            int32_t number = 0;
            if (!ParseInt32(value, &number))
                return Fail(N_("not a whole number in the 32-bit range:"), value);
            if (option->bit == OPT_FREQ)
                request->freq = number;
            else if (option->bit == OPT_AMPLITUDE)
                request->amplitude = number;
            else
                request->leftCount = number;
            i++;
            continue;
        }
        if (arg[0] == '-' && arg[1] != '\0')
            return Fail(N_("unknown option"), arg);
        if (request->kind)
            return Fail(N_("unexpected argument"), arg);
        for (const KindRow& row : kindTable)
            if (std::strcmp(arg, row.name) == 0)
                request->kind = &row;
        if (!request->kind)
            return Fail(N_("unknown kind (calib1k, calib50, selective, characteristic, threshold):"), arg);
    }

    if (!request->kind)
        return Fail(N_("no kind given (calib1k, calib50, selective, characteristic, threshold)"), nullptr);
    if (!request->outPath)
        return Fail(N_("no output file: -o FILE is required"), nullptr);
    const KindRow& kind = *request->kind;
    for (const OptionRow& row : kindOptions) {
        if ((request->given & row.bit) && !(kind.allowed & row.bit))
            return Fail((std::string(row.name) + " does not apply to").c_str(), kind.name);
        if (!(request->given & row.bit) && (kind.required & row.bit))
            return Fail((std::string(row.name) + " is required for").c_str(), kind.name);
    }
    if (kind.kind == KIND_SELECTIVE) {
        if (!(request->given & OPT_FREQ))
            request->freq = 440;
        if (request->freq != 440 && request->freq != 1000)
            return Fail(N_("the selective tone's --freq is 440 or 1000, not"), std::to_string(request->freq).c_str());
    }
    if (kind.kind == KIND_CHARACTERISTIC && (request->freq < 1 || request->freq > 44100))
        return Fail(N_("--freq must be from 1 to 44100, not"), std::to_string(request->freq).c_str());
    if (kind.kind == KIND_THRESHOLD && request->leftCount != 0 && request->leftCount != 88200)
        return Fail(N_("--left-count is 0 or 88200, not"), std::to_string(request->leftCount).c_str());
    return 0;
}

/* Builds the requested tone in ToneBuffer, with the calibration factors
 * derived from the texts as start-up derives them. */
void BuildRequestedTone(const ToneRequest& request)
{
    char* const texts[3] = {calibText1k, calibText50, calibTextHv};
    for (int c = 0; c < 3; c++)
        CopyText(texts[c], CALIB_TEXT_SIZE, request.calibTexts[c] ? request.calibTexts[c] : "16384");
    ComputeCalibration();

    const uint8_t hv = (request.given & OPT_HV) ? 1 : 0;
    switch (request.kind->kind) {
    case KIND_CALIB1K:
        BuildCalibrationTone1k();
        break;
    case KIND_CALIB50:
        BuildCalibrationTone50();
        break;
    case KIND_SELECTIVE:
        BuildSelectiveModeTone(request.freq, !(request.given & OPT_NONSELECTIVE));
        break;
    case KIND_CHARACTERISTIC:
        BuildCharacteristicBurst(request.freq, request.amplitude, hv);
        break;
    case KIND_THRESHOLD:
        BuildThresholdBurst(request.amplitude, request.leftCount, hv);
        break;
    }
}

}  // namespace

int CliTone(int argc, char** argv)
{
    ToneRequest request = {};
    const int status = ParseArguments(argc, argv, &request);
    if (status)
        return status;
    BuildRequestedTone(request);
    /* The bytes stay as the program plays them; the operator is told. */
    if (toneSamplesWrapped > 0)
        std::fprintf(stderr, "telvbench tone: the amplitude lies past 16-bit full scale: %d samples (peak %lld, "
                     "full scale 32767) wrap to their low 16 bits, as the program plays them\n",
                     static_cast<int>(toneSamplesWrapped), static_cast<long long>(toneWrappedPeak));
    if (!WriteFileWhole(request.outPath, ToneBuffer, sizeof ToneBuffer)) {
        CliTellWriteFailed("tone", request.outPath);
        return 1;
    }
    return 0;
}
