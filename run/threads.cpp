/* threads.cpp: the worker-thread trampoline and the count of live workers. */
#include "run/threads.h"

#include <atomic>

#include "platform/platform.h"

int32_t (*threadEntry)(void);

static std::atomic<int> liveWorkers;

/* The entry is handed over under the creator's count: the creator stores
 * threadEntry, counts the thread and creates it; the thread reads the entry
 * first thing. A second creation cannot come between (one run at a time,
 * and the driver creates the monitor once). */
void StartThread(void)
{
    int32_t (*entry)(void) = threadEntry;
    if (entry)
        entry();
    liveWorkers.fetch_sub(1, std::memory_order_acq_rel);
}

int CreateWorker(int aboveNormal)
{
    liveWorkers.fetch_add(1, std::memory_order_acq_rel);
    if (!PlatformCreateThread(StartThread, 2048, aboveNormal)) {
        liveWorkers.fetch_sub(1, std::memory_order_acq_rel);
        return 0;
    }
    return 1;
}

int WorkersAlive(void)
{
    return liveWorkers.load(std::memory_order_acquire) != 0;
}

void WaitForWorkers(void)
{
    while (WorkersAlive())
        PlatformWaitServingUi(20);
}
