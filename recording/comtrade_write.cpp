/* comtrade_write.cpp: the loaded recording as a COMTRADE .cfg and .dat, or
 * a .cff - the configuration text, the records built block by block (on
 * several threads for a large recording) and the files put in place whole. */
#include "recording/comtrade_write.h"

#include <atomic>
#include <cstdarg>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/bytes.h"
#include "common/files.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "common/translated.h"
#include "common/workers.h"
#include "platform/platform.h"
#include "recording/timing.h"

char comtradeWriteReason[COMTRADE_WRITE_REASON_SIZE];
int64_t comtradeWriteParallelBytes = COMTRADE_WRITE_PARALLEL_BYTES;
int comtradeWriteRefused;

namespace {

/* The files of an output. */
enum { PART_CFG, PART_DAT, PART_CFF };

/* ===========================================================================
 * Small helpers
 * ========================================================================= */

/* The system's reason for the failure just seen (errno), or a plain one
 * when the system gave none. */
const char* SystemReason(void)
{
    return errno ? std::strerror(errno) : _("the write fell short");
}

void SetWriteReason(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void SetWriteReason(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(comtradeWriteReason, sizeof comtradeWriteReason, format, args);
    va_end(args);
}

/* The decimal digits of v at out (no terminator); returns their count. */
int PutUnsigned(char* out, uint64_t v)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = 0; i < n; i++)
        out[i] = digits[n - 1 - i];
    return n;
}

int PutSigned(char* out, int64_t v)
{
    if (v < 0) {
        out[0] = '-';
        return 1 + PutUnsigned(out + 1, static_cast<uint64_t>(-v));
    }
    return PutUnsigned(out, static_cast<uint64_t>(v));
}

int DecimalLength(uint64_t v)
{
    int n = 1;
    while (v >= 10) {
        v /= 10;
        n++;
    }
    return n;
}

int SignedLength(int64_t v)
{
    return v < 0 ? 1 + DecimalLength(static_cast<uint64_t>(-v)) : DecimalLength(static_cast<uint64_t>(v));
}



/* ===========================================================================
 * The data records
 * ========================================================================= */

/* One channel as it is written: the least and largest stored value and the
 * stored value's offset from the sample (1 for a BINARY channel that holds
 * -32,768, else 0). */
struct ChannelPlan {
    int32_t least, largest;
    int32_t offset;
};

/* The writing under way. */
struct DataPlan {
    const int16_t* samples;
    const uint8_t* missing;     /* like samples, or null */
    const int* normal;          /* y of the status channels, or null */
    int64_t n;                  /* records */
    int32_t analog, status;     /* channels of each kind */
    int32_t statusWords;
    int fileType;
    double step;                /* fStep, us */
    double timemult;
    ChannelPlan* plan;          /* analog channels */
    int32_t valueBytes;         /* of one analog value (binary types) */
    int64_t recordBytes;        /* binary types */
} data;

/* floor(k x step / timemult + 0.5): the value is not negative, so the
 * truncation is the floor. */
uint32_t TimeStamp(int64_t k)
{
    return static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(k) * data.step / data.timemult + 0.5));
}

/* The state word w of record k. */
uint16_t StatusWord(int64_t k, int32_t w)
{
    uint16_t word = 0;
    const int32_t first = data.analog + 16 * w;
    for (int32_t j = 0; j < 16 && first + j < data.analog + data.status; j++) {
        const int64_t at = static_cast<int64_t>(first + j) * data.n + k;
        const int state = data.missing && data.missing[at] ? data.normal && data.normal[first + j - data.analog]
                                                           : data.samples[at] != 0;
        if (state)
            word = static_cast<uint16_t>(word | (1u << j));
    }
    return word;
}

/* Builds binary records first .. first + count - 1 at out (count x
 * recordBytes bytes). */
