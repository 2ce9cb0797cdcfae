/* settings_texts.h: the settings texts of the profile section "telv", the
 * window title and whether the port library is ready: the process-wide
 * values that every layer reads. Reading and writing them (start-up,
 * shutdown, the calibration arithmetic) is the shell's, in
 * shell/settings.h. */
#ifndef TELV_SETTINGS_TEXTS_H
#define TELV_SETTINGS_TEXTS_H

#include <cstdint>

/* The window title, also the caption of every message box. */
#define TELV_TITLE "Диагностик ТЕЛВ 0.9"

/* The profile section of every setting. */
#define TELV_SECTION "telv"

enum {
    CALIB_TEXT_SIZE   = 8,     /* "Ue", "Ue50", "Uu50" */
    DEVICE_NUMBER_SIZE = 12,   /* "TelvNum" */
    PATH_TEXT_SIZE    = 1024,  /* "SaveDir", "LastFile" */
    FROM_EVENT_TEXT_SIZE = 4,  /* "FromEvent" */
};

extern char calibText1k[CALIB_TEXT_SIZE];   /* "Ue": mV measured for the 1 kHz tone */
extern char calibText50[CALIB_TEXT_SIZE];   /* "Ue50": the same at 50 Hz, direct */
extern char calibTextHv[CALIB_TEXT_SIZE];   /* "Uu50": the same through the amplifier */
extern char deviceNumber[DEVICE_NUMBER_SIZE]; /* "TelvNum": serial number of the unit */
extern char saveDir[PATH_TEXT_SIZE];        /* "SaveDir": folder of the report archive */
extern char workFile[PATH_TEXT_SIZE];       /* "LastFile": the recording last opened */
extern char fromEventText[FROM_EVENT_TEXT_SIZE]; /* "FromEvent": "1" takes stage 6's windows from the
                                                   event (recording/timing.h); read, never written */

/* 1 when the port library is loaded with both entry points; set once at
 * start-up. */
extern uint8_t portReady;

#endif
