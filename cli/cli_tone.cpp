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
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_options.h"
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
        CliTell("%s '%s'\n", _(message), detail);
    else
        CliTell("%s\n", _(message));
    return 2;
}

/* The same for a message of two parts (format: "%s ... '%s'\n"). */
#if defined(__GNUC__)
__attribute__((format(printf, 1, 0)))
#endif
int Fail2(const char* format, const char* first, const char* second)
{
    CliTell(format, first, second);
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

/* What tone's arguments give. */
struct ToneArgs {
    const char* ue;
    const char* ue50;
    const char* uu50;
    int hv;
    const char* out;
    const char* freq;
    const char* amplitude;
    int nonselective;
    const char* leftCount;
};

const CliOption toneOptions[] = {
    {"--ue", "T", offsetof(ToneArgs, ue),
     N_("the calibration texts (\"16384\" each by\n"
     "default, at most 7 characters): positive\n"
     "whole numbers, anything else is refused"), "--ue T --ue50 T --uu50 T"},
    {"--hv", nullptr, offsetof(ToneArgs, hv),
     N_("through the high-voltage amplifier")},
    {"-o", N_("FILE"), offsetof(ToneArgs, out),
     N_("the WAV file to write"), nullptr, nullptr, N_("file name")},
    {"--ue50", "T", offsetof(ToneArgs, ue50), nullptr},
    {"--uu50", "T", offsetof(ToneArgs, uu50), nullptr},
    {"--freq", "F", offsetof(ToneArgs, freq), nullptr},
    {"--amplitude", "A", offsetof(ToneArgs, amplitude), nullptr},
    {"--nonselective", nullptr, offsetof(ToneArgs, nonselective), nullptr},
    {"--left-count", "N", offsetof(ToneArgs, leftCount), nullptr},
};

/* Reads the arguments into *request. Returns 0 on success, otherwise the
 * exit status 2 after its message. */
int ParseArguments(int argc, char** argv, ToneRequest* request)
{
    ToneArgs a = {};
    std::vector<const char*> operands;
    if (!CliParse(toneSyntax, argc, argv, &a, &operands))
        return 2;
    if (a.out && !*a.out)
        return Fail(N_("-o needs a file name"), nullptr);
    request->outPath = a.out;
    static const char* const calibOptions[3] = {"--ue", "--ue50", "--uu50"};
    const char* const calib[3] = {a.ue, a.ue50, a.uu50};
    for (int c = 0; c < 3; c++) {
        if (!calib[c])
            continue;
        if (!CalibrationTextUsable(calib[c]))
            return Fail2(_("%s: a calibration text is a positive whole number (16384 by default), not '%s'\n"),
                         calibOptions[c], calib[c]);
        if (std::strlen(calib[c]) > CALIB_TEXT_SIZE - 1)
            return Fail(N_("calibration text longer than 7 characters:"), calib[c]);
        request->calibTexts[c] = calib[c];
    }
    const char* const numbers[3] = {a.freq, a.amplitude, a.leftCount};
    int32_t* const into[3] = {&request->freq, &request->amplitude, &request->leftCount};
    for (int n = 0; n < 3; n++)
        if (numbers[n] && !ParseInt32(numbers[n], into[n]))
            return Fail(N_("not a whole number in the 32-bit range:"), numbers[n]);
    request->given = (a.freq ? OPT_FREQ : 0u) | (a.amplitude ? OPT_AMPLITUDE : 0u) | (a.hv ? OPT_HV : 0u) |
                     (a.nonselective ? OPT_NONSELECTIVE : 0u) | (a.leftCount ? OPT_LEFT_COUNT : 0u);
    for (const KindRow& row : kindTable)
        if (!operands.empty() && std::strcmp(operands[0], row.name) == 0)
            request->kind = &row;
    if (!operands.empty() && !request->kind)
        return Fail(N_("unknown kind (calib1k, calib50, selective, characteristic, threshold):"), operands[0]);

    if (!request->kind)
        return Fail(N_("no kind given (calib1k, calib50, selective, characteristic, threshold)"), nullptr);
    const KindRow& kind = *request->kind;
    for (const OptionRow& row : kindOptions) {
        if ((request->given & row.bit) && !(kind.allowed & row.bit))
            return Fail2(_("%s does not apply to '%s'\n"), row.name, kind.name);
        if (!(request->given & row.bit) && (kind.required & row.bit))
            return Fail2(_("%s is required for '%s'\n"), row.name, kind.name);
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

const CliSyntax toneSyntax = {
    N_("usage: telvbench tone KIND [options] -o FILE\n"
    "\n"
    "Writes the exact 88,244-byte WAV image (0.5 s, 44,100 Hz, 16-bit stereo)\n"
    "that the program builds and plays for one of its tones.\n"
    "\n"
    "kinds:\n"
    "  calib1k                      the 1 kHz calibration dialog's tone\n"
    "  calib50                      the 50 Hz calibration dialog's tone\n"
    "  selective [--freq 440|1000] [--nonselective]\n"
    "                               the selective-mode dialog's tone (the right\n"
    "                               channel lags; with --nonselective the left)\n"
    "  characteristic --freq F --amplitude A [--hv]\n"
    "                               one characteristic-sweep burst (F 1..44100)\n"
    "  threshold --amplitude A [--left-count 0|88200] [--hv]\n"
    "                               one threshold-sweep burst\n"),
    toneOptions, static_cast<int>(sizeof toneOptions / sizeof toneOptions[0]), 31,
    N_("\n"
    "Exit status: 0 written, 1 not written (its path and the system's reason;\n"
    "an older FILE is left whole), 2 bad arguments.\n"
    "\n"
    "example:\n"
    "  telvbench tone characteristic --freq 1000 --amplitude 2000 -o burst.wav\n"),
    1, nullptr, nullptr, "-o"};

int CliTone(int argc, char** argv)
{
    ToneRequest request = {};
    const int status = ParseArguments(argc, argv, &request);
    if (status)
        return status;
    BuildRequestedTone(request);
    /* The bytes stay as the program plays them; the operator is told. */
    if (toneSamplesWrapped > 0)
        CliTell(_("the amplitude lies past 16-bit full scale: %d samples (peak %lld, full scale 32767) wrap to their low "
                "16 bits, as the program plays them\n"), static_cast<int>(toneSamplesWrapped),
                static_cast<long long>(toneWrappedPeak));
    if (!WriteFileWhole(request.outPath, ToneBuffer, sizeof ToneBuffer)) {
        CliTellWriteFailed(request.outPath);
        return 1;
    }
    return 0;
}