void BuildBinary(int64_t first, int64_t count, unsigned char* out)
{
    const int64_t n = data.n;
    const int64_t rb = data.recordBytes;
    for (int64_t k = 0; k < count; k++) {
        StoreU32LE(out + k * rb, static_cast<uint32_t>(first + k + 1));
        StoreU32LE(out + k * rb + 4, TimeStamp(first + k));
    }
    /* Channel by channel over the block: each channel's samples are read
     * in order. */
    for (int32_t i = 0; i < data.analog; i++) {
        const int16_t* s = data.samples + static_cast<int64_t>(i) * n + first;
        unsigned char* p = out + 8 + static_cast<int64_t>(i) * data.valueBytes;
        if (data.fileType == COMTRADE_BINARY) {
            const int offset = data.plan[i].offset;
            for (int64_t k = 0; k < count; k++)
                StoreU16LE(p + k * rb, static_cast<uint16_t>(s[k] + offset));
        } else if (data.fileType == COMTRADE_BINARY32) {
            for (int64_t k = 0; k < count; k++)
                StoreU32LE(p + k * rb, static_cast<uint32_t>(static_cast<int32_t>(s[k])));
        } else {   /* FLOAT32: every 16-bit value is a float exactly */
            for (int64_t k = 0; k < count; k++) {
                float v = static_cast<float>(s[k]);
                uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                StoreU32LE(p + k * rb, bits);
            }
        }
        if (data.missing) {
            /* The type's own mark where the sample is missing. */
            const uint8_t* m = data.missing + static_cast<int64_t>(i) * n + first;
            const uint32_t mark = data.fileType == COMTRADE_BINARY32 ? 0x80000000u : 0x7FC00000u;   /* NaN */
            for (int64_t k = 0; k < count; k++) {
                if (!m[k])
                    continue;
                if (data.fileType == COMTRADE_BINARY)
                    StoreU16LE(p + k * rb, 0x8000u);
                else
                    StoreU32LE(p + k * rb, mark);
            }
        }
    }
    if (data.statusWords) {
        unsigned char* p = out + 8 + static_cast<int64_t>(data.analog) * data.valueBytes;
        for (int64_t k = 0; k < count; k++)
            for (int32_t w = 0; w < data.statusWords; w++)
                StoreU16LE(p + k * rb + 2 * w, StatusWord(first + k, w));
    }
}

/* The bytes of ASCII record k: "n,timestamp,A1,...,Ak,D1,...,Dm" CR LF. */
int64_t AsciiRecordBytes(int64_t k)
{
    int64_t bytes = DecimalLength(static_cast<uint64_t>(k + 1)) + 1 + DecimalLength(TimeStamp(k)) + 2;
    const int16_t* s = data.samples + k;
    const uint8_t* m = data.missing ? data.missing + k : nullptr;
    for (int32_t i = 0; i < data.analog; i++)
        bytes += 1 + (m && m[i * data.n] ? 0 : SignedLength(s[i * data.n]));
    for (int32_t j = data.analog; j < data.analog + data.status; j++)
        bytes += m && m[j * data.n] ? 1 : 2;
    return bytes;
}

/* Builds ASCII records from first at out, as many as fit in room bytes
 * (at most count); returns the bytes built and sets *built. */
int64_t BuildAscii(int64_t first, int64_t count, char* out, int64_t room, int64_t* built)
{
    /* The longest record: two 10-digit numbers, 7 bytes an analog value,
     * 2 a status value, the commas and CR LF. */
    const int64_t longest = 24 + 7 * static_cast<int64_t>(data.analog) + 2 * static_cast<int64_t>(data.status);
    char* p = out;
    int64_t k = first;
    for (; k < first + count && (p - out) + longest <= room; k++) {
        p += PutUnsigned(p, static_cast<uint64_t>(k + 1));
        *p++ = ',';
        p += PutUnsigned(p, TimeStamp(k));
        const int16_t* s = data.samples + k;
        const uint8_t* m = data.missing ? data.missing + k : nullptr;
        for (int32_t i = 0; i < data.analog; i++) {
            *p++ = ',';
            if (!m || !m[i * data.n])   /* a missing value is an empty field */
                p += PutSigned(p, s[i * data.n]);
        }
        for (int32_t j = 0; j < data.status; j++) {
            const int64_t at = static_cast<int64_t>(data.analog + j) * data.n;
            *p++ = ',';
            if (!m || !m[at])
                *p++ = s[at] != 0 ? '1' : '0';
        }
        *p++ = '\r';
        *p++ = '\n';
    }
    *built = k - first;
    return p - out;
}

/* Records per block of about COMTRADE_WRITE_BLOCK bytes (at least one). */
int64_t BlockRecords(void)
{
    const int64_t longest = data.fileType == COMTRADE_ASCII
                                ? 24 + 7 * static_cast<int64_t>(data.analog) + 2 * static_cast<int64_t>(data.status)
                                : data.recordBytes;
    const int64_t records = COMTRADE_WRITE_BLOCK / longest;
    return records > 0 ? records : 1;
}

/* Writes records first .. end - 1 to f (at its position) through block
 * (blockBytes bytes); returns 1 when all were written. */
