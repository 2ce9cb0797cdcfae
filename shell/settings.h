/* settings.h: the six settings of the profile section "telv", the
 * calibration factors derived from them, and the port library. */
#ifndef TELV_SETTINGS_H
#define TELV_SETTINGS_H

#include <cstdint>

/* The window title, also the caption of every message box. */
#define TELV_TITLE "Диагностик ТЕЛВ 0.9"

/* The profile section of every setting. */
#define TELV_SECTION "telv"

enum {
    CALIB_TEXT_SIZE   = 8,     /* "Ue", "Ue50", "Uu50" */
    DEVICE_NUMBER_SIZE = 12,   /* "TelvNum" */
    PATH_TEXT_SIZE    = 1024,  /* "SaveDir", "LastFile" */
};

extern char calibText1k[CALIB_TEXT_SIZE];   /* "Ue": mV measured for the 1 kHz tone */
extern char calibText50[CALIB_TEXT_SIZE];   /* "Ue50": the same at 50 Hz, direct */
extern char calibTextHv[CALIB_TEXT_SIZE];   /* "Uu50": the same through the amplifier */
extern char deviceNumber[DEVICE_NUMBER_SIZE]; /* "TelvNum": serial number of the unit */
extern char saveDir[PATH_TEXT_SIZE];        /* "SaveDir": folder of the report archive */
extern char workFile[PATH_TEXT_SIZE];       /* "LastFile": the recording last opened */

/* 1 when the port library is loaded with both entry points; set once at
 * start-up. */
extern uint8_t portReady;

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
