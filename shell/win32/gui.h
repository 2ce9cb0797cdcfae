/* gui.h: the window handles and resources that the whole Windows program
 * shares, declared once. The window procedure (window.cpp) creates them;
 * the dialogs (dialogs.cpp) reach the status line and the controls through
 * them. The three handles the platform layer draws into are its own
 * (platform/win32/win32_window.h). Each is null until it is created, and
 * every user of them treats a null handle as "not there yet". */
#ifndef TELV_GUI_H
#define TELV_GUI_H

#include <windows.h>

#include "platform/win32/win32_window.h"
#include "shell/win32/resource_ids.h"

/* The main window class. */
#define TELV_WINDOW_CLASS "TelvorC"

/* The ids of the main window's controls (the control table in window.cpp). */
enum {
    ID_CALIB_1K     = 1,     /* "Калибровка 1 кГц": dialog 201 */
    ID_EXIT         = 2,     /* "Выход" */
    ID_ABOUT        = 9,     /* "О программе": dialog 204 */
    ID_SELECTIVE    = 5002,  /* "Селективность": dialog 203 */
    ID_RUN          = 5004,  /* "Тестирование ТЕЛВ" / "Прервать Тест (ESC)" */
    ID_ARCHIVE_SAVE = 5005,  /* "Сохранить отчет в Архив" */
    ID_VIEW_REPORT  = 5006,  /* "Просмотреть последний отчет" */
    ID_CALIB_50     = 5007,  /* "Калибровка 50 Гц": dialog 202 */
    ID_CHOOSE_DIR   = 5008,  /* "...": the archive folder */
    ID_SHOW_DIR     = 5009,  /* "?": shows the archive folder */
    ID_DEVICE       = 6001,  /* the device-number box */
    ID_STAGE_HF50   = 7001,  /* the five port-driven stage boxes, 7001 to 7005 */
    ID_STAGE_LF6SEL = 7005,
    ID_STAGE_TIMING = 7006,  /* "Время Работы ОВЗ": choose the recording */
    ID_ARCHIVE      = 7007,  /* the archive box */
    ID_HV_MODE      = 7008,  /* "ВысокоВольтный Усилитель" */
    ID_STATUS_BAR   = 4001,  /* the status bar control of the main window */
};

extern HINSTANCE appInstance; /* the program's instance, set first in WinMain */
extern HFONT uiFont;          /* the control font; deleted on WM_DESTROY */

/* The main window procedure (window.cpp). */
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* The procedures of dialogs 201 to 204 (dialogs.cpp). Each returns FALSE
 * for every message and ends its dialog with EndDialog(dialog, 2) on
 * command 2. */
INT_PTR CALLBACK Calib1kDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Calib50DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SelectiveDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
