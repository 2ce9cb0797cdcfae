/* monitor.cpp: the output monitor and its trip latches. */
#include "run/monitor.h"

#include "common/run_state.h"
#include "run/port.h"

void LatchTrip(std::atomic<int32_t>& latch, uint32_t flag)
{
    if (RunFlagsLoad() & flag)
        return;
    int32_t count = latch.load(std::memory_order_relaxed);
    if (count <= 1)
        count++;
    if (count == 2) {
        /* The amplitude first, then the flag (a release): whoever sees the
         * flag sees the latched amplitude. */
        latch.store(runState.amplitude.load(std::memory_order_relaxed), std::memory_order_relaxed);
        RunFlagsSet(flag);
        return;
    }
    latch.store(count, std::memory_order_relaxed);
}

void LatchStatus(int32_t status)
{
    if (!(status & STATUS_3UO))
        LatchTrip(runState.trip3Uo, RF_TRIP_3UO);
    if (!(status & STATUS_3UO_NEG))
        LatchTrip(runState.trip3UoNeg, RF_TRIP_3UO_NEG);
    if (!(status & STATUS_3UO_POS))
        LatchTrip(runState.trip3UoPos, RF_TRIP_3UO_POS);
    if (!(status & STATUS_3IO_POS))
        LatchTrip(runState.trip3IoPos, RF_TRIP_3IO_POS);
    if (status & STATUS_3IO_NEG)
        LatchTrip(runState.trip3IoNeg, RF_TRIP_3IO_NEG);
}

/* Written by the monitor thread only; a release store, so a thread that
 * sees a count also sees what the passes before it did. */
static std::atomic<unsigned long> monitorPasses{0};

unsigned long OutputMonitorPasses(void)
{
    return monitorPasses.load(std::memory_order_acquire);
}

int32_t OutputMonitor(void)
{
    for (;;) {
        monitorPasses.store(monitorPasses.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        const uint32_t flags = RunFlagsLoad();
        if (!(flags & RF_RUNNING))
            return 1;
        if (flags & RF_TONE)
            LatchStatus(PortRead(PORT_STATUS));
    }
}
