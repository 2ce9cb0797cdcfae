/* timing.cpp: stage 6 - the channel map, the OZZ event on the reference
 * channel and the runs of the timed elements' binarized channels. */
#include "recording/timing.h"

#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/platform.h"
#include "recording/recording.h"
#include "signal/numeric.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int32_t OVZ1, OVZ2, OVZ31, OVZ32, OVZ4, Okno;
int32_t StartOZZ, EndOZZ, StartOkno, StartOVZ4, EndOVZ2;
TimingStageEnd timingStageEnd;
void (*timingSamplesObserver)(void);
int timingFromEvent;

namespace {

/* The channel map: format, channel count, then ozz, ovz1, ovz2, ovz31,
 * ovz4, okno. */
struct MapRow {
    int text;           /* 0: .DAT or .783, 1: .TXT, 2: COMTRADE (its six roles) */
    int32_t channels;
    int32_t roles[6];
};

const MapRow channelMap[] = {
    {0, 8, {7, 0, 3, 5, 1, 4}},
    {0, 7, {6, 0, 3, 5, 1, 4}},
    {0, 6, {5, 0, 2, 4, 1, 3}},
    {1, 8, {1, 2, 5, 7, 3, 6}},
    {1, 7, {0, 1, 4, 6, 2, 5}},
    {2, 6, {0, 1, 2, 3, 4, 5}},
};

inline int32_t Magnitude(int16_t v)
{
    return v < 0 ? -static_cast<int32_t>(v) : v;
}

/* Channel c's array, or null when c is outside the recording. */
int16_t* Channel(int32_t c)
{
    if (!recording.samples || c < 0 || c >= recording.channels)
        return nullptr;
    return recording.samples + static_cast<int64_t>(c) * recording.samplesPerChannel;
}

/* Scans ch upward from s for the first 0; returns its index minus s, or 0
 * when the run of 1s lasts to the end (steps 7 and 8). */
int32_t RunFrom(const int16_t* ch, int32_t s, int32_t n)
{
    for (int32_t k = s; k < n; k++)
        if (ch[k] == 0)
            return k - s;
    return 0;
}

/* The number of samples a window of ms milliseconds covers: 1,000 x ms /
 * fStep, truncated; below 1 (or not a number) it sets no limit. */
int32_t WindowCount(int ms)
{
    return TruncToInt32(1000.0 * ms / static_cast<double>(recording.fStep));
}

/* The largest and smallest sample of ch[0..n). */
void ChannelRange(const int16_t* ch, int32_t n, int32_t* largest, int32_t* smallest)
{
    int32_t k = 0;
    int16_t hi = 0, lo = 0;
#if defined(__SSE2__)
    if (n >= 8) {
        __m128i vh = _mm_setzero_si128(), vl = _mm_setzero_si128();
        for (; k + 8 <= n; k += 8) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ch + k));
            vh = _mm_max_epi16(vh, x);
            vl = _mm_min_epi16(vl, x);
        }
        int16_t h[8], l[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h), vh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l), vl);
        for (int i = 0; i < 8; i++) {
            hi = h[i] > hi ? h[i] : hi;
            lo = l[i] < lo ? l[i] : lo;
        }
    }
#endif
    for (; k < n; k++) {
        hi = ch[k] > hi ? ch[k] : hi;
        lo = ch[k] < lo ? ch[k] : lo;
    }
    *largest = hi;
    *smallest = lo;
}

}  // namespace

int TimingFromEvent(void)
{
    return timingFromEvent || (fromEventText[0] == '1' && fromEventText[1] == '\0');
}

int32_t TimingBenchStart(void)
{
    const int32_t pre = WindowCount(TIMING_BENCH_PRETRIGGER_MS);
    return pre > 0 ? pre + 1 : 1;
}

int TimingEventFar(void)
{
    if (StartOZZ <= 0)
        return 0;
    const int64_t pre = TimingBenchStart() - 1;
    const int64_t event = StartOZZ - 1;
    return 5 * (event > pre ? event - pre : pre - event) > pre;
}

void ClearTimingResults(void)
{
    OVZ1 = OVZ2 = OVZ31 = OVZ32 = OVZ4 = Okno = 0;
    StartOZZ = EndOZZ = StartOkno = StartOVZ4 = EndOVZ2 = 0;
    timingStageEnd = TimingStageEnd{TIMING_ANALYSED, 0, 0, 0};
}

int TimingChannelMap(uint32_t formatBits, int32_t channels, int32_t roles[6])
{
    int text;
    if (formatBits & RF_FMT_CFG)
        text = 2;
    else if (formatBits & (RF_FMT_DAT | RF_FMT_783))
        text = 0;
    else if (formatBits & RF_FMT_TXT)
        text = 1;
    else
        return 0;
    for (const MapRow& row : channelMap) {
        if (row.text == text && row.channels == channels) {
            for (int r = 0; r < 6; r++)
                roles[r] = row.roles[r];
            return 1;
        }
    }
    return 0;
}

