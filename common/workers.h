/* workers.h: one piece of work on several threads at once, for the large
 * reads and passes over a recording. */
#ifndef TELV_WORKERS_H
#define TELV_WORKERS_H

/* Calls work() on threads threads at once (stackBytes each), the calling
 * thread being one of them, and returns when every call has returned. A
 * thread that cannot be created is left out, so work() takes its share
 * from a counter of its own until none is left: the calls that do run
 * finish the whole. One call at a time. */
void RunOnThreads(void (*work)(void), int threads, int stackBytes);

#endif
