/* comtrade_data.cpp: the COMTRADE data - ASCII, BINARY, BINARY32 and
 * FLOAT32 records - measured (how many whole records they hold) and
 * decoded block by block, on several threads, over the block reader. */
#include "common/translated.h"
#include "recording/comtrade.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/bytes.h"
#include "common/text.h"
#include "platform/platform.h"
#include "recording/blocks.h"
#include "recording/comtrade_parts.h"
#include "recording/recording.h"

namespace recording_comtrade {

/* ===========================================================================
 * The data: where they are, and how many records they hold
 * ========================================================================= */

/* A source over the file's data (its own stream when on a file). */
int SourceOpen(const ComtradeFile* file, BlockSource* s)
{
    return BlockSourceOpen(s, file->dataPath, file->memoryData, file->data.offset, file->data.bytes);
}

int64_t AnalogBytes(int fileType)
{
    return fileType == COMTRADE_BINARY ? 2 : 4;
}

/* The longest ASCII record line read whole: a long number for every field.
 * The rest of a longer line is not read (its last values read as
 * missing). */
int64_t LineCap(const ComtradeConfig& c)
{
    return 64 + 48 * (2 + static_cast<int64_t>(c.analogCount) + c.statusCount);
}

/* The lines of an ASCII source, one after another, each whole in memory
 * (up to the line cap). */
struct LineReader {
    BlockSource* source;
    unsigned char* buffer;
    int64_t capacity;
    int64_t cap;              /* a line's bytes kept at most */
    int64_t bufferAt;         /* the data offset of buffer[0] */
    int64_t begin, fill;      /* unread bytes: buffer[begin..fill) */
    int eof;
    int skipping;             /* inside the rest of a line longer than cap */
    int cut;                  /* the line taken last was cut at cap */
};

int LineReaderOpen(LineReader* r, BlockSource* s, int64_t cap, int64_t at)
{
    r->source = s;
    r->cap = cap;
    /* Small data take a buffer of their size (whole, so that no line
     * outruns it). */
    r->capacity = cap + LINE_BLOCK_BYTES;
    if (r->capacity > s->bytes + 1)
        r->capacity = s->bytes + 1;
    r->buffer = static_cast<unsigned char*>(PlatformAllocate(static_cast<size_t>(r->capacity)));
    r->bufferAt = at;
    r->begin = r->fill = 0;
    r->eof = 0;
    r->skipping = 0;
    return r->buffer != nullptr;
}

void LineReaderClose(LineReader* r)
{
    PlatformRelease(r->buffer);
    r->buffer = nullptr;
}

/* Refills the buffer after its unread bytes; 0 at the end of the data. */
int LineReaderMore(LineReader* r)
{
    if (r->eof)
        return 0;
    if (r->begin > 0) {
        std::memmove(r->buffer, r->buffer + r->begin, static_cast<size_t>(r->fill - r->begin));
        r->bufferAt += r->begin;
        r->fill -= r->begin;
        r->begin = 0;
    }
    const size_t want = static_cast<size_t>(r->capacity - r->fill);
    const size_t n = BlockSourceRead(r->source, r->bufferAt + r->fill, r->buffer + r->fill, want);
    r->fill += static_cast<int64_t>(n);
    if (n < want)
        r->eof = 1;
    return n > 0;
}

/* The next line: *line and *length (its end of line not included, at most
 * cap bytes: the rest of a longer line is skipped), *at its offset in the
 * data, *ended 1 unless the data ended inside it. The line's bytes stay
 * valid until the next call. Returns 0 when no bytes are left. */
int NextDataLine(LineReader* r, const unsigned char** line, int64_t* length, int64_t* at, int* ended)
{
    while (r->skipping) {
        const void* feed = std::memchr(r->buffer + r->begin, '\n', static_cast<size_t>(r->fill - r->begin));
        if (feed) {
            r->begin = static_cast<const unsigned char*>(feed) - r->buffer + 1;
            r->skipping = 0;
            break;
        }
        r->begin = r->fill;
        if (!LineReaderMore(r)) {
            r->skipping = 0;
            return 0;
        }
    }
    for (;;) {
        const int64_t left = r->fill - r->begin;
        const unsigned char* start = r->buffer + r->begin;
        const void* feed = left > 0 ? std::memchr(start, '\n', static_cast<size_t>(left)) : nullptr;
        if (feed || left > r->cap || (r->eof && left > 0)) {
            const int64_t len = feed ? static_cast<const unsigned char*>(feed) - start : left > r->cap ? r->cap : left;
            *at = r->bufferAt + r->begin;
            *line = start;
            *ended = feed != nullptr || left > r->cap;
            *length = len > 0 && start[len - 1] == '\r' ? len - 1 : len;
            r->cut = !feed && left > r->cap;
            if (feed) {
                r->begin += len + 1;
            } else {
                r->skipping = left > r->cap;
                r->begin = r->fill;
            }
            return 1;
        }
        if (!LineReaderMore(r) && r->fill - r->begin == 0)
            return 0;
    }
}

/* 1 when the line holds something besides blanks. */
int LineHasRecord(const unsigned char* line, int64_t length)
{
    for (int64_t i = 0; i < length; i++)
        if (!IsBlank(line[i]) && line[i] != '\r')
            return 1;
    return 0;
}

/* Counts the ASCII records (lines with something besides blanks; a last
 * line without a line feed only when it holds every field) and builds the
 * slice index. */
int MeasureAscii(ComtradeFile* file)
{
    BlockSource s;
    if (!SourceOpen(file, &s)) {
        SetReasonOf(file, _("cannot open the data again to count their lines"));
        return 0;
    }
    /* Slice s holds the records whose lines begin in [s x sliceBytes,
     * (s + 1) x sliceBytes). */
    file->sliceBytes = file->data.bytes / SLICES_MAX + 1;
    if (file->sliceBytes < SLICE_BYTES_MIN)
        file->sliceBytes = SLICE_BYTES_MIN;
    file->slices = static_cast<int32_t>((file->data.bytes + file->sliceBytes - 1) / file->sliceBytes);
    file->sliceFirstRecord = static_cast<int64_t*>(PlatformAllocate(sizeof(int64_t) * 2 * (file->slices + 1)));
    int64_t* first = file->sliceFirstRecord;
    int64_t* firstLine = first + file->slices + 1;   /* the number (from 1) of the first line begun in each slice */
    if (!first) {
        BlockSourceClose(&s);
        SetReasonOf(file, _("not enough memory to index the data's lines"));
        return 0;
    }
    for (int32_t i = 0; i <= file->slices; i++)
        first[i] = firstLine[i] = -1;
    LineReader r;
    if (!LineReaderOpen(&r, &s, LineCap(file->cfg), 0)) {
        BlockSourceClose(&s);
        SetReasonOf(file, _("not enough memory to read the data's lines"));
        return 0;
    }
    const int64_t fieldsNeeded = 2 + static_cast<int64_t>(file->cfg.analogCount) + file->cfg.statusCount;
    int64_t records = 0, trailing = 0, lineNumber = 0;
    const unsigned char* line;
    int64_t length, at;
    int ended;
    while (NextDataLine(&r, &line, &length, &at, &ended)) {
        lineNumber++;
        if (at >= 0 && firstLine[at / file->sliceBytes] < 0)
            firstLine[at / file->sliceBytes] = lineNumber;
        if (!LineHasRecord(line, length))
            continue;
        if (!ended) {
            int64_t commas = 0;
            for (int64_t i = 0; i < length; i++)
                commas += line[i] == ',';
            if (commas + 1 < fieldsNeeded) {
                trailing = file->data.bytes - at;   /* a record cut short: not read */
                break;
            }
        }
        const int32_t slice = static_cast<int32_t>(at / file->sliceBytes);
        if (first[slice] < 0)
            first[slice] = records;
        if (records == 0)
            file->data.firstRecordAt = at;
        file->data.lastRecordAt = at;
        records++;
    }
    LineReaderClose(&r);
    BlockSourceClose(&s);
    /* A slice in which no record begins starts where the next one does. */
    first[file->slices] = records;
    firstLine[file->slices] = lineNumber + 1;
    for (int32_t i = file->slices - 1; i >= 0; i--) {
        if (first[i] < 0)
            first[i] = first[i + 1];
        if (firstLine[i] < 0)
            firstLine[i] = firstLine[i + 1];
    }
    file->data.records = records;
    file->data.trailingBytes = trailing;
    return 1;
}

/* ===========================================================================
 * Where the records lie: by their sample numbers, or (nrates 0) by their
 * time stamps
 * ========================================================================= */

namespace {

/* The sample number of the record whose line (ASCII) or record (binary)
 * begins at the data offset at; -1 when it is none (the read refuses it). */
int64_t NumberAt(const ComtradeFile* file, int64_t at)
{
    BlockSource s;
    if (!SourceOpen(file, &s))
        return -1;
    unsigned char text[40];
    const size_t n = BlockSourceRead(&s, at, text, file->cfg.fileType == COMTRADE_ASCII ? sizeof text : 4);
    BlockSourceClose(&s);
    if (file->cfg.fileType != COMTRADE_ASCII)
        return n == 4 ? static_cast<int64_t>(LoadU32LE(text)) : -1;
    size_t b = 0, e = 0;
    while (e < n && text[e] != ',' && text[e] != '\n' && text[e] != '\r')
        e++;
    while (b < e && IsBlank(text[b]))
        b++;
    while (e > b && IsBlank(text[e - 1]))
        e--;
    int64_t v;
    const char* t = reinterpret_cast<const char*>(text);
    return b < e && text[b] != '-' && text[b] != '+' && ParseIntegerRange(t + b, t + e, &v) ? v : -1;
}

/* The time stamps' pass (nrates 0), in the records' order: the first and
 * last stamp, the shortest step, then the mean of the steps of records
 * that follow one another (those below 1.5 shortest steps: a longer one
 * skips records). */
struct StampPass {
    int pass;                 /* 1: the shortest step; 2: the mean */
    int64_t records;          /* seen so far */
    int64_t first, previous;
    int64_t shortest;
    double sum;
    int64_t steps;
    int64_t faultRecord;      /* from 1; 0: none */
    int64_t faultStamp, faultPrevious;
};

void StampSink(const ComtradeBlock* b, void* context)
{
    StampPass* p = static_cast<StampPass*>(context);
    for (int32_t k = 0; k < b->count && !p->faultRecord; k++) {
        const int64_t t = b->timestamp[k];
        if (t < 0 || (p->records > 0 && t <= p->previous)) {
            p->faultRecord = p->records + 1;
            p->faultStamp = t;
            p->faultPrevious = p->previous;
            return;
        }
        if (p->records == 0) {
            p->first = t;
        } else {
            const int64_t step = t - p->previous;
            if (p->pass == 1 && (p->shortest == 0 || step < p->shortest))
                p->shortest = step;
            if (p->pass == 2 && 2 * step < 3 * p->shortest) {
                p->sum += static_cast<double>(step);
                p->steps++;
            }
        }
        p->previous = t;
        p->records++;
    }
}

/* nrates 0: the step from the time stamps, each record's position from
 * its stamp, the rate from the step. */
int PlaceByStamp(ComtradeFile* file)
{
    ComtradeData& d = file->data;
    StampPass p;
    std::memset(&p, 0, sizeof p);
    for (p.pass = 1; p.pass <= 2; p.pass++) {
        p.records = 0;
        if (!ComtradeReadBlocks(file, StampSink, &p, 1))
            return 0;
        if (p.faultRecord) {
            if (p.faultStamp < 0)
                SetReasonOf(file, _("record %lld has no time stamp: with nrates 0 the time stamps give the time"),
                            static_cast<long long>(p.faultRecord));
            else
                SetReasonOf(file, _("record %lld: time stamp %lld after %lld: with nrates 0 the time stamps give the "
                                  "time, and they must rise from record to record"),
                            static_cast<long long>(p.faultRecord), static_cast<long long>(p.faultStamp),
                            static_cast<long long>(p.faultPrevious));
            return 0;
        }
    }
    d.byStamp = 1;
    d.firstStamp = p.first;
    d.stampStep = p.steps ? p.sum / static_cast<double>(p.steps) : 1.0;
    d.samples = d.records > 1 ? ComtradeRecordPosition(file, 0, p.previous) + 1 : d.records;
    const double rate = 1000000.0 / (d.stampStep * file->cfg.timemult);
    if (!(rate > 0.0) || rate > 1e9) {
        SetReasonOf(file, _("nrates 0: the time stamps' step of %.9g us gives a rate of %.9g Hz, not above 0 and at most "
                          "1e9"), d.stampStep * file->cfg.timemult, rate);
        return 0;
    }
    if (d.records > 1)
        file->cfg.sampleRate = rate;
    return 1;
}

}  // namespace

int PlaceRecords(ComtradeFile* file)
{
    ComtradeData& d = file->data;
    d.samples = d.records;
    d.absent = 0;
    d.firstNumber = 1;
    d.byStamp = 0;
    if (d.records <= 0)
        return 1;
    if (file->cfg.nrates == 0 && !PlaceByStamp(file))
        return 0;
    if (!d.byStamp) {
        const int ascii = file->cfg.fileType == COMTRADE_ASCII;
        const int64_t first = NumberAt(file, ascii ? d.firstRecordAt : 0);
        const int64_t last = NumberAt(file, ascii ? d.lastRecordAt : (d.records - 1) * d.recordBytes);
        if (first < 0 || last < 0)
            return 1;   /* the read refuses the line */
        /* Numbers begin at 1 (a recorder counting from 0 is read so too);
         * a first number further on than gaps are read is a recorder that
         * numbers on from an earlier file: its first record is the first
         * sample. */
        d.firstNumber = first == 0 ? 0 : first - 1 > recordingMissingLimit ? first : 1;
        /* Numbers that repeat or go back make the span shorter than the
         * records: the read names the record. */
        if (last - d.firstNumber + 1 > d.records)
            d.samples = last - d.firstNumber + 1;
    }
    d.absent = d.samples - d.records;
    if (d.absent > recordingMissingLimit) {
        if (d.byStamp)
            SetReasonOf(file, _("the time stamps span %lld samples over %lld records: %lld absent, more than the %lld "
                              "read as gaps"), static_cast<long long>(d.samples), static_cast<long long>(d.records),
                        static_cast<long long>(d.absent), static_cast<long long>(recordingMissingLimit));
        else
            SetReasonOf(file, _("the sample numbers run to %lld over %lld records: %lld absent, more than the %lld read "
                              "as gaps"), static_cast<long long>(d.samples + d.firstNumber - 1),
                        static_cast<long long>(d.records), static_cast<long long>(d.absent),
                        static_cast<long long>(recordingMissingLimit));
        return 0;
    }
    return 1;
}

/* The data's measure: the record size, the whole records, what is left. */
int MeasureData(ComtradeFile* file)
{
    ComtradeConfig& c = file->cfg;
    ComtradeData& d = file->data;
    if (c.fileType == COMTRADE_ASCII) {
        d.recordBytes = 0;
        /* A ^Z after the last line (line ends and blanks may follow it) is
         * the end of the data. */
        BlockSource s;
        if (d.bytes > 0 && SourceOpen(file, &s)) {
            unsigned char tail[64];
            const int64_t from = d.bytes > int64_t{sizeof tail} ? d.bytes - int64_t{sizeof tail} : 0;
            const int64_t n = static_cast<int64_t>(BlockSourceRead(&s, from, tail, static_cast<size_t>(d.bytes - from)));
            BlockSourceClose(&s);
            int64_t k = n;
            while (k > 0 && (IsBlank(tail[k - 1]) || tail[k - 1] == '\r' || tail[k - 1] == '\n'))
                k--;
            if (k > 0 && tail[k - 1] == 0x1A)
                d.bytes = from + k - 1;
        }
        if (!MeasureAscii(file))
            return 0;
    } else {
        d.recordBytes = 8 + AnalogBytes(c.fileType) * c.analogCount + 2 * ((static_cast<int64_t>(c.statusCount) + 15) / 16);
        d.records = d.bytes / d.recordBytes;
        d.trailingBytes = d.bytes % d.recordBytes;
    }
    /* A few records short is a recorder that stopped early, read and said;
     * a claim far beyond the data is not a recording of them. */
    if (c.endsamp - d.records > recordingMissingLimit) {
        SetReasonOf(file, _(".cfg line %d, field 2 (endsamp): %lld samples claimed, but the data hold %lld whole records"),
                    static_cast<int>(c.endsampLine), static_cast<long long>(c.endsamp),
                    static_cast<long long>(d.records));
        return 0;
    }
    if (!PlaceRecords(file))
        return 0;
    d.endsampDiffers = d.samples != c.endsamp;
    return 1;
}
}  // namespace recording_comtrade

