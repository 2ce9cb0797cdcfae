/* workers.cpp: one piece of work on several threads at once. */
#include "common/workers.h"

#include <atomic>
#include <thread>

#include "platform/platform.h"

namespace {

void (*job)(void);             /* set before the threads are created */
std::atomic<int> running;      /* threads still in job() */

void Worker(void)
{
    job();
    running.fetch_sub(1);
}

}  // namespace

void RunOnThreads(void (*work)(void), int threads, int stackBytes)
{
    job = work;
    running.store(0);
    for (int i = 1; i < threads; i++) {
        running.fetch_add(1);
        if (!PlatformCreateThread(Worker, stackBytes, 0))
            running.fetch_sub(1);
    }
    work();
    while (running.load() > 0)
        std::this_thread::yield();
}
