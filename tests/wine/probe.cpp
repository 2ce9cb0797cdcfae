/* probe.cpp: looks at the running Windows program from outside, the way
 * an operator sees it, for the tests under Wine. It finds the main window
 * and the program's message boxes, reads their texts, places and the status
 * line, presses OK and closes the window.
 *
 *   probe wait-message [--timeout MS] [--keep]
 *       waits for the start-up message box, checks its caption, text, one
 *       button and no owner, then presses OK and waits for it to go
 *       (--keep: leaves it open).
 *   probe check-window [--timeout MS] [--no-message] [--port-library yes|no]
 *       waits for the main window and checks its class, title, place, size
 *       and style, the status bar (id 4001, four parts, part 0 the title,
 *       parts 1 to 3 empty) and the progress bar inside it (position 100).
 *       --no-message: no message box of the program may be open.
 *       --port-library: whether "inpout32.dll" must be loaded in it.
 *   probe close [--timeout MS]
 *       posts WM_CLOSE to the main window and waits until it is gone.
 *   probe check-resources PROGRAM.EXE
 *       reads the program file's resources: the manifest (type 24, id 1)
 *       with its common-controls dependency, icon group 9000 (32 x 32 and
 *       16 x 16, 16 colours) and the version information of
 *       resources/version.h (0.9.22.0).
 *
 * Each check prints one line, "ok: ..." or "FAIL: ...", in UTF-8; the probe
 * exits with 1 when any check failed and with 2 on a usage error.
 *
 * Texts are compared as the screen shows them (UTF-16 from the W calls) and
 * as the program holds them (code page 1251 bytes from the A messages), so
 * a wrong code page on either side shows as a failure. */
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>
#include <winver.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "resources/version.h"

/* What the program must show. Wide literals are UTF-16; narrow ones are
 * code page 1251 bytes (the build stores every narrow literal that way). */
static const wchar_t kTitleW[] = L"Диагностик ТЕЛВ 0.9";
static const char kTitleA[] = "Диагностик ТЕЛВ 0.9";
static const wchar_t kPortMessageW[] = L"Не могу инициализировать InpOut32.DLL!";
static const wchar_t kClassW[] = L"TelvorC";

enum {
    ID_STATUS_BAR = 4001,
    MSGBOX_TEXT_ID = 0xFFFF, /* the text of a system message box */
    SEND_TIMEOUT_MS = 5000,
};

static int failures;

/* ===========================================================================
 * Output
 * ========================================================================= */

/* UTF-16 to UTF-8 into a static buffer (one use per printf argument). */
static const char* Utf8(const wchar_t* text, int slot = 0)
{
    static char buffers[2][2048];
    char* out = buffers[slot & 1];
    out[0] = '\0';
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof buffers[0], nullptr, nullptr);
    out[sizeof buffers[0] - 1] = '\0';
    return out;
}

/* Code page 1251 bytes to UTF-16. */
static void From1251(const char* text, wchar_t* out, int count)
{
    out[0] = L'\0';
    MultiByteToWideChar(1251, 0, text, -1, out, count);
    out[count - 1] = L'\0';
}

static void Pass(const char* what)
{
    std::printf("ok: %s\n", what);
}

static void Fail(const char* what)
{
    std::printf("FAIL: %s\n", what);
    failures++;
}

/* Compares a text read from the screen with the expected one. */
static void CheckTextW(const char* what, const wchar_t* got, const wchar_t* expected)
{
    char line[4096];
    if (std::wcscmp(got, expected) == 0) {
        std::snprintf(line, sizeof line, "%s is \"%s\"", what, Utf8(got));
        Pass(line);
    } else {
        std::snprintf(line, sizeof line, "%s is \"%s\", expected \"%s\"", what, Utf8(got, 0),
                      Utf8(expected, 1));
        Fail(line);
    }
}

static void CheckInt(const char* what, long got, long expected)
{
    char line[512];
    if (got == expected) {
        std::snprintf(line, sizeof line, "%s = %ld", what, got);
        Pass(line);
    } else {
        std::snprintf(line, sizeof line, "%s = %ld, expected %ld", what, got, expected);
        Fail(line);
    }
}

/* ===========================================================================
 * Windows of another process
 * ========================================================================= */

/* The window's text as the screen shows it (WM_GETTEXT, marshalled). */
static void WindowTextW(HWND window, wchar_t* out, int count)
{
    out[0] = L'\0';
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(count),
                        reinterpret_cast<LPARAM>(out), SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &result);
    out[count - 1] = L'\0';
}

static int HasClass(HWND window, const wchar_t* name)
{
    wchar_t className[256];
    if (!GetClassNameW(window, className, 256))
        return 0;
    return lstrcmpiW(className, name) == 0;
}

/* Sends a message that needs no pointer; returns its result, or -1 when the
 * window did not answer in time. */
static LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS,
                             &result))
        return -1;
    return static_cast<LRESULT>(result);
}

/* A buffer inside the process that owns a window, for the common-control
 * messages that write through a pointer. */
struct RemoteBuffer {
    HANDLE process;
    void* address;
    SIZE_T size;
};

static int RemoteOpen(HWND window, SIZE_T size, RemoteBuffer* remote)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    remote->size = size;
    remote->address = nullptr;
    remote->process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                                  FALSE, pid);
    if (!remote->process)
        return 0;
    remote->address = VirtualAllocEx(remote->process, nullptr, size, MEM_COMMIT | MEM_RESERVE,
                                     PAGE_READWRITE);
    return remote->address != nullptr;
}

static void RemoteClose(RemoteBuffer* remote)
{
    if (remote->address)
        VirtualFreeEx(remote->process, remote->address, 0, MEM_RELEASE);
    if (remote->process)
        CloseHandle(remote->process);
}

/* Zeroes the remote buffer, sends message with the buffer as lParam and
 * copies the buffer back into out (size bytes). Returns the message result,
 * or -1 on failure. */
static LRESULT AskThroughBuffer(RemoteBuffer* remote, HWND window, UINT message, WPARAM wParam,
                                void* out, SIZE_T size)
{
    static const char zeros[4096] = {};
    if (size > remote->size || size > sizeof zeros)
        return -1;
    SIZE_T moved = 0;
    if (!WriteProcessMemory(remote->process, remote->address, zeros, size, &moved))
        return -1;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, reinterpret_cast<LPARAM>(remote->address),
                             SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &result))
        return -1;
    if (!ReadProcessMemory(remote->process, remote->address, out, size, &moved))
        return -1;
    return static_cast<LRESULT>(result);
}

/* ===========================================================================
 * Finding the program's windows
 * ========================================================================= */

/* The first top-level window for which match(window, data) gives 1. */
typedef int (*WindowMatch)(HWND window, const void* data);

struct TopLevelSearch {
    WindowMatch match;
    const void* data;
    HWND found;
};

static BOOL CALLBACK FindTopLevelProc(HWND window, LPARAM lParam)
{
    TopLevelSearch* search = reinterpret_cast<TopLevelSearch*>(lParam);
    if (!search->match(window, search->data))
        return TRUE;
    search->found = window;
    return FALSE;
}

static HWND FindTopLevel(WindowMatch match, const void* data)
{
    TopLevelSearch search = {match, data, nullptr};
    EnumWindows(FindTopLevelProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

/* Polls every 50 ms until such a window is there or timeoutMs have passed. */
static HWND WaitTopLevel(WindowMatch match, const void* data, int timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindTopLevel(match, data);
        if (window)
            return window;
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs))
            return nullptr;
        Sleep(50);
    }
}

/* A visible dialog (#32770) whose caption is the text data points to: a
 * message box of the program has the program's title. */
static int IsDialogWithCaption(HWND window, const void* data)
{
    if (!HasClass(window, L"#32770") || !IsWindowVisible(window))
        return 0;
    wchar_t caption[256];
    WindowTextW(window, caption, 256);
    return std::wcscmp(caption, static_cast<const wchar_t*>(data)) == 0;
}

static HWND FindMessageBox(void)
{
    return FindTopLevel(IsDialogWithCaption, kTitleW);
}

