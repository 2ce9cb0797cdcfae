/* window.cpp: the main window: its control table and font, the status line
 * along its bottom edge, the commands of its controls and the Esc key, the
 * two choosers (archive folder, recording), and closing it while a run is
 * still winding down. */
#include "shell/win32/gui.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstddef>

#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/status.h"
#include "common/text.h"
#include "recording/comtrade.h"
#include "recording/recording.h"
#include "report/report.h"
#include "run/driver.h"
#include "run/threads.h"
#include "shell/judge.h"
#include "shell/settings.h"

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

#define PUSH (BS_PUSHBUTTON | BS_CENTER)

/* The controls in creation order. The group box has no text: box 7008 on
 * its top edge is its title. In "kГц", "НЧC" and "50 B" the letters k, C
 * and B are Latin. The status bar is the last row: it is created after the
 * others, and statusBar is the last control created. */
static const ControlRow controlTable[] = {
    {"STATIC", "ТЕЛВ №", SS_LEFT, 60, 15, 55, 15, -1},
    {"EDIT", nullptr, WS_BORDER | ES_NUMBER, 120, 11, 80, 23, ID_DEVICE},
    {"BUTTON", "Селективность", PUSH, 210, 10, 150, 25, ID_SELECTIVE},
    {"BUTTON", "Калибровка 1 кГц", PUSH, 50, 40, 150, 25, ID_CALIB_1K},
    {"BUTTON", "Калибровка 50 Гц", PUSH, 210, 40, 150, 25, ID_CALIB_50},
    {"BUTTON", nullptr, BS_GROUPBOX | BS_CENTER, 30, 70, 340, 235, -1},
    {"BUTTON", "ВысокоВольтный Усилитель", BS_CHECKBOX, 90, 70, 200, 15, ID_HV_MODE},
    {"BUTTON", "Хар-ка Чувствительности ВЧС (50 Гц)", WS_DISABLED | BS_CHECKBOX,
     45, 90, 300, 15, 7001},
    {"BUTTON", "Хар-ка Чувствительности ВЧС (150-450 Гц)", WS_DISABLED | BS_CHECKBOX,
     45, 110, 300, 15, 7002},
    {"BUTTON", "Хар-ка Чувствительности ВЧС (1-10 kГц)", WS_DISABLED | BS_CHECKBOX,
     45, 130, 300, 15, 7003},
    {"BUTTON", "Порог срабатывания по НЧC (12-50 B)", WS_DISABLED | BS_CHECKBOX,
     45, 150, 300, 15, 7004},
    {"BUTTON", "Порог срабатывания по НЧC (6-50 B, сел)", WS_DISABLED | BS_CHECKBOX,
     45, 170, 300, 15, 7005},
    {"BUTTON", "Время Работы ОВЗ", BS_CHECKBOX, 45, 190, 300, 15, ID_STAGE_TIMING},
    {"BUTTON", "Тестирование ТЕЛВ", PUSH, 60, 215, 280, 25, ID_RUN},
    {"BUTTON", nullptr, BS_CHECKBOX, 45, 250, 15, 15, ID_ARCHIVE},
    {"BUTTON", "Сохранить отчет в Архив", WS_DISABLED | PUSH, 60, 245, 260, 25, ID_ARCHIVE_SAVE},
    {"BUTTON", "?", PUSH, 325, 245, 15, 25, ID_SHOW_DIR},
    {"BUTTON", "...", PUSH, 345, 245, 20, 25, ID_CHOOSE_DIR},
    {"BUTTON", "Просмотреть последний отчет", WS_DISABLED | PUSH, 60, 275, 280, 25, ID_VIEW_REPORT},
    {"BUTTON", "О программе", PUSH, 20, 310, 160, 25, ID_ABOUT},
    {"BUTTON", "Выход", PUSH, 220, 310, 160, 25, ID_EXIT},
    {"msctls_statusbar32", TELV_TITLE, 0, 0, 0, 0, 0, ID_STATUS_BAR},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0},
};

#undef PUSH

/* The right edges of the four status parts; -1 reaches the bar's end. */
static const int statusParts[4] = {200, 250, 300, -1};

/* The label of box 7006 while no recording is chosen. */
static const char timingLabel[] = "Время Работы ОВЗ";

/* The open-file dialog's list of types: display text and pattern, three
 * times (the bench's formats, COMTRADE, every file), then the empty text
 * that ends the list. Its first text is also the dialog's title. */
static const char workFileFilter[] =
    "*.Dat; *.783; *.txt\0*.Dat;*.783;*.txt\0COMTRADE (*.cfg; *.cff)\0*.cfg;*.cff\0*.*\0*.*\0";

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
 * The two choosers
 * ========================================================================= */

