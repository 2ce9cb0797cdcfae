/* dialog_tones.h: the tones that the calibration and selective-mode
 * dialogs loop, built into ToneBuffer. The dialogs and the command-line
 * tool's tone export both build them here. */
#ifndef TELV_DIALOG_TONES_H
#define TELV_DIALOG_TONES_H

#include <cstdint>

/* The 1 kHz calibration tone: amplitude 16384 with no calibration, 250
 * periods on the left in the first quarter second, then on the right. */
void BuildCalibrationTone1k(void);

/* The 50 Hz calibration tone: 12 periods on the left from 0 s, 12 on the
 * right from 0.25 s, each followed by 10 ms of silence. */
void BuildCalibrationTone50(void);

/* The selective-mode tone at 440 Hz (amplitude 10000, lag 32 frames) or
 * 1000 Hz (amplitude 7000, lag 14 frames): the right channel lags when
 * selective is set, otherwise the left. Returns 0 for any other frequency
 * (nothing is built). */
int BuildSelectiveModeTone(int32_t freq, int selective);

#endif
