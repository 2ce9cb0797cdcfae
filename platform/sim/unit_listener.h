/* unit_listener.h: a unit model that listens to a real sound path. The
 * blocks a capture of the sound output delivers (in any size, as they
 * come) go in; the status register the unit shows after the last block
 * comes out, together with what the path did: blocks and frames heard,
 * capture lost (overruns), and the latency of each burst from the port
 * mark that announced it to the block that brought its first sample.
 *
 * Pure portable code with no state or lock of its own: the caller keeps
 * one UnitListener and serialises the calls on it (the capture thread
 * hears, the sweep's thread marks). Times are seconds on one monotonic
 * clock of the caller's choice.
 *
 * The start of a burst's tone is its first non-zero sample after at least
 * UNIT_ONSET_GAP silent frames: the silence between two bursts, or the
 * silent loop between stages. The tail of an earlier burst that is still
 * on its way when the next mark comes is thereby never taken for the new
 * tone.
 */
#ifndef TELV_UNIT_LISTENER_H
#define TELV_UNIT_LISTENER_H

#include <cstddef>
#include <cstdint>

#include "platform/sim/unit_model.h"

enum {
    UNIT_ONSET_GAP      = 64,    /* silent frames before a tone's start */
    UNIT_MAX_LATENCIES  = 4096,  /* bursts whose latency is kept */
    UNIT_LOST_STEP      = 2205,  /* 50 ms: capture behind the clock by one
                                    more step counts one more overrun */
    UNIT_DROPOUT_MOST   = 4410,  /* 100 ms: the longest silence inside a
                                    tone that counts as its dropout */
    UNIT_MAX_DROPOUTS   = 64,    /* dropouts whose burst is kept */
    UNIT_MAX_TRACE      = 1024,  /* bursts whose hearing is traced */
};

/* What the unit heard of one marked burst, for the log's trace. */
struct ListenerBurst {
    uint8_t markStatus;            /* the status shown when the mark came */
    long long sinceMark;           /* frames heard from the mark to the
                                      tone's start; -1 while it has not
                                      begun */
    int gap;                       /* silent frames before the start (up
                                      to UNIT_DROPOUT_MOST + 1) */
    double leftover[2];            /* the largest magnitude per channel
                                      the window held from before the
                                      start, when the tone began */
    ChannelLevel first[2];         /* measured after the tone's first block */
    uint8_t firstStatus;
    long long tripAt;              /* frames from the tone's start to the end
                                      of the first block after which an
                                      output showed; -1: none did */
    ChannelLevel trip[2];          /* measured after that block */
    uint8_t tripStatus;
};

struct UnitListener {
    UnitDescription unit;
    int amplifier;                     /* the high-voltage amplifier is in the path */
    int16_t window[2 * UNIT_WINDOW];   /* the last frames heard, oldest first */
    int windowFrames;
    uint8_t status;                    /* after the last block */

    /* The sound path. */
    long blocks;
    long long frames;
    double firstArrival;               /* of the first block; frames before it */
    long long framesBefore;            /* frames of that first block */
    long overruns;
    int silentFrames;                  /* silent frames heard in a row (up
                                          to UNIT_DROPOUT_MOST + 1) */

    /* Bursts: the pending mark, and the latencies found. */
    int markPending;
    double markTime;
    long marks;
    long unheard;                      /* marks whose tone never came (the
                                          accounts add a mark still pending) */
    long unmarked;                     /* tones that began after a silence
                                          with no mark pending and are no
                                          dropout: the second run of a
                                          characteristic burst at the low
                                          frequencies (350 Hz and below),
                                          whose fades leave more than
                                          UNIT_ONSET_GAP silent frames
                                          between its two runs (its channel
                                          is the other one), or a tone that
                                          is no burst (a dialog's) */
    long dropouts;                     /* a channel fell silent for
                                          UNIT_ONSET_GAP to
                                          UNIT_DROPOUT_MOST frames and went
                                          on with no mark pending: sound
                                          lost inside a tone */
    int dropoutCount;
    long dropoutBurst[UNIT_MAX_DROPOUTS];  /* the mark number (1 = the
                                              first) of each one's burst */
    double dropoutAt[UNIT_MAX_DROPOUTS];   /* seconds from the start of
                                              that burst's tone to the
                                              silence */
    double dropoutSilence[UNIT_MAX_DROPOUTS];  /* its length, seconds */
    double onsetTime;                  /* when the last burst's tone began */
    int lastSounding;                  /* channels of the last frame that
                                          was not silent: bit 0 left,
                                          bit 1 right */
    long long markFrames;              /* frames heard since the last mark */
    long long toneFrames;              /* frames heard since its tone began */
    int latencyCount;
    double latency[UNIT_MAX_LATENCIES];  /* seconds, in order */
    ListenerBurst trace[UNIT_MAX_TRACE]; /* by mark number less one */
};

