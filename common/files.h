/* files.h: writing output files whole, and refusing an output that is one
 * of the command's inputs. */
#ifndef TELV_FILES_H
#define TELV_FILES_H

#include <cstddef>
#include <cstdio>

/* A file written beside its place and put there when complete, the one
 * way every output is written (the pieces below, the report, COMTRADE):
 * WriteBesideOpen opens path.tmp (temp) in mode ("wb", or "w+b" for a file
 * read back while written), recorded for an interrupt (WriteTempKeep),
 * and returns 1 (0 when it cannot: nothing left behind); the caller
 * writes to file; WriteBesideClose flushes and closes it and returns 1
 * when ok (the caller's writes all succeeded), the flush and the close
 * succeeded, and the closed file holds size bytes (a size below 0 is not
 * checked); otherwise the temporary file is removed. WriteBesidePlace
 * then puts the closed file in the place of path in one step
 * (PlatformReplaceFile), or removes it when it cannot; WriteBesideDrop
 * removes a closed file instead (one of a pair whose other part failed).
 * Each failure is kept for WriteFileReason and WriteFileError; after the
 * close or the place the file is no longer recorded. */
enum { WRITE_BESIDE_PATH_SIZE = 4112 };   /* a path of the system's longest and ".tmp" */
struct WriteBeside {
    FILE* file;
    char temp[WRITE_BESIDE_PATH_SIZE];
    int place;   /* in the table of temporary files, or -1 */
};
int WriteBesideOpen(WriteBeside* w, const char* path, const char* mode);
int WriteBesideClose(WriteBeside* w, int ok, long long size);
int WriteBesidePlace(WriteBeside* w, const char* path);
void WriteBesideDrop(WriteBeside* w);

/* Writes size bytes of data to path through path.tmp (a temporary file in
 * the target's folder), in binary mode, renamed to path when complete.
 * Returns 1 on success (every byte is in the file, its size checked
 * after the close); on failure no temporary file is left and path is
 * unchanged (or, when it could not be replaced, absent as before), and
 * WriteFileReason tells why. */
int WriteFileWhole(const char* path, const void* data, size_t size);

/* The same in pieces: WriteFileOpen opens path.tmp for writing in binary
 * mode (null when it cannot); the caller writes to it with WriteFilePut
 * only (1 when fwrite took every byte), then WriteFileCommit flushes and
 * closes it and, when ok is 1, every write, the flush and the close
 * succeeded and the closed file holds every byte given (a system may
 * report success for a write it did not make: Wine on a full disk), puts
 * it in the place of path. Returns 1 when path was written; otherwise the
 * temporary file is removed and path is as for WriteFileWhole. */
FILE* WriteFileOpen(const char* path);
int WriteFilePut(FILE* f, const void* data, size_t size);
int WriteFileCommit(FILE* f, const char* path, int ok);

/* The temporary files being written now, each NAME.tmp from before its
 * open to its rename or removal, in a process-wide table of a few (every
 * writer through NAME.tmp records its file: the ones above, the report's
 * and the COMTRADE writer's), so that an interrupt removes them:
 * WriteTempKeep records path (a copy) and returns its place (-1 when the
 * table is full or the path too long: then not removed on an interrupt);
 * WriteTempForget forgets the place (-1 is ignored). WriteTempRemoveAll
 * removes every file recorded with PlatformRemoveNow and nothing else (no
 * lock, no allocation), so that a signal handler may call it;
 * WriteTempOnInterrupt has Ctrl-C call it before the process ends as it
 * did (PlatformOnInterrupt). */
int WriteTempKeep(const char* path);
void WriteTempForget(int place);
void WriteTempRemoveAll(void);
void WriteTempOnInterrupt(void);

/* The system's reason for the last failure of the three above (strerror
 * of its error number), or a plain description when the system gave
 * none. */
const char* WriteFileReason(void);

/* The error number behind WriteFileReason (0 when the system gave none:
 * a write that fell short). */
int WriteFileError(void);

/* The place among the count inputs (null entries are skipped) of the
 * file that output is, compared by identity (PlatformSameFile: the same
 * path, a symbolic link or a hard link); -1 when it is none of them. An
 * output that is an input is refused with exit status 2; a write that
 * failed (WriteFileReason) ends a command with status 1: the command line
 * words both (cli/). */
int FileSameAsInput(const char* output, const char* const* inputs, int count);

#endif