static HWND FindMainWindow(void)
{
    return FindWindowW(kClassW, nullptr);
}

static int IsMainWindow(HWND window, const void* data)
{
    return HasClass(window, kClassW);
}

/* Waits until window has gone; returns 1 if it did within timeoutMs. */
static int WaitGone(HWND window, int timeoutMs)
{
    const DWORD start = GetTickCount();
    while (IsWindow(window)) {
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs))
            return 0;
        Sleep(50);
    }
    return 1;
}

struct ChildSearch {
    const wchar_t* className;
    int id;          /* -1: any */
    HWND found;
    int count;
};

static BOOL CALLBACK FindChildProc(HWND window, LPARAM lParam)
{
    ChildSearch* search = reinterpret_cast<ChildSearch*>(lParam);
    if (!HasClass(window, search->className))
        return TRUE;
    if (search->id != -1 && GetDlgCtrlID(window) != search->id)
        return TRUE;
    search->count++;
    if (!search->found)
        search->found = window;
    return TRUE;
}

static HWND FindChild(HWND parent, const wchar_t* className, int id, int* count)
{
    ChildSearch search = {className, id, nullptr, 0};
    EnumChildWindows(parent, FindChildProc, reinterpret_cast<LPARAM>(&search));
    if (count)
        *count = search.count;
    return search.found;
}

/* Finds module name in the process that owns window and copies its full
 * path into path. Returns 1 when it is loaded, 0 when not, -1 when the
 * process's modules cannot be listed. */
static int ModulePath(HWND window, const wchar_t* name, wchar_t* path, int count)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    path[0] = L'\0';
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    int found = 0;
    for (BOOL more = Module32FirstW(snapshot, &module); more && !found;
         more = Module32NextW(snapshot, &module)) {
        if (lstrcmpiW(module.szModule, name) == 0) {
            lstrcpynW(path, module.szExePath, count);
            found = 1;
        }
    }
    CloseHandle(snapshot);
    return found;
}

/* ===========================================================================
 * The commands
 * ========================================================================= */

static int WaitMessage(int timeoutMs, int keep)
{
    HWND box = WaitTopLevel(IsDialogWithCaption, kTitleW, timeoutMs);
    if (!box) {
        Fail("no message box with the program's title appeared");
        return 1;
    }
    wchar_t text[1024];
    WindowTextW(box, text, 1024);
    CheckTextW("message box caption", text, kTitleW);

    HWND label = FindChild(box, L"Static", MSGBOX_TEXT_ID, nullptr);
    text[0] = L'\0';
    if (label)
        WindowTextW(label, text, 1024);
    CheckTextW("message box text", text, kPortMessageW);

    int buttons = 0;
    FindChild(box, L"Button", -1, &buttons);
    CheckInt("message box buttons", buttons, 1);
    CheckInt("message box has an owner", GetWindow(box, GW_OWNER) != nullptr, 0);

    if (keep)
        return failures ? 1 : 0;

    /* Press OK as a click would; post the button's command if the click
     * did not end the box. */
    HWND ok = GetDlgItem(box, IDOK);
    if (!ok) {
        Fail("message box has no OK button");
        return 1;
    }
    Ask(ok, BM_CLICK, 0, 0);
    if (!WaitGone(box, 3000)) {
        std::printf("note: BM_CLICK did not close the box; posting IDOK\n");
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    }
    if (WaitGone(box, 5000))
        Pass("message box closed with OK");
    else
        Fail("message box still open after OK");
    return failures ? 1 : 0;
}

static void CheckStatusLine(HWND window)
{
    HWND bar = GetDlgItem(window, ID_STATUS_BAR);
    if (!bar || !HasClass(bar, L"msctls_statusbar32")) {
        Fail("no status bar (msctls_statusbar32, id 4001) in the main window");
        return;
    }
    Pass("status bar id 4001 of class msctls_statusbar32");
    CheckInt("status bar is a child of the main window", GetParent(bar) == window, 1);

    RemoteBuffer remote;
    if (!RemoteOpen(bar, 4096, &remote)) {
        Fail("cannot reach the program's memory for the status bar");
        RemoteClose(&remote);
        return;
    }

    int edges[8] = {};
    LRESULT parts = AskThroughBuffer(&remote, bar, SB_GETPARTS, 8, edges, sizeof edges);
    CheckInt("status parts", static_cast<long>(parts), 4);
    char line[256];
    std::snprintf(line, sizeof line, "status part edges %d %d %d %d", edges[0], edges[1], edges[2],
                  edges[3]);
    if (edges[0] == 200 && edges[1] == 250 && edges[2] == 300 && edges[3] == -1)
        Pass(line);
    else
        Fail(line);

    /* Part 0 as the program holds it (code page 1251) and as it shows. */
    char partA[1024] = {};
    LRESULT answer = AskThroughBuffer(&remote, bar, SB_GETTEXTA, 0, partA, sizeof partA - 1);
    wchar_t shown[1024];
    From1251(partA, shown, 1024);
    CheckInt("status part 0 bytes are the title in code page 1251",
             answer != -1 && std::strcmp(partA, kTitleA) == 0, 1);
    CheckTextW("status part 0 (SB_GETTEXTA)", shown, kTitleW);
    wchar_t partW[1024] = {};
    AskThroughBuffer(&remote, bar, SB_GETTEXTW, 0, partW, sizeof partW - sizeof(wchar_t));
    CheckTextW("status part 0 (SB_GETTEXTW)", partW, kTitleW);
    for (int part = 1; part < 4; part++) {
        std::snprintf(line, sizeof line, "status part %d length", part);
        CheckInt(line, LOWORD(Ask(bar, SB_GETTEXTLENGTHA, part, 0)), 0);
    }
    RemoteClose(&remote);

    HWND progress = FindWindowExW(bar, nullptr, L"msctls_progress32", nullptr);
    if (!progress) {
        Fail("no progress bar (msctls_progress32) inside the status bar");
        return;
    }
    Pass("progress bar inside the status bar");
    CheckInt("progress position", static_cast<long>(Ask(progress, PBM_GETPOS, 0, 0)), 100);
    CheckInt("progress range low", static_cast<long>(Ask(progress, PBM_GETRANGE, TRUE, 0)), 0);
    CheckInt("progress range high", static_cast<long>(Ask(progress, PBM_GETRANGE, FALSE, 0)), 100);
    CheckInt("progress bar is smooth",
             (GetWindowLongW(progress, GWL_STYLE) & PBS_SMOOTH) != 0, 1);

    RECT barClient = {};
    GetClientRect(bar, &barClient);
    RECT place = {};
    GetWindowRect(progress, &place);
    MapWindowPoints(nullptr, bar, reinterpret_cast<POINT*>(&place), 2);
    std::snprintf(line, sizeof line, "progress bar at %ld,%ld size %ldx%ld in a status bar %ld high",
                  place.left, place.top, place.right - place.left, place.bottom - place.top,
                  barClient.bottom);
    if (place.left == 295 && place.top == 2 && place.right - place.left == 100 &&
        place.bottom - place.top == barClient.bottom - 4)
        Pass(line);
    else
        Fail(line);
}

