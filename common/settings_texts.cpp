/* settings_texts.cpp: the settings texts and the port flag. */
#include "common/settings_texts.h"

char calibText1k[CALIB_TEXT_SIZE];
char calibText50[CALIB_TEXT_SIZE];
char calibTextHv[CALIB_TEXT_SIZE];
char deviceNumber[DEVICE_NUMBER_SIZE];
char saveDir[PATH_TEXT_SIZE];
char workFile[PATH_TEXT_SIZE];
char fromEventText[FROM_EVENT_TEXT_SIZE];
uint8_t portReady;
