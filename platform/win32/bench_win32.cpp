/* bench_win32.cpp: the Windows program's side of platform.h, the real
 * Win32 calls: in-memory WAV playback, the profile, the port I/O library,
 * the main window's status line and controls, and starting programs. */
#include "platform/os.h"
#include "platform/platform.h"

#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <cstdlib>

#include "platform/win32/win32_window.h"

HWND mainWindow;
HWND statusBar;
HWND progressBar;

/* ===========================================================================
 * Plain services: forwarded to os_win32.cpp
 * ========================================================================= */

void PlatformLocalTime(SystemTime* out)
{
    OsLocalTime(out);
}

void PlatformSleep(int ms)
{
    OsSleep(ms);
}

long long PlatformFileSize(const char* path)
{
    return OsFileSize(path);
}

int PlatformTruncateFile(const char* path, long long size)
{
    return OsTruncateFile(path, size);
}

int PlatformModuleFileName(char* buf, int size)
{
    return OsModuleFileName(buf, size);
}

/* Set where the port library is loaded (below): 1 when the library is the
 * training bench's virtual unit. */
static int portSimulated;

int PlatformBenchIsSimulated(void)
{
    return portSimulated;
}

int PlatformCreateThread(void (*routine)(void), int stackBytes, int aboveNormal)
{
    return OsCreateThread(routine, stackBytes, aboveNormal);
}

/* Waits for messages and handles every one that arrives until ms have
 * passed. Messages sent from other threads (a worker's SetStatus) are
 * delivered inside PeekMessageA itself. A WM_QUIT seen here is put back, so
 * a message loop that runs after this wait still ends. */
void PlatformWaitServingUi(int ms)
{
    if (ms < 0)
        ms = 0;
    const DWORD start = GetTickCount();
    const DWORD total = static_cast<DWORD>(ms);
    int quitSeen = 0;
    int quitCode = 0;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quitSeen = 1;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        const DWORD elapsed = GetTickCount() - start; /* wraps correctly */
        if (elapsed >= total)
            break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, total - elapsed, QS_ALLINPUT);
    }
    if (quitSeen)
        PostQuitMessage(quitCode);
}

/* ===========================================================================
 * Memory
 * ========================================================================= */

void* PlatformAllocate(size_t bytes)
{
    return std::malloc(bytes);
}

void PlatformRelease(void* block)
{
    std::free(block);
}

/* ===========================================================================
 * Sound: in-memory WAV images through PlaySoundA
 * ========================================================================= */

int PlatformPlaySync(const unsigned char* image, size_t size)
{
    (void)size; /* the WAV header carries the length */
    return PlaySoundA(reinterpret_cast<LPCSTR>(image), nullptr, SND_MEMORY | SND_SYNC) ? 1 : 0;
}

int PlatformPlayLoop(const unsigned char* image, size_t size)
{
    (void)size;
    return PlaySoundA(reinterpret_cast<LPCSTR>(image), nullptr,
                      SND_ASYNC | SND_MEMORY | SND_LOOP) ? 1 : 0;
}

void PlatformStopSound(void)
{
    PlaySoundA(nullptr, nullptr, 0);
}

/* ===========================================================================
 * Profile: win.ini through the profile services
 * ========================================================================= */

void PlatformProfileRead(const char* section, const char* key, const char* def,
                         char* out, int size)
{
    if (!out || size <= 0)
        return;
    GetProfileStringA(section, key, def, out, static_cast<DWORD>(size));
    out[size - 1] = '\0';
}

int PlatformProfileWrite(const char* section, const char* key, const char* value)
{
    return WriteProfileStringA(section, key, value) ? 1 : 0;
}

/* ===========================================================================
 * The port I/O library, loaded at run time
 * ========================================================================= */

typedef short(__stdcall* PortInFunction)(short);
typedef void(__stdcall* PortOutFunction)(short, short);
typedef int(__stdcall* SimulatedUnitFunction)(void);

/* The entry point of the virtual unit's port library (tools/virtual-unit)
 * that no real inpout32.dll has: it answers 1, the unit behind the port is
 * simulated. */
static const char kSimulatedUnitEntry[] = "TelvVirtualUnit";

static HMODULE portLibrary;      /* "inpout32.dll"; null while not loaded */
static PortInFunction portIn;    /* its "Inp32", or null */
static PortOutFunction portOut;  /* its "Out32", or null */

/* GetProcAddress gives a generic function pointer; the library's entry
 * points have the types above. The detour through void (*)(void) is the
 * form of cast that the compiler accepts between unrelated function types. */
template <typename Function>
static Function EntryPoint(HMODULE module, const char* name)
{
    FARPROC address = GetProcAddress(module, name);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(address));
}