using namespace recording_comtrade;


/* ===========================================================================
 * Reading the values
 *
 * The data are cut into units - a run of whole binary records, or an
 * ASCII slice (the records whose lines begin in it) - and the threads
 * take the units one by one, each through its own stream of the data, and
 * decode a block of records at a time into their own arrays. The blocks
 * are the same whatever the number of threads.
 * ========================================================================= */

namespace {

/* Why an ASCII record line was refused (the first such line a decoder met). */
struct AsciiFault {
    int64_t line;             /* its number in the data, from 1; 0: none */
    int32_t field;            /* from 1; 0 for the line as a whole */
    int32_t fields;           /* the line's field count, for a count refusal */
    int kind;                 /* AsciiFaultKind */
    char text[24];            /* the field as written (cut) */
};

enum AsciiFaultKind {
    FAULT_FIELD_COUNT = 1,
    FAULT_TOO_LONG,
    FAULT_NOT_SAMPLE_NUMBER,
    FAULT_NOT_TIME_STAMP,
    FAULT_NOT_NUMBER,
    FAULT_NOT_STATE,
};

struct Decoder {
    BlockSource source;
    AsciiFault fault;         /* ASCII: the first malformed line this decoder met */
    unsigned char* raw;       /* binary: perBlock records */
    double* analog;           /* perBlock x analogCount */
    uint8_t* status;          /* perBlock x statusCount */
    int64_t* sampleNumber;    /* perBlock */
    int64_t* timestamp;       /* perBlock */
    LineReader lines;         /* ASCII */
};

struct ReadJob {
    ComtradeFile* file;
    ComtradeBlockSink sink;
    void* context;
    int32_t perBlock;         /* records of a full block */
    int64_t units;
    std::atomic<int> failed;
    std::atomic<int64_t> refusedUnit; /* the first unit with a malformed ASCII line (INT64_MAX: none) */
    Decoder worker[BLOCK_THREADS_MAX];
} job;

/* An ASCII field [p, end), blanks around it ignored: returns 0 when it is
 * empty, 1 with *out when it is a number, -1 when it is something else. */
int AsciiField(const unsigned char* p, const unsigned char* end, double* out)
{
    while (p < end && IsBlank(*p))
        p++;
    while (end > p && (IsBlank(end[-1]) || end[-1] == '\r'))
        end--;
    if (p == end)
        return 0;
    /* The common case: a short integer. */
    const unsigned char* q = p;
    int negative = 0;
    if (*q == '-' || *q == '+')
        negative = *q++ == '-';
    if (q < end && end - q <= 15) {
        int64_t v = 0;
        const unsigned char* d = q;
        for (; d < end && *d >= '0' && *d <= '9'; d++)
            v = v * 10 + (*d - '0');
        if (d == end) {
            *out = static_cast<double>(negative ? -v : v);
            return 1;
        }
    }
    return ParseRealRange(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end), out) ? 1 : -1;
}