int WriteRecords(FILE* f, int64_t first, int64_t end, unsigned char* block, int64_t blockBytes)
{
    const int64_t per = BlockRecords();
    for (int64_t k = first; k < end;) {
        const int64_t count = end - k < per ? end - k : per;
        int64_t bytes, built = count;
        if (data.fileType == COMTRADE_ASCII) {
            bytes = BuildAscii(k, count, reinterpret_cast<char*>(block), blockBytes, &built);
        } else {
            BuildBinary(k, count, block);
            bytes = count * data.recordBytes;
        }
        if (std::fwrite(block, 1, static_cast<size_t>(bytes), f) != static_cast<size_t>(bytes))
            return 0;
        k += built;
    }
    return 1;
}

/* The byte size of one block buffer. */
int64_t BlockBytes(void)
{
    const int64_t longest = data.fileType == COMTRADE_ASCII
                                ? 24 + 7 * static_cast<int64_t>(data.analog) + 2 * static_cast<int64_t>(data.status)
                                : data.recordBytes;
    return BlockRecords() * longest;
}

/* ---------------------------------------------------------------------------
 * Writing a large data part on several threads
 *
 * The records are cut into slices; each thread takes slices one by one
 * and writes each through its own stream of the temporary file at the
 * slice's byte offset. A binary slice's offset follows from its first
 * record; an ASCII slice's from the lengths of the slices before it,
 * which a first pass counts. The bytes are those of a write on one thread.
 * ------------------------------------------------------------------------- */

enum { WRITE_WORKERS_MAX = 8, WRITE_SLICES_MAX = 64 };

struct WriteSlice {
    int64_t first, end;         /* records */
    int64_t at;                 /* byte offset in the file */
    int64_t bytes;              /* ASCII: bytes of the slice (first pass) */
    int ok;
};

struct ParallelWrite {
    const char* path;
    int64_t base;               /* offset of the data part in the file */
    int counting;
    int slices;
    WriteSlice slice[WRITE_SLICES_MAX];
    std::atomic<int> next;
    std::atomic<int> failed;
} parallel;

void WriteSlicesWork(void)
{
    unsigned char* block = nullptr;
    FILE* f = nullptr;
    const int64_t blockBytes = BlockBytes();
    for (;;) {
        const int s = parallel.next.fetch_add(1);
        if (s >= parallel.slices)
            break;
        WriteSlice& slice = parallel.slice[s];
        if (parallel.counting) {
            int64_t bytes = 0;
            for (int64_t k = slice.first; k < slice.end; k++)
                bytes += AsciiRecordBytes(k);
            slice.bytes = bytes;
            slice.ok = 1;
            continue;
        }
        if (!block)
            block = static_cast<unsigned char*>(PlatformAllocate(static_cast<size_t>(blockBytes)));
        if (!f)
            f = PlatformOpenTemporary(parallel.path, "r+b");
        slice.ok = block && f && PlatformSeekFile(f, parallel.base + slice.at) &&
                   WriteRecords(f, slice.first, slice.end, block, blockBytes);
        if (!slice.ok)
            parallel.failed.store(1);
    }
    if (f && std::fclose(f) != 0)
        parallel.failed.store(1);
    PlatformRelease(block);
}

int WriteThreads(int64_t bytes)
{
    if (bytes < comtradeWriteParallelBytes)
        return 1;
    unsigned cores = std::thread::hardware_concurrency();
    int threads = cores ? static_cast<int>(cores) : 1;
    return threads < WRITE_WORKERS_MAX ? threads : WRITE_WORKERS_MAX;
}

/* The byte count of the whole data part; for ASCII it counts every record
 * (on threads for a large recording, leaving the slices' offsets for
 * WriteData). */
int64_t DataBytes(void)
{
    if (data.fileType != COMTRADE_ASCII)
        return data.recordBytes * data.n;
    const int64_t estimate = data.n * (12 + 4 * static_cast<int64_t>(data.analog));
    const int threads = WriteThreads(estimate);
    parallel.slices = 0;
    if (threads <= 1 || data.n < WRITE_SLICES_MAX) {
        int64_t bytes = 0;
        for (int64_t k = 0; k < data.n; k++)
            bytes += AsciiRecordBytes(k);
        return bytes;
    }
    const int slices = 4 * threads < WRITE_SLICES_MAX ? 4 * threads : WRITE_SLICES_MAX;
    const int64_t per = (data.n + slices - 1) / slices;
    for (int64_t k = 0; k < data.n; k += per) {
        WriteSlice& s = parallel.slice[parallel.slices++];
        s.first = k;
        s.end = k + per < data.n ? k + per : data.n;
    }
    parallel.counting = 1;
    parallel.next.store(0);
    RunOnThreads(WriteSlicesWork, threads, 65536);
    parallel.counting = 0;
    int64_t at = 0;
    for (int i = 0; i < parallel.slices; i++) {
        parallel.slice[i].at = at;
        at += parallel.slice[i].bytes;
    }
    return at;
}

