/* blocks.h: the block reader under every recording format - the sources
 * of a data region (a stream of its file, or memory), the size of a block
 * (whole units, the memory following the data), the number of threads for
 * a region, and a pass over a region's units on several threads.
 *
 * A format cuts its data into units (a slice of a bench region, a run of
 * COMTRADE records, an ASCII slice); each thread takes a worker's place
 * (its own source and buffers, set up by the format) and then the units
 * one by one until none is left, so the results are the same whatever the
 * number of threads. One pass at a time. */
#ifndef TELV_RECORDING_BLOCKS_H
#define TELV_RECORDING_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum {
    BLOCK_THREADS_MAX = 8,      /* threads of one pass at most */
    BLOCK_STACK_BYTES = 65536,  /* each thread's stack */
};

/* The bytes of a data region: bytes of them from offset in a stream of
 * their file, or from memory. */
struct BlockSource {
    FILE* file;
    const unsigned char* memory;
    int64_t offset;             /* where the data begin in the file */
    int64_t bytes;              /* bytes of data */
};

/* Sets up a source over memory (when not null) or over a new stream of
 * the file at path. Returns 1, or 0 when the file cannot be opened (the
 * source then holds no stream). */
int BlockSourceOpen(BlockSource* s, const char* path, const unsigned char* memory, int64_t offset, int64_t bytes);

/* Reads up to n bytes of the data from at (not past their end) into to;
 * returns the count read (0 at or past the end, or when a seek fails). */
size_t BlockSourceRead(BlockSource* s, int64_t at, unsigned char* to, size_t n);

/* Closes the source's stream, if any. */
void BlockSourceClose(BlockSource* s);

/* The units of unitBytes each in a block of about targetBytes: at least
 * one, at most most and at most have. */
int64_t BlockUnits(int64_t unitBytes, int64_t targetBytes, int64_t most, int64_t have);

/* The threads for a data region of bytes bytes: 1 below
 * recordingParallelBytes, else one per core, at most BLOCK_THREADS_MAX. */
int BlockThreads(int64_t bytes);

/* One pass over units units on threads threads (the calling thread being
 * one of them; with 1 only the calling thread): each thread takes the next
 * worker number (0, 1, ...) and then the units in turn, calling
 * unit(worker, u), until none is left or more(u) (when given) says 0.
 * Returns when every thread has ended. */
void RunBlockPass(int64_t units, int threads, void (*unit)(int worker, int64_t u), int (*more)(int64_t u));

#endif
