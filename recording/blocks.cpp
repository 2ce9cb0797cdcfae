/* blocks.cpp: the block reader under every recording format: its sources,
 * block size, thread count and passes over units on several threads. */
#include "recording/blocks.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "common/workers.h"
#include "platform/platform.h"
#include "recording/recording.h"

// Reads a data region from memory or through a file stream, and shares its units out among
// threads. A source is opened, read at positions counted from the start of the data, then closed.
// RunBlockPass fills one shared pass record, and TakeUnits draws worker numbers and units from its
// atomic counters, so two passes must not overlap.
int BlockSourceOpen(BlockSource* s, const char* path, const unsigned char* memory, int64_t offset, int64_t bytes)
{
    s->memory = memory;
    s->offset = offset;
    s->bytes = bytes;
    s->file = nullptr;
    if (s->memory)
        return 1;
    int error = 0;
    s->file = PlatformOpenRegularFile(path, &error);
    return s->file != nullptr;
}

size_t BlockSourceRead(BlockSource* s, int64_t at, unsigned char* to, size_t n)
{
    if (at < 0 || at >= s->bytes)
        return 0;
    if (static_cast<int64_t>(n) > s->bytes - at)
        n = static_cast<size_t>(s->bytes - at);
    // offset is not added here: memory must already point at the first data byte.
    if (s->memory) {
        std::memcpy(to, s->memory + at, n);
        return n;
    }
    if (!PlatformSeekFile(s->file, s->offset + at))
        return 0;
    return std::fread(to, 1, n, s->file);
}

void BlockSourceClose(BlockSource* s)
{
    if (s->file)
        std::fclose(s->file);
    s->file = nullptr;
}

int64_t BlockUnits(int64_t unitBytes, int64_t targetBytes, int64_t most, int64_t have)
{
    int64_t units = unitBytes > 0 ? targetBytes / unitBytes : targetBytes;
    if (units < 1)
        units = 1;
    if (units > most)
        units = most;
    // Applied last, so it overrides the minimum of one: have 0 gives 0. With 12-byte units, a
    // 100-byte target, most 50 and have 5, units goes from 8 to 5.
    if (units > have)
        units = have;
    return units;
}

int BlockThreads(int64_t bytes)
{
    if (bytes < recordingParallelBytes)
        return 1;
    // The count may be 0 when it cannot be told.
    const unsigned cores = std::thread::hardware_concurrency();
    const int threads = cores ? static_cast<int>(cores) : 1;
    return threads < BLOCK_THREADS_MAX ? threads : BLOCK_THREADS_MAX;
}

namespace {

struct BlockPass {
    int64_t units;
    void (*unit)(int worker, int64_t u);
    int (*more)(int64_t u);
    std::atomic<int64_t> nextUnit;
    std::atomic<int> nextWorker;
} pass;

/* One thread's part of a pass: the next worker's place, then units until
 * none is left. */
void TakeUnits(void)
{
    const int worker = pass.nextWorker.fetch_add(1);
    for (;;) {
        // The atomic add hands a unit to one thread only. A unit that more refuses is already
        // drawn, so no other thread runs it in this pass.
        const int64_t u = pass.nextUnit.fetch_add(1);
        if (u >= pass.units || (pass.more && !pass.more(u)))
            return;
        pass.unit(worker, u);
    }
}

}  // namespace

void RunBlockPass(int64_t units, int threads, void (*unit)(int worker, int64_t u), int (*more)(int64_t u))
{
    pass.units = units;
    pass.unit = unit;
    pass.more = more;
    pass.nextUnit.store(0);
    pass.nextWorker.store(0);
    if (threads <= 1)
        TakeUnits();
    else
        RunOnThreads(TakeUnits, threads, BLOCK_STACK_BYTES);
}