/* Writes the data part (bytes long, DataBytes) into f at its position
 * (base), the file being path. The stream is flushed first when threads
 * write beside it. Returns 1 on success. */
int WriteData(FILE* f, const char* path, int64_t base, int64_t bytes)
{
    const int threads = WriteThreads(bytes);
    const int alone = data.fileType == COMTRADE_ASCII ? parallel.slices == 0
                                                      : threads <= 1 || data.n < WRITE_SLICES_MAX;
    if (alone) {
        const int64_t blockBytes = BlockBytes();
        unsigned char* block = static_cast<unsigned char*>(PlatformAllocate(static_cast<size_t>(blockBytes)));
        if (!block) {
            SetWriteReason(_("no memory for a block of %lld bytes"), static_cast<long long>(blockBytes));
            return 0;
        }
        const int ok = WriteRecords(f, 0, data.n, block, blockBytes);
        PlatformRelease(block);
        if (!ok)
            SetWriteReason(_("cannot write %s: %s"), path, SystemReason());
        return ok;
    }

    /* The file is made its full length first, so that every stream writes
     * inside it. */
    if (data.fileType != COMTRADE_ASCII) {
        const int slices = 4 * threads < WRITE_SLICES_MAX ? 4 * threads : WRITE_SLICES_MAX;
        const int64_t per = (data.n + slices - 1) / slices;
        parallel.slices = 0;
        for (int64_t k = 0; k < data.n; k += per) {
            WriteSlice& s = parallel.slice[parallel.slices++];
            s.first = k;
            s.end = k + per < data.n ? k + per : data.n;
            s.at = k * data.recordBytes;
        }
    }
    if (bytes > 0 && (!PlatformSeekFile(f, base + bytes - 1) || std::fputc(0, f) == EOF || std::fflush(f) != 0)) {
        SetWriteReason(_("cannot write %s: %s"), path, SystemReason());
        return 0;
    }
    parallel.path = path;
    parallel.base = base;
    parallel.counting = 0;
    parallel.failed.store(0);
    parallel.next.store(0);
    RunOnThreads(WriteSlicesWork, threads, 65536);
    for (int i = 0; i < parallel.slices; i++)
        if (!parallel.slice[i].ok)
            parallel.failed.store(1);
    if (parallel.failed.load()) {
        SetWriteReason(_("cannot write %s: %s"), path, SystemReason());
        return 0;
    }
    return PlatformSeekFile(f, base + bytes);
}

/* ===========================================================================
 * The configuration
 * ========================================================================= */

/* Where configuration lines go: a file, or a comparison with bytes. */
struct LineSink {
    FILE* file;                 /* null: compare */
    const unsigned char* bytes;
    size_t size, at;
};

/* Writes one line (the text and CR LF), or compares it with the bytes at
 * the sink's place; returns 1 on success (or while they agree). */
int PutSinkLine(LineSink* sink, const char* text)
{
    if (sink->file)
        return std::fputs(text, sink->file) >= 0 && std::fputs("\r\n", sink->file) >= 0;
    const size_t n = std::strlen(text);
    if (sink->size - sink->at < n + 2 || std::memcmp(sink->bytes + sink->at, text, n) != 0 ||
        sink->bytes[sink->at + n] != '\r' || sink->bytes[sink->at + n + 1] != '\n')
        return 0;
    sink->at += n + 2;
    return 1;
}

int PutLine(FILE* f, const char* text)
{
    LineSink sink = {f, nullptr, 0, 0};
    return PutSinkLine(&sink, text);
}

