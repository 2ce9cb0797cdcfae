/* recording.cpp: opening, probing, reading and converting the three
 * recording formats (.DAT with .PAR, .783, .TXT). */
#include "recording/recording.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/bytes.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/status.h"
#include "common/text.h"
#include "common/workers.h"
#include "platform/platform.h"
#include "recording/comtrade.h"
#include "signal/numeric.h"

Recording recording;
char workFileExt[WORK_FILE_EXT_SIZE];
int64_t recordingSampleLimit = RECORDING_MAX_SAMPLE_BYTES;
int64_t recordingMissingLimit = RECORDING_MISSING_SAMPLES;
int64_t recordingParallelBytes = RECORDING_PARALLEL_BYTES;
char recordingReason[RECORDING_REASON_SIZE];
int64_t recordingSamplesMissing;

namespace {

/* The .PAR and .TXT header text, zero-filled before every read and one
 * byte or more longer than what is read, so it is always terminated. */
char headerBuffer[HEADER_BUFFER_SIZE];

/* One .TXT line: at most 1,023 characters and a terminator. */
char lineBuffer[LINE_BUFFER_SIZE];

/* The path OpenWorkFile is probing, for the .PAR path of ProbeDatPar. */
const char* openingName;

/* The path of the open recording, for the workers' own streams of a read
 * on several threads; "" when the stream was not opened by OpenWorkFile. */
char openPath[PATH_TEXT_SIZE];

/* One block of converted raw values (READ_BLOCK_SIZE bytes of data). */
int16_t convertedBlock[READ_BLOCK_SIZE / 2];

/* The conversion under way: set up by BeginConversion (and BeginText), fed
 * block by block, ended by FinishBinary or FinishLines. */
struct Conversion {
    int16_t* out;          /* recording.samples */
    int32_t channels;
    int32_t n;             /* samplesPerChannel */
    double factor;         /* scale / 32.768 */
    int64_t values;        /* raw values seen so far (binary, in order) */
} conversion;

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
    SetReason("header field fStep (the sample step) is %s; it must be a finite number above 0", text);
    return 0;
}

/* Checks the scale of a .PAR header: a finite number (0 and negative
 * values are usable: they give silence and a mirrored signal). */
