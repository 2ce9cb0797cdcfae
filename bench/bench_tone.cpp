/* bench_tone.cpp: the time to build one characteristic-sweep burst
 * (BurstLength, BuildTwoTone, both fades), against the 0.5 s the burst
 * then plays. The counter fraction_of_burst is the wall time of one build
 * divided by 0.5 s (the console shows it with an SI prefix: 700u is
 * 0.0007, 0.07 % of the burst). */
#include <benchmark/benchmark.h>

#include <chrono>

#include "common/run_state.h"
#include "platform/sim/bench_sim.h"
#include "run/sweep_tones.h"
#include "signal/tone.h"

static void BuildCharacteristicBurst(benchmark::State& state)
{
    const int32_t freq = static_cast<int32_t>(state.range(0));
    const int32_t amplitude = 3000;
    SimReset();   /* the simulated bench; nothing plays here */
    ResetRunState();
    runState.calib1k = 1.0f;
    runState.hvGain = 1.0f;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        BuildCharacteristicBurst(freq, amplitude, 0);
        benchmark::DoNotOptimize(ToneBuffer);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double perBurst = elapsed.count() / static_cast<double>(state.iterations());
    state.counters["fraction_of_burst"] = perBurst / 0.5;
    state.counters["samples"] = 2.0 * (BurstLength(freq, freq / 4) / 2);
}
BENCHMARK(BuildCharacteristicBurst)->Arg(50)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