/* Decodes one ASCII record line into slot k of the block arrays (count
 * records a block). Returns 1, or 0 with fault filled (but for its line). */
int DecodeAsciiLine(const ComtradeConfig& c, Decoder* w, const unsigned char* line, int64_t length, int32_t k,
                    int32_t count, AsciiFault* fault)
{
    const unsigned char* p = line;
    const unsigned char* end = line + length;
    const int32_t fields = 2 + c.analogCount + c.statusCount;
    int32_t commas = 0;
    for (const unsigned char* q = line; q < end; q++)
        commas += *q == ',';
    if (commas + 1 < fields) {
        fault->kind = FAULT_FIELD_COUNT;
        fault->fields = commas + 1;
        fault->field = 0;
        return 0;
    }
    int32_t f = 0;
    for (;; f++) {
        const unsigned char* e = p;
        while (e < end && *e != ',')
            e++;
        double v = 0;
        const int got = AsciiField(p, e, &v);
        if (f >= fields) {
            /* Empty fields after the last one (a trailing comma) are none. */
            if (got != 0) {
                int32_t n = f + 1;
                for (const unsigned char* q = e; q < end; q++)
                    n += *q == ',';
                fault->kind = FAULT_FIELD_COUNT;
                fault->fields = n;
                fault->field = 0;
                return 0;
            }
        } else {
            int bad = 0;
            if (f == 0) {
                bad = got != 1 || !(v >= 0 && v <= 4.6e18) || v != std::floor(v) ? FAULT_NOT_SAMPLE_NUMBER : 0;
                w->sampleNumber[k] = bad ? -1 : static_cast<int64_t>(v);
            } else if (f == 1) {
                bad = got < 0 || (got && (!(v >= 0 && v <= 4.6e18) || v != std::floor(v))) ? FAULT_NOT_TIME_STAMP : 0;
                w->timestamp[k] = got == 1 && !bad ? static_cast<int64_t>(v) : -1;
            } else if (f < 2 + c.analogCount) {
                bad = got < 0 ? FAULT_NOT_NUMBER : 0;
                w->analog[static_cast<int64_t>(f - 2) * count + k] = got == 1 ? v : static_cast<double>(NAN);
            } else {
                bad = got < 0 || (got && v != 0 && v != 1) ? FAULT_NOT_STATE : 0;
                w->status[static_cast<int64_t>(f - 2 - c.analogCount) * count + k] =
                    got == 0 ? 2 : static_cast<uint8_t>(v != 0);
            }
            if (bad) {
                const unsigned char* a = p;
                while (a < e && IsBlank(*a))
                    a++;
                size_t n = static_cast<size_t>(e - a);
                if (n >= sizeof fault->text)
                    n = sizeof fault->text - 1;
                std::memcpy(fault->text, a, n);
                fault->text[n] = '\0';
                fault->kind = bad;
                fault->field = f + 1;
                return 0;
            }
        }
        if (e >= end)
            break;
        p = e + 1;
    }
    return 1;
}

