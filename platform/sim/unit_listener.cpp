/* unit_listener.cpp: the unit hearing a captured sound path, and the
 * account of that path. */
#include "platform/sim/unit_listener.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/text.h"

static const uint8_t kStatusIdle = 0x78;
static const double kFrameRate = 44100.0;

void ListenerStart(UnitListener* listener, const UnitDescription* unit, int amplifier)
{
    std::memset(listener, 0, sizeof *listener);
    listener->unit = *unit;
    listener->amplifier = amplifier ? 1 : 0;
    listener->status = kStatusIdle;
    listener->silentFrames = UNIT_DROPOUT_MOST + 1;   /* the path starts silent */
}

/* Keeps the last UNIT_WINDOW frames of what was heard, oldest first. */
static void KeepWindow(UnitListener* l, const int16_t* frames, int count)
{
    if (count >= UNIT_WINDOW) {
        std::memcpy(l->window, frames + 2 * static_cast<size_t>(count - UNIT_WINDOW),
                    sizeof l->window);
        l->windowFrames = UNIT_WINDOW;
        return;
    }
    int keep = l->windowFrames;
    if (keep + count > UNIT_WINDOW)
        keep = UNIT_WINDOW - count;
    std::memmove(l->window, l->window + 2 * static_cast<size_t>(l->windowFrames - keep),
                 2 * sizeof(int16_t) * static_cast<size_t>(keep));
    std::memcpy(l->window + 2 * static_cast<size_t>(keep), frames,
                2 * sizeof(int16_t) * static_cast<size_t>(count));
    l->windowFrames = keep + count;
}

/* Finds the start of the pending burst's tone in the block, and the
 * dropouts: a silence inside a tone, after which the channel that sounded
 * last goes on with no mark pending. The second run of a burst sounds on
 * the other channel; a tone after a longer silence is another tone. A
 * frame's time is the block's arrival less the frames after it. Returns
 * the frame of the block where the pending burst's tone starts (gap: the
 * silent frames before it), or -1. */
static int FindOnset(UnitListener* l, const int16_t* frames, int count, double arrival, int* gap)
{
    int onset = -1;
    for (int i = 0; i < count; i++) {
        const double at = arrival - (count - i) / kFrameRate;
        const int sounding = (frames[2 * i] != 0 ? 1 : 0) | (frames[2 * i + 1] != 0 ? 2 : 0);
        if (!sounding) {
            if (l->silentFrames <= UNIT_DROPOUT_MOST)
                l->silentFrames++;
            continue;
        }
        if (l->silentFrames >= UNIT_ONSET_GAP) {
            if (l->markPending) {
                l->markPending = 0;
                onset = i;
                *gap = l->silentFrames;
                l->onsetTime = at;
                if (l->latencyCount < UNIT_MAX_LATENCIES)
                    l->latency[l->latencyCount++] = arrival - l->markTime;
            } else if ((sounding & l->lastSounding) && l->silentFrames <= UNIT_DROPOUT_MOST) {
                l->dropouts++;
                if (l->dropoutCount < UNIT_MAX_DROPOUTS) {
                    const double silence = l->silentFrames / kFrameRate;
                    l->dropoutBurst[l->dropoutCount] = l->marks;
                    l->dropoutAt[l->dropoutCount] = at - silence - l->onsetTime;
                    l->dropoutSilence[l->dropoutCount] = silence;
                    l->dropoutCount++;
                }
            } else {
                l->unmarked++;
            }
        }
        l->lastSounding = sounding;
        l->silentFrames = 0;
    }
    return onset;
}

/* Capture that falls behind the clock has lost sound: one overrun for
 * each further UNIT_LOST_STEP frames missing since the first block. */
static void CountLost(UnitListener* l, double arrival)
{
    if (l->blocks == 1) {
        l->firstArrival = arrival;
        l->framesBefore = l->frames;
        return;
    }
    const double expected = (arrival - l->firstArrival) * kFrameRate;
    const double heard = static_cast<double>(l->frames - l->framesBefore);
    const double behind = expected - heard;
    if (behind > static_cast<double>((l->overruns + 1) * UNIT_LOST_STEP))
        l->overruns = static_cast<long>(behind / static_cast<double>(UNIT_LOST_STEP));
}

/* The trace of the last mark's burst, or null when there is none or the
 * trace is full. */
static ListenerBurst* CurrentBurst(UnitListener* l)
{
    return l->marks > 0 && l->marks <= UNIT_MAX_TRACE ? &l->trace[l->marks - 1] : nullptr;
}

uint8_t ListenerHear(UnitListener* l, const int16_t* frames, int count, double arrival)
{
    if (count <= 0)
        return l->status;
    l->blocks++;
    l->frames += count;
    CountLost(l, arrival);
    const int pendingBefore = l->markPending;
    int gap = 0;
    const int onset = FindOnset(l, frames, count, arrival, &gap);
    ListenerBurst* burst = CurrentBurst(l);
    if (onset >= 0) {
        KeepWindow(l, frames, onset);
        if (burst) {
            burst->sinceMark = l->markFrames + onset;
            burst->gap = gap;
            for (int c = 0; c < 2; c++)
                burst->leftover[c] = UnitMeasure(l->window + c, l->windowFrames, 2).peak;
        }
        /* The burst is heard from its tone's start on, as the simulated
         * card hears its image: a louder tone that ended less than a
         * window before (the silence between shortened by sound the
         * capture lost) is no part of it. */
        l->windowFrames = 0;
        KeepWindow(l, frames + 2 * static_cast<size_t>(onset), count - onset);
        l->toneFrames = count - onset;
    } else {
        KeepWindow(l, frames, count);
        if (!l->markPending)
            l->toneFrames += count;
    }
    if (pendingBefore)
        l->markFrames += count;
    /* A burst marked whose tone has not come yet: what is still heard is
     * the tail of the one before, still on its way (the path's latency can
     * outlast the pause between two stages), and the unit shows no output,
     * as a relay whose last tone has ended. */
    const ChannelLevel left = UnitMeasure(l->window, l->windowFrames, 2);
    const ChannelLevel right = UnitMeasure(l->window + 1, l->windowFrames, 2);
    l->status = l->markPending ? kStatusIdle : UnitStatus(&l->unit, l->amplifier, left, right);
    if (burst && onset >= 0) {
        burst->first[0] = left;
        burst->first[1] = right;
        burst->firstStatus = l->status;
    }
    if (burst && !l->markPending && burst->sinceMark >= 0 && burst->tripAt < 0 &&
        l->status != kStatusIdle) {
        burst->tripAt = l->toneFrames;
        burst->trip[0] = left;
        burst->trip[1] = right;
        burst->tripStatus = l->status;
    }
    return l->status;
}