int WindowPeak(const int16_t* first, int ms, const int16_t* end)
{
    if (first >= end)
        return 0;
    int32_t count = WindowCount(ms);
    const int16_t* stop = end;
    if (count >= 1 && count < end - first)
        stop = first + count;
    int32_t peak = 0;
    for (const int16_t* p = first; p < stop; p++) {
        int32_t m = Magnitude(*p);
        if (m > peak)
            peak = m;
    }
    return peak;
}

int Binarize(int32_t channel)
{
    int16_t* ch = Channel(channel);
    if (!ch)
        return 0;
    const int32_t n = recording.samplesPerChannel;
    /* The peak magnitude from the largest and the smallest sample (so
     * -32,768 gives 32,768); then |x| > t, with t at most 13,107, is x > t
     * or x < -t. */
    int32_t largest, smallest;
    ChannelRange(ch, n, &largest, &smallest);
    const int32_t c = largest > -smallest ? largest : -smallest;
    const int32_t t = (2 * c) / 5;
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128i above = _mm_set1_epi16(static_cast<int16_t>(t));
    const __m128i below = _mm_set1_epi16(static_cast<int16_t>(-t));
    const __m128i one = _mm_set1_epi16(1);
    for (; k + 8 <= n; k += 8) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ch + k));
        __m128i loud = _mm_or_si128(_mm_cmpgt_epi16(x, above), _mm_cmpgt_epi16(below, x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ch + k), _mm_and_si128(loud, one));
    }
#endif
    for (; k < n; k++)
        ch[k] = Magnitude(ch[k]) > t ? 1 : 0;
    return 1;
}

void AnalyseTiming(int32_t ozzChannel, int32_t ovz1Channel, int32_t ovz2Channel,
                   int32_t ovz31Channel, int32_t ovz4Channel, int32_t oknoChannel)
{
    const int32_t n = recording.samplesPerChannel;
    const int16_t* ozz = Channel(ozzChannel);
    int16_t* ovz1 = Channel(ovz1Channel);
    int16_t* ovz2 = Channel(ovz2Channel);
    int16_t* ovz31 = Channel(ovz31Channel);
    int16_t* ovz4 = Channel(ovz4Channel);
    int16_t* okno = Channel(oknoChannel);
    if (!ozz || !ovz1 || !ovz2 || !ovz31 || !ovz4 || !okno || n <= 0)
        return;

    /* Step 1: the OZZ event on the raw reference channel. */
    const int32_t thr = 2 * WindowPeak(ozz, 12, ozz + n);
    int32_t first = 0;
    while (first < n && Magnitude(ozz[first]) < thr)
        first++;
    if (first >= n - 1)
        return;
    StartOZZ = first + 1;

    /* Quiet-window search: one 25 ms window every 1,000 samples; p ends
     * 1,000 past the start of the quiet window (or at n or beyond). A window
     * is quiet (its peak at most thr) when no sample in it is louder than
     * thr. The windows' starts and ends only move up, so each sample is
     * looked at once, whatever the step: loud is the last sample seen so
     * far that is louder than thr. */
    int64_t p = StartOZZ;
    {
        const int32_t count = WindowCount(25);
        int64_t seen = p;     /* the samples below seen have been looked at */
        int64_t loud = -1;
        for (;;) {
            const int64_t end = count >= 1 && count < n - p ? p + count : n;
            if (seen < p)
                seen = p;
            for (; seen < end; seen++)
                if (Magnitude(ozz[seen]) > thr)
                    loud = seen;
            const int quiet = loud < p;
            p += 1000;
            if (quiet || p >= n)
                break;
        }
    }
    const int32_t e = p < n ? WindowPeak(ozz + p, 30, ozz + n) : 0;
    const int32_t thr2 = e + 69;
    for (int64_t k = (p < n ? p : n) - 1; k >= 0; k--) {
        if (Magnitude(ozz[k]) >= thr2) {
            EndOZZ = static_cast<int32_t>(k);
            break;
        }
    }

    /* The lengths taken from StartOZZ: StartOZZ itself, or (from the
     * event) the bench recorder's own StartOZZ. */
    const int fromEvent = TimingFromEvent();
    const int64_t bench = fromEvent ? TimingBenchStart() : StartOZZ;
    const int64_t half = StartOZZ - (bench - bench / 2);
    const int32_t lo = fromEvent ? static_cast<int32_t>(half > 0 ? half : 0) : StartOZZ / 2;

    /* Step 2: Okno and StartOkno, scanning down from 2 x StartOZZ (from the
     * event: StartOZZ + the bench's StartOZZ). */
    Binarize(oknoChannel);
    {
        int64_t q = static_cast<int64_t>(StartOZZ) + bench;
        if (q > n - 1)
            q = n - 1;
        while (Okno <= 4 && q > 0) {
            int ended = 0;
            while (okno[q] != 0) {
                q--;
                if (q == 0) {
                    ended = 1;
                    break;
                }
            }
            if (ended)
                break;
            const int64_t z = q;
            while (q > 0 && okno[q] != 1)
                q--;
            if (q > 0) {
                Okno = static_cast<int32_t>(z - q);
                StartOkno = static_cast<int32_t>(q);
            } else {
                StartOkno = 0;
                break;
            }
        }
    }

    /* Step 3: EndOVZ2 and OVZ2, above lo = StartOZZ / 2 (from the event:
     * StartOZZ - half the bench's StartOZZ), at or below EndOZZ. */
    Binarize(ovz2Channel);
    {
        int32_t k = EndOZZ;
        while (k > lo && ovz2[k] != 1)
            k--;
        if (k > lo) {
            EndOVZ2 = k;
            while (k > lo && ovz2[k] != 0)
                k--;
            if (k > lo)
                OVZ2 = EndOVZ2 - k;
        }
    }

    /* Step 4: StartOVZ4 and OVZ4, from StartOZZ upward. */
    Binarize(ovz4Channel);
    {
        int32_t k = StartOZZ;
        while (k < n && ovz4[k] != 1)
            k++;
        if (k < n) {
            const int32_t s = k;
            while (k < n && ovz4[k] != 0)
                k++;
            if (k < n) {
                OVZ4 = k - s;
                StartOVZ4 = s;
            }
        }
    }

    /* Step 5: OVZ1, the first complete run of 1s within [lo, StartOZZ). */
    Binarize(ovz1Channel);
    {
        const int32_t end = StartOZZ;
        int32_t k = lo;
        while (k < end && ovz1[k] == 1)
            k++;
        while (k < end && ovz1[k] != 1)
            k++;
        const int32_t s = k;
        while (k < end && ovz1[k] != 0)
            k++;
        if (k < end)
            OVZ1 = k - s;
    }

    /* Step 6. */
    if (EndOZZ == 0)
        return;

    /* Step 7: OVZ32, the run of 1s of ovz1 that begins at EndOZZ. */
    OVZ32 = RunFrom(ovz1, EndOZZ, n);

    /* Step 8: OVZ31, the same on ovz31. */
    Binarize(ovz31Channel);
    OVZ31 = RunFrom(ovz31, EndOZZ, n);
}

