/* run_state.cpp: the run state and the atomic operations on its flags word. */
#include "common/run_state.h"

#include <cstring>

// Holds the shared run record and changes its flags word by single atomic operations, so threads
// changing different bits at once lose none of each other's changes. Each changing function
// returns the word from before its change, which tells the caller what was set at that instant.
RunState runState;

uint32_t RunFlagsSet(uint32_t mask)
{
    return runState.runFlags.fetch_or(mask, std::memory_order_acq_rel);
}

uint32_t RunFlagsClear(uint32_t mask)
{
    return runState.runFlags.fetch_and(~mask, std::memory_order_acq_rel);
}

uint32_t RunFlagsToggle(uint32_t mask)
{
    return runState.runFlags.fetch_xor(mask, std::memory_order_acq_rel);
}

uint32_t RunFlagsEndBurst(void)
{
    // With the word at 0x26 this stores 0x22 and returns 0x26, so a trip bit set before the
    // burst's end shows in the result.
    return runState.runFlags.fetch_and(~static_cast<uint32_t>(RF_TONE), std::memory_order_acq_rel);
}

uint32_t RunFlagsLoad(void)
{
    return runState.runFlags.load(std::memory_order_acquire);
}

// Fields are zeroed one after another, not as one atomic step, so no other thread may be using the
// record meanwhile.
void ResetRunState(void)
{
    runState.runFlags.store(0);
    runState.frequency.store(0);
    runState.amplitude.store(0);
    runState.amplitudeEnd = 0;
    runState.amplitudeStep = 0;
    runState.progress = 0;
    runState.trip3Uo.store(0);
    runState.trip3UoNeg.store(0);
    runState.trip3UoPos.store(0);
    runState.trip3IoPos.store(0);
    runState.trip3IoNeg.store(0);
    runState.hvMode.store(0);
    runState.calib1k = 0.0f;
    runState.calib50 = 0.0f;
    runState.hvGain = 0.0f;
    std::memset(&runState.runClock, 0, sizeof runState.runClock);
    runState.stagesRun = 0;
    runState.stopStage = 0;
}