/* Decodes count binary records from raw into the block arrays. */
void DecodeBinary(const ComtradeConfig& c, int64_t recordBytes, Decoder* w, int32_t count)
{
    const int32_t A = c.analogCount, D = c.statusCount;
    for (int32_t k = 0; k < count; k++) {
        const unsigned char* r = w->raw + static_cast<int64_t>(k) * recordBytes;
        w->sampleNumber[k] = LoadU32LE(r);
        const uint32_t t = LoadU32LE(r + 4);
        w->timestamp[k] = t == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(t);
    }
    for (int32_t i = 0; i < A; i++) {
        double* out = w->analog + static_cast<int64_t>(i) * count;
        const unsigned char* r = w->raw + 8;
        if (c.fileType == COMTRADE_BINARY) {
            r += 2 * i;
            for (int32_t k = 0; k < count; k++, r += recordBytes) {
                const int16_t v = static_cast<int16_t>(LoadU16LE(r));
                out[k] = v == INT16_MIN ? static_cast<double>(NAN) : static_cast<double>(v);
            }
        } else if (c.fileType == COMTRADE_BINARY32) {
            r += 4 * i;
            for (int32_t k = 0; k < count; k++, r += recordBytes) {
                const int32_t v = LoadS32LE(r);
                out[k] = v == INT32_MIN ? static_cast<double>(NAN) : static_cast<double>(v);
            }
        } else {
            r += 4 * i;
            for (int32_t k = 0; k < count; k++, r += recordBytes)
                out[k] = static_cast<double>(LoadF32LE(r));
        }
    }
    const int64_t statusAt = 8 + AnalogBytes(c.fileType) * A;
    for (int32_t j = 0; j < D; j++) {
        uint8_t* out = w->status + static_cast<int64_t>(j) * count;
        const unsigned char* r = w->raw + statusAt + 2 * (j / 16);
        const unsigned bit = 1u << (j % 16);
        for (int32_t k = 0; k < count; k++, r += recordBytes)
            out[k] = (LoadU16LE(r) & bit) != 0;
    }
}