int ScaleUsable(void)
{
    if (std::isfinite(recording.scale))
        return 1;
    char text[32];
    NumberText(recording.scale, text, sizeof text);
    ShowMessageFormatted("Недопустимый масштаб записи: scale = %s!", text);
    SetReason("header field scale is %s; it must be a finite number", text);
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
        SetReason("header fields channels (%d) and samplesPerChannel (%d) give no usable size",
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

/* The "%d" that follows a key in the .TXT header (the key's tab is a
 * white-space directive: any white space is skipped). A text with no digits
 * gives 0; a value beyond the 32-bit range is held at the range's end (and
 * then refused by HeaderCountsFit as a size). */
int32_t ScanKeyInt(const char* key)
{
    const char* at = std::strstr(headerBuffer, key);
    return at ? ParseLeadingInt32(at + std::strlen(key)) : 0;
}

/* The "%f" (32-bit float) that follows a key in the .TXT header; 0 when
 * the key does not occur or no number follows it. */
float ScanKeyFloat(const char* key)
{
    const char* at = std::strstr(headerBuffer, key);
    if (!at)
        return 0.0f;
    float value = 0.0f;
    ScanTabFloat(at + std::strlen(key), &value);
    return value;
}

}  // namespace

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

/* ===========================================================================
 * Opening and closing
 * ========================================================================= */

int OpenWorkFile(const char* fname)
{
    if (recording.recordingFile)
        CloseWorkFile();
    RunFlagsClear(RF_FMT_MASK);
    recordingReason[0] = '\0';
    int error = 0;
    recording.recordingFile = PlatformOpenRegularFile(fname, &error);
    if (!recording.recordingFile) {
        ShowMessage("OpenWorkFile\nfopen( fname, \"rb\")");
        if (error)
            SetReason("cannot open it: %s", std::strerror(error));
        else
            SetReason("not a regular file: a folder, a device or a pipe");
        return 0;
    }
    openingName = fname;
    int accepted = ProbeDatPar() || Probe783() || ProbeTxt() || ProbeComtrade(fname);
    openingName = nullptr;
    if (accepted) {
        CopyText(openPath, sizeof openPath, fname);
        PlatformProfileWrite(TELV_SECTION, "LastFile", fname);
        return 1;
    }
    if (!recordingReason[0])
        SetReason("not a valid recording of its format");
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
    RunFlagsClear(RF_FMT_MASK);
    return 1;
}

/* ===========================================================================
 * The probes
 * ========================================================================= */

int ProbeDatPar(void)
{
    if (!SameTextIgnoringCase(workFileExt, "dat"))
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
            SetReason("cannot open its .par file: %s", std::strerror(error));
        else
            SetReason("its .par file is not a regular file: a folder, a device or a pipe");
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
        SetReason(readSize ? "its .par file lacks the signature \"2571090,1618190\"" : "its .par file is empty");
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

int Probe783(void)
{
    if (!SameTextIgnoringCase(workFileExt, "783"))
        return 0;
    FILE* f = recording.recordingFile;
    unsigned char h[HEADER_783_SIZE];
    if (!f || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, f) < sizeof h) {
        SetReason("shorter than the 30-byte .783 header");
        return 0;
    }
    if (std::memcmp(h, ".DT1", 4) != 0) {
        ShowMessage("Файл не соответствует формату .783!");
        SetReason("the .783 header lacks its magic \".DT1\"");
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
        SetReason("header field rate (%u Hz) gives no sample step: it must be 1 to 1,000,000 Hz",
                  static_cast<unsigned>(rate));
        return 0;
    }
    if (recording.dataOffset < 0) {
        ShowMessageFormatted("Файл не соответствует формату .783 (dataOffset= %d)!",
                             static_cast<int>(recording.dataOffset));
        SetReason("header field dataOffset is negative (%d)", static_cast<int>(recording.dataOffset));
        return 0;
    }
    if (!HeaderCountsFit())
        return 0;
    RunFlagsSet(RF_FMT_783);
    return 1;
}

int ProbeTxt(void)
{
    if (!SameTextIgnoringCase(workFileExt, "txt"))
        return 0;
    FILE* f = recording.recordingFile;
    std::memset(headerBuffer, 0, sizeof headerBuffer);
    if (!f || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(headerBuffer, 1, TXT_HEADER_READ, f) == 0) {
        SetReason("the file is empty");
        return 0;
    }
    /* The searches stop at the first zero byte: at the latest the buffer's
     * zero after the 500 bytes read. */
    if (!std::strstr(headerBuffer, "ADC") || !std::strstr(headerBuffer, "Duration")) {
        SetReason("its first 500 bytes lack the words \"ADC\" and \"Duration\" of a .TXT header");
        return 0;
    }

    recording.channels = ScanKeyInt("Channels:\t");
    recording.samplesPerChannel = ScanKeyInt("Size:\t");
    recording.fStep = ScanKeyFloat("Step:\t");
    if (recording.fStep == 0.0f) {
        float rate = ScanKeyFloat("Rate:\t");
        if (rate != 0.0f)
            recording.fStep = RoundToFloat(1000000.0 / static_cast<double>(rate));
    }
    const int stepUsable = StepUsable();
    recording.scale = 32.768;

    const char* marker = std::strstr(headerBuffer, ", V\r\n");
    if (!marker) {
        if (stepUsable)
            SetReason("its first 500 bytes lack the end of the column titles, \", V\" and CR LF");
        return 0;
    }
    recording.dataOffset = static_cast<int32_t>(marker - headerBuffer) + 5;
    if (!stepUsable)
        return 0;
    if (recording.samplesPerChannel == 0 || recording.channels == 0) {
        SetReason("header field %s is 0 or missing", recording.channels == 0 ? "Channels" : "Size");
        return 0;
    }
    if (!HeaderCountsFit())
        return 0;
    RunFlagsSet(RF_FMT_TXT);
    return 1;
}

int RecordingDataFits(void)
{
    if (RunFlagsTest(RF_FMT_CFG))
        return 1;   /* its counts are the records its data hold */
    FILE* f = recording.recordingFile;
    int64_t length = f ? PlatformFileLength(f) : -1;
    int64_t region = length - recording.dataOffset;
    if (length < 0 || recording.dataOffset < 0 || region < 0)
        region = 0;
    /* A value of the data takes two bytes: a raw 16-bit value, or a digit
     * and its tab in a text line. */
    const int64_t held = region / 2;
    const int64_t asked = static_cast<int64_t>(recording.channels) * recording.samplesPerChannel;
    if (asked <= held + recordingMissingLimit)
        return 1;
    ShowMessageFormatted("Размер записи не соответствует данным: по заголовку %lld отсчётов "
                         "(каналов %d, отсчётов на канал %d), в данных не более %lld!",
                         static_cast<long long>(asked), static_cast<int>(recording.channels),
                         static_cast<int>(recording.samplesPerChannel), static_cast<long long>(held));
    SetReason("the header asks for %lld samples (channels %d x samplesPerChannel %d); its %lld bytes of data "
              "hold at most %lld",
              static_cast<long long>(asked), static_cast<int>(recording.channels),
              static_cast<int>(recording.samplesPerChannel), static_cast<long long>(region),
              static_cast<long long>(held));
    return 0;
}

/* ===========================================================================
 * Converting
 * ========================================================================= */

namespace {

/* The bytes of binary data read at a time: whole frames, at least one,
 * about READ_BLOCK_SIZE. */
int64_t FrameBlock(void)
{
    if (recording.channels <= 0)
        return READ_BLOCK_SIZE;
    const int64_t frame = 2 * static_cast<int64_t>(recording.channels);
    const int64_t block = READ_BLOCK_SIZE / frame * frame;
    return block < frame ? frame : block;
}

/* The samples of count raw little-endian 16-bit values at the factor. */
void ConvertValues(const unsigned char* raw, int64_t count, double factor, int16_t* out)
{
    int64_t j = 0;
#if defined(__SSE2__)
    /* Eight values at a time, exactly as SampleFromDouble: the product in
     * double precision, held to -32,769..32,768 (so that the truncation
     * cannot overflow), truncated; the two held ends, which lie outside the
     * 16-bit range, become -32,768 (32,768 by subtracting 65,536, -32,769 by
     * the saturating pack). x86 is little-endian, so the values load as
     * they lie. A factor that is not finite takes the plain path below. */
    if (std::isfinite(factor)) {
        const __m128d f = _mm_set1_pd(factor);
        const __m128d low = _mm_set1_pd(-32769.0);
        const __m128d high = _mm_set1_pd(32768.0);
        const __m128i top = _mm_set1_epi32(32768);
        const __m128i wrap = _mm_set1_epi32(65536);
        for (; j + 8 <= count; j += 8) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * j));
            __m128i sign = _mm_srai_epi16(x, 15);
            __m128i lo = _mm_unpacklo_epi16(x, sign);
            __m128i hi = _mm_unpackhi_epi16(x, sign);
            __m128d d0 = _mm_mul_pd(_mm_cvtepi32_pd(lo), f);
            __m128d d1 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0x4E)), f);
            __m128d d2 = _mm_mul_pd(_mm_cvtepi32_pd(hi), f);
            __m128d d3 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0x4E)), f);
            d0 = _mm_min_pd(_mm_max_pd(d0, low), high);
            d1 = _mm_min_pd(_mm_max_pd(d1, low), high);
            d2 = _mm_min_pd(_mm_max_pd(d2, low), high);
            d3 = _mm_min_pd(_mm_max_pd(d3, low), high);
            __m128i t0 = _mm_unpacklo_epi64(_mm_cvttpd_epi32(d0), _mm_cvttpd_epi32(d1));
            __m128i t1 = _mm_unpacklo_epi64(_mm_cvttpd_epi32(d2), _mm_cvttpd_epi32(d3));
            t0 = _mm_sub_epi32(t0, _mm_and_si128(_mm_cmpeq_epi32(t0, top), wrap));
            t1 = _mm_sub_epi32(t1, _mm_and_si128(_mm_cmpeq_epi32(t1, top), wrap));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(t0, t1));
        }
    }