static int CheckWindow(int timeoutMs, int noMessage, int portLibrary)
{
    HWND window = WaitTopLevel(IsMainWindow, nullptr, timeoutMs);
    if (!window) {
        Fail("no window of class TelvorC appeared");
        return 1;
    }
    /* Once the window's thread answers, it is in its message loop: the
     * window and its controls are complete. */
    if (Ask(window, WM_NULL, 0, 0) == -1)
        Fail("the main window does not answer");
    Pass("window of class TelvorC");

    if (noMessage) {
        HWND box = FindMessageBox();
        CheckInt("a message box of the program is open", box != nullptr, 0);
    }

    wchar_t title[256];
    WindowTextW(window, title, 256);
    CheckTextW("window title", title, kTitleW);
    char titleA[256] = {};
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof titleA, reinterpret_cast<LPARAM>(titleA),
                        SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, nullptr);
    CheckInt("window title bytes are the title in code page 1251",
             std::strcmp(titleA, kTitleA) == 0, 1);

    RECT place = {};
    GetWindowRect(window, &place);
    char line[256];
    std::snprintf(line, sizeof line, "window at %ld,%ld size %ldx%ld", place.left, place.top,
                  place.right - place.left, place.bottom - place.top);
    if (place.left == 120 && place.top == 50 && place.right - place.left == 410 &&
        place.bottom - place.top == 395)
        Pass(line);
    else
        Fail(line);

    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const LONG wanted = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    std::snprintf(line, sizeof line, "window style 0x%08lX: caption, system menu, minimize and "
                  "maximize boxes, visible, no sizing border, not minimized or maximized",
                  static_cast<unsigned long>(style));
    if ((style & wanted) == wanted && !(style & (WS_THICKFRAME | WS_MINIMIZE | WS_MAXIMIZE)))
        Pass(line);
    else
        Fail(line);
    CheckInt("window extended style has no extra bits",
             GetWindowLongW(window, GWL_EXSTYLE) & ~(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE), 0);

    SetLastError(0);
    DWORD classStyle = GetClassLongW(window, GCL_STYLE);
    if (classStyle == 0 && GetLastError() != 0)
        std::printf("note: class style not readable from another process here\n");
    else
        CheckInt("class style", static_cast<long>(classStyle),
                 CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS);

    CheckStatusLine(window);

    /* The status bar and progress bar must come from version 6 of the
     * common controls, which the manifest's dependency brings in from the
     * side-by-side store; without it the system's older version serves. */
    wchar_t path[MAX_PATH];
    int loaded = ModulePath(window, L"comctl32.dll", path, MAX_PATH);
    if (loaded < 0) {
        Fail("cannot list the program's modules");
    } else {
        std::snprintf(line, sizeof line, "common controls from \"%s\"", Utf8(path));
        CharLowerW(path);
        if (loaded && std::wcsstr(path, L"\\winsxs\\") &&
            std::wcsstr(path, L"microsoft.windows.common-controls"))
            Pass(line);
        else
            Fail(line);
    }

    if (portLibrary != -1) {
        loaded = ModulePath(window, L"inpout32.dll", path, MAX_PATH);
        if (loaded < 0)
            Fail("cannot list the program's modules");
        else
            CheckInt("inpout32.dll loaded in the program", loaded, portLibrary);
    }
    return failures ? 1 : 0;
}


static int Usage(void);

/* ===========================================================================
 * The operator's controls: the main window's table, clicks, keys, texts
 * ========================================================================= */

/* One row of the main window's control table as the operator must find it:
 * class, text (UTF-16, null: none), the style bits besides WS_CHILD |
 * WS_VISIBLE, place and id. */
struct ControlRow {
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
    int x, y, width, height;
    int id;
};

#define PUSH (BS_PUSHBUTTON | BS_CENTER)
static const ControlRow kControls[] = {
    {L"Static", L"ТЕЛВ №", SS_LEFT, 60, 15, 55, 15, -1},
    {L"Edit", nullptr, WS_BORDER | ES_NUMBER, 120, 11, 80, 23, 6001},
    {L"Button", L"Селективность", PUSH, 210, 10, 150, 25, 5002},
    {L"Button", L"Калибровка 1 кГц", PUSH, 50, 40, 150, 25, 1},
    {L"Button", L"Калибровка 50 Гц", PUSH, 210, 40, 150, 25, 5007},
    {L"Button", nullptr, BS_GROUPBOX | BS_CENTER, 30, 70, 340, 235, -1},
    {L"Button", L"ВысокоВольтный Усилитель", BS_CHECKBOX, 90, 70, 200, 15, 7008},
    {L"Button", L"Хар-ка Чувствительности ВЧС (50 Гц)", WS_DISABLED | BS_CHECKBOX, 45, 90, 300, 15, 7001},
    {L"Button", L"Хар-ка Чувствительности ВЧС (150-450 Гц)", WS_DISABLED | BS_CHECKBOX, 45, 110, 300, 15, 7002},
    {L"Button", L"Хар-ка Чувствительности ВЧС (1-10 kГц)", WS_DISABLED | BS_CHECKBOX, 45, 130, 300, 15, 7003},
    {L"Button", L"Порог срабатывания по НЧC (12-50 B)", WS_DISABLED | BS_CHECKBOX, 45, 150, 300, 15, 7004},
    {L"Button", L"Порог срабатывания по НЧC (6-50 B, сел)", WS_DISABLED | BS_CHECKBOX, 45, 170, 300, 15, 7005},
    {L"Button", L"Время Работы ОВЗ", BS_CHECKBOX, 45, 190, 300, 15, 7006},
    {L"Button", L"Тестирование ТЕЛВ", PUSH, 60, 215, 280, 25, 5004},
    {L"Button", nullptr, BS_CHECKBOX, 45, 250, 15, 15, 7007},
    {L"Button", L"Сохранить отчет в Архив", WS_DISABLED | PUSH, 60, 245, 260, 25, 5005},
    {L"Button", L"?", PUSH, 325, 245, 15, 25, 5009},
    {L"Button", L"...", PUSH, 345, 245, 20, 25, 5008},
    {L"Button", L"Просмотреть последний отчет", WS_DISABLED | PUSH, 60, 275, 280, 25, 5006},
    {L"Button", L"О программе", PUSH, 20, 310, 160, 25, 9},
    {L"Button", L"Выход", PUSH, 220, 310, 160, 25, 2},
    {L"msctls_statusbar32", L"Диагностик ТЕЛВ 0.9", 0, 0, 0, 0, 0, ID_STATUS_BAR},
};
#undef PUSH

/* The bits of a control's style that the control may set or change
 * itself; the rest must be exactly as tabled. A status bar adds its own
 * placement bits (CCS_*). An edit box takes WS_BORDER out of its window
 * style at creation and draws the border itself. */
static DWORD OwnStyleBits(const wchar_t* className)
{
    if (std::wcscmp(className, L"msctls_statusbar32") == 0)
        return 0xFF;
    if (std::wcscmp(className, L"Edit") == 0)
        return WS_BORDER;
    return 0;
}

/* The window text of a control in both forms: UTF-16 as shown and code
 * page 1251 bytes as the program holds them. */
static void CheckControlText(const char* what, HWND control, const wchar_t* expected)
{
    wchar_t shown[1024];
    WindowTextW(control, shown, 1024);
    CheckTextW(what, shown, expected ? expected : L"");
    char bytes[1024] = {};
    SendMessageTimeoutA(control, WM_GETTEXT, sizeof bytes, reinterpret_cast<LPARAM>(bytes),
                        SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, nullptr);
    char expectedBytes[1024] = {};
    if (expected)
        WideCharToMultiByte(1251, 0, expected, -1, expectedBytes, sizeof expectedBytes, nullptr,
                            nullptr);
    char line[1200];
    std::snprintf(line, sizeof line, "%s bytes are code page 1251", what);
    CheckInt(line, std::strcmp(bytes, expectedBytes) == 0, 1);
}

static HWND WaitMainWindow(int timeoutMs)
{
    HWND window = WaitTopLevel(IsMainWindow, nullptr, timeoutMs);
    if (!window)
        Fail("no window of class TelvorC appeared");
    else if (Ask(window, WM_NULL, 0, 0) == -1)
        Fail("the main window does not answer");
    return window;
}

/* The 22 controls in creation order, each as tabled; the five port-driven
 * boxes enabled exactly when the port library is there. */
