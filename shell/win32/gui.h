/* gui.h: the window handles and resources that the whole Windows program
 * shares, declared once. The window procedure (window.cpp) creates them;
 * the platform layer (platform/win32/bench_win32.cpp) reaches the status
 * line and the controls through them. Each is null until it is created, and
 * every user of them treats a null handle as "not there yet". */
#ifndef TELV_GUI_H
#define TELV_GUI_H

#include <windows.h>

/* The main window class and the resource ids the program uses. */
#define TELV_WINDOW_CLASS "TelvorC"
enum {
    ICON_APP = 9000,      /* class icon, small icon, About box picture */
    ID_STATUS_BAR = 4001, /* the status bar control of the main window */
};

extern HINSTANCE appInstance; /* the program's instance, set first in WinMain */
extern HWND mainWindow;       /* the main window; set first on its WM_CREATE */
extern HWND statusBar;        /* "msctls_statusbar32", id 4001, child of mainWindow */
extern HWND progressBar;      /* "msctls_progress32", child of statusBar */
extern HFONT uiFont;          /* the control font; deleted on WM_DESTROY */

/* The main window procedure (window.cpp). */
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif
