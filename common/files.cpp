/* files.cpp: output files (reports' pictures, protocols, nominal files),
 * written whole through a temporary file so that a failed write leaves
 * nothing behind. */
#include "common/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace {

/* The error number of the last failed write (0: the system gave none). */
int writeError;

void KeepError(void)
{
    writeError = errno;
}

/* The bytes given to WriteFilePut for each temporary file open, so that
 * WriteFileCommit knows what the file must hold. A few at once (each
 * thread writes one output at a time); a stream not found here was not
 * opened by WriteFileOpen or has more company than the table holds, and
 * its file is then taken as written short. */
struct OpenOutput {
    FILE* file;
    long long given;
};
enum { kOpenOutputs = 8 };
OpenOutput openOutputs[kOpenOutputs];
std::mutex openOutputsLock;

OpenOutput* FindOutput(FILE* f)
{
    for (OpenOutput& o : openOutputs)
        if (o.file == f)
            return &o;
    return nullptr;
}

}  // namespace

FILE* WriteFileOpen(const char* path)
{
    const std::string temp = std::string(path) + ".tmp";
    errno = 0;
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        KeepError();
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(openOutputsLock);
    if (OpenOutput* o = FindOutput(nullptr))
        *o = OpenOutput{f, 0};
    return f;
}

int WriteFilePut(FILE* f, const void* data, size_t size)
{
    if (size == 0)
        return 1;
    {
        std::lock_guard<std::mutex> guard(openOutputsLock);
        if (OpenOutput* o = FindOutput(f))
            o->given += static_cast<long long>(size);
    }
    errno = 0;
    return std::fwrite(data, 1, size, f) == size;
}

int WriteFileCommit(FILE* f, const char* path, int ok)
{
    const std::string temp = std::string(path) + ".tmp";
    /* The error of a failed write is still in errno; a later close or
     * rename that fails gives its own. */
    if (!ok || std::ferror(f))
        KeepError();
    ok = !std::ferror(f) && ok;
    long long given = -1;
    {
        std::lock_guard<std::mutex> guard(openOutputsLock);
        if (OpenOutput* o = FindOutput(f)) {
            given = o->given;
            *o = OpenOutput{nullptr, 0};
        }
    }
    /* What the stream still buffers goes out with fflush and fclose; a
     * failure of either is a failed write. */
    errno = 0;
    int closed = std::fflush(f) == 0;
    closed = std::fclose(f) == 0 && closed;
    if (ok && !closed)
        KeepError();
    /* The file holds every byte given, to the last: a system that reports
     * success for a write it did not make (Wine on a full disk) leaves it
     * shorter. A short write, with no reason of the system's. */
    if (ok && closed && (given < 0 || PlatformFileSize(temp.c_str()) != given)) {
        writeError = 0;
        ok = 0;
    }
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
    return WriteFileCommit(f, path, WriteFilePut(f, data, size));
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
