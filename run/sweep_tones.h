/* sweep_tones.h: the bursts that the sensitivity sweeps play, built into
 * ToneBuffer. The sweeps and the command-line tool's tone export both build
 * them here, so the tool writes exactly what a run plays. */
#ifndef TELV_SWEEP_TONES_H
#define TELV_SWEEP_TONES_H

#include <cstdint>

/* One burst of a characteristic sweep: freq ÷ 4 periods of freq on the
 * left channel from frame 0 and on the right from frame 11,025, scaled by
 * calib1k (and for the amplifier when hv is set), with the fades on both
 * runs. freq must lie in 1..44,100. */
void BuildCharacteristicBurst(int32_t freq, int32_t amplitude, uint8_t hv);

/* One burst of a threshold sweep: 50 Hz at the peak amplitude on the right
 * channel from 10 ms to the end, and on the left for leftCount words (0:
 * silent; 88,200: the whole buffer), scaled by calib50; no fades. */
void BuildThresholdBurst(int32_t amplitude, int32_t leftCount, uint8_t hv);

#endif
