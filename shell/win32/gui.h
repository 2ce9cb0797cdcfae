/* gui.h: the window handles and resources that the whole Windows program
 * shares, declared once. The window procedure (window.cpp) creates them;
 * the dialogs (dialogs.cpp) reach the status line and the controls through
 * them. The three handles the platform layer draws into are its own
 * (platform/win32/win32_window.h). Each is null until it is created, and
 * every user of them treats a null handle as "not there yet". */
#ifndef TELV_GUI_H
#define TELV_GUI_H

#include <windows.h>

#include "common/control_ids.h"
#include "platform/win32/win32_window.h"
#include "shell/win32/resource_ids.h"

/* The main window class. */
#define TELV_WINDOW_CLASS "TelvorC"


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
