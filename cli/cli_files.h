/* cli_files.h: writing the command-line tool's output files whole. */
#ifndef TELV_CLI_FILES_H
#define TELV_CLI_FILES_H

#include <cstddef>

/* Writes size bytes of data to path through path.tmp, in binary mode.
 * Returns 1 on success; on failure no temporary file is left and path is
 * unchanged (or, when it could not be replaced, absent as before). */
int WriteFileWhole(const char* path, const void* data, size_t size);

#endif
