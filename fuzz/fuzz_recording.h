/* fuzz_recording.h: the path every recording fuzz target drives - the
 * input written to per-process scratch files in /tmp, then the whole timing
 * stage on them (open, probe, allocate, read, convert, analyse, release,
 * close), with the invariants that must hold after it. */
#ifndef TELV_FUZZ_RECORDING_H
#define TELV_FUZZ_RECORDING_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "common/run_state.h"
#include "common/text.h"
#include "platform/sim/bench_sim.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "shell/settings.h"

/* Channel arrays of at most 256 KiB (the sample recordings fit): enough for every code path, small
 * enough that a header asking for more is refused instead of exhausting the
 * fuzzer's memory. */
enum { FUZZ_SAMPLE_LIMIT = 256 << 10 };

/* The scratch path for this process with the given suffix. */
inline std::string FuzzPath(const char* suffix)
{
    return "/tmp/telv-fuzz-" + std::to_string(static_cast<long>(getpid())) + suffix;
}

inline void FuzzWrite(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

/* Removes this process's scratch files (at exit). */
inline void FuzzRemoveScratch(void)
{
    for (const char* suffix : {".DAT", ".par", ".783", ".TXT", ".ini", ".ini.new"})
        std::remove(FuzzPath(suffix).c_str());
}

/* Runs the timing stage on the recording file path with extension ext
 * (as workFile and workFileExt) and checks what must hold afterwards. */
inline void FuzzTimingStage(const std::string& path, const char* ext)
{
    static const int cleanUp = std::atexit(FuzzRemoveScratch);
    (void)cleanUp;
    SimReset();
    SimSetQuiet(1);
    SimSetSpeed(0.0);
    SimSetProfilePath(FuzzPath(".ini").c_str());
    recordingSampleLimit = FUZZ_SAMPLE_LIMIT;
    CopyText(workFile, sizeof workFile, path.c_str());
    CopyText(workFileExt, sizeof workFileExt, ext);

    int opened = TimingStage();
    if (RunFlagsLoad() & RF_FMT_MASK)
        std::abort();           /* a format bit outlived the stage */
    if (recording.recordingFile || recording.samples || recording.rawData)
        std::abort();           /* something was not closed or released */
    if (!opened && (OVZ1 | OVZ2 | OVZ31 | OVZ32 | OVZ4 | Okno | StartOZZ | EndOZZ | StartOkno |
                    StartOVZ4 | EndOVZ2))
        std::abort();           /* results from a refused file */
    const int32_t n = recording.samplesPerChannel;
    if (opened && (StartOZZ < 0 || StartOZZ > n || EndOZZ < 0 || EndOZZ >= (n > 0 ? n : 1)))
        std::abort();           /* a position outside the recording */
}

#endif