/* Writes the .cfg text of the recording to the sink. */
int PutConfiguration(LineSink* f, const ComtradeOutput* out, const char* rate)
{
    char line[5 * COMTRADE_FIELD_SIZE + 96];
    int ok = 1;
    std::snprintf(line, sizeof line, "%s,%s,%d", out->station, out->device, out->revision);
    ok = ok && PutSinkLine(f, line);
    std::snprintf(line, sizeof line, "%d,%dA,%dD", static_cast<int>(data.analog + data.status),
                  static_cast<int>(data.analog), static_cast<int>(data.status));
    ok = ok && PutSinkLine(f, line);
    for (int32_t i = 0; i < data.analog + data.status && ok; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "ch%d", static_cast<int>(i + 1));
        const char* id = out->names && out->names[i] ? out->names[i] : name;
        const char* ph = out->phases && out->phases[i] ? out->phases[i] : "";
        const char* ccbm = out->circuits && out->circuits[i] ? out->circuits[i] : "";
        if (i < data.analog) {
            const char* unit = out->units && out->units[i] ? out->units[i] : "mV";
            const ChannelPlan& c = data.plan[i];
            char primary[40] = "1", secondary[40] = "1";
            char ps = 'P';
            if (out->sides) {
                ComtradeRealText(out->sides[i].primary, primary, sizeof primary);
                ComtradeRealText(out->sides[i].secondary, secondary, sizeof secondary);
                ps = out->sides[i].ps == 'S' ? 'S' : 'P';
            }
            std::snprintf(line, sizeof line, "%d,%s,%s,%s,%s,1,%d,0,%d,%d,%s,%s,%c", static_cast<int>(i + 1), id, ph,
                          ccbm, unit, static_cast<int>(-c.offset), static_cast<int>(c.least),
                          static_cast<int>(c.largest), primary, secondary, ps);
        } else {
            const int y = out->normalStates && out->normalStates[i - data.analog] ? 1 : 0;
            std::snprintf(line, sizeof line, "%d,%s,%s,%s,%d", static_cast<int>(i + 1 - data.analog), id, ph, ccbm, y);
        }
        ok = PutSinkLine(f, line);
    }
    ok = ok && PutSinkLine(f, "50") && PutSinkLine(f, "1");
    std::snprintf(line, sizeof line, "%s,%lld", rate, static_cast<long long>(data.n));
    ok = ok && PutSinkLine(f, line) && PutSinkLine(f, out->firstTime) && PutSinkLine(f, out->triggerTime) &&
         PutSinkLine(f, ComtradeTypeName(out->fileType));
    std::snprintf(line, sizeof line, "%.0f", data.timemult);
    ok = ok && PutSinkLine(f, line);
    if (out->revision == 2013) {
        std::snprintf(line, sizeof line, "%s,%s", out->timeCode[0] ? out->timeCode : "0",
                      out->localCode[0] ? out->localCode : "0");
        ok = ok && PutSinkLine(f, line);
        std::snprintf(line, sizeof line, "%s,%d", out->tmqCode[0] ? out->tmqCode : "F", out->leapsec);
        ok = ok && PutSinkLine(f, line);
    }
    return ok;
}

int WriteConfiguration(FILE* f, const ComtradeOutput* out, const char* rate)
{
    LineSink sink = {f, nullptr, 0, 0};
    return PutConfiguration(&sink, out, rate);
}

/* The least and largest of s[0..n) (0 and 0 when n is 0). */
void SampleRange(const int16_t* s, int64_t n, int16_t* least, int16_t* largest)
{
    int16_t lo = n > 0 ? s[0] : 0, hi = lo;
    int64_t k = 0;
#if defined(__SSE2__)
    if (n >= 8) {
        __m128i vl = _mm_set1_epi16(lo), vh = vl;
        for (; k + 8 <= n; k += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
            vl = _mm_min_epi16(vl, x);
            vh = _mm_max_epi16(vh, x);
        }
        int16_t l[8], h[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l), vl);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h), vh);
        for (int j = 0; j < 8; j++) {
            lo = l[j] < lo ? l[j] : lo;
            hi = h[j] > hi ? h[j] : hi;
        }
    }
#endif
    for (; k < n; k++) {
        lo = s[k] < lo ? s[k] : lo;
        hi = s[k] > hi ? s[k] : hi;
    }
    *least = lo;
    *largest = hi;
}

/* The least and largest of the samples that are not missing (0 and 0
 * when none is), for a channel with missing samples. */
void KeptRange(const int16_t* s, const uint8_t* missing, int64_t n, int16_t* least, int16_t* largest)
{
    int64_t k = 0;
    while (k < n && !missing[k])
        k++;
    if (k == n)
        return;   /* nothing missing: SampleRange's figures stand */
    int16_t lo = 0, hi = 0;
    int any = 0;
    for (k = 0; k < n; k++) {
        if (missing[k])
            continue;
        lo = !any || s[k] < lo ? s[k] : lo;
        hi = !any || s[k] > hi ? s[k] : hi;
        any = 1;
    }
    *least = lo;
    *largest = hi;
}

/* Sets up data from recording and out; 0 (with the reason) when the
 * channel plans cannot be allocated. */