static int CheckControls(int timeoutMs, int portLibrary)
{
    HWND window = WaitMainWindow(timeoutMs);
    if (!window)
        return 1;
    const int rows = static_cast<int>(sizeof kControls / sizeof kControls[0]);
    int index = 0;
    HFONT font = nullptr;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (index >= rows) {
            Fail("more child controls than the table's 22");
            break;
        }
        const ControlRow& row = kControls[index++];
        char what[256];
        std::snprintf(what, sizeof what, "control %d (id %d)", index, row.id);
        char line[512];
        std::snprintf(line, sizeof line, "%s class %s", what, Utf8(row.className));
        CheckInt(line, HasClass(child, row.className), 1);
        std::snprintf(line, sizeof line, "%s id", what);
        CheckInt(line, static_cast<long>(static_cast<int>(GetWindowLongW(child, GWL_ID))), row.id);
        /* The device-number box holds the setting; "expect" checks it. */
        std::snprintf(line, sizeof line, "%s text", what);
        if (row.id != 6001)
            CheckControlText(line, child, row.text);

        DWORD expected = row.style | WS_CHILD | WS_VISIBLE;
        const int portBox = row.id >= 7001 && row.id <= 7005;
        if (portBox && portLibrary == 1)
            expected &= ~static_cast<DWORD>(WS_DISABLED);
        const DWORD own = OwnStyleBits(row.className);
        const DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        std::snprintf(line, sizeof line, "%s style 0x%08lX (expected 0x%08lX)", what,
                      static_cast<unsigned long>(style), static_cast<unsigned long>(expected));
        if ((style & ~own) == (expected & ~own))
            Pass(line);
        else
            Fail(line);
        if (portBox) {
            std::snprintf(line, sizeof line, "%s enabled", what);
            CheckInt(line, IsWindowEnabled(child) != 0, portLibrary == 1);
        }

        RECT place = {};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        if (row.id == ID_STATUS_BAR) {
            RECT client = {};
            GetClientRect(window, &client);
            std::snprintf(line, sizeof line, "%s lies along the bottom: %ld,%ld to %ld,%ld", what,
                          place.left, place.top, place.right, place.bottom);
            if (place.left == 0 && place.right == client.right && place.bottom == client.bottom)
                Pass(line);
            else
                Fail(line);
        } else {
            std::snprintf(line, sizeof line, "%s at %ld,%ld size %ldx%ld", what, place.left,
                          place.top, place.right - place.left, place.bottom - place.top);
            if (place.left == row.x && place.top == row.y && place.right - place.left == row.width &&
                place.bottom - place.top == row.height)
                Pass(line);
            else
                Fail(line);
        }
        HFONT got = reinterpret_cast<HFONT>(Ask(child, WM_GETFONT, 0, 0));
        if (index == 1)
            font = got;
        std::snprintf(line, sizeof line, "%s has the control font", what);
        CheckInt(line, got != nullptr && got == font, 1);
    }
    CheckInt("child controls of the main window", index, rows);
    return failures ? 1 : 0;
}

/* A dialog of the program by its caption. */
static HWND FindDialog(const wchar_t* caption)
{
    return FindTopLevel(IsDialogWithCaption, caption);
}

static HWND WaitDialog(const wchar_t* caption, int timeoutMs)
{
    return WaitTopLevel(IsDialogWithCaption, caption, timeoutMs);
}

/* The control of window with id; for the main window and dialogs alike. */
static HWND Control(HWND window, int id)
{
    return GetDlgItem(window, id);
}

/* The window the operator clicks in is in front first, as a mouse click
 * brings it there: a button pressed in a window that is not active yet
 * (a program just started, an editor just closed) loses its press when
 * the activation that comes after takes the mouse capture from it, and
 * the click does nothing. A window that cannot come to the front (a
 * modal dialog of its own is open) is clicked all the same after
 * ACTIVATE_WAIT_MS. */
static void BringToFront(HWND control)
{
    const DWORD ACTIVATE_WAIT_MS = 2000;
    HWND root = GetAncestor(control, GA_ROOT);
    if (!root || GetForegroundWindow() == root)
        return;
    SetForegroundWindow(root);
    const DWORD start = GetTickCount();
    while (GetForegroundWindow() != root && GetTickCount() - start < ACTIVATE_WAIT_MS)
        Sleep(20);
}

/* The operator's click: the button's own press and release, posted, so a
 * modal dialog that the click opens does not hold the probe. */
static int Click(HWND window, int id)
{
    HWND control = Control(window, id);
    char line[128];
    std::snprintf(line, sizeof line, "clicked control %d", id);
    if (!control) {
        std::snprintf(line, sizeof line, "no control %d to click", id);
        Fail(line);
        return 1;
    }
    BringToFront(control);
    PostMessageW(control, BM_CLICK, 0, 0);
    Pass(line);
    return failures ? 1 : 0;
}

/* A box ticked by the notification its click gives the window (BN_CLICKED
 * in WM_COMMAND), sent: the probe returns once the window has acted on
 * it. For a box whose click opens nothing, where a test must know the
 * tick was taken before it goes on (the windowless runs of the virtual
 * unit); the window tests click as the mouse does. */
static int Tick(HWND window, int id)
{
    HWND control = Control(window, id);
    char line[128];
    DWORD_PTR result = 0;
    if (!control || !SendMessageTimeoutW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                         reinterpret_cast<LPARAM>(control), SMTO_ABORTIFHUNG,
                                         SEND_TIMEOUT_MS, &result)) {
        std::snprintf(line, sizeof line, "control %d: %s", id,
                      control ? "the window did not take the tick" : "no such control");
        Fail(line);
        return 1;
    }
    std::snprintf(line, sizeof line, "ticked control %d", id);
    Pass(line);
    return failures ? 1 : 0;
}

/* Esc as the main window (with the focus) or a dialog's dialog manager
 * receives it: a key going down and up. */
static void PressEscape(HWND target)
{
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0010001);
}

/* What a control must show: each field -1 / null when not checked. */
struct ControlExpectation {
    const wchar_t* text;
    int checked;
    int enabled;
};

/* Polls until the control shows what is expected or timeoutMs have
 * passed; reports the last state seen. */
static int ExpectControl(HWND window, int id, const ControlExpectation& want, int timeoutMs)
{
    const DWORD start = GetTickCount();
    wchar_t text[1024] = L"";
    int checked = -1, enabled = -1;
    int ok = 0;
    for (;;) {
        HWND control = Control(window, id);
        if (control) {
            WindowTextW(control, text, 1024);
            checked = static_cast<int>(Ask(control, BM_GETCHECK, 0, 0));
            enabled = IsWindowEnabled(control) ? 1 : 0;
            ok = (!want.text || std::wcscmp(text, want.text) == 0) &&
                 (want.checked < 0 || checked == want.checked) &&
                 (want.enabled < 0 || enabled == want.enabled);
        }
        if (ok || GetTickCount() - start >= static_cast<DWORD>(timeoutMs))
            break;
        Sleep(50);
    }
    char line[4096];
    std::snprintf(line, sizeof line, "control %d: text \"%s\", checked %d, enabled %d", id,
                  Utf8(text), checked, enabled);
    if (ok) {
        Pass(line);
    } else {
        /* For a click that did nothing: the button's own state (pushed,
         * focus) and whether its window was in front. */
        HWND control = Control(window, id);
        const LRESULT state = control ? Ask(control, BM_GETSTATE, 0, 0) : -1;
        std::printf("FAIL: %s; expected%s%s%s checked %d enabled %d (button state %ld, its window %s)\n",
                    line, want.text ? " text \"" : "", want.text ? Utf8(want.text) : "",
                    want.text ? "\"" : "", want.checked, want.enabled, static_cast<long>(state),
                    control && GetForegroundWindow() == GetAncestor(control, GA_ROOT) ? "in front"
                                                                                      : "not in front");
        failures++;
    }
    return failures ? 1 : 0;
}

/* The status line's parts 0 to 2 (UTF-16 as shown) and the progress. */
struct StatusLine {
    wchar_t part[3][512];
    long progress;
    long part1Room;   /* pixels of part 1 not hidden by a visible progress bar */
};