void HandOver(Decoder* w, int64_t first, int32_t count)
{
    ComtradeBlock b;
    b.first = first;
    b.count = count;
    b.analog = w->analog;
    b.status = w->status;
    b.sampleNumber = w->sampleNumber;
    b.timestamp = w->timestamp;
    job.sink(&b, job.context);
}

/* Binary unit u: records u x perBlock and on. */
void ReadBinaryUnit(Decoder* w, int64_t u)
{
    const ComtradeFile* file = job.file;
    const int64_t first = u * job.perBlock;
    int64_t count = file->data.records - first;
    if (count > job.perBlock)
        count = job.perBlock;
    const size_t bytes = static_cast<size_t>(count * file->data.recordBytes);
    if (BlockSourceRead(&w->source, first * file->data.recordBytes, w->raw, bytes) != bytes) {
        job.failed.store(1);
        return;
    }
    DecodeBinary(file->cfg, file->data.recordBytes, w, static_cast<int32_t>(count));
    HandOver(w, first, static_cast<int32_t>(count));
}

/* ASCII unit s: the records whose lines begin in slice s. */
void ReadAsciiUnit(Decoder* w, int64_t s)
{
    const ComtradeFile* file = job.file;
    int64_t record = file->sliceFirstRecord[s];
    const int64_t last = file->sliceFirstRecord[s + 1];
    if (record >= last)
        return;
    const int64_t begin = s * file->sliceBytes;
    LineReader& r = w->lines;
    r.bufferAt = begin > 0 ? begin - 1 : 0;
    r.begin = r.fill = 0;
    r.eof = 0;
    r.skipping = 0;
    const unsigned char* line;
    int64_t length, at;
    int ended;
    if (begin > 0 && !NextDataLine(&r, &line, &length, &at, &ended)) {   /* the end of a line begun before */
        job.failed.store(1);
        return;
    }
    int64_t lineNumber = file->sliceFirstRecord[file->slices + 1 + s] - 1;
    int64_t blockFirst = record;
    int32_t count = static_cast<int32_t>(last - record < job.perBlock ? last - record : job.perBlock);
    int32_t k = 0;
    while (record < last) {
        if (!NextDataLine(&r, &line, &length, &at, &ended)) {
            job.failed.store(1);
            return;
        }
        lineNumber++;
        if (!LineHasRecord(line, length))
            continue;
        AsciiFault fault;
        std::memset(&fault, 0, sizeof fault);
        if (r.cut)
            fault.kind = FAULT_TOO_LONG;
        if (fault.kind || !DecodeAsciiLine(file->cfg, w, line, length, k, count, &fault)) {
            fault.line = lineNumber;
            if (!w->fault.line || lineNumber < w->fault.line)
                w->fault = fault;
            /* Units after this one are not read; those before it are, so
             * that the line named is the data's first malformed one. */
            int64_t seen = job.refusedUnit.load();
            while (s < seen && !job.refusedUnit.compare_exchange_weak(seen, s)) {
            }
            return;
        }
        record++;
        if (++k == count) {
            HandOver(w, blockFirst, count);
            blockFirst = record;
            k = 0;
            count = static_cast<int32_t>(last - record < job.perBlock ? last - record : job.perBlock);
        }
    }
}

