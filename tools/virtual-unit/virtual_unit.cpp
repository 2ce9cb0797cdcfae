/* virtual_unit.cpp: "inpout32.dll" of the virtual unit: a ТЕЛВ unit that
 * listens to the PC's own sound output instead of a relay on the
 * parallel port, for demonstrations and for training an operator without
 * a relay.
 *
 * It exports the port library's two entry points (plain names, __stdcall):
 *   Inp32(0x379) the status register the unit shows at the moment of the
 *                call (0x78: no output active); other ports read 0xFF;
 *   Out32        accepted and otherwise ignored; the burst mark (0x7F to
 *                0x379) starts the measurement of the sound path's latency,
 *                and from it on no output shows until the burst's tone is
 *                heard.
 * The first call of either waits until the capture runs (at most 3 s).
 * A third, TelvVirtualUnit, which no real port library has, answers 1: the
 * program asks it where it loads the library and marks its reports as the
 * simulated bench's (platform/win32/bench_win32.cpp), so that a run on the
 * training bench never passes for a test of a relay.
 *
 * A capture thread records what the system plays through the default
 * recording device (set it to the monitor of the output: under Wine with
 * PulseAudio, the null sink's monitor as the default source), 44,100 Hz,
 * 2 x 16 bit, in a ring of short blocks, and lets the unit model hear each
 * block. The unit is described by telvunit.ini beside the DLL (the
 * description of the command-line tool's --unit), or is the built-in unit
 * when that file is absent; a description that does not parse makes a
 * unit that never trips, and the log says why. The high-voltage amplifier
 * is taken to be out of the path.
 *
 * When the library is unloaded (it stays loaded until the process ends,
 * whatever FreeLibrary says) it writes telvunit.log beside itself: the
 * unit used, the capture's state, the blocks captured, overruns, and the
 * latency of each burst from its mark to the first captured block of its
 * tone (platform/sim/unit_listener.h). */
#include <windows.h>
#include <mmsystem.h>

#include <cstring>

#include "common/text.h"
#include "platform/sim/unit_listener.h"
#include "platform/sim/unit_model.h"

namespace {

const int kBlockFrames = 441;   /* 10 ms a block */
const int kBlocks = 16;         /* 160 ms of sound queued with the driver */
const DWORD kStopWaitMs = 2000;
const DWORD kReadyWaitMs = 3000;

struct VirtualUnit {
    HMODULE module;
    char folder[MAX_PATH];          /* with the trailing backslash */
    char unitText[MAX_PATH + UNIT_ERROR_SIZE];  /* which unit, for the log */
    char captureText[128];          /* the capture's state, for the log */

    CRITICAL_SECTION lock;          /* the listener */
    UnitListener listener;
    volatile LONG status;           /* what Inp32 returns for 0x379 */
    long ringEmpty;                 /* moments the driver had no block to fill */

    HANDLE thread;
    HANDLE stopEvent;               /* set: the capture ends */
    HANDLE parkedEvent;             /* set by the thread: capture closed */
    HANDLE readyEvent;              /* set by the thread: the first block came,
                                       or the capture failed */
    volatile LONG ready;            /* readyEvent was seen set */
    LARGE_INTEGER frequency;

    WAVEHDR headers[kBlocks];
    short blocks[kBlocks][2 * kBlockFrames];
};

VirtualUnit unitState;

double Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(unitState.frequency.QuadPart);
}

/* The unit of telvunit.ini beside the DLL, or the built-in one. */
void LoadUnit(UnitDescription* unit)
{
    char path[MAX_PATH + 16];
    FormatText(path, sizeof path, "%stelvunit.ini", unitState.folder);
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        UnitDefault(unit);
        FormatText(unitState.unitText, sizeof unitState.unitText, "built-in (no %s)", path);
        return;
    }
    char error[UNIT_ERROR_SIZE];
    if (UnitLoadFile(path, unit, error)) {
        FormatText(unitState.unitText, sizeof unitState.unitText, "%s", path);
        return;
    }
    /* A refused description: a unit with no pickups, which never trips. */
    std::memset(unit, 0, sizeof *unit);
    unit->gain = unit->hvGain = 1.0;
    FormatText(unitState.unitText, sizeof unitState.unitText, "none, never trips: %s", error);
}

