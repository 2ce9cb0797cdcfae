/* recording_common.cpp: what the recording readers share - the loaded
 * recording and its limits, the refusal's reason, the header checks, the
 * set-up of a conversion into the channel arrays, and the numbers. */
#include "recording/recording_parts.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "common/status.h"
#include "common/translated.h"
#include "recording/recording.h"

Recording recording;
char workFileExt[WORK_FILE_EXT_SIZE];
int64_t recordingSampleLimit = RECORDING_MAX_SAMPLE_BYTES;
int64_t recordingMissingLimit = RECORDING_MISSING_SAMPLES;
int64_t recordingParallelBytes = RECORDING_PARALLEL_BYTES;
char recordingReason[RECORDING_REASON_SIZE];
int64_t recordingSamplesMissing;

namespace recording_bench {

const char* openingName;
char openPath[PATH_TEXT_SIZE];
Conversion conversion;

/* ===========================================================================
 * Small helpers
 * ========================================================================= */

/* Sets recordingReason (formatted, cut to its size). */
void SetReason(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void SetReason(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(recordingReason, sizeof recordingReason, format, args);
    va_end(args);
}

/* A header number as the messages print it: "nan", "inf", "-inf" or
 * "%.9g", the same on both builds. */
const char* NumberText(double value, char* out, size_t size)
{
    if (value != value)
        std::snprintf(out, size, "nan");
    else if (std::isinf(value))
        std::snprintf(out, size, value > 0 ? "inf" : "-inf");
    else
        std::snprintf(out, size, "%.9g", value);
    return out;
}

/* Checks the step of the header just read: it must be a finite number above
 * 0. Shows the refusal ("fStep = 0!" for 0) and returns 0, or returns 1. */
int StepUsable(void)
{
    const double step = static_cast<double>(recording.fStep);
    if (step > 0.0 && !std::isinf(step))
        return 1;
    char text[32];
    NumberText(step, text, sizeof text);
    if (step == 0.0)
        ShowMessage("fStep = 0!");
    else
        ShowMessageFormatted("Недопустимый шаг записи: fStep = %s!", text);
    SetReason(_("header field fStep (the sample step) is %s; it must be a finite number above 0"), text);
    return 0;
}

/* Checks the header's counts before anything is allocated for them: no
 * negative count, and a channel array within recordingSampleLimit (and so
 * within the 32-bit sampleBytes). Shows the refusal and returns 0, or
 * returns 1. */
int HeaderCountsFit(void)
{
    int64_t bytes = RecordingSampleBytes(recording.channels, recording.samplesPerChannel);
    if (bytes < 0 || bytes > recordingSampleLimit || bytes > INT32_MAX) {
        SetReason(_("header fields channels (%d) and samplesPerChannel (%d) give no usable size"),
                  static_cast<int>(recording.channels), static_cast<int>(recording.samplesPerChannel));
        ShowMessageFormatted("Недопустимый размер записи: каналов %d, отсчётов на канал %d!",
                             static_cast<int>(recording.channels),
                             static_cast<int>(recording.samplesPerChannel));
        return 0;
    }
    return 1;
}

int IsScanSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/* Sets up a conversion into recording.samples; 0 when the arrays are
 * missing or smaller than the header's counts need. */
int BeginConversion(void)
{
    int64_t need = RecordingSampleBytes(recording.channels, recording.samplesPerChannel);
    if (!recording.samples || need < 0 || need > recording.sampleBytes)
        return 0;
    conversion.out = recording.samples;
    conversion.channels = recording.channels;
    conversion.n = recording.samplesPerChannel;
    /* sample = raw x (scale / 32.768), truncated toward zero; out of range
     * (or not a number) gives -32,768. The factor is taken first, so that
     * scale 32.768 is exactly the identity. */
    conversion.factor = recording.scale / 32.768;
    conversion.values = 0;
    return 1;
}

}  // namespace recording_bench

using namespace recording_bench;

/* ===========================================================================
 * Numbers
 * ========================================================================= */

int64_t RecordingSampleBytes(int32_t channels, int32_t samplesPerChannel)
{
    if (channels < 0 || samplesPerChannel < 0)
        return -1;
    /* Both below 2^31: the product is below 2^62 - 2^32, so twice it plus 2
     * stays below 2^63. */
    return static_cast<int64_t>(channels) * samplesPerChannel * 2 + 2;
}

int16_t SampleFromDouble(double value)
{
    if (!(value > -32769.0 && value < 32768.0))
        return INT16_MIN;
    return static_cast<int16_t>(static_cast<int32_t>(value));
}

int ScanTabFloat(const char* text, float* out)
{
    /* Powers of ten that a double holds exactly. */
    static const double pow10[23] = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
    };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (IsScanSpace(*p))
        p++;
    const unsigned char* q = p;
    int negative = 0;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        q++;
    }
    uint64_t mantissa = 0;
    int significant = 0;   /* digits in mantissa, leading zeros not counted */
    int fraction = 0;      /* digits after the point */
    int anyDigit = 0;
    for (int afterPoint = 0;; q++) {
        unsigned char c = *q;
        if (c >= '0' && c <= '9') {
            anyDigit = 1;
            if (mantissa || c != '0') {
                if (significant == 19)
                    goto library;
                mantissa = mantissa * 10 + (c - '0');
                significant++;
            }
            fraction += afterPoint;
        } else if (c == '.' && !afterPoint) {
            afterPoint = 1;
        } else {
            break;
        }
    }
    /* A plain decimal: sign, digits, at most one point. What follows must
     * end the number for the library too (no exponent, no second point, no
     * hexadecimal prefix). */
    if (!anyDigit || *q == '.' || *q == 'e' || *q == 'E' || *q == 'x' || *q == 'X')
        goto library;
    if (fraction > 22 || mantissa > (UINT64_C(1) << 53))
        goto library;
    {
        float value = 0.0f;
        if (mantissa) {
            /* Both operands exact: d is the decimal rounded once to double.
             * Rounding d to float then gives the decimal rounded once to
             * float, unless d lies exactly halfway between two floats (its
             * 29 bits below float precision read 1 followed by zeros); that
             * rare case is left to the library. The value lies between
             * 1e-22 and 2^53, inside the normal float range. */
            double d = static_cast<double>(mantissa) / pow10[fraction];
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            if ((bits & 0x1FFFFFFFu) == 0x10000000u)
                goto library;
            value = static_cast<float>(d);
        }
        *out = negative ? -value : value;
        return 1;
    }
library:
    /* Nothing to scan, or a text no number can begin with: the library's
     * scan fails as well. */
    if (*p == '\0' || !std::strchr("+-.0123456789iInN", *p))
        return 0;
    float value;
    if (std::sscanf(text, "\t%f", &value) != 1)
        return 0;
    *out = value;
    return 1;
}