int PlatformLoadPortLibrary(void)
{
    if (portLibrary)
        return portIn && portOut;
    portLibrary = LoadLibraryA("inpout32.dll");
    if (!portLibrary)
        return 0;
    portIn = EntryPoint<PortInFunction>(portLibrary, "Inp32");
    portOut = EntryPoint<PortOutFunction>(portLibrary, "Out32");
    /* Asked once, here: the bench is what its port library is. */
    SimulatedUnitFunction simulated = EntryPoint<SimulatedUnitFunction>(portLibrary, kSimulatedUnitEntry);
    portSimulated = simulated && simulated() == 1;
    return portIn && portOut;
}

void PlatformFreePortLibrary(void)
{
    if (!portLibrary)
        return;
    portIn = nullptr;
    portOut = nullptr;
    portSimulated = 0;
    FreeLibrary(portLibrary);
    portLibrary = nullptr;
}

int16_t PlatformPortIn(int16_t port)
{
    if (!portIn)
        return 0;
    return portIn(port);
}

void PlatformPortOut(int16_t port, int16_t value)
{
    if (portOut)
        portOut(port, value);
}

/* ===========================================================================
 * The main window's feedback. Called before the window exists (start-up's
 * message), these do nothing but show the message box.
 * ========================================================================= */

void PlatformStatusText(int part, const char* text)
{
    if (statusBar)
        SendMessageA(statusBar, SB_SETTEXTA, static_cast<WPARAM>(part),
                     reinterpret_cast<LPARAM>(text));
}

/* The status line's part edges while a verdict has the room of the bar
 * (verdictParts), and the edges to bring back; the UI thread and the run's
 * end use them one after the other, never at once. */
static int verdictParts;
static int savedEdges[4];

void PlatformStatusProgress(int position)
{
    if (verdictParts && statusBar && progressBar) {
        SendMessageA(statusBar, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(savedEdges));
        ShowWindow(progressBar, SW_SHOWNA);
        verdictParts = 0;
    }
    if (progressBar)
        SendMessageA(progressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

/* The right edge that part 0 needs for the text it shows: the text's width
 * in the bar's font, the bar's borders and a margin; 0 when it cannot be
 * told. */
static int Part0TextEdge(void)
{
    char text[256] = "";
    if (LOWORD(SendMessageA(statusBar, SB_GETTEXTLENGTHA, 0, 0)) >= sizeof text)
        return 0;
    SendMessageA(statusBar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
    HDC dc = GetDC(statusBar);
    if (!dc)
        return 0;
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(statusBar, WM_GETFONT, 0, 0));
    HGDIOBJ before = font ? SelectObject(dc, font) : nullptr;
    SIZE size = {};
    const BOOL measured = GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
    if (before)
        SelectObject(dc, before);
    ReleaseDC(statusBar, dc);
    int borders[3] = {};   /* horizontal, vertical, between the parts */
    SendMessageA(statusBar, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
    return measured ? size.cx + 2 * borders[0] + borders[2] + 12 : 0;
}

void PlatformStatusVerdict(const char* text)
{
    if (!statusBar)
        return;
    if (!verdictParts && progressBar &&
        SendMessageA(statusBar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(savedEdges)) == 4) {
        /* Part 1 from where part 0's text ends (never right of its own
         * left edge) to the line's end, so that the longest verdict, "ПРОВЕРКА
         * НЕПОЛНАЯ (симуляция)", can be read; parts 2 and 3 stay, empty
         * and out of sight, so that the line keeps its four parts. */
        RECT client = {};
        GetClientRect(statusBar, &client);
        const int needed = Part0TextEdge();
        const int left = needed > 0 && needed < savedEdges[0] ? needed : savedEdges[0];
        const int wide[4] = {left, client.right - 2, client.right - 1, -1};
        ShowWindow(progressBar, SW_HIDE);
        SendMessageA(statusBar, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(wide));
        verdictParts = 1;
    }
    SendMessageA(statusBar, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(text));
}

void PlatformMessageBox(const char* caption, const char* text)
{
    MessageBoxA(nullptr, text, caption, MB_OK);
}

void PlatformEnableControl(int id, int enable)
{
    if (mainWindow)
        EnableWindow(GetDlgItem(mainWindow, id), enable ? TRUE : FALSE);
}

void PlatformSetControlText(int id, const char* text)
{
    if (mainWindow)
        SetDlgItemTextA(mainWindow, id, text);
}

/* ===========================================================================
 * Starting programs
 * ========================================================================= */

int PlatformRunProcess(char* commandLine, int wait)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    if (wait && process.hProcess)
        WaitForSingleObject(process.hProcess, INFINITE);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    if (process.hThread)
        CloseHandle(process.hThread);
    return started ? 1 : 0;
}

void PlatformOpenDocument(const char* path)
{
    ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
}