/* Hears one recorded block and gives it back to the driver. */
void HearBlock(HWAVEIN wave, WAVEHDR* header)
{
    const double arrival = Now();
    const int frames = static_cast<int>(header->dwBytesRecorded / 4);
    EnterCriticalSection(&unitState.lock);
    const uint8_t status = ListenerHear(&unitState.listener,
                                        reinterpret_cast<const int16_t*>(header->lpData), frames,
                                        arrival);
    /* Shown under the lock: a mark in between shows its own status last. */
    InterlockedExchange(&unitState.status, status);
    LeaveCriticalSection(&unitState.lock);
    SetEvent(unitState.readyEvent);
    header->dwBytesRecorded = 0;
    waveInAddBuffer(wave, header, sizeof *header);
}

/* Records until the stop event: the ring of blocks is handed to the
 * driver, each block heard and handed back as it comes in, in order. */
void Capture(HWAVEIN wave, HANDLE ready)
{
    int next = 0;
    HANDLE events[2] = {unitState.stopEvent, ready};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, 100);
        if (woke == WAIT_OBJECT_0)
            return;
        int queued = 0;
        for (int i = 0; i < kBlocks; i++)
            if (!(unitState.headers[i].dwFlags & WHDR_DONE))
                queued++;
        if (queued == 0)
            unitState.ringEmpty++;
        while (unitState.headers[next].dwFlags & WHDR_DONE) {
            HearBlock(wave, &unitState.headers[next]);
            next = (next + 1) % kBlocks;
        }
    }
}

DWORD WINAPI CaptureThread(LPVOID)
{
    UnitDescription unit;
    LoadUnit(&unit);
    EnterCriticalSection(&unitState.lock);
    ListenerStart(&unitState.listener, &unit, 0);
    LeaveCriticalSection(&unitState.lock);

    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 44100 * 4;
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HWAVEIN wave = nullptr;
    const MMRESULT opened = ready ? waveInOpen(&wave, WAVE_MAPPER, &format,
                                               reinterpret_cast<DWORD_PTR>(ready), 0,
                                               CALLBACK_EVENT)
                                  : MMSYSERR_NOMEM;
    if (opened != MMSYSERR_NOERROR) {
        FormatText(unitState.captureText, sizeof unitState.captureText,
                   "failed: waveInOpen error %u (no recording device?)",
                   static_cast<unsigned>(opened));
    } else {
        int prepared = 0;
        for (int i = 0; i < kBlocks; i++) {
            WAVEHDR* h = &unitState.headers[i];
            std::memset(h, 0, sizeof *h);
            h->lpData = reinterpret_cast<LPSTR>(unitState.blocks[i]);
            h->dwBufferLength = sizeof unitState.blocks[i];
            if (waveInPrepareHeader(wave, h, sizeof *h) == MMSYSERR_NOERROR &&
                waveInAddBuffer(wave, h, sizeof *h) == MMSYSERR_NOERROR)
                prepared++;
        }
        if (prepared == kBlocks && waveInStart(wave) == MMSYSERR_NOERROR) {
            FormatText(unitState.captureText, sizeof unitState.captureText,
                       "default recording device, 44100 Hz, 2 x 16 bit, %d blocks of %d frames",
                       kBlocks, kBlockFrames);
            Capture(wave, ready);
        } else {
            FormatText(unitState.captureText, sizeof unitState.captureText,
                       "failed: the recording device did not start");
        }
        waveInReset(wave);
        for (int i = 0; i < kBlocks; i++)
            if (unitState.headers[i].dwFlags & WHDR_PREPARED)
                waveInUnprepareHeader(wave, &unitState.headers[i], sizeof unitState.headers[i]);
        waveInClose(wave);
    }
    if (ready)
        CloseHandle(ready);
    SetEvent(unitState.readyEvent);
    /* Parked: the library may go; this thread is ended from outside. */
    SetEvent(unitState.parkedEvent);
    WaitForSingleObject(unitState.stopEvent, INFINITE);
    Sleep(INFINITE);
    return 0;
}

