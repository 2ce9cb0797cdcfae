/* inpout32_script.c: a port library for the tests of the Windows program,
 * installed beside it as "inpout32.dll" by the test script only. It exports
 * Inp32 and Out32 with the real library's types and plain names (linked
 * with --kill-at). Its status register 0x379 follows a script of trips per
 * burst, so a whole run has a known outcome:
 *
 *   3Io+=3 3Io-=3 3Uo+=4 3Uo-=4 3Uo=10
 *
 * reads "3Io+ and 3Io- active from burst 3 of each frequency, 3Uo+ and 3Uo-
 * from burst 4, 3Uo from burst 10"; an output the script does not name is
 * never active. Entries are separated by blanks, commas or line ends.
 *
 * Bursts are counted by the Out32(0x379, 0x7F) write that opens each one.
 * A new frequency (and so a count from 1 again) is told by the main
 * window's status line at that write: the stage in part 0 and the
 * frequency in part 1, which the sweep shows before each burst. When no
 * main window can be read, bursts are counted over the whole run.
 *
 * The script is the environment variable TELV_PORT_SCRIPT or, without it,
 * the file "inpout32.script" beside this library; with neither, no output
 * is ever active. Each burst is logged as one line
 * "stage|frequency|count|run" (code page 1251, as the status line holds
 * it) to "inpout32.bursts" beside this library, for the tests to compare
 * with the run's report. The last field tells the moment of an operator's
 * stop: "run" while button 5004 offers the stop (its text during a run
 * ends in "(ESC)") as the burst begins, "stopped" once the stop has given
 * it its first text back.
 *
 * Status bits: 3Uo bit 3, 3Uo- bit 4, 3Uo+ bit 5, 3Io+ bit 6 read active
 * when 0; 3Io- bit 7 reads active when 1. With nothing active 0x379 reads
 * 0x78; any other port reads 0xFF, an undriven bus. */
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { OUTPUTS = 5, KEY_SIZE = 256, STATUS_BAR_ID = 4001, TEST_BUTTON_ID = 5004 };

struct Output {
    const char* name;
    unsigned char bit;
    int activeLow;
};

static const struct Output outputs[OUTPUTS] = {
    {"3Uo", 0x08, 1}, {"3Uo-", 0x10, 1}, {"3Uo+", 0x20, 1}, {"3Io+", 0x40, 1}, {"3Io-", 0x80, 0},
};

static HINSTANCE library;
static int activeFrom[OUTPUTS];   /* burst from which each output is active; 0: never */
static volatile LONG status = 0x78; /* what 0x379 reads now; set on the driver thread */
static int burst;                 /* bursts of the current frequency */
static char lastKey[KEY_SIZE];    /* status line at the last burst */

/* The path of a file beside this library. */
static void BesideLibrary(const char* name, char* path, size_t size)
{
    char own[MAX_PATH] = "";
    GetModuleFileNameA(library, own, sizeof own);
    char* slash = strrchr(own, '\\');
    if (slash)
        slash[1] = '\0';
    else
        own[0] = '\0';
    snprintf(path, size, "%s%s", own, name);
}

static void ParseScript(char* text)
{
    for (char* entry = strtok(text, " ,\t\r\n"); entry; entry = strtok(NULL, " ,\t\r\n")) {
        char* equals = strchr(entry, '=');
        if (!equals)
            continue;
        *equals = '\0';
        for (int i = 0; i < OUTPUTS; i++)
            if (strcmp(entry, outputs[i].name) == 0)
                activeFrom[i] = atoi(equals + 1);
    }
}

static void LoadScript(void)
{
    static char text[4096];
    const char* fromEnvironment = getenv("TELV_PORT_SCRIPT");
    if (fromEnvironment) {
        snprintf(text, sizeof text, "%s", fromEnvironment);
    } else {
        char path[MAX_PATH + 32];
        BesideLibrary("inpout32.script", path, sizeof path);
        FILE* file = fopen(path, "rb");
        if (!file)
            return;
        size_t n = fread(text, 1, sizeof text - 1, file);
        text[n] = '\0';
        fclose(file);
    }
    ParseScript(text);
}

/* Part `part` of the main window's status line into out; "" when there is
 * none. Called on the driver thread: the status bar answers from the UI
 * thread, as it does for the run's own status calls. */
static void StatusPart(int part, char* out, size_t size)
{
    out[0] = '\0';
    HWND window = FindWindowA("TelvorC", NULL);
    HWND bar = window ? GetDlgItem(window, STATUS_BAR_ID) : NULL;
    if (!bar)
        return;
    LRESULT length = LOWORD(SendMessageA(bar, SB_GETTEXTLENGTHA, (WPARAM)part, 0));
    if ((size_t)length >= size)
        return;
    SendMessageA(bar, SB_GETTEXTA, (WPARAM)part, (LPARAM)out);
    out[size - 1] = '\0';
}

/* 1 while the main window's button 5004 offers the stop: its text during a
 * run ends in "(ESC)". Asked of the UI thread as StatusPart does, so the
 * answer comes from before or after a stop's handling, never from its
 * middle. */
static int RunButtonOffersStop(void)
{
    char text[KEY_SIZE] = "";
    HWND window = FindWindowA("TelvorC", NULL);
    HWND button = window ? GetDlgItem(window, TEST_BUTTON_ID) : NULL;
    if (!button)
        return 0;
    SendMessageA(button, WM_GETTEXT, (WPARAM)sizeof text, (LPARAM)text);
    text[sizeof text - 1] = '\0';
    return strstr(text, "(ESC)") != NULL;
}

/* The start of a burst: count it, log it and set what the status register
 * shows during it. */
static void BeginBurst(void)
{
    char stage[KEY_SIZE / 2], frequency[KEY_SIZE / 2], key[KEY_SIZE];
    StatusPart(0, stage, sizeof stage);
    StatusPart(1, frequency, sizeof frequency);
    snprintf(key, sizeof key, "%s|%s", stage, frequency);
    if (strcmp(key, lastKey) != 0) {
        burst = 0;
        snprintf(lastKey, sizeof lastKey, "%s", key);
    }
    burst++;

    unsigned value = 0x78;
    for (int i = 0; i < OUTPUTS; i++) {
        if (activeFrom[i] <= 0 || burst < activeFrom[i])
            continue;
        if (outputs[i].activeLow)
            value &= ~outputs[i].bit;
        else
            value |= outputs[i].bit;
    }
    InterlockedExchange(&status, (LONG)value);

    char path[MAX_PATH + 32];
    BesideLibrary("inpout32.bursts", path, sizeof path);
    FILE* log = fopen(path, "ab");
    if (log) {
        fprintf(log, "%s|%d|%s\r\n", key, burst, RunButtonOffersStop() ? "run" : "stopped");
        fclose(log);
    }
}

__declspec(dllexport) short __stdcall Inp32(short port)
{
    if ((unsigned short)port != 0x379)
        return 0xFF;
    return (short)InterlockedCompareExchange(&status, 0, 0);
}

__declspec(dllexport) void __stdcall Out32(short port, short value)
{
    if ((unsigned short)port == 0x379 && (unsigned short)value == 0x7F)
        BeginBurst();
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        library = instance;
        LoadScript();
    }
    return TRUE;
}
