/* win32_window.h: the main window's handles that the Windows side of the
 * platform layer draws into (the status line, its progress bar and the
 * controls). The platform keeps them (bench_win32.cpp); the window procedure
 * sets them when it creates its controls. Each is null until then, and the
 * platform treats a null handle as "no window yet". */
#ifndef TELV_WIN32_WINDOW_H
#define TELV_WIN32_WINDOW_H

#include <windows.h>

extern HWND mainWindow;   /* the main window; set first on its WM_CREATE */
extern HWND statusBar;    /* "msctls_statusbar32", id 4001, child of mainWindow */
extern HWND progressBar;  /* "msctls_progress32", child of statusBar */

#endif