/* One unit of the pass: records of binary data, or an ASCII slice. */
void ReadUnit(int worker, int64_t u)
{
    Decoder* w = &job.worker[worker];
    if (job.file->cfg.fileType == COMTRADE_ASCII)
        ReadAsciiUnit(w, u);
    else
        ReadBinaryUnit(w, u);
}

/* The pass goes on until the data fell short, and past no unit after one
 * with a malformed ASCII line. */
int MoreUnits(int64_t u)
{
    return !job.failed.load() && u <= job.refusedUnit.load();
}

void ReleaseDecoders(int workers)
{
    for (int i = 0; i < workers; i++) {
        Decoder& w = job.worker[i];
        BlockSourceClose(&w.source);
        LineReaderClose(&w.lines);
        PlatformRelease(w.raw);
        PlatformRelease(w.analog);
        PlatformRelease(w.status);
        PlatformRelease(w.sampleNumber);
        PlatformRelease(w.timestamp);
        std::memset(&w, 0, sizeof w);
    }
}

/* The refusal of a malformed ASCII line: ".dat line L, field F (name): ...". */
void RefuseAsciiLine(ComtradeFile* file, const AsciiFault* fault)
{
    const ComtradeConfig& c = file->cfg;
    const char* where = file->cffData ? _(".cff DAT part") : ".dat";
    const int32_t fields = 2 + c.analogCount + c.statusCount;
    char name[64];
    const int32_t f = fault->field - 1;
    if (f == 0)
        CopyText(name, sizeof name, _("sample number"));
    else if (f == 1)
        CopyText(name, sizeof name, _("time stamp"));
    else if (f >= 2 && f < 2 + c.analogCount)
        std::snprintf(name, sizeof name, "A%d", static_cast<int>(c.analog[f - 2].index));
    else if (f >= 2 + c.analogCount && f < fields)
        std::snprintf(name, sizeof name, "D%d", static_cast<int>(c.status[f - 2 - c.analogCount].index));
    else
        name[0] = '\0';
    file->dataRefused = 1;
    const long long line = static_cast<long long>(fault->line);
    switch (fault->kind) {
    case FAULT_FIELD_COUNT:
        SetReasonOf(file, _("%s line %lld: %d fields where %d are expected (n, time stamp, %d analog, %d status)"), where,
                    line, static_cast<int>(fault->fields), static_cast<int>(fields), static_cast<int>(c.analogCount),
                    static_cast<int>(c.statusCount));
        break;
    case FAULT_TOO_LONG:
        SetReasonOf(file, _("%s line %lld: longer than the %lld bytes a record of %d fields takes"), where, line,
                    static_cast<long long>(LineCap(c)), static_cast<int>(fields));
        break;
    case FAULT_NOT_SAMPLE_NUMBER:
        SetReasonOf(file, _("%s line %lld, field %d (%s): \"%s\" is not a sample number"), where, line,
                    static_cast<int>(fault->field), name, fault->text);
        break;
    case FAULT_NOT_TIME_STAMP:
        SetReasonOf(file, _("%s line %lld, field %d (%s): \"%s\" is not a time stamp (a whole number, or empty)"), where,
                    line, static_cast<int>(fault->field), name, fault->text);
        break;
    case FAULT_NOT_STATE:
        SetReasonOf(file, _("%s line %lld, field %d (%s): \"%s\" is not a state 0 or 1 (or empty)"), where, line,
                    static_cast<int>(fault->field), name, fault->text);
        break;
    default:
        SetReasonOf(file, _("%s line %lld, field %d (%s): \"%s\" is not a number (a missing value is an empty field)"),
                    where, line, static_cast<int>(fault->field), name, fault->text);
        break;
    }
}

}  // namespace