/* Lets the operator pick the archive folder in the shell's folder browser.
 * Returns 1 when a folder with a file-system path was chosen; saveDir then
 * holds that path. Cancelling, or choosing an item that has no file-system
 * path (a virtual folder such as "Computer"), returns 0 and leaves saveDir
 * as it was. */
static int ChooseFolder(void)
{
    char displayName[1024];
    BROWSEINFOA browse = {};
    browse.hwndOwner = mainWindow;
    browse.pidlRoot = nullptr;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = "Выбор папки для сохранения Отчётов";
    browse.ulFlags = BIF_NEWDIALOGSTYLE;
    browse.lpfn = nullptr;
    /* The browser of the new style needs a single-threaded apartment on
     * this thread; a second initialisation only counts up. */
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    LPITEMIDLIST item = SHBrowseForFolderA(&browse);
    int chosen = 0;
    if (item) {
        char path[MAX_PATH + 1] = {};
        if (SHGetPathFromIDListA(item, path) && path[0])
            chosen = CopyText(saveDir, sizeof saveDir, path);
        CoTaskMemFree(item);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return chosen;
}

/* Lets the operator pick an existing file with the open-file dialog, which
 * opens on the text of workFile. Returns 1 when one was chosen: workFile
 * holds its path and workFileExt the text after the last dot of its name
 * (empty when it has none; an extension longer than workFileExt holds is
 * cut, and no format accepts a cut one). Returns 0 when the operator
 * cancelled or the dialog failed; workFile and workFileExt are then
 * unchanged. The dialog works on a copy of workFile: a dialog that fails
 * for want of room writes the size it wanted into its buffer, which must
 * not become the last recording's path. */
static int ChooseWorkFile(const char* filter)
{
    static char chosen[PATH_TEXT_SIZE];
    CopyText(chosen, sizeof chosen, workFile);
    /* The 76-byte form: the record without its three trailing reserved
     * fields, which every version of the dialog accepts. */
    static_assert(offsetof(OPENFILENAMEA, pvReserved) == 76, "the 76-byte form of the record");
    OPENFILENAMEA open = {};
    open.lStructSize = 76;
    open.hwndOwner = mainWindow;
    open.lpstrFilter = filter;
    open.nFilterIndex = 0;
    open.lpstrFile = chosen;
    open.nMaxFile = sizeof chosen;
    open.lpstrInitialDir = nullptr;
    open.lpstrTitle = filter;
    open.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameA(&open))
        return 0;
    chosen[sizeof chosen - 1] = '\0';
    CopyText(workFile, sizeof workFile, chosen);
    const char* ext = "";
    if (open.nFileExtension > 0 && open.nFileExtension < sizeof chosen)
        ext = chosen + open.nFileExtension;
    CopyText(workFileExt, sizeof workFileExt, ext);
    return 1;
}

/* ===========================================================================
 * The commands
 * ========================================================================= */

/* 7001 to 7005 and 7007: the box's mark flips, and so does its bit. */
static void ToggleBox(int id)
{
    const UINT checked = IsDlgButtonChecked(mainWindow, id);
    CheckDlgButton(mainWindow, id, checked ? BST_UNCHECKED : BST_CHECKED);
    RunFlagsToggle(RunFlagOfCheckbox(id));
}

/* 7006: a checked box is cleared; a clear one asks for a recording and is
 * checked, labelled with the recording's path, only if it opens. */
static void ChooseRecording(void)
{
    UINT mark = BST_UNCHECKED;
    const char* label = timingLabel;
    RunFlagsClear(RF_STAGE_TIMING);
    if (!IsDlgButtonChecked(mainWindow, ID_STAGE_TIMING) && ChooseWorkFile(workFileFilter)) {
        if (OpenWorkFile(workFile)) {
            mark = BST_CHECKED;
            label = workFile;
            RunFlagsSet(RF_STAGE_TIMING);
            CloseWorkFile();
        } else {
            JudgeComtradeRefusal(workFileExt);
        }
    }
    CheckDlgButton(mainWindow, ID_STAGE_TIMING, mark);
    SetDlgItemTextA(mainWindow, ID_STAGE_TIMING, label);
}

/* 7008: the amplifier switch. */
static void ToggleHvMode(void)
{
    const uint8_t hv = IsDlgButtonChecked(mainWindow, ID_HV_MODE) ? 0 : 1;
    runState.hvMode.store(hv);
    CheckDlgButton(mainWindow, ID_HV_MODE, hv ? BST_CHECKED : BST_UNCHECKED);
}

static void OpenDialog(int templateId, DLGPROC procedure)
{
    DialogBoxParamA(appInstance, MAKEINTRESOURCEA(templateId), mainWindow, procedure, 0);
}

