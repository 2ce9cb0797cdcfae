/* settings.h: reading and writing the six settings of the profile section
 * "telv" (the texts themselves are in common/settings_texts.h), the
 * calibration factors derived from them, and the port library. */
#ifndef TELV_SETTINGS_H
#define TELV_SETTINGS_H

#include <cstdint>

#include "common/settings_texts.h"

/* Reads the six settings from the profile in table order, each with its
 * default, cut to its variable's size less one. */
void LoadSettings(void);

/* Writes back "Ue", "Ue50", "Uu50", "TelvNum", "SaveDir", in this order.
 * "LastFile" is written by OpenWorkFile, not here. Failures are not
 * reported. */
void SaveSettings(void);

/* Derives calib1k, calib50 and hvGain (run state) from the three
 * calibration texts. See settings.cpp for texts that hold no number. */
void ComputeCalibration(void);

/* Parses the leading decimal integer of a calibration text: white space
 * skipped, an optional sign, digits up to the first other character. A text
 * with no digits gives 0. Values beyond the 32-bit range are held at its
 * ends (a calibration text has at most 7 characters, so this cannot occur
 * with the program's own texts). */
int32_t ParseCalibrationText(const char* text);

/* 1 when a calibration text is a positive whole number: an optional '+'
 * and decimal digits only, giving more than 0. The command-line tool
 * refuses any other text (the profile's Ue, Ue50, Uu50, tone's --ue,
 * --ue50, --uu50) before a tone is made; the Windows program keeps its
 * own rule (ComputeCalibration). */
int CalibrationTextUsable(const char* text);

/* The "Тестирование ТЕЛВ" command, before the run starts: every sweep
 * stage ticked (1 to 5) must be able to play a burst with the calibration
 * and the amplifier switch as they stand (run/sweep.h, SweepStageHasBurst).
 * Returns 1 when they all can. Otherwise a message names the first stage
 * that cannot, the dialog's box and its text (the one that gives no factor,
 * an empty box or 0; else every text the stage uses), and returns 0: the
 * run does not start, as for a nominal file that does not read, rather
 * than record dashes for a unit no tone reached. */
int CalibrationPrepare(void);

/* Loads "inpout32.dll" and resolves "Inp32" and "Out32". Returns 1 only when
 * both were found. */
int LoadPortLibrary(void);

/* Releases the port library if it was loaded. It first closes the port to
 * new calls and waits for a call in progress on another thread to return,
 * so no port access can happen after the release. */
void FreePortLibrary(void);

/* Start-up steps 1 to 3: port library (with its message on failure),
 * settings, calibration. */
void AppStartup(void);

/* Shutdown: ends a run that is still in progress and waits for its threads
 * while serving the UI, then writes the five settings back and releases
 * the port library. */
void AppShutdown(void);

#endif
