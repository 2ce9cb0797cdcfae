/* timing.h: stage 6, the operating-time analysis of a recording, and its
 * eleven results.
 *
 * Every result is a signed 32-bit count of samples (a position counted from
 * the start of the recording, or a length); 0 means not found. The report
 * prints each as value x fStep / 1,000,000 seconds.
 */
#ifndef TELV_TIMING_H
#define TELV_TIMING_H

#include <cstdint>

extern int32_t OVZ1;        /* first run of 1s between StartOZZ / 2 and StartOZZ (ovz1) */
extern int32_t OVZ2;        /* run of 1s ending at EndOVZ2 (ovz2) */
extern int32_t OVZ31;       /* run of 1s beginning at EndOZZ (ovz31) */
extern int32_t OVZ32;       /* run of 1s beginning at EndOZZ (ovz1) */
extern int32_t OVZ4;        /* run of 1s beginning at StartOVZ4 (ovz4) */
extern int32_t Okno;        /* run of 0s below 2 x StartOZZ longer than 4 (okno) */
extern int32_t StartOZZ;    /* one past the first loud sample of the reference */
extern int32_t EndOZZ;      /* last sample above the quiet level + 69 (reference) */
extern int32_t StartOkno;   /* the 1 just below the Okno run */
extern int32_t StartOVZ4;   /* first 1 at or after StartOZZ (ovz4) */
extern int32_t EndOVZ2;     /* last 1 at or before EndOZZ above StartOZZ / 2 (ovz2) */

/* Called by TimingStage once the channel arrays hold the recording's
 * samples (RF_SAMPLES_READY set, the recording still open with its format
 * bit), before the analysis binarizes any of them; it may read
 * recording.samples but must not change them. Null (the default): no call.
 * The command-line tool's recording picture sets it. */
extern void (*timingSamplesObserver)(void);

/* How the last stage 6 ended, for the report: whether its recording was
 * analysed, and whether in full. Only an analysed recording measured its
 * times (a result of 0 there is "not found"); the report says so in section
 * 3 when it was not analysed or samples were missing (report.h). */
enum TimingOutcome {
    TIMING_ANALYSED = 0,   /* analysed, every sample its header asks for read */
    TIMING_SHORT,          /* analysed, but samples its header asks for were
                              missing from its data and read as 0 */
    TIMING_REFUSED,        /* not analysed: the recording was refused
                              (OpenWorkFile, RecordingDataFits, or its read
                              with recordingReason: a COMTRADE role, say) */
    TIMING_NOT_LOADED,     /* not analysed: its samples did not load (no
                              memory for them, a read that fell short) */
    TIMING_NO_MAP_ROW,     /* not analysed: its format and channel count have
                              no row in the channel map */
};

struct TimingStageEnd {
    TimingOutcome outcome;
    int32_t channels;      /* the recording's channel count (TIMING_NO_MAP_ROW) */
    int64_t samples;       /* channels x samplesPerChannel its header asks for */
    int64_t missing;       /* of them, missing and read as 0 (TIMING_SHORT) */
};

/* Set by TimingStage and AnalyseWorkFile, read by the report; kept until
 * the next stage 6 (or ClearTimingResults). */
extern TimingStageEnd timingStageEnd;

/* The bench recorder's pre-trigger: its recordings put the event 200 ms
 * after their start (StartOZZ one sample later: 801 at 250 us, 2,001 at
 * 100 us, 401 at 500 us), which the rules that take a length from
 * StartOZZ assume. */
#define TIMING_BENCH_PRETRIGGER_MS 200

/* 1 takes the analysis's windows from the event rather than from the
 * start of the recording: the Okno search starts at StartOZZ + the bench's
 * own StartOZZ (not 2 x StartOZZ), and the stretch of OVZ1 and OVZ2 at
 * StartOZZ - half of it (not StartOZZ / 2), so that one event gives the
 * same durations whatever the pre-trigger; on a recording whose event
 * lies where the bench recorder puts it the results are the same as
 * without. analyze --from-event and run --from-event set it; 0 (the
 * default) is the analysis as the program has it. The profile's
 * "FromEvent" = "1" (fromEventText) sets it for stage 6 too. */
extern int timingFromEvent;

/* 1 when the windows come from the event (timingFromEvent, or the
 * profile's FromEvent). */
int TimingFromEvent(void);

/* The StartOZZ of the bench recorder's pre-trigger at the recording's
 * step: 1,000 x TIMING_BENCH_PRETRIGGER_MS / fStep (truncated) + 1. */
int32_t TimingBenchStart(void);

/* 1 after an analysis whose event lies more than 20 % of the bench
 * recorder's pre-trigger from it (StartOZZ found), where the windows taken
 * from StartOZZ do not fall where they would on the bench's recordings. */
int TimingEventFar(void);

/* Sets the eleven results to 0, and timingStageEnd to an analysis in full
 * that found nothing. */
void ClearTimingResults(void);

/* The channel roles of a recording, counted from 0, in the order
 * ozz, ovz1, ovz2, ovz31, ovz4, okno. formatBits are runFlags' format bits
 * of the recording (RF_FMT_CFG: a COMTRADE recording's six role channels
 * 0-5; RF_FMT_DAT or RF_FMT_783; else RF_FMT_TXT). Returns 1
 * and fills roles when the format and channel count have a row in the
 * channel map, 0 otherwise. */
int TimingChannelMap(uint32_t formatBits, int32_t channels, int32_t roles[6]);

/* Stage 6: clears the results, opens workFile (OpenWorkFile), allocates
 * the channel arrays, reads them (ReadWorkFile), analyses them when
 * RF_SAMPLES_READY is set and the channel map has a row, releases the
 * arrays and closes the recording; timingStageEnd says how it ended.
 * Returns 0 when OpenWorkFile failed, 1 otherwise (also when the arrays
 * could not be allocated: that ends the stage without analysis, with a
 * message). */
int TimingStage(void);

/* The stage's work on the recording that OpenWorkFile has just accepted:
 * checks its counts against its data (RecordingDataFits: a refusal ends
 * the stage without analysis, with its message), allocates the arrays,
 * reads, analyses, releases the arrays and closes the recording; sets
 * timingStageEnd. Returns 1. */
int AnalyseWorkFile(void);

/* Measures the eleven results from recording.samples, whose six given
 * channels must be distinct; the five channels other than ozz are
 * binarized in place on the way. Channels outside the recording give no
 * analysis. */
void AnalyseTiming(int32_t ozzChannel, int32_t ovz1Channel, int32_t ovz2Channel,
                   int32_t ovz31Channel, int32_t ovz4Channel, int32_t oknoChannel);

/* The largest magnitude (|sample|, so -32,768 gives 32,768) in the window
 * that starts at first and covers 1,000 x ms / fStep samples (truncated),
 * never reaching end. A window count below 1 (or not a number) sets no
 * limit: the window runs to end. first at or past end gives 0. */
int WindowPeak(const int16_t* first, int ms, const int16_t* end);

/* Rewrites a channel of recording.samples in place as 1 where the sample's
 * magnitude exceeds two fifths of the channel's peak magnitude (integer
 * division), 0 elsewhere. Returns 1 (0 for a channel outside the
 * recording, which is left alone). */
int Binarize(int32_t channel);

#endif