int TimingStage(void)
{
    ClearTimingResults();
    if (!OpenWorkFile(workFile)) {
        timingStageEnd.outcome = TIMING_REFUSED;
        return 0;
    }
    return AnalyseWorkFile();
}

int AnalyseWorkFile(void)
{
    /* Counts that the data cannot back are refused before anything is
     * allocated for them. */
    timingStageEnd = TimingStageEnd{TIMING_NOT_LOADED, recording.channels,
                                    static_cast<int64_t>(recording.channels) * recording.samplesPerChannel, 0};
    if (!RecordingDataFits()) {
        timingStageEnd.outcome = TIMING_REFUSED;
        RunFlagsClear(RF_SAMPLES_READY);
        CloseWorkFile();
        return 1;
    }

    /* The probe has checked the counts: the size fits the 32-bit
     * sampleBytes and the sample limit. */
    int64_t bytes = RecordingSampleBytes(recording.channels, recording.samplesPerChannel);
    recording.sampleBytes = bytes > 0 && bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : 0;
    recording.samples = recording.sampleBytes
                            ? static_cast<int16_t*>(PlatformAllocate(static_cast<size_t>(recording.sampleBytes)))
                            : nullptr;
    if (recording.samples)
        PlatformAdviseFill(recording.samples, static_cast<size_t>(recording.sampleBytes));
    if (!recording.samples) {
        /* No arrays: no read and no analysis; the recording is still closed. */
        ShowMessageFormatted("TimingStage()\nНе хватает памяти: %d байт отсчётов",
                             static_cast<int>(recording.sampleBytes));
        RunFlagsClear(RF_SAMPLES_READY);
        CloseWorkFile();
        return 1;
    }

    ReadWorkFile();

    uint32_t flags = RunFlagsLoad();
    if ((flags & RF_SAMPLES_READY) && timingSamplesObserver)
        timingSamplesObserver();
    int32_t roles[6];
    if ((flags & RF_SAMPLES_READY) && TimingChannelMap(flags, recording.channels, roles)) {
        AnalyseTiming(roles[0], roles[1], roles[2], roles[3], roles[4], roles[5]);
        timingStageEnd.missing = recordingSamplesMissing;
        timingStageEnd.outcome = recordingSamplesMissing > 0 ? TIMING_SHORT : TIMING_ANALYSED;
    } else if (flags & RF_SAMPLES_READY) {
        timingStageEnd.outcome = TIMING_NO_MAP_ROW;
    } else if (recordingReason[0]) {
        timingStageEnd.outcome = TIMING_REFUSED;   /* the read refused it (a COMTRADE role, say) */
    }

    PlatformRelease(recording.samples);
    recording.samples = nullptr;
    CloseWorkFile();
    return 1;
}