static int ReadStatus(HWND window, StatusLine* out)
{
    HWND bar = GetDlgItem(window, ID_STATUS_BAR);
    HWND progress = bar ? FindWindowExW(bar, nullptr, L"msctls_progress32", nullptr) : nullptr;
    if (!bar || !progress)
        return 0;
    RemoteBuffer remote;
    if (!RemoteOpen(bar, 4096, &remote)) {
        RemoteClose(&remote);
        return 0;
    }
    int ok = 1;
    for (int part = 0; part < 3; part++) {
        char bytes[1024] = {};
        LRESULT length = LOWORD(Ask(bar, SB_GETTEXTLENGTHA, part, 0));
        if (length >= static_cast<LRESULT>(sizeof bytes) ||
            AskThroughBuffer(&remote, bar, SB_GETTEXTA, part, bytes, sizeof bytes - 1) == -1)
            ok = 0;
        From1251(bytes, out->part[part], 512);
    }
    /* What a person sees of part 1: its rectangle, up to the progress bar
     * where that is shown over it. */
    RECT part1 = {};
    const LRESULT gotRect = AskThroughBuffer(&remote, bar, SB_GETRECT, 1, &part1, sizeof part1);
    if (gotRect == 0 || gotRect == -1)
        ok = 0;
    RemoteClose(&remote);
    long right = part1.right;
    RECT barRect = {}, progressRect = {};
    if (IsWindowVisible(progress) && GetWindowRect(bar, &barRect) && GetWindowRect(progress, &progressRect) &&
        progressRect.left - barRect.left < right)
        right = progressRect.left - barRect.left;
    out->part1Room = right - part1.left;
    out->progress = static_cast<long>(Ask(progress, PBM_GETPOS, 0, 0));
    return ok;
}

/* A status text pattern: "*" anything, "#" a number (digits, blanks, one
 * sign or point), anything else exactly. */
static int MatchesPattern(const wchar_t* text, const wchar_t* pattern)
{
    if (!pattern || std::wcscmp(pattern, L"*") == 0)
        return 1;
    if (std::wcscmp(pattern, L"#") == 0) {
        int digits = 0;
        for (const wchar_t* c = text; *c; c++) {
            if (*c >= L'0' && *c <= L'9')
                digits++;
            else if (*c != L' ' && *c != L'.' && *c != L'-')
                return 0;
        }
        return digits > 0;
    }
    return std::wcscmp(text, pattern) == 0;
}

static int WaitStatus(const wchar_t* const patterns[3], long progressLow, long progressHigh, long part1Room,
                      int timeoutMs)
{
    HWND window = WaitMainWindow(timeoutMs);
    if (!window)
        return 1;
    const DWORD start = GetTickCount();
    StatusLine status = {};
    int ok = 0;
    for (;;) {
        if (ReadStatus(window, &status)) {
            ok = status.progress >= progressLow && status.progress <= progressHigh &&
                 status.part1Room >= part1Room;
            for (int part = 0; part < 3; part++)
                ok = ok && MatchesPattern(status.part[part], patterns[part]);
        }
        if (ok || GetTickCount() - start >= static_cast<DWORD>(timeoutMs))
            break;
        Sleep(20);
    }
    char line[4096];
    std::snprintf(line, sizeof line, "status line \"%s\" | ", Utf8(status.part[0]));
    std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "\"%s\" | ",
                  Utf8(status.part[1]));
    std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line),
                  "\"%s\", progress %ld, part 1 %ld px to be seen", Utf8(status.part[2]), status.progress,
                  status.part1Room);
    if (ok)
        Pass(line);
    else
        Fail(line);
    return failures ? 1 : 0;
}

/* ===========================================================================
 * The dialogs
 * ========================================================================= */

struct DialogControl {
    const wchar_t* className;
    const wchar_t* text;
    int id;
};

struct DialogTemplate {
    int id;
    const wchar_t* caption;
    int hasCloseBox;
    const DialogControl* controls;
    int count;
};

static const DialogControl kCalib1k[] = {
    {L"Button", L"Калибровка: 1 кГц, U-амплитудное", 4001},
    {L"Static", L"U, mB  -", -1},
    {L"Edit", nullptr, 6001},
    {L"Button", L"OK", 2},
};
static const DialogControl kCalib50[] = {
    {L"Button", L"Калибровка: 50 Гц, U-амплитудное", 4001},
    {L"Static", L"U, mB  -", -1},
    {L"Edit", nullptr, 6001},
    {L"Static", L"U-усиленное, mB  -", -1},
    {L"Edit", nullptr, 6002},
    {L"Button", L"OK", 2},
};
static const DialogControl kSelective[] = {
    {L"Button", L"Режим", -1},
    {L"Button", L"Селективный", 8003},
    {L"Button", L"НеСелективный", 8004},
    {L"Button", L"Частота", -1},
    {L"Button", L"440 Гц", 8001},
    {L"Button", L"1 кГц", 8002},
    {L"Button", L"Выход", 2},
};
static const DialogControl kAbout[] = {
    {L"Static", nullptr, -1}, /* the icon; its text is the resource id */
    {L"Button", L"Диагностик ТЕЛВ 0.9 [31.08.2013]", -1},
    {L"Static", L"Диагностик работы ТЕЛВ", -1},
    {L"Button", L"OK", 2},
};

#define COUNT(a) static_cast<int>(sizeof a / sizeof a[0])
static const DialogTemplate kDialogs[] = {
    {201, L"Калибровка", 1, kCalib1k, COUNT(kCalib1k)},
    {202, L"Калибровка", 1, kCalib50, COUNT(kCalib50)},
    {203, L"Селективная работа", 0, kSelective, COUNT(kSelective)},
    {204, L"O Проге...", 0, kAbout, COUNT(kAbout)},
};
#undef COUNT

static const DialogTemplate* FindTemplate(int id)
{
    for (const DialogTemplate& dialog : kDialogs)
        if (dialog.id == id)
            return &dialog;
    return nullptr;
}

/* The dialog is up, owned by the main window (which it disables), with its
 * controls in template order; for 201 and 202 the boxes hold the given
 * texts. */
static int CheckDialog(int id, const wchar_t* value1, const wchar_t* value2, int timeoutMs)
{
    const DialogTemplate* dialog = FindTemplate(id);
    if (!dialog)
        return 2;
    HWND box = WaitDialog(dialog->caption, timeoutMs);
    char line[512];
    std::snprintf(line, sizeof line, "dialog %d \"%s\" is open", id, Utf8(dialog->caption));
    if (!box) {
        Fail(line);
        return 1;
    }
    Pass(line);
    HWND main = FindMainWindow();
    CheckInt("dialog owned by the main window", GetWindow(box, GW_OWNER) == main, 1);
    CheckInt("main window disabled while the dialog is open", IsWindowEnabled(main) != 0, 0);
    const LONG style = GetWindowLongW(box, GWL_STYLE);
    CheckInt("dialog has a close box (system menu)", (style & WS_SYSMENU) != 0, dialog->hasCloseBox);
    int index = 0;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (index >= dialog->count) {
            Fail("more controls than the template's");
            break;
        }
        const DialogControl& control = dialog->controls[index++];
        std::snprintf(line, sizeof line, "dialog %d control %d class %s", id, index,
                      Utf8(control.className));
        CheckInt(line, HasClass(child, control.className), 1);
        std::snprintf(line, sizeof line, "dialog %d control %d id", id, index);
        CheckInt(line, static_cast<long>(static_cast<short>(GetDlgCtrlID(child))), control.id);
        const wchar_t* text = control.text;
        if (control.id == 6001 && value1)
            text = value1;
        if (control.id == 6002 && value2)
            text = value2;
        if (text) {
            std::snprintf(line, sizeof line, "dialog %d control %d text", id, index);
            CheckControlText(line, child, text);
        }
    }
    std::snprintf(line, sizeof line, "dialog %d controls", id);
    CheckInt(line, index, dialog->count);
    if (id == 204) {
        HWND icon = GetWindow(box, GW_CHILD);
        CheckInt("About box shows an icon",
                 icon && Ask(icon, STM_GETICON, 0, 0) != 0 && Ask(icon, STM_GETICON, 0, 0) != -1, 1);
    }
    return failures ? 1 : 0;
}

static HWND DialogOrFail(int id, int timeoutMs)
{
    const DialogTemplate* dialog = FindTemplate(id);
    HWND box = dialog ? WaitDialog(dialog->caption, timeoutMs) : nullptr;
    if (!box) {
        char line[128];
        std::snprintf(line, sizeof line, "dialog %d is not open", id);
        Fail(line);
    }
    return box;
}