int PlanData(const ComtradeOutput* out)
{
    data.samples = out->samples;
    data.missing = out->missing;
    data.normal = out->normalStates;
    data.n = out->samplesPerChannel;
    data.status = out->statusChannels;
    data.analog = out->channels - out->statusChannels;
    data.statusWords = (data.status + 15) / 16;
    data.fileType = out->fileType;
    data.step = static_cast<double>(out->fStep);
    data.valueBytes = out->fileType == COMTRADE_BINARY ? 2 : 4;
    data.recordBytes = 8 + static_cast<int64_t>(data.valueBytes) * data.analog + 2 * static_cast<int64_t>(data.statusWords);
    /* Time stamps are 32-bit: a long recording counts them in tens,
     * hundreds, ... of microseconds. */
    data.timemult = 1.0;
    const double last = data.n > 0 ? static_cast<double>(data.n - 1) * data.step : 0.0;
    while (last / data.timemult + 0.5 >= 4294967295.0)
        data.timemult *= 10.0;
    data.plan = static_cast<ChannelPlan*>(PlatformAllocate(sizeof(ChannelPlan) * (data.analog > 0 ? data.analog : 1)));
    if (!data.plan) {
        SetWriteReason(_("no memory for the plans of %d channels"), static_cast<int>(data.analog));
        return 0;
    }
    for (int32_t i = 0; i < data.analog; i++) {
        int16_t least, largest;
        SampleRange(data.samples + static_cast<int64_t>(i) * data.n, data.n, &least, &largest);
        if (data.missing)
            KeptRange(data.samples + static_cast<int64_t>(i) * data.n, data.missing + static_cast<int64_t>(i) * data.n,
                      data.n, &least, &largest);
        ChannelPlan& c = data.plan[i];
        c.offset = out->fileType == COMTRADE_BINARY && least == -32768 ? 1 : 0;
        c.least = least + c.offset;
        c.largest = largest + c.offset;
        if (c.offset && largest == 32767) {
            SetWriteReason(_("channel %d holds both -32768 and 32767, which BINARY cannot keep exactly "
                           "(its -32768 marks a missing value): write it as ascii, or in 2013 as "
                           "binary32 or float32"),
                           static_cast<int>(i + 1));
            PlatformRelease(data.plan);
            data.plan = nullptr;
            return 0;
        }
    }
    return 1;
}

/* The checks of ComtradeWriteFits that need no pass over the samples. */
int OutputUsable(const ComtradeOutput* out)
{
    comtradeWriteReason[0] = '\0';
    comtradeWriteRefused = 1;
    if (out->revision != 1999 && out->revision != 2013) {
        SetWriteReason(_("revision %d: it must be 1999 or 2013"), out->revision);
        return 0;
    }
    if (!ComtradeTypeName(out->fileType)) {
        SetWriteReason(_("unknown file type %d"), out->fileType);
        return 0;
    }
    if (out->revision == 1999 && (out->fileType == COMTRADE_BINARY32 || out->fileType == COMTRADE_FLOAT32)) {
        SetWriteReason(_("the file type %s needs revision 2013"), ComtradeTypeName(out->fileType));
        return 0;
    }
    if (!out->samples || out->channels <= 0 || out->samplesPerChannel < 0 || out->statusChannels < 0 ||
        out->statusChannels > out->channels) {
        SetWriteReason(_("no samples to write"));
        return 0;
    }
    char rate[COMTRADE_RATE_SIZE];
    if (!ComtradeRateText(out->fStep, rate, sizeof rate)) {
        SetWriteReason(_("the sample step is not a finite number above 0"));
        return 0;
    }
    return 1;
}

/* Writes the whole of one output file, part (PART_CFG, PART_DAT or
 * PART_CFF), beside path (w: path.tmp, common/files.h), checked to its
 * last byte and closed, not yet in its place; removes it on failure. */