/* Starts a listener on unit (copied), with the amplifier in the path or
 * not: nothing heard yet, the status 0x78 (no output active). */
void ListenerStart(UnitListener* listener, const UnitDescription* unit, int amplifier);

/* Hears count stereo frames (interleaved, left first) that the capture
 * delivered at arrival. Returns the status register for the window of
 * UNIT_WINDOW frames that ends with the block, no frame of it before the
 * start of the marked burst's tone; while a mark is pending (its tone has
 * not begun), 0x78: no output is active, whatever the tail of the burst
 * before still brings. */
uint8_t ListenerHear(UnitListener* listener, const int16_t* frames, int count, double arrival);

/* The port mark of a burst was written at time. A mark whose tone has not
 * come by the next mark counts as unheard. Returns the status the unit
 * shows from now on, 0x78 (no output active), which the caller shows at
 * once: the status after the last block heard is the burst's before, and
 * the monitor reads the port right after the mark. */
uint8_t ListenerMark(UnitListener* listener, double time);

/* Latency figures over the bursts heard, in milliseconds (all 0 when no
 * burst was heard). */
struct ListenerFigures {
    int bursts;
    double mean;
    double spread;   /* standard deviation */
    double least;
    double most;
};
ListenerFigures ListenerLatency(const UnitListener* listener);

/* Writes heading (lines of the caller's own; null for none) and then the
 * listener's account to path:
 *   blocks N / frames N / overruns N / marks N / unheard N / unmarked N /
 *   dropouts N / bursts N
 *   latency_ms MEAN SPREAD LEAST MOST
 *   burst K LATENCY_MS            (one line per burst heard)
 *   dropout K AT_S SILENCE_MS     (one line per dropout: its burst's mark
 *                                  number, the seconds from the start of
 *                                  that burst's tone to the silence, and
 *                                  the silence in milliseconds)
 *   heard K MARK_STATUS SINCE_MARK GAP LEFT_L LEFT_R
 *         FIRST_L HZ_L FIRST_R HZ_R FIRST_STATUS
 *         TRIP_AT TRIP_L HZ_L TRIP_R HZ_R TRIP_STATUS
 *                                 (one line per mark, the trace of what
 *                                  the unit heard of its burst: the
 *                                  status it showed when the mark came,
 *                                  the frames heard from the mark to the
 *                                  tone's start (-1: it never began) and
 *                                  the silent frames before it, the
 *                                  largest magnitudes its window held from
 *                                  before the start, the peaks and
 *                                  frequencies measured and the status
 *                                  after the tone's first block, and the
 *                                  same after the first block that showed
 *                                  an output, TRIP_AT frames into the tone
 *                                  (-1 and zeros: none did))
 * each "name values" on a line of its own. Returns 1, or 0 when the file
 * cannot be written. */
int ListenerWriteLog(const UnitListener* listener, const char* path, const char* heading);

/* The one-line summary: "N blocks, N overruns, latency MEAN ms (spread
 * S ms, LEAST-MOST ms) over N bursts, N unheard, N unmarked, N dropouts",
 * and when there were dropouts " in bursts K K ..." (their mark numbers,
 * as many as the text holds). */
void ListenerSummary(const UnitListener* listener, char* text, size_t size);

#endif
