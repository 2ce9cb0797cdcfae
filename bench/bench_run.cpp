/* bench_run.cpp: a run's own cost against the sound it plays.
 *
 *   BurstOverhead   the time from the end of one burst's playback to the
 *                   start of the next (its status, build, port mark and
 *                   flag), within a sweep, against the 0.5 s of a burst
 *                   (counter fraction_of_burst; 2m is 0.2 %).
 *   MonitorReads    the output monitor's port reads per second while a
 *                   burst plays in real time.
 *   WholeRun        a run of stages 1 and 4 on the built-in unit in real
 *                   time (about a minute) against the length of its
 *                   bursts, pauses and sleeps (counter over_audio: 0.01 is
 *                   1 % longer than its sound).
 * Each runs once; the figures are wall-clock times of this machine. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "common/result_table.h"
#include "common/run_state.h"
#include "platform/sim/bench_sim.h"
#include "run/driver.h"
#include "shell/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timeline {
    std::vector<Clock::time_point> starts, ends;
    long sleepsMs = 0;
    int sleptSinceEnd = 0;
    std::vector<double> gaps;   /* seconds, between bursts of one sweep */
    long readsAtStart = 0;
    long readsDuringBursts = 0;
} timeline;

void Hook(int event, long count)
{
    (void)count;
    const Clock::time_point now = Clock::now();
    if (event == SIM_EVENT_BURST) {
        if (!timeline.ends.empty() && !timeline.sleptSinceEnd)
            timeline.gaps.push_back(std::chrono::duration<double>(now - timeline.ends.back()).count());
        timeline.starts.push_back(now);
        timeline.readsAtStart = SimPortReads();
    } else if (event == SIM_EVENT_BURST_END) {
        timeline.ends.push_back(now);
        timeline.sleptSinceEnd = 0;
        timeline.readsDuringBursts += SimPortReads() - timeline.readsAtStart;
    } else if (event == SIM_EVENT_SLEEP) {
        timeline.sleepsMs += count;
        timeline.sleptSinceEnd = 1;
    }
}

/* One run of the stages (runFlags bits) at speed, timed whole. */
double TimedRun(uint32_t stages, double speed)
{
    SimReset();
    SimSetQuiet(1);
    SimSetSpeed(speed);
    SimSetProfilePath("/nonexistent/telvbench-bench.ini");   /* the defaults */
    ResetRunState();
    AppStartup();
    RunFlagsSet(stages);
    timeline = Timeline();
    SimSetHook(Hook);
    const Clock::time_point start = Clock::now();
    StartRun();
    while (RunInProgress())
        PlatformWaitServingUi(1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    SimSetHook(nullptr);
    return seconds;
}

void BurstOverhead(benchmark::State& state)
{
    double mean = 0.0, worst = 0.0;
    for (auto _ : state) {
        TimedRun(RF_STAGE_HF50 | RF_STAGE_HF150 | RF_STAGE_LF12, 0.0);
        for (double g : timeline.gaps) {
            mean += g;
            worst = g > worst ? g : worst;
        }
        mean /= static_cast<double>(timeline.gaps.size());
    }
    state.counters["bursts"] = static_cast<double>(timeline.starts.size());
    state.counters["gap_us"] = mean * 1e6;
    state.counters["worst_gap_us"] = worst * 1e6;
    state.counters["fraction_of_burst"] = mean / 0.5;
}
BENCHMARK(BurstOverhead)->Iterations(1)->Unit(benchmark::kMillisecond);

void MonitorReads(benchmark::State& state)
{
    double playing = 0.0;
    for (auto _ : state) {
        /* Stage 4 at ten times real time: every burst still plays its
         * steps against the clock while the monitor polls. */
        TimedRun(RF_STAGE_LF12, 10.0);
        for (size_t i = 0; i < timeline.ends.size(); i++)
            playing += std::chrono::duration<double>(timeline.ends[i] - timeline.starts[i]).count();
    }
    state.counters["bursts"] = static_cast<double>(timeline.ends.size());
    state.counters["reads_per_s"] = static_cast<double>(timeline.readsDuringBursts) / playing;
}
BENCHMARK(MonitorReads)->Iterations(1)->Unit(benchmark::kMillisecond);

void WholeRun(benchmark::State& state)
{
    double seconds = 0.0;
    for (auto _ : state)
        seconds = TimedRun(RF_STAGE_HF50 | RF_STAGE_LF12, 1.0);
    const double audio = 0.5 * static_cast<double>(timeline.starts.size()) + timeline.sleepsMs / 1000.0;
    state.counters["bursts"] = static_cast<double>(timeline.starts.size());
    state.counters["audio_s"] = audio;
    state.counters["wall_s"] = seconds;
    state.counters["over_audio"] = seconds / audio - 1.0;
}
BENCHMARK(WholeRun)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
