/* bench_data.cpp: the data region of a bench recording (.DAT, .783,
 * .TXT): its measure against the header, the conversion of raw 16-bit
 * values, and its read block by block - on several threads, over the block
 * reader, for a large region. */
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/bytes.h"
#include "common/run_state.h"
#include "common/status.h"
#include "common/translated.h"
#include "platform/platform.h"
#include "recording/blocks.h"
#include "recording/recording.h"
#include "recording/recording_parts.h"

using namespace recording_bench;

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
    SetReason(_("the header asks for %lld samples (channels %d x samplesPerChannel %d); its %lld bytes of data "
              "hold at most %lld"),
              static_cast<long long>(asked), static_cast<int>(recording.channels),
              static_cast<int>(recording.samplesPerChannel), static_cast<long long>(region),
              static_cast<long long>(held));
    return 0;
}

/* ===========================================================================
 * Converting
 * ========================================================================= */

namespace {

/* One block of converted raw values (READ_BLOCK_SIZE bytes of data). */
int16_t convertedBlock[READ_BLOCK_SIZE / 2];


/* The bytes of binary data read at a time: whole frames, at least one,
 * about READ_BLOCK_SIZE. */
int64_t FrameBlock(void)
{
    if (recording.channels <= 0)
        return READ_BLOCK_SIZE;
    const int64_t frame = 2 * static_cast<int64_t>(recording.channels);
    return BlockUnits(frame, READ_BLOCK_SIZE, INT64_MAX, INT64_MAX) * frame;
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

enum { READ_SLICES_MAX = 64 };

struct ReadWorker {
    BlockSource source;         /* the worker's own stream of the data region */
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
    ReadWorker worker[BLOCK_THREADS_MAX];
} parallel;

/* Reads bytes of slice s's region from offset at into the worker's block;
 * returns the count read. */
size_t ReadAt(ReadWorker* w, int64_t at, size_t bytes)
{
    return BlockSourceRead(&w->source, at, w->block, bytes);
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

/* Slice s of the pass, by the worker's stream and buffers. */
void ReadSliceUnit(int worker, int64_t s)
{
    ReadOneSlice(&parallel.worker[worker], &parallel.slice[s]);
}

/* Runs one pass over the slices on workers threads (the calling thread
 * being one of them) and waits for its end. */
void RunSlices(int workers)
{
    RunBlockPass(parallel.slices, workers, ReadSliceUnit, nullptr);
}

/* The number of threads for a data region of size bytes: 1 (a read on
 * this thread alone) below recordingParallelBytes or without the path. */
int ReadThreads(int64_t size)
{
    if (!openPath[0])
        return 1;
    return BlockThreads(size);
}

/* Releases the workers' streams and buffers. */
void ReleaseWorkers(int workers)
{
    for (int i = 0; i < workers; i++) {
        ReadWorker& w = parallel.worker[i];
        BlockSourceClose(&w.source);
        PlatformRelease(w.block);
        PlatformRelease(w.scratch);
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
        const int opened = BlockSourceOpen(&w.source, openPath, nullptr, recording.dataOffset, size);
        w.block = static_cast<unsigned char*>(PlatformAllocate(READ_BLOCK_SIZE));
        w.scratch = static_cast<int16_t*>(PlatformAllocate(READ_BLOCK_SIZE));
        ok = ok && opened && w.block && w.scratch;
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

namespace recording_bench {

int ReadBenchData(int text)
{
    FILE* f = recording.recordingFile;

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
    BlockSource source = {f, nullptr, recording.dataOffset, size};   /* the recording's own stream */
    int64_t got = 0;
    while (got < size) {
        const int64_t left = size - got;
        const size_t want = static_cast<size_t>(left < block ? left : block);
        const size_t n = BlockSourceRead(&source, got, recording.rawData, want);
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

}  // namespace recording_bench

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
