/* sim_port.cpp: the simulated port library and the status register that
 * the simulated unit drives. */
#include "platform/platform.h"
#include "platform/sim/sim_internal.h"

void SimSetPortLibrary(int present, int entryPoints)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().libraryPresent = present;
    Sim().libraryEntryPoints = entryPoints;
}

int SimPortLibraryLoaded(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().libraryLoaded;
}

long SimPortReads(void) { return Sim().portReads.load(); }
long SimPortWrites(void) { return Sim().portWrites.load(); }

int SimLastPortWrite(int* port, int* value)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    if (Sim().lastWritePort < 0)
        return 0;
    *port = Sim().lastWritePort;
    *value = Sim().lastWriteValue;
    return 1;
}

/* ===========================================================================
 * platform.h: the port library and the simulated unit behind it
 * ========================================================================= */

int PlatformLoadPortLibrary(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().libraryLoaded = Sim().libraryPresent;
    return Sim().libraryPresent && Sim().libraryEntryPoints;
}

void PlatformFreePortLibrary(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().libraryLoaded = 0;
}

/* A read of the status register returns what the unit shows at the
 * current step of simulated time and counts itself there, without the
 * lock (the monitor reads in a busy loop); the read that a waiting
 * playback needs wakes it. */
int16_t PlatformPortIn(int16_t port)
{
    SimState& s = Sim();
    s.portReads++;
    if (static_cast<uint16_t>(port) != 0x379)
        return static_cast<int16_t>(0xFF);
    uint32_t word = s.portWord.load();
    uint32_t counted;
    do {
        counted = (word & 0xFFFF00u) == 0xFFFF00u ? word : word + 0x100u;
    } while (!s.portWord.compare_exchange_weak(word, counted));
    const int wanted = s.awaitingReads.load();
    if (wanted > 0 && static_cast<int>((counted >> 8) & 0xFFFF) >= wanted) {
        std::lock_guard<std::mutex> guard(s.lock);
        s.soundChanged.notify_all();
    }
    return static_cast<int16_t>(word & 0xFF);
}

void PlatformPortOut(int16_t port, int16_t value)
{
    Sim().portWrites++;
    {
        std::lock_guard<std::mutex> guard(Sim().lock);
        Sim().lastWritePort = static_cast<uint16_t>(port);
        Sim().lastWriteValue = static_cast<uint16_t>(value);
    }
    SimServerPortWritten(static_cast<uint16_t>(port), static_cast<uint16_t>(value));
    if (static_cast<uint16_t>(port) == 0x379 && static_cast<uint16_t>(value) == 0x7F)
        SimCallHook(SIM_EVENT_MARK, ++Sim().portMarks);
}