void Start(HMODULE module)
{
    unitState.module = module;
    unitState.status = 0x78;
    QueryPerformanceFrequency(&unitState.frequency);
    InitializeCriticalSection(&unitState.lock);
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    unitState.folder[0] = '\0';
    if (n > 0 && n < MAX_PATH) {
        char* slash = std::strrchr(path, '\\');
        if (slash) {
            slash[1] = '\0';
            CopyText(unitState.folder, sizeof unitState.folder, path);
        }
    }
    CopyText(unitState.captureText, sizeof unitState.captureText, "not started");
    CopyText(unitState.unitText, sizeof unitState.unitText, "not loaded");
    UnitDescription none;
    std::memset(&none, 0, sizeof none);
    ListenerStart(&unitState.listener, &none, 0);
    unitState.stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    unitState.parkedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    unitState.readyEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    /* The thread begins once the loader is done with this library. */
    unitState.thread = CreateThread(nullptr, 0, CaptureThread, nullptr, 0, nullptr);
    if (!unitState.thread)
        CopyText(unitState.captureText, sizeof unitState.captureText,
                 "failed: no capture thread");
}

/* The capture stops and the log is written. The library pins itself
 * when it is loaded, so it is unloaded only as the process ends, when its
 * other threads are gone already and nothing more is captured: closing the
 * recording device from here, under the loader's lock, can hang the
 * process. unloading: a FreeLibrary got through all the same (the pin
 * failed): the thread still runs and is stopped here as well as it can be. */
void Finish(int unloading)
{
    if (unitState.thread && unloading) {
        SetEvent(unitState.stopEvent);
        if (WaitForSingleObject(unitState.parkedEvent, kStopWaitMs) != WAIT_OBJECT_0)
            AppendTextTo(unitState.captureText, sizeof unitState.captureText,
                         "; did not close in time");
        TerminateThread(unitState.thread, 0);
        WaitForSingleObject(unitState.thread, kStopWaitMs);
    }
    char path[MAX_PATH + 16];
    FormatText(path, sizeof path, "%stelvunit.log", unitState.folder);
    char heading[2 * MAX_PATH + UNIT_ERROR_SIZE];
    FormatText(heading, sizeof heading, "unit %s\ncapture %s\nring_empty %ld\n",
               unitState.unitText, unitState.captureText, unitState.ringEmpty);
    ListenerWriteLog(&unitState.listener, path, heading);
}

/* The first call into the library waits until the unit is listening (at
 * most kReadyWaitMs), so that it hears a burst that comes right after the
 * library was loaded; later calls only look at a flag. */
void AwaitListening()
{
    if (unitState.ready)
        return;
    if (unitState.readyEvent)
        WaitForSingleObject(unitState.readyEvent, kReadyWaitMs);
    InterlockedExchange(&unitState.ready, 1);
}

}  // namespace

/* ===========================================================================
 * The port library's entry points
 * ========================================================================= */

extern "C" __declspec(dllexport) short __stdcall Inp32(short port)
{
    if (static_cast<unsigned short>(port) != 0x379)
        return static_cast<short>(0xFF);
    AwaitListening();
    return static_cast<short>(InterlockedCompareExchange(&unitState.status, 0, 0) & 0xFF);
}

extern "C" __declspec(dllexport) void __stdcall Out32(short port, short value)
{
    if (static_cast<unsigned short>(port) != 0x379 || value != 0x7F)
        return;
    AwaitListening();
    const double time = Now();
    EnterCriticalSection(&unitState.lock);
    InterlockedExchange(&unitState.status, ListenerMark(&unitState.listener, time));
    LeaveCriticalSection(&unitState.lock);
}

/* The library is the virtual unit, not a port: asked once by the program,
 * before any port call, so it waits for nothing. */
extern "C" __declspec(dllexport) int __stdcall TelvVirtualUnit(void)
{
    return 1;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        HMODULE pinned;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCSTR>(&Inp32), &pinned);
        Start(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        Finish(reserved == nullptr);
    }
    return TRUE;
}