#endif
    for (; j < count; j++)
        out[j] = SampleFromDouble(static_cast<double>(static_cast<int16_t>(LoadU16LE(raw + 2 * j))) * factor);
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

/* Converts count raw values that begin with value number first of the
 * data (value v is bytes 2v and 2v + 1 of the data region; frame k holds
 * values k x channels ... k x channels + channels - 1) into the arrays,
 * through scratch (READ_BLOCK_SIZE / 2 values). Values past the arrays'
 * channels x samplesPerChannel are dropped. */
void ConvertRaw(const unsigned char* data, int64_t count, int64_t first, int16_t* scratch)
{
    const Conversion& c = conversion;
    const int64_t total = static_cast<int64_t>(c.channels) * c.n;   /* values the arrays take */
    if (first >= total || c.channels <= 0)
        return;
    if (count > total - first)
        count = total - first;
    const int32_t channels = c.channels;
    while (count > 0) {
        int64_t part = count < READ_BLOCK_SIZE / 2 ? count : READ_BLOCK_SIZE / 2;
        ConvertValues(data, part, c.factor, scratch);
        /* Value first + j goes to channel (first + j) % channels, sample
         * (first + j) / channels. */
        int64_t frame = first / channels;
        int32_t at = static_cast<int32_t>(first % channels);
        int64_t j = 0;
        for (; j < part && at != 0; j++) {   /* the rest of a frame begun before */
            c.out[static_cast<int64_t>(at) * c.n + frame] = scratch[j];
            if (++at == channels) {
                at = 0;
                frame++;
            }
        }
        const int64_t frames = (part - j) / channels;
        const int16_t* src = scratch + j;
        for (int32_t i = 0; i < channels; i++) {
            int16_t* dst = c.out + static_cast<int64_t>(i) * c.n + frame;
            const int16_t* from = src + i;
            for (int64_t k = 0; k < frames; k++)
                dst[k] = from[k * channels];
        }
        j += frames * channels;
        frame += frames;
        for (; j < part; j++, at++)   /* a frame that goes on after this part */
            c.out[static_cast<int64_t>(at) * c.n + frame] = scratch[j];
        data += 2 * part;
        first += part;
        count -= part;
    }
}

