/* recording.cpp: opening, probing, reading and converting the three
 * recording formats (.DAT with .PAR, .783, .TXT). */
#include "recording/recording.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "common/bytes.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/platform.h"
#include "signal/numeric.h"

Recording recording;
char workFileExt[WORK_FILE_EXT_SIZE];
int64_t recordingSampleLimit = RECORDING_MAX_SAMPLE_BYTES;

namespace {

/* The .PAR and .TXT header text, zero-filled before every read and one
 * byte or more longer than what is read, so it is always terminated. */
char headerBuffer[HEADER_BUFFER_SIZE];

/* One .TXT line: at most 1,023 characters and a terminator. */
char lineBuffer[LINE_BUFFER_SIZE];

/* The path OpenWorkFile is probing, for the .PAR path of ProbeDatPar. */
const char* openingName;

/* ConvertBinary's table: the sample for every raw 16-bit value, indexed
 * by its bit pattern, at the scale of the recording being converted. */
int16_t convertTable[65536];

/* ===========================================================================
 * Small helpers
 * ========================================================================= */




/* Checks the header's counts before anything is allocated for them: no
 * negative count, and a channel array within recordingSampleLimit (and so
 * within the 32-bit sampleBytes). Shows the refusal and returns 0, or
 * returns 1. */
int HeaderCountsFit(void)
{
    int64_t bytes = RecordingSampleBytes(recording.channels, recording.samplesPerChannel);
    if (bytes < 0 || bytes > recordingSampleLimit || bytes > INT32_MAX) {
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

/* The length of an open file in bytes (64-bit on both builds); -1 when it
 * cannot be told. */
int64_t FileLength(FILE* f)
{
#if defined(_WIN32)
    if (_fseeki64(f, 0, SEEK_END) != 0)
        return -1;
    return _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0)
        return -1;
    return static_cast<int64_t>(ftello(f));
#endif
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
    recording.recordingFile = std::fopen(fname, "rb");
    if (!recording.recordingFile) {
        ShowMessage("OpenWorkFile\nfopen( fname, \"rb\")");
        return 0;
    }
    openingName = fname;
    int accepted = ProbeDatPar() || Probe783() || ProbeTxt();
    openingName = nullptr;
    if (accepted) {
        PlatformProfileWrite(TELV_SECTION, "LastFile", fname);
        return 1;
    }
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
    if (length >= 3 && length < sizeof parPath) {
        std::memcpy(parPath, name, length + 1);
        std::memcpy(parPath + length - 3, "par", 3);
        par = std::fopen(parPath, "rb");
    }
    if (!par) {
        ShowMessage("Не могу найти .PAR-файл!");
        return 0;
    }
    std::memset(headerBuffer, 0, sizeof headerBuffer);
    size_t readSize = std::fread(headerBuffer, 1, PAR_READ_SIZE, par);
    std::fclose(par);
    if (readSize == 0)
        ShowMessage("readSize = 0");
    if (std::memcmp(headerBuffer, "2571090,1618190", 16) != 0) {
        ShowMessage("Файл не соответствует формату .DAT/PAR (версии '2571090,1618190')!");
        return 0;
    }

    /* Fields the file lacks read as the buffer's zeros. */
    const unsigned char* h = reinterpret_cast<const unsigned char*>(headerBuffer);
    recording.dataOffset = 0;
    recording.channels = LoadU16LE(h + 48);
    recording.samplesPerChannel = LoadS32LE(h + 50);
    recording.fStep = LoadF32LE(h + 58);
    recording.scale = LoadF64LE(h + 130);
    if (!HeaderCountsFit())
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
    if (!f || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, f) < sizeof h)
        return 0;
    if (std::memcmp(h, ".DT1", 4) != 0) {
        ShowMessage("Файл не соответствует формату .783!");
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
        return 0;
    }
    if (recording.dataOffset < 0) {
        ShowMessageFormatted("Файл не соответствует формату .783 (dataOffset= %d)!",
                             static_cast<int>(recording.dataOffset));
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
    if (!f || std::fseek(f, 0, SEEK_SET) != 0)
        return 0;
    if (std::fread(headerBuffer, 1, TXT_HEADER_READ, f) == 0)
        return 0;
    /* The searches stop at the first zero byte: at the latest the buffer's
     * zero after the 500 bytes read. */
    if (!std::strstr(headerBuffer, "ADC") || !std::strstr(headerBuffer, "Duration"))
        return 0;

    recording.channels = ScanKeyInt("Channels:\t");
    recording.samplesPerChannel = ScanKeyInt("Size:\t");
    recording.fStep = ScanKeyFloat("Step:\t");
    if (recording.fStep == 0.0f) {
        float rate = ScanKeyFloat("Rate:\t");
        if (rate != 0.0f)
            recording.fStep = RoundToFloat(1000000.0 / static_cast<double>(rate));
    }
    if (recording.fStep == 0.0f)
        ShowMessage("fStep = 0!");
    recording.scale = 32.768;

    const char* marker = std::strstr(headerBuffer, ", V\r\n");
    if (!marker)
        return 0;
    recording.dataOffset = static_cast<int32_t>(marker - headerBuffer) + 5;
    if (recording.samplesPerChannel == 0 || recording.channels == 0 || recording.fStep == 0.0f)
        return 0;
    if (!HeaderCountsFit())
        return 0;
    RunFlagsSet(RF_FMT_TXT);
    return 1;
}

/* ===========================================================================
 * Reading and converting
 * ========================================================================= */

int ReadWorkFile(void)
{
    RunFlagsClear(RF_SAMPLES_READY);
    SetStatus("Чтение файла", nullptr, nullptr, -1);
    FILE* f = recording.recordingFile;
    if (!f || !(RunFlagsLoad() & RF_FMT_MASK) || !recording.samples)
        return 0;

    /* The data region runs from dataOffset to the end of the file. Nothing
     * is read when it is empty or lies past the end, and a region beyond
     * the 32-bit rawSize is refused. */
    int64_t length = FileLength(f);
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
    recording.rawData = static_cast<unsigned char*>(PlatformAllocate(static_cast<size_t>(size)));
    if (!recording.rawData) {
        ShowMessageFormatted("ReadWorkFile()\nНе хватает памяти: %d байт данных",
                             static_cast<int>(recording.rawSize));
        return 0;
    }
    size_t got = 0;
    if (std::fseek(f, recording.dataOffset, SEEK_SET) == 0)
        got = std::fread(recording.rawData, 1, static_cast<size_t>(recording.rawSize), f);
    if (got < static_cast<size_t>(recording.rawSize)) {
        ShowMessageFormatted("ReadWorkFile()\nreadSize= %d from %d", static_cast<int>(got),
                             static_cast<int>(recording.rawSize));
        PlatformRelease(recording.rawData);
        recording.rawData = nullptr;
        return 0;
    }

    uint32_t flags = RunFlagsLoad();
    int converted = 0;
    if (flags & (RF_FMT_DAT | RF_FMT_783))
        converted = ConvertBinary();
    else if (flags & RF_FMT_TXT)
        converted = ParseText();
    PlatformRelease(recording.rawData);
    recording.rawData = nullptr;
    return converted;
}

int ConvertBinary(void)
{
    const int32_t channels = recording.channels;
    const int32_t n = recording.samplesPerChannel;
    int64_t need = RecordingSampleBytes(channels, n);
    if (!recording.samples || need < 0 || need > recording.sampleBytes)
        return 0;
    int16_t* out = recording.samples;

    /* sample = raw x (scale / 32.768), truncated toward zero; out of range
     * (or not a number) gives -32,768. The factor is taken first, so that
     * scale 32.768 is exactly the identity. Every raw value's sample is
     * put in the table first (65,536 values, a fraction of a millisecond). */
    const double factor = recording.scale / 32.768;
    for (uint32_t u = 0; u < 65536; u++) {
        int16_t raw = static_cast<int16_t>(static_cast<uint16_t>(u));
        convertTable[u] = SampleFromDouble(static_cast<double>(raw) * factor);
    }

    /* Value v of the data is bytes 2v and 2v + 1; frame k holds values
     * k x channels ... k x channels + channels - 1. Frames wholly inside the
     * data are converted in one pass; a partial last frame gives what it
     * has, and every later sample is 0. */
    const unsigned char* raw = recording.rawData;
    int64_t values = raw && recording.rawSize > 0 ? recording.rawSize / 2 : 0;
    int64_t whole = channels > 0 ? values / channels : 0;
    if (whole > n)
        whole = n;
    for (int64_t k = 0; k < whole; k++) {
        const unsigned char* frame = raw + 2 * k * channels;
        int16_t* column = out + k;
        for (int32_t i = 0; i < channels; i++) {
            column[static_cast<int64_t>(i) * n] = convertTable[LoadU16LE(frame + 2 * i)];
        }
    }
    for (int32_t i = 0; i < channels; i++) {
        for (int64_t k = whole; k < n; k++) {
            int64_t v = k * channels + i;
            out[static_cast<int64_t>(i) * n + k] =
                v < values ? convertTable[LoadU16LE(raw + 2 * v)] : 0;
        }
    }
    out[static_cast<int64_t>(channels) * n] = 0;   /* the spare value */
    RunFlagsSet(RF_SAMPLES_READY);
    return 1;
}

int ParseText(void)
{
    SetStatus("Импорт данных из .TXT", nullptr, nullptr, -1);
    const int32_t channels = recording.channels;
    const int32_t n = recording.samplesPerChannel;
    int64_t need = RecordingSampleBytes(channels, n);
    if (!recording.samples || need < 0 || need > recording.sampleBytes)
        return 0;
    int16_t* out = recording.samples;
    std::memset(out, 0, static_cast<size_t>(need));   /* lines that give nothing leave 0 */

    unsigned char* data = recording.rawData;
    const int32_t size = data && recording.rawSize > 0 ? recording.rawSize : 0;
    for (unsigned char* c = data; size && (c = static_cast<unsigned char*>(
                                               std::memchr(c, ',', static_cast<size_t>(data + size - c))));
         c++)
        *c = '.';

    /* A line runs from the cursor (its first character, the previous
     * line's line feed, is always taken) up to the next line feed or the end
     * of the data. The buffer keeps its first 1,023 characters; the rest of a
     * longer line is dropped. The buffer is zero past the line's text. */
    std::memset(lineBuffer, 0, sizeof lineBuffer);
    size_t kept = 0;
    int32_t cursor = 0;
    for (int32_t line = 0; cursor < size && line < n; line++) {
        const void* feed = std::memchr(data + cursor + 1, '\n', static_cast<size_t>(size - cursor - 1));
        int32_t end = feed ? static_cast<int32_t>(static_cast<const unsigned char*>(feed) - data) : size;
        size_t length = static_cast<size_t>(end - cursor);
        size_t keep = length < LINE_BUFFER_SIZE - 1 ? length : LINE_BUFFER_SIZE - 1;
        std::memcpy(lineBuffer, data + cursor, keep);
        if (kept > keep)
            std::memset(lineBuffer + keep, 0, kept - keep);
        kept = keep;
        cursor = end;

        /* The first field (up to the first tab) is skipped; the rest, tab
         * and trailing carriage return included, gives samples when it is
         * longer than 10 characters. */
        const char* text = lineBuffer;
        const char* textEnd = text + std::strlen(text);
        const char* p = std::strchr(text, '\t');
        if (!p)
            p = textEnd;
        if (textEnd - p <= 10)
            continue;
        for (int32_t j = 0; j < channels; j++) {
            /* A field that holds no number gives 0. */
            float value = 0.0f;
            ScanTabFloat(p, &value);
            out[static_cast<int64_t>(j) * n + line] = SampleFromDouble(static_cast<double>(value) * 1000.0);
            if (*p)
                p++;
            while (*p && *p != '\t')
                p++;
        }
    }
    RunFlagsSet(RF_SAMPLES_READY);
    return 1;
}