uint8_t ListenerMark(UnitListener* l, double time)
{
    if (l->markPending)
        l->unheard++;
    l->markPending = 1;
    l->markTime = time;
    l->marks++;
    const uint8_t shown = l->status;
    /* From the mark on no output shows until the burst's tone has begun:
     * the status of the last block heard is the burst's before, and the
     * monitor reads the port at once, before the next block comes. */
    l->status = kStatusIdle;
    l->markFrames = 0;
    ListenerBurst* burst = CurrentBurst(l);
    if (burst) {
        std::memset(burst, 0, sizeof *burst);
        burst->markStatus = shown;
        burst->sinceMark = -1;
        burst->tripAt = -1;
    }
    return l->status;
}

ListenerFigures ListenerLatency(const UnitListener* l)
{
    ListenerFigures f = {0, 0.0, 0.0, 0.0, 0.0};
    const int n = l->latencyCount;
    if (n == 0)
        return f;
    double sum = 0.0;
    f.least = f.most = l->latency[0];
    for (int i = 0; i < n; i++) {
        sum += l->latency[i];
        if (l->latency[i] < f.least)
            f.least = l->latency[i];
        if (l->latency[i] > f.most)
            f.most = l->latency[i];
    }
    const double mean = sum / n;
    double squares = 0.0;
    for (int i = 0; i < n; i++)
        squares += (l->latency[i] - mean) * (l->latency[i] - mean);
    f.bursts = n;
    f.mean = mean * 1000.0;
    f.spread = std::sqrt(squares / n) * 1000.0;
    f.least *= 1000.0;
    f.most *= 1000.0;
    return f;
}

int ListenerWriteLog(const UnitListener* l, const char* path, const char* heading)
{
    std::FILE* file = std::fopen(path, "w");
    if (!file)
        return 0;
    if (heading)
        std::fputs(heading, file);
    const ListenerFigures f = ListenerLatency(l);
    std::fprintf(file,
                 "blocks %ld\nframes %lld\noverruns %ld\nmarks %ld\nunheard %ld\nunmarked %ld\n"
                 "dropouts %ld\nbursts %d\n",
                 l->blocks, l->frames, l->overruns, l->marks, l->unheard + l->markPending,
                 l->unmarked, l->dropouts, f.bursts);
    std::fprintf(file, "latency_ms %.2f %.2f %.2f %.2f\n", f.mean, f.spread, f.least, f.most);
    for (int i = 0; i < l->latencyCount; i++)
        std::fprintf(file, "burst %d %.2f\n", i + 1, l->latency[i] * 1000.0);
    for (int i = 0; i < l->dropoutCount; i++)
        std::fprintf(file, "dropout %ld %.3f %.2f\n", l->dropoutBurst[i], l->dropoutAt[i],
                     l->dropoutSilence[i] * 1000.0);
    for (long k = 0; k < l->marks && k < UNIT_MAX_TRACE; k++) {
        const ListenerBurst& b = l->trace[k];
        std::fprintf(file,
                     "heard %ld 0x%02X %lld %d %.0f %.0f %.0f %.1f %.0f %.1f 0x%02X %lld %.0f %.1f %.0f "
                     "%.1f 0x%02X\n",
                     k + 1, b.markStatus, b.sinceMark, b.gap, b.leftover[0], b.leftover[1],
                     b.first[0].peak, b.first[0].frequency, b.first[1].peak, b.first[1].frequency,
                     b.firstStatus, b.tripAt, b.trip[0].peak, b.trip[0].frequency, b.trip[1].peak,
                     b.trip[1].frequency, b.tripStatus);
    }
    const int failed = std::ferror(file);
    return std::fclose(file) == 0 && !failed;
}

void ListenerSummary(const UnitListener* l, char* text, size_t size)
{
    const ListenerFigures f = ListenerLatency(l);
    FormatText(text, size,
               "%ld blocks, %ld overruns, latency %.1f ms (spread %.1f ms, %.1f-%.1f ms) over %d "
               "bursts, %ld unheard, %ld unmarked, %ld dropouts",
               l->blocks, l->overruns, f.mean, f.spread, f.least, f.most, f.bursts,
               l->unheard + l->markPending, l->unmarked, l->dropouts);
    for (int i = 0; i < l->dropoutCount; i++) {
        char burst[32];
        FormatText(burst, sizeof burst, "%s %ld", i == 0 ? " in bursts" : "", l->dropoutBurst[i]);
        if (std::strlen(text) + std::strlen(burst) >= size)
            break;   /* whole numbers only */
        AppendTextTo(text, size, burst);
    }
}