/* Converts the next size bytes of binary data in order. */
void FeedBinary(const unsigned char* data, int64_t size)
{
    ConvertRaw(data, size / 2, conversion.values, convertedBlock);
    conversion.values += size / 2;
}

/* Ends a binary conversion of values raw values: the samples the data did
 * not reach are 0. */
void FinishBinary(int64_t values)
{
    const Conversion& c = conversion;
    const int64_t total = static_cast<int64_t>(c.channels) * c.n;
    const int64_t filled = values < total ? values : total;
    recordingSamplesMissing = total - filled;
    for (int32_t i = 0; i < c.channels; i++) {
        /* Channel i has values i, i + channels, ...: those below filled. */
        int64_t k = filled > i ? (filled - i + c.channels - 1) / c.channels : 0;
        if (k < c.n)
            std::memset(c.out + static_cast<int64_t>(i) * c.n + k, 0, static_cast<size_t>(c.n - k) * 2);
    }
    c.out[total] = 0;   /* the spare value */
}

/* A text import's place: the line being collected, its first 1,023
 * characters (commas already points) in text, and its index. */
struct LineCursor {
    int32_t line;       /* index of the line being collected */
    int32_t stop;       /* the index at which this cursor's lines end */
    size_t kept;        /* characters of it in text */
    int started;        /* the line's first character was taken */
    char* text;         /* LINE_BUFFER_SIZE bytes */
    int64_t given;      /* lines that gave samples */
};

/* Appends characters to the line being collected, up to the line buffer's
 * 1,023; commas become points. */
void AppendToLine(LineCursor* cursor, const unsigned char* s, size_t length)
{
    size_t room = LINE_BUFFER_SIZE - 1 - cursor->kept;
    if (length > room)
        length = room;
    char* to = cursor->text + cursor->kept;
    for (size_t i = 0; i < length; i++)
        to[i] = s[i] == ',' ? '.' : static_cast<char>(s[i]);
    cursor->kept += length;
}

/* The line collected is complete: its samples (when it gives any) go to
 * the arrays at the line index, and the index moves on. */
void EndLine(LineCursor* cursor)
{
    const Conversion& c = conversion;
    cursor->text[cursor->kept] = '\0';
    cursor->kept = 0;
    const int32_t line = cursor->line++;
    if (line >= c.n)
        return;
    /* The first field (up to the first tab) is skipped; the rest, tab and
     * trailing carriage return included, gives samples when it is longer
     * than 10 characters. */
    const char* text = cursor->text;
    const char* textEnd = text + std::strlen(text);
    const char* p = std::strchr(text, '\t');
    if (!p)
        p = textEnd;
    if (textEnd - p <= 10)
        return;
    cursor->given++;
    for (int32_t j = 0; j < c.channels && *p; j++) {
        /* A field that holds no number gives 0; the channels after the
         * line's last field keep the 0 they hold. */
        float value = 0.0f;
        ScanTabFloat(p, &value);
        c.out[static_cast<int64_t>(j) * c.n + line] = SampleFromDouble(static_cast<double>(value) * 1000.0);
        p++;
        while (*p && *p != '\t')
            p++;
    }
}