int WriteOneFile(const ComtradeOutput* out, const char* path, WriteBeside* w, int part, const char* rate)
{
    if (!WriteBesideOpen(w, path, part == PART_DAT ? "wb" : "w+b")) {
        SetWriteReason(_("cannot create %s: %s"), w->temp, WriteFileReason());
        return 0;
    }
    FILE* f = w->file;
    const char* temp = w->temp;
    errno = 0;
    int ok = 1;
    if (part != PART_DAT) {
        if (part == PART_CFF)
            ok = PutLine(f, "--- file type: CFG ---");
        ok = ok && WriteConfiguration(f, out, rate);
        if (!ok)
            SetWriteReason(_("cannot write %s: %s"), temp, SystemReason());
    }
    if (ok && part != PART_CFG) {
        const int64_t bytes = DataBytes();
        if (part == PART_CFF) {
            char line[96];
            std::snprintf(line, sizeof line, "--- file type: DAT %s: %lld ---", ComtradeTypeName(out->fileType),
                          static_cast<long long>(bytes));
            ok = PutLine(f, "--- file type: INF ---") && PutLine(f, "--- file type: HDR ---") && PutLine(f, line) &&
                 std::fflush(f) == 0;
            if (!ok)
                SetWriteReason(_("cannot write %s: %s"), temp, SystemReason());
        }
        if (ok) {
#if defined(_WIN32)
            const int64_t base = _ftelli64(f);
#else
            const int64_t base = static_cast<int64_t>(ftello(f));
#endif
            ok = base >= 0 && WriteData(f, temp, base, bytes);
            if (!ok && !comtradeWriteReason[0])
                SetWriteReason(_("cannot write %s: %s"), temp, SystemReason());
        }
    }
    /* Where the stream ends is the file's size, checked after the close:
     * every byte written is in the file (a system may report a write it
     * did not make). */
    int64_t size = -1;
    if (ok) {
        errno = 0;
#if defined(_WIN32)
        ok = std::fflush(f) == 0 && (size = _ftelli64(f)) >= 0;
#else
        ok = std::fflush(f) == 0 && (size = static_cast<int64_t>(ftello(f))) >= 0;
#endif
        if (!ok)
            SetWriteReason(_("cannot write %s: %s"), temp, SystemReason());
    }
    if (!WriteBesideClose(w, ok, size) && ok) {
        SetWriteReason(_("cannot write %s: %s"), temp, WriteFileReason());
        ok = 0;
    }
    return ok;
}

}  // namespace

/* ===========================================================================
 * The interface
 * ========================================================================= */

void ComtradeOutputDefaults(ComtradeOutput* out)
{
    std::memset(out, 0, sizeof *out);
    out->revision = 1999;
    out->fileType = COMTRADE_BINARY;
    CopyText(out->station, sizeof out->station, "telvbench");
    CopyText(out->firstTime, sizeof out->firstTime, "01/01/1970,00:00:00.000000");
    CopyText(out->triggerTime, sizeof out->triggerTime, "01/01/1970,00:00:00.000000");
}

const char* ComtradeTypeName(int fileType)
{
    switch (fileType) {
    case COMTRADE_ASCII: return "ASCII";
    case COMTRADE_BINARY: return "BINARY";
    case COMTRADE_BINARY32: return "BINARY32";
    case COMTRADE_FLOAT32: return "FLOAT32";
    default: return nullptr;
    }
}

char* ComtradeFieldText(char* out, size_t size, const char* text, int ascii)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    size_t used = 0;
    int characters = 0;
    while (*p && characters < 64) {
        /* One character: a byte below 0x80, or a whole UTF-8 sequence. */
        size_t length = 1;
        if (*p >= 0x80) {
            length = (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 0;
            for (size_t i = 1; i < length; i++)
                if ((p[i] & 0xC0) != 0x80)
                    length = 0;
            /* Overlong forms and the surrogates are broken sequences too. */
            if (length == 2 && *p < 0xC2)
                length = 0;
            if (length == 3 && ((*p == 0xE0 && p[1] < 0xA0) || (*p == 0xED && p[1] >= 0xA0)))
                length = 0;
            if (length == 4 && ((*p == 0xF0 && p[1] < 0x90) || (*p == 0xF4 && p[1] >= 0x90) || *p > 0xF4))
                length = 0;
        }
        const int plain = length == 1 && *p >= 0x20 && *p != 0x7F && *p != ',';
        const size_t put = plain || (length > 1 && !ascii) ? length : 1;
        if (used + put + 1 > size)
            break;
        if (plain || (length > 1 && !ascii))
            std::memcpy(out + used, p, put);
        else
            out[used] = '_';
        used += put;
        p += length ? length : 1;
        characters++;
    }
    if (size)
        out[used] = '\0';
    return out;
}

void ComtradeBenchNames(uint32_t formatBits, int32_t channels, char* texts, const char** names)
{
    static const char* const roleNames[6] = {"ozz", "ovz1", "ovz2", "ovz31", "ovz4", "okno"};
    for (int32_t i = 0; i < channels; i++) {
        char* text = texts + 16 * static_cast<int64_t>(i);
        std::snprintf(text, 16, "ch%d", static_cast<int>(i + 1));
        names[i] = text;
    }
    int32_t roles[6];
    if (TimingChannelMap(formatBits, channels, roles))
        for (int r = 0; r < 6; r++)
            if (roles[r] >= 0 && roles[r] < channels)
                names[roles[r]] = roleNames[r];
}

