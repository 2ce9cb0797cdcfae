/* window.cpp: the main window procedure, its control table and font, and
 * the status line that lies along the window's bottom edge. */
#include "shell/win32/gui.h"

#include <commctrl.h>

#include "common/status.h"
#include "shell/settings.h"

HWND mainWindow;
HWND statusBar;
HWND progressBar;
HFONT uiFont;

/* ===========================================================================
 * The control table
 * ========================================================================= */

/* One child control of the main window. The style holds the bits besides
 * WS_CHILD | WS_VISIBLE, which creation adds; positions are in the main
 * window's client area; an id of -1 marks a control nothing addresses. */
struct ControlRow {
    const char* className;  /* null ends the table */
    const char* text;       /* null: no window text */
    DWORD style;
    int x, y, width, height;
    int id;
};

/* The controls in creation order. The status bar is the last row: it is
 * created after the others, and statusBar is the last control created. */
static const ControlRow controlTable[] = {
    {"msctls_statusbar32", TELV_TITLE, 0, 0, 0, 0, 0, ID_STATUS_BAR},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0},
};

/* The right edges of the four status parts; -1 reaches the bar's end. */
static const int statusParts[4] = {200, 250, 300, -1};

/* The control font: 14 pixels, normal weight, fixed pitch, "Verdana". */
static HFONT CreateUiFont(void)
{
    LOGFONTA font = {};
    font.lfHeight = 14;
    font.lfWidth = 0;
    font.lfEscapement = 0;
    font.lfOrientation = 0;
    font.lfWeight = FW_NORMAL;
    font.lfItalic = FALSE;
    font.lfUnderline = FALSE;
    font.lfStrikeOut = FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = FIXED_PITCH;
    lstrcpynA(font.lfFaceName, "Verdana", LF_FACESIZE);
    return CreateFontIndirectA(&font);
}

/* Creates every control of the table, in order, as a child of mainWindow
 * with the control font. Returns the last control created (null if the
 * table is empty or its last creation failed). */
static HWND CreateControls(void)
{
    HWND last = nullptr;
    for (const ControlRow* row = controlTable; row->className; row++) {
        last = CreateWindowExA(0, row->className, row->text, row->style | WS_CHILD | WS_VISIBLE,
                               row->x, row->y, row->width, row->height, mainWindow, nullptr,
                               appInstance, nullptr);
        SetWindowLongA(last, GWL_ID, row->id);
        SendMessageA(last, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont), FALSE);
    }
    return last;
}

/* The status bar's four parts and the progress bar inside it, at x 295,
 * y 2, 100 pixels wide and 4 less high than the bar's client area; then
 * the idle status line: the title and a full bar. */
static void CreateStatusLine(void)
{
    SendMessageA(statusBar, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(statusParts));
    RECT client = {};
    GetClientRect(statusBar, &client);
    const int h = client.bottom;
    progressBar = CreateWindowExA(0, "msctls_progress32", nullptr, WS_CHILD | WS_VISIBLE | PBS_SMOOTH,
                                  295, 2, 100, h - 4, statusBar, nullptr, appInstance, nullptr);
    SetStatus(TELV_TITLE, nullptr, nullptr, 100);
}

/* ===========================================================================
 * The window procedure
 * ========================================================================= */

static void OnCreate(HWND window)
{
    mainWindow = window;
    uiFont = CreateUiFont();
    statusBar = CreateControls();
    CreateStatusLine();
}

static void OnDestroy(HWND window)
{
    ShowWindow(window, SW_HIDE);
    DeleteObject(uiFont);
    uiFont = nullptr;
    PostQuitMessage(0);
}

static void OnPaint(HWND window)
{
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        return 0;
    case WM_DESTROY:
        OnDestroy(window);
        return 0;
    case WM_PAINT:
        OnPaint(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
