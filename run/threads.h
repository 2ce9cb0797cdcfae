/* threads.h: starting the two worker threads (driver and monitor) through
 * one trampoline, and knowing when they have all ended. */
#ifndef TELV_THREADS_H
#define TELV_THREADS_H

#include <cstdint>

/* The function the next worker thread will run. Set just before each
 * thread is created; StartThread reads it once, when its thread begins. */
extern int32_t (*threadEntry)(void);

/* The start routine of both worker threads: calls threadEntry, ignores its
 * result, and ends the thread. */
void StartThread(void);

/* Creates a worker thread running StartThread (stack 2048 bytes, raised to
 * above-normal priority when aboveNormal is set) and counts it as alive
 * until StartThread returns. Returns 1 when the thread was created. */
int CreateWorker(int aboveNormal);

/* 1 while any worker thread created by CreateWorker is still running. */
int WorkersAlive(void);

/* Waits, serving the UI meanwhile, until every worker thread has ended. */
void WaitForWorkers(void);

#endif
