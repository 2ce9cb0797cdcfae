/* files.cpp: output files (reports' pictures, protocols, nominal files),
 * written whole through a temporary file so that a failed write leaves
 * nothing behind. */
#include "common/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

/* The error number of the last failed write (0: the system gave none). */
int writeError;

void KeepError(void)
{
    writeError = errno;
}

}  // namespace

FILE* WriteFileOpen(const char* path)
{
    const std::string temp = std::string(path) + ".tmp";
    errno = 0;
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        KeepError();
    return f;
}

int WriteFileCommit(FILE* f, const char* path, int ok)
{
    const std::string temp = std::string(path) + ".tmp";
    /* The error of a failed write is still in errno; a later close or
     * rename that fails gives its own. */
    if (!ok || std::ferror(f))
        KeepError();
    ok = !std::ferror(f) && ok;
    errno = 0;
    const int closed = std::fclose(f) == 0;
    if (ok && !closed)
        KeepError();
    if (!ok || !closed) {
        std::remove(temp.c_str());
        return 0;
    }
    errno = 0;
    if (!PlatformReplaceFile(temp.c_str(), path)) {
        KeepError();
        std::remove(temp.c_str());
        return 0;
    }
    return 1;
}

int WriteFileWhole(const char* path, const void* data, size_t size)
{
    FILE* f = WriteFileOpen(path);
    if (!f)
        return 0;
    errno = 0;
    const size_t written = size ? std::fwrite(data, 1, size, f) : 0;
    return WriteFileCommit(f, path, written == size);
}

const char* WriteFileReason(void)
{
    return writeError ? std::strerror(writeError) : "the write fell short";
}

void CliTellWriteFailed(const char* command, const char* path)
{
    std::fprintf(stderr, "telvbench %s: cannot write '%s': %s\n", command, path, WriteFileReason());
}

int CliOutputIsNotInput(const char* command, const char* output, const char* const* inputs, int count)
{
    for (int i = 0; i < count; i++) {
        if (!inputs[i] || !PlatformSameFile(output, inputs[i]))
            continue;
        std::fprintf(stderr, "telvbench %s: the output '%s' is the input '%s' (the same file); nothing written\n",
                     command, output, inputs[i]);
        return 0;
    }
    return 1;
}
