/* bench_sim.cpp: the simulated bench, an implementation of platform.h in
 * portable code: its control (reset, speed, clock, hooks), time, threads
 * and memory. The state the devices share is in sim_state.cpp; the sound
 * card, the unit, the port, the profile and the window feedback are the
 * other sim_*.cpp files, and none of them calls into this one. */
#include "platform/sim/bench_sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "common/text.h"
#include "platform/os.h"
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_unit.h"

/* ===========================================================================
 * Control
 * ========================================================================= */

/* The pinned clock of TELVBENCH_SIM_CLOCK, when it holds one. */
static void ClockFromEnvironment(SimState& s)
{
    const char* text = std::getenv("TELVBENCH_SIM_CLOCK");
    s.clockPinned = text && *text && SimParseClock(text, &s.clock);
}

void SimReset(void)
{
    SimState& s = Sim();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.speed = SimSpeedFromEnvironment();
        ClockFromEnvironment(s);
        s.moduleOverridden = 0;
        s.moduleFileName.clear();
        s.posingAsReal = 0;
        s.hook = nullptr;
        SimResetSound(s);
        s.libraryPresent = 1;
        s.libraryEntryPoints = 1;
        s.libraryLoaded = 0;
        s.portReads = 0;
        s.portWrites = 0;
        s.portMarks = 0;
        s.lastWritePort = -1;
        s.lastWriteValue = -1;
        s.profilePath.clear();
        SimResetWindow(s);
        s.failAllocationIn = 0;
        s.failThreadIn = 0;
        s.soundChanged.notify_all();
    }
    SimUseUnit(nullptr);
    SimSetAmplifier(0);
}

void SimSetHook(SimHook hook)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().hook = hook;
}

void SimSetSpeed(double factor)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().speed = factor >= 0.0 ? factor : 0.0;
}

double SimSpeed(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().speed;
}

void SimSetClock(const SystemTime* clock)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().clockPinned = clock != nullptr;
    if (clock)
        Sim().clock = *clock;
}

int SimParseClock(const char* text, SystemTime* out)
{
    int year, month, day, hour, minute, second;
    char tail;
    if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                    &second, &tail) != 6)
        return 0;
    if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0)
        return 0;
    /* The day of the week (0 = Sunday), Zeller's rule on the Gregorian
     * calendar. */
    int m = month, y = year;
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    const int k = y % 100, j = y / 100;
    const int h = (day + 13 * (m + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7; /* 0 = Saturday */
    out->year = static_cast<uint16_t>(year);
    out->month = static_cast<uint16_t>(month);
    out->dayOfWeek = static_cast<uint16_t>((h + 6) % 7);
    out->day = static_cast<uint16_t>(day);
    out->hour = static_cast<uint16_t>(hour);
    out->minute = static_cast<uint16_t>(minute);
    out->second = static_cast<uint16_t>(second);
    out->milliseconds = 0;
    return 1;
}

void SimSetModuleFileName(const char* path)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().moduleOverridden = path != nullptr;
    Sim().moduleFileName = path ? path : "";
}

void SimFailAllocation(int n)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().failAllocationIn = n > 0 ? n : 0;
}

void SimFailThread(int n)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().failThreadIn = n > 0 ? n : 0;
}

/* ===========================================================================
 * platform.h: time, threads, memory
 * ========================================================================= */

void PlatformLocalTime(SystemTime* out)
{
    {
        std::lock_guard<std::mutex> guard(Sim().lock);
        if (Sim().clockPinned) {
            *out = Sim().clock;
            return;
        }
    }
    OsLocalTime(out);
}

void PlatformSleep(int ms)
{
    SimCallHook(SIM_EVENT_SLEEP, ms);
    double speed = SimSpeed();
    if (speed <= 0.0 || ms <= 0)
        return;
    double scaled = ms / speed;
    OsSleep(scaled < 2147483647.0 ? static_cast<int>(scaled) : 2147483647);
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
    {
        std::lock_guard<std::mutex> guard(Sim().lock);
        if (Sim().moduleOverridden) {
            if (size <= 0)
                return 0;
            if (!CopyText(buf, static_cast<size_t>(size), Sim().moduleFileName.c_str())) {
                buf[0] = '\0';
                return 0;
            }
            return static_cast<int>(std::strlen(buf));
        }
    }
    return OsModuleFileName(buf, size);
}

int PlatformBenchIsSimulated(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    return !Sim().posingAsReal;
}

void SimPoseAsRealBench(int on)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().posingAsReal = on != 0;
}

/* Routines waiting for their thread to begin, one queue per priority: a
 * raised thread is counted in raisedAlive from its creation until its
 * routine has returned, so the sound card knows whether a monitor is there
 * to read the port. */
static std::deque<void (*)(void)> normalRoutines;
static std::deque<void (*)(void)> raisedRoutines;

static void (*TakeRoutine(std::deque<void (*)(void)>& queue))(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    void (*routine)(void) = queue.front();
    queue.pop_front();
    return routine;
}

static void NormalThreadMain(void)
{
    TakeRoutine(normalRoutines)();
}

static void RaisedThreadMain(void)
{
    TakeRoutine(raisedRoutines)();
    SimState& s = Sim();
    std::lock_guard<std::mutex> guard(s.lock);
    s.raisedAlive--;
    s.soundChanged.notify_all();
}

int PlatformCreateThread(void (*routine)(void), int stackBytes, int aboveNormal)
{
    SimState& s = Sim();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.failThreadIn > 0 && --s.failThreadIn == 0)
            return 0;
        (aboveNormal ? raisedRoutines : normalRoutines).push_back(routine);
        if (aboveNormal)
            s.raisedAlive++;
    }
    if (OsCreateThread(aboveNormal ? RaisedThreadMain : NormalThreadMain, stackBytes,
                       aboveNormal))
        return 1;
    std::lock_guard<std::mutex> guard(s.lock);
    (aboveNormal ? raisedRoutines : normalRoutines).pop_back();
    if (aboveNormal) {
        s.raisedAlive--;
        s.soundChanged.notify_all();
    }
    return 0;
}

void PlatformWaitServingUi(int ms)
{
    /* Nothing to serve: the simulated window answers on the caller's
     * thread. A real pause, whatever the speed, so a wait never spins. */
    OsSleep(ms > 0 ? ms : 1);
}

void* PlatformAllocate(size_t bytes)
{
    {
        std::lock_guard<std::mutex> guard(Sim().lock);
        if (Sim().failAllocationIn > 0 && --Sim().failAllocationIn == 0)
            return nullptr;
    }
    return std::malloc(bytes ? bytes : 1);
}

void PlatformRelease(void* block)
{
    std::free(block);
}