/* The samples a text import did not find: the lines of the header's
 * count that gave none, times the channels. */
void FinishTextCount(int64_t given)
{
    const Conversion& c = conversion;
    const int64_t lines = given < c.n ? given : c.n;
    recordingSamplesMissing = (static_cast<int64_t>(c.n) - lines) * c.channels;
}

/* Sets up a text import: every sample is 0 until a line gives it. */
void BeginText(void)
{
    SetStatus("Импорт данных из .TXT", nullptr, nullptr, -1);
    std::memset(conversion.out, 0,
                static_cast<size_t>(RecordingSampleBytes(conversion.channels, conversion.n)));
}

/* Imports the next size bytes of text at the cursor. A line runs from its
 * first character (the data's first, or the line feed that ended the line
 * before) up to the next line feed or the end of the data; lines may run
 * across blocks. Nothing more is taken once the cursor's lines have ended. */
void FeedLines(LineCursor* cursor, const unsigned char* data, int64_t size)
{
    const unsigned char* p = data;
    const unsigned char* end = data + size;
    if (!cursor->started && p < end) {
        cursor->started = 1;
        AppendToLine(cursor, p++, 1);
    }
    while (p < end && cursor->line < cursor->stop) {
        const unsigned char* feed = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!feed) {
            AppendToLine(cursor, p, static_cast<size_t>(end - p));
            break;
        }
        AppendToLine(cursor, p, static_cast<size_t>(feed - p));
        EndLine(cursor);
        AppendToLine(cursor, feed, 1);
        p = feed + 1;
    }
}

/* Ends a cursor's import at the end of the data with its last line. */
void FinishLines(LineCursor* cursor)
{
    if (cursor->started && cursor->line < cursor->stop)
        EndLine(cursor);
}

/* The cursor of a whole import in order (ParseText, a read on one thread),
 * over the process-wide line buffer. */
LineCursor TextCursor(void)
{
    LineCursor cursor = {0, conversion.n, 0, 0, lineBuffer, 0};
    return cursor;
}

/* ---------------------------------------------------------------------------
 * Reading a large data region on several threads
 *
 * The region is cut into slices, and worker threads (and the reading
 * thread itself) take the slices one by one, each reading its slice
 * through its own stream of the recording (opened again by its path) and
 * converting it into the arrays. A binary slice holds whole frames, so the
 * slices write apart. A text slice holds the lines that begin in it (a line
 * begins with the line feed that ends the one before), read on to their
 * end; a first pass counts the line feeds of every slice, which gives each
 * slice the index of its first line. Each sample is computed as a read on
 * one thread computes it, so the results are the same whatever the number
 * of threads.
 * ------------------------------------------------------------------------- */

enum { READ_WORKERS_MAX = 8, READ_SLICES_MAX = 64 };

struct ReadWorker {
    FILE* file;
    unsigned char* block;       /* READ_BLOCK_SIZE bytes */
    int16_t* scratch;           /* READ_BLOCK_SIZE / 2 values */
    char line[LINE_BUFFER_SIZE];
};

struct ReadSlice {
    int64_t begin, end;         /* bytes of the data region */
    int64_t got;                /* bytes of it read */
    int64_t feeds;              /* line feeds in it (text, first pass) */
    int32_t firstLine;          /* index of the first line that begins in it */
    int32_t lines;              /* lines that begin in it */
    int64_t given;              /* lines of it that gave samples */
};

struct ParallelRead {
    int text;
    int counting;               /* the text's first pass */
    int64_t block;              /* bytes read at a time */
    int slices;
    ReadSlice slice[READ_SLICES_MAX];
    ReadWorker worker[READ_WORKERS_MAX];
    std::atomic<int> nextSlice;
    std::atomic<int> nextWorker;
} parallel;

/* Reads bytes of slice s's region from offset at into the worker's block;
 * returns the count read. */