/* Waits until no dialog with the template's caption is open. */
static int ExpectDialogClosed(int id, int timeoutMs)
{
    const DialogTemplate* dialog = FindTemplate(id);
    const DWORD start = GetTickCount();
    while (FindDialog(dialog->caption)) {
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) {
            Fail("the dialog is still open");
            return 1;
        }
        Sleep(50);
    }
    HWND main = FindMainWindow();
    const DWORD again = GetTickCount();
    while (main && !IsWindowEnabled(main) && GetTickCount() - again < 5000)
        Sleep(50);
    char line[128];
    std::snprintf(line, sizeof line, "dialog %d closed, main window enabled again", id);
    CheckInt(line, main && IsWindowEnabled(main), 1);
    return failures ? 1 : 0;
}

/* Presses the system dialog's OK or Cancel and waits for it to go. */
static int EndWithButton(HWND box, int button, const char* what)
{
    PostMessageW(GetDlgItem(box, button), BM_CLICK, 0, 0);
    char line[256];
    std::snprintf(line, sizeof line, "%s %s", what, button == IDOK ? "confirmed" : "cancelled");
    if (WaitGone(box, 10000))
        Pass(line);
    else
        Fail(line);
    return failures ? 1 : 0;
}

/* The open-file dialog of box 7006: its title is the first type's text. */
static int FileDialog(const wchar_t* action, const wchar_t* expectedName, const wchar_t* typed,
                      int timeoutMs)
{
    HWND box = WaitDialog(L"*.Dat; *.783; *.txt", timeoutMs);
    if (!box) {
        Fail("no open-file dialog titled \"*.Dat; *.783; *.txt\"");
        return 1;
    }
    Pass("open-file dialog titled \"*.Dat; *.783; *.txt\"");
    if (expectedName) {
        /* The file name box: edt1 (0x480) in the classic dialog, the combo
         * box cmb13 (0x47C) in the explorer-style one. */
        HWND name = GetDlgItem(box, 0x480);
        if (!name)
            name = GetDlgItem(box, 0x47C);
        wchar_t text[1024] = L"";
        if (name)
            WindowTextW(name, text, 1024);
        CheckTextW("open-file dialog's file name", text, expectedName);
    }
    if (typed) {
        HWND name = GetDlgItem(box, 0x480);
        if (!name)
            name = GetDlgItem(box, 0x47C);
        DWORD_PTR result = 0;
        if (name)
            SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed),
                                SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &result);
        char line[1200];
        std::snprintf(line, sizeof line, "typed \"%s\" as the file name", Utf8(typed));
        CheckInt(line, name != nullptr, 1);
    }
    return EndWithButton(box, std::wcscmp(action, L"ok") == 0 ? IDOK : IDCANCEL, "open-file dialog");
}

/* A visible dialog owned by the main window that shows the static text
 * data points to (the folder browser shows its title line so). */
static int IsDialogWithLabel(HWND window, const void* data)
{
    if (!HasClass(window, L"#32770") || !IsWindowVisible(window) ||
        GetWindow(window, GW_OWNER) != FindMainWindow())
        return 0;
    for (HWND child = FindWindowExW(window, nullptr, L"Static", nullptr); child;
         child = FindWindowExW(window, child, L"Static", nullptr)) {
        wchar_t text[512];
        WindowTextW(child, text, 512);
        if (std::wcscmp(text, static_cast<const wchar_t*>(data)) == 0)
            return 1;
    }
    return 0;
}

/* The folder browser of the "..." button: cancelled, or confirmed with
 * `path` selected (BFFM_SETSELECTIONA with the path placed in the
 * program's memory). */
static int FolderDialog(const wchar_t* action, const wchar_t* path, int timeoutMs)
{
    static const wchar_t label[] = L"Выбор папки для сохранения Отчётов";
    HWND box = WaitTopLevel(IsDialogWithLabel, label, timeoutMs);
    if (!box) {
        Fail("no folder browser with the title line of the archive folder");
        return 1;
    }
    char line[512];
    std::snprintf(line, sizeof line, "folder browser titled \"%s\"", Utf8(label));
    Pass(line);
    int button = IDCANCEL;
    if (std::wcscmp(action, L"ok") == 0 && path) {
        char bytes[1024] = {};
        WideCharToMultiByte(1251, 0, path, -1, bytes, sizeof bytes - 1, nullptr, nullptr);
        RemoteBuffer remote;
        int placed = RemoteOpen(box, sizeof bytes, &remote);
        SIZE_T moved = 0;
        placed = placed && WriteProcessMemory(remote.process, remote.address, bytes, sizeof bytes, &moved);
        DWORD_PTR result = 0;
        if (placed)
            SendMessageTimeoutA(box, WM_USER + 102 /* BFFM_SETSELECTIONA */, TRUE,
                                reinterpret_cast<LPARAM>(remote.address), SMTO_ABORTIFHUNG,
                                SEND_TIMEOUT_MS, &result);
        RemoteClose(&remote);
        CheckInt("folder selected in the browser", placed, 1);
        button = IDOK;
    }
    return EndWithButton(box, button, "folder browser");
}

/* A message box of the program with the given text: checked, then OK. */
static int ExpectMessage(const wchar_t* text, int timeoutMs)
{
    HWND box = WaitTopLevel(IsDialogWithCaption, kTitleW, timeoutMs);
    if (!box) {
        Fail("no message box with the program's title appeared");
        return 1;
    }
    HWND label = FindChild(box, L"Static", MSGBOX_TEXT_ID, nullptr);
    wchar_t shown[2048] = L"";
    if (label)
        WindowTextW(label, shown, 2048);
    /* The box shows "\n" as a line break; its text keeps "\n" or "\r\n". */
    wchar_t plain[2048];
    int n = 0;
    for (const wchar_t* c = shown; *c && n < 2047; c++)
        if (*c != L'\r')
            plain[n++] = *c;
    plain[n] = L'\0';
    CheckTextW("message box text", plain, text);
    HWND ok = GetDlgItem(box, IDOK);
    if (ok)
        PostMessageW(ok, BM_CLICK, 0, 0);
    if (WaitGone(box, 5000))
        Pass("message box closed with OK");
    else
        Fail("message box still open after OK");
    return failures ? 1 : 0;
}

/* No dialog, message box or open-file dialog of the program is open. */
static int ExpectNoDialog(void)
{
    int open = FindMessageBox() != nullptr;
    for (const DialogTemplate& dialog : kDialogs)
        open = open || FindDialog(dialog.caption) != nullptr;
    open = open || FindDialog(L"*.Dat; *.783; *.txt") != nullptr;
    CheckInt("a dialog of the program is open", open, 0);
    return failures ? 1 : 0;
}

/* A visible top-level window whose title contains the text data points
 * to (the text editor names the file it shows). */
static int HasTitlePart(HWND window, const void* data)
{
    wchar_t title[1024];
    WindowTextW(window, title, 1024);
    return IsWindowVisible(window) && std::wcsstr(title, static_cast<const wchar_t*>(data));
}

static int ExpectEditor(const wchar_t* part, int close, int timeoutMs)
{
    HWND editor = WaitTopLevel(HasTitlePart, part, timeoutMs);
    char line[1200];
    std::snprintf(line, sizeof line, "a window titled with \"%s\"", Utf8(part));
    if (!editor) {
        Fail(line);
        return 1;
    }
    wchar_t title[1024];
    WindowTextW(editor, title, 1024);
    std::snprintf(line, sizeof line, "editor window \"%s\"", Utf8(title));
    Pass(line);
    if (close) {
        PostMessageW(editor, WM_CLOSE, 0, 0);
        if (WaitGone(editor, 10000))
            Pass("editor window closed");
        else
            Fail("editor window still open");
    }
    return failures ? 1 : 0;
}

/* The wide command line: argv[i] as UTF-16, whatever the ANSI code page. */
static wchar_t** wideArgs;

static const wchar_t* WideArg(int i)
{
    return wideArgs[i];
}

