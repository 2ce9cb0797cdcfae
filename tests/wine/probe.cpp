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
 *       16 x 16, 16 colours) and the version information 0.9.22.0.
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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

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

struct BoxSearch {
    HWND found;
};

/* A top-level dialog (#32770) whose caption is the program's title. */
static BOOL CALLBACK FindBoxProc(HWND window, LPARAM lParam)
{
    BoxSearch* search = reinterpret_cast<BoxSearch*>(lParam);
    if (!HasClass(window, L"#32770"))
        return TRUE;
    wchar_t caption[256];
    WindowTextW(window, caption, 256);
    if (std::wcscmp(caption, kTitleW) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

static HWND FindMessageBox(void)
{
    BoxSearch search = {nullptr};
    EnumWindows(FindBoxProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

/* Polls every 50 ms until finder gives a window or timeoutMs have passed. */
static HWND WaitFor(HWND (*finder)(void), int timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        HWND window = finder();
        if (window)
            return window;
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs))
            return nullptr;
        Sleep(50);
    }
}

static HWND FindMainWindow(void)
{
    return FindWindowW(kClassW, nullptr);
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
    HWND box = WaitFor(FindMessageBox, timeoutMs);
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
    HWND window = WaitFor(FindMainWindow, timeoutMs);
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

static int Usage(void)
{
    std::fprintf(stderr,
                 "usage: probe wait-message [--timeout MS] [--keep]\n"
                 "       probe check-window [--timeout MS] [--no-message] [--port-library yes|no]\n"
                 "       probe close [--timeout MS]\n"
                 "       probe check-resources PROGRAM.EXE\n");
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
    if (fixed->dwFileVersionMS == 0x00000009 && fixed->dwFileVersionLS == 0x00160000 &&
        fixed->dwProductVersionMS == 0x00000009 && fixed->dwProductVersionLS == 0x00160000)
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

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2)
        return Usage();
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
