/* files.h: writing output files whole. */
#ifndef TELV_FILES_H
#define TELV_FILES_H

#include <cstddef>
#include <cstdio>

/* Writes size bytes of data to path through path.tmp, in binary mode.
 * Returns 1 on success; on failure no temporary file is left and path is
 * unchanged (or, when it could not be replaced, absent as before). */
int WriteFileWhole(const char* path, const void* data, size_t size);

/* The same in pieces: WriteFileOpen opens path.tmp for writing in binary
 * mode (null when it cannot); the caller writes to it, then
 * WriteFileCommit closes it and, when ok is 1 and every write and the
 * close succeeded, puts it in the place of path. Returns 1 when path was
 * written; otherwise the temporary file is removed and path is as for
 * WriteFileWhole. */
FILE* WriteFileOpen(const char* path);
int WriteFileCommit(FILE* f, const char* path, int ok);

#endif
