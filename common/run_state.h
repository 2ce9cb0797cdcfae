/* run_state.h: the one process-wide record through which the UI thread, the
 * driver thread and the monitor thread share a test run.
 *
 * Every change of runFlags is one atomic read-modify-write of the whole word
 * (the RunFlags* functions below); a bit is tested on a fresh atomic load.
 * Fields that one thread writes while another reads them (amplitude,
 * frequency, hvMode, the latches) are atomics too; the rest are plain
 * values that only one thread touches at a time.
 */
#ifndef TELV_RUN_STATE_H
#define TELV_RUN_STATE_H

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

/* Bits of runFlags. No other bits are defined; they stay zero. */
enum : uint32_t {
    RF_RUNNING       = 0x2,      /* a run is in progress */
    RF_TONE          = 0x4,      /* a tone burst is playing */
    RF_TRIP_3IO_NEG  = 0x10,     /* latch trip3IoNeg has tripped */
    RF_TRIP_3IO_POS  = 0x20,     /* latch trip3IoPos has tripped */
    RF_TRIP_3UO_POS  = 0x40,     /* latch trip3UoPos has tripped */
    RF_TRIP_3UO_NEG  = 0x80,     /* latch trip3UoNeg has tripped */
    RF_TRIP_3UO      = 0x100,    /* latch trip3Uo has tripped */
    RF_STAGE_HF50    = 0x200,    /* stage 1: 50 Hz characteristic */
    RF_STAGE_HF150   = 0x400,    /* stage 2: 150-450 Hz characteristic */
    RF_STAGE_HF1K    = 0x800,    /* stage 3: 1-10 kHz characteristic */
    RF_STAGE_LF12    = 0x1000,   /* stage 4: 50 Hz threshold, 12-50 V */
    RF_STAGE_LF6SEL  = 0x2000,   /* stage 5: 50 Hz threshold, 6-50 V, selective */
    RF_STAGE_TIMING  = 0x4000,   /* stage 6: a recording was chosen and opened */
    RF_ARCHIVE       = 0x8000,   /* also append the report to the archive */
    RF_FMT_DAT       = 0x10000,  /* the open recording is .DAT with .PAR */
    RF_FMT_783       = 0x20000,  /* the open recording is .783 */
    RF_FMT_TXT       = 0x40000,  /* the open recording is a .TXT export */
    RF_FMT_CFG       = 0x80000,  /* the open recording is COMTRADE (.cfg or .cff) */
    RF_SAMPLES_READY = 0x100000, /* the channel arrays hold converted samples */

    RF_TRIP_MASK     = 0x1F0,    /* the five trip bits */
    RF_TRIP4_MASK    = 0xF0,     /* the four a characteristic sweep waits for */
    RF_FMT_MASK      = RF_FMT_DAT | RF_FMT_783 | RF_FMT_TXT | RF_FMT_CFG,
};

/* The check box of a stage or of the archive toggles bit 1 << (id - 6992):
 * 7001 gives RF_STAGE_HF50, 7007 gives RF_ARCHIVE. */
inline uint32_t RunFlagOfCheckbox(int id) { return 1u << (id - 6992); }

struct RunState {
    std::atomic<uint32_t> runFlags;     /* the flags word, bits above */
    std::atomic<int32_t> frequency;     /* Hz of the tone being built or played */
    std::atomic<int32_t> amplitude;     /* peak of that tone, calibration units (mV) */
    int32_t amplitudeEnd;               /* highest amplitude the sweep may play */
    int32_t amplitudeStep;              /* added after each burst */
    int32_t progress;                   /* percentage shown by the sweeps */
    std::atomic<int32_t> trip3Uo;       /* latch of status bit 3 */
    std::atomic<int32_t> trip3UoNeg;    /* latch of status bit 4 */
    std::atomic<int32_t> trip3UoPos;    /* latch of status bit 5 */
    std::atomic<int32_t> trip3IoPos;    /* latch of status bit 6 */
    std::atomic<int32_t> trip3IoNeg;    /* latch of status bit 7 */
    std::atomic<uint8_t> hvMode;        /* 1: the high-voltage amplifier is in use */
    float calib1k;                      /* mV of peak output per sample unit at 1 kHz */
    float calib50;                      /* the same at 50 Hz, direct output */
    float hvGain;                       /* amplifier gain relative to calib50 */
    SystemTime runClock;                /* local time the current or last run started */
    int32_t stagesRun;                  /* the current or last run's stages: bit s - 1
                                           for stage s whose check box was set when
                                           its turn came (it wrote its records) */
    int32_t stopStage;                  /* 0 when the last run was not stopped; else
                                           the first stage (1 to 5) that the stop
                                           cut or kept from starting, 7 when the
                                           stop came after stage 5 (stage 6, the
                                           recording's analysis, is never cut) */
};

extern RunState runState;

/* Atomic operations on runFlags. The orderings: setting and clearing are
 * release/acquire pairs (acq_rel), so a thread that sees a trip flag also
 * sees the latch value stored before it; loads are acquire. */

/* Sets the bits of mask; returns the word as it was. */
uint32_t RunFlagsSet(uint32_t mask);

/* Clears the bits of mask; returns the word as it was. */
uint32_t RunFlagsClear(uint32_t mask);

/* Inverts the bits of mask; returns the word as it was. */
uint32_t RunFlagsToggle(uint32_t mask);

/* End of a burst: clears RF_TONE in one atomic step and returns the word as
 * it was just before, from which the sweeps take their stop decisions. */
uint32_t RunFlagsEndBurst(void);

/* A fresh atomic load of the whole word. */
uint32_t RunFlagsLoad(void);

/* 1 if every bit of mask is set in a fresh load. */
inline int RunFlagsTest(uint32_t mask) { return (RunFlagsLoad() & mask) == mask; }

/* Puts every field back to zero, as at process start (for tests and the
 * command-line tool, which run several runs in one process). */
void ResetRunState(void);

#endif