/* The operator's commands, from the wide command line at index 1. */
static int OperatorCommand(int argc, char** argv)
{
    const wchar_t* command = WideArg(1);
    int timeoutMs = 20000;
    const wchar_t* text = nullptr;
    const wchar_t* value2 = nullptr;
    const wchar_t* patterns[3] = {nullptr, nullptr, nullptr};
    long progressLow = -1000, progressHigh = 1000;
    long part1Room = 0;
    ControlExpectation want = {nullptr, -1, -1};
    int id = 0, portLibrary = -1, close = 0;
    const wchar_t* ids = nullptr;
    const wchar_t* typed = nullptr;
    const wchar_t* window = L"main";
    for (int i = 2; i < argc; i++) {
        const wchar_t* arg = WideArg(i);
        const wchar_t* next = i + 1 < argc ? WideArg(i + 1) : nullptr;
        if (!std::wcscmp(arg, L"--timeout") && next) {
            timeoutMs = _wtoi(next), i++;
        } else if (!std::wcscmp(arg, L"--id") && next) {
            id = _wtoi(next), i++;
        } else if (!std::wcscmp(arg, L"--type") && next) {
            typed = next, i++;
        } else if (!std::wcscmp(arg, L"--ids") && next) {
            ids = next, i++;
        } else if (!std::wcscmp(arg, L"--in") && next) {
            window = next, i++;
        } else if (!std::wcscmp(arg, L"--text") && next) {
            text = next, want.text = next, i++;
        } else if (!std::wcscmp(arg, L"--text2") && next) {
            value2 = next, i++;
        } else if (!std::wcscmp(arg, L"--checked") && next) {
            want.checked = !std::wcscmp(next, L"yes"), i++;
        } else if (!std::wcscmp(arg, L"--enabled") && next) {
            want.enabled = !std::wcscmp(next, L"yes"), i++;
        } else if (!std::wcscmp(arg, L"--port-library") && next) {
            portLibrary = !std::wcscmp(next, L"yes"), i++;
        } else if (!std::wcsncmp(arg, L"--part", 6) && arg[6] >= L'0' && arg[6] <= L'2' && !arg[7] && next) {
            patterns[arg[6] - L'0'] = next, i++;
        } else if (!std::wcscmp(arg, L"--part1-room") && next) {
            part1Room = _wtol(next), i++;
        } else if (!std::wcscmp(arg, L"--progress") && next) {
            progressLow = progressHigh = _wtol(next), i++;
        } else if (!std::wcscmp(arg, L"--progress-between") && next && i + 2 < argc) {
            progressLow = _wtol(next), progressHigh = _wtol(WideArg(i + 2)), i += 2;
        } else if (!std::wcscmp(arg, L"--close")) {
            close = 1;
        } else {
            return Usage();
        }
    }
    HWND target = nullptr;
    if (!std::wcscmp(window, L"main")) {
        if (std::wcscmp(command, L"check-controls") && std::wcscmp(command, L"wait-status") &&
            std::wcscmp(command, L"file-dialog") && std::wcscmp(command, L"message") &&
            std::wcscmp(command, L"folder-dialog") &&
            std::wcscmp(command, L"no-dialog") && std::wcscmp(command, L"editor") &&
            std::wcscmp(command, L"check-dialog") && std::wcscmp(command, L"dialog-closed") &&
            std::wcscmp(command, L"close-dialog")) {
            target = WaitMainWindow(timeoutMs);
            if (!target)
                return 1;
        }
    } else {
        target = DialogOrFail(_wtoi(window), timeoutMs);
        if (!target)
            return 1;
    }
    if (!std::wcscmp(command, L"check-controls"))
        return CheckControls(timeoutMs, portLibrary);
    if (!std::wcscmp(command, L"click") && ids) {
        /* Several clicks posted at once, in order, as fast as a hand. */
        for (const wchar_t* c = ids; *c;) {
            Click(target, _wtoi(c));
            while (*c && *c != L',')
                c++;
            if (*c == L',')
                c++;
        }
        return failures ? 1 : 0;
    }
    if (!std::wcscmp(command, L"click"))
        return Click(target, id);
    if (!std::wcscmp(command, L"tick"))
        return Tick(target, id);
    if (!std::wcscmp(command, L"escape")) {
        PressEscape(id ? Control(target, id) : target);
        Pass("pressed Esc");
        return 0;
    }
    if (!std::wcscmp(command, L"set-text")) {
        HWND control = Control(target, id);
        if (!control || !text) {
            Fail("no control to type into");
            return 1;
        }
        DWORD_PTR result = 0;
        SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &result);
        char line[1200];
        std::snprintf(line, sizeof line, "typed \"%s\" into control %d", Utf8(text), id);
        Pass(line);
        return 0;
    }
    if (!std::wcscmp(command, L"expect"))
        return ExpectControl(target, id, want, timeoutMs);
    if (!std::wcscmp(command, L"wait-status"))
        return WaitStatus(patterns, progressLow, progressHigh, part1Room, timeoutMs);
    if (!std::wcscmp(command, L"check-dialog"))
        return CheckDialog(id, text, value2, timeoutMs);
    if (!std::wcscmp(command, L"close-dialog")) {
        /* The close box: the system command that the dialog manager turns
         * into command 2. */
        HWND box = DialogOrFail(id, timeoutMs);
        if (!box)
            return 1;
        PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        Pass("pressed the dialog's close box");
        return 0;
    }
    if (!std::wcscmp(command, L"dialog-closed"))
        return ExpectDialogClosed(id, timeoutMs);
    if (!std::wcscmp(command, L"file-dialog"))
        return FileDialog(text ? text : L"cancel", value2, typed, timeoutMs);
    if (!std::wcscmp(command, L"folder-dialog"))
        return FolderDialog(text ? text : L"cancel", value2, timeoutMs);
    if (!std::wcscmp(command, L"message"))
        return ExpectMessage(text ? text : L"", timeoutMs);
    if (!std::wcscmp(command, L"no-dialog"))
        return ExpectNoDialog();
    if (!std::wcscmp(command, L"editor"))
        return ExpectEditor(text ? text : L"", close, timeoutMs);
    return Usage();
}

static int Usage(void)
{
    std::fprintf(stderr,
                 "usage: probe wait-message [--timeout MS] [--keep]\n"
                 "       probe check-window [--timeout MS] [--no-message] [--port-library yes|no]\n"
                 "       probe close [--timeout MS]\n"
                 "       probe check-resources PROGRAM.EXE\n"
                 "       probe check-controls [--port-library yes|no]\n"
                 "       probe click --id ID|--ids ID,ID,... [--in main|201..204]\n"
                 "       probe tick --id ID [--in main|201..204]\n"
                 "       probe escape [--in main|201..204] [--id ID]\n"
                 "       probe set-text --in 201|202 --id ID --text T\n"
                 "       probe expect --id ID [--in ...] [--text T] [--checked yes|no] [--enabled yes|no]\n"
                 "       probe wait-status [--part0 P] [--part1 P] [--part2 P] [--progress N]\n"
                 "                         [--progress-between LOW HIGH]   (P: text, * or #)\n"
                 "                         [--part1-room PIXELS]   (part 1 seen that wide at least)\n"
                 "       probe check-dialog --id 201..204 [--text T] [--text2 T]\n"
                 "       probe dialog-closed --id 201..204\n"
                 "       probe close-dialog --id 201..204   (its close box)\n"
                 "       probe file-dialog --text ok|cancel [--text2 EXPECTED_NAME] [--type NAME]\n"
                 "       probe folder-dialog --text ok|cancel [--text2 PATH]\n"
                 "       probe message --text T\n"
                 "       probe no-dialog\n"
                 "       probe editor --text TITLE_PART [--close]\n"
                 "       probe record-open OUT_FILE PATH   (appends PATH to OUT_FILE)\n"
                 "every command also takes --timeout MS\n");
    return 2;
}

/* Reads resource (type, id) of module; returns its bytes and size, or null. */
static const unsigned char* ResourceBytes(HMODULE module, LPCWSTR type, int id, DWORD* size)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    *size = 0;
    if (!found)
        return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded)
        return nullptr;
    *size = SizeofResource(module, found);
    return static_cast<const unsigned char*>(LockResource(loaded));
}