size_t ReadAt(ReadWorker* w, int64_t at, size_t bytes)
{
    if (!PlatformSeekFile(w->file, recording.dataOffset + at))
        return 0;
    return std::fread(w->block, 1, bytes, w->file);
}

/* One slice: the first pass's count of line feeds, or the conversion. */
void ReadOneSlice(ReadWorker* w, ReadSlice* s)
{
    const int64_t size = recording.rawSize;
    int64_t at = s->begin;
    if (!parallel.text || parallel.counting) {
        s->got = 0;
        s->feeds = 0;
        while (at < s->end) {
            const int64_t left = s->end - at;
            const size_t want = static_cast<size_t>(left < parallel.block ? left : parallel.block);
            const size_t n = ReadAt(w, at, want);
            if (parallel.text) {
                for (const unsigned char* p = w->block; (p = static_cast<const unsigned char*>(
                                                             std::memchr(p, '\n', static_cast<size_t>(w->block + n - p))));
                     p++)
                    s->feeds++;
            } else {
                ConvertRaw(w->block, static_cast<int64_t>(n) / 2, at / 2, w->scratch);
            }
            s->got += static_cast<int64_t>(n);
            at += static_cast<int64_t>(n);
            if (n < want)
                return;
        }
        return;
    }

    /* The lines that begin in the slice, each read to its end. */
    LineCursor cursor = {s->firstLine, s->firstLine + s->lines, 0, at > 0, w->line, 0};
    if (cursor.stop > conversion.n)
        cursor.stop = conversion.n;
    int begun = at == 0;        /* the slice's first line has begun */
    while (cursor.line < cursor.stop && at < size) {
        const int64_t left = size - at;
        const size_t want = static_cast<size_t>(left < parallel.block ? left : parallel.block);
        const size_t n = ReadAt(w, at, want);
        const unsigned char* p = w->block;
        const unsigned char* end = w->block + n;
        if (!begun) {
            /* The first line begins at the slice's first line feed. */
            p = static_cast<const unsigned char*>(std::memchr(p, '\n', n));
            if (!p) {
                at += static_cast<int64_t>(n);
                if (n < want)
                    return;
                continue;
            }
            begun = 1;
            AppendToLine(&cursor, p++, 1);
        }
        FeedLines(&cursor, p, end - p);
        at += static_cast<int64_t>(n);
        if (n < want)
            break;
    }
    if (at >= size)
        FinishLines(&cursor);
    s->given = cursor.given;
}

/* Takes slices until none is left. */
void ReadSlices(ReadWorker* w)
{
    for (;;) {
        int s = parallel.nextSlice.fetch_add(1);
        if (s >= parallel.slices)
            return;
        ReadOneSlice(w, &parallel.slice[s]);
    }
}

/* One thread's part of a pass: the next worker's stream and buffers. */
void ReadSlicesOfNextWorker(void)
{
    ReadSlices(&parallel.worker[parallel.nextWorker.fetch_add(1)]);
}

/* Runs one pass over the slices on workers threads (the calling thread
 * being one of them) and waits for its end. */
void RunSlices(int workers)
{
    parallel.nextSlice.store(0);
    parallel.nextWorker.store(0);
    RunOnThreads(ReadSlicesOfNextWorker, workers, 65536);
}

/* The number of threads for a data region of size bytes: 1 (a read on
 * this thread alone) below recordingParallelBytes or without the path. */
int ReadThreads(int64_t size)
{
    if (size < recordingParallelBytes || !openPath[0])
        return 1;
    unsigned cores = std::thread::hardware_concurrency();
    int threads = cores ? static_cast<int>(cores) : 1;
    return threads < READ_WORKERS_MAX ? threads : READ_WORKERS_MAX;
}

/* Releases the workers' streams and buffers. */
void ReleaseWorkers(int workers)
{
    for (int i = 0; i < workers; i++) {
        ReadWorker& w = parallel.worker[i];
        if (w.file)
            std::fclose(w.file);
        PlatformRelease(w.block);
        PlatformRelease(w.scratch);
        w.file = nullptr;
        w.block = nullptr;
        w.scratch = nullptr;
    }
}