int ComtradeReadBlocks(ComtradeFile* file, ComtradeBlockSink sink, void* context, int threads)
{
    const ComtradeConfig& c = file->cfg;
    if (file->data.records <= 0)
        return 1;
    if (threads < 1)
        threads = 1;
    if (threads > BLOCK_THREADS_MAX)
        threads = BLOCK_THREADS_MAX;
    const int ascii = c.fileType == COMTRADE_ASCII;
    const int64_t perRecord = 8 * static_cast<int64_t>(c.analogCount) + c.statusCount + 16;
    const int64_t perBlock = BlockUnits(perRecord, DECODED_BLOCK_BYTES, 65536, file->data.records);
    job.file = file;
    job.sink = sink;
    job.context = context;
    job.perBlock = static_cast<int32_t>(perBlock);
    job.units = ascii ? file->slices : (file->data.records + perBlock - 1) / perBlock;
    if (threads > job.units)
        threads = static_cast<int>(job.units);
    int ok = 1;
    for (int i = 0; i < threads; i++) {
        Decoder& w = job.worker[i];
        std::memset(&w, 0, sizeof w);
        ok = SourceOpen(file, &w.source) && ok;
        w.analog = static_cast<double*>(PlatformAllocate(sizeof(double) * static_cast<size_t>(perBlock * c.analogCount + 1)));
        w.status = static_cast<uint8_t*>(PlatformAllocate(static_cast<size_t>(perBlock * c.statusCount + 1)));
        w.sampleNumber = static_cast<int64_t*>(PlatformAllocate(sizeof(int64_t) * static_cast<size_t>(perBlock)));
        w.timestamp = static_cast<int64_t*>(PlatformAllocate(sizeof(int64_t) * static_cast<size_t>(perBlock)));
        if (ascii)
            ok = LineReaderOpen(&w.lines, &w.source, LineCap(c), 0) && ok;
        else
            ok = (w.raw = static_cast<unsigned char*>(
                      PlatformAllocate(static_cast<size_t>(perBlock * file->data.recordBytes)))) != nullptr && ok;
        ok = ok && w.analog && w.status && w.sampleNumber && w.timestamp;
    }
    if (!ok) {
        ReleaseDecoders(threads);
        SetReasonOf(file, _("cannot open the data again, or not enough memory for %d readers"), threads);
        return 0;
    }
    job.failed.store(0);
    job.refusedUnit.store(INT64_MAX);
    file->dataRefused = 0;
    RunBlockPass(job.units, threads, ReadUnit, MoreUnits);
    AsciiFault fault;
    std::memset(&fault, 0, sizeof fault);
    for (int i = 0; i < threads; i++)
        if (job.worker[i].fault.line && (!fault.line || job.worker[i].fault.line < fault.line))
            fault = job.worker[i].fault;
    ReleaseDecoders(threads);
    if (job.refusedUnit.load() != INT64_MAX && !job.failed.load()) {
        RefuseAsciiLine(file, &fault);
        return 0;
    }
    if (job.failed.load()) {
        SetReasonOf(file, _("the data fell short of the %lld records measured when the file was opened"),
                    static_cast<long long>(file->data.records));
        return 0;
    }
    return 1;
}

