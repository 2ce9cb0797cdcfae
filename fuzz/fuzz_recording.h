/* fuzz_recording.h: the path every recording fuzz target drives, in
 * memory: the input is the recording (a .DAT's .PAR bytes are handed to
 * the .PAR check directly), read through a stream over the input's bytes;
 * then the probe of its format and the rest of the timing stage (check the
 * counts against the data, allocate, read, convert, analyse, release,
 * close), with the invariants that must hold after it. No file is written
 * and the profile is not touched (OpenWorkFile's own part, opening a path
 * and recording LastFile, is left out), so the work of a run follows the
 * input's size. */
#ifndef TELV_FUZZ_RECORDING_H
#define TELV_FUZZ_RECORDING_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/types.h>

#include "common/run_state.h"
#include "common/text.h"
#include "platform/sim/bench_sim.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "shell/settings.h"

/* Channel arrays of at most 256 KiB, and at most 1,024 samples more than
 * the data hold: every code path is reached, and a header asking for more
 * is refused instead of costing the fuzzer time and memory. */
enum { FUZZ_SAMPLE_LIMIT = 256 << 10, FUZZ_MISSING_LIMIT = 1024 };

/* A read-only stream over the input (glibc's fopencookie). */
struct FuzzStream {
    const uint8_t* data;
    size_t size;
    off64_t position;
};

inline ssize_t FuzzStreamRead(void* cookie, char* buffer, size_t size)
{
    FuzzStream* s = static_cast<FuzzStream*>(cookie);
    if (s->position < 0 || static_cast<size_t>(s->position) >= s->size)
        return 0;
    size_t left = s->size - static_cast<size_t>(s->position);
    size_t n = left < size ? left : size;
    std::memcpy(buffer, s->data + s->position, n);
    s->position += static_cast<off64_t>(n);
    return static_cast<ssize_t>(n);
}

inline int FuzzStreamSeek(void* cookie, off64_t* offset, int whence)
{
    FuzzStream* s = static_cast<FuzzStream*>(cookie);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : static_cast<off64_t>(s->size);
    if (base + *offset < 0)
        return -1;
    s->position = base + *offset;
    *offset = s->position;
    return 0;
}

/* Runs the probe of ext and the rest of the timing stage on the recording
 * held in data (size bytes); par (parSize bytes) is the .PAR file's content
 * for a .DAT recording, null otherwise. Aborts when an invariant fails. */
inline void FuzzRecording(const char* ext, const uint8_t* par, size_t parSize, const uint8_t* data, size_t size)
{
    SimReset();
    SimSetQuiet(1);
    SimSetSpeed(0.0);
    recordingSampleLimit = FUZZ_SAMPLE_LIMIT;
    recordingMissingLimit = FUZZ_MISSING_LIMIT;
    CopyText(workFileExt, sizeof workFileExt, ext);
    ClearTimingResults();
    CloseWorkFile();
    RunFlagsClear(RF_SAMPLES_READY);
    recordingReason[0] = '\0';
    recording.sampleBytes = 0;

    FuzzStream stream = {data, size, 0};
    cookie_io_functions_t io = {FuzzStreamRead, nullptr, FuzzStreamSeek, nullptr};
    recording.recordingFile = fopencookie(&stream, "rb", io);
    if (!recording.recordingFile)
        std::abort();
    int opened = par ? AcceptParHeader(par, parSize) : Probe783() || ProbeTxt();
    if (opened)
        AnalyseWorkFile();
    else
        CloseWorkFile();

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
    if (RunFlagsTest(RF_SAMPLES_READY) &&
        recording.sampleBytes > static_cast<int64_t>(size) + 2 * FUZZ_MISSING_LIMIT + 2)
        std::abort();           /* arrays beyond what the data justify */
}

#endif