/* The commands while the window is idle: no run in progress. */
static void IdleCommand(WPARAM wParam)
{
    const int id = LOWORD(wParam);
    switch (id) {
    case ID_CALIB_1K:
        OpenDialog(DLG_CALIB_1K, Calib1kDialogProc);
        break;
    case ID_EXIT:
        PostMessageA(mainWindow, WM_DESTROY, 0, 0);
        break;
    case ID_ABOUT:
        OpenDialog(DLG_ABOUT, AboutDialogProc);
        break;
    case ID_SELECTIVE:
        OpenDialog(DLG_SELECTIVE, SelectiveDialogProc);
        break;
    case ID_RUN:
        /* A calibration that gives a stage no tone, or a nominal file that
         * does not read, stops the run before it starts. */
        if (CalibrationPrepare() && JudgePrepare())
            StartRun();
        break;
    case ID_ARCHIVE_SAVE:
        WriteReport(RF_ARCHIVE);
        OpenInEditor(reportPath);
        break;
    case ID_VIEW_REPORT:
        OpenInEditor(reportPath);
        break;
    case ID_CALIB_50:
        OpenDialog(DLG_CALIB_50, Calib50DialogProc);
        break;
    case ID_CHOOSE_DIR:
        if (ChooseFolder())
            ShowMessageFormatted("Папка для сохранения Отчётов:\n%s", saveDir);
        break;
    case ID_SHOW_DIR:
        ShowMessageFormatted("Папка для Сохранения отчёта:\n %s", saveDir);
        break;
    case ID_DEVICE:
        if (HIWORD(wParam) == EN_CHANGE)
            GetDlgItemTextA(mainWindow, ID_DEVICE, deviceNumber, 11);
        break;
    case 7001:
    case 7002:
    case 7003:
    case 7004:
    case 7005:
    case ID_ARCHIVE:
        ToggleBox(id);
        break;
    case ID_STAGE_TIMING:
        ChooseRecording();
        break;
    case ID_HV_MODE:
        ToggleHvMode();
        break;
    default:
        break;
    }
}

/* A run is in progress from StartRun until its driver thread has ended;
 * after a stop the driver still finishes its sequence and reads the stage
 * and archive bits, the device number, the folder and the recording while
 * it does. Until it has ended the window acts as during the run: 5004 (and
 * Esc) stop it, which is harmless after a stop, and every other command is
 * held back, so nothing the wind-down reads changes under it and no second
 * run, report, dialog or recording choice starts. */
static void OnCommand(WPARAM wParam)
{
    if (RunFlagsTest(RF_RUNNING) || RunInProgress()) {
        if (wParam == ID_RUN)
            StopRun();
        return;
    }
    IdleCommand(wParam);
}

/* ===========================================================================
 * Closing during a run
 * ========================================================================= */

enum { CLOSE_TIMER = 1, CLOSE_POLL_MS = 20 };

/* 1 once the window was closed while a run was in progress: it is hidden
 * and is destroyed when the run's threads have ended. */
static int closePending;

static int RunThreadsAlive(void)
{
    return RunInProgress() || WorkersAlive();
}

/* The close box (or Alt+F4). With no run in progress the default
 * processing destroys the window. During a run, or while one winds down,
 * the run is stopped and the window hidden; a timer then destroys it once
 * the driver and monitor threads have ended. So the worker threads' calls
 * into the window still find it, the UI thread never waits for them, and
 * the shutdown after the message loop releases the port library only when
 * no thread can call it. */
static int OnClose(HWND window)
{
    if (!closePending && !RunThreadsAlive())
        return 0;
    if (!closePending) {
        closePending = 1;
        StopRun();
        ShowWindow(window, SW_HIDE);
        SetTimer(window, CLOSE_TIMER, CLOSE_POLL_MS, nullptr);
    }
    return 1;
}

static void OnTimer(HWND window, WPARAM timer)
{
    if (timer != CLOSE_TIMER || RunThreadsAlive())
        return;
    KillTimer(window, CLOSE_TIMER);
    DestroyWindow(window);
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
    SetDlgItemTextA(mainWindow, ID_DEVICE, deviceNumber);
    comtradeEnabled = 1;   /* stage 6 takes COMTRADE recordings too */
    if (portReady)
        for (int id = ID_STAGE_HF50; id <= ID_STAGE_LF6SEL; id++)
            EnableWindow(GetDlgItem(mainWindow, id), TRUE);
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
    case WM_KEYUP:
        if (wParam == VK_ESCAPE)
            StopRun();
        return 0;
    case WM_COMMAND:
        OnCommand(wParam);
        return 0;
    case WM_CLOSE:
        if (OnClose(window))
            return 0;
        break;
    case WM_TIMER:
        OnTimer(window, wParam);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