int64_t ComtradeRecordPosition(const ComtradeFile* file, int64_t number, int64_t stamp)
{
    const ComtradeData& d = file->data;
    if (!d.byStamp)
        return number - d.firstNumber;
    if (stamp < 0)
        return -1;
    return std::llround(static_cast<double>(stamp - d.firstStamp) / d.stampStep);
}

int16_t ComtradeSampleOf(const ComtradeAnalog* ch, double x, int* kind)
{
    if (x != x) {
        *kind = COMTRADE_VALUE_MISSING;
        return INT16_MIN;
    }
    if (ch->scaleDen && x >= -2147483648.0 && x <= 2147483648.0 && x == std::floor(x)) {
        /* Exact on the decimals: |num x| <= 2^62, |offset| <= 2^61. */
        const int64_t n = ch->scaleNum * static_cast<int64_t>(x) + ch->scaleOffset;
        const int64_t v = ch->scaleDen == 1 ? n : n / ch->scaleDen;   /* toward zero */
        if (v < INT16_MIN || v > INT16_MAX) {
            *kind = COMTRADE_VALUE_CLIPPED;
            return INT16_MIN;
        }
        *kind = COMTRADE_VALUE_KEPT;
        return static_cast<int16_t>(v);
    }
    double v = ch->a * x + ch->b;
    const int power = ch->unitParsed ? ch->unitPower : ComtradeUnitPower(ch->uu);
    if (power == 3)
        v *= 1000.0;
    else if (power == 6)
        v *= 1000000.0;
    *kind = std::isfinite(v) && v > -32769.0 && v < 32768.0 ? COMTRADE_VALUE_KEPT : COMTRADE_VALUE_CLIPPED;
    return SampleFromDouble(v);
}

int16_t ComtradeSample(const ComtradeAnalog* ch, double x)
{
    int kind;
    return ComtradeSampleOf(ch, x, &kind);
}
