/* sim_state.cpp: the simulated bench's one process-wide state and the two
 * services every device of it uses (the speed asked for in the environment,
 * the test's hook). It calls no other file of the simulated bench, so the
 * devices (sound card, unit, port, window) depend on it and never on the
 * bench's control in bench_sim.cpp. */
#include <cstdlib>
#include <mutex>

#include "platform/sim/sim_internal.h"

double SimSpeedFromEnvironment()
{
    const char* text = std::getenv("TELVBENCH_SIM_SPEED");
    if (!text || !*text)
        return 1.0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || !(v >= 0.0))
        return 1.0;
    return v;
}

/* Never destroyed: a worker thread that has just told the core it ended
 * may still be leaving the bench (RaisedThreadMain) when the process exits
 * and runs the static destructors. */
SimState& Sim()
{
    static SimState* state = new SimState;
    return *state;
}

void SimCallHook(int event, long count)
{
    SimHook hook;
    {
        std::lock_guard<std::mutex> guard(Sim().lock);
        hook = Sim().hook;
    }
    if (hook)
        hook(event, count);
}