char* ComtradeRealText(double value, char* out, size_t size)
{
    if (std::isfinite(value) && std::fabs(value) < 1e15) {
        for (int decimals = 0; decimals <= 15; decimals++) {
            std::snprintf(out, size, "%.*f", decimals, value);
            if (std::strtod(out, nullptr) == value)
                return out;
        }
    }
    std::snprintf(out, size, "%.17g", value);
    return out;
}

float ComtradeStepOfRate(double rate)
{
    return static_cast<float>(1000000.0 / rate);
}

int ComtradeRateText(float fStep, char* out, size_t size)
{
    const double step = static_cast<double>(fStep);
    if (!(step > 0.0) || std::isinf(step))
        return 0;
    const double rate = 1000000.0 / step;
    for (int decimals = 0; decimals <= 9; decimals++) {
        std::snprintf(out, size, "%.*f", decimals, rate);
        if (ComtradeStepOfRate(std::strtod(out, nullptr)) == fStep)
            return 1;
    }
    return 1;   /* nine decimals: the nearest the field can come */
}

int ComtradeWriteFits(const ComtradeOutput* out)
{
    if (!OutputUsable(out) || !PlanData(out))
        return 0;
    PlatformRelease(data.plan);
    data.plan = nullptr;
    return 1;
}

int ComtradeConfigurationIs(const ComtradeOutput* out, const unsigned char* bytes, size_t size, int cff)
{
    if (!OutputUsable(out))
        return 0;
    char rate[COMTRADE_RATE_SIZE];
    ComtradeRateText(out->fStep, rate, sizeof rate);
    if (!PlanData(out))
        return 0;
    LineSink sink = {nullptr, bytes, size, 0};
    int same = (!cff || PutSinkLine(&sink, "--- file type: CFG ---")) && PutConfiguration(&sink, out, rate);
    if (same && cff) {
        static const char marker[] = "--- file type: INF ---\r\n--- file type: HDR ---\r\n--- file type: DAT ";
        same = size - sink.at >= sizeof marker - 1 && std::memcmp(bytes + sink.at, marker, sizeof marker - 1) == 0;
    } else if (same) {
        same = sink.at == size;
    }
    PlatformRelease(data.plan);
    data.plan = nullptr;
    return same;
}

int WriteComtrade(const ComtradeOutput* out, const char* cfgPath, const char* datPath)
{
    if (!OutputUsable(out))
        return 0;
    if (!datPath && out->revision != 2013) {
        SetWriteReason(_("a .cff file needs revision 2013"));
        return 0;
    }
    char rate[COMTRADE_RATE_SIZE];
    ComtradeRateText(out->fStep, rate, sizeof rate);
    if (!PlanData(out))
        return 0;
    comtradeWriteRefused = 0;

    /* Each file beside its place, both written before either is put in
     * place (common/files.h: NAME.tmp, removed on failure or Ctrl-C). */
    const size_t most = PATH_TEXT_SIZE + 3;   /* the name and ".tmp" within PATH_TEXT_SIZE + 8 bytes */
    int ok = std::strlen(cfgPath) <= most && (!datPath || std::strlen(datPath) <= most);
    if (!ok)
        SetWriteReason(_("output path too long"));
    WriteBeside cfg, dat;
    if (ok && datPath) {
        ok = WriteOneFile(out, datPath, &dat, PART_DAT, rate);
        if (ok && !WriteOneFile(out, cfgPath, &cfg, PART_CFG, rate)) {
            WriteBesideDrop(&dat);
            ok = 0;
        }
        if (ok && !WriteBesidePlace(&dat, datPath)) {
            SetWriteReason(_("cannot put %s in place: %s"), datPath, WriteFileReason());
            WriteBesideDrop(&cfg);
            ok = 0;
        }
        if (ok && !WriteBesidePlace(&cfg, cfgPath)) {
            SetWriteReason(_("cannot put %s in place: %s"), cfgPath, WriteFileReason());
            std::remove(datPath);
            ok = 0;
        }
    } else if (ok) {
        ok = WriteOneFile(out, cfgPath, &cfg, PART_CFF, rate);
        if (ok && !WriteBesidePlace(&cfg, cfgPath)) {
            SetWriteReason(_("cannot put %s in place: %s"), cfgPath, WriteFileReason());
            ok = 0;
        }
    }
    PlatformRelease(data.plan);
    data.plan = nullptr;
    if (ok)
        comtradeWriteReason[0] = '\0';
    return ok;
}