static void CheckContains(const char* what, const char* text, const char* part)
{
    char line[512];
    std::snprintf(line, sizeof line, "%s holds %s", what, part);
    if (std::strstr(text, part))
        Pass(line);
    else
        Fail(line);
}

static void CheckManifest(HMODULE module)
{
    DWORD size = 0;
    const unsigned char* bytes = ResourceBytes(module, MAKEINTRESOURCEW(24), 1, &size);
    if (!bytes || size == 0 || size > 65536) {
        Fail("no manifest resource (type 24, id 1)");
        return;
    }
    static char text[65537];
    std::memcpy(text, bytes, size);
    text[size] = '\0';
    Pass("manifest resource (type 24, id 1)");
    /* The program's own identity comes first, the dependency after it. */
    const char* dependency = std::strstr(text, "<dependentAssembly>");
    if (!dependency) {
        Fail("manifest declares no dependent assembly");
        return;
    }
    static char own[65537];
    std::memcpy(own, text, dependency - text);
    own[dependency - text] = '\0';
    CheckContains("program identity", own, "type=\"win32\"");
    CheckContains("program identity", own, "version=\"1.0.0.0\"");
    CheckContains("program identity", own, "processorArchitecture=\"X86\"");
    CheckContains("dependency", dependency, "name=\"Microsoft.Windows.Common-Controls\"");
    CheckContains("dependency", dependency, "version=\"6.0.0.0\"");
    CheckContains("dependency", dependency, "processorArchitecture=\"X86\"");
    CheckContains("dependency", dependency, "publicKeyToken=\"6595b64144ccf1df\"");
    CheckContains("dependency", dependency, "language=\"*\"");
}

/* The icon group (resource type 14): a 6-byte header (reserved, type 1, count) and 14-byte
 * entries (width, height, colours, reserved, planes, bits, size, id). */
static void CheckIcon(HMODULE module)
{
    DWORD size = 0;
    const unsigned char* group = ResourceBytes(module, MAKEINTRESOURCEW(14), 9000, &size);
    if (!group || size < 6) {
        Fail("no icon group 9000");
        return;
    }
    const int count = group[4] | (group[5] << 8);
    CheckInt("icon 9000 images", count, 2);
    if (count != 2 || size < 6 + 2 * 14)
        return;
    const int wanted[2] = {32, 16};
    for (int i = 0; i < 2; i++) {
        const unsigned char* entry = group + 6 + 14 * i;
        const int bits = entry[6] | (entry[7] << 8);
        char line[256];
        std::snprintf(line, sizeof line, "icon 9000 image %d: %dx%d, %d colours, %d bits per pixel",
                      i, entry[0], entry[1], entry[2], bits);
        if (entry[0] == wanted[i] && entry[1] == wanted[i] && entry[2] == 16 && bits == 4)
            Pass(line);
        else
            Fail(line);
    }
    HICON icon = LoadIconW(module, MAKEINTRESOURCEW(9000));
    CheckInt("icon 9000 loads", icon != nullptr, 1);
}

static void CheckVersion(const wchar_t* file)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    static unsigned char info[65536];
    if (size == 0 || size > sizeof info || !GetFileVersionInfoW(file, 0, size, info)) {
        Fail("no version information");
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info, L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) {
        Fail("no fixed version information");
        return;
    }
    char line[256];
    std::snprintf(line, sizeof line, "file version %lu.%lu.%lu.%lu, product version %lu.%lu.%lu.%lu",
                  fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                  fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF,
                  fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF,
                  fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
    const DWORD high = (TELV_VERSION_MAJOR << 16) | TELV_VERSION_MINOR;
    const DWORD low = (TELV_VERSION_BUILD << 16) | TELV_VERSION_REVISION;
    if (fixed->dwFileVersionMS == high && fixed->dwFileVersionLS == low &&
        fixed->dwProductVersionMS == high && fixed->dwProductVersionLS == low)
        Pass(line);
    else
        Fail(line);
    CheckInt("file type is an application", static_cast<long>(fixed->dwFileType), VFT_APP);
    CheckInt("file system is Windows32", static_cast<long>(fixed->dwFileOS), VOS__WINDOWS32);

    WORD* translation = nullptr;
    if (VerQueryValueW(info, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                       &length) && translation && length >= 4) {
        CheckInt("translation count", static_cast<long>(length / 4), 1);
        CheckInt("translation language", translation[0], 0x409);
        CheckInt("translation code page", translation[1], 1200);
    } else {
        Fail("no translation table");
    }
    static const wchar_t* const names[] = {L"CompanyName", L"FileDescription", L"FileVersion",
                                           L"ProductName", L"ProductVersion"};
    for (const wchar_t* name : names) {
        wchar_t query[128];
        std::swprintf(query, 128, L"\\StringFileInfo\\040904B0\\%ls", name);
        wchar_t* value = nullptr;
        char what[128];
        std::snprintf(what, sizeof what, "version string %s", Utf8(name));
        if (VerQueryValueW(info, query, reinterpret_cast<void**>(&value), &length) && value &&
            *value) {
            std::snprintf(line, sizeof line, "%s is \"%s\"", what, Utf8(value));
            Pass(line);
        } else {
            std::snprintf(line, sizeof line, "%s missing", what);
            Fail(line);
        }
    }
}

static int CheckResources(const char* file)
{
    wchar_t path[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, file, -1, path, MAX_PATH))
        return Usage();
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        Fail("cannot open the program file for its resources");
        return 1;
    }
    CheckManifest(module);
    CheckIcon(module);
    FreeLibrary(module);
    CheckVersion(path);
    return failures ? 1 : 0;
}

static int Close(int timeoutMs)
{
    HWND window = FindMainWindow();
    if (!window) {
        Fail("no window of class TelvorC to close");
        return 1;
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitGone(window, timeoutMs))
        Pass("main window closed by WM_CLOSE");
    else
        Fail("main window still there after WM_CLOSE");
    return failures ? 1 : 0;
}

/* The program the test prefix associates with ".html": appends the path it
 * was asked to open, as UTF-8 and one line, to the file out, so the test
 * sees what the program handed to the browser. */
static int RecordOpen(const wchar_t* out, const wchar_t* path)
{
    FILE* f = _wfopen(out, L"ab");
    if (!f)
        return 1;
    std::fprintf(f, "%s\n", Utf8(path));
    return std::fclose(f) == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2)
        return Usage();
    int wideCount = 0;
    wideArgs = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (!wideArgs || wideCount != argc)
        return Usage();
    static const char* const operatorCommands[] = {
        "check-controls", "click", "tick", "escape", "set-text", "expect", "wait-status", "check-dialog",
        "dialog-closed", "close-dialog", "file-dialog", "folder-dialog", "message", "no-dialog", "editor"};
    for (const char* name : operatorCommands)
        if (std::strcmp(argv[1], name) == 0)
            return OperatorCommand(argc, argv);
    if (std::strcmp(argv[1], "record-open") == 0)
        return argc == 4 ? RecordOpen(WideArg(2), WideArg(3)) : Usage();
    if (std::strcmp(argv[1], "check-resources") == 0)
        return argc == 3 ? CheckResources(argv[2]) : Usage();
    int timeoutMs = 20000;
    int noMessage = 0;
    int keep = 0;
    int portLibrary = -1;
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            timeoutMs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = 1;
        } else if (std::strcmp(argv[i], "--no-message") == 0) {
            noMessage = 1;
        } else if (std::strcmp(argv[i], "--port-library") == 0 && i + 1 < argc) {
            const char* value = argv[++i];
            if (std::strcmp(value, "yes") == 0)
                portLibrary = 1;
            else if (std::strcmp(value, "no") == 0)
                portLibrary = 0;
            else
                return Usage();
        } else {
            return Usage();
        }
    }
    if (std::strcmp(argv[1], "wait-message") == 0)
        return WaitMessage(timeoutMs, keep);
    if (std::strcmp(argv[1], "check-window") == 0)
        return CheckWindow(timeoutMs, noMessage, portLibrary);
    if (std::strcmp(argv[1], "close") == 0)
        return Close(timeoutMs);
    return Usage();
}