/* The bytes the slices read, in order, up to the first that fell short. */
int64_t BytesReadInOrder(void)
{
    int64_t got = 0;
    for (int i = 0; i < parallel.slices; i++) {
        const ReadSlice& s = parallel.slice[i];
        got += s.got;
        if (s.got < s.end - s.begin)
            break;
    }
    return got;
}

/* After the text's first pass: each slice's first line and number of
 * lines. Line k (k >= 1) begins with the k-th line feed after the data's
 * first character; line 0 begins with that character, even when it is a
 * line feed. */
void NumberLines(void)
{
    ReadWorker& w = parallel.worker[0];
    const int feedFirst = ReadAt(&w, 0, 1) == 1 && w.block[0] == '\n';
    int64_t feedsBefore = 0;   /* line feeds after the first character, before the slice */
    for (int i = 0; i < parallel.slices; i++) {
        ReadSlice& s = parallel.slice[i];
        const int64_t feeds = s.feeds - (i == 0 ? feedFirst : 0);
        const int64_t firstLine = i == 0 ? 0 : feedsBefore + 1;
        const int64_t lines = feeds + (i == 0 ? 1 : 0);
        s.firstLine = static_cast<int32_t>(firstLine < INT32_MAX ? firstLine : INT32_MAX);
        s.lines = static_cast<int32_t>(lines < INT32_MAX - s.firstLine ? lines : INT32_MAX - s.firstLine);
        feedsBefore += feeds;
    }
}

/* Reads and converts the data region (size bytes) on workers threads.
 * Returns the bytes read (size when nothing fell short), or -1 when the
 * workers' streams or buffers could not be had (nothing was read then). */
int64_t ReadInParallel(int64_t size, int text, int workers)
{
    int ok = 1;
    for (int i = 0; i < workers; i++) {
        ReadWorker& w = parallel.worker[i];
        int error = 0;
        w.file = PlatformOpenRegularFile(openPath, &error);
        w.block = static_cast<unsigned char*>(PlatformAllocate(READ_BLOCK_SIZE));
        w.scratch = static_cast<int16_t*>(PlatformAllocate(READ_BLOCK_SIZE));
        ok = ok && w.file && w.block && w.scratch;
    }
    if (!ok) {
        ReleaseWorkers(workers);
        return -1;
    }

    /* Slices of whole frames (binary) or of whole blocks, four per
     * thread. */
    parallel.text = text;
    parallel.block = text ? int64_t{READ_BLOCK_SIZE} : FrameBlock();
    const int64_t unit = text || recording.channels <= 0 ? int64_t{READ_BLOCK_SIZE} : 2 * static_cast<int64_t>(recording.channels);
    int slices = 4 * workers < READ_SLICES_MAX ? 4 * workers : READ_SLICES_MAX;
    int64_t per = (size + slices - 1) / slices;
    per = (per + unit - 1) / unit * unit;
    parallel.slices = 0;
    for (int64_t at = 0; at < size; at += per) {
        ReadSlice& s = parallel.slice[parallel.slices++];
        s.begin = at;
        s.end = at + per < size ? at + per : size;
        s.got = 0;
        s.given = 0;
    }

    int64_t got;
    if (text) {
        parallel.counting = 1;
        RunSlices(workers);
        parallel.counting = 0;
        got = BytesReadInOrder();
        if (got == size) {
            NumberLines();
            RunSlices(workers);
        }
    } else {
        RunSlices(workers);
        got = BytesReadInOrder();
    }
    ReleaseWorkers(workers);
    return got;
}

}  // namespace

/* ===========================================================================
 * Reading
 * ========================================================================= */

int ReadWorkFile(void)
{
    RunFlagsClear(RF_SAMPLES_READY);
    recordingSamplesMissing = 0;
    SetStatus("Чтение файла", nullptr, nullptr, -1);
    FILE* f = recording.recordingFile;
    const uint32_t flags = RunFlagsLoad();
    if (!f || !(flags & RF_FMT_MASK) || !recording.samples)
        return 0;
    if (flags & RF_FMT_CFG)
        return ReadComtradeWorkFile();
    const int text = !(flags & (RF_FMT_DAT | RF_FMT_783));

    /* The data region runs from dataOffset to the end of the file. Nothing
     * is read when it is empty or lies past the end, and a region beyond
     * the 32-bit rawSize is refused. */
    int64_t length = PlatformFileLength(f);
    int64_t size = length - recording.dataOffset;
    if (length < 0 || recording.dataOffset < 0 || size <= 0) {
        ShowMessageFormatted("ReadWorkFile()\nНет данных: dataOffset= %d, длина файла %.0f",
                             static_cast<int>(recording.dataOffset), static_cast<double>(length));
        return 0;
    }
    if (size > INT32_MAX) {
        ShowMessageFormatted("ReadWorkFile()\nСлишком большой файл: %.0f байт данных (не более %d)",
                             static_cast<double>(size), INT32_MAX);
        return 0;
    }
    recording.rawSize = static_cast<int32_t>(size);

    /* A large region on several threads, when they can be had. */
    const int threads = ReadThreads(size);
    if (threads > 1 && BeginConversion()) {
        if (text)
            BeginText();
        int64_t got = ReadInParallel(size, text, threads);
        if (got >= 0) {
            if (got < size) {
                ShowMessageFormatted("ReadWorkFile()\nreadSize= %d from %d", static_cast<int>(got),
                                     static_cast<int>(recording.rawSize));
                return 0;
            }
            if (!text) {
                FinishBinary(size / 2);
            } else {
                int64_t given = 0;
                for (int i = 0; i < parallel.slices; i++)
                    given += parallel.slice[i].given;
                FinishTextCount(given);
                conversion.out[static_cast<int64_t>(conversion.channels) * conversion.n] = 0;
            }
            RunFlagsSet(RF_SAMPLES_READY);
            return 1;
        }
    }

    /* The data are read block by block into one buffer and converted as
     * they come, so only the channel arrays hold the whole recording. A
     * binary block holds whole frames (at least one). */
    int64_t block = text ? int64_t{READ_BLOCK_SIZE} : FrameBlock();
    if (block > size)
        block = size;
    recording.rawData = static_cast<unsigned char*>(PlatformAllocate(static_cast<size_t>(block)));
    if (!recording.rawData) {
        ShowMessageFormatted("ReadWorkFile()\nНе хватает памяти: %d байт данных", static_cast<int>(block));
        return 0;
    }
    int converting = BeginConversion();
    if (converting && text)
        BeginText();
    LineCursor cursor = TextCursor();
    int64_t got = 0;
    if (std::fseek(f, recording.dataOffset, SEEK_SET) == 0) {
        while (got < size) {
            const int64_t left = size - got;
            const size_t want = static_cast<size_t>(left < block ? left : block);
            const size_t n = std::fread(recording.rawData, 1, want, f);
            if (converting) {
                if (text)
                    FeedLines(&cursor, recording.rawData, static_cast<int64_t>(n));
                else
                    FeedBinary(recording.rawData, static_cast<int64_t>(n));
            }
            got += static_cast<int64_t>(n);
            if (n < want)
                break;
        }
    }
    PlatformRelease(recording.rawData);
    recording.rawData = nullptr;
    if (got < size) {
        ShowMessageFormatted("ReadWorkFile()\nreadSize= %d from %d", static_cast<int>(got),
                             static_cast<int>(recording.rawSize));
        return 0;
    }
    if (!converting)
        return 0;
    if (text) {
        FinishLines(&cursor);
        FinishTextCount(cursor.given);
        conversion.out[static_cast<int64_t>(conversion.channels) * conversion.n] = 0;
    } else {
        FinishBinary(conversion.values);
    }
    RunFlagsSet(RF_SAMPLES_READY);
    return 1;
}

int ConvertBinary(void)
{
    if (!BeginConversion())
        return 0;
    const int64_t size = recording.rawData && recording.rawSize > 0 ? recording.rawSize : 0;
    if (size)
        FeedBinary(recording.rawData, size);
    FinishBinary(size / 2);
    RunFlagsSet(RF_SAMPLES_READY);
    return 1;
}

int ParseText(void)
{
    if (!BeginConversion()) {
        SetStatus("Импорт данных из .TXT", nullptr, nullptr, -1);
        return 0;
    }
    BeginText();
    LineCursor cursor = TextCursor();
    if (recording.rawData && recording.rawSize > 0)
        FeedLines(&cursor, recording.rawData, recording.rawSize);
    FinishLines(&cursor);
    FinishTextCount(cursor.given);
    conversion.out[static_cast<int64_t>(conversion.channels) * conversion.n] = 0;
    RunFlagsSet(RF_SAMPLES_READY);
    return 1;
}
